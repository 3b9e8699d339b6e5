// Run, pause, resume and the three steps: where they stop, by source line, call depth and breakpoint,
// and the events they report on the way.

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "debugger/core/debugger_core.h"
#include "debugger/core/engine_fixture.h"
#include "debugger/core/sim_script.h"

using namespace enginetest;
using qel_debug::BreakpointManager;
using qel_debug::DebuggerCore;
using Events = std::vector<Event>;

namespace {

std::shared_ptr<BVMSimulator> vault(const std::vector<int64_t>& initial = {3, 7}, uint32_t rangeEnd = 7) {
    return machine(vaultProgram(), vaultDebugInfo(), initial, rangeEnd);
}

std::string top(const BVMSimulator& vm) {
    return vm.mainStack.elements.empty() ? "" : vm.mainStack.elements.back().toHexString(false);
}

// Runs one operation per letter (r run or continue, i step, n next, o finish) and gives the last event
// of each; an operation that reported nothing gives an empty event.
Events stopsOf(BVMSimulator& vm, const EventLog& log, const std::string& operations) {
    Events stops;
    for (const char operation : operations) {
        if (operation == 'r') vm.run();
        if (operation == 'i') vm.stepIn();
        if (operation == 'n') vm.stepOver();
        if (operation == 'o') vm.stepOut();
        stops.push_back(log.events.empty() ? Event{} : log.events.back());
    }
    return stops;
}

}  // namespace

TEST(RunControl, BreakpointStopsBeforeItsInstructionAndResumePassesItsLine) {
    auto vm = vault();
    const uint32_t line5 = vm->breakpointManager->addLineBreakpoint("vault.ct", 5);  // pcs 3, 4
    vm->addBreakpoint(4);  // same line: passed over when resuming from pc 3
    vm->addBreakpoint(6);
    EventLog log(*vm, false);

    vm->run();
    EXPECT_EQ(log.take(), (Events{{VMEvent::Started, "VM started", 0, 1},
                                  {VMEvent::Resumed, "VM resumed", 0, 1},
                                  {VMEvent::BreakpointHit, "Breakpoint hit at PC 3", 3, 1}}));
    EXPECT_EQ(vm->state, VMState::Paused);
    EXPECT_EQ(vm->instructionsExecuted, 3u);  // the instruction at the breakpoint has not run
    ASSERT_EQ(vm->breakpointVisits.size(), 1u);  // the rest of line 5 is passed when resuming
    EXPECT_EQ(vm->breakpointVisits.back().line, 5u);
    EXPECT_EQ(vm->breakpointManager->getBreakpoint(line5)->hitCount, 1u);

    vm->resume();
    EXPECT_EQ(log.take(), (Events{{VMEvent::Resumed, "VM resumed", 3, 1},
                                  {VMEvent::BreakpointHit, "Breakpoint hit at PC 6", 6, 1}}));
    EXPECT_EQ(vm->breakpointManager->getBreakpoint(line5)->hitCount, 1u);  // pc 4 was not tested

    vm->resume();
    EXPECT_EQ(log.take(), (Events{{VMEvent::Resumed, "VM resumed", 6, 1},
                                  {VMEvent::Finished, "VM finished execution", 7, 0}}));
    EXPECT_EQ(vm->state, VMState::Finished);
    EXPECT_EQ(top(*vm), "01");
}

TEST(RunControl, WhereBreakpointsStopARun) {
    struct Case {
        const char* what;
        std::string line;      // "N" for a line breakpoint, else a function name
        uint32_t stopPC;
        size_t depth;          // call frames at the stop
    };
    const Case cases[] = {
        {"first pc of the range", "4", 0, 1},
        {"a line of the inlined function", "10", 1, 2},
        {"the inlined function by name", "_sum", 1, 2},
        {"the public function by name", "unlock", 0, 1},
        {"a line after the call", "6", 5, 1},
    };
    for (const auto& c : cases) {
        auto vm = vault();
        auto& manager = *vm->breakpointManager;
        const bool byLine = std::isdigit(static_cast<unsigned char>(c.line[0])) != 0;
        const uint32_t id = byLine ? manager.addLineBreakpoint("vault.ct", std::stoul(c.line))
                                   : manager.addFunctionBreakpoint(c.line);
        ASSERT_EQ(id, 1u) << c.what;
        EventLog log(*vm, false);
        vm->run();
        EXPECT_EQ(log.events.back(),
                  (Event{VMEvent::BreakpointHit, "Breakpoint hit at PC " + std::to_string(c.stopPC), c.stopPC,
                         c.depth}))
            << c.what;
        EXPECT_EQ(vm->instructionsExecuted, c.stopPC) << c.what;
        EXPECT_EQ(manager.getBreakpoint(id)->hitCount, 1u) << c.what;
        vm->resume();
        EXPECT_EQ(vm->state, VMState::Finished) << c.what;
        EXPECT_EQ(manager.getBreakpoint(id)->hitCount, 1u) << c.what;  // each place is reached once
    }
}

