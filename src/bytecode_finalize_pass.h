#pragma once
// Pads the script after its last OP_RETURN to a 64-byte boundary.

#include "pass_manager.h"

class BytecodeFinalizePass : public Pass {
public:
    void execute(PassContext& context) override;
    std::string getName() const override { return "BytecodeFinalizePass"; }
    std::vector<std::string> getDependencies() const override { return {DependTypeToString(DependType::BytecodePeephole)}; }
};
