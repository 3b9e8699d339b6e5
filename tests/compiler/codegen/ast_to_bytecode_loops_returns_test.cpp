// Loops and returns: unrolled loops and their loop-variable bindings, the guard against unrolling
// nested loops into an absurd script, the uppercase Return forms (replayed on the name-stack machine
// against the model) and the lowercase return that only keeps names.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bytecode/script/bytecode_generator.h"
#include "compiler/codegen/ast_to_bytecode_visitor.h"
#include "compiler/codegen/codegen_harness.h"
#include "compiler/codegen/scripted_nodes.h"
#include "support/error_of.h"
#include "support/log_capture.h"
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

std::unique_ptr<ForNode> loopOver(const std::string& target, std::vector<int64_t> values,
                                  std::vector<std::unique_ptr<StmtNode>> body) {
    auto loop = std::make_unique<ForNode>(5, 9);
    loop->target = target;
    loop->iterationValues = std::move(values);
    loop->hasIterationValues = true;
    loop->body = std::make_unique<BlockNode>();
    loop->body->statements = std::move(body);
    return loop;
}

class LoopsTest : public CodegenTest {};

// Each iteration reads i through a scripted body. It records the name the read pushed, pops it and
// notes whether i counts as initialized. The three values show up as the names 0x00, 0x51 and
// 0x52, and i is only declared, not bound, during the first iteration.
TEST_F(LoopsTest, ANewLoopVariableIsDeclaredThenAssignedAndReadAsAConstant) {
    kav::BytecodeGenerator gen;
    ASTToBytecodeVisitor v(gen, "");
    v.scope->push("a", "int", "a");
    Names seen;
    std::vector<std::unique_ptr<StmtNode>> body;
    // The ScriptedStmt runs this lambda each time the unrolled body is visited, so the lambda runs
    // once per value in the list.
    body.push_back(std::make_unique<ScriptedStmt>([&] {
        IdentifierNode read("i", 6, 13);
        v.visit(read);
        seen.push_back(v.scope->top().getName());
        // This pops what the read pushed, so the model stack returns to just a after each
        // iteration, as the check on mainOf below requires.
        v.scope->pop();
        seen.push_back(v.scope->isSymbolInitialized("i") ? "bound" : "declared");
    }));
    auto loop = loopOver("i", {0, 1, 2}, std::move(body));
    v.visit(*loop);
    EXPECT_EQ(seen, (Names{"0x00", "declared", "0x51", "bound", "0x52", "bound"}));
    // The loop variable's values need no instructions of their own here; nothing reaches the
    // generator.
    EXPECT_TRUE(emitted(gen).empty());
    EXPECT_EQ(mainOf(*v.scope), Names{"a"});
    // The loop's own binding of its variable is no user's assignment: it warns about nothing.
    EXPECT_TRUE(ErrorManager::getInstance().getRecords().empty());
}

// An assignment in the body that deserves its warnings gets each once, however often it is unrolled.
TEST_F(LoopsTest, AWarningInTheBodyIsGivenOncePerPosition) {
    // The captured log is counted below, to show each warning is logged once even though the body
    // is unrolled four times.
    testsupport::LogCapture log;
    kav::BytecodeGenerator gen;
    ASTToBytecodeVisitor v(gen, "");
    // t is pushed as a stack slot, defined and marked initialized, so assigning it counts as
    // rebinding a variable that already has a value.
    v.scope->push("t", "int", "t");
    v.scope->defineSymbol("t", "int", "");
    v.scope->markSymbolInitialized("t");
    std::vector<std::unique_ptr<StmtNode>> body;
    // The assignment t = 5 sits at column 13 and its literal at column 17; these columns tell the
    // two warnings apart below.
    body.push_back(std::make_unique<AssignNode>(std::make_unique<IdentifierNode>("t", 6, 13),
                                                std::make_unique<LiteralNode>(kav::BytecodeType::Number, "5", 6, 17),
                                                6, 13));
    auto loop = loopOver("i", {0, 1, 2, 3}, std::move(body));
    v.visit(*loop);
    // The first assignment drops t's slot; from then on t lives in the fixed area.
    EXPECT_EQ(spaced(emitted(gen)), "75");
    ASSERT_TRUE(v.scope->getFixed("t"));
    EXPECT_EQ(v.scope->getFixed("t")->getData(), "0x55");
    const std::string constant = "assigning a generated script element to variable may not be meaningful. Element: 5";
    const std::string rebinding =
        "Invalid rebinding: variable 't' is being rebound without consuming its previous value. In rebinding "
        "semantics, the right-hand side should reference the variable being rebound.";
    Names warnings;
    std::vector<int> columns;
    // Records come out in the order raised: first the constant warning at the literal's column 17,
    // then the rebinding warning at the assignment's column 13.
    for (const auto& record : ErrorManager::getInstance().getRecords()) {
        warnings.push_back(record.message);
        columns.push_back(record.location.column);
    }
    EXPECT_EQ(warnings, (Names{constant, rebinding}));
    EXPECT_EQ(columns, (std::vector<int>{17, 13}));
    // Four unrolled copies of the assignment still log each message exactly once.
    EXPECT_EQ(log.count(constant), 1u);
    EXPECT_EQ(log.count(rebinding), 1u);
}