TEST(RunControl, BreakpointsInASkippedBranchDoNotFire) {
    for (int64_t flag : {0, 1}) {
        auto vm = machine(pickProgram(), pickDebugInfo(), {flag}, 5);
        const uint32_t id = vm->breakpointManager->addLineBreakpoint("vault.ct", 5);  // pcs 1, 2
        ASSERT_EQ(id, 1u);
        EventLog log(*vm, false);
        vm->run();
        if (flag == 0) {
            EXPECT_EQ(vm->state, VMState::Finished);
            EXPECT_EQ(vm->breakpointManager->getBreakpoint(id)->hitCount, 0u);
        } else {
            EXPECT_EQ(log.events.back(), (Event{VMEvent::BreakpointHit, "Breakpoint hit at PC 1", 1, 1}));
            EXPECT_EQ(vm->breakpointManager->getBreakpoint(id)->hitCount, 1u);
        }
    }
}

// Nothing in a branch that is being skipped stops a run: line and function breakpoints there, and
// the simulator's own pc breakpoints, fire only in the branch taken.
TEST(RunControl, NoKindOfBreakpointFiresInASkippedBranch) {
    struct Case {
        const char* what;
        std::string where;  // "N" a line, "pN" a pc of the simulator's own list, else a function name
        uint32_t stopWhenTaken;     // the stop with the then-branch taken (flag 1)
        uint32_t stopWhenSkipped;   // and with it skipped (flag 0); kNone: the run ends
    };
    constexpr uint32_t kNone = 99;
    const Case cases[] = {
        {"a line of the then-branch", "5", 1, kNone},
        {"the helper's line", "12", 2, kNone},
        {"the helper by name", "_one", 2, kNone},
        {"a line of the else-branch", "8", kNone, 5},
        {"a pc of the else-branch", "p6", kNone, 6},
        {"the OP_ELSE", "p4", 4, kNone},
        {"the OP_ENDIF", "p7", kNone, 7},
    };
    for (const auto& c : cases) {
        for (const int64_t flag : {1, 0}) {
            SCOPED_TRACE(std::string(c.what) + (flag ? " taken" : " skipped"));
            auto vm = machine(chooseProgram(), chooseDebugInfo(), {flag}, 9);
            auto& manager = *vm->breakpointManager;
            uint32_t id = 0;
            if (c.where[0] == 'p') {
                vm->addBreakpoint(static_cast<uint32_t>(std::stoul(c.where.substr(1))));
            } else if (std::isdigit(static_cast<unsigned char>(c.where[0]))) {
                id = manager.addLineBreakpoint("vault.ct", std::stoul(c.where));
            } else {
                id = manager.addFunctionBreakpoint(c.where);
            }
            vm->run();
            const uint32_t stop = flag ? c.stopWhenTaken : c.stopWhenSkipped;
            if (stop == kNone) {
                EXPECT_EQ(vm->state, VMState::Finished);
                EXPECT_EQ(top(*vm), "01");
                if (id != 0) {
                    EXPECT_EQ(manager.getBreakpoint(id)->hitCount, 0u);
                }
            } else {
                EXPECT_EQ(vm->state, VMState::Paused);
                EXPECT_EQ(vm->pc, stop);
                EXPECT_TRUE(vm->isCurrentlyExecuting());
            }
        }
    }
}

TEST(RunControl, TwoBreakpointsOnOneLineStopOnceAndCountTheFirst) {
    auto vm = vault();
    auto& manager = *vm->breakpointManager;
    const uint32_t first = manager.addLineBreakpoint("vault.ct", 5);
    const uint32_t second = manager.addLineBreakpoint("vault.ct", 5);
    EventLog log(*vm, false);
    vm->run();
    vm->resume();
    EXPECT_EQ(log.take(), (Events{{VMEvent::Started, "VM started", 0, 1},
                                  {VMEvent::Resumed, "VM resumed", 0, 1},
                                  {VMEvent::BreakpointHit, "Breakpoint hit at PC 3", 3, 1},
                                  {VMEvent::Resumed, "VM resumed", 3, 1},
                                  {VMEvent::Finished, "VM finished execution", 7, 0}}));
    EXPECT_EQ(manager.getBreakpoint(first)->hitCount, 1u);
    EXPECT_EQ(manager.getBreakpoint(second)->hitCount, 0u);
}

