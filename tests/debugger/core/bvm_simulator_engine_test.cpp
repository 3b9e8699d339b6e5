// The simulator engine: instruction parsing, one instruction at a time, call frames from the debug
// record, the execution range, states, events and statistics.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "debugger/core/debugger_core.h"
#include "debugger/stacks/digests.h"
#include "debugger/core/engine_fixture.h"
#include "debugger/core/sim_script.h"
#include "support/error_of.h"
#include "support/run_binary.h"

using namespace enginetest;
using qel_debug::CallFrame;
using qel_debug::DebuggerCore;
using testsupport::errorOf;

namespace {

std::string hex(const std::vector<uint8_t>& bytes) { return qel_debug::StackElement(bytes).toHexString(false); }

std::vector<uint8_t> hash160(const std::vector<uint8_t>& data) {
    return qel_debug::ripemd160Digest(qel_debug::sha256Digest(data));
}

StackState pushes(const std::vector<std::string>& hexValues) {
    StackState stack;
    for (const auto& value : hexValues) stack.push(qel_debug::StackElement::fromHexLiteral(value));
    return stack;
}

}  // namespace

TEST(SimulatorEngine, ParseInstruction) {
    struct Case {
        const char* what;
        std::string text;
        bool parsed;
        std::string opcode;
        std::string operand;
    };
    const Case cases[] = {
        {"empty text", "", false, "", ""},
        {"an opcode name", "OP_DUP", true, "OP_DUP", ""},
        {"bare hex is a push", "0a0b", true, "OP_PUSHDATA1", "0a0b"},
        {"bare hex of either case", "AbCd", true, "OP_PUSHDATA1", "AbCd"},
        {"odd-length hex is a name", "0a0", true, "0a0", ""},
        {"a non-hex character makes a name", "0g", true, "0g", ""},
        {"placeholder is a name", "<self.owner>", true, "<self.owner>", ""},
        {"pushdata with a blank and data", "OP_PUSHDATA1 0a0b", true, "OP_PUSHDATA1", "0a0b"},
        {"pushdata with blanks and tabs", "OP_PUSHDATA2 \t 0a0b", true, "OP_PUSHDATA2", "0a0b"},
        {"pushdata alone", "OP_PUSHDATA2", true, "OP_PUSHDATA2", ""},
        {"pushdata1 with its length digits", "OP_PUSHDATA1020a0b", true, "OP_PUSHDATA1", "0a0b"},
        {"pushdata2 with its length digits", "OP_PUSHDATA202000a0b", true, "OP_PUSHDATA2", "0a0b"},
        {"pushdata4 with its length digits", "OP_PUSHDATA402000000 0a0b", true, "OP_PUSHDATA4", "0a0b"},
        {"pushdata1 with one digit", "OP_PUSHDATA15", true, "OP_PUSHDATA1", ""},
        {"pushdata4 with too few digits", "OP_PUSHDATA40200", true, "OP_PUSHDATA4", ""},
        {"a line feed after the prefix keeps itself", "OP_PUSHDATA1\n0a", true, "OP_PUSHDATA1", "\n0a"},
    };
    for (const auto& c : cases) {
        std::string opcode = "unchanged";
        std::string operand = "unchanged";
        EXPECT_EQ(BVMSimulator::parseInstruction(c.text, opcode, operand), c.parsed) << c.what;
        if (!c.parsed) continue;
        EXPECT_EQ(opcode, c.opcode) << c.what;
        EXPECT_EQ(operand, c.operand) << c.what;
    }
}

