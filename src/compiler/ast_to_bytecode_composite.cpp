// Composite assignment. A struct or array value is a row of leaf slots named by paths below the
// variable's name; writing one means writing each leaf (applyLeafFieldAssignment), whether the value
// is a brace list, an array literal, or, for a first binding, another variable whose slots simply
// change their names.

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bytecode/bytecode_helper_fun.h"
#include "bytecode/compiler_placeholder.h"
#include "compiler/ast_to_bytecode_slots.h"
#include "compiler/ast_to_bytecode_visitor.h"
#include "diagnostics/logger.h"
#include "qel_strings.h"

// True for the two list forms: a brace list or an array literal. Either would need a row of slots
// of its own rather than one slot.
bool isNestedList(const ExprNode* entry) {
    return dynamic_cast<const BraceExprNode*>(entry) != nullptr || dynamic_cast<const ArrayDefNode*>(entry) != nullptr;
}

// Callers here run this before binding the name or generating any entry. The first nested entry
// found, as in {1, {2, 3}}, is refused at the statement's location.
void refuseNestedLists(const std::vector<std::unique_ptr<ExprNode>>& entries, const std::string& name,
                       const SourceLocation& location) {
    for (const auto& entry : entries) {
        if (isNestedList(entry.get())) {
            failSemantic("a nested brace list or array literal cannot be assigned to one slot of '" + name + "'",
                         location, "Write nested struct fields and array elements out flat, in slot order");
        }
    }
}

namespace {

// The block's latest new name `oldName`, if any, becomes `newName`.
void renameNewSymbol(kav::Scope& scope, const std::string& oldName, const std::string& newName) {
    // The block's list of names it has introduced, which its clean-up later looks for.
    auto& fresh = scope.current.newSymbols;
    // Searched from the back so only the latest listing is renamed. If the old name is absent
    // nothing changes.
    const auto entry = std::find(fresh.rbegin(), fresh.rend(), oldName);
    if (entry != fresh.rend()) *entry = newName;
}

// A brace list or array literal gives `name` its first value or binds it again (`kind` is "struct" or
// "array" in the log line).
void bindComposite(ASTToBytecodeVisitor& visitor, const std::string& name, const AssignNode& node, const char* kind) {
    // An already initialized name is a rebinding, judged by validateRebinding. Otherwise the name
    // is marked initialized before any entry is generated.
    if (visitor.scope->isSymbolInitialized(name)) {
        visitor.validateRebinding(name, node);
        LOG_DEBUG("Rebinding detected for ", kind, ": ", name);
    } else {
        visitor.scope->markSymbolInitialized(name);
        LOG_DEBUG("First binding for ", kind, ": ", name);
    }
}

}  // namespace

// Renames the slot `depth` places below the top, and its latest new-name listing, so the block's
// clean-up looks for the new name.
void renameSlotAt(kav::Scope& scope, int64_t depth, const std::string& newName) {
    // The old name must be read before renameAtPosition replaces it.
    const std::string old = scope.stacktop(static_cast<int32_t>(depth)).getName();
    scope.renameAtPosition(static_cast<int32_t>(depth), newName);
    renameNewSymbol(scope, old, newName);
}

// Returns false when scope.rename finds no slot, and then leaves the new-name list untouched.
bool renameDeepestSlot(kav::Scope& scope, const std::string& oldName, const std::string& newName) {
    if (!scope.rename(oldName, newName)) return false;
    renameNewSymbol(scope, oldName, newName);
    return true;
}

// modelDepth is the slot's depth in the scope's model and scriptDepth its depth on the script's
// stack. They differ by one when a new value already sits above the slot in the script but not yet
// in the model.
void ASTToBytecodeVisitor::dropSlotAt(long long modelDepth, long long scriptDepth) {
    // Roll and pop through the scope, which keeps the block's list of new names in step; erasing the
    // slot in place would leave its name there for the block's clean-up to look for.
    if (modelDepth > 0) scope->roll(static_cast<int32_t>(modelDepth));
    scope->pop();
    emitDropAt(scriptDepth);
}

// ---------------------------------------------------------------------------------------------
// One leaf

