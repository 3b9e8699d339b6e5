// Composite assignment. A struct or array value is a row of leaf slots named by paths below the
// variable's name; writing one means writing each leaf (applyLeafFieldAssignment), whether the value
// is a brace list, an array literal, or, for a first binding, another variable whose slots simply
// change their names.

#include <algorithm>
#include <exception>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "bytecode/script/bytecode_helper_fun.h"
#include "bytecode/script/compiler_placeholder.h"
#include "compiler/codegen/ast_to_bytecode_slots.h"
#include "compiler/codegen/ast_to_bytecode_visitor.h"
#include "diagnostics/logger.h"
#include "parser/ast_walk.h"
#include "support/part_paths.h"
#include "support/qel_strings.h"

bool isNestedList(const ExprNode* entry) {
    return nodeAs<BraceExprNode>(entry) != nullptr || nodeAs<ArrayDefNode>(entry) != nullptr;
}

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

// A value of one type given to a slot of another: reported as a type error, and generation ends.
[[noreturn]] void failType(const std::string& message, const SourceLocation& location, const std::string& hint) {
    const std::string words = inSourceWords(message);
    ErrorManager::getInstance().typeError(words, location, hint);
    LOG_ERROR(words);
    throw std::runtime_error(words);
}

// The block's latest new name `oldName`, if any, becomes `newName`.
void renameNewSymbol(kav::Scope& scope, const std::string& oldName, const std::string& newName) {
    auto& fresh = scope.current.newSymbols;
    const auto entry = std::find(fresh.rbegin(), fresh.rend(), oldName);
    if (entry != fresh.rend()) *entry = newName;
}

// The index text a slot name carries for an index known while compiling ("0x51" for 1, as the literal
// or a constant variable leaves it); none for an index known only at run time.
std::optional<std::string> constantIndexText(const ExprNode* index, kav::Scope& scope) {
    if (const auto* literal = nodeAs<LiteralNode>(index)) {
        if (literal->kind != kav::BytecodeType::Number) return std::nullopt;
        try {
            return kav::numberToScriptHex(std::stoll(literal->value, nullptr, 10));
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    if (const auto* name = nodeAs<IdentifierNode>(index)) {
        if (scope.getPos(name->name, false)) return std::nullopt;
        const auto fixed = scope.getFixed(name->name);
        if (fixed && kav::isScript(fixed->getData())) return fixed->getData();
    }
    return std::nullopt;
}

// The slot path a plain access chain with constant indices names ("q", "p.x", "ps[0x51].y"); none
// for anything else.
std::optional<std::string> accessPath(const ExprNode* expression, kav::Scope& scope) {
    if (const auto* identifier = nodeAs<IdentifierNode>(expression)) return identifier->name;
    if (const auto* field = nodeAs<FieldAccessNode>(expression)) {
        const auto object = accessPath(field->object.get(), scope);
        if (object) return *object + "." + field->field;
        return std::nullopt;
    }
    if (const auto* index = nodeAs<IndexAccessNode>(expression)) {
        const auto base = accessPath(index->base.get(), scope);
        const auto text = base ? constantIndexText(index->index.get(), scope) : std::nullopt;
        if (text) return *base + "[" + *text + "]";
    }
    return std::nullopt;
}

// Every slot path the expression reads; each stands for all slots at or below it, so a variable
// passed whole, or an array indexed at run time, reads all of its slots.
void collectReads(ExprNode* expression, kav::Scope& scope, std::vector<std::string>& reads) {
    if (expression == nullptr) return;
    if (const auto path = accessPath(expression, scope)) {
        reads.push_back(*path);
        return;
    }
    ast_walk::forEachChild(*expression, [&](ASTNode& child) {
        collectReads(exprOf(&child), scope, reads);
    });
}

std::vector<ExprNode*> entriesOf(const std::vector<std::unique_ptr<ExprNode>>& list) {
    std::vector<ExprNode*> entries;
    entries.reserve(list.size());
    for (const auto& entry : list) entries.push_back(entry.get());
    return entries;
}

// A brace list or array literal gives `name` its first value or binds it again (`kind` is "struct" or
// "array" in the log line).
void bindComposite(ASTToBytecodeVisitor& visitor, const std::string& name, const AssignNode& node, const char* kind) {
    if (visitor.scope->isSymbolInitialized(name)) {
        // Only a value still on a stack is lost unread; constants and consumed values are not.
        if (visitor.holdsStackValue(name)) visitor.validateRebinding(name, node);
        LOG_DEBUG("Rebinding detected for ", kind, ": ", name);
    } else {
        visitor.scope->markSymbolInitialized(name);
        LOG_DEBUG("First binding for ", kind, ": ", name);
    }
}

}  // namespace

void renameSlotAt(kav::Scope& scope, int64_t depth, const std::string& newName) {
    const std::string old = scope.stacktop(static_cast<int32_t>(depth)).getName();
    scope.renameAtPosition(static_cast<int32_t>(depth), newName);
    renameNewSymbol(scope, old, newName);
}

bool renameDeepestSlot(kav::Scope& scope, const std::string& oldName, const std::string& newName) {
    if (!scope.rename(oldName, newName)) return false;
    renameNewSymbol(scope, oldName, newName);
    return true;
}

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
    const bool pendingPush = classifyEntry(valueName) == ModelEntry::PendingPush;
    const bool resultSlot = classifyEntry(valueName) == ModelEntry::ResultSlot;
    // A leaf cut into pieces takes a whole value: the old pieces go, or a read of a field or element
    // would find one of them instead of the new value.
    if (!scope->getPos(slot, false) && !qel::part_path::isAtOrInside(valueName, slot) &&
        !piecesCutFrom(scope->current, slot).empty()) {
        LOG_DEBUG("Leaf '", slot, "' was cut: its pieces give way to the whole value");
        dropOldValueOf(slot);
    }
    long long t = -1;
    if (const auto depth = scope->getPos(slot, false)) t = *depth;
    long long r = -1;
    if (!pendingPush && !resultSlot) {
        if (const auto depth = scope->getPos(valueName, false)) r = *depth;
    }
    const auto removeOld = [&](long long scriptDepth) {
        dropSlotAt(t, scriptDepth);
        LOG_DEBUG("Removed old stack slot for field: ", slot);
    };
    // A leaf of a helper's parameter that takes a place of its own (a constant, a slot it did not have)
    // no longer stands for its argument's leaf: later reads must find the new value under its name.
    const auto takeOwnName = [&] { scope->current.removeBindSymbol(slot); };

    // Whatever the slot held at compile time gives way to the new value.
    forgetKnownValue(slot);
    if (pendingPush && keepsSlotForBranch(t)) {
        // Inside a branch the constant takes the slot's place on the stack, as a computed value would.
        generator.emit(value.getData());  // held by the model as the slot's entry, just below
        replaceSlotWithTop(t);
        holdConstantInTopSlot(value, true);
        LOG_DEBUG("Field '", slot, "' takes the constant ", value.getData(), " in its place on the stack");
    } else if (pendingPush) {
        if (t >= 0) removeOld(t);
        takeOwnName();
        scope->setFixed(kav::StackElement(slot, value.getType(), value.getData()));
        LOG_DEBUG("Field '", slot, "' stored as constant in fixed area: ", value.getData());
    } else if (resultSlot) {
        // The new value already lies on top of the script stack, above the old one.
        scope->removeFixed(slot);
        if (t >= 0) {
            // The model does not hold the new value: the script drops the old one under it and the
            // slot's own element moves up to stand for the new value, under the name it had: a
            // slot of an enclosing block stays that block's to drop, and a bound slot stays bound.
            replaceSlotWithTop(t);
            const kav::StackElement moved(scope->top().getName(), value.getType(), value.getData());
            scope->current.mainStack->pop();
            scope->current.mainStack->push(moved);
            LOG_DEBUG("Removed old stack slot for field: ", slot);
        } else {
            takeOwnName();
            scope->push(slot, value.getType(), value.getData());
        }
        LOG_DEBUG("Field '", slot, "' claimed placeholder runtime slot.");
    } else if (r >= 0) {
        if (t < 0) {
            scope->removeFixed(slot);
            takeOwnName();
            renameSlotAt(*scope, r, slot);
            claimForBlock(slot);
            LOG_DEBUG("Field '", slot, "' zero-cost renamed from '", valueName, "'.");
        } else if (t == r) {
            LOG_DEBUG("Field '", slot, "' self-assignment (no-op).");
        } else {
            // The value stays where it is; the slot receives a copy.
            copyIntoSlot(t, r);
            LOG_DEBUG("Field '", slot, "' stack-to-stack copy from '", valueName, "'.");
        }
    } else {
        const auto fixed = scope->getFixed(valueName);
        if (!fixed || !kav::isScript(fixed->getData())) {
            // Keeping the old stack value would silently lose the assignment, and naming the variable
            // would let a later value of it show through the slot.
            const auto* statement = stmtOf(&node);
            refuseSetAside(valueName, statement != nullptr ? statementLocation(*statement) : getNodeLocation(node));
            refuseConsumedPiece(valueName, slot,
                                statement != nullptr ? statementLocation(*statement) : getNodeLocation(node));
            failSemantic("cannot assign '" + valueName + "' to '" + slot + "': value not found on the main stack",
                         statement != nullptr ? statementLocation(*statement) : getNodeLocation(node),
                         "Assign a value that is on the main stack or a compile-time constant");
        }
        // A variable's compile-time value is written like the constant it is.
        LOG_DEBUG("Field '", slot, "' assigned the compile-time value of '", valueName, "'.");
        applyLeafFieldAssignment(slot, slotType, kav::StackElement(fixed->getData(), fixed->getType(), fixed->getData()),
                                 node);
        return;
    }

    if (const auto array = qel::type_name::parseFixedArrayType(slotType)) {
        if (array->first == "uint64") registerWholeArrayElement(slot, array->second, 8);
    }
    holdInlineRecordWhole(slot, valueName);
    scope->markSymbolInitialized(slot);
}

