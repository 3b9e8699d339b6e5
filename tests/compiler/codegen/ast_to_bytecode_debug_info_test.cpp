// Debug information recorded during code generation: functions, parameters, block scopes and every
// instruction against the source; the record after the back-end passes; the pass's save-path rule and
// log lines; and the script, which must not depend on whether a recorder exists.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "compiler/codegen/ast_to_bytecode_pass.h"
#include "bytecode/script/bytecode_generator.h"
#include "bytecode/script/bytecode_helper_fun.h"
#include "backend/bytecode_finalize_pass.h"
#include "backend/bytecode_peephole_pass.h"
#include "compiler/codegen/ast_to_bytecode_converter.h"
#include "compiler/codegen/ast_to_bytecode_visitor.h"
#include "compiler/codegen/codegen_harness.h"
#include "compiler/codegen/scripted_nodes.h"
#include "debugger/info/debug_info.h"
#include "debugger/info/debug_info_generator.h"
#include "debugger/core/bvm_simulator.h"
#include "debugger/core/debugger_core.h"
#include "debugger/inspect/variable_inspector.h"
#include "debugger/stacks/stack_state.h"
#include "driver/bytecode_result.h"
#include "diagnostics/error_manager.h"
#include "support/log_capture.h"
#include "support/run_binary.h"

namespace fs = std::filesystem;
using codegentest::CodegenTest;
using codegentest::compileSource;
using codegentest::ParsedSource;
using codegentest::ScriptedStmt;

namespace {

using Code = std::vector<std::string>;
using Pcs = std::vector<uint32_t>;

// Three public functions with nested blocks and one private helper that nobody calls. Each statement
// that emits anything says so on its line:
//   s on line 3: OP_ROT OP_DROP         n on line 4: OP_DROP       k on line 5: OP_DROP
//   b on line 8: OP_DROP                a on line 9: OP_DROP
// The literals emit nothing, so "empty" has an empty range.
const char* const kVote =
    "Contract Vote:\n"                           // 1
    "    def spend(s: sig, k: pubkey, n: int):\n"  // 2
    "        s\n"                                 // 3
    "            n\n"                             // 4
    "                k\n"                         // 5
    "            7\n"                             // 6
    "    def check(a: int, b: int):\n"            // 7
    "        b\n"                                 // 8
    "            a\n"                             // 9
    "    def empty(x: int):\n"                    // 10
    "        1\n"                                 // 11
    "    def _helper(q: int):\n"                  // 12
    "        q\n";                                // 13

struct ScopeRow {
    std::string name;
    std::string type;
    uint32_t start;
    uint32_t end;
    int parent;  // index in the scope list; -1 for none

    bool operator==(const ScopeRow& o) const {
        return name == o.name && type == o.type && start == o.start && end == o.end && parent == o.parent;
    }
};

std::ostream& operator<<(std::ostream& out, const ScopeRow& row) {
    return out << "{" << row.name << " " << row.type << " [" << row.start << "," << row.end << ") parent "
               << row.parent << "}";
}

std::vector<ScopeRow> scopeRows(const qel_debug::DebugInfo& info) {
    std::vector<ScopeRow> rows;
    for (const auto& scope : info.scopes) {
        int parent = -1;
        for (size_t i = 0; i < info.scopes.size(); ++i) {
            if (scope->parent && info.scopes[i] == scope->parent) parent = static_cast<int>(i);
        }
        rows.push_back({scope->name, qel_debug::scopeTypeToString(scope->type), scope->startPC, scope->endPC, parent});
    }
    return rows;
}

std::shared_ptr<qel_debug::DebugInfo> recordOf(const PassContext& context) {
    if (!context.contains<qel_debug::DebugInfo>("debug_info")) return nullptr;
    return context.get<qel_debug::DebugInfo>("debug_info");
}

// Compiles with the debug record kept in the pass context.
codegentest::CompileResult compileWithRecord(const std::string& source) {
    codegentest::CompileOptions options;
    options.enableDebug = true;
    return compileSource(source, options);
}

// Every instruction record, mapping and line entry indexes the list; records name their texts; a range
// that still holds instructions lies inside the list.
void expectIndexesTheList(const qel_debug::DebugInfo& info, const Code& code) {
    for (const auto& [pc, record] : info.instructions) {
        ASSERT_LT(pc, code.size());
        EXPECT_EQ(record.pc, pc);
        EXPECT_EQ(record.opcode, code[pc]) << "pc " << pc;
    }
    for (const auto& [pc, where] : info.pcToSource) EXPECT_LT(pc, code.size()) << "line " << where.line;
    for (const auto& [line, pcs] : info.lineToPC) {
        for (uint32_t pc : pcs) EXPECT_LT(pc, code.size()) << "line " << line;
    }
    for (const auto& [name, function] : info.functions) {
        if (function.startPC < function.endPC) {
            EXPECT_LE(function.endPC, code.size()) << name;
        }
    }
    for (const auto& scope : info.scopes) {
        if (scope->startPC < scope->endPC) {
            EXPECT_LE(scope->endPC, code.size()) << scope->name;
        }
    }
}

class DebugInfoCodegenTest : public CodegenTest {};

TEST_F(DebugInfoCodegenTest, RecordAgreesWithTheSource) {
    testsupport::TempDir dir;
    testsupport::LogCapture log;
    codegentest::CompileOptions options;
    options.enableDebug = true;
    options.debugOutputFile = dir.file("vote.debug");
    const auto result = compileSource(kVote, options);
    ASSERT_TRUE(result.stored) << result.stderrText;
    ASSERT_EQ(result.instructions, (Code{"7b", "75", "75", "75", "75", "75"}));
    const auto info = recordOf(result.context);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->contractName, "Vote");
    EXPECT_EQ(fs::path(info->sourceFile).filename().string(), "main.ct");