void ASTToBytecodeVisitor::applyLeafFieldAssignment(const std::string& slot, const std::string& slotType,
                                                    const kav::StackElement& value, const ASTNode& node) {
    const std::string valueName = value.getName();
    if (slotType == "__compound__") {
        LOG_DEBUG("Compound field '", slot, "' is assigned as a whole-slot value from '", valueName, "'");
    }
    // The value comes from one of four sources: a script still to be pushed, a placeholder for a
    // result already on the script stack, a named stack slot, or a name held only in the fixed
    // area.
    const bool pendingPush = kav::isScript(valueName);
    const bool resultSlot = !pendingPush && kav::CompilerPlaceholder::isPlaceholder(valueName);
    // t is the slot's current stack depth and r the value's, each -1 when there is no stack slot.
    // r is looked up only for a named value.
    long long t = -1;
    if (const auto depth = scope->getPos(slot, false)) t = *depth;
    long long r = -1;
    if (!pendingPush && !resultSlot) {
        if (const auto depth = scope->getPos(valueName, false)) r = *depth;
    }
    // Drops the slot's old value. The caller passes t, or t + 1 when a new value already lies
    // above it.
    const auto removeOld = [&](long long scriptDepth) {
        dropSlotAt(t, scriptDepth);
        LOG_DEBUG("Removed old stack slot for field: ", slot);
    };

    // A constant not yet emitted: any old stack value is dropped and the slot keeps the constant
    // in the fixed area, so no script is emitted for the value.
    if (pendingPush) {
        if (t >= 0) removeOld(t);
        scope->setFixed(kav::StackElement(slot, value.getType(), value.getData()));
        LOG_DEBUG("Field '", slot, "' stored as constant in fixed area: ", value.getData());
    } else if (resultSlot) {
        // The new value already lies on top of the script stack, above the old one.
        if (t >= 0) removeOld(t + 1);
        // Clearing the fixed entry leaves the slot with only its stack form.
        scope->removeFixed(slot);
        scope->push(slot, value.getType(), value.getData());
        LOG_DEBUG("Field '", slot, "' claimed placeholder runtime slot.");
    } else if (r >= 0) {
        // The slot has no stack value yet, so the value's own slot takes the slot's name and no
        // script is emitted.
        if (t < 0) {
            scope->removeFixed(slot);
            renameSlotAt(*scope, r, slot);
            LOG_DEBUG("Field '", slot, "' zero-cost renamed from '", valueName, "'.");
        } else if (t == r) {
            LOG_DEBUG("Field '", slot, "' self-assignment (no-op).");
        } else {
            // The value stays where it is; the slot's place receives a copy.
            emitCopyOver(t, r);
            LOG_DEBUG("Field '", slot, "' stack-to-stack copy from '", valueName, "'.");
        }
    } else if (t >= 0) {
        // The slot is on the stack but the value is not. Only a fixed-area value holding script
        // can be pushed; anything else is refused.
        const auto fixed = scope->getFixed(valueName);
        if (!fixed || !kav::isScript(fixed->getData())) {
            // Keeping the old stack value would silently lose the assignment.
            const auto* statement = dynamic_cast<const StmtNode*>(&node);
            failSemantic("cannot assign '" + valueName + "' to '" + slot + "': value not found on the main stack",
                         statement != nullptr ? statementLocation(*statement) : getNodeLocation(node),
                         "Assign a value that is on the main stack or a compile-time constant");
        }
        // The push puts the value above the old one, which is why the old value is then dropped at
        // t + 1.
        generator.emit(fixed->getData());
        removeOld(t + 1);
        // The pushed value is recorded under the slot's name with the fixed value's type and
        // script.
        scope->push(slot, fixed->getType(), fixed->getData());
        LOG_DEBUG("Field '", slot, "' assigned from fixed-area var '", valueName, "'.");
    } else {
        // Neither the slot nor the value is on the stack, so the slot is kept in the fixed area
        // under its own name.
        scope->setFixed(kav::StackElement(slot, value.getType(), value.getData()));
        LOG_DEBUG("Field '", slot, "' both not on stack, setFixed.");
    }

    // A slot whose type parses as a fixed uint64 array is registered as a whole array with the
    // length from its type. Other element types are not registered here.
    if (const auto array = qel::type_name::parseFixedArrayType(slotType)) {
        if (array->first == "uint64") registerWholeArrayElement(slot, array->second, 8);
    }
    // Reached after each of the five cases, including the self-assignment that emits nothing.
    scope->markSymbolInitialized(slot);
}

// ---------------------------------------------------------------------------------------------
// p = {e1, e2, ...}

