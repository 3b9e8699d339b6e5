/*
 * Declares the peephole pass, whose execute leaves the context unchanged, and lists ASTToBytecode
 * as the pass it depends on.
 */
#pragma once
// Peephole rewrites of adjacent instructions.

#include "pass_manager.h"

class BytecodePeepholePass : public Pass {
public:
    void execute(PassContext& context) override;
    std::string getName() const override { return "BytecodePeepholePass"; }
    std::vector<std::string> getDependencies() const override { return {DependTypeToString(DependType::ASTToBytecode)}; }
};
