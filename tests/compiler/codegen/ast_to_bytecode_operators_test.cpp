// Operators: operand depths to exact instructions, the literal shortcuts, result slots, and the
// errors; every script is replayed on the name-stack machine and compared with the model.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bytecode/script/bytecode_generator.h"
#include "compiler/codegen/ast_to_bytecode_visitor.h"
#include "bytecode/script/bytecode_helper_fun.h"
#include "compiler/codegen/codegen_harness.h"
#include "compiler/codegen/prepared_function.h"
#include "compiler/codegen/scripted_nodes.h"
#include "compiler/codegen/value_rules.h"
#include "support/error_of.h"
#include "support/log_capture.h"

using namespace codegentest;
using testsupport::mainOf;

namespace {

using Names = std::vector<std::string>;

// Empty fixture that gives each test CodegenTest's setup. The loops whose cases each expect
// exactly one error record also call resetCodegenState() per case, so the shared ErrorManager
// records start empty for every case.
class OperatorsTest : public CodegenTest {};

// Captures what one expression's generation leaves, so a test can compare the emitted script, the
// visitor's stack model and the typed result slot against a replay.
struct Generated {
    Names script;       // instructions of the expression
    Names model;        // main stack after it, bottom first
    // Left empty when the model ends with no element, because top() is read only when the scope is
    // not empty.
    std::string type;   // type and data of the element on top
    std::string data;
};

// Generates the expression over slots named `slots` (bottom first) in a fresh visitor.
Generated generate(const Names& slots, ExprNode& expression) {
    // A fresh generator per call keeps each case's instructions apart, so pendingInstructions
    // returns only what this one expression emitted.
    kav::BytecodeGenerator generator;
    ASTToBytecodeVisitor visitor(generator, "");
    // Each slot's name doubles as its data. The last name in `slots` ends on top, matching the
    // layout valueMachine builds from the same list.
    for (const auto& name : slots) visitor.scope->push(name, "", name);
    expression.accept(visitor);
    Generated run;
    run.script = pendingInstructions(generator);
    run.model = mainOf(*visitor.scope);
    // Guards top(): an expression that leaves nothing would otherwise read from an empty model.
    if (!visitor.scope->empty()) {
        run.type = visitor.scope->top().getType();
        run.data = visitor.scope->top().getData();
    }
    return run;
}

// Each case fixes the starting slots, the exact instructions and the symbolic value the replay
// leaves on top. The operand order inside the computed name shows which operand lay deeper when
// the operator ran. For "b + a", the result reads ADD(a,b) because the commutative operator runs
// in place.
TEST_F(OperatorsTest, OperandDepthsGiveExactInstructions) {
    struct Case {
        const char* name;
        Names slots;
        std::function<std::unique_ptr<ExprNode>()> expression;
        const char* script;
        const char* computed;  // what the replayed script leaves on top
    };
    Names deep = {"x"};
    for (int i = 0; i < 17; ++i) deep.push_back("o" + std::to_string(i));
    // Literals appear in the computed names as the machine's number slots, e.g. num("7") as 0x57
    // and num("20") as 0x0114. A computed operand stays where its own generation left it and is
    // not fetched again.
    const Case cases[] = {
        {"b - a, b on top: swap first", {"a", "b"}, [] { return binaryOp("-", id("b"), id("a")); }, "7c 94",
         "SUB(b,a)"},
        {"a - b, b on top: in place", {"a", "b"}, [] { return binaryOp("-", id("a"), id("b")); }, "94", "SUB(a,b)"},
        {"b + a, b on top: commutative, in place", {"a", "b"}, [] { return binaryOp("+", id("b"), id("a")); }, "93",
         "ADD(a,b)"},
        {"a + b with a at depth 3: one roll", {"a", "x", "y", "b"}, [] { return binaryOp("+", id("a"), id("b")); },
         "53 7a 93", "ADD(b,a)"},
        {"a - b with a at depth 3: roll a, then swap b up", {"a", "x", "y", "b"},
         [] { return binaryOp("-", id("a"), id("b")); }, "53 7a 7c 94", "SUB(a,b)"},
        {"c * a with a at depth 2: commutative, one rot", {"a", "b", "c"},
         [] { return binaryOp("*", id("c"), id("a")); }, "7b 95", "MUL(c,a)"},
        {"c - a with a at depth 2: general path", {"a", "b", "c"}, [] { return binaryOp("-", id("c"), id("a")); },
         "7b 94", "SUB(c,a)"},
        {"a < b at depths 2 and 1", {"a", "b", "c"}, [] { return binaryOp("<", id("a"), id("b")); }, "7b 7b 9f",
         "LESSTHAN(a,b)"},
        {"a >= b in place", {"a", "b"}, [] { return binaryOp(">=", id("a"), id("b")); }, "a2",
         "GREATERTHANOREQUAL(a,b)"},
        {"a != b", {"a", "b"}, [] { return binaryOp("!=", id("a"), id("b")); }, "87 91", "NOT(EQUAL(a,b))"},
        {"a == b with b deeper: commutative, in place", {"b", "a"}, [] { return binaryOp("==", id("a"), id("b")); },
         "87", "EQUAL(b,a)"},
        {"a variable with a literal", {"x"}, [] { return binaryOp("*", id("x"), num("7")); }, "57 95",
         "MUL(x,0x57)"},
        {"a literal with a variable at depth 1", {"x", "y"}, [] { return binaryOp("/", num("20"), id("x")); },
         "0114 7b 96", "DIV(0x0114,x)"},
        {"two literals", {}, [] { return binaryOp("<", num("2"), num("3")); }, "52 53 9f", "LESSTHAN(0x52,0x53)"},
        {"a computed left operand is used where it lies", {"a", "b", "c"},
         [] { return binaryOp("*", binaryOp("+", id("a"), id("b")), id("c")); }, "7b 7b 93 7c 95",
         "MUL(ADD(a,b),c)"},
        {"a computed right operand", {"a", "b", "c"},
         [] { return binaryOp("-", id("a"), binaryOp("+", id("b"), id("c"))); }, "7b 7b 7b 93 94", "SUB(a,ADD(b,c))"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto expression = c.expression();
        // A new visitor per case, so no state from an earlier case reaches this one.
        const Generated run = generate(c.slots, *expression);
        // spaced joins the instructions with single spaces, which is the form the case text is
        // written in.
        EXPECT_EQ(spaced(run.script), c.script);
        auto machine = valueMachine(c.slots);
        // joined concatenates the instructions into the single script the name-stack machine
        // executes.
        machine.run(joined(run.script));
        // The replayed stack must agree with the visitor's model slot for slot, not only in the
        // value left on top.
        expectAgrees(machine.main, run.model);
        // ASSERT rather than EXPECT, so back() below is never called on an empty stack.
        ASSERT_FALSE(machine.main.empty());
        EXPECT_EQ(machine.main.back(), c.computed);
    }
}

// Literal operands the visitor folds. A +1 or -1 becomes a one-operand opcode, and 0 - x becomes a
// negation. Adding or subtracting 0, and multiplying or dividing by 1, leaves only the instruction
// that brings x up. Non-symmetric forms (1 - x, 1 / x) and x * 0 take the general path with the
// literal pushed. "01" folds x * 01 away, but x + 01 is not treated as +1.
TEST_F(OperatorsTest, LiteralShortcuts) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<ExprNode>()> expression;
        const char* script;
        const char* computed;
    };
    // x lies at depth 1, under y.
    const Case cases[] = {
        {"x + 1", [] { return binaryOp("+", id("x"), num("1")); }, "7c 8b", "1ADD(x)"},
        {"1 + x", [] { return binaryOp("+", num("1"), id("x")); }, "7c 8b", "1ADD(x)"},
        {"x - 1", [] { return binaryOp("-", id("x"), num("1")); }, "7c 8c", "1SUB(x)"},
        {"1 - x is the general path", [] { return binaryOp("-", num("1"), id("x")); }, "51 7b 94", "SUB(0x51,x)"},
        {"0 - x", [] { return binaryOp("-", num("0"), id("x")); }, "7c 8f", "NEGATE(x)"},
        {"x + 0", [] { return binaryOp("+", id("x"), num("0")); }, "7c", "x"},
        {"0 + x", [] { return binaryOp("+", num("0"), id("x")); }, "7c", "x"},
        {"x - 0", [] { return binaryOp("-", id("x"), num("0")); }, "7c", "x"},
        {"x * 1", [] { return binaryOp("*", id("x"), num("1")); }, "7c", "x"},
        {"1 * x", [] { return binaryOp("*", num("1"), id("x")); }, "7c", "x"},
        {"x / 1", [] { return binaryOp("/", id("x"), num("1")); }, "7c", "x"},
        {"1 / x is the general path", [] { return binaryOp("/", num("1"), id("x")); }, "51 7b 96", "DIV(0x51,x)"},
        {"x * 0 is the general path", [] { return binaryOp("*", id("x"), num("0")); }, "7c 00 95", "MUL(x,0x00)"},
        {"01 counts as the number 1", [] { return binaryOp("*", id("x"), num("01")); }, "7c", "x"},
        {"01 is not the text 1", [] { return binaryOp("+", id("x"), num("01")); }, "7c 51 93", "ADD(x,0x51)"},
        {"-x", [] { return negate(id("x")); }, "7c 8f", "NEGATE(x)"},
        {"-x + 1 places the negation like any computed value",
         [] { return binaryOp("+", negate(id("x")), num("1")); }, "7c 8f 8b", "1ADD(NEGATE(x))"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto expression = c.expression();
        // x starts under y, so every folded script begins by bringing x up, and y stays below the
        // result.
        const Generated run = generate({"x", "y"}, *expression);
        EXPECT_EQ(spaced(run.script), c.script);
        auto machine = valueMachine({"x", "y"});
        machine.run(joined(run.script));
        expectAgrees(machine.main, run.model);
        // y is untouched at the bottom, and the result is the only slot above it.
        EXPECT_EQ(machine.main, (Names{"y", c.computed}));
        // A shortcut leaves an int result without data.
        EXPECT_TRUE(kav::CompilerPlaceholder::isPlaceholder(run.model.back()));
        EXPECT_EQ(run.type, "int");
    }
}

// Each operator's result slot carries its result type and, as data, the instructions that produced
// it. "!=" is emitted as an equality followed by a negation, so its data is the two opcodes
// concatenated ("8791").
TEST_F(OperatorsTest, ResultSlotsCarryTheOperatorTypeAndScript) {
    struct Case {
        const char* op;
        const char* type;
        const char* data;
    };
    const Case cases[] = {
        {"+", "int", "93"},  {"-", "int", "94"},  {"*", "int", "95"},  {"/", "int", "96"},
        {"==", "bool", "87"}, {"!=", "bool", "8791"}, {"<", "bool", "9f"}, {">", "bool", "a0"},
        {"<=", "bool", "a1"}, {">=", "bool", "a2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.op);
        auto expression = binaryOp(c.op, id("a"), id("b"));
        const Generated run = generate({"a", "b"}, *expression);
        // Both operands are consumed, so only the result slot remains in the model.
        ASSERT_EQ(run.model.size(), 1u);
        EXPECT_TRUE(kav::CompilerPlaceholder::isPlaceholder(run.model[0]));
        EXPECT_EQ(run.type, c.type);
        EXPECT_EQ(run.data, c.data);
    }
}

// Reading the same stack name twice in one expression is refused before anything is emitted. The
// thrown message is also recorded once as a semantic error at the node's own position, and the
// scope keeps x.
TEST_F(OperatorsTest, AVariableTwiceInOneExpressionIsRefused) {
    testsupport::LogCapture log;
    // The trailing 6, 13 set the node's line and column, which reach the record's location.
    auto expression = binaryOp("+", id("x"), id("x"), 6, 13);
    kav::BytecodeGenerator generator;
    ASTToBytecodeVisitor visitor(generator, "");
    visitor.scope->push("x", "", "x");
    const std::string message = "variable 'x' is consumed more than once in the same expression (move semantics violation)";
    EXPECT_EQ(testsupport::errorOf([&] { expression->accept(visitor); }), message);
    const auto& records = ErrorManager::getInstance().getRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message, message);
    EXPECT_EQ(records[0].category, ErrorCategory::Semantic);
    EXPECT_EQ(records[0].location.line, 6);
    EXPECT_EQ(records[0].location.column, 13);
    EXPECT_EQ(records[0].suggestion,
              "Vantrel stack variables follow move semantics: each name binds to one stack slot and is consumed on use. "
              "To reuse a value, call .Clone() to obtain an independent copy first. Contract members (<self.X>) are the "
              "only exception.");
    // No instruction was emitted for either read of x.
    EXPECT_EQ(generator.subStr(), "");
    EXPECT_EQ(mainOf(*visitor.scope), Names{"x"});
    // The visitor still logs the op node's end exactly once on this error path.
    EXPECT_EQ(log.count("Visiting op node end."), 1u);
}

// A name listed in the current frame's bindSymbols is not a stack slot. Each use emits its bound
// text "<self.x>", so two reads give two pushes and an add, with no move-semantics error.
TEST_F(OperatorsTest, AParameterBoundToAMemberMayBeUsedTwice) {
    auto expression = binaryOp("+", id("x"), id("x"));
    kav::BytecodeGenerator generator;
    ASTToBytecodeVisitor visitor(generator, "");
    visitor.scope->current.bindSymbols.emplace_back("x", "<self.x>");
    expression->accept(visitor);
    EXPECT_EQ(spaced(pendingInstructions(generator)), "<self.x> <self.x> 93");
    // Only the result is modelled, because the bound name never occupied a slot.
    ASSERT_EQ(visitor.scope->size(), 1u);
    EXPECT_TRUE(kav::CompilerPlaceholder::isPlaceholder(visitor.scope->top().getName()));
    EXPECT_TRUE(ErrorManager::getInstance().getRecords().empty());
}

// Placement failures throw, and each records exactly one error at the offending operand's
// position, not the operator's. A name missing from the model fails the same way in the general
// path (right operand, 7:15) and in the +1 shortcut (7:3). An operand that pushes nothing onto an
// empty stack is reported as the lhs with its own position.
TEST_F(OperatorsTest, OperandsThatCannotBePlaced) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<ExprNode>()> expression;
        const char* message;
        int line;
        int column;
    };
    const Case cases[] = {
        {"a name on no stack", [] { return binaryOp("-", id("a"), id("ghost", 7, 15)); },
         "unable to find element 'ghost' position on the stack", 7, 15},
        {"a name on no stack in a shortcut", [] { return binaryOp("+", id("ghost", 7, 3), num("1")); },
         "unable to find element 'ghost' position on the stack", 7, 3},
        {"an operand that leaves nothing on an empty stack",
         [] { return binaryOp("-", std::make_unique<ScriptedExpr>([] {}, 8, 2), num("5")); },
         "No processing results for lhs expression at line 8, column 2", 8, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Resets the shared error records so each case's count starts from zero.
        resetCodegenState();
        kav::BytecodeGenerator generator;
        ASTToBytecodeVisitor visitor(generator, "");
        // The setup is chosen by the case's name text, so renaming the third case would give it an
        // 'a' slot and change what it tests.
        if (std::string(c.name) != "an operand that leaves nothing on an empty stack") visitor.scope->push("a", "", "a");
        auto expression = c.expression();
        EXPECT_EQ(testsupport::errorOf([&] { expression->accept(visitor); }), c.message);
        const auto& records = ErrorManager::getInstance().getRecords();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].message, c.message);
        EXPECT_EQ(records[0].location.line, c.line);
        EXPECT_EQ(records[0].location.column, c.column);
    }
}

