#pragma once
// Constant folding and propagation over a contract's functions. Until folding proper is in place
// it leaves the tree as it is.

#include <string>
#include <vector>

class ContractNode;

class ConstantFolder {
public:
    struct FoldResult {
        bool hadErrors = false;
        std::vector<std::string> errors;
    };

    FoldResult fold(ContractNode& contract);
};