TEST(SimulatorEngine, ExecutionRangeBoundsAreCheckedInOrder) {
    struct Case {
        const char* what;
        uint32_t start;
        uint32_t end;
        std::string error;
    };
    const Case cases[] = {
        {"start at the size, end also bad", 7, 9, "执行范围起始位置超出字节码范围"},
        {"end past the size", 0, 8, "执行范围结束位置超出字节码范围"},
        {"start equal to end", 3, 3, "执行范围起始位置必须小于结束位置"},
        {"start after end", 4, 2, "执行范围起始位置必须小于结束位置"},
        {"whole list", 0, 7, "<no exception>"},
        {"inner range", 3, 5, "<no exception>"},
    };
    for (const auto& c : cases) {
        BVMSimulator vm(vaultProgram(), nullptr);
        vm.pc = 6;
        EXPECT_EQ(errorOf([&] { vm.setExecutionRange(c.start, c.end); }), c.error) << c.what;
        const bool accepted = c.error == "<no exception>";
        EXPECT_EQ(vm.hasExecutionRange, accepted) << c.what;
        EXPECT_EQ(vm.executionRangeStart, accepted ? c.start : 0u) << c.what;
        EXPECT_EQ(vm.executionRangeEnd, accepted ? c.end : 0u) << c.what;
        EXPECT_EQ(vm.pc, accepted ? c.start : 6u) << c.what;
    }

    BVMSimulator vm(vaultProgram(), nullptr);
    vm.setExecutionRange(3, 5);
    vm.clearExecutionRange();
    EXPECT_FALSE(vm.hasExecutionRange);
    EXPECT_EQ(vm.executionRangeStart, 0u);
    EXPECT_EQ(vm.executionRangeEnd, 0u);
    EXPECT_EQ(vm.pc, 3u);  // left where the range put it
}

// Contracts compiled to script text, run on unlocking data: good data finishes with the expected top,
// wrong data stops at the instruction that rejects it.
TEST(SimulatorEngine, ContractsWithUnlockingData) {
    const std::vector<uint8_t> pubkey(33, 0x02);
    const std::string pubkeyHash = hex(hash160(pubkey));
    const std::string secret = "68656c6c6f";  // "hello"
    const std::string secretHash = hex(qel_debug::sha256Digest({'h', 'e', 'l', 'l', 'o'}));

    struct Case {
        const char* what;
        std::string script;               // script text as the debug compilation gets it
        std::vector<std::string> unlock;  // pushed bottom first
        std::string top;                  // top of the main stack at the end; empty when it failed
        uint32_t failingPC;
        std::string error;
    };
    const Case cases[] = {
        {"pay to key hash", "76a914" + pubkeyHash + "88ac", {"3044", hex(pubkey)}, "01", 0, ""},
        {"pay to key hash, other key", "76a914" + pubkeyHash + "88ac", {"3044", std::string(66, '3')}, "", 3,
         "Execution error: OP_VERIFY failed: value is false or zero"},
        {"pay to key hash, no data", "76a914" + pubkeyHash + "88ac", {}, "", 0,
         "Execution error: Stack underflow: cannot dup empty stack"},
        {"hash lock", "a820" + secretHash + "8851", {secret}, "01", 0, ""},
        {"hash lock, wrong secret", "a820" + secretHash + "8851", {"68656c6c6e"}, "", 2,
         "Execution error: OP_VERIFY failed: value is false or zero"},
        {"sum equals ten", "935a9c", {"03", "07"}, "01", 0, ""},
        {"sum is not ten", "935a9d51", {"03", "08"}, "", 2,
         "Execution error: OP_VERIFY failed: value is false or zero"},
        {"branch taken on one", "63" "5a" "67" "5b" "68" "5a9c", {"01"}, "01", 0, ""},
        {"branch not taken on zero", "63" "5a" "67" "5b" "68" "5a9d", {"00"}, "", 6,
         "Execution error: OP_VERIFY failed: value is false or zero"},
        {"a member placeholder stops the run", "76a9<self.owner>88ac", {"3044", hex(pubkey)}, "", 2,
         "Execution error: Unknown opcode: <self.owner>"},
    };
    for (const auto& c : cases) {
        const auto program = DebuggerCore::hexToInstructions(c.script);
        ASSERT_FALSE(program.empty()) << c.what;
        BVMSimulator vm(program, nullptr);
        vm.setInitialStacks(pushes(c.unlock), StackState());
        EventLog log(vm, false);
        vm.run();
        if (c.error.empty()) {
            EXPECT_EQ(vm.state, VMState::Finished) << c.what << ": " << vm.errorMessage;
            ASSERT_FALSE(vm.mainStack.elements.empty()) << c.what;
            EXPECT_EQ(vm.mainStack.elements.back().toHexString(false), c.top) << c.what;
            EXPECT_EQ(vm.instructionsExecuted, program.size()) << c.what;
            EXPECT_EQ(log.events.back(), (Event{VMEvent::Finished, "VM finished execution",
                                                static_cast<uint32_t>(program.size()), 0}))
                << c.what;
        } else {
            EXPECT_EQ(vm.state, VMState::Error) << c.what;
            EXPECT_EQ(vm.pc, c.failingPC) << c.what;
            EXPECT_EQ(vm.errorMessage, c.error) << c.what;
            EXPECT_EQ(vm.instructionsExecuted, c.failingPC) << c.what;
            EXPECT_EQ(log.events.back(), (Event{VMEvent::Error, c.error, c.failingPC, 0})) << c.what;
        }
    }
}

