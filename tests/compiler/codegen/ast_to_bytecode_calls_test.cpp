// Calls: opcode functions with their arguments at various depths, aliases, builtins and their model
// updates, the special calls (Size, Clone, Move, Keep, Delete), the undefined-call reports and
// private-function argument placement. Scripts that move values are replayed on the name-stack
// machine and compared with the model.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bytecode/script/bytecode_generator.h"
#include "compiler/codegen/ast_to_bytecode_visitor.h"
#include "compiler/codegen/codegen_harness.h"
#include "compiler/codegen/scripted_nodes.h"
#include "compiler/codegen/value_rules.h"
#include "support/error_of.h"
#include "support/name_stack_machine.h"

using namespace codegentest;
using testsupport::altOf;
using testsupport::mainOf;

namespace {

using Names = std::vector<std::string>;

class CallsTest : public CodegenTest {};

// One visitor over given main-stack and alternate-stack slots (bottom first).
struct Generation {
    // Builds one ASTToBytecodeVisitor over a fresh generator and seeds its scope. Main slots are
    // pushed in the order given, so the last name is the top. Each slot uses its name as data and
    // has an empty type. Alternate slots go onto the current scope's alternate stack in the same
    // bottom-first order.
    explicit Generation(const Names& slots, const Names& altSlots = {}) : visitor(generator, "") {
        for (const auto& name : slots) visitor.scope->push(name, "", name);
        for (const auto& name : altSlots) (*visitor.scope->current.altStack)->push(kav::StackElement(name, "", name));
    }
    // Only the generator's pending instructions are returned.
    // MovesBetweenTheStacksKeepTheBlockCleanUpExact also reads instructions().first, so a test
    // that needs the whole script must join both parts.
    Names script() const { return pendingInstructions(generator); }

    // The generator must stay declared before visitor. Members are constructed in declaration
    // order, and the visitor's initializer takes this generator.
    kav::BytecodeGenerator generator;
    ASTToBytecodeVisitor visitor;
};

// Holds one error's message and source position, for comparing reports field by field.
struct Record {
    std::string message;
    int line;
    int column;
};

// Keeps only records of Error severity, in the order the ErrorManager holds them. Warnings are
// dropped here, so ArgumentCountMismatchIsAWarningWithoutPosition must read the manager directly.
std::vector<Record> errorRecords() {
    std::vector<Record> out;
    for (const auto& info : ErrorManager::getInstance().getRecords()) {
        if (info.severity == ErrorSeverity::Error) out.push_back({info.message, info.location.line, info.location.column});
    }
    return out;
}

// Checks that the errors match exactly, both in count and in order. The size is asserted first, so
// the loop below never indexes past the actual records.
void expectRecords(const std::vector<Record>& expected) {
    const auto actual = errorRecords();
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].message, expected[i].message) << "record " << i;
        EXPECT_EQ(actual[i].line, expected[i].line) << "record " << i;
        EXPECT_EQ(actual[i].column, expected[i].column) << "record " << i;
    }
}

// Generates the expression over the slots, replays its script from the same slots and checks both.
struct ReplayCase {
    // Printed through SCOPED_TRACE, so a failing case can be told apart from the others.
    const char* name;
    Names slots;
    // This is a factory rather than a node, so each case builds its own fresh tree after the state
    // is reset.
    std::function<std::unique_ptr<ExprNode>()> expression;
    // Expected script in spaced form, with instructions separated by single spaces.
    const char* script;
    Names replayed;  // main stack after the script, bottom first
};

// For each case, the script the visitor emits is checked twice. It must match the expected text,
// and when replayed on the value machine from the same slots it must leave the expected stack.
// That stack must also agree with the visitor's model of the main stack. No case may leave any
// record.
void runReplayCases(const std::vector<ReplayCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Resets shared state before each case, so each one starts from the same point.
        resetCodegenState();
        Generation g(c.slots);
        auto expression = c.expression();
        expression->accept(g.visitor);
        EXPECT_EQ(spaced(g.script()), c.script);
        auto machine = valueMachine(c.slots);
        // The machine is seeded with the same bottom-first slots as the model, so the two results
        // can be compared.
        machine.run(joined(g.script()));
        EXPECT_EQ(machine.main, c.replayed);
        // The replayed stack and the compiler's model must describe the same layout.
        expectAgrees(machine.main, mainOf(*g.visitor.scope));
        EXPECT_TRUE(ErrorManager::getInstance().getRecords().empty());
    }
}

// Each opcode call must consume its variable arguments and leave one named result in their place.
// For example, with slots {x, a, b}, Sha256(x) takes x from depth 2 and leaves {a, b, SHA256(x)}.
TEST_F(CallsTest, OpcodeFunctionArgumentsArePlacedByTheShortestMoves) {
    Names deep = {"x"};
    // Seventeen fillers above x put it at depth 17. This is deeper than every other case in the
    // table, and its script starts with an extra push before the move.
    for (int i = 0; i < 17; ++i) deep.push_back("o" + std::to_string(i));
    // The expected stack after the deep case is the fillers without x, with the hash on top.
    Names deepAfter(deep.begin() + 1, deep.end());
    deepAfter.push_back("SHA256(x)");
    // Size is the one call in this table that keeps its argument. Its cases leave the sized value
    // in place under SIZE(...), and a deeper variable is brought to the top first.
    runReplayCases({
        {"a variable on top", {"a", "x"}, [] { return call("Sha256", exprs(id("x"))); }, "a8", {"a", "SHA256(x)"}},
        {"a variable at depth 2", {"x", "a", "b"}, [] { return call("Sha256", exprs(id("x"))); }, "7b a8",
         {"a", "b", "SHA256(x)"}},
        {"a variable at depth 17", deep, [] { return call("Sha256", exprs(id("x"))); }, "0111 7a a8", deepAfter},
        {"two variables already in order", {"a", "b"}, [] { return call("Add", exprs(id("a"), id("b"))); }, "93",
         {"ADD(a,b)"}},
        {"two variables in reverse order", {"a", "b"}, [] { return call("Add", exprs(id("b"), id("a"))); }, "7c 93",
         {"ADD(b,a)"}},
        {"a literal, then the variable on top", {"x"}, [] { return call("Add", exprs(num("5"), id("x"))); },
         "55 7c 93", {"ADD(0x55,x)"}},
        {"a variable, then a literal", {"x", "y"}, [] { return call("Sub", exprs(id("x"), num("5"))); }, "7c 55 94",
         {"y", "SUB(x,0x55)"}},
        {"a pair at depths 3 and 2 moves with OP_2SWAP", {"a", "b", "c", "d"},
         [] { return call("Cat", exprs(id("a"), id("b"))); }, "72 7e", {"c", "d", "CAT(a,b)"}},
        {"a pair at depths 5 and 4 moves with OP_2ROT", {"a", "b", "c", "d", "e", "f"},
         [] { return call("Cat", exprs(id("a"), id("b"))); }, "71 7e", {"c", "d", "e", "f", "CAT(a,b)"}},
        {"a pair below an argument already placed", {"a", "b", "c", "v"},
         [] { return call("Within", exprs(id("v"), id("a"), id("b"))); }, "72 a5", {"c", "WITHIN(v,a,b)"}},
        {"a pair in the wrong order moves one at a time", {"a", "b", "c", "d"},
         [] { return call("Cat", exprs(id("b"), id("a"))); }, "7b 53 7a 7e", {"c", "d", "CAT(b,a)"}},
        {"two variables in order above another slot", {"c", "a", "b"},
         [] { return call("Add", exprs(id("a"), id("b"))); }, "93", {"c", "ADD(a,b)"}},
        {"a variable under a computed argument, above another slot", {"c", "x", "y"},
         [] { return call("Cat", exprs(id("x"), call("Sha256", exprs(id("y"))))); }, "a8 7e",
         {"c", "CAT(x,SHA256(y))"}},
        {"three arguments already in order", {"x", "y", "z"},
         [] { return call("PartialHash", exprs(id("x"), id("y"), id("z"))); }, "bb", {"PARTIAL_HASH(x,y,z)"}},
        {"a computed argument stays where it was computed", {"x", "y"},
         [] { return call("Cat", exprs(call("Sha256", exprs(id("y"))), id("x"))); }, "a8 7c 7e",
         {"CAT(SHA256(y),x)"}},
        {"an operator as argument", {"a", "b"}, [] { return call("Sha256", exprs(binaryOp("+", id("a"), id("b")))); },
         "93 a8", {"SHA256(ADD(a,b))"}},
        {"two results", {"x"}, [] { return call("Split", exprs(id("x"), num("2"))); }, "52 7f",
         {"LEFT(x,0x52)", "RIGHT(x,0x52)"}},
        {"no result", {"s", "k"}, [] { return call("CheckSigVerify", exprs(id("s"), id("k"))); }, "ad", {}},
        {"the alias Require", {"a", "b"}, [] { return call("Require", exprs(id("b"), id("a"))); }, "7c 88", {}},
        {"emits what EqualVerify emits", {"a", "b"}, [] { return call("EqualVerify", exprs(id("b"), id("a"))); },
         "7c 88", {}},
        {"the alias Ripemd160", {"a", "b"}, [] { return call("Ripemd160", exprs(id("a"))); }, "7c a6",
         {"b", "RIPEMD160(a)"}},
        {"Size of the variable on top keeps it", {"a", "x"}, [] { return call("Size", exprs(id("x"))); }, "82",
         {"a", "x", "SIZE(x)"}},
        {"Size of a deeper variable brings it up first", {"x", "a", "b"}, [] { return call("Size", exprs(id("x"))); },
         "7b 82", {"a", "b", "x", "SIZE(x)"}},
        {"Size of a string literal", {"a"}, [] { return call("Size", exprs(str("abc"))); }, "03616263 82",
         {"a", "0x03616263", "SIZE(0x03616263)"}},
        {"Size of a computed value", {"a", "x"}, [] { return call("Size", exprs(call("Sha256", exprs(id("x"))))); },
         "a8 82", {"a", "SHA256(x)", "SIZE(SHA256(x))"}},
    });
}

