// Clone, Move and Keep: copies of values and ownership without script. None of the three changes
// the model; code generation records the copy or the transfer after the call.

#include "bytecode/builtins/bytecode_builtin_function.h"

#include <optional>
#include <stdexcept>
#include <string>

namespace kav {

// Emits script that copies the main-stack slot named by self to the top, chosen by its depth from
// the top: 0 gives OP_DUP, 1 gives OP_OVER, and deeper slots push the depth as a script number
// followed by OP_PICK, so depth 4 becomes numberToScriptHex(4) then OP_PICK.
std::string CloneExpansion::operator()(const StackElement& self, const std::vector<StackElement>& args,
                                       std::shared_ptr<Scope> scope) const {
    if (args.size() != argCount) {
        const std::string message =
            "Clone() function argument count mismatch: expected 0 arguments, got " + std::to_string(args.size()) +
            " arguments";
        LIBRARY_LOG_ERROR(message);
        throw std::invalid_argument(message);
    }
    // Checked only after the argument count, so a wrong count reports invalid_argument even when
    // no scope is given.
    if (!scope) {
        const std::string message =
            "Clone() function execution failed: stack pointer is null, cannot perform stack operations";
        LIBRARY_LOG_ERROR(message);
        throw std::runtime_error(message);
    }

    // Only the main stack counts: a value parked on the alternate stack cannot be picked.
    const std::string name = self.getName();
    // The slot is found by self's name alone; args take no part in choosing it.
    const std::optional<int64_t> depth = scope->getPos(name, false);
    if (!depth) {
        const std::string message = "Clone() function execution failed: cannot find object '" + name + "' in stack";
        LIBRARY_LOG_ERROR(message);
        throw std::runtime_error(message);
    }
    const int64_t d = *depth;
    // A negative position is rejected here rather than encoded as a pick depth.
    if (d < 0) {
        const std::string message = "Clone() function execution failed: object '" + name +
                                    "' has invalid stack position (position=" + std::to_string(d) + ")";
        LIBRARY_LOG_ERROR(message);
        throw std::runtime_error(message);
    }
    // The two shallowest depths use one-byte opcodes instead of a pushed number plus OP_PICK.
    if (d == 0) return opcodeToHex(BytOpcode::OP_DUP);
    if (d == 1) return opcodeToHex(BytOpcode::OP_OVER);
    return numberToScriptHex(d) + opcodeToHex(BytOpcode::OP_PICK);
}

// Ignores all its inputs, including the argument count, and always returns an empty script.
std::string MoveExpansion::operator()(const StackElement&, const std::vector<StackElement>&,
                                      std::shared_ptr<Scope>) const {
    LIBRARY_LOG_DEBUG("move() function called - zero-cost abstraction, no bytecode generated");
    return "";
}

std::string KeepExpansion::operator()(const StackElement&, const std::vector<StackElement>& args,
                                      std::shared_ptr<Scope>) const {
    // Unlike Move, Keep still rejects a wrong argument count with invalid_argument before
    // returning its empty script.
    if (args.size() != argCount) {
        LIBRARY_LOG_ERROR("Keep() function argument count mismatch: expected ", argCount, " arguments, got ",
                          args.size(), " arguments");
        throw std::invalid_argument("Keep() function argument count mismatch");
    }
    LIBRARY_LOG_DEBUG("Keep() function called with ", argCount, " arguments - zero-cost abstraction, no bytecode generated");
    return "";
}

}  // namespace kav