// A compile-time value reaches the script by its push text; one without any is refused rather than
// modelled on a stack that does not hold it.
TEST_F(OperatorsTest, FixedAreaOperands) {
    // The fixed area holds compile-time values apart from the main stack. "k" carries push text,
    // whereas "self_named" carries only its own name as data.
    kav::BytecodeGenerator generator;
    ASTToBytecodeVisitor visitor(generator, "");
    visitor.scope->push("x", "", "x");
    visitor.scope->setFixed(kav::StackElement("k", "num", "0x55"));
    visitor.scope->setFixed(kav::StackElement("self_named", "", "self_named"));
    // References as other expressions (a field access, say) leave them, by their own names.
    auto reference = [&visitor](const std::string& name) {
        // The scripted reference pushes a model slot under the given name and emits nothing. It
        // stands for an expression whose result is a fixed-area value, at 4:9.
        return std::make_unique<ScriptedExpr>([&visitor, name] { visitor.scope->push(name, "", name); }, 4, 9);
    };
    auto sum = binaryOp("-", id("x"), reference("k"));
    sum->accept(visitor);
    const Names script = pendingInstructions(generator);
    // x is already on top, so only k's push text and the subtraction are emitted.
    EXPECT_EQ(spaced(script), "55 94");
    auto machine = valueMachine({"x"});
    machine.run(joined(script));
    expectAgrees(machine.main, mainOf(*visitor.scope));
    // x is consumed, and the difference is the only slot left.
    EXPECT_EQ(machine.main, Names{"SUB(x,0x55)"});

    // self_named has no push text to emit, so placing it fails with the same message as a name
    // absent from the stack.
    auto refused = binaryOp("+", reference("self_named"), num("2"));
    EXPECT_EQ(testsupport::errorOf([&] { refused->accept(visitor); }),
              "unable to find element 'self_named' position on the stack");
}

