// Parameter flattening: a struct or fixed-array value never lives on the stack as one item, but as
// one slot per leaf named by its path below the value's name. A public function's struct and array
// parameters become such slots, each with one placeholder in the unlocking template.

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "bytecode/script/bytecode_helper_fun.h"
#include "bytecode/script/op_stack.h"
#include "compiler/codegen/ast_to_bytecode_slots.h"
#include "compiler/codegen/ast_to_bytecode_visitor.h"
#include "diagnostics/logger.h"
#include "support/qel_strings.h"

namespace {

constexpr uint64_t kSlotCap = uint64_t{1} << 40;

}  // namespace

uint64_t saturatingSlotProduct(uint64_t a, uint64_t b) {
    if (a == 0 || b == 0) return 0;
    return a > kSlotCap / b ? kSlotCap : a * b;
}

namespace {

// Each struct is counted once per question: a struct whose fields share a struct type (two fields
// of one type, nested a few dozen levels) would otherwise be walked once per path, an exponential
// number of times. Structs that contain themselves never reach the table, so the recursion ends.
uint64_t structLeafCount(const StructTable& structTable, const std::string& structType,
                         std::unordered_map<std::string, uint64_t>& counted) {
    const auto known = counted.find(structType);
    if (known != counted.end()) return known->second;
    const auto definition = structTable.find(structType);
    if (definition == structTable.end()) return 0;
    uint64_t total = 0;
    for (const auto& field : definition->second) {
        const StructFieldType& type = field.second;
        const bool structBase = !type.isCompound && structTable.find(type.baseType) != structTable.end();
        const uint64_t each = structBase ? structLeafCount(structTable, type.baseType, counted) : 1;
        // A compound field and a uint64 array are one slot each.
        const bool elementSlots = type.isArray && !type.isCompound && (structBase || type.baseType != "uint64");
        total = std::min(kSlotCap, total + saturatingSlotProduct(elementSlots ? type.arraySize : 1, each));
    }
    counted.emplace(structType, total);
    return total;
}

}  // namespace

uint64_t structLeafCount(const StructTable& structTable, const std::string& structType) {
    std::unordered_map<std::string, uint64_t> counted;
    return structLeafCount(structTable, structType, counted);
}

void ensureRoomForSlots(const kav::Scope& scope, uint64_t slots, bool onStackAlready) {
    // Slots already on the stack take no more room: only more than the whole budget holds is refused.
    const uint64_t used = onStackAlready ? 0 : scope.getCombinedStackSize();
    const uint64_t budget = scope.getMaxStackSize();
    const uint64_t room = budget > used ? (budget - used) / 32 : 0;
    if (slots > room) throw kav::stack_overflow_error("Stack operation would exceed maximum stack size");
}

std::string elementPath(const std::string& prefix, uint32_t index) {
    return prefix + "[" + kav::numberToScriptHex(index) + "]";
}

void appendStructSlots(const StructTable& structTable, const std::string& structType, const std::string& prefix,
                       SlotList& out, kav::Scope* declareArraysOn) {
    const auto definition = structTable.find(structType);
    if (definition == structTable.end()) return;
    for (const auto& [fieldName, field] : definition->second) {
        const std::string path = prefix + "." + fieldName;
        const std::string typeText = field.getTypeString();
        const bool structBase = structTable.find(field.baseType) != structTable.end();
        if (field.isCompound) {
            // An inline record stays one byte string until a field of it is read.
            LOG_DEBUG("Field '", path, "' is a compound type, treating as whole");
            out.emplace_back(path, "__compound__");
        } else if (!field.isArray) {
            if (structBase) {
                appendStructSlots(structTable, field.baseType, path, out, declareArraysOn);
            } else {
                out.emplace_back(path, typeText);
            }
        } else if (structBase) {
            if (declareArraysOn) declareArraysOn->defineArray(path, field.baseType, field.arraySize, true);
            for (uint32_t i = 0; i < field.arraySize; ++i) {
                appendStructSlots(structTable, field.baseType, elementPath(path, i), out, declareArraysOn);
            }
        } else if (field.baseType == "uint64") {
            // Eight-byte numbers stay one whole byte string until an element is read.
            out.emplace_back(path, typeText);
        } else {
            if (declareArraysOn) declareArraysOn->defineArray(path, field.baseType, field.arraySize, true);
            for (uint32_t i = 0; i < field.arraySize; ++i) out.emplace_back(elementPath(path, i), field.baseType);
        }
    }
}

std::vector<std::pair<std::string, std::string>> ASTToBytecodeVisitor::getStructFieldsExpanded(
    const std::string& structType, const std::string& prefix, const StructTable& structTable) {
    SlotList slots;
    if (structTable.find(structType) == structTable.end()) {
        LOG_ERROR("Struct '", structType, "' not found in definitions");
        return slots;
    }
    // A value with more leaves than any stack of the model can hold is refused before its list is
    // built, which could otherwise take billions of steps.
    if (structLeafCount(structTable, structType) > scope->getMaxStackSize() / 32) {
        throw kav::stack_overflow_error("Stack operation would exceed maximum stack size");
    }
    appendStructSlots(structTable, structType, prefix, slots, scope.get());
    return slots;
}