void ASTToBytecodeVisitor::holdInlineRecordWhole(const std::string& slot, const std::string& valueName) {
    if (slot == valueName) return;
    // The leaf holds the record's byte string, cut by its fields' sizes where a field is read (a joined
    // value keeps its mark on the slot and is not cut again). A leaf with a record of its own keeps its
    // declared fields; one without (a field of a struct variable declared here) takes the value's.
    if (const auto own = scope->getCompoundTypeInfo(slot)) {
        if (own->splitted) defineRecordNamed(slot, *own, false);
        return;
    }
    if (scope->isCompoundTypeSymbol(valueName)) {
        recordCopyOfInlineRecord(kav::StackElement(valueName, "__compound__", valueName), slot);
    }
}

// ---------------------------------------------------------------------------------------------
// The entries of one list, each into its slot

bool ASTToBytecodeVisitor::listReadsWrittenSlot(const SlotList& slots, const std::vector<ExprNode*>& entries) {
    std::set<std::string> written;
    for (size_t j = 0; j < entries.size(); ++j) {
        std::vector<std::string> reads;
        if (j > 0) collectReads(entries[j], *scope, reads);
        for (const auto& read : reads) {
            // A slot written before, at or below what the entry reads...
            for (auto slot = written.lower_bound(read);
                 slot != written.end() && slot->compare(0, read.size(), read) == 0; ++slot) {
                if (qel::part_path::isAtOrInside(*slot, read)) return true;
            }
            // ...or holding it (a part of a whole-array or record slot).
            for (size_t cut = read.find_first_of(".["); cut != std::string::npos;
                 cut = read.find_first_of(".[", cut + 1)) {
                if (written.count(read.substr(0, cut)) != 0) return true;
            }
        }
        if (j < slots.size()) written.insert(slots[j].first);
    }
    return false;
}

std::optional<kav::StackElement> ASTToBytecodeVisitor::generateEntry(ExprNode* entry) {
    if (entry == nullptr) return std::nullopt;
    entry->accept(*this);
    std::optional<kav::StackElement> value = takeValueOf(*entry);
    // No slot can take a depth that only .Clone() turns into a value.
    if (value) refuseRunTimeElement(value->getName(), *entry);
    return value;
}

void ASTToBytecodeVisitor::placeListEntries(const AssignNode& node, const SlotList& slots,
                                            const std::vector<ExprNode*>& entries,
                                            const std::function<void(size_t)>& missing) {
    if (listReadsWrittenSlot(slots, entries)) {
        assignEntriesTogether(node, slots, entries, missing);
        return;
    }
    // No entry reads what an earlier one wrote: each is placed as soon as it is generated, so a later
    // entry finds its operands where the script has them.
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::optional<kav::StackElement> value = generateEntry(entries[i]);
        if (!value) {
            missing(i);
            return;
        }
        applyLeafFieldAssignment(slots[i].first, slots[i].second, *value, node);
    }
}

