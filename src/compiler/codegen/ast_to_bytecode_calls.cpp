// Calls: dispatch to opcode functions, builtins and private functions; argument evaluation and
// placement for opcode functions.
//
// A call resolves, in this order, to an opcode function (or its alias), a builtin of the library,
// or a private function of the contract; Size, Delete, Clone, Move and Keep are handled around that
// order. Each result value is modelled by a result slot pushed before the call's script is emitted.

#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bytecode/builtins/bytecode_builtin_function.h"
#include "bytecode/script/bytecode_helper_fun.h"
#include "bytecode/script/compiler_placeholder.h"
#include "compiler/codegen/ast_to_bytecode_slots.h"
#include "compiler/codegen/ast_to_bytecode_visitor.h"
#include "parser/ast_source.h"
#include "diagnostics/logger.h"
#include "support/part_paths.h"
#include "support/qel_strings.h"

namespace {

SourceLocation noPosition() { return SourceLocation("", 0, 0, 1); }

// Entries for `count` values a call computes, each under a fresh compiler name.
std::vector<kav::StackElement> resultSlots(uint32_t count) {
    std::vector<kav::StackElement> slots;
    for (uint32_t i = 0; i < count; ++i) {
        const std::string name = kav::CompilerPlaceholder().toString();
        slots.emplace_back(name, "", name);
    }
    return slots;
}

// A library message with each argument's element name, between quotes, replaced by the argument as the
// source writes it.
std::string argumentsAsWritten(std::string message, const std::vector<kav::StackElement>& elements,
                               const std::vector<std::unique_ptr<ExprNode>>& nodes) {
    for (size_t i = 0; i < elements.size() && i < nodes.size(); ++i) {
        const std::string quoted = "'" + elements[i].getName() + "'";
        const std::string written = "'" + sourceWordsOf(nodes[i].get(), elements[i].getName()) + "'";
        if (quoted == written) continue;
        size_t at = message.find(quoted);
        while (at != std::string::npos) {
            message.replace(at, quoted.size(), written);
            at = message.find(quoted, at + written.size());
        }
    }
    return message;
}

// The argument's generation left no value the call could take.
[[noreturn]] void refuseMissingArgument(size_t index, size_t count, const std::string& function,
                                        const ExprNode& argument) {
    const std::string message = "Failed to process parameter " + std::to_string(index + 1) + "/" +
                                std::to_string(count) + " for function '" + function + "' at " +
                                ast_source::positionText(argument);
    ErrorManager::getInstance().semanticError(message, expandedLocation(argument),
                                              "Check the function argument expression");
    LOG_CRITICAL(message);
    throw std::runtime_error(message);
}

}  // namespace

void ASTToBytecodeVisitor::visitCall(CallNode& node) {
    LOG_DEBUG("Visiting call node start. fun name: ", node.name);
    setCurrentLocationForGenerator(node);
    const int errorsBefore = ErrorManager::getInstance().getErrorCount();
    try {
        processGenericFunctionCall(node.name, node.arguments, node, std::nullopt);
    } catch (const GenerationDepthError&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        // An error is reported once, where it arose (an argument, a statement of an inlined body);
        // only a failure nothing reported yet is reported here, at the call.
        if (ErrorManager::getInstance().getErrorCount() > errorsBefore) throw;
        const std::string message = inSourceWords(std::string("function call error: ") + e.what());
        ErrorManager::getInstance().semanticError(
            message, expandedLocation(node),
            "Check the function name, arguments, and ensure the function is properly declared");
        LOG_ERROR(message);
        throw;
    }
    LOG_DEBUG("Visiting call node end. fun name: ", node.name);
}

void ASTToBytecodeVisitor::visitMethodCall(MethodCallNode& node) {
    LOG_DEBUG("Visiting method call node start. Method: ", node.method);
    setCurrentLocationForGenerator(node);
    bool fresh = false;
    std::optional<kav::StackElement> receiver = processMethodCallObject(node, fresh);
    if (!receiver) return;
    if (node.method == "Clone" && node.arguments.empty() &&
        (fresh || classifyEntry(receiver->getName()) == ModelEntry::PendingPush)) {
        // Nothing to copy on the stack: the value stays a pending push for its consumer, or the value
        // just computed, which nothing else holds, is its own copy.
        scope->push(*receiver);
        lastCallLeftNoValue = false;
        lastCallResultCount = 1;
        return;
    }
    const int errorsBefore = ErrorManager::getInstance().getErrorCount();
    try {
        processGenericFunctionCall(node.method, node.arguments, node, std::move(receiver));
    } catch (const GenerationDepthError&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        // Reported once, as for a function call.
        if (ErrorManager::getInstance().getErrorCount() > errorsBefore) throw;
        failSemantic(std::string("method call error: ") + e.what(), expandedLocation(node),
                     "Check the method name, arguments, and ensure the method is properly declared on the object");
    }
    LOG_DEBUG("Visiting method call node end. Method: ", node.method);
}

