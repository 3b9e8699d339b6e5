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

}  // namespace
