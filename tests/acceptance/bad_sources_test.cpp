// One bad source per family of diagnostics, through the built compiler: each run ends with status 1,
// standard error begins with the family's diagnostic (colours included) and ends with the failed
// summary, nothing goes to standard output, and no result file is left behind.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/run_binary.h"

namespace fs = std::filesystem;

namespace {

// Each case is compiled once in its own scratch directory. The first line of standard error must
// match exactly, including the `\x1b[31m`…`\x1b[0m` colour escapes and the line:column position.
// For example, in "        Return a & 1" the '&' comes after 8 spaces and "Return a ", so it sits
// at column 18.
TEST(AcceptanceBadSources, OneFamilyOfDiagnosticsEach) {
    struct Case {
        const char* family;
        const char* source;
        const char* firstLine;
        bool resultPathTaken;  // a folder already stands where the result file would go
    };
    const Case cases[] = {
        {"lexical",
         "Contract C:\n    def f(a: int):\n        Return a & 1\n",
         "main.ct:3:18: \x1b[31merror: invalid identifier '&'\x1b[0m", false},
        {"syntax",
         "Contract C:\n    def f(a: int:\n        Return a\n",
         "main.ct:2:17: \x1b[31merror: Expected ',' between parameters at line 2, column 17. Expected token: "
         "TOKEN_COMMA, but found: TOKEN_COLON (':')\x1b[0m",
         false},
        {"name checks",
         "Contract C:\n    def f(a: int):\n        Return a\n    def f(b: int):\n        Return b\n",
         "main.ct:4:9: \x1b[31merror: redefinition of function 'f'\x1b[0m", false},
        {"ownership",
         "Contract C:\n    def f(a: int):\n        Return a + a\n",
         "main.ct:3:20: \x1b[31merror: variable 'a' is consumed more than once (move semantics violation)\x1b[0m",
         false},
        {"constant folding",
         "Contract C:\n    def f(a: int):\n        Return a + 6 / (3 - 3)\n",
         "main.ct:3:22: \x1b[31merror: Division by zero in constant expression\x1b[0m", false},
        {"type",
         "Contract C:\n    def f(a: int):\n        x: int = \"abc\"\n        Return a + x\n",
         "main.ct:3:9: \x1b[31merror: type mismatch in variable declaration: expected 'int' but got 'string'\x1b[0m",
         false},
        {"code generation",
         "Contract C:\n    def f(a: int, b: int):\n        Return a\n        Return b\n",
         "main.ct:4:9: \x1b[31merror: unreachable code: the script always ends before this statement\x1b[0m", false},
        {"back end",
         "Contract C:\n    def __init__(owner: pubkey):\n        self.owner = owner\n"
         "    def f(sig: sig):\n        Return CheckSig(sig, self.owner)\n",
         "main.ct:5:30: \x1b[31merror: placeholder '<self.owner>' appears before OP_RETURN but has no fixed byte "
         "length declaration\x1b[0m",
         false},
        {"export",
         "Contract C:\n    def f(a: int):\n        Return a + 1\n",
         "\x1b[31merror: cannot write result file 'main.json'\x1b[0m", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        testsupport::TempDir dir;
        dir.write("main.ct", c.source);
        // For the export case a directory occupies main.json, so the compiler cannot write its
        // result there. The last two checks confirm that the directory is still there and was not
        // replaced by a file.
        if (c.resultPathTaken) fs::create_directory(dir.file("main.json"));
        testsupport::RunOptions options;
        // This empties the standard library path, as compileIn does, so library lookup cannot
        // change the diagnostics.
        options.env = {"QEL_STDLIB_PATH="};
        const auto r = testsupport::runCompiler(dir.path(), {"main.ct"}, options);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        // With no newline, find returns npos and substr takes the whole text, so a one-line error
        // output is still compared.
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.firstLine) << r.err;
        const std::string summaryEnd = "Compilation failed.\n";
        // The size check comes first because compare with a start position past the end would
        // throw out_of_range when err is shorter than the summary.
        EXPECT_TRUE(r.err.size() >= summaryEnd.size() &&
                    r.err.compare(r.err.size() - summaryEnd.size(), summaryEnd.size(), summaryEnd) == 0)
            << r.err;
        // A failed compilation must leave no result file, even when earlier phases succeeded.
        EXPECT_FALSE(fs::is_regular_file(dir.file("main.json")));
        EXPECT_EQ(fs::is_directory(dir.file("main.json")), c.resultPathTaken);
    }
}

}  // namespace