// The entries are all generated before any slot is written, so each reads the old values. Then the
// slots take their values together. The slots end up where writing them one by one would leave
// them: a slot on the stack that takes a variable's value keeps its place (the variable keeps its
// own), one that takes a computed value moves to that value on top, one that takes a constant
// leaves the stack, and a slot not on the stack takes over the variable's place. Only the values
// differ: every one is the value from before the list. The script moves the values into that
// layout with as few rolls and copies as it can.
void ASTToBytecodeVisitor::assignEntriesTogether(const AssignNode& node, const SlotList& slots,
                                                 const std::vector<ExprNode*>& entries,
                                                 const std::function<void(size_t)>& missing) {
    LOG_DEBUG("List entries read slots that earlier entries write; all entries are generated first");
    const size_t count = entries.size();
    std::vector<kav::StackElement> values;
    std::vector<bool> onModel(count, false);
    std::vector<std::string> tags(count);
    values.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const std::optional<kav::StackElement> value = generateEntry(entries[i]);
        if (!value) {
            missing(i);
            return;
        }
        // A computed value lies on the script stack and stays on the model, under the later entries'
        // operands; a reference or a pending push exists only in the model. A later entry may leave a
        // value of its own above it (Size keeps its argument), so it goes by a name of its own.
        const std::string name = value->getName();
        if (classifyEntry(name) != ModelEntry::PendingPush &&
            (classifyEntry(name) == ModelEntry::ResultSlot || callLeavesOwnValues(entries[i]))) {
            tags[i] = kav::CompilerPlaceholder().toString();
            scope->push(kav::StackElement(tags[i], value->getType(), value->getData()));
            onModel[i] = true;
        }
        values.push_back(std::move(*value));
    }

    // Positions counted from the bottom of the model; the part from `deepest` up is rearranged.
    const auto stackSize = static_cast<long long>(scope->size());
    const auto fromBottom = [&](long long depth) { return stackSize - 1 - depth; };
    long long deepest = stackSize;
    std::vector<long long> oldAt(count, -1);     // where the slot's old value lies
    std::vector<std::string> keptName(count);    // the name the slot's value goes by on the stack
    std::vector<long long> sourceAt(count, -1);  // where the entry's value lies
    const SourceLocation location = statementLocation(node);
    for (size_t i = 0; i < count; ++i) {
        const std::string& slot = slots[i].first;
        keptName[i] = slot;
        if (const auto depth = scope->getPos(slot, false)) {
            oldAt[i] = fromBottom(*depth);
            // A slot reached through a binding keeps the name it is bound to.
            keptName[i] = scope->stacktop(static_cast<int32_t>(*depth)).getName();
            deepest = std::min(deepest, oldAt[i]);
        }
        const std::string valueName = values[i].getName();
        if (onModel[i]) {
            sourceAt[i] = fromBottom(*scope->getPos(tags[i], false));
            deepest = std::min(deepest, sourceAt[i]);
        } else if (classifyEntry(valueName) != ModelEntry::PendingPush) {
            if (const auto depth = scope->getPos(valueName, false)) {
                sourceAt[i] = fromBottom(*depth);
                deepest = std::min(deepest, sourceAt[i]);
            } else {
                const auto fixed = scope->getFixed(valueName);
                if (!fixed || !kav::isScript(fixed->getData())) {
                    refuseSetAside(valueName, location);
                    refuseConsumedPiece(valueName, slot, location);
                    failSemantic("cannot assign '" + valueName + "' to '" + slot +
                                     "': value not found on the main stack",
                                 location, "Assign a value that is on the main stack or a compile-time constant");
                }
                values[i] = kav::StackElement(fixed->getData(), fixed->getType(), fixed->getData());
            }
        }
    }

    // The layout that writing the slots one by one gives, each place with the value it must hold
    // (`item`: a position from `deepest` before anything moves) and the slot it holds, if any.
    struct Place {
        std::string name;  // empty: an old value no slot keeps
        long long item;
        long long slot;
    };
    std::vector<Place> places;
    for (long long at = deepest; at < stackSize; ++at) {
        places.push_back({scope->stacktop(static_cast<int32_t>(stackSize - 1 - at)).getName(), at - deepest, -1});
    }
    for (size_t i = 0; i < count; ++i) {
        const auto slot = static_cast<long long>(i);
        Place* old = nullptr;
        if (oldAt[i] >= 0) {
            Place& place = places[static_cast<size_t>(oldAt[i] - deepest)];
            if (place.slot < 0 && place.name == keptName[i]) old = &place;
        }
        if (sourceAt[i] < 0) {
            // A constant: the slot leaves the stack.
            if (old != nullptr) old->name.clear();
            continue;
        }
        const long long item = sourceAt[i] - deepest;
        if (onModel[i]) {
            if (old != nullptr) old->name.clear();
            places[static_cast<size_t>(item)] = {keptName[i], item, slot};
        } else if (old != nullptr) {
            old->item = item;
            old->slot = slot;
        } else if (places[static_cast<size_t>(item)].slot < 0) {
            places[static_cast<size_t>(item)] = {keptName[i], item, slot};
        } else {
            places.push_back({keptName[i], item, slot});
        }
    }
    std::vector<Place> layout;
    for (const auto& place : places) {
        if (!place.name.empty()) layout.push_back(place);
    }

    // Which values the block lists as its own, to list the new layout alike: a slot that stays on the
    // stack keeps its old value's standing, any other place takes that of its value.
    auto& table = scope->current;
    const auto items = static_cast<size_t>(stackSize - deepest);
    std::vector<bool> listed(items, false);
    auto& names = table.newSymbols;
    for (size_t item = 0; item < items; ++item) {
        const std::string name = scope->stacktop(static_cast<int32_t>(items - 1 - item)).getName();
        const auto entry = std::find(names.rbegin(), names.rend(), name);
        if (entry == names.rend()) continue;
        listed[item] = true;
        names.erase(std::next(entry).base());
    }

    // The script: old values no place takes are dropped; the longest run of places whose values
    // already lie in that order stays; every other value is rolled up in layout order, or copied when
    // it is needed again.
    std::vector<long long> uses(items, 0);
    for (const auto& place : layout) ++uses[static_cast<size_t>(place.item)];
    struct Cell {
        long long item;
        bool placed;
    };
    std::vector<Cell> cells;
    for (size_t item = 0; item < items; ++item) cells.push_back({static_cast<long long>(item), false});
    const auto depthOf = [&](size_t index) { return static_cast<long long>(cells.size() - 1 - index); };
    for (size_t k = cells.size(); k-- > 0;) {
        if (uses[static_cast<size_t>(cells[k].item)] != 0) continue;
        const long long depth = depthOf(k);
        // Through the raw stack, as the values are about to be renamed below.
        emitDropAt(depth);
        scope->roll(static_cast<int32_t>(depth));
        table.mainStack->pop();
        cells.erase(cells.begin() + static_cast<std::ptrdiff_t>(k));
    }
    size_t kept = 0;
    for (size_t from = 0; kept < layout.size(); ++kept) {
        size_t k = from;
        while (k < cells.size() && (cells[k].placed || cells[k].item != layout[kept].item)) ++k;
        if (k == cells.size()) break;
        cells[k].placed = true;
        from = k + 1;
    }
    for (size_t j = kept; j < layout.size(); ++j) {
        const long long item = layout[j].item;
        bool neededAgain = false;
        for (size_t later = j + 1; later < layout.size(); ++later) neededAgain |= layout[later].item == item;
        size_t loose = cells.size();
        for (size_t k = 0; k < cells.size(); ++k) {
            if (!cells[k].placed && cells[k].item == item) loose = k;
        }
        if (loose < cells.size() && !neededAgain) {
            const long long depth = depthOf(loose);
            rollToTop(depth);
            cells.erase(cells.begin() + static_cast<std::ptrdiff_t>(loose));
        } else {
            size_t copy = cells.size();
            while (copy-- > 0 && cells[copy].item != item) {
            }
            const long long depth = depthOf(copy);
            pickToTop(depth);
        }
        cells.push_back({item, true});
    }
    if (cells.size() != layout.size()) throw std::logic_error("list assignment left values out of place");

    for (size_t j = 0; j < layout.size(); ++j) {
        const Place& place = layout[j];
        scope->renameAtPosition(static_cast<int32_t>(layout.size() - 1 - j), place.name);
        const long long standing = place.slot >= 0 && oldAt[static_cast<size_t>(place.slot)] >= 0
                                       ? oldAt[static_cast<size_t>(place.slot)] - deepest
                                       : place.item;
        if (listed[static_cast<size_t>(standing)]) names.push_back(place.name);
    }

    for (size_t i = 0; i < count; ++i) {
        const std::string& slot = slots[i].first;
        if (sourceAt[i] < 0) {
            table.removeBindSymbol(slot);
            scope->setFixed(kav::StackElement(slot, values[i].getType(), values[i].getData()));
            LOG_DEBUG("Field '", slot, "' stored as constant in fixed area: ", values[i].getData());
        } else {
            forgetKnownValue(slot);
            if (oldAt[i] < 0) table.removeBindSymbol(slot);
            LOG_DEBUG("Field '", slot, "' takes the value of entry ", i, " from before the list");
        }
        if (const auto array = qel::type_name::parseFixedArrayType(slots[i].second)) {
            if (array->first == "uint64") registerWholeArrayElement(slot, array->second, 8);
        }
        scope->markSymbolInitialized(slot);
    }
}