bool ASTToBytecodeVisitor::tryHandleStructBraceAssignment(const AssignNode& node, const std::string& name,
                                                          const BraceExprNode& braces) {
    // The checks below run before anything is bound or generated: the name exists, it has a type,
    // the type is a defined struct, the entry count matches, every leaf slot exists, and no entry
    // is nested.
    const SourceLocation location = statementLocation(node);
    if (!scope->symbolExists(name)) {
        failSemantic("cannot assign brace initializer to undefined variable '" + name + "'", location,
                     "Declare the variable before brace assignment");
    }
    std::string type;
    const auto& records = scope->current.symbols;
    // The type comes from the name's last record in the current symbol list. With no record the
    // type stays empty and is refused next.
    if (const auto position = records.lastPosition(name)) type = records[*position].second.element.getType();
    if (type.empty()) {
        failSemantic("variable '" + name + "' has no declared type in symbol table; cannot use brace initializer",
                     location, "Ensure variable is declared with a type");
    }
    if (structs.find(type) == structs.end()) {
        failSemantic("brace initializer is only valid for struct types; variable '" + name + "' has type '" + type +
                         "' which is not a defined Struct",
                     location, "Use a variable declared with a Struct type name");
    }
    // Nested struct fields are flattened into leaves. A struct with fields a and b, where b is
    // itself a two-field struct, gives three slots and so needs three entries.
    const SlotList slots = getStructFieldsExpanded(type, name, structs);
    if (slots.empty()) {
        failSemantic("failed to flatten struct '" + type + "' for brace assignment of '" + name + "'", location,
                     "Check struct definition and nested field types");
    }
    const size_t count = slots.size();
    // The entry count is compared with the flattened count, not the number of top-level fields.
    if (braces.elements.size() != count) {
        failSemantic("brace initializer for struct '" + type + "' expects " + std::to_string(count) +
                         " value(s) (flattened fields), got " + std::to_string(braces.elements.size()),
                     location, "Match brace element count to flattened struct fields");
    }
    // Each leaf slot must already be known to the scope, as a declaration of the struct variable
    // provides.
    for (const auto& slot : slots) {
        if (!scope->symbolExists(slot.first)) {
            failSemantic(
                "struct field '" + slot.first + "' is not defined; cannot assign brace initializer to '" + name + "'",
                location, "Declare the struct variable or ensure all fields exist");
        }
    }
    refuseNestedLists(braces.elements, name, location);

    // Binding happens only after all checks pass, and before the first entry is generated.
    bindComposite(*this, name, node, "struct");
    LOG_DEBUG("Detected struct brace assignment for variable: ", name);

    // Each entry is placed as soon as it is generated, so a later entry finds its operands where
    // the script has them.
    generateEntriesInPlace(braces.elements, [&](size_t i, std::optional<kav::StackElement> value) {
        // An entry that yields no value is refused. The count check above has already matched the
        // list's length.
        if (!value) {
            failSemantic("not enough elements in brace expression to assign to struct fields", location,
                         "Ensure brace values count matches struct fields");
        }
        // slots[i] pairs the i-th leaf's name with its type, so entries are written in flattened
        // field order.
        applyLeafFieldAssignment(slots[i].first, slots[i].second, *value, node);
        return true;
    });
    LOG_DEBUG("Struct brace assignment completed for: ", name);
    return true;
}

// ---------------------------------------------------------------------------------------------
// a = [e1, e2, ...]

