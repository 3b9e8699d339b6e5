// Which stack depth belongs to which variable at a pc: where the place records put it, or, for a record
// without them, by projection: the visible variables of the current function are taken to lie on top of
// the main stack in declaration order, the last on top.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debugger/cli/record_builder.h"
#include "debugger/inspect/variable_inspector.h"
#include "debugger/core/bvm_simulator.h"

using inspecttest::parameter;
using inspecttest::RecordBuilder;
using inspecttest::stackOf;
using inspecttest::variable;
using qel_debug::ScopeType;
using qel_debug::StackState;
using qel_debug::VariableInspector;
using qel_debug::VariableValue;

namespace {

// "name=value@position" per value, in order.
std::string render(const std::vector<VariableValue>& values) {
    std::string out;
    for (const auto& v : values) {
        if (!out.empty()) out += ' ';
        out += v.name + "=" + v.value + "@" + std::to_string(v.stackPosition);
    }
    return out;
}

std::string render(const std::optional<VariableValue>& value) {
    return value ? render(std::vector<VariableValue>{*value}) : "<none>";
}

// Function f over [10, 30) with parameters a, b and locals x (line 3) and y (line 5); its scope tree
// is the root, f's function scope holding the parameters, and a block over [12, 30) holding x and y.
RecordBuilder functionWithLocals() {
    RecordBuilder r;
    r.function("f", 10, 30, {parameter("a", "int", 2, 1), parameter("b", "hex", 2, 0)},
               {variable("x", "int", 3, 0), variable("y", "bool", 5, 0)});
    const auto root = r.scope("global", ScopeType::Global, 0, 0, nullptr);
    const auto fScope = r.scope("f", ScopeType::Function, 10, 30, root,
                                {parameter("a", "int", 2, 1), parameter("b", "hex", 2, 0)});
    r.scope("block", ScopeType::Block, 12, 30, fScope, {variable("x", "int", 3, 0), variable("y", "bool", 5, 0)});
    r.lines(10, 11, 2);
    r.lines(12, 14, 3);
    r.lines(15, 15, 5);
    r.lines(16, 19, 6);
    // pcs 20..29 carry no position
    return r;
}

}  // namespace

// Steps through a real instruction sequence on the simulator and reads the variables before each
// instruction, as the console does when it is paused there.
TEST(VariableLocation, FollowsTheSimulatedStackThroughAFunction) {
    // def main(int a, int b):       line 2, pcs 0..
    //     int x = a + b             line 3: OP_ADD
    //     int y = x.Clone() + 1     line 4: OP_DUP OP_1 OP_ADD
    //     Return x < y              line 5: OP_LESSTHAN
    RecordBuilder r;
    r.function("main", 0, 5, {parameter("a", "int", 2, 1), parameter("b", "int", 2, 0)},
               {variable("x", "int", 3, 0), variable("y", "int", 4, 0)});
    const auto root = r.scope("global", ScopeType::Global, 0, 0, nullptr);
    r.scope("main", ScopeType::Function, 0, 5, root,
            {parameter("a", "int", 2, 1), parameter("b", "int", 2, 0), variable("x", "int", 3, 0),
             variable("y", "int", 4, 0)});
    r.lines(0, 0, 3);
    r.lines(1, 3, 4);
    r.lines(4, 4, 5);
    const std::vector<std::string> script = {"OP_ADD", "OP_DUP", "OP_1", "OP_ADD", "OP_LESSTHAN"};

    struct Expect {
        uint32_t pc;
        std::string locals;  // getLocalVariables before the instruction at pc runs
        std::string a;       // readVariable("a")
        std::string x;       // readVariable("x")
    };
    const Expect expected[] = {
        // At the first instruction only the parameters are visible: a below b on top.
        {0, "a=2@1 b=3@0", "a=2@1", "x=<unavailable>@-1"},
        // x is visible on the line after its declaration; the parameters are gone.
        {1, "x=5@0", "a=<unavailable>@-1", "x=5@0"},
        {2, "x=5@0", "a=<unavailable>@-1", "x=5@0"},
        // Inside a statement the top holds a temporary; the rule still reads the top.
        {3, "x=1@0", "a=<unavailable>@-1", "x=1@0"},
        {4, "x=5@1 y=6@0", "a=<unavailable>@-1", "x=5@1"},
        // Past the function: no function and no scope holds the pc, so the record's own offsets.
        {5, "", "a=7@1", "x=1@0"},
    };

    qel_debug::BVMSimulator vm(script, nullptr);
    vm.mainStack = stackOf({"07", "02", "03"});  // an older value below the parameters
    VariableInspector inspector(r.info);
    for (const auto& e : expected) {
        SCOPED_TRACE("pc " + std::to_string(e.pc));
        EXPECT_EQ(render(inspector.getLocalVariables(vm.mainStack, e.pc)), e.locals);
        EXPECT_EQ(render(inspector.readVariable("a", vm.mainStack, e.pc)), e.a);
        EXPECT_EQ(render(inspector.readVariable("x", vm.mainStack, e.pc)), e.x);
        if (e.pc < script.size()) vm.executeOpcode(script[e.pc], "");
    }
}

