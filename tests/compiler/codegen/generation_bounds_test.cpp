// The bounds on what one contract makes code generation produce: the whole script's bytes and the
// statements generated (each unrolled turn and each inlined body counting its own). Past either, the
// statement of the function's own code that was being generated is refused, wherever the statement that
// passed the bound stands (a helper's body, a loop inside a helper, a branch), once. The bounds are
// lowered here so that passing them costs little; the built compiler's own are in the golden fixture
// compiler/script_too_large.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "compiler/codegen/codegen_harness.h"

using namespace codegentest;

namespace {

class GenerationBoundsTest : public CodegenTest {};

const char* const kScriptHint =
    "Loops are unrolled and private functions inlined at every call: each turn of a loop adds its body's script "
    "again, and each call the script of its function";
const char* const kStatementsHint =
    "Loops are unrolled and private functions inlined at every call: each turn of a loop generates its body again, "
    "and each call the body of its function";

CompileResult compileWithin(const std::string& source, uint64_t scriptBytes, uint64_t statements,
                            bool enableDebug = false) {
    CompileOptions options;
    options.bounds = GenerationBounds{scriptBytes, statements};
    options.enableDebug = enableDebug;
    return compileSource(source, options);
}

// The one error the compilation reported, with where it points.
void expectRefusedAt(const CompileResult& result, const std::string& message, const std::string& hint, int line,
                     int column) {
    ASSERT_EQ(result.errors(), std::vector<std::string>{message}) << result.stderrText;
    for (const Diagnostic& d : result.diagnostics) {
        if (d.severity != ErrorSeverity::Error) continue;
        EXPECT_EQ(d.hint, hint);
        EXPECT_EQ(d.line, line);
        EXPECT_EQ(d.column, column);
    }
    EXPECT_FALSE(result.stored);
}

// Bytes of the generated script, as the bound counts them: a push by its bytes, a placeholder as one.
uint64_t scriptBytes(const CompileResult& result) {
    uint64_t bytes = 0;
    for (const std::string& instruction : result.instructions) {
        const bool hex = instruction.find_first_not_of("0123456789abcdef") == std::string::npos;
        bytes += hex ? instruction.size() / 2 : 1;
    }
    return bytes;
}

const char* const kIdentity = "    def _id(x: int) -> int:\n        return x\n\n";

// Statements in order of generation: `s: auto = a`, the loop, then per turn the body's statement and
// the helper's `return x`, then the check. Counting comes before a statement is generated.
TEST_F(GenerationBoundsTest, StatementsAreCountedAcrossTurnsAndInlinedBodies) {
    const std::string source = std::string("Contract C:\n") + kIdentity +
                               "    def f(a: int, b: int):\n"
                               "        s: auto = a\n"
                               "        for i in Range(5):\n"
                               "            s = _id(s)\n"
                               "        NumEqualVerify(s, b)\n";
    const std::string refused = "unrolled loops and inlined calls generate more than 12 statements at this statement";
    EXPECT_TRUE(compileWithin(source, 1000000, 13).errors().empty());
    expectRefusedAt(compileWithin(source, 1000000, 12), refused, kStatementsHint, 9, 9);
    // The 9th statement is the body's in the fourth turn, the 10th the helper's return in it: both are
    // refused at the loop's statement, the one the function's own code was generating.
    expectRefusedAt(compileWithin(source, 1000000, 8),
                    "unrolled loops and inlined calls generate more than 8 statements at this statement",
                    kStatementsHint, 8, 13);
    expectRefusedAt(compileWithin(source, 1000000, 9),
                    "unrolled loops and inlined calls generate more than 9 statements at this statement",
                    kStatementsHint, 8, 13);
}

// The shapes an author writes the repeated call in: each is refused at the statement of the public
// function's own code that holds it, with debug information as without.
TEST_F(GenerationBoundsTest, StatementsPastTheBoundAreRefusedAtTheFunctionsOwnStatement) {
    struct Case {
        const char* name;
        std::string body;  // the public function's body, after `s: auto = a`
        int line;          // where the refused statement stands
        int column;
    };
    const std::string many = "    def _many(x: int) -> int:\n"
                             "        y: auto = x\n"
                             "        for i in Range(30):\n"
                             "            y = _id(y)\n"
                             "        return y\n\n";
    const Case cases[] = {
        {"a helper in every turn of a loop",
         "        for i in Range(30):\n"
         "            s = _id(s)\n",
         14, 13},
        {"the loop inside a helper, called once",
         "        s = _many(s)\n",
         13, 9},
        {"a loop in a branch of an if on data",
         "        if b.Clone() > 3:\n"
         "            for i in Range(30):\n"
         "                s = _id(s)\n"
         "        else:\n"
         "            s = s + 1\n",
         15, 17},
        {"a loop in the branch an if decided when compiling",
         "        if 2 > 1:\n"
         "            for i in Range(30):\n"
         "                s = _id(s)\n",
         15, 17},
        {"nested loops",
         "        for i in Range(3):\n"
         "            for j in Range(10):\n"
         "                s = _id(s)\n",
         15, 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = std::string("Contract C:\n") + kIdentity + many +
                                   "    def f(a: int, b: int):\n"
                                   "        s: auto = a\n" +
                                   c.body + "        NumEqualVerify(s, b)\n";
        const std::string refused = "unrolled loops and inlined calls generate more than 40 statements at this statement";
        for (const bool debug : {false, true}) {
            SCOPED_TRACE(debug ? "with debug information" : "without");
            expectRefusedAt(compileWithin(source, 1000000, 40, debug), refused, kStatementsHint, c.line, c.column);
        }
        EXPECT_TRUE(compileWithin(source, 1000000, 1000).errors().empty());
    }
}

// A helper under the bound on one call's script, called in every turn of a loop: the whole script is
// bounded where the turn passes it. The bound is on what was generated: exactly the script's size
// compiles, a byte less is refused.
TEST_F(GenerationBoundsTest, TheWholeScriptIsBoundedWhereTheStatementPassesIt) {
    const std::string source = "Contract C:\n"
                               "    def _h(x: int) -> int:\n"
                               "        r: int = 0\n"
                               "        if x.Clone() > 2:\n"
                               "            r = x * 3\n"
                               "        else:\n"
                               "            r = x + 7\n"
                               "        return r\n\n"
                               "    def f(a: int, b: int):\n"
                               "        s: auto = a\n"
                               "        for i in Range(6):\n"
                               "            s = s + _h(i)\n"
                               "        NumEqualVerify(s, b)\n";
    const CompileResult whole = compileWithin(source, 1000000, 200000);
    ASSERT_TRUE(whole.errors().empty()) << whole.stderrText;
    const uint64_t size = scriptBytes(whole);
    ASSERT_GT(size, 40u);
    EXPECT_TRUE(compileWithin(source, size, 200000).errors().empty());
    expectRefusedAt(compileWithin(source, size - 1, 200000),
                    "the script grows past " + std::to_string(size - 1) + " bytes at this statement", kScriptHint,
                    14, 9);
    // A third of it is passed in the loop, at its statement, whichever turn it is.
    for (const bool debug : {false, true}) {
        expectRefusedAt(compileWithin(source, size / 3, 200000, debug),
                        "the script grows past " + std::to_string(size / 3) + " bytes at this statement",
                        kScriptHint, 13, 13);
    }
}

// The bound is on the whole script, all public functions together: each under it, the second passes it.
TEST_F(GenerationBoundsTest, TheScriptBoundCountsEveryPublicFunction) {
    const std::string function = "(a: int, b: int):\n"
                                 "        s: auto = a\n"
                                 "        for i in Range(8):\n"
                                 "            s = s * b.Clone()\n"
                                 "        NumEqualVerify(s, b)\n";
    const CompileResult one = compileWithin("Contract C:\n    def f" + function, 1000000, 200000);
    ASSERT_TRUE(one.errors().empty()) << one.stderrText;
    const uint64_t each = scriptBytes(one);
    const std::string both = "Contract C:\n    def f" + function + "\n    def g" + function;
    EXPECT_TRUE(compileWithin(both, 2 * each, 200000).errors().empty());
    expectRefusedAt(compileWithin(both, each + each / 2, 200000),
                    "the script grows past " + std::to_string(each + each / 2) + " bytes at this statement",
                    kScriptHint, 11, 13);
}

}  // namespace
