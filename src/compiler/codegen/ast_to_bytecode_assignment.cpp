// Assignment and rebinding. The script changes only where the stack must: the target's old value is
// removed when it is replaced, and a value that stays in another variable is copied into the target's
// place; everything else renames slots or keeps a compile-time value in the fixed area.

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bytecode/script/bytecode_helper_fun.h"
#include "bytecode/script/compiler_placeholder.h"
#include "compiler/codegen/ast_to_bytecode_slots.h"
#include "compiler/codegen/ast_to_bytecode_visitor.h"
#include "parser/ast_source.h"
#include "diagnostics/logger.h"
#include "support/qel_strings.h"
#include "parser/ast_walk.h"
#include "support/part_paths.h"

namespace {

// A plain `name = value` has no position of its own; its target's stands in for it.
const ASTNode& positioned(const AssignNode& node) {
    if (node.hasSourceLocation || node.line > 0 || !node.target) return node;
    return *node.target;
}

bool isArrayElementOfStruct(const std::string& elementType, const StructTable& structs) {
    std::string type = elementType;
    if (type.size() >= 2 && type.compare(type.size() - 2, 2, "[]") == 0) type.resize(type.size() - 2);
    return structs.find(type) != structs.end();
}

}  // namespace

void ASTToBytecodeVisitor::visit(AssignNode& node) {
    LOG_DEBUG("Visiting assign node start.");
    const bool loopBinding = std::exchange(bindingLoopVariable, false);
    valueBoundToOneName.insert(node.value.get());
    const auto* targetIdentifier = nodeAs<IdentifierNode>(node.target.get());
    const std::string targetName = targetIdentifier != nullptr ? targetIdentifier->name : "";
    const ASTNode& at = positioned(node);
    if (!targetName.empty()) {
        touchName(targetName);
        clearUsedUp(targetName);
        cutOnOnePath.erase(targetName);
        partGoneOnOnePath.erase(targetName);
    }

    const bool listValue = isNestedList(node.value.get());
    if (listValue && !targetName.empty()) {
        if (const auto* braces = nodeAs<BraceExprNode>(node.value.get())) {
            tryHandleStructBraceAssignment(node, targetName, *braces);
        } else {
            tryHandleArrayDefAssignment(node, targetName, static_cast<ArrayDefNode&>(*node.value));
        }
        LOG_DEBUG("Visiting assign node end.");
        return;
    }

    // A uint64 array takes only a value of its own type, itself or its copy: one of another size
    // would be cut by the wrong sizes.
    if (const auto targetPath = targetName.empty() ? namedSlot(node.target.get()) : std::optional(targetName)) {
        refuseUint64ArrayOfOtherSize(pathTypeOf(*targetPath).empty() ? slotTypeOf(*targetPath) : pathTypeOf(*targetPath),
                                     sourceWordsOf(node.target.get(), *targetPath), *node.value,
                                     statementLocation(node));
    }

    // An element of a struct array chosen at run time has no slot of its own to receive the value,
    // nor has any part of it (`qs[k].a[1]`).
    {
        const ExprNode* inner = node.target.get();
        bool throughPart = false;
        while (inner != nullptr) {
            if (const auto* field = nodeAs<FieldAccessNode>(inner)) {
                inner = field->object.get();
                throughPart = true;
                continue;
            }
            const auto* index = nodeAs<IndexAccessNode>(inner);
            if (index == nullptr) break;
            bool constantIndex = nodeAs<LiteralNode>(index->index.get()) != nullptr;
            if (const auto* name = nodeAs<IdentifierNode>(index->index.get())) {
                constantIndex = !scope->getPos(name->name, false) && scope->getFixed(name->name).has_value();
            }
            bool overflow = false;
            if (!constantIndex) constantIndex = compileTimeNumber(index->index.get(), overflow).has_value();
            bool structArray = throughPart;
            if (!structArray) {
                if (const auto* base = nodeAs<IdentifierNode>(index->base.get())) {
                    const auto* info = scope->findArrayInfo(base->name);
                    structArray = info && isArrayElementOfStruct(info->elementType, structs);
                }
            }
            if (structArray && !constantIndex) {
                failSemantic("assignment to a struct-array element with a run-time index is not supported",
                             getNodeLocation(at), "Use a constant index for the element to assign");
            }
            inner = index->base.get();
            throughPart = true;
        }
    }

    // The target first: a target that emits code (splitting a whole array or a compound record) works
    // on the slots as they are before the value's result lands on top.
    const bool divergentTarget = !targetName.empty() && branchDivergentValues.erase(targetName) > 0;
    {
        const ExprNode* const enclosing = assignmentTarget;
        assignmentTarget = node.target.get();
        try {
            node.target->accept(*this);
        } catch (...) {
            assignmentTarget = enclosing;
            throw;
        }
        assignmentTarget = enclosing;
    }
    if (divergentTarget) branchDivergentValues.insert(targetName);
    const auto target = scope->pop();
    if (!target) {
        failSemantic("No processing results for left-hand side expression at " + ast_source::positionText(*node.target),
                     getNodeLocation(*node.target), "Check the expression syntax and operands");
    }
    // Written while set aside, the value on the alternate stack would be left there for good.
    refuseSetAside(target->getName(), node.target.get());
    if (listValue) {
        // A brace list or array literal assigned to a field, an element or a nested part.
        const std::string targetSlot = target->getName();
        if (classifyEntry(targetSlot) != ModelEntry::VariableReference) {
            failSemantic("Cannot assign to rvalue  at " + ast_source::positionText(at) + ": " +
                             sourceWordsOf(node.target.get(), targetSlot),
                         getNodeLocation(*node.target), "Left-hand side of assignment must be a variable");
        }
        assignListToPart(node, *target);
        LOG_DEBUG("Visiting assign node end.");
        return;
    }

    LOG_DEBUG("Evaluating assignment expression");
    // A cut value stored whole into a uint64 array field or an inline record field keeps its pieces
    // there too: a piece written after the cut may have a size of its own, so the part's elements
    // or fields read as the value's, never as a joined value cut again by the declared sizes.
    const auto valuePath = targetName.empty() ? namedSlot(node.value.get()) : std::nullopt;
    const bool piecesToPart = valuePath && !piecesForPart(target->getName(), *valuePath).empty();
    {
        // A cut value given to a plain name keeps its pieces, which the name takes over.
        // Not so for a name from before the if given one in a branch: the paths meet with one slot for
        // it, so the pieces are joined here.
        const auto& branchNames = scope->current.newSymbols;
        // (An array or record name takes the pieces as elsewhere: the paths meet cut alike.)
        const bool fromBeforeBranch = branchDepth > 0 && !targetName.empty() && scope->symbolExists(targetName) &&
                                      std::find(branchNames.begin(), branchNames.end(), targetName) == branchNames.end() &&
                                      !scope->isArraySymbol(targetName) && !isWholeArrayElement(targetName) &&
                                      !scope->isCompoundTypeSymbol(targetName);
        // So is a copy of one: the name takes copies of its pieces.
        if (!targetName.empty() && !fromBeforeBranch && !isBoundHelperParameter(targetName) &&
            bindCopyOfCutValue(targetName, *node.value)) {
            scope->markSymbolInitialized(targetName);
            LOG_DEBUG("Visiting assign node end (copy of a cut value kept in pieces).");
            return;
        }
        const qel::SetWhile<const ExprNode*> kept(cutValueKeptAt,
                                             (targetName.empty() && !piecesToPart) || fromBeforeBranch ? nullptr
                                                                                         : node.value.get());
        node.value->accept(*this);
    }
    // A call that left no value must not assign an unrelated top element.
    const auto value = takeValueOf(*node.value);
    if (!value) {
        failSemantic("No processing results for right-hand side expression at " + ast_source::positionText(*node.value),
                     getNodeLocation(*node.value), "Check the expression syntax and operands");
    }
    const std::string valueName = value->getName();
    if (piecesToPart) {
        if (storeCutValueInPart(target->getName(), valueName)) {
            LOG_DEBUG("Visiting assign node end (cut value stored in its pieces).");
            return;
        }
        // Not the value looked for after all: it is used whole, as any other value given to a part.
        joinCutValue(valueName);
    }
    refuseRunTimeElement(valueName, *node.value);
    refuseSetAside(valueName, node.value.get());
    const bool pendingPush = classifyEntry(valueName) == ModelEntry::PendingPush;
    const bool resultSlot = classifyEntry(valueName) == ModelEntry::ResultSlot;
    if (!targetName.empty() && valueName == targetName && !scope->getPos(targetName, false) &&
        !compositeSlots(pathTypeOf(targetName), targetName).empty()) {
        failSemantic("Self-assignment of variable '" + targetName + "' at " + ast_source::positionText(at),
                     getNodeLocation(*node.target), "Self-assignment is not allowed");
    }
    // A struct or array variable takes a whole value of its type leaf by leaf.
    if (!targetName.empty() && assignWholeValueToVariable(node, targetName, *value)) {
        LOG_DEBUG("Visiting assign node end.");
        return;
    }
    // A struct or array part has no slot of its own: it takes the value leaf by leaf.
    if (targetName.empty() && !scope->getPos(target->getName(), false) &&
        !scope->isCompoundTypeSymbol(target->getName()) &&
        !compositeSlots(target->getType(), target->getName()).empty()) {
        assignWholeValueToPart(node, *target, *value);
        LOG_DEBUG("Visiting assign node end.");
        return;
    }
    if (pendingPush && !loopBinding) {
        warnOnce("assigning a generated script element to variable may not be meaningful. Element: " +
                     sourceWordsOf(node.value.get(), valueName),
                 getNodeLocation(*node.value));
    }

    std::string resolved;
    bool firstBinding = false;
    if (!pendingPush && !resultSlot && isBoundHelperParameter(targetName)) {
        // Another variable's value given to a parameter becomes the parameter's own, as for a public
        // function's parameter: what is left of its argument goes, and the name stands for that value
        // from here on, not for the argument. (A computed value or a constant takes the argument's
        // place below.)
        takeOwnValueOfParameter(targetName, valueName);
        resolved = targetName;
        firstBinding = true;
        LOG_DEBUG("First binding for parameter: ", targetName);
    } else if (!targetName.empty() && scope->symbolExists(targetName)) {
        resolved = targetName;
        if (scope->isSymbolInitialized(targetName)) {
            if (!loopBinding) validateRebinding(targetName, node);
            LOG_DEBUG("Rebinding detected for variable: ", targetName);
        } else {
            scope->markSymbolInitialized(targetName);
            LOG_DEBUG("First binding for variable: ", targetName);
            firstBinding = true;
        }
    } else {
        const std::string targetSlot = target->getName();
        if (classifyEntry(targetSlot) != ModelEntry::VariableReference) {
            failSemantic("Cannot assign to rvalue  at " + ast_source::positionText(at) + ": " +
                             sourceWordsOf(node.target.get(), targetSlot),
                         getNodeLocation(*node.target), "Left-hand side of assignment must be a variable");
        }
        resolved = targetSlot;
        if (!targetName.empty()) {
            // A name with no record yet: the assignment declares it.
            LOG_DEBUG("First binding for variable: ", targetName);
            firstBinding = true;
            scope->defineSymbol(targetName, value->getType(), "");
            scope->markSymbolInitialized(targetName);
            LOG_DEBUG("Implicit declaration via assignment: ", targetName);
        }
    }
    if (!targetName.empty()) branchDivergentValues.erase(targetName);

    if (!resolved.empty() && scope->isCompoundTypeSymbol(resolved) && pendingPush) {
        failSemantic("compound type variable '" + resolved + "' cannot be assigned a constant directly",
                     getNodeLocation(at),
                     "Assign compound type fields individually via field access (e.g. var.field = ...)");
    }

    // A field or element with a value of its own gives the target only that value: its record stays
    // its struct's or array's, to be written again.
    // A uint64 array or inline record cut into pieces is taken over piece by piece, as a whole one is.
    const bool leafOfComposite = valueName.find_first_of(".[") != std::string::npos &&
                                 compositeSlots(value->getType(), valueName).empty() &&
                                 piecesCutFrom(scope->current, valueName).empty();
    if (firstBinding && !targetName.empty() && !valueName.empty() && !resultSlot && !pendingPush &&
        valueName != targetName && !leafOfComposite) {
        // The value's identity becomes the target's; whatever the target held before goes first, so
        // that no two slots ever carry one name.
        const std::string fieldPrefix = targetName + ".";
        const std::string elementPrefix = targetName + "[";
        const auto isOldSlot = [&](const std::string& slot) {
            return slot == targetName || slot.compare(0, fieldPrefix.size(), fieldPrefix) == 0 ||
                   slot.compare(0, elementPrefix.size(), elementPrefix) == 0;
        };
        for (size_t depth = 0; depth < scope->size();) {
            if (!isOldSlot(scope->stacktop(static_cast<int32_t>(depth)).getName())) {
                ++depth;
                continue;
            }
            // Its name leaves the block's list too: the value taken over is listed under it again.
            dropValueAt(static_cast<long long>(depth));
            LOG_DEBUG("Dropped old slot '", targetName, "' before taking over '", valueName, "'");
        }
        scope->removeFixed(targetName);
        // Nor does the old value's registration as a whole array stay: a cut value taken over is read
        // from its pieces.
        unregisterWholeArrayElement(targetName);
        if (transferCompositeIdentity(valueName, targetName)) {
            LOG_DEBUG("Visiting assign node end (composite transfer).");
            return;
        }
    }

    // What the name was cut into is its old value: it goes, as a whole slot is written over below.
    // (A computed value lies on top of them, out of the model.)
    dropCutPiecesOf(resolved, valueName, resultSlot ? 1 : 0);

    // Depths as plain numbers, -1 where there is no slot on the main stack.
    long long r = -1;
    if (!pendingPush && !resultSlot) {
        if (const auto depth = scope->getPos(valueName, false)) r = *depth;
    }
    long long t = -1;
    if (const auto depth = scope->getPos(resolved, false)) t = *depth;
    // Inside an inlined helper a parameter (or its field) is an alias of the caller's argument. Once
    // the value gets a slot or a fixed entry under the parameter's own name, the alias must go, or
    // every later read would still look for the argument.
    const auto takeOwnName = [&] { scope->current.removeBindSymbol(resolved); };
    // The target's compile-time value is replaced in every case: by a slot (once that slot is consumed
    // a read must find nothing, not the old constant) or by the new compile-time value.
    forgetKnownValue(resolved);
    if (resultSlot) {
        if (t >= 0) {
            LOG_INFO("The value of the variable \"", resolved, "\" is replaced at depth ", t);
            // The old value lies under the result, which the model does not hold.
            replaceSlotWithTop(t);
            markWritten(0, value->getData());
            LOG_INFO("Stack to placeholder assignment: rolled \"", resolved, "\" to the top");
        } else {
            takeOwnName();
            scope->push(resolved, value->getType(), value->getData());
            LOG_INFO("Non-stack to placeholder assignment: pushed \"", resolved, "\"");
        }
        // A copy of a uint64 array or inline record held whole is one under the name.
        takeOverHeldWhole(valueName, valueName, resolved);
    } else if (r < 0) {
        // A variable whose value is neither on the main stack nor a compile-time constant has nothing
        // to give; naming it instead would let a later value of it show through the target.
        kav::StackElement stored = *value;
        if (!pendingPush) {
            const auto fixed = scope->getFixed(valueName);
            if (!fixed || !kav::isScript(fixed->getData())) {
                refuseSetAside(valueName, node.value.get());
                refuseConsumedPiece(valueName, resolved, statementLocation(node));
                failSemantic("cannot assign '" + sourceWordsOf(node.value.get(), valueName) + "' to '" +
                                 sourceWordsOf(node.target.get(), resolved) + "': value not found on the main stack",
                             statementLocation(node),
                             "Assign a value that is on the main stack or a compile-time constant");
            }
            stored = *fixed;
        }
        if (keepsSlotForBranch(t)) {
            // The constant takes the slot's place on the stack, as a computed value would.
            LOG_INFO("The value of the variable \"", resolved, "\" is replaced at depth ", t);
            generator.emit(stored.getData());  // held by the model as the target's entry, just below
            replaceSlotWithTop(t);
            holdConstantInTopSlot(stored, false);
            LOG_INFO("Constant to stack assignment in a branch: rolled \"", resolved, "\" to the top");
        } else if (t >= 0) {
            LOG_INFO("The value of the variable \"", resolved, "\" is removed from depth ", t);
            dropValueAt(t);
            takeOwnName();
            scope->setFixed(kav::StackElement(resolved, stored.getType(), stored.getData()));
            LOG_INFO("Stack to non-stack assignment: removed \"", resolved, "\" from the stack");
        } else {
            takeOwnName();
            scope->setFixed(kav::StackElement(resolved, stored.getType(), stored.getData()));
            LOG_INFO("Non-stack to non-stack assignment: stored \"", resolved, "\"");
        }
    } else if (t < 0) {
        takeOwnName();
        const std::string held = scope->stacktop(static_cast<int32_t>(r)).getName();
        renameSlotAt(*scope, r, resolved);
        takeOverHeldWhole(valueName, held, resolved);
        claimForBlock(resolved);
        LOG_INFO("Zero-cost assignment: renamed \"", valueName, "\" to \"", resolved, "\"");
    } else {
        if (t == r) {
            failSemantic("Self-assignment of variable '" + resolved + "' at " + ast_source::positionText(at),
                         getNodeLocation(*node.target), "Self-assignment is not allowed");
        }
        // Copies: the value's slot stays as it is and the target receives a copy.
        if (r == 0 && t == 1) {
            // The slot is written; a copy of a joined value is one too.
            markWritten(1, std::as_const(*scope).stacktop(0).getData());
            generator.emit(kav::BytOpcode::OP_NIP);
            generator.emit(kav::BytOpcode::OP_DUP);
        } else {
            copyIntoSlot(t, r);
        }
        // The source's bytes stay, but a plain name given away is used up.
        markUsedUp(*node.value, valueName);
        // A copy of a uint64 array or an inline record held whole is one too, cut where it is read.
        if (const auto whole = getWholeArrayInfo(valueName)) registerWholeArrayElement(resolved, whole->first, whole->second);
        recordCopyOfInlineRecord(*value, resolved);
        LOG_INFO("Variable \"", resolved, "\" takes a copy of \"", valueName, "\" at exact stack position ", t);
    }
    LOG_DEBUG("Visiting assign node end.");
}