TEST(RunControl, PauseAndResume) {
    auto vm = vault();
    EventLog idle(*vm);
    vm->pause();   // Ready: nothing
    vm->resume();  // not paused: nothing
    EXPECT_TRUE(idle.events.empty());
    EXPECT_EQ(vm->state, VMState::Ready);

    // A pause while running (from the event handler, the only place a run can be interrupted).
    Events events;
    vm->eventCallback = [&](VMEvent event, const std::string& text) {
        events.push_back({event, text, vm->pc, vm->callFrames.size()});
        if (event == VMEvent::InstructionExecuted && vm->pc == 3) vm->pause();
    };
    vm->run();
    EXPECT_EQ(vm->state, VMState::Paused);
    EXPECT_EQ(vm->pc, 3u);
    EXPECT_EQ(events.back(), (Event{VMEvent::Paused, "VM paused", 3, 1}));
    events.clear();

    vm->pause();  // paused already: nothing
    EXPECT_TRUE(events.empty());
    vm->resume();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), (Event{VMEvent::Resumed, "VM resumed", 3, 1}));
    EXPECT_EQ(events.back(), (Event{VMEvent::Finished, "VM finished execution", 7, 0}));
    EXPECT_EQ(top(*vm), "01");
}

TEST(RunControl, HowARunEnds) {
    // Nothing to execute.
    BVMSimulator empty({}, nullptr);
    EventLog emptyLog(empty);
    empty.run();
    EXPECT_EQ(emptyLog.take(), (Events{{VMEvent::Started, "VM started", 0, 0},
                                       {VMEvent::Resumed, "VM resumed", 0, 0},
                                       {VMEvent::Finished, "VM finished execution", 0, 0}}));

    // OP_RETURN at the outermost level finishes the program with its own event only.
    BVMSimulator returning({"OP_1", "OP_RETURN", "OP_2"}, nullptr);
    EventLog returnLog(returning, false);
    returning.run();
    EXPECT_EQ(returnLog.take(), (Events{{VMEvent::Started, "VM started", 0, 0},
                                        {VMEvent::Resumed, "VM resumed", 0, 0},
                                        {VMEvent::Finished, "程序执行完成", 1, 0}}));
    EXPECT_EQ(returning.state, VMState::Finished);
    EXPECT_EQ(returning.pc, 2u);
    EXPECT_EQ(simtest::render(returning.mainStack), "01");

    // A failed run leaves the pc on the failing instruction; the next run starts over.
    auto failing = vault({3, 8});
    EventLog failLog(*failing, false);
    failing->run();
    EXPECT_EQ(failing->pc, 4u);
    EXPECT_EQ(simtest::render(failing->mainStack), "03 08");
    failLog.take();
    failing->run();
    EXPECT_EQ(failLog.take(),
              (Events{{VMEvent::Started, "VM started", 0, 1},
                      {VMEvent::Resumed, "VM resumed", 0, 1},
                      {VMEvent::Error, "Execution error: OP_VERIFY failed: value is false or zero", 4, 1}}));

    // A finished machine runs again from the start with the initial stacks.
    auto again = vault();
    again->run();
    EventLog againLog(*again, false);
    again->run();
    EXPECT_EQ(againLog.events.front(), (Event{VMEvent::Started, "VM started", 0, 1}));
    EXPECT_EQ(simtest::render(again->mainStack), "01");
}

// A step that runs the OP_RETURN ends there: it never stops on the dead clean-up after it nor on the
// padding, whose lines differ, and the stacks stay as the OP_RETURN left them.
TEST(StepControl, AStepThatRunsTheReturnEndsTheProgram) {
    DebugInfoGenerator generator("vault.ct");
    generator.onEnterFunction("unlock", true, at(3, 5), 0);
    generator.onEmitInstruction(0, "OP_1", "", at(4));
    generator.onEmitInstruction(1, "OP_RETURN", "", at(4));
    generator.onEmitInstruction(2, "OP_DROP", "", at(5));
    generator.onExitFunction(3);
    const std::vector<std::string> program = {"OP_1", "OP_RETURN", "OP_DROP", "ffff"};
    for (int operation = 0; operation < 3; ++operation) {
        for (const uint32_t rangeEnd : {0u, 3u}) {  // the whole script, or the function chosen
            SCOPED_TRACE(std::to_string(operation) + " " + std::to_string(rangeEnd));
            auto vm = machine(program, generator.getDebugInfo(), {7}, rangeEnd);
            EventLog log(*vm, false);
            if (operation == 0) vm->stepIn();
            if (operation == 1) vm->stepOver();
            if (operation == 2) vm->stepOut();
            EXPECT_EQ(log.take(), (Events{{VMEvent::Started, "VM started", 0, 1},
                                          {VMEvent::Finished, "程序执行完成", 1, 1}}));
            EXPECT_EQ(vm->state, VMState::Finished);
            EXPECT_EQ(vm->pc, 2u);
            EXPECT_EQ(simtest::render(vm->mainStack), "07 01");
        }
    }
}

