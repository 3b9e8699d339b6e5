// The whole-array element registry: a uint64[N] value lives on the stack as one byte string of 8·N
// bytes until one of its elements is read by index; then it is cut into N element slots for good.
// An inline record lives the same way until one of its fields is read.

#include <string>
#include <vector>

#include "bytecode/script/bytecode_helper_fun.h"
#include "bytecode/script/compiler_placeholder.h"
#include "compiler/codegen/ast_to_bytecode_slots.h"
#include "compiler/codegen/ast_to_bytecode_visitor.h"
#include "diagnostics/logger.h"
#include "support/qel_strings.h"

bool ASTToBytecodeVisitor::isWholeArrayElement(const std::string& name) const {
    return wholeArrayElements.find(name) != wholeArrayElements.end();
}

std::optional<std::pair<unsigned, unsigned>> ASTToBytecodeVisitor::getWholeArrayInfo(const std::string& name) const {
    const auto entry = wholeArrayElements.find(name);
    if (entry == wholeArrayElements.end()) return std::nullopt;
    return entry->second;
}

void ASTToBytecodeVisitor::registerWholeArrayElement(const std::string& name, unsigned count,
                                                     unsigned elementByteSize) {
    LOG_DEBUG("Registering whole array element: ", name, " (size=", count, ", elementByteSize=", elementByteSize, ")");
    wholeArrayElements[name] = {count, elementByteSize};
}

void ASTToBytecodeVisitor::unregisterWholeArrayElement(const std::string& name) {
    LOG_DEBUG("Removed whole array element: ", name);
    wholeArrayElements.erase(name);
}

void ASTToBytecodeVisitor::takeOverHeldWhole(const std::string& from, const std::string& held, const std::string& to) {
    if (from == to) return;
    if (const auto whole = getWholeArrayInfo(from)) {
        unregisterWholeArrayElement(from);
        unregisterWholeArrayElement(held);
        registerWholeArrayElement(to, whole->first, whole->second);
        LOG_DEBUG("'", to, "' holds the whole array of '", from, "'");
    }
    // An inline record not cut yet: its byte string is now the new name's, and so are its fields.
    if (scope->isCompoundTypeSymbol(from) && !scope->isCompoundTypeSplitted(from)) {
        kav::CompoundTypeInfo record = *scope->getCompoundTypeInfo(from);
        record.fromParameter = false;
        defineRecordNamed(to, record, false);
        LOG_DEBUG("'", to, "' holds the inline record of '", from, "'");
    }
}

void ASTToBytecodeVisitor::splitWholeArrayElement(const std::string& name) {
    LOG_DEBUG("Splitting whole array element: ", name);
    const auto info = getWholeArrayInfo(name);
    if (!info) {
        LOG_ERROR("Cannot split non-whole array element: ", name);
        return;
    }
    const unsigned count = info->first;

    // A part of a helper's parameter names its argument's slot, whose record goes with the cut.
    kav::StackElement slot(name, "", name);
    const auto depth = scope->getPos(slot, false);
    const std::string held = slot.getName();
    if (!depth) {
        LOG_ERROR("Array element not found in stack: ", name);
        return;
    }
    if (*depth == 0) {
        LOG_DEBUG("Array at position 0, no move needed");
    } else {
        if (*depth > 2) LOG_DEBUG("Moving array to stack top from position ", *depth);
        rollToTop(*depth);
    }
    if (scope->empty()) {
        LOG_ERROR("Failed to pop element from stack: ", name);
        return;
    }

    if (!scope->defineArray(name, "uint64", count, true)) {
        if (scope->isArraySymbol(name)) {
            LOG_DEBUG("defineArray skipped (symbol exists). Proceeding with element label sync");
        } else {
            // A parameter or a struct slot held the name as a plain record; from now on it is an
            // array, or index access would not find it.
            while (scope->symbolExists(name) && !scope->isArraySymbol(name)) scope->current.removeSymbol(name);
            scope->defineArray(name, "uint64", count, true);
            LOG_DEBUG("Replaced the plain record of '", name, "' by an array record");
        }
    }
    std::vector<kav::StackElement> elements;
    for (unsigned i = 0; i < count; ++i) {
        const std::string label = scope->getArrayElementLabel(name, i);
        elements.emplace_back(label, "uint64", kCutPieceData);
    }
    if (count <= 1) {
        // Nothing to cut: the array's entry gives way to its element's, if it has one.
        scope->pop();
        if (count == 1) scope->push(elements.front());
    }
    // Each split leaves the first 8 bytes under the rest: element 0 ends deepest, the last on top.
    const std::string rest = name + "~rest";
    const std::string eight = "0x58";
    for (unsigned i = 1; i < count; ++i) {
        applyOpcode(kav::BytOpcode::OP_8, 0, {kav::StackElement(eight, "int", eight)});
        applyOpcode(kav::BytOpcode::OP_SPLIT, 2,
                    {elements[i - 1], i + 1 == count ? elements.back() : kav::StackElement(rest, "", rest)});
    }
    unregisterWholeArrayElement(name);
    if (held != name) unregisterWholeArrayElement(held);
    LOG_DEBUG("Array element splitting completed: ", name);
}

