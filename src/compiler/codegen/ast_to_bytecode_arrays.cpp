// Array declarations, array literals and brace lists. None of them emits an instruction of its own:
// the instructions come from the entries' expressions. What they decide is the compile-time picture:
// which entries become element slots, and which constant entries live in the fixed area instead.

#include <algorithm>
#include <cstdint>
#include <exception>
#include <string>

#include "bytecode/script/bytecode_helper_fun.h"
#include "bytecode/script/compiler_placeholder.h"
#include "compiler/codegen/ast_to_bytecode_slots.h"
#include "compiler/codegen/ast_to_bytecode_visitor.h"
#include "debugger/info/debug_info_generator.h"
#include "diagnostics/logger.h"

namespace {

class EndLog {
public:
    explicit EndLog(const std::string& name) : name(name) {}
    EndLog(const EndLog&) = delete;
    EndLog& operator=(const EndLog&) = delete;
    ~EndLog() { LOG_DEBUG("Visiting array declaration node end. name: ", name); }

private:
    const std::string& name;
};

}  // namespace

void ASTToBytecodeVisitor::generateEntriesInPlace(
    const std::vector<std::unique_ptr<ExprNode>>& entries,
    const std::function<bool(size_t, std::optional<kav::StackElement>)>& place) {
    for (size_t i = 0; i < entries.size(); ++i) {
        std::optional<kav::StackElement> value;
        if (entries[i]) {
            ExprNode& entry = *entries[i];
            entry.accept(*this);
            value = takeValueOf(entry);
            // No slot can take a depth that only .Clone() turns into a value.
            if (value) refuseRunTimeElement(value->getName(), entry);
        }
        if (!place(i, std::move(value))) return;
    }
}

// A list that stands as a plain expression leaves one element per entry, the last on top, for its
// consumer. A reference or pending push exists only in the model: it is kept off the model while the
// later entries are generated, so that they find their operands at the depths the script has them,
// and put back in its place at the end.
void ASTToBytecodeVisitor::generateListEntries(const std::vector<std::unique_ptr<ExprNode>>& entries) {
    std::vector<std::optional<kav::StackElement>> modelOnly(entries.size());
    std::vector<bool> onStack(entries.size(), false);
    size_t onStackCount = 0;
    generateEntriesInPlace(entries, [&](size_t i, std::optional<kav::StackElement> value) {
        if (!value) return true;
        const std::string name = value->getName();
        if (classifyEntry(name) == ModelEntry::PendingPush ||
            (classifyEntry(name) != ModelEntry::ResultSlot && !callLeavesOwnValues(entries[i].get()))) {
            modelOnly[i] = std::move(value);
        } else {
            scope->push(*value);
            onStack[i] = true;
            ++onStackCount;
        }
        return true;
    });
    std::vector<kav::StackElement> values;
    for (size_t k = 0; k < onStackCount; ++k) values.push_back(*scope->pop());
    for (size_t i = 0; i < entries.size(); ++i) {
        if (modelOnly[i]) {
            scope->push(*modelOnly[i]);
        } else if (onStack[i]) {
            scope->push(values.back());
            values.pop_back();
        }
    }
}