std::optional<kav::StackElement> ASTToBytecodeVisitor::processMethodCallObject(const MethodCallNode& node,
                                                                              bool& fresh) {
    const std::string& method = node.method;
    LOG_DEBUG("Processing object expression for method call: ", method);
    const std::string where = " at " + ast_source::positionText(node);

    fresh = false;
    const long long firstNewId = kav::CompilerPlaceholder::s_nextId;
    // A copy of a cut value is made from its pieces, which stay where they are.
    const bool copyOnly = method == "Clone" && node.arguments.empty();
    {
        const qel::SetWhile<const ExprNode*> kept(cutValueKeptAt, copyOnly ? node.object.get() : cutValueKeptAt);
        if (node.object) node.object->accept(*this);
    }
    std::optional<kav::StackElement> element = scope->pop();
    if (!element) {
        failSemantic("Stack is empty when trying to pop object for method call '" + method + "'" + where,
                     expandedLocation(node), "Check the object expression before the method call");
    }

    const std::string name = element->getName();
    if (copyOnly && classifyEntry(name) == ModelEntry::VariableReference && cloneCutValue(name)) {
        fresh = true;
        return scope->pop();
    }
    // Chosen at run time, the field is the depth its index access left on top; a constant index names
    // the field's own slot, which must be there.
    if (isRunTimeElementField(name)) {
        LOG_DEBUG("Object is a struct array field subfield: ", name);
        return element;
    }
    // Inside an inlined body the lookup also renames a parameter to its argument's slot.
    if (scope->getPos(*element, false)) {
        LOG_DEBUG("Object processed successfully, name: ", name);
        return element;
    }
    // A value the receiver's expression computed lies on top of the stack, under a name no older slot
    // has. Nothing else holds it: its copy, or the value moved, is the value itself; any other method
    // works on it where it lies, as on a pushed constant.
    if (classifyEntry(name) == ModelEntry::ResultSlot && resultSlotId(name) >= firstNewId) {
        LOG_DEBUG("Object is a value computed for the call: ", name);
        const bool itself = (method == "Clone" || method == "Move") && node.arguments.empty();
        fresh = itself;
        if (!itself) scope->push(*element);
        return element;
    }
    // A compile-time value is pushed where the call needs it. Only data that is script text can
    // be pushed; anything else has no value the script could hold.
    if (const auto fixed = scope->getFixed(name); fixed && kav::isScript(fixed->getData())) {
        LOG_DEBUG("Object '", name, "' found in fixed area for method call: ", method);
        pushValue(fixed->getData(), *fixed);
        LOG_DEBUG("Fixed object processed successfully, name: ", name);
        return fixed;
    }
    // A value known at compile time reads as its push; its copy is that push.
    if (classifyEntry(name) == ModelEntry::PendingPush) {
        if (method == "Clone" && node.arguments.empty()) {
            LOG_DEBUG("Clone of the compile-time value ", name);
            return element;
        }
        // Any other method works on the value where the script holds it: pushed here, under a
        // computed value's name.
        const std::string slot = kav::CompilerPlaceholder().toString();
        const kav::StackElement pushed(slot, element->getType(), name);
        pushValue(name, pushed);
        LOG_DEBUG("Compile-time value ", name, " pushed for method call: ", method);
        return pushed;
    }
    const std::string shown = sourceWordsOf(node.object.get(), name);
    refuseSetAside(name, node.object.get());
    // A struct or array is several values; any other method works on one.
    if (method != "Clone") refuseWholeComposite(name, node.object.get());
    if (method == "Clone") {
        // A struct or array is several stack values; Clone copies one.
        if (scope->isArraySymbol(name)) {
            failSemantic("cannot clone the whole array '" + shown +
                             "': .Clone() copies one value; clone its elements one by one, as in " + shown +
                             "[0].Clone()",
                         getNodeLocation(*node.object), "");
        }
        const std::string type = pathTypeOf(name);
        const auto definition = structs.find(type);
        if (definition != structs.end() && !definition->second.empty()) {
            failSemantic("cannot clone the whole struct '" + shown + "' of type '" + type +
                             "': .Clone() copies one value; clone its fields one by one, as in " + shown + "." +
                             definition->second.front().first + ".Clone()",
                         getNodeLocation(*node.object), "");
        }
        const auto array = qel::type_name::parseFixedArrayType(type);
        if (array && array->first != "uint64") {
            failSemantic("cannot clone the whole array '" + shown +
                             "': .Clone() copies one value; clone its elements one by one, as in " + shown +
                             "[0].Clone()",
                         getNodeLocation(*node.object), "");
        }
    }
    if (node.object) refuseDeclaredWithoutValue(name, getNodeLocation(*node.object));
    // A part of a declared value whose slot is gone: moved or consumed before.
    if (method == "Clone" && !pathTypeOf(name).empty()) {
        failSemantic("cannot clone '" + shown + "': its value is no longer on the stack", getNodeLocation(*node.object),
                     "A value moved or consumed before cannot be copied; clone it before its use");
    }
    failSemantic("Cannot find stack position for object '" + shown + "' in method call '" + method + "'" + where,
                 expandedLocation(node), "Check if the object variable is properly defined");
}

