// Conditionals: the instructions of if/else over parameters, where the script goes on after a branch
// that ends it, the branch balance check (main and alternate stack), compile-time values that differ
// between the branches, blocks that folding kept from a decided if, and unreachable statements.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bytecode/script/bytecode_generator.h"
#include "compiler/codegen/ast_to_bytecode_visitor.h"
#include "compiler/codegen/codegen_harness.h"
#include "compiler/codegen/scripted_nodes.h"
#include "support/error_of.h"
#include "support/name_stack_machine.h"
#include "support/shared_alt_stack.h"

using codegentest::CodegenTest;
using codegentest::emitted;
using codegentest::compileSource;
using codegentest::joined;
using codegentest::pendingInstructions;
using codegentest::ScriptedExpr;
using codegentest::ScriptedStmt;
using codegentest::spaced;
using testsupport::altOf;
using testsupport::mainOf;
using testsupport::NameStackMachine;

namespace {

using Names = std::vector<std::string>;

std::string contract(const std::string& signature, const std::string& body) {
    return "Contract C:\n    def " + signature + ":\n" + body;
}

// A function's signature and body, and the exact script it compiles to without errors.
struct ScriptCase {
    const char* name;
    const char* signature;
    const char* body;
    const char* script;
};

template <size_t N>
void expectScripts(const ScriptCase (&cases)[N]) {
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = compileSource(contract(c.signature, c.body));
        EXPECT_TRUE(result.errors().empty()) << result.stderrText;
        EXPECT_EQ(result.script(), c.script);
    }
}

class ConditionalsTest : public CodegenTest {};

TEST_F(ConditionalsTest, IfElseOverParametersGivesExactInstructions) {
    const ScriptCase cases[] = {
        {"flag on top is used where it lies; a at depth 1 comes up with a swap", "f(a: int, b: int, flag: bool)",
         "        if flag:\n"
         "            Return a\n"
         "        else:\n"
         "            Return b\n",
         "63 7c 6a 67 6a 68"},
        {"a deep flag is rolled up first; the branches start without it", "f(flag: bool, a: int, b: int)",
         "        if flag:\n"
         "            Return a\n"
         "        else:\n"
         "            Return b\n",
         "7b 63 7c 6a 67 6a 68"},
        {"only the else ends: the script goes on from the then-branch, where a is now y",
         "f(a: int, b: int, flag: bool)",
         "        if flag:\n"
         "            y: auto = a\n"
         "        else:\n"
         "            Return 0\n"
         "        Return y\n",
         "63 67 00 6a 68 7c 6a"},
        {"only the then ends: the script goes on from the else-branch, where b is still on top", "f(a: int, b: int, flag: bool)",
         "        if flag:\n"
         "            Return a\n"
         "        else:\n"
         "            k: int = 1\n"
         "        Return b\n",
         "63 7c 6a 67 68 6a"},
        {"a nested if inside the then-branch", "f(a: int, b: int, g: bool, flag: bool)",
         "        if flag:\n"
         "            if g:\n"
         "                Return a\n"
         "            else:\n"
         "                Return b\n"
         "        else:\n"
         "            Return 0\n",
         "63 63 7c 6a 67 6a 68 67 00 6a 68"},
        {"branches that agree need no balancing code", "f(a: int, b: int, flag: bool)",
         "        if flag:\n"
         "            k: int = 5\n"
         "        else:\n"
         "            k: int = 5\n"
         "        Return k\n",
         "63 67 68 55 6a"},
        {"a constant set before an else that ends the script is known afterwards", "f(a: int, b: int, flag: bool)",
         "        if flag:\n"
         "            rate: int = 2\n"
         "        else:\n"
         "            Return b\n"
         "        y: auto = rate\n"
         "        Return y\n",
         "63 67 6a 68 52 6a"},
        {"a == b with both deep: each comes up, then the comparison", "f(a: int, b: int, x: int, y: int)",
         "        if a == b:\n"
         "            Return x\n"
         "        else:\n"
         "            Return y\n",
         "53 7a 53 7a 87 63 7c 6a 67 6a 68"},
        {"a != b tests equality and branches the other way", "f(a: int, b: int, x: int, y: int)",
         "        if a != b:\n"
         "            Return x\n"
         "        else:\n"
         "            Return y\n",
         "53 7a 53 7a 87 64 7c 6a 67 6a 68"},
        {"a == b in place", "f(x: int, y: int, a: int, b: int)",
         "        if a == b:\n"
         "            Return x\n"
         "        else:\n"
         "            Return y\n",
         "87 63 7c 6a 67 6a 68"},
        {"a != b in place", "f(x: int, y: int, a: int, b: int)",
         "        if a != b:\n"
         "            Return x\n"
         "        else:\n"
         "            Return y\n",
         "87 64 7c 6a 67 6a 68"},
        {"Move(flag) is placed like the bare name", "f(flag: bool, a: int)",
         "        if Move(flag):\n"
         "            Return a\n"
         "        else:\n"
         "            Return 0\n",
         "7c 63 6a 67 00 6a 68"},
        {"a hex literal condition is pushed for the opcode", "f(a: int)",
         "        if 0x0102:\n"
         "            Return a\n"
         "        else:\n"
         "            Return 0\n",
         "020102 63 6a 67 00 6a 68"},
    };
    expectScripts(cases);
}