void ASTToBytecodeVisitor::visitArrayDecl(ArrayDeclNode& node) {
    const std::string& name = node.name;
    const std::string& elementType = node.elementType;
    LOG_DEBUG("Visiting array declaration node start. name: ", name);
    const EndLog endLog(name);
    const SourceLocation location = getNodeLocation(node);
    const auto report = [&](const std::string& text, const std::string& hint) {
        const std::string message = inSourceWords(text);
        ErrorManager::getInstance().semanticError(message, location, hint);
        LOG_ERROR(message);
    };

    if (node.initializer) {
        declaredWithoutValue.erase(name);
    } else {
        declaredWithoutValue.insert(name);
    }
    // The initialiser's length wins over a written size.
    uint64_t count = 0;
    if (node.initializer) {
        count = node.initializer->elements.size();
    } else if (node.size) {
        node.size->accept(*this);
        const auto sizeElement = takeValueOf(*node.size);
        if (!sizeElement) {
            report("failed to evaluate array size expression for array '" + name + "'",
                   "Check the array size expression");
            return;
        }
        // Only a number known while compiling is a size; a value computed by the script, or a member
        // placeholder, would otherwise be read as 0.
        const std::string data = sizeElement->getData();
        const bool constant =
            classifyEntry(sizeElement->getName()) == ModelEntry::PendingPush && !kav::hexData(data).empty();
        int64_t number = 0;
        bool readable = constant;
        if (constant) {
            try {
                number = kav::scriptHexToNumber(data);
            } catch (const std::exception&) {
                readable = false;
            }
        }
        if (!readable) {
            report("array size must be a compile-time constant for array '" + name + "'",
                   "Use a numeric literal for array size");
            return;
        }
        if (number < 0) {
            report("array size must not be negative for array '" + name + "'",
                   "Use a non-negative numeric literal for array size");
            return;
        }
        count = static_cast<uint64_t>(number);
    } else {
        report("array '" + name + "' must have either size or initializer", "Specify array size or provide initializer");
        return;
    }

    const auto structType = structs.find(elementType);
    const bool structElements = structType != structs.end();
    // Every element is a value of its own on the stack (a struct element one per leaf): a size no
    // stack can hold is refused at the size.
    const uint64_t leaves = structElements ? std::max<uint64_t>(1, structLeafCount(structs, elementType)) : 1;
    const uint64_t mostElements = kav::SymbolTable::kMaxValues / leaves;
    if (count > mostElements) {
        const std::string message = kav::arrayTooLargeMessage(std::to_string(count), mostElements,
                                                              structElements ? elementType : std::string());
        ErrorManager::getInstance().semanticError(message, node.size && !node.initializer ? getNodeLocation(*node.size)
                                                                                          : location,
                                                  kav::arrayTooLargeHint());
        LOG_ERROR(message);
        return;
    }
    // Every element gets a record (a struct element one per leaf): sizes no stack of the model can
    // hold fail here, before billions of records are made.
    const uint64_t records =
        structElements ? std::max(count, saturatingSlotProduct(count, structLeafCount(structs, elementType))) : count;
    ensureRoomForSlots(*scope, records);
    const auto size = static_cast<uint32_t>(count);

    if (!scope->defineArray(name, elementType, size, true)) {
        report("array '" + name + "' is already defined", "Use a different array name");
        return;
    }
    if (!structElements) {
        for (uint32_t i = 0; i < size; ++i) scope->defineSymbol(elementPath(name, i), elementType, "");
        LOG_DEBUG("Pre-registered scalar array elements as symbols: ", name);
    } else {
        for (uint32_t i = 0; i < size; ++i) {
            for (const auto& slot : getStructFieldsExpanded(elementType, elementPath(name, i), structs)) {
                scope->defineSymbol(slot.first, "", "");
            }
        }
        LOG_DEBUG("Pre-registered flattened struct fields for array: ", name);
    }

    // Every way out of a declaration that succeeded: the debug recorder learns the array as a variable
    // of its written type, at its leaf nearest the top.
    const auto declared = [&] {
        if (!debugInfoGenerator || !debugInfoGenerator->isRecording()) return;
        const qel_debug::VariablePlace place = placeOf(name);
        const bool onStack = place.kind == qel_debug::VariablePlace::Kind::Slot;
        const auto depth = onStack ? static_cast<int32_t>(scope->size() - 1 - place.position) : -1;
        debugInfoGenerator->onVariableDecl(name, elementType + "[" + std::to_string(size) + "]",
                                           extractDebugLocation(node, ""), onStack, depth, false);
    };
    if (!node.initializer) {
        declared();
        LOG_DEBUG("Array declaration completed for: ", name);
        return;
    }
    const auto& elements = node.initializer->elements;

    // One value becomes the named slot: a constant goes to the fixed area, a computed value keeps the
    // slot it was left in, a variable hands its own slot over. Nothing else has a slot to take.
    const auto take = [&](const std::string& slot, const std::string& slotType, const kav::StackElement& value,
                          bool constantWithValueType) {
        const std::string valueName = value.getName();
        if (classifyEntry(valueName) == ModelEntry::PendingPush) {
            scope->setFixed(
                kav::StackElement(slot, constantWithValueType ? value.getType() : slotType, value.getData()));
            LOG_DEBUG("Stored constant element '", slot, "' to fixed area with data: ", value.getData());
            return true;
        }
        // Each slot is the declaring block's to drop at its end, as a declared name is: a helper's
        // local array must not outlive the call under a name its caller may also use.
        if (classifyEntry(valueName) == ModelEntry::ResultSlot) {
            scope->push(slot, slotType, value.getData());
            claimForBlock(slot);
            holdInlineRecordWhole(slot, valueName);
            LOG_DEBUG("Pushed array element value: ", slot);
            return true;
        }
        const auto depth = scope->getPos(valueName, false);
        if (!depth) {
            // Reported, and the declaration goes on, as for any value not on the main stack.
            if (const auto refusal = setAsideRefusal(valueName)) {
                report(refusal->first, refusal->second);
            } else {
                report("cannot assign '" + valueName + "' to '" + slot + "': value not found on the main stack",
                       "Initialize the element from a value on the main stack or from a constant");
            }
            return false;
        }
        renameSlotAt(*scope, *depth, slot);
        claimForBlock(slot);
        holdInlineRecordWhole(slot, valueName);
        LOG_DEBUG("Element '", slot, "' took over the slot of '", valueName, "'");
        return true;
    };

    LOG_DEBUG("Visiting array definition node start.");
    if (!structElements) {
        for (const auto& element : elements) {
            if (isNestedList(element.get())) {
                report("a nested brace list or array literal cannot initialize one element of array '" + name + "'",
                       "Write each element as one value");
                return;
            }
        }
        generateEntriesInPlace(elements, [&](size_t i, std::optional<kav::StackElement> value) {
            const std::string label = scope->getArrayElementLabel(name, static_cast<uint32_t>(i));
            if (!value) {
                LOG_WARNING("Not enough initializer values for array ", name);
                return true;
            }
            LOG_DEBUG("Initializing array element: ", label);
            return take(label, elementType, *value, true);
        });
        declared();
        LOG_DEBUG("Array definition completed with ", elements.size(), " elements");
        LOG_DEBUG("Visiting array definition node end.");
        LOG_DEBUG("Array declaration completed for: ", name);
        return;
    }

    // An element of a struct array is a brace list with one value per direct field of the struct.
    const auto& fields = structType->second;
    const size_t perStruct = fields.size();
    LOG_DEBUG("Processing struct array assignment: ", name, ", arraySize=", count, ", fieldsPerStruct=", perStruct,
              ", totalFields=", count * perStruct);
    for (size_t i = 0; i < elements.size(); ++i) {
        const auto* braces = nodeAs<BraceExprNode>(elements[i].get());
        if (braces == nullptr) {
            report("struct array element [" + std::to_string(i) +
                       "] must be a brace expression '{...}' matching the struct fields",
                   "Each struct array element must use brace initializer");
            return;
        }
        if (braces->elements.size() != perStruct) {
            report("struct array element [" + std::to_string(i) + "] has " + std::to_string(braces->elements.size()) +
                       " value(s) but struct '" + elementType + "' has " + std::to_string(perStruct) + " field(s)",
                   "Give one value per field of the struct, in declaration order");
            return;
        }
        for (const auto& part : braces->elements) {
            if (isNestedList(part.get())) {
                report("a nested brace list or array literal cannot initialize one field of array '" + name + "'",
                       "Write each field as one value");
                return;
            }
        }
    }
    for (size_t i = 0; i < elements.size(); ++i) {
        const auto& parts = static_cast<const BraceExprNode&>(*elements[i]).elements;
        const std::string element = elementPath(name, static_cast<uint32_t>(i));
        bool stopped = false;
        generateEntriesInPlace(parts, [&](size_t j, std::optional<kav::StackElement> value) {
            const std::string slot = element + "." + fields[j].first;
            const std::string typeText = fields[j].second.getTypeString();
            if (!value) {
                LOG_WARNING("Value index out of bounds: ", count * perStruct - 1 - (i * perStruct + j));
                return true;
            }
            LOG_DEBUG("Creating field: ", slot, " with value: ", value->getName(), " (type: ", typeText, ")");
            stopped = !take(slot, typeText, *value, false);
            return !stopped;
        });
        if (stopped) return;
    }
    declared();
    LOG_DEBUG("Visiting array definition node end.");
    LOG_DEBUG("Array declaration completed for: ", name);
}

void ASTToBytecodeVisitor::visitArrayDef(ArrayDefNode& node) {
    LOG_DEBUG("Visiting array definition node start.");
    generateListEntries(node.elements);
    LOG_DEBUG("Array definition completed with ", node.elements.size(), " elements");
    LOG_DEBUG("Visiting array definition node end.");
}

void ASTToBytecodeVisitor::visitBraceExpr(BraceExprNode& node) {
    LOG_DEBUG("Visiting brace expression node start");
    generateListEntries(node.elements);
    LOG_DEBUG("Processed ", node.elements.size(), " elements in brace expression");
    LOG_DEBUG("Visiting brace expression node end");
}
