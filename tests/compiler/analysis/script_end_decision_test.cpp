// Whether a statement always ends the script: the forms that end it (Return, a block, an if whose
// branches both end it, a loop's first iteration, a helper whose body ends it, however deep), the
// forms that do not, helper circles, a helper replaced under its name, and the depth check.

#include "compiler/analysis/script_end_decision.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "compiler/analysis/constant_folder.h"
#include "lexer/frontend_fixture.h"
#include "parser/parser.h"
#include "parser/tree_text.h"

using frontendtest::lexTokens;

namespace {

class ScriptEndDecisionTest : public frontendtest::FrontEndTest {
protected:
    // Parses `helpers` (whole function definitions) and a function f with the given body lines.
    std::shared_ptr<ContractNode> parse(const std::string& helpers, const std::vector<std::string>& body) {
        std::string text = "Contract C:\n" + helpers + "    def f(a: int, b: int, c: int):\n";
        for (const std::string& line : body) text += "        " + line + "\n";
        Parser parser(lexTokens(text));
        return parser.parseContract();
    }

    static FunctionNode* function(ContractNode& contract, const std::string& name) {
        for (auto& member : contract.members) {
            auto* found = dynamic_cast<FunctionNode*>(member.get());
            if (found != nullptr && found->name == name) return found;
        }
        return nullptr;
    }
};

// _end ends the script; _maybe ends it on one path only; _chain ends it through _end; _keep keeps a value.
const char* const kHelpers =
    "    def _end(x: int):\n"
    "        Return x == 1\n"
    "    def _maybe(x: int, y: int):\n"
    "        if y > 0:\n"
    "            Return x == 1\n"
    "        else:\n"
    "            NumEqualVerify(x, 2)\n"
    "    def _chain(x: int):\n"
    "        NumEqualVerify(1, 1)\n"
    "        _end(x)\n"
    "    def _keep(x: int):\n"
    "        r: auto = x + 1\n"
    "        return r\n";

TEST_F(ScriptEndDecisionTest, WhichBodiesEndTheScript) {
    struct Case {
        const char* name;
        std::vector<std::string> body;
        bool ends;
    };
    const Case cases[] = {
        {"an uppercase Return", {"Return a"}, true},
        {"a lowercase return", {"return a"}, false},
        {"a Return before the last statement", {"Return a", "NumEqualVerify(b, 1)"}, false},
        {"no statement after a verify", {"NumEqualVerify(b, 1)"}, false},
        {"an if whose branches both end", {"if c:", "    Return a", "else:", "    Return b"}, true},
        {"an if whose then-branch alone ends", {"if c:", "    Return a", "else:", "    NumEqualVerify(b, 1)"},
         false},
        {"an if whose else-branch alone ends", {"if c:", "    NumEqualVerify(b, 1)", "else:", "    Return a"},
         false},
        {"an if without else", {"if c:", "    Return a"}, false},
        {"an if whose branches end through nested ifs",
         {"if c:", "    if b:", "        Return a", "    else:", "        Return b", "else:", "    _end(a)"}, true},
        {"a helper call as a statement", {"_end(a)"}, true},
        {"a helper call inside a declaration", {"v: auto = _end(a) + 1"}, true},
        {"a helper call inside an if condition", {"if _end(a):", "    x = 1", "else:", "    x = 2"}, true},
        {"a helper call inside a verify", {"NumEqualVerify(_end(a), 1)"}, true},
        {"a helper that ends on one path only", {"_maybe(a, b)"}, false},
        {"a helper that ends through another helper", {"_chain(a)"}, true},
        {"a helper that keeps a value", {"v: auto = _keep(a)"}, false},
        {"a name that is no helper", {"_missing(a)"}, false},
        {"an opcode function", {"NumEqualVerify(a, b)"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto contract = parse(kHelpers, c.body);
        ASSERT_TRUE(contract);
        ScriptEndDecision decision;
        decision.addHelpersOf(*contract);
        const FunctionNode* f = function(*contract, "f");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(decision.endsScript(f->body.get()), c.ends);
        // A statement in a block decides for the block only when it is the last.
        EXPECT_EQ(decision.endsScript(f->body->statements.back().get()), c.ends);
    }
    ScriptEndDecision decision;
    EXPECT_FALSE(decision.endsScript(nullptr));
}

// A loop ends the script when its body does and it has a first iteration.
TEST_F(ScriptEndDecisionTest, ALoopEndsItInItsFirstIteration) {
    const auto contract = parse("", {"for i in Range(1):", "    Return a"});
    ASSERT_TRUE(contract);
    auto* loop = dynamic_cast<ForNode*>(function(*contract, "f")->body->statements.front().get());
    ASSERT_NE(loop, nullptr);
    ScriptEndDecision decision;
    EXPECT_FALSE(decision.endsScript(loop)) << "no iteration values yet";
    loop->iterationValues = {0};
    EXPECT_TRUE(decision.endsScript(loop));
}

// Helpers are known only once recorded; one recorded under a name already known replaces it, and
// the answers given before are not reused.
TEST_F(ScriptEndDecisionTest, RecordedHelpersDecide) {
    const auto contract = parse(kHelpers + std::string("    def _other(x: int):\n        NumEqualVerify(x, 1)\n"),
                                {"_end(a)"});
    ASSERT_TRUE(contract);
    const StmtNode* call = function(*contract, "f")->body.get();
    ScriptEndDecision decision;
    EXPECT_FALSE(decision.endsScript(call));
    decision.addHelper(*function(*contract, "_end"));
    EXPECT_TRUE(decision.endsScript(call));
    // The function _other recorded as _end: a call of _end no longer ends the script.
    FunctionNode* other = function(*contract, "_other");
    other->name = "_end";
    decision.addHelper(*other);
    EXPECT_FALSE(decision.endsScript(call));
}

// Helpers that reach each other again never end the script by that path, and the examination stops.
TEST_F(ScriptEndDecisionTest, HelperCirclesEndNothing) {
    const std::string helpers =
        "    def _p(x: int):\n        _q(x)\n"
        "    def _q(x: int):\n        _p(x)\n"
        "    def _r(x: int):\n        if x > 0:\n            _r(x)\n        else:\n            Return x\n";
    for (const char* body : {"_p(a)", "_q(a)", "_r(a)"}) {
        SCOPED_TRACE(body);
        const auto contract = parse(helpers, {body});
        ASSERT_TRUE(contract);
        ScriptEndDecision decision;
        decision.addHelpersOf(*contract);
        EXPECT_FALSE(decision.endsScript(function(*contract, "f")->body.get()));
    }
}

// The depth check sees how many helper bodies are under examination before each one more; what it
// throws ends the question, which can be asked again afterwards.
TEST_F(ScriptEndDecisionTest, TheDepthCheckSeesEveryHelperOfAChain) {
    std::string helpers;
    for (int i = 0; i < 5; ++i) {
        helpers += "    def _h" + std::to_string(i) + "(x: int):\n";
        helpers += i < 4 ? "        _h" + std::to_string(i + 1) + "(x)\n" : "        Return x\n";
    }
    const auto contract = parse(helpers, {"_h0(a)"});
    ASSERT_TRUE(contract);
    const StmtNode* body = function(*contract, "f")->body.get();

    std::vector<std::string> seen;
    ScriptEndDecision counting([&seen](const ExprNode& call, size_t examining) {
        const auto* named = dynamic_cast<const CallNode*>(&call);
        seen.push_back((named ? named->name : std::string("?")) + "@" + std::to_string(examining));
    });
    counting.addHelpersOf(*contract);
    EXPECT_TRUE(counting.endsScript(body));
    EXPECT_EQ(seen, (std::vector<std::string>{"_h0@0", "_h1@1", "_h2@2", "_h3@3", "_h4@4"}));
    // Answers are kept: asking again examines nothing.
    seen.clear();
    EXPECT_TRUE(counting.endsScript(body));
    EXPECT_TRUE(seen.empty());

    bool stop = true;
    ScriptEndDecision limited([&stop](const ExprNode&, size_t examining) {
        if (stop && examining >= 3) throw std::runtime_error("too deep");
    });
    limited.addHelpersOf(*contract);
    EXPECT_THROW(limited.endsScript(body), std::runtime_error);
    stop = false;
    EXPECT_TRUE(limited.endsScript(body));
}

}  // namespace

// A decided if (a run the analysis wrote into it) is its kept branch: it ends the script when that
// branch does, whatever the other does. The run is that of the asker's loops, a loop's first iteration
// inside the loop, and the empty one inside a helper's body; an if with no branch written for the run
// runs on data.
TEST_F(ScriptEndDecisionTest, ADecidedIfIsItsKeptBranch) {
    const auto contract = parse(kHelpers, {"if c:", "    Return a", "else:", "    NumEqualVerify(b, 1)"});
    ASSERT_TRUE(contract);
    auto* conditional = dynamic_cast<IfNode*>(function(*contract, "f")->body->statements.front().get());
    ASSERT_NE(conditional, nullptr);
    std::vector<int64_t> run;
    ScriptEndDecision decision;
    decision.followLoopRun(&run);
    struct Case {
        const char* name;
        IfRun written;
        bool ends;
    };
    const Case cases[] = {
        {"the then-branch kept", IfRun::Then, true},
        {"the else-branch kept", IfRun::Else, false},
        {"run on data", IfRun::OnData, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        conditional->runs[{}] = c.written;
        EXPECT_EQ(decision.endsScript(conditional), c.ends);
    }
    conditional->runs[{}] = IfRun::Then;
    run = {5};
    EXPECT_FALSE(decision.endsScript(conditional)) << "nothing written for this run";
    ScriptEndDecision unfollowed;
    run.clear();
    EXPECT_FALSE(unfollowed.endsScript(conditional)) << "without the asker's run every if runs on data";

    // Inside a loop, the first iteration's run.
    const auto looped = parse("", {"for i in Range(2):", "    if c:", "        Return a", "    else:", "        NumEqualVerify(b, 1)"});
    ASSERT_TRUE(looped);
    auto* loop = dynamic_cast<ForNode*>(function(*looped, "f")->body->statements.front().get());
    ASSERT_NE(loop, nullptr);
    loop->iterationValues = {3, 4};
    auto* inLoop = dynamic_cast<IfNode*>(loop->body->statements.front().get());
    ASSERT_NE(inLoop, nullptr);
    ScriptEndDecision loops;
    std::vector<int64_t> outer = {9};
    loops.followLoopRun(&outer);
    inLoop->runs[{9, 4}] = IfRun::Then;
    EXPECT_FALSE(loops.endsScript(loop)) << "only the second iteration keeps the ending branch";
    inLoop->runs[{9, 3}] = IfRun::Then;
    EXPECT_TRUE(loops.endsScript(loop));

    // Inside a helper, the helper's own run; what was said of a helper before its if had its branch is
    // forgotten on request.
    const auto helped = parse(kHelpers, {"_maybe(a, b)"});
    ASSERT_TRUE(helped);
    auto* maybe = dynamic_cast<IfNode*>(function(*helped, "_maybe")->body->statements.front().get());
    ASSERT_NE(maybe, nullptr);
    ScriptEndDecision helpers;
    helpers.addHelpersOf(*helped);
    std::vector<int64_t> caller = {1, 2};
    helpers.followLoopRun(&caller);
    const StmtNode* call = function(*helped, "f")->body.get();
    EXPECT_FALSE(helpers.endsScript(call));
    maybe->runs[{}] = IfRun::Then;
    EXPECT_FALSE(helpers.endsScript(call)) << "the answer about _maybe stands";
    helpers.forgetAnswers();
    EXPECT_TRUE(helpers.endsScript(call));
}

// A call decides its helper's ifs over the parameters it binds to constants, and over the helper's
// names bound from them: the helper ends the script at a call whose constant keeps an ending branch,
// with or without else, through another helper too. A name given a value of the script, or given one
// on a path, holds no constant; one branch's names do not reach the other.
TEST_F(ScriptEndDecisionTest, ACallDecidesItsHelpersIfs) {
    const std::string helpers =
        "    def _gate(x: int, k: int):\n        if k == 1:\n            Return x\n"
        "    def _ask(x: int, k: int):\n        t: auto = k == 1\n        if t:\n            Return x\n"
        "    def _twice(x: int, k: int):\n        m: auto = k * 2\n        if m == 2:\n            Return x\n"
        "    def _changed(x: int, k: int, y: int):\n        k = y\n        if k == 1:\n            Return x\n"
        "    def _outer(x: int, k: int):\n        _gate(x, k)\n"
        "    def _onePath(x: int, k: int, y: int):\n        t: auto = k\n        if y > 0:\n            t = y\n"
        "        else:\n            t = k\n        if t == 1:\n            Return x\n"
        "    def _leak(x: int, k: int, y: int):\n        if y > 0:\n            k = 0\n            Return x\n"
        "        else:\n            if k == 1:\n                Return x\n";
    struct Case {
        std::vector<std::string> branch;
        bool ends;
    };
    // b holds 1 and c holds 0 while compiling; a is a value of the script. A name the branch writes
    // before the call holds what it was given there, not what the asker knows of it.
    const Case cases[] = {
        {{"_gate(a, b)"}, true},
        {{"_gate(a, c)"}, false},
        {{"_gate(a, a)"}, false},
        {{"_ask(a, b)"}, true},
        {{"_ask(a, c)"}, false},
        {{"_twice(a, b)"}, true},
        {{"_changed(a, b, a)"}, false},
        {{"_outer(a, b)"}, true},
        {{"_outer(a, c)"}, false},
        {{"_onePath(a, b, a)"}, false},
        {{"_leak(a, b, a)"}, true},
        {{"_leak(a, c, a)"}, false},
        {{"b = c", "_gate(a, b)"}, false},
        {{"c = b", "_gate(a, c)"}, true},
        {{"m: auto = 1", "_gate(a, m)"}, true},
        {{"b = a", "_gate(a, b)"}, false},
        {{"b = c + 1", "_gate(a, b)"}, false},
        {{"if a > 1:", "    b = c", "else:", "    b = c", "_gate(a, b)"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.branch.back() + " after " + std::to_string(c.branch.size() - 1) + " lines");
        std::vector<std::string> body = {"if a > 0:"};
        for (const std::string& line : c.branch) body.push_back("    " + line);
        body.push_back("else:");
        body.push_back("    Return a");
        const auto contract = parse(helpers, body);
        ASSERT_TRUE(contract);
        const StmtNode* conditional = function(*contract, "f")->body->statements.front().get();
        std::vector<int64_t> run;
        ScriptEndDecision decision;
        decision.addHelpersOf(*contract);
        decision.followLoopRun(&run);
        EXPECT_FALSE(decision.endsScript(conditional)) << "no argument has a number yet";
        decision.decideCallsWith([](const ExprNode& argument) -> std::optional<long long> {
            if (const auto* literal = dynamic_cast<const LiteralNode*>(&argument)) {
                return ConstantFolder::literalAsInt(*literal);
            }
            const auto* name = dynamic_cast<const IdentifierNode*>(&argument);
            if (name == nullptr || name->name == "a") return std::nullopt;
            return name->name == "b" ? 1 : 0;
        });
        EXPECT_EQ(decision.endsScript(conditional), c.ends);
    }
}