    // One record per instruction, with the line of the statement that emitted it.
    const std::vector<uint32_t> lines = {3, 3, 4, 5, 8, 9};
    ASSERT_EQ(info->instructions.size(), result.instructions.size());
    for (uint32_t pc = 0; pc < lines.size(); ++pc) {
        SCOPED_TRACE(pc);
        const auto& record = info->instructions.at(pc);
        EXPECT_EQ(record.pc, pc);
        EXPECT_EQ(record.opcode, result.instructions[pc]);
        EXPECT_EQ(record.operand, "");
        EXPECT_EQ(record.location.line, lines[pc]);
        EXPECT_EQ(record.location.file, info->sourceFile);
        EXPECT_EQ(info->getSourceLocation(pc).line, lines[pc]);
    }
    // A function's start pc shows its own line until an instruction there brings one; "empty" emits
    // nothing, so its line stays mapped to the pc after the script.
    EXPECT_EQ(info->lineToPC,
              (std::map<uint32_t, Pcs>{{3, {0, 1}}, {4, {2}}, {5, {3}}, {8, {4}}, {9, {5}}, {10, {6}}}));

    // Public functions only; the uncalled private helper leaves no record.
    struct FunctionRow {
        const char* name;
        uint32_t line, start, end;
        std::vector<std::string> parameters, types;
    };
    const FunctionRow functions[] = {
        {"check", 7, 4, 6, {"a", "b"}, {"int", "int"}},
        {"empty", 10, 6, 6, {"x"}, {"int"}},
        {"spend", 2, 0, 4, {"s", "k", "n"}, {"sig", "pubkey", "int"}},
    };
    ASSERT_EQ(info->functions.size(), 3u);
    for (const auto& row : functions) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(info->functions.count(row.name), 1u);
        const qel_debug::FunctionDebugInfo& function = info->functions.at(row.name);
        EXPECT_TRUE(function.isPublic);
        EXPECT_EQ(function.location.line, row.line);
        EXPECT_EQ(function.startPC, row.start);
        EXPECT_EQ(function.endPC, row.end);
        EXPECT_TRUE(function.localVars.empty());
        ASSERT_TRUE(function.scope);
        EXPECT_EQ(function.scope->name, row.name);
        EXPECT_EQ(function.scope->type, qel_debug::ScopeType::Function);
        // The last parameter lies on top; each is declared at the function's own position.
        ASSERT_EQ(function.parameters.size(), row.parameters.size());
        const size_t n = row.parameters.size();
        for (size_t i = 0; i < n; ++i) {
            const auto& parameter = function.parameters[i];
            EXPECT_EQ(parameter.name, row.parameters[i]);
            EXPECT_EQ(parameter.type, row.types[i]);
            EXPECT_EQ(parameter.stackOffset, static_cast<int32_t>(n - 1 - i));
            EXPECT_TRUE(parameter.isParameter);
            EXPECT_TRUE(parameter.isStackVar);
            EXPECT_EQ(parameter.scopeName, row.name);
            EXPECT_EQ(parameter.declLine, function.location.line);
            EXPECT_EQ(parameter.declColumn, function.location.column);
        }
        EXPECT_EQ(function.scope->variables.size(), n);
    }
    EXPECT_EQ(info->functions.count("_helper"), 0u);
    EXPECT_EQ(info->variables.size(), 6u);  // s, k, n, a, b, x

    // Each function scope holds its body block, and each indented line opens a block inside it.
    const std::vector<ScopeRow> expected = {
        {"global", "global", 0, 0, -1},
        {"spend", "function", 0, 4, 0},
        {"block", "block", 0, 4, 1},  // body
        {"block", "block", 2, 4, 2},  // lines 4 to 6
        {"block", "block", 3, 4, 3},  // line 5
        {"check", "function", 4, 6, 0},
        {"block", "block", 4, 6, 5},
        {"block", "block", 5, 6, 6},  // line 9
        {"empty", "function", 6, 6, 0},
        {"block", "block", 6, 6, 8},
    };
    EXPECT_EQ(scopeRows(*info), expected);
    ASSERT_EQ(info->getFunctionAtPC(3), &info->functions.at("spend"));
    EXPECT_EQ(info->getScopeAtPC(3), info->scopes[4]);
    EXPECT_EQ(info->getScopeAtPC(5), info->scopes[7]);
    EXPECT_EQ(info->getVariablesInScope(5).size(), 2u);  // a and b through the enclosing scopes

    // The DEBUG line names each function's recorded position.
    EXPECT_EQ(log.count("Function enter location: " + info->functions.at("check").location.toString() + "\n"), 1u);

    // The file written by code generation holds the same record.
    const auto saved = qel_debug::DebugInfo::load(dir.file("vote.debug"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->toJson(), info->toJson());
}

