// Field access and index access. Both mostly resolve slot names at compile time and leave a variable
// reference to the slot; code is emitted only to split an inline record or a whole uint64 array on
// first use, and to compute the depth of a struct-array element chosen by a run-time index.

#include <algorithm>
#include <iterator>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

#include "bytecode/builtins/builtin_structs.h"
#include "bytecode/script/bytecode_helper_fun.h"
#include "bytecode/script/compiler_placeholder.h"
#include "compiler/analysis/value_messages.h"
#include "compiler/codegen/ast_to_bytecode_slots.h"
#include "compiler/codegen/ast_to_bytecode_visitor.h"
#include "support/part_paths.h"
#include "diagnostics/logger.h"
#include "parser/source_text.h"
#include "support/qel_strings.h"

namespace {

const StructFieldType* fieldOf(const StructTable& structTable, const std::string& structType,
                               const std::string& fieldName) {
    const auto definition = structTable.find(structType);
    if (definition == structTable.end()) return nullptr;
    for (const auto& [name, field] : definition->second) {
        if (name == fieldName) return &field;
    }
    return nullptr;
}

// The type text of the last record of a name ("" for none).
std::string recordType(const kav::Scope& scope, const std::string& name) {
    const auto& symbols = scope.current.symbols;
    const auto position = symbols.lastPosition(name);
    return position ? symbols[*position].second.element.getType() : std::string();
}

// The type text of the value a slot path names ("Point", "Inner[2]", "int"), walked from the type
// of its root through the struct table; "" when some step is unknown. A root without a record of its
// own (a parameter of an inlined function) is followed through the binding of one of its slots.
std::string pathType(const kav::Scope& scope, const StructTable& structTable, const std::string& path, int hops = 0,
                     const std::string& rootType = "") {
    const size_t rootEnd = path.find_first_of(".[");
    const std::string root = path.substr(0, rootEnd);
    std::string type;
    if (const auto* array = scope.current.findArrayInfo(root)) {
        type = array->elementType + "[" + std::to_string(array->size) + "]";
    } else {
        type = recordType(scope, root);
    }
    if (type.empty() && hops < 8) {
        scope.current.bindSymbols.forEachWithPrefix(root, [&](const auto& pair) {
            const auto& [alias, target] = pair;
            if (alias.size() <= root.size()) return false;
            if (alias[root.size()] != '.' && alias[root.size()] != '[') return false;
            const std::string suffix = alias.substr(root.size());
            if (target.size() <= suffix.size() ||
                target.compare(target.size() - suffix.size(), suffix.size(), suffix) != 0) {
                return false;
            }
            type = pathType(scope, structTable, target.substr(0, target.size() - suffix.size()), hops + 1);
            return !type.empty();
        });
    }
    if (type.empty()) type = rootType;
    size_t at = rootEnd;
    while (!type.empty() && at != std::string::npos && at < path.size()) {
        if (path[at] == '[') {
            const size_t close = path.find(']', at);
            const auto array = qel::type_name::parseFixedArrayType(type);
            if (close == std::string::npos || !array) return "";
            type = array->first;
            at = close + 1;
        } else {
            const size_t next = path.find_first_of(".[", at + 1);
            const std::string name = path.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
            const StructFieldType* field = fieldOf(structTable, type, name);
            if (field == nullptr) return "";
            type = field->getTypeString();
            at = next;
        }
    }
    return type;
}

}  // namespace

std::optional<ElementName> splitElementName(const std::string& name) {
    std::optional<ElementName> first;
    for (size_t open = name.find('['); open != std::string::npos; open = name.find('[', open + 1)) {
        size_t close = open + 1;
        for (int depth = 1; close < name.size(); ++close) {
            if (name[close] == '[') ++depth;
            if (name[close] == ']' && --depth == 0) break;
        }
        if (close >= name.size()) break;
        ElementName element{name.substr(0, open), name.substr(open + 1, close - open - 1), name.substr(close + 1)};
        if (classifyEntry(element.index) != ModelEntry::PendingPush) return element;
        if (!first) first = std::move(element);
        open = close;
    }
    return first;
}

std::optional<ElementName> runTimeElementOf(const std::string& name) {
    auto element = splitElementName(name);
    if (!element || classifyEntry(element->index) == ModelEntry::PendingPush) return std::nullopt;
    return element;
}

std::string slotPathType(const kav::Scope& scope, const StructTable& structTable, const std::string& path,
                         const std::string& rootType) {
    return pathType(scope, structTable, path, 0, rootType);
}

std::string wholeCompositeKind(const kav::Scope& scope, const StructTable& structTable, const std::string& name,
                               const std::string& rootType) {
    const std::string type = pathType(scope, structTable, name, 0, rootType);
    if (structTable.count(type) != 0) return "struct";
    const auto array = qel::type_name::parseFixedArrayType(type);
    return array && array->first != "uint64" ? "array" : "";
}

// ---------------------------------------------------------------------------------------------
// Field access

// An inline record is one byte string until its first field is read; then one slot per field.
void ASTToBytecodeVisitor::cutInlineRecord(const std::string& objectName) {
    const auto record = scope->getCompoundTypeInfo(objectName);
    if (!record) return;
    const auto depth = scope->getPos(objectName, false);
    // Only a record whose byte string is on the main stack can be cut; otherwise the field is
    // simply not there.
    if (!scope->isCompoundTypeSplitted(objectName) && depth && !record->fields.empty()) {
        LOG_DEBUG("Compound type not yet splitted, performing split: ", objectName);
        if (*depth > 0) {
            rollToTop(*depth);
            LOG_DEBUG("Rolled compound type to top: ", objectName);
        }
        const auto fieldSlot = [&](size_t i) {
            const std::string slot = objectName + "." + record->fields[i].name;
            return kav::StackElement(slot, record->fields[i].type, kCutPieceData);
        };
        const size_t last = record->fields.size() - 1;
        if (last == 0) {
            // One field is the whole record: the model only renames the slot.
            scope->pop();
            scope->push(fieldSlot(0));
        }
        // Each split cuts the next field off the front of what is left, which stays on top.
        const std::string rest = objectName + "~rest";
        for (size_t i = 0; i < last; ++i) {
            const kav::CompoundFieldInfo& part = record->fields[i];
            const std::string size = kav::numberToScriptHex(part.byteSize);
            pushValue(size, kav::StackElement(size, "int", size));
            applyOpcode(kav::BytOpcode::OP_SPLIT, 2,
                        {fieldSlot(i), i + 1 == last ? fieldSlot(last) : kav::StackElement(rest, "", rest)});
            LOG_DEBUG("Split field: ", objectName, ".", part.name, " (", part.byteSize, " bytes)");
        }
        for (const kav::CompoundFieldInfo& part : record->fields) {
            LOG_DEBUG("Registered field: ", objectName + "." + part.name);
        }
        scope->markCompoundTypeSplitted(objectName);
        LOG_DEBUG("Marked compound type as splitted: ", objectName);
    }
}