// i already has a stack slot and is defined but never marked initialized. Reusing it as the loop
// variable must drop that slot at the first binding.
TEST_F(LoopsTest, AnExistingVariableIsAssignedFromTheFirstIteration) {
    kav::BytecodeGenerator gen;
    ASTToBytecodeVisitor v(gen, "");
    v.scope->push("a", "int", "a");
    v.scope->push("i", "int", "i");  // a stack variable reused as the loop variable
    v.scope->defineSymbol("i", "int", "");
    // The body is empty, so the expected script "75" comes from the binding alone.
    auto loop = loopOver("i", {4, 5}, {});
    v.visit(*loop);
    // Its slot goes at the first binding; the values live in the fixed area from then on.
    EXPECT_EQ(spaced(emitted(gen)), "75");
    EXPECT_EQ(mainOf(*v.scope), Names{"a"});
    ASSERT_TRUE(v.scope->getFixed("i"));
    EXPECT_EQ(v.scope->getFixed("i")->getData(), "0x55");
}

// With an empty value list, the body never runs and i is never declared. Nothing is emitted, and a
// single log line says the loop was skipped.
TEST_F(LoopsTest, ALoopWithoutValuesGeneratesNothing) {
    testsupport::LogCapture log;
    kav::BytecodeGenerator gen;
    ASTToBytecodeVisitor v(gen, "");
    bool ran = false;
    std::vector<std::unique_ptr<StmtNode>> body;
    body.push_back(std::make_unique<ScriptedStmt>([&] { ran = true; }));
    auto loop = loopOver("i", {}, std::move(body));
    v.visit(*loop);
    EXPECT_FALSE(ran);
    EXPECT_FALSE(v.scope->symbolExists("i"));
    EXPECT_TRUE(emitted(gen).empty());
    EXPECT_EQ(log.count("for loop has no iterations after static analysis, skipping body"), 1u);
}