TEST(SimulatorEngine, InlinedPrivateFunctionPushesAndPopsAFrame) {
    auto vm = machine(vaultProgram(), vaultDebugInfo(), {3, 7}, 7);
    ASSERT_EQ(vm->callFrames.size(), 1u);  // unlock, entered at construction

    struct Seen {
        std::string opcode;
        std::vector<std::string> frames;
        uint32_t pc;
    };
    std::vector<Seen> seen;
    CallFrame sumFrame;
    vm->eventCallback = [&](VMEvent event, const std::string& text) {
        std::vector<std::string> frames;
        for (const auto& frame : vm->callFrames) frames.push_back(frame.functionName);
        if (event == VMEvent::InstructionExecuted && vm->callFrames.size() == 2) sumFrame = vm->callFrames.back();
        seen.push_back({std::to_string(static_cast<int>(event)) + " " + text, frames, vm->pc});
    };
    vm->run();

    const std::vector<std::string> both = {"unlock", "_sum"};
    const std::vector<std::string> outer = {"unlock"};
    const std::vector<Seen> expected = {
        {"0 VM started", outer, 0},
        {"2 VM resumed", outer, 0},
        {"7 OP_2DUP", both, 1},  // the entry frame is pushed before the event
        {"7 OP_ADD", both, 2},
        {"7 OP_NOP", outer, 3},  // leaving _sum pops its frame
        {"7 OP_10", outer, 4},
        {"7 OP_NUMEQUALVERIFY", outer, 5},
        {"7 OP_2DROP", outer, 6},
        {"7 OP_1", {}, 7},
        {"5 VM finished execution", {}, 7},
    };
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(seen[i].opcode, expected[i].opcode) << i;
        EXPECT_EQ(seen[i].frames, expected[i].frames) << i;
        EXPECT_EQ(seen[i].pc, expected[i].pc) << i;
    }

    EXPECT_EQ(sumFrame.functionName, "_sum");
    EXPECT_EQ(sumFrame.startPC, 1u);
    EXPECT_EQ(sumFrame.returnPC, 3u);
    EXPECT_EQ(sumFrame.location.line, 10u);
    EXPECT_EQ(sumFrame.stackBase, 4u);  // x y x y
    EXPECT_EQ(sumFrame.entryStackDepth, 4u);
    ASSERT_TRUE(sumFrame.scope);
    EXPECT_EQ(sumFrame.scope->name, "_sum");
    EXPECT_EQ(sumFrame.scope->startPC, 1u);
    EXPECT_EQ(sumFrame.instructionCount, 1u);  // OP_ADD ran while _sum was innermost

    EXPECT_EQ(vm->state, VMState::Finished);
    EXPECT_EQ(vm->mainStack.elements.size(), 1u);
    EXPECT_EQ(vm->mainStack.elements.back().toHexString(false), "01");
    const auto statistics = vm->getStatistics();
    EXPECT_EQ(statistics.totalInstructions, 7u);
    EXPECT_EQ(statistics.instructionsExecuted, 7u);
    EXPECT_EQ(statistics.maxStackDepth, 4u);  // x y x y, and x y s 10
    EXPECT_EQ(statistics.maxCallDepth, 2u);
}

