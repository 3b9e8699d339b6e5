#pragma once
// Contracts for the simulator engine tests: instruction lists as the debug compilation hands them over
// and debug records filled through the recorder exactly as code generation drives it, plus an event
// recorder that notes the pc and the call depth at each event.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "debugger/core/breakpoint_manager.h"
#include "debugger/core/bvm_simulator.h"
#include "debugger/info/debug_info_generator.h"

namespace enginetest {

using qel_debug::BVMSimulator;
using qel_debug::DebugInfo;
using qel_debug::DebugInfoGenerator;
using qel_debug::StackState;
using qel_debug::VMEvent;
using qel_debug::VMState;

inline qel_debug::SourceLocation at(uint32_t line, uint32_t column = 9) {
    return {"vault.ct", line, column, line, column};
}

// The contract behind both programs below:
//
//  3      public function unlock(x: int, y: int):
//  4          s: int = _sum(x, y)
//  5          require(s == 10)
//  6          true
//  9      private function _sum(a: int, b: int):
// 10          r: int = a + b
// 11          return r
//
// _sum is inlined at pc 1..2, inside unlock's range [0, 7).
inline const std::vector<std::string>& vaultProgram() {
    static const std::vector<std::string> program = {"OP_2DUP", "OP_ADD", "OP_NOP", "OP_10",
                                                     "OP_NUMEQUALVERIFY", "OP_2DROP", "OP_1"};
    return program;
}

inline std::shared_ptr<DebugInfo> vaultDebugInfo() {
    DebugInfoGenerator generator("vault.ct");
    generator.setContractName("Vault");
    generator.onEnterFunction("unlock", true, at(3, 5), 0);
    generator.onVariableDecl("x", "int", at(3, 5), true, 1, true);
    generator.onVariableDecl("y", "int", at(3, 5), true, 0, true);
    generator.onEnterScope("block", at(4), 0);
    generator.onEmitInstruction(0, "OP_2DUP", "", at(4));
    generator.onEnterFunction("_sum", false, at(9, 5), 1);
    generator.onVariableDecl("a", "int", at(9, 5), true, 1, true);
    generator.onVariableDecl("b", "int", at(9, 5), true, 0, true);
    generator.onEnterScope("block", at(10), 1);
    generator.onEmitInstruction(1, "OP_ADD", "", at(10));
    generator.onVariableDecl("r", "int", at(10), true, 0, false);
    generator.onEmitInstruction(2, "OP_NOP", "", at(11));
    generator.onExitScope(3);
    generator.onExitFunction(3);
    generator.onVariableDecl("s", "int", at(4), true, 0, false);
    generator.onEmitInstruction(3, "OP_10", "", at(5));
    generator.onEmitInstruction(4, "OP_NUMEQUALVERIFY", "", at(5));
    generator.onEmitInstruction(5, "OP_2DROP", "", at(6));
    generator.onEmitInstruction(6, "OP_1", "", at(6));
    generator.onExitScope(7);
    generator.onExitFunction(7);
    return generator.getDebugInfo();
}

// The contract of the branch programs:
//
//  3      public function pick(flag: bool):
//  4          if flag:
//  5              7   (pushed and dropped)
//  6          (end of if)
//  7          true
inline const std::vector<std::string>& pickProgram() {
    static const std::vector<std::string> program = {"OP_IF", "OP_7", "OP_DROP", "OP_ENDIF", "OP_1"};
    return program;
}

inline std::shared_ptr<DebugInfo> pickDebugInfo() {
    DebugInfoGenerator generator("vault.ct");
    generator.setContractName("Vault");
    generator.onEnterFunction("pick", true, at(3, 5), 0);
    generator.onVariableDecl("flag", "bool", at(3, 5), true, 0, true);
    generator.onEmitInstruction(0, "OP_IF", "", at(4));
    generator.onEnterScope("block", at(5), 1);
    generator.onEmitInstruction(1, "OP_7", "", at(5));
    generator.onEmitInstruction(2, "OP_DROP", "", at(5));
    generator.onExitScope(3);
    generator.onEmitInstruction(3, "OP_ENDIF", "", at(6));
    generator.onEmitInstruction(4, "OP_1", "", at(7));
    generator.onExitFunction(5);
    return generator.getDebugInfo();
}

// An if with an else, laid out as code generation lays it out: OP_ELSE carries the last line of the
// then-branch, OP_ENDIF the last line of the else-branch.
//
//  3      public function choose(flag: bool):
//  4          if flag:
//  5              _one(7)   (7 pushed, _one inlined at pc 2..3)
//  7          else:
//  8              8   (pushed and dropped)
// 10          true
// 11      private function _one(v: int):
// 12          v + 1, dropped
inline const std::vector<std::string>& chooseProgram() {
    static const std::vector<std::string> program = {"OP_IF",   "OP_7", "OP_1ADD",  "OP_DROP", "OP_ELSE",
                                                     "OP_8",    "OP_DROP", "OP_ENDIF", "OP_1"};
    return program;
}

inline std::shared_ptr<DebugInfo> chooseDebugInfo() {
    DebugInfoGenerator generator("vault.ct");
    generator.setContractName("Vault");
    generator.onEnterFunction("choose", true, at(3, 5), 0);
    generator.onVariableDecl("flag", "bool", at(3, 5), true, 0, true);
    generator.onStatement(at(4));
    generator.onEmitInstruction(0, "OP_IF", "", at(4));
    generator.onEnterScope("block", at(5), 1);
    generator.onStatement(at(5));
    generator.onEmitInstruction(1, "OP_7", "", at(5));
    generator.onEnterFunction("_one", false, at(11, 5), 2);
    generator.onStatement(at(12));
    generator.onEmitInstruction(2, "OP_1ADD", "", at(12));
    generator.onEmitInstruction(3, "OP_DROP", "", at(12));
    generator.onExitFunction(4);
    generator.onEmitInstruction(4, "OP_ELSE", "", at(5));
    generator.onExitScope(5);
    generator.onEnterScope("block", at(8), 5);
    generator.onStatement(at(8));
    generator.onEmitInstruction(5, "OP_8", "", at(8));
    generator.onEmitInstruction(6, "OP_DROP", "", at(8));
    generator.onEmitInstruction(7, "OP_ENDIF", "", at(8));
    generator.onExitScope(8);
    generator.onStatement(at(10));
    generator.onEmitInstruction(8, "OP_1", "", at(10));
    generator.onExitFunction(9);
    return generator.getDebugInfo();
}

inline StackState numbers(const std::vector<int64_t>& values) {
    StackState stack;
    for (int64_t value : values) stack.pushInt(value);
    return stack;
}

// A simulator over a program with its initial main stack, a breakpoint manager over the same record,
// and the range of the function at pc 0 (as the debugger start-up sets them when that function is chosen).
inline std::shared_ptr<BVMSimulator> machine(const std::vector<std::string>& program,
                                             const std::shared_ptr<DebugInfo>& info,
                                             const std::vector<int64_t>& initial, uint32_t rangeEnd = 0) {
    auto vm = std::make_shared<BVMSimulator>(program, info);
    vm->breakpointManager = std::make_shared<qel_debug::BreakpointManager>(info);
    if (rangeEnd != 0) vm->setExecutionRange(0, rangeEnd);
    vm->setInitialStacks(numbers(initial), StackState());
    return vm;
}

struct Event {
    // A constructor rather than aggregate initialisation: GCC's flow analysis misreads tables of cases
    // that hold events (a false "may be used uninitialized" in optimised builds).
    Event() = default;
    Event(VMEvent event, std::string text, uint32_t pc, size_t depth)
        : event(event), text(std::move(text)), pc(pc), depth(depth) {}

    VMEvent event{};
    std::string text;
    uint32_t pc = 0;    // the pc when the event fired
    size_t depth = 0;   // number of call frames when the event fired

    bool operator==(const Event& other) const {
        return event == other.event && text == other.text && pc == other.pc && depth == other.depth;
    }
};

inline std::string describe(const std::vector<Event>& events) {
    std::string out;
    for (const auto& e : events) {
        out += std::to_string(static_cast<int>(e.event)) + " \"" + e.text + "\" pc " + std::to_string(e.pc) +
               " depth " + std::to_string(e.depth) + "\n";
    }
    return out;
}

// Collects the events of a simulator; the instruction events can be left out to keep tables short.
class EventLog {
public:
    explicit EventLog(BVMSimulator& vm, bool withInstructions = true) {
        vm.eventCallback = [this, &vm, withInstructions](VMEvent event, const std::string& text) {
            if (!withInstructions && event == VMEvent::InstructionExecuted) return;
            events.push_back({event, text, vm.pc, vm.callFrames.size()});
        };
    }

    std::vector<Event> take() {
        std::vector<Event> out;
        out.swap(events);
        return out;
    }

    std::vector<Event> events;
};

}  // namespace enginetest