// ---------------------------------------------------------------------------------------------
// p = {e1, e2, ...}

namespace {

// An inline record and an array of eight-byte numbers are one value of their pieces' bytes: a list
// gives no such value, so it is refused in words of what the value is.
[[noreturn]] void refuseBracesForInlineRecord(const std::string& name, const SourceLocation& location) {
    failSemantic("brace initializer is only valid for struct types; '" + name +
                     "' is an inline record, one value of its fields' bytes, which a brace list does not build",
                 location, "Give it a whole inline record of its fields, or write its fields one by one");
}

[[noreturn]] void refuseListForEightByteArray(const std::string& name, const SourceLocation& location) {
    failSemantic("an array literal cannot be assigned to '" + name +
                     "': an array of eight-byte numbers is one value of its elements' bytes, which an array "
                     "literal does not build",
                 location, "Give it a whole array of its type, or write its elements one by one (" + name +
                               "[0] = ...)");
}

bool isEightByteArrayType(const std::string& type) {
    const auto array = qel::type_name::parseFixedArrayType(type);
    return array && array->first == "uint64";
}

}  // namespace

bool ASTToBytecodeVisitor::tryHandleStructBraceAssignment(const AssignNode& node, const std::string& name,
                                                          const BraceExprNode& braces) {
    const SourceLocation location = statementLocation(node);
    // A struct parameter of the helper being inlined has no record of its own until it is given a
    // whole value: its type is the one it is declared with, and its slots are its argument's.
    const std::string parameterType = boundStructParameterType(name);
    if (parameterType.empty() && !scope->symbolExists(name)) {
        failSemantic("cannot assign brace initializer to undefined variable '" + name + "'", location,
                     "Declare the variable before brace assignment");
    }
    std::string type = parameterType;
    const auto& records = scope->current.symbols;
    if (const auto position = records.lastPosition(name); type.empty() && position) {
        type = records[*position].second.element.getType();
    }
    if (type.empty()) {
        failSemantic("variable '" + name + "' has no declared type in symbol table; cannot use brace initializer",
                     location, "Ensure variable is declared with a type");
    }
    if (type == "__compound__" || scope->isCompoundTypeSymbol(name)) refuseBracesForInlineRecord(name, location);
    if (structs.find(type) == structs.end()) {
        failSemantic("brace initializer is only valid for struct types; variable '" + name + "' has type '" + type +
                         "' which is not a defined Struct",
                     location, "Use a variable declared with a Struct type name");
    }
    const SlotList slots = getStructFieldsExpanded(type, name, structs);
    if (slots.empty()) {
        failSemantic("failed to flatten struct '" + type + "' for brace assignment of '" + name + "'", location,
                     "Check struct definition and nested field types");
    }
    const size_t count = slots.size();
    if (braces.elements.size() != count) {
        failSemantic("brace initializer for struct '" + type + "' expects " + std::to_string(count) +
                         " value(s) (flattened fields), got " + std::to_string(braces.elements.size()),
                     location, "Match brace element count to flattened struct fields");
    }
    for (const auto& slot : slots) {
        // A leaf whose record a Delete removed is still a leaf of the struct, and so is every leaf of a
        // parameter, wherever its argument's value went.
        if (parameterType.empty() && !scope->symbolExists(slot.first) && deletedSlots.count(slot.first) == 0) {
            failSemantic(
                "struct field '" + slot.first + "' is not defined; cannot assign brace initializer to '" + name + "'",
                location, "Declare the struct variable or ensure all fields exist");
        }
    }
    refuseNestedLists(braces.elements, name, location);

    // The parameter holds a value of its own from here on, as after `p = u`, with a record for each leaf
    // as a declared struct variable has.
    if (!parameterType.empty()) {
        scope->defineSymbol(name, parameterType, "");
        defineLeafRecords(slots);
    }
    bindComposite(*this, name, node, "struct");
    LOG_DEBUG("Detected struct brace assignment for variable: ", name);

    placeListEntries(node, slots, entriesOf(braces.elements), [&](size_t) {
        failSemantic("not enough elements in brace expression to assign to struct fields", location,
                     "Ensure brace values count matches struct fields");
    });
    LOG_DEBUG("Struct brace assignment completed for: ", name);
    return true;
}

// ---------------------------------------------------------------------------------------------
// a = [e1, e2, ...]