TEST_F(DebugInfoCodegenTest, TheBackEndPassesLeaveTheFileInStepWithTheFinalList) {
    testsupport::TempDir dir;
    codegentest::CompileOptions options;
    options.enableDebug = true;
    options.debugOutputFile = dir.file("vote.debug");
    auto result = compileSource(kVote, options);
    ASSERT_TRUE(result.stored) << result.stderrText;
    BytecodePeepholePass().execute(result.context);
    BytecodeFinalizePass().execute(result.context);

    const Code& finalList = result.context.get<BytecodeResult>("bytcode")->first;
    ASSERT_EQ(finalList, (Code{"7b", "6d", "6d", "75"}));  // pairs of drops merged
    const auto saved = qel_debug::DebugInfo::load(dir.file("vote.debug"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->toJson(), recordOf(result.context)->toJson());
    expectIndexesTheList(*saved, finalList);
    ASSERT_EQ(saved->instructions.size(), finalList.size());
    // A merged pair keeps the position of its first instruction.
    const std::vector<uint32_t> lines = {3, 3, 5, 9};
    for (uint32_t pc = 0; pc < lines.size(); ++pc) EXPECT_EQ(saved->getSourceLocation(pc).line, lines[pc]) << pc;
    EXPECT_EQ(saved->functions.at("spend").endPC, 3u);
    EXPECT_EQ(saved->functions.at("check").startPC, 3u);
    EXPECT_EQ(saved->functions.at("check").endPC, 4u);
    EXPECT_EQ(saved->getFunctionAtPC(3)->name, "check");
}

// With and without a recorder the script and the unlocking templates are the same.
TEST_F(DebugInfoCodegenTest, TheScriptDoesNotDependOnTheRecorder) {
    // Positions and the variables of destructuring change only the record: ifs whose branches meet
    // with stand-ins and drops, helpers that close with drops, destructured results.
    const std::string meeting = testsupport::readFile(testsupport::fixturePath("debugger/contracts/meeting.ct"));
    const std::string nested = testsupport::readFile(testsupport::fixturePath("debugger/contracts/nested_ifs.ct"));
    const std::string sources[] = {
        meeting,
        nested,
        "Contract Pieces:\n"
        "    def _divmod(a: int, b: int):\n"
        "        q: int = a.Clone() / b.Clone()\n"
        "        m: auto = Mod(a, b)\n"
        "        return {q, m}\n"
        "    def cut(x: hex, y: int, z: int):\n"
        "        {l, r} = Split(x, 2)\n"
        "        {q, m} = _divmod(y, z)\n"
        "        NumEqualVerify(q, 3)\n"
        "        NumEqualVerify(m, 1)\n"
        "        Return Cat(r, l)\n"
        "    def last(w: int):\n"
        "        Return w\n",
        kVote,
        "Library Tools:\n"
        "    def twice(x: int):\n"
        "        x\n"
        "Contract C:\n"
        "    def f(a: int, b: int, c: int, d: int):\n"
        "        a\n"
        "            c\n"
        "                \"ab\"\n"
        "        b\n",
    };
    for (const std::string& source : sources) {
        SCOPED_TRACE(source);
        BytecodeResult withRecorder, without;
        {
            ParsedSource parsed(source);
            ASSERT_TRUE(parsed.ast);
            ASTToBytecodeConverter converter("/src/main.ct");
            withRecorder = converter.convert(*parsed.ast, false);
            ASSERT_TRUE(converter.debugInfoGenerator);
            EXPECT_EQ(converter.debugInfoGenerator->getDebugInfo()->instructions.size(), withRecorder.first.size());
        }
        {
            ParsedSource parsed(source);
            ASSERT_TRUE(parsed.ast);
            ASTToBytecodeConverter converter("");
            without = converter.convert(*parsed.ast, false);
            EXPECT_FALSE(converter.debugInfoGenerator);
            EXPECT_FALSE(converter.generator.debugCallback);
        }
        EXPECT_FALSE(withRecorder.first.empty());
        EXPECT_EQ(withRecorder.first, without.first);
        EXPECT_EQ(withRecorder.second, without.second);
    }
}

// A conversion whose record nobody keeps still makes and calls the recorder, which records nothing:
// the script, the templates and every log line are those of a conversion that keeps it.
TEST_F(DebugInfoCodegenTest, ARecordNobodyKeepsIsNotFilledButChangesNothingElse) {
    const std::string helperCall =
        "Contract C:\n"
        "    def _twice(x: int):\n"
        "        y: auto = x * 2\n"
        "        return y\n"
        "    def f(a: int, b: int):\n"
        "        if b.Clone() > 1:\n"
        "            NumEqualVerify(b.Clone(), 3)\n"
        "        else:\n"
        "            NumEqualVerify(b.Clone(), 0)\n"
        "        t: auto = _twice(a)\n"
        "        Return t > b\n";
    for (const std::string& source : {std::string(kVote), helperCall}) {
        SCOPED_TRACE(source);
        BytecodeResult results[2];
        std::vector<std::string> logs[2];
        for (const bool record : {true, false}) {
            ParsedSource parsed(source.c_str());
            ASSERT_TRUE(parsed.ast);
            testsupport::LogCapture log(LogLevel::DEBUG);
            ASTToBytecodeConverter converter("/src/main.ct");
            converter.recordDebugInfo = record;
            results[record] = converter.convert(*parsed.ast, false);
            // Each run parses in its own temporary folder and prints model addresses: both are set aside.
            static const std::regex folder("/[^ :]*/main\\.ct");
            static const std::regex address("0x[0-9a-f]{8,}");
            for (const auto& entry : log.entries()) {
                const std::string message = std::regex_replace(entry.message, folder, "<folder>/main.ct");
                logs[record].push_back(entry.level + " " + std::regex_replace(message, address, "<address>"));
            }

            ASSERT_TRUE(converter.debugInfoGenerator);
            EXPECT_EQ(converter.debugInfoGenerator->isRecording(), record);
            const qel_debug::DebugInfo& info = *converter.debugInfoGenerator->getDebugInfo();
            if (record) {
                EXPECT_GE(info.instructions.size(), results[record].first.size());
                EXPECT_FALSE(info.functions.empty());
            } else {
                EXPECT_TRUE(info.instructions.empty());
                EXPECT_TRUE(info.pcToSource.empty());
                EXPECT_TRUE(info.functions.empty());
                EXPECT_TRUE(info.contractName.empty());
                ASSERT_EQ(info.scopes.size(), 1u);  // the root scope the recorder starts with
                EXPECT_TRUE(info.scopes[0]->variables.empty());
            }
        }
        EXPECT_FALSE(results[1].first.empty());
        EXPECT_EQ(results[0].first, results[1].first);
        EXPECT_EQ(results[0].second, results[1].second);
        // Lines that only a recorder or its instruction callback writes are among them.
        for (const char* onlyWithRecorder : {"Function enter location: ", "DEBUG_MAP:"}) {
            EXPECT_TRUE(std::any_of(logs[0].begin(), logs[0].end(), [&](const std::string& line) {
                return line.find(onlyWithRecorder) != std::string::npos;
            })) << onlyWithRecorder;
        }
        ASSERT_EQ(logs[0].size(), logs[1].size());
        for (size_t i = 0; i < logs[0].size(); ++i) EXPECT_EQ(logs[0][i], logs[1][i]) << "log line " << i;
    }
}

// A block's scope ends after the instructions that drop what the block left, and a block that leaves
// nothing still opens and closes its scope.
TEST_F(DebugInfoCodegenTest, BlockScopesCloseAfterTheirCleanUp) {
    Code scripts[2];
    for (int withRecorder = 0; withRecorder < 2; ++withRecorder) {
        codegentest::resetCodegenState();
        kav::BytecodeGenerator generator;
        ASTToBytecodeVisitor visitor(generator, withRecorder ? "/src/main.ct" : "");
        BlockNode outer;
        outer.statements.push_back(std::make_unique<BlockNode>());  // leaves nothing
        outer.statements.push_back(std::make_unique<ScriptedStmt>(
            [&] {
                visitor.scope->push("x", "", "x");
                visitor.scope->push("y", "", "y");
                generator.emit("51");
                generator.emit("52");
            },
            4, 9));
        visitor.visit(outer);
        generator.mergeSubOverall();
        scripts[withRecorder] = generator.instructions().first;
        ASSERT_EQ(scripts[withRecorder], (Code{"51", "52", "6d"}));
        if (!withRecorder) continue;

        const auto info = visitor.debugInfoGenerator->getDebugInfo();
        EXPECT_EQ(scopeRows(*info), (std::vector<ScopeRow>{{"global", "global", 0, 0, -1},
                                                           {"block", "block", 0, 3, 0},
                                                           {"block", "block", 0, 0, 1}}));
        EXPECT_EQ(info->scopes[1]->location.file, "/src/main.ct");
        // Only the root stays open.
        EXPECT_EQ(visitor.debugInfoGenerator->getScopeStack().size(), 1u);
        ASSERT_EQ(info->instructions.count(2), 1u);
        EXPECT_EQ(info->instructions.at(2).opcode, "6d");
    }
    EXPECT_EQ(scripts[0], scripts[1]);
}

// The visitor's callback forwards every instruction to the recorder and leaves with the visitor: the
// buffer belongs to the converter and outlives it.
TEST_F(DebugInfoCodegenTest, TheInstructionCallbackLivesAsLongAsTheVisitor) {
    kav::BytecodeGenerator generator;
    std::shared_ptr<qel_debug::DebugInfoGenerator> recorder;
    {
        ASTToBytecodeVisitor visitor(generator, "/src/main.ct");
        ASSERT_TRUE(visitor.debugInfoGenerator);
        EXPECT_EQ(visitor.debugInfoGenerator->getSourceFile(), "/src/main.ct");
        ASSERT_TRUE(generator.debugCallback);
        recorder = visitor.debugInfoGenerator;
        IdentifierNode where("x", 6, 3);
        visitor.setCurrentLocationForGenerator(where);
        generator.emit("0164");
        const auto& record = recorder->getDebugInfo()->instructions.at(0);
        EXPECT_EQ(record.opcode, "0164");
        EXPECT_EQ(record.location.line, 6u);
        EXPECT_EQ(record.location.column, 3u);
    }
    EXPECT_FALSE(generator.debugCallback);
    generator.emit("51");
    EXPECT_EQ(recorder->getDebugInfo()->instructions.size(), 1u);
}

// ---- the pass: where the record is saved and what is logged ----

// Runs the working directory elsewhere for the lifetime of the object.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::string& path) : saved(fs::current_path()) { fs::current_path(path); }
    ~WorkingDirectory() { fs::current_path(saved); }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    fs::path saved;
};