TEST_F(ConditionalsTest, ErrorsStandAtTheirStatements) {
    struct Case {
        const char* name;
        const char* body;
        ErrorCategory category;
        const char* message;
        const char* hint;
        int line;
        int column;
    };
    const Case cases[] = {
        {"an if without else", "        if flag:\n            Return a\n        Return b\n", ErrorCategory::Syntax,
         "if statement at line 3, column 9 is missing else branch - this is currently not supported",
         "Add an else branch to the if statement or use a different control structure", 3, 9},
        // A lowercase return no longer switches the check off: only a branch that ends the script does.
        {"a kept name in one branch is still an imbalance",
         "        if flag:\n            y: auto = a\n            return y\n        else:\n            z: int = 1\n"
         "        Return b\n",
         ErrorCategory::Syntax, "the branches of this if leave the stack different: 'y' is left on one path only",
         "Keep (lowercase return), set aside and bring back the same values on every path of the if", 3, 9},
        {"a constant the branches declare differently",
         "        if flag:\n            rate: int = 2\n        else:\n            rate: int = 5\n        Return rate\n",
         ErrorCategory::Semantic, "variable 'rate' is declared in a branch of the if and cannot be read after it",
         "Declare it before the if and assign it in the branches", 7, 16},
        {"a statement after a Return", "        Return a\n        Return b\n", ErrorCategory::Semantic,
         "unreachable code: the script always ends before this statement", "", 4, 9},
        {"a statement after an if whose branches both end the script",
         "        if flag:\n            Return a\n        else:\n            Return b\n        Return 0\n",
         ErrorCategory::Semantic, "unreachable code: the script always ends before this statement", "", 7, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = compileSource(contract("f(a: int, b: int, flag: bool)", c.body));
        ASSERT_EQ(result.errors().size(), 1u) << result.stderrText;
        const codegentest::Diagnostic* error = nullptr;
        for (const auto& d : result.diagnostics) {
            if (d.severity == ErrorSeverity::Error) error = &d;
        }
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->category, c.category);
        EXPECT_EQ(error->message, c.message);
        EXPECT_EQ(error->hint, c.hint);
        EXPECT_EQ(error->file, "main.ct");
        EXPECT_EQ(error->line, c.line);
        EXPECT_EQ(error->column, c.column);
    }
}

TEST_F(ConditionalsTest, AKeptBlockOfADecidedIfRestoresTheRightState) {
    // Folding leaves `if 1:` as a bare block. Its saved table must not be what the enclosing
    // then-branch restores, or the else-branch would start where a is already gone.
    const auto result = compileSource(contract("f(a: int, b: int, flag: bool)",
                                               "        if flag:\n"
                                               "            y: auto = a\n"
                                               "            if 1:\n"
                                               "                z: int = 3\n"
                                               "        else:\n"
                                               "            Return a\n"
                                               "        Return y\n"));
    EXPECT_TRUE(result.errors().empty()) << result.stderrText;
    EXPECT_EQ(result.script(), "63 67 7c 6a 68 7c 6a");
}

TEST_F(ConditionalsTest, AKeptBlockEndsTheScriptWhenItsLastStatementDoes) {
    const auto result = compileSource(contract("f(a: int, b: int)",
                                               "        if 1:\n"
                                               "            Return a\n"
                                               "        Return b\n"));
    ASSERT_EQ(result.errors(), (Names{"unreachable code: the script always ends before this statement"}));
    EXPECT_EQ(result.diagnostics.back().line, 5);
}

// An if decided while compiling that folding cannot remove (its condition is an element, a local
// written twice, or it runs in a loop) is its kept branch alone: no condition, no OP_IF, nothing of
// the other branch; the values the other branch would move stay for the code after it.
TEST_F(ConditionalsTest, DecidedIfsGenerateTheirKeptBranchAlone) {
    const ScriptCase cases[] = {
        {"an element written with a constant; the else-branch would move xs[0]",
         "f(a: int, b: int, c: int, want: int, wa: int)",
         "        xs: int[3] = [a, b, c]\n"
         "        xs[1] = 100\n"
         "        if xs[1]:\n"
         "            NumEqualVerify(xs[2], want)\n"
         "        else:\n"
         "            NumEqualVerify(xs[0], want)\n"
         "        Return NumEqual(xs[0], wa)\n",
         "53 7a 75 7b 7b 9d 9c 6a"},
        {"a local written twice keeps the else-branch; no else is needed for the then-branch",
         "f(a: int, want: int)",
         "        k: int = 0\n"
         "        k = 3\n"
         "        if k > 5:\n"
         "            a = a + 10\n"
         "        else:\n"
         "            a = a + 1\n"
         "        if k == 3:\n"
         "            a = a + 2\n"
         "        Return NumEqual(a, want)\n",
         "7c 8b 52 93 7c 9c 6a"},
    };
    expectScripts(cases);

    // A kept branch that ends the script ends the if: nothing after it can run.
    const auto ending = compileSource(contract("f(a: int, b: int)",
                                               "        k: int = 0\n"
                                               "        k = 1\n"
                                               "        if k:\n"
                                               "            Return a\n"
                                               "        else:\n"
                                               "            NumEqualVerify(a, 1)\n"
                                               "        Return b\n"));
    ASSERT_EQ(ending.errors(), (Names{"unreachable code: the script always ends before this statement"}));
    EXPECT_EQ(ending.diagnostics.back().line, 9);
}