bool ASTToBytecodeVisitor::tryHandleArrayDefAssignment(const AssignNode& node, std::string name,
                                                       ArrayDefNode& arrayDef) {
    const SourceLocation location = statementLocation(node);
    if (isWholeArrayElement(name)) refuseListForEightByteArray(name, location);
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
    if (elements.size() != count) {
        failSemantic("array initialization list size mismatch: expected " + std::to_string(count) + " elements, got " +
                         std::to_string(elements.size()) + " for array '" + name + "'",
                     location, "Initializer list size must match array size");
    }
    LOG_DEBUG("Array definition assignment validated: ", name, " with ", elements.size(), " elements");
    const auto bind = [&] { bindComposite(*this, name, node, "array"); };

    if (structs.find(elementType) == structs.end()) {
        refuseNestedLists(elements, name, location);
        bind();
        SlotList slots;
        for (uint32_t i = 0; i < count; ++i) slots.emplace_back(scope->getArrayElementLabel(name, i), elementType);
        placeListEntries(node, slots, entriesOf(elements), [&](size_t i) {
            failSemantic("not enough initializer values for array " + name + ", expected " + std::to_string(count) +
                             ", got " + std::to_string(i),
                         location, "Ensure all array elements are provided");
        });
        LOG_DEBUG("Array definition assignment completed for: ", name);
        return true;
    }

    // An array of structs: each element a brace list with one entry per leaf slot of the element.
    std::vector<SlotList> elementSlots;
    elementSlots.reserve(count);
    size_t total = 0;
    for (uint32_t i = 0; i < count; ++i) {
        elementSlots.push_back(getStructFieldsExpanded(elementType, elementPath(name, i), structs));
        if (elementSlots.back().empty()) {
            failSemantic("failed to flatten struct '" + elementType + "' for array assignment of '" + name + "'",
                         location, "Check struct definition and nested field types");
        }
        total += elementSlots.back().size();
    }
    LOG_DEBUG("Processing struct array assignment: ", name, ", arraySize=", count, ", totalFields=", total);
    for (uint32_t i = 0; i < count; ++i) {
        const auto* braces = nodeAs<BraceExprNode>(elements[i].get());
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
        refuseNestedLists(braces->elements, name, location);
    }
    bind();

    LOG_DEBUG("Visiting array definition node start.");
    SlotList slots;
    std::vector<ExprNode*> entries;
    for (uint32_t i = 0; i < count; ++i) {
        slots.insert(slots.end(), elementSlots[i].begin(), elementSlots[i].end());
        for (const auto& entry : static_cast<const BraceExprNode&>(*elements[i]).elements) {
            entries.push_back(entry.get());
        }
    }
    placeListEntries(node, slots, entries, [&](size_t taken) {
        failSemantic("not enough values on stack for struct array '" + name + "' (expected " + std::to_string(total) +
                         ", got " + std::to_string(taken) + ")",
                     location, "Ensure all struct fields are provided");
    });
    LOG_DEBUG("Visiting array definition node end.");
    LOG_DEBUG("Array definition assignment completed for: ", name);
    return true;
}

// ---------------------------------------------------------------------------------------------
// A part of a composite: q.p = {a, b}, ps[0] = q, r.a = [c, d]

void ASTToBytecodeVisitor::defineLeafRecords(const SlotList& slots) {
    for (const auto& slot : slots) {
        if (!scope->symbolExists(slot.first)) scope->defineSymbol(slot.first, "", "");
    }
}

SlotList ASTToBytecodeVisitor::compositeSlots(const std::string& type, const std::string& path, bool existing) {
    if (structs.find(type) != structs.end()) return getStructFieldsExpanded(type, path, structs);
    SlotList slots;
    const auto array = qel::type_name::parseFixedArrayType(type);
    // A uint64 array is one whole slot.
    if (!array || array->first == "uint64") return slots;
    const bool structElements = structs.find(array->first) != structs.end();
    const uint64_t leaves = structElements
                                ? saturatingSlotProduct(array->second, structLeafCount(structs, array->first))
                                : array->second;
    ensureRoomForSlots(*scope, leaves, existing);
    for (uint32_t i = 0; i < array->second; ++i) {
        const std::string element = elementPath(path, i);
        if (!structElements) {
            slots.emplace_back(element, array->first);
            continue;
        }
        const SlotList fields = getStructFieldsExpanded(array->first, element, structs);
        slots.insert(slots.end(), fields.begin(), fields.end());
    }
    return slots;
}

namespace {

// The slots that are no piece of a leaf cut apart.
SlotList wholeLeaves(const SlotList& slots, const std::vector<std::pair<std::string, std::string>>& cut) {
    SlotList whole;
    for (const auto& slot : slots) {
        const bool piece = std::any_of(cut.begin(), cut.end(), [&](const auto& leaf) {
            return slot.first.size() > leaf.first.size() && slot.first.compare(0, leaf.first.size(), leaf.first) == 0;
        });
        if (!piece) whole.push_back(slot);
    }
    return whole;
}

// Every leaf of a part must be a slot of its variable (declared, or reached through the binding of
// an inlined parameter, or one whose record a Delete removed): a constant index past the end names none.
// `parameterLeaves` lists the leaves of the inlined struct parameter the part belongs to, if any: each
// is a leaf wherever its argument's value went (read into a name, moved to a helper). Asked only for a
// slot found nowhere else, as the list is as wide as the parameter.
void requireDeclaredSlots(kav::Scope& scope, const std::unordered_set<std::string>& deleted, const SlotList& slots,
                          const std::string& path, const SourceLocation& location,
                          const std::function<std::unordered_set<std::string>()>& parameterLeaves) {
    std::optional<std::unordered_set<std::string>> leaves;
    for (const auto& slot : slots) {
        if (scope.symbolExists(slot.first) || scope.getPos(slot.first, false) || scope.getFixed(slot.first) ||
            deleted.count(slot.first) != 0) {
            continue;
        }
        if (!leaves) leaves = parameterLeaves();
        if (leaves->count(slot.first) == 0) {
            failSemantic("cannot assign to '" + path + "': its slot '" + slot.first + "' is not defined", location,
                         "Check the index against the array's size");
        }
    }
}

}  // namespace