std::vector<std::string> ASTToBytecodeVisitor::cutPiecesOnStack(const std::string& name) {
    if (name.empty() || scope->getPos(name, false)) return {};
    if (!scope->isCompoundTypeSymbol(name) && isWholeArrayElement(name)) return {};  // whole, and moved away
    std::vector<std::string> pieces = piecesCutFrom(scope->current, name);
    for (const std::string& piece : pieces) {
        if (!scope->getPos(piece, false) && !constantPiece(piece)) return {};
    }
    return pieces;
}

std::optional<kav::StackElement> ASTToBytecodeVisitor::constantPiece(const std::string& piece) const {
    if (scope->getPos(piece, false)) return std::nullopt;
    return knownValue(piece);
}

void ASTToBytecodeVisitor::bringPieceUp(const std::string& piece, const std::string& type) {
    if (const auto depth = scope->getPos(piece, false)) {
        rollToTop(*depth);
        return;
    }
    // A piece given a constant has no slot: its constant is pushed where the piece is needed.
    const std::optional<kav::StackElement> constant = knownValue(piece);
    pushValue(constant->getData(), kav::StackElement(piece, type, piece));
}

bool ASTToBytecodeVisitor::joinCutValue(const std::string& name) {
    const std::vector<std::string> pieces = cutPiecesOnStack(name);
    if (pieces.empty()) return false;
    const bool record = scope->isCompoundTypeSymbol(name);
    LOG_DEBUG("Cut value '", name, "' used whole: its pieces are joined again");
    const std::string type = record ? "__compound__" : "uint64[" + std::to_string(pieces.size()) + "]";
    const auto joinedName = [&](size_t joins) { return joins + 1 == pieces.size() ? name : name + "~joined"; };
    // The pieces on the stack lie in order on top (constants between them have no slot)?
    std::vector<std::string> constants;
    size_t onStack = 0;
    for (const std::string& piece : pieces) {
        if (scope->getPos(piece, false)) {
            ++onStack;
        } else {
            constants.push_back(piece);
        }
    }
    // With no piece on the stack, the constants are simply pushed in order.
    bool inOrderOnTop = onStack > 0;
    for (size_t i = 0, seen = 0; i < pieces.size() && inOrderOnTop; ++i) {
        const auto depth = scope->getPos(pieces[i], false);
        if (!depth) continue;
        inOrderOnTop = *depth == static_cast<int64_t>(onStack - 1 - seen);
        ++seen;
    }
    if (inOrderOnTop) {
        // Joined where they lie, from the last piece down: each piece is put in front of what lies on
        // top, a constant pushed and swapped under it first.
        for (size_t i = pieces.size(), joins = 0; i-- > 0;) {
            const bool pushed = !scope->getPos(pieces[i], false);
            if (pushed) bringPieceUp(pieces[i], type);
            if (i + 1 == pieces.size()) continue;
            if (pushed) swapTop();
            ++joins;
            applyOpcode(kav::BytOpcode::OP_CAT, 2, {kav::StackElement(joinedName(joins), type, joinedName(joins))});
        }
    } else {
        // Each comes up in turn (a constant is pushed) and is appended to the ones before it.
        for (size_t i = 0; i < pieces.size(); ++i) {
            bringPieceUp(pieces[i], type);
            if (i == 0) continue;
            applyOpcode(kav::BytOpcode::OP_CAT, 2, {kav::StackElement(joinedName(i), type, joinedName(i))});
        }
    }
    if (pieces.size() == 1) renameSlotAt(*scope, 0, name);
    // The value is one again: a piece's constant no longer stands for a part of it.
    for (const std::string& piece : constants) forgetKnownValue(piece);
    joinedAnyValue = true;
    const kav::StackElement joined(name, type, kJoinedData);
    scope->current.mainStack->pop();
    scope->current.mainStack->push(joined);
    // A part of a helper's parameter holds the joined value under its own name now.
    scope->current.removeBindSymbol(name);
    if (record) {
        defineRecordNamed(name, *scope->getCompoundTypeInfo(name), false);
    } else {
        registerWholeArrayElement(name, static_cast<unsigned>(pieces.size()), 8);
    }
    return true;
}