TEST(VariableLocation, ProjectsLocalsByLineAndParametersOnlyAtTheFirstInstruction) {
    struct Case {
        const char* what;
        uint32_t pc;
        StackState stack;
        std::string locals;
    };
    const Case cases[] = {
        {"first instruction: the parameters", 10, stackOf({"99", "01", "02"}), "a=1@1 b=0x02@0"},
        {"next instruction, before any local: the scope's parameters are unavailable", 11,
         stackOf({"99", "01", "02"}), "a=<unavailable>@-1 b=<unavailable>@-1"},
        {"declaration line of x: nothing projected, the block scope's names", 12, stackOf({"01", "02", "03"}),
         "x=<unavailable>@-1 y=<unavailable>@-1"},
        {"line 5: only x, on top", 15, stackOf({"01", "02", "03", "04", "05"}), "x=5@0"},
        {"line 6: x below y", 16, stackOf({"01", "02", "03", "04", "00"}), "x=4@1 y=false@0"},
        {"line 6 with one element: both unavailable", 16, stackOf({"04"}),
         "x=<unavailable>@-1 y=<unavailable>@-1"},
        {"no position: every local", 20, stackOf({"07", "01"}), "x=7@1 y=true@0"},
        {"no position and a stack too small", 20, StackState{}, "x=<unavailable>@-1 y=<unavailable>@-1"},
    };
    const RecordBuilder r = functionWithLocals();
    VariableInspector inspector(r.info);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(render(inspector.getLocalVariables(c.stack, c.pc)), c.locals);
    }
}

// A helper whose two branches each declare lo and hi, in other orders:
//   line 2 def _span(v, w)   3 x = v.Clone()   4 if
//   then [10, 20): lo line 5, hi line 6, lines 7..   else [20, 30): hi line 9, lo line 10, lines 11..
//   after the if [30, 40): line 13
RecordBuilder helperWithBranches() {
    RecordBuilder r;
    const auto x = variable("x", "int", 3, 0);
    const auto thenLo = variable("lo", "int", 5, 0);
    const auto thenHi = variable("hi", "int", 6, 0);
    const auto elseHi = variable("hi", "int", 9, 0);
    const auto elseLo = variable("lo", "int", 10, 0);
    r.function("_span", 0, 40, {parameter("v", "int", 2, 1), parameter("w", "int", 2, 0)},
               {x, thenLo, thenHi, elseHi, elseLo});
    const auto root = r.scope("global", ScopeType::Global, 0, 0, nullptr);
    const auto function = r.scope("_span", ScopeType::Function, 0, 40, root,
                                  {parameter("v", "int", 2, 1), parameter("w", "int", 2, 0)});
    const auto body = r.scope("block", ScopeType::Block, 0, 40, function, {x});
    r.scope("block", ScopeType::Block, 10, 20, body, {thenLo, thenHi});
    r.scope("block", ScopeType::Block, 20, 30, body, {elseHi, elseLo});
    r.lines(0, 9, 4);
    r.lines(10, 19, 7);
    r.lines(20, 29, 11);
    r.lines(30, 39, 13);
    return r;
}

