// Statements and blocks: what a block drops at its end (replayed on the name-stack machine against the
// model), expression statements, statement numbering and the depth emitters.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>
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

class StatementsTest : public CodegenTest {
protected:
    StatementsTest() : visitor(generator, "") {}

    kav::BytecodeGenerator generator;
    ASTToBytecodeVisitor visitor;
};

// Model moves of the kind the statements of a block make.
void pushNew(ASTToBytecodeVisitor& v, const Names& names) {
    for (const auto& name : names) v.scope->push(name, "", name);  // recorded as new in the block
}
void pushOld(ASTToBytecodeVisitor& v, const Names& names) {
    for (const auto& name : names) v.scope->current.mainStack->push(kav::StackElement(name, "", name));
}
void toAlt(ASTToBytecodeVisitor& v) {
    kav::SymbolTable& table = v.scope->current;
    (*table.altStack)->moveTopToStack(*table.mainStack, true);
}

// A block whose one statement leaves the model in some state; the block's clean-up, replayed on the
// name-stack machine from that state, must end where the model ends.
TEST_F(StatementsTest, LeftoversAreDroppedNearestTheTopFirst) {
    struct Case {
        const char* name;
        std::function<void(ASTToBytecodeVisitor&)> inside;  // what the block's statement does to the model
        const char* cleanup;
        Names mainAfter;
        Names altAfter;
    };
    Names seventeen;
    for (int i = 0; i < 17; ++i) seventeen.push_back("o" + std::to_string(i));
    Names withP = {"p"};
    withP.insert(withP.end(), seventeen.begin(), seventeen.end());
    const Case cases[] = {
        {"three on top leave as one pair and one", [](auto& v) { pushNew(v, {"x", "y", "z"}); }, "6d 75", {"p"}, {}},
        {"two on top", [](auto& v) { pushNew(v, {"x", "y"}); }, "6d", {"p"}, {}},
        {"depths 0 and 2: the pending drop, then a nip",
         [](auto& v) {
             pushNew(v, {"x"});
             pushOld(v, {"q"});
             pushNew(v, {"y"});
         },
         "75 77", {"p", "q"}, {}},
        {"one at depth 1",
         [](auto& v) {
             pushNew(v, {"x"});
             pushOld(v, {"q"});
         },
         "77", {"p", "q"}, {}},
        {"one at depth 2",
         [](auto& v) {
             pushNew(v, {"x"});
             pushOld(v, {"q", "r"});
         },
         "7b 75", {"p", "q", "r"}, {}},
        {"one at depth 4",
         [](auto& v) {
             pushNew(v, {"x"});
             pushOld(v, {"a", "b", "c", "d"});
         },
         "54 7a 75", {"p", "a", "b", "c", "d"}, {}},
        {"one at depth 17 is reached with a data push",
         [&](auto& v) {
             pushNew(v, {"x"});
             pushOld(v, seventeen);
         },
         "0111 7a 75", withP, {}},
        {"on top of the alternate stack",
         [](auto& v) {
             pushNew(v, {"x"});
             toAlt(v);
         },
         "6c 75", {"p"}, {}},
        {"with two values above it on the alternate stack",
         [](auto& v) {
             pushNew(v, {"x"});
             toAlt(v);
             for (const char* old : {"u", "v"}) {
                 pushOld(v, {old});
                 toAlt(v);
             }
         },
         "6c 6c 6c 75 6b 6b", {"p"}, {"u", "v"}},
        {"main first, then the alternate stack from its top",
         [](auto& v) {
             pushNew(v, {"a1"});
             toAlt(v);
             pushNew(v, {"a2"});
             toAlt(v);
             pushNew(v, {"m1", "m2"});
         },
         "6d 6c 75 6c 75", {"p"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::clearSharedAltStack();
        kav::BytecodeGenerator gen;
        ASTToBytecodeVisitor v(gen, "");
        v.scope->push("p", "", "p");

        Names mainBefore, altBefore;
        BlockNode block;
        block.statements.push_back(std::make_unique<ScriptedStmt>([&] {
            c.inside(v);
            mainBefore = mainOf(*v.scope);
            altBefore = altOf(*v.scope);
        }));
        v.visit(block);

        // The statement emitted nothing, so what is pending now is the clean-up alone.
        const Names cleanup = pendingInstructions(gen);
        EXPECT_EQ(spaced(cleanup), c.cleanup);
        EXPECT_EQ(mainOf(*v.scope), c.mainAfter);
        EXPECT_EQ(altOf(*v.scope), c.altAfter);

        NameStackMachine machine(mainBefore, altBefore);
        machine.run(joined(cleanup));
        EXPECT_EQ(machine.main, mainOf(*v.scope));
        EXPECT_EQ(machine.alt, altOf(*v.scope));
    }
}

TEST_F(StatementsTest, KeptNamesStayWhereTheyAre) {
    visitor.scope->push("p", "", "p");
    BlockNode block;
    block.statements.push_back(std::make_unique<ScriptedStmt>([&] {
        pushNew(visitor, {"x"});
        toAlt(visitor);
        pushNew(visitor, {"y", "z"});
        visitor.scope->current.keepSymbols = {"x", "y"};
    }));
    visitor.visit(block);
    // Only z goes; x stays on the alternate stack and y on the main stack.
    EXPECT_EQ(spaced(pendingInstructions(generator)), "75");
    EXPECT_EQ(mainOf(*visitor.scope), (Names{"p", "y"}));
    EXPECT_EQ(altOf(*visitor.scope), Names{"x"});
}

// A table that goes on after its block (the else branch's when both branches end the script, or the
// branch that folding kept) no longer names what the block dropped, so the clean-up of the enclosing
// block neither looks for those names again nor warns about them; the names the enclosing level had
// before the block and still holds (p) are its own again.
TEST_F(StatementsTest, TheCleanUpForgetsTheNamesItDropped) {
    visitor.scope->push("p", "", "p");
    auto inner = std::make_unique<BlockNode>();
    inner->statements.push_back(std::make_unique<ScriptedStmt>([&] {
        pushNew(visitor, {"x"});
        toAlt(visitor);
        pushNew(visitor, {"y", "z"});
        visitor.scope->current.keepSymbols = {"y"};
    }));
    BlockNode outer;
    outer.statements.push_back(std::move(inner));  // a block standing as a statement goes on with its table
    visitor.visit(outer);
    EXPECT_EQ(visitor.scope->current.newSymbols, (Names{"p", "y"}));
    EXPECT_EQ(ErrorManager::getInstance().getWarningCount(), 0);
    EXPECT_EQ(ErrorManager::getInstance().getRecords().size(), 0u);
    // z leaves from the top, then x from the alternate stack; nothing more at the outer block's end.
    std::vector<std::string> emitted = generator.instructions().first;
    for (const auto& pending : pendingInstructions(generator)) emitted.push_back(pending);
    EXPECT_EQ(spaced(emitted), "75 6c 75");
    EXPECT_EQ(mainOf(*visitor.scope), (Names{"p", "y"}));
    EXPECT_EQ(altOf(*visitor.scope), Names{});
}

// A nested block (a branch, a kept branch of a decided if) starts its own list of names, but the
// enclosing block's names survive it: both those pushed before it and the one after it are dropped
// at the enclosing block's end, and the block entered inside restores the enclosing list too.
// A block standing as a statement always runs: it keeps the enclosing block's names, and its own become
// the enclosing block's, dropped with them at its end (as the analysis reads such a block).
TEST_F(StatementsTest, ANestedBlockKeepsTheEnclosingBlocksNames) {
    visitor.scope->push("p", "", "p");
    BlockNode outer;
    outer.statements.push_back(std::make_unique<ScriptedStmt>([&] { pushNew(visitor, {"v"}); }));
    auto inner = std::make_unique<BlockNode>();
    inner->statements.push_back(std::make_unique<ScriptedStmt>([&] {
        EXPECT_EQ(visitor.scope->current.newSymbols, Names{});
        EXPECT_EQ(visitor.scope->symtabScopes.back().newSymbols, Names{"v"});
        pushNew(visitor, {"w"});
    }));
    outer.statements.push_back(std::move(inner));
    outer.statements.push_back(std::make_unique<ScriptedStmt>([&] {
        EXPECT_EQ(visitor.scope->current.newSymbols, (Names{"v", "w"}));
        pushNew(visitor, {"u"});
    }));
    visitor.visit(outer);
    std::vector<std::string> emitted = generator.instructions().first;
    for (const auto& pending : pendingInstructions(generator)) emitted.push_back(pending);
    // Nothing at the inner block's end; u, w and v at the outer block's.
    EXPECT_EQ(spaced(emitted), "6d 75");
    EXPECT_EQ(mainOf(*visitor.scope), Names{"p"});
    EXPECT_EQ(visitor.scope->current.newSymbols, Names{"p"});
}

TEST_F(StatementsTest, ABlockWithoutNewValuesEmitsNothing) {
    testsupport::LogCapture log;
    visitor.scope->push("p", "", "p");
    BlockNode block;
    block.statements.push_back(std::make_unique<ScriptedStmt>([] {}));
    visitor.visit(block);
    EXPECT_EQ(generator.subStr(), "");
    EXPECT_EQ(log.count("No new symbols added"), 1u);
    EXPECT_EQ(log.count("When exiting the code scope"), 0u);
    // The block saves the table at its entry and leaves it saved for its owner.
    EXPECT_EQ(visitor.scope->symtabScopes.size(), 1u);
}

// A value the block used up is gone from both stacks: nothing to drop, and nothing to tell the author
// (no warning without a position about the compiler's own records).
TEST_F(StatementsTest, ALeftoverFoundOnNeitherStackHasNothingToDrop) {
    testsupport::LogCapture log;
    BlockNode block;
    block.statements.push_back(std::make_unique<ScriptedStmt>([&] {
        pushNew(visitor, {"w"});
        visitor.scope->current.mainStack->pop();  // gone from the model without leaving the new names
    }));
    visitor.visit(block);
    EXPECT_EQ(generator.subStr(), "");
    EXPECT_TRUE(ErrorManager::getInstance().getRecords().empty());
    EXPECT_EQ(log.count("Leftover 'w' has no slot on either stack: nothing to drop"), 1u);
}

TEST_F(StatementsTest, StatementsAreNumberedByTheirPath) {
    testsupport::LogCapture log;
    auto inner = std::make_unique<BlockNode>();
    for (int i = 0; i < 4; ++i) inner->statements.push_back(std::make_unique<ScriptedStmt>([] {}));
    BlockNode outer;
    outer.statements.push_back(std::make_unique<ScriptedStmt>([] {}));
    outer.statements.push_back(std::move(inner));
    outer.statements.push_back(std::make_unique<ScriptedStmt>([] {}));
    visitor.visit(outer);
    for (const char* number : {"#1\n", "#2\n", "#2-1\n", "#2-4\n", "#3\n"}) {
        EXPECT_EQ(log.count(std::string("Start parsing statement ") + number), 1u) << number;
    }
    EXPECT_EQ(log.count("Start parsing statement #2-5"), 0u);
    EXPECT_TRUE(visitor.statementPath.empty());
}

TEST_F(StatementsTest, EachStatementJoinsTheWholeScriptWhenItEnds) {
    BlockNode block;
    std::vector<size_t> wholeSizes;
    for (const char* text : {"51", "5253"}) {
        block.statements.push_back(std::make_unique<ScriptedStmt>([&, text] {
            wholeSizes.push_back(generator.instructions().first.size());
            generator.emit(text);
        }));
    }
    visitor.visit(block);
    EXPECT_EQ(wholeSizes, (std::vector<size_t>{0, 1}));
    EXPECT_EQ(generator.instructions().first, (Names{"51", "52", "53"}));
}

class OwnError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

TEST_F(StatementsTest, ARuntimeErrorLeavesAsAPlainRuntimeErrorAndTheCountersStayBalanced) {
    auto inner = std::make_unique<BlockNode>();
    inner->statements.push_back(std::make_unique<ScriptedStmt>([] { throw OwnError("statement failed"); }));
    BlockNode outer;
    outer.statements.push_back(std::move(inner));
    try {
        visitor.visit(outer);
        FAIL() << "no exception";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "statement failed");
        EXPECT_TRUE(typeid(e) == typeid(std::runtime_error)) << typeid(e).name();
    }
    EXPECT_TRUE(visitor.statementPath.empty());
}

using StatementsDeathTest = StatementsTest;

TEST_F(StatementsDeathTest, AnyOtherExceptionIsAnInternalError) {
    BlockNode outer;
    outer.statements.push_back(std::make_unique<ScriptedStmt>([] {}));
    auto inner = std::make_unique<BlockNode>();
    inner->statements.push_back(std::make_unique<ScriptedStmt>([] {}));
    inner->statements.push_back(std::make_unique<ScriptedStmt>([] { throw std::logic_error("broken"); }));
    outer.statements.push_back(std::move(inner));
    EXPECT_EXIT(visitor.visit(outer), ::testing::ExitedWithCode(1),
                "^fatal error: unknown error in statement #2-2\n"
                "note: This is an internal compiler error. Please report this issue\n\n"
                "Fatal error encountered, compilation terminated.\n$");
}

// ---- expression statements ----

TEST_F(StatementsTest, ExpressionStatementsLeaveNothingBehind) {
    struct Case {
        const char* name;
        Names before;                           // main stack, bottom first
        std::function<void(ASTToBytecodeVisitor&)> operand;  // what the expression leaves
        const char* script;
        Names after;
    };
    const Case cases[] = {
        {"a pending push was never emitted", {"a"},
         [](ASTToBytecodeVisitor& v) { v.scope->push("0x55", "num", "0x55"); }, "", {"a"}},
        {"a member placeholder likewise", {"a"},
         [](ASTToBytecodeVisitor& v) { v.scope->push("<self.owner>", "", "<self.owner>"); }, "", {"a"}},
        {"a result is dropped once", {"a"},
         [](ASTToBytecodeVisitor& v) {
             v.generator.emit("51");
             v.scope->push("/CompilerPlaceholder_7/", "", "/CompilerPlaceholder_7/");
         },
         "51 75", {"a"}},
        {"a reference to the top slot", {"a", "b"}, [](ASTToBytecodeVisitor& v) { v.scope->push("b", "", "b"); },
         "75", {"a"}},
        {"a reference to a slot at depth 1", {"a", "b"},
         [](ASTToBytecodeVisitor& v) { v.scope->push("a", "", "a"); }, "7c 75", {"b"}},
        {"a reference to a field slot at depth 3", {"p.x", "p.y", "q", "r"},
         [](ASTToBytecodeVisitor& v) { v.scope->push("p.x", "int", "p.x"); }, "53 7a 75", {"p.y", "q", "r"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kav::BytecodeGenerator gen;
        ASTToBytecodeVisitor v(gen, "");
        for (const auto& name : c.before) v.scope->push(name, "", name);
        ExprStmtNode statement(std::make_unique<ScriptedExpr>([&] { c.operand(v); }));
        v.visit(statement);
        const Names script = pendingInstructions(gen);
        EXPECT_EQ(spaced(script), c.script);
        EXPECT_EQ(mainOf(*v.scope), c.after);
        NameStackMachine machine(c.before);
        machine.run(joined(script));
        EXPECT_EQ(machine.main, mainOf(*v.scope));
    }
}

TEST_F(StatementsTest, BareNamesAndLiteralsAsStatements) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<ExprNode>()> expression;
        const char* script;
        Names after;
    };
    const Case cases[] = {
        {"a literal emits nothing", [] { return std::make_unique<LiteralNode>(kav::BytecodeType::Number, "5", 3, 9); },
         "", {"a", "b", "c"}},
        {"a name on top is dropped", [] { return std::make_unique<IdentifierNode>("c", 3, 9); }, "75", {"a", "b"}},
        {"a deeper name is rolled up first", [] { return std::make_unique<IdentifierNode>("a", 3, 9); }, "7b 75",
         {"b", "c"}},
        {"a compile-time value has no slot", [] { return std::make_unique<IdentifierNode>("k", 3, 9); }, "",
         {"a", "b", "c"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kav::BytecodeGenerator gen;
        ASTToBytecodeVisitor v(gen, "");
        for (const char* name : {"a", "b", "c"}) v.scope->push(name, "", name);
        v.scope->setFixed(kav::StackElement("k", "num", "0x55"));
        ExprStmtNode statement(c.expression());
        v.visit(statement);
        const Names script = pendingInstructions(gen);
        EXPECT_EQ(spaced(script), c.script);
        EXPECT_EQ(mainOf(*v.scope), c.after);
        NameStackMachine machine({"a", "b", "c"});
        machine.run(joined(script));
        EXPECT_EQ(machine.main, mainOf(*v.scope));
    }
}

TEST_F(StatementsTest, ANameOnNoStackIsAnErrorAtItsPosition) {
    visitor.scope->push("a", "", "a");
    ExprStmtNode statement(std::make_unique<IdentifierNode>("ghost", 6, 9));
    EXPECT_EQ(testsupport::errorOf([&] { visitor.visit(statement); }),
              "unable to find element 'ghost' position on the stack");
    const auto& records = ErrorManager::getInstance().getRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].category, ErrorCategory::Semantic);
    EXPECT_EQ(records[0].suggestion, "Check if the variable is properly declared and in scope");
    EXPECT_EQ(records[0].location.line, 6);
    EXPECT_EQ(records[0].location.column, 9);
    EXPECT_EQ(mainOf(*visitor.scope), Names{"a"});
    EXPECT_EQ(generator.subStr(), "");
}

// ---- depth emitters ----

TEST_F(StatementsTest, DepthEmitters) {
    struct Case {
        long long depth;
        const char* roll;
        const char* pick;
        const char* drop;
    };
    const Case cases[] = {
        {0, "", "76", "75"},
        {1, "7c", "78", "77"},
        {2, "7b", "52 79", "7b 75"},
        {3, "53 7a", "53 79", "53 7a 75"},
        {16, "60 7a", "60 79", "60 7a 75"},
        {17, "0111 7a", "0111 79", "0111 7a 75"},
        {127, "017f 7a", "017f 79", "017f 7a 75"},
        {128, "028000 7a", "028000 79", "028000 7a 75"},
    };
    for (const auto& c : cases) {
        kav::BytecodeGenerator rollGen, pickGen, dropGen;
        ASTToBytecodeVisitor roller(rollGen, ""), picker(pickGen, ""), dropper(dropGen, "");
        roller.emitRoll(c.depth);
        picker.emitPick(c.depth);
        dropper.emitDropAt(c.depth);
        EXPECT_EQ(spaced(pendingInstructions(rollGen)), c.roll) << c.depth;
        EXPECT_EQ(spaced(pendingInstructions(pickGen)), c.pick) << c.depth;
        EXPECT_EQ(spaced(pendingInstructions(dropGen)), c.drop) << c.depth;

        // Replayed, a roll moves the slot at that depth to the top, a pick copies it and a drop
        // removes it and nothing else.
        Names start;
        for (long long i = c.depth; i >= 0; --i) start.push_back("s" + std::to_string(i));
        NameStackMachine rolled(start), picked(start), dropped(start);
        rolled.run(joined(pendingInstructions(rollGen)));
        picked.run(joined(pendingInstructions(pickGen)));
        dropped.run(joined(pendingInstructions(dropGen)));
        const std::string target = "s" + std::to_string(c.depth);
        EXPECT_EQ(rolled.main.back(), target);
        EXPECT_EQ(rolled.main.size(), start.size());
        EXPECT_EQ(picked.main.back(), target);
        EXPECT_EQ(picked.main.size(), start.size() + 1);
        Names remaining(start.begin() + 1, start.end());  // s<depth> lies deepest
        EXPECT_EQ(dropped.main, remaining) << c.depth;
    }
}

}  // namespace