// Two public functions: f emits OP_SWAP OP_DROP, g OP_DROP; three parameters.
const char* const kTwoFunctions =
    "Contract C:\n"
    "    def f(a: int, b: int):\n"
    "        a\n"
    "    def g(c: int):\n"
    "        c\n";

struct PassRun {
    std::shared_ptr<qel_debug::DebugInfo> info;
    bool stored = false;
    std::vector<std::string> infoLines, warnings;
    size_t errorCount = 0;
};

// Keys absent from `texts` are left out of the context; "source_file_path" is set unless it is given.
PassRun runPass(bool enableDebug, const std::map<std::string, std::string>& texts) {
    ParsedSource parsed(kTwoFunctions);
    PassRun run;
    if (!parsed.ast) return run;
    PassContext context;
    context.set("ast", parsed.ast);
    context.set("enable_debug", std::make_shared<bool>(enableDebug));
    for (const auto& [key, value] : texts) {
        if (key != "-source_file_path") context.set(key, std::make_shared<std::string>(value));
    }
    if (texts.count("source_file_path") == 0 && texts.count("-source_file_path") == 0) {
        context.set("source_file_path", std::make_shared<std::string>("/src/c.ct"));
    }
    testsupport::LogCapture log(LogLevel::INFO);
    ASTToBytecodePass().execute(context);
    run.info = recordOf(context);
    run.stored = context.contains<BytecodeResult>("bytcode");
    for (const auto& entry : log.entries()) {
        if (entry.level == "WARNING") run.warnings.push_back(entry.message);
        // Only the pass's own lines, from the statistics' first line on.
        if (entry.level == "INFO" && entry.source.rfind("ast_to_bytecode_pass.cpp", 0) == 0) {
            run.infoLines.push_back(entry.message);
        }
    }
    run.errorCount = ErrorManager::getInstance().getErrorCount();
    return run;
}

