// Every line-break form through the built compiler: the lexer, the import line map and the source
// excerpts agree on where lines end, so each diagnostic names the right file, line and text.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/run_binary.h"

using testsupport::RunOptions;
using testsupport::runCompiler;
using testsupport::TempDir;

namespace {

const std::string kRed = "\x1b[31m";
const std::string kReset = "\x1b[0m";

// Joins lines, ending line i with breaks[i % breaks.size()].
std::string joined(const std::vector<std::string>& lines, const std::vector<std::string>& breaks) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) text += lines[i] + breaks[i % breaks.size()];
    return text;
}

// A line break as a token's lexeme shows it.
std::string displayed(const std::string& lineBreak) {
    if (lineBreak == "\n") return "\\n";
    return lineBreak == "\r" ? "\\r" : "\\r\\n";
}

std::string report(const std::string& where, const std::string& message, const std::string& excerpt, int column,
                   const std::string& hint) {
    return where + ": " + kRed + "error: " + message + kReset + "\n    " + excerpt + "\n" +
           std::string(static_cast<size_t>(column) + 3, ' ') + "^\n" + kRed + "note: " + hint + kReset + "\n\n";
}

const std::string kSummary = "\n=== Compilation Summary ===\nErrors: 2\nWarnings: 0\nCompilation failed.\n";
const std::string kInvalidHint =
    "Identifiers must start with a letter or underscore, followed by letters, digits, or underscores";

}  // namespace

TEST(LineBreaksEndToEnd, EveryFormPointsAtTheRightLineOfTheRightFile) {
    // The library's line 3 holds a lexical error (reported, scanning goes on); the main file's line 6
    // a syntax error, which ends the run. Both files use the same breaks.
    const std::vector<std::string> libLines = {"Library L:", "    def g(a: int) -> int:", "        Return a $"};
    const std::vector<std::string> mainLines = {"# main", "import \"./lib\"", "", "Contract A:",
                                                "    def f(x: int):", "        y = (x + 1"};
    struct Case {
        const char* name;
        std::vector<std::string> breaks;
    };
    const Case cases[] = {
        {"line feeds", {"\n"}},
        {"carriage returns and line feeds", {"\r\n"}},
        {"lone carriage returns", {"\r"}},
        {"all three mixed", {"\r", "\r\n", "\n"}},
        {"mixed the other way round", {"\n", "\r", "\r\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("lib.ct", joined(libLines, c.breaks));
        dir.write("main.ct", joined(mainLines, c.breaks));
        const std::string root = std::filesystem::canonical(dir.path()).string();
        RunOptions options;
        options.env = {"QEL_STDLIB_PATH="};
        const auto r = runCompiler(dir.path(), {"main.ct"}, options);

        // In the expanded text the main file's line 6 is line 10 (two markers and three library lines
        // replace the import line); the message quotes the position in the file.
        const std::string found = displayed(c.breaks[5 % c.breaks.size()]);
        const std::string expected =
            report("lib.ct:3:18", "invalid identifier '$'", "        Return a $", 18, kInvalidHint) +
            report("main.ct:6:19",
                   "Expected ')' after expression. at line 6, column 19. Expected token: TOKEN_RPAREN, but found: "
                   "TOKEN_NEWLINE ('" + found + "')",
                   "        y = (x + 1", 19, "Check the syntax around this location") +
            kSummary;
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, expected);
    }
}

TEST(LineBreaksEndToEnd, EmptyLinesMadeOfCarriageReturnsBeforeAnImport) {
    // "Contract A:" followed by two empty lines ended by lone carriage returns, then an import that
    // splices two functions into the contract body.
    TempDir dir;
    dir.write("lib.ct", "    def g(a: int) -> int:\n        Return a $\n");
    dir.write("main.ct", "Contract A:\r\r\r\nimport \"./lib\"\n    def f(x: int):\n        y = (x + 1\n");
    const std::string root = std::filesystem::canonical(dir.path()).string();
    RunOptions options;
    options.env = {"QEL_STDLIB_PATH="};
    const auto r = runCompiler(dir.path(), {"main.ct"}, options);
    const std::string expected =
        report("lib.ct:2:18", "invalid identifier '$'", "        Return a $", 18, kInvalidHint) +
        report("main.ct:6:19",
               "Expected ')' after expression. at line 6, column 19. Expected token: TOKEN_RPAREN, but found: "
               "TOKEN_NEWLINE ('\\n')",
               "        y = (x + 1", 19, "Check the syntax around this location") +
        kSummary;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, expected);
}