void ASTToBytecodeVisitor::processGenericFunctionCall(const std::string& name,
                                                      const std::vector<std::unique_ptr<ExprNode>>& arguments,
                                                      ExprNode& node, std::optional<kav::StackElement> receiver) {
    const std::string kind = receiver ? "method call" : "function call";
    const size_t count = arguments.size();
    const auto argc = static_cast<uint32_t>(count);
    LOG_DEBUG("Processing ", kind, ": ", name, " with ", count, " arguments");
    lastCallLeftNoValue = false;
    lastCallResultCount = 0;

    // Its arguments are lists, laid out value by value; no other dispatch fits them.
    if (isMultiSigCall(name)) {
        generateMultiSig(name, arguments, node, receiver.has_value());
        return;
    }

    if (name == "Delete") {
        LOG_DEBUG("Special handling for Delete function with ", count, " arguments");
        // A compile-time constant has no slot; forgetting it is all its deletion takes.
        for (const auto& argument : arguments) {
            const auto* identifier = nodeAs<IdentifierNode>(argument.get());
            if (identifier == nullptr || !scope->getFixed(identifier->name)) continue;
            LOG_INFO("Deleting fixed data: ", identifier->name);
            scope->removeFixed(identifier->name);
        }
        LOG_DEBUG("Fixed data deletion completed, continuing with stack deletion");
        for (const auto& argument : arguments) {
            const std::optional<std::string> path = namedSlot(argument.get());
            if (!path) continue;
            touchName(*path);
            markDeletedPieces(*path);
            deletedSlots.insert(*path);
            for (const auto& leaf : compositeSlots(pathTypeOf(*path), *path, true)) {
                deletedSlots.insert(leaf.first);
            }
        }
    }

    if (name == "Size") {
        LOG_DEBUG("Special handling for Size function - non-consuming operation");
        if (count != 1) {
            const std::string message = "Size function expects exactly 1 argument, got " + std::to_string(count);
            ErrorManager::getInstance().semanticError(message, expandedLocation(node), "Check the Size function call");
            // Without an argument there is nothing to size.
            if (count == 0) {
                LOG_ERROR(message);
                throw std::runtime_error(message);
            }
        }
        ExprNode& argument = *arguments.front();
        argument.accept(*this);
        if (scope->empty() || leftNoValue(argument)) refuseMissingArgument(0, count, name, argument);
        const std::string operand = scope->top().getName();
        const ModelEntry operandKind = classifyEntry(operand);
        if (operandKind == ModelEntry::PendingPush) {
            // The pushed value stays under its size. The model already holds its entry on top.
            generator.emit(operand);
        } else if (operandKind == ModelEntry::VariableReference) {
            // A variable is sized where it lies once it is on top; it stays there.
            scope->pop();
            const auto depth = scope->getPos(operand, false);
            if (!depth) {
                refuseMissingValue(operand, &argument);
                failSemantic("unable to find element '" + sourceWordsOf(&argument, operand) + "' position on the stack",
                             expandedLocation(argument), "Check if the variable is properly declared and in scope");
            }
            rollToTop(*depth);
        }
        // OP_SIZE leaves its operand where it is and its size on top.
        applyOpcode(kav::BytOpcode::OP_SIZE, 0, resultSlots(1));
        if (operandKind == ModelEntry::VariableReference) markUsedUp(argument, operand);
        LOG_DEBUG("Size function processed - argument preserved on stack");
        lastCallLeftNoValue = false;
        lastCallResultCount = 1;
        return;
    }

    if (name == "Clone") {
        LOG_DEBUG("Processing clone method call");
        if (!receiver) {
            failSemantic("Clone requires a receiver (use x.Clone())", expandedLocation(node),
                         "Call Clone on the value to copy, as in x.Clone()");
        }
        const std::string source = receiver->getName();
        const auto depth = scope->getPos(source, false);
        // Only a depth left on top by a run-time index is picked; a missing slot is never a pick.
        if (!depth && isRunTimeElementField(source)) {
            // The receiver left the computed depth of the field on top; OP_PICK turns it into the copy.
            LOG_DEBUG("Clone target is struct array field subfield: ", source);
            // The depth on top has no entry of its own (the reference stood for it and is taken),
            // so in the model the pick only adds the copy.
            auto copy = resultSlots(1);
            // Any element may be picked: a copy of a field one element holds joined is marked joined.
            const auto element = joinedAnyValue ? runTimeElementOf(source) : std::nullopt;
            if (element) {
                const kav::ArrayInfo* array = scope->findArrayInfo(element->array);
                for (uint32_t i = 0; array != nullptr && i < array->size; ++i) {
                    if (holdsJoinedValue(elementPath(element->array, i) + element->rest)) {
                        copy.front() = kav::StackElement(copy.front().getName(), copy.front().getType(), kJoinedData);
                    }
                }
            }
            applyOpcode(kav::BytOpcode::OP_PICK, 0, copy);
            // A uint64 array field is one value there: its copy is that whole array, cut where read.
            const auto array = qel::type_name::parseFixedArrayType(receiver->getType());
            if (array && array->first == "uint64") {
                registerWholeArrayElement(copy.front().getName(), array->second, 8);
            }
            recordCopyOfInlineRecord(*receiver, copy.front().getName());
            lastCallResultCount = 1;
            return;
        }
    }

    if (const std::shared_ptr<kav::OpFunction> function = kav::findOpFunction(name, argc)) {
        LOG_DEBUG("Found OpFunction: ", name);
        const std::vector<kav::StackElement> args =
            processArguments(arguments, static_cast<int>(function->getExpectedArgCount()), name);
        // Placing the arguments took them off the model already.
        adjustStackToMatch(args, &arguments);
        applyOpcode(function->getOpcodeEnum(), 0, resultSlots(function->getReturnCount()));
        lastCallLeftNoValue = function->getReturnCount() == 0;
        lastCallResultCount = function->getReturnCount();
        return;
    }

    // Move hands its value on unchanged: the call stands for the moved value itself, exactly as
    // the bare value would, with no slot and no script of its own.
    if (name == "Move") {
        if (!receiver && count == 1) {
            LOG_DEBUG("Found BuiltinFunction: ", name);
            arguments.front()->accept(*this);
            return;
        }
        if (receiver && count == 0) {
            LOG_DEBUG("Found BuiltinFunction: ", name);
            scope->push(*receiver);
            return;
        }
    } else if (const std::shared_ptr<kav::BuiltinFunction> function = kav::findBuiltinFunction(name, argc)) {
        LOG_DEBUG("Found BuiltinFunction: ", name);
        // What SetAlt set aside and Delete took off the alternate stack again is on neither stack, nor is
        // an element whose value was read, nor a field or element holding a constant: SetMain of it says
        // so before the argument is looked up, as for a name.
        if (name == "SetMain") {
            for (const auto& argument : arguments) {
                const std::optional<std::string> path = namedSlot(argument.get());
                if (!path || scope->getPos(*path, false) || scope->getPos(*path, true)) continue;
                if (deletedSlots.count(*path) != 0 || isSingleValueElement(*argument, *path) ||
                    scope->getFixed(*path)) {
                    refuseNotSetAside(*path, getNodeLocation(*argument));
                }
            }
        }
        // Delete and Keep name their arguments' slots: a cut value keeps its pieces there.
        std::vector<kav::StackElement> args;
        {
            const qel::SetWhile<const std::vector<std::unique_ptr<ExprNode>>*> kept(
                cutValuesKeptIn, name == "Delete" || name == "Keep" ? &arguments : cutValuesKeptIn);
            args = processArguments(arguments, static_cast<int>(function->getExpectedArgCount()), name);
        }
        if (name == "Delete") {
            for (size_t i = 0; i < args.size() && i < arguments.size(); ++i) {
                refuseRunTimeDelete(args[i].getName(), *arguments[i]);
            }
        } else if (name != "Range") {
            // The library would look such a field up by name and not find it, or (Push) take the name
            // for data: it is a depth on top until .Clone() picks its value.
            for (size_t i = 0; i < args.size() && i < arguments.size(); ++i) {
                refuseRunTimeElement(args[i].getName(), *arguments[i]);
            }
            const auto* method = nodeAs<MethodCallNode>(&node);
            if (receiver && method != nullptr && method->object) {
                refuseRunTimeElement(receiver->getName(), *method->object);
            }
        }
        if (name == "Keep") {
            keep(args, expandedLocation(node), &arguments);
            lastCallLeftNoValue = true;
            return;
        }
        // These move or push one value; a struct or array has none of its own.
        if (name == "SetAlt" || name == "SetMain" || name == "Push") {
            for (size_t i = 0; i < args.size() && i < arguments.size(); ++i) {
                // Set aside a second time, the value would be lost on the alternate stack.
                const std::string& moved = args[i].getName();
                if (name == "SetAlt") refuseSetAside(moved, arguments[i].get());
                refuseWholeComposite(moved, arguments[i].get());
                if (name == "SetAlt" && classifyEntry(moved) == ModelEntry::VariableReference &&
                    !scope->getPos(moved, false) && arguments[i]) {
                    refuseDeclaredWithoutValue(moved, getNodeLocation(*arguments[i]));
                }
                if (name == "SetMain" && classifyEntry(moved) == ModelEntry::VariableReference &&
                    !scope->getPos(moved, true) && arguments[i]) {
                    refuseNotSetAside(moved, getNodeLocation(*arguments[i]));
                }
            }
        }

        std::string script;
        try {
            script = function->getOpcodeHex(receiver ? *receiver : kav::StackElement("", "", ""), args, scope);
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& e) {
            // The library names an argument by the model's element for it; the report names it as written.
            throw std::runtime_error(argumentsAsWritten(e.what(), args, arguments));
        }
        kav::SymbolTable& table = scope->current;
        if (name == "Push") script = appendSelfPlaceholderLengths(script, node);
        if (name == "SetMain" && !args.empty()) {
            kav::StackElement variable = args.front();
            if (const auto depth = table.getPos(variable, true)) {
                kav::OpStack& alt = **table.altStack;
                const kav::StackElement moved = alt.stacktop(static_cast<int32_t>(*depth));
                alt.erase(static_cast<int32_t>(*depth));
                // The variable keeps its owner: the block that declared it still drops it.
                table.mainStack->push(moved);
            } else {
                LOG_ERROR("setMain: cannot find variable '", args.front().getName(),
                          "' in altstack symbol table during stack operation");
            }
        }
        if (name == "SetAlt" && !args.empty()) {
            kav::StackElement variable = args.front();
            if (const auto depth = table.getPos(variable, false)) {
                if (*depth > 0) scope->roll(static_cast<int32_t>(*depth));
                (*table.altStack)->moveTopToStack(*table.mainStack, true);
            } else {
                LOG_ERROR("setAlt: cannot find variable '", args.front().getName(),
                          "' in symbol table during stack operation");
            }
        }
        if (receiver && kav::consumeFunSet.count(name) != 0) {
            if (const auto depth = scope->getPos(receiver->getName(), false)) {
                scope->roll(static_cast<int32_t>(*depth));
                scope->pop();
            }
        }
        // The builtin took its arguments off the model itself; its results go on top here.
        std::vector<kav::StackElement> results;
        if (name != "Range") {
            results = resultSlots(function->getReturnCount());
            // A copy of a whole uint64 array is a whole array too.
            const auto whole = receiver ? wholeArrayElements.find(receiver->getName()) : wholeArrayElements.end();
            // A copy of a joined value is one too: never cut again.
            if (name == "Clone" && receiver && holdsJoinedValue(receiver->getName())) {
                for (auto& result : results) result = kav::StackElement(result.getName(), result.getType(), kJoinedData);
            }
            if (name == "Clone" && whole != wholeArrayElements.end()) {
                for (const auto& result : results) {
                    registerWholeArrayElement(result.getName(), whole->second.first, whole->second.second);
                    LOG_DEBUG("Registered temporary clone placeholder: ", result.getName());
                }
            }
            // And a copy of an inline record held whole is such a record, its fields read as the
            // original's.
            if (name == "Clone" && receiver && results.size() == 1) {
                recordCopyOfInlineRecord(*receiver, results.front().getName());
            }
        }
        if (script.empty()) {
            // A builtin that only changes the model has no instruction to add.
            for (const auto& result : results) scope->push(result);
        } else {
            applyScript(script, 0, results);
        }
        if (name == "Delete") forgetDeletedConstants(arguments);
        lastCallLeftNoValue = name != "Range" && function->getReturnCount() == 0;
        lastCallResultCount = results.size();
        return;
    }

    const auto privateFunction = privateFunctions.find(name);
    if (privateFunction != privateFunctions.end() && privateFunction->second != nullptr) {
        FunctionNode& function = *privateFunction->second;
        LOG_DEBUG("Found private function: ", name);
        // A call in code of its own: what it inlines, its arguments and the calls of its body
        // included, counts against one bound.
        struct OutermostCall {
            ASTToBytecodeVisitor& visitor;
            bool active;
            ~OutermostCall() {
                if (active) visitor.inliningCall = nullptr;
            }
        } outermost{*this, inliningCall == nullptr};
        if (outermost.active) {
            inliningCall = &node;
            inliningFunction = name;
            inliningFrom = generator.emittedBytes();
        }
        refuseRecursiveInlining(function, node);
        // Each argument binds one parameter; a call with another count is refused where it stands.
        if (arguments.size() != function.parameters.size()) {
            failSemantic("Parameter count mismatch for private function '" + name + "': expected " +
                             std::to_string(function.parameters.size()) + ", got " + std::to_string(arguments.size()),
                         expandedLocation(node), "Check the function call arguments");
        }
        const std::vector<kav::StackElement> args =
            processArguments(arguments, static_cast<int>(function.parameters.size()), name);
        processArgsToTop(args, function.parameters, &arguments, &function);
        // The arguments may have moved the position elsewhere on the line; what the inlining emits
        // for the call itself stands at the call.
        setCurrentLocationForGenerator(node);
        // Whether the body left a value for the caller is known to the inlining.
        privateFunctionResolution(function, args);
        refuseSeveralValuesAsOne(node, name);
        checkInlinedSize();
        checkScriptSize();
        LOG_DEBUG("Successfully processed private function call: ", name);
        return;
    }

    failSemantic("undefined " + kind + ": " + name + " with " + std::to_string(count) + " arguments",
                 expandedLocation(node), "Check if the function name is spelled correctly and is properly declared");
}