std::vector<std::pair<std::string, std::string>> ASTToBytecodeVisitor::cutLeavesApart(
    const std::string& value, const std::string& target, const std::vector<std::pair<std::string, std::string>>& slots,
    std::vector<std::pair<std::string, std::string>>& cut) {
    std::vector<std::pair<std::string, std::string>> expanded;
    for (const auto& slot : slots) {
        const std::string leaf = value + slot.first.substr(target.size());
        std::vector<std::string> pieces;
        if (!scope->getPos(leaf, false) && !knownValue(leaf)) pieces = piecesCutFrom(scope->current, leaf);
        bool onStack = !pieces.empty();
        for (const std::string& piece : pieces) onStack = onStack && scope->getPos(piece, false).has_value();
        if (!onStack) {
            expanded.push_back(slot);
            continue;
        }
        const bool record = scope->isCompoundTypeSymbol(leaf);
        const auto info = record ? scope->getCompoundTypeInfo(leaf) : std::nullopt;
        for (size_t i = 0; i < pieces.size(); ++i) {
            const std::string type = record ? info->fields[i].type : std::string("uint64");
            expanded.emplace_back(slot.first + pieces[i].substr(leaf.size()), type);
        }
        cut.emplace_back(slot.first, leaf);
        LOG_DEBUG("Cut leaf '", leaf, "' gives its pieces to '", slot.first, "'");
    }
    return expanded;
}

void ASTToBytecodeVisitor::dropWholeLeaf(const std::string& target) {
    if (const auto depth = scope->getPos(target, false)) {
        if (scope->stacktop(static_cast<int32_t>(*depth)).getName() == target) dropSlotAt(*depth, *depth);
    }
    unregisterWholeArrayElement(target);
}

void ASTToBytecodeVisitor::recordCutLeaf(const std::string& target, const std::string& source) {
    if (scope->isCompoundTypeSymbol(source)) {
        kav::CompoundTypeInfo record = *scope->getCompoundTypeInfo(source);
        record.fromParameter = false;
        defineRecordNamed(target, record, true);
    } else {
        const kav::ArrayInfo* array = scope->findArrayInfo(source);
        defineCutArray(target, array != nullptr ? static_cast<unsigned>(array->elements.size()) : 0);
        scope->markSymbolInitialized(target);
    }
}

void ASTToBytecodeVisitor::defineRecordNamed(const std::string& name, kav::CompoundTypeInfo record, bool cut) {
    record.name = name;
    record.splitted = false;
    while (scope->symbolExists(name)) scope->current.removeSymbol(name);
    scope->defineCompoundType(record);
    scope->markSymbolInitialized(name);
    if (cut) scope->markCompoundTypeSplitted(name);
}

