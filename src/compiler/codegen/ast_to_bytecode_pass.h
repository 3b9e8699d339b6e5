#pragma once
// Code generation: turns the analysed syntax tree into script.

#include "driver/pass_manager.h"

class ContractNode;

// Moves every library's members, in library order, in front of the contract's own members and marks
// the library functions; the libraries are emptied. Logs the count of moved members.
void mergeLibraryMembers(ContractNode& contract);

class ASTToBytecodePass : public Pass {
public:
    void execute(PassContext& context) override;
    std::string getName() const override { return "ASTToBytecodePass"; }
    std::vector<std::string> getDependencies() const override { return {DependTypeToString(DependType::Parser)}; }
};
