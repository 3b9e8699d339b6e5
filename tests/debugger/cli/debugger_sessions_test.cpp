// Whole `--debug` sessions over contracts the project compiles, through the built compiler with piped
// standard input. Each folder under tests/fixtures/debugger/sessions holds the answers and commands
// (stdin.txt), any file the session reads (a transaction file) and the transcript (expected.stdout,
// expected.stderr); the contract is copied in as main.ct. Every session ends at the end of its input.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/run_binary.h"

namespace fs = std::filesystem;

namespace {

struct Session {
    const char* folder;
    const char* contract;  // below the source folder
};

}  // namespace

TEST(DebuggerSessions, GoldenTranscriptsOverRealContracts) {
    const Session sessions[] = {
        // One function with a struct parameter: line and function breakpoints, next over the private
        // call, step into it and finish out of it, the views, a failed check, the transaction file
        // read by OP_PUSH_META, a run from the start and a run to the end; in English and in Chinese.
        {"gate_en", "tests/fixtures/debugger/contracts/gate.ct"},
        {"gate_zh", "tests/fixtures/debugger/contracts/gate.ct"},
        // The whole script: version, input count and outputs hash from a transaction file.
        {"meta_zh", "tests/fixtures/debugger/contracts/meta.ct"},
        // A member placeholder stops the run.
        {"p2pkh_en", "examples/p2pkh.ct"},
    };
    for (const Session& s : sessions) {
        SCOPED_TRACE(s.folder);
        testsupport::TempDir dir;
        fs::copy(testsupport::fixturePath(std::string("debugger/sessions/") + s.folder), dir.path(),
                 fs::copy_options::recursive);
        fs::copy_file(std::string(OSTREL_SOURCE_DIR) + "/" + s.contract, dir.file("main.ct"));
        testsupport::RunOptions options;
        options.env = {"QEL_STDLIB_PATH="};
        options.stdinText = dir.read("stdin.txt");
        const auto r = testsupport::runCompiler(dir.path(), {"--debug", "main.ct"}, options);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, dir.read("expected.stdout"));
        EXPECT_EQ(r.err, dir.read("expected.stderr"));
        EXPECT_TRUE(dir.exists("main.json"));
        EXPECT_FALSE(dir.exists("main.debug.tmp"));
    }
}
