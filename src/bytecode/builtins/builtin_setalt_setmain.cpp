// SetAlt and SetMain: moves between the main and the alternate stack.
//
// Both only read the model: code generation moves the slot afterwards, and relies on the script
// doing exactly that move on the real stacks while every other slot keeps its order.

#include <optional>
#include <stdexcept>
#include <string>

#include "bytecode/builtins/bytecode_builtin_function.h"

namespace kav {

std::string SetAltExpansion::scriptForDepth(const std::string& name, int64_t depth) {
    if (depth < 0) {
        LIBRARY_LOG_ERROR("SetAlt function execution failed: variable '", name,
                          "' has invalid stack position (position=", depth, ")");
        throw std::runtime_error("SetAlt function execution failed: invalid stack position");
    }
    // Nothing to roll for the top slot; OP_SWAP and OP_ROT for depths 1 and 2; a push and OP_ROLL
    // below that.
    return rollToTopHex(depth) + opcodeToHex(BytOpcode::OP_TOALTSTACK);
}

std::string SetAltExpansion::operator()(const StackElement&, const std::vector<StackElement>& args,
                                        std::shared_ptr<Scope> scope) const {
    if (args.empty()) {
        LIBRARY_LOG_ERROR("SetAlt function execution failed: no arguments provided, expected 1 argument");
        throw std::runtime_error("SetAlt function execution failed: no arguments provided, expected 1 argument");
    }
    if (!scope) {
        LIBRARY_LOG_ERROR("SetAlt function execution failed: scope pointer is null");
        throw std::runtime_error("SetAlt function execution failed: scope pointer is null");
    }
    const std::string name = args.front().getName();
    // The lookup may rewrite the name through an alias; only the copy is rewritten.
    StackElement variable = args.front();
    const std::optional<int64_t> depth = scope->current.getPos(variable, false);
    if (!depth) {
        LIBRARY_LOG_ERROR("SetAlt function execution failed: cannot find variable '", name, "' in symbol table");
        throw std::runtime_error("SetAlt function execution failed: cannot find variable '" + name +
                                 "' in symbol table");
    }
    return scriptForDepth(name, *depth);
}

std::string SetMainExpansion::scriptForDepth(const std::string& name, int64_t depth) {
    if (depth < 0) {
        LIBRARY_LOG_ERROR("SetMain function execution failed: variable '", name,
                          "' has invalid stack position (position=", depth, ")");
        throw std::runtime_error("SetMain function execution failed: invalid stack position");
    }
    // Bring the depth values above the variable and then the variable itself over, so it ends on
    // top; each swap-and-move then sends the value just below it back, restoring their order.
    const std::string fromAlt = opcodeToHex(BytOpcode::OP_FROMALTSTACK);
    const std::string swapBack = opcodeToHex(BytOpcode::OP_SWAP) + opcodeToHex(BytOpcode::OP_TOALTSTACK);
    const auto count = static_cast<size_t>(depth);
    std::string script;
    script.reserve((count + 1) * fromAlt.size() + count * swapBack.size());
    for (size_t i = 0; i <= count; ++i) script += fromAlt;
    for (size_t i = 0; i < count; ++i) script += swapBack;
    return script;
}

std::string SetMainExpansion::operator()(const StackElement&, const std::vector<StackElement>& args,
                                         std::shared_ptr<Scope> scope) const {
    if (args.empty()) {
        LIBRARY_LOG_ERROR("SetMain function execution failed: no arguments provided, expected 1 argument");
        throw std::runtime_error("SetMain function execution failed: no arguments provided, expected 1 argument");
    }
    if (!scope) {
        LIBRARY_LOG_ERROR("SetMain function execution failed: scope pointer is null");
        throw std::runtime_error("SetMain function execution failed: scope pointer is null");
    }
    const std::string name = args.front().getName();
    StackElement variable = args.front();
    const std::optional<int64_t> depth = scope->current.getPos(variable, true);
    if (!depth) {
        LIBRARY_LOG_ERROR("SetMain function execution failed: cannot find variable '", name,
                          "' in alternate stack symbol table");
        throw std::runtime_error("SetMain function execution failed: cannot find variable '" + name +
                                 "' in alternate stack symbol table");
    }
    return scriptForDepth(name, *depth);
}

}  // namespace kav
