// Destructuring assignment: the results of Split bound to names without any script of their own, a
// target that already had a slot losing it, the errors for fewer or more targets than values
// (reported, generation goes on), and values that have no place on the stack to bind.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bytecode/script/bytecode_generator.h"
#include "compiler/codegen/ast_to_bytecode_visitor.h"
#include "compiler/codegen/codegen_harness.h"
#include "compiler/codegen/scripted_nodes.h"
#include "compiler/codegen/symbolic_replay.h"
#include "support/error_of.h"
#include "support/name_stack_machine.h"

using codegentest::CodegenTest;
using codegentest::CompiledCase;
using codegentest::compileSource;
using codegentest::expectCompiledAndReplayed;
using codegentest::joined;
using codegentest::pendingInstructions;
using codegentest::ScriptedExpr;
using codegentest::spaced;
using testsupport::errorOf;
using testsupport::mainOf;
using testsupport::NameStackMachine;

namespace {

using Names = std::vector<std::string>;

std::string source(const std::string& parameters, const std::vector<std::string>& statements) {
    return codegentest::functionSource("Contract C:\n", parameters, statements);
}

std::unique_ptr<ExprNode> split(const char* value, const char* at) {
    std::vector<std::unique_ptr<ExprNode>> arguments;
    arguments.push_back(std::make_unique<IdentifierNode>(value, 3, 22));
    arguments.push_back(std::make_unique<LiteralNode>(kav::BytecodeType::Number, at, 3, 25));
    return std::make_unique<CallNode>("Split", std::move(arguments), 3, 16);
}

class DestructureTest : public CodegenTest {};

TEST_F(DestructureTest, SplitResultsReplayedThroughTheCompiler) {
    const CompiledCase cases[] = {
        {"the deeper result is the first name", "x: hex", {"{l, r} = Split(x, 2)", "Return l"}, "52 7f 7c 6a",
         "x[:2]"},
        {"both results, in a call", "x: hex", {"{l, r} = Split(x, 2)", "Return Cat(r, l)"}, "52 7f 7c 7e 6a",
         "x[2:]|x[:2]"},
        {"a target that had a slot loses it, under the results", "x: hex, l: hex",
         {"{l, r} = Split(x, 2)", "Return Cat(r, l)"}, "7c 52 7f 7b 75 7c 7e 6a", "x[2:]|x[:2]"},
        {"a target that had a slot deep below", "l: hex, a: int, x: hex",
         {"{l, r} = Split(x, 2)", "Return Cat(l, a)"}, "52 7f 53 7a 75 7c 7b 7e 6a", "x[:2]|a"},
        {"a target held in the fixed area is bound to the result", "x: hex",
         {"l: int = 5", "{l, r} = Split(x, 1)", "Return l"}, "51 7f 7c 6a", "x[:1]"},
        // Size leaves the value it measured under its one result: only the result is a value of the call.
        {"one name for a size, the measured hash stays", "x: hex", {"{n} = Size(Sha256(x))", "Return n"}, "a8 82 6a",
         "size(sha256(x))"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectCompiledAndReplayed(compileSource(source(c.parameters, c.statements)), c.script, c.returned);
    }
}

// No instruction of its own: the results' slots take the target names where they lie, and new names
// get records typed like the results and marked bound.
TEST_F(DestructureTest, TheModelNamesTheResultsInPlace) {
    kav::BytecodeGenerator gen;
    ASTToBytecodeVisitor v(gen, "");
    for (const char* slot : {"a", "x"}) v.scope->push(slot, "hex", slot);
    v.scope->defineSymbol("r", "int", "");
    DestructureAssignNode node({"l", "r"}, split("x", "2"), 3, 9);
    v.visit(node);
    EXPECT_EQ(spaced(pendingInstructions(gen)), "52 7f");
    EXPECT_EQ(mainOf(*v.scope), (Names{"a", "l", "r"}));
    EXPECT_TRUE(v.scope->symbolExists("l"));
    EXPECT_TRUE(v.scope->isSymbolInitialized("l"));
    // An existing record is left as it was.
    EXPECT_FALSE(v.scope->isSymbolInitialized("r"));
    const auto records = v.scope->current.getCurrentScopeSymbols();
    EXPECT_EQ(records.back().element.getName(), "l");
    EXPECT_EQ(records.back().element.getType(), "");
    EXPECT_TRUE(ErrorManager::getInstance().getRecords().empty());

    NameStackMachine machine({"a", "x"});
    codegentest::teachSymbolicValues(machine);
    machine.run(joined(pendingInstructions(gen)));
    EXPECT_EQ(machine.main, (Names{"a", "x[:2]", "x[2:]"}));
}

// Fewer targets than values is reported where the statement starts, once: the first values are bound
// and the others dropped, so the statements after it report nothing of their own.
TEST_F(DestructureTest, TooManyValuesIsReportedOnce) {
    const std::string helpers =
        "Contract C:\n"
        "    def _two(a: int, b: int):\n"
        "        s: auto = a.Clone() + b.Clone()\n"
        "        d: auto = a - b\n"
        "        return {s, d}\n"
        "    def _three(a: int):\n"
        "        p: auto = a.Clone() + 1\n"
        "        q: auto = a.Clone() + 2\n"
        "        r: auto = a + 3\n"
        "        return {p, q, r}\n";
    struct Case {
        const char* name;
        const char* parameters;
        std::vector<std::string> statements;
        const char* message;
    };
    const Case cases[] = {
        {"a helper's two results into one name", "x: int, y: int", {"{u} = _two(x, y)", "Return u == 7"},
         "too many values to unpack (expected 1, got 2)"},
        {"a helper's three results into two names", "x: int", {"{u, v} = _three(x)", "Return (u + v) == 7"},
         "too many values to unpack (expected 2, got 3)"},
        {"both halves of a split into one name", "x: hex", {"{l} = Split(x, 2)", "Return l == 0x0102"},
         "too many values to unpack (expected 1, got 2)"},
        {"both halves of a split into no name", "x: hex, a: int", {"{} = Split(x, 2)", "Return a"},
         "too many values to unpack (expected 0, got 2)"},
        {"a computed value into no name", "a: int, b: int", {"{} = b + 1", "Return a"},
         "too many values to unpack (expected 0, got 1)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = helpers + "    def f(" + c.parameters + "):\n        " + c.statements[0] +
                                 "\n        " + c.statements[1] + "\n";
        const auto result = compileSource(text);
        ASSERT_EQ(result.errors(), Names{c.message}) << result.stderrText;
        for (const auto& d : result.diagnostics) {
            if (d.severity != ErrorSeverity::Error) continue;
            EXPECT_EQ(d.hint, "Check the function return values");
            EXPECT_EQ(d.line, 12);
            EXPECT_EQ(d.column, 9);
        }
    }

    // The values of the call are the topmost slots; the first is bound, the rest leave both stacks.
    kav::BytecodeGenerator gen;
    ASTToBytecodeVisitor v(gen, "");
    for (const char* slot : {"b", "x"}) v.scope->push(slot, "hex", slot);
    DestructureAssignNode node({"l"}, split("x", "2"), 3, 9);
    EXPECT_EQ(errorOf([&] { v.visit(node); }), "<no exception>");
    EXPECT_EQ(mainOf(*v.scope), (Names{"b", "l"}));
    NameStackMachine machine({"b", "x"});
    codegentest::teachSymbolicValues(machine);
    machine.run(joined(pendingInstructions(gen)));
    EXPECT_EQ(machine.main, (Names{"b", "x[:2]"}));
}

// Too few values is reported where the statement starts and generation goes on with the next
// statement; nothing that was not a result of the call is ever bound.
TEST_F(DestructureTest, NotEnoughValuesIsReportedAndGenerationGoesOn) {
    const auto result = compileSource(source(
        "x: hex, y: hex, z: hex, a: int, b: int",
        {"{p, q, r} = Split(x, 2)", "{s, t} = b + 1", "{u, v} = Sha256(y)", "{w, o} = z.Clone()", "Return a"}));
    const Names expected = {"not enough values to unpack (expected 3, got 2)",
                            "not enough values to unpack (expected 2, got 1)",
                            "not enough values to unpack (expected 2, got 1)",
                            "not enough values to unpack (expected 2, got 1)"};
    EXPECT_EQ(result.errors(), expected) << result.stderrText;
    int line = 3;
    for (const auto& d : result.diagnostics) {
        if (d.severity != ErrorSeverity::Error) continue;
        EXPECT_EQ(d.hint, "Check the function return values");
        EXPECT_EQ(d.file, "main.ct");
        EXPECT_EQ(d.line, line++) << d.message;
        EXPECT_EQ(d.column, 9);
    }

    // The results taken are gone from the model; the slots below them are untouched.
    kav::BytecodeGenerator gen;
    ASTToBytecodeVisitor v(gen, "");
    for (const char* slot : {"b", "x"}) v.scope->push(slot, "hex", slot);
    DestructureAssignNode node({"p", "q", "r"}, split("x", "2"), 3, 9);
    EXPECT_EQ(errorOf([&] { v.visit(node); }), "<no exception>");
    EXPECT_EQ(mainOf(*v.scope), Names{"b"});
    EXPECT_FALSE(v.scope->symbolExists("p"));
}

// An inlined helper's results are the fresh result slots its body kept, compile-time values of its
// returned list included; a caller's slot below them is never bound.
TEST_F(DestructureTest, AnInlinedCallGivesTheValuesItsReturnLists) {
    const std::string helpers =
        "Contract C:\n"
        "    def _one(a: int):\n"
        "        r: auto = a + 1\n"
        "        return r\n"
        "    def _two(a: int):\n"
        "        k: auto = 7\n"
        "        r: auto = a + 1\n"
        "        return {k, r}\n";
    const auto replay = expectCompiledAndReplayed(
        compileSource(helpers + "    def f(x: int, z: int):\n        {u, w} = _two(x)\n        Return u\n"),
        "7c 8b 57 7c 7c 6a", "0x57");
    EXPECT_EQ(replay.main, (Names{"z", "(x+1)", "0x57"}));

    const auto result =
        compileSource(helpers + "    def f(x: int, z: int):\n        {u, w} = _one(x)\n        Return z\n");
    EXPECT_EQ(result.errors(), Names{"not enough values to unpack (expected 2, got 1)"}) << result.stderrText;
}

// A helper's results bound to the wrong count in a loop of two turns: the unpack error of the first
// turn, once, never the second turn's reading of the argument the first one moved; in a branch, with a
// field for the argument, and in a helper's loop too. A helper whose body keeps or sets aside a value
// gives a count its return list does not show: its call moves its arguments as any call does.
TEST_F(DestructureTest, AHelpersResultsOfTheWrongCountInALoopGiveTheUnpackError) {
    const std::string helpers =
        "Contract C:\n"
        "    Struct P:\n"
        "        x: hex\n"
        "        y: int\n"
        "    def _two(x: hex):\n"
        "        {a, b} = Split(x, 1)\n"
        "        return {a, b}\n"
        "    def _loop(x: hex, w: hex):\n"
        "        for i in Range(2):\n"
        "            {a} = _two(x)\n"
        "            w = Cat(w, a)\n"
        "        return w\n";
    struct Case {
        const char* name;
        const char* parameters;
        std::vector<std::string> statements;
        const char* message;
        int line;
    };
    const Case cases[] = {
        {"three names", "x: hex, w: hex",
         {"for i in Range(2):", "    {a, b, c} = _two(x)", "    w = Cat(a, w)", "Return w == c"},
         "not enough values to unpack (expected 3, got 2)", 15},
        {"one name", "x: hex, w: hex", {"for i in Range(2):", "    {a} = _two(x)", "    w = Cat(w, a)", "Return w"},
         "too many values to unpack (expected 1, got 2)", 15},
        {"in a branch, a field for the argument", "p: P, w: hex",
         {"for i in Range(2):", "    if p.y.Clone() > 0:", "        {a, b, c} = _two(p.x)", "        w = Cat(a, w)",
          "Return w == 0x01"},
         "not enough values to unpack (expected 3, got 2)", 16},
        {"in a helper's loop", "x: hex, w: hex", {"r: auto = _loop(x, w)", "Return r == 0x01"},
         "too many values to unpack (expected 1, got 2)", 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = compileSource(codegentest::functionSource(helpers, c.parameters, c.statements));
        ASSERT_EQ(result.errors(), Names{c.message}) << result.stderrText;
        for (const auto& d : result.diagnostics) {
            if (d.severity != ErrorSeverity::Error) continue;
            EXPECT_EQ(d.line, c.line);
        }
    }

    struct Kept {
        const char* name;
        const char* helper;
        const char* binding;
    };
    const Kept kept[] = {
        {"a value kept beside the list", "        c: auto = a + 1\n        Keep(c)\n        return {b}\n",
         "{u, v} = _h(x, y)"},
        {"a listed value set aside", "        SetAlt(b)\n        return {a, b}\n", "{u} = _h(x, y)"},
    };
    for (const auto& k : kept) {
        SCOPED_TRACE(k.name);
        const std::string text = std::string("Contract C:\n    def _h(a: int, b: int):\n") + k.helper +
                                 "    def f(x: int, y: int, w: int):\n        " + k.binding +
                                 "\n        Return NumEqual(u + x, w)\n";
        codegentest::CompileOptions options;
        options.allowSubscopeAltstack = true;
        const auto result = compileSource(text, options);
        EXPECT_EQ(result.errors(), Names{"variable 'x' is consumed more than once (move semantics violation)"})
            << result.stderrText;
    }
}

// A value that is not on the script stack (a constant, a bare variable) has no place to bind.
TEST_F(DestructureTest, ValuesWithoutAPlaceOnTheStack) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<ExprNode>(ASTToBytecodeVisitor&)> value;
        const char* message;
    };
    const Case cases[] = {
        {"a constant",
         [](auto&) { return std::make_unique<LiteralNode>(kav::BytecodeType::Number, "5", 3, 16); },
         "destructuring assignment needs values left on the stack; '5' is not one"},
        {"a variable", [](auto&) { return std::make_unique<IdentifierNode>("b", 3, 16); },
         "destructuring assignment needs values left on the stack; 'b' is not one"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ErrorManager::getInstance().clear();
        kav::BytecodeGenerator gen;
        ASTToBytecodeVisitor v(gen, "");
        v.scope->push("b", "int", "b");
        DestructureAssignNode node({"a"}, c.value(v), 3, 9);
        v.visit(node);
        const auto& records = ErrorManager::getInstance().getRecords();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].message, c.message);
        EXPECT_EQ(records[0].suggestion, "Destructure the results of a call that returns several values");
        EXPECT_EQ(records[0].location.line, 3);
        EXPECT_EQ(mainOf(*v.scope), Names{"b"});
        EXPECT_FALSE(v.scope->symbolExists("a"));
        EXPECT_EQ(gen.subStr(), "");
    }

    // A computed value is one: bound like any result.
    ErrorManager::getInstance().clear();
    kav::BytecodeGenerator gen;
    ASTToBytecodeVisitor v(gen, "");
    DestructureAssignNode node({"a"}, std::make_unique<ScriptedExpr>([&v] {
                                   v.generator.emit("b0");
                                   v.scope->push("/CompilerPlaceholder_0/", "int", "93");
                               }),
                               3, 9);
    v.visit(node);
    EXPECT_EQ(mainOf(*v.scope), Names{"a"});
    EXPECT_EQ(v.scope->top().getType(), "int");
    EXPECT_TRUE(ErrorManager::getInstance().getRecords().empty());
}

// A helper whose Keep leaves several values stands for one value nowhere: bound to one name, as an
// operand, as another helper's argument, in a loop too, it is refused at the call with the counts its
// body gave; taken whole by a destructuring or a statement, it compiles.
TEST_F(DestructureTest, AHelperThatKeepsSeveralValuesIsNoOneValue) {
    const std::string helpers =
        "Contract C:\n"
        "    Struct P:\n"
        "        x: int\n"
        "        y: int\n"
        "    def _both(a: int, b: int):\n"
        "        Keep(a, b)\n"
        "    def _whole(p: P):\n"
        "        Keep(p)\n"
        "    def _one(a: int) -> int:\n"
        "        r: auto = a + 1\n"
        "        return r\n";
    struct Case {
        const char* name;
        const char* parameters;
        std::vector<std::string> statements;
        const char* message;  // "" when it compiles
        int line;
        int column;
    };
    const Case cases[] = {
        {"declared", "x: int, y: int", {"u: auto = _both(x, y)", "Return NumEqual(u, 1)"},
         "too many values to unpack (expected 1, got 2)", 13, 19},
        {"assigned", "x: int, y: int", {"u: auto = 0", "u = _both(x, y)", "Return NumEqual(u, 1)"},
         "too many values to unpack (expected 1, got 2)", 14, 13},
        {"a struct kept whole, as an operand", "p: P, w: int", {"Return NumEqual(_whole(p) + 1, w)"},
         "call of '_whole' gives 2 values where one is expected", 13, 25},
        {"another helper's argument in a loop", "x: int, y: int, w: int",
         {"for i in Range(2):", "    w = w + _one(_both(x.Clone(), y.Clone()))", "Delete(x, y)",
          "Return NumEqual(w, 1)"},
         "call of '_both' gives 2 values where one is expected", 14, 26},
        {"destructured", "x: int, y: int, w: int", {"{u, v} = _both(x, y)", "Return NumEqual(u - v, w)"}, "", 0, 0},
        {"a statement", "x: int, y: int, w: int", {"_both(x, y)", "Return NumEqual(w, 1)"}, "", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = compileSource(codegentest::functionSource(helpers, c.parameters, c.statements));
        if (*c.message == '\0') {
            EXPECT_TRUE(result.errors().empty()) << result.stderrText;
            continue;
        }
        ASSERT_EQ(result.errors(), Names{c.message}) << result.stderrText;
        for (const auto& d : result.diagnostics) {
            if (d.severity != ErrorSeverity::Error) continue;
            EXPECT_EQ(d.line, c.line);
            EXPECT_EQ(d.column, c.column);
        }
    }
}

}  // namespace