void ASTToBytecodeVisitor::visitFieldAccess(FieldAccessNode& node) {
    const std::string& field = node.field;
    LOG_DEBUG("Visiting field access node start. field name: ", field);
    struct EndLine {
        const std::string& field;
        ~EndLine() { LOG_DEBUG("Visiting field access node end. field name: ", field); }
    } endLine{field};

    setCurrentLocationForGenerator(node);
    const SourceLocation position = expandedLocation(node);
    // An access that yields nothing ends generation: its consumer would otherwise take an unrelated
    // value from the top and report a second, misleading error.
    const auto reportHere = [&](const std::string& text, const std::string& hint) {
        const std::string message = inSourceWords(text);
        LOG_ERROR("Semantic error at line ", node.line, ", column ", node.column, " - ", message);
        ErrorManager::getInstance().semanticError(message, position, hint);
        throw std::runtime_error(message);
    };

    std::optional<kav::StackElement> object;
    if (node.object) {
        const auto* base = nodeAs<IdentifierNode>(node.object.get());
        const bool ofSelf = base != nullptr && base->name == "self";
        const bool ofBuiltin = ofSelf || (base != nullptr && base->name == "BVM");
        if (ofBuiltin) memberBase = node.object.get();
        // A member written is refused as such where the assignment is generated.
        if (ofSelf && membersKnown && &node != assignmentTarget) {
            // A member is what the constructor gives a value, itself or a part of it.
            const std::string path = "self." + field;
            const auto member = selfMembers.lower_bound(path);
            const bool named = member != selfMembers.end() && member->compare(0, path.size(), path) == 0 &&
                               (member->size() == path.size() || (*member)[path.size()] == '.' ||
                                (*member)[path.size()] == '[');
            if (!named) {
                reportHere("the contract has no member '" + field + "'",
                           "The constructor names the members: self." + field + " = " + field + " makes " + field +
                               " one");
            }
        }
        {
            const qel::SetWhile<const ExprNode*> kept(cutValueKeptAt, node.object.get());
            node.object->accept(*this);
        }
        if (ofBuiltin) memberBase = nullptr;
        object = scope->pop();
    }
    if (!object) {
        reportHere("failed to evaluate base expression for field access '" + field + "'",
                   "Check the base expression before the dot operator");
    }
    const std::string objectName = object->getName();

    // An inline record: one byte string until its first field is read, then one slot per field.
    if (scope->isCompoundTypeSymbol(objectName)) {
        LOG_DEBUG("Accessing compound type field: ", objectName, ".", field);
        const auto record = scope->getCompoundTypeInfo(objectName);
        if (!record) {
            const std::string message = inSourceWords("Failed to get compound type info for '" + objectName + "'");
            LOG_ERROR(message);
            ErrorManager::getInstance().semanticError(message, position, "Internal compiler error");
            throw std::runtime_error(message);
        }
        // Set aside whole (joined first, if it was cut), it is read only once SetMain brings it back.
        if (scope->getPos(objectName, true)) refuseSetAside(objectName, node.object.get());
        refuseCutOfJoined(objectName, position);
        cutInlineRecord(objectName);
        const std::string path = objectName + "." + field;
        const kav::CompoundFieldInfo* declared = nullptr;
        for (const kav::CompoundFieldInfo& part : record->fields) {
            if (part.name == field) {
                declared = &part;
                break;
            }
        }
        // A field given a constant reads as that value, as often as it is read.
        if (&node != assignmentTarget) {
            if (const auto known = knownValue(path)) {
                LOG_DEBUG("Field of compound type known at compile time: ", path, " = ", known->getData());
                scope->push(known->getData(), known->getType(), known->getData());
                return;
            }
        }
        // A field moved away or deleted is written again where its slot would be, once the record is cut.
        const bool writtenAgain = &node == assignmentTarget && declared != nullptr &&
                                  scope->isCompoundTypeSplitted(objectName) && !scope->getPos(path, true);
        if (scope->getPos(path, false) || writtenAgain) {
            scope->push(path, declared != nullptr ? declared->type : std::string("int"), path);
            LOG_DEBUG(writtenAgain ? "Field of compound type written again: " : "Accessed compound type field: ", path);
        } else if (scope->getPos(path, true)) {
            // A field parked on the alternate stack is named there (SetMain brings it back).
            scope->push(path, declared != nullptr ? declared->type : std::string("int"), path);
            LOG_DEBUG("Field of compound type found on the alternate stack: ", path);
        } else {
            refuseCutOnOnePath(objectName, node.object.get(), position);
            const std::string message =
                inSourceWords("Field '" + field + "' not found in compound type '" + objectName + "'");
            LOG_ERROR(message);
            ErrorManager::getInstance().semanticError(message, position, "Check the field name");
            throw std::runtime_error(message);
        }
        return;
    }

    // BVM and self: a member is script text the consumer emits where the value is needed.
    const std::string builtinKey =
        (objectName.size() > 4 && objectName.compare(0, 5, "<self") == 0) ? std::string("self") : objectName;
    const auto builtin = kav::g_builtinStructMap.find(builtinKey);
    if (builtin != kav::g_builtinStructMap.end()) {
        std::string text;
        try {
            text = builtin->second(objectName)->getOpcodeHex(field);
        } catch (const std::runtime_error&) {
            reportHere("BVM has no member '" + field + "'",
                       "Its members are version, locktime, inputCount, outputCount, inputsHash, unlockingInput and "
                       "outputsHash");
        }
        if (builtinKey == "self" && text.size() > 2 && text.front() == '<' && text.back() == '>') {
            // At `self`, where the member's name begins, as for an element of an array member.
            const SourceLocation at = node.object ? expandedLocation(*node.object) : position;
            memberPlaceholderUses.emplace(text.substr(1, text.size() - 2), MemberPlaceholderUse{at, ""});
        }
        scope->setFixed(kav::StackElement(text, "builtin_member", text));
        LOG_DEBUG("Stored builtin member '", text, "' to fixed area with opcode: ", text);
        scope->push(text, "builtin_member", text);
        return;
    }

    if (classifyEntry(objectName) != ModelEntry::VariableReference) {
        reportHere("cannot access field '" + field + "' on expression '" +
                       sourceWordsOf(node.object.get(), objectName) + "'",
                   "Only struct types support field access");
    }
    if (structs.find(objectName) != structs.end()) {
        reportHere("cannot access member '" + field + "' on type '" + objectName + "'",
                   "You need an instance of the struct, not the type name itself");
    }

    const std::string path = objectName + "." + field;
    // A field whose value is known at compile time reads as that value, as often as it is read.
    if (&node != assignmentTarget) {
        if (const auto known = knownValue(path)) {
            LOG_DEBUG("Field '", path, "' known at compile time: ", known->getData());
            scope->push(known->getData(), known->getType(), known->getData());
            return;
        }
    }
    if (const auto depth = scope->getPos(path, false)) {
        scope->push(path, scope->stacktop(static_cast<int32_t>(*depth)).getType(), path);
        return;
    }
    if (&node != assignmentTarget && !keepsCutValue(node) && joinCutValue(path)) {
        scope->push(path, scope->top().getType(), path);
        return;
    }

    LOG_DEBUG("Field not found in scope, trying to get from fixed area: ", path);
    if (const auto fixed = scope->getFixed(path)) {
        LOG_DEBUG("Found field in fixed area: ", path);
        const std::string data = fixed->getData();
        // Written, the field's compile-time value gives way to the new one.
        if (data.empty() || data == path || &node == assignmentTarget) {
            LOG_DEBUG("Using fixed variable name: ", path);
            scope->push(path, fixed->getType(), path);
        } else {
            LOG_DEBUG("Using fixed variable data: ", data);
            scope->push(data, fixed->getType(), data);
        }
        return;
    }

    // A struct-array element chosen at run time: index access left the element's depth on top.
    if (runTimeElementDepthOnTop(path)) {
        if (referToRunTimeElementSlot(path, position)) return;
        // An array field of the element has no slot of its own: its index names one.
        const std::string type = pathTypeOf(path);
        const auto array = qel::type_name::parseFixedArrayType(type);
        if (array && array->first != "uint64") {
            scope->push(path, type, path);
            return;
        }
    }

    // Fields are looked up in the object's own struct type only: a same-named field of another
    // struct says nothing about this value.
    std::string objectType = object->getType();
    if (structs.find(objectType) == structs.end()) objectType = pathTypeOf(objectName);
    const StructFieldType* declared = fieldOf(structs, objectType, field);

    // A nested struct, or a uint64 array held whole, has no slot of its own under this name.
    if (declared != nullptr && !declared->isCompound &&
        (structs.find(declared->baseType) != structs.end() || declared->baseType == "uint64")) {
        scope->push(path, declared->getTypeString(), path);
        return;
    }

    if (scope->symbolExists(path)) {
        LOG_DEBUG("Field exists in symbol table but not on stack, looking up field type: ", path);
        const std::string type = declared != nullptr ? declared->getTypeString() : std::string();
        scope->push(path, type, path);
        LOG_DEBUG("Pushed placeholder for uninitialized field: ", path, " with type: ", type);
        return;
    }

    // A field whose value was handed to another name is written again where its slot would be.
    if (&node == assignmentTarget && declared != nullptr) {
        LOG_DEBUG("Field written again after its value was moved: ", path);
        scope->push(path, declared->getTypeString(), path);
        return;
    }

    // An inline record is one value in such an element: the pick takes it whole, never a field of it.
    if (isRunTimeElementField(objectName) && object->getType() == "__compound__") {
        failSemantic("cannot read field '" + field + "' of the inline record '" +
                         sourceWordsOf(node.object.get(), objectName) +
                         "': its struct-array element is chosen by an index known only when the script runs",
                     position, "An inline record is one value there; use a constant index for the element");
    }
    const std::string message = "field '" + field + "' not found in struct '" + objectName + "'";
    failSemantic(message, position, "Check if the field name is correct and the struct is properly defined");
}

