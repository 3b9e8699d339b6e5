#include "compiler/codegen/ast_to_bytecode_converter.h"

#include <stdexcept>
#include <utility>
#include <vector>

#include "compiler/codegen/ast_to_bytecode_block_lines.h"
#include "compiler/codegen/ast_to_bytecode_visitor.h"
#include "compiler/analysis/collect_symbols_visitor.h"
#include "compiler/analysis/constant_folder.h"
#include "compiler/analysis/pre_analysis_visitor.h"
#include "compiler/analysis/refused_statements.h"
#include "compiler/analysis/static_info_visitor.h"
#include "debugger/info/debug_info_generator.h"
#include "diagnostics/error_manager.h"
#include "diagnostics/logger.h"

ASTToBytecodeConverter::ASTToBytecodeConverter(const std::string& sourceFilePath) : sourceFilePath(sourceFilePath) {}

BytecodeResult ASTToBytecodeConverter::convert(ContractNode& contract, bool allowSubscopeAltstack) {
    // What the analyses and code generation report is printed once both are done, without what only
    // follows from a refused statement (a second error, a warning at it, its names as unused, an
    // error of a later statement that reads what it was to bind).
    ErrorManager& diagnostics = ErrorManager::getInstance();
    diagnostics.hold();
    const auto release = [&diagnostics, &contract] {
        const RefusedStatements refused(contract, diagnostics.getRecords());
        diagnostics.release([&refused](size_t index, const ErrorInfo&) { return refused.withdraws(index); });
    };
    try {
        BytecodeResult result = convertHeld(contract, allowSubscopeAltstack);
        release();
        return result;
    } catch (...) {
        release();
        throw;
    }
}

BytecodeResult ASTToBytecodeConverter::convertHeld(ContractNode& contract, bool allowSubscopeAltstack) {
    // Name clashes are reported and counted; they never stop the conversion.
    CollectSymbolsVisitor names;
    names.checkUniqueness(contract);

    StaticInfoVisitor staticInfo;
    staticInfo.visit(contract);
    constructorParams = std::move(staticInfo.constructorParams);
    abi = std::move(staticInfo.abi);
    structs = std::move(staticInfo.structs);
    allFunctions = std::move(staticInfo.allFunctions);

    LOG_INFO("Starting pre-analysis...");
    PreAnalysisVisitor preAnalysis;
    preAnalysis.allowSubscopeAltstack = allowSubscopeAltstack;
    const bool analysed = preAnalysis.analyze(contract);
    if (!preAnalysis.errors.empty()) {
        LOG_ERROR("Pre-analysis found ", preAnalysis.errors.size(), " errors:");
        for (const auto& error : preAnalysis.errors) LOG_ERROR("  - ", error);
    }
    if (!preAnalysis.warnings.empty()) {
        LOG_WARNING("Pre-analysis found ", preAnalysis.warnings.size(), " warnings:");
        for (const auto& warning : preAnalysis.warnings) LOG_WARNING("  - [pre_analysis_visitor] ", warning);
    }
    if (!analysed) {
        LOG_ERROR("Pre-analysis failed, compilation terminated");
        throw std::runtime_error("Pre-analysis failed, ownership issues detected");
    }
    LOG_INFO("Pre-analysis completed, no ownership issues found");

    // Before folding takes statements away: a breakpoint on a line without code keeps to its block.
    std::vector<qel_debug::BlockLines> blockLines;
    if (recordDebugInfo && !sourceFilePath.empty()) blockLines = collectBlockLines(contract, sourceFilePath);

    ConstantFolder folder;
    const ConstantFolder::FoldResult folded = folder.fold(contract);
    if (folded.hadErrors) {
        LOG_ERROR("Constant folding found ", folded.errors.size(), " error(s):");
        for (const auto& error : folded.errors) LOG_ERROR("  - ", error);
        throw std::runtime_error("Constant folding failed");
    }

    // The analyses above take such a struct as it stands; code generation would only add errors that
    // follow from the one already reported.
    if (!names.structsWithoutLayout.empty()) {
        LOG_ERROR("Struct '", names.structsWithoutLayout.front(), "' has no layout, code generation skipped");
        throw std::runtime_error("code generation skipped: a struct has no layout");
    }

    ASTToBytecodeVisitor visitor(generator, sourceFilePath);
    if (visitor.debugInfoGenerator) visitor.debugInfoGenerator->setRecording(recordDebugInfo);
    if (visitor.debugInfoGenerator) {
        for (const auto& block : blockLines) {
            visitor.debugInfoGenerator->onBlockLines(block.file, block.firstLine, block.lastLine);
        }
    }
    visitor.structs = names.getStructs();
    visitor.bounds = bounds;
    visitor.visit(contract);
    selfPlaceholderLengths = visitor.selfPlaceholderLengths;
    memberPlaceholderUses = std::move(visitor.memberPlaceholderUses);
    debugInfoGenerator = visitor.debugInfoGenerator;

    LOG_DEBUG("Generated Bitcoin Script:\n", generator.str());
    return generator.takeInstructions();
}
