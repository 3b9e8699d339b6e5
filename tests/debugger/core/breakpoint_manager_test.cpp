// Breakpoints and their manager: ids, binding to pcs, the pc index, states, queries and the hit test.

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "debugger/core/engine_fixture.h"

using namespace enginetest;
using qel_debug::Breakpoint;
using qel_debug::BreakpointManager;
using qel_debug::BreakpointState;
using qel_debug::BreakpointType;

namespace {

// Keeps the order the manager returned, so comparing with a vector checks the order of a query's
// results as well as which ids it holds.
std::vector<uint32_t> idsOf(const std::vector<std::shared_ptr<Breakpoint>>& breakpoints) {
    std::vector<uint32_t> ids;
    for (const auto& breakpoint : breakpoints) ids.push_back(breakpoint->id);
    return ids;
}

// Reads the pc set of a line-kind breakpoint; the id must exist and name a line, conditional or
// temporary breakpoint, since the pointer is dereferenced and the cast is not checked.
std::set<uint32_t> pcsOf(const BreakpointManager& manager, uint32_t id) {
    return static_cast<const qel_debug::LineBreakpoint&>(*manager.getBreakpoint(id)).pcs;
}

}  // namespace

TEST(Breakpoints, KindsStatesAndDescriptions) {
    EXPECT_EQ(qel_debug::breakpointTypeToString(BreakpointType::Line), "line");
    EXPECT_EQ(qel_debug::breakpointTypeToString(BreakpointType::Function), "function");
    EXPECT_EQ(qel_debug::breakpointTypeToString(BreakpointType::Conditional), "conditional");
    EXPECT_EQ(qel_debug::breakpointTypeToString(BreakpointType::Data), "data");
    // Values outside either enum give "unknown" rather than failing.
    EXPECT_EQ(qel_debug::breakpointTypeToString(static_cast<BreakpointType>(9)), "unknown");
    EXPECT_EQ(qel_debug::breakpointStateToString(BreakpointState::Enabled), "enabled");
    EXPECT_EQ(qel_debug::breakpointStateToString(BreakpointState::Disabled), "disabled");
    EXPECT_EQ(qel_debug::breakpointStateToString(BreakpointState::Pending), "pending");
    EXPECT_EQ(qel_debug::breakpointStateToString(static_cast<BreakpointState>(-1)), "unknown");

    struct Case {
        std::string text;
        BreakpointType type;
    };
    // stringToBreakpointType matches only the exact lower-case names; any other text, whether
    // differently cased like "LINE" and "Function" or empty, gives Line.
    for (const Case& c : {Case{"function", BreakpointType::Function}, Case{"conditional", BreakpointType::Conditional},
                          Case{"data", BreakpointType::Data}, Case{"line", BreakpointType::Line},
                          Case{"LINE", BreakpointType::Line}, Case{"Function", BreakpointType::Line},
                          Case{"", BreakpointType::Line}}) {
        EXPECT_EQ(qel_debug::stringToBreakpointType(c.text), c.type) << c.text;
    }

    BreakpointManager manager(vaultDebugInfo());
    const uint32_t line = manager.addLineBreakpoint("vault.ct", 5);
    const uint32_t conditional = manager.addConditionalBreakpoint("vault.ct", 6, "s > 3");
    const uint32_t function = manager.addFunctionBreakpoint("_sum");
    const uint32_t data = manager.addDataBreakpoint("s");
    // Each description names the kind and what it is tied to; the conditional one also quotes its
    // condition text as given.
    EXPECT_EQ(manager.getBreakpoint(line)->getDescription(), "行断点: vault.ct:5");
    EXPECT_EQ(manager.getBreakpoint(conditional)->getDescription(), "条件断点: vault.ct:6 (条件: s > 3)");
    EXPECT_EQ(manager.getBreakpoint(function)->getDescription(), "函数断点: _sum");
    EXPECT_EQ(manager.getBreakpoint(data)->getDescription(), "数据断点: s");
    EXPECT_EQ(manager.getBreakpoint(conditional)->type, BreakpointType::Conditional);

    // Only a conditional breakpoint takes a condition: a plain line breakpoint and an unknown id
    // both return false, and the line breakpoint's description stays as it was. A successful call
    // replaces the condition shown in the description.
    EXPECT_FALSE(manager.setBreakpointCondition(line, "x"));
    EXPECT_EQ(manager.getBreakpoint(line)->getDescription(), "行断点: vault.ct:5");
    EXPECT_FALSE(manager.setBreakpointCondition(99, "x"));
    EXPECT_TRUE(manager.setBreakpointCondition(conditional, "s == 10"));
    EXPECT_EQ(manager.getBreakpoint(conditional)->getDescription(), "条件断点: vault.ct:6 (条件: s == 10)");
}