bool ASTToBytecodeVisitor::tryHandleArrayDefAssignment(const AssignNode& node, std::string name,
                                                       ArrayDefNode& arrayDef) {
    const SourceLocation location = statementLocation(node);
    // A uint64[] stored as one whole element is refused before the array checks, since it has no
    // per-element slots to write.
    if (isWholeArrayElement(name)) {
        failSemantic(
            "whole array variable '" + name +
                "' (uint64[]) cannot be reassigned with an array literal '{...}'; assign element by element via '" +
                name + "[i] = ...' or replace the whole value with a byte-string expression",
            location,
            "uint64[] is stored as a single whole stack element; array-def syntax expects per-element replacement "
            "which is not supported for this layout");
    }
    // Undeclared and non-array names are told apart only to give each its own message.
    if (!scope->isArraySymbol(name)) {
        if (scope->symbolExists(name)) {
            failSemantic("cannot assign array definition to non-array variable '" + name + "'", location,
                         "Left-hand side must be an array type");
        }
        failSemantic("cannot assign array definition to undefined variable '" + name + "'", location,
                     "Variable must be declared as array type first");
    }
    const auto info = scope->getArrayInfo(name);
    if (!info) {
        failSemantic("failed to get array information for variable '" + name + "'", location,
                     "Array variable information is missing");
    }
    const std::string elementType = info->elementType;
    const uint32_t count = info->size;
    const auto& elements = arrayDef.elements;
    // The entry count must equal the declared size, so an array of size 3 given two entries is
    // refused.
    if (elements.size() != count) {
        failSemantic("array initialization list size mismatch: expected " + std::to_string(count) + " elements, got " +
                         std::to_string(elements.size()) + " for array '" + name + "'",
                     location, "Initializer list size must match array size");
    }
    LOG_DEBUG("Array definition assignment validated: ", name, " with ", elements.size(), " elements");
    // Deferred so that each path binds only after its own checks have passed.
    const auto bind = [&] { bindComposite(*this, name, node, "array"); };

    // When the element type is not a struct, there is one leaf per element, named by
    // getArrayElementLabel.
    if (structs.find(elementType) == structs.end()) {
        refuseNestedLists(elements, name, location);
        bind();
        generateEntriesInPlace(elements, [&](size_t i, std::optional<kav::StackElement> value) {
            if (!value) {
                // i is the index of the entry that yielded nothing, so it is also the count of
                // values already placed.
                failSemantic("not enough initializer values for array " + name + ", expected " + std::to_string(count) +
                                 ", got " + std::to_string(i),
                             location, "Ensure all array elements are provided");
            }
            applyLeafFieldAssignment(scope->getArrayElementLabel(name, static_cast<uint32_t>(i)), elementType, *value,
                                     node);
            return true;
        });
        LOG_DEBUG("Array definition assignment completed for: ", name);
        return true;
    }

    // An array of structs: each element a brace list with one entry per leaf slot of the element.
    std::vector<SlotList> elementSlots;
    elementSlots.reserve(count);
    size_t total = 0;
    // All elements' slot lists are built and all elements checked before bind(), so a bad element
    // is refused before any binding or script.
    for (uint32_t i = 0; i < count; ++i) {
        // Each element's leaves are flattened below its own path from elementPath, so element 0
        // and element 1 get distinct slots.
        elementSlots.push_back(getStructFieldsExpanded(elementType, elementPath(name, i), structs));
        if (elementSlots.back().empty()) {
            failSemantic("failed to flatten struct '" + elementType + "' for array assignment of '" + name + "'",
                         location, "Check struct definition and nested field types");
        }
        // total is used only in the log line and the shortage message.
        total += elementSlots.back().size();
    }
    LOG_DEBUG("Processing struct array assignment: ", name, ", arraySize=", count, ", totalFields=", total);
    for (uint32_t i = 0; i < count; ++i) {
        // Each element must itself be a brace list. An array literal or a plain value in that
        // position is refused.
        const auto* braces = dynamic_cast<const BraceExprNode*>(elements[i].get());
        if (braces == nullptr) {
            failSemantic("struct array element [" + std::to_string(i) +
                             "] must be a brace expression '{...}' matching the struct fields",
                         location, "Each struct array element must use brace initializer");
        }
        const size_t perElement = elementSlots[i].size();
        if (braces->elements.size() != perElement) {
            failSemantic("struct array element [" + std::to_string(i) + "] has " +
                             std::to_string(braces->elements.size()) + " value(s) but struct '" + elementType +
                             "' requires " + std::to_string(perElement) + " flattened field(s)",
                         location, "Match brace element count to flattened struct fields");
        }
        for (const auto& slot : elementSlots[i]) {
            if (!scope->symbolExists(slot.first)) {
                failSemantic("struct array field '" + slot.first +
                                 "' is not defined; cannot assign array literal to '" + name + "'",
                             location, "Declare the struct array or ensure all fields exist");
            }
        }
        // Nested lists inside an element are refused, so a struct element is written out flat.
        refuseNestedLists(braces->elements, name, location);
    }
    bind();

    LOG_DEBUG("Visiting array definition node start.");
    // Counts leaves placed across all elements for the message. Two elements of three leaves that
    // fail at the second element's first leaf report expected 6, got 3.
    size_t taken = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const SlotList& slots = elementSlots[i];
        // The static_cast relies on every element having passed the dynamic_cast check above.
        generateEntriesInPlace(static_cast<const BraceExprNode&>(*elements[i]).elements,
                               [&](size_t j, std::optional<kav::StackElement> value) {
                                   if (!value) {
                                       failSemantic("not enough values on stack for struct array '" + name +
                                                        "' (expected " + std::to_string(total) + ", got " +
                                                        std::to_string(taken) + ")",
                                                    location, "Ensure all struct fields are provided");
                                   }
                                   ++taken;
                                   // j indexes within this element's own slot list, so leaves are
                                   // written element by element in slot order.
                                   applyLeafFieldAssignment(slots[j].first, slots[j].second, *value, node);
                                   return true;
                               });
    }
    LOG_DEBUG("Visiting array definition node end.");
    LOG_DEBUG("Array definition assignment completed for: ", name);
    return true;
}