// A helper inlined at two calls inside a public function whose name sorts before it (upper case
// sorts before "_"), once at the function's first pc, once with a helper inlined inside it.
TEST(SimulatorEngine, EveryInlinedCopyIsAFrameOfItsHelper) {
    DebugInfoGenerator generator("copies.ct");
    generator.onEnterFunction("Main", true, at(3, 5), 0);
    generator.onEnterFunction("_inc", false, at(9, 5), 0);  // pc 0: _inc's first copy
    generator.onEmitInstruction(0, "OP_1ADD", "", at(10));
    generator.onExitFunction(1);
    generator.onEmitInstruction(1, "OP_DUP", "", at(4));
    generator.onEnterFunction("_twice", false, at(12, 5), 2);
    generator.onEnterFunction("_inc", false, at(9, 5), 2);  // pc 2: the second copy, inside _twice
    generator.onEmitInstruction(2, "OP_1ADD", "", at(10));
    generator.onExitFunction(3);
    generator.onEmitInstruction(3, "OP_ADD", "", at(13));
    generator.onExitFunction(4);
    generator.onEmitInstruction(4, "OP_DROP", "", at(5));
    generator.onExitFunction(5);
    const std::vector<std::string> program = {"OP_1ADD", "OP_DUP", "OP_1ADD", "OP_ADD", "OP_DROP"};
    auto vm = machine(program, generator.getDebugInfo(), {1, 2}, 5);
    vm->breakpointManager->addFunctionBreakpoint("_inc");

    std::vector<std::vector<std::string>> framesAt;
    const auto frames = [&vm] {
        std::vector<std::string> names;
        for (const auto& frame : vm->callFrames) names.push_back(frame.functionName);
        return names;
    };
    std::vector<uint32_t> stops;
    for (int i = 0; i < 3; ++i) {
        vm->run();
        if (vm->state != VMState::Paused) break;
        stops.push_back(vm->pc);
        framesAt.push_back(frames());
    }
    EXPECT_EQ(stops, (std::vector<uint32_t>{0, 2}));
    EXPECT_EQ(framesAt, (std::vector<std::vector<std::string>>{{"Main", "_inc"}, {"Main", "_twice", "_inc"}}));
    EXPECT_EQ(vm->state, VMState::Finished);

    // Frame by frame: a copy's frame lasts exactly as long as its code.
    vm->reset();
    std::vector<std::vector<std::string>> walk = {frames()};
    while (vm->executeInstruction()) walk.push_back(frames());
    EXPECT_EQ(walk, (std::vector<std::vector<std::string>>{{"Main", "_inc"},
                                                           {"Main"},
                                                           {"Main", "_twice", "_inc"},
                                                           {"Main", "_twice"},
                                                           {"Main"},
                                                           {}}));
}

// Three public functions one after another, the second beginning with an inlined helper and ending
// with OP_RETURN:
//
//  2      def first():       pcs 0-1, line 3
//  5      def second():      the call of _h on line 6 at pcs 2-3 (the helper's line 11), then line 7
//                            at pcs 4-5, OP_RETURN last
//  8      def third():       pcs 6-7, line 9
// 10      def _h():          line 11
namespace {

std::shared_ptr<DebugInfo> threeFunctionsInfo() {
    DebugInfoGenerator generator("three.ct");
    generator.onEnterFunction("first", true, at(2, 5), 0);
    generator.onStatement(at(3));
    generator.onEmitInstruction(0, "OP_1", "", at(3));
    generator.onEmitInstruction(1, "OP_DROP", "", at(3));
    generator.onExitFunction(2);
    generator.onEnterFunction("second", true, at(5, 5), 2);
    generator.onStatement(at(6));
    generator.onEnterFunction("_h", false, at(10, 5), 2);
    generator.onEmitInstruction(2, "OP_1", "", at(11));
    generator.onEmitInstruction(3, "OP_DROP", "", at(11));
    generator.onExitFunction(4);
    generator.onStatement(at(7));
    generator.onEmitInstruction(4, "OP_1", "", at(7));
    generator.onEmitInstruction(5, "OP_RETURN", "", at(7));
    generator.onExitFunction(6);
    generator.onEnterFunction("third", true, at(8, 5), 6);
    generator.onStatement(at(9));
    generator.onEmitInstruction(6, "OP_1", "", at(9));
    generator.onEmitInstruction(7, "OP_DROP", "", at(9));
    generator.onExitFunction(8);
    return generator.getDebugInfo();
}

const std::vector<std::string>& threeFunctionsProgram() {
    static const std::vector<std::string> program = {"OP_1", "OP_DROP", "OP_1", "OP_DROP",
                                                     "OP_1", "OP_RETURN", "OP_1", "OP_DROP"};
    return program;
}

std::vector<std::string> threeFunctionsFrames(const BVMSimulator& vm) {
    std::vector<std::string> names;
    for (const auto& frame : vm.callFrames) names.push_back(frame.functionName);
    return names;
}

}  // namespace