// The limit is 100000 unrolled iterations, counting the loops that enclose a loop. The middle loop
// has 50 around it and 50 of its own, 2500 in all, which passes. The innermost loop has 2500
// around it and 50 of its own, 125000 in all, which exceeds the limit.
TEST_F(LoopsTest, NestedLoopsMayNotUnrollBeyondTheLimit) {
    kav::BytecodeGenerator gen;
    ASTToBytecodeVisitor v(gen, "");
    std::vector<int64_t> fifty;
    for (int64_t i = 0; i < 50; ++i) fifty.push_back(i);
    size_t innermostRuns = 0;
    std::vector<std::unique_ptr<StmtNode>> innermostBody;
    innermostBody.push_back(std::make_unique<ScriptedStmt>([&] { ++innermostRuns; }));
    std::vector<std::unique_ptr<StmtNode>> middleBody;
    middleBody.push_back(loopOver("k", fifty, std::move(innermostBody)));
    std::vector<std::unique_ptr<StmtNode>> outerBody;
    outerBody.push_back(loopOver("j", fifty, std::move(middleBody)));
    auto outer = loopOver("i", fifty, std::move(outerBody));
    const std::string message =
        "for loop unrolls to more than 100000 iterations together with the loops around it (50 here, 2500 around it)";
    // errorOf returns the message of what the call threw, or "<no exception>" when nothing was
    // thrown.
    EXPECT_EQ(testsupport::errorOf([&] { v.visit(*outer); }), message);
    // The limit is checked before the innermost body is unrolled even once, so the counter stays
    // at zero.
    EXPECT_EQ(innermostRuns, 0u);
    const auto& records = ErrorManager::getInstance().getRecords();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().message, message);
    EXPECT_EQ(records.back().suggestion, "Reduce the loop ranges or the nesting of loops");

    // Through the compiler: two nested loops of 400.
    const auto result = compileSource(
        "Contract C:\n    def f(a: int):\n        for i in Range(400):\n            for j in Range(400):\n"
        "                a = j\n        Return a\n");
    // Through the compiler, the inner loop has 400 around it and 400 of its own, 160000 in all.
    // The outer loop alone, with 400, stays under the limit.
    ASSERT_EQ(result.errors(), Names{"for loop unrolls to more than 100000 iterations together with the loops "
                                     "around it (400 here, 400 around it)"});
    EXPECT_EQ(result.diagnostics.back().line, 4);
    EXPECT_EQ(result.diagnostics.back().column, 13);
}

// The body ends the script, so the first unrolled copy is the last one allowed. The second copy is
// unreachable and raises an error.
TEST_F(LoopsTest, ABodyThatEndsTheScriptRunsOnce) {
    kav::BytecodeGenerator gen;
    ASTToBytecodeVisitor v(gen, "");
    v.scope->push("a", "int", "a");
    std::vector<std::unique_ptr<StmtNode>> body;
    // The final false selects the uppercase Return; the lowercase tests pass true.
    body.push_back(std::make_unique<ReturnNode>(std::make_unique<IdentifierNode>("a", 6, 20), 6, 13, false));
    auto twice = loopOver("i", {0, 1}, std::move(body));
    EXPECT_EQ(testsupport::errorOf([&] { v.visit(*twice); }),
              "unreachable code: the script always ends before this statement");
    // The error leaves no emitted instructions behind.
    EXPECT_TRUE(emitted(gen).empty());
}

TEST_F(LoopsTest, AnUnrolledRangeOfThree) {
    const auto result = compileSource(
        "Contract C:\n    def f(a: int):\n        x: int = 0\n        for i in Range(3):\n            if i:\n"
        "                x = i\n            else:\n                x = i\n        Return x\n");
    EXPECT_TRUE(result.errors().empty()) << result.stderrText;
    // Each iteration's value decides its if: the kept branch alone binds x to it, nothing is emitted
    // for the condition or the other branch, and x is the last value afterwards.
    EXPECT_EQ(result.script(), "52 6a");
}

TEST_F(LoopsTest, AnUnrolledRangeOfThreeAddsEachValue) {
    // a + b gives the first 93. Each of the three iterations then pushes its value (00, 51 and 52,
    // the same names as in the first loop test) followed by another 93. The script ends with 6a.
    const auto result = compileSource(
        "Contract C:\n    def f(a: int, b: int):\n        s: int = a + b\n        for i in Range(3):\n"
        "            s = s + i\n        Return s\n");
    EXPECT_TRUE(result.errors().empty()) << result.stderrText;
    // s is consumed by each sum, whose result becomes s again; i is pushed as the iteration's value.
    EXPECT_EQ(result.script(), "93 00 93 51 93 52 93 6a");
}

// ---- Return ----

class ReturnTest : public CodegenTest {};