void ASTToBytecodeVisitor::assignListToPart(const AssignNode& node, const kav::StackElement& target) {
    const SourceLocation location = statementLocation(node);
    const std::string path = target.getName();
    const std::string type = target.getType();
    const bool composite = !scope->getPos(path, false) && !scope->isCompoundTypeSymbol(path);

    if (const auto* braces = nodeAs<BraceExprNode>(node.value.get())) {
        if (type == "__compound__" || scope->isCompoundTypeSymbol(path)) refuseBracesForInlineRecord(path, location);
        if (!composite || structs.find(type) == structs.end()) {
            failSemantic("brace initializer is only valid for struct types; variable '" + path + "' has " +
                             (type.empty() ? std::string("a type not known when compiling")
                                           : "type '" + type + "' which is not a defined Struct"),
                         location, "Use a variable declared with a Struct type name");
        }
        const SlotList slots = compositeSlots(type, path);
        if (braces->elements.size() != slots.size()) {
            failSemantic("brace initializer for struct '" + type + "' expects " + std::to_string(slots.size()) +
                             " value(s) (flattened fields), got " + std::to_string(braces->elements.size()),
                         location, "Match brace element count to flattened struct fields");
        }
        requireDeclaredSlots(*scope, deletedSlots, slots, path, location, [&] { return parameterLeavesOf(path); });
        refuseNestedLists(braces->elements, path, location);
        LOG_DEBUG("Brace assignment to the struct part: ", path);
        placeListEntries(node, slots, entriesOf(braces->elements), [&](size_t) {
            failSemantic("not enough elements in brace expression to assign to struct fields", location,
                         "Ensure brace values count matches struct fields");
        });
        return;
    }

    auto& literal = static_cast<ArrayDefNode&>(*node.value);
    const auto array = qel::type_name::parseFixedArrayType(type);
    if (isEightByteArrayType(type) || isWholeArrayElement(path)) refuseListForEightByteArray(path, location);
    if (!composite || !array) {
        failSemantic("cannot assign array definition to non-array variable '" + path + "'", location,
                     "Left-hand side must be an array type");
    }
    const auto& elements = literal.elements;
    if (elements.size() != array->second) {
        failSemantic("array initialization list size mismatch: expected " + std::to_string(array->second) +
                         " elements, got " + std::to_string(elements.size()) + " for array '" + path + "'",
                     location, "Initializer list size must match array size");
    }
    const SlotList slots = compositeSlots(type, path);
    requireDeclaredSlots(*scope, deletedSlots, slots, path, location, [&] { return parameterLeavesOf(path); });
    std::vector<ExprNode*> entries;
    if (structs.find(array->first) == structs.end()) {
        refuseNestedLists(elements, path, location);
        entries = entriesOf(elements);
    } else {
        const size_t perElement = elements.empty() ? 0 : slots.size() / elements.size();
        for (size_t i = 0; i < elements.size(); ++i) {
            const auto* braces = nodeAs<BraceExprNode>(elements[i].get());
            if (braces == nullptr) {
                failSemantic("struct array element [" + std::to_string(i) +
                                 "] must be a brace expression '{...}' matching the struct fields",
                             location, "Each struct array element must use brace initializer");
            }
            if (braces->elements.size() != perElement) {
                failSemantic("struct array element [" + std::to_string(i) + "] has " +
                                 std::to_string(braces->elements.size()) + " value(s) but struct '" + array->first +
                                 "' requires " + std::to_string(perElement) + " flattened field(s)",
                             location, "Match brace element count to flattened struct fields");
            }
            refuseNestedLists(braces->elements, path, location);
            for (const auto& entry : braces->elements) entries.push_back(entry.get());
        }
    }
    LOG_DEBUG("Array literal assignment to the array part: ", path);
    placeListEntries(node, slots, entries, [&](size_t taken) {
        failSemantic("not enough initializer values for array " + path + ", expected " +
                         std::to_string(slots.size()) + ", got " + std::to_string(taken),
                     location, "Ensure all array elements are provided");
    });
}

void ASTToBytecodeVisitor::assignWholeValueToPart(const AssignNode& node, const kav::StackElement& target,
                                                  const kav::StackElement& value) {
    const SourceLocation location = statementLocation(node);
    const std::string path = target.getName();
    const std::string type = target.getType();
    const std::string valueName = value.getName();
    if (classifyEntry(valueName) != ModelEntry::VariableReference ||
        scope->getPos(valueName, false)) {
        failSemantic("cannot assign a single value to '" + path + "' of type '" + type + "'", location,
                     "Assign a variable of the same type, a brace list or an array literal");
    }
    std::string valueType = value.getType();
    if (valueType.empty()) valueType = pathTypeOf(valueName);
    if (!valueType.empty() && valueType != type) {
        failType("cannot assign '" + valueName + "' of type '" + valueType + "' to '" + path + "' of type '" + type +
                     "'",
                 location, "Assign a value of the same type");
    }
    const SlotList slots = compositeSlots(type, path);
    requireDeclaredSlots(*scope, deletedSlots, slots, path, location, [&] { return parameterLeavesOf(path); });
    std::vector<std::pair<std::string, std::string>> cutLeaves;
    const SlotList pieces = cutLeavesApart(valueName, path, slots, cutLeaves);
    requireLeaves(location, node.value.get(), node.target.get(), valueName, path, pieces);
    LOG_DEBUG("Whole value '", valueName, "' assigned to the part '", path, "' leaf by leaf");
    // A cut leaf is copied piece by piece in place of the part's leaf, which is cut the same way.
    for (const auto& [leaf, source] : cutLeaves) {
        dropWholeLeaf(leaf);
        for (const std::string& piece : piecesCutFrom(scope->current, source)) {
            const std::string copy = leaf + piece.substr(source.size());
            if (const auto old = scope->getPos(copy, false)) dropSlotAt(*old, *old);
            forgetKnownValue(copy);
            pickToTop(*scope->getPos(piece, false));
            renameSlotAt(*scope, 0, copy);
            claimForBlock(copy);
            scope->markSymbolInitialized(copy);
        }
        recordCutLeaf(leaf, source);
    }
    // The same leaf of both: the value's slot or constant goes to the part's slot, as a field or an
    // element assigned on its own would.
    const auto copiedByPieces = [&](const std::string& slot) {
        return std::any_of(cutLeaves.begin(), cutLeaves.end(), [&](const auto& cut) { return cut.first == slot; });
    };
    SlotList whole;
    std::vector<kav::StackElement> leaves;
    for (const auto& [slot, slotType] : slots) {
        if (copiedByPieces(slot)) continue;
        whole.emplace_back(slot, slotType);
        const std::string source = valueName + slot.substr(path.size());
        // A leaf holding a constant gives that constant, also where it has a slot (given the same
        // constant on both paths of an if): it moves nothing.
        if (const auto fixed = knownValue(source)) {
            leaves.emplace_back(fixed->getData(), fixed->getType(), fixed->getData());
            continue;
        }
        leaves.emplace_back(source, slotType, source);
    }
    for (size_t i = 0; i < whole.size(); ++i) {
        applyLeafFieldAssignment(whole[i].first, whole[i].second, leaves[i], node);
    }
}

// ---------------------------------------------------------------------------------------------
// best = a: a struct or array variable takes a whole value of its type

