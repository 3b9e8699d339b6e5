#pragma once
// Writes the result file "<code_file_name>.json": metadata, structs, ABI, the locking script as
// assembly and hex, unlocking templates, constructor parameters and functions.

#include <string>

#include "driver/pass_manager.h"

class ExportResultsPass : public Pass {
public:
    void execute(PassContext& context) override;
    std::string getName() const override { return "ExportResultsPass"; }
    std::vector<std::string> getDependencies() const override { return {DependTypeToString(DependType::BytecodeFinalize)}; }
};
