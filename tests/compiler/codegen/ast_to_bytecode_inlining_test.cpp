// Private function inlining: parameters bound to the arguments in place, each call binding its own;
// what is left of the arguments dropped wherever the body left it (replayed on the name-stack machine
// against the model); kept values as the call's results; the count and recursion errors; and the
// debug record of inlined calls.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bytecode/script/bytecode_generator.h"
#include "bytecode/script/compiler_placeholder.h"
#include "compiler/codegen/ast_to_bytecode_converter.h"
#include "compiler/codegen/ast_to_bytecode_visitor.h"
#include "compiler/codegen/codegen_harness.h"
#include "compiler/codegen/scripted_nodes.h"
#include "compiler/codegen/value_rules.h"
#include "debugger/info/debug_info.h"
#include "support/error_of.h"
#include "support/name_stack_machine.h"

using namespace codegentest;
using testsupport::altOf;
using testsupport::mainOf;
using testsupport::NameStackMachine;

namespace {

using Names = std::vector<std::string>;

class InliningTest : public CodegenTest {};

// A contract whose one helper no test calls.
const char* const kNoHelpers = "Contract H:\n    def _unused(q: int):\n        NumEqualVerify(q, 1)\n";

// A visitor that knows the private functions of `helpers` (a contract source) and starts from the
// given main-stack and alternate-stack slots, bottom first.
struct Inliner {
    Inliner(const std::string& helpers, const Names& slots, const Names& altSlots = {}) : visitor(generator, "") {
        ast = parseSource(helpers);
        if (!ast) throw std::runtime_error("helpers do not parse");
        visitor.visit(*ast);
        for (const auto& name : slots) visitor.scope->push(name, "", name);
        for (const auto& name : altSlots) (*visitor.scope->current.altStack)->push(kav::StackElement(name, "", name));
    }
    // Generates the expression as a statement of its own would.
    void run(std::unique_ptr<ExprNode> expression) {
        expression->accept(visitor);
        generator.mergeSubOverall();
    }
    Names script() const { return generator.instructions().first; }

    kav::BytecodeGenerator generator;
    ASTToBytecodeVisitor visitor;
    std::shared_ptr<ContractNode> ast;
};

// A machine over the slots that also writes down what each verifying opcode checked.
struct CheckingMachine {
    CheckingMachine(const Names& slots, const Names& altSlots = {}) : machine(valueMachine(slots, altSlots)) {
        const auto verify = [this](uint8_t opcode, const std::string& name) {
            machine.on(opcode, [this, name](NameStackMachine& m) {
                const std::string b = m.popMain(name.c_str());
                const std::string a = m.popMain(name.c_str());
                checked.push_back(name + "(" + a + "," + b + ")");
            });
        };
        verify(0x9d, "NUMEQUALVERIFY");
        verify(0xad, "CHECKSIGVERIFY");
    }
    void run(const Names& script) { machine.run(joined(script)); }