void ASTToBytecodeVisitor::defineCutArray(const std::string& name, unsigned count) {
    while (scope->symbolExists(name) && !scope->isArraySymbol(name)) scope->current.removeSymbol(name);
    if (!scope->isArraySymbol(name)) scope->defineArray(name, "uint64", count, true);
}

bool ASTToBytecodeVisitor::cloneCutValue(const std::string& name) {
    const std::vector<std::string> pieces = cutPiecesOnStack(name);
    if (pieces.empty()) return false;
    const bool record = scope->isCompoundTypeSymbol(name);
    LOG_DEBUG("Cut value '", name, "' cloned: copies of its pieces are joined, the pieces stay");
    const std::string type = record ? "__compound__" : "uint64[" + std::to_string(pieces.size()) + "]";
    const std::string copy = kav::CompilerPlaceholder().toString();
    const std::string piece = copy + "~piece";
    // The model takes fresh names for the copies: a second slot of a piece's name would stand for it.
    for (size_t i = 0; i < pieces.size(); ++i) {
        const kav::StackElement slot(i == 0 ? copy : piece, type, kJoinedData);
        if (const auto depth = scope->getPos(pieces[i], false)) {
            emitPick(*depth);
            scope->push(slot);
        } else {
            pushValue(knownValue(pieces[i])->getData(), slot);
        }
        if (i > 0) applyOpcode(kav::BytOpcode::OP_CAT, 2, {kav::StackElement(copy, type, kJoinedData)});
    }
    joinedAnyValue = true;
    if (record) {
        recordCopyOfInlineRecord(kav::StackElement(name, type, name), copy);
    } else {
        registerWholeArrayElement(copy, static_cast<unsigned>(pieces.size()), 8);
    }
    return true;
}

std::vector<kav::StackElement> ASTToBytecodeVisitor::piecesForPart(const std::string& part, const std::string& value) {
    if (part.empty() || part == value) return {};
    const std::vector<std::string> pieces = cutPiecesOnStack(value);
    if (pieces.empty()) return {};
    std::vector<kav::StackElement> slots;
    if (scope->isCompoundTypeSymbol(part)) {
        // An inline record takes a record cut into fields of the same names and sizes.
        const auto record = scope->getCompoundTypeInfo(part);
        const auto source = scope->getCompoundTypeInfo(value);
        if (!record || !source || !scope->isCompoundTypeSymbol(value) || record->fields.size() != pieces.size() ||
            source->fields.size() != pieces.size()) {
            return {};
        }
        for (size_t i = 0; i < pieces.size(); ++i) {
            const kav::CompoundFieldInfo& field = record->fields[i];
            if (field.name != source->fields[i].name || field.byteSize != source->fields[i].byteSize) return {};
            const std::string slot = part + "." + field.name;
            slots.emplace_back(slot, field.type, slot);
        }
    } else {
        // A uint64 array takes one cut into as many elements.
        const auto array = qel::type_name::parseFixedArrayType(pathTypeOf(part));
        if (!array || array->first != "uint64" || array->second != pieces.size() || scope->isCompoundTypeSymbol(value)) {
            return {};
        }
        for (uint32_t i = 0; i < array->second; ++i) {
            const std::string slot = elementPath(part, i);
            slots.emplace_back(slot, "uint64", slot);
        }
    }
    // The part's own pieces are not the value's (`q.u = q.u`, or a parameter's part bound to them).
    for (const std::string& old : piecesCutFrom(scope->current, part)) {
        kav::StackElement resolved(old, "", old);
        if (!scope->getPos(resolved, false)) continue;
        for (const std::string& piece : pieces) {
            kav::StackElement other(piece, "", piece);
            if (scope->getPos(other, false) && other.getName() == resolved.getName()) return {};
        }
    }
    return slots;
}

