// `--debug` through the built compiler with piped standard input: each fixture folder under
// tests/fixtures/debugger/startup holds main.ct, the answers (stdin.txt) and the whole transcript
// (expected.stdout, expected.stderr); the exit status is in the table.

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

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
    EXPECT_EQ(dir.namesEndingWith(".tmp"), std::vector<std::string>{});  // no temporary file of any name
}

}  // namespace

TEST(DebuggerStartUp, GoldenTranscripts) {
    const Transcript cases[] = {
        {"compile_failure", 1, false},
        // A helper called in every turn of a loop past the bound on the whole script: the debug
        // compilation refuses it as a compilation does, at the loop's statement.
        {"script_too_large", 1, false},
        // Language prompt, function list, one function chosen, its range shown and run in English.
        {"language_english", 0, true},
        {"language_unsupported", 0, true},
        {"selection_errors", 0, true},
        // Numbers, hex, strings, addresses, unreadable answers and the default, then the stack.
        {"values", 0, true},
        {"whole_script", 0, true},
        // The entered values are the stacks that run starts from and that reset restores.
        {"parameters_drive_run", 0, true},
        // Every public function's values, the first function's on top (it runs first, on its own
        // values), the next one's below them: the whole lock runs through.
        {"whole_script_english", 0, true},
        // End of input at the language prompt and therefore at every later one.
        {"eof_everywhere", 0, true},
        {"eof_at_selection", 0, true},
        {"eof_at_parameter", 0, true},
    };
    for (const Transcript& t : cases) checkTranscript(t);
}

TEST(DebuggerStartUp, LanguageAnswers) {
    struct Case {
        std::string answer;
        bool english;
        bool unsupported;
    };
    const Case cases[] = {
        {"en", true, false},      {" EN ", true, false},     {"English", true, false}, {"\tenglish\r", true, false},
        {"", false, false},       {"zh", false, false},      {"CN", false, false},     {"zh-cn", false, false},
        {"Chinese", false, false}, {" ZH-CN\t", false, false}, {"fr", false, true},     {"e n", false, true},
        {"eng", false, true},
    };
    const std::string unsupported = "不支持的语言代码 / Unsupported language code, 使用中文 / use zh.\n";
    // The rows run the binary a few at a time, each in a folder of its own; their checks follow in order.
    const size_t count = std::size(cases);
    std::vector<testsupport::RunResult> results(count);
    testsupport::runConcurrently(count, [&](size_t i) {
        testsupport::TempDir dir;
        dir.write("main.ct", "Contract C:\n    def unlock(a: int):\n        a\n");
        testsupport::RunOptions options;
        options.env = {"QEL_STDLIB_PATH="};
        options.stdinText = cases[i].answer + "\n1\n\nquit\n";
        results[i] = testsupport::runCompiler(dir.path(), {"--debug", "main.ct"}, options);
    });
    for (size_t i = 0; i < count; ++i) {
        const Case& c = cases[i];
        const auto& r = results[i];
        SCOPED_TRACE("answer '" + c.answer + "'");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.find("Functions available for debugging:") != std::string::npos, c.english);
        EXPECT_EQ(r.out.find("\nLoad: main.ct\n") != std::string::npos, c.english);  // the console's language
        EXPECT_EQ(r.out.find(c.english ? "Exit debugger." : "退出调试器。") != std::string::npos, true);
        EXPECT_EQ(r.out.find(unsupported) != std::string::npos, c.unsupported);
    }
}