TEST(Breakpoints, IdsAndBindingToPcs) {
    BreakpointManager manager(vaultDebugInfo());
    // A failed add returns 0 and takes no id: nextId is still 1, so 0 is never a real id.
    EXPECT_EQ(manager.addLineBreakpoint("vault.ct", 7), 0u);  // no code on line 7
    EXPECT_EQ(manager.nextId, 1u);
    EXPECT_EQ(manager.addFunctionBreakpoint("refund"), 0u);
    const uint32_t first = manager.addLineBreakpoint("vault.ct", 5);
    const uint32_t second = manager.addLineBreakpoint("other.ct", 10);  // the file is not consulted
    const uint32_t third = manager.addTemporaryBreakpoint("vault.ct", 6);
    // Successful adds get consecutive ids from 1 whatever their kind; the failed line and function
    // adds above leave no gap.
    EXPECT_EQ(std::vector<uint32_t>({first, second, third}), std::vector<uint32_t>({1, 2, 3}));
    EXPECT_EQ(pcsOf(manager, first), (std::set<uint32_t>{3, 4}));
    EXPECT_EQ(pcsOf(manager, second), (std::set<uint32_t>{1}));
    EXPECT_TRUE(manager.getBreakpoint(third)->temporary);
    EXPECT_FALSE(manager.getBreakpoint(first)->temporary);
    EXPECT_EQ(manager.pcToBreakpoints,
              (std::map<uint32_t, std::set<uint32_t>>{{1, {2}}, {3, {1}}, {4, {1}}, {5, {3}}, {6, {3}}}));

    EXPECT_TRUE(manager.removeBreakpoint(second));
    EXPECT_FALSE(manager.removeBreakpoint(second));
    EXPECT_EQ(manager.pcToBreakpoints.count(1), 0u);  // emptied entries are erased
    EXPECT_EQ(manager.addDataBreakpoint("s"), 4u);   // ids are never given out again
    // Clearing empties both the breakpoints and the index but keeps the counter, so the next id is
    // 5, not 1.
    manager.removeAllBreakpoints();
    EXPECT_TRUE(manager.breakpoints.empty());
    EXPECT_TRUE(manager.pcToBreakpoints.empty());
    EXPECT_EQ(manager.addFunctionBreakpoint("unlock"), 5u);

    // Without debug information only data breakpoints can be made.
    BreakpointManager blind(nullptr);
    // With a null record, line and function adds fail with 0 and no pc can be found; a data
    // breakpoint still gets id 1 and counts as resolved.
    EXPECT_EQ(blind.addLineBreakpoint("vault.ct", 5), 0u);
    EXPECT_EQ(blind.addFunctionBreakpoint("unlock"), 0u);
    EXPECT_EQ(blind.addDataBreakpoint("s"), 1u);
    EXPECT_TRUE(blind.findNearestValidLine("vault.ct", 5, 2).empty());
    EXPECT_TRUE(blind.resolveBreakpoint(1));
}

// A line breakpoint means a line of the source file: code that an imported file put on a line of
// the same number never binds to it.
TEST(Breakpoints, LinesOfImportedFilesNeverBind) {
    auto info = std::make_shared<qel_debug::DebugInfo>();
    info->sourceFile = "main.ct";
    info->addSourceMapping(0, {"main.ct", 7, 9, 7, 9});
    info->addSourceMapping(1, {"/work/lib/squares.ct", 4, 9, 4, 9});
    info->addSourceMapping(2, {"/work/lib/squares.ct", 4, 9, 4, 9});
    info->addSourceMapping(3, {"main.ct", 8, 9, 8, 9});
    info->addSourceMapping(4, {"/work/lib/squares.ct", 4, 9, 4, 9});
    BreakpointManager manager(info);
    EXPECT_EQ(manager.addLineBreakpoint("main.ct", 4), 0u);
    EXPECT_TRUE(manager.findNearestValidLine("main.ct", 4, 2).empty());
    EXPECT_EQ(manager.findNearestValidLine("main.ct", 5, 2), (std::vector<uint32_t>{0}));
    const uint32_t line = manager.addLineBreakpoint("main.ct", 8);
    EXPECT_EQ(pcsOf(manager, line), (std::set<uint32_t>{3}));
    EXPECT_EQ(manager.pcToBreakpoints, (std::map<uint32_t, std::set<uint32_t>>{{3, {line}}}));
}