TEST_F(OperatorsTest, AnUnknownOperatorIsAWarningAndLeavesNoResult) {
    kav::BytecodeGenerator generator;
    ASTToBytecodeVisitor visitor(generator, "");
    visitor.scope->push("a", "", "a");
    visitor.scope->push("b", "", "b");
    visitor.scope->push("c", "", "c");
    auto expression = binaryOp("%", id("a"), id("b"), 9, 4);
    // '%' matches no operator the visitor handles.
    expression->accept(visitor);
    // The operands were placed and taken off the model; nothing stands for the missing result.
    EXPECT_EQ(spaced(pendingInstructions(generator)), "7b 7b");
    // a and b are gone from the model, and c is untouched below where they were brought up.
    EXPECT_EQ(mainOf(*visitor.scope), Names{"c"});
    const auto& records = ErrorManager::getInstance().getRecords();
    ASSERT_EQ(records.size(), 1u);
    // Reported as a warning, not an error.
    EXPECT_EQ(records[0].severity, ErrorSeverity::Warning);
    EXPECT_EQ(records[0].message, "unsupported operator '%'");
    EXPECT_EQ(records[0].location.line, 9);
    EXPECT_EQ(records[0].location.column, 4);
}

// ---------------------------------------------------------------------------------------------
// Right operands whose generation moves slots above the placed left operand