// Before the first instruction the parameters, also where a local was declared on an earlier line; a
// helper's parameters stay its own names all through its body, in the slots below its locals; a
// variable declared in a branch only while that branch runs, so a name several branches declare is
// listed once and read from the branch that ran.
TEST(VariableLocation, ParametersFirstAndBranchVariablesOnlyInTheirBranch) {
    const RecordBuilder r = helperWithBranches();
    VariableInspector inspector(r.info);
    // Bottom first: v, w, then x and the branch's two.
    const StackState stack = stackOf({"01", "02", "03", "04", "05"});
    struct Case {
        const char* what;
        uint32_t pc;
        std::string locals;
        std::string lo;
    };
    const Case cases[] = {
        {"first instruction: the parameters, not x", 0, "v=4@1 w=5@0", "lo=<unavailable>@-1"},
        {"then-branch: x, then its lo and hi", 12, "v=1@4 w=2@3 x=3@2 lo=4@1 hi=5@0", "lo=4@1"},
        {"else-branch: x, then its hi and lo", 25, "v=1@4 w=2@3 x=3@2 hi=4@1 lo=5@0", "lo=5@0"},
        {"after the if: x on top of the parameters", 35, "v=3@2 w=4@1 x=5@0", "lo=<unavailable>@-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(render(inspector.getLocalVariables(stack, c.pc)), c.locals);
        EXPECT_EQ(render(inspector.readVariable("lo", stack, c.pc)), c.lo);
    }
    // Every variable in scope once: the branch's own, the body's, the parameters.
    EXPECT_EQ(render(inspector.getAllVariables(stack, 25)), "hi=4@1 lo=5@0 x=3@2 v=1@4 w=2@3");
    EXPECT_EQ(render(inspector.getAllVariables(stack, 0)), "x=<unavailable>@-1 v=4@1 w=5@0");
}

// With place records each name is read where the record that holds at the pc puts it: a slot counted
// from the bottom of the stack the record describes, a constant without a slot, or nothing (used up, not
// declared yet). At a pc where several records stand, a stop on a line sees the names as they were before
// that line's statement; before the function's first instruction its parameters hold what they came
// with. A stack smaller than the record says is no stack it describes: its slots are unavailable.
TEST(VariableLocation, PlaceRecordsSayWhereEachNameLies) {
    using qel_debug::VariablePlace;
    RecordBuilder r;
    const auto x = variable("x", "int", 3, -1, false, false);
    const auto y = variable("y", "int", 4, -1, false, false);
    const auto z = variable("z", "int", 5, 0);
    r.function("f", 0, 30, {parameter("a", "int", 2, 1), parameter("b", "int", 2, 0)}, {x, y, z});
    const auto root = r.scope("global", ScopeType::Global, 0, 0, nullptr);
    const auto fScope = r.scope("f", ScopeType::Function, 0, 30, root,
                                {parameter("a", "int", 2, 1), parameter("b", "int", 2, 0)});
    r.scope("block", ScopeType::Block, 0, 30, fScope, {x, y, z});
    r.lines(0, 5, 6);
    r.lines(6, 11, 7);
    r.lines(12, 17, 8);
    r.lines(18, 29, 9);
    const qel_debug::DeclarationRef a{1, 0}, b{1, 1}, rx{2, 0}, ry{2, 1}, rz{2, 2};
    // x and y take constants, z takes b's slot: statements that emit nothing, all at pc 0.
    r.places(0, 0, -1, -1, 2, {{a, VariablePlace::slot(0)}, {b, VariablePlace::slot(1)}});
    r.places(0, 3, 0, -1, 2, {});
    r.places(0, 4, 1, -1, 2, {{rx, VariablePlace::holding("0x00")}});
    r.places(0, 5, 2, -1, 2, {{ry, VariablePlace::holding("0x55")}});
    r.places(0, 6, 3, -1, 2, {{rz, VariablePlace::slot(1)}, {b, VariablePlace::gone()}});
    r.places(6, 7, 4, -1, 2, {});
    r.places(12, 8, 5, -1, 3, {{rx, VariablePlace::slot(2)}});
    r.places(18, 9, 6, -1, 2, {{rz, VariablePlace::gone()}, {rx, VariablePlace::slot(1)}});
    VariableInspector inspector(r.info);
    struct Case {
        const char* what;
        uint32_t pc;
        StackState stack;
        std::string locals;
        std::string all;
    };
    const Case cases[] = {
        {"the first instruction: the parameters as they came, the locals declared by then", 0, stackOf({"01", "02"}),
         "a=1@1 b=2@0 x=0@-1 y=5@-1 z=2@0", "x=0@-1 y=5@-1 z=2@0 a=1@1 b=2@0"},
        {"x and y constants, z in b's slot", 6, stackOf({"01", "07"}), "x=0@-1 y=5@-1 z=7@0",
         "x=0@-1 y=5@-1 z=7@0 a=1@1 b=<unavailable>@-1"},
        {"x took its slot above z", 12, stackOf({"01", "07", "09"}), "x=9@0 y=5@-1 z=7@1",
         "x=9@0 y=5@-1 z=7@1 a=1@2 b=<unavailable>@-1"},
        {"z used up, x where z was", 20, stackOf({"01", "09"}), "x=9@0 y=5@-1 z=<unavailable>@-1",
         "x=9@0 y=5@-1 z=<unavailable>@-1 a=1@1 b=<unavailable>@-1"},
        {"too few elements for the slots, the constant still shows", 12, stackOf({"09"}),
         "x=<unavailable>@-1 y=5@-1 z=<unavailable>@-1",
         "x=<unavailable>@-1 y=5@-1 z=<unavailable>@-1 a=<unavailable>@-1 b=<unavailable>@-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(render(inspector.getLocalVariables(c.stack, c.pc)), c.locals);
        EXPECT_EQ(render(inspector.getAllVariables(c.stack, c.pc)), c.all);
    }
    // Stopped on line 4 at pc 0 (its statement emits nothing): before it, y is not declared yet.
    r.lines(0, 0, 4);
    const StackState start = stackOf({"01", "02"});
    EXPECT_EQ(render(inspector.getLocalVariables(start, 0)), "a=1@1 b=2@0 x=0@-1");
    EXPECT_EQ(render(inspector.readVariable("y", start, 0)), "y=<unavailable>@-1");
    EXPECT_EQ(render(inspector.readVariable("b", start, 0)), "b=2@0");
    EXPECT_EQ(render(inspector.readVariable("b", stackOf({"01", "07"}), 6)), "b=<unavailable>@-1");
}

// A helper's parameters are its own names all through its body, listed once though its caller has
// the same names: each reads where the helper's records put it. The caller's names keep the constants
// they held at the call; their slots lie somewhere below the helper's own. Back in the caller, its
// records hold again.
TEST(VariableLocation, AHelperReadsItsOwnNamesAndItsCallersConstants) {
    using qel_debug::VariablePlace;
    RecordBuilder r;
    const auto callerA = parameter("a", "int", 10, 1);
    const auto callerB = parameter("b", "int", 10, 0);
    const auto n = variable("n", "int", 11, -1, false, false);
    const auto a = parameter("a", "int", 2, 1);
    const auto k = parameter("k", "int", 2, 0);
    r.function("f", 0, 40, {callerA, callerB}, {n});
    r.function("_g", 5, 20, {a, k}, {});
    const auto root = r.scope("global", ScopeType::Global, 0, 0, nullptr);
    const auto fScope = r.scope("f", ScopeType::Function, 0, 40, root, {callerA, callerB});
    const auto body = r.scope("block", ScopeType::Block, 0, 40, fScope, {n});
    const auto gScope = r.scope("_g", ScopeType::Function, 5, 20, body, {a, k});
    const auto gBody = r.scope("block", ScopeType::Block, 5, 20, gScope);
    r.scope("block", ScopeType::Block, 8, 14, gBody);
    r.lines(0, 4, 12);
    r.lines(5, 7, 3);
    r.lines(8, 13, 4);
    r.lines(14, 19, 3);
    r.lines(20, 39, 12);
    r.places(0, 0, -1, -1, 2, {{{1, 0}, VariablePlace::slot(0)}, {{1, 1}, VariablePlace::slot(1)}});
    r.places(0, 12, 0, -1, 2, {{{2, 0}, VariablePlace::holding("0x54")}});
    r.places(5, 0, -1, 1, 3, {{{3, 0}, VariablePlace::slot(2)}, {{3, 1}, VariablePlace::holding("0x54")}});
    r.places(8, 4, 2, -1, 3, {});
    r.places(14, 3, 3, -1, 2, {{{3, 0}, VariablePlace::gone()}});
    r.places(20, 0, 1, -1, 2, {});
    VariableInspector inspector(r.info);
    // The caller's a and b, then the clone of a the helper's a stands for.
    const StackState inHelper = stackOf({"05", "03", "05"});
    struct Case {
        const char* what;
        uint32_t pc;
        StackState stack;
        std::string locals;
        std::string all;
        std::string a;
    };
    const Case cases[] = {
        {"the helper's first instruction", 5, inHelper, "a=5@0 k=4@-1", "a=5@0 k=4@-1 n=4@-1 b=<unavailable>@-1",
         "a=5@0"},
        {"inside a branch of the helper", 9, inHelper, "a=5@0 k=4@-1", "a=5@0 k=4@-1 n=4@-1 b=<unavailable>@-1",
         "a=5@0"},
        {"after the branch used a up", 15, stackOf({"05", "03"}), "a=<unavailable>@-1 k=4@-1",
         "a=<unavailable>@-1 k=4@-1 n=4@-1 b=<unavailable>@-1", "a=<unavailable>@-1"},
        {"back in the caller", 25, stackOf({"05", "03"}), "n=4@-1", "n=4@-1 a=5@1 b=3@0", "a=5@1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(render(inspector.getLocalVariables(c.stack, c.pc)), c.locals);
        EXPECT_EQ(render(inspector.getAllVariables(c.stack, c.pc)), c.all);
        EXPECT_EQ(render(inspector.readVariable("a", c.stack, c.pc)), c.a);
    }
}

// A name is listed from the record after its declaration on: a helper's local declared later and its
// caller's name that the statement of the call declares are not there inside the helper's first lines.
// A helper run on its own starts with its parameters alone: the records' slots of its caller are not on
// that stack, each of its own names is read from the top all the same, and its caller's names, which
// never run, are not listed.
TEST(VariableLocation, NamesFromTheirDeclarationOnInTheFunctionsThatRun) {
    using qel_debug::VariablePlace;
    RecordBuilder r;
    const auto callerA = parameter("a", "int", 10, 1);
    const auto callerB = parameter("b", "int", 10, 0);
    const auto n = variable("n", "int", 11, -1, false, false);
    const auto x = variable("x", "int", 12, 0);
    const auto a = parameter("a", "int", 2, 1);
    const auto k = parameter("k", "int", 2, 0);
    const auto local = variable("r", "int", 4, 0);
    r.function("f", 0, 40, {callerA, callerB}, {n, x});
    r.function("_g", 5, 20, {a, k}, {local});
    const auto root = r.scope("global", ScopeType::Global, 0, 0, nullptr);
    const auto fScope = r.scope("f", ScopeType::Function, 0, 40, root, {callerA, callerB});
    const auto body = r.scope("block", ScopeType::Block, 0, 40, fScope, {n, x});
    const auto gScope = r.scope("_g", ScopeType::Function, 5, 20, body, {a, k});
    r.scope("block", ScopeType::Block, 5, 20, gScope, {local});
    r.lines(0, 4, 12);
    r.lines(5, 7, 3);
    r.lines(8, 13, 4);
    r.lines(14, 19, 5);
    r.lines(20, 39, 13);
    // f: a, b; n the constant 4; the call at line 12. _g: a the clone of f's a on top, k bound to n; r
    // declared at line 4, on top from line 5 on. Back in f, x holds _g's result on top.
    r.places(0, 0, -1, -1, 2, {{{1, 0}, VariablePlace::slot(0)}, {{1, 1}, VariablePlace::slot(1)}});
    r.places(0, 12, 0, -1, 2, {{{2, 0}, VariablePlace::holding("0x54")}});
    r.places(5, 0, -1, 1, 3, {{{3, 0}, VariablePlace::slot(2)}, {{3, 1}, VariablePlace::holding("0x54")}});
    r.places(8, 4, 2, -1, 3, {});
    r.places(14, 5, 3, -1, 4, {{{4, 0}, VariablePlace::slot(3)}});
    r.places(20, 13, 1, -1, 3, {{{2, 1}, VariablePlace::slot(2)}});
    VariableInspector inspector(r.info);
    struct Case {
        const char* what;
        uint32_t pc;
        StackState stack;
        std::string locals;
        std::string all;
    };
    const Case wholeFunction[] = {
        {"the helper's first line: neither r nor the caller's x yet", 8, stackOf({"05", "03", "05"}),
         "a=5@0 k=4@-1", "a=5@0 k=4@-1 n=4@-1 b=<unavailable>@-1"},
        {"r from the line after its declaration", 14, stackOf({"05", "03", "05", "0a"}), "a=5@1 k=4@-1 r=10@0",
         "r=10@0 a=5@1 k=4@-1 n=4@-1 b=<unavailable>@-1"},
        {"back in the caller, x from the line after the call", 25, stackOf({"05", "03", "0a"}), "n=4@-1 x=10@0",
         "n=4@-1 x=10@0 a=5@2 b=3@1"},
    };
    for (const auto& c : wholeFunction) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(render(inspector.getLocalVariables(c.stack, c.pc)), c.locals);
        EXPECT_EQ(render(inspector.getAllVariables(c.stack, c.pc)), c.all);
    }
    // Not declared yet: no value, though its name is known.
    EXPECT_EQ(render(inspector.readVariable("r", stackOf({"05", "03", "05"}), 8)), "r=<unavailable>@-1");
    EXPECT_EQ(render(inspector.readVariable("x", stackOf({"05", "03", "05"}), 8)), "x=<unavailable>@-1");

    // _g chosen on its own: its a, the one value pushed, lies where the records have f's three slots.
    inspector.setRunEntry(5, 20, 1);
    const Case helperAlone[] = {
        {"its first instruction", 5, stackOf({"07"}), "a=7@0 k=4@-1", "a=7@0 k=4@-1"},
        {"its first line", 8, stackOf({"07"}), "a=7@0 k=4@-1", "a=7@0 k=4@-1"},
        {"r on top of a", 14, stackOf({"07", "0e"}), "a=7@1 k=4@-1 r=14@0", "r=14@0 a=7@1 k=4@-1"},
        {"a stack smaller than its own names", 14, stackOf({"0e"}), "a=<unavailable>@-1 k=4@-1 r=<unavailable>@-1",
         "r=<unavailable>@-1 a=<unavailable>@-1 k=4@-1"},
    };
    for (const auto& c : helperAlone) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(render(inspector.getLocalVariables(c.stack, c.pc)), c.locals);
        EXPECT_EQ(render(inspector.getAllVariables(c.stack, c.pc)), c.all);
    }
    EXPECT_EQ(render(inspector.readVariable("b", stackOf({"07"}), 8)), "b=<unavailable>@-1");
    // The whole function chosen again: every slot of the records is there.
    inspector.setRunEntry(0, 40, 2);
    EXPECT_EQ(render(inspector.getAllVariables(stackOf({"05", "03", "05"}), 8)),
              "a=5@0 k=4@-1 n=4@-1 b=<unavailable>@-1");
}

TEST(VariableLocation, ReadsOneVariableByName) {
    RecordBuilder r = functionWithLocals();
    // g over [40, 50): parameter p (recorded at depth 2) and one local on line 12.
    r.function("g", 40, 50, {parameter("p", "int", 11, 2)}, {variable("k", "int", 12, 0)});
    r.lines(40, 40, 11);
    r.lines(41, 49, 13);
    // A contract-level value at a recorded depth, one that was never on the stack, and one recorded
    // deeper than any stack below.
    r.info->addVariable(variable("total", "int", 1, 1));
    r.info->addVariable(variable("fixed", "int", 1, 0, false, false));
    r.info->addVariable(variable("deep", "int", 1, 9));

    struct Case {
        const char* what;
        std::string name;
        uint32_t pc;
        StackState stack;
        std::string value;
    };
    const Case cases[] = {
        {"parameter a at the first instruction", "a", 10, stackOf({"99", "01", "02"}), "a=1@1"},
        {"parameter b at the first instruction", "b", 10, stackOf({"99", "01", "02"}), "b=0x02@0"},
        {"local at line 6", "x", 16, stackOf({"04", "05"}), "x=4@1"},
        {"local before its line", "y", 15, stackOf({"04", "05"}), "y=<unavailable>@-1"},
        {"local when the stack is too small", "x", 16, stackOf({"04"}), "x=<unavailable>@-1"},
        {"parameter after the first instruction", "a", 11, stackOf({"01", "02"}), "a=<unavailable>@-1"},
        {"every local at a pc without a line", "y", 20, stackOf({"00", "01"}), "y=true@0"},
        {"another function's parameter once a local is visible", "p", 16, stackOf({"01", "02", "03"}),
         "p=<unavailable>@-1"},
        {"another function's parameter before any local is visible", "p", 12, stackOf({"01", "02", "03"}),
         "p=1@2"},
        {"another function's local at its recorded depth", "k", 16, stackOf({"01", "02"}), "k=2@0"},
        {"contract value inside a function", "total", 16, stackOf({"01", "02"}), "total=1@1"},
        {"contract value outside every function", "total", 35, stackOf({"01", "02"}), "total=1@1"},
        {"value never on the stack", "fixed", 35, stackOf({"01"}), "fixed=<unavailable>@-1"},
        {"recorded depth beyond the stack", "deep", 35, stackOf({"01"}), "<none>"},
        {"parameter of the current function at its own start", "p", 40, stackOf({"05"}), "p=5@0"},
        {"unknown name", "ghost", 16, stackOf({"01", "02"}), "<none>"},
        {"unknown name outside functions", "ghost", 35, stackOf({"01"}), "<none>"},
    };
    VariableInspector inspector(r.info);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(render(inspector.readVariable(c.name, c.stack, c.pc)), c.value);
    }
}