std::vector<std::string> statistics(const std::string& path) {
    return {"调试信息已保存到: " + path, "调试信息统计:", "  函数数量: 2", "  变量数量: 3", "  指令数量: 3"};
}

TEST_F(DebugInfoCodegenTest, ThePassSavesWhereTheContextSays) {
    testsupport::TempDir dir;
    WorkingDirectory here(dir.path());
    struct Case {
        const char* what;
        std::map<std::string, std::string> texts;
        const char* file;  // where the record lands, relative to the working directory
    };
    const Case cases[] = {
        {"the given path", {{"debug_output_file", "given.dbg"}, {"code_file_name", "stem"}}, "given.dbg"},
        {"an empty path falls back to the stem", {{"debug_output_file", ""}, {"code_file_name", "stem"}},
         "stem.debug"},
        {"no path: the stem", {{"code_file_name", "vote"}}, "vote.debug"},
        {"an empty stem: the compiler's default", {{"code_file_name", ""}}, "output.debug"},
        {"neither", {}, "output.debug"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& entry : fs::directory_iterator(dir.path())) fs::remove_all(entry.path());
        const PassRun run = runPass(true, c.texts);
        ASSERT_TRUE(run.stored);
        ASSERT_TRUE(run.info);
        EXPECT_TRUE(run.warnings.empty());
        EXPECT_EQ(run.infoLines, statistics(c.file));
        ASSERT_TRUE(dir.exists(c.file));
        const auto saved = qel_debug::DebugInfo::load(dir.file(c.file));
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->toJson(), run.info->toJson());
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    }
}

