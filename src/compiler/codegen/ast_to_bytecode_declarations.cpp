// Variable declarations and the declared-type checks. A declaration emits as little as it can: it
// renames the slot its value already occupies, or keeps a compile-time value in the fixed area.

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "bytecode/script/bytecode_helper_fun.h"
#include "bytecode/script/compiler_placeholder.h"
#include "compiler/codegen/ast_to_bytecode_slots.h"
#include "compiler/codegen/ast_to_bytecode_visitor.h"
#include "parser/ast_source.h"
#include "debugger/info/debug_info_generator.h"
#include "diagnostics/logger.h"
#include "support/qel_strings.h"

namespace {

bool isOneOf(const std::string& text, std::initializer_list<const char*> options) {
    for (const char* option : options) {
        if (text == option) return true;
    }
    return false;
}

}  // namespace

void ASTToBytecodeVisitor::visit(VarDeclNode& node) {
    const std::string& name = node.name;
    LOG_DEBUG("Visiting variable declaration node start. Variable name: ", name, ", type: ", node.type);
    setCurrentLocationForGenerator(node);
    const SourceLocation location = getNodeLocation(node);

    // A new binding: whatever the branches of an earlier if left under this name no longer matters.
    branchDivergentValues.erase(name);
    cutOnOnePath.erase(name);
    partGoneOnOnePath.erase(name);

    // Every way out of a declaration that succeeded: the debug recorder learns where the variable is.
    const auto finish = [&] {
        if (debugInfoGenerator) {
            const qel_debug::SourceLocation debugLocation = extractDebugLocation(node, "");
            const auto depth = scope->getPos(name, false);
            const bool onStack = depth && *depth >= 0 && *depth <= std::numeric_limits<int32_t>::max();
            debugInfoGenerator->onVariableDecl(name, node.type, debugLocation, onStack,
                                               onStack ? static_cast<int32_t>(*depth) : -1, false);
        }
        LOG_DEBUG("Visiting variable declaration node end. Variable: ", name);
    };
    const auto popInitialValue = [&] {
        valueBoundToOneName.insert(node.initializer.get());
        {
            // A cut value bound to the new name keeps its pieces, which the name takes over.
            const qel::SetWhile<const ExprNode*> kept(cutValueKeptAt, node.initializer.get());
            node.initializer->accept(*this);
        }
        // A call that left no value must not bind the name to an unrelated top element.
        auto value = takeValueOf(*node.initializer);
        if (!value) {
            failSemantic("No processing results for initialization expression at " + ast_source::positionText(node),
                         location, "Check the initialization expression syntax");
        }
        return *value;
    };

    if (node.initializer) {
        refuseUint64ArrayOfOtherSize(node.type, name, *node.initializer, location);
        declaredWithoutValue.erase(name);
    } else if (node.isCompound) {
        declaredWithoutValue.insert(name);
    }
    if (node.isCompound) {
        kav::CompoundTypeInfo record;
        record.name = name;
        record.fields = node.compoundFields;
        record.fromParameter = false;
        record.splitted = false;
        if (!scope->defineCompoundType(record)) {
            failSemantic("Failed to define compound type variable '" + name + "'", location,
                         "Variable may already be defined");
        }
        LOG_DEBUG("Compound type variable defined: ", name, " with ", node.compoundFields.size(), " fields");
        if (node.initializer) {
            const kav::StackElement value = popInitialValue();
            const std::string valueName = value.getName();
            if (renameDeepestSlot(*scope, valueName, name)) {
                LOG_DEBUG("Renamed stack slot '", valueName, "' to compound variable '", name, "'");
                scope->markSymbolInitialized(name);
            } else if (classifyEntry(valueName) == ModelEntry::ResultSlot) {
                scope->push(name, value.getType(), value.getData());
                LOG_DEBUG("Renamed result slot '", valueName, "' to compound variable '", name, "'");
            } else if (const auto depth = scope->getPos(valueName, false);
                       depth && classifyEntry(valueName) == ModelEntry::VariableReference) {
                // A helper's parameter field names its argument's slot: the variable takes that slot
                // over, and the helper's block drops it at its end.
                renameSlotAt(*scope, *depth, name);
                claimForBlock(name);
                scope->markSymbolInitialized(name);
                LOG_DEBUG("Compound variable '", name, "' took over the slot '", valueName, "' is bound to");
            } else {
                failSemantic(
                    "compound type variable '" + name + "' cannot be initialized with a constant or non-compound value",
                    location,
                    "Initialize from another compound variable of the same shape, or assign fields individually "
                    "after declaration");
            }
        }
        finish();
        return;
    }

    const auto arrayType = qel::type_name::parseFixedArrayType(node.type);
    const bool isArrayType = arrayType.has_value();
    const bool isStructType = !isArrayType && structs.find(node.type) != structs.end();
    // The leaf slots of a struct variable, taken once for every use below.
    SlotList structSlots;
    if (isArrayType) {
        // An array variable has no record of its own; a uint64 array lives as one whole slot.
        if (arrayType->first == "uint64" && nodeAs<ArrayDefNode>(node.initializer.get()) != nullptr) {
            failSemantic("an array literal cannot be assigned to '" + name +
                             "': an array of eight-byte numbers is one value of its elements' bytes, which an array "
                             "literal does not build",
                         location, "Give it a whole array of its type, or write its elements one by one (" + name +
                                       "[0] = ...)");
        }
        if (arrayType->first == "uint64") {
            registerWholeArrayElement(name, arrayType->second, 8);
            LOG_DEBUG("Registered uint64[] variable '", name, "' with size ", arrayType->second,
                      " as whole array element");
        }
    } else {
        if (scope->symbolExists(name)) {
            warnOnce("variable '" + name + "' already defined, redefinition ignored", location,
                     "Variable already defined: " + name);
        } else {
            scope->defineSymbol(name, node.type, "");
            LOG_DEBUG("Variable defined: ", name, " with type: ", node.type);
        }
        if (isStructType) {
            LOG_DEBUG("Variable '", name, "' is of struct type '", node.type, "', checking for uint64 array fields");
            structSlots = getStructFieldsExpanded(node.type, name, structs);
            for (const auto& slot : structSlots) {
                const auto slotArray = qel::type_name::parseFixedArrayType(slot.second);
                if (slotArray && slotArray->first == "uint64") {
                    registerWholeArrayElement(slot.first, slotArray->second, 8);
                    LOG_DEBUG("Registered uint64 array field '", slot.first, "' with size ", slotArray->second,
                              " as whole array element (flattened)");
                }
            }
            if (!node.initializer) {
                LOG_DEBUG("Struct variable '", name, "' declared without initial value, pre-defining all fields");
                for (const auto& slot : structSlots) {
                    if (!scope->symbolExists(slot.first)) {
                        scope->defineSymbol(slot.first, "", "");
                        LOG_DEBUG("Pre-defined struct field: ", slot.first);
                    }
                    const auto slotArray = qel::type_name::parseFixedArrayType(slot.second);
                    if (slotArray && slotArray->first == "uint64") {
                        registerWholeArrayElement(slot.first, slotArray->second, 8);
                        LOG_DEBUG("Registered uint64 array field '", slot.first, "' with size ", slotArray->second,
                                  " as whole array element (predefine)");
                    }
                }
            }
        }
    }

    if (!node.initializer) {
        // A record without a slot: the variable gets its value from a later assignment.
        LOG_DEBUG("Variable ", name, " declared without initial value");
        declaredWithoutValue.insert(name);
        finish();
        return;
    }
    LOG_DEBUG("Processing initialization value for variable: ", name);

    if (const auto* braces = isStructType ? nodeAs<BraceExprNode>(node.initializer.get()) : nullptr) {
        // One entry per leaf slot, nested structs and array fields written out flat.
        const SlotList& slots = structSlots;
        if (slots.empty()) {
            failSemantic("failed to flatten struct '" + node.type + "' for brace initialization of '" + name + "'",
                         location, "Check struct definition and nested field types");
        }
        if (braces->elements.size() != slots.size()) {
            failSemantic("brace initializer count mismatch for struct '" + node.type + "': expected " +
                             std::to_string(slots.size()) + " value(s) (flattened fields) but got " +
                             std::to_string(braces->elements.size()),
                         location, "Provide exactly one initializer per struct field in flattened declaration order");
        }
        refuseNestedLists(braces->elements, name, location);
        LOG_DEBUG("Detected struct brace initialization for variable: ", name, " of type: ", node.type);
        for (const auto& slot : slots) {
            if (!scope->symbolExists(slot.first)) {
                scope->defineSymbol(slot.first, "", "");
                LOG_DEBUG("Defined flattened struct field: ", slot.first);
            }
        }
        // Each entry is placed as soon as it is generated, so a later entry finds its operands where
        // the script has them.
        generateEntriesInPlace(braces->elements, [&](size_t i, std::optional<kav::StackElement> value) {
            if (!value) {
                failSemantic("not enough elements on stack while initializing struct '" + node.type + "' (expected " +
                                 std::to_string(slots.size()) + " values)",
                             location, "Ensure brace values count matches struct fields");
            }
            applyLeafFieldAssignment(slots[i].first, slots[i].second, *value, node);
            LOG_DEBUG("Initialized field: ", slots[i].first);
            return true;
        });
        LOG_DEBUG("Struct brace initialization completed for: ", name);
        scope->markSymbolInitialized(name);
        finish();
        return;
    }

    // A copy of a cut value bound to the name keeps its pieces apart: the name takes copies of them.
    if (node.type == "auto" && bindCopyOfCutValue(name, *node.initializer)) {
        finish();
        return;
    }
    const kav::StackElement value = popInitialValue();
    const std::string valueName = value.getName();
    refuseRunTimeElement(valueName, *node.initializer);
    refuseSetAside(valueName, node.initializer.get());
    const bool pendingPush = classifyEntry(valueName) == ModelEntry::PendingPush;
    const bool resultSlot = classifyEntry(valueName) == ModelEntry::ResultSlot;
    validateDeclaredType("type mismatch in variable declaration", node.type, value, node, isArrayType);

    if ((pendingPush || resultSlot) && valueName.find('[') != std::string::npos &&
        valueName.find(']') != std::string::npos) {
        if (renameDeepestSlot(*scope, valueName, name)) {
            LOG_DEBUG("Renamed array element slot '", valueName, "' to '", name, "'");
            finish();
            return;
        }
        LOG_DEBUG("Array element value already at stack top: ", valueName);
    }

    if (pendingPush) {
        // A compile-time value: no script, read back from the fixed area where it is used.
        scope->setFixed(kav::StackElement(name, value.getType(), value.getData()));
    } else if (resultSlot) {
        // The value the script just computed lies on top; its slot takes the variable's name.
        scope->push(name, value.getType(), value.getData());
        takeOverHeldWhole(valueName, valueName, name);
    } else {
        if (declareWholeValue(node, value)) {
            finish();
            return;
        }
        if (renameDeepestSlot(*scope, valueName, name)) {
            LOG_DEBUG("Renamed stack slot '", valueName, "' to '", name, "'");
            takeOverHeldWhole(valueName, valueName, name);
            claimForBlock(name);
            finish();
            return;
        }
        // Reached only through an alias: the bound slot is brought up and the variable takes it over.
        const auto depth = scope->getPos(valueName, false);
        // A value moved away leaves nothing to take over, and a slot the script lacks must never appear
        // (unless a helper in the value ended the script: nothing after it runs).
        if (!depth && !scriptEnded && !statementCallsHelperThatEndsScript(node)) {
            const auto fixed = scope->getFixed(valueName);
            if (!fixed || !kav::isScript(fixed->getData())) {
                refuseDeclaredWithoutValue(valueName, getNodeLocation(*node.initializer));
                failSemantic("unable to find element '" + sourceWordsOf(node.initializer.get(), valueName) +
                                 "' position on the stack",
                             getNodeLocation(*node.initializer),
                             "Check if the variable is properly declared and in scope");
            }
            scope->setFixed(kav::StackElement(name, fixed->getType(), fixed->getData()));
            finish();
            return;
        }
        // The slot comes up in the script; in the model the variable's entry goes on top and the old
        // one leaves from below it.
        if (depth && *depth != 0) {
            emitRoll(*depth);
            LOG_INFO("The variable \"", valueName, "\" becomes invalid");
        }
        kav::StackElement held(valueName, "", valueName);
        scope->getPos(held, false);
        // A joined value taken over stays one: it is never cut again.
        const bool joined = depth && std::as_const(*scope).stacktop(static_cast<int32_t>(*depth)).getData() == kJoinedData;
        // A parameter's copy is of the parameter's declared type, whatever its argument is called.
        const std::string type = value.getType().empty() ? boundParameterType(valueName) : value.getType();
        scope->push(name, type, joined ? std::string(kJoinedData) : value.getData());
        if (const auto old = scope->getPos(valueName, false)) {
            scope->roll(static_cast<int32_t>(*old));
            scope->pop();
        }
        takeOverHeldWhole(valueName, held.getName(), name);
    }
    LOG_DEBUG("Variable ", name, " initialized with value");
    finish();
}