    NameStackMachine machine;
    Names checked;
};

void expectModelAgrees(const CheckingMachine& replay, const Inliner& g) {
    expectAgrees(replay.machine.main, mainOf(*g.visitor.scope));
    EXPECT_EQ(replay.machine.alt, altOf(*g.visitor.scope));
}

// The script replayed from the slots checks what is listed and leaves `after` on the main stack, where
// the model has it too.
void expectReplayed(const Inliner& g, const Names& slots, const Names& checked, const Names& after) {
    CheckingMachine replay(slots);
    replay.run(g.script());
    EXPECT_EQ(replay.checked, checked);
    EXPECT_EQ(replay.machine.main, after);
    expectModelAgrees(replay, g);
}

// ---- the same lock from a private and from a library helper ----

TEST_F(InliningTest, PrivateAndLibraryHelpersGiveTheSameLock) {
    const std::string body =
        "(s: sig, k: pubkey, n: int):\n"
        "        CheckSigVerify(s, k)\n"
        "        NumEqualVerify(n, 4)\n";
    const std::string caller =
        "    def spend(n: int, k: pubkey, s: sig, m: int):\n"
        "        HELPER(s, k, n)\n"
        "        NumEqualVerify(m, 1)\n";
    const auto withHelper = [&](const std::string& name) {
        std::string call = caller;
        call.replace(call.find("HELPER"), 6, name);
        return call;
    };
    const auto privateOne = compileSource("Contract C:\n    def _check" + body + withHelper("_check"));
    const auto libraryOne = compileSource("Library L:\n    def check" + body + "Contract C:\n" + withHelper("check"));
    for (const auto* result : {&privateOne, &libraryOne}) {
        ASSERT_TRUE(result->stored) << result->stderrText;
        EXPECT_TRUE(result->errors().empty());
        EXPECT_EQ(result->unlockMap.at("spend"), "<n><k><s><m>");
        EXPECT_EQ(result->unlockMap.count("_check") + result->unlockMap.count("check"), 0u);
    }
    // s, k and n come up in argument order (OP_SWAP, OP_ROT, OP_3 OP_ROLL); CheckSigVerify takes s and k
    // from under n (OP_ROT OP_ROT); n is checked where it stands; nothing of the arguments is left.
    EXPECT_EQ(privateOne.script(), "7c 7b 53 7a 7b 7b ad 54 9d 51 9d");
    EXPECT_EQ(libraryOne.instructions, privateOne.instructions);

    CheckingMachine replay({"n", "k", "s", "m"});
    replay.run(privateOne.instructions);
    EXPECT_EQ(replay.checked, (Names{"CHECKSIGVERIFY(s,k)", "NUMEQUALVERIFY(n,0x54)", "NUMEQUALVERIFY(m,0x51)"}));
    EXPECT_TRUE(replay.machine.main.empty());
}

// ---- binding ----

TEST_F(InliningTest, TheSameHelperCalledTwiceBindsItsParameterToEachArgumentInTurn) {
    Inliner g("Contract H:\n    def _h(v: int):\n        NumEqualVerify(v, 3)\n", {"a", "x", "b"});
    g.run(call("_h", exprs(id("a"))));
    EXPECT_TRUE(g.visitor.scope->current.bindSymbols.empty());
    g.run(call("_h", exprs(id("b"))));
    EXPECT_TRUE(g.visitor.scope->current.bindSymbols.empty());
    EXPECT_EQ(spaced(g.script()), "7b 53 9d 53 9d");

    expectReplayed(g, {"a", "x", "b"}, {"NUMEQUALVERIFY(a,0x53)", "NUMEQUALVERIFY(b,0x53)"}, {"x"});
    EXPECT_TRUE(ErrorManager::getInstance().getRecords().empty());
}

// A struct parameter is bound slot by slot; after the call none of its slot aliases remains, so the
// second call reaches the second argument's slots.
TEST_F(InliningTest, AStructParameterIsBoundSlotBySlotForEachCall) {
    Inliner g("Contract H:\n"
              "    def _check(p: Point):\n"
              "        NumEqualVerify(p.y, 2)\n",
              {"a.x", "a.y", "z", "b.x", "b.y"});
    StructFieldType integer;
    integer.baseType = "int";
    g.visitor.structs["Point"] = {{"x", integer}, {"y", integer}};
    g.run(call("_check", exprs(id("a"))));
    EXPECT_TRUE(g.visitor.scope->current.bindSymbols.empty());
    g.run(call("_check", exprs(id("b"))));
    EXPECT_TRUE(g.visitor.scope->current.bindSymbols.empty());
    EXPECT_TRUE(ErrorManager::getInstance().getRecords().empty());

    // The x slots the body left are dropped with the parameter.
    expectReplayed(g, {"a.x", "a.y", "z", "b.x", "b.y"}, {"NUMEQUALVERIFY(a.y,0x52)", "NUMEQUALVERIFY(b.y,0x52)"},
                   {"z"});
}

// Struct arguments in a whole contract, replayed from the unlocking template: fields read through the
// parameter, the slots left over dropped, a struct handed on, and arguments named like the other
// parameter.
TEST_F(InliningTest, StructArgumentsReachTheirSlots) {
    const auto result = compileSource(
        "Contract C:\n"
        "    Struct Point:\n"
        "        x: int\n"
        "        y: int\n"
        "    def _check(p: Point):\n"
        "        NumEqualVerify(p.x, 1)\n"
        "        NumEqualVerify(p.y, 2)\n"
        "    def _first(p: Point):\n"
        "        NumEqualVerify(p.x, 3)\n"
        "    def _pass(q: Point):\n"
        "        _first(q)\n"
        "    def _swap(p: Point, q: Point):\n"
        "        NumEqualVerify(p.x, 5)\n"
        "        NumEqualVerify(q.y, 6)\n"
        "    def f(a: Point, b: Point, c: Point, p: Point, q: Point):\n"
        "        _check(a)\n"
        "        _first(b)\n"
        "        _pass(c)\n"
        "        _swap(q, p)\n");
    ASSERT_TRUE(result.stored) << result.stderrText;
    EXPECT_TRUE(result.errors().empty());
    EXPECT_EQ(result.unlockMap.at("f"), "<a.x><a.y><b.x><b.y><c.x><c.y><p.x><p.y><q.x><q.y>");
    CheckingMachine replay({"a.x", "a.y", "b.x", "b.y", "c.x", "c.y", "p.x", "p.y", "q.x", "q.y"});
    replay.run(result.instructions);
    EXPECT_EQ(replay.checked, (Names{"NUMEQUALVERIFY(a.x,0x51)", "NUMEQUALVERIFY(a.y,0x52)", "NUMEQUALVERIFY(b.x,0x53)",
                                     "NUMEQUALVERIFY(c.x,0x53)", "NUMEQUALVERIFY(q.x,0x55)",
                                     "NUMEQUALVERIFY(p.y,0x56)"}));
    EXPECT_TRUE(replay.machine.main.empty());

    // Nested fields, with arguments named like the other parameter.
    const auto nested = compileSource(
        "Contract C:\n"
        "    Struct Point:\n"
        "        x: int\n"
        "        y: int\n"
        "    Struct Line:\n"
        "        a: Point\n"
        "        b: Point\n"
        "    def _swap(p: Line, q: Line):\n"
        "        NumEqualVerify(p.b.x, 5)\n"
        "        NumEqualVerify(q.a.y, 6)\n"
        "    def _plain(p: Line):\n"
        "        NumEqualVerify(p.b.y, 7)\n"
        "    def f(q: Line, p: Line, r: Line):\n"
        "        _swap(p, q)\n"
        "        _plain(r)\n");
    ASSERT_TRUE(nested.stored) << nested.stderrText;
    Names slots;
    for (const char* root : {"q", "p", "r"}) {
        for (const char* leaf : {".a.x", ".a.y", ".b.x", ".b.y"}) slots.push_back(std::string(root) + leaf);
    }
    CheckingMachine nestedReplay(slots);
    nestedReplay.run(nested.instructions);
    EXPECT_EQ(nestedReplay.checked,
              (Names{"NUMEQUALVERIFY(p.b.x,0x55)", "NUMEQUALVERIFY(q.a.y,0x56)", "NUMEQUALVERIFY(r.b.y,0x57)"}));
    EXPECT_TRUE(nestedReplay.machine.main.empty());
}

// Each parameter names the caller's slot; helpers that hand parameters on, reuse parameter names or are
// called with arguments named like their own parameters still reach the right values.
TEST_F(InliningTest, ParametersReachTheCallersArguments) {
    struct Case {
        const char* name;
        const char* helpers;
        Names slots;
        std::function<std::unique_ptr<ExprNode>()> expression;
        Names checked;
        Names after;
    };
    const Case cases[] = {
        {"a parameter handed on reaches the caller's argument, not the caller's variable of its name",
         "Contract H:\n"
         "    def _inner(x: int):\n"
         "        NumEqualVerify(x, 7)\n"
         "    def _outer(p: int):\n"
         "        _inner(p)\n",
         {"p", "w"},
         [] { return call("_outer", exprs(id("w"))); },
         {"NUMEQUALVERIFY(w,0x57)"},
         {"p"}},
        {"a parameter handed on through two helpers",
         "Contract H:\n"
         "    def _inner(x: int):\n"
         "        NumEqualVerify(x, 7)\n"
         "    def _middle(y: int):\n"
         "        _inner(y)\n"
         "    def _outer(p: int):\n"
         "        _middle(p)\n",
         {"y", "p", "w"},
         [] { return call("_outer", exprs(id("w"))); },
         {"NUMEQUALVERIFY(w,0x57)"},
         {"y", "p"}},
        {"an inner parameter named like an outer one is its own argument, and the outer one holds after",
         "Contract H:\n"
         "    def _g(x: int):\n"
         "        NumEqualVerify(x, 5)\n"
         "    def _f(x: int, y: int):\n"
         "        _g(y)\n"
         "        NumEqualVerify(x, 6)\n",
         {"a", "b"},
         [] { return call("_f", exprs(id("a"), id("b"))); },
         {"NUMEQUALVERIFY(b,0x55)", "NUMEQUALVERIFY(a,0x56)"},
         {}},
        {"arguments named like the other parameters",
         "Contract H:\n"
         "    def _sub(a: int, b: int):\n"
         "        NumEqualVerify(Sub(a, b), 1)\n",
         {"a", "b"},
         [] { return call("_sub", exprs(id("b"), id("a"))); },
         {"NUMEQUALVERIFY(SUB(b,a),0x51)"},
         {}},
        {"arguments named like the other parameters, handed on",
         "Contract H:\n"
         "    def _sub(a: int, b: int):\n"
         "        NumEqualVerify(Sub(a, b), 1)\n"
         "    def _swap(a: int, b: int):\n"
         "        _sub(b, a)\n",
         {"b", "a"},
         [] { return call("_swap", exprs(id("b"), id("a"))); },
         {"NUMEQUALVERIFY(SUB(a,b),0x51)"},
         {}},
        {"a parameter read into a name, the caller's variable of its name another parameter's argument",
         "Contract H:\n"
         "    def _c(b: int, a: int):\n"
         "        r: auto = b\n"
         "        Delete(a)\n"
         "        NumEqualVerify(r, 7)\n",
         {"a", "b", "c"},
         [] { return call("_c", exprs(id("c"), id("b"))); },
         {"NUMEQUALVERIFY(c,0x57)"},
         {"a"}},
        {"a caller's variable named like a parameter stays the caller's across the call",
         "Contract H:\n"
         "    def _m(v: int, hi: int):\n"
         "        r: auto = hi\n"
         "        NumEqualVerify(v, 3)\n"
         "        NumEqualVerify(r, 2)\n",
         {"v", "hi", "x"},
         [] { return call("_m", exprs(id("x"), id("v"))); },
         {"NUMEQUALVERIFY(x,0x53)", "NUMEQUALVERIFY(v,0x52)"},
         {"hi"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetCodegenState();
        Inliner g(c.helpers, c.slots);
        g.run(c.expression());
        EXPECT_TRUE(ErrorManager::getInstance().getRecords().empty());
        EXPECT_TRUE(g.visitor.scope->current.bindSymbols.empty());
        expectReplayed(g, c.slots, c.checked, c.after);
    }
}

// A contract member passed as an argument has no slot: it is pushed where the body uses it, and nothing
// is dropped for it afterwards.
TEST_F(InliningTest, AMemberArgumentIsPushedWhereTheBodyUsesIt) {
    Inliner g("Contract H:\n    def _h(s: sig, k: pubkey):\n        CheckSigVerify(s, k)\n", {"x", "s0"});
    const std::vector<kav::StackElement> arguments = {kav::StackElement("s0", "", "s0"),
                                                      kav::StackElement("<self.owner>", "", "<self.owner>")};
    FunctionNode& helper = *g.visitor.privateFunctions.at("_h");
    g.visitor.processArgsToTop(arguments, helper.parameters);
    g.visitor.privateFunctionResolution(helper, arguments);
    g.generator.mergeSubOverall();
    EXPECT_EQ(spaced(g.script()), "<self.owner> ad");
    EXPECT_EQ(mainOf(*g.visitor.scope), Names{"x"});
    EXPECT_TRUE(g.visitor.scope->current.bindSymbols.empty());
    EXPECT_TRUE(ErrorManager::getInstance().getRecords().empty());
}

// The caller's own aliases are back after a nested call, also those named like the inner parameters.
TEST_F(InliningTest, TheCallersBindingsSurviveANestedCall) {
    Inliner g("Contract H:\n    def _g(v: int):\n        NumEqualVerify(v, 2)\n", {"a", "b"});
    g.visitor.scope->current.bindSymbols = {{"v", "a"}, {"w", "b"}};
    g.run(call("_g", exprs(id("w"))));
    EXPECT_EQ(g.visitor.scope->current.bindSymbols,
              (std::vector<std::pair<std::string, std::string>>{{"v", "a"}, {"w", "b"}}));
    CheckingMachine replay({"a", "b"});
    replay.run(g.script());
    EXPECT_EQ(replay.checked, Names{"NUMEQUALVERIFY(b,0x52)"});
    expectModelAgrees(replay, g);
}

// ---- clean-up of what is left of the arguments ----

TEST_F(InliningTest, SurvivingArgumentSlotsAreDroppedWhereverTheBodyLeftThem) {
    struct Case {
        const char* name;
        const char* helper;
        Names slots;
        std::function<std::unique_ptr<ExprNode>()> expression;
        const char* script;
        Names replayed;
    };
    const Case cases[] = {
        {"consumed by the body: nothing to drop", "_h(v: int):\n        NumEqualVerify(v, 3)\n", {"x", "a"},
         [] { return call("_h", exprs(id("a"))); }, "53 9d", {"x"}},
        {"left on top", "_h(v: int, w: int):\n        NumEqualVerify(w, 3)\n", {"x", "a", "b"},
         [] { return call("_h", exprs(id("a"), id("b"))); }, "53 9d 75", {"x"}},
        {"both left, the last on top", "_h(v: int, w: int):\n        Size(w)\n", {"a", "b", "x"},
         [] { return call("_h", exprs(id("a"), id("b"))); }, "7b 7b 82 75 75 75", {"x"}},
        {"below one kept result", "_h(v: int, w: int):\n        Keep(Sha256(w))\n", {"x", "a", "b"},
         [] { return call("_h", exprs(id("a"), id("b"))); }, "a8 77", {"x", "SHA256(b)"}},
        {"below two kept results",
         "_h(v: int, w: int, u: int):\n        Keep(Sha256(w))\n        Keep(Sha256(u))\n", {"a", "b", "c"},
         [] { return call("_h", exprs(id("a"), id("b"), id("c"))); }, "7c a8 7c a8 7b 75",
         {"SHA256(b)", "SHA256(c)"}},
        {"below three kept results",
         "_h(v: int, w: int, u: int, t: int):\n        Keep(Sha256(w))\n        Keep(Sha256(u))\n"
         "        Keep(Sha256(t))\n",
         {"a", "b", "c", "d"}, [] { return call("_h", exprs(id("a"), id("b"), id("c"), id("d"))); },
         "7b a8 7b a8 7b a8 53 7a 75", {"SHA256(b)", "SHA256(c)", "SHA256(d)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetCodegenState();
        Inliner g(std::string("Contract H:\n    def ") + c.helper, c.slots);
        g.run(c.expression());
        EXPECT_TRUE(ErrorManager::getInstance().getRecords().empty());
        EXPECT_EQ(spaced(g.script()), c.script);
        CheckingMachine replay(c.slots);
        replay.run(g.script());
        EXPECT_EQ(replay.machine.main, c.replayed);
        expectModelAgrees(replay, g);
        EXPECT_TRUE(g.visitor.scope->current.bindSymbols.empty());
    }
}

// A body that moved its argument to the alternate stack, with two values above it there: the two come
// down with it and go back in their order.
TEST_F(InliningTest, AnArgumentOnTheAlternateStackIsDroppedFromUnderTheValuesAboveIt) {
    Inliner g(kNoHelpers, {"x", "c1", "c2", "a"});
    FunctionNode helper("_h", 2, 5);
    helper.parameters.push_back({"v", "int"});
    helper.body = std::make_unique<BlockNode>();
    helper.body->statements.push_back(std::make_unique<ExprStmtNode>(call("SetAlt", exprs(id("v")))));
    // Two of the caller's values go to the alternate stack above it.
    helper.body->statements.push_back(std::make_unique<ScriptedStmt>([&] {
        kav::SymbolTable& table = g.visitor.scope->current;
        for (int i = 0; i < 2; ++i) {
            g.generator.emit(kav::BytOpcode::OP_TOALTSTACK);
            (*table.altStack)->moveTopToStack(*table.mainStack, true);
        }
    }));
    g.visitor.privateFunctions["_h"] = &helper;
    g.run(call("_h", exprs(id("a"))));
    EXPECT_EQ(spaced(g.script()), "6b 6b 6b 6c 6c 6c 75 6b 6b");
    EXPECT_EQ(altOf(*g.visitor.scope), (Names{"c2", "c1"}));

    CheckingMachine replay({"x", "c1", "c2", "a"});
    replay.run(g.script());
    EXPECT_EQ(replay.machine.main, Names{"x"});
    EXPECT_EQ(replay.machine.alt, (Names{"c2", "c1"}));
    expectModelAgrees(replay, g);
}

// ---- results ----

// What the body kept is the call's value: a result slot the caller consumes like any computed value.
TEST_F(InliningTest, KeptValuesAreTheCallsResult) {
    struct Case {
        const char* name;
        const char* helper;
        Names slots;
        std::function<Exprs()> arguments;
        const char* script;
        Names checked;
        Names after;
    };
    const Case cases[] = {
        {"a computed value", "_h(v: int):\n        Keep(Sha256(v))\n", {"x", "a"}, [] { return exprs(id("a")); },
         "a8 53 9d", {"NUMEQUALVERIFY(SHA256(a),0x53)"}, {"x"}},
        {"the parameter itself", "_h(v: int):\n        Keep(v)\n", {"x", "a"}, [] { return exprs(id("a")); },
         "53 9d", {"NUMEQUALVERIFY(a,0x53)"}, {"x"}},
        {"the parameter itself, the caller holding a variable of the parameter's name",
         "_h(v: int):\n        Keep(v)\n", {"v", "a"}, [] { return exprs(id("a")); }, "53 9d",
         {"NUMEQUALVERIFY(a,0x53)"}, {"v"}},
        {"a kept value above a dropped argument", "_h(v: int, w: int):\n        Keep(Sha256(w))\n", {"a", "b"},
         [] { return exprs(id("a"), id("b")); }, "a8 77 53 9d", {"NUMEQUALVERIFY(SHA256(b),0x53)"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetCodegenState();
        Inliner g(std::string("Contract H:\n    def ") + c.helper, c.slots);
        g.run(call("NumEqualVerify", exprs(call("_h", c.arguments()), num("3"))));
        EXPECT_TRUE(ErrorManager::getInstance().getRecords().empty());
        EXPECT_EQ(spaced(g.script()), c.script);
        // No name of the body is left kept for the caller's blocks.
        EXPECT_TRUE(g.visitor.scope->current.keepSymbols.empty());
        expectReplayed(g, c.slots, c.checked, c.after);
    }
}

// The result stands where the call was, under a result name; the caller's block drops it when unused.
TEST_F(InliningTest, AnUnusedResultIsDroppedByTheCallersBlock) {
    Inliner g("Contract H:\n    def _h(v: int):\n        Keep(Sha256(v))\n", {"x", "a"});
    BlockNode block;
    block.statements.push_back(std::make_unique<ExprStmtNode>(call("_h", exprs(id("a")))));
    g.visitor.visit(block);
    g.generator.mergeSubOverall();
    EXPECT_EQ(spaced(g.script()), "a8 75");
    EXPECT_EQ(mainOf(*g.visitor.scope), Names{"x"});
}

// A helper that kept nothing leaves no value: as an argument it is refused, never replaced by whatever
// lies on top.
TEST_F(InliningTest, AHelperThatKeepsNothingIsNoValue) {
    Inliner g("Contract H:\n    def _h(v: int):\n        NumEqualVerify(v, 3)\n", {"n", "a"});
    const std::string message = "Failed to process parameter 1/2 for function 'Add' at line 5, column 7";
    EXPECT_EQ(testsupport::errorOf([&] { g.run(call("Add", exprs(call("_h", exprs(id("a"))), id("n")))); }),
              message);
    ASSERT_FALSE(ErrorManager::getInstance().getRecords().empty());
    EXPECT_EQ(ErrorManager::getInstance().getRecords().front().message, message);
}

// A final `return {x, y}` leaves x and y on top, x deepest, whatever order the body made them in, so a
// destructuring of the call binds them in list order.
TEST_F(InliningTest, ReturnedValuesComeBackInTheOrderTheReturnListsThem) {
    struct Case {
        const char* name;
        const char* body;  // of _divmod(n: int, d: int)
        const char* script;
        Names replayed;
    };
    const char* const modThenDiv =
        "        r: auto = Mod(n.Clone(), d.Clone())\n"
        "        q: auto = Div(n, d)\n";
    const char* const divThenMod =
        "        q: auto = Div(n.Clone(), d.Clone())\n"
        "        r: auto = Mod(n, d)\n";
    const Case cases[] = {
        {"listed in the order they were made", "DIV_MOD        return {q, r}\n", "78 78 96 7b 7b 97",
         {"x", "DIV(a,b)", "MOD(a,b)"}},
        {"listed against the order they were made", "MOD_DIV        return {q, r}\n", "78 78 97 7b 7b 96 7c",
         {"x", "DIV(a,b)", "MOD(a,b)"}},
        {"listed against the order, as made", "MOD_DIV        return {r, q}\n", "78 78 97 7b 7b 96",
         {"x", "MOD(a,b)", "DIV(a,b)"}},
        {"a parameter among them", "        q: auto = Div(n.Clone(), d.Clone())\n        return {n, q, d}\n",
         "78 78 96 7b 7c 7b", {"x", "a", "DIV(a,b)", "b"}},
        // A compile-time value listed is pushed where the return stands and kept like the others.
        {"a compile-time value listed first",
         "        k: auto = 7\n        q: auto = Div(n, d)\n        return {k, q}\n", "96 57 7c",
         {"x", "0x57", "DIV(a,b)"}},
        {"a compile-time value listed last",
         "        k: auto = 7\n        q: auto = Div(n, d)\n        return {q, k}\n", "96 57",
         {"x", "DIV(a,b)", "0x57"}},
        {"only compile-time values",
         "        k: auto = 7\n        m: auto = 0x0102\n        NumEqualVerify(Div(n, d), 1)\n        return {m, k}\n",
         "96 51 9d 020102 57", {"x", "0x020102", "0x57"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetCodegenState();
        std::string body = c.body;
        if (body.rfind("DIV_MOD", 0) == 0) body = divThenMod + body.substr(7);
        if (body.rfind("MOD_DIV", 0) == 0) body = modThenDiv + body.substr(7);
        Inliner g("Contract H:\n    def _divmod(n: int, d: int):\n" + body, {"x", "a", "b"});
        g.run(call("_divmod", exprs(id("a"), id("b"))));
        EXPECT_TRUE(ErrorManager::getInstance().getRecords().empty());
        EXPECT_EQ(spaced(g.script()), c.script);
        CheckingMachine replay({"x", "a", "b"});
        replay.machine.on(0x97, [](NameStackMachine& m) {
            const std::string d = m.popMain("OP_MOD");
            const std::string n = m.popMain("OP_MOD");
            m.main.push_back("MOD(" + n + "," + d + ")");
        });
        replay.run(g.script());
        EXPECT_EQ(replay.machine.main, c.replayed);
        expectModelAgrees(replay, g);
        // The results are the call's: result slots, kept by no name.
        const Names model = mainOf(*g.visitor.scope);
        for (size_t i = 1; i < model.size(); ++i) EXPECT_TRUE(kav::CompilerPlaceholder::isPlaceholder(model[i])) << i;
        EXPECT_TRUE(g.visitor.scope->current.keepSymbols.empty());
    }
}

// A returned value is the call's value, in a whole contract replayed from its unlocking template.
TEST_F(InliningTest, AReturnedValueIsTheCallsValue) {
    struct Case {
        const char* name;
        const char* helper;  // body of _h(n: int, d: int)
        Names checked;
    };
    const Case cases[] = {
        {"a computed value", "        w: auto = n + d\n        return w\n", {"NUMEQUALVERIFY(ADD(a,b),0x54)"}},
        {"a parameter", "        NumEqualVerify(d, 2)\n        return n\n",
         {"NUMEQUALVERIFY(b,0x52)", "NUMEQUALVERIFY(a,0x54)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = compileSource(std::string("Contract C:\n    def _h(n: int, d: int):\n") + c.helper +
                                          "    def f(a: int, b: int):\n        NumEqualVerify(_h(a, b), 4)\n");
        ASSERT_TRUE(result.stored) << result.stderrText;
        EXPECT_TRUE(result.errors().empty());
        CheckingMachine replay({"a", "b"});
        replay.run(result.instructions);
        EXPECT_EQ(replay.checked, c.checked);
        EXPECT_TRUE(replay.machine.main.empty());
    }
}

// A parameter (or a field of one) given a new value in the body is read under its own name from then
// on, not through the argument it stood for.
TEST_F(InliningTest, AParameterGivenANewValueIsReadUnderItsOwnName) {
    struct Case {
        const char* name;
        const char* source;
        Names slots;
        Names checked;
    };
    const Case cases[] = {
        {"a computed value",
         "Contract C:\n    def _h(n: int, d: int):\n        n = n + d\n        w: auto = n + 1\n        return w\n"
         "    def f(a: int, b: int):\n        NumEqualVerify(_h(a, b), 4)\n",
         {"a", "b"},
         {"NUMEQUALVERIFY(1ADD(ADD(a,b)),0x54)"}},
        {"the value kept as the result",
         "Contract C:\n    def _h(n: int, d: int):\n        n = n + d\n        return n\n"
         "    def f(a: int, b: int):\n        NumEqualVerify(_h(a, b), 4)\n",
         {"a", "b"},
         {"NUMEQUALVERIFY(ADD(a,b),0x54)"}},
        {"a constant",
         "Contract C:\n    def _h(n: int, d: int):\n        NumEqualVerify(n, 1)\n        n = 3\n"
         "        w: auto = n + d\n        return w\n"
         "    def f(a: int, b: int):\n        NumEqualVerify(_h(a, b), 4)\n",
         {"a", "b"},
         {"NUMEQUALVERIFY(a,0x51)", "NUMEQUALVERIFY(ADD(0x53,b),0x54)"}},
        {"another variable's value, the argument consumed before",
         "Contract C:\n    def _h(n: int, d: int):\n        s: auto = n - d\n        n = s\n        return n\n"
         "    def f(a: int, b: int):\n        NumEqualVerify(_h(a, b), 4)\n",
         {"a", "b"},
         {"NUMEQUALVERIFY(SUB(a,b),0x54)"}},
        {"another variable's value, the argument still there",
         "Contract C:\n    def _h(n: int, d: int):\n        s: auto = d + 1\n        n = s\n        return n\n"
         "    def f(a: int, b: int):\n        NumEqualVerify(_h(a, b), 4)\n",
         {"a", "b"},
         {"NUMEQUALVERIFY(1ADD(b),0x54)"}},
        {"another parameter's value",
         "Contract C:\n    def _h(n: int, d: int):\n        n = d\n        return n\n"
         "    def f(a: int, b: int):\n        NumEqualVerify(_h(a, b), 4)\n",
         {"a", "b"},
         {"NUMEQUALVERIFY(b,0x54)"}},
        {"a struct field",
         "Contract C:\n    Struct P:\n        x: int\n        y: int\n"
         "    def _h(p: P):\n        p.x = p.x + 1\n        w: auto = p.x + p.y\n        return w\n"
         "    def f(q: P):\n        NumEqualVerify(_h(q), 4)\n",
         {"q.x", "q.y"},
         {"NUMEQUALVERIFY(ADD(1ADD(q.x),q.y),0x54)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = compileSource(c.source);
        ASSERT_TRUE(result.stored) << result.stderrText;
        EXPECT_TRUE(result.errors().empty());
        CheckingMachine replay(c.slots);
        replay.run(result.instructions);
        EXPECT_EQ(replay.checked, c.checked);
        EXPECT_TRUE(replay.machine.main.empty());
    }
}

// A struct parameter takes a brace value or a whole struct as any struct variable does: from the
// helper's other parameters, from its own fields in the other order, after a Delete of a field or of
// the whole, in an if decided by the constant the call passes, across an unrolled loop; its fields are
// read and written after it, and the next call binds it afresh.
TEST_F(InliningTest, AStructParameterTakesABraceValue) {
    struct Case {
        const char* name;
        const char* body;    // of _h(p: P, a: int, m: int), which keeps w
        const char* caller;  // of f(q: P, o: P, s: int, t: int)
        Names checked;
    };
    const Case cases[] = {
        {"from its other parameters", "        p = {a, 1}\n",
         "        k: auto = 0\n        NumEqualVerify(_h(q, s, k), 4)\n",
         {"NUMEQUALVERIFY(ADD(MUL(s,0x5a),0x51),0x54)"}},
        {"its own fields in the other order", "        p = {p.y, p.x}\n",
         "        k: auto = 0\n        NumEqualVerify(_h(q, s, k), 4)\n",
         {"NUMEQUALVERIFY(ADD(MUL(q.y,0x5a),q.x),0x54)"}},
        {"after a Delete of a field", "        Delete(p.x)\n        p = {a, p.y}\n",
         "        k: auto = 0\n        NumEqualVerify(_h(q, s, k), 4)\n",
         {"NUMEQUALVERIFY(ADD(MUL(s,0x5a),q.y),0x54)"}},
        {"after a Delete of the whole", "        Delete(p)\n        p = {m, a}\n",
         "        NumEqualVerify(_h(q, s, t), 4)\n", {"NUMEQUALVERIFY(ADD(MUL(t,0x5a),s),0x54)"}},
        {"a field written after", "        p = {p.y, a}\n        p.y = p.y * 3\n",
         "        k: auto = 0\n        NumEqualVerify(_h(q, s, k), 4)\n",
         {"NUMEQUALVERIFY(ADD(MUL(q.y,0x5a),MUL(s,0x53)),0x54)"}},
        {"in an if decided by the constant passed", "        if m == 1:\n            p = {0, a}\n",
         "        k: auto = 1\n        NumEqualVerify(_h(q, s, k), 4)\n",
         {"NUMEQUALVERIFY(ADD(0x00,s),0x54)"}},
        {"an if decided the other way keeps the argument", "        if m == 1:\n            p = {0, a}\n",
         "        k: auto = 2\n        NumEqualVerify(_h(q, s, k), 4)\n",
         {"NUMEQUALVERIFY(ADD(MUL(q.x,0x5a),q.y),0x54)"}},
        {"across an unrolled loop", "        for i in Range(2):\n            p = {p.y, p.x + i}\n",
         "        k: auto = 0\n        NumEqualVerify(_h(q, s, k), 4)\n",
         {"NUMEQUALVERIFY(ADD(MUL(ADD(q.x,0x00),0x5a),ADD(q.y,0x51)),0x54)"}},
        {"called twice, each call binding its own argument", "        p = {p.y, a}\n",
         "        k: auto = 0\n        j: auto = 0\n        NumEqualVerify(_h(q, s, k), 4)\n"
         "        NumEqualVerify(_h(o, t, j), 5)\n",
         {"NUMEQUALVERIFY(ADD(MUL(q.y,0x5a),s),0x54)", "NUMEQUALVERIFY(ADD(MUL(o.y,0x5a),t),0x55)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = std::string("Contract C:\n    Struct P:\n        x: int\n        y: int\n") +
                                   "    def _h(p: P, a: int, m: int):\n" + c.body +
                                   "        w: auto = p.x * 10 + p.y\n        return w\n"
                                   "    def f(q: P, o: P, s: int, t: int):\n" +
                                   c.caller;
        const auto result = compileSource(source);
        ASSERT_TRUE(result.stored) << result.stderrText;
        EXPECT_TRUE(result.errors().empty());
        CheckingMachine replay({"q.x", "q.y", "o.x", "o.y", "s", "t"});
        replay.run(result.instructions);
        EXPECT_EQ(replay.checked, c.checked);
    }
}

// A helper that declares its result type gives a value of that type where the value it keeps has none of
// its own (a parameter's slot, a local holding one), so a declaration or a `Return` of that type takes
// it; a declaration of another type is refused with the declared result type, and a kept value with a
// type of its own keeps it.
TEST_F(InliningTest, AHelpersDeclaredResultTypeIsItsResultsType) {
    struct Case {
        const char* name;
        const char* resultType;  // after `->`, or "" for none
        const char* body;        // of _h(m: int, x: X)
        const char* parameter;   // X, also the type of f's parameter a
        const char* declared;    // v: declared = _h(k, a)
        const char* error;       // "" when it compiles
    };
    const Case cases[] = {
        {"a local holding a parameter", " -> int", "        r: auto = x\n        return r\n", "int", "int", ""},
        {"the parameter kept", " -> int", "        return x\n", "int", "int", ""},
        {"an if decided by the constant passed", " -> int",
         "        r: auto = x\n        if m == 2:\n            r = r + 1\n        return r\n", "int", "int", ""},
        {"uint64 for int", " -> uint64", "        return x\n", "int", "int", ""},
        {"hex", " -> hex", "        return x\n", "hex", "hex", ""},
        {"hex20", " -> hex20", "        return x\n", "hex20", "hex20", ""},
        {"a digest for hex", " -> sha256", "        return x\n", "hex", "hex", ""},
        {"bool", " -> bool", "        r: auto = x\n        return r\n", "int", "bool", ""},
        {"f's int parameter kept is an int", " -> bool", "        return x\n", "int", "bool",
         "type mismatch in variable declaration: expected 'bool' but got 'int'"},
        {"int is not hex", " -> int", "        r: auto = x\n        return r\n", "int", "hex",
         "type mismatch in variable declaration: expected 'hex' but got 'int'"},
        {"hex20 is not hex", " -> hex20", "        return x\n", "hex20", "hex",
         "type mismatch in variable declaration: expected 'hex' but got 'hex20'"},
        {"no declared type: a copy of the parameter", "", "        r: auto = x\n        return r\n", "int", "int", ""},
        {"no declared type: a copy of the parameter is of its type", "", "        r: auto = x\n        return r\n",
         "int", "hex", "type mismatch in variable declaration: expected 'hex' but got 'int'"},
        {"no declared type: a builtin's result", "", "        r: auto = Sha256(x)\n        return r\n", "hex", "hex",
         "type mismatch in variable declaration: expected 'hex' but the value's type is not known when compiling"},
        {"a comparison keeps its own type", " -> int", "        r: auto = x > 1\n        return r\n", "int", "int",
         "type mismatch in variable declaration: expected 'int' but got 'bool'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = std::string("Contract C:\n    def _h(m: int, x: ") + c.parameter + ")" +
                                   c.resultType + ":\n" + c.body + "    def f(a: " + c.parameter +
                                   ", w: " + c.declared + "):\n        k: auto = 2\n        v: " + c.declared +
                                   " = _h(k, a)\n        Return v == w\n";
        const auto result = compileSource(source);
        if (*c.error == '\0') {
            EXPECT_TRUE(result.errors().empty()) << result.stderrText;
        } else {
            EXPECT_EQ(result.errors(), (Names{c.error}));
        }
    }
    // A public function's declared return type takes the result as a declaration does.
    const auto returned = compileSource(
        "Contract C:\n    def _h(m: int, x: int) -> int:\n        return x\n"
        "    def f(a: int) -> int:\n        k: auto = 2\n        Return _h(k, a)\n");
    EXPECT_TRUE(returned.errors().empty()) << returned.stderrText;
}

// ---- the body's names are its own ----

// Whatever names the body declares, the caller's variables, constants and records of those names are
// untouched, and each call of a helper generates as the first did.
TEST_F(InliningTest, TheBodysNamesAreItsOwn) {
    struct Case {
        const char* name;
        const char* helper;  // body of _h(v: int)
        const char* caller;  // body of f(x: int, a: int, b: int)
        Names checked;
        Names after;  // what the script leaves
    };
    const Case cases[] = {
        {"a local called twice", "        w: auto = v + 1\n        return w\n",
         "        NumEqualVerify(_h(a), 5)\n        NumEqualVerify(_h(b), 7)\n        NumEqualVerify(x, 9)\n",
         {"NUMEQUALVERIFY(1ADD(a),0x55)", "NUMEQUALVERIFY(1ADD(b),0x57)", "NUMEQUALVERIFY(x,0x59)"},
         {}},
        {"a local named like a caller's variable, handed to another local",
         "        x: auto = v + 1\n        y: auto = x\n        return y\n",
         "        NumEqualVerify(_h(a), 5)\n        NumEqualVerify(x, 9)\n        NumEqualVerify(b, 2)\n",
         {"NUMEQUALVERIFY(1ADD(a),0x55)", "NUMEQUALVERIFY(x,0x59)", "NUMEQUALVERIFY(b,0x52)"},
         {}},
        {"a local named like the argument's variable",
         "        a: auto = v + 1\n        y: auto = a\n        return y\n",
         "        NumEqualVerify(_h(a), 5)\n        NumEqualVerify(x, 9)\n        NumEqualVerify(b, 2)\n",
         {"NUMEQUALVERIFY(1ADD(a),0x55)", "NUMEQUALVERIFY(x,0x59)", "NUMEQUALVERIFY(b,0x52)"},
         {}},
        {"a constant named like the caller's loop variable",
         "        i: int = 8\n        i = 6\n        NumEqualVerify(v, i)\n",
         "        for i in Range(1, 3):\n            _h(a.Clone())\n            NumEqualVerify(x.Clone(), i)\n"
         "        NumEqualVerify(b, 2)\n",
         {"NUMEQUALVERIFY(a,0x56)", "NUMEQUALVERIFY(x,0x51)", "NUMEQUALVERIFY(a,0x56)", "NUMEQUALVERIFY(x,0x52)",
          "NUMEQUALVERIFY(b,0x52)"},
         {"x", "a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = compileSource(std::string("Contract C:\n    def _h(v: int):\n") + c.helper +
                                          "    def f(x: int, a: int, b: int):\n" + c.caller);
        ASSERT_TRUE(result.stored) << result.stderrText;
        EXPECT_TRUE(result.errors().empty()) << result.stderrText;
        // The loop's own bindings warn as they always do; a body's declaration never meets a caller's name.
        EXPECT_EQ(result.stderrText.find("already defined"), std::string::npos) << result.stderrText;
        CheckingMachine replay({"x", "a", "b"});
        replay.run(result.instructions);
        EXPECT_EQ(replay.checked, c.checked);
        EXPECT_EQ(replay.machine.main, c.after);
    }
}

// The caller's record of a name the body also declares is the caller's again after the call: an array
// parameter stays indexable.
TEST_F(InliningTest, ACallersRecordComesBackAfterTheBody) {
    const auto result = compileSource(
        "Contract C:\n"
        "    def _h(v: int):\n"
        "        arr: auto = v + 1\n"
        "        return arr\n"
        "    def f(arr: int[2], a: int):\n"
        "        NumEqualVerify(_h(a), 5)\n"
        "        NumEqualVerify(arr[1], 2)\n"
        "        NumEqualVerify(arr[0], 9)\n");
    ASSERT_TRUE(result.stored) << result.stderrText;
    EXPECT_TRUE(result.diagnostics.empty()) << result.stderrText;
    CheckingMachine replay({"arr[0x00]", "arr[0x51]", "a"});
    replay.run(result.instructions);
    EXPECT_EQ(replay.checked,
              (Names{"NUMEQUALVERIFY(1ADD(a),0x55)", "NUMEQUALVERIFY(arr[0x51],0x52)", "NUMEQUALVERIFY(arr[0x00],0x59)"}));
    EXPECT_TRUE(replay.machine.main.empty());
}

// ---- errors ----

// Each argument binds one parameter: a call with another count is one error, at the call.
TEST_F(InliningTest, ACountMismatchIsReportedOnceAtTheCall) {
    struct Case {
        const char* call;
        const char* error;
    };
    const Case cases[] = {
        {"_h(a, b)", "Parameter count mismatch for private function '_h': expected 1, got 2"},
        {"_h2(a)", "Parameter count mismatch for private function '_h2': expected 2, got 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        const auto result = compileSource(std::string("Contract C:\n"
                                                      "    def _h(v: int):\n"
                                                      "        NumEqualVerify(v, 3)\n"
                                                      "    def _h2(v: int, w: int):\n"
                                                      "        NumEqualVerify(v, w)\n"
                                                      "    def f(a: int, b: int):\n"
                                                      "        ") +
                                          c.call + "\n");
        EXPECT_FALSE(result.stored);
        std::vector<std::string> reports;
        for (const auto& d : result.diagnostics) {
            if (d.severity != ErrorSeverity::Error) continue;
            reports.push_back(d.message + " @" + std::to_string(d.line) + ":" + std::to_string(d.column));
        }
        EXPECT_EQ(reports, std::vector<std::string>{std::string(c.error) + " @7:9"}) << result.stderrText;
    }
}

TEST_F(InliningTest, RecursionIsRefusedAtTheCall) {
    struct Case {
        const char* name;
        const char* helpers;
        std::vector<std::string> errors;
        int line, column;  // of the refused call
    };
    const std::string direct = "recursive call of private function '_a' is not supported";
    const Case cases[] = {
        {"direct",
         "    def _a(v: int):\n"
         "        _a(v)\n",
         {direct}, 3, 9},
        // The calls around the refused one (NumEqualVerify, _b, then _a) add nothing.
        {"mutual",
         "    def _b(v: int):\n"
         "        NumEqualVerify(_a(v), 1)\n"
         "    def _a(v: int):\n"
         "        _b(v)\n",
         {direct}, 3, 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A private function is known from its definition on; _b refers to _a before it, as in source order.
        std::string source = std::string("Contract C:\n") + c.helpers +
                             "    def f(x: int):\n"
                             "        _a(x)\n";
        const auto result = compileSource(source);
        EXPECT_FALSE(result.stored);
        EXPECT_EQ(result.errors(), c.errors) << result.stderrText;
        ASSERT_FALSE(result.diagnostics.empty());
        const auto& first = result.diagnostics.front();
        EXPECT_EQ(first.message, direct);
        EXPECT_EQ(first.line, c.line);
        EXPECT_EQ(first.column, c.column);
    }
}

// A call of a helper whose body always ends the script ends it where the call stands: nothing after it
// is generated as if it ran.
TEST_F(InliningTest, CodeAfterAHelperThatEndsTheScriptIsUnreachable) {
    const std::string unreachable = "unreachable code: the script always ends before this statement";
    struct Case {
        const char* name;
        const char* body;  // of f(a: int, b: int, flag: bool), from line 10
        int line;          // of the refused statement; 0 for none
    };
    const char* const helpers =
        "Contract C:\n"                         // 1
        "    def _fail(v: int):\n"               // 2
        "        Return v\n"                     // 3
        "    def _either(v: int, flag: bool):\n" // 4
        "        if flag:\n"                     // 5
        "            Return v\n"                 // 6
        "        else:\n"                        // 7
        "            _fail(v)\n"                 // 8
        "    def _keep(v: int):\n"               // 9
        "        w: auto = v + 1\n"              // 10
        "        return w\n"                     // 11
        "    def _handOn(v: int):\n"             // 12
        "        _fail(v)\n"                     // 13
        "    def _late(v: int, w: int):\n"       // 14
        "        _fail(v)\n"                     // 15
        "        NumEqualVerify(w, 2)\n";        // 16
    const Case cases[] = {
        {"a call as a statement", "        _fail(a)\n        NumEqualVerify(b, 1)\n", 19},
        {"a call inside a declaration", "        x: auto = _fail(a)\n        NumEqualVerify(b, 1)\n", 19},
        {"a helper that hands on to one that ends it", "        _handOn(a)\n        NumEqualVerify(b, 1)\n", 19},
        {"a helper whose if and else both end it", "        _either(a, flag)\n        NumEqualVerify(b, 1)\n", 19},
        {"an if whose branches each call one",
         "        if flag:\n            _fail(a)\n        else:\n            _fail(b)\n        Return 0\n", 22},
        {"inside a helper's own body", "        _late(a, b)\n", 16},
        {"a helper that keeps its value goes on", "        NumEqualVerify(_keep(a), 1)\n        NumEqualVerify(b, 2)\n",
         0},
        {"the last statement", "        NumEqualVerify(b, 1)\n        _fail(a)\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = compileSource(std::string(helpers) + "    def f(a: int, b: int, flag: bool):\n" + c.body);
        if (c.line == 0) {
            EXPECT_TRUE(result.errors().empty()) << result.stderrText;
            continue;
        }
        std::vector<std::string> errors = result.errors();
        ASSERT_FALSE(errors.empty()) << result.stderrText;
        EXPECT_EQ(errors.front(), unreachable);
        for (const auto& d : result.diagnostics) {
            if (d.severity != ErrorSeverity::Error) continue;
            EXPECT_EQ(d.line, c.line);
            break;
        }
    }
}

// A helper that reaches itself is asked about once: the question ends, and the call is refused when it
// is generated.
TEST_F(InliningTest, AskingWhetherARecursiveHelperEndsTheScriptEnds) {
    const auto result = compileSource(
        "Contract C:\n"
        "    def _a(v: int):\n"
        "        _a(v)\n"
        "    def f(x: int, y: int):\n"
        "        _a(x)\n"
        "        NumEqualVerify(y, 1)\n");
    ASSERT_FALSE(result.errors().empty());
    EXPECT_EQ(result.errors().front(), "recursive call of private function '_a' is not supported");
}

// ---- what the model does around the body ----

TEST_F(InliningTest, ABodylessHelperGeneratesNothingAndKeepsTheSavedTables) {
    Inliner g(kNoHelpers, {"a"});
    g.visitor.scope->enterScope();
    g.visitor.scope->enterScope();
    FunctionNode helper("_h", 2, 5);
    helper.parameters.push_back({"v", "int"});
    g.visitor.privateFunctionResolution(helper, {kav::StackElement("a", "", "a")});
    EXPECT_EQ(g.visitor.scope->symtabScopes.size(), 2u);
    EXPECT_TRUE(g.script().empty());
    EXPECT_TRUE(g.visitor.scope->current.bindSymbols.empty());
}

// The body's block leaves one saved table, which the inlining discards: the scope stack is as deep as
// before the call.
TEST_F(InliningTest, TheScopeStackIsAsDeepAfterTheCallAsBefore) {
    Inliner g("Contract H:\n    def _h(v: int):\n        NumEqualVerify(v, 3)\n", {"a"});
    g.visitor.scope->enterScope();
    g.run(call("_h", exprs(id("a"))));
    EXPECT_EQ(g.visitor.scope->symtabScopes.size(), 1u);
}

// ---- the debug record ----

// Two calls of one helper: each inlined instance opens a function scope of its own under the caller's
// block; the function table keeps the last instance; the script is the same without a recorder.
TEST_F(InliningTest, EachInlinedCallIsRecordedAsANonPublicFunction) {
    const char* const source =
        "Contract C:\n"                           // 1
        "    def _h(x: int):\n"                   // 2
        "        NumEqualVerify(x, 3)\n"          // 3
        "    def f(a: int, b: int):\n"            // 4
        "        _h(a)\n"                         // 5
        "        _h(b)\n";                        // 6
    BytecodeResult scripts[2];
    for (int withRecorder = 0; withRecorder < 2; ++withRecorder) {
        resetCodegenState();
        ParsedSource parsed(source);
        ASSERT_TRUE(parsed.ast);
        ASTToBytecodeConverter converter(withRecorder ? "/src/main.ct" : "");
        scripts[withRecorder] = converter.convert(*parsed.ast, false);
        if (!withRecorder) {
            EXPECT_FALSE(converter.debugInfoGenerator);
            continue;
        }
        // a is moved up (OP_SWAP), checked; then b, already on top, is checked.
        ASSERT_EQ(scripts[1].first, (Names{"7c", "53", "9d", "53", "9d"}));
        const auto info = converter.debugInfoGenerator->getDebugInfo();
        std::vector<const qel_debug::ScopeDebugInfo*> instances;
        const qel_debug::ScopeDebugInfo* body = nullptr;
        for (const auto& scope : info->scopes) {
            if (scope->type == qel_debug::ScopeType::Function && scope->name == "_h") instances.push_back(scope.get());
            if (scope->type == qel_debug::ScopeType::Block && scope->parent && scope->parent->name == "f") {
                body = scope.get();
            }
        }
        ASSERT_EQ(instances.size(), 2u);
        ASSERT_TRUE(body);
        // Each encloses its body's instructions, after the argument placement.
        EXPECT_EQ(instances[0]->startPC, 1u);
        EXPECT_EQ(instances[0]->endPC, 3u);
        EXPECT_EQ(instances[1]->startPC, 3u);
        EXPECT_EQ(instances[1]->endPC, 5u);
        for (const auto* instance : instances) {
            EXPECT_EQ(instance->parent.get(), body);
            EXPECT_EQ(instance->location.line, 2u);
            ASSERT_EQ(instance->variables.size(), 1u);
            EXPECT_EQ(instance->variables[0].name, "x");
            EXPECT_EQ(instance->variables[0].stackOffset, 0);
            EXPECT_TRUE(instance->variables[0].isParameter);
        }
        ASSERT_EQ(info->functions.count("_h"), 1u);
        const auto& last = info->functions.at("_h");
        EXPECT_FALSE(last.isPublic);
        EXPECT_EQ(last.startPC, 3u);
        EXPECT_EQ(last.endPC, 5u);
        EXPECT_EQ(last.scope.get(), instances[1]);
        ASSERT_EQ(last.parameters.size(), 1u);
        EXPECT_EQ(last.parameters[0].type, "int");
        // Back in f after each call: f's record is whole.
        EXPECT_EQ(info->functions.at("f").endPC, 5u);
        EXPECT_EQ(converter.debugInfoGenerator->getScopeStack().size(), 1u);
    }
    EXPECT_EQ(scripts[0].first, scripts[1].first);
    EXPECT_EQ(scripts[0].second, scripts[1].second);
}

// Parameters are reported at offsets n - 1 - i, the last on top.
TEST_F(InliningTest, InlinedParametersAreReportedLastOnTop) {
    ParsedSource parsed(
        "Contract C:\n"
        "    def _h(s: sig, k: pubkey, n: int):\n"
        "        CheckSigVerify(s, k)\n"
        "        NumEqualVerify(n, 1)\n"
        "    def f(s: sig, k: pubkey, n: int):\n"
        "        _h(s, k, n)\n");
    ASSERT_TRUE(parsed.ast);
    ASTToBytecodeConverter converter("/src/main.ct");
    const BytecodeResult script = converter.convert(*parsed.ast, false);
    EXPECT_EQ(script.first, (Names{"7b", "7b", "ad", "51", "9d"}));
    const auto& helper = converter.debugInfoGenerator->getDebugInfo()->functions.at("_h");
    ASSERT_EQ(helper.parameters.size(), 3u);
    const char* const names[] = {"s", "k", "n"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(helper.parameters[i].name, names[i]);
        EXPECT_EQ(helper.parameters[i].stackOffset, 2 - i);
        EXPECT_EQ(helper.parameters[i].declLine, 2u);
    }
    EXPECT_EQ(helper.startPC, 0u);
    EXPECT_EQ(helper.endPC, 5u);
}

}  // namespace
