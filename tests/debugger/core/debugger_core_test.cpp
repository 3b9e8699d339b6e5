// Compilation for the debugger: the failure paths through the real passes, the temporary debug file,
// and what is made of a finished compilation (script text, instruction texts, record, artifact).

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "debugger/core/debugger_core.h"
#include "debugger/core/engine_fixture.h"
#include "diagnostics/error_manager.h"
#include "lexer/import_test_support.h"
#include "support/run_binary.h"

using qel_debug::DebuggerCore;
using qel_debug::DebugInfo;
using Bytecode = std::pair<std::vector<std::string>, std::unordered_map<std::string, std::string>>;
using OrderedJson = nlohmann::ordered_json;

namespace {

namespace fs = std::filesystem;

// Each test starts and ends with an empty diagnostics record, in its own working folder.
class DebugCompilation : public ::testing::Test {
protected:
    DebugCompilation() : cwd(dir.path()) { ErrorManager::getInstance().clear(); }
    ~DebugCompilation() override { ErrorManager::getInstance().clear(); }

    testsupport::TempDir dir;
    importtest::CwdGuard cwd;
};

// A pass context as code generation and the back-end passes leave it.
PassContext finishedContext(const std::vector<std::string>& instructions) {
    PassContext context;
    context.set("bytcode", std::make_shared<Bytecode>(Bytecode{instructions, {{"unlock", "5153"}}}));
    context.set("abi", std::make_shared<OrderedJson>(OrderedJson::array()));
    context.set("all_functions",
                std::make_shared<OrderedJson>(OrderedJson::parse(R"([{"name":"unlock","type":"public"}])")));
    context.set("structs", std::make_shared<OrderedJson>(OrderedJson::object()));
    return context;
}

// The vault contract's record where code generation and the back-end passes save it.
bool vaultDebugInfoSaved() { return enginetest::vaultDebugInfo()->save("vault.debug.tmp"); }

}  // namespace

TEST(DebugInstructions, FromScriptText) {
    struct Case {
        const char* what;
        std::string hex;
        std::vector<std::string> instructions;
    };
    const Case cases[] = {
        {"empty script", "", {}},
        {"opcodes", "76a9", {"OP_DUP", "OP_HASH160"}},
        {"a push is its data", "0401020304" "87", {"01020304", "OP_EQUAL"}},
        {"the empty push", "00", {"OP_0"}},
        {"small numbers and chain opcodes", "5a4fbabb", {"OP_10", "OP_1NEGATE", "OP_PUSH_META", "OP_PARTIAL_HASH"}},
        {"a member placeholder stays", "76<self.owner>87", {"OP_DUP", "<self.owner>", "OP_EQUAL"}},
        {"an undecodable rest", "764c", {"OP_DUP", "[error]"}},
    };
    for (const auto& c : cases) EXPECT_EQ(DebuggerCore::hexToInstructions(c.hex), c.instructions) << c.what;

    const Case assembly[] = {
        {"pushdata joined with its data", "OP_PUSHDATA1 0a0b OP_DUP", {"OP_PUSHDATA1 0a0b", "OP_DUP"}},
        {"pushdata before an opcode stands alone", "OP_PUSHDATA2 OP_DUP", {"OP_PUSHDATA2", "OP_DUP"}},
        {"pushdata last", "OP_DUP OP_PUSHDATA4", {"OP_DUP", "OP_PUSHDATA4"}},
        {"any white space separates", " OP_1\tOP_2\n", {"OP_1", "OP_2"}},
    };
    for (const auto& c : assembly) EXPECT_EQ(DebuggerCore::instructionsFromAssembly(c.hex), c.instructions) << c.what;
}

