/*
 * A pass that the pass manager runs through execute, naming BytecodeFinalize, as a string, as its
 * only dependency.
 */
#pragma once
// Writes the result JSON file.

#include "pass_manager.h"

class ExportResultsPass : public Pass {
public:
    void execute(PassContext& context) override;
    std::string getName() const override { return "ExportResultsPass"; }
    std::vector<std::string> getDependencies() const override { return {DependTypeToString(DependType::BytecodeFinalize)}; }
};
