#include "compiler/codegen/ast_to_bytecode_converter.h"

#include <sys/resource.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <thread>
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
#include "support/stack_room.h"

namespace {

// A contract with fewer public functions is generated on one thread: starting others costs more than
// they save. Each share holds at least kPublicFunctionsPerShare of them, and there are at most
// kMostShares.
constexpr size_t kPublicFunctionsForShares = 64;
constexpr size_t kPublicFunctionsPerShare = 32;
constexpr unsigned kMostShares = 8;

// One share of the public functions and what generating it left.
struct Share {
    ASTToBytecodeVisitor::PublicShare functions;
    kav::BytecodeGenerator generator;
    std::vector<std::string> logLines;
    uint64_t statements = 0;
    MemberPlaceholderUses memberUses;
    std::unordered_map<std::string, unsigned> selfLengths;
    bool usable = false;
};

// Threads' stacks take address space: under a limit on it, a share's thread could take what the
// run itself needs.
bool addressSpaceUnlimited() {
    rlimit limit{};
    return getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur == RLIM_INFINITY;
}

void* runTask(void* task) {
    (*static_cast<std::function<void()>*>(task))();
    return nullptr;
}

// Runs every task, the first on the calling thread and each other on a thread with a stack of
// `stackBytes`. False, once the threads made are done, when one could not be made.
bool runTogether(std::vector<std::function<void()>>& tasks, size_t stackBytes) {
    std::vector<pthread_t> threads;
    bool allStarted = true;
    for (size_t i = 1; i < tasks.size() && allStarted; ++i) {
        pthread_t thread;
        allStarted = stack_room::startWithStack(thread, runTask, &tasks[i], stackBytes);
        if (allStarted) threads.push_back(thread);
    }
    if (allStarted) tasks[0]();
    for (pthread_t thread : threads) pthread_join(thread, nullptr);
    return allStarted;
}

// The public functions cut into `count` runs of neighbours with about as many source lines each.
std::vector<ASTToBytecodeVisitor::PublicShare> cutIntoShares(const std::vector<size_t>& lines, size_t count) {
    uint64_t total = 0;
    for (size_t n : lines) total += n;
    std::vector<ASTToBytecodeVisitor::PublicShare> shares;
    size_t first = 0;
    uint64_t taken = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        taken += lines[i];
        const bool last = i + 1 == lines.size();
        if (last || (shares.size() + 1 < count && taken * count >= total * (shares.size() + 1))) {
            shares.push_back({first, i + 1});
            first = i + 1;
        }
    }
    return shares;
}

}  // namespace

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
    setAsideRedeclarations = std::move(preAnalysis.setAsideRedeclarations);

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

    const StructTable structTable = names.getStructs();
    sharesGenerated = 1;
    if (!recordDebugInfo) {
        if (std::optional<BytecodeResult> joined = generateInShares(contract, structTable)) return std::move(*joined);
    }

    ASTToBytecodeVisitor visitor(generator, sourceFilePath);
    if (visitor.debugInfoGenerator) visitor.debugInfoGenerator->setRecording(recordDebugInfo);
    if (visitor.debugInfoGenerator) {
        for (const auto& block : blockLines) {
            visitor.debugInfoGenerator->onBlockLines(block.file, block.firstLine, block.lastLine);
        }
    }
    visitor.structs = structTable;
    visitor.bounds = bounds;
    visitor.setAsideRedeclarations = setAsideRedeclarations;
    visitor.visit(contract);
    selfPlaceholderLengths = visitor.selfPlaceholderLengths;
    memberPlaceholderUses = std::move(visitor.memberPlaceholderUses);
    debugInfoGenerator = visitor.debugInfoGenerator;

    LOG_DEBUG("Generated Bitcoin Script:\n", generator.str());
    return generator.takeInstructions();
}