// Split yields two values, and each gets its own slot. Both slots have placeholder names, an empty
// type, and data equal to the name. A scope size of 2 also shows that x was consumed.
TEST_F(CallsTest, AResultSlotPerResultValue) {
    Generation g({"x"});
    auto expression = call("Split", exprs(id("x"), num("2")));
    expression->accept(g.visitor);
    ASSERT_EQ(g.visitor.scope->size(), 2u);
    // Depths 0 and 1 cover both results of Split.
    for (int depth = 0; depth < 2; ++depth) {
        const kav::StackElement& slot = g.visitor.scope->stacktop(depth);
        EXPECT_TRUE(kav::CompilerPlaceholder::isPlaceholder(slot.getName()));
        EXPECT_EQ(slot.getType(), "");
        EXPECT_EQ(slot.getData(), slot.getName());
    }
}

// The second use finds nothing; it is reported once, at that argument.
TEST_F(CallsTest, TheSameVariableTwiceIsFoundOnlyOnce) {
    // The first argument consumes a, so the second use of a finds no slot. The report carries the
    // second argument's position (6, 10), not the call's (6, 3).
    Generation g({"a", "b"});
    auto expression = call("Cat", exprs(id("a", 6, 7), id("a", 6, 10)), 6, 3);
    const std::string message = "Unable to find element 'a' on stack during function call argument processing";
    EXPECT_EQ(testsupport::errorOf([&] { expression->accept(g.visitor); }), message);
    expectRecords({{message, 6, 10}});
}

TEST_F(CallsTest, UndefinedCallsAreReportedOnceAtTheCall) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<ExprNode>()> expression;
        const char* undefined;
    };
    // The cases cover an unknown name, wrong argument counts for an opcode, an alias and a
    // builtin, and a lower-case spelling. For methods, they cover an unknown method, an opcode
    // used as a method, and Move given both a receiver and an argument.
    const Case cases[] = {
        {"an unknown name", [] { return call("Foo", exprs(id("x"))); }, "undefined function call: Foo with 1 arguments"},
        {"an opcode function with the wrong count", [] { return call("Sha256", exprs(id("x"), id("y"))); },
         "undefined function call: Sha256 with 2 arguments"},
        {"an alias with the wrong count", [] { return call("Require", exprs(id("x"))); },
         "undefined function call: Require with 1 arguments"},
        {"a builtin with the wrong count", [] { return call("SetAlt", exprs(id("x"), id("y"))); },
         "undefined function call: SetAlt with 2 arguments"},
        {"a lower-case name", [] { return call("sha256", exprs(id("x"))); },
         "undefined function call: sha256 with 1 arguments"},
        {"an unknown method", [] { return method(id("x"), "Foo"); }, "undefined method call: Foo with 0 arguments"},
        {"an opcode function as a method", [] { return method(id("x"), "Sha256"); },
         "undefined method call: Sha256 with 0 arguments"},
        {"Move with a receiver and an argument", [] { return method(id("x"), "Move", exprs(id("y"))); },
         "undefined method call: Move with 1 arguments"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetCodegenState();
        Generation g({"x", "y"});
        auto expression = c.expression();
        // errorOf returns the message of what the visit threw, which must be the same text as the
        // one record.
        EXPECT_EQ(testsupport::errorOf([&] { expression->accept(g.visitor); }), c.undefined);
        expectRecords({{c.undefined, 5, 7}});
        const auto& records = ErrorManager::getInstance().getRecords();
        EXPECT_EQ(records[0].suggestion, "Check if the function name is spelled correctly and is properly declared");
        EXPECT_EQ(records[0].category, ErrorCategory::Semantic);
        // The generator must be empty, so no partial script was emitted before the failure.
        EXPECT_EQ(g.generator.subStr(), "");
    }
}

// The failure is reported where it arose; the calls around it add nothing.
TEST_F(CallsTest, AFailingCallNestedInAnotherIsReportedOnceWhereItFails) {
    // The inner Foo call fails in both blocks. Only one record may exist, placed at Foo, whether
    // the outer call is a function (Cat) or a method (Slice).
    const std::string undefined = "undefined function call: Foo with 1 arguments";
    {
        Generation g({"a", "b"});
        // Foo at (6, 12) sits inside Cat at (6, 5). Only the inner position may appear in the
        // record.
        auto expression = call("Cat", exprs(call("Foo", exprs(id("a")), 6, 12), id("b")), 6, 5);
        EXPECT_EQ(testsupport::errorOf([&] { expression->accept(g.visitor); }), undefined);
        expectRecords({{undefined, 6, 12}});
    }
    {
        // Resets state so the first block's record does not count toward this one.
        resetCodegenState();
        Generation g({"a", "b"});
        // Here the failing call is the first argument of a method whose receiver is b.
        auto expression = method(id("b"), "Slice", exprs(call("Foo", exprs(id("a")), 7, 20), num("2")), 7, 9);
        EXPECT_EQ(testsupport::errorOf([&] { expression->accept(g.visitor); }), undefined);
        expectRecords({{undefined, 7, 20}});
    }
}