const char* const kRecords =
    "Contract C:\n"
    "    Struct Point:\n"
    "        x: int\n"
    "        y: int\n"
    "    Struct Box:\n"
    "        c: {k: hex20, m: hex4}\n"
    "        v: uint64[2]\n";

// Computing opcodes name their result after their operands, except over numbers (the bound check and
// the depth of a run-time index), which they compute.
void addDepthArithmetic(testsupport::NameStackMachine& machine) {
    using testsupport::NameStackMachine;
    // Slots whose names begin with "0x" are number pushes. Only two numbers are combined into a
    // number, so index and bound arithmetic reduce to values while everything else stays symbolic.
    const auto isNumber = [](const std::string& slot) { return slot.compare(0, 2, "0x") == 0; };
    // b is popped first (the top), so the name lists the deeper operand first. For example, a
    // stack ending [n, b.c.m] under SUB yields SUB(n,b.c.m).
    const auto rule = [&](uint8_t opcode, const std::string& name, int64_t (*op)(int64_t, int64_t)) {
        machine.on(opcode, [isNumber, name, op](NameStackMachine& m) {
            const std::string b = m.popMain(name.c_str());
            const std::string a = m.popMain(name.c_str());
            if (isNumber(a) && isNumber(b)) {
                // Both hex slots are converted, combined, and re-encoded with numberSlot, so later
                // rules can keep computing on the result.
                m.main.push_back(NameStackMachine::numberSlot(op(kav::scriptHexToNumber(a), kav::scriptHexToNumber(b))));
            } else {
                m.main.push_back(name + "(" + a + "," + b + ")");
            }
        });
    };
    rule(0x93, "ADD", [](int64_t a, int64_t b) { return a + b; });
    rule(0x94, "SUB", [](int64_t a, int64_t b) { return a - b; });
    rule(0x95, "MUL", [](int64_t a, int64_t b) { return a * b; });
    // Negation follows the same split: a number is negated to a new number slot, anything else is
    // wrapped as NEGATE(...).
    machine.on(0x8f, [isNumber](NameStackMachine& m) {
        const std::string a = m.popMain("OP_NEGATE");
        m.main.push_back(isNumber(a) ? NameStackMachine::numberSlot(-kav::scriptHexToNumber(a)) : "NEGATE(" + a + ")");
    });
    codegentest::teachBoundCheck(machine);
}