void ASTToBytecodeVisitor::markDeletedPieces(const std::string& path) {
    const auto mark = [this](const std::string& value) {
        if (scope->getPos(value, false)) return;
        for (const std::string& piece : piecesCutFrom(scope->current, value)) {
            if (const auto depth = scope->getPos(piece, false)) {
                kav::StackElement& slot = scope->current.mainStack->stacktop(static_cast<int32_t>(*depth));
                const std::string type = kDeletedPieceType;
                slot.type.assign(type.begin(), type.end());
            }
        }
    };
    mark(path);
    for (const auto& leaf : compositeSlots(pathTypeOf(path), path, true)) mark(leaf.first);
}

void ASTToBytecodeVisitor::markUsedUp(const ExprNode& source, const std::string& slot) {
    // Only a plain name is used up by being read; a field or an element read so is copied.
    if (nodeAs<IdentifierNode>(&source) == nullptr) return;
    const std::string resolved(scope->current.bindSymbols.resolve(slot));
    if (resolved.find_first_of(".[") != std::string::npos) return;
    const auto depth = scope->getPos(resolved, false);
    if (!depth) return;
    kav::StackElement& element = scope->current.mainStack->stacktop(static_cast<int32_t>(*depth));
    if (isUsedUpSlot(element)) return;
    const std::string type = kUsedUpPrefix + element.getType();
    element.type.assign(type.begin(), type.end());
    touchName(static_cast<const IdentifierNode&>(source).name);
}

