// Push and Pop: compile-time values onto the stack, and variables out of the model.

#include "bytecode/builtins/bytecode_builtin_function.h"

#include <exception>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kav {

namespace {

// Push of a value that already lives on a stack would duplicate it behind the model's back: the
// logged text says where it was found, the thrown one stays short for the user.
[[noreturn]] void refuseStackVariable(const std::string& name, const char* stackWord, int64_t depth) {
    LIBRARY_LOG_ERROR("Push() function execution failed: variable '", name, "' is already on ", stackWord,
                      " at position ", depth, ". Push can only be used on fixed area data.");
    throw std::runtime_error("Push() function execution failed: variable '" + name + "' is already on " + stackWord +
                             ". " + "Push can only be used on fixed area data.");
}

// Chooses Push's script text, and the first rule that matches wins. A builtin member's data passes
// through unchanged, and a name that isScript accepts is used as the script. A name starting with
// "0x" loses just those two characters, so "0xab01" gives "ab01". After that, empty data becomes
// OP_0 and any other data goes through encodePushData. The name tests come first, so they win over
// the element's data.
std::string pushScriptOf(const StackElement& arg, const std::string& name) {
    if (arg.getType() == "builtin_member") return arg.getData();
    if (isScript(name)) return name;
    if (name.size() >= 2 && name.compare(0, 2, "0x") == 0) return name.substr(2);
    if (arg.data.empty()) return opcodeToHex(BytOpcode::OP_0);
    return encodePushData(arg.data);
}

// Takes the slot at `depth` out of the shared alternate stack and puts the slots above it back in
// their old order.
void removeFromAltStack(OpStack& alt, int64_t depth) {
    // Example, listed top first: slots a, b, c, d with depth 2 collect a and b, pop c, then push b
    // and a back, leaving a, b, d. Depth 0 removes the top slot. A depth at or beyond the size
    // lifts off every slot, pops nothing and restores them all.
    std::vector<StackElement> above;
    for (int64_t i = 0; i < depth && !alt.empty(); ++i) {
        above.push_back(alt.top());
        alt.pop();
    }
    if (!alt.empty()) alt.pop();
    for (auto slot = above.rbegin(); slot != above.rend(); ++slot) alt.push(*slot);
}

}  // namespace

// Only returns script text for a compile-time value. Apart from the two getPos lookups it calls
// nothing on scope, so the pushed value gets no slot in the model here.
std::string PushExpansion::operator()(const StackElement&, const std::vector<StackElement>& args,
                                      std::shared_ptr<Scope> scope) const {
    if (args.size() != argCount) {
        const std::string message =
            "Push() function argument count mismatch: expected 1 argument, got " + std::to_string(args.size()) +
            " arguments";
        LIBRARY_LOG_ERROR(message);
        throw std::invalid_argument(message);
    }
    if (!scope) {
        const std::string message =
            "Push() function execution failed: stack pointer is null, cannot perform stack operations";
        LIBRARY_LOG_ERROR(message);
        throw std::runtime_error(message);
    }

    try {
        const StackElement& arg = args.front();
        const std::string name = arg.getName();
        // The main stack is asked first, so a name that is on both stacks is reported as being on
        // the main stack.
        if (const std::optional<int64_t> depth = scope->getPos(name, false)) {
            refuseStackVariable(name, "main stack", *depth);
        }
        if (const std::optional<int64_t> depth = scope->getPos(name, true)) {
            refuseStackVariable(name, "alt stack", *depth);
        }
        std::string script = pushScriptOf(arg, name);
        LIBRARY_LOG_DEBUG("Push() function: generated push opcode for argument '", name, "'");
        return script;
    } catch (const std::invalid_argument&) {
        throw;
    } catch (const std::runtime_error&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        const std::string message = std::string("Push() function execution encountered unknown error: ") + e.what();
        LIBRARY_LOG_ERROR(message);
        throw std::runtime_error(message);
    }
}

// Edits only the compiler's model: each target is removed from whichever stack model holds it and
// its symbol is dropped. The returned script is always empty.
std::string PopExpansion::operator()(const StackElement&, const std::vector<StackElement>& args,
                                     std::shared_ptr<Scope> scope) const {
    if (args.size() != argCount) {
        const std::string message =
            "Pop() function argument count mismatch: expected 1 argument, got " + std::to_string(args.size()) +
            " arguments";
        LIBRARY_LOG_ERROR(message);
        throw std::invalid_argument(message);
    }
    if (!scope) {
        const std::string message =
            "Pop() function execution failed: stack pointer is null, cannot perform stack operations";
        LIBRARY_LOG_ERROR(message);
        throw std::runtime_error(message);
    }

    // A struct stands for its fields: every record named "<N>." something, in definition order,
    // then the name itself. "sum" is no field of "s".
    const std::string name = args.front().getName();
    const std::string fieldPrefix = name + ".";
    std::vector<std::string> targets;
    for (const SymbolInfo& record : scope->current.getCurrentScopeSymbols()) {
        std::string recordName = record.element.getName();
        // A record name shorter than the prefix just compares unequal, because compare at position
        // 0 never throws.
        if (recordName.compare(0, fieldPrefix.size(), fieldPrefix) == 0) targets.push_back(std::move(recordName));
    }
    targets.push_back(name);

    bool removedAny = false;
    for (const std::string& target : targets) {
        // A hit on the main stack skips the alt lookup through continue. A negative main position
        // is only logged, and the target still gets its alt stack lookup.
        if (const std::optional<int64_t> depth = scope->getPos(target, false)) {
            const int64_t p = *depth;
            if (p < 0) {
                LIBRARY_LOG_ERROR("Pop() function: variable '", target, "' has invalid main stack position ", p);
            } else {
                // At depth 0 the target is already on top. Deeper targets are rolled by p,
                // narrowed to int32_t, before the pop.
                if (p != 0) scope->roll(static_cast<int32_t>(p));
                // On an empty model the pop is skipped, but the symbol is still removed and the
                // target still counts as removed.
                if (!scope->empty()) scope->pop();
                scope->current.removeSymbol(target);
                LIBRARY_LOG_DEBUG("Pop() function: removed variable '", target, "' from main stack at position ", p,
                                  " (compiler-level only, no bytecode generated)");
                removedAny = true;
                continue;
            }
        }
        if (const std::optional<int64_t> depth = scope->getPos(target, true)) {
            const int64_t p = *depth;
            if (p < 0) {
                LIBRARY_LOG_ERROR("Pop() function: variable '", target, "' has invalid alt stack position ", p);
            } else {
                removeFromAltStack(**scope->current.altStack, p);
                scope->current.removeSymbol(target);
                LIBRARY_LOG_DEBUG("Pop() function: removed variable '", target, "' from alt stack at position ", p,
                                  " (compiler-level only, no bytecode generated)");
                removedAny = true;
                continue;
            }
        }
        LIBRARY_LOG_DEBUG("Pop() function: target '", target, "' not found on main or alt stack, skip");
    }

    // This is only a warning: a Pop whose name and fields are on neither stack still succeeds and
    // returns empty text.
    if (!removedAny) {
        LIBRARY_LOG_WARNING("Pop() function: variable '", name,
                            "' not found in main or alt stack (including struct fields)");
    }
    return "";
}

}  // namespace kav