bool ASTToBytecodeVisitor::isBoundHelperParameter(const std::string& name) const {
    if (name.empty() || inlineFrames.empty() || inlineFrames.back().function == nullptr) return false;
    const auto& parameters = inlineFrames.back().function->parameters;
    const bool parameter = std::any_of(parameters.begin(), parameters.end(),
                                       [&](const ParameterInfo& info) { return info.name == name; });
    return parameter && scope->current.isBindSymbol(name);
}

std::string ASTToBytecodeVisitor::boundParameterType(const std::string& name) const {
    if (!isBoundHelperParameter(name)) return "";
    // A helper that declares a single value's type gives its results that type, a copy included.
    const std::string& declared = inlineFrames.back().function->returnType;
    if (!declared.empty() && declared != "auto" && declared.front() != '{' &&
        !qel::type_name::parseFixedArrayType(declared) && structs.count(declared) == 0) {
        return "";
    }
    for (const ParameterInfo& parameter : inlineFrames.back().function->parameters) {
        if (parameter.name == name) return parameter.type;
    }
    return "";
}

std::string ASTToBytecodeVisitor::boundStructParameterType(const std::string& name) const {
    if (name.empty() || inlineFrames.empty() || inlineFrames.back().function == nullptr) return "";
    if (scope->symbolExists(name)) return "";
    for (const ParameterInfo& parameter : inlineFrames.back().function->parameters) {
        if (parameter.name == name && structs.find(parameter.type) != structs.end()) return parameter.type;
    }
    return "";
}