// Compiles whole functions from source, so the right operand's own generation (record splits,
// array cuts, a cloned run-time index) moves slots above the placed left operand. Each script ends
// in the function's return (6a), and the replay reports the value on top there.
TEST_F(OperatorsTest, RightOperandsThatMoveSlotsAboveTheLeftOne) {
    struct Case {
        const char* parameters;
        const char* expression;
        // Replacing the parameter by a number lets the depth arithmetic and bound check compute.
        // With i = 2, the element is named ps[0x52].
        std::pair<const char*, int64_t> index;  // a parameter replaced by a number in the replay, if any
        const char* script;
        const char* returned;
    };
    const Case cases[] = {
        // A record cut on its first access leaves its other field above the left operand. A
        // commutative operator takes its operands in either order.
        {"b: Box, n: int", "n + b.c.m", {nullptr, 0}, "7b 0114 7f 7b 93 6a", "ADD(b.c.m,n)"},
        {"b: Box, n: int", "n - b.c.m", {nullptr, 0}, "7b 0114 7f 7b 7c 94 6a", "SUB(n,b.c.m)"},
        {"b: Box, n: int", "n == b.c.k", {nullptr, 0}, "7b 0114 7f 7c 7b 87 6a", "EQUAL(b.c.k,n)"},
        {"n: int, b: Box", "7 - b.c.m", {nullptr, 0}, "57 7b 0114 7f 7b 7c 94 6a", "SUB(0x57,b.c.m)"},
        // A whole uint64 array cut into its elements.
        {"b: Box, n: int", "n * b.v[0]", {nullptr, 0}, "7c 58 7f 7c 7b 95 6a", "MUL(b.v[0x00],n)"},
        {"b: Box, n: int", "n - b.v[1]", {nullptr, 0}, "7c 58 7f 7b 7c 94 6a", "SUB(n,b.v[0x51])"},
        {"n: int, b: Box", "n < b.v[0]", {nullptr, 0}, "7b 7c 58 7f 7c 7b 7c 9f 6a", "LESSTHAN(n,b.v[0x00])"},
        {"b: Box, n: int", "(n + 1) / b.v[1]", {nullptr, 0}, "8b 7c 58 7f 7b 7c 96 6a", "DIV(1ADD(n),b.v[0x51])"},
        // A run-time index rolled up from under the left operand and turned into a copy.
        {"ps: Point[3], i: int, n: int", "n - ps[i].y.Clone()", {"i", 2}, "7c 76 00 53 a5 69 52 95 8f 56 93 51 94 79 94 6a",
         "SUB(n,ps[0x52].y)"},
        {"n: int, ps: Point[3], i: int", "n + ps[i].x.Clone()", {"i", 1}, "57 7a 7c 76 00 53 a5 69 52 95 8f 56 93 79 93 6a",
         "ADD(n,ps[0x51].x)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        // functionSource wraps the records, the parameter list and the single Return line into one
        // function.
        const auto result = compileSource(functionSource(kRecords, c.parameters, {std::string("Return ") + c.expression}));
        // Any error is printed with the compiler's stderr to ease diagnosis.
        EXPECT_TRUE(result.errors().empty()) << result.stderrText;
        ASSERT_TRUE(result.stored) << result.stderrText;
        EXPECT_EQ(result.script(), c.script);

        // Starts the replay from the slots the compiled function holds on entry.
        Names before = unlockSlots(result);
        if (c.index.first != nullptr) {
            *std::find(before.begin(), before.end(), c.index.first) =
                testsupport::NameStackMachine::numberSlot(c.index.second);
        }
        auto machine = valueMachine(before);
        addDepthArithmetic(machine);
        // Teaches the split how each record cuts: b.c into k (20 bytes) below m (4 bytes), and b.v
        // into its two 8-byte uint64 elements, matching the kRecords field sizes.
        teachSplit(machine, {{"b.c", {{"b.c.k", 20}, {"b.c.m", 4}}}, {"b.v", {{"b.v[0x00]", 8}, {"b.v[0x51]", 8}}}});
        std::string returned = "<no return>";
        // Only the first return's top is kept, and "<empty>" is recorded if nothing is left.
        machine.on(0x6a, [&returned](testsupport::NameStackMachine& m) {
            if (returned == "<no return>") returned = m.main.empty() ? "<empty>" : m.main.back();
        });
        machine.run(joined(result.instructions));
        EXPECT_EQ(returned, c.returned);
    }
}

// The model's view of the same: after the right operand left two slots above the left one, the
// operator takes exactly its two operands, and the slots in between stay where the model says.
TEST_F(OperatorsTest, ALeftOperandBuriedByTheRightOnesGeneration) {
    // Both a commutative and a non-commutative operator, since only the latter must restore source
    // order.
    for (const char* op : {"+", "-"}) {
        SCOPED_TRACE(op);
        resetCodegenState();
        kav::BytecodeGenerator generator;
        ASTToBytecodeVisitor visitor(generator, "");
        visitor.scope->push("a", "", "a");
        visitor.scope->push("r", "", "r");
        visitor.scope->push("q", "", "q");
        // Brings r up and cuts it in two, then stands for the lower piece.
        auto right = std::make_unique<ScriptedExpr>([&] {
            visitor.scope->roll(1);
            visitor.generator.emit("7c");
            visitor.generator.emit("52");
            visitor.generator.emit("7f");
            visitor.scope->pop();
            visitor.scope->push("r.lo", "", "r.lo");
            visitor.scope->push("r.hi", "", "r.hi");
            visitor.scope->push("r.lo", "", "r.lo");
        });
        auto expression = binaryOp(op, id("q"), std::move(right));
        expression->accept(visitor);
        const Names script = pendingInstructions(generator);
        auto machine = valueMachine({"a", "r", "q"});
        // Test-local split: it drops the top (the cut size) and replaces the whole with .lo below
        // .hi.
        machine.on(0x7f, [](testsupport::NameStackMachine& m) {
            m.popMain("OP_SPLIT");
            const std::string whole = m.popMain("OP_SPLIT");
            m.main.push_back(whole + ".lo");
            m.main.push_back(whole + ".hi");
        });
        machine.run(joined(script));
        expectAgrees(machine.main, mainOf(*visitor.scope));
        // With +, the operands are taken in their stack order, so r.lo is named first. With -,
        // source order is restored: q first, then r.lo.
        EXPECT_EQ(machine.main, (Names{"a", "r.hi", std::string(op) == "+" ? "ADD(r.lo,q)" : "SUB(q,r.lo)"}));
    }
}

TEST_F(OperatorsTest, ARightOperandThatTakesTheLeftOnesSlotIsRefused) {
    // The ownership analysis finds the second read first, at the read.
    struct Case {
        const char* expression;
        const char* message;
        int column;
    };
    const Case cases[] = {
        {"p.x + p.x", "Field 'p.x' has been consumed and cannot be used again", 24},
        {"a[0] - a[0]", "Array element 'a[0]' has been consumed", 23},
        {"n + Move(n)", "variable 'n' is consumed more than once (move semantics violation)", 25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        // Parameters cover a record field, an array element and a plain variable, one for each
        // kind of reuse.
        const auto result = compileSource(std::string(kRecords) + "    def f(p: Point, a: int[2], n: int):\n        Return " +
                                          c.expression + "\n");
        const std::string message = c.message;
        EXPECT_EQ(result.errors(), Names{message}) << result.stderrText;
        EXPECT_FALSE(result.stored);
        // Only diagnostics carrying the expected message are position-checked.
        for (const auto& diagnostic : result.diagnostics) {
            if (diagnostic.message != message) continue;
            EXPECT_EQ(diagnostic.line, 9);
            EXPECT_EQ(diagnostic.column, c.column);
        }
    }
}

}  // namespace