// ---- script and model in step ----

// Each operation, replayed from the same four slots, leaves the script stack exactly as it leaves the
// model.
TEST_F(StatementsTest, OperationsMoveScriptAndModelTogether) {
    using V = ASTToBytecodeVisitor;
    const auto slot = [](const std::string& name) { return kav::StackElement(name, "", name); };
    struct Case {
        const char* name;
        std::function<void(V&)> run;
        Names after;  // bottom first
    };
    const Case cases[] = {
        {"push of a number", [&](V& v) { v.pushValue("0x55", slot("0x55")); }, {"s3", "s2", "s1", "s0", "0x55"}},
        {"roll of the top stays", [](V& v) { v.rollToTop(0); }, {"s3", "s2", "s1", "s0"}},
        {"roll from depth 1", [](V& v) { v.rollToTop(1); }, {"s3", "s2", "s0", "s1"}},
        {"roll from depth 2", [](V& v) { v.rollToTop(2); }, {"s3", "s1", "s0", "s2"}},
        {"roll from the bottom", [](V& v) { v.rollToTop(3); }, {"s2", "s1", "s0", "s3"}},
        {"pick of the top", [](V& v) { v.pickToTop(0); }, {"s3", "s2", "s1", "s0", "s0"}},
        {"pick from depth 1", [](V& v) { v.pickToTop(1); }, {"s3", "s2", "s1", "s0", "s1"}},
        {"pick from the bottom", [](V& v) { v.pickToTop(3); }, {"s3", "s2", "s1", "s0", "s3"}},
        {"swap", [](V& v) { v.swapTop(); }, {"s3", "s2", "s0", "s1"}},
        {"drop of the top", [](V& v) { v.dropTop(); }, {"s3", "s2", "s1"}},
        {"drop at depth 0", [](V& v) { v.dropValueAt(0); }, {"s3", "s2", "s1"}},
        {"drop at depth 1", [](V& v) { v.dropValueAt(1); }, {"s3", "s2", "s0"}},
        {"drop at depth 1, name left to its owner", [](V& v) { v.dropValueAt(1, false); }, {"s3", "s2", "s0"}},
        {"drop at the bottom", [](V& v) { v.dropValueAt(3); }, {"s2", "s1", "s0"}},
        {"opcode taking two", [&](V& v) { v.applyOpcode(kav::BytOpcode::OP_CAT, 2, {slot("s1|s0")}); },
         {"s3", "s2", "s1|s0"}},
        {"opcode taking none", [&](V& v) { v.applyOpcode(kav::BytOpcode::OP_SIZE, 0, {slot("size(s0)")}); },
         {"s3", "s2", "s1", "s0", "size(s0)"}},
        {"opcode leaving nothing", [](V& v) { v.applyOpcode(kav::BytOpcode::OP_VERIFY, 1, {}); },
         {"s3", "s2", "s1"}},
        {"script taking two", [&](V& v) { v.applyScript("0x7e", 2, {slot("s1|s0")}); }, {"s3", "s2", "s1|s0"}},
        {"moves in a row",
         [&](V& v) {
             v.rollToTop(3);
             v.pickToTop(2);
             v.swapTop();
             v.dropValueAt(2);
         },
         {"s2", "s1", "s1", "s3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kav::BytecodeGenerator gen;
        ASTToBytecodeVisitor v(gen, "");
        const Names start = {"s3", "s2", "s1", "s0"};
        for (const auto& name : start) v.scope->push(name, "", name);
        c.run(v);
        EXPECT_EQ(mainOf(*v.scope), c.after);
        NameStackMachine machine(start);
        machine.on(0x7e, [](NameStackMachine& m) {
            const std::string b = m.popMain("OP_CAT");
            const std::string a = m.popMain("OP_CAT");
            m.main.push_back(a + "|" + b);
        });
        machine.on(0x82, [](NameStackMachine& m) {
            m.needMain(1, "OP_SIZE");
            m.main.push_back("size(" + m.main.back() + ")");
        });
        machine.on(0x69, [](NameStackMachine& m) { m.popMain("OP_VERIFY"); });
        machine.run(joined(pendingInstructions(gen)));
        EXPECT_EQ(machine.main, mainOf(*v.scope));
    }
}

// A depth the model does not hold is refused before anything is emitted, so the script never moves a
// value the model has no record of.
TEST_F(StatementsTest, OperationsRefuseADepthTheModelLacks) {
    using V = ASTToBytecodeVisitor;
    struct Case {
        const char* name;
        std::function<void(V&)> run;
    };
    const Case cases[] = {
        {"roll", [](V& v) { v.rollToTop(2); }},
        {"pick", [](V& v) { v.pickToTop(2); }},
        {"drop", [](V& v) { v.dropValueAt(2); }},
        {"drop, name left to its owner", [](V& v) { v.dropValueAt(2, false); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kav::BytecodeGenerator gen;
        ASTToBytecodeVisitor v(gen, "");
        for (const char* name : {"a", "b"}) v.scope->push(name, "", name);
        EXPECT_ANY_THROW(c.run(v));
        EXPECT_EQ(mainOf(*v.scope), (Names{"a", "b"}));
        EXPECT_EQ(spaced(pendingInstructions(gen)), "");
    }
}
