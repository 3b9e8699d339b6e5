#pragma once
// Code generation: turns the analysed syntax tree into script.

#include "pass_manager.h"

class ASTToBytecodePass : public Pass {
public:
    void execute(PassContext& context) override;
    std::string getName() const override { return "ASTToBytecodePass"; }
    std::vector<std::string> getDependencies() const override { return {DependTypeToString(DependType::Parser)}; }
};