void ASTToBytecodeVisitor::clearUsedUp(const std::string& name) {
    const auto depth = scope->getPos(name, false);
    if (!depth) return;
    kav::StackElement& element = scope->current.mainStack->stacktop(static_cast<int32_t>(*depth));
    if (!isUsedUpSlot(element)) return;
    element.type.erase(element.type.begin(), element.type.begin() + std::char_traits<char>::length(kUsedUpPrefix));
}

bool ASTToBytecodeVisitor::isUsedUpSlot(const kav::StackElement& slot) {
    return kav::bytesView(slot.type).compare(0, std::char_traits<char>::length(kUsedUpPrefix), kUsedUpPrefix) == 0;
}

void ASTToBytecodeVisitor::forgetDeletedConstants(const std::vector<std::unique_ptr<ExprNode>>& arguments) {
    for (const auto& argument : arguments) {
        const std::optional<std::string> path = namedSlot(argument.get());
        if (!path) continue;
        // A part that holds a constant has no slot for Delete to drop: its constant, or the push it
        // stands for, is all there is.
        const auto forget = [this](const std::string& part) {
            while (scope->getFixed(part)) scope->removeFixed(part);
            if (boundValue(part)) scope->current.removeBindSymbol(part);
        };
        forget(*path);
        for (const auto& leaf : compositeSlots(pathTypeOf(*path), *path, true)) forget(leaf.first);
        touchName(*path);
    }
}