void ASTToBytecodeVisitor::dropOldValueOf(const std::string& name) {
    // Its whole slot, or the pieces it was cut into.
    forgetKnownValue(name);
    kav::StackElement whole(name, "", name);
    if (const auto depth = scope->getPos(whole, false)) {
        dropValueAt(*depth);
        if (whole.getName() != name) unregisterWholeArrayElement(whole.getName());
    } else {
        for (const std::string& old : piecesCutFrom(scope->current, name)) {
            forgetKnownValue(old);
            if (const auto at = scope->getPos(old, false)) dropValueAt(*at);
            scope->current.removeBindSymbol(old);
        }
    }
}

void ASTToBytecodeVisitor::dropCutPiecesOf(const std::string& name, const std::string& value, long long above) {
    if (name.empty() || scope->getPos(name, false)) return;
    kav::StackElement kept(value, "", value);
    const bool keeps = !value.empty() && scope->getPos(kept, false).has_value();
    for (const std::string& piece : piecesCutFrom(scope->current, name)) {
        kav::StackElement slot(piece, "", piece);
        const auto depth = scope->getPos(slot, false);
        // Only pieces still on the stack: a name deleted or never cut has nothing here to let go.
        if (!depth || (keeps && slot.getName() == kept.getName())) continue;
        forgetKnownValue(piece);
        scope->roll(static_cast<int32_t>(*depth));
        scope->pop();
        emitDropAt(*depth + above);
        scope->current.removeBindSymbol(piece);
    }
}

void ASTToBytecodeVisitor::pickCopiesOfPieces(const std::vector<std::string>& pieces,
                                              const std::vector<kav::StackElement>& slots) {
    for (size_t i = 0; i < slots.size(); ++i) {
        forgetKnownValue(slots[i].getName());
        const auto depth = scope->getPos(pieces[i], false);
        if (!depth) {
            // A piece holding a constant: the copy holds it too, with no slot.
            const std::optional<kav::StackElement> constant = knownValue(pieces[i]);
            scope->setFixed(kav::StackElement(slots[i].getName(), constant->getType(), constant->getData()));
            continue;
        }
        emitPick(*depth);
        // A copy of a piece is as sized as the piece.
        const std::string data = std::as_const(*scope).stacktop(static_cast<int32_t>(*depth)).getData();
        scope->push(kav::StackElement(slots[i].getName(), slots[i].getType(), data));
    }
}