// Each case builds an expression with access to the visitor and visits an uppercase Return over
// the model stack a, p.a, b, with b on top and k fixed. It then checks the script and the model
// stack afterwards. Most cases also replay the script, minus its final instruction, on a
// name-stack machine and compare the result with the model.
TEST_F(ReturnTest, UppercaseReturnForms) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<ExprNode>(ASTToBytecodeVisitor&)> expression;
        const char* script;
        Names mainAfter;
        // Only the member-placeholder case sets replay to false; its script carries the
        // placeholder text instead of a byte.
        bool replay;
    };
    const auto id = [](const char* n) { return std::make_unique<IdentifierNode>(n, 6, 20); };
    const Case cases[] = {
        {"a variable at depth 2 is rotated up", [&](auto&) { return id("a"); }, "7b 6a", {"p.a", "b", "a"}, true},
        {"a variable on top is returned where it lies", [&](auto&) { return id("b"); }, "6a", {"a", "p.a", "b"}, true},
        {"a literal is pushed", [](auto&) { return std::make_unique<LiteralNode>(kav::BytecodeType::Number, "5", 6, 20); },
         "55 6a", {"a", "p.a", "b"}, true},
        {"a larger literal", [](auto&) {
             // For 1000, the expected script has the three-byte push 02e803 where the literal 5
             // needs only 55.
             return std::make_unique<LiteralNode>(kav::BytecodeType::Number, "1000", 6, 20);
         },
         "02e803 6a", {"a", "p.a", "b"}, true},
        {"a compile-time variable is pushed", [&](auto&) { return id("k"); }, "57 6a", {"a", "p.a", "b"}, true},
        {"a computed value stays where it lies",
         [](ASTToBytecodeVisitor& v) {
             // This ScriptedExpr stands for a computed value. It emits b0 and pushes a compiler
             // placeholder on top, so the Return finds the value already in place and adds only
             // 6a.
             return std::make_unique<ScriptedExpr>([&v] {
                 v.generator.emit("b0");
                 v.scope->push("/CompilerPlaceholder_5/", "int", "93");
             });
         },
         "b0 6a", {"a", "p.a", "b", "/CompilerPlaceholder_5/"}, true},
        {"a member placeholder is pushed",
         [](ASTToBytecodeVisitor& v) {
             // Nothing is emitted here, yet the Return still pushes the member placeholder as
             // text, while the model stack keeps its three slots.
             return std::make_unique<ScriptedExpr>([&v] { v.scope->push("<self.owner>", "", "<self.owner>"); });
         },
         "<self.owner> 6a", {"a", "p.a", "b"}, false},
        // A field, an element or Move(x) leaves a reference: the slot it names is what is returned.
        {"a field reference brings its slot up",
         [](ASTToBytecodeVisitor& v) {
             // Pushing a second p.a entry stands for a field reference. The Return emits 7c and
             // brings the original p.a slot to the top: a, b, p.a.
             return std::make_unique<ScriptedExpr>([&v] { v.scope->push("p.a", "int", "p.a"); });
         },
         "7c 6a", {"a", "b", "p.a"}, true},
        {"no expression", [](auto&) { return nullptr; }, "6a", {"a", "p.a", "b"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kav::BytecodeGenerator gen;
        ASTToBytecodeVisitor v(gen, "");
        // The model's main stack holds a, p.a, b from bottom to top.
        for (const char* slot : {"a", "p.a", "b"}) v.scope->push(slot, "int", slot);
        // k is fixed with the data 0x57, which is why returning k pushes 57.
        v.scope->setFixed(kav::StackElement("k", "num", "0x57"));
        // An int return type lets every case through the type check; the error test below covers
        // mismatches.
        v.currentReturnType = "int";
        ReturnNode statement(c.expression(v), 6, 13, false);
        v.visit(statement);
        // The visitor records the Return statement it is visiting as currentReturn.
        EXPECT_EQ(v.currentReturn, &statement);
        // The statement's instructions join the whole script at once.
        EXPECT_TRUE(pendingInstructions(gen).empty());
        const Names script = gen.instructions().first;
        EXPECT_EQ(spaced(script), c.script);
        EXPECT_EQ(mainOf(*v.scope), c.mainAfter);
        if (!c.replay) continue;

        // The machine starts from the same three names as the model.
        NameStackMachine machine({"a", "p.a", "b"});
        // Opcode b0 pushes the same placeholder name the ScriptedExpr pushes into the model, so
        // both sides agree after a computed value.
        machine.on(0xb0, [](NameStackMachine& m) { m.main.push_back("/CompilerPlaceholder_5/"); });
        // The last instruction is dropped before replay, so the machine's stack can be compared
        // with the model's.
        machine.run(joined(Names(script.begin(), script.end() - 1)));  // up to OP_RETURN
        Names expected = mainOf(*v.scope);
        // A returned constant is on the script's stack but in no slot of the model.
        if (machine.main.size() == expected.size() + 1) expected.push_back(machine.main.back());
        EXPECT_EQ(machine.main, expected);
    }
}

TEST_F(ReturnTest, UppercaseReturnErrors) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<ExprNode>()> expression;
        const char* returnType;
        ErrorCategory category;
        const char* message;
        const char* hint;
    };
    const Case cases[] = {
        {"a name on no stack", [] { return std::make_unique<IdentifierNode>("ghost", 6, 20); }, "",
         ErrorCategory::Semantic, "Return statement references undefined variable 'ghost'",
         "Variable must be defined before use"},
        {"a constant that the branches of an if left different",
         [] { return std::make_unique<IdentifierNode>("rate", 6, 20); }, "", ErrorCategory::Semantic,
         "value of 'rate' differs between the branches of the if statement; compute it on the stack or declare it "
         "before the if",
         ""},
        {"a value of the wrong type", [] { return std::make_unique<LiteralNode>(kav::BytecodeType::Hex, "0xab", 6, 20); },
         "int", ErrorCategory::Type, "return type mismatch: expected 'int' but got 'hex'",
         "Ensure the expression value matches the declared type"},
        {"a variable of the wrong type", [] { return std::make_unique<IdentifierNode>("s", 6, 20); }, "int",
         ErrorCategory::Type, "return type mismatch: expected 'int' but got 'sig'",
         "Ensure the expression value matches the declared type"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The errors are cleared per case, so the single record checked below belongs to this case
        // alone.
        ErrorManager::getInstance().clear();
        kav::BytecodeGenerator gen;
        ASTToBytecodeVisitor v(gen, "");
        // s is a sig-typed slot, so returning it from an int function is a type mismatch.
        v.scope->push("s", "sig", "s");
        // rate is marked as differing between branches but has no slot on any stack. Its case
        // still expects the divergence message rather than the undefined-variable message.
        v.branchDivergentValues.insert("rate");
        // The first two cases leave the return type empty; only the type-mismatch cases set int.
        v.currentReturnType = c.returnType;
        ReturnNode statement(c.expression(), 6, 13, false);
        EXPECT_EQ(testsupport::errorOf([&] { v.visit(statement); }), c.message);
        const auto& records = ErrorManager::getInstance().getRecords();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].category, c.category);
        EXPECT_EQ(records[0].suggestion, c.hint);
        EXPECT_EQ(records[0].location.line, 6);
        EXPECT_EQ(records[0].location.column, 13);
    }
}