// The frames name the code that runs: only the chosen function's from the start of its range, and
// after the end only what ran, never the function whose code follows it.
TEST(SimulatorEngine, FramesAreThoseOfTheCodeThatRuns) {
    using Names = std::vector<std::string>;
    struct Case {
        const char* what;
        uint32_t start;
        uint32_t end;          // 0: no range, the whole script
        Names atStart;         // before anything ran
        Names atEnd;           // once the run has finished
        uint32_t endPC;
    };
    const Case cases[] = {
        {"the first function", 0, 2, {"first"}, {}, 2},
        {"the second, which begins with a helper and ends with OP_RETURN", 2, 6, {"second", "_h"}, {"second"}, 6},
        {"the third", 6, 8, {"third"}, {}, 8},
        {"the whole script ends at the OP_RETURN", 0, 0, {"first"}, {"second"}, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // As the start-up builds it: the simulator first (entering the code at pc 0), then the range.
        auto vm = std::make_shared<BVMSimulator>(threeFunctionsProgram(), threeFunctionsInfo());
        if (c.end != 0) vm->setExecutionRange(c.start, c.end);
        EXPECT_EQ(threeFunctionsFrames(*vm), c.atStart);
        if (c.end != 0) {
            ASSERT_FALSE(vm->callFrames.empty());
            EXPECT_EQ(vm->callFrames.front().returnPC, c.end);
        }
        vm->run();
        EXPECT_EQ(vm->state, VMState::Finished);
        EXPECT_EQ(vm->pc, c.endPC);
        EXPECT_EQ(threeFunctionsFrames(*vm), c.atEnd);
        vm->reset();
        EXPECT_EQ(threeFunctionsFrames(*vm), c.atStart);
    }
}

// The innermost frame stands where execution stands, each caller at the call of the frame above it:
// back in a function after a helper inlined at its first pc has returned, its frame names its own
// line, not the helper's.
TEST(SimulatorEngine, TheInnermostFrameStandsAtTheCurrentLocation) {
    auto vm = std::make_shared<BVMSimulator>(threeFunctionsProgram(), threeFunctionsInfo());
    vm->setExecutionRange(2, 6);
    std::vector<std::vector<uint32_t>> lines;  // per pc, the line of each frame, the outermost first
    while (vm->state != VMState::Finished && vm->state != VMState::Error) {
        std::vector<uint32_t> frameLines;
        for (size_t i = 0; i < vm->callFrames.size(); ++i) frameLines.push_back(vm->getFrameLocation(i).line);
        lines.push_back(frameLines);
        if (!vm->callFrames.empty()) {
            EXPECT_EQ(vm->getFrameLocation(vm->callFrames.size() - 1).toString(), vm->getCurrentLocation().toString());
        }
        vm->executeInstruction();
    }
    EXPECT_EQ(lines, (std::vector<std::vector<uint32_t>>{{6, 11}, {6, 11}, {7}, {7}}));
    EXPECT_EQ(vm->getFrameLocation(1).line, 0u);  // no such frame
}

TEST(SimulatorEngine, WrongDataFailsInsideTheFunctionThatRejectsIt) {
    auto vm = machine(vaultProgram(), vaultDebugInfo(), {3, 8}, 7);
    EventLog log(*vm, false);
    vm->run();
    EXPECT_EQ(vm->state, VMState::Error);
    EXPECT_EQ(vm->pc, 4u);
    EXPECT_EQ(vm->getCurrentInstruction(), "OP_NUMEQUALVERIFY");
    EXPECT_EQ(vm->getCurrentLocation().line, 5u);
    EXPECT_EQ(vm->errorMessage, "Execution error: OP_VERIFY failed: value is false or zero");
    ASSERT_NE(vm->getCurrentFrame(), nullptr);
    EXPECT_EQ(vm->getCurrentFrame()->functionName, "unlock");
    EXPECT_EQ(vm->getStatistics().instructionsExecuted, 4u);  // the failing one is not counted
    EXPECT_EQ(log.take(), (std::vector<Event>{
                              {VMEvent::Started, "VM started", 0, 1},
                              {VMEvent::Resumed, "VM resumed", 0, 1},
                              {VMEvent::Error, "Execution error: OP_VERIFY failed: value is false or zero", 4, 1},
                          }));
}

TEST(SimulatorEngine, ExecuteInstructionEdges) {
    // An empty instruction text cannot be parsed.
    BVMSimulator vm({"OP_1", ""}, nullptr);
    EventLog log(vm);
    EXPECT_TRUE(vm.executeInstruction());
    EXPECT_FALSE(vm.executeInstruction());
    EXPECT_EQ(vm.state, VMState::Error);
    EXPECT_EQ(vm.errorMessage, "Failed to parse instruction: ");
    EXPECT_EQ(vm.pc, 1u);
    EXPECT_EQ(log.take(), (std::vector<Event>{{VMEvent::InstructionExecuted, "OP_1", 1, 0},
                                              {VMEvent::Error, "Failed to parse instruction: ", 1, 0}}));

    // Past the list: finished without an event.
    BVMSimulator done({"OP_1"}, nullptr);
    EventLog doneLog(done);
    done.pc = 1;
    EXPECT_FALSE(done.executeInstruction());
    EXPECT_EQ(done.state, VMState::Finished);
    EXPECT_TRUE(doneLog.events.empty());

    // A push reports the opcode the parser chose.
    BVMSimulator push({"0a0b", "OP_PUSHDATA2 0c"}, nullptr);
    EventLog pushLog(push);
    push.executeInstruction();
    push.executeInstruction();
    EXPECT_EQ(pushLog.take(), (std::vector<Event>{{VMEvent::InstructionExecuted, "OP_PUSHDATA1", 1, 0},
                                                  {VMEvent::InstructionExecuted, "OP_PUSHDATA2", 2, 0}}));
}

TEST(SimulatorEngine, RunningOutOfMemoryIsNoErrorOfTheScript) {
    // Whatever an instruction throws is the script's failure, except an exhausted memory, which goes on
    // to end the session: the machine is not left in Error with a message made of it.
    struct Case {
        const char* name;
        std::function<void()> fail;
        bool endsTheSession;
    };
    const Case cases[] = {
        {"out of memory", [] { throw std::bad_alloc(); }, true},
        {"any other failure", [] { throw std::runtime_error("no room"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool whole : {false, true}) {
            BVMSimulator vm({"OP_1", "OP_2"}, nullptr);
            vm.eventCallback = [&c](VMEvent event, const std::string&) {
                if (event == VMEvent::InstructionExecuted) c.fail();
            };
            auto execute = [&] { whole ? vm.run() : static_cast<void>(vm.executeInstruction()); };
            if (c.endsTheSession) {
                EXPECT_THROW(execute(), std::bad_alloc);
                EXPECT_NE(vm.state, VMState::Error);
                EXPECT_EQ(vm.errorMessage, "");
            } else {
                EXPECT_NO_THROW(execute());
                EXPECT_EQ(vm.state, VMState::Error);
                EXPECT_EQ(vm.errorMessage, "Execution error: no room");
            }
        }
    }
}

TEST(SimulatorEngine, RangeEndStopsOnlyTheOutermostFrame) {
    // The range ends inside the inlined _sum: with two frames execution goes on past its end.
    auto vm = machine(vaultProgram(), vaultDebugInfo(), {3, 7}, 2);
    vm->reset();
    ASSERT_EQ(vm->callFrames.size(), 1u);
    EXPECT_EQ(vm->callFrames[0].returnPC, 2u);  // a frame made by reset returns at the range end
    EXPECT_TRUE(vm->executeInstruction());
    EXPECT_TRUE(vm->executeInstruction());
    EXPECT_EQ(vm->pc, 2u);
    EXPECT_EQ(vm->callFrames.size(), 2u);
    EXPECT_TRUE(vm->executeInstruction());  // pc 2 lies past the range, but _sum is still open
    EXPECT_EQ(vm->pc, 3u);
    EXPECT_EQ(vm->callFrames.size(), 1u);
    EXPECT_FALSE(vm->executeInstruction());
    EXPECT_EQ(vm->state, VMState::Finished);
    EXPECT_EQ(vm->pc, 3u);
}

TEST(SimulatorEngine, ResetAndStartRestoreTheInitialMachine) {
    auto vm = machine(vaultProgram(), vaultDebugInfo(), {3, 7}, 7);
    vm->addBreakpoint(4);
    vm->setTransactionData(qel_debug::TransactionData{});
    vm->run();
    ASSERT_EQ(vm->state, VMState::Paused);
    ASSERT_FALSE(vm->breakpointVisits.empty());
    vm->executeInstruction();
    vm->stepStartLine = 42;

    EventLog log(*vm);
    vm->reset();
    EXPECT_TRUE(log.events.empty());
    EXPECT_EQ(vm->state, VMState::Ready);
    EXPECT_EQ(vm->pc, 0u);
    EXPECT_EQ(vm->instructionsExecuted, 0u);
    EXPECT_TRUE(vm->breakpointVisits.empty());
    EXPECT_EQ(simtest::render(vm->mainStack), "03 07");
    EXPECT_TRUE(vm->conditionStack.empty());
    ASSERT_EQ(vm->callFrames.size(), 1u);
    EXPECT_EQ(vm->callFrames[0].functionName, "unlock");
    EXPECT_EQ(vm->callFrames[0].returnPC, 7u);
    EXPECT_EQ(vm->getStatistics().maxStackDepth, 0u);
    // Left alone by reset.
    EXPECT_EQ(vm->stepStartLine, 42u);
    EXPECT_TRUE(vm->hasBreakpoint(4));
    EXPECT_TRUE(vm->transactionData.has_value());
    EXPECT_TRUE(vm->hasExecutionRange);

    vm->start();
    EXPECT_EQ(vm->state, VMState::Running);
    EXPECT_EQ(log.take(), (std::vector<Event>{{VMEvent::Started, "VM started", 0, 1}}));
}

TEST(SimulatorEngine, PcBreakpointsAndQueries) {
    BVMSimulator vm(vaultProgram(), nullptr);
    vm.addBreakpoint(3);
    vm.addBreakpoint(1);
    vm.addBreakpoint(3);
    EXPECT_EQ(vm.pcBreakpoints, (std::vector<uint32_t>{3, 1}));
    EXPECT_TRUE(vm.shouldBreakAtPC(1));
    EXPECT_FALSE(vm.shouldBreakAtPC(2));  // no manager
    vm.removeBreakpoint(3);
    EXPECT_FALSE(vm.hasBreakpoint(3));
    vm.clearBreakpoints();
    EXPECT_TRUE(vm.pcBreakpoints.empty());

    // Without debug information: empty locations, no frames, no inspectors.
    EXPECT_TRUE(vm.callFrames.empty());
    EXPECT_EQ(vm.getCurrentFrame(), nullptr);
    EXPECT_EQ(vm.getCurrentLocation().line, 0u);
    EXPECT_EQ(vm.getCurrentLocation().file, "");
    EXPECT_EQ(vm.getCurrentInstruction(), "OP_2DUP");
    vm.pc = 7;
    EXPECT_EQ(vm.getCurrentInstruction(), "");
    EXPECT_EQ(vm.variableInspector, nullptr);
    vm.enableVariableInspection(true);
    EXPECT_EQ(vm.variableInspector, nullptr);

    // An empty program with debug information enters no function.
    BVMSimulator empty({}, vaultDebugInfo());
    EXPECT_TRUE(empty.callFrames.empty());
}

TEST(SimulatorEngine, TransactionLoadersDefineNoFormat) {
    testsupport::TempDir dir;
    const std::string path = dir.write("tx.hex", "0100\n0000 00\n");
    BVMSimulator vm({}, nullptr);
    EXPECT_FALSE(vm.loadTransactionFromFile(path));
    EXPECT_FALSE(vm.loadTransactionFromFile(dir.file("missing.hex")));
    EXPECT_FALSE(vm.loadTransactionFromHex("01000000"));
    EXPECT_FALSE(vm.transactionData.has_value());

    qel_debug::TransactionData data;
    data.version = 2;
    vm.setTransactionData(data);
    data.version = 3;
    vm.setTransactionData(data);
    ASSERT_TRUE(vm.transactionData.has_value());
    EXPECT_EQ(vm.transactionData->version, 3u);
}

// With a debug record the simulator builds its inspectors, and the evaluator reaches the stack
// through them.
TEST(SimulatorEngine, DebugInformationBringsTheInspectors) {
    auto vm = machine(vaultProgram(), vaultDebugInfo(), {3, 7}, 7);
    ASSERT_NE(vm->variableInspector, nullptr);
    ASSERT_NE(vm->scopeInspector, nullptr);
    ASSERT_NE(vm->expressionEvaluator, nullptr);
}
