// Destructuring assignment: {a, b, ...} = value binds the several results of one expression, which
// already lie on the stack in order (the first deepest), to several names at once.

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "bytecode/script/bytecode_helper_fun.h"
#include "bytecode/script/compiler_placeholder.h"
#include "compiler/codegen/ast_to_bytecode_visitor.h"
#include "diagnostics/logger.h"

void ASTToBytecodeVisitor::visitDestructureAssign(DestructureAssignNode& node) {
    LOG_DEBUG("Visiting destructure assignment node start");
    const SourceLocation location = getNodeLocation(node);
    const auto end = [] { LOG_DEBUG("Visiting destructure assignment node end"); };
    const long long firstNewId = kav::CompilerPlaceholder::s_nextId;
    if (node.value) {
        valuesTakenWhole.insert(node.value.get());
        node.value->accept(*this);
    }

    // How many values the expression left: an expression other than a call leaves one, a call the
    // results it produced, which are fresh result slots on top (an inlined private function turns
    // what its body kept into such slots too). A slot below them belongs to the caller and is never
    // taken, nor is a fresh value the call left beside its results (the operand Size measured).
    const size_t count = node.targets.size();
    const bool severalValues = callLeavesOwnValues(node.value.get());
    size_t available = 1;
    if (!node.value || leftNoValue(*node.value)) {
        available = 0;
    } else if (severalValues) {
        available = 0;
        while (available < lastCallResultCount && available < scope->size() &&
               resultSlotId(scope->stacktop(static_cast<int32_t>(available)).getName()) >= firstNewId) {
            ++available;
        }
    }
    // The targets take exactly the values produced: binding only the last ones would leave the
    // others on the stack, under values the script then reads in their place.
    if (available > count) {
        const std::string message = "too many values to unpack (expected " + std::to_string(count) + ", got " +
                                    std::to_string(available) + ")";
        ErrorManager::getInstance().semanticError(message, location, "Check the function return values");
        LOG_ERROR(message);
        // Generation goes on with the first values bound, so later statements report only their own
        // faults. A value that is no result (a pending push, a reference) has nothing in the script.
        for (size_t extra = available - count; extra > 0; --extra) {
            if (classifyEntry(scope->top().getName()) == ModelEntry::ResultSlot) {
                dropTop();
            } else {
                scope->pop();
            }
        }
        available = count;
    }
    std::vector<kav::StackElement> values;
    values.reserve(count);
    for (size_t k = 0; k < count; ++k) {
        std::optional<kav::StackElement> value;
        if (k < available) value = scope->pop();
        if (!value) {
            const std::string message = "not enough values to unpack (expected " + std::to_string(count) + ", got " +
                                        std::to_string(k) + ")";
            ErrorManager::getInstance().semanticError(message, location, "Check the function return values");
            LOG_ERROR(message);
            end();
            return;
        }
        values.push_back(*value);
    }
    std::reverse(values.begin(), values.end());

    // Only values that lie on the script stack are bound by their place: a constant has no slot, and a
    // reference stands for a slot somewhere below.
    for (const auto& value : values) {
        const std::string name = value.getName();
        const bool onTop = classifyEntry(name) == ModelEntry::ResultSlot ||
                           (classifyEntry(name) != ModelEntry::PendingPush &&
                            (severalValues || !scope->getPos(name, false)));
        if (!onTop) {
            const std::string message =
                "destructuring assignment needs values left on the stack; '" +
                sourceWordsOf(severalValues ? nullptr : node.value.get(), name) + "' is not one";
            ErrorManager::getInstance().semanticError(message, location,
                                                      "Destructure the results of a call that returns several values");
            LOG_ERROR(message);
            end();
            return;
        }
    }

    for (size_t i = 0; i < count; ++i) {
        const std::string& name = node.targets[i];
        const kav::StackElement& value = values[i];
        if (!name.empty()) {
            touchName(name);
            // A name is one slot: the target's old value goes. The values not yet bound still lie
            // above it in the script.
            if (const auto depth = scope->getPos(name, false)) {
                dropSlotAt(*depth, *depth + static_cast<long long>(count - i));
                LOG_DEBUG("Dropped old slot of destructuring target: ", name);
            }
            scope->current.removeBindSymbol(name);
            scope->removeFixed(name);
            branchDivergentValues.erase(name);
            if (!scope->symbolExists(name)) {
                scope->defineSymbol(name, value.getType(), "");
                scope->markSymbolInitialized(name);
                LOG_DEBUG("Implicit declaration via destructure assignment: ", name);
            }
        }
        scope->push(name, value.getType(), value.getData());
        LOG_DEBUG("Assigned value to variable: ", name, " with type: ", value.getType());
    }
    // Each name bound here is a variable to the debugger, reported as a declaration is, where it
    // stands once all of them are bound. Nothing declares its type: it is the value's, and a value of
    // no known type is reported as a variable declared `auto` would be.
    if (debugInfoGenerator) {
        const qel_debug::SourceLocation debugLocation = extractDebugLocation(node, "");
        for (size_t i = 0; i < count; ++i) {
            const std::string& name = node.targets[i];
            if (name.empty()) continue;
            const auto depth = scope->getPos(name, false);
            const bool onStack = depth && *depth >= 0 && *depth <= std::numeric_limits<int32_t>::max();
            // A number pushed as a literal carries the model's own type name; the source calls it int.
            const std::string& held = values[i].getType();
            const std::string type = held.empty() ? "auto" : held == "num" ? "int" : held;
            debugInfoGenerator->onVariableDecl(name, type, debugLocation, onStack,
                                               onStack ? static_cast<int32_t>(*depth) : -1, false);
        }
    }
    LOG_DEBUG("Destructure assignment completed for ", count, " variables");
    end();
}
