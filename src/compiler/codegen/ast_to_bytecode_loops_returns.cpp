// Loops, unrolled over the iteration values the ownership analysis recorded, and the two return
// forms: `Return` leaves its value on top and ends the script, `return` only keeps names alive.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "bytecode/script/bytecode_helper_fun.h"
#include "bytecode/script/compiler_placeholder.h"
#include "compiler/analysis/if_decision.h"
#include "compiler/analysis/unrolling_bound.h"
#include "compiler/analysis/value_messages.h"
#include "compiler/codegen/ast_to_bytecode_slots.h"
#include "support/qel_strings.h"
#include "compiler/codegen/ast_to_bytecode_visitor.h"
#include "diagnostics/logger.h"

namespace {

// Restores the product of the enclosing loops' counts on every way out of a loop.
class LoopNesting {
public:
    LoopNesting(uint64_t& product, uint64_t count) : product(product), saved(product) { product *= count; }
    ~LoopNesting() { product = saved; }
    LoopNesting(const LoopNesting&) = delete;
    LoopNesting& operator=(const LoopNesting&) = delete;

private:
    uint64_t& product;
    uint64_t saved;
};

}  // namespace

void ASTToBytecodeVisitor::visit(ForNode& node) {
    LOG_DEBUG("Visiting for node start.");
    setCurrentLocationForGenerator(node);
    if (node.iterationValues.empty()) {
        LOG_WARNING("for loop has no iterations after static analysis, skipping body");
        LOG_DEBUG("Visiting for node end.");
        return;
    }

    const uint64_t count = node.iterationValues.size();
    if (count > kMaxUnrolledIterations / enclosingLoopIterations) {
        failSemantic("for loop unrolls to more than " + std::to_string(kMaxUnrolledIterations) +
                         " iterations together with the loops around it (" + std::to_string(count) + " here, " +
                         std::to_string(enclosingLoopIterations) + " around it)",
                     getNodeLocation(node), "Reduce the loop ranges or the nesting of loops");
    }
    // Asked of the loop, so that its body is seen in the first iteration's run, before anything of it
    // is generated.
    if (count > 1 && statementEndsScript(&node)) {
        failSemantic(value_messages::kUnreachable, getNodeLocation(node),
                     value_messages::unreachableLoopHint(node.target, node.iterationValues.front(), true));
    }
    LoopNesting nesting(enclosingLoopIterations, count);
    unrolledLoopVariables.emplace_back(inlineFrames.size(), node.target);
    struct UnrolledVariable {
        std::vector<std::pair<size_t, std::string>>& variables;
        ~UnrolledVariable() { variables.pop_back(); }
    } unrolled{unrolledLoopVariables};

    // A helper's parameter of the loop's name holds its argument until the loop's first number takes
    // its place: the argument goes, as for any value given to the parameter, and the name stands for
    // the loop's numbers from here on, not for the argument (nor for a constant the call bound it to).
    if (!node.iterationValues.empty() && !inlineFrames.empty() && inlineFrames.back().function != nullptr) {
        for (const ParameterInfo& parameter : inlineFrames.back().function->parameters) {
            if (parameter.name != node.target || structs.count(parameter.type) != 0 ||
                qel::type_name::parseFixedArrayType(parameter.type)) {
                continue;
            }
            {
                // Dropped where the loop's first code stands, as the code that closes an if before it
                // goes on there.
                const qel::SetWhile<qel_debug::SourceLocation> at(
                    generator.currentLocation, leadingPosition(node).value_or(generator.currentLocation));
                takeOwnValueOfParameter(node.target, "");
            }
            forgetKnownValue(node.target);
            break;
        }
    }
    bool targetExists = scope->symbolExists(node.target);
    for (const int64_t value : node.iterationValues) {
        const auto literal = [&] {
            return std::make_unique<LiteralNode>(kav::BytecodeType::Number, std::to_string(value), node.line,
                                                 node.column);
        };
        if (!targetExists) {
            VarDeclNode declaration(node.target, node.targetType, node.line, node.column, literal());
            declaration.accept(*this);
            targetExists = true;
        } else if (!rebindLoopConstant(node, value)) {
            AssignNode assignment(std::make_unique<IdentifierNode>(node.target, node.line, node.column), literal(),
                                  node.line, node.column);
            bindingLoopVariable = true;
            assignment.accept(*this);
        }
        touchName(node.target);
        // The body is no block of its own: no table saved, no clean-up between iterations.
        const LoopRunLevel run(loopRun, value);
        if (node.body) executeStatements(node.body->statements);
        // The iterations after one that ends the script never run (an if decided by the loop
        // variable may end it in a later one); asked in this iteration's run.
        if (value != node.iterationValues.back() && (scriptEnded || statementEndsScript(node.body.get()))) {
            failSemantic(value_messages::kUnreachable, getNodeLocation(node),
                         value_messages::unreachableLoopHint(node.target, value, value == node.iterationValues.front()));
        }
    }
    LOG_DEBUG("Visiting for node end.");
}