void ASTToBytecodeVisitor::refuseSeveralValuesAsOne(const ExprNode& call, const std::string& name) {
    // A call that ended the script leaves stand-ins that nothing reads.
    if (lastCallResultCount <= 1 || scriptEnded || statementsOpen == 0 || valuesTakenWhole.count(&call) != 0) return;
    const std::string count = std::to_string(lastCallResultCount);
    std::string names = "{";
    for (size_t i = 0; i < lastCallResultCount; ++i) {
        names += (i > 0 ? ", " : "") + (i < 26 ? std::string(1, static_cast<char>('a' + i)) : "v" + std::to_string(i));
    }
    const std::string hint = "Take its values with as many names: " + names + "} = " + name + "(...)";
    if (valueBoundToOneName.count(&call) != 0) {
        failSemantic("too many values to unpack (expected 1, got " + count + ")", expandedLocation(call), hint);
    }
    failSemantic("call of '" + name + "' gives " + count + " values where one is expected", expandedLocation(call),
                 hint);
}

void ASTToBytecodeVisitor::checkInlinedSize() {
    if (inliningCall == nullptr || generator.emittedBytes() - inliningFrom <= kMaxInlinedBytes) return;
    failSemantic("call of private function '" + inliningFunction + "' inlines more than " +
                     std::to_string(kMaxInlinedBytes) + " bytes of script",
                 expandedLocation(*inliningCall),
                 "Private functions are inlined at every call: a function that calls another in both branches "
                 "of an if doubles the script at each step of such a chain");
}

bool ASTToBytecodeVisitor::leftNoValue(const ExprNode& expression) const {
    const auto* call = nodeAs<CallNode>(&expression);
    const bool isCall = call != nullptr || nodeAs<MethodCallNode>(&expression) != nullptr;
    if (!isCall || !lastCallLeftNoValue) return false;
    // Every taker of the value refuses a call that left none; one whose helper returned a value it
    // set aside says so here, for all of them.
    const auto& [helper, setAside] = lastHelperValueSetAside;
    if (call != nullptr && !setAside.empty() && call->name == helper) {
        failSemantic("private function '" + helper + "' returns '" + setAside +
                         "', which is on the alternate stack: bring it back with SetMain(" + setAside +
                         ") before returning it",
                     getNodeLocation(expression),
                     "A value SetAlt set aside stays on the alternate stack; the call has no value to give");
    }
    return true;
}

std::optional<kav::StackElement> ASTToBytecodeVisitor::takeValueOf(const ExprNode& expression) {
    if (leftNoValue(expression)) return std::nullopt;
    return scope->pop();
}