// The kept branch of a decided if is plain code: a field, element or whole struct it writes, at the
// top level, in a kept else, or in a loop's run, compiles to the same script as its statements alone.
TEST_F(ConditionalsTest, AKeptBranchIsItsStatementsAlone) {
    struct KeptCase {
        const char* name;
        const char* before;  // statements ahead of the if, at the function's level
        const char* kept;    // the kept branch's statements, at the function's level
        const char* after;
    };
    const KeptCase cases[] = {
        {"a field from itself", "", "        p.x = p.x + 1\n", "        Return p.x == p.y\n"},
        {"an element from itself", "", "        xs[0] = xs[0] + 1\n", "        Return NumEqual(xs[0] + xs[1], w)\n"},
        {"a field moved into a name first", "        t: auto = Move(p.x)\n", "        p.x = t * 5\n",
         "        Return NumEqual(p.x + p.y, w)\n"},
        {"a field from a helper", "", "        p.x = _inc(p.x)\n", "        Return NumEqual(p.x + p.y, w)\n"},
        {"a field deleted and given a parameter", "", "        Delete(p.x)\n        p.x = s\n",
         "        Return NumEqual(p.x + p.y, w)\n"},
        {"a whole struct", "", "        p = q\n", "        Return NumEqual(p.x + p.y, w)\n"},
        {"a struct passed to a helper after", "", "        p.y = p.y * 3\n",
         "        _check(p, w)\n        Return 1\n"},
    };
    const auto indent = [](const std::string& lines) {
        std::string out;
        size_t start = 0;
        while (start < lines.size()) {
            const size_t end = lines.find('\n', start);
            out += "    " + lines.substr(start, end - start + 1);
            start = end + 1;
        }
        return out;
    };
    const auto source = [](const std::string& body) {
        return "Contract C:\n"
               "    Struct P:\n"
               "        x: int\n"
               "        y: int\n\n"
               "    def _inc(v: int) -> int:\n"
               "        r: auto = v + 1\n"
               "        return r\n\n"
               "    def _check(c: P, w: int):\n"
               "        NumEqualVerify(c.x + c.y, w)\n\n"
               "    def f(p: P, q: P, xs: int[2], s: int, w: int):\n" +
               body;
    };
    for (const KeptCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto plain = compileSource(source(std::string(c.before) + c.kept + c.after));
        ASSERT_TRUE(plain.errors().empty()) << plain.stderrText;
        const std::string wrappings[] = {
            std::string(c.before) + "        if 1 == 1:\n" + indent(c.kept) + c.after,
            std::string(c.before) + "        if 3 > 4:\n            NumEqualVerify(s, 1)\n        else:\n" +
                indent(c.kept) + c.after,
            std::string(c.before) + "        for i in Range(1):\n            if i == 0:\n" + indent(indent(c.kept)) +
                c.after,
        };
        for (const std::string& body : wrappings) {
            SCOPED_TRACE(body);
            const auto decided = compileSource(source(body));
            EXPECT_TRUE(decided.errors().empty()) << decided.stderrText;
            EXPECT_EQ(decided.script(), plain.script());
        }
    }
}

// A helper's if over a parameter that its call binds to a constant is decided at that call: no
// condition, no OP_IF, with or without an else; a call passing a stack value keeps the test.
TEST_F(ConditionalsTest, AHelperIfOverAConstantArgumentIsDecidedAtTheCall) {
    const auto source = [](const std::string& elseBranch, const std::string& call) {
        return "Contract C:\n"
               "    def _w(i: int, k: int) -> int:\n"
               "        r: auto = i\n"
               "        if k == 0:\n"
               "            r = r * 10\n" +
               elseBranch +
               "        return r\n\n"
               "    def f(x: int, n: int, w: int):\n" +
               call;
    };
    const std::string withElse = "        else:\n            r = r + 1\n";
    const std::string constant = "        k: auto = 0\n        Return NumEqual(_w(x, k), w)\n";
    for (const std::string& elseBranch : {std::string(), withElse}) {
        SCOPED_TRACE(elseBranch.empty() ? "no else" : "with else");
        const auto decided = compileSource(source(elseBranch, constant));
        EXPECT_TRUE(decided.errors().empty()) << decided.stderrText;
        // OP_ROT brings x up, x * 10, compared with w; n stays below.
        EXPECT_EQ(decided.script(), "7b 5a 95 7c 9c 6a");
    }
    const auto onData = compileSource(source(withElse, "        Return NumEqual(_w(x, n), w)\n"));
    EXPECT_TRUE(onData.errors().empty()) << onData.stderrText;
    EXPECT_NE(onData.script().find("63"), std::string::npos) << onData.script();
}

// A name bound from a name, field or element holding a constant, or from a comparison or arithmetic over
// such values, holds that constant: an if on it compiles to its kept branch alone, true or false, with or
// without else, also where the kept branch ends the script, and the name is read any number of times.
TEST_F(ConditionalsTest, ANameBoundFromAConstantDecidesAsTheConstant) {
    struct Bound {
        const char* name;
        const char* bind;   // gives t its value, over `a` and `w` (each read once by `read`)
        const char* value;  // what t holds
        const char* read;
    };
    const Bound bindings[] = {
        {"an element of an array literal", "        xs: int[2] = [8, w]\n        t: auto = xs[0]\n", "8", "a + xs[1]"},
        {"an element written with a constant", "        xs: int[2] = [a, w]\n        xs[0] = 8\n        t: auto = xs[0]\n",
         "8", "xs[1]"},
        {"an element given after a literal of its own",
         "        xs: int[2] = [8, w]\n        t: int = 0\n        t = xs[0]\n", "8", "a + xs[1]"},
        {"a field", "        s: S = {8, w}\n        t: auto = s.m\n", "8", "a + s.n"},
        {"a field written with a constant", "        s: S = {a, w}\n        s.m = 8\n        t: auto = s.m\n", "8",
         "s.n"},
        {"a comparison over a field", "        s: S = {8, w}\n        t: auto = s.m == 8\n", "1", "a + s.n"},
        {"arithmetic over a name and a field",
         "        s: S = {8, w}\n        k: auto = s.m\n        t: auto = k * 2 - s.m\n", "8", "a + s.n"},
        {"arithmetic over a name written twice", "        k: int = 1\n        k = 4\n        t: auto = k + k\n", "8",
         "a + w"},
    };
    struct Test {
        const char* condition;  // after `t`, over the value
        const char* branches;   // what follows the condition's line
        const char* kept;       // the same as plain statements
    };
    const Test tests[] = {
        {" == ", "            fee = 3\n", "        fee = 3\n"},
        {" != ", "            fee = 3\n", ""},
        {" >= ", "            fee = 3\n        else:\n            fee = 4\n", "        fee = 3\n"},
        {" < ", "            fee = 3\n        else:\n            fee = 4\n", "        fee = 4\n"},
    };
    const auto source = [](const Bound& b, const std::string& middle, const std::string& last) {
        return std::string("Contract C:\n    Struct S:\n        m: int\n        n: int\n"
                           "    def f(a: int, w: int, want: int):\n") +
               b.bind + "        fee: int = 0\n        fee = 1\n" + middle + last;
    };
    for (const Bound& b : bindings) {
        const std::string last = std::string("        Return NumEqual(") + b.read + " + fee + t + t, want)\n";
        for (const Test& t : tests) {
            SCOPED_TRACE(std::string(b.name) + ": t" + t.condition + b.value);
            const auto plain = compileSource(source(b, t.kept, last));
            ASSERT_TRUE(plain.errors().empty()) << plain.stderrText;
            const std::string test = std::string("        if t") + t.condition + b.value + ":\n" + t.branches;
            const auto decided = compileSource(source(b, test, last));
            EXPECT_TRUE(decided.errors().empty()) << decided.stderrText;
            EXPECT_EQ(decided.script(), plain.script());
        }
        SCOPED_TRACE(std::string(b.name) + ": a kept branch that ends the script");
        const auto plain = compileSource(source(b, "", last));
        const auto ending = compileSource(source(b, std::string("        if t == ") + b.value + ":\n    " + last, ""));
        EXPECT_TRUE(ending.errors().empty()) << ending.stderrText;
        EXPECT_EQ(ending.script(), plain.script());
    }
}

