// The tree rules of the ownership analysis over parsed contracts: loops and their iteration
// values, the alternate-stack checks, functions, branches, calls, declarations and returns.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "compiler/analysis/pre_analysis_visitor.h"
#include "lexer/frontend_fixture.h"
#include "parser/parser.h"
#include "parser/tree_text.h"

using frontendtest::contains;
using frontendtest::lexTokens;

namespace {

class PreAnalysisRulesTest : public frontendtest::FrontEndTest {
protected:
    bool analyze(const std::string& source, bool allowSubscopeAltstack = false) {
        ErrorManager::getInstance().clear();
        Parser parser(lexTokens(source));
        root = parser.parseContract();
        visitor = std::make_unique<PreAnalysisVisitor>();
        visitor->allowSubscopeAltstack = allowSubscopeAltstack;
        return visitor->analyze(*root);
    }

    // A source whose last function's head ends `head`: each body line gets the body's indentation.
    static std::string withBody(std::string head, const std::vector<std::string>& body) {
        for (const std::string& line : body) head += "        " + line + "\n";
        return head;
    }
    // One contract with one function.
    static std::string fn(const std::string& signature, const std::vector<std::string>& body) {
        return withBody("Contract C:\n    def " + signature + ":\n", body);
    }
    // The source is accepted exactly when no error is expected, and gives the expected errors.
    void expectErrors(const std::string& source, const std::vector<std::string>& expected) {
        EXPECT_EQ(analyze(source), expected.empty());
        EXPECT_EQ(errors(), expected);
    }

    const std::vector<std::string>& errors() const { return visitor->errors; }
    const std::vector<std::string>& warnings() const { return visitor->warnings; }

    const VariableInfo* var(const std::string& name) const { return visitor->findVariable(name); }

    // The first `for` statement at the top of the body of the contract's first function.
    ForNode* firstLoop() const {
        for (auto& member : root->members) {
            auto* function = dynamic_cast<FunctionNode*>(member.get());
            if (function == nullptr || !function->body) continue;
            for (auto& statement : function->body->statements) {
                if (auto* loop = dynamic_cast<ForNode*>(statement.get())) return loop;
            }
        }
        return nullptr;
    }

