/*
 * Converts breakpoint kinds and states to and from the words used at the console, and gives each
 * breakpoint kind its stop test and its description text. A line test looks the simulator's
 * current pc up in the pcs that binding stored. A function test asks the simulator which function
 * copies start at that pc. The descriptions are in Chinese.
 */
#include "debugger/core/breakpoint.h"

#include <algorithm>

#include "debugger/core/bvm_simulator.h"

namespace qel_debug {

std::string breakpointTypeToString(BreakpointType type) {
    switch (type) {
        case BreakpointType::Line: return "line";
        case BreakpointType::Function: return "function";
        case BreakpointType::Conditional: return "conditional";
        case BreakpointType::Data: return "data";
    }
    // Reached only for a value outside the named enumerators, such as one cast from an integer.
    return "unknown";
}

std::string breakpointStateToString(BreakpointState state) {
    switch (state) {
        case BreakpointState::Enabled: return "enabled";
        case BreakpointState::Disabled: return "disabled";
        case BreakpointState::Pending: return "pending";
    }
    return "unknown";
}

BreakpointType stringToBreakpointType(const std::string& text) {
    if (text == "function") return BreakpointType::Function;
    if (text == "conditional") return BreakpointType::Conditional;
    if (text == "data") return BreakpointType::Data;
    return BreakpointType::Line;
}

bool LineBreakpoint::shouldBreak(const BVMSimulator& simulator) const {
    // A line breakpoint whose pcs set is empty never stops, even when it is enabled.
    return state == BreakpointState::Enabled && pcs.count(simulator.pc) != 0;
}

std::string LineBreakpoint::getDescription() const { return "行断点: " + file + ":" + std::to_string(line); }

std::string ConditionalBreakpoint::getDescription() const {
    return "条件断点: " + file + ":" + std::to_string(line) + " (条件: " + condition + ")";
}

bool FunctionBreakpoint::shouldBreak(const BVMSimulator& simulator) const {
    // Without debug information the test gives false before the simulator is asked about copies.
    if (state != BreakpointState::Enabled || !simulator.debugInfo) return false;
    // Every copy counts: a private function inlined at several calls starts at each of them.
    const auto [first, last] = simulator.copiesStartingAt(simulator.pc);
    // copiesStartingAt yields an iterator range. An empty range, meaning no function starts at
    // this pc, gives false; otherwise the first copy whose function name matches stops.
    return std::any_of(first, last, [this](const FunctionCopy& copy) { return copy.function->name == functionName; });
}

std::string FunctionBreakpoint::getDescription() const { return "函数断点: " + functionName; }

bool DataBreakpoint::shouldBreak(const BVMSimulator&) const { return false; }

std::string DataBreakpoint::getDescription() const { return "数据断点: " + variableName; }

}  // namespace qel_debug