bool ASTToBytecodeVisitor::runTimeElementDepthOnTop(const std::string& path) const {
    const auto element = runTimeElementOf(path);
    if (!element) return false;
    // Only when the depth really is the top value: a part read before has taken its place.
    const auto depth = scope->getPos(element->index, false);
    return depth && *depth == 0;
}

bool ASTToBytecodeVisitor::referToRunTimeElementSlot(const std::string& path, const SourceLocation& position) {
    const auto element = splitElementName(path);
    StructArrayInfo info;
    if (!element || !ensureStructArrayInfo(element->array, info, position)) return false;
    const std::string& relative = element->rest;
    const auto offset = info.slotOffsets.find(relative);
    if (offset == info.slotOffsets.end()) return false;
    LOG_DEBUG("Found field offset: ", relative);
    std::string type = "int";
    SlotList slots;
    appendStructSlots(structs, info.elementType, "", slots, nullptr);
    for (const auto& [slot, slotType] : slots) {
        if (slot == relative) {
            type = slotType;
            break;
        }
    }
    // The element's depth on top becomes the slot's (the slot's offset inside the element is
    // subtracted from it); the slot's name stands for it.
    const kav::StackElement reference(path, type, path);
    if (offset->second != 0) {
        const std::string by = kav::numberToScriptHex(offset->second);
        pushValue(by, kav::StackElement(by, "int", by));
        applyOpcode(kav::BytOpcode::OP_SUB, 2, {reference});
    } else {
        scope->pop();
        scope->push(reference);
    }
    return true;
}