// In a helper, a name bound from a parameter that its call binds to a constant, or from a comparison or
// arithmetic over one, holds a constant at that call: an if on it is decided there, with or without
// else, and it is read any number of times. Where a call binds the parameter to a stack value, the if
// is a test on data and reading the name twice is refused.
TEST_F(ConditionalsTest, AHelperNameBoundFromAConstantArgumentDecidesAtTheCall) {
    struct Bound {
        const char* bind;  // with k bound to 0
        const char* test;  // true at 0
    };
    const Bound bindings[] = {
        {"t: auto = k", "t == 0"},
        {"t: auto = k == 0", "t"},
        {"t: auto = k + 1", "t == 1"},
        {"t: auto = k * 3 - 2", "t < 0"},
    };
    const auto source = [](const std::string& body, const std::string& call) {
        return "Contract C:\n"
               "    def _w(i: int, k: int) -> int:\n"
               "        r: auto = i\n" +
               body +
               "        return r\n\n"
               "    def f(x: int, n: int, w: int):\n" +
               call;
    };
    const std::string constant = "        k: auto = 0\n        Return NumEqual(_w(x, k), w)\n";
    for (const Bound& b : bindings) {
        SCOPED_TRACE(b.bind);
        const std::string bind = std::string("        ") + b.bind + "\n";
        const std::string after = "        r = r + t + t\n";
        const auto plain = compileSource(source(bind + "        r = r * 10\n" + after, constant));
        ASSERT_TRUE(plain.errors().empty()) << plain.stderrText;
        for (const std::string& elseBranch : {std::string(), std::string("        else:\n            r = r + 1\n")}) {
            const auto decided = compileSource(
                source(bind + "        if " + b.test + ":\n            r = r * 10\n" + elseBranch + after, constant));
            EXPECT_TRUE(decided.errors().empty()) << decided.stderrText;
            EXPECT_EQ(decided.script(), plain.script());
        }
        const std::string onData = "        Return NumEqual(_w(x, n), w)\n";
        const auto once = compileSource(
            source(bind + "        if " + b.test + ":\n            r = r * 10\n        else:\n            r = r + 1\n",
                   onData));
        EXPECT_TRUE(once.errors().empty()) << once.stderrText;
        EXPECT_NE(once.script().find("63"), std::string::npos) << once.script();
        const auto twice = compileSource(source(bind + after, onData));
        EXPECT_EQ(twice.errors(), (Names{"variable 't' is consumed more than once (move semantics violation)"}));
    }
}