TEST(VariableLocation, ANameDeclaredTwiceIsListedTwiceAndReadAtItsFirstPlace) {
    RecordBuilder r;
    r.function("f", 0, 10, {}, {variable("n", "int", 2, 0), variable("n", "int", 3, 0)});
    r.lines(0, 9, 4);
    VariableInspector inspector(r.info);
    const StackState stack = stackOf({"01", "02"});
    EXPECT_EQ(render(inspector.getLocalVariables(stack, 5)), "n=1@1 n=2@0");
    EXPECT_EQ(render(inspector.readVariable("n", stack, 5)), "n=1@1");
}

TEST(VariableLocation, FallsBackToTheInnermostScopeOutsideFunctions) {
    RecordBuilder r;
    const auto root = r.scope("global", ScopeType::Global, 0, 0, nullptr, {variable("outer", "int", 1, 1)});
    r.scope("init", ScopeType::Block, 0, 10, root, {variable("s", "string", 2, 0)});
    r.info->addVariable(variable("outer", "int", 1, 1));
    r.info->addVariable(variable("s", "string", 2, 0));
    VariableInspector inspector(r.info);
    const StackState stack = stackOf({"05", "6869"});
    // Only the innermost scope, not its parents.
    EXPECT_EQ(render(inspector.getLocalVariables(stack, 3)), "s=\"hi\"@0");
    EXPECT_EQ(render(inspector.getLocalVariables(stack, 10)), "");
}

