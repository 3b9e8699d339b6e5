#pragma once
// Ownership and move-semantics analysis of a contract, run before constant folding and code
// generation. Until the analysis proper is in place it accepts every contract.

#include <string>
#include <vector>

class ContractNode;

class PreAnalysisVisitor {
public:
    // True when no error was reported.
    bool analyze(ContractNode& contract);

    std::vector<std::string> errors;
    std::vector<std::string> warnings;
    bool allowSubscopeAltstack = false;
};