// After the first value the loop variable is usually a compile-time constant with no slot on the
// stack, and binding the next value only replaces that constant. This does exactly what the
// assignment of the number literal does in that case, without generating the two sides of an
// assignment for every value of a long loop. Any other state goes through the assignment.
bool ASTToBytecodeVisitor::rebindLoopConstant(const ForNode& loop, int64_t value) {
    const std::string& name = loop.target;
    if (!scope->symbolExists(name) || !scope->isSymbolInitialized(name) || scope->isCompoundTypeSymbol(name) ||
        scope->getPos(name, false)) {
        return false;
    }
    setCurrentLocationForGenerator(loop);
    branchDivergentValues.erase(name);
    scope->current.removeBindSymbol(name);
    const std::string data = kav::numberToScriptHex(value);
    scope->setFixed(kav::StackElement(name, "num", data));
    return true;
}

void ASTToBytecodeVisitor::visit(ReturnNode& node) {
    LOG_DEBUG("Visiting return node start.");
    currentReturn = &node;
    const SourceLocation statementPosition = expandedLocation(node);
    const auto undefined = [&](const std::string& name) {
        if (branchDivergentValues.count(name) != 0) {
            failSemantic(
                "value of '" + name +
                    "' differs between the branches of the if statement; compute it on the stack or declare it "
                    "before the if",
                statementPosition, "");
        }
        failSemantic("Return statement references undefined variable '" + name + "'", statementPosition,
                     "Variable must be defined before use");
    };

    if (node.isReturnValue) {
        LOG_DEBUG("Value-return statement (lowercase return): using existing top-of-stack value");
        // The final return of an inlined body lists the call's results. The body's compile-time values
        // end with it, so a listed one is pushed and kept like any other result.
        const bool listsResults = !inlineFrames.empty() && inlineFrames.back().function != nullptr &&
                                  finalReturnOf(*inlineFrames.back().function) == &node;
        // Inside a branch of a helper's body each path returns its own values: they go to the call's
        // result slots, the same on every path, so that the value after the if is the one that ran.
        const bool inBranchOfHelper = !inlineFrames.empty() && inlineFrames.back().function != nullptr &&
                                      branchDepth > inlineFrames.back().branchDepth;
        size_t position = 0;
        const auto returnInBranch = [&](const IdentifierNode& identifier) {
            const std::string& name = identifier.name;
            kav::SymbolTable& table = scope->current;
            const std::string result = branchResultSlot(position++);
            if (table.getPos(result, false)) {
                failSemantic("private function '" + inlineFrames.back().function->name +
                                 "' returns a second time on a path that has already returned",
                             getNodeLocation(identifier), "Return once on each path through the function");
            }
            joinCutValue(name);
            if (const auto depth = table.getPos(name, false)) {
                renameSlotAt(*scope, *depth, result);
            } else if (const auto known = knownValue(name)) {
                pushValue(known->getData(), kav::StackElement(result, known->getType(), known->getData()));
            } else {
                failSemantic("Variable '" + name + "' has been consumed and cannot be used again",
                             getNodeLocation(identifier), "");
            }
            LOG_DEBUG("Value of '", name, "' returned in a branch left in the result slot ", result);
            table.keepSymbols.push_back(result);
        };
        const auto keepName = [&](const std::string& name, const IdentifierNode& identifier) {
            kav::SymbolTable& table = scope->current;
            joinCutValue(name);
            if (listsResults && !table.getPos(name, false) && !table.getPos(name, true)) {
                if (const auto known = knownValue(name)) {
                    LOG_DEBUG("Pushing compile-time value kept as a result: ", name);
                    // From here on the name has a slot of its own: neither its old value nor the
                    // value its parameter was bound to stands for it any more.
                    forgetKnownValue(name);
                    table.removeBindSymbol(name);
                    pushValue(known->getData(), kav::StackElement(name, known->getType(), known->getData()));
                }
            }
            if (table.getPos(name, false) || table.getPos(name, true)) {
                LOG_DEBUG("Marking return value variable as keep: ", name);
                table.keepSymbols.push_back(name);
            } else if (!inlineFrames.empty() && !knownValue(name)) {
                // A helper's value that is on neither stack and holds no constant was moved away
                // before (by a comparison, a call): the helper has nothing to return.
                failSemantic("Variable '" + name + "' has been consumed and cannot be used again",
                             getNodeLocation(identifier), "");
            } else {
                LOG_DEBUG("Return value variable not found in current symtab (may already be consumed): ", name);
            }
        };
        // A value parked on the alternate stack is kept where it is, by its name.
        const auto onAltStack = [&](const IdentifierNode& identifier) {
            return !scope->current.getPos(identifier.name, false) && scope->current.getPos(identifier.name, true);
        };
        if (const auto* identifier = nodeAs<IdentifierNode>(node.expression.get())) {
            if (inBranchOfHelper && !onAltStack(*identifier)) {
                returnInBranch(*identifier);
            } else {
                keepName(identifier->name, *identifier);
            }
        } else if (const auto* braces = nodeAs<BraceExprNode>(node.expression.get())) {
            LOG_DEBUG("Processing multi-value return with ", braces->elements.size(), " elements");
            for (const auto& element : braces->elements) {
                const auto* identifier = nodeAs<IdentifierNode>(element.get());
                if (identifier == nullptr) {
                    failSemantic(value_messages::kReturnListNotNames, statementPosition,
                                 value_messages::kReturnListNotNamesHint);
                }
                if (inBranchOfHelper && !onAltStack(*identifier)) {
                    returnInBranch(*identifier);
                } else {
                    keepName(identifier->name, *identifier);
                }
            }
        } else {
            failSemantic(value_messages::kReturnNotNames, statementPosition, value_messages::kReturnNotNamesHint);
        }
        LOG_DEBUG("Visiting return node end.");
        return;
    }

    ExprNode* expression = node.expression.get();
    const auto checkType = [&](const kav::StackElement& element) {
        validateDeclaredType("return type mismatch", currentReturnType, element, node, false);
    };
    // Generates a compile-time value (a literal or a fixed-area variable) and pushes it for the return.
    const auto returnConstant = [&](const std::string& nameForErrors) {
        expression->accept(*this);
        const auto element = scope->pop();
        if (!element)
            failSemantic("Failed to pop value from stack for return statement", statementPosition,
                         "Internal compiler error");
        if (!kav::isScript(element->getData())) undefined(nameForErrors);
        checkType(*element);
        LOG_DEBUG("Return expression, emitting bytecode: ", element->getData());
        // The returned value ends the script: the model, which it never enters, is done with.
        generator.emit(element->getData());
    };

    const auto* identifier = nodeAs<IdentifierNode>(expression);
    if (expression == nullptr) {
        LOG_DEBUG("Return statement without expression");
    } else if (identifier != nullptr) {
        if (knownValue(identifier->name)) {
            returnConstant(identifier->name);
        } else if (const auto depth = scope->getPos(identifier->name, false)) {
            if (*depth != 0) rollToTop(*depth);
            checkType(scope->top());
            LOG_DEBUG("Return stack variable '", identifier->name, "'");
        } else if (joinCutValue(identifier->name)) {
            checkType(scope->top());
        } else if (!scope->getFixed(identifier->name)) {
            // A struct or array has a slot per part and none of its own: no one value to leave.
            refuseSetAside(identifier->name, expression);
            refuseWholeComposite(identifier->name, expression);
            undefined(identifier->name);
        } else {
            returnConstant(identifier->name);
        }
    } else if (nodeAs<LiteralNode>(expression) != nullptr) {
        returnConstant("");
    } else {
        const size_t sizeBefore = scope->size();
        expression->accept(*this);
        if (!scope->empty()) {
            const kav::StackElement top = scope->top();
            const std::string name = top.getName();
            refuseRunTimeElement(name, *expression);
            checkType(top);
            const ModelEntry kind = classifyEntry(name);
            if (kind == ModelEntry::ResultSlot) {
                // The computed value already lies on top.
            } else if (kind == ModelEntry::PendingPush) {
                scope->pop();
                LOG_DEBUG("Return script expression, emitting bytecode: ", top.getData());
                // The returned value ends the script: the model, which it never enters, is done with.
                generator.emit(top.getData());
            } else if (scope->size() > sizeBefore) {
                // A reference to a slot (a field, an element, Move(x)): that slot is what is returned.
                scope->pop();
                const auto depth = scope->getPos(name, false);
                if (!depth) refuseSetAside(name, expression);
                if (!depth) refuseWholeComposite(name, expression);
                if (!depth) undefined(name);
                if (*depth != 0) rollToTop(*depth);
                LOG_DEBUG("Return stack variable '", name, "'");
            }
        }
    }

    // The script ends here; what the model holds after it no longer matters to it.
    generator.emit(kav::BytOpcode::OP_RETURN);
    generator.mergeSubOverall();
    if (&node == lastReturn) {
        LOG_DEBUG("This is the last return statement, deferring padding");
    } else {
        LOG_DEBUG("This is not the last return statement, skipping padding");
    }
    LOG_DEBUG("Visiting return node end.");
}

const ReturnNode* ASTToBytecodeVisitor::finalReturnOf(const FunctionNode& function) const {
    const StmtNode* last = function.body.get();
    while (last != nullptr) {
        if (const auto* ret = nodeAs<ReturnNode>(last)) return ret->isReturnValue ? ret : nullptr;
        if (const auto* block = nodeAs<BlockNode>(last)) {
            last = block->statements.empty() ? nullptr : block->statements.back().get();
        } else if (const auto* conditional = nodeAs<IfNode>(last)) {
            // The body's own statements lie in no loop of the body: their run is the empty one.
            IfRun run = IfDecision::recorded(*conditional, {});
            for (auto frame = inlineFrames.rbegin(); run == IfRun::OnData && frame != inlineFrames.rend(); ++frame) {
                if (const auto atCall = frame->decidedIfs.find(conditional); atCall != frame->decidedIfs.end()) {
                    run = atCall->second;
                }
            }
            last = IfDecision::kept(*conditional, run);
        } else {
            return nullptr;
        }
    }
    return nullptr;
}