bool ASTToBytecodeVisitor::ensureStructArrayInfo(const std::string& arrayName, StructArrayInfo& info,
                                                 const SourceLocation& location) {
    const auto* array = scope->findArrayInfo(arrayName);
    if (!array) return false;
    if (structs.find(array->elementType) == structs.end()) return false;
    info.elementType = array->elementType;

    SlotList slots;
    appendStructSlots(structs, info.elementType, "", slots, nullptr);
    if (slots.empty()) {
        const std::string message = inSourceWords("struct '" + info.elementType + "' flatten failed");
        ErrorManager::getInstance().semanticError(message, location, "Check struct definition");
        LOG_ERROR(message);
        return false;
    }
    info.elementSlotCount = static_cast<long long>(slots.size());
    info.slotOffsets.clear();
    for (size_t i = 0; i < slots.size(); ++i) info.slotOffsets[slots[i].first] = static_cast<long long>(i);

    const std::string first = elementPath(arrayName, 0) + slots.front().first;
    const auto depth = scope->getPos(first, false);
    if (!depth) {
        const std::string message = inSourceWords("base position not found for '" + first + "'");
        ErrorManager::getInstance().semanticError(message, location, "Ensure struct array is expanded on stack");
        LOG_ERROR(message);
        return false;
    }
    // The index value lies on top while the depth is computed, one above where the slots are counted.
    info.basePosition = *depth - 1;
    return true;
}

bool ASTToBytecodeVisitor::structArrayKnownInPlace(const std::string& arrayName, const std::string& firstSlot,
                                                   const std::string& lastSlot) {
    kav::OpStack* stack = scope->current.mainStack.get();
    if (stack == nullptr) return false;
    // What changed since the last look is forgotten once every array it moves is.
    const size_t changed = stack->lowestChange();
    stack->forgetChanges();
    for (auto entry = structArraysInPlace.begin(); entry != structArraysInPlace.end();) {
        const bool moved = entry->second.stack == stack && entry->second.highest >= changed;
        entry = moved ? structArraysInPlace.erase(entry) : std::next(entry);
    }
    const auto known = structArraysInPlace.find(arrayName);
    if (known == structArraysInPlace.end() || known->second.stack != stack) return false;
    // An alias given or taken since could make a look-up of one of its slots find another value.
    if (known->second.aliases != scope->current.bindSymbols.changeCount()) return false;
    // A new array of that name above it would be found first.
    const auto depthOf = [&](size_t position) { return static_cast<int64_t>(stack->size() - 1 - position); };
    return scope->getPos(firstSlot, false) == depthOf(known->second.lowest) &&
           scope->getPos(lastSlot, false) == depthOf(known->second.highest);
}

void ASTToBytecodeVisitor::noteStructArrayInPlace(const std::string& arrayName, int64_t firstDepth,
                                                  size_t slotCount) {
    const kav::OpStack* stack = scope->current.mainStack.get();
    if (stack == nullptr || slotCount == 0) return;
    const size_t lowest = stack->size() - 1 - static_cast<size_t>(firstDepth);
    structArraysInPlace[arrayName] =
        StructArrayInPlace{stack, lowest, lowest + slotCount - 1, scope->current.bindSymbols.changeCount()};
}

bool ASTToBytecodeVisitor::isStructArrayFieldSubfield(const std::string& name) const {
    const auto element = splitElementName(name);
    if (!element || element->rest.empty() || element->rest[0] != '.') return false;

    const auto* array = scope->findArrayInfo(element->array);
    if (!array || structs.find(array->elementType) == structs.end()) return false;
    const std::string& relative = element->rest;
    SlotList slots;
    appendStructSlots(structs, array->elementType, "", slots, nullptr);
    for (const auto& slot : slots) {
        if (slot.first == relative) return true;
    }
    return false;
}

bool ASTToBytecodeVisitor::isRunTimeElementField(const std::string& name) const {
    return runTimeElementOf(name) && isStructArrayFieldSubfield(name);
}

void ASTToBytecodeVisitor::refuseRunTimeElement(const std::string& name, const ASTNode& value) const {
    if (classifyEntry(name) != ModelEntry::VariableReference) return;
    // A constant index names real slots; slots are never named by a run-time index.
    const auto element = runTimeElementOf(name);
    if (!element || !isStructArrayFieldSubfield(name)) return;
    // Quoted as written, a computed index too (ps[k.Clone()].x): Move(e) and e.Move() stand for e.
    const auto* written = exprOf(&value);
    while (written != nullptr) {
        const auto* call = nodeAs<CallNode>(written);
        const auto* method = nodeAs<MethodCallNode>(written);
        if (call != nullptr && call->name == "Move" && call->arguments.size() == 1) {
            written = call->arguments.front().get();
        } else if (method != nullptr && method->method == "Move" && method->arguments.empty()) {
            written = method->object.get();
        } else {
            break;
        }
    }
    if (nodeAs<FieldAccessNode>(written) == nullptr && nodeAs<IndexAccessNode>(written) == nullptr) written = nullptr;
    const std::string shown = sourceWordsOf(written, name);
    const std::string message =
        "cannot bind run-time element '" + shown + "' directly; use " + shown + ".Clone() to copy it";
    failSemantic(message, getNodeLocation(value),
                 "A struct-array element reached through a run-time index can only be copied with .Clone()");
}