bool ASTToBytecodeVisitor::isTypeCompatible(const std::string& declaredType, const kav::StackElement& value,
                                            bool isArrayType) const {
    if (declaredType.empty()) return true;
    if (isArrayType || declaredType == "auto") return true;
    if (declaredType.front() == '{') return true;
    const std::string valueType = value.getType();
    if (valueType == "builtin_member") return true;
    const std::string valueName = value.getName();
    if (classifyEntry(valueName) == ModelEntry::PendingPush && valueName.front() == '<') return true;

    const std::string declared = qel::strings::toLower(declaredType);
    const std::string actual = qel::strings::toLower(valueType);
    if (declared == actual) return true;
    if (isOneOf(declared, {"int", "number", "uint64"})) return isOneOf(actual, {"int", "num", "number", "uint64"});
    if (isOneOf(declared, {"bool", "boolean"})) {
        if (isOneOf(actual, {"bool", "boolean"})) return true;
        // Only the pushes of 0 and 1 pass as flags.
        const std::string data = value.getData();
        const bool zeroOrOne = isOneOf(valueName, {"0x00", "0x51"}) || isOneOf(data, {"0x00", "0x51"});
        return zeroOrOne && isOneOf(actual, {"int", "num", "number"});
    }
    if (declared == "hex" || (declared.size() >= 3 && declared.compare(0, 3, "hex") == 0)) {
        return isOneOf(actual,
                       {"hex", "pubkey", "signature", "sig", "ripemd160", "pubkeyhash", "sha1", "sha256", "privkey"});
    }
    return false;
}

void ASTToBytecodeVisitor::validateDeclaredType(const std::string& context, const std::string& declaredType,
                                                const kav::StackElement& value, const ASTNode& node,
                                                bool isArrayType) const {
    if (isTypeCompatible(declaredType, value, isArrayType)) return;
    // A plain variable or a call's result carries no type the compiler could compare.
    const bool unknown = value.getType().empty();
    const std::string message =
        context + ": expected '" + declaredType + "' but " +
        (unknown ? std::string("the value's type is not known when compiling") : "got '" + value.getType() + "'");
    std::string hint = "Ensure the expression value matches the declared type";
    if (unknown) {
        hint = nodeAs<VarDeclNode>(&node) != nullptr
                   ? "Declare the variable 'auto' to take the value as it is"
                   : "Leave out the declared type where the value's type is not known when compiling";
    }
    ErrorManager::getInstance().typeError(message, getNodeLocation(node), hint);
    LOG_ERROR(message);
    throw std::runtime_error(message);
}