    std::shared_ptr<ContractNode> root;
    std::unique_ptr<PreAnalysisVisitor> visitor;
};

const std::string kTwice(const std::string& name) {
    return "variable '" + name + "' is consumed more than once (move semantics violation)";
}
const std::string kConsumed(const std::string& name) {
    return "Variable '" + name + "' has been consumed and cannot be used again";
}
const std::string kInBranch(const std::string& name) {
    return "variable '" + name + "' is declared in a branch of the if and cannot be read after it";
}
const std::string kFieldMoved(const std::string& part) {
    return "Field '" + part + "' has been consumed and cannot be used again";
}

// A Delete takes a name, field or element away even where it held a constant: reading it after is
// refused as after the Delete of a stack value, and a value given again is read as before.
TEST_F(PreAnalysisRulesTest, ADeletedConstantIsGone) {
    const std::string head =
        "Contract C:\n"
        "    Struct P:\n        x: int\n        y: int\n";
    const std::string helper =
        "    def _h(a: int) -> int:\n        k: auto = 3\n        Delete(k)\n        r: auto = k + a\n"
        "        return r\n";
    struct Case {
        const char* name;
        std::vector<std::string> body;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {"a name", {"k: auto = 3", "Delete(k)", "Return NumEqual(k, want)"}, {kTwice("k")}},
        {"a name holding a stack value", {"k: auto = a", "Delete(k)", "Return NumEqual(k, want)"}, {kTwice("k")}},
        {"a name given a value again", {"k: auto = 3", "Delete(k)", "k = 4", "Return NumEqual(k, want)"}, {}},
        {"a name deleted on one path of an if",
         {"k: auto = 3", "if a > 0:", "    Delete(k)", "else:", "    NumEqualVerify(b, 2)", "Return NumEqual(k, want)"},
         {kTwice("k")}},
        {"a whole struct", {"p: P = {4, 5}", "Delete(p)", "Return NumEqual(p.y, want)"}, {kFieldMoved("p.y")}},
        {"a field", {"p: P = {4, 5}", "Delete(p.y)", "Return NumEqual(p.y, want)"}, {kFieldMoved("p.y")}},
        {"the other field stays", {"p: P = {4, 5}", "Delete(p.y)", "Return NumEqual(p.x, want)"}, {}},
        {"a whole array", {"xs: int[2] = [4, 5]", "Delete(xs)", "Return NumEqual(xs[1], want)"},
         {"Array element 'xs[1]' has been consumed"}},
        {"in a helper", {"Return NumEqual(_h(a), want)"}, {kTwice("k")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool callsHelper = c.body.back().find("_h(") != std::string::npos;
        expectErrors(withBody(head + (callsHelper ? helper : "") + "    def f(a: int, b: int, want: int):\n", c.body),
                     c.errors);
    }
}

// Each turn of an unrolled loop binds its variable afresh: a Delete of it in one turn, in a branch
// too, takes that turn's value only, and later turns read theirs (twice over, as a constant). Within the
// turn of the Delete it stays gone.
TEST_F(PreAnalysisRulesTest, ALoopVariableDeletedInOneTurnIsBoundAgainInTheNext) {
    const std::string head = "Contract C:\n";
    const std::string helper =
        "    def _h(x: int) -> int:\n        s: auto = x + 0\n        for k in Range(3):\n"
        "            if k == 1:\n                Delete(k)\n            else:\n                s = s + k * k\n"
        "        return s\n";
    struct Case {
        const char* name;
        std::vector<std::string> body;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {"an if on it without else", {"for k in Range(2):", "    if k == 0:", "        Delete(k)"}, {}},
        {"the first turn, read twice after",
         {"for k in Range(2):", "    if k == 0:", "        Delete(k)", "    else:", "        t = t + k * k"}, {}},
        {"the middle turn of three",
         {"for k in Range(3):", "    if k == 1:", "        Delete(k)", "    else:", "        t = t + k * k"}, {}},
        {"the last turn", {"for k in Range(2):", "    if k == 1:", "        Delete(k)", "    t = t + 0"}, {}},
        {"a one-turn loop", {"for k in Range(1):", "    if k == 0:", "        Delete(k)"}, {}},
        {"each turn without an if", {"for k in Range(3):", "    t = t + k * k", "    Delete(k)"}, {}},
        {"an if on data",
         {"for k in Range(3):", "    if b.Clone() == 1:", "        Delete(k)", "    else:", "        t = t + k * k"},
         {}},
        {"both branches of an if on data",
         {"for k in Range(2):", "    if b.Clone() == 1:", "        Delete(k)", "    else:", "        Delete(k)",
          "    t = t + 1"},
         {}},
        {"an inner loop run again by the outer one",
         {"for i in Range(2):", "    for k in Range(3):", "        if k == 2:", "            Delete(k)",
          "        else:", "            t = t + k * k"},
         {}},
        {"a helper's own loop", {"t = t + _h(b)"}, {}},
        {"a name whose constant a Delete took before the loop",
         {"k: auto = 3", "Delete(k)", "for k in Range(3):", "    t = t + k * k"}, {}},
        {"read in the turn of the Delete",
         {"for k in Range(2):", "    if k == 0:", "        Delete(k)", "    t = t + k"}, {kTwice("k")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool callsHelper = c.body.back().find("_h(") != std::string::npos;
        std::vector<std::string> body = {"t: auto = a + 0"};
        body.insert(body.end(), c.body.begin(), c.body.end());
        if (!callsHelper) body.push_back("Delete(b)");
        body.push_back("Return NumEqual(t, want)");
        expectErrors(withBody(head + (callsHelper ? helper : "") + "    def f(a: int, b: int, want: int):\n", body),
                     c.errors);
    }
}

// A read of a name, field or element declared without a value moves nothing: code generation refuses
// it for what it lacks, in every turn of a loop alike, so a second turn is no second move. Once given a
// value it moves as any other.
TEST_F(PreAnalysisRulesTest, AReadOfNoValueIsNoMove) {
    const std::string head = "Contract C:\n    Struct P:\n        x: int\n        y: int\n";
    struct Case {
        const char* name;
        std::vector<std::string> body;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {"a name in two turns", {"x: int", "for i in Range(2):", "    t = t + x"}, {}},
        {"a name read twice in one statement", {"x: int", "t = x + x"}, {}},
        {"a name consumed in two turns", {"x: int", "for i in Range(2):", "    t = t + Size(Sha256(x))"}, {}},
        {"a field in two turns", {"p: P", "for i in Range(2):", "    t = t + p.x"}, {}},
        {"a field beside one written", {"p: P", "p.y = b", "for i in Range(2):", "    t = t + p.x"}, {}},
        {"a field written, then read in two turns", {"p: P", "p.x = b", "for i in Range(2):", "    t = t + p.x"},
         {kFieldMoved("p.x")}},
        {"a name given a value, then read in two turns", {"x: int", "x = b", "for i in Range(2):", "    t = t + x"},
         {kTwice("x")}},
        {"an element in two turns", {"xs: int[2]", "for i in Range(2):", "    t = t + xs[0]"}, {}},
        {"an element beside one written", {"xs: int[2]", "xs[0] = b", "for i in Range(2):", "    t = t + xs[1]"}, {}},
        {"an element written, then read in two turns",
         {"xs: int[2]", "xs[0] = b", "for i in Range(2):", "    t = t + xs[0]"},
         {"Array element 'xs[0]' has been consumed"}},
        {"an element outside the array", {"xs: int[2]", "for i in Range(2):", "    t = t + xs[2]"},
         {"index '2' of array 'xs' is 2, outside its 2 elements"}},
        {"a field of a struct-array element in two turns", {"ps: P[2]", "for i in Range(2):", "    t = t + ps[1].x"},
         {}},
        {"the same, written first", {"ps: P[2]", "ps[1].x = b", "for i in Range(2):", "    t = t + ps[1].x"},
         {kFieldMoved("ps[1].x")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> body = {"t: auto = a + 0"};
        body.insert(body.end(), c.body.begin(), c.body.end());
        body.push_back("Return NumEqual(t, want)");
        expectErrors(withBody(head + "    def f(a: int, b: int, want: int):\n", body), c.errors);
    }
}

// Code after a loop one of whose turns before the last ends the script never runs: the loop's error is
// the only one, what the turn moved is no fault of the code after it. In a helper it is said where a
// call inlines it.
TEST_F(PreAnalysisRulesTest, CodeAfterALoopEndedInATurnGivesNoErrorOfItsOwn) {
    expectErrors(fn("f(a: int)", {"for i in Range(3):", "    if i == 1:", "        Return NumEqual(a, 1)",
                                  "Return NumEqual(a, 2)"}),
                 {"unreachable code: the script always ends before this statement"});
    // Nested in a branch, the rest of that branch never runs; the code after the if is another path's.
    expectErrors(fn("f(a: int, b: int)", {"if b > 0:", "    for i in Range(3):", "        if i == 1:",
                                          "            Return NumEqual(a, 1)", "    NumEqualVerify(a, 2)", "else:",
                                          "    NumEqualVerify(a, 3)", "Return 1"}),
                 {"unreachable code: the script always ends before this statement"});
    expectErrors(withBody("Contract C:\n    def _h(a: int) -> int:\n", {"for i in Range(3):", "    if i == 1:",
                                                                       "        Return NumEqual(a, 1)", "return a"}) +
                     "    def f(x: int):\n        v: auto = _h(x)\n        Return v\n",
                 {});
}

// A helper's parameter moved before an if its call decides and given a value again in one branch only
// is given back by the call whose constant keeps that branch (code generation refuses the call that
// keeps the other); a call deciding it with data is said to give it back on one path only.
TEST_F(PreAnalysisRulesTest, AParameterGivenBackOnOnePathOfAnIfItsCallDecides) {
    const std::string onePath = "'a' is given back on one path only: only one branch of the if at line 4 gives it "
                                "a value, and a call decides that if with data";
    const std::string withoutElse =
        "    def _h(a: int, md: int):\n        r: auto = a * 2\n        if md == 1:\n            a = r\n"
        "        return a\n";
    const std::string withElse =
        "    def _h(a: int, md: int):\n        r: auto = a * 2\n        if md == 1:\n            a = r\n"
        "        else:\n            Delete(r)\n        return a\n";
    const std::string readAfter =
        "    def _h(a: int, md: int):\n        r: auto = a * 2\n        if md == 1:\n            a = r\n"
        "        t: auto = a + 1\n        return t\n";
    struct Case {
        const char* name;
        std::string helper;
        std::vector<std::string> body;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {"a constant keeping the branch", withoutElse, {"m: auto = 1", "v: auto = _h(x, m)"}, {}},
        {"a constant keeping the other (refused by code generation)", withoutElse,
         {"m: auto = 0", "v: auto = _h(x, m)"}, {}},
        {"with else", withElse, {"m: auto = 1", "v: auto = _h(x, m)"}, {}},
        {"data", withoutElse, {"v: auto = _h(x, y)"}, {onePath}},
        {"data, with else", withElse, {"v: auto = _h(x, y)"}, {onePath}},
        {"data, read after the if", readAfter, {"v: auto = _h(x, y)"},
         {"'a' is read on one path only: only one branch of the if at line 4 gives it a value, and a call decides "
          "that if with data"}},
        {"a constant and data", withoutElse, {"m: auto = 1", "u: auto = _h(x, m)", "v: auto = _h(u, y)"}, {onePath}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> body = c.body;
        body.push_back("Return NumEqual(v, want)");
        expectErrors(withBody("Contract C:\n" + c.helper + "    def f(x: int, y: int, want: int):\n", body), c.errors);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// for loops

TEST_F(PreAnalysisRulesTest, IterationValuesOfEachRangeForm) {
    struct Case {
        const char* range;
        std::vector<int64_t> values;
    };
    const Case cases[] = {
        {"Range(3)", {0, 1, 2}},
        {"Range(2, 5)", {2, 3, 4}},
        {"Range(0, 10, 3)", {0, 3, 6, 9}},
        {"Range(5, 0, -2)", {5, 3, 1}},
        {"Range(-2, 2)", {-2, -1, 0, 1}},
        {"Range(1, -1, -1)", {1, 0}},
        {"Range(5, 2)", {}},
        {"Range(0)", {}},
        {"Range(-3)", {}},
        {"Range(2, 5, -1)", {}},
        {"Range(1, 2, 100)", {1}},
        // The value after the last would leave the 64-bit range; the sequence ends before it.
        {"Range(9223372036854775800, 9223372036854775807, 5)", {9223372036854775800, 9223372036854775805}},
        {"Range(-9223372036854775800, -9223372036854775807, -4)", {-9223372036854775800, -9223372036854775804}},
        {"Range(9223372036854775806, 9223372036854775807)", {9223372036854775806}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        EXPECT_TRUE(analyze(fn("f()", {std::string("for i in ") + c.range + ":", "    x = i"})));
        ForNode* loop = firstLoop();
        ASSERT_NE(loop, nullptr);
        EXPECT_EQ(loop->iterationValues, c.values);
        EXPECT_EQ(loop->hasIterationValues, !c.values.empty());
        EXPECT_EQ(loop->targetType, "int");
        EXPECT_TRUE(errors().empty());
        // The body runs once per value; a loop without values leaves no trace of its body.
        EXPECT_EQ(var("x") != nullptr, !c.values.empty());
        EXPECT_EQ(var("i") != nullptr, !c.values.empty());
    }
}

TEST_F(PreAnalysisRulesTest, RejectedLoopHeaders) {
    struct Case {
        const char* header;
        const char* error;
        int column;  // of the report, in the line of the loop (line 3)
    };
    const Case cases[] = {
        {"for i in Range(0, 10, 0):", "range() step cannot be zero", 9},
        {"for i in Range(n):", "range() arguments must be compile-time integer constants", 24},
        {"for i in Range(0, n + 1):", "range() arguments must be compile-time integer constants", 29},
        {"for i in Range(1 + 2):", "range() arguments must be compile-time integer constants", 26},
        {"for i in Range():", "range() expects 1 to 3 arguments", 18},
        {"for i in Range(1, 2, 3, 4):", "range() expects 1 to 3 arguments", 18},
        {"for i in n:", "Only Range(...) is supported in for loops for now", 18},
        {"for i in Size(n):", "Only Range(...) is supported in for loops for now", 18},
        {"for i in Range(10001):", "range() produces too many iterations (10001)", 9},
        {"for i in Range(0, 20001, 2):", "range() produces too many iterations (10001)", 9},
        {"for i in Range(9223372036854775807, -9223372036854775807, -1):",
         "range() produces too many iterations (18446744073709551614)", 9},
        {"for i in Range(-9223372036854775807, 9223372036854775807, 9223372036854775807):", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        const bool ok = analyze(fn("f(n: int)", {"NumEqualVerify(n, 1)", c.header, "    y = 1"}));
        if (!*c.error) {
            EXPECT_TRUE(ok);
            EXPECT_EQ(firstLoop()->iterationValues, (std::vector<int64_t>{-9223372036854775807, 0}));
            continue;
        }
        EXPECT_FALSE(ok);
        EXPECT_EQ(errors(), std::vector<std::string>{c.error});
        ASSERT_EQ(reports().size(), 1u);
        EXPECT_EQ(reports()[0].location.line, 4);
        EXPECT_EQ(reports()[0].location.column, c.column);
        // The header is left as the parser made it, and the body is not analysed.
        ForNode* loop = firstLoop();
        EXPECT_TRUE(loop->iterationValues.empty());
        EXPECT_FALSE(loop->hasIterationValues);
        EXPECT_EQ(var("y"), nullptr);
        EXPECT_EQ(var("i"), nullptr);
    }
}

TEST_F(PreAnalysisRulesTest, TenThousandIterationsAreAccepted) {
    EXPECT_TRUE(analyze(fn("f()", {"for i in Range(10000):", "    x = i"})));
    EXPECT_EQ(firstLoop()->iterationValues.size(), 10000u);
    EXPECT_EQ(firstLoop()->iterationValues.back(), 9999);
}

TEST_F(PreAnalysisRulesTest, ALoopWithoutIterableIsReported) {
    auto contract = std::make_shared<ContractNode>("C", 1, 1);
    auto function = std::make_unique<FunctionNode>("f", 2, 5);
    function->body = std::make_unique<BlockNode>();
    function->body->statements.push_back(std::make_unique<ForNode>(3, 9));
    contract->members.push_back(std::move(function));
    PreAnalysisVisitor v;
    EXPECT_FALSE(v.analyze(*contract));
    EXPECT_EQ(v.errors, std::vector<std::string>{"for loop missing iterable expression"});
    EXPECT_EQ(reports()[0].location.line, 3);
    EXPECT_EQ(reports()[0].location.column, 9);
}

// Nested loops past the bound on unrolled bodies are refused by code generation before it unrolls
// anything: the analysis walks the loop that passes it once, not the turns its range asks for (ten
// thousand by ten thousand took a minute and a half before the refusal), and refuses nothing itself,
// so that a helper nobody calls still compiles. Below the bound every turn is walked.
TEST_F(PreAnalysisRulesTest, NestedLoopsPastTheUnrollingBoundAreWalkedOnce) {
    struct Case {
        int outer;
        int inner;
        size_t innerRuns;  // runs of the if in the inner body the analysis recorded
    };
    const Case cases[] = {{20, 10, 200}, {400, 300, 400}, {11, 10000, 11}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.outer) + " x " + std::to_string(c.inner));
        EXPECT_TRUE(analyze(fn("f(a: int)", {"for i in Range(" + std::to_string(c.outer) + "):",
                                             "    for j in Range(" + std::to_string(c.inner) + "):",
                                             "        if j == 0:", "            a = a + i", "Return a"})));
        ForNode* outer = firstLoop();
        ASSERT_NE(outer, nullptr);
        auto* inner = dynamic_cast<ForNode*>(outer->body->statements[0].get());
        ASSERT_NE(inner, nullptr);
        EXPECT_EQ(inner->iterationValues.size(), static_cast<size_t>(c.inner));
        auto* branch = dynamic_cast<IfNode*>(inner->body->statements[0].get());
        ASSERT_NE(branch, nullptr);
        EXPECT_EQ(branch->runs.size(), c.innerRuns);
    }
    // Each function counts its own loops: a helper's loop inside another helper's is not multiplied.
    EXPECT_TRUE(analyze(withBody(fn("_g(a: int)", {"for i in Range(400):", "    a = a + i", "return a"}) +
                                     "    def f(a: int):\n",
                                 {"for i in Range(400):", "    a = a + i", "Return a"})));
}

TEST_F(PreAnalysisRulesTest, LoopBodiesRunOncePerValue) {
    // An outer stack variable used in the body: moved by the first iteration, reported once.
    EXPECT_FALSE(analyze(fn("f(x: int)", {"for i in Range(2):", "    y = x"})));
    EXPECT_EQ(errors(), std::vector<std::string>{kTwice("x")});

    // Reassigning it in the body keeps it usable.
    EXPECT_TRUE(analyze(fn("f(s: int)", {"for i in Range(3):", "    s = s + i", "Return s"})));

    // A variable declared in the body is met again by the second iteration: the body is what cannot
    // declare, said once at the declaration however many iterations repeat it, and the name starts
    // afresh so its own reads are not reported too (an outer value read each time still is).
    const std::string inBody = " is declared in the body of a for loop, which cannot declare variables";
    EXPECT_FALSE(analyze(fn("f()", {"for i in Range(3):", "    y: int = 1"})));
    EXPECT_EQ(errors(), (std::vector<std::string>{"variable 'y'" + inBody}));
    EXPECT_EQ(ErrorManager::getInstance().getErrorCount(), 1);
    EXPECT_FALSE(
        analyze(fn("f(a: int, b: int)", {"for i in Range(4):", "    s: auto = a + i", "    NumEqualVerify(s, b)"})));
    EXPECT_EQ(errors(), (std::vector<std::string>{"variable 's'" + inBody, kTwice("a"), kTwice("b")}));
    // Two declarations of one name outside a loop stay a redeclaration.
    EXPECT_FALSE(analyze(fn("f()", {"y: int = 1", "y: int = 2"})));
    EXPECT_EQ(errors(), (std::vector<std::string>{"Variable 'y' redeclared"}));

    // Each iteration indexes the element of its own value.
    EXPECT_TRUE(analyze(fn("f(a: int[3])", {"for i in Range(3):", "    Move(a[i])"})));
    EXPECT_EQ(var("a")->state, VariableState::Consumed);
    EXPECT_TRUE(analyze(fn("f(a: int[3])", {"for i in Range(3):", "    h = Sha256(a[i])"})));
    EXPECT_EQ(var("a")->state, VariableState::Used);
    EXPECT_TRUE(var("a")->consumedElements.empty());
    EXPECT_FALSE(analyze(fn("f(a: int[3])", {"for i in Range(4):", "    Move(a[i])"})));
    EXPECT_EQ(errors(), std::vector<std::string>{"index 'i' of array 'a' is 3, outside its 3 elements"});

    // The loop variable is a literal value, kept after the loop; an existing stack variable of
    // that name is reassigned each turn with the turn's number, which it then holds as a constant, as
    // an assignment of a number would: read twice in a turn, and after the loop.
    EXPECT_TRUE(analyze(fn("f()", {"for i in Range(2):", "    x = i", "y = i + i"})));
    EXPECT_EQ(var("i")->kind, VariableKind::LiteralValue);
    EXPECT_EQ(var("i")->type, "int");
    EXPECT_TRUE(analyze(fn("f(i: int)", {"NumEqualVerify(i, 1)", "for i in Range(2):", "    x = i"})));
    EXPECT_EQ(var("i")->kind, VariableKind::LiteralValue);
    EXPECT_TRUE(errors().empty());
    EXPECT_TRUE(analyze(fn("f(i: int)", {"NumEqualVerify(i, 1)", "for i in Range(2):", "    x = i * i", "y = i + i"})));
    EXPECT_TRUE(errors().empty());
}

// An index computed while compiling (arithmetic over loop variables and names holding constants)
// selects the element a literal index would: Move consumes exactly that one; one that falls outside
// the array is one error naming the array, the index as written and its value.
TEST_F(PreAnalysisRulesTest, ComputedIndexesSelectTheirElements) {
    struct Case {
        const char* name;
        const char* signature;
        std::vector<std::string> body;
        std::set<uint32_t> consumed;  // of `a`, when there are no errors
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {"offset from the loop variable", "f(a: int[4])", {"for i in Range(3):", "    Move(a[i + 1])"}, {1, 2, 3}, {}},
        {"counting down", "f(a: int[4])", {"for i in Range(2):", "    Move(a[3 - i * 2])"}, {1, 3}, {}},
        {"nested loops", "f(a: int[6])", {"for r in Range(2):", "    for c in Range(2):", "        Move(a[r * 3 + c])"},
         {0, 1, 3, 4}, {}},
        {"a constant declared once", "f(a: int[3])", {"k: auto = 2", "Move(a[k - 1])"}, {1}, {}},
        {"a constant given twice", "f(a: int[3])", {"m: int = 0", "m = 2", "Move(a[m * 2 - 4])"}, {0}, {}},
        {"division and a negated constant", "f(a: int[3])", {"k: auto = 5", "Move(a[-(1 - k) / 2])"}, {2}, {}},
        {"past the end in the last pass", "f(a: int[3])", {"for i in Range(3):", "    Move(a[i + 1])"}, {},
         {"index 'i + 1' of array 'a' is 3, outside its 3 elements"}},
        {"several passes past the end, one error", "f(a: int[3])", {"for i in Range(5):", "    Move(a[i + 1])"}, {},
         {"index 'i + 1' of array 'a' is 3, outside its 3 elements"}},
        {"before the start", "f(a: int[3])", {"k: auto = 2", "Move(a[k - 3])"}, {},
         {"index 'k - 3' of array 'a' is -1, outside its 3 elements"}},
        {"read past the end", "f(a: int[2], n: int)", {"for i in Range(2):", "    n = n + a[i * 2]", "Return n"}, {},
         {"index 'i * 2' of array 'a' is 2, outside its 2 elements"}},
        {"the element a literal names later", "f(a: int[3])", {"for i in Range(2):", "    Move(a[i + 1])", "Move(a[2])"},
         {}, {"Array element 'a[2]' already consumed"}},
        {"the element another computed index names", "f(a: int[3])", {"k: auto = 3", "Move(a[k - 2])", "Move(a[k / 3])"},
         {}, {"Array element 'a[1]' already consumed"}},
        {"an index known only at run time", "f(a: int[3], n: int)", {"Move(a[n + 1])"}, {},
         {"Failed to calculate array index for move()"}},
        {"a hex constant is no index", "f(a: int[3])", {"h: auto = 0x01", "Move(a[h + 1])"}, {},
         {"Failed to calculate array index for move()"}},
        {"beyond 64 bits", "f(a: int[3])", {"for i in Range(2):", "    Move(a[i * 9223372036854775807 * 2])"}, {},
         {"Failed to calculate array index for move()"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectErrors(fn(c.signature, c.body), c.errors);
        if (!c.errors.empty()) continue;
        ASSERT_NE(var("a"), nullptr);
        EXPECT_EQ(var("a")->consumedElements, c.consumed);
    }

    // A struct element passed whole to a helper's struct parameter is refused the same way, below the
    // start too, of an array field, in a loop and inside a helper; an element inside is passed.
    const std::string helpers =
        "Contract C:\n    Struct P:\n        x: int\n        y: int\n"
        "    Struct R:\n        ps: P[2]\n        k: int\n"
        "    def _h(a: P):\n        r: auto = a.x + a.y\n        return r\n";
    const Case passed[] = {
        {"a literal before the start", "f(ps: P[2], w: int)", {"Return NumEqual(_h(ps[-1]), w)"}, {},
         {"index '-1' of array 'ps' is -1, outside its 2 elements"}},
        {"a literal past the end", "f(ps: P[2], w: int)", {"Return NumEqual(_h(ps[2]), w)"}, {},
         {"index '2' of array 'ps' is 2, outside its 2 elements"}},
        {"of an array field", "f(r: R, w: int)", {"Return NumEqual(_h(r.ps[-1]), w)"}, {},
         {"index '-1' of array 'r.ps' is -1, outside its 2 elements"}},
        {"a computed index in a loop", "f(ps: P[2], w: int)",
         {"for i in Range(2):", "    w = w + _h(ps[i - 1])", "Return w"}, {},
         {"index 'i - 1' of array 'ps' is -1, outside its 2 elements"}},
        {"a name holding a constant", "f(ps: P[2], w: int)", {"k: auto = -3", "Return NumEqual(_h(ps[k]), w)"}, {},
         {"index 'k' of array 'ps' is -3, outside its 2 elements"}},
        {"inside a helper", "_g(r: R)", {"t: auto = _h(r.ps[0 - 1])", "return t"}, {},
         {"index '0 - 1' of array 'r.ps' is -1, outside its 2 elements"}},
        {"an element inside", "f(r: R, w: int)", {"Return NumEqual(_h(r.ps[1]), w)"}, {}, {}},
    };
    for (const Case& c : passed) {
        SCOPED_TRACE(c.name);
        expectErrors(withBody(helpers + "    def " + c.signature + ":\n", c.body), c.errors);
    }

    // Reported at the access, with the hint a literal index out of range gets.
    analyze(fn("f(a: int[3], n: int)", {"for i in Range(3):", "    n = a[i + 1]", "Return n"}));
    std::vector<ErrorInfo> reported;
    for (const ErrorInfo& r : reports()) {
        if (r.severity == ErrorSeverity::Error) reported.push_back(r);
    }
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].message, "index 'i + 1' of array 'a' is 3, outside its 3 elements");
    EXPECT_EQ(reported[0].location.line, 4);
    EXPECT_EQ(reported[0].location.column, 17);
    EXPECT_EQ(reported[0].suggestion, "Check array bounds and initialization");

    // A read through a computed index uses the array (no unused warning) and the right element: one
    // consumed before is an error there.
    EXPECT_TRUE(analyze(fn("f(a: int[3], n: int)", {"k: auto = 2", "Return a[k - 1] + n"})));
    EXPECT_TRUE(warnings().empty());
    EXPECT_EQ(var("a")->state, VariableState::Used);
    EXPECT_FALSE(analyze(fn("f(a: int[3], n: int)", {"Move(a[1])", "k: auto = 2", "Return a[k - 1] + n"})));
    EXPECT_EQ(errors(), std::vector<std::string>{"Array element 'a[1]' has been consumed"});
    // Struct arrays alike.
    EXPECT_TRUE(analyze(fn("f(ps: P[3])", {"for i in Range(2):", "    Move(ps[2 - i])"})));
    EXPECT_EQ(var("ps")->consumedElements, (std::set<uint32_t>{1, 2}));
}

// Literal arithmetic beyond 64 bits is no value the analysis computes (folding refuses it at its
// operator), yet it stays a compile-time value, so no ownership error hides that refusal; an index
// over it selects no element.
TEST_F(PreAnalysisRulesTest, ArithmeticBeyond64BitsIsLeftToFolding) {
    EXPECT_TRUE(analyze(fn("f(a: int)", {"k: auto = 9223372036854775807 + 1", "x = k + k", "Return a + x"})));
    EXPECT_EQ(var("k")->kind, VariableKind::LiteralValue);
    EXPECT_TRUE(errors().empty());
    EXPECT_FALSE(analyze(fn("f(a: int[2])", {"Move(a[-(-9223372036854775807 - 1) + 1])"})));
    EXPECT_EQ(errors(), std::vector<std::string>{"Failed to calculate array index for move()"});
    EXPECT_TRUE(analyze(fn("f(a: int[2])", {"Move(a[-(-9223372036854775807) - 9223372036854775806])"})));
    EXPECT_EQ(var("a")->consumedElements, (std::set<uint32_t>{1}));
}

TEST_F(PreAnalysisRulesTest, NestedLoopsIndexWithTheirOwnValues) {
    EXPECT_FALSE(analyze(fn("f(a: int[6])", {"for i in Range(2):", "    for j in Range(3):", "        Move(a[j])",
                                             "    for j in Range(3, 6):", "        Move(a[j])",
                                             "    b: int[6] = [1, 2, 3, 4, 5, 6]"})));
    // The second pass of the outer loop moves the same elements again.
    EXPECT_EQ(errors(), (std::vector<std::string>{
                            "Array element 'a[0]' already consumed", "Array element 'a[1]' already consumed",
                            "Array element 'a[2]' already consumed", "Array element 'a[3]' already consumed",
                            "Array element 'a[4]' already consumed", "Array element 'a[5]' already consumed",
                            "Array variable 'b' redeclared"}));
    // The loop variable outlives its loop, holding the value of the last iteration.
    EXPECT_TRUE(analyze(fn("f(a: int[3])", {"for j in Range(0, 2):", "    x = j", "Move(a[j])"})));
    EXPECT_EQ(var("a")->consumedElements, (std::set<uint32_t>{1}));
    // An index known only when the script runs selects no element.
    EXPECT_FALSE(analyze(fn("f(a: int[3], k: int)", {"Move(a[k])"})));
    EXPECT_EQ(errors(), std::vector<std::string>{"Failed to calculate array index for move()"});
    EXPECT_TRUE(contains(logText(), "Non-literal index expressions not yet supported"));
}

// ---------------------------------------------------------------------------------------------
// The alternate stack

TEST_F(PreAnalysisRulesTest, AltstackOperationsInSubscopes) {
    const std::string ifBlock =
        "Altstack operation 'SetAlt' is not allowed in if/else block. Use --allow-subscope-altstack or --asa to "
        "enable this feature.";
    const std::string ifBlockMain =
        "Altstack operation 'SetMain' is not allowed in if/else block. Use --allow-subscope-altstack or --asa to "
        "enable this feature.";
    const std::string privateFn =
        "Altstack operation 'SetAlt' is not allowed in private function. Use --allow-subscope-altstack or --asa to "
        "enable this feature.";
    struct Case {
        const char* name;
        std::string source;
        std::vector<std::string> withoutOption;
        int line;  // of the first report
        int column;
    };
    const Case cases[] = {
        {"then branch", fn("f(x: int, c: int)", {"if c == 1:", "    SetAlt(x)"}), {ifBlock}, 4, 13},
        {"else branch", fn("f(x: int, c: int)", {"if c == 1:", "    y = 1", "else:", "    SetAlt(x)"}),
         {ifBlock},
         6,
         13},
        {"both in a branch",
         fn("f(x: int, c: int)", {"SetAlt(x)", "if c == 1:", "    SetMain(x)", "    Return x"}),
         {ifBlockMain},
         5,
         13},
        {"private function", fn("_f(x: int)", {"SetAlt(x)"}), {privateFn}, 3, 9},
        {"if inside a private function names the if",
         fn("_f(x: int, c: int)", {"if c == 1:", "    SetAlt(x)"}),
         {ifBlock},
         4,
         13},
        {"top of a public function", fn("f(x: int)", {"SetAlt(x)"}), {}, 0, 0},
        {"loop body of a public function", fn("f(x: int)", {"for i in Range(1):", "    SetAlt(x)"}), {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(analyze(c.source), c.withoutOption.empty());
        EXPECT_EQ(errors(), c.withoutOption);
        if (!c.withoutOption.empty()) {
            ASSERT_FALSE(reports().empty());
            EXPECT_EQ(reports()[0].location.line, c.line);
            EXPECT_EQ(reports()[0].location.column, c.column);
            EXPECT_TRUE(contains(logText(), "Altstack operation check failed: " + c.withoutOption[0]));
        }
        EXPECT_TRUE(analyze(c.source, true));
        EXPECT_TRUE(errors().empty());
    }
    // The call is still analysed after the report: x is in the alternate stack.
    analyze(fn("f(x: int, c: int)", {"if c == 1:", "    SetAlt(x)"}));
    EXPECT_TRUE(var("x")->inAltstack);
}

TEST_F(PreAnalysisRulesTest, AltstackStateOfVariables) {
    EXPECT_TRUE(analyze(fn("f(x: int)", {"SetAlt(x)", "SetMain(x)", "Return x"})));
    EXPECT_FALSE(var("x")->inAltstack);

    // SetMain makes a used variable available again.
    EXPECT_TRUE(analyze(fn("f(x: int)", {"y = x", "SetAlt(x)", "SetMain(x)", "Return x + y"})));

    EXPECT_FALSE(analyze(fn("f(x: int)", {"h = Sha256(x)", "SetAlt(x)", "SetMain(x)", "SetAlt(q)", "Return h"})));
    EXPECT_EQ(errors(), (std::vector<std::string>{"Variable 'x' has been consumed and cannot be moved to altstack",
                                                  "'x' is not on the alternate stack: SetMain(x) brings back only a value "
                                                  "that SetAlt set aside",
                                                  "Undeclared variable: 'q'"}));
    EXPECT_EQ(reports()[0].location.column, 9);

    // Only alternate-stack variables reach the next public function; a private function starts empty.
    const std::string source =
        "Contract C:\n"
        "    def f(x: int, y: int):\n"
        "        SetAlt(x)\n"
        "        Return y\n"
        "    def g():\n"
        "        SetMain(x)\n"
        "        Return x + y\n"
        "    def _h():\n"
        "        Return x\n";
    EXPECT_FALSE(analyze(source));
    EXPECT_EQ(errors(), (std::vector<std::string>{"Undeclared variable: 'y'", "Undeclared variable: 'x'"}));
    EXPECT_TRUE(contains(logText(), "Preserving altstack variable for public function: x"));

    // What a helper set aside is its own, inlined at its calls: the next public function declares the
    // name afresh.
    const std::string afterHelper =
        "Contract C:\n"
        "    def _g(a: int):\n"
        "        SetAlt(a)\n"
        "    def run(a: int, w: int):\n"
        "        Return a + w\n";
    EXPECT_TRUE(analyze(afterHelper, true));
    EXPECT_TRUE(errors().empty());
    EXPECT_FALSE(analyze(afterHelper));
    EXPECT_EQ(errors(), (std::vector<std::string>{
                            "Altstack operation 'SetAlt' is not allowed in private function. Use "
                            "--allow-subscope-altstack or --asa to enable this feature."}));
}

// A field or element SetMain brings back holds its value again: a read of it while it was set aside is
// code generation's to refuse at that read, never a move a later read would meet here.
TEST_F(PreAnalysisRulesTest, PartsBroughtBackHoldTheirValuesAgain) {
    const std::string head =
        "Contract C:\n"
        "    Struct P:\n        x: int\n        y: int\n"
        "    def f(p: P, xs: int[3], a: int):\n";
    struct Case {
        const char* name;
        std::vector<std::string> body;
    };
    const Case cases[] = {
        {"field read while set aside", {"SetAlt(p.x)", "t: int = p.x", "SetMain(p.x)", "Return p.x + p.y + t"}},
        {"element read while set aside", {"SetAlt(xs[1])", "NumEqualVerify(xs[1], a)", "SetMain(xs[1])",
                                          "Return p.x + p.y + xs[0] + xs[1] + xs[2]"}},
        {"every element read", {"NumEqualVerify(xs[0] + xs[1] + xs[2], a)", "SetMain(xs[2])",
                                "Return p.x + p.y + xs[2]"}},
        {"nothing read", {"SetAlt(p.x)", "SetAlt(xs[1])", "SetMain(xs[1])", "SetMain(p.x)",
                          "Return p.x + p.y + xs[0] + xs[1] + xs[2] + a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string source = head;
        for (const auto& line : c.body) source += "        " + line + "\n";
        EXPECT_TRUE(analyze(source));
        EXPECT_EQ(errors(), std::vector<std::string>{});
    }
    // A part no SetMain names stays moved.
    EXPECT_FALSE(analyze(head + "        NumEqualVerify(xs[1], a)\n        SetMain(xs[2])\n"
                                "        Return p.x + p.y + xs[0] + xs[1]\n"));
    EXPECT_EQ(errors(), std::vector<std::string>{"Array element 'xs[1]' has been consumed"});
}

// Structs whose fields share a struct type, nested forty levels: each struct is sized once per
// question, not once per path (2^40 of them), and logged once.
TEST_F(PreAnalysisRulesTest, SharedStructFieldsAreSizedOncePerStruct) {
    std::string source = "Contract C:\n    Struct S0:\n        a: int\n        b: pubkey\n";
    for (int i = 1; i <= 40; ++i) {
        const std::string inner = "S" + std::to_string(i - 1);
        source += "    Struct S" + std::to_string(i) + ":\n        a: " + inner + "\n        b: " + inner + "\n";
    }
    source += "    def f(small: S5[2], big: S40[2]):\n        Return 1\n";
    EXPECT_TRUE(analyze(source));
    ASSERT_NE(var("small"), nullptr);
    EXPECT_EQ(var("small")->elementStackSize, 64u);
    ASSERT_NE(var("big"), nullptr);
    EXPECT_EQ(var("big")->elementStackSize, 0u);  // 2^41 stack levels, counted in 32 bits
    const std::string log = logText();
    const auto occurrences = [&](const std::string& needle) {
        size_t n = 0;
        for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) ++n;
        return n;
    };
    // Once for each of the two parameters.
    EXPECT_EQ(occurrences("Calculated stack size for struct S5: 64 stack levels"), 2u);
    EXPECT_EQ(occurrences("Calculated stack size for struct S0: 2 stack levels"), 2u);
    EXPECT_EQ(occurrences("Calculated stack size for struct S40: 0 stack levels"), 1u);
    EXPECT_EQ(occurrences("Unknown type 'pubkey', defaulting to 1 stack level"), 2u);
}

// ---------------------------------------------------------------------------------------------
// Functions

TEST_F(PreAnalysisRulesTest, ParametersAndFunctionKinds) {
    const std::string source =
        "Contract C:\n"
        "    Struct P:\n"
        "        x: int\n"
        "        y: hex\n"
        "    def __init__(a: int):\n"
        "        b = a + a\n"
        "    def _g(p: int, q: int):\n"
        "        Return p + p + p\n"
        "    def _h(p: int):\n"
        "        Return p + p\n"
        "    def f(a: int[3], b: int[], s: P, ps: P[2]):\n"
        "        Return a[0] + a[1] + b + s.x + s.y + ps[1].y\n";
    EXPECT_TRUE(analyze(source));
    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(var("a")->elementCount, 3u);
    EXPECT_EQ(var("a")->type, "int[]");
    EXPECT_FALSE(var("b")->isArray());
    EXPECT_EQ(var("b")->type, "int[]");
    EXPECT_FALSE(var("s")->isArray());
    EXPECT_EQ(var("ps")->elementCount, 2u);
    EXPECT_EQ(var("ps")->elementStackSize, 2u);
    EXPECT_EQ(var("p"), nullptr);  // the private functions' tables were replaced
    EXPECT_EQ(var("ps")->declaredAt.line, 11);
    EXPECT_TRUE(contains(logText(), "Calculated stack size for struct P: 2 stack levels"));
    // Only fields of s were read, and only elements of a and ps: each is used all the same.
    EXPECT_TRUE(warnings().empty());

    // Deferred parameters skip the move-once rule, not the consume rule.
    EXPECT_FALSE(analyze(fn("_g(p: int)", {"h = Sha256(p)", "k = Sha256(p)", "Return h + k"})));
    EXPECT_EQ(errors(), std::vector<std::string>{kConsumed("p")});

    // A library function defers its parameters but keeps the public table rules.
    Parser parser(lexTokens(fn("lib(p: int)", {"Return p + p"})));
    root = parser.parseContract();
    dynamic_cast<FunctionNode&>(*root->members[0]).fromLibrary = true;
    visitor = std::make_unique<PreAnalysisVisitor>();
    ErrorManager::getInstance().clear();
    EXPECT_TRUE(visitor->analyze(*root));
    EXPECT_TRUE(contains(logText(), "Library function detected: lib"));
}

// A helper's parameters are bound to the caller's values: an argument written as a literal, or an
// array for an array parameter, is reported at the argument, in the source's words. A name that holds
// a constant, an expression, a member and a whole uint64 array are accepted.
TEST_F(PreAnalysisRulesTest, HelperArgumentsAreNamedValues) {
    const std::string helpers =
        "Contract C:\n"
        "    def _one(v: int):\n"
        "        NumEqualVerify(v, 1)\n"
        "    def _two(v: int, h: hex):\n"
        "        NumEqualVerify(v, Size(h))\n"
        "    def _whole(w: uint64[2]):\n"
        "        NumEqualVerify(Size(w), 16)\n"
        "    def f(a: int, b: hex, xs: int[2], ws: uint64[2]):\n";
    struct Case {
        const char* call;
        std::vector<std::string> errors;
        int column;  // of the first error
    };
    const Case cases[] = {
        {"_one(5)", {"private function '_one' cannot take the literal 5 as an argument; pass a name that holds the value"},
         14},
        {"_one(-5)",
         {"private function '_one' cannot take the literal -5 as an argument; pass a name that holds the value"}, 14},
        {"_two(a, \"ab\")",
         {"private function '_two' cannot take the literal \"ab\" as an argument; pass a name that holds the value"},
         17},
        {"_two(7, 0x0102)",
         {"private function '_two' cannot take the literal 7 as an argument; pass a name that holds the value",
          "private function '_two' cannot take the literal 0x0102 as an argument; pass a name that holds the value"},
         14},
        {"_one(a + 1)", {}, 0},
        {"_one(-a)", {}, 0},
        {"_two(a, self.key)", {}, 0},
        {"_whole(ws)", {}, 0},
        {"Sha256(0x01)", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        analyze(helpers + "        " + c.call + "\n");
        EXPECT_EQ(errors(), c.errors);
        const auto& records = ErrorManager::getInstance().getRecords();
        if (c.errors.empty()) continue;
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records[0].location.line, 9);
        EXPECT_EQ(records[0].location.column, c.column);
    }
    // A constant passed by its name is no literal: no error, whatever the folder makes of it later.
    analyze(helpers + "        k: auto = 5\n        _one(k)\n");
    EXPECT_TRUE(errors().empty());

    // An array parameter is refused once, at the argument of each call; a helper that nothing calls
    // emits nothing and is no fault.
    const std::string arrayHelper = "    def _arr(u: int[2]):\n        NumEqualVerify(u[0], u[1])\n";
    const std::string refused = "array parameter 'u' of private function '_arr' is not supported; pass the elements one by one";
    analyze("Contract C:\n" + arrayHelper + helpers.substr(std::string("Contract C:\n").size()) + "        _arr(xs)\n");
    EXPECT_EQ(errors(), std::vector<std::string>{refused});
    const auto& records = ErrorManager::getInstance().getRecords();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].location.line, 11);
    EXPECT_EQ(records[0].location.column, 14);
    analyze("Contract C:\n" + arrayHelper + helpers.substr(std::string("Contract C:\n").size()) + "        _one(a)\n");
    EXPECT_TRUE(errors().empty());
}

// ---------------------------------------------------------------------------------------------
// Statements, branches and expressions

const char* const kReturnTakesNames =
    "lowercase 'return' only accepts a variable name or a brace expression of variable names (e.g. `return x` or "
    "`return {a, b}`)";
const char* const kReturnListTakesNames =
    "lowercase 'return' brace expression only accepts variable names (e.g. `return {a, b}`); got a non-identifier "
    "element";

TEST_F(PreAnalysisRulesTest, StatementRules) {
    struct Case {
        const char* name;
        std::string source;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {"operands are moved", fn("f(a: int)", {"Return a + a"}), {kTwice("a")}},
        {"assignment moves its value, the new name is declared", fn("f(a: int)", {"b = a", "Return a + b"}),
         {kTwice("a")}},
        {"reassignment makes a name usable again", fn("f(a: int, b: int)", {"c = a + b", "a = c", "Return a"}), {}},
        {"a declaration is made before its initialiser", fn("f()", {"x: int = x"}), {}},
        {"an undeclared name", fn("f()", {"Return z"}), {"Undeclared variable: 'z'"}},
        {"a bare if condition is consumed", fn("f(c: int)", {"if c:", "    x = 1", "Return c"}), {kConsumed("c")}},
        {"a comparison only uses its operands", fn("f(c: int)", {"if c == 1:", "    x = 1", "Return c"}),
         {kTwice("c")}},
        {"a member as condition is not checked", fn("f()", {"if self.flag:", "    x = 1", "Return self.flag"}), {}},
        {"consumed in one branch is consumed after",
         fn("f(a: int, c: int)", {"if c == 1:", "    h = Sha256(a)", "else:", "    x = 1", "Return a"}),
         {kConsumed("a")}},
        {"used in one branch is used after", fn("f(a: int, c: int)", {"if c == 1:", "    h = a", "Return a"}),
         {kTwice("a")}},
        {"each branch starts from the state before the if",
         fn("f(a: int, c: int)", {"if c == 1:", "    x = a", "else:", "    y = a"}),
         {}},
        {"a name declared only in else is gone", fn("f(c: int)", {"if c == 1:", "    x = 1", "else:", "    t = 2",
                                                                  "Return t"}),
         {kInBranch("t")}},
        {"a name declared only in then is gone", fn("f(c: int)", {"if c == 1:", "    t = 1", "Return t"}),
         {kInBranch("t")}},
        {"blocks open no scope", fn("f(c: int)", {"if c == 1:", "    t = 1", "t = 2"}), {}},
        {"Clone after a use", fn("f(a: int)", {"b = a", "c = a.Clone()"}),
         {"variable 'a' has been consumed and cannot be cloned (move semantics violation)"}},
        {"Clone then a use", fn("f(a: int)", {"b = a.Clone()", "Return a + b"}), {}},
        {"consuming method on a field", fn("f(s: P)", {"h = s.k.Sha256()", "g = s.k", "Return h"}),
         {"Field 's.k' has been consumed and cannot be used again"}},
        {"other methods use the receiver", fn("f(a: int)", {"h = a.Size()", "Return a"}), {kTwice("a")}},
        {"Slice and Move methods only use the receiver", fn("f(a: int)", {"h = a.Move()", "Return a"}),
         {kTwice("a")}},
        {"consuming call on a fresh variable", fn("f(a: int)", {"g = Sha256(a)", "Return g"}), {}},
        {"consuming call after a use: the call's own use is the second",
         fn("f(a: int)", {"h = a", "g = Sha256(a)"}),
         {kTwice("a")}},
        {"consuming call twice", fn("f(a: int)", {"h = Sha256(a)", "g = Hash160(a)"}), {kConsumed("a")}},
        {"consuming call on a field", fn("f(s: P)", {"h = CheckSig(s.g, s.k)", "Return s.g"}),
         {"Field 's.g' has been consumed and cannot be used again"}},
        {"Move of a field consumes that field", fn("f(s: P)", {"h = Move(s.x)", "Return s.x + h"}),
         {"Field 's.x' has been consumed and cannot be used again"}},
        {"Move of a field leaves the others", fn("f(s: P)", {"h = Move(s.x)", "Return s.y + h"}), {}},
        {"Move of an index with a run-time value", fn("f(a: int[2], k: int)", {"h = Move(a[k])", "Return k"}),
         {"Failed to calculate array index for move()"}},
        {"a field written again after its consumption holds the new value",
         fn("f(s: P)", {"h = Sha256(s.x)", "s.x = 2", "Return s.x + h"}), {}},
        {"a consumed field read again", fn("f(s: P)", {"h = Sha256(s.x)", "Return s.x + h"}),
         {"Field 's.x' has been consumed and cannot be used again"}},
        {"Range as an expression with a negated step", fn("f()", {"r = Range(5, 0, -1)"}),
         {"range() currently supports only integer literal arguments"}},
        {"Range as an expression with a zero step", fn("f()", {"r = Range(5, 0, 0)"}),
         {"range() step argument must not be zero"}},
        {"Range as an expression with an unreadable step", fn("f()", {"r = Range(5, 0, 99999999999999999999)"}),
         {"range() step argument must be a valid integer literal"}},
        {"Range as an expression without arguments", fn("f()", {"r = Range()"}),
         {"range() expects between 1 and 3 integer literal arguments"}},
        {"Range as an expression reads its arguments", fn("f(n: int)", {"r = Range(n)", "Return n"}),
         {"range() currently supports only integer literal arguments", kTwice("n")}},
        {"destructuring declares and reassigns", fn("f(a: int, b: int)", {"{b, c} = Split(a, 2)", "Return b + c"}),
         {}},
        {"destructuring from a literal makes literal values", fn("f()", {"{b, c} = 3", "Return b + b + c"}), {}},
        {"lowercase return keeps what it names", fn("f(a: int, b: int)", {"return {a, b}", "Return a"}),
         {kTwice("a")}},
        // A lowercase return takes names of single values, refused before what it names is read.
        {"lowercase return of a field", fn("f(s: P)", {"return s.x", "Return s.x"}), {kReturnTakesNames}},
        {"lowercase return of fields in a list", fn("f(s: P)", {"return {s.y, s.x}"}), {kReturnListTakesNames}},
        {"lowercase return of a whole struct",
         withBody("Contract C:\n    Struct P:\n        x: int\n        y: int\n    def f(s: P):\n", {"return s"}),
         {"struct 's' is not one value: lowercase 'return' keeps names of single values"}},
        {"lowercase return of a whole array in a list", fn("f(a: int, xs: int[2])", {"return {a, xs}"}),
         {"array 'xs' is not one value: lowercase 'return' keeps names of single values"}},
        {"array without size or initialiser", fn("f()", {"a: int[]"}), {"Array 'a' must have size or initializer"}},
        // A written size is the array's: a list of another length is refused, and the reads count on
        // the written size.
        {"array initialiser of another length", fn("f()", {"a: int[5] = [1, 2]", "Return a[2]"}),
         {"array initialization list size mismatch: expected 5 elements, got 2 for array 'a'"}},
        {"array without a written size takes the initialiser's length", fn("f()", {"a: int[] = [1, 2]", "Return a[2]"}),
         {"index '2' of array 'a' is 2, outside its 2 elements"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectErrors(c.source, c.errors);
    }
}

// A variable declared with a literal lives in the fixed area until it is given a value the script
// computes; from then on it is a stack value, checked like any other. A value that stays compile-time
// (a literal, arithmetic over number literals, another compile-time variable) keeps it unchecked.
TEST_F(PreAnalysisRulesTest, ALiteralVariableGivenAStackValueIsTracked) {
    struct Case {
        const char* name;
        std::string source;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {"a computed value read after it was consumed",
         fn("f(x: int)", {"k: int = 5", "k = k + x", "NumEqualVerify(k, 7)", "Return k == 5"}), {kTwice("k")}},
        {"a computed value read once", fn("f(x: int)", {"k: int = 5", "k = k + x", "Return k == 7"}), {}},
        {"another literal", fn("f(x: int)", {"k: int = 5", "k = 6", "Return k + k + x"}), {}},
        {"arithmetic over number literals", fn("f(x: int)", {"k: int = 5", "k = 2 + 3 * 4", "Return k + k + x"}),
         {}},
        {"a compile-time variable", fn("f(x: int)", {"j: int = 2", "k: int = 5", "k = j", "Return k + k + x"}),
         {}},
        {"another variable", fn("f(x: int, y: int)", {"k: int = 5", "k = y", "Return k + k + x"}), {kTwice("k")}},
        {"arithmetic over a compile-time variable", fn("f(x: int)", {"k: int = 5", "k = k * 2", "Return k + k + x"}),
         {}},
        {"destructuring", fn("f(x: hex)", {"k: int = 5", "{k, r} = Split(x, 1)", "Return Cat(k, k)"}),
         {kTwice("k")}},
        {"a loop", fn("f(xs: int[3])", {"total: int = 0", "for i in Range(3):", "    total = total + xs[i]",
                                       "NumEqualVerify(total <= 100, 1)", "Return total >= 50"}),
         {kTwice("total")}},
        {"the loop variable stays compile-time", fn("f(x: int)", {"for i in Range(2):", "    x = x + i + i"}), {}},
        // After the if it is one stack value, whichever branch ran: read once, not twice.
        {"given in both branches, a stack value after the if",
         fn("f(x: int, c: int)", {"k: int = 5", "if c:", "    k = k + x", "else:", "    k = k * x", "Return k"}),
         {}},
        {"given in both branches and read twice after the if",
         fn("f(x: int, c: int)",
            {"k: int = 5", "if c:", "    k = k + x", "else:", "    k = k * x", "NumEqualVerify(k, 1)", "Return k"}),
         {kTwice("k")}},
        {"given in one branch", fn("f(x: int, c: int)", {"k: int = 5", "if c:", "    k = k + x", "else:",
                                                         "    NumEqualVerify(x, 1)", "Return k"}),
         {}},
        {"given in the else branch", fn("f(x: int, c: int)", {"k: int = 5", "if c:", "    NumEqualVerify(x, 1)",
                                                              "else:", "    k = k + x", "Return k"}),
         {}},
        {"given different literals by the branches, read twice after the if",
         fn("f(x: int, c: int)", {"k: int = 5", "if c:", "    k = 6", "else:", "    k = 7", "Return k + k + x"}),
         {kTwice("k")}},
        {"a literal in one branch, the start value on the other path",
         fn("f(x: int, c: int)",
            {"k: int = 5", "if c:", "    k = 6", "else:", "    NumEqualVerify(x, 1)", "Return k + k"}),
         {kTwice("k")}},
        {"given a computed value, moved in the branch: gone after the if",
         fn("f(x: int, c: int)", {"k: int = 5", "if c:", "    k = k + x", "    NumEqualVerify(k, 1)", "else:",
                                  "    NumEqualVerify(x, 1)", "Return k"}),
         {kTwice("k")}},
        {"given in a branch that ends the script",
         fn("f(x: int, c: int)", {"k: int = 5", "if c:", "    k = k + x", "    Return 1", "else:",
                                  "    NumEqualVerify(x, 1)", "Return k"}),
         {}},
        {"the same literal in both branches stays compile-time",
         fn("f(x: int, c: int)", {"k: int = 5", "if c:", "    k = 6", "else:", "    k = 2 * 3", "Return k + k + x"}),
         {}},
        // Computed from its parameter alone, k is wrong to read twice only where a call binds that to a
        // stack value; where the call passes a constant, so is k.
        {"in an inlined helper called with a stack value",
         fn("_g(a: int)", {"k: auto = 5", "k = k + a", "NumEqualVerify(k, 7)", "return k"}) +
             "    def f(x: int):\n        Return _g(x)\n",
         {kTwice("k")}},
        {"in an inlined helper called with a constant",
         fn("_g(a: int)", {"k: auto = 5", "k = k + a", "NumEqualVerify(k, 7)", "return k"}) +
             "    def f(x: int):\n        c: auto = 2\n        NumEqualVerify(x, 1)\n        Return _g(c)\n",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectErrors(c.source, c.errors);
    }

    // Given a stack value and never read again, it is an unused stack value like any other.
    EXPECT_TRUE(analyze(fn("f(x: int)", {"k: int = 5", "k = k + x"})));
    EXPECT_EQ(warnings(), std::vector<std::string>{"Variable 'k' declared but not used"});
    ASSERT_NE(var("k"), nullptr);
    EXPECT_EQ(var("k")->kind, VariableKind::StackVariable);
    EXPECT_TRUE(analyze(fn("f(x: int)", {"k: int = 5", "k = 6", "Return x"})));
    EXPECT_EQ(warnings(), std::vector<std::string>{});
    EXPECT_EQ(var("k")->kind, VariableKind::LiteralValue);
}

// A branch that always ends the script (Return, an if whose branches both end it, a call of a helper
// whose body ends it) consumes nothing for the code after the if: that code goes on from the other
// branch, whichever of the two ends.
TEST_F(PreAnalysisRulesTest, ABranchThatEndsTheScriptConsumesNothingAfterIt) {
    const std::string helpers =
        "    def _end(x: int):\n"
        "        Return x == 9\n"
        "    def _outer(x: int):\n"
        "        NumEqualVerify(1, 1)\n"
        "        _end(x)\n"
        "    def _maybe(x: int, y: int):\n"
        "        if y > 0:\n"
        "            Return x == 1\n"
        "        else:\n"
        "            NumEqualVerify(x, 2)\n"
        "    def _p(x: int):\n"
        "        _q(x)\n"
        "    def _q(x: int):\n"
        "        _p(x)\n";
    const auto contract = [&](const std::vector<std::string>& body, const std::string& after = "") {
        std::string text = "Contract C:\n" + helpers + "    def f(a: int, c: int, d: int):\n";
        for (const std::string& line : body) text += "        " + line + "\n";
        return text + after;
    };
    const std::vector<std::string> goOn = {"    NumEqualVerify(1, 1)"};
    const auto branches = [](const std::vector<std::string>& thenBranch, const std::vector<std::string>& elseBranch,
                             const std::vector<std::string>& after) {
        std::vector<std::string> lines = {"if c > 0:"};
        lines.insert(lines.end(), thenBranch.begin(), thenBranch.end());
        lines.push_back("else:");
        lines.insert(lines.end(), elseBranch.begin(), elseBranch.end());
        lines.insert(lines.end(), after.begin(), after.end());
        return lines;
    };
    const std::vector<std::string> readA = {"Return a == 4"};
    struct Case {
        const char* name;
        std::string source;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {"the then-branch returns", contract(branches({"    Return a == 3"}, goOn, readA)), {}},
        {"the else-branch returns", contract(branches(goOn, {"    Return a == 3"}, readA)), {}},
        {"the then-branch ends in an if whose branches both return",
         contract(branches({"    if d > 0:", "        Return a == 1", "    else:", "        Return a == 2"}, goOn,
                           readA)),
         {}},
        {"the else-branch ends in an if whose branches both end",
         contract(branches(goOn, {"    if d > 0:", "        _end(a)", "    else:", "        Return a == 2"}, readA)),
         {}},
        {"the then-branch calls a helper that ends the script", contract(branches({"    _end(a)"}, goOn, readA)), {}},
        {"the else-branch calls a helper that ends it through another",
         contract(branches(goOn, {"    _outer(a)"}, readA)), {}},
        {"the ending call stands in a declaration", contract(branches({"    v: auto = _end(a) + 1"}, goOn, readA)),
         {}},
        {"the helper is defined after the function",
         contract(branches({"    _later(a)"}, goOn, readA), "    def _later(x: int):\n        Return x == 5\n"),
         {}},
        {"a name the going branch declares is there after the if",
         contract(branches({"    Return a == 3"}, {"    v: auto = a"}, {"Return v == 4"})), {}},
        {"what the going branch moves stays moved", contract(branches({"    Return d == 3"}, {"    v: auto = a"}, readA)),
         {kTwice("a")}},
        {"a nested if that ends on one path only", contract(branches({"    if d > 0:", "        Return a == 1",
                                                                      "    else:", "        x = a"},
                                                                     goOn, readA)),
         {kTwice("a")}},
        {"a helper that ends on one path only", contract(branches({"    _maybe(a, d)"}, goOn, readA)),
         {kTwice("a")}},
        {"helpers that call each other", contract(branches({"    _p(a)"}, goOn, readA)), {kTwice("a")}},
        {"a lowercase return ends nothing", contract(branches({"    return a"}, goOn, readA)), {kTwice("a")}},
        {"both branches go on", contract(branches({"    x = a"}, goOn, readA)), {kTwice("a")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectErrors(c.source, c.errors);
    }

    // A value read only on the path that ended the script was used: no unused-variable warning for it,
    // unless it was given a new value the going path never reads.
    EXPECT_TRUE(analyze(contract(branches({"    Return a == 3"}, goOn, {"Return d == 4"}))));
    EXPECT_EQ(warnings(), std::vector<std::string>{});
    EXPECT_TRUE(analyze(contract(branches(goOn, {"    _end(a)"}, {"a = d", "Return 1"}))));
    EXPECT_EQ(warnings(), std::vector<std::string>{"Variable 'a' declared but not used"});
    EXPECT_TRUE(analyze(contract({"NumEqualVerify(c, 1)", "Return d"})));
    EXPECT_EQ(warnings(), std::vector<std::string>{"Variable 'a' declared but not used"});
}

// An if whose condition has its value while compiling is its kept branch: the other never runs and
// moves nothing, the condition moves nothing, and what the kept branch gives outer names they hold
// after it. The branch of each run is written into the if, one run per value of the loops around it.
TEST_F(PreAnalysisRulesTest, ADecidedIfIsItsKeptBranch) {
    const auto f = [](const std::vector<std::string>& body) { return fn("f(a: int, b: int, c: int)", body); };
    struct Case {
        const char* name;
        std::vector<std::string> body;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {"literal arithmetic keeps the else-branch",
         {"if 2 < 1:", "    NumEqualVerify(a, 1)", "else:", "    NumEqualVerify(b, 1)", "Return a == c"}, {}},
        {"the same if on data moves a on one path",
         {"if c > 1:", "    NumEqualVerify(a, 1)", "else:", "    NumEqualVerify(b, 1)", "Return a == 3"},
         {kTwice("a")}},
        {"what the kept branch moves stays moved",
         {"if 1 < 2:", "    NumEqualVerify(a, 1)", "else:", "    NumEqualVerify(b, 1)", "Return a == c"},
         {kTwice("a")}},
        {"a local written twice decides",
         {"k: int = 0", "k = 2", "if k == 2:", "    NumEqualVerify(b, 1)", "else:", "    NumEqualVerify(a, 1)",
          "Return a == c"},
         {}},
        {"an element holding a constant decides",
         {"xs: int[2] = [a, b]", "xs[1] = 5", "if xs[1]:", "    NumEqualVerify(c, 1)", "else:",
          "    NumEqualVerify(xs[0], 1)", "Return xs[0] == xs[1]"},
         {}},
        {"the loop variable decides each run",
         {"for i in Range(3):", "    if i == 1:", "        NumEqualVerify(a, 1)", "    else:",
          "        NumEqualVerify(i, 1)", "Return b == c"},
         {}},
        {"a loop variable that decides two runs alike",
         {"for i in Range(3):", "    if i >= 1:", "        NumEqualVerify(a, 1)", "    else:",
          "        NumEqualVerify(i, 1)", "Return b == c"},
         {kTwice("a")}},
        {"a constant given in the kept branch is read twice",
         {"k: int = 0", "if 1 == 1:", "    k = 7", "else:", "    k = a", "NumEqualVerify(k, 7)", "Return k == b"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectErrors(f(c.body), c.errors);
    }

    ASSERT_TRUE(analyze(f({"for i in Range(3):", "    if i == 1:", "        NumEqualVerify(a, 1)", "    else:",
                           "        NumEqualVerify(i, 1)", "if c > 0:", "    NumEqualVerify(b, 1)", "else:",
                           "    NumEqualVerify(b, 2)", "Return 1"})));
    auto& statements = dynamic_cast<FunctionNode&>(*root->members.front()).body->statements;
    const auto& inLoop = dynamic_cast<IfNode&>(*firstLoop()->body->statements.front());
    const std::map<std::vector<int64_t>, IfRun> loopRuns = {{{0}, IfRun::Else}, {{1}, IfRun::Then}, {{2}, IfRun::Else}};
    EXPECT_EQ(inLoop.runs, loopRuns);
    const std::map<std::vector<int64_t>, IfRun> dataRun = {{{}, IfRun::OnData}};
    EXPECT_EQ(dynamic_cast<IfNode&>(*statements[1]).runs, dataRun);
}

// A variable that only an inner if gives a value, on either of its paths and at any depth, keeps its
// slot on every enclosing path: each if lists it as read after it.
TEST_F(PreAnalysisRulesTest, AWriteInANestedBranchIsLiveAfterEveryEnclosingIf) {
    const auto nest = [](int depth, bool inElse, const std::string& write) {
        std::vector<std::string> lines;
        std::string pad;
        for (int level = 0; level < depth; ++level) {
            lines.push_back(pad + "if c.Clone() > " + std::to_string(level) + ":");
            if (inElse || level + 1 < depth) {
                lines.push_back(pad + "    NumEqualVerify(1, 1)");
                lines.push_back(pad + "else:");
            }
            pad += "    ";
        }
        lines.push_back(pad + write);
        if (!inElse) {
            pad.resize(pad.size() - 4);
            lines.push_back(pad + "else:");
            lines.push_back(pad + "    NumEqualVerify(1, 1)");
        }
        return lines;
    };
    struct Case {
        const char* name;
        int depth;
        bool inElse;
        std::string start, write;
    };
    const Case cases[] = {
        {"inner else", 2, true, "n: auto = w.Clone()", "n = n + 1"},
        {"inner then", 2, false, "n: auto = w.Clone()", "n = n + 1"},
        {"three deep, innermost else", 3, true, "n: auto = w.Clone()", "n = n * 2"},
        {"a literal start given another constant", 2, true, "n: int = 5", "n = 7"},
        {"a literal start given a stack value", 3, true, "n: int = 5", "n = w.Clone()"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> body = {c.start};
        for (const std::string& line : nest(c.depth, c.inElse, c.write)) body.push_back(line);
        body.push_back("Return n + w + c");
        ASSERT_TRUE(analyze(fn("f(c: int, w: int)", body))) << (errors().empty() ? "" : errors().front());
        const auto* function = dynamic_cast<FunctionNode*>(root->members.front().get());
        ASSERT_NE(function, nullptr);
        const StmtNode* statement = function->body->statements[1].get();
        for (int level = 0; level < c.depth; ++level) {
            const auto* branches = dynamic_cast<const IfNode*>(statement);
            ASSERT_NE(branches, nullptr);
            EXPECT_EQ(branches->liveAfterBranches, std::vector<std::string>{"n"}) << "level " << level;
            const StmtNode* inner = level + 1 < c.depth || c.inElse ? branches->elseBranch.get()
                                                                    : branches->thenBranch.get();
            statement = static_cast<const BlockNode*>(inner)->statements.front().get();
        }
    }
}

// A part moved before an if (by the condition, into a name, with Move, with its struct into a helper)
// and written again on every path holds the new value after it; written on one path only, its read
// after the if is refused as consumed, and the rest of its struct stays readable.
TEST_F(PreAnalysisRulesTest, APartMovedBeforeAnIfHoldsWhatEveryPathWrites) {
    const std::string head =
        "Contract C:\n    Struct P:\n        x: int\n        y: int\n"
        "    def _sum(v: P) -> int:\n        r: auto = v.x + v.y\n        return r\n"
        "    def f(p: P, xs: int[2], k: int):\n";
    const std::string fieldConsumed = "Field 'p.x' has been consumed and cannot be used again";
    const std::string elementConsumed = "Array element 'xs[0]' has been consumed";
    struct Case {
        const char* name;
        std::vector<std::string> body;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {"by the condition, both paths",
         {"if p.x > 0:", "    p.x = 1", "else:", "    p.x = 2", "Return p.x + p.y + xs[0] + xs[1] + k"}, {}},
        {"by the condition, one path",
         {"if p.x > 0:", "    p.x = 1", "else:", "    NumEqualVerify(1, 1)", "Return p.x + p.y + xs[0] + xs[1] + k"},
         {fieldConsumed}},
        {"an element by the condition, one inner path",
         {"if xs[0] > 0:", "    xs[0] = 1", "else:", "    if k.Clone() > 1:", "        xs[0] = 2", "    else:",
          "        NumEqualVerify(1, 1)", "Return p.x + p.y + xs[0] + xs[1] + k"},
         {elementConsumed}},
        {"into a name, both paths",
         {"t: auto = p.x", "if k.Clone() > 0:", "    p.x = t + 1", "else:", "    p.x = t + 2",
          "Return p.x + p.y + xs[0] + xs[1] + k"},
         {}},
        {"with Move, both paths; the other field stays",
         {"t: auto = Move(p.x)", "if k.Clone() > 0:", "    p.x = t + 1", "else:", "    p.x = t + 2",
          "Return p.x + p.y + xs[0] + xs[1] + k"},
         {}},
        {"with Move, one path",
         {"t: auto = Move(p.x)", "if k.Clone() > 0:", "    p.x = t + 1", "else:", "    Delete(t)",
          "Return p.x + p.y + xs[0] + xs[1] + k"},
         {fieldConsumed}},
        {"moved in one branch, left alone in the other",
         {"if k.Clone() > 0:", "    t: auto = p.x", "    Delete(t)", "else:", "    NumEqualVerify(1, 1)",
          "Return p.x + p.y + xs[0] + xs[1] + k"},
         {fieldConsumed}},
        {"with its struct into a helper, both paths",
         {"t: auto = _sum(p)", "if k.Clone() > 0:", "    p.x = t + 1", "else:", "    p.x = t + 2",
          "Return p.x.Clone() + p.x + xs[0] + xs[1] + k"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectErrors(withBody(head, c.body), c.errors);
    }
}

TEST_F(PreAnalysisRulesTest, DeclaredArraySizes) {
    // A constant size is the element count; a size known only later is tracked as 10 elements.
    struct Case {
        const char* declaration;
        uint32_t count;
    };
    const Case cases[] = {
        {"a: int[3]", 3},
        {"a: int[12]", 12},
        {"a: int[4294967295]", 4294967295u},
        {"a: int[n]", 10},
        {"a: int[1 + 2]", 10},
        {"a: int[4294967296]", 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.declaration);
        analyze(fn("f(n: int)", {c.declaration, "Move(a[0])"}));
        ASSERT_NE(var("a"), nullptr);
        EXPECT_EQ(var("a")->elementCount, c.count);
        EXPECT_EQ(var("a")->consumedElements.size(), 1u);
    }
    EXPECT_FALSE(analyze(fn("f()", {"a: int[3]", "x = a[2]", "y = a[3]"})));
    EXPECT_EQ(errors(), std::vector<std::string>{"index '3' of array 'a' is 3, outside its 3 elements"});
    EXPECT_TRUE(analyze(fn("f()", {"a: int[12]", "x = a[11]"})));
    // The size expression is read.
    EXPECT_FALSE(analyze(fn("f(n: int)", {"a: int[n]", "x = a[9]", "y = a[10]"})));
    EXPECT_EQ(errors(), std::vector<std::string>{"Array element 'a[10]' has been consumed"});
    EXPECT_EQ(var("n")->state, VariableState::Used);
    EXPECT_EQ(var("a")->declaredAt.line, 3);
    EXPECT_EQ(var("a")->declaredAt.column, 9);
}

TEST_F(PreAnalysisRulesTest, BraceListsArrayLiteralsAndIndexedFields) {
    // Names read only inside a brace list or an array literal are used.
    EXPECT_TRUE(analyze(fn("f(a: int, b: int)", {"p: P = {a, b}"})));
    EXPECT_EQ(warnings(), std::vector<std::string>{"Variable 'p' declared but not used"});
    EXPECT_TRUE(analyze(fn("f(a: int, b: int)", {"v: int[2] = [a, b + 1]", "Return v[0]"})));
    EXPECT_TRUE(warnings().empty());

    // A second move or consume there is an error.
    EXPECT_FALSE(analyze(fn("f(a: int)", {"p: P = {a, a}"})));
    EXPECT_EQ(errors(), std::vector<std::string>{kTwice("a")});
    EXPECT_FALSE(analyze(fn("f(a: int)", {"p = {Sha256(a), Sha256(a)}"})));
    EXPECT_EQ(errors(), std::vector<std::string>{kConsumed("a")});

    // A field through an index reads the element and the index.
    EXPECT_TRUE(analyze(fn("f(ps: P[2])", {"Return ps[1].x"})));
    EXPECT_EQ(var("ps")->state, VariableState::Used);
    EXPECT_TRUE(warnings().empty());
    EXPECT_FALSE(analyze(fn("f(ps: P[2])", {"h = Move(ps[0])", "Return ps[0].x"})));
    EXPECT_EQ(errors(), std::vector<std::string>{"Array element 'ps[0]' has been consumed"});
    EXPECT_TRUE(analyze(fn("f(s: P[2], k: int)", {"Return s[k].x"})));
    EXPECT_EQ(var("k")->state, VariableState::Used);
    EXPECT_FALSE(analyze(fn("f(s: P, k: int)", {"Return s[k].x + k"})));
    EXPECT_EQ(errors(), std::vector<std::string>{kTwice("k")});

    // Index expressions of an assignment target are read.
    EXPECT_TRUE(analyze(fn("f(ps: P[2], k: int)", {"ps[k].x = 1"})));
    EXPECT_EQ(var("k")->state, VariableState::Used);
    EXPECT_FALSE(analyze(fn("f(a: int[2], k: int)", {"a[k] = 1", "Return k"})));
    EXPECT_EQ(errors(), std::vector<std::string>{kTwice("k")});

    // A computed receiver reads what its expression reads.
    EXPECT_FALSE(analyze(fn("f(a: int)", {"h = Sha256(a).Size()", "Return a"})));
    EXPECT_EQ(errors(), std::vector<std::string>{kConsumed("a")});
}

TEST_F(PreAnalysisRulesTest, WarningsOfTheWalk) {
    const std::string source =
        "Contract C:\n"
        "    def f(x: int, unused1: int):\n"
        "        Sha256(x)\n"
        "        _g(1)\n"
        "    def g(a: int, unused2: int, lit: int):\n"
        "        k = 5\n"
        "        a.Clone()\n";
    EXPECT_TRUE(analyze(source));
    // a is read only through its clone: used, though still on the stack.
    EXPECT_EQ(warnings(), (std::vector<std::string>{"Function 'Sha256' returns a value but the result is not used",
                                                    "Method 'Clone' returns a value but the result is not used",
                                                    "Variable 'lit' declared but not used",
                                                    "Variable 'unused2' declared but not used"}));
    EXPECT_EQ(var("a")->state, VariableState::Available);
    // The warning stands at the expression, since the statement has no position of its own.
    ASSERT_EQ(reports().size(), 4u);
    EXPECT_EQ(reports()[0].location.line, 3);
    EXPECT_EQ(reports()[0].location.column, 9);
    // Only the last function's table is checked; parameters stand at the function.
    EXPECT_EQ(reports()[3].location.line, 5);
    EXPECT_EQ(ErrorManager::getInstance().getErrorCount(), 0);
}

// .Clone() copies the value its receiver names: a field, element or element field that was moved away
// (whichever way) has none, while its siblings, a part written again since and a part holding a constant
// still have one.
TEST_F(PreAnalysisRulesTest, CloneChecksTheReceiversOwnPart) {
    const std::string structs =
        "Contract C:\n"
        "    Struct P:\n        x: int\n        y: int\n"
        "    Struct Q:\n        p: P\n        z: int\n"
        "    Struct R:\n        a: int[2]\n        b: int\n"
        "    def _g(s: int):\n        t: auto = s + 1\n        return t\n"
        "    def f(p: P, q: Q, r: R, xs: int[3], ps: P[2], a: int, k: int):\n";
    const auto moved = [](const std::string& part) {
        return "Field '" + part + "' has been consumed and cannot be cloned";
    };
    struct Case {
        const char* name;
        std::vector<std::string> body;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {"a field read into a name", {"v = p.x", "w = p.x.Clone()"}, {moved("p.x")}},
        {"an element read into a name", {"v = xs[1]", "w = xs[1].Clone()"}, {moved("xs[1]")}},
        {"a field of an element", {"v = ps[0].y", "w = ps[0].y.Clone()"}, {moved("ps[0].y")}},
        {"an element of an array field", {"v = r.a[1]", "w = r.a[1].Clone()"}, {moved("r.a[1]")}},
        {"a field of a nested struct moved whole", {"v = q.p", "w = q.p.x.Clone()"}, {moved("q.p.x")}},
        {"a field of a struct moved whole", {"v = p", "w = p.y.Clone()"}, {moved("p.y")}},
        {"a field passed to a helper", {"v = _g(p.x)", "w = p.x.Clone()"}, {moved("p.x")}},
        {"a field consumed by a hash", {"v = Sha256(p.x)", "w = p.x.Clone()"}, {moved("p.x")}},
        {"an element moved by Move", {"Move(xs[0])", "w = xs[0].Clone()"}, {moved("xs[0]")}},
        {"elements summed in a loop",
         {"for i in Range(3):", "    a = a + xs[i]", "w = xs[2].Clone()"},
         {moved("xs[2]")}},
        {"fields of elements summed in a loop",
         {"for i in Range(2):", "    a = a + ps[i].x", "w = ps[1].x.Clone()"},
         {moved("ps[1].x")}},
        {"a field moved in one branch",
         {"if k > 0:", "    NumEqualVerify(ps[1].x, 1)", "else:", "    NumEqualVerify(a, 1)", "w = ps[1].x.Clone()"},
         {moved("ps[1].x")}},
        {"a field moved in the other branch",
         {"if k > 0:", "    NumEqualVerify(a, 1)", "else:", "    v = p.y", "w = p.y.Clone()"},
         {moved("p.y")}},
        {"a field written, then moved with its struct", {"p.x = a", "v = p", "w = p.x.Clone()"}, {moved("p.x")}},
        {"an element a list writes from another",
         {"xs = [xs[0], 9, xs[1]]", "v = xs[2]", "w = xs[2].Clone()"},
         {moved("xs[2]")}},
        {"a whole variable used (its own message)",
         {"v = a", "w = a.Clone()"},
         {"variable 'a' has been consumed and cannot be cloned (move semantics violation)"}},
        {"a field copied into a slot, then read into a name", {"v = a", "v = p.x", "u = p.x", "w = p.x.Clone()"},
         {moved("p.x")}},
        {"a field copied on one path, moved on the other",
         {"v = a", "if k > 0:", "    v = p.y", "else:", "    NumEqualVerify(p.y, 1)", "w = p.y.Clone()"},
         {moved("p.y")}},
        {"a field given to a name without a value", {"v: int", "v = p.x", "w = p.x.Clone()"}, {moved("p.x")}},
        {"the field read after its element was copied whole", {"ps[1] = ps[0]", "v = ps[0].x", "w = ps[0].x.Clone()"},
         {moved("ps[0].x")}},
        {"a nested struct written whole into a struct variable", {"p = q.p", "w = q.p.x.Clone()"}, {moved("q.p.x")}},
        {"an element written whole into a struct variable", {"p = ps[1]", "w = ps[1].y.Clone()"}, {moved("ps[1].y")}},
        {"a leaf written into a leaf moved away", {"v = ps[1].x", "ps[1] = q.p", "w = q.p.x.Clone()"},
         {moved("q.p.x")}},
        {"a leaf written into a leaf holding a constant", {"ps[1].y = 4", "ps[1] = q.p", "w = q.p.y.Clone()"},
         {moved("q.p.y")}},
        {"an entry written into a field moved away", {"v = p.x", "p = {q.z, q.p.x}", "w = q.z.Clone()"},
         {moved("q.z")}},

        {"cloned before it is read", {"w = p.x.Clone()", "v = p.x"}, {}},
        {"a sibling field", {"v = p.x", "w = p.y.Clone()"}, {}},
        {"another element", {"v = xs[1]", "w = xs[0].Clone() + xs[2].Clone()"}, {}},
        {"another field of the element", {"v = ps[0].y", "w = ps[0].x.Clone() + ps[1].y.Clone()"}, {}},
        {"another element of the array field", {"v = r.a[1]", "w = r.a[0].Clone()"}, {}},
        {"the other field after a loop", {"for i in Range(2):", "    a = a + ps[i].x", "w = ps[0].y.Clone()"}, {}},
        {"a field written again", {"v = p.x", "p.x = a", "w = p.x.Clone()"}, {}},
        {"the struct written whole", {"v = p.x", "p = {a, k}", "w = p.x.Clone()"}, {}},
        {"a field written after a whole move", {"v = p", "p.y = a", "w = p.y.Clone()"}, {}},
        {"a nested field written after its struct moved", {"v = q.p", "q.p.x = a", "w = q.p.x.Clone()"}, {}},
        {"an element written again", {"v = xs[0]", "xs[0] = a", "w = xs[0].Clone()"}, {}},
        {"a field holding a constant", {"p.x = 5", "v = p.x", "w = p.x.Clone()"}, {}},
        {"a field given a constant by a list", {"p = {1, a}", "v = p.x", "w = p.x.Clone()"}, {}},
        {"an element given a constant", {"xs[2] = 7", "v = xs[2]", "w = xs[2].Clone()"}, {}},
        {"a field given the constant another held before the list",
         {"p.x = 5", "p = {p.y, p.x}", "v = p.y", "w = p.y.Clone()"},
         {}},
        {"written again in both branches",
         {"v = p.x", "if k > 0:", "    p.x = a", "else:", "    p.x = 3", "w = p.x.Clone()"},
         {}},
        {"moved only in a branch that ends the script",
         {"if k > 0:", "    v = p.x", "    Return v", "else:", "    NumEqualVerify(a, 1)", "w = p.x.Clone()"},
         {}},
        // A copy into a slot leaves the part in place.
        {"a field copied into a variable", {"v = a", "v = p.x", "w = p.x.Clone()", "u = p.x.Clone() + p.x"}, {}},
        {"an element copied into another", {"xs[2] = xs[0]", "w = xs[0].Clone() + xs[0]"}, {}},
        {"a field of an element copied into a field", {"p.x = ps[1].y", "w = ps[1].y.Clone()"}, {}},
        {"a nested field copied into an element", {"xs[1] = q.p.y", "w = q.p.y.Clone()"}, {}},
        {"a field copied on one path",
         {"v = a", "if k > 0:", "    v = p.y", "else:", "    NumEqualVerify(p.x, 1)", "w = p.y.Clone()"},
         {}},
        {"different fields copied on each path",
         {"v = a", "if k > 0:", "    v = p.y", "else:", "    v = p.x", "w = p.x.Clone() + p.y.Clone()"},
         {}},
        {"a field beside one read after its element was copied whole",
         {"ps[1] = ps[0]", "v = ps[0].x", "w = ps[0].y.Clone()"},
         {}},
        {"a field beside one written after its struct was copied", {"ps[1] = q.p", "q.p.x = a", "w = q.p.y.Clone()"},
         {}},
        {"a leaf copied beside one moved into a leaf without a slot",
         {"v = ps[1].x", "ps[1] = q.p", "w = q.p.y.Clone()"},
         {}},
        {"an entry copied into a field beside one moved away", {"v = p.x", "p = {q.z, q.p.x}", "w = q.p.x.Clone()"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectErrors(withBody(structs, c.body), c.errors);
    }
}

// Inside a helper the parameters are the caller's values, bound at each call; what the body moved of
// them is gone all the same, and a clone of it is refused as in a public function.
TEST_F(PreAnalysisRulesTest, CloneOfAHelpersParameterAfterItsUse) {
    const std::string used = "variable 's' has been consumed and cannot be cloned (move semantics violation)";
    struct Case {
        const char* name;
        const char* signature;
        std::vector<std::string> body;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {"used, then cloned", "_h(s: int)", {"t = s + 1", "u = s.Clone()", "return u"}, {used}},
        {"cloned, then used", "_h(s: int)", {"u = s.Clone()", "t = s + u", "return t"}, {}},
        {"used twice (checked at the call)", "_h(s: int)", {"t = s + s", "return t"}, {}},
        {"given a constant after its use", "_h(s: int)", {"t = s + 1", "s = 4", "u = s.Clone() + t", "return u"}, {}},
        {"given a stack value after its use",
         "_h(s: int, b: int)",
         {"t = s + 1", "s = b + t", "u = s.Clone()", "return u"},
         {}},
        {"moved in one branch",
         "_h(s: int, c: int)",
         {"if c > 0:", "    NumEqualVerify(s, 1)", "else:", "    NumEqualVerify(c, 2)", "u = s.Clone()", "return u"},
         {used}},
        {"a field of a struct parameter", "_h(s: P)", {"t = s.x", "u = s.x.Clone()", "return u"},
         {"Field 's.x' has been consumed and cannot be cloned"}},
        {"a field copied into a local", "_h(s: P, b: int)", {"t = b", "t = s.x", "u = s.x.Clone() + t", "return u"},
         {}},
        // Written, a parameter still standing for its argument gives it up: the value moves into it.
        {"a field given to a parameter", "_h(s: P, b: int)", {"b = s.x", "u = s.x.Clone() + b", "return u"},
         {"Field 's.x' has been consumed and cannot be cloned"}},
        {"a field copied into a parameter holding a value of its own",
         "_h(s: P, b: int)",
         {"b = b + 1", "b = s.x", "u = s.x.Clone() + b", "return u"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectErrors(withBody("Contract C:\n    Struct P:\n        x: int\n        y: int\n    def " +
                             std::string(c.signature) + ":\n", c.body), c.errors);
    }
}

// A value read without being moved (through its clone, field by field, element by element, or by an
// element chosen at run time) is used, not "declared but not used"; its state for the move rules stays.
TEST_F(PreAnalysisRulesTest, ReadsThatMoveNothingAreUses) {
    struct Case {
        const char* name;
        std::vector<std::string> body;
        std::vector<std::string> unused;
    };
    const Case cases[] = {
        {"read only through its clone", {"NumEqualVerify(a.Clone() > 0, 1)"}, {"k", "p", "ps", "xs"}},
        {"fields read", {"Return p.x + p.y"}, {"a", "k", "ps", "xs"}},
        {"a field cloned", {"Return p.y.Clone()"}, {"a", "k", "ps", "xs"}},
        {"an element read", {"Return xs[1]"}, {"a", "k", "p", "ps"}},
        {"an element chosen at run time, cloned", {"Return ps[k].x.Clone()"}, {"a", "p", "xs"}},
        {"a field only written", {"p.x = 1", "Return a"}, {"k", "p", "ps", "xs"}},
        {"cloned only on a path that ends the script",
         {"if k > 0:", "    Return a.Clone()", "else:", "    Return 1"},
         {"p", "ps", "xs"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(analyze(withBody("Contract C:\n    Struct P:\n        x: int\n        y: int\n"
                                     "    def f(a: int, p: P, xs: int[2], ps: P[2], k: int):\n",
                                     c.body)));
        std::vector<std::string> expected;
        for (const std::string& name : c.unused) expected.push_back("Variable '" + name + "' declared but not used");
        EXPECT_EQ(warnings(), expected);
    }
    // The clone moved nothing: a is still there to be used once.
    EXPECT_TRUE(analyze(fn("f(a: int)", {"NumEqualVerify(a.Clone() > 0, 1)", "Return a"})));
    EXPECT_TRUE(warnings().empty());
    EXPECT_FALSE(analyze(fn("f(a: int)", {"NumEqualVerify(a.Clone() > 0, 1)", "Return a + a"})));
}

TEST_F(PreAnalysisRulesTest, StructDefinitionsFeedStackSizes) {
    const std::string source =
        "Contract C:\n"
        "    Struct Q:\n"
        "        a: int\n"
        "        b: int[3]\n"
        "    Struct P:\n"
        "        q: Q\n"
        "        h: hex\n"
        "    def f(ps: P[2], qs: Q[1], later: L[2]):\n"
        "        Return ps[0].h + qs[0].a + later[1].z\n"
        "    Struct L:\n"
        "        z: int\n";
    EXPECT_TRUE(analyze(source));
    EXPECT_EQ(var("ps")->elementStackSize, 3u);  // Q counts int and "int[3]" as one each
    EXPECT_EQ(var("qs")->elementStackSize, 2u);
    EXPECT_EQ(var("later")->elementStackSize, 1u);  // defined after its use
    EXPECT_TRUE(contains(logText(), "Unknown type 'int[3]', defaulting to 1 stack level"));
    EXPECT_TRUE(contains(logText(), "Stored struct definition: P with 2 fields"));
}

// ---------------------------------------------------------------------------------------------
// Reads of what was moved away, at the read and in the source's words

// A field, element or element field is moved by a read, as a whole variable is: read again, it is
// refused at the second read. A part copied into slots another value had, one holding a constant, and
// the operand of Size stay where they are.
TEST_F(PreAnalysisRulesTest, APartMovedAwayIsNotReadAgain) {
    const std::string head =
        "Contract C:\n"
        "    Struct P:\n        x: int\n        h: hex\n"
        "    def f(p: P, q: P, xs: int[2], ys: int[2], ps: P[2], a: int, want: int):\n";
    const std::string element = "Array element 'xs[0]' has been consumed";
    struct Case {
        const char* name;
        std::vector<std::string> body;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {"a field read into a name, then read", {"v: auto = p.x", "NumEqualVerify(v, 1)", "Return p.x > want"},
         {kFieldMoved("p.x")}},
        {"an element read into a name, then read", {"v: auto = xs[0]", "NumEqualVerify(v, 1)", "Return xs[0] > 1"},
         {element}},
        {"a field of an element", {"v: auto = ps[0].x", "NumEqualVerify(v, 1)", "Return ps[0].x > 1"},
         {kFieldMoved("ps[0].x")}},
        {"a field moved by the condition, read in the branch",
         {"if p.x > want:", "    Return p.x == 3", "else:", "    Return a == 4"},
         {kFieldMoved("p.x")}},
        {"a field read on each pass of a loop", {"for i in Range(2):", "    a = a + p.x", "Return a"},
         {kFieldMoved("p.x")}},
        {"a field of a struct moved whole", {"v: auto = p", "Return p.x == v.x"}, {kFieldMoved("p.x")}},
        {"a field moved, then moved by Move", {"v: auto = p.x", "w: auto = Move(p.x)", "Return v == w"},
         {kFieldMoved("p.x")}},
        {"a variable used, then moved by Move", {"v: auto = a", "w: auto = Move(a)", "Return v == w"}, {kTwice("a")}},
        {"an element read, then its array moved whole", {"v: auto = xs[0]", "ys = xs", "Return ys[1] == v"},
         {kTwice("xs")}},
        // A part holding a constant has no slot to copy into: it takes the value's.
        {"a field into an element holding a constant", {"xs[1] = 3", "xs[1] = p.x", "Return p.x == xs[1]"},
         {kFieldMoved("p.x")}},
        {"a field into a field holding a constant", {"q.x = 3", "q.x = p.x", "Return p.x == q.x"},
         {kFieldMoved("p.x")}},
        {"a list entry into an element holding a constant",
         {"xs[1] = 3", "xs = [ys[1], p.x]", "Return p.x == xs[1]"}, {kFieldMoved("p.x")}},
        {"a field read into a name, then hashed", {"v: auto = p.h", "w: auto = Sha256(p.h)", "Return v == w"},
         {kFieldMoved("p.h")}},
        // A struct variable written whole takes the value's slots; a leaf of a part written whole goes
        // into a leaf with no slot the same way.
        {"an element written whole into a struct variable, then read", {"p = ps[1]", "Return ps[1].x == p.x"},
         {kFieldMoved("ps[1].x")}},
        {"a leaf written into a leaf moved away, then read",
         {"v: auto = ps[1].x", "ps[1] = ps[0]", "Return ps[0].x == v"}, {kFieldMoved("ps[0].x")}},

        {"the other field", {"v: auto = p.x", "Return Size(p.h) == v"}, {}},
        {"another element", {"v: auto = xs[0]", "Return xs[1] == v"}, {}},
        {"a field written again", {"v: auto = p.x", "p.x = a", "Return p.x == v"}, {}},
        {"a field holding a constant", {"p.x = 5", "v: auto = p.x", "Return p.x == v"}, {}},
        {"an element holding a constant read, then its array moved whole",
         {"xs[0] = 8", "v: auto = xs[0]", "ys = xs", "Return ys[0] == v"}, {}},
        {"a field copied into another", {"q.x = p.x", "Return p.x == q.x"}, {}},
        {"an element copied into another", {"xs[1] = xs[0]", "Return xs[0] == xs[1]"}, {}},
        {"an element of a struct array copied whole", {"ps[1] = ps[0]", "Return ps[0].x == ps[1].x"}, {}},
        {"elements copied by an array literal", {"xs = [ys[0], ys[1]]", "Return ys[0] == xs[0]"}, {}},
        {"a field into an element given one constant in both branches of an if, which gives it a slot",
         {"xs[1] = 5", "if a.Clone() > 0:", "    xs[1] = 3", "else:", "    xs[1] = 3", "xs[1] = p.x",
          "Return p.x == xs[1]"},
         {}},
        {"an entry into an element with a slot, beside one holding a constant",
         {"xs[1] = 3", "xs = [p.x, ys[0]]", "Return p.x == xs[0]"}, {}},
        {"fields copied by a list", {"p = {q.x, q.h}", "Return q.x == p.x"}, {}},
        {"a field beside one read after its element was copied whole",
         {"ps[1] = ps[0]", "v: auto = ps[0].x", "Return ps[0].h == ps[1].h"}, {}},
        {"a leaf copied beside one moved into a leaf without a slot",
         {"v: auto = ps[1].x", "ps[1] = ps[0]", "Return ps[0].h == ps[1].h"}, {}},
        {"a field sized", {"n: auto = Size(p.h)", "Return Size(p.h) == n"}, {}},
        {"an element sized", {"n: auto = Size(ps[1].h)", "Return Size(ps[1].h) == n"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectErrors(withBody(head, c.body), c.errors);
    }
    // The error stands at the second read.
    analyze(head + "        v: auto = p.x\n        NumEqualVerify(v, 1)\n        Return p.x > want\n");
    std::vector<SourceLocation> at;
    for (const auto& record : ErrorManager::getInstance().getRecords()) {
        if (record.severity == ErrorSeverity::Error) at.push_back(record.location);
    }
    ASSERT_EQ(at.size(), 1u);
    EXPECT_EQ(at[0].line, 8);
    EXPECT_EQ(at[0].column, 18);
}

// A helper's body is analysed once, its parameters taken as the caller's values; what is wrong only for
// a value on the stack (a parameter read twice, a field read after a move) is reported at the read in
// the helper when some call passes a stack value, and not for a value known while compiling. A field
// the helper reads that the caller moved before the call is reported at the call's argument.
TEST_F(PreAnalysisRulesTest, AHelpersParametersAreCheckedAtItsCalls) {
    const std::string structs = "Contract C:\n    Struct P:\n        a: int\n        b: int\n";
    const std::string condition =
        "    def _h(a: int) -> int:\n        r: auto = 0\n        if a > 5:\n            r = a + 1\n"
        "        else:\n            r = 2\n        return r\n";
    const std::string twoFields = "    def _s(p: P) -> int:\n        r: auto = p.a + p.b\n        return r\n";
    const std::string otherField = "    def _s(p: P) -> int:\n        r: auto = p.b + 1\n        return r\n";
    const std::string fieldTwice = "    def _s(p: P) -> int:\n        r: auto = p.a\n        t: auto = p.a + r\n"
                                   "        return t\n";
    const std::string passedOn = "    def _t(q: P) -> int:\n        r: auto = _s(q)\n        return r\n";
    const std::string movedThenPassedOn =
        "    def _t(q: P) -> int:\n        x: auto = q.a\n        r: auto = _s(q) + x\n        return r\n";
    const std::string chain = "    def _g(b: int) -> int:\n        r: auto = _h(b)\n        return r\n";
    const std::string doubled = "    def _h(a: int) -> int:\n        r: auto = a + a\n        return r\n";
    struct Case {
        const char* name;
        std::string helpers;
        std::string signature;
        std::vector<std::string> body;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {"a parameter moved by the condition and read in the branch", condition, "f(a: int, want: int)",
         {"Return NumEqual(_h(a), want)"}, {kTwice("a")}},
        {"the same with a value known while compiling", condition, "f(want: int)",
         {"k: auto = 7", "Return NumEqual(_h(k), want)"}, {}},
        {"the same, never called", condition, "f(want: int)", {"Return want"}, {}},
        {"a parameter read twice, passed on by another helper", doubled + chain, "f(x: int, want: int)",
         {"Return NumEqual(_g(x), want)"}, {kTwice("a")}},
        {"the same with a constant", doubled + chain, "f(want: int)", {"k: auto = 3", "Return NumEqual(_g(k), want)"},
         {}},
        {"a parameter read on each pass of a loop",
         "    def _h(a: int) -> int:\n        r: auto = 0\n        for i in Range(2):\n            r = r + a\n"
         "        return r\n",
         "f(x: int, want: int)", {"Return NumEqual(_h(x), want)"}, {kTwice("a")}},
        {"a parameter hashed, then read",
         "    def _h(a: int) -> int:\n        r: auto = Sha256(a)\n        t: auto = a\n        return r\n",
         "f(x: int, want: int)", {"Return NumEqual(_h(x), want)"}, {kConsumed("a")}},
        {"a computed argument", doubled, "f(x: int, want: int)", {"Return NumEqual(_h(x + 1), want)"}, {kTwice("a")}},
        {"a field of a parameter read twice", fieldTwice, "f(p: P, want: int)", {"Return NumEqual(_s(p), want)"},
         {kFieldMoved("p.a")}},
        {"the same with fields known while compiling", fieldTwice, "f(want: int)",
         {"p: P = {1, 2}", "Return NumEqual(_s(p), want)"}, {}},
        {"a field moved before the struct is passed", twoFields, "f(p: P, want: int)",
         {"x: auto = p.a", "NumEqualVerify(x, want.Clone())", "Return NumEqual(_s(p), want)"}, {kFieldMoved("p.a")}},
        {"the field a helper reads through another", twoFields + passedOn, "f(p: P, want: int)",
         {"x: auto = p.a", "NumEqualVerify(x, want.Clone())", "Return NumEqual(_t(p), want)"}, {kFieldMoved("p.a")}},
        {"a helper moving a field before passing its struct on", twoFields + movedThenPassedOn, "f(p: P, want: int)",
         {"Return NumEqual(_t(p), want)"}, {kFieldMoved("q.a")}},
        {"a helper that reads only the other field", otherField, "f(p: P, want: int)",
         {"x: auto = p.a", "NumEqualVerify(x, want.Clone())", "Return NumEqual(_s(p), want)"}, {}},
        {"a field written again before the call", twoFields, "f(p: P, want: int)",
         {"x: auto = p.a", "p.a = x + 1", "Return NumEqual(_s(p), want)"}, {}},
        {"a struct deleted after a field moved", "", "f(p: P, want: int)",
         {"x: auto = p.a", "Delete(p)", "Return NumEqual(x, want)"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectErrors(withBody(structs + c.helpers + "    def " + c.signature + ":\n", c.body), c.errors);
    }

    // Reported at the read in the helper, and at the argument of the call for a field moved before it.
    const auto firstAt = [&](const std::string& source, int line, int column) {
        analyze(source);
        const auto& records = ErrorManager::getInstance().getRecords();
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records[0].location.line, line);
        EXPECT_EQ(records[0].location.column, column);
    };
    firstAt(structs + condition + "    def f(a: int, want: int):\n        Return NumEqual(_h(a), want)\n", 8, 17);
    firstAt(structs + twoFields +
                "    def f(p: P, want: int):\n        x: auto = p.a\n        NumEqualVerify(x, want.Clone())\n"
                "        Return NumEqual(_s(p), want)\n",
            11, 28);
}

// A variable declared in a branch of an if belongs to that branch: read after the if, it is refused at
// the read, whatever it was given and in whichever branch. A constant that every path going on leaves
// the same is still that constant, and a name the path going on beside an ending branch gave a value
// from before the if takes over that value's slot.
TEST_F(PreAnalysisRulesTest, ANameDeclaredInABranchIsGoneAfterItsIf) {
    const std::string head =
        "Contract C:\n"
        "    Struct P:\n        x: int\n        y: int\n"
        "    def f(a: int, b: int, c: int, want: int):\n";
    const std::string helper =
        "    def _h(a: int, b: int) -> int:\n"
        "        if a > 5:\n            x: auto = b + 1\n        else:\n            x: auto = b + 2\n"
        "        r: auto = x + 1\n        return r\n";
    const std::string loop = "variable 'x' is declared in the body of a for loop, which cannot declare variables";
    struct Case {
        const char* name;
        std::vector<std::string> body;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {"a stack value in both branches",
         {"if a > 5:", "    x: auto = b + 1", "else:", "    x: auto = b + 2", "Return NumEqual(x, want)"},
         {kInBranch("x")}},
        {"different constants", {"if a > 5:", "    x: auto = 1", "else:", "    x: auto = 2", "Return NumEqual(x, want)"},
         {kInBranch("x")}},
        {"the then-branch only", {"if a > 5:", "    x: auto = b + 1", "else:", "    NumEqualVerify(b, 2)",
                                  "Return NumEqual(x, want)"},
         {kInBranch("x")}},
        {"the else-branch only", {"if a > 5:", "    NumEqualVerify(b, 2)", "else:", "    x: auto = 1",
                                  "Return NumEqual(x, want)"},
         {kInBranch("x")}},
        {"a nested if", {"if a > 5:", "    if c > 1:", "        x: auto = b + 1", "    else:", "        x: auto = 3",
                         "    NumEqualVerify(x, want)", "else:", "    NumEqualVerify(b, want)", "Return 1"},
         {kInBranch("x")}},
        {"cloned after the if", {"if a > 5:", "    x: auto = b + 1", "else:", "    x: auto = b + 2",
                                 "Return NumEqual(x.Clone(), want)"},
         {kInBranch("x")}},
        {"in an if in a loop body",
         {"for i in Range(2):", "    if a.Clone() > i:", "        NumEqualVerify(b.Clone(), i)", "    else:",
          "        x: auto = 1", "    NumEqualVerify(x, i)", "Return NumEqual(a + b, want)"},
         {kInBranch("x")}},
        {"a decided if", {"k: auto = 1", "if k > 0:", "    x: auto = b + 1", "else:", "    x: auto = b + 2",
                          "Return NumEqual(x, a)"},
         {kInBranch("x")}},
        {"beside an ending branch, computed", {"if a > 5:", "    Return NumEqual(b, 2)", "else:", "    x: auto = b + 1",
                                               "Return NumEqual(x, want)"},
         {kInBranch("x")}},
        {"the parts of a struct that are no constants",
         {"if a > 5:", "    p: P = {1, b}", "else:", "    p: P = {1, b}", "Return NumEqual(p.y, want)"},
         {kInBranch("p")}},

        {"the same constant in both branches",
         {"if a > 5:", "    x: auto = 1", "else:", "    x: auto = 1", "Return NumEqual(x + b, want)"}, {}},
        {"a constant of a decided if", {"k: auto = 1", "if k > 0:", "    x: auto = 4", "else:", "    x: auto = 5",
                                        "Return NumEqual(x + b, want)"},
         {}},
        {"a constant beside an ending branch",
         {"if a > 5:", "    Return NumEqual(b, 2)", "else:", "    x: auto = 1", "Return NumEqual(x + b, want)"}, {}},
        {"beside an ending branch, taking over a value from before",
         {"if c > 0:", "    Return NumEqual(b, 2)", "else:", "    x: auto = a", "Return NumEqual(x + b, want)"}, {}},
        {"the parts of a struct that are the same constant",
         {"if a > 5:", "    p: P = {1, b}", "else:", "    p: P = {1, b}", "Return NumEqual(p.x, want)"}, {}},
        {"declared before the if", {"x: auto = 0", "if a > 5:", "    x = b + 1", "else:", "    x = b + 2",
                                    "Return NumEqual(x, want)"},
         {}},
        {"declared again after the if", {"if a > 5:", "    x: auto = b + 1", "    NumEqualVerify(x, want.Clone())",
                                         "else:", "    NumEqualVerify(b, want.Clone())", "x: auto = want + 7",
                                         "Return NumEqual(x, 7)"},
         {}},
        {"given a value after the if", {"if a > 5:", "    x: auto = b + 1", "    NumEqualVerify(x, want.Clone())",
                                        "else:", "    NumEqualVerify(b, want.Clone())", "x = 7",
                                        "Return NumEqual(x, want)"},
         {}},
        // As before: the then-branch's declaration met again by the loop's next pass is the loop's error.
        {"declared in a then-branch in a loop body",
         {"for i in Range(2):", "    if a.Clone() > i:", "        x: auto = b.Clone() + 1",
          "        NumEqualVerify(x, want.Clone())", "    else:", "        NumEqualVerify(a.Clone(), i)",
          "Return NumEqual(b, want)"},
         {loop}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectErrors(withBody(head, c.body), c.errors);
    }
    // In a helper too, called or not.
    EXPECT_FALSE(analyze(head + "        Return want\n" + helper));
    EXPECT_EQ(errors(), std::vector<std::string>{kInBranch("x")});
    // At the read, with the way out as its hint.
    analyze(head + "        if a > 5:\n            x: auto = b + 1\n        else:\n            x: auto = 2\n"
                   "        Return NumEqual(x, want)\n");
    const ErrorInfo* read = nullptr;
    for (const auto& record : ErrorManager::getInstance().getRecords()) {
        if (record.severity == ErrorSeverity::Error && read == nullptr) read = &record;
    }
    ASSERT_NE(read, nullptr);
    const ErrorInfo& error = *read;
    EXPECT_EQ(error.location.line, 10);
    EXPECT_EQ(error.location.column, 25);
    EXPECT_EQ(error.suggestion, "Declare it before the if and assign it in the branches");
}