TEST(Breakpoints, StatesAndQueries) {
    BreakpointManager manager(vaultDebugInfo());
    const uint32_t line = manager.addLineBreakpoint("vault.ct", 5);
    const uint32_t function = manager.addFunctionBreakpoint("_sum");
    const uint32_t conditional = manager.addConditionalBreakpoint("vault.ct", 5, "s > 0");
    const uint32_t data = manager.addDataBreakpoint("s");

    // Every new breakpoint starts enabled, the data one included.
    EXPECT_EQ(manager.getEnabledBreakpoints(), 4u);
    EXPECT_EQ(manager.getResolvedBreakpoints(), 3u);  // two line kinds with pcs, one function
    EXPECT_TRUE(manager.disableBreakpoint(line));
    // An unknown id makes disable, enable and resolve each return false.
    EXPECT_FALSE(manager.disableBreakpoint(42));
    EXPECT_FALSE(manager.enableBreakpoint(42));
    EXPECT_FALSE(manager.resolveBreakpoint(42));
    EXPECT_EQ(manager.getEnabledBreakpoints(), 3u);

    // All breakpoints come back in id order; the per-line query keeps that order and compares the
    // file text exactly, so "./vault.ct" matches nothing.
    EXPECT_EQ(idsOf(manager.getAllBreakpoints()), (std::vector<uint32_t>{line, function, conditional, data}));
    EXPECT_EQ(idsOf(manager.getBreakpointsAtLine("vault.ct", 5)), (std::vector<uint32_t>{line, conditional}));
    EXPECT_TRUE(manager.getBreakpointsAtLine("./vault.ct", 5).empty());
    EXPECT_EQ(idsOf(manager.getBreakpointsAtFunction("_sum")), (std::vector<uint32_t>{function}));
    // The disabled line breakpoint is still listed: the pc query goes by binding, not by state.
    EXPECT_EQ(idsOf(manager.getBreakpointsAtPC(4)), (std::vector<uint32_t>{line, conditional}));
    EXPECT_TRUE(manager.getBreakpointsAtPC(1).empty());  // function breakpoints are not indexed

    EXPECT_EQ(manager.findNearestValidLine("", 5, 2), (std::vector<uint32_t>{3, 4}));
    EXPECT_EQ(manager.findNearestValidLine("", 7, 2), (std::vector<uint32_t>{5, 6}));  // line 8 first, then 6
    EXPECT_TRUE(manager.findNearestValidLine("", 14, 2).empty());
}