bool ASTToBytecodeVisitor::holdsStackValue(const std::string& name) {
    const auto onAStack = [this](const std::string& slot) {
        return scope->getPos(slot, false).has_value() || scope->getPos(slot, true).has_value();
    };
    if (onAStack(name)) return true;
    for (const auto& slot : compositeSlots(pathTypeOf(name), name)) {
        if (onAStack(slot.first)) return true;
    }
    return false;
}

void ASTToBytecodeVisitor::requireLeaves(const SourceLocation& location, const ExprNode* valueNode,
                                         const ExprNode* targetNode, const std::string& value,
                                         const std::string& target, const SlotList& slots) {
    for (const auto& slot : slots) {
        const std::string leaf = value + slot.first.substr(target.size());
        if (scope->getPos(leaf, false)) continue;
        const auto known = knownValue(leaf);
        if (known && kav::isScript(known->getData())) continue;
        // An element picked by an index known only when the script runs has no slots to take.
        if (const auto element = runTimeElementOf(value)) {
            if (element->rest.empty()) {
                failSemantic("cannot assign the struct-array element '" + sourceWordsOf(valueNode, value) +
                                 "' as a whole: its index is known only when the script runs",
                             location, "Use a constant index, or assign its fields one by one with .Clone()");
            }
            failSemantic("cannot assign '" + sourceWordsOf(valueNode, value) +
                             "' as a whole: its struct-array element is chosen by an index known only when the "
                             "script runs",
                         location, "Use a constant index, or assign its fields one by one with .Clone()");
        }
        refuseSetAside(leaf, location);
        failSemantic("cannot assign '" + sourceWordsOf(valueNode, value) + "' to '" +
                         sourceWordsOf(targetNode, target) + "': its part '" + leaf + "' has been consumed",
                     location, "Give the part a value again before the whole is assigned");
    }
}

void ASTToBytecodeVisitor::refuseConsumedPiece(const std::string& value, const std::string& target,
                                               const SourceLocation& location) {
    const std::optional<std::string> piece = consumedPieceOf(value);
    if (!piece) return;
    failSemantic("cannot assign '" + inSourceWords(value) + "' to '" + inSourceWords(target) + "': its part '" +
                     inSourceWords(*piece) + "' has been consumed",
                 location, "Give the part a value again before the whole is assigned");
}

bool ASTToBytecodeVisitor::assignWholeValueToVariable(const AssignNode& node, const std::string& name,
                                                      const kav::StackElement& value) {
    // A variable with a slot of its own (a whole uint64 array, a record not split yet) takes the value
    // as one. A helper's parameter has no record: its type is its caller's value's.
    if (scope->getPos(name, false) || scope->isCompoundTypeSymbol(name)) return false;
    const std::string type = pathTypeOf(name);
    const SlotList slots = compositeSlots(type, name);
    if (slots.empty()) return false;
    const SourceLocation location = statementLocation(node);
    const std::string valueName = value.getName();
    if (valueName == name) return false;
    const std::string shown = sourceWordsOf(node.value.get(), valueName);
    if (classifyEntry(valueName) != ModelEntry::VariableReference || scope->getPos(valueName, false)) {
        failSemantic("cannot assign a single value to '" + name + "' of type '" + type + "'", location,
                     "Assign a variable of the same type, a brace list or an array literal");
    }
    std::string valueType = value.getType();
    if (valueType.empty()) valueType = pathTypeOf(valueName);
    if (valueType != type) {
        failType("cannot assign '" + shown + "' of type '" +
                     (valueType.empty() ? std::string("not known when compiling") : valueType) + "' to '" + name +
                     "' of type '" + type + "'",
                 location, "Assign a value of the same type");
    }
    std::vector<std::pair<std::string, std::string>> cutLeaves;
    const SlotList leaves = cutLeavesApart(valueName, name, slots, cutLeaves);
    requireLeaves(location, node.value.get(), node.target.get(), valueName, name, leaves);

    if (scope->isSymbolInitialized(name)) {
        // As `x = a` for a plain variable: the old value is dropped, nothing is lost unread by mistake.
        LOG_DEBUG("Rebinding detected for variable: ", name);
    } else {
        // A helper's parameter that takes a value of its own keeps its type once no leaf of it
        // stands for its caller's value any more.
        if (!scope->symbolExists(name)) {
            scope->defineSymbol(name, type, "");
            defineLeafRecords(wholeLeaves(leaves, cutLeaves));
        }
        scope->markSymbolInitialized(name);
        LOG_DEBUG("First binding for variable: ", name);
    }
    branchDivergentValues.erase(name);
    for (const auto& cut : cutLeaves) dropWholeLeaf(cut.first);
    moveLeavesInto(name, leaves, valueName, node);
    for (const auto& [leaf, source] : cutLeaves) recordCutLeaf(leaf, source);
    return true;
}

bool ASTToBytecodeVisitor::declareWholeValue(const VarDeclNode& node, const kav::StackElement& value) {
    const std::string& name = node.name;
    const std::string valueName = value.getName();
    // An inline record whose fields were cut out gives its field slots, as a struct does.
    std::optional<kav::CompoundTypeInfo> cutRecord;
    if (scope->isCompoundTypeSymbol(valueName) && scope->isCompoundTypeSplitted(valueName)) {
        cutRecord = scope->getCompoundTypeInfo(valueName);
    }
    if (classifyEntry(valueName) != ModelEntry::VariableReference || scope->getPos(valueName, false) ||
        (scope->isCompoundTypeSymbol(valueName) && !cutRecord)) {
        return false;
    }
    const std::string type = pathTypeOf(valueName);
    SlotList slots = compositeSlots(type, name);
    if (cutRecord) {
        for (const kav::CompoundFieldInfo& field : cutRecord->fields) slots.emplace_back(name + "." + field.name, field.type);
    } else if (const auto array = qel::type_name::parseFixedArrayType(type);
               slots.empty() && array && array->first == "uint64" && !isWholeArrayElement(valueName) &&
               scope->isArraySymbol(valueName)) {
        // A uint64 array cut into its elements gives its element slots.
        for (uint32_t i = 0; i < array->second; ++i) slots.emplace_back(elementPath(name, i), array->first);
    }
    if (slots.empty()) return false;
    std::vector<std::pair<std::string, std::string>> cutLeaves;
    slots = cutLeavesApart(valueName, name, slots, cutLeaves);
    requireLeaves(getNodeLocation(node), node.initializer.get(), nullptr, valueName, name, slots);
    // The variable is a struct or an array of the value's type (its `auto` record gives way), its
    // leaves declared as a declaration without a value declares them.
    if (const auto position = scope->current.symbols.lastPosition(name);
        position && scope->current.symbols[*position].second.element.getType() == "auto") {
        scope->current.removeSymbol(name);
    }
    if (cutRecord) {
        while (scope->symbolExists(name)) scope->current.removeSymbol(name);
        cutRecord->name = name;
        cutRecord->fromParameter = false;
        scope->defineCompoundType(*cutRecord);
    } else if (structs.find(type) != structs.end()) {
        scope->defineSymbol(name, type, "");
    } else if (const auto array = qel::type_name::parseFixedArrayType(type)) {
        scope->defineArray(name, array->first, array->second, true);
    }
    defineLeafRecords(wholeLeaves(slots, cutLeaves));
    scope->markSymbolInitialized(name);
    moveLeavesInto(name, slots, valueName, node);
    for (const auto& [leaf, source] : cutLeaves) recordCutLeaf(leaf, source);
    return true;
}