void ASTToBytecodeVisitor::keep(const std::vector<kav::StackElement>& arguments, const SourceLocation& location,
                                const std::vector<std::unique_ptr<ExprNode>>* nodes) {
    LOG_DEBUG("start set keep symbol.");
    kav::SymbolTable& table = scope->current;
    const ExprNode* written = nullptr;  // the argument being marked, as the source writes it
    // A constant has no slot to keep. A helper's caller still takes it as a result, so the call pushes
    // it as one; a public function's block has nothing to keep, the name holds its constant after it.
    const auto keepConstant = [&](const std::string& label) {
        std::optional<kav::StackElement> known;
        if (classifyEntry(label) == ModelEntry::PendingPush) {
            known = kav::StackElement(label, "", label);
        } else {
            known = knownValue(label);
        }
        if (!known) return false;
        if (inlineFrames.empty()) return true;
        const std::string result = kav::CompilerPlaceholder().toString();
        pushValue(known->getData(), kav::StackElement(result, known->getType(), known->getData()));
        table.keepSymbols.push_back(result);
        return true;
    };
    const auto mark = [&](const std::string& label, const char* kind) {
        if (table.getPos(label, false) || table.getPos(label, true)) {
            table.keepSymbols.push_back(label);
            return;
        }
        if (keepConstant(label)) return;
        refuseDeclaredWithoutValue(label, written != nullptr ? getNodeLocation(*written) : location);
        // A variable is named as written; an element of an array or a leaf of a struct by its own label.
        const std::string shown = std::string(kind) == "variable" ? sourceWordsOf(written, label) : inSourceWords(label);
        failSemantic(std::string("Keep: ") + kind + " '" + shown + "' is not found on main stack or alt stack",
                     location, "Ensure the variable is pushed onto main or alt stack before calling Keep");
    };

    for (size_t i = 0; i < arguments.size(); ++i) {
        const kav::StackElement& argument = arguments[i];
        written = nodes != nullptr && i < nodes->size() ? (*nodes)[i].get() : nullptr;
        const std::string name = argument.getName();
        // A cut value a helper keeps is one value, one result of the call: its pieces are joined again.
        if (!inlineFrames.empty() && classifyEntry(name) == ModelEntry::VariableReference) joinCutValue(name);
        // What a helper keeps is a result of its call, which the caller takes from the main stack: a
        // value set aside (or a struct holding one) would stay behind on the alternate stack.
        if (!inlineFrames.empty() && inlineFrames.back().function != nullptr) {
            if (const auto refusal = setAsideRefusal(name)) {
                failSemantic(refusal->first, written != nullptr ? getNodeLocation(*written) : location, refusal->second);
            }
        }
        // Which slots a struct-array element chosen at run time holds is known only then.
        if (classifyEntry(name) == ModelEntry::VariableReference && runTimeElementOf(name)) {
            failSemantic("cannot keep '" + sourceWordsOf(written, name) +
                             "': its struct-array element is chosen by an index known only when the script runs",
                         written != nullptr ? getNodeLocation(*written) : location,
                         "Keep names values that have slots of their own; use a constant index");
        }
        // An array of structs, or a struct without a record of its fields (a parameter, an element, a
        // field), has a slot per leaf and none of its own: keeping it keeps every leaf, as Keep of each
        // of them would.
        const std::string type = pathTypeOf(name);
        const auto array = qel::type_name::parseFixedArrayType(type);
        const bool splitRecord = scope->isCompoundTypeSymbol(name) && scope->isCompoundTypeSplitted(name) &&
                                 scope->getCompoundTypeInfo(name);
        if ((structs.count(type) != 0 && !splitRecord) || (array && structs.count(array->first) != 0)) {
            const auto leaves = compositeSlots(type, name);
            for (const auto& leaf : leaves) {
                if (!inlineFrames.empty()) joinCutValue(leaf.first);
                if (table.getPos(leaf.first, false) || table.getPos(leaf.first, true) || knownValue(leaf.first)) {
                    continue;
                }
                failSemantic("cannot keep '" + sourceWordsOf(written, name) + "': its part '" +
                                 inSourceWords(leaf.first) + "' has been consumed",
                             written != nullptr ? getNodeLocation(*written) : location,
                             "Give the part a value again before the whole is kept");
            }
            for (const auto& leaf : leaves) mark(leaf.first, "struct field");
            continue;
        }
        // A uint64 array or an inline record held whole (joined again after a cut, too) is one value.
        if (table.getPos(name, false) || table.getPos(name, true)) {
            mark(name, "variable");
            continue;
        }
        if (scope->isArraySymbol(name)) {
            if (const auto info = scope->getArrayInfo(name)) {
                for (const auto& element : info->elements) mark(element.label, "array element");
                continue;
            }
        }
        if (scope->isCompoundTypeSymbol(name) && scope->isCompoundTypeSplitted(name)) {
            if (const auto info = scope->getCompoundTypeInfo(name)) {
                for (const auto& field : info->fields) mark(name + "." + field.name, "struct field");
                continue;
            }
        }
        mark(name, "variable");
    }
}

std::vector<kav::StackElement> ASTToBytecodeVisitor::processArguments(
    const std::vector<std::unique_ptr<ExprNode>>& arguments, int expectedCount, const std::string& name) {
    LOG_DEBUG("Processing ", expectedCount, " expected arguments for function: ", name);
    const size_t count = arguments.size();
    if (count != static_cast<size_t>(expectedCount)) {
        const std::string message = "argument count mismatch for function '" + name + "': expected " +
                                    std::to_string(expectedCount) + ", got " + std::to_string(count);
        warnOnce(message, noPosition());
    }

    std::vector<kav::StackElement> list;
    list.reserve(count);
    // The slots earlier arguments name, which stay where they lie until the call places them.
    std::vector<std::string> named;
    const bool toHelper = privateFunctions.count(name) != 0;
    for (size_t i = 0; i < count; ++i) {
        LOG_DEBUG("Processing argument ", i + 1, "/", expectedCount, " (array index: ", i, ")");
        ExprNode& argument = *arguments[i];
        argument.accept(*this);
        refuseArgumentTakingEarlier(named, argument, toHelper);
        // A call that left no value must not take the top element, which belongs to something else.
        const bool produced = !leftNoValue(argument);
        // A computed value already lies on the script stack, where the model keeps it.
        if (produced && !scope->empty() && classifyEntry(scope->top().getName()) == ModelEntry::ResultSlot) {
            list.push_back(scope->top());
            continue;
        }
        std::optional<kav::StackElement> element = produced ? scope->pop() : std::nullopt;
        if (!element) refuseMissingArgument(i, count, name, argument);
        if (classifyEntry(element->getName()) == ModelEntry::VariableReference &&
            scope->getPos(element->getName(), false)) {
            named.push_back(element->getName());
        }
        list.push_back(std::move(*element));
    }
    LOG_DEBUG("processArguments function call over");
    return list;
}