bool ASTToBytecodeVisitor::bindCopyOfCutValue(const std::string& name, const ExprNode& value) {
    const auto* call = nodeAs<MethodCallNode>(&value);
    if (call == nullptr || call->method != "Clone" || !call->arguments.empty() || !call->object) return false;
    const std::optional<std::string> path = namedSlot(call->object.get());
    if (!path || *path == name) return false;
    const std::vector<std::string> cut = cutPiecesOnStack(*path);
    if (cut.empty()) return false;
    // A name from before takes the copy only where the copy is of its shape (a plain name is of any).
    if (scope->symbolExists(name)) {
        const bool record = scope->isCompoundTypeSymbol(*path);
        if (scope->isCompoundTypeSymbol(name)) {
            const auto own = scope->getCompoundTypeInfo(name);
            const auto source = scope->getCompoundTypeInfo(*path);
            if (!record || !own || !source || own->fields.size() != source->fields.size()) return false;
            for (size_t i = 0; i < own->fields.size(); ++i) {
                if (own->fields[i].name != source->fields[i].name) return false;
            }
        } else if (!compositeSlots(pathTypeOf(name), name).empty() || scope->isArraySymbol(name) ||
                   isWholeArrayElement(name)) {
            // A name declared `auto` is the uint64 array it holds, whole or cut.
            std::optional<size_t> count;
            const auto array = qel::type_name::parseFixedArrayType(pathTypeOf(name));
            const kav::ArrayInfo* held = scope->findArrayInfo(name);
            if (array) {
                if (array->first == "uint64") count = array->second;
            } else if (const auto whole = getWholeArrayInfo(name)) {
                count = whole->first;
            } else if (held != nullptr && held->elementType == "uint64") {
                count = held->elements.size();
            }
            if (record || count != cut.size()) return false;
        }
    }
    {
        const qel::SetWhile<const ExprNode*> kept(cutValueKeptAt, call->object.get());
        call->object->accept(*this);
    }
    const std::optional<kav::StackElement> object = scope->pop();
    const std::string source = object ? object->getName() : *path;
    const std::vector<std::string> pieces = cutPiecesOnStack(source);
    if (pieces.empty()) {
        failSemantic("the pieces of '" + sourceWordsOf(call->object.get(), source) + "' are not on the stack",
                     getNodeLocation(value), "Copy the value before its pieces are moved or consumed");
    }
    LOG_DEBUG("Cut value '", source, "' cloned into '", name, "': the name takes copies of its pieces");
    const bool record = scope->isCompoundTypeSymbol(source);
    const auto info = record ? scope->getCompoundTypeInfo(source) : std::nullopt;
    std::vector<kav::StackElement> slots;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const std::string slot = record ? name + "." + info->fields[i].name : elementPath(name, static_cast<uint32_t>(i));
        slots.emplace_back(slot, record ? info->fields[i].type : std::string("uint64"), slot);
    }
    touchName(name);
    dropOldValueOf(name);
    scope->removeFixed(name);
    pickCopiesOfPieces(pieces, slots);
    unregisterWholeArrayElement(name);
    recordCutLeaf(name, source);
    claimForBlock(name);
    return true;
}

bool ASTToBytecodeVisitor::storeCutValueInPart(const std::string& part, const std::string& value) {
    const std::vector<kav::StackElement> slots = piecesForPart(part, value);
    if (slots.empty()) return false;
    const std::vector<std::string> pieces = cutPiecesOnStack(value);
    const bool record = scope->isCompoundTypeSymbol(part);
    LOG_DEBUG("Cut value '", value, "' stored whole into '", part, "': the part takes copies of its pieces");
    touchName(part);
    dropOldValueOf(part);
    // A part of a helper's parameter holds its own pieces from here on, not its argument's value.
    scope->current.removeBindSymbol(part);
    pickCopiesOfPieces(pieces, slots);
    if (record) {
        defineRecordNamed(part, *scope->getCompoundTypeInfo(part), true);
    } else {
        unregisterWholeArrayElement(part);
        defineCutArray(part, static_cast<unsigned>(slots.size()));
    }
    return true;
}

bool ASTToBytecodeVisitor::keepsCutValue(const ExprNode& node) const {
    if (&node == cutValueKeptAt) return true;
    if (cutValuesKeptIn == nullptr) return false;
    for (const auto& argument : *cutValuesKeptIn) {
        if (argument.get() == &node) return true;
    }
    return false;
}

bool ASTToBytecodeVisitor::holdsJoinedValue(const std::string& name) {
    if (!joinedAnyValue) return false;
    kav::StackElement slot(name, "", name);
    const auto depth = scope->getPos(slot, false);
    return depth && std::as_const(*scope).stacktop(static_cast<int32_t>(*depth)).getData() == kJoinedData;
}

void ASTToBytecodeVisitor::markWritten(long long depth, const std::string& value) {
    const char* data = writtenSlotData(value);
    kav::StackElement& slot = scope->stacktop(static_cast<int32_t>(depth));
    slot = kav::StackElement(slot.getName(), slot.getType(), data);
}

void ASTToBytecodeVisitor::refuseCutOfJoined(const std::string& name, const SourceLocation& location) {
    if (!holdsJoinedValue(name)) return;
    failSemantic("'" + inSourceWords(name) +
                     "' cannot be cut again: it was joined from pieces after a cut, and a piece may have a size "
                     "of its own",
                 location, "Read its elements or fields before it is used whole, or keep them in names of their own");
}
