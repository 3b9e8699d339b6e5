#pragma once
// Shows the simulator's main stack in terms of the source program's variables: how one stack element
// reads as a value of a declared type, and which depth holds which variable at a pc. The record's place
// records say where code generation put each name (a slot, a constant without one, or nothing); a file
// without them is read by projection: the visible variables of the current function are taken to lie
// on top of the stack in declaration order, the last on top.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "debugger/stacks/stack_state.h"
#include "debugger/info/debug_info.h"

namespace qel_debug {

struct VariableValue {
    std::string name;
    std::string type;      // the declared type text as recorded
    std::string value;     // display text, or "<unavailable>"
    std::string rawValue;  // empty for an unavailable value
    int32_t stackPosition = -1;  // depth of a basic-type value; -1 otherwise
    bool available = false;
    // Kept for the record's shape; struct and array values are shown whole, never taken apart.
    std::vector<VariableValue> members;
    std::vector<VariableValue> arrayElements;
};

class VariableInspector {
public:
    explicit VariableInspector(std::shared_ptr<DebugInfo> debugInfo);

    // Type classes (case-sensitive).
    bool isBasicType(const std::string& type) const;
    bool isArrayType(const std::string& type) const;
    bool isCompoundType(const std::string& type) const;
    std::optional<std::pair<std::string, uint32_t>> parseArrayTypeName(const std::string& type) const;

    // One element read as a value of a type.
    std::string extractRawValue(const StackElement& element, const std::string& type) const;
    std::string formatValue(const std::string& rawValue, const std::string& type) const;
    std::string parseBasicType(const std::string& rawValue, const std::string& type) const;
    std::optional<VariableValue> parseArrayType(const std::string& name, const std::string& type,
                                                const StackElement& element) const;
    std::optional<VariableValue> parseCompoundType(const std::string& name, const std::string& type,
                                                   const StackElement& element) const;
    // Empty when the depth lies outside the stack.
    std::optional<VariableValue> readStackValue(int32_t depth, const std::string& name, const std::string& type,
                                                const StackState& stack) const;

    // A compile-time constant that no slot holds, given as the push that gives it; a member
    // placeholder is shown as written.
    VariableValue readConstant(const std::string& name, const std::string& type, const std::string& push) const;
    // A value cut into `pieces` elements lying in order with the last on top at `depth`: their bytes
    // joined, the deepest first. Empty when the stack does not hold them all.
    std::optional<VariableValue> readJoined(int32_t depth, uint32_t pieces, const std::string& name,
                                            const std::string& type, const StackState& stack) const;

    // Location: the main stack and the pc of the next instruction.
    // Empty when no declaration of the name is known.
    std::optional<VariableValue> readVariable(const std::string& name, const StackState& stack, uint32_t pc) const;
    std::vector<VariableValue> getLocalVariables(const StackState& stack, uint32_t pc) const;
    std::vector<VariableValue> getAllVariables(const StackState& stack, uint32_t pc) const;

    // The run begins at the code of a function chosen on its own, [startPC, endPC), with `height` values
    // on the main stack. A helper so chosen starts with its parameters alone, where the records count
    // its caller's slots below them: those slots are not there, and its caller's names never run.
    void setRunEntry(uint32_t startPC, uint32_t endPC, uint32_t height);

    // The run stopped because the instruction at `pc` failed: the views read each name where that
    // instruction found the stack, which `found` is when the simulator kept it (what the instruction
    // took put back); without it only what the instruction left alone is read. Cleared when the run
    // starts over.
    void setFailure(uint32_t pc, std::optional<StackState> found);
    void clearFailure();

    std::shared_ptr<DebugInfo> debugInfo;

    // What setRunEntry found: the chosen copy's function scope (null for a run of the whole script) and
    // the slots of the records below the run's stack.
    struct RunEntry {
        std::shared_ptr<ScopeDebugInfo> scope;
        uint32_t absentBelow = 0;
    };

    struct Failure {
        uint32_t pc = 0;
        std::optional<StackState> found;
    };

private:
    RunEntry runEntry;
    std::optional<Failure> failure;

    VariableValue buildValue(const std::string& name, const std::string& type, const StackElement& element) const;
};

}  // namespace qel_debug