void ASTToBytecodeVisitor::refuseArgumentTakingEarlier(const std::vector<std::string>& earlier,
                                                       const ExprNode& argument, bool toHelper) {
    if (earlier.empty()) return;
    // The value a piece was cut from: "r.c" for r.c.b, "u" for u[1].
    const auto wholeOf = [](const std::string& piece) { return piece.substr(0, piece.find_last_of(".[")); };
    const auto usedTwice = [&](const std::string& whole) {
        failSemantic("variable '" + inSourceWords(whole) + "' is consumed more than once (move semantics violation)",
                     getNodeLocation(argument), "");
    };
    // A cut value used whole is joined from its pieces, the one an earlier argument names among them.
    for (const std::string& slot : earlier) {
        if (!scope->getPos(slot, false) && !scope->getPos(slot, true)) usedTwice(wholeOf(slot));
    }
    // A helper takes a struct, or a cut value kept in pieces, whole: with the part already taken.
    if (!toHelper || scope->empty()) return;
    const std::string whole = scope->top().getName();
    if (classifyEntry(whole) != ModelEntry::VariableReference) return;
    for (const std::string& slot : earlier) {
        if (!qel::part_path::isInside(slot, whole)) continue;
        if (structs.count(pathTypeOf(whole)) == 0) {
            usedTwice(whole);
        } else {
            failSemantic("Field '" + inSourceWords(slot) + "' has been consumed and cannot be used again",
                         getNodeLocation(argument), "");
        }
    }
}

void ASTToBytecodeVisitor::adjustStackToMatch(const std::vector<kav::StackElement>& arguments,
                                              const std::vector<std::unique_ptr<ExprNode>>* nodes) {
    const size_t n = arguments.size();
    if (n == 0) return;

    bool inPlace = true;
    for (size_t i = 0; i < n && inPlace; ++i) {
        const std::string name = arguments[i].getName();
        const auto depth = classifyEntry(name) == ModelEntry::PendingPush ? std::nullopt : scope->getPos(name, false);
        inPlace = depth && *depth == static_cast<int64_t>(n - 1 - i);
    }
    if (inPlace) {
        LOG_DEBUG("All arguments are already in correct positions, removing elements from stack");
        // Taking an argument off leaves the depths of those above it as they were.
        for (size_t i = 0; i < n; ++i) {
            scope->roll(static_cast<int32_t>(n - 1 - i));
            scope->pop();
        }
        return;
    }

    // Arguments already placed lie on the script stack above everything the model still holds:
    // j of them when argument j is placed. The model lets go of each argument as it is placed (the
    // call's opcode consumes them all), so the moves below are emitted at script depths, each beside
    // its model update, and a pending push placed here never enters the model.
    const auto find = [&](size_t j) {
        const std::string& name = arguments[j].getName();
        const auto depth = scope->getPos(name, false);
        if (!depth) {
            const ExprNode* node = nodes != nullptr && j < nodes->size() ? (*nodes)[j].get() : nullptr;
            refuseMissingValue(name, node);
            failSemantic("Unable to find element '" + sourceWordsOf(node, name) +
                             "' on stack during function call argument processing",
                         node != nullptr ? getNodeLocation(*node) : noPosition(),
                         "Check if the variable is properly defined");
        }
        return *depth;
    };
    for (size_t j = 0; j < n;) {
        const std::string name = arguments[j].getName();
        LOG_DEBUG("Processing argument ", j, " with content:", name);
        if (classifyEntry(name) == ModelEntry::PendingPush) {
            generator.emit(name);
            ++j;
            continue;
        }
        const int64_t p = find(j);
        const int64_t d1 = p + static_cast<int64_t>(j);

        // Two arguments lying one directly on the other in the right order move as a pair.
        if (j + 1 < n && classifyEntry(arguments[j + 1].getName()) != ModelEntry::PendingPush) {
            if (const auto p2 = scope->getPos(arguments[j + 1].getName(), false)) {
                const int64_t d2 = *p2 + static_cast<int64_t>(j);
                const bool swapPair = d1 == 3 && d2 == 2;
                const bool rotPair = d1 == 5 && d2 == 4;
                if (swapPair || rotPair) {
                    generator.emit(swapPair ? kav::BytOpcode::OP_2SWAP : kav::BytOpcode::OP_2ROT);
                    scope->roll(static_cast<int32_t>(p));
                    scope->pop();
                    scope->roll(static_cast<int32_t>(*p2));
                    scope->pop();
                    j += 2;
                    continue;
                }
            }
        }

        scope->roll(static_cast<int32_t>(p));
        scope->pop();
        emitRoll(d1);
        ++j;
    }
}