const StructFieldType* findCompoundTypeFieldInPath(const std::string& path, const std::string& rootType,
                                                   const std::string& rootName, const StructTable& structTable) {
    const std::string prefix = rootName + ".";
    if (path.compare(0, prefix.size(), prefix) != 0) return nullptr;
    const std::string rest = path.substr(prefix.size());
    if (rest.empty()) return nullptr;

    std::vector<std::string> components;
    size_t start = 0;
    for (size_t dot = rest.find('.'); dot != std::string::npos; dot = rest.find('.', start)) {
        components.push_back(rest.substr(start, dot - start));
        start = dot + 1;
    }
    components.push_back(rest.substr(start));

    std::string current = rootType;
    for (size_t i = 0; i < components.size(); ++i) {
        const auto definition = structTable.find(current);
        if (definition == structTable.end()) return nullptr;
        // An element of an array of structs ("qs[0x51]") goes on in the array field's struct.
        const size_t bracket = components[i].find('[');
        const std::string component = components[i].substr(0, bracket);
        const StructFieldType* match = nullptr;
        for (const auto& [fieldName, field] : definition->second) {
            if (fieldName == component && (bracket == std::string::npos) == !field.isArray) {
                match = &field;
                break;
            }
        }
        if (match == nullptr) return nullptr;
        if (i + 1 == components.size()) return match->isCompound ? match : nullptr;
        if (structTable.find(match->baseType) == structTable.end()) return nullptr;
        current = match->baseType;
    }
    return nullptr;
}

namespace {

// One leaf of a struct or struct-array parameter: its record, its slot and its unlocking placeholder.
// `root` is the value the path starts from (the parameter, or one element of a struct array).
void registerParameterSlot(ASTToBytecodeVisitor& visitor, const std::string& slot, const std::string& typeText,
                           const std::string& structType, const std::string& root, const StructTable& structTable,
                           bool inStructArray) {
    LOG_DEBUG("Defining struct field: ", slot, " of type: ", typeText);
    if (typeText == "__compound__") {
        LOG_DEBUG(inStructArray ? "Struct array field '" : "Struct field '", slot,
                  "' is a compound type, treating as whole");
        if (const StructFieldType* field = findCompoundTypeFieldInPath(slot, structType, root, structTable)) {
            kav::CompoundTypeInfo record;
            record.name = slot;
            record.fields = field->compoundFields;
            record.fromParameter = true;
            record.splitted = false;
            if (!visitor.scope->defineCompoundType(record)) {
                LOG_WARNING("Failed to define compound type for field: ", slot);
            }
            LOG_DEBUG("Registered compound type field: ", slot, " with ", field->compoundFields.size(), " fields");
        } else {
            LOG_WARNING("Could not find compound type field definition for: ", slot);
        }
    } else if (const auto array = qel::type_name::parseFixedArrayType(typeText)) {
        visitor.registerWholeArrayElement(slot, array->second, 8);
    }
    visitor.scope->defineSymbol(slot, "", "");
    visitor.scope->push(slot, typeText, slot);
    visitor.generator.emitUnlock("<" + slot + ">");
}

}  // namespace

void ASTToBytecodeVisitor::expandStructParameter(const std::string& name, const std::string& structType,
                                                 const StructTable& structTable) {
    LOG_DEBUG("Expanding struct parameter: ", name, " of type: ", structType);
    ensureRoomForSlots(*scope, structLeafCount(structTable, structType));
    // The parameter itself has no slot; its record says which struct its slots belong to.
    scope->defineSymbol(name, structType, "");
    const SlotList slots = getStructFieldsExpanded(structType, name, structTable);
    for (const auto& [slot, typeText] : slots) {
        registerParameterSlot(*this, slot, typeText, structType, name, structTable, false);
    }
    LOG_DEBUG("Expanded struct parameter '", name, "' into ", slots.size(), " fields in declaration order");
}

void ASTToBytecodeVisitor::expandArrayParameter(const std::string& name, const std::string& type,
                                                const StructTable& structTable, const SourceLocation& location) {
    LOG_DEBUG("Expanding array parameter: ", name, " of type: ", type);
    const auto parsed = qel::type_name::parseFixedArrayType(type);
    if (!parsed) {
        const std::string message = "Invalid array type format: " + type;
        failSemantic(message, location, "Array type must be in format 'type[size]'");
    }
    const std::string& baseType = parsed->first;
    const uint32_t count = parsed->second;
    const bool structBase = structTable.find(baseType) != structTable.end();
    if (baseType != "uint64" || structBase) {
        const uint64_t each = structBase ? structLeafCount(structTable, baseType) : 1;
        ensureRoomForSlots(*scope, saturatingSlotProduct(count, each));
    }

    if (baseType == "uint64" && !structBase) {
        registerWholeArrayElement(name, count, 8);
        LOG_DEBUG("Parameter '", name, "' is a uint64[] type with size ", count, ", registered as whole array element");
        scope->defineSymbol(name, "", "");
        scope->push(name, type, name);
        generator.emitUnlock("<" + name + ">");
    } else if (!structBase) {
        LOG_DEBUG("Parameter '", name, "' is a basic array type '", type, "', expanding to ", count, " elements");
        scope->defineArray(name, baseType, count, true);
        for (uint32_t i = 0; i < count; ++i) {
            const std::string label = elementPath(name, i);
            scope->defineSymbol(label, "", "");
            scope->push(label, baseType, label);
            generator.emitUnlock("<" + label + ">");
        }
        LOG_DEBUG("Expanded array parameter '", name, "' into ", count, " elements of type '", baseType, "'");
    } else {
        LOG_DEBUG("Parameter '", name, "' is a struct array type '", type, "', base type: '", baseType,
                  "', size: ", count);
        scope->defineArray(name, baseType, count, true);
        for (uint32_t i = 0; i < count; ++i) {
            const std::string element = elementPath(name, i);
            for (const auto& [slot, typeText] : getStructFieldsExpanded(baseType, element, structTable)) {
                registerParameterSlot(*this, slot, typeText, baseType, element, structTable, true);
            }
        }
        LOG_DEBUG("Expanded struct array parameter '", name, "' into ", count, " struct elements with all fields");
    }
}