std::unordered_set<std::string> ASTToBytecodeVisitor::parameterLeavesOf(const std::string& path) {
    const std::string root(qel::part_path::root(path));
    const std::string type = boundStructParameterType(root);
    std::unordered_set<std::string> leaves;
    if (type.empty()) return leaves;
    for (auto& slot : getStructFieldsExpanded(type, root, structs)) leaves.insert(std::move(slot.first));
    return leaves;
}

std::string ASTToBytecodeVisitor::slotTypeOf(const std::string& name) const {
    const auto depth = scope->getPos(name, false);
    return depth ? std::as_const(*scope).stacktop(static_cast<int32_t>(*depth)).getType() : std::string();
}

void ASTToBytecodeVisitor::refuseUint64ArrayOfOtherSize(const std::string& type, const std::string& shownTarget,
                                                        const ExprNode& value, const SourceLocation& location) {
    const auto array = qel::type_name::parseFixedArrayType(type);
    if (!array || array->first != "uint64") return;
    const ExprNode* source = &value;
    if (const auto* method = nodeAs<MethodCallNode>(source);
        method != nullptr && method->method == "Clone" && method->arguments.empty()) {
        source = method->object.get();
    }
    const std::optional<std::string> path = namedSlot(source);
    if (!path) return;
    // A whole uint64 array's type is its slot's.
    std::string valueType = pathTypeOf(*path);
    if (valueType.empty()) valueType = slotTypeOf(*path);
    if (!qel::type_name::parseFixedArrayType(valueType) || valueType == type) return;
    const std::string shown = sourceWordsOf(source, *path) + (source != &value ? ".Clone()" : "");
    const std::string words = inSourceWords("cannot assign '" + shown + "' of type '" + valueType + "' to '" +
                                            shownTarget + "' of type '" + type + "'");
    ErrorManager::getInstance().typeError(words, location, "Assign a value of the same type");
    LOG_ERROR(words);
    throw std::runtime_error(words);
}