std::optional<BytecodeResult> ASTToBytecodeConverter::generateInShares(ContractNode& contract,
                                                                       const StructTable& structTable) {
    // Each public function's lines: from its own line to the next member's.
    std::vector<size_t> lines;
    for (size_t i = 0; i < contract.members.size(); ++i) {
        const auto* function = dynamic_cast<const FunctionNode*>(contract.members[i].get());
        if (function == nullptr || function->isPrivate()) continue;
        const ASTNode* next = i + 1 < contract.members.size() ? contract.members[i + 1].get() : nullptr;
        const int span = next != nullptr ? next->line - function->line : 1;
        lines.push_back(static_cast<size_t>(std::max(span, 1)));
    }
    if (lines.size() < kPublicFunctionsForShares) return std::nullopt;
    // What the whole run starts from: an alternate stack another conversion of this thread left
    // values on is known to no share.
    const std::shared_ptr<kav::OpStack>& alternate = kav::SymbolTable::s_sharedAltStackPtr;
    if (alternate && alternate->size() != 0) return std::nullopt;
    // Each share's thread gets a stack as large as this one's: the front end admitted the source's
    // nesting for it.
    const size_t stackBytes = stack_room::ownStackBytes();
    if (stackBytes == 0 || !addressSpaceUnlimited()) return std::nullopt;
    unsigned threads = generationThreads != 0 ? generationThreads : std::thread::hardware_concurrency();
    threads = std::min<unsigned>(std::max(threads, 1u), kMostShares);
    const size_t count = std::min<size_t>(threads, lines.size() / kPublicFunctionsPerShare);
    if (count < 2) return std::nullopt;

    std::vector<Share> shares(count);
    const std::vector<ASTToBytecodeVisitor::PublicShare> cuts = cutIntoShares(lines, count);
    shares.resize(cuts.size());
    std::vector<std::function<void()>> tasks;
    for (size_t i = 0; i < shares.size(); ++i) {
        shares[i].functions = cuts[i];
        tasks.emplace_back([this, &share = shares[i], &contract, &structTable] {
            // A share's reports and log lines are looked at once all are done: a share that reports
            // anything is done again by the whole run, which says it in its own order.
            const ErrorManager::Apart apart;
            const Logger::Kept kept(share.logLines);
            try {
                ASTToBytecodeVisitor visitor(share.generator, sourceFilePath);
                if (visitor.debugInfoGenerator) visitor.debugInfoGenerator->setRecording(false);
                visitor.structs = structTable;
                visitor.bounds = bounds;
                visitor.setAsideRedeclarations = setAsideRedeclarations;
                visitor.onlyPublicFunctions = share.functions;
                visitor.visit(contract);
                share.statements = visitor.generatedStatements;
                share.memberUses = std::move(visitor.memberPlaceholderUses);
                share.selfLengths = std::move(visitor.selfPlaceholderLengths);
                share.usable = !visitor.leftValueOnAlternateStack && apart.reports().getRecords().empty();
            } catch (...) {
                share.usable = false;
            }
        });
    }
    if (!runTogether(tasks, stackBytes)) return std::nullopt;

    // The bounds hold for the whole script: only the whole run can say where it passes them.
    uint64_t statements = 0;
    uint64_t bytes = 0;
    for (const Share& share : shares) {
        if (!share.usable) return std::nullopt;
        statements += share.statements;
        bytes += share.generator.emittedBytes();
    }
    if (statements > bounds.statements || bytes > bounds.scriptBytes) return std::nullopt;

    BytecodeResult joined;
    for (Share& share : shares) {
        Logger::GetInstance().WriteLines(share.logLines);
        // What a function's end emits after its last statement joins the script with the next
        // function's first statement; after the contract's last function it is never taken.
        if (&share != &shares.back()) share.generator.mergeSubOverall();
        auto [instructions, unlocks] = share.generator.takeInstructions();
        if (joined.first.empty()) {
            joined.first = std::move(instructions);
        } else {
            joined.first.insert(joined.first.end(), std::make_move_iterator(instructions.begin()),
                                std::make_move_iterator(instructions.end()));
        }
        // The first function of a name keeps its template, as in one run.
        for (auto& [name, text] : unlocks) joined.second.emplace(name, std::move(text));
        for (auto& [name, use] : share.memberUses) memberPlaceholderUses.emplace(name, std::move(use));
    }
    selfPlaceholderLengths = std::move(shares.front().selfLengths);
    sharesGenerated = shares.size();
    LOG_INFO("Generated ", bytes, " bytes of script from ", statements, " statements");
    return joined;
}