// A helper's if that its call decides is its kept branch also where that branch ends the script: no
// test, with or without else; what follows it in the body, or the call in the caller, is unreachable
// code, said at the statement; in a branch on data the other branch goes on alone; a call deciding it
// the other way goes on.
TEST_F(ConditionalsTest, AHelperIfWhoseKeptBranchEndsTheScriptIsDecidedAtTheCall) {
    const char* const helpers =
        "Contract C:\n"                            // 1
        "    def _gate(a: int, k: int):\n"         // 2
        "        if k == 1:\n"                     // 3
        "            Return NumEqual(a, 7)\n"      // 4
        "    def _either(a: int, k: int):\n"       // 5
        "        if k == 1:\n"                     // 6
        "            NumEqualVerify(a, 9)\n"       // 7
        "        else:\n"                          // 8
        "            Return NumEqual(a, 4)\n"      // 9
        "    def _late(a: int, k: int):\n"         // 10
        "        if k == 1:\n"                     // 11
        "            Return NumEqual(a, 7)\n"      // 12
        "        NumEqualVerify(a, 2)\n"           // 13
        "    def _stop(k: int):\n"                 // 14
        "        if k == 1:\n"                     // 15
        "            Return 1\n"                   // 16
        "    def _end(a: int, k: int):\n"          // 17
        "        Return NumEqual(a, k)\n";         // 18
    const auto compile = [&](const std::string& body) {
        return compileSource(std::string(helpers) + "    def f(a: int, b: int, c: int):\n" +  // 19
                             "        one: auto = 1\n        zero: auto = 0\n" + body);        // 20, 21
    };
    struct Case {
        const char* name;
        const char* body;   // from line 22
        const char* plain;  // the same with a helper whose body is the kept branch; null when refused
        int line;           // of the unreachable statement
    };
    const Case cases[] = {
        {"no else, bound to 1", "        NumEqualVerify(b, c)\n        _gate(a, one)\n",
         "        NumEqualVerify(b, c)\n        seven: auto = 7\n        _end(a, seven)\n", 0},
        {"the else kept, bound to 0", "        NumEqualVerify(b, c)\n        _either(a, zero)\n",
         "        NumEqualVerify(b, c)\n        four: auto = 4\n        _end(a, four)\n", 0},
        {"bound to 0, nothing kept", "        _gate(a, zero)\n        Return NumEqual(b, c)\n",
         "        Delete(a)\n        Return NumEqual(b, c)\n", 0},
        {"code after the call", "        _gate(a, one)\n        Return NumEqual(b, c)\n", nullptr, 23},
        {"code after the if in the body", "        NumEqualVerify(b, c)\n        _late(a, one)\n", nullptr, 13},
        {"an if on data whose branches both call it",
         "        if c > 0:\n            _gate(a, one)\n        else:\n            _gate(b, one)\n"
         "        Return 1\n",
         nullptr, 26},
        {"a loop whose second turn ends the script", "        for i in Range(3):\n            _stop(i)\n", nullptr, 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = compile(c.body);
        if (c.plain == nullptr) {
            ASSERT_EQ(result.errors(), (Names{"unreachable code: the script always ends before this statement"}))
                << result.stderrText;
            for (const auto& d : result.diagnostics) {
                if (d.severity != ErrorSeverity::Error) continue;
                EXPECT_EQ(d.line, c.line);
                break;
            }
            continue;
        }
        EXPECT_TRUE(result.errors().empty()) << result.stderrText;
        const auto plain = compile(c.plain);
        ASSERT_TRUE(plain.errors().empty()) << plain.stderrText;
        EXPECT_EQ(result.script(), plain.script());
    }
    // Called in one branch of an if on data, the call ends that branch; the code after the if goes on
    // from the other one.
    const auto inBranch = compile(
        "        if c > 0:\n            _gate(a, one)\n        else:\n            NumEqualVerify(a, 3)\n"
        "        Return NumEqual(b, 5)\n");
    EXPECT_TRUE(inBranch.errors().empty()) << inBranch.stderrText;
}

// A field or element holding a constant moves with its struct or array: taken whole by `auto`, assigned
// whole to a struct that held other values, as the nested struct alone, or an array taken whole, an if on
// it is decided, true or false, with or without else, and compiles to its kept branch alone; a field
// moved whole that holds a stack value is still data, and its if needs its else.
TEST_F(ConditionalsTest, AConstantPartMovesWithItsWholeValue) {
    struct Moved {
        const char* name;
        const char* bind;  // after `k: auto = 2`, `s: C2 = {k, a}`, `o: O = {k, b, e}`, `xs: int[2] = [g, k]`
        const char* part;  // holds 2
        const char* read;  // the stack values, read once
    };
    const Moved moves[] = {
        {"taken whole by auto", "        c: auto = s\n", "c.m", "c.n + o.c.n + o.z + xs[0]"},
        {"assigned whole", "        c: C2 = {0, 0}\n        c = s\n", "c.m", "c.n + o.c.n + o.z + xs[0]"},
        {"the nested struct alone", "        d: auto = o.c\n", "d.m", "s.n + d.n + o.z + xs[0]"},
        {"an array taken whole", "        ys: auto = xs\n", "ys[1]", "s.n + o.c.n + o.z + ys[0]"},
    };
    struct Test {
        const char* condition;  // over the part
        const char* branches;   // what follows the condition's line
        const char* kept;       // the same as plain statements
    };
    const Test tests[] = {
        {" == 2", "            fee = 3\n", "        fee = 3\n"},
        {" == 7", "            fee = 3\n", ""},
        {" > 1", "            fee = 3\n        else:\n            fee = 4\n", "        fee = 3\n"},
        {" < 1", "            fee = 3\n        else:\n            fee = 4\n", "        fee = 4\n"},
    };
    const auto source = [](const Moved& m, const std::string& middle) {
        return std::string("Contract C:\n    Struct C2:\n        m: int\n        n: int\n"
                           "    Struct O:\n        c: C2\n        z: int\n"
                           "    def f(a: int, b: int, e: int, g: int, w: int):\n"
                           "        k: auto = 2\n        s: C2 = {k, a}\n        o: O = {k, b, e}\n"
                           "        xs: int[2] = [g, k]\n") +
               // Written twice, fee is the model's constant in both versions, never folding's.
               m.bind + "        fee: int = 0\n        fee = 1\n" + middle + "        Return NumEqual(" + m.read +
               " + fee, w)\n";
    };
    for (const Moved& m : moves) {
        for (const Test& t : tests) {
            SCOPED_TRACE(std::string(m.name) + ": " + m.part + t.condition);
            const auto plain = compileSource(source(m, t.kept));
            ASSERT_TRUE(plain.errors().empty()) << plain.stderrText;
            const std::string test = std::string("        if ") + m.part + t.condition + ":\n" + t.branches;
            const auto decided = compileSource(source(m, test));
            EXPECT_TRUE(decided.errors().empty()) << decided.stderrText;
            EXPECT_EQ(decided.script(), plain.script());
        }
    }
    const auto onData = compileSource("Contract C:\n    Struct P:\n        x: int\n        y: int\n"
                                      "    def f(a: int, b: int, w: int):\n"
                                      "        s: P = {b, a}\n"
                                      "        c: auto = s\n"
                                      "        fee: auto = 1\n"
                                      "        if c.x == 2:\n"
                                      "            fee = 3\n"
                                      "        Return NumEqual(c.y + fee, w)\n");
    EXPECT_EQ(onData.errors(),
              (Names{"if statement at line 9, column 9 is missing else branch - this is currently not supported"}));
}

// ---- the visit itself, over scripted branches ----

class IfVisitTest : public CodegenTest {
protected:
    IfVisitTest() : visitor(generator, "") {}

    // An if at line 7, column 5 whose condition leaves `condition` and whose branches run the actions.
    static std::unique_ptr<IfNode> makeIf(std::function<void()> condition, std::function<void()> thenAction,
                                          std::function<void()> elseAction) {
        auto node = std::make_unique<IfNode>(7, 5);
        node->condition = std::make_unique<ScriptedExpr>(std::move(condition), 7, 8);
        auto thenBlock = std::make_unique<BlockNode>();
        thenBlock->statements.push_back(std::make_unique<ScriptedStmt>(std::move(thenAction)));
        node->thenBranch = std::move(thenBlock);
        if (elseAction) {
            auto elseBlock = std::make_unique<BlockNode>();
            elseBlock->statements.push_back(std::make_unique<ScriptedStmt>(std::move(elseAction)));
            node->elseBranch = std::move(elseBlock);
        }
        return node;
    }

    void pushOld(const Names& names) {
        for (const auto& name : names) visitor.scope->current.mainStack->push(kav::StackElement(name, "", name));
    }
    void pushNew(const std::string& name) { visitor.scope->push(name, "", name); }
    void toAlt() {
        kav::SymbolTable& table = visitor.scope->current;
        (*table.altStack)->moveTopToStack(*table.mainStack, true);
    }
    void keep(const std::string& name) { visitor.scope->current.keepSymbols.push_back(name); }

    kav::BytecodeGenerator generator;
    ASTToBytecodeVisitor visitor;
};

// The condition's value must be the script's top item when OP_IF consumes it; replayed up to the
// opcode, the script leaves what the then-branch's model starts from.
TEST_F(IfVisitTest, ConditionsArePlacedLikeOperands) {
    struct Case {
        const char* name;
        std::function<void(ASTToBytecodeVisitor&)> condition;
        const char* placement;  // instructions before OP_IF
        Names thenStart;
    };
    const Case cases[] = {
        {"a result lies on top already",
         [](ASTToBytecodeVisitor& v) {
             v.generator.emit("0x55");
             v.scope->push("/CompilerPlaceholder_3/", "bool", "87");
         },
         "55", {"a", "p.ok", "b"}},
        {"a literal is pushed", [](ASTToBytecodeVisitor& v) { v.scope->push("0x51", "num", "0x51"); }, "51",
         {"a", "p.ok", "b"}},
        {"a name on top is consumed where it lies", [](ASTToBytecodeVisitor& v) { v.scope->push("b", "", "b"); }, "",
         {"a", "p.ok"}},
        {"a field slot at depth 1 is swapped up", [](ASTToBytecodeVisitor& v) { v.scope->push("p.ok", "bool", "p.ok"); },
         "7c", {"a", "b"}},
        {"a name at depth 2 is rotated up", [](ASTToBytecodeVisitor& v) { v.scope->push("a", "", "a"); }, "7b",
         {"p.ok", "b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kav::BytecodeGenerator gen;
        ASTToBytecodeVisitor v(gen, "");
        for (const char* name : {"a", "p.ok", "b"}) v.scope->current.mainStack->push(kav::StackElement(name, "", name));
        Names thenStart;
        auto node = makeIf([&] { c.condition(v); }, [&] { thenStart = mainOf(*v.scope); }, [] {});
        v.visit(*node);
        const Names script = emitted(gen);
        const std::string expected = std::string(c.placement) + (*c.placement ? " " : "") + "63 67 68";
        EXPECT_EQ(spaced(script), expected);
        EXPECT_EQ(thenStart, c.thenStart);

        NameStackMachine machine({"a", "p.ok", "b"});
        machine.on(0x63, [](NameStackMachine& m) { m.popMain("OP_IF"); });
        machine.run(joined(Names(script.begin(), script.end() - 2)));
        EXPECT_EQ(machine.main, thenStart);
    }
}

TEST_F(IfVisitTest, NotEqualIsGeneratedAsEqualityAndReadsNotEqualAgain) {
    for (const char* name : {"a", "b"}) visitor.scope->push(name, "int", name);
    auto node = std::make_unique<IfNode>(7, 5);
    auto comparison = std::make_unique<OpNode>("!=", std::make_unique<IdentifierNode>("a", 7, 8),
                                               std::make_unique<IdentifierNode>("b", 7, 13), 7, 10);
    const OpNode* op = comparison.get();
    node->condition = std::move(comparison);
    auto thenBlock = std::make_unique<BlockNode>();
    thenBlock->statements.push_back(std::make_unique<ScriptedStmt>([] {}));
    node->thenBranch = std::move(thenBlock);
    auto elseBlock = std::make_unique<BlockNode>();
    elseBlock->statements.push_back(std::make_unique<ScriptedStmt>([] {}));
    node->elseBranch = std::move(elseBlock);
    visitor.visit(*node);
    EXPECT_EQ(spaced(emitted(generator)), "87 64 67 68");
    EXPECT_EQ(op->op, "!=");
    EXPECT_TRUE(visitor.scope->empty());
}

TEST_F(IfVisitTest, BranchStatesAreComparedOnBothStacks) {
    using Action = std::function<void(ASTToBytecodeVisitor&)>;
    const auto pushNew = [](ASTToBytecodeVisitor& v, const std::string& name) { v.scope->push(name, "", name); };
    const auto keep = [](ASTToBytecodeVisitor& v, const std::string& name) {
        v.scope->current.keepSymbols.push_back(name);
    };
    const auto toAltKept = [&](ASTToBytecodeVisitor& v, const std::string& name) {
        pushNew(v, name);
        kav::SymbolTable& table = v.scope->current;
        (*table.altStack)->moveTopToStack(*table.mainStack, true);
        keep(v, name);
    };
    struct Case {
        const char* name;
        Action thenAction;
        Action elseAction;
        const char* error;  // empty when the branches agree
        const char* reported = "";  // what the report says of the value left differently
    };
    const Case cases[] = {
        {"each branch drops its own local", [&](auto& v) { pushNew(v, "x"); }, [&](auto& v) { pushNew(v, "y"); }, ""},
        {"each branch keeps one new slot of the same name in the same place",
         [&](auto& v) {
             pushNew(v, "r");
             keep(v, "r");
         },
         [&](auto& v) {
             pushNew(v, "r");
             keep(v, "r");
         },
         ""},
        {"the same name kept on the alternate stack", [&](auto& v) { toAltKept(v, "u"); },
         [&](auto& v) { toAltKept(v, "u"); }, ""},
        {"one more slot in the then-branch",
         [&](auto& v) {
             pushNew(v, "r");
             keep(v, "r");
         },
         [](auto&) {}, "stack state inconsistency detected in if-else branches at line 7, column 5 - consistency level: 3",
         "the branches of this if leave the stack different: 'r' is left on one path only"},
        // A name only one branch holds is dropped on both paths, unless that branch keeps it.
        {"one kept name of four differs",
         [&](auto& v) {
             v.scope->renameAtPosition(0, "s");
             keep(v, "s");
         },
         [](auto&) {},
         "stack state inconsistency detected in if-else branches at line 7, column 5 - consistency level: 2",
         "the branches of this if leave the stack different: 's' is left on one path only"},
        // The alternate stack is shared by every table, so the then-branch's names are compared from a
        // copy taken at its end.
        {"different names kept on the alternate stack", [&](auto& v) { toAltKept(v, "u"); },
         [&](auto& v) { toAltKept(v, "w"); },
         "stack state inconsistency detected in if-else branches at line 7, column 5 - consistency level: 3",
         "the branches of this if leave the alternate stack different: 'u' is set aside on one path only"},
        {"one more value kept on the alternate stack", [&](auto& v) { toAltKept(v, "u"); }, [](auto&) {},
         "stack state inconsistency detected in if-else branches at line 7, column 5 - consistency level: 3",
         "the branches of this if leave the alternate stack different: 'u' is set aside on one path only"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::clearSharedAltStack();
        ErrorManager::getInstance().clear();
        kav::BytecodeGenerator gen;
        ASTToBytecodeVisitor v(gen, "");
        for (const char* name : {"a", "b", "c", "d", "cond"}) {
            v.scope->current.mainStack->push(kav::StackElement(name, "", name));
        }
        auto node = makeIf([&] { v.scope->push("cond", "", "cond"); }, [&] { c.thenAction(v); },
                           [&] { c.elseAction(v); });
        const std::string error = testsupport::errorOf([&] { v.visit(*node); });
        if (*c.error == '\0') {
            EXPECT_EQ(error, "<no exception>");
            EXPECT_EQ(emitted(gen).back(), "68");
            EXPECT_TRUE(ErrorManager::getInstance().getRecords().empty());
            continue;
        }
        EXPECT_EQ(error, c.error);
        const auto& records = ErrorManager::getInstance().getRecords();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].message, c.reported);
        EXPECT_EQ(records[0].category, ErrorCategory::Syntax);
        EXPECT_EQ(records[0].suggestion,
                  "Keep (lowercase return), set aside and bring back the same values on every path of the if");
        EXPECT_EQ(records[0].location.line, 7);
        EXPECT_EQ(records[0].location.column, 5);
    }
}

TEST_F(IfVisitTest, TheAlternateStackIsPutBackBeforeTheElseBranch) {
    pushOld({"a", "p"});
    pushOld({"q"});
    toAlt();  // q waits on the alternate stack
    Names elseMain, elseAlt;
    auto node = makeIf([&] { visitor.scope->push("a", "", "a"); },
                       [&] {
                           toAlt();  // p joins it in the then-branch only
                       },
                       [&] {
                           elseMain = mainOf(*visitor.scope);
                           elseAlt = altOf(*visitor.scope);
                           toAlt();  // and in the else-branch, so that the branches agree
                       });
    visitor.visit(*node);
    EXPECT_EQ(elseMain, Names{"p"});
    EXPECT_EQ(elseAlt, Names{"q"});
    EXPECT_EQ(altOf(*visitor.scope), (Names{"q", "p"}));
    EXPECT_TRUE(visitor.scope->current.altStackSnapshots.empty());
    EXPECT_TRUE(visitor.scope->current.altSizeSnapshots.empty());
    EXPECT_TRUE(visitor.scope->current.mainSizeSnapshots.empty());
    EXPECT_TRUE(visitor.scope->symtabScopes.empty());
}

TEST_F(IfVisitTest, WhenOnlyTheElseBranchEndsTheScriptTheThenBranchStateGoesOn) {
    pushOld({"a", "b"});
    auto node = std::make_unique<IfNode>(7, 5);
    node->condition = std::make_unique<ScriptedExpr>([&] { visitor.scope->push("b", "", "b"); });
    auto thenBlock = std::make_unique<BlockNode>();
    thenBlock->statements.push_back(std::make_unique<ScriptedStmt>([&] {
        visitor.scope->renameAtPosition(0, "y");
        pushOld({"v"});
        toAlt();  // the then-branch leaves v on the alternate stack
    }));
    node->thenBranch = std::move(thenBlock);
    auto elseBlock = std::make_unique<BlockNode>();
    elseBlock->statements.push_back(std::make_unique<ReturnNode>(std::make_unique<LiteralNode>(kav::BytecodeType::Number, "0", 9, 20), 9, 13, false));
    node->elseBranch = std::move(elseBlock);
    visitor.visit(*node);
    EXPECT_EQ(mainOf(*visitor.scope), Names{"y"});
    EXPECT_EQ(altOf(*visitor.scope), Names{"v"});
}

// A run the analysis decided generates its kept branch and nothing else; a decision the model's own
// value of the condition contradicts is refused, never generated.
TEST_F(IfVisitTest, ADecidedRunIsItsKeptBranch) {
    bool conditionRan = false, thenRan = false, elseRan = false;
    auto node = makeIf([&] { conditionRan = true; }, [&] { thenRan = true; }, [&] { elseRan = true; });
    node->runs[{}] = IfRun::Else;
    visitor.visit(*node);
    EXPECT_FALSE(conditionRan);
    EXPECT_FALSE(thenRan);
    EXPECT_TRUE(elseRan);
    EXPECT_TRUE(emitted(generator).empty());

    // A branch written for another run (inside a loop) is not this run's: it runs on data.
    auto elsewhere = makeIf([&] { visitor.scope->push("0x51", "num", "0x51"); }, [&] { thenRan = true; }, [] {});
    elsewhere->runs[{3}] = IfRun::Else;
    visitor.visit(*elsewhere);
    EXPECT_TRUE(thenRan);
    EXPECT_EQ(spaced(emitted(generator)), "51 63 67 68");

    auto contradicted = makeIf([] {}, [] {}, [] {});
    contradicted->condition = std::make_unique<LiteralNode>(kav::BytecodeType::Number, "0", 7, 8);
    contradicted->runs[{}] = IfRun::Then;
    EXPECT_EQ(testsupport::errorOf([&] { visitor.visit(*contradicted); }),
              "the branch of this if was chosen for a value its condition does not have while compiling");
}

TEST_F(IfVisitTest, ContainsReturnFollowsTheTreeAndEndsScriptFollowsTheLastStatement) {
    const auto ret = [](bool lowercase) {
        return std::make_unique<ReturnNode>(std::make_unique<IdentifierNode>("x", 1, 1), 1, 1, lowercase);
    };
    const auto block = [](std::vector<std::unique_ptr<StmtNode>> statements) {
        auto b = std::make_unique<BlockNode>();
        b->statements = std::move(statements);
        return b;
    };
    const auto list = [](auto... statements) {
        std::vector<std::unique_ptr<StmtNode>> out;
        (out.push_back(std::move(statements)), ...);
        return out;
    };
    const auto ifElse = [](std::unique_ptr<StmtNode> thenBranch, std::unique_ptr<StmtNode> elseBranch) {
        auto node = std::make_unique<IfNode>(1, 1);
        node->thenBranch = std::move(thenBranch);
        node->elseBranch = std::move(elseBranch);
        return node;
    };
    const auto loop = [](std::unique_ptr<BlockNode> body, std::vector<int64_t> values) {
        auto node = std::make_unique<ForNode>(1, 1);
        node->body = std::move(body);
        node->iterationValues = std::move(values);
        return node;
    };
    const auto other = [] { return std::make_unique<ScriptedStmt>([] {}); };

    struct Case {
        const char* name;
        std::unique_ptr<StmtNode> statement;
        bool containsReturn;
        bool endsScript;
    };
    std::vector<Case> cases;
    cases.push_back({"Return", ret(false), true, true});
    cases.push_back({"return", ret(true), true, false});
    cases.push_back({"a plain statement", other(), false, false});
    cases.push_back({"a block ending in Return", block(list(other(), ret(false))), true, true});
    cases.push_back({"a block with Return before its end", block(list(ret(false), other())), true, false});
    cases.push_back({"an if with both branches ending",
                     ifElse(block(list(ret(false))), block(list(other(), ret(false)))), true, true});
    cases.push_back({"an if with one branch ending", ifElse(block(list(ret(false))), block(list(other()))), true, false});
    cases.push_back({"an if without else", ifElse(block(list(ret(false))), nullptr), true, false});
    cases.push_back({"a loop whose body ends", loop(block(list(ret(false))), {0}), true, true});
    cases.push_back({"a loop that never runs", loop(block(list(ret(false))), {}), true, false});
    cases.push_back({"a loop with a nested return", loop(block(list(block(list(ret(true))))), {0, 1}), true, false});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(visitor.blockContainsReturn(c.statement.get()), c.containsReturn);
        EXPECT_EQ(visitor.statementEndsScript(c.statement.get()), c.endsScript);
    }
    EXPECT_FALSE(visitor.blockContainsReturn(nullptr));
    EXPECT_FALSE(visitor.statementEndsScript(nullptr));
}

}  // namespace