// A failure that nothing reported on its way (an exception of the library) is reported by the
// innermost call, in the source's words, and by no call around it.
TEST_F(CallsTest, AnUnreportedFailureIsReportedOnceByItsCall) {
    // Push of a plain variable fails inside the library, with nothing reported on the way. The
    // innermost call, at (6, 12), must turn that failure into the single record.
    Generation g({"a", "b"});
    auto expression = call("Cat", exprs(call("Push", exprs(id("a")), 6, 12), id("b")), 6, 5);
    // The thrown text is kept because the record must repeat it word for word after the prefix.
    const std::string error = testsupport::errorOf([&] { expression->accept(g.visitor); });
    const auto records = errorRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].line, 6);
    EXPECT_EQ(records[0].column, 12);
    // An rfind starting at position 0 returns 0 only when the message begins with the prefix.
    EXPECT_EQ(records[0].message.rfind("function call error: ", 0), 0u) << records[0].message;
    EXPECT_EQ(records[0].message, "function call error: " + error);
}

// Clone leaves every slot where it was and adds one copy of x on top. The four cases put x at
// depths 0 to 3, and the scripts for depths 2 and 3 take two instructions.
TEST_F(CallsTest, CloneCopiesItsReceiverAndKeepsIt) {
    struct Case {
        Names slots;
        const char* script;
    };
    const Case cases[] = {
        {{"a", "x"}, "76"},
        {{"x", "a"}, "78"},
        {{"x", "a", "b"}, "52 79"},
        {{"x", "a", "b", "c"}, "53 79"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        resetCodegenState();
        Generation g(c.slots);
        auto expression = method(id("x"), "Clone");
        expression->accept(g.visitor);
        EXPECT_EQ(spaced(g.script()), c.script);
        // The expected replay is the original slots plus a copy named x, because the machine names
        // values by their contents.
        Names expected = c.slots;
        expected.push_back("x");
        auto machine = valueMachine(c.slots);
        machine.run(joined(g.script()));
        EXPECT_EQ(machine.main, expected);
        expectAgrees(machine.main, mainOf(*g.visitor.scope));
        // In the model, the copy is a fresh placeholder rather than a second x, while the
        // machine's copy still reads "x".
        EXPECT_TRUE(kav::CompilerPlaceholder::isPlaceholder(g.visitor.scope->top().getName()));
    }
}

// Clone needs a receiver: a plain call is one error at the call, never a read of a missing receiver.
TEST_F(CallsTest, APlainCloneIsRefusedAtTheCall) {
    // The message states the only accepted form of Clone, the method call on a receiver.
    const std::string message = "Clone requires a receiver (use x.Clone())";
    {
        Generation g({"a"});
        // A plain Clone with no arguments at (8, 6) must fail with one semantic record. It must
        // emit nothing and leave the model as {a}.
        auto expression = call("Clone", {}, 8, 6);
        EXPECT_EQ(testsupport::errorOf([&] { expression->accept(g.visitor); }), message);
        expectRecords({{message, 8, 6}});
        EXPECT_EQ(ErrorManager::getInstance().getRecords()[0].category, ErrorCategory::Semantic);
        EXPECT_EQ(g.generator.subStr(), "");
        EXPECT_EQ(mainOf(*g.visitor.scope), Names{"a"});
    }
    {
        // Inside another call it is still reported once, where it stands.
        resetCodegenState();
        Generation g({"a"});
        // Even nested as Cat's first argument, the single record is placed at the Clone call (8,
        // 10).
        auto expression = call("Cat", exprs(call("Clone", {}, 8, 10), id("a")), 8, 6);
        EXPECT_EQ(testsupport::errorOf([&] { expression->accept(g.visitor); }), message);
        expectRecords({{message, 8, 10}});
    }
}

// Move hands on the value itself: the same script and model as the bare name.
TEST_F(CallsTest, MoveYieldsTheVariableItself) {
    // All four spellings must emit the same script as the bare name. For example, with slots {a,
    // x, b}, Sha256(Move(x)) brings x from depth 1 and leaves {a, b, SHA256(x)}.
    runReplayCases({
        {"the bare name", {"a", "x", "b"}, [] { return call("Sha256", exprs(id("x"))); }, "7c a8",
         {"a", "b", "SHA256(x)"}},
        {"Move(x)", {"a", "x", "b"}, [] { return call("Sha256", exprs(call("Move", exprs(id("x"))))); }, "7c a8",
         {"a", "b", "SHA256(x)"}},
        {"x.Move()", {"a", "x", "b"}, [] { return call("Sha256", exprs(method(id("x"), "Move"))); }, "7c a8",
         {"a", "b", "SHA256(x)"}},
        {"Move(x) as an operand", {"a", "x", "b"}, [] { return binaryOp("-", call("Move", exprs(id("x"))), id("a")); },
         "7c 7b 94", {"b", "SUB(x,a)"}},
    });

    // A Move on its own emits nothing. The model gains a second x on top, which is a reference to
    // the existing slot rather than a new value.
    for (const bool asMethod : {false, true}) {
        SCOPED_TRACE(asMethod ? "x.Move()" : "Move(x)");
        resetCodegenState();
        Generation g({"a", "x", "b"});
        auto expression = asMethod ? method(id("x"), "Move") : call("Move", exprs(id("x")));
        expression->accept(g.visitor);
        EXPECT_EQ(g.generator.subStr(), "");
        // The reference on top stands for the slot; no result slot appears.
        EXPECT_EQ(mainOf(*g.visitor.scope), (Names{"a", "x", "b", "x"}));
    }
}

// Used as a statement, the moved value has no consumer. The script brings x up and drops it, and
// the machine and model both end as {a, b}.
TEST_F(CallsTest, MoveAsAStatementDropsTheVariable) {
    for (const bool asMethod : {false, true}) {
        SCOPED_TRACE(asMethod ? "x.Move()" : "Move(x)");
        resetCodegenState();
        Generation g({"a", "x", "b"});
        // ExprStmtNode takes ownership of the call, and the visitor visits it as a statement.
        ExprStmtNode statement(asMethod ? method(id("x"), "Move") : call("Move", exprs(id("x"))));
        g.visitor.visit(statement);
        EXPECT_EQ(spaced(g.script()), "7c 75");
        auto machine = valueMachine({"a", "x", "b"});
        machine.run(joined(g.script()));
        EXPECT_EQ(machine.main, mainOf(*g.visitor.scope));
        EXPECT_EQ(machine.main, (Names{"a", "b"}));
    }
}

// Size with the wrong number of arguments is checked in three ways. With two arguments it reports
// without throwing and sizes only the first. As a method it throws before emitting anything. With
// a name on no stack it throws a lookup error.
TEST_F(CallsTest, SizeWithTheWrongArgumentCount) {
    {
        // Two arguments: reported, and only the first is sized.
        Generation g({"a", "x"});
        // Slots {a, x}: a is the first argument and lies at depth 1, so it is brought up and
        // sized. The model ends with three slots, because Size keeps what it measures.
        auto expression = call("Size", exprs(id("a"), id("x")));
        expression->accept(g.visitor);
        EXPECT_EQ(spaced(g.script()), "7c 82");
        EXPECT_EQ(mainOf(*g.visitor.scope).size(), 3u);
        expectRecords({{"Size function expects exactly 1 argument, got 2", 5, 7}});
        EXPECT_EQ(ErrorManager::getInstance().getRecords()[0].suggestion, "Check the Size function call");
    }
    {
        // As a method there is no argument at all: reported, then the call stops.
        resetCodegenState();
        Generation g({"a", "x"});
        // Called as x.Size(), the function receives no argument list, which the message reports as
        // "got 0".
        auto expression = method(id("x"), "Size");
        const std::string message = "Size function expects exactly 1 argument, got 0";
        EXPECT_EQ(testsupport::errorOf([&] { expression->accept(g.visitor); }), message);
        expectRecords({{message, 5, 7}});
        // Nothing is emitted, and the model is still {a, x}, so the receiver was not touched.
        EXPECT_EQ(g.generator.subStr(), "");
        EXPECT_EQ(mainOf(*g.visitor.scope), (Names{"a", "x"}));
    }
    {
        resetCodegenState();
        Generation g({"a"});
        // ghost has no slot, and the message comes from the position lookup. Nothing is emitted.
        auto expression = call("Size", exprs(id("ghost", 3, 14)));
        EXPECT_EQ(testsupport::errorOf([&] { expression->accept(g.visitor); }),
                  "unable to find element 'ghost' position on the stack");
        EXPECT_EQ(g.generator.subStr(), "");
    }
}

// Covers how method receivers are found and placed. A computed receiver is used where it lies, and
// a name with neither slot nor declaration is refused. An empty stack is refused, a compile-time
// constant is pushed, and a parameter name is resolved through its binding.
TEST_F(CallsTest, MethodReceivers) {
    {
        // A computed receiver lies on top and nothing else holds it: its clone is the value itself, a
        // clone of that clone too, and Slice works on it where it lies.
        struct Case {
            const char* name;
            std::function<std::unique_ptr<ExprNode>()> expression;
            const char* script;
            Names main;
        };
        // A computed receiver is not copied. The clone of a hash emits only the hash, and each
        // chain of clones emits a single copy instruction. The Slice of a hash with start 0
        // replays as LEFT of the hash, with no RIGHT step.
        const Case cases[] = {
            {"a clone of a hash", [] { return method(call("Sha256", exprs(id("x"))), "Clone"); }, "a8", {"a", "SHA256(x)"}},
            {"a clone of a clone", [] { return method(method(id("x"), "Clone"), "Clone"); }, "76", {"a", "x", "x"}},
            {"three clones deep", [] { return method(method(method(id("x"), "Clone"), "Clone"), "Clone"); }, "76",
             {"a", "x", "x"}},
            {"a moved clone", [] { return method(method(id("x"), "Clone"), "Move"); }, "76", {"a", "x", "x"}},
            {"a slice of a hash",
             [] { return method(call("Sha256", exprs(id("x"))), "Slice", exprs(num("0"), num("2"))); }, "a8 52 7f 75",
             {"a", "LEFT(SHA256(x),0x52)"}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            resetCodegenState();
            Generation g({"a", "x"});
            auto expression = c.expression();
            expression->accept(g.visitor);
            EXPECT_EQ(spaced(g.script()), c.script);
            auto machine = valueMachine({"a", "x"});
            machine.run(joined(g.script()));
            EXPECT_EQ(machine.main, c.main);
            expectAgrees(machine.main, mainOf(*g.visitor.scope));
            EXPECT_TRUE(ErrorManager::getInstance().getRecords().empty());
        }
    }
    {
        // A name that no stack holds and no declaration explains: the message names it as written.
        resetCodegenState();
        Generation g({"x"});
        // The scripted receiver only pushes ghost into the model. Slice then finds no position for
        // it, and the report quotes the method and position (9, 3).
        auto expression = method(std::make_unique<ScriptedExpr>([&g] { g.visitor.scope->push("ghost", "", "ghost"); }),
                                 "Slice", exprs(num("0"), num("1")), 9, 3);
        const std::string message =
            "Cannot find stack position for object 'ghost' in method call 'Slice' at line 9, column 3";
        EXPECT_EQ(testsupport::errorOf([&] { expression->accept(g.visitor); }), message);
        expectRecords({{message, 9, 3}});
        EXPECT_EQ(ErrorManager::getInstance().getRecords()[0].suggestion, "Check if the object variable is properly defined");
    }
    {
        resetCodegenState();
        Generation g({});
        // The scripted receiver pushes nothing, so the object pop for Clone meets an empty stack
        // at (9, 3).
        auto expression = method(std::make_unique<ScriptedExpr>([] {}), "Clone", {}, 9, 3);
        const std::string message = "Stack is empty when trying to pop object for method call 'Clone' at line 9, column 3";
        EXPECT_EQ(testsupport::errorOf([&] { expression->accept(g.visitor); }), message);
        expectRecords({{message, 9, 3}});
    }
    {
        // A compile-time receiver is pushed where the call needs it.
        resetCodegenState();
        Generation g({"a"});
        // k is a compile-time constant, held as fixed data rather than as a script slot. The
        // receiver below only names it in the model.
        g.visitor.scope->setFixed(kav::StackElement("k", "num", "0x55"));
        auto expression = method(std::make_unique<ScriptedExpr>([&g] { g.visitor.scope->push("k", "", "k"); }), "Clone");
        expression->accept(g.visitor);
        // The constant's value is pushed, then copied. The machine ends with {a, 0x55, 0x55}. In
        // the model, depth 1 keeps the name k, and the copy on top is the result.
        EXPECT_EQ(spaced(g.script()), "55 76");
        auto machine = valueMachine({"a"});
        machine.run(joined(g.script()));
        EXPECT_EQ(machine.main, (Names{"a", "0x55", "0x55"}));
        ASSERT_EQ(g.visitor.scope->size(), 3u);
        EXPECT_EQ(g.visitor.scope->stacktop(1).getName(), "k");
    }
    {
        // A parameter's name reaches its argument's slot.
        resetCodegenState();
        Generation g({"arg", "b"});
        // Binding p to arg makes x.Clone()-style lookups of p resolve to arg's slot. With arg at
        // depth 1, the script is the same as for Clone of x at depth 1.
        g.visitor.scope->current.bindSymbols.emplace_back("p", "arg");
        auto expression = method(id("p"), "Clone");
        expression->accept(g.visitor);
        EXPECT_EQ(spaced(g.script()), "78");
    }
}

// SetAlt moves a main slot onto the alternate stack, and SetMain moves an alternate slot back.
// Script, model and machine must agree on both stacks.
TEST_F(CallsTest, SetAltAndSetMainMoveTheSlotBetweenTheStacks) {
    struct Case {
        const char* name;
        Names main, alt;
        std::function<std::unique_ptr<ExprNode>()> expression;
        const char* script;
        Names mainAfter, altAfter;
    };
    // In the bottom case, {x, u, v}, the other cases in this table show that 6c alone brings the
    // alternate top to main and 7c 6b sends up the value at depth 1. Traced on main: {a, v, u, x},
    // then {a, v, x, u}, u goes aside, then {a, x, v}, v goes aside. The result is main {a, x} and
    // alternate {u, v}.
    const Case cases[] = {
        {"SetAlt of the top variable", {"a", "x"}, {}, [] { return call("SetAlt", exprs(id("x"))); }, "6b", {"a"},
         {"x"}},
        {"SetAlt of a deeper variable", {"a", "x", "b"}, {"u"}, [] { return call("SetAlt", exprs(id("x"))); },
         "7c 6b", {"a", "b"}, {"u", "x"}},
        {"SetMain of the top of the alternate stack", {"a"}, {"u", "x"}, [] { return call("SetMain", exprs(id("x"))); },
         "6c", {"a", "x"}, {"u"}},
        {"SetMain from under two values", {"a"}, {"x", "u", "v"}, [] { return call("SetMain", exprs(id("x"))); },
         "6c 6c 6c 7c 6b 7c 6b", {"a", "x"}, {"u", "v"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetCodegenState();
        Generation g(c.main, c.alt);
        auto expression = c.expression();
        expression->accept(g.visitor);
        EXPECT_EQ(spaced(g.script()), c.script);
        EXPECT_EQ(mainOf(*g.visitor.scope), c.mainAfter);
        EXPECT_EQ(altOf(*g.visitor.scope), c.altAfter);
        auto machine = valueMachine(c.main, c.alt);
        machine.run(joined(g.script()));
        EXPECT_EQ(machine.main, c.mainAfter);
        EXPECT_EQ(machine.alt, c.altAfter);
    }
}

// A value moved back from the alternate stack still belongs to the block that made it: the block's
// clean-up drops it from wherever it ended, in script and model alike.
TEST_F(CallsTest, MovesBetweenTheStacksKeepTheBlockCleanUpExact) {
    // A block pushes x into the model, then runs SetAlt and SetMain statements on it. Each case
    // ends with the block's clean-up, which must bring x back if it is aside and then drop it, so
    // both stacks end as before the block.
    struct Case {
        const char* name;
        std::vector<const char*> calls;  // each a call of one argument x, as a statement
        const char* script;              // the statements' script, then the clean-up
    };
    // "Left parked" emits the same script as "parked and back", because the clean-up itself brings
    // x back before dropping it.
    const Case cases[] = {
        {"parked and back", {"SetAlt", "SetMain"}, "6b 6c 75"},
        {"left parked", {"SetAlt"}, "6b 6c 75"},
        {"parked, back and parked again", {"SetAlt", "SetMain", "SetAlt"}, "6b 6c 6b 6c 75"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetCodegenState();
        Generation g({"p"});
        BlockNode block;
        // The scripted statement changes only the model. For that reason, the machine below is
        // seeded with x already on the stack.
        block.statements.push_back(std::make_unique<ScriptedStmt>([&g] { g.visitor.scope->push("x", "", "x"); }));
        for (const char* name : c.calls) {
            block.statements.push_back(std::make_unique<ExprStmtNode>(call(name, exprs(id("x")))));
        }
        g.visitor.visit(block);
        // Statements inside the block are emitted already, and anything left is still pending, so
        // both parts are joined in order to form the full script.
        const Names script = g.generator.instructions().first;
        Names all = script;
        for (const auto& pending : g.script()) all.push_back(pending);
        EXPECT_EQ(spaced(all), c.script);
        auto machine = valueMachine({"p", "x"});
        machine.run(joined(all));
        EXPECT_EQ(machine.main, Names{"p"});
        EXPECT_TRUE(machine.alt.empty());
        EXPECT_EQ(mainOf(*g.visitor.scope), Names{"p"});
        EXPECT_TRUE(altOf(*g.visitor.scope).empty());
    }
}

// A builtin takes single values: a whole struct or array given to one is refused as such, at it.
TEST_F(CallsTest, AWholeStructOrArrayGivenToABuiltinIsNotOneValue) {
    struct Case {
        const char* body;
        const char* error;
        int column;
    };
    const Case cases[] = {
        {"        Return NumEqual(Size(p), w)\n", "struct 'p' is not one value: use one of its fields", 30},
        {"        Return NumEqual(Size(xs), w)\n", "array 'xs' is not one value: use one of its elements", 30},
        {"        Return MultiSig([s], [p])\n", "struct 'p' is not one value: use one of its fields", 31},
        {"        SetAlt(p)\n        Return w\n", "struct 'p' is not one value: use one of its fields", 16},
        {"        SetAlt(xs)\n        Return w\n", "array 'xs' is not one value: use one of its elements", 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const auto result = compileSource(
            "Contract C:\n    Struct P:\n        x: int\n        y: int\n\n"
            "    def f(p: P, xs: int[2], s: sig, w: int):\n" +
            std::string(c.body));
        // Exactly one error is expected. stderrText is printed only to explain a failure.
        ASSERT_EQ(result.errors(), Names{c.error}) << result.stderrText;
        for (const auto& d : result.diagnostics) {
            if (d.severity != ErrorSeverity::Error) continue;
            EXPECT_EQ(std::make_pair(d.line, d.column), std::make_pair(7, c.column));
        }
        EXPECT_FALSE(result.stored);
    }
}

// A value SetAlt set aside is not on the main stack until SetMain brings it back: each use of it there
// is refused at the use, saying so, whatever the shape (a name, a field, an element, inside a helper's
// argument, as a part of a whole struct); SetMain of what is not aside, or of what Delete took off the
// alternate stack, says that instead.
TEST_F(CallsTest, AUseOfWhatSetAltSetAsideSaysSo) {
    struct Case {
        const char* body;
        const char* error;
        int line;
        int column;
    };
    // Messages name the value as it is written, such as p.x or xs[1], never by its struct or by
    // its push.
    const std::string p = "'p.x' is on the alternate stack: bring it back with SetMain(p.x) before using it";
    const std::string w = "'w' is on the alternate stack: bring it back with SetMain(w) before using it";
    const std::string notP = "'p.x' is not on the alternate stack: SetMain(p.x) brings back only a value that SetAlt set aside";
    const std::string notW = "'w' is not on the alternate stack: SetMain(w) brings back only a value that SetAlt set aside";
    // The first group uses a value set aside, directly or through a field, element, helper
    // argument, assignment, Move or condition. The Delete group removes the value from the
    // alternate stack, so a later SetMain finds nothing. The last group brings back something
    // never set aside, or brings it back twice.
    const Case cases[] = {
        {"        SetAlt(w)\n        Return w == 1\n", w.c_str(), 12, 16},
        {"        SetAlt(w)\n        t: int = w.Clone()\n        SetMain(w)\n        Return t == w\n", w.c_str(), 12, 18},
        {"        SetAlt(w)\n        SetAlt(w)\n        SetMain(w)\n        Return w\n", w.c_str(), 12, 16},
        {"        SetAlt(p.x)\n        t: int = p.x + 1\n        SetMain(p.x)\n        Return t == p.y\n", p.c_str(),
         12, 20},
        {"        SetAlt(p.x)\n        p.x = 5\n        SetMain(p.x)\n        Return p.y\n", p.c_str(), 12, 11},
        {"        SetAlt(p.x)\n        Move(p.x)\n        SetMain(p.x)\n        Return p.y\n", p.c_str(), 12, 9},
        {"        SetAlt(p.x)\n        if p.x > 1:\n            w = w + 1\n        SetMain(p.x)\n        Return w\n",
         p.c_str(), 12, 14},
        {"        SetAlt(p.x)\n        Return _first(p) == w\n", p.c_str(), 12, 23},
        {"        SetAlt(xs[1])\n        Return NumEqual(xs[1], w)\n",
         "'xs[1]' is on the alternate stack: bring it back with SetMain(xs[1]) before using it", 12, 25},
        // Delete takes a value set aside off the alternate stack: SetMain after it finds nothing there.
        {"        SetAlt(w)\n        Delete(w)\n        SetMain(w)\n        Return 1\n", notW.c_str(), 13, 17},
        {"        SetAlt(p.x)\n        Delete(p.x)\n        SetMain(p.x)\n        Return p.y\n", notP.c_str(), 13, 19},
        {"        SetAlt(w)\n        Delete(p.y, w)\n        SetMain(w)\n        Return w\n", notW.c_str(), 13, 17},
        {"        SetAlt(xs[1])\n        Delete(xs[1])\n        SetMain(xs[1])\n        Return w\n",
         "'xs[1]' is not on the alternate stack: SetMain(xs[1]) brings back only a value that SetAlt set aside", 13,
         17},
        {"        SetAlt(p.x)\n        SetMain(p.y)\n        Return w\n",
         "'p.y' is not on the alternate stack: SetMain(p.y) brings back only a value that SetAlt set aside", 12, 19},
        // Never set aside at all, or brought back twice: named as written, not by its struct.
        {"        SetMain(w)\n        Return w\n", notW.c_str(), 11, 17},
        {"        SetAlt(w)\n        SetMain(w)\n        SetMain(w)\n        Return w\n", notW.c_str(), 13, 17},
        {"        SetMain(p.x)\n        Return p.y\n", notP.c_str(), 11, 19},
        {"        SetAlt(p.x)\n        SetMain(p.x)\n        SetMain(p.x)\n        Return p.y\n", notP.c_str(), 13,
         19},
        {"        SetMain(xs[0])\n        Return w\n",
         "'xs[0]' is not on the alternate stack: SetMain(xs[0]) brings back only a value that SetAlt set aside", 11,
         17},
    };
    // Each body is compiled with the helper _first, which takes a whole struct, so the
    // helper-argument case can pass p.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const auto result = compileSource(
            "Contract C:\n    Struct P:\n        x: int\n        y: int\n\n"
            "    def _first(q: P) -> int:\n        t: auto = q.x\n        Delete(q.y)\n        return t\n"
            "    def f(p: P, xs: int[2], w: int):\n" +
            std::string(c.body));
        ASSERT_EQ(result.errors(), Names{c.error}) << result.stderrText;
        for (const auto& d : result.diagnostics) {
            if (d.severity != ErrorSeverity::Error) continue;
            EXPECT_EQ(std::make_pair(d.line, d.column), std::make_pair(c.line, c.column));
        }
        EXPECT_FALSE(result.stored);
    }
}

// Slice consumes x, which lies at depth 1, and leaves y below the result. With start 1, the replay
// names the value LEFT(RIGHT(x, ...), ...). Together with the start-0 case in MethodReceivers,
// this shows that a start of 0 skips the RIGHT step.
TEST_F(CallsTest, SliceConsumesItsReceiver) {
    Generation g({"x", "y"});
    auto expression = method(id("x"), "Slice", exprs(num("1"), num("2")));
    expression->accept(g.visitor);
    EXPECT_EQ(spaced(g.script()), "7c 51 7f 77 52 7f 75");
    auto machine = valueMachine({"x", "y"});
    machine.run(joined(g.script()));
    EXPECT_EQ(machine.main, (Names{"y", "LEFT(RIGHT(x,0x51),0x52)"}));
    expectAgrees(machine.main, mainOf(*g.visitor.scope));
}

// Keep adds names to keepSymbols without emitting script or changing the model. An array expands
// to its element labels, and a split struct expands to its field slots. A name found on the
// alternate stack is accepted as well.
TEST_F(CallsTest, KeepMarksNamesWithoutScript) {
    Generation g({"a", "b"});
    kav::Scope& scope = *g.visitor.scope;
    scope.defineArray("arr", "int", 3, true);
    for (const char* label : {"arr[0x00]", "arr[0x51]", "arr[0x52]"}) scope.push(label, "int", label);
    kav::CompoundTypeInfo record;
    record.name = "c";
    record.fields = {kav::CompoundFieldInfo("f", "hex20", 20, false, 0), kav::CompoundFieldInfo("g", "int", 8, false, 0)};
    scope.defineCompoundType(record);
    // With the type marked as split, c lives as the separate slots c.f and c.g, which Keep lists
    // one by one.
    scope.markCompoundTypeSplitted("c");
    scope.push("c.f", "hex20", "c.f");
    scope.push("c.g", "int", "c.g");
    (*scope.current.altStack)->push(kav::StackElement("parked", "", "parked"));
    const Names before = mainOf(scope);

    auto expression = call("Keep", exprs(id("a"), id("arr"), id("c"), id("parked")));
    expression->accept(g.visitor);
    EXPECT_EQ(g.generator.subStr(), "");
    EXPECT_EQ(mainOf(scope), before);
    // The order follows the arguments, and each whole value is expanded in place.
    EXPECT_EQ(scope.current.keepSymbols,
              (Names{"a", "arr[0x00]", "arr[0x51]", "arr[0x52]", "c.f", "c.g", "parked"}));

    // A name on neither stack stops the call; the names before it stay marked.
    scope.current.keepSymbols.clear();
    auto missing = call("Keep", exprs(id("b"), id("ghost")));
    const std::string message = "Keep: variable 'ghost' is not found on main stack or alt stack";
    EXPECT_EQ(testsupport::errorOf([&] { missing->accept(g.visitor); }), message);
    // b was marked before ghost stopped the call, and the mark is kept.
    EXPECT_EQ(scope.current.keepSymbols, Names{"b"});
    expectRecords({{message, 5, 7}});
    EXPECT_EQ(ErrorManager::getInstance().getRecords()[0].suggestion,
              "Ensure the variable is pushed onto main or alt stack before calling Keep");
}

// Element 1 of the two-element array has no slot. The report names it with a decimal index, while
// element 0, already marked under its own label, stays in keepSymbols.
TEST_F(CallsTest, KeepOfAnArrayWithAMissingElement) {
    Generation g({});
    kav::Scope& scope = *g.visitor.scope;
    scope.defineArray("arr", "int", 2, true);
    scope.push("arr[0x00]", "int", "arr[0x00]");
    auto expression = call("Keep", exprs(id("arr")));
    EXPECT_EQ(testsupport::errorOf([&] { expression->accept(g.visitor); }),
              "Keep: array element 'arr[1]' is not found on main stack or alt stack");
    EXPECT_EQ(scope.current.keepSymbols, Names{"arr[0x00]"});
}

// A struct or an array of structs has a slot per leaf: keeping it whole keeps every leaf, and a helper
// that keeps it gives the script Keep of each leaf gives. A leaf moved or deleted before is named.
TEST_F(CallsTest, KeepOfAWholeStructKeepsEachLeaf) {
    const std::string head =
        "Contract C:\n    Struct Q:\n        u: int\n        v: int\n"
        "    Struct P:\n        x: int\n        q: Q\n"
        "    Struct R:\n        ps: P[2]\n        k: int\n";
    struct Case {
        const char* name;
        const char* whole;
        const char* leaves;
        const char* names;  // the caller's names for the helper's results
    };
    // Each whole form and its explicit leaf list must compile to identical scripts. The number of
    // caller names equals the number of leaves, which is three for P, two for Q, and six for two
    // Ps.
    const Case cases[] = {
        {"a struct parameter", "Keep(p)", "Keep(p.x, p.q.u, p.q.v)", "{a, b, c}"},
        {"a struct field", "Keep(p.q)", "Keep(p.q.u, p.q.v)", "{a, b}"},
        {"an element of an array field", "Keep(r.ps[1])", "Keep(r.ps[1].x, r.ps[1].q.u, r.ps[1].q.v)", "{a, b, c}"},
        {"a struct field of an element", "Keep(r.ps[0].q)", "Keep(r.ps[0].q.u, r.ps[0].q.v)", "{a, b}"},
        {"an array of structs", "Keep(r.ps)",
         "Keep(r.ps[0].x, r.ps[0].q.u, r.ps[0].q.v, r.ps[1].x, r.ps[1].q.u, r.ps[1].q.v)", "{a, b, c, d, e, g}"},
    };
    // Builds the helper _h with the given Keep line, plus a public f that takes _h's results into
    // the given names and uses a and b.
    const auto compileWith = [&](const char* keep, const char* names) {
        return compileSource(head + "    def _h(p: P, r: R):\n        NumEqualVerify(r.k, p.x.Clone())\n        " + keep +
                             "\n    def f(p: P, r: R, w: int):\n        " + names +
                             " = _h(p, r)\n        Return NumEqual(a - b, w)\n");
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto whole = compileWith(c.whole, c.names);
        ASSERT_TRUE(whole.errors().empty()) << whole.stderrText;
        const auto leaves = compileWith(c.leaves, c.names);
        ASSERT_TRUE(leaves.errors().empty()) << leaves.stderrText;
        EXPECT_EQ(whole.script(), leaves.script());
    }

    // The comparison consumes leaf r.ps[0].q.v before Keep(r.ps[0]), so the report names that
    // leaf.
    const auto moved = compileSource(head +
                                     "    def f(r: R, w: int):\n        NumEqualVerify(r.ps[0].q.v, w.Clone())\n"
                                     "        Keep(r.ps[0])\n        Return w\n");
    EXPECT_EQ(moved.errors(), Names{"cannot keep 'r.ps[0]': its part 'r.ps[0].q.v' has been consumed"})
        << moved.stderrText;
    for (const auto& d : moved.diagnostics) {
        if (d.severity != ErrorSeverity::Error) continue;
        EXPECT_EQ(std::make_pair(d.line, d.column), std::make_pair(13, 14));
    }
}

// Delete of a constant only forgets the fixed value, without script or slot change. Delete of a
// variable drops its slot, both in the model and in the replayed script.
TEST_F(CallsTest, DeleteForgetsConstantsAndDropsSlots) {
    Generation g({"a", "x"});
    kav::Scope& scope = *g.visitor.scope;
    scope.setFixed(kav::StackElement("k", "num", "0x55"));
    auto constant = call("Delete", exprs(id("k")));
    constant->accept(g.visitor);
    EXPECT_FALSE(scope.getFixed("k"));
    EXPECT_EQ(g.generator.subStr(), "");
    EXPECT_EQ(mainOf(scope), (Names{"a", "x"}));

    // a lies at depth 1 under x, and after the replay only x remains.
    auto variable = call("Delete", exprs(id("a")));
    variable->accept(g.visitor);
    auto machine = valueMachine({"a", "x"});
    machine.run(joined(g.script()));
    EXPECT_EQ(machine.main, Names{"x"});
    EXPECT_EQ(mainOf(scope), Names{"x"});
}

// Push of a constant emits its value as a new slot, and the replay must agree with the model.
TEST_F(CallsTest, PushOfAConstant) {
    Generation g({"a"});
    g.visitor.scope->setFixed(kav::StackElement("k", "num", "0x55"));
    auto expression = call("Push", exprs(id("k")));
    expression->accept(g.visitor);
    EXPECT_EQ(spaced(g.script()), "55");
    auto machine = valueMachine({"a"});
    machine.run(joined(g.script()));
    expectAgrees(machine.main, mainOf(*g.visitor.scope));
}

// ---- private functions: arguments come to the top under their own names ----

TEST_F(CallsTest, PrivateFunctionArgumentsComeToTheTop) {
    // Builds the text of a placeholder name, so a case can place a result slot among ordinary
    // ones.
    const std::string result = kav::CompilerPlaceholder().toString();
    struct Case {
        const char* name;
        Names slots;
        Names arguments;
        const char* script;
        Names after;
    };
    // In-order top slots need no script. A reversed pair needs one instruction, and a slot at
    // depth 2 is brought up. A name like <self.owner> is left where it is. A result slot among the
    // arguments makes the code take the general path even when the order is already right, and it
    // emits two instructions that keep that order.
    const Case cases[] = {
        {"the two topmost in order need nothing", {"a", "b"}, {"a", "b"}, "", {"a", "b"}},
        {"in reverse order", {"a", "b"}, {"b", "a"}, "7c", {"b", "a"}},
        {"one at depth 2", {"x", "a", "y"}, {"x"}, "7b", {"a", "y", "x"}},
        {"a member placeholder stays where it is", {"a", "x"}, {"<self.owner>", "x"}, "", {"a", "x"}},
        {"a result slot ends the fast path", {"a", result}, {"a", result}, "7c 7c", {"a", result}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Generation g(c.slots);
        std::vector<kav::StackElement> arguments;
        std::vector<ParameterInfo> parameters;
        // Each argument gets a parameter named p0, p1 and so on. Every parameter has type int, so
        // only placement is tested.
        for (const auto& name : c.arguments) {
            arguments.emplace_back(name, "", name);
            parameters.push_back({"p" + std::to_string(parameters.size()), "int"});
        }
        // Called directly, with no call node around it, so the expected script is only the
        // argument placement.
        g.visitor.processArgsToTop(arguments, parameters);
        EXPECT_EQ(spaced(g.script()), c.script);
        EXPECT_EQ(mainOf(*g.visitor.scope), c.after);
        auto machine = valueMachine(c.slots);
        machine.run(joined(g.script()));
        EXPECT_EQ(machine.main, c.after);
    }
}

// An argument without a slot (a value known at compile time, a member) is placed as its value: the
// parameter is bound to its push, so nothing moves, whatever lies where.
TEST_F(CallsTest, AnArgumentWithoutASlotMovesNothing) {
    // A compile-time value has no slot, so the slots around it stay in place. For example, with
    // slots {x, a}, the arguments (0x4f, x) need only x brought above a, in one instruction.
    struct Case {
        const char* name;
        Names slots;
        std::vector<kav::StackElement> arguments;
        const char* script;
        Names after;
    };
    const Case cases[] = {
        {"a value alone", {"a"}, {kav::StackElement("0x55", "num", "0x55")}, "", {"a"}},
        {"a value after the slots in place", {"a", "b"},
         {kav::StackElement("a", "", "a"), kav::StackElement("b", "", "b"), kav::StackElement("0x55", "num", "0x55")},
         "", {"a", "b"}},
        {"a value between slots in place", {"a", "b"},
         {kav::StackElement("a", "", "a"), kav::StackElement("0x0111", "num", "0x0111"), kav::StackElement("b", "", "b")},
         "", {"a", "b"}},
        {"a value beside a slot that moves", {"x", "a"},
         {kav::StackElement("0x4f", "num", "0x4f"), kav::StackElement("x", "", "x")}, "7c", {"a", "x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetCodegenState();
        Generation g(c.slots);
        std::vector<ParameterInfo> parameters;
        for (size_t i = 0; i < c.arguments.size(); ++i) parameters.push_back({"p" + std::to_string(i), "int"});
        g.visitor.processArgsToTop(c.arguments, parameters);
        EXPECT_EQ(spaced(g.script()), c.script);
        EXPECT_EQ(mainOf(*g.visitor.scope), c.after);
        auto machine = valueMachine(c.slots);
        machine.run(joined(g.script()));
        EXPECT_EQ(machine.main, c.after);
        EXPECT_TRUE(errorRecords().empty());
    }
}

TEST_F(CallsTest, ArgumentCountMismatchIsAWarningWithoutPosition) {
    Generation g({"a", "b"});
    const auto list = g.visitor.processArguments(exprs(id("a"), num("3")), 1, "_helper");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].getName(), "a");
    EXPECT_EQ(list[1].getName(), "0x53");
    const auto& records = ErrorManager::getInstance().getRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].severity, ErrorSeverity::Warning);
    EXPECT_EQ(records[0].message, "argument count mismatch for function '_helper': expected 1, got 2");
    EXPECT_EQ(records[0].location.line, 0);
    // References and pending pushes live only in the list; the model is as before.
    EXPECT_EQ(mainOf(*g.visitor.scope), (Names{"a", "b"}));
}

// The argument visits as a node that pushes nothing, so Sha256 has no value for parameter 1 of 1.
// The failure is reported at the argument's position (4, 30).
TEST_F(CallsTest, AnArgumentThatLeavesNothingIsReported) {
    Generation g({});
    const std::string message = "Failed to process parameter 1/1 for function 'Sha256' at line 4, column 30";
    auto expression = call("Sha256", exprs(std::make_unique<ScriptedExpr>([] {}, 4, 30)));
    EXPECT_EQ(testsupport::errorOf([&] { expression->accept(g.visitor); }), message);
    expectRecords({{message, 4, 30}});
}

// The library's builtins name their arguments by the elements they are given; the one report names each
// as the source writes it (a constant by its name, an element by its index), never by its push.
TEST_F(CallsTest, BuiltinFailuresNameTheirArgumentsAsWritten) {
    // In these cases the library's builtins fail. The single report must quote the source's own
    // names: k for a reassigned constant, and xs[1] for an array element.
    struct Case {
        const char* body;
        const char* error;
    };
    const Case cases[] = {
        {"        k: auto = 5\n        k = 6\n        SetAlt(k)\n",
         "function call error: SetAlt function execution failed: cannot find variable 'k' in symbol table"},
        {"        Push(xs[1])\n",
         "function call error: Push() function execution failed: variable 'xs[1]' is already on main stack. Push can "
         "only be used on fixed area data."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const auto result = codegentest::compileSource(
            std::string("Contract C:\n    def f(x: int, xs: int[2]):\n") + c.body + "        Return x\n");
        EXPECT_FALSE(result.stored);
        EXPECT_EQ(result.errors(), Names{c.error}) << result.stderrText;
    }
    // Keep of a name holding a constant is no failure: in a public function the name keeps its constant.
    const auto kept = codegentest::compileSource(
        "Contract C:\n    def f(x: int, xs: int[2]):\n        k: auto = 5\n        k = 6\n        Keep(k)\n"
        "        Return x\n");
    EXPECT_TRUE(kept.stored);
    EXPECT_TRUE(kept.errors().empty()) << kept.stderrText;
}

// A call without a result cannot stand as a value: nothing it left may be taken from under it.
TEST_F(CallsTest, ACallWithoutResultIsNoValue) {
    // A call without a result, such as CheckSigVerify or SetAlt, used where a value is needed,
    // must stop the compile. The first error names the context: the parameter index and count for
    // arguments, and the expression's role for operands, initial values, assignments and
    // conditions.
    struct Case {
        const char* name;
        const char* body;
        const char* error;
    };
    const Case cases[] = {
        {"as an argument", "        Add(CheckSigVerify(s, k), n)\n",
         "Failed to process parameter 1/2 for function 'Add' at line 3, column 13"},
        {"as the second argument", "        Add(n, CheckSigVerify(s, k))\n",
         "Failed to process parameter 2/2 for function 'Add' at line 3, column 16"},
        {"as an operand", "        CheckSigVerify(s, k) + n\n", "No processing results for lhs expression at line 3, column 9"},
        {"as the sized value", "        Size(SetAlt(n))\n",
         "Failed to process parameter 1/1 for function 'Size' at line 3, column 14"},
        {"as an initial value", "        x: auto = CheckSigVerify(s, k)\n        NumEqualVerify(x, n)\n",
         "No processing results for initialization expression at line 3, column 9"},
        {"as an assigned value", "        n = CheckSigVerify(s, k)\n        NumEqualVerify(n, 1)\n",
         "No processing results for right-hand side expression at line 3, column 13"},
        {"as a condition",
         "        if CheckSigVerify(s, k):\n            NumEqualVerify(n, 1)\n        else:\n"
         "            NumEqualVerify(n, 2)\n",
         "No processing results for if condition at line 3, column 12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = codegentest::compileSource(
            std::string("Contract C:\n    def f(s: sig, k: pubkey, n: int):\n") + c.body);
        EXPECT_FALSE(result.stored);
        ASSERT_FALSE(result.errors().empty());
        EXPECT_EQ(result.errors().front(), c.error);
    }
}

// ---- whole contracts compiled in this process ----

// A public function's script, replayed from its unlocking template, leaves what the model claims.
TEST_F(CallsTest, PublicFunctionBodiesReplayFromTheirParameters) {
    // Compiles whole public functions and replays each script from its parameters in unlocking
    // order. Every case must leave the main stack empty. For example, with (pubKey, sig), sig is
    // above pubKey, so one swap comes before the check.
    struct Case {
        const char* function;
        const char* script;
        Names replayed;
    };
    const Case cases[] = {
        {"def f(sig: sig, pubKey: pubkey):\n        CheckSigVerify(sig, pubKey)\n", "ad", {}},
        {"def f(pubKey: pubkey, sig: sig):\n        CheckSigVerify(sig, pubKey)\n", "7c ad", {}},
        {"def f(preimage: hex, h: sha256, x: int, y: int):\n        Require(Sha256(preimage), h)\n"
         "        NumEqualVerify(x - y, 3)\n",
         "53 7a a8 53 7a 88 94 53 9d", {}},
        {"def f(a: int, b: int, c: int, d: int):\n        NumEqualVerify(Add(a, b), Sub(d, c))\n",
         "72 93 7c 7b 94 9d", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        const auto result = compileSource(std::string("Contract C:\n    ") + c.function);
        ASSERT_TRUE(result.stored) << result.stderrText;
        EXPECT_EQ(result.script(), c.script);
        EXPECT_TRUE(result.errors().empty());
        // The unlocking template names the parameters in push order.
        auto machine = valueMachine(unlockSlots(result));
        machine.run(codegentest::joined(result.instructions));
        EXPECT_EQ(machine.main, c.replayed);
    }
}

TEST_F(CallsTest, ErrorsOfCallsPointIntoTheSource) {
    const auto result = compileSource(
        "Contract C:\n"
        "    def f(a: int, b: int):\n"
        "        _later(a)\n"
        "        NumEqualVerify(b, 1)\n"
        "    def _later(v: int):\n"
        "        v\n");
    EXPECT_FALSE(result.stored);
    ASSERT_EQ(result.errors().size(), 1u);
    EXPECT_EQ(result.errors()[0], "undefined function call: _later with 1 arguments");
    for (const auto& diagnostic : result.diagnostics) {
        if (diagnostic.severity != ErrorSeverity::Error) continue;
        EXPECT_EQ(diagnostic.file, "main.ct");
        EXPECT_EQ(diagnostic.line, 3);
        EXPECT_EQ(diagnostic.column, 9);
    }
}

}  // namespace