std::string ASTToBytecodeVisitor::pathTypeOf(const std::string& path) const {
    return slotPathType(*scope, structs, path, boundStructParameterType(std::string(qel::part_path::root(path))));
}

std::string ASTToBytecodeVisitor::compositeKindOf(const std::string& name) const {
    return wholeCompositeKind(*scope, structs, name, boundStructParameterType(std::string(qel::part_path::root(name))));
}

void ASTToBytecodeVisitor::takeOwnValueOfParameter(const std::string& name, const std::string& valueName) {
    if (const auto depth = scope->getPos(name, false)) {
        kav::StackElement value(valueName, "", valueName);
        const auto valueDepth = valueName.empty() ? std::nullopt : scope->getPos(value, false);
        if (valueDepth && *valueDepth == *depth) return;  // the self-assignment, refused below
        dropValueAt(*depth, false);
        LOG_DEBUG("Dropped the argument of parameter '", name, "' before it takes a new value");
    }
    scope->current.removeBindSymbol(name);
}

void ASTToBytecodeVisitor::validateRebinding(const std::string& name, const AssignNode& node) {
    LOG_DEBUG("Validating rebinding for variable: ", name);
    if (node.value && checkExpressionContainsVariable(*node.value, name)) {
        LOG_DEBUG("Valid rebinding: variable '", name, "' is consumed in right-hand side expression");
        return;
    }
    const std::string message =
        "Invalid rebinding: variable '" + name +
        "' is being rebound without consuming its previous value. In rebinding semantics, the right-hand side "
        "should reference the variable being rebound.";
    warnOnce(message, getNodeLocation(positioned(node)));
}

bool ASTToBytecodeVisitor::checkExpressionContainsVariable(const ExprNode& expression, const std::string& name) const {
    // `c = {c.n + 1, c.step}` consumes c inside its entries.
    return ast_walk::anyNode(&expression, [&name](const ASTNode& node) {
        const auto* identifier = nodeAs<IdentifierNode>(&node);
        return identifier != nullptr && identifier->name == name;
    });
}
