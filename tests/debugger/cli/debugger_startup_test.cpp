// `--debug` through the built compiler with piped standard input: each fixture folder under
// tests/fixtures/debugger/startup holds main.ct, the answers (stdin.txt) and the whole transcript
// (expected.stdout, expected.stderr); the exit status is in the table.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/run_binary.h"

namespace fs = std::filesystem;

namespace {

struct Transcript {
    const char* fixture;
    int status;
    bool compiled;  // the result file is written as in a normal compilation
};

void checkTranscript(const Transcript& t) {
    SCOPED_TRACE(t.fixture);
    testsupport::TempDir dir;
    fs::copy(testsupport::fixturePath(std::string("debugger/startup/") + t.fixture), dir.path(),
             fs::copy_options::recursive);
    testsupport::RunOptions options;
    options.env = {"QEL_STDLIB_PATH="};
    options.stdinText = dir.read("stdin.txt");
    const auto r = testsupport::runCompiler(dir.path(), {"--debug", "main.ct"}, options);
    EXPECT_EQ(r.status, t.status);
    EXPECT_EQ(r.out, dir.read("expected.stdout"));
    EXPECT_EQ(r.err, dir.read("expected.stderr"));
    EXPECT_EQ(dir.exists("main.json"), t.compiled);
    EXPECT_FALSE(dir.exists("main.debug.tmp"));
}

}  // namespace

TEST(DebuggerStartUp, GoldenTranscripts) {
    const Transcript cases[] = {
        {"compile_failure", 1, false},
    };
    for (const Transcript& t : cases) checkTranscript(t);
}