TEST(StepControl, StepInFollowsSourceLinesIntoTheInlinedFunction) {
    auto vm = vault();
    EventLog log(*vm, false);
    const std::string done = "单步进入（逐行）完成";
    struct Stop {
        uint32_t pc;
        uint32_t line;
        size_t depth;
    };
    const Stop stops[] = {{1, 10, 2}, {2, 11, 2}, {3, 5, 1}, {5, 6, 1}};
    for (const auto& stop : stops) {
        vm->stepIn();
        ASSERT_FALSE(log.events.empty());
        EXPECT_EQ(log.events.back(), (Event{VMEvent::StepCompleted, done, stop.pc, stop.depth})) << stop.pc;
        EXPECT_EQ(vm->getCurrentLocation().line, stop.line) << stop.pc;
        EXPECT_EQ(vm->state, VMState::Paused);
        EXPECT_EQ(vm->stepMode, 0);
    }
    // The last line's step runs to the end of the range and finishes there, without stopping past it.
    vm->stepIn();
    EXPECT_EQ(log.events.back(), (Event{VMEvent::Finished, "程序执行完成", 7, 0}));
    EXPECT_EQ(vm->state, VMState::Finished);
    EXPECT_EQ(log.events.front(), (Event{VMEvent::Started, "VM started", 0, 1}));  // only the first step started
    EXPECT_EQ(log.events.size(), 6u);
    EXPECT_EQ(top(*vm), "01");
}

TEST(StepControl, StepOverRunsTheInlinedCallWithoutStopping) {
    auto vm = vault();
    const uint32_t inside = vm->breakpointManager->addLineBreakpoint("vault.ct", 10);
    EventLog log(*vm, false);
    vm->stepOver();
    EXPECT_EQ(log.take(), (Events{{VMEvent::Started, "VM started", 0, 1},
                                  {VMEvent::StepCompleted, "单步跳过完成", 3, 1}}));
    EXPECT_EQ(vm->breakpointManager->getBreakpoint(inside)->hitCount, 0u);  // deeper calls are not tested
    vm->stepOver();
    EXPECT_EQ(log.take(), (Events{{VMEvent::StepCompleted, "单步跳过完成", 5, 1}}));
    vm->stepOver();
    EXPECT_EQ(log.take(), (Events{{VMEvent::Finished, "程序执行完成", 7, 0}}));
    EXPECT_EQ(vm->state, VMState::Finished);
}

TEST(StepControl, StepOutLeavesTheInlinedFunctionThenThePublicOne) {
    auto vm = vault();
    EventLog log(*vm, false);
    vm->stepIn();  // into _sum
    ASSERT_EQ(vm->callFrames.size(), 2u);
    log.take();
    vm->stepOut();
    EXPECT_EQ(log.take(), (Events{{VMEvent::StepCompleted, "Step out completed", 3, 1}}));
    vm->stepOut();  // at the top level: the end of the range is the end of the program
    EXPECT_EQ(log.take(), (Events{{VMEvent::Finished, "程序执行完成", 7, 0}}));
    EXPECT_EQ(vm->state, VMState::Finished);
}

TEST(StepControl, BreakpointsDuringSteps) {
    // A step that stops at a breakpoint makes that visit: the rest of its line is not counted again.
    auto vm = vault();
    auto& manager = *vm->breakpointManager;
    const uint32_t line5 = manager.addLineBreakpoint("vault.ct", 5);
    EventLog log(*vm, false);
    vm->stepOver();
    EXPECT_EQ(log.take(), (Events{{VMEvent::Started, "VM started", 0, 1},
                                  {VMEvent::BreakpointHit, "命中断点", 3, 1}}));
    EXPECT_EQ(manager.getBreakpoint(line5)->hitCount, 1u);
    vm->stepIn();
    EXPECT_EQ(log.take(), (Events{{VMEvent::StepCompleted, "单步进入（逐行）完成", 5, 1}}));
    EXPECT_EQ(manager.getBreakpoint(line5)->hitCount, 1u);  // pc 4, the rest of the line stopped at

    // stepIn stops at a breakpoint on a new line.
    auto into = vault();
    into->breakpointManager->addFunctionBreakpoint("_sum");
    EventLog intoLog(*into, false);
    into->stepIn();
    EXPECT_EQ(intoLog.events.back(), (Event{VMEvent::BreakpointHit, "命中断点", 1, 2}));

    // stepOut stops at any breakpoint, its starting line included.
    auto out = vault();
    out->stepIn();  // pc 1, in _sum
    out->addBreakpoint(2);
    EventLog outLog(*out, false);
    out->stepOut();
    EXPECT_EQ(outLog.take(), (Events{{VMEvent::BreakpointHit, "Breakpoint hit", 2, 2}}));
    EXPECT_EQ(out->state, VMState::Paused);
}

