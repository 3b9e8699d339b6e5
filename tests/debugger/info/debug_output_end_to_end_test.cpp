// `-d` and `--debug-output` through the built compiler: the debug file that the user gets describes the
// final script of the result file; a debug file that cannot be written only warns.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "debugger/info/debug_info.h"
#include "support/run_binary.h"

namespace {

// Two public functions with nested blocks; the back-end passes merge adjacent drops, across the
// boundary between the functions too.
const char* const kVote =
    "Contract Vote:\n"
    "    def spend(s: sig, k: pubkey, n: int):\n"
    "        s\n"
    "            n\n"
    "                k\n"
    "    def check(a: int, b: int):\n"
    "        b\n"
    "            a\n";

testsupport::RunResult compile(const testsupport::TempDir& dir, const std::vector<std::string>& args) {
    dir.write("vote.ct", kVote);
    testsupport::RunOptions options;
    options.env = {"QEL_STDLIB_PATH="};
    return testsupport::runCompiler(dir.path(), args, options);
}

std::string lockHex(const testsupport::TempDir& dir) {
    return nlohmann::json::parse(dir.read("vote.json")).at("lock").at("hex").get<std::string>();
}

size_t occurrences(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
    return n;
}

TEST(DebugOutputEndToEnd, DashDWritesTheStemsFileForTheFinalScript) {
    testsupport::TempDir dir;
    const auto r = compile(dir, {"-d", "vote.ct"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(dir.exists("vote.json"));
    ASSERT_TRUE(dir.exists("vote.debug"));
    const auto info = qel_debug::DebugInfo::load(dir.file("vote.debug"));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->contractName, "Vote");
    EXPECT_EQ(info->sourceFile, "vote.ct");

    // No OP_RETURN, so no padding: every final instruction has its record, in order, and together
    // they spell the locking script of the result file.
    const std::string hex = lockHex(dir);
    EXPECT_EQ(hex, "7b6d6d75");
    std::string spelled;
    uint32_t expectedPc = 0;
    for (const auto& [pc, record] : info->instructions) {
        EXPECT_EQ(pc, expectedPc++);
        EXPECT_EQ(record.pc, pc);
        EXPECT_EQ(record.operand, "");
        EXPECT_GT(record.location.line, 0u) << "pc " << pc;
        spelled += record.opcode;
    }
    EXPECT_EQ(spelled, hex);
    for (const auto& [line, pcs] : info->lineToPC) {
        for (uint32_t pc : pcs) EXPECT_LT(pc, info->instructions.size()) << "line " << line;
    }
    // The merged drop of lines 5 and 7 belongs to spend; check keeps the one of line 8.
    EXPECT_EQ(info->getSourceLocation(2).line, 5u);
    EXPECT_EQ(info->getSourceLocation(3).line, 8u);
    ASSERT_EQ(info->functions.size(), 2u);
    EXPECT_EQ(info->functions.at("spend").startPC, 0u);
    EXPECT_EQ(info->functions.at("spend").endPC, 3u);
    EXPECT_EQ(info->functions.at("check").startPC, 3u);
    EXPECT_EQ(info->functions.at("check").endPC, 4u);
    for (const auto& scope : info->scopes) {
        if (scope->startPC < scope->endPC) {
            EXPECT_LE(scope->endPC, info->instructions.size()) << scope->name;
        }
    }
    EXPECT_TRUE(info->validate());
}

TEST(DebugOutputEndToEnd, TheGivenPathReplacesTheDefault) {
    testsupport::TempDir dir;
    const auto r = compile(dir, {"--debug-output", "out.dbg", "vote.ct"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(dir.exists("out.dbg"));
    EXPECT_FALSE(dir.exists("vote.debug"));
    const auto info = qel_debug::DebugInfo::load(dir.file("out.dbg"));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->instructions.size(), lockHex(dir).size() / 2);
}

TEST(DebugOutputEndToEnd, WithoutDebugInformationNoFileIsWritten) {
    testsupport::TempDir dir;
    const auto r = compile(dir, {"vote.ct"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(dir.exists("vote.json"));
    EXPECT_FALSE(dir.exists("vote.debug"));
    EXPECT_FALSE(dir.exists("output.debug"));
}

// A compilation that ends with errors writes no debug file, as it writes no result file: whichever
// pass reports the error, whether the file is the stem's or a given path. Warnings alone are success.
TEST(DebugOutputEndToEnd, AFailedCompilationWritesNoDebugFile) {
    struct Case {
        const char* name;
        std::string source;
        std::vector<std::string> options;  // before the file name
        const char* debugFile;
        int status;
    };
    const std::string unsized = testsupport::readFile(testsupport::fixturePath("debugger/contracts/unsized_member.ct"));
    const Case cases[] = {
        {"a stray NUL byte (lexical), -d",
         std::string("Contract Vote:\n    def check(a: int, b: int):\n        b") + '\0' + "\n            a\n", {"-d"},
         "vote.debug", 1},
        {"a stray NUL byte (lexical), --debug-output",
         std::string("Contract Vote:\n    def check(a: int, b: int):\n        b") + '\0' + "\n            a\n",
         {"--debug-output", "out.dbg"}, "out.dbg", 1},
        {"a syntax error", "Contract Vote:\n    def check(a: int, b: int:\n        Return a\n", {"-d"}, "vote.debug", 1},
        {"an ownership error", "Contract Vote:\n    def check(a: int):\n        Return a + a\n", {"-d"},
         "vote.debug", 1},
        {"a code generation error",
         "Contract Vote:\n    def check(a: int, c: int):\n        if c:\n            Return a\n", {"-d"},
         "vote.debug", 1},
        // Code generation and the peephole pass have saved the record when the finalize pass fails.
        {"an error after the record was saved", unsized, {"-d"}, "vote.debug", 1},
        {"warnings only", "Contract Vote:\n    def check(a: int, b: int):\n        Return a\n", {"-d"},
         "vote.debug", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        dir.write("vote.ct", c.source);
        std::vector<std::string> args = c.options;
        args.push_back("vote.ct");
        testsupport::RunOptions options;
        options.env = {"QEL_STDLIB_PATH="};
        const auto r = testsupport::runCompiler(dir.path(), args, options);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.status == 0 ? "warning: " : "error: "), std::string::npos) << r.err;
        EXPECT_EQ(dir.exists(c.debugFile), c.status == 0);
        EXPECT_EQ(dir.exists("vote.json"), c.status == 0);
        EXPECT_EQ(dir.namesEndingWith(".tmp"), std::vector<std::string>{});  // no temporary file of any name
    }
}

// The result file that cannot be written fails the run after every pass saved the record: the record
// this run wrote goes with it.
TEST(DebugOutputEndToEnd, AnUnwritableResultFileTakesTheDebugFileWithIt) {
    testsupport::TempDir dir;
    dir.write("vote.json/keep", "a folder where the result file would go");
    const auto r = compile(dir, {"-d", "vote.ct"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("error: cannot write result file 'vote.json'"), std::string::npos) << r.err;
    EXPECT_FALSE(dir.exists("vote.debug"));
}

// A failed run leaves the files of an earlier successful run as they were: the debug file and the
// result file stay a pair that describes the same script, neither of them written by the failed run.
TEST(DebugOutputEndToEnd, AFailedRunLeavesAnEarlierRunsFilesAlone) {
    testsupport::TempDir dir;
    ASSERT_EQ(compile(dir, {"-d", "vote.ct"}).status, 0);
    const std::string debugBefore = dir.read("vote.debug");
    const std::string resultBefore = dir.read("vote.json");
    dir.write("vote.ct", std::string("Contract Vote:\n    def check(a: int, b: int):\n        b") + '\0' + "\n");
    testsupport::RunOptions options;
    options.env = {"QEL_STDLIB_PATH="};
    const auto r = testsupport::runCompiler(dir.path(), {"-d", "vote.ct"}, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(dir.read("vote.debug"), debugBefore);
    EXPECT_EQ(dir.read("vote.json"), resultBefore);
}

TEST(DebugOutputEndToEnd, AMissingFolderWarnsAndTheCompilationSucceeds) {
    testsupport::TempDir dir;
    const auto r = compile(dir, {"--debug-output", "missing/x.debug", "vote.ct"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(dir.exists("vote.json"));
    EXPECT_EQ(lockHex(dir), "7b6d6d75");
    EXPECT_FALSE(dir.exists("missing"));
    EXPECT_FALSE(dir.exists("vote.debug"));
    // Code generation and both back-end passes each try once.
    ASSERT_TRUE(dir.exists("log/ostrel_compiler.log"));
    EXPECT_EQ(occurrences(dir.read("log/ostrel_compiler.log"), "调试信息保存失败: missing/x.debug\n"), 3u);
}

// Compilations of one contract started side by side in one folder: `-d` runs each write the debug file
// and the result file whole (under a name of their own, renamed into place), and `--debug` sessions
// each read back their own record. Nothing of any run is left under a temporary name.
TEST(DebugOutputEndToEnd, RunsSideBySideInOneFolderNeverShareAFile) {
    testsupport::TempDir dir;
    dir.write("gate.ct", testsupport::readFile(testsupport::fixturePath("debugger/contracts/gate.ct")));
    constexpr size_t kRuns = 6;
    std::vector<testsupport::RunResult> results(kRuns);
    testsupport::runConcurrently(kRuns, [&](size_t i) {
        testsupport::RunOptions options;
        options.env = {"QEL_STDLIB_PATH="};
        if (i % 2 == 0) {
            results[i] = testsupport::runCompiler(dir.path(), {"-d", "gate.ct"}, options);
        } else {
            // The spend function: two values, then its lock runs through.
            options.stdinText = "en\n3\n0x01\n0x02\nrun\n";
            results[i] = testsupport::runCompiler(dir.path(), {"--debug", "gate.ct"}, options);
        }
    });
    for (size_t i = 0; i < kRuns; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(results[i].status, 0) << results[i].err;
        EXPECT_EQ(results[i].out.find("no function info found"), std::string::npos) << results[i].out;
        if (i % 2 == 1) {
            EXPECT_NE(results[i].out.find("Debug function: spend (public)"), std::string::npos);
            EXPECT_NE(results[i].out.find("Program execution finished."), std::string::npos) << results[i].out;
        }
    }
    const auto info = qel_debug::DebugInfo::load(dir.file("gate.debug"));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->functions.count("open"), 1u);
    const auto result = nlohmann::json::parse(dir.read("gate.json"));
    EXPECT_EQ(result.at("lock").at("hex").get<std::string>().empty(), false);
    EXPECT_EQ(dir.namesEndingWith(".tmp"), std::vector<std::string>{});
}

}  // namespace