TEST_F(DebugCompilation, FinishedCompilationGivesScriptRecordAndArtifact) {
    // The script of the vault contract, with a comment line and an empty text that are not script.
    PassContext context = finishedContext({"6e", "93", "#inlined _sum", "", "61", "5a", "9d", "6d", "51"});
    context.set("structs", std::make_shared<OrderedJson>(
                               OrderedJson::parse(R"([{"name":"Pair","fields":{"z":"int","a":"int"}}])")));
    ASSERT_TRUE(vaultDebugInfoSaved());
    DebuggerCore::CompileResult result;
    DebuggerCore::collectResult(context, "contracts/vault.ct", "vault.debug.tmp", result);

    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.hex, "6e93615a9d6d51");
    EXPECT_EQ(result.instructions, enginetest::vaultProgram());
    ASSERT_TRUE(result.debugInfo);
    EXPECT_EQ(result.debugInfo->contractName, "Vault");
    EXPECT_EQ(result.debugInfo->functions.at("_sum").endPC, 3u);
    EXPECT_FALSE(fs::exists("vault.debug.tmp"));  // read back, then deleted
    // Keys sorted at every level; an empty ABI is kept.
    EXPECT_EQ(result.artifact.dump(),
              R"({"abi":[],"functions":[{"name":"unlock","type":"public"}],"lock":{"hex":"6e93615a9d6d51"},)"
              R"("structs":[{"fields":{"a":"int","z":"int"},"name":"Pair"}]})");

    // The record drives the simulator over the instruction texts.
    enginetest::BVMSimulator vm(result.instructions, result.debugInfo);
    vm.setInitialStacks(enginetest::numbers({4, 6}), {});
    vm.run();
    EXPECT_EQ(vm.state, enginetest::VMState::Finished);
    EXPECT_EQ(vm.maxCallDepth, 2u);
}

TEST_F(DebugCompilation, MissingOrUnreadableRecordGivesAnEmptyOne) {
    for (const bool garbage : {false, true}) {
        if (garbage) dir.write("vault.debug.tmp", "{\"functions\": [");
        PassContext context = finishedContext({"51"});
        DebuggerCore::CompileResult result;
        DebuggerCore::collectResult(context, "contracts/vault.ct", "vault.debug.tmp", result);
        EXPECT_TRUE(result.success) << garbage;
        ASSERT_TRUE(result.debugInfo) << garbage;
        EXPECT_EQ(result.debugInfo->sourceFile, "contracts/vault.ct") << garbage;
        EXPECT_TRUE(result.debugInfo->functions.empty()) << garbage;
        EXPECT_FALSE(fs::exists("vault.debug.tmp")) << garbage;
        EXPECT_EQ(result.artifact.dump(),
                  R"({"abi":[],"functions":[{"name":"unlock","type":"public"}],"lock":{"hex":"51"}})")
            << garbage;  // an empty structs value gives no key
    }
}

TEST_F(DebugCompilation, ReasonsACompilationHasNothingToDebug) {
    {
        PassContext context = finishedContext({"51"});
        ErrorManager::getInstance().semanticError("boom", SourceLocation("", 1, 1, 1), "");
        DebuggerCore::CompileResult result;
        DebuggerCore::collectResult(context, "a.ct", "a.debug.tmp", result);
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.error, "编译失败，请查看错误信息");
        ErrorManager::getInstance().clear();
    }
    for (const bool present : {false, true}) {
        PassContext context;
        if (present) context.set("bytcode", std::make_shared<Bytecode>());
        DebuggerCore::CompileResult result;
        DebuggerCore::collectResult(context, "a.ct", "a.debug.tmp", result);
        EXPECT_FALSE(result.success) << present;
        EXPECT_EQ(result.error, "编译失败: 未生成字节码") << present;
        EXPECT_TRUE(result.instructions.empty()) << present;
    }
    {
        PassContext context;
        context.set("bytcode", std::make_shared<Bytecode>(Bytecode{{"51"}, {}}));
        DebuggerCore::CompileResult result;
        EXPECT_EQ(testsupport::errorOf([&] { DebuggerCore::collectResult(context, "a.ct", "a.debug.tmp", result); }),
                  "Data not found for key: abi with specified type");
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.hex, "51");  // filled before the failure
    }
}