// Where the paths of an if meet, a stack is asked whether its names are distinct by what differs from
// the stack asked before: a name twice, or a slot without one, is found wherever it lies, also where
// the two stacks share their slots after an answer of no.
TEST_F(IfVisitTest, SlotNamesAreDistinctWhereverTheTwiceNamedSlotLies) {
    kav::OpStack base(1000000);
    for (const char* name : {"a", "b", "c"}) base.push(kav::StackElement(name, "", name));
    EXPECT_TRUE(visitor.slotNamesDistinct(base));
    kav::OpStack twice = base;
    twice.push(kav::StackElement("a", "", "a"));
    EXPECT_FALSE(visitor.slotNamesDistinct(twice));
    // Asked after that answer, the same twice-named slots lie where this stack and the last one agree.
    kav::OpStack stillTwice = twice;
    stillTwice.push(kav::StackElement("d", "", "d"));
    EXPECT_FALSE(visitor.slotNamesDistinct(stillTwice));
    EXPECT_TRUE(visitor.slotNamesDistinct(base));
    kav::OpStack unnamed = base;
    unnamed.push(kav::StackElement("", "", ""));
    EXPECT_FALSE(visitor.slotNamesDistinct(unnamed));
    EXPECT_TRUE(visitor.slotNamesDistinct(base));
    kav::OpStack renamed = base;
    renamed.renameAtPosition(2, "c");
    EXPECT_FALSE(visitor.slotNamesDistinct(renamed));
    EXPECT_TRUE(visitor.slotNamesDistinct(base));
    kav::OpStack grown = base;
    grown.push(kav::StackElement("d", "", "d"));
    grown.erase(1);
    EXPECT_TRUE(visitor.slotNamesDistinct(grown));
    kav::OpStack lower = grown;
    lower.renameAtPosition(2, "d");
    EXPECT_FALSE(visitor.slotNamesDistinct(lower));
}