void ASTToBytecodeVisitor::refuseRunTimeDelete(const std::string& name, const ExprNode& value) const {
    if (classifyEntry(name) != ModelEntry::VariableReference) return;
    const auto element = runTimeElementOf(name);
    if (!element) return;
    const auto* array = scope->findArrayInfo(element->array);
    if (!array || structs.find(array->elementType) == structs.end()) return;
    // Which slots would go is known only when the script runs, and the model could not say which
    // of them are gone: the computed depth would be left behind and every later depth be off by one.
    failSemantic("cannot delete '" + sourceWordsOf(&value, name) +
                     "': its struct-array element is chosen by an index known only when the script runs",
                 getNodeLocation(value), "Use a constant index to delete an element or its fields");
}

void ASTToBytecodeVisitor::refuseWholeComposite(const std::string& name, const ExprNode* value) const {
    if (classifyEntry(name) != ModelEntry::VariableReference) return;
    const std::string kind = compositeKindOf(name);
    if (kind.empty()) return;
    failSemantic(value_messages::notOneValue(kind, sourceWordsOf(value, name)),
                 value != nullptr ? getNodeLocation(*value) : SourceLocation("", 0, 0, 1),
                 "An operator or a function takes single values; a helper takes a struct or an array whole");
}

void ASTToBytecodeVisitor::refuseMissingValue(const std::string& name, const ASTNode* at) {
    const auto* value = exprOf(at);
    if (at != nullptr) refuseRunTimeElement(name, *at);
    if (value != nullptr) refuseCutOnOnePath(name, value, getNodeLocation(*value), true);
    refuseSetAside(name, value);
    refuseWholeComposite(name, value);
    refuseDeclaredWithoutValue(name, value != nullptr ? getNodeLocation(*value) : SourceLocation("", 0, 0, 1));
    // A cut value whose piece was moved away is used up as an array is whose element was moved.
    if (value != nullptr && consumedPieceOf(name)) {
        failSemantic("variable '" + sourceWordsOf(value, name) + "' is consumed more than once (move semantics violation)",
                     getNodeLocation(*value), "");
    }
    // In a helper, a parameter or a field of one that is on no stack and holds no constant was moved
    // away on the path its call runs (before an if whose kept branch does not give it back): said as
    // the analysis says it of a value moved before.
    const bool named = nodeAs<IdentifierNode>(value) != nullptr || nodeAs<FieldAccessNode>(value) != nullptr;
    if (!named || inlineFrames.empty() || inlineFrames.back().function == nullptr) return;
    const std::string shown = sourceWordsOf(value, name);
    const std::string root(qel::part_path::root(shown));
    const auto& parameters = inlineFrames.back().function->parameters;
    if (shown.find('[') != std::string::npos ||
        std::none_of(parameters.begin(), parameters.end(),
                     [&](const ParameterInfo& parameter) { return parameter.name == root; })) {
        return;
    }
    failSemantic((shown == root ? "Variable '" : "Field '") + shown + "' has been consumed and cannot be used again",
                 getNodeLocation(*value), "");
}

std::optional<std::string> ASTToBytecodeVisitor::consumedPieceOf(const std::string& name) {
    if (scope->getPos(name, false) || scope->getPos(name, true)) return std::nullopt;
    for (const std::string& piece : piecesCutFrom(scope->current, name)) {
        if (!scope->getPos(piece, false) && !scope->getPos(piece, true) && !knownValue(piece)) return piece;
    }
    return std::nullopt;
}

void ASTToBytecodeVisitor::refuseDeclaredWithoutValue(const std::string& name, const SourceLocation& location) {
    const std::string declared(qel::part_path::root(name));
    if (declaredWithoutValue.count(declared) == 0) return;
    const std::string shown = inSourceWords(name);
    const std::string whose = shown == declared ? "it" : "'" + declared + "'";
    failSemantic("'" + shown + "' has no value here: " + whose +
                     " was declared without one, and no path before this read gives it one",
                 location, "Give it a value where it is declared, or assign it on every path before reading it");
}

void ASTToBytecodeVisitor::refuseSetAside(const std::string& name, const ExprNode* value) {
    refuseSetAside(name, value != nullptr ? getNodeLocation(*value) : SourceLocation("", 0, 0, 1));
}

void ASTToBytecodeVisitor::refuseSetAside(const std::string& name, const SourceLocation& location) {
    if (const auto refusal = setAsideRefusal(name)) failSemantic(refusal->first, location, refusal->second);
}

void ASTToBytecodeVisitor::refuseNotSetAside(const std::string& name, const SourceLocation& location) {
    const std::string shown = inSourceWords(name);
    failSemantic("'" + shown + "' is not on the alternate stack: SetMain(" + shown +
                     ") brings back only a value that SetAlt set aside",
                 location, "");
}

bool ASTToBytecodeVisitor::isSingleValueElement(const ExprNode& argument, const std::string& path) const {
    const auto* index = nodeAs<IndexAccessNode>(&argument);
    const auto* base = index != nullptr ? nodeAs<IdentifierNode>(index->base.get()) : nullptr;
    const auto* array = base != nullptr ? scope->findArrayInfo(base->name) : nullptr;
    if (array == nullptr || structs.find(array->elementType) != structs.end()) return false;
    for (const auto& element : array->elements) {
        if (element.label == path) return true;
    }
    return false;
}

std::optional<std::pair<std::string, std::string>> ASTToBytecodeVisitor::setAsideRefusal(const std::string& name) {
    if (classifyEntry(name) != ModelEntry::VariableReference || scope->getPos(name, false)) return std::nullopt;
    // The value itself, or a piece cut from it (`r.c.a` of an inline record `r.c`, `u[1]` of a uint64
    // array) that SetAlt took.
    const auto asideIn = [this](const std::string& value) -> std::string {
        if (scope->getPos(value, false)) return "";
        if (scope->getPos(value, true)) return value;
        for (const std::string& piece : piecesCutFrom(scope->current, value)) {
            if (!scope->getPos(piece, false) && scope->getPos(piece, true)) return piece;
        }
        return "";
    };
    std::string aside = asideIn(name);
    if (aside.empty()) {
        for (const auto& leaf : compositeSlots(pathTypeOf(name), name)) {
            aside = asideIn(leaf.first);
            if (!aside.empty()) break;
        }
    }
    if (aside.empty()) return std::nullopt;
    const std::string shown = inSourceWords(aside);
    return std::make_pair("'" + shown + "' is on the alternate stack: bring it back with SetMain(" + shown +
                              ") before using it",
                          std::string("SetAlt set it aside; until SetMain brings it back it cannot be read, cloned, "
                                      "moved, written or set aside again"));
}