void ASTToBytecodeVisitor::moveLeavesInto(const std::string& name, const SlotList& slots, const std::string& valueName,
                                          const ASTNode& node) {
    LOG_DEBUG("Whole value '", valueName, "' moves into '", name, "' leaf by leaf");
    // The value is moved, not copied: each of its slots takes the leaf's name, in its own place, and
    // the leaf's old value goes first, nearest the top first. A constant leaf is written as any
    // constant is.
    std::set<std::string> replaced;
    for (const auto& slot : slots) {
        if (scope->getPos(valueName + slot.first.substr(name.size()), false)) replaced.insert(slot.first);
    }
    for (size_t depth = 0; depth < scope->size();) {
        const std::string held = scope->stacktop(static_cast<int32_t>(depth)).getName();
        if (replaced.count(held) == 0) {
            ++depth;
            continue;
        }
        dropSlotAt(static_cast<long long>(depth), static_cast<long long>(depth));
        LOG_DEBUG("Removed old stack slot for field: ", held);
    }
    for (const auto& [slot, slotType] : slots) {
        const std::string source = valueName + slot.substr(name.size());
        branchDivergentValues.erase(slot);
        if (replaced.count(slot) == 0) {
            const auto fixed = knownValue(source);
            const kav::StackElement constant(fixed->getData(), fixed->getType(), fixed->getData());
            applyLeafFieldAssignment(slot, slotType, constant, node);
            continue;
        }
        forgetKnownValue(slot);
        if (const auto old = scope->getPos(slot, false)) {
            // Held under the name of the caller's value it is bound to.
            dropSlotAt(*old, *old);
            LOG_DEBUG("Removed old stack slot for field: ", slot);
        }
        // A slot holding a constant (the same one given on both paths of an if) goes on holding it.
        const auto held = knownValue(source);
        // A helper's parameter bound to its caller's value holds its own value from here on.
        scope->current.removeBindSymbol(slot);
        renameSlotAt(*scope, *scope->getPos(source, false), slot);
        if (held) scope->setFixed(kav::StackElement(slot, held->getType(), held->getData()));
        holdInlineRecordWhole(slot, source);
        claimForBlock(slot);
        if (const auto whole = getWholeArrayInfo(source)) {
            unregisterWholeArrayElement(source);
            registerWholeArrayElement(slot, whole->first, whole->second);
        }
        scope->markSymbolInitialized(slot);
        LOG_DEBUG("Field '", slot, "' takes the slot of '", source, "'");
    }
}

// ---------------------------------------------------------------------------------------------
// z = y, first binding: y's slots, records and registrations become z's, without any script.

bool ASTToBytecodeVisitor::transferCompositeIdentity(const std::string& from, const std::string& to) {
    if (from.empty() || to.empty() || from == to) return false;
    const auto& fresh = scope->current.newSymbols;
    const bool listedBefore = std::find(fresh.begin(), fresh.end(), to) != fresh.end();
    bool transferred = false;
    if (const auto whole = getWholeArrayInfo(from)) {
        unregisterWholeArrayElement(from);
        registerWholeArrayElement(to, whole->first, whole->second);
        LOG_DEBUG("Transferred whole array from ", from, " to ", to);
        transferred = true;
    }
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
    // So does a helper's parameter still bound to its argument: the argument's slot becomes the name's,
    // or nothing would find the value under it.
    if (transferred) {
        if (const auto depth = scope->getPos(from, false)) {
            const bool bound = isBoundHelperParameter(from);
            if (bound || scope->stacktop(static_cast<int32_t>(*depth)).getName() == from) {
                renameSlotAt(*scope, *depth, to);
            }
            if (bound) scope->current.removeBindSymbol(from);
        }
    }
    // A record rename lists `to` among the block's new names even when `to` names no slot (a struct
    // or array whose values lie in its field or element slots); the block's clean-up would look for it.
    if (!listedBefore && !scope->getPos(to, false) && !scope->getPos(to, true)) {
        auto& names = scope->current.newSymbols;
        names.erase(std::remove(names.begin(), names.end(), to), names.end());
    }

    // Struct slots lie below "from.", the slots of array elements (and their struct fields) below
    // "from[": both move with the value, and so do the constants its parts hold (the source's stay
    // readable too: a constant moves nothing).
    std::vector<kav::StackElement> constants;
    if (transferred && scope->current.fixedStack) {
        const kav::OpStack& fixed = *scope->current.fixedStack;
        for (size_t depth = 0; depth < fixed.size(); ++depth) {
            const kav::StackElement& entry = fixed.at(depth);
            const std::string name = entry.getName();
            if (name.size() <= from.size() || name.compare(0, from.size(), from) != 0) continue;
            if (name[from.size()] != '.' && name[from.size()] != '[') continue;
            if (!kav::isScript(entry.getData()) || knownValue(name) == std::nullopt) continue;
            constants.emplace_back(to + name.substr(from.size()), entry.getType(), entry.getData());
        }
    }
    for (const char* separator : {".", "["}) {
        const std::string oldPrefix = from + separator;
        const std::string newPrefix = to + separator;
        scope->renameEntriesByPrefix(oldPrefix, newPrefix);
        std::vector<std::pair<std::string, std::pair<unsigned, unsigned>>> moved;
        for (auto entry = wholeArrayElements.lower_bound(oldPrefix);
             entry != wholeArrayElements.end() && entry->first.compare(0, oldPrefix.size(), oldPrefix) == 0;) {
            moved.emplace_back(newPrefix + entry->first.substr(oldPrefix.size()), entry->second);
            entry = wholeArrayElements.erase(entry);
        }
        for (const auto& [newName, numbers] : moved) {
            if (wholeArrayElements.emplace(newName, numbers).second) {
                LOG_DEBUG("Transferred whole-array field registration to ", newName);
            }
        }
    }
    for (const kav::StackElement& constant : constants) scope->setFixed(constant);
    return transferred;
}