// ---------------------------------------------------------------------------------------------
// z = y, first binding: y's slots, records and registrations become z's, without any script.

bool ASTToBytecodeVisitor::transferCompositeIdentity(const std::string& from, const std::string& to) {
    // Empty names and a transfer to itself return false and change nothing.
    if (from.empty() || to.empty() || from == to) return false;
    const auto& fresh = scope->current.newSymbols;
    // Records, before any rename can add it, whether `to` was already among the block's new names.
    const bool listedBefore = std::find(fresh.begin(), fresh.end(), to) != fresh.end();
    bool transferred = false;
    // A whole-array registration moves to the new name with the same numbers.
    if (const auto whole = getWholeArrayInfo(from)) {
        unregisterWholeArrayElement(from);
        registerWholeArrayElement(to, whole->first, whole->second);
        LOG_DEBUG("Transferred whole array from ", from, " to ", to);
        transferred = true;
    }
    // The array, compound and bare records are each moved if present. Several can apply to one
    // name, and any success makes the result true.
    if (scope->isArraySymbol(from) && scope->renameArraySymbol(from, to)) {
        LOG_DEBUG("Transferred array symbol from ", from, " to ", to);
        transferred = true;
    }
    if (scope->isCompoundTypeSymbol(from) && scope->renameCompoundSymbol(from, to)) {
        LOG_DEBUG("Transferred compound type from ", from, " to ", to);
        transferred = true;
    }
    if (scope->symbolExists(from) && scope->renameSymbolEntry(from, to)) {
        LOG_DEBUG("Transferred bare symbol entry from ", from, " to ", to);
        transferred = true;
    }
    // A value held under the name itself but without a record of its own (a whole array declared
    // with a value) moves along with its registration.
    if (transferred) {
        if (const auto depth = scope->getPos(from, false)) {
            // Only a slot named exactly `from` is renamed. A slot found under another name is left
            // as it is.
            if (scope->stacktop(static_cast<int32_t>(*depth)).getName() == from) renameSlotAt(*scope, *depth, to);
        }
    }
    // A record rename lists `to` among the block's new names even when `to` names no slot (a struct
    // or array whose values lie in its field or element slots); the block's clean-up would look for it.
    if (!listedBefore && !scope->getPos(to, false) && !scope->getPos(to, true)) {
        auto& names = scope->current.newSymbols;
        names.erase(std::remove(names.begin(), names.end(), to), names.end());
    }

    // Struct slots lie below "from.", the slots of array elements (and their struct fields) below
    // "from[": both move with the value.
    for (const char* separator : {".", "["}) {
        const std::string oldPrefix = from + separator;
        const std::string newPrefix = to + separator;
        // Scope entries under the prefix are renamed first, for example "y." entries to "z."
        // entries.
        scope->renameEntriesByPrefix(oldPrefix, newPrefix);
        std::vector<std::pair<std::string, std::pair<unsigned, unsigned>>> moved;
        // wholeArrayElements is ordered, so every key starting with oldPrefix lies in one run from
        // lower_bound. Each key in the run is collected and erased.
        for (auto entry = wholeArrayElements.lower_bound(oldPrefix);
             entry != wholeArrayElements.end() && entry->first.compare(0, oldPrefix.size(), oldPrefix) == 0;) {
            moved.emplace_back(newPrefix + entry->first.substr(oldPrefix.size()), entry->second);
            entry = wholeArrayElements.erase(entry);
        }
        // Reinsertion comes after the scan so new keys cannot land inside the run being walked.
        // emplace leaves any registration already under the new key in place.
        for (const auto& [newName, numbers] : moved) {
            if (wholeArrayElements.emplace(newName, numbers).second) {
                LOG_DEBUG("Transferred whole-array field registration to ", newName);
            }
        }
    }
    // True when any of the four records moved. The prefix renames above run either way.
    return transferred;
}