// ---------------------------------------------------------------------------------------------
// Index access

void ASTToBytecodeVisitor::visitIndexAccess(IndexAccessNode& node) {
    LOG_DEBUG("Visiting index access node start.");
    const SourceLocation position = expandedLocation(node);

    std::optional<kav::StackElement> base;
    if (node.base) {
        {
            const qel::SetWhile<const ExprNode*> kept(cutValueKeptAt, node.base.get());
            node.base->accept(*this);
        }
        base = scope->pop();
    }
    if (!base) {
        failSemantic("failed to evaluate base expression for index access",
                     node.base ? expandedLocation(*node.base) : position,
                     "Check the base expression syntax and ensure it evaluates to a valid value");
    }
    // An index whose number is known while compiling (arithmetic over loop variables and constants)
    // names its element as a literal index does; no code computes it.
    std::optional<int64_t> computedIndex;
    bool indexOverflow = false;
    const auto* literalIndex = nodeAs<LiteralNode>(node.index.get());
    if (node.index && (literalIndex == nullptr || literalIndex->kind != kav::BytecodeType::Number)) {
        computedIndex = compileTimeNumber(node.index.get(), indexOverflow);
    }
    if (indexOverflow) {
        failSemantic("index '" + source_text::of(*node.index) + "' of array '" +
                         sourceWordsOf(node.base.get(), base->getName()) + "' lies outside the signed 64-bit range",
                     position, "Check array bounds and initialization");
    }
    std::optional<kav::StackElement> index;
    if (computedIndex) {
        const std::string push = kav::numberToScriptHex(*computedIndex);
        index = kav::StackElement(push, "num", push);
    } else if (node.index) {
        node.index->accept(*this);
        index = scope->pop();
    }
    if (!index) {
        failSemantic("failed to evaluate index expression for index access",
                     node.index ? expandedLocation(*node.index) : position,
                     "Check the index expression syntax and ensure it evaluates to a valid value");
    }

    const std::string baseName = base->getName();
    const std::string indexName = index->getName();
    LOG_DEBUG("Processing index access - base: ", baseName, ", index: ", indexName);

    if (isWholeArrayElement(baseName)) {
        // Set aside whole (joined first, if it was cut), it is read only once SetMain brings it back.
        if (scope->getPos(baseName, true)) refuseSetAside(baseName, node.base.get());
        refuseCutOfJoined(baseName, position);
        LOG_DEBUG("Base element is a whole array, splitting: ", baseName);
        splitWholeArrayElement(baseName);
        LOG_DEBUG("Index element name: ", indexName);
    }

    if (classifyEntry(baseName) == ModelEntry::PendingPush) {
        // A contract member array with a constant index is a member placeholder of its own.
        if (baseName.size() >= 6 && baseName.compare(0, 6, "<self.") == 0 && baseName.back() == '>' &&
            classifyEntry(indexName) == ModelEntry::PendingPush) {
            try {
                const int64_t number = kav::scriptHexToNumber(indexName);
                if (number >= 0) {
                    const std::string member = baseName.substr(6, baseName.size() - 7);
                    const std::string text = "<self." + member + std::to_string(number) + ">";
                    memberPlaceholderUses.emplace(text.substr(1, text.size() - 2),
                                                  MemberPlaceholderUse{position, "self." + member});
                    scope->setFixed(kav::StackElement(text, "builtin_member", text));
                    LOG_DEBUG("Expanded self field index access '", baseName, "[", indexName,
                              "]' to fixed area: ", text);
                    scope->push(text, "builtin_member", text);
                    return;
                }
            } catch (const std::exception&) {
                // Not a number: the generated-script error below.
            }
        }
        failSemantic("index access not supported on generated script element: " +
                         sourceWordsOf(node.base.get(), baseName),
                     position,
                     "Index access is only supported on array-like variables, not on script expressions");
    }
    if (classifyEntry(baseName) == ModelEntry::ResultSlot) {
        failSemantic("index access not supported on placeholder element", position,
                     "Index access requires a concrete variable or array, not a placeholder");
    }
    // An array field of a struct-array element chosen at run time has no record of its own: its type
    // gives its size, and its elements are slots at known places inside the element.
    std::optional<std::pair<std::string, uint32_t>> inChosenElement;
    if (runTimeElementDepthOnTop(baseName)) inChosenElement = qel::type_name::parseFixedArrayType(base->getType());
    // A name given a helper's uint64 array result holds it whole in one slot, as a parameter does: it
    // is cut like one, unless it was joined from pieces.
    if (!inChosenElement && !scope->isArraySymbol(baseName) && !isWholeArrayElement(baseName)) {
        if (const auto depth = scope->getPos(baseName, false)) {
            const auto array =
                qel::type_name::parseFixedArrayType(std::as_const(*scope).stacktop(static_cast<int32_t>(*depth)).getType());
            if (array && array->first == "uint64" && array->second > 0) {
                refuseCutOfJoined(baseName, position);
                registerWholeArrayElement(baseName, array->second, 8);
                splitWholeArrayElement(baseName);
            }
        }
    }
    if (!inChosenElement && !scope->isArraySymbol(baseName)) {
        if (isRunTimeElementField(baseName) && qel::type_name::parseFixedArrayType(base->getType())) {
            failSemantic("cannot index the uint64 array '" + sourceWordsOf(node.base.get(), baseName) +
                             "': its struct-array element is chosen by an index known only when the script runs",
                         position, "A uint64 array is one value there; use a constant index for the element");
        }
        refuseDeclaredWithoutValue(baseName, position);
        refuseSetAside(baseName, node.base.get());
        // A name holding an array joined from pieces (given one in a branch) is that array, not cut again.
        refuseCutOfJoined(baseName, position);
        failSemantic("non-array variable '" + baseName + "' not found for index access", position,
                     "Check if the variable is properly declared and in scope");
    }

    const std::string label = baseName + "[" + indexName + "]";
    LOG_DEBUG("Generated element label: ", label);
    // Read at once: the record may move once the model changes below.
    const auto* arrayRecord = scope->findArrayInfo(baseName);
    const bool isKnownArray = arrayRecord != nullptr;
    const uint32_t arraySize = isKnownArray ? arrayRecord->size : inChosenElement ? inChosenElement->second : 0;
    const std::string elementType = isKnownArray      ? arrayRecord->elementType
                                    : inChosenElement ? inChosenElement->first
                                                      : std::string("int");
    // A written number names its element as a computed one does, and is refused alike outside the
    // array, for a read and for a write.
    if (!computedIndex && literalIndex != nullptr && literalIndex->kind == kav::BytecodeType::Number) {
        const auto read = qel::strings::readDecimalPrefix(literalIndex->value);
        if (read && !read->negative && read->magnitude <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
            computedIndex = static_cast<int64_t>(read->magnitude);
        }
    }
    if (computedIndex && (isKnownArray || inChosenElement) &&
        (*computedIndex < 0 || *computedIndex >= static_cast<int64_t>(arraySize))) {
        failSemantic("index '" + source_text::of(*node.index) + "' of array '" +
                         sourceWordsOf(node.base.get(), baseName) + "' is " + std::to_string(*computedIndex) +
                         ", outside its " + std::to_string(arraySize) + " elements",
                     position, "Check array bounds and initialization");
    }

    // Only the elements of an array of structs can be found by a depth computed at run time.
    const auto refuseValueChosenAtRunTime = [&] {
        failSemantic("element '" + sourceWordsOf(&node, label) + "' of an array of " + elementType +
                         " cannot be chosen by a value known only when the script runs",
                     position, "Index it with a number, a loop variable or a name holding a constant");
    };

    if (inChosenElement) {
        const bool structElements = structs.find(elementType) != structs.end();
        // One depth is computed from a run-time index, and only for an array of structs.
        if (classifyEntry(indexName) != ModelEntry::PendingPush || !computedIndex) {
            if (!structElements) {
                refuseValueChosenAtRunTime();
            }
            failSemantic("element '" + sourceWordsOf(&node, label) +
                             "' cannot be chosen by a value known only when the script runs: its array '" +
                             sourceWordsOf(node.base.get(), baseName) + "' lies in an element chosen that way already",
                         position,
                         "Index one of the two arrays with a number, a loop variable or a name holding a constant");
        }
        const std::string slot = elementPath(baseName, static_cast<uint32_t>(*computedIndex));
        if (structElements) {
            // Its fields are found from the element's depth, still on top, as those of a nested struct.
            scope->push(slot, elementType, slot);
            return;
        }
        if (!referToRunTimeElementSlot(slot, position)) {
            failSemantic("array element '" + sourceWordsOf(&node, label) + "' not found in stack", position,
                         "Check array bounds and initialization");
        }
        return;
    }

    if (structs.find(elementType) == structs.end()) {
        // An element whose value is known at compile time reads as that value, as often as it is read.
        if (&node != assignmentTarget) {
            if (const auto known = knownValue(label)) {
                LOG_DEBUG("Array element '", label, "' known at compile time: ", known->getData());
                scope->push(known->getData(), known->getType(), known->getData());
                return;
            }
        }
        if (scope->getPos(label, false)) {
            LOG_DEBUG("Array element found with label: ", label);
            scope->push(label, elementType, label);
            return;
        }
        if (const auto fixed = scope->getFixed(label)) {
            LOG_DEBUG("Array element found in fixed area: ", label);
            const std::string data = fixed->getData();
            // Written, the element's compile-time value gives way to the new one.
            if (data.empty() || data == label || &node == assignmentTarget) {
                scope->push(label, fixed->getType(), label);
            } else {
                scope->push(data, fixed->getType(), data);
            }
            return;
        }
        // An element whose value was moved away is written again where its slot would be.
        if (&node == assignmentTarget && classifyEntry(indexName) == ModelEntry::PendingPush && isKnownArray) {
            for (const auto& element : arrayRecord->elements) {
                if (element.label != label) continue;
                LOG_DEBUG("Array element written again after its value was moved: ", label);
                scope->push(label, elementType, label);
                return;
            }
        }
        // An element parked on the alternate stack is named there (SetMain brings it back).
        if (scope->getPos(label, true)) {
            LOG_DEBUG("Array element found on the alternate stack: ", label);
            scope->push(label, elementType, label);
            return;
        }
        if (classifyEntry(indexName) != ModelEntry::PendingPush) {
            refuseValueChosenAtRunTime();
        }
        refuseCutOnOnePath(baseName, node.base.get(), position);
        refuseDeclaredWithoutValue(label, position);
        failSemantic("array element '" + sourceWordsOf(&node, label) + "' not found in stack", position,
                     "Check array bounds and initialization");
    }

    // An array of structs indexed by a value known only at run time: the depth of the chosen
    // element's first slot is computed on the stack from the index.
    if (classifyEntry(indexName) != ModelEntry::PendingPush) {
        if (classifyEntry(indexName) == ModelEntry::ResultSlot) {
            // A computed index was just left on top of the script stack; keep it modelled there.
            scope->push(*index);
        } else {
            const auto depth = scope->getPos(indexName, false);
            if (!depth) {
                if (node.index) refuseRunTimeElement(indexName, *node.index);
                if (node.index) refuseDeclaredWithoutValue(indexName, getNodeLocation(*node.index));
                failSemantic("unable to find element '" + sourceWordsOf(node.index.get(), indexName) +
                                 "' position on the stack",
                             position,
                             "Check if the variable is properly declared and in scope");
            }
            if (*depth > 0) {
                LOG_DEBUG("Moving index to stack top from position: ", *depth);
                rollToTop(*depth);
            }
        }

        if (isKnownArray && arraySize == 0 && node.index) {
            failSemantic("index '" + source_text::of(*node.index) + "' of array '" +
                             sourceWordsOf(node.base.get(), baseName) +
                             "' lies outside its 0 elements, whatever its value",
                         position, "An array of no elements has no element to choose");
        }
        // The arithmetic assumes every element in place, element 0 deepest; anything moved or consumed
        // since would make it address some other value.
        SlotList slots;
        appendStructSlots(structs, elementType, "", slots, nullptr);
        if (!slots.empty() && isKnownArray) {
            const std::string firstSlot = elementPath(baseName, 0) + slots.front().first;
            const std::string lastSlot =
                arraySize == 0 ? firstSlot : elementPath(baseName, arraySize - 1) + slots.back().first;
            const bool knownInPlace = structArrayKnownInPlace(baseName, firstSlot, lastSlot);
            // A part cut by a read of one of its pieces is joined again first, as where it is used whole.
            for (uint32_t e = 0; !knownInPlace && e < arraySize; ++e) {
                for (const auto& slot : slots) {
                    const std::string part = elementPath(baseName, e) + slot.first;
                    if (!scope->getPos(part, false) && !piecesCutFrom(scope->current, part).empty()) joinCutValue(part);
                }
            }
            const auto first = scope->getPos(firstSlot, false);
            bool contiguous = first.has_value();
            const long long perElement = static_cast<long long>(slots.size());
            for (uint32_t e = 0; contiguous && !knownInPlace && e < arraySize; ++e) {
                const std::string element = elementPath(baseName, e);
                for (size_t j = 0; contiguous && j < slots.size(); ++j) {
                    const auto depth = scope->getPos(element + slots[j].first, false);
                    contiguous = depth && *depth == *first - e * perElement - static_cast<long long>(j);
                }
            }
            if (contiguous && !knownInPlace) noteStructArrayInPlace(baseName, *first, arraySize * slots.size());
            std::string missing;
            for (uint32_t e = 0; !contiguous && missing.empty() && e < arraySize; ++e) {
                for (size_t j = 0; missing.empty() && j < slots.size(); ++j) {
                    const std::string slot = elementPath(baseName, e) + slots[j].first;
                    // A part cut into pieces is one value again, joined, as wherever it is used whole.
                    if (!scope->getPos(slot, false) && !joinCutValue(slot)) missing = slot;
                }
            }
            // A part given a literal is a constant with no slot the depth could reach.
            if (!missing.empty() && scope->getFixed(missing)) {
                failSemantic("struct array '" + sourceWordsOf(node.base.get(), baseName) +
                                 "' cannot be indexed by a value known only when the script runs: its part '" +
                                 inSourceWords(missing) + "' holds a constant, which has no place on the stack",
                             position, "Give every part of its elements a value from the stack, or use a constant index");
            }
            if (!missing.empty()) {
                refuseSetAside(missing, position);
                failSemantic("struct array '" + baseName +
                                 "' is no longer contiguous on the stack; a run-time index cannot address it",
                             position, "Use a constant index for an array whose elements have been moved or consumed");
            }
            if (!contiguous) {
                // Every slot is there but out of order (a list of fields bound where they lay, an
                // element written again): they come up in order, element 0 deepest, and the index
                // goes back on top of them.
                for (uint32_t e = 0; e < arraySize; ++e) {
                    for (const auto& slot : slots) {
                        rollToTop(*scope->getPos(elementPath(baseName, e) + slot.first, false));
                    }
                }
                rollToTop(static_cast<long long>(arraySize) * perElement);
            }
        }

        StructArrayInfo info;
        if (ensureStructArrayInfo(baseName, info, position)) {
            // The spender chooses the index: outside 0..N-1 the depth below would reach a value that
            // is no element (another parameter, the value it is compared with), so the lock fails
            // there. Every depth computed from a run-time value is computed here, after this check.
            // For one element, "is it 0" is the same check in fewer bytes.
            generator.emit(kav::BytOpcode::OP_DUP);
            if (arraySize == 1) {
                generator.emit(kav::BytOpcode::OP_NOT);
            } else {
                generator.emit(kav::numberToScriptHex(0));
                generator.emit(kav::numberToScriptHex(arraySize));
                generator.emit(kav::BytOpcode::OP_WITHIN);
            }
            generator.emit(kav::BytOpcode::OP_VERIFY);
            // The index on top turns into the element's depth in place: one value before and after,
            // still modelled by the index's entry.
            generator.emit(kav::numberToScriptHex(info.elementSlotCount));
            generator.emit(kav::BytOpcode::OP_MUL);
            generator.emit(kav::BytOpcode::OP_NEGATE);
            generator.emit(kav::numberToScriptHex(info.basePosition));
            generator.emit(kav::BytOpcode::OP_ADD);
        }
    }
    LOG_DEBUG("Creating virtual reference for struct array element: ", label);
    scope->push(label, elementType, label);
}

void ASTToBytecodeVisitor::recordCopyOfInlineRecord(const kav::StackElement& source, const std::string& copy) {
    const std::string name = source.getName();
    std::optional<kav::CompoundTypeInfo> record;
    if (scope->isCompoundTypeSymbol(name)) {
        record = scope->getCompoundTypeInfo(name);
    } else if (source.getType() == "__compound__") {
        // A field of a struct-array element chosen at run time: its record comes from the declaration.
        if (const auto element = runTimeElementOf(name)) {
            const kav::ArrayInfo* array = scope->findArrayInfo(element->array);
            const StructFieldType* field =
                array == nullptr ? nullptr
                                 : findCompoundTypeFieldInPath(element->array + element->rest, array->elementType,
                                                               element->array, structs);
            if (field != nullptr) {
                record = kav::CompoundTypeInfo();
                record->fields = field->compoundFields;
            }
        }
    }
    if (!record) return;
    record->fromParameter = false;
    defineRecordNamed(copy, *record, false);
    LOG_DEBUG("'", copy, "' is a copy of the inline record '", name, "'");
}
