// Private function inlining: arguments brought to the top, parameters bound, body generated in place.

#include <stdexcept>
#include <string>

#include "bytecode/compiler_placeholder.h"
#include "compiler/ast_to_bytecode_visitor.h"
#include "diagnostics/logger.h"

namespace {

// Used by the private-call stubs at the end of this file; processArgsToTop itself throws its own
// errors.
[[noreturn]] void notAvailable(const char* kind) {
    throw std::runtime_error(std::string("code generation for ") + kind + " is not available yet");
}

}  // namespace

// The arguments of a private function come to the top under their own names and stay modelled:
// the body reaches them through its parameters, and they are dropped when the body ends.
void ASTToBytecodeVisitor::processArgsToTop(const std::vector<kav::StackElement>& arguments,
                                            const std::vector<ParameterInfo>& parameters) {
    const size_t n = arguments.size();
    // No arguments means nothing to move, and no log line either.
    if (n == 0) return;
    LOG_DEBUG("processArgsToTop: processing ", n, " arguments");

    // An argument beyond the parameter list gets type "", which is not in the struct table, so it
    // is handled as one basic slot.
    const auto typeOf = [&](size_t i) { return i < parameters.size() ? parameters[i].type : std::string(); };
    const auto isStruct = [&](const std::string& type) { return structs.find(type) != structs.end(); };

    // Already in place when the slots lie on top in argument order, the last argument's last slot on top.
    bool inPlace = true;
    // Depths are expected to be 0, 1, 2… walking the arguments and their slots from last to first.
    // With int arguments (a, b), b must be at depth 0 and a at depth 1; if any depth differs or a
    // slot is absent from the model, every argument goes through the move pass.
    int64_t expected = 0;
    for (size_t i = n; i-- > 0 && inPlace;) {
        const std::string name = arguments[i].getName();
        // A placeholder argument is never taken as in place, so the move pass always runs for it.
        if (kav::CompilerPlaceholder::isPlaceholder(name)) {
            inPlace = false;
            break;
        }
        std::vector<std::string> slots;
        const std::string type = typeOf(i);
        if (isStruct(type)) {
            for (const auto& slot : getStructFieldsExpanded(type, name, structs)) slots.push_back(slot.first);
        } else {
            slots.push_back(name);
        }
        for (size_t k = slots.size(); k-- > 0 && inPlace;) {
            const auto depth = scope->getPos(slots[k], false);
            inPlace = depth && *depth == expected++;
        }
    }
    if (inPlace) {
        LOG_DEBUG("processArgsToTop: all arguments already in correct positions, no moves needed");
        return;
    }

    // The roll is emitted and then applied to the model, so later getPos calls see the new depths.
    // A depth of 0 needs neither.
    const auto moveToTop = [&](int64_t depth) {
        if (depth == 0) return;
        emitRoll(depth);
        scope->roll(static_cast<int32_t>(depth));
    };
    // Each argument is rolled to the top in turn, so the first ends deepest. With a at depth 0 and
    // b at depth 1: a stays where it is, b is rolled from depth 1, which leaves b on top and a at
    // depth 1.
    for (size_t i = 0; i < n; ++i) {
        const std::string name = arguments[i].getName();
        const std::string type = typeOf(i);
        LOG_DEBUG("processArgsToTop: processing argument ", i, " with name: ", name, ", type: ", type);
        if (isStruct(type)) {
            LOG_DEBUG("Argument is a struct type: ", type);
            const auto slots = getStructFieldsExpanded(type, name, structs);
            LOG_DEBUG("Struct has ", slots.size(), " expanded fields");
            // Struct slots are rolled one at a time from the last to the first. A slot the model
            // lacks is only logged as a warning and skipped.
            for (size_t k = slots.size(); k-- > 0;) {
                const std::string& slot = slots[k].first;
                LOG_DEBUG("Moving struct field: ", slot, " of type: ", slots[k].second);
                const auto depth = scope->getPos(slot, false);
                if (!depth) {
                    LOG_WARNING("Struct field not found on stack: ", slot);
                    continue;
                }
                LOG_DEBUG("Found field at position: ", *depth);
                if (*depth == 0) LOG_DEBUG("Field already at top");
                moveToTop(*depth);
                LOG_DEBUG("Moved struct field to stack top: ", slot);
            }
            continue;
        }

        LOG_DEBUG("Argument is a basic type");
        // A name in angle brackets has no slot to move; it is left for the place where it is used.
        if (name.size() >= 2 && name.front() == '<' && name.back() == '>') {
            LOG_DEBUG("Builtin member arg '", name, "' deferred to per-access emit");
            continue;
        }
        const auto depth = scope->getPos(name, false);
        // A missing basic argument is a semantic error at an empty location. The throw stops the
        // pass, and rolls already emitted for earlier arguments stay in the output.
        if (!depth) {
            const std::string message = "Unable to find element '" + name + "' on stack during argument processing";
            ErrorManager::getInstance().semanticError(message, SourceLocation("", 0, 0, 1),
                                                      "Check if the variable is properly defined");
            LOG_ERROR(message);
            throw std::runtime_error(message);
        }
        LOG_DEBUG("Found argument at position: ", *depth);
        if (*depth == 0) LOG_DEBUG("Argument already at top, no operation needed");
        moveToTop(*depth);
        LOG_DEBUG("Moved argument to stack top: ", name);
    }
    LOG_DEBUG("processArgsToTop: completed processing all arguments");
}
// Every private-call step throws std::runtime_error.
void ASTToBytecodeVisitor::privateFunctionResolution(FunctionNode&, const std::vector<kav::StackElement>&) {
    notAvailable("private function calls");
}
void ASTToBytecodeVisitor::cleanupFunctionParameters(const FunctionNode&) { notAvailable("private function calls"); }
void ASTToBytecodeVisitor::cleanupBasicParameter(const std::string&) { notAvailable("private function calls"); }
void ASTToBytecodeVisitor::cleanupStructParameter(const std::string&, const std::string&) {
    notAvailable("private function calls");
}