// Through the real passes: failures come back as texts, and no temporary debug file is left behind,
// not even one an earlier run left at the name the compilation writes.
TEST_F(DebugCompilation, FailedCompilationsLeaveNoTemporaryFile) {
    struct Case {
        const char* what;
        std::string path;
        std::string source;
        std::string error;
    };
    const Case cases[] = {
        {"an empty source is reported", "vault.ct", "", "编译失败，请查看错误信息"},
        {"a syntax error throws", "sub/vault.ct", testsupport::readFile(testsupport::fixturePath("frontend/missing_paren/main.ct")),
         "编译异常: Expected ')' after expression."},
        {"a missing import throws", "vault.ct", "Contract C:\n    import \"./nope\"\n", "编译异常: "},
    };
    for (const auto& c : cases) {
        dir.write("vault.debug.tmp", "{}");
        const auto result = DebuggerCore::compileSourceWith(c.path, c.source, false, "vault.debug.tmp");
        EXPECT_FALSE(result.success) << c.what;
        EXPECT_EQ(result.error.substr(0, c.error.size()), c.error) << c.what << ": " << result.error;
        EXPECT_TRUE(result.instructions.empty()) << c.what;
        EXPECT_FALSE(result.debugInfo) << c.what;
        EXPECT_FALSE(fs::exists("vault.debug.tmp")) << c.what;
        ErrorManager::getInstance().clear();
    }
}

TEST_F(DebugCompilation, AnEarlierTemporaryFileIsGoneBeforeThePassesRun) {
    // The source imports the temporary file itself, so the passes show whether it was still there.
    const std::string source = "Contract C:\n    import \"./vault.debug.tmp\"\n";
    const auto fresh = DebuggerCore::compileSourceWith("vault.ct", source, false, "vault.debug.tmp");
    ErrorManager::getInstance().clear();
    dir.write("vault.debug.tmp", "Contract Stale:\n    def f(a: int) -> int:\n        return a\n");
    const auto stale = DebuggerCore::compileSourceWith("vault.ct", source, false, "vault.debug.tmp");
    EXPECT_EQ(fresh.error.rfind("编译异常: ", 0), 0u) << fresh.error;
    EXPECT_EQ(stale.error, fresh.error);
    EXPECT_FALSE(fs::exists("vault.debug.tmp"));
}

TEST_F(DebugCompilation, TemporaryFileThatCannotBeRemoved) {
    // A folder in the temporary file's place: the compilation cannot make its record there.
    dir.write("vault.debug.tmp/keep", "x");
    const auto result = DebuggerCore::compileSourceWith("vault.ct", "", false, "vault.debug.tmp");
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.error.rfind("编译异常: ", 0), 0u) << result.error;
    EXPECT_TRUE(fs::exists("vault.debug.tmp/keep"));
}

// Each debug compilation has a temporary file of its own: two sessions of one contract in one folder
// never read, overwrite or remove each other's record. One that another session is writing under any
// name stays as it is, and the compilation leaves nothing of its own behind.
TEST_F(DebugCompilation, EachCompilationHasItsOwnTemporaryFile) {
    const std::string first = DebuggerCore::temporaryDebugFile("dir/a.b.ct");
    const std::string second = DebuggerCore::temporaryDebugFile("dir/a.b.ct");
    EXPECT_NE(first, second);
    const std::string pid = std::to_string(static_cast<long long>(::getpid()));
    for (const std::string& name : {first, second}) {
        EXPECT_EQ(name.rfind("a.b.debug." + pid + "-", 0), 0u) << name;
        EXPECT_EQ(name.substr(name.size() - 4), ".tmp") << name;
        EXPECT_EQ(name.find('/'), std::string::npos) << name;  // in the working folder
    }

    const std::string source = testsupport::readFile(testsupport::fixturePath("debugger/contracts/gate.ct"));
    dir.write("gate.debug.tmp", "{\"functions\": [");  // another session's, half written
    for (int run = 0; run < 2; ++run) {
        const auto result = DebuggerCore::compileSource("gate.ct", source, false);
        ASSERT_TRUE(result.success) << result.error;
        ASSERT_TRUE(result.debugInfo);
        EXPECT_EQ(result.debugInfo->functions.count("open"), 1u);
    }
    EXPECT_EQ(dir.read("gate.debug.tmp"), "{\"functions\": [");
    EXPECT_EQ(dir.namesEndingWith(".tmp"), std::vector<std::string>{"gate.debug.tmp"});
}

TEST(DebugInstructions, ValidateDebugInfo) {
    EXPECT_FALSE(DebuggerCore::validateDebugInfo(nullptr, ""));
    EXPECT_TRUE(DebuggerCore::validateDebugInfo(enginetest::vaultDebugInfo(), "ignored"));
    auto broken = enginetest::vaultDebugInfo();
    broken->sourceFile.clear();
    EXPECT_FALSE(DebuggerCore::validateDebugInfo(broken, ""));
}