// Binding again moves breakpoints between pending and enabled; one the user disabled stays disabled.
TEST(Breakpoints, ResolvingKeepsDisabledBreakpointsDisabled) {
    const auto info = vaultDebugInfo();
    BreakpointManager manager(info);
    // Two of each kind share a place and one of each is then disabled, so every later check
    // compares a disabled breakpoint with an enabled twin.
    const uint32_t kept = manager.addLineBreakpoint("vault.ct", 5);
    const uint32_t off = manager.addLineBreakpoint("vault.ct", 5);
    const uint32_t function = manager.addFunctionBreakpoint("_sum");
    const uint32_t offFunction = manager.addFunctionBreakpoint("_sum");
    manager.disableBreakpoint(off);
    manager.disableBreakpoint(offFunction);

    // What the console does after every new line breakpoint.
    ASSERT_NE(manager.addLineBreakpoint("vault.ct", 6), 0u);
    // A full pass over an unchanged record leaves every state as it was, and the disabled
    // breakpoints keep their pcs in the index.
    manager.resolveBreakpoints();
    EXPECT_EQ(manager.getBreakpoint(off)->state, BreakpointState::Disabled);
    EXPECT_EQ(manager.getBreakpoint(offFunction)->state, BreakpointState::Disabled);
    EXPECT_EQ(manager.getBreakpoint(kept)->state, BreakpointState::Enabled);
    EXPECT_EQ(manager.pcToBreakpoints.at(3), (std::set<uint32_t>{kept, off}));  // still bound

    // The line and the function disappear from the record: pending, unbound; disabled stays disabled.
    const auto savedLine = info->lineToPC.at(5);
    const auto savedFunction = info->functions.at("_sum");
    info->lineToPC.erase(5);
    info->functions.erase("_sum");
    manager.resolveBreakpoints();
    EXPECT_EQ(manager.getBreakpoint(kept)->state, BreakpointState::Pending);
    EXPECT_TRUE(pcsOf(manager, kept).empty());
    EXPECT_EQ(manager.getBreakpoint(function)->state, BreakpointState::Pending);
    EXPECT_EQ(manager.getBreakpoint(off)->state, BreakpointState::Disabled);
    EXPECT_EQ(manager.getBreakpoint(offFunction)->state, BreakpointState::Disabled);
    EXPECT_EQ(manager.pcToBreakpoints.count(3), 0u);
    EXPECT_FALSE(manager.resolveBreakpoint(kept));
    EXPECT_FALSE(manager.resolveBreakpoint(function));

    // A pending breakpoint made enabled by hand still never fires.
    manager.enableBreakpoint(kept);
    BVMSimulator vm(vaultProgram(), info);
    vm.pc = 3;
    // Its pc set is empty and pc 3 has left the index, so the hit test returns false even though
    // the state now says enabled.
    EXPECT_FALSE(manager.shouldBreakAtPC(3, vm));

    // Back again: enabled where they were pending, the disabled ones untouched.
    info->lineToPC[5] = savedLine;
    info->functions["_sum"] = savedFunction;
    // Once the record is restored, resolving by id succeeds again; the full pass then lifts the
    // function breakpoint out of pending too.
    EXPECT_TRUE(manager.resolveBreakpoint(kept));
    manager.resolveBreakpoints();
    EXPECT_EQ(manager.getBreakpoint(kept)->state, BreakpointState::Enabled);
    EXPECT_EQ(manager.getBreakpoint(function)->state, BreakpointState::Enabled);
    EXPECT_EQ(manager.getBreakpoint(off)->state, BreakpointState::Disabled);
    EXPECT_EQ(manager.getBreakpoint(offFunction)->state, BreakpointState::Disabled);
    EXPECT_EQ(manager.pcToBreakpoints.at(4), (std::set<uint32_t>{kept, off}));
}

TEST(Breakpoints, HitTest) {
    const auto info = vaultDebugInfo();
    BreakpointManager manager(info);
    const uint32_t off = manager.addLineBreakpoint("vault.ct", 5);
    const uint32_t line = manager.addLineBreakpoint("vault.ct", 5);
    const uint32_t function = manager.addFunctionBreakpoint("_sum");
    const uint32_t data = manager.addDataBreakpoint("s");
    manager.disableBreakpoint(off);
    BVMSimulator vm(vaultProgram(), info);

    struct Case {
        uint32_t pc;
        bool hit;
        uint32_t counted;  // id whose count rose; 0 for none
    };
    for (const Case& c : {Case{3, true, line}, Case{4, true, line}, Case{1, true, function}, Case{2, false, 0},
                          Case{0, false, 0}, Case{5, false, 0}}) {
        vm.pc = c.pc;
        // When no count should rise, the line breakpoint's id is read only so the lookup has a
        // real id, since 0 names nothing.
        const auto before = manager.getBreakpoint(c.counted ? c.counted : line)->hitCount;
        EXPECT_EQ(manager.shouldBreakAtPC(c.pc, vm), c.hit) << c.pc;
        if (c.counted) {
            EXPECT_EQ(manager.getBreakpoint(c.counted)->hitCount, before + 1) << c.pc;
        }
    }
    EXPECT_EQ(manager.getBreakpoint(off)->hitCount, 0u);
    EXPECT_EQ(manager.getBreakpoint(data)->hitCount, 0u);
    EXPECT_EQ(manager.getBreakpoint(line)->hitCount, 2u);

    // The simulator asks its own pc list first; the manager's counts do not rise then.
    vm.breakpointManager = std::make_shared<BreakpointManager>(info);
    const uint32_t shared = vm.breakpointManager->addLineBreakpoint("vault.ct", 6);
    vm.addBreakpoint(5);
    EXPECT_TRUE(vm.shouldBreakAtPC(5));
    EXPECT_EQ(vm.breakpointManager->getBreakpoint(shared)->hitCount, 0u);
    vm.pc = 6;
    EXPECT_TRUE(vm.shouldBreakAtPC(6));
    EXPECT_EQ(vm.breakpointManager->getBreakpoint(shared)->hitCount, 1u);
}