// Only the Return that lastReturn points at takes the deferred-padding path. Both Returns still
// emit 6a, and the two accumulate into "6a 6a".
TEST_F(ReturnTest, TheFinalReturnIsTold) {
    testsupport::LogCapture log;
    kav::BytecodeGenerator gen;
    ASTToBytecodeVisitor v(gen, "");
    ReturnNode first(nullptr, 6, 13, false);
    ReturnNode last(nullptr, 8, 13, false);
    v.lastReturn = &last;
    v.visit(first);
    v.visit(last);
    EXPECT_EQ(log.count("This is not the last return statement, skipping padding"), 1u);
    EXPECT_EQ(log.count("This is the last return statement, deferring padding"), 1u);
    EXPECT_EQ(spaced(gen.instructions().first), "6a 6a");
}

// A lowercase return emits nothing and leaves both stacks as they were. It only adds the names it
// accepts to current.keepSymbols, skipping names that no longer exist, and raises an error for
// anything else.
TEST_F(ReturnTest, LowercaseReturnOnlyKeepsNames) {
    const auto id = [](const char* n) { return std::make_unique<IdentifierNode>(n, 6, 20); };
    const auto braces = [&](std::vector<std::unique_ptr<ExprNode>> entries) {
        return std::make_unique<BraceExprNode>(std::move(entries), 6, 20);
    };
    struct Case {
        const char* name;
        std::function<std::unique_ptr<ExprNode>()> expression;
        Names kept;
        const char* error;
    };
    const char* onlyNames =
        "lowercase 'return' only accepts a variable name or a brace expression of variable names (e.g. `return x` or "
        "`return {a, b}`)";
    const Case cases[] = {
        {"a name on the main stack", [&] { return id("a"); }, {"a"}, ""},
        {"a name on the alternate stack", [&] { return id("w"); }, {"w"}, ""},
        {"a name that is gone is skipped", [&] { return id("gone"); }, {}, ""},
        {"a brace list of names",
         [&] {
             std::vector<std::unique_ptr<ExprNode>> entries;
             entries.push_back(id("a"));
             entries.push_back(id("b"));
             return braces(std::move(entries));
         },
         {"a", "b"}, ""},
        {"a computed value",
         [&] { return std::make_unique<OpNode>("+", id("a"), id("b"), 6, 22); }, {}, onlyNames},
        {"no expression", [] { return nullptr; }, {}, onlyNames},
        {"a brace list with a literal keeps the names before it",
         [&] {
             std::vector<std::unique_ptr<ExprNode>> entries;
             entries.push_back(id("a"));
             entries.push_back(std::make_unique<LiteralNode>(kav::BytecodeType::Number, "1", 6, 24));
             entries.push_back(id("b"));
             return braces(std::move(entries));
         },
         {"a"},
         "lowercase 'return' brace expression only accepts variable names (e.g. `return {a, b}`); got a "
         "non-identifier element"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The alternate stack is cleared before each case and again after the loop. Otherwise a w
        // from an earlier case could linger and break the altOf check here or in later tests.
        testsupport::clearSharedAltStack();
        ErrorManager::getInstance().clear();
        kav::BytecodeGenerator gen;
        ASTToBytecodeVisitor v(gen, "");
        for (const char* slot : {"a", "w", "b"}) v.scope->push(slot, "int", slot);
        // After this, the alternate stack holds just w, as each case checks at the end; the main
        // stack is snapshotted just below.
        v.scope->setAlt("w", true);
        const Names mainBefore = mainOf(*v.scope);
        ReturnNode statement(c.expression(), 6, 13, true);
        // Cases with an empty error string expect no exception at all.
        EXPECT_EQ(testsupport::errorOf([&] { v.visit(statement); }), *c.error ? c.error : "<no exception>");
        // In the mixed brace list, a is kept before the literal raises the error, so b is never
        // kept.
        EXPECT_EQ(v.scope->current.keepSymbols, c.kept);
        EXPECT_TRUE(emitted(gen).empty());
        EXPECT_EQ(mainOf(*v.scope), mainBefore);
        EXPECT_EQ(altOf(*v.scope), Names{"w"});
        if (*c.error) {
            const auto& records = ErrorManager::getInstance().getRecords();
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0].location.line, 6);
            EXPECT_EQ(records[0].location.column, 13);
            EXPECT_EQ(records[0].location.file, "");
        }
    }
    testsupport::clearSharedAltStack();
}

// The parameters stack up with c on top. Returning a needs the same rotation, 7b, as the depth-2
// case above. Move(a) returns a's own slot and gives the same script. Returning c needs only 6a.
TEST_F(ReturnTest, ReturnFormsInAFunction) {
    struct Case {
        const char* name;
        const char* body;
        const char* script;
    };
    const Case cases[] = {
        {"the deepest parameter", "        Return a\n", "7b 6a"},
        {"the top parameter", "        Return c\n", "6a"},
        {"a literal", "        Return 17\n", "0111 6a"},
        {"an expression over the two top parameters", "        Return b + c\n", "93 6a"},
        {"an expression that brings its operand up", "        Return a + 1\n", "7b 8b 6a"},
        {"Move(a) returns a's own slot", "        Return Move(a)\n", "7b 6a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = compileSource(std::string("Contract C:\n    def f(a: int, b: int, c: int):\n") + c.body);
        EXPECT_TRUE(result.errors().empty()) << result.stderrText;
        EXPECT_EQ(result.script(), c.script);
    }
}

}  // namespace