TEST_F(DebugInfoCodegenTest, ThePassWarnsAndGoesOnWithoutAFileOrARecorder) {
    testsupport::TempDir dir;
    WorkingDirectory here(dir.path());

    // A folder that does not exist: the record is kept, the compilation goes on.
    const std::string missing = dir.file("missing/x.debug");
    PassRun run = runPass(true, {{"debug_output_file", missing}, {"code_file_name", "c"}});
    EXPECT_TRUE(run.stored);
    ASSERT_TRUE(run.info);
    EXPECT_EQ(run.info->functions.size(), 2u);
    EXPECT_EQ(run.warnings, std::vector<std::string>{"调试信息保存失败: " + missing});
    EXPECT_TRUE(run.infoLines.empty());
    EXPECT_EQ(run.errorCount, 0u);
    EXPECT_FALSE(fs::exists(dir.file("missing")));

    // No source path: no recorder, only the warning.
    run = runPass(true, {{"-source_file_path", ""}, {"code_file_name", "c"}});
    EXPECT_TRUE(run.stored);
    EXPECT_FALSE(run.info);
    EXPECT_EQ(run.warnings, std::vector<std::string>{"调试信息生成器未初始化"});
    // An empty source path is the same.
    run = runPass(true, {{"source_file_path", ""}, {"code_file_name", "c"}});
    EXPECT_FALSE(run.info);
    EXPECT_EQ(run.warnings, std::vector<std::string>{"调试信息生成器未初始化"});

    // Debug information not asked for: the record is neither kept nor saved.
    run = runPass(false, {{"debug_output_file", "given.dbg"}, {"code_file_name", "c"}});
    EXPECT_TRUE(run.stored);
    EXPECT_FALSE(run.info);
    EXPECT_TRUE(run.warnings.empty());
    EXPECT_TRUE(run.infoLines.empty());
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// Names bound by destructuring are reported as declarations are: in the function and the block that
// bind them, at the statement's position, at the depth each has once all are bound, with the value's
// type (auto when the value has none).
TEST_F(DebugInfoCodegenTest, NamesBoundByDestructuringAreRecordedAsVariables) {
    struct Bound {
        const char* function;
        const char* name;
        const char* type;
        uint32_t line, column;
        int32_t offset;
    };
    struct Case {
        const char* label;
        const char* source;
        std::vector<Bound> bound;  // per function, in the order of its locals
        // A pc where the names are in scope and one where they are not (the other branch), by opcode.
        const char* inScopeAt;
        const char* outOfScopeAt;
    };
    const Case cases[] = {
        {"the pieces of a split",
         "Contract C:\n"
         "    def f(x: hex, y: int):\n"
         "        {l, r} = Split(x, 2)\n"
         "        NumEqualVerify(y, 7)\n"
         "        Return Cat(r, l)\n",
         {{"f", "l", "auto", 3, 9, 1}, {"f", "r", "auto", 3, 9, 0}},
         "7e",
         nullptr},
        {"the results of an inlined helper",
         "Contract C:\n"
         "    def _divmod(a: int, b: int):\n"
         "        q: int = a.Clone() / b.Clone()\n"
         "        m: auto = Mod(a, b)\n"
         "        return {q, m}\n"
         "    def f(y: int, z: int):\n"
         "        {q, m} = _divmod(y, z)\n"
         "        NumEqualVerify(q, 3)\n"
         "        Return m\n",
         {{"_divmod", "q", "int", 3, 9, 0}, {"_divmod", "m", "auto", 4, 9, 0}, {"f", "q", "int", 7, 9, 1},
          {"f", "m", "auto", 7, 9, 0}},
         "9d",
         nullptr},
        {"a helper's constant results, one per branch (an int, as the source calls it)",
         "Contract C:\n"
         "    def _two(a: int, c: int):\n"
         "        if c > 0:\n"
         "            s: auto = a + 1\n"
         "            t: int = 5\n"
         "            return {s, t}\n"
         "        else:\n"
         "            d: auto = a - 1\n"
         "            e: int = 9\n"
         "            return {e, d}\n"
         "    def f(a: int, c: int):\n"
         "        {x, y} = _two(a, c)\n"
         "        Return NumEqual(x, y)\n",
         {{"_two", "s", "auto", 4, 13, 0}, {"_two", "t", "int", 5, 13, -1}, {"_two", "d", "auto", 8, 13, 0},
          {"_two", "e", "int", 9, 13, -1}, {"f", "x", "int", 12, 9, 1}, {"f", "y", "int", 12, 9, 0}},
         "9c",
         nullptr},
        {"in one branch of an if",
         "Contract C:\n"
         "    def f(x: hex, c: int):\n"
         "        if c == 1:\n"
         "            {l, r} = Split(x, 1)\n"
         "            Return Cat(r, l)\n"
         "        else:\n"
         "            Return Size(x)\n",
         {{"f", "l", "auto", 4, 13, 1}, {"f", "r", "auto", 4, 13, 0}},
         "7e",
         "82"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto result = compileWithRecord(c.source);
        ASSERT_TRUE(result.stored) << result.stderrText;
        const auto info = recordOf(result.context);
        ASSERT_TRUE(info);

        std::map<std::string, size_t> seen;  // locals checked per function
        for (const Bound& bound : c.bound) {
            SCOPED_TRACE(std::string(bound.function) + " " + bound.name);
            ASSERT_EQ(info->functions.count(bound.function), 1u);
            const auto& locals = info->functions.at(bound.function).localVars;
            const size_t index = seen[bound.function]++;
            ASSERT_LT(index, locals.size());
            const qel_debug::VariableDebugInfo& local = locals[index];
            EXPECT_EQ(local.name, bound.name);
            EXPECT_EQ(local.type, bound.type);
            EXPECT_EQ(local.declLine, bound.line);
            EXPECT_EQ(local.declColumn, bound.column);
            EXPECT_EQ(local.isStackVar, bound.offset >= 0);  // a constant has no slot
            EXPECT_EQ(local.stackOffset, bound.offset);
            EXPECT_FALSE(local.isParameter);
            EXPECT_EQ(local.scopeName, "block");
            ASSERT_NE(info->getVariableInfo(bound.name), nullptr);
        }
        for (const auto& [function, count] : seen) {
            EXPECT_EQ(info->functions.at(function).localVars.size(), count) << function;
        }

        // Visible from the statements after the binding, in the block that binds them, and nowhere else.
        const auto pcOf = [&](const char* opcode) {
            for (const auto& [pc, record] : info->instructions) {
                if (record.opcode == opcode) return pc;
            }
            ADD_FAILURE() << "no " << opcode;
            return uint32_t{0};
        };
        const auto visible = [&](uint32_t pc) {
            std::vector<std::string> names;
            for (const auto& variable : info->getVariablesInScope(pc)) {
                if (!variable.isParameter) names.push_back(variable.name);
            }
            return names;
        };
        const std::vector<std::string> inScope = visible(pcOf(c.inScopeAt));
        for (const Bound& bound : c.bound) {
            if (std::string(bound.function).front() == '_') continue;
            EXPECT_NE(std::find(inScope.begin(), inScope.end(), bound.name), inScope.end()) << bound.name;
        }
        if (c.outOfScopeAt) {
            EXPECT_TRUE(visible(pcOf(c.outOfScopeAt)).empty());
        }
    }
}

// Where code generation put each name is where the script has it. Each contract is compiled, the back-end
// passes renumber its record, and one function runs on the simulator over the final list with its
// parameters pushed as its unlocking template lists them. At every pc of the run where place records
// stand, the stack holds as many elements as each of them says (the model and the script agree there),
// and at the named visits of a line (a stop there) the inspector reads each name the value the source
// gives it.
// A struct whose field one branch takes from a parameter's slot and the other gives a constant: both
// paths leave the written field on top, so the struct lies there and shows the field's value of the
// path that ran; the names above it before the if stay where they are.
const char* const kFieldInAnIf =
    "Contract S:\n"                                    // 1
    "    Struct P:\n"                                  // 2
    "        x: int\n"                                 // 3
    "        y: int\n"                                 // 4
    "\n"                                               // 5
    "    def f(a: int, b: int):\n"                     // 6
    "        q: P = {a.Clone(), 0}\n"                  // 7
    "        w: auto = b.Clone()\n"                    // 8
    "        if a > 3:\n"                              // 9
    "            q.y = b\n"                            // 10
    "        else:\n"                                  // 11
    "            q.y = 7\n"                            // 12
    "        NumEqualVerify(q.x + q.y, w + 6)\n"       // 13
    "        Return 1\n";                              // 14

// One path writes an element, the other gives a name a new value: both leave the name, then the
// element, on top, so the array lies where that element does on either path.
const char* const kElementAndNameInAnIf =
    "Contract S:\n"                                       // 1
    "    def f(a: int[3], x: int, v: int, w: int):\n"     // 2
    "        s: auto = v.Clone()\n"                       // 3
    "        if x > 1:\n"                                 // 4
    "            a[0] = v.Clone()\n"                      // 5
    "        else:\n"                                     // 6
    "            s = s + 2\n"                             // 7
    "        NumEqualVerify(a[0].Clone() + s, w)\n"       // 8
    "        Delete(a)\n"                                 // 9
    "        Return 1\n";                                 // 10

// A struct bound whole to a new name, whose leaves are the old one's slots, and an array whose
// elements leave one by one: each lies where its leaf nearest the top does, bound or not.
const char* const kWholeBound =
    "Contract S:\n"                                    // 1
    "    Struct P:\n"                                  // 2
    "        x: int\n"                                 // 3
    "        y: int\n"                                 // 4
    "\n"                                               // 5
    "    def f(p: P, xs: int[3], a: int):\n"           // 6
    "        q: auto = p\n"                            // 7
    "        w: auto = a.Clone()\n"                    // 8
    "        t: auto = q.y + xs[2]\n"                  // 9
    "        u: auto = t + xs[1]\n"                    // 10
    "        NumEqualVerify(q.x + w + u, a + 12)\n"    // 11
    "        Return xs[0] > 0\n";                      // 12

TEST_F(DebugInfoCodegenTest, PlaceRecordsAgreeWithTheScriptWhereverItRuns) {
    struct Read {
        uint32_t line;
        int visit;  // the n-th time the run comes to the line, counted from 1
        const char* name;
        const char* value;
    };
    struct Case {
        const char* label;
        std::string source;
        const char* function;
        std::vector<int64_t> values;  // in the order of the unlocking template
        std::vector<Read> reads;
    };
    const auto fixture = [](const char* name) {
        return testsupport::readFile(testsupport::fixturePath(std::string("debugger/contracts/") + name));
    };
    const std::string places = fixture("places.ct");
    const std::string turns = fixture("turns.ct");
    const Case cases[] = {
        {"a name bound to another's slot", places, "bound", {4, 5},
         {{13, 1, "n", "0x04"}, {13, 1, "m", "0x05"}, {13, 1, "a", "4"}, {13, 1, "b", "<unavailable>"}}},
        {"a helper's constant result", places, "result", {4, 5},
         {{6, 1, "v", "4"}, {6, 1, "k", "2"}, {19, 1, "w", "0x05"}, {19, 1, "x", "0x06"}, {19, 1, "two", "2"}}},
        {"a value given in the then-branch of an if on data", places, "chosen", {3, 5},
         {{29, 1, "y", "3"}, {29, 1, "z", "0x05"}, {29, 1, "a", "<unavailable>"}}},
        {"the same in the else-branch", places, "chosen", {4, 3}, {{29, 1, "y", "5"}, {29, 1, "z", "0x03"}}},
        {"deleted, then given a constant in one branch", places, "deleted", {5, 7},
         {{37, 1, "y", "<unavailable>"}, {37, 1, "z", "0x08"}, {40, 1, "y", "0x06"}, {40, 1, "z", "0x08"}}},
        {"and computed in the other", places, "deleted", {2, 7}, {{40, 1, "y", "0x03"}, {40, 1, "z", "0x08"}}},
        {"used up by a condition", places, "used", {8, 4},
         {{47, 1, "x", "<unavailable>"}, {47, 1, "b", "4"}, {52, 1, "b", "-3"}, {53, 1, "a", "8"}}},
        {"in the nested else-branch", places, "used", {8, -10}, {{49, 1, "b", "-10"}, {52, 1, "x", "<unavailable>"}}},
        {"constants in a helper's branch, the helper called twice", turns, "order", {8, 3, 9},
         {{16, 1, "lo", "3"}, {16, 1, "hi", "0"}, {16, 1, "a", "8"}, {16, 1, "b", "<unavailable>"},
          {16, 2, "lo", "5"}, {16, 2, "hi", "0"}, {16, 2, "a", "9"}, {23, 1, "d", "0x05"}, {23, 1, "e", "0x04"}}},
        {"a loop's variable in every turn", turns, "turns", {10, 120},
         {{31, 1, "i", "0"}, {29, 1, "i", "1"}, {31, 2, "i", "2"}, {31, 2, "s", "0x73"}, {32, 1, "i", "2"},
          {32, 1, "s", "0x78"}}},
        {"a parameter the first statement takes without code", turns, "entry", {4, 5},
         {{37, 1, "a", "4"}, {37, 1, "b", "5"}, {37, 1, "s", "0x04"}}},
        {"into a struct", turns, "entryStruct", {4, 5}, {{41, 1, "a", "4"}, {41, 1, "b", "5"}, {41, 1, "p", "0x04"}}},
        {"into an array", turns, "entryArray", {4, 5}, {{45, 1, "a", "4"}, {45, 1, "b", "5"}}},
        {"constants the ifs give slots", fixture("held.ct"), "f", {3, 4, 7},
         {{9, 1, "x", "0"}, {12, 1, "x", "3"}, {16, 1, "y", "4"}, {16, 1, "w", "7"}}},
        {"helpers named like their callers", fixture("names.ct"), "f", {6, 8},
         {{8, 1, "a", "6"}, {8, 1, "b", "8"}, {20, 1, "n", "4"}, {21, 1, "a", "6"}}},
        {"a struct's field given a value in an if on data", kFieldInAnIf, "f", {6, 1},
         {{13, 1, "q", "0x01"}, {13, 1, "w", "0x01"}, {13, 1, "a", "<unavailable>"}}},
        {"the same in the else-branch", kFieldInAnIf, "f", {2, 3}, {{13, 1, "q", "0x07"}, {13, 1, "w", "0x03"}}},
        {"an element written on one path, a name on the other", kElementAndNameInAnIf, "f", {10, 11, 12, 3, 5, 10},
         {{8, 1, "s", "0x05"}, {8, 1, "a", "0x05"}, {8, 1, "v", "5"}}},
        {"the same, the other path", kElementAndNameInAnIf, "f", {10, 11, 12, 0, 8, 20},
         {{8, 1, "s", "0x0a"}, {8, 1, "a", "0x0a"}, {8, 1, "v", "8"}}},
        {"branches meeting with stand-ins", fixture("meeting.ct"), "f", {0, 5, 9, 4, 5}, {}},
        {"ifs inside ifs, the inner then-branch", fixture("nested_ifs.ct"), "g", {1, 1, 2, 5}, {}},
        {"ifs inside ifs, the outer else-branch", fixture("nested_ifs.ct"), "g", {0, 5, 3, 3}, {}},
        {"a struct parameter and a helper", fixture("gate.ct"), "open", {4, 6, 0x636261, 7}, {}},
        {"a struct bound whole, an array read element by element", kWholeBound, "f", {1, 2, 3, 4, 5, 6},
         {{8, 1, "q", "0x02"}, {9, 1, "q", "0x02"}, {9, 1, "xs", "0x05"}, {10, 1, "q", "0x01"},
          {10, 1, "xs", "0x04"}, {11, 1, "xs", "0x03"}, {12, 1, "xs", "0x03"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto result = compileWithRecord(c.source);
        ASSERT_TRUE(result.stored) << result.stderrText;
        BytecodePeepholePass().execute(result.context);
        BytecodeFinalizePass().execute(result.context);
        const Code& finalList = result.context.get<BytecodeResult>("bytcode")->first;
        const auto info = recordOf(result.context);
        ASSERT_TRUE(info);
        ASSERT_FALSE(info->placeRecords.empty());
        for (const auto& record : info->placeRecords) EXPECT_LE(record.pc, finalList.size());
        const auto found = info->functions.find(c.function);
        ASSERT_NE(found, info->functions.end());

        const std::vector<std::string> slots = codegentest::unlockSlots(result, c.function);
        ASSERT_EQ(slots.size(), c.values.size());
        qel_debug::StackState stack;
        for (const int64_t value : c.values) stack.pushBytes(qel_debug::serializeScriptNum(value));
        // The debugger runs the script's opcodes, decoded from its bytes, one per entry of the list.
        const std::vector<std::string> script = qel_debug::DebuggerCore::hexToInstructions(kav::scriptText(finalList));
        ASSERT_EQ(script.size(), finalList.size());
        qel_debug::BVMSimulator vm(script, info);
        vm.setInitialStacks(stack, qel_debug::StackState());
        qel_debug::TransactionData transaction;
        transaction.locktime = 100;
        vm.setTransactionData(transaction);
        vm.setExecutionRange(found->second.startPC, found->second.endPC);
        qel_debug::VariableInspector inspector(info);
        // The function's own records begin with its entry; those before it at its first pc end the code
        // before it.
        int32_t entry = 0;
        while (static_cast<size_t>(entry) < info->placeRecords.size() &&
               (info->placeRecords[entry].pc < found->second.startPC || info->placeRecords[entry].base >= 0)) {
            ++entry;
        }

        std::map<uint32_t, int> visits;
        uint32_t lastLine = 0;
        size_t checked = 0;
        size_t readsDone = 0;
        for (int step = 0; step < 10000; ++step) {
            const uint32_t pc = vm.pc;
            if (vm.isCurrentlyExecuting()) {
                // Every record standing at this pc describes this stack.
                for (int32_t at = info->getPlaceRecordAt(pc); at >= entry && info->placeRecords[at].pc == pc; --at) {
                    uint32_t height = 0;
                    info->resolvePlaces(at, &height);
                    EXPECT_EQ(height, vm.mainStack.elements.size()) << "record " << at << " at pc " << pc;
                    ++checked;
                }
                const uint32_t line = info->getSourceLocation(pc).line;
                if (line != 0 && line != lastLine) {
                    const int visit = ++visits[line];
                    for (const Read& read : c.reads) {
                        if (read.line != line || read.visit != visit) continue;
                        const auto value = inspector.readVariable(read.name, vm.mainStack, pc);
                        ASSERT_TRUE(value) << read.name;
                        EXPECT_EQ(value->value, read.value) << read.name << " at line " << line << " visit " << visit;
                        ++readsDone;
                    }
                }
                if (line != 0) lastLine = line;
            }
            if (!vm.executeInstruction() || vm.state == qel_debug::VMState::Finished) break;
        }
        EXPECT_NE(vm.state, qel_debug::VMState::Error) << vm.errorMessage;
        EXPECT_GT(checked, 0u);
        EXPECT_EQ(readsDone, c.reads.size());
    }
}

// The lines of each block, taken before folding: a function from its definition line, each branch,
// each loop body; a branch whose only statement folds away keeps its lines, and a helper nobody calls
// has its lines too. Nothing is recorded when the record is not kept.
TEST_F(DebugInfoCodegenTest, BlockLinesAreTakenBeforeFolding) {
    const char* const source =
        "Contract C:\n"                                  // 1
        "    def _unused(q: int):\n"                     // 2
        "        NumEqualVerify(q, 1)\n"                 // 3
        "    def f(a: int, b: int):\n"                   // 4
        "        if a.Clone() > 0:\n"                    // 5
        "            k: int = 1\n"                       // 6: unread, folded away
        "        else:\n"                                // 7
        "            NumEqualVerify(b.Clone(), 2)\n"     // 8
        "            for i in Range(2):\n"               // 9
        "                b = b + i\n"                    // 10
        "        Return a > b\n";                        // 11
    using Block = std::pair<uint32_t, uint32_t>;
    for (const bool record : {true, false}) {
        SCOPED_TRACE(record ? "kept" : "not kept");
        ParsedSource parsed(source);
        ASSERT_TRUE(parsed.ast);
        ASTToBytecodeConverter converter("/src/main.ct");
        converter.recordDebugInfo = record;
        converter.convert(*parsed.ast, false);
        ASSERT_TRUE(converter.debugInfoGenerator);
        const qel_debug::DebugInfo& info = *converter.debugInfoGenerator->getDebugInfo();
        std::vector<Block> blocks;
        for (const auto& block : info.blockLines) {
            EXPECT_EQ(fs::path(block.file).filename(), "main.ct");  // the file of origin
            blocks.emplace_back(block.firstLine, block.lastLine);
        }
        std::sort(blocks.begin(), blocks.end());
        if (record) {
            EXPECT_EQ(blocks, (std::vector<Block>{{2, 3}, {4, 11}, {6, 6}, {7, 10}, {10, 10}}));
        } else {
            EXPECT_TRUE(blocks.empty());
        }
    }
}

}  // namespace