TEST(VariableLocation, AllVariablesWalkTheScopeChainOrEveryName) {
    RecordBuilder r;
    r.function("f", 0, 20, {}, {variable("x", "int", 2, 0)});
    const auto root = r.scope("global", ScopeType::Global, 0, 0, nullptr);
    const auto fScope = r.scope("f", ScopeType::Function, 0, 20, root, {variable("x", "int", 2, 0)});
    r.scope("block", ScopeType::Block, 5, 10, fScope, {variable("x", "int", 2, 0)});
    r.info->addVariable(variable("zeta", "int", 1, 1));
    r.info->addVariable(variable("Alpha", "int", 1, 0));
    r.lines(0, 30, 3);
    VariableInspector inspector(r.info);
    const StackState stack = stackOf({"03", "04"});
    // Declared in the block and in the function scope: one name, read once.
    EXPECT_EQ(render(inspector.getAllVariables(stack, 6)), "x=4@0");
    // No scope holds pc 25: every known name in byte order.
    EXPECT_EQ(render(inspector.getAllVariables(stack, 25)), "Alpha=4@0 x=4@0 zeta=3@1");
}

TEST(VariableLocation, WithoutDebugInformationNothingIsFound) {
    VariableInspector inspector(nullptr);
    const StackState stack = stackOf({"01"});
    EXPECT_FALSE(inspector.readVariable("x", stack, 0).has_value());
    EXPECT_TRUE(inspector.getLocalVariables(stack, 0).empty());
    EXPECT_TRUE(inspector.getAllVariables(stack, 0).empty());
}
