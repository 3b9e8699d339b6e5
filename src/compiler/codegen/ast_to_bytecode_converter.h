#pragma once
// Drives one conversion: the four analyses in their fixed order, then the code generator over the
// contract. Owns the instruction buffer and keeps copies of what the pass stores afterwards.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "bytecode/script/bytecode_generator.h"
#include "compiler/analysis/collect_symbols_visitor.h"
#include "compiler/analysis/pre_analysis_visitor.h"
#include "compiler/codegen/generation_bounds.h"
#include "driver/bytecode_result.h"
#include "parser/ast.h"

namespace qel_debug {
class DebugInfoGenerator;
}

class ASTToBytecodeConverter {
public:
    explicit ASTToBytecodeConverter(const std::string& sourceFilePath);

    // Throws std::runtime_error when an analysis fails; lets every exception of the analyses and of
    // the code generator pass.
    BytecodeResult convert(ContractNode& contract, bool allowSubscopeAltstack);

    kav::BytecodeGenerator generator;
    std::string sourceFilePath;
    nlohmann::ordered_json constructorParams;
    nlohmann::ordered_json abi;
    nlohmann::ordered_json structs;
    nlohmann::ordered_json allFunctions;
    std::unordered_map<std::string, unsigned> selfPlaceholderLengths;
    MemberPlaceholderUses memberPlaceholderUses;
    std::shared_ptr<qel_debug::DebugInfoGenerator> debugInfoGenerator;
    // Off when the record will not be kept: the recorder is still made and called (the script and
    // the log do not change), but records nothing, which saves a large part of time and memory.
    bool recordDebugInfo = true;
    GenerationBounds bounds;

    // Threads code generation may run on besides the caller's (0: one per processor, up to a few).
    unsigned generationThreads = 0;
    // The shares the last conversion generated the public functions in: 1 when one thread did all.
    size_t sharesGenerated = 0;

private:
    // What the analysis left to code generation to report (see PreAnalysisVisitor).
    std::map<const FunctionNode*, PreAnalysisVisitor::SetAsideRedeclaration> setAsideRedeclarations;
    // The conversion itself, its diagnostics held by convert.
    BytecodeResult convertHeld(ContractNode& contract, bool allowSubscopeAltstack);
    // Generates shares of the public functions on threads of their own and joins their scripts. Nothing
    // when the contract is too small for it, a thread cannot be made, or any share reports anything,
    // fails or meets what only the whole run can decide: the caller then generates the whole alone,
    // with its own words for whatever it is.
    std::optional<BytecodeResult> generateInShares(ContractNode& contract, const StructTable& structTable);
};