// A step goes from the if's condition to the first line of the branch taken and from that branch's
// end past the if: it never stops on, nor shows, a line of the branch that is skipped, whose
// instructions (a helper's copy, OP_ELSE, OP_ENDIF) the machine walks through without running them.
// One visit of a breakpoint's line is one hit, whichever operation stopped there: going on from the
// stop (a continue, a step) neither stops again on that line nor counts it again.
TEST(StepControl, AStopAtABreakpointIsOneVisitWhateverStoppedThere) {
    struct Case {
        const char* what;
        uint32_t line;        // of the line breakpoint
        std::string toStop;   // operations up to the stop: r run, i step, n next, o finish
        Event stop;           // the last event of the stop
        std::string goOn;     // operations after the stop
        Event end;            // the last event after them
    };
    const Event finishedByRun{VMEvent::Finished, "VM finished execution", 7, 0};
    const Case cases[] = {
        {"step stops at it, continue goes on", 5, "iii", {VMEvent::BreakpointHit, "命中断点", 3, 1}, "r",
         finishedByRun},
        {"next stops at it, continue goes on", 5, "n", {VMEvent::BreakpointHit, "命中断点", 3, 1}, "r",
         finishedByRun},
        {"finish stops at it, continue goes on", 11, "io", {VMEvent::BreakpointHit, "Breakpoint hit", 2, 2}, "r",
         finishedByRun},
        {"finish leaves the helper onto its line, continue goes on", 5, "io",
         {VMEvent::BreakpointHit, "Breakpoint hit", 3, 1}, "r", finishedByRun},
        {"run stops at it, step passes the rest of its line", 5, "r",
         {VMEvent::BreakpointHit, "Breakpoint hit at PC 3", 3, 1}, "i",
         {VMEvent::StepCompleted, "单步进入（逐行）完成", 5, 1}},
        {"run stops at it, finish passes the rest of its line", 5, "r",
         {VMEvent::BreakpointHit, "Breakpoint hit at PC 3", 3, 1}, "o", {VMEvent::Finished, "程序执行完成", 7, 0}},
        {"next stops at it, next passes the rest of its line", 5, "n", {VMEvent::BreakpointHit, "命中断点", 3, 1},
         "n", {VMEvent::StepCompleted, "单步跳过完成", 5, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto vm = vault();
        const uint32_t id = vm->breakpointManager->addLineBreakpoint("vault.ct", c.line);
        ASSERT_NE(id, 0u);
        EventLog log(*vm, false);
        const auto apply = [&vm](const std::string& operations) {
            for (const char operation : operations) {
                if (operation == 'r') vm->run();
                if (operation == 'i') vm->stepIn();
                if (operation == 'n') vm->stepOver();
                if (operation == 'o') vm->stepOut();
            }
        };
        apply(c.toStop);
        ASSERT_FALSE(log.events.empty());
        EXPECT_EQ(log.events.back(), c.stop) << describe(log.events);
        EXPECT_EQ(vm->breakpointManager->getBreakpoint(id)->hitCount, 1u);
        log.take();
        apply(c.goOn);
        ASSERT_FALSE(log.events.empty());
        EXPECT_EQ(log.events.back(), c.end) << describe(log.events);
        EXPECT_EQ(vm->breakpointManager->getBreakpoint(id)->hitCount, 1u);
        // The next visit is a hit again: a run from the start.
        vm->start();
        vm->run();
        EXPECT_EQ(vm->state, VMState::Paused);
        EXPECT_EQ(vm->breakpointManager->getBreakpoint(id)->hitCount, 2u);
    }
}

// A statement that calls a helper, with code of its own after the call (the call's clean-up):
//
//  3      public function f(a: int):
//  4          _h(a) and its clean-up: pc 0 before the call, the helper at pcs 1-2, pc 3 after it
//  5          the next statement: pcs 4-5
//  7      private function _h(v: int):
//  8          the helper's one line
TEST(StepControl, ACallFromTheStoppedLineIsPartOfThatVisit) {
    DebugInfoGenerator generator("vault.ct");
    generator.onEnterFunction("f", true, at(3, 5), 0);
    generator.onStatement(at(4));
    generator.onEmitInstruction(0, "OP_DUP", "", at(4));
    generator.onEnterFunction("_h", false, at(7, 5), 1);
    generator.onStatement(at(8));
    generator.onEmitInstruction(1, "OP_1ADD", "", at(8));
    generator.onEmitInstruction(2, "OP_DROP", "", at(8));
    generator.onExitFunction(3);
    generator.onEmitInstruction(3, "OP_DROP", "", at(4));
    generator.onStatement(at(5));
    generator.onEmitInstruction(4, "OP_1", "", at(5));
    generator.onEmitInstruction(5, "OP_DROP", "", at(5));
    generator.onExitFunction(6);
    const std::vector<std::string> program = {"OP_DUP", "OP_1ADD", "OP_DROP", "OP_DROP", "OP_1", "OP_DROP"};

    struct Case {
        const char* what;
        std::vector<uint32_t> lines;  // line breakpoints
        std::string operations;       // r run (or continue), i step
        std::vector<Event> stops;     // the last event of each operation
    };
    const Event finished{VMEvent::Finished, "VM finished execution", 6, 0};
    const Case cases[] = {
        {"continue passes the call's clean-up", {4}, "rr",
         {{VMEvent::BreakpointHit, "Breakpoint hit at PC 0", 0, 1}, finished}},
        {"a breakpoint in the helper still stops", {4, 8}, "rrr",
         {{VMEvent::BreakpointHit, "Breakpoint hit at PC 0", 0, 1},
          {VMEvent::BreakpointHit, "Breakpoint hit at PC 1", 1, 2},
          finished}},
        {"a step back out of the helper is no new visit", {4}, "riir",
         {{VMEvent::BreakpointHit, "Breakpoint hit at PC 0", 0, 1},
          {VMEvent::StepCompleted, "单步进入（逐行）完成", 1, 2},
          {VMEvent::StepCompleted, "单步进入（逐行）完成", 3, 1},
          finished}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto vm = machine(program, generator.getDebugInfo(), {5}, 6);
        std::vector<uint32_t> ids;
        for (const uint32_t line : c.lines) ids.push_back(vm->breakpointManager->addLineBreakpoint("vault.ct", line));
        EventLog log(*vm, false);
        std::vector<Event> stops;
        for (const char operation : c.operations) {
            operation == 'r' ? vm->run() : vm->stepIn();
            ASSERT_FALSE(log.events.empty());
            stops.push_back(log.events.back());
        }
        EXPECT_EQ(stops, c.stops) << describe(stops);
        for (const uint32_t id : ids) EXPECT_EQ(vm->breakpointManager->getBreakpoint(id)->hitCount, 1u) << id;
    }
}

// One helper called from two lines in a row, its one line's code adjacent in the two copies:
//
//  3      public function f(a: int):
//  4          _h(a): the first copy, pc 0
//  5          _h(a): the second copy, pc 1
//  6          pc 2
//  7      private function _h(v: int):
//  8          the helper's one line
TEST(StepControl, TheSameHelperCalledFromTheNextLineIsAVisitOfItsOwn) {
    DebugInfoGenerator generator("vault.ct");
    generator.onEnterFunction("f", true, at(3, 5), 0);
    for (const uint32_t line : {4u, 5u}) {
        generator.onStatement(at(line));
        const uint32_t pc = line - 4;
        generator.onEnterFunction("_h", false, at(7, 5), pc);
        generator.onStatement(at(8));
        generator.onEmitInstruction(pc, "OP_1ADD", "", at(8));
        generator.onExitFunction(pc + 1);
    }
    generator.onStatement(at(6));
    generator.onEmitInstruction(2, "OP_DROP", "", at(6));
    generator.onExitFunction(3);
    const std::vector<std::string> program = {"OP_1ADD", "OP_1ADD", "OP_DROP"};

    struct Case {
        const char* what;
        std::string operations;    // r run (or continue), i step, n next, o finish
        std::vector<Event> stops;  // the last event of each operation
        uint32_t hits;
    };
    const Event first{VMEvent::BreakpointHit, "Breakpoint hit at PC 0", 0, 2};
    const Event finished{VMEvent::Finished, "VM finished execution", 3, 0};
    const Case cases[] = {
        {"continue stops at the second call", "rrr", {first, {VMEvent::BreakpointHit, "Breakpoint hit at PC 1", 1, 2}, finished},
         2},
        {"step stops at the second call", "ri", {first, {VMEvent::BreakpointHit, "命中断点", 1, 2}}, 2},
        {"next stops at the second call", "rn", {first, {VMEvent::BreakpointHit, "命中断点", 1, 2}}, 2},
        {"finish stops at the second call", "ro", {first, {VMEvent::BreakpointHit, "Breakpoint hit", 1, 2}}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto vm = machine(program, generator.getDebugInfo(), {5}, 3);
        const uint32_t id = vm->breakpointManager->addLineBreakpoint("vault.ct", 8);
        ASSERT_NE(id, 0u);
        EventLog log(*vm, false);
        const Events stops = stopsOf(*vm, log, c.operations);
        EXPECT_EQ(stops, c.stops) << describe(stops);
        EXPECT_EQ(vm->breakpointManager->getBreakpoint(id)->hitCount, c.hits);
    }
}

// An unrolled loop whose body is one line, and an OP_ENDIF standing at the statement after it before
// that statement begins:
//
//  3      public function f(a: int):
//  4          the loop's body: three turns, pcs 0, 1 and 2, each a statement of its own
//  5          pc 3 (the OP_ENDIF of an if before it), then the statement itself at pc 4
TEST(StepControl, EachTurnOfAnUnrolledLoopBeginsItsLineAgain) {
    DebugInfoGenerator generator("vault.ct");
    generator.onEnterFunction("f", true, at(3, 5), 0);
    for (uint32_t pc = 0; pc < 3; ++pc) {
        generator.onStatement(at(4));
        generator.onEmitInstruction(pc, "OP_1ADD", "", at(4));
    }
    generator.onStatement(at(5));
    generator.onEmitInstruction(3, "OP_NOP", "", at(5));
    generator.onEmitInstruction(4, "OP_DROP", "", at(5));
    generator.onExitFunction(5);
    const auto info = generator.getDebugInfo();
    for (const auto& [pc, line] : std::vector<std::pair<uint32_t, uint32_t>>{{0, 4}, {1, 4}, {2, 4}, {4, 5}}) {
        qel_debug::PlaceRecord record;
        record.pc = pc;
        record.line = line;
        info->placeRecords.push_back(record);
    }
    const std::vector<std::string> program = {"OP_1ADD", "OP_1ADD", "OP_1ADD", "OP_NOP", "OP_DROP"};

    struct Case {
        const char* what;
        uint32_t line;             // of the breakpoint
        std::string operations;    // r run (or continue), i step, n next
        std::vector<Event> stops;  // the last event of each operation
        uint32_t hits;
    };
    const auto hitAt = [](uint32_t pc) {
        return Event{VMEvent::BreakpointHit, "Breakpoint hit at PC " + std::to_string(pc), pc, 1};
    };
    const Event stepHit1{VMEvent::BreakpointHit, "命中断点", 1, 1};
    const Event stepHit2{VMEvent::BreakpointHit, "命中断点", 2, 1};
    const Event finished{VMEvent::Finished, "VM finished execution", 5, 0};
    const Case cases[] = {
        {"continue stops in every turn", 4, "rrrr", {hitAt(0), hitAt(1), hitAt(2), finished}, 3},
        {"next stops in every turn", 4, "rnnn",
         {hitAt(0), stepHit1, stepHit2, {VMEvent::StepCompleted, "单步跳过完成", 3, 1}}, 3},
        {"step stops in every turn", 4, "rii", {hitAt(0), stepHit1, stepHit2}, 3},
        {"a stop before its statement begins is that statement's visit", 5, "rr", {hitAt(3), finished}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto vm = machine(program, info, {5}, 5);
        const uint32_t id = vm->breakpointManager->addLineBreakpoint("vault.ct", c.line);
        ASSERT_NE(id, 0u);
        EventLog log(*vm, false);
        const Events stops = stopsOf(*vm, log, c.operations);
        EXPECT_EQ(stops, c.stops) << describe(stops);
        EXPECT_EQ(vm->breakpointManager->getBreakpoint(id)->hitCount, c.hits);
    }
    // Without breakpoints a step from a turn stops at the next turn.
    auto vm = machine(program, info, {5}, 5);
    EventLog log(*vm, false);
    vm->stepIn();
    vm->stepIn();
    ASSERT_FALSE(log.events.empty());
    EXPECT_EQ(log.events.back(), (Event{VMEvent::StepCompleted, "单步进入（逐行）完成", 2, 1})) << describe(log.events);
}

TEST(StepControl, StepsNeverStopInASkippedBranch) {
    enum Operation { In, Over };
    struct Stop {
        uint32_t pc;
        uint32_t line;
    };
    struct Case {
        Operation operation;
        int64_t flag;
        std::vector<Stop> stops;
    };
    const Case cases[] = {
        {In, 1, {{1, 5}, {2, 12}, {4, 5}, {8, 10}}},
        {In, 0, {{5, 8}, {8, 10}}},
        {Over, 1, {{1, 5}, {8, 10}}},  // the helper's copy and the OP_ELSE belong to the call's line
        {Over, 0, {{5, 8}, {8, 10}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.operation == In ? "step" : "next") + " flag " + std::to_string(c.flag));
        auto vm = machine(chooseProgram(), chooseDebugInfo(), {c.flag}, 9);
        EventLog log(*vm, false);
        std::vector<uint32_t> pcs;
        std::vector<uint32_t> lines;
        for (int i = 0; i < 10 && vm->state != VMState::Finished; ++i) {
            c.operation == In ? vm->stepIn() : vm->stepOver();
            if (vm->state != VMState::Paused) continue;
            pcs.push_back(vm->pc);
            lines.push_back(vm->getCurrentLocation().line);
            EXPECT_TRUE(vm->isCurrentlyExecuting()) << vm->pc;
        }
        std::vector<uint32_t> expectedPCs;
        std::vector<uint32_t> expectedLines;
        for (const auto& stop : c.stops) {
            expectedPCs.push_back(stop.pc);
            expectedLines.push_back(stop.line);
        }
        EXPECT_EQ(pcs, expectedPCs);
        EXPECT_EQ(lines, expectedLines);
        EXPECT_EQ(vm->state, VMState::Finished);
        EXPECT_EQ(top(*vm), "01");
    }

    // Out of the helper of the branch taken: the step ends at its caller's OP_ELSE, the caller's frame
    // standing at the call.
    auto vm = machine(chooseProgram(), chooseDebugInfo(), {1}, 9);
    vm->stepIn();
    vm->stepIn();
    ASSERT_EQ(vm->callFrames.size(), 2u);
    EXPECT_EQ(vm->getFrameLocation(0).line, 5u);
    EXPECT_EQ(vm->getFrameLocation(1).line, 12u);
    EventLog log(*vm, false);
    vm->stepOut();
    EXPECT_EQ(log.take(), (Events{{VMEvent::StepCompleted, "Step out completed", 4, 1}}));
    EXPECT_EQ(vm->getFrameLocation(0).line, 5u);  // the innermost frame again: where execution stands
    EXPECT_EQ(vm->getFrameLocation(0).toString(), vm->getCurrentLocation().toString());
}

TEST(StepControl, WithoutDebugInformationLinesNeverChange) {
    const auto program = DebuggerCore::hexToInstructions("935a9c");  // OP_ADD OP_10 OP_NUMEQUAL
    for (int operation = 0; operation < 3; ++operation) {
        BVMSimulator vm(program, nullptr);
        vm.setInitialStacks(numbers({3, 7}), StackState());
        vm.addBreakpoint(1);  // never seen by stepIn and stepOver: the line does not change
        EventLog log(vm, false);
        if (operation == 0) vm.stepIn();
        if (operation == 1) vm.stepOver();
        if (operation == 2) vm.stepOut();
        if (operation == 2) {
            EXPECT_EQ(log.take(), (Events{{VMEvent::Started, "VM started", 0, 0},
                                          {VMEvent::BreakpointHit, "Breakpoint hit", 1, 0}}));
            continue;
        }
        EXPECT_EQ(log.take(), (Events{{VMEvent::Started, "VM started", 0, 0},
                                      {VMEvent::Finished, "程序执行完成", 3, 0}}))
            << operation;
        EXPECT_EQ(top(vm), "01") << operation;
    }
}

TEST(StepControl, RangeEndWithTheInlinedFunctionOpen) {
    // The range ends at pc 2, inside _sum. Every way of running ends there.
    auto running = vault({3, 7}, 2);
    EventLog runLog(*running, false);
    running->run();
    EXPECT_EQ(runLog.events.back(), (Event{VMEvent::Finished, "VM finished execution", 2, 2}));

    auto out = vault({3, 7}, 2);
    out->stepIn();
    EventLog outLog(*out, false);
    out->stepOut();
    EXPECT_EQ(outLog.take(), (Events{{VMEvent::Finished, "程序执行完成", 2, 2}}));

    auto in = vault({3, 7}, 2);
    EventLog inLog(*in, false);
    in->stepIn();
    EXPECT_EQ(inLog.events.back(), (Event{VMEvent::StepCompleted, "单步进入（逐行）完成", 1, 2}));
    in->stepIn();
    EXPECT_EQ(inLog.events.back(), (Event{VMEvent::Finished, "程序执行完成", 2, 2}));
    EXPECT_EQ(in->state, VMState::Finished);

    auto over = vault({3, 7}, 2);
    EventLog overLog(*over, false);
    over->stepOver();
    EXPECT_EQ(overLog.events.back(), (Event{VMEvent::Finished, "程序执行完成", 2, 2}));
}

TEST(StepControl, StopRuleByMode) {
    struct Case {
        int32_t mode;
        uint32_t startLine;
        uint32_t startDepth;
        bool expected;
    };
    // At pc 1: line 10, one frame (no debug hooks run, only the constructor's frame).
    const Case cases[] = {
        {0, 4, 1, false}, {1, 4, 1, true},  {1, 10, 1, false}, {2, 4, 1, true},
        {2, 4, 0, false}, {2, 10, 1, false}, {3, 0, 1, false},  {3, 0, 2, true},
    };
    for (const auto& c : cases) {
        BVMSimulator vm(vaultProgram(), vaultDebugInfo());
        vm.pc = 1;
        vm.stepMode = c.mode;
        vm.stepStartLine = c.startLine;
        vm.stepStartDepth = c.startDepth;
        EXPECT_EQ(vm.shouldStopForStep(), c.expected) << c.mode << " " << c.startLine << " " << c.startDepth;
    }
}
