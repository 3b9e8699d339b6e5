// Conditionals: if/else with the model saved before the then-branch, restored before the else-branch
// and compared where the branches meet, since the script goes on after OP_ENDIF with one state
// whichever branch ran.

#include <algorithm>
#include <optional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "bytecode/script/bytecode_helper_fun.h"
#include "bytecode/script/compiler_placeholder.h"
#include "compiler/analysis/constant_folder.h"
#include "compiler/analysis/if_decision.h"
#include "compiler/codegen/ast_to_bytecode_slots.h"
#include "compiler/codegen/ast_to_bytecode_visitor.h"
#include "support/part_paths.h"
#include "parser/ast_source.h"
#include "diagnostics/logger.h"
#include "parser/ast_walk.h"

namespace {

// Elements of a modelled stack, bottom first.
std::vector<kav::StackElement> elementsOf(const kav::OpStack& stack) {
    std::vector<kav::StackElement> elements;
    elements.reserve(stack.size());
    for (size_t depth = stack.size(); depth-- > 0;) elements.push_back(stack.at(depth));
    return elements;
}

// Names of elements, in their order.
std::vector<std::string> namesOf(const std::vector<kav::StackElement>& elements) {
    std::vector<std::string> names;
    names.reserve(elements.size());
    for (const auto& element : elements) names.push_back(element.getName());
    return names;
}

// A name one path leaves more often than the other, or nothing when both leave the same names.
std::optional<std::string> leftOnOnePath(const std::vector<std::string>& one, const std::vector<std::string>& other) {
    std::map<std::string, int> count;
    for (const auto& name : one) ++count[name];
    for (const auto& name : other) --count[name];
    for (const auto& name : one) {
        if (count[name] != 0) return name;
    }
    for (const auto& name : other) {
        if (count[name] != 0) return name;
    }
    return std::nullopt;
}

void refill(kav::OpStack& stack, const std::vector<kav::StackElement>& elements, uint32_t combinedSize) {
    stack.clear();
    for (const auto& element : elements) stack.push(element);
    stack.setCombinedStackSize(combinedSize);
}

// The names of compile-time values whose slots in the two fixed areas may differ. The branches of an
// if start from one table, so this costs what they changed, not what the areas hold.
std::set<std::string> fixedNamesThatMayDiffer(const kav::SymbolTable& one, const kav::SymbolTable& other) {
    std::set<std::string> names;
    const auto addAll = [&names](const kav::OpStack& fixed) {
        for (size_t depth = 0; depth < fixed.size(); ++depth) names.insert(fixed.at(depth).getName());
    };
    if (!one.fixedStack || !other.fixedStack) {
        if (one.fixedStack) addAll(std::as_const(*one.fixedStack));
        if (other.fixedStack) addAll(std::as_const(*other.fixedStack));
        return names;
    }
    one.fixedStack->forEachSlotThatMayDiffer(*other.fixedStack,
                                             [&names](const kav::StackElement* mine, const kav::StackElement* theirs) {
                                                 if (mine != nullptr) names.insert(mine->getName());
                                                 if (theirs != nullptr) names.insert(theirs->getName());
                                             });
    return names;
}

// A compile-time value's data: that of its slot nearest the top of the fixed area.
std::optional<std::string> fixedValueOf(const kav::SymbolTable& table, const std::string& name) {
    if (!table.fixedStack) return std::nullopt;
    // Read through a const view: a mutable access lends the slot, which every later look-up pays for.
    const kav::OpStack& fixed = *table.fixedStack;
    const auto depth = fixed.findFromTop(name);
    if (!depth) return std::nullopt;
    return fixed.at(*depth).getData();
}

// Ends the "Visiting if node" trace on every way out.
struct IfTrace {
    IfTrace() { LOG_DEBUG("Visiting if node start."); }
    ~IfTrace() { LOG_DEBUG("Visiting if node end."); }
    IfTrace(const IfTrace&) = delete;
    IfTrace& operator=(const IfTrace&) = delete;
};

}  // namespace

void ASTToBytecodeVisitor::visit(IfNode& node) {
    IfTrace trace;
    setCurrentLocationForGenerator(node);
    // Where the code that makes the branches meet stands (see generateBranch below).
    const qel_debug::SourceLocation ifPosition = extractDebugLocation(node, "");
    const qel_debug::SourceLocation meetPosition = nextStatementPosition.value_or(ifPosition);
    nextStatementPosition.reset();
    const std::string position = ast_source::positionText(node);

    IfRun decided = IfDecision::recorded(node, loopRun);
    // The analysis sees a helper's body once, with stack values for its parameters; at a call that
    // passes a constant, the condition over it is decided here.
    if (decided == IfRun::OnData && !inlineFrames.empty() && node.condition) {
        decided = IfDecision::decide(node.condition.get(), modelledLeaf());
        // Which return lists the call's results is asked until the call is done.
        if (decided != IfRun::OnData) inlineFrames.back().decidedIfs[&node] = decided;
    }
    if (decided != IfRun::OnData) {
        generateDecidedIf(node, decided);
        return;
    }

    const std::vector<std::string> cutBeforeIf = cutWholeValuesBranchesRead(node);

    // `a != b` tests equality and branches the other way: OP_EQUAL, OP_NOTIF instead of a trailing OP_NOT.
    auto* comparison = nodeAs<OpNode>(node.condition.get());
    const bool negated = comparison != nullptr && comparison->op == "!=" && comparison->left != nullptr;
    if (node.condition) {
        if (negated) comparison->op = "==";
        try {
            node.condition->accept(*this);
        } catch (...) {
            if (negated) comparison->op = "!=";
            throw;
        }
        if (negated) comparison->op = "!=";
    }

    // A call in the condition whose inlined body ended the script ends it here too.
    const bool conditionEnded = scriptEnded;
    // A call that left no value cannot decide the branch with an unrelated top element.
    const auto condition = node.condition ? takeValueOf(*node.condition) : scope->pop();
    // Where the condition's errors point.
    const ASTNode& at = node.condition ? static_cast<const ASTNode&>(*node.condition) : node;
    if (!condition) {
        const std::string message = "No processing results for if condition at " + ast_source::positionText(at);
        failSemantic(message, getNodeLocation(at), "Check the expression syntax and operands");
    }
    // The opcode consumes the script's top item, so the condition's value has to be there: a result
    // already is; a pending push is emitted; a variable's own slot is moved up and consumed.
    const std::string conditionName = condition->getName();
    const ModelEntry conditionKind = classifyEntry(conditionName);
    if (conditionKind == ModelEntry::ResultSlot) {
        // Already on top of the script; the model takes it back for the opcode to consume.
        scope->push(*condition);
    } else if (conditionKind == ModelEntry::PendingPush) {
        pushValue(conditionName, *condition);
    } else if (const auto depth = scope->getPos(conditionName, false)) {
        rollToTop(*depth);
    } else {
        // A field of a struct-array element chosen at run time has no slot to consume, nor has a
        // struct or array, which is several values.
        refuseMissingValue(conditionName, &at);
        const std::string message = "unable to find element '" +
                                    sourceWordsOf(node.condition.get(), conditionName) +
                                    "' position on the stack";
        failSemantic(message, getNodeLocation(at), "Check if the variable is properly declared and in scope");
    }
    applyOpcode(negated ? kav::BytOpcode::OP_NOTIF : kav::BytOpcode::OP_IF, 1, {});

    // The alternate stack is shared by every table, so restoring a table does not restore it.
    {
        kav::SymbolTable& table = scope->current;
        const kav::OpStack& alt = **table.altStack;
        table.altStackSnapshots.push_back(elementsOf(alt));
        table.altSizeSnapshots.push_back(alt.getCombinedStackSize());
        table.mainSizeSnapshots.push_back(table.mainStack->getCombinedStackSize());
    }

    if (!node.thenBranch) {
        LOG_ERROR("Syntax error at line ", node.line, ", column ", node.column, " - if statement missing then branch");
        ErrorManager::getInstance().syntaxError("if statement missing then branch", getNodeLocation(node),
                                                "Add a then branch after the condition");
        return;
    }

    // The fields and elements of values from before the if that a branch writes: each branch keeps
    // their slots, so that code after the if reads the value of the branch that ran.
    std::vector<std::string> writtenParts;
    {
        std::map<std::string, int64_t> loopValues;
        collectWrittenParts(node.thenBranch.get(), loopValues, writtenParts);
        collectWrittenParts(node.elseBranch.get(), loopValues, writtenParts);
        writtenParts = partsHeldAcrossIf(writtenParts);
    }

    // Where the script goes on after either branch, the two must end alike: each drops the slots of
    // values no code after the if reads.
    const bool bothGoOn =
        !statementEndsScript(node.thenBranch.get()) && !statementEndsScript(node.elseBranch.get());
    // A branch block takes what it must drop or keep at its entry, and where its closing code stands;
    // the counters are restored however the branch ends.
    //
    // Code inside a branch runs only on that branch's path, so it stands at a line of that branch: what
    // closes a branch (its drops, and the stand-ins and rolls that make the else-branch end like the
    // then-branch) at the branch's last statement, a constant it gives a slot at the assignment that
    // gave the constant. OP_ELSE, OP_ENDIF and the drops after it run where the paths meet: they stand
    // at the statement after the if, where the script goes on, or at the if when it is the last of its
    // list. So a step from the if stops at the branch that ran, and a line of a branch binds no code
    // of the other path.
    // In a helper's body, each branch also drops the parameters that nothing after the if reads.
    std::vector<std::string> deadAfterBranches = node.deadAfterBranches;
    if (bothGoOn && !inlineFrames.empty() && inlineFrames.back().function != nullptr) {
        const FunctionNode& helper = *inlineFrames.back().function;
        for (const std::string& parameter : helperParametersDeadAfter(node)) {
            std::vector<std::string> slots = {parameter};
            for (const ParameterInfo& info : helper.parameters) {
                if (info.name != parameter || structs.find(info.type) == structs.end()) continue;
                slots.clear();
                for (const auto& field : getStructFieldsExpanded(info.type, parameter, structs)) slots.push_back(field.first);
            }
            for (const std::string& slot : slots) {
                if (std::find(deadAfterBranches.begin(), deadAfterBranches.end(), slot) == deadAfterBranches.end()) {
                    deadAfterBranches.push_back(slot);
                }
            }
        }
    }
    // The names from before the if that a branch gives a whole value.
    std::set<std::string> wholeWrites;
    collectWholeWrites(node.thenBranch.get(), wholeWrites);
    collectWholeWrites(node.elseBranch.get(), wholeWrites);
    const std::vector<std::string> liveAfterBranches = liveAfterBranchesWithLeaves(node, wholeWrites);
    std::vector<std::string> raisedAtMeet;
    if (!writtenParts.empty()) {
        for (const std::string& name : wholeWrites) {
            if (std::find(liveAfterBranches.begin(), liveAfterBranches.end(), name) != liveAfterBranches.end()) {
                raisedAtMeet.push_back(name);
            }
        }
        raisedAtMeet.insert(raisedAtMeet.end(), writtenParts.begin(), writtenParts.end());
    }
    // The parts from before the if that the else-branch deletes end on top of the then-branch too:
    // the else-branch's stand-in for each, pushed on top, then lies where the then-branch left it, and
    // no slot above the part is rolled to meet.
    std::vector<std::string> raisedInThen = raisedAtMeet;
    if (bothGoOn) {
        const auto raise = [&](const std::string& slot) {
            if (scope->getPos(slot, false) &&
                std::find(raisedInThen.begin(), raisedInThen.end(), slot) == raisedInThen.end()) {
                raisedInThen.push_back(slot);
            }
        };
        const StmtNode* elseBranch = node.elseBranch.get();
        ast_walk::forEachNodeWhere(elseBranch, [&](const ASTNode& visited) {
            const auto* call = nodeAs<CallNode>(&visited);
            if (call == nullptr || call->name != "Delete") return true;
            for (const auto& argument : call->arguments) {
                if (nodeAs<IdentifierNode>(argument.get()) != nullptr) continue;
                const auto slot = partSlotName(argument.get(), {});
                if (!slot) continue;
                raise(*slot);
                for (const auto& leaf : compositeSlots(pathTypeOf(*slot), *slot)) raise(leaf.first);
            }
            return false;
        });
    }
    const auto generateBranch = [&](StmtNode& branch, const qel_debug::SourceLocation& closingPosition,
                                    const std::vector<std::string>& raised) {
        pendingBranchDrops = bothGoOn ? &deadAfterBranches : nullptr;
        // The slots a branch gives outer variables that code after the if reads outlive it, also when
        // the other branch ends the script and the script goes on from this one alone.
        pendingBranchKeeps = &liveAfterBranches;
        pendingBranchMeets = bothGoOn;
        pendingBranchParts = &writtenParts;
        pendingBranchRaised = &raised;
        pendingBranchKeepsNames = !bothGoOn;
        pendingBlockEndPosition = closingPosition;
        ++branchDepth;
        struct Restore {
            ASTToBytecodeVisitor& visitor;
            ~Restore() {
                --visitor.branchDepth;
                visitor.pendingBranchDrops = nullptr;
                visitor.pendingBranchKeeps = nullptr;
                visitor.pendingBranchMeets = false;
                visitor.pendingBranchParts = nullptr;
                visitor.pendingBranchRaised = nullptr;
                visitor.pendingBranchKeepsNames = false;
                visitor.pendingBlockEndPosition.reset();
            }
        } restore{*this};
        branch.accept(*this);
    };
    // A value that an if inside one branch left different is known again on the other path, which
    // starts from the state before this if.
    const size_t divergentMark = branchDivergentValues.mark();
    const auto closingOf = [&](const StmtNode& branch) { return trailingPosition(branch).value_or(meetPosition); };
    // Each path starts with the uint64 arrays held whole as they were before the if: one branch cutting
    // an array leaves it whole on the other.
    const auto wholeBeforeIf = wholeArrayElements;
    const auto recordsBeforeIf = scope->current.symbols.compoundMark();
    if (debugInfoGenerator) debugInfoGenerator->onBranchStart();
    scriptEnded = false;
    generateBranch(*node.thenBranch, closingOf(*node.thenBranch), raisedInThen);
    const bool thenEnded = scriptEnded;
    LOG_DEBUG("End of if branch");
    auto wholeAfterThen = std::exchange(wholeArrayElements, wholeBeforeIf);
    const auto thenDivergent = branchDivergentValues.changesSince(divergentMark);
    branchDivergentValues.rollback(divergentMark);
    const std::vector<kav::StackElement> thenAlt = elementsOf(**scope->current.altStack);
    const uint32_t thenAltSize = (*scope->current.altStack)->getCombinedStackSize();
    kav::SymbolTable thenFinal = scope->exitScope();
    {
        kav::SymbolTable& table = scope->current;
        refill(**table.altStack, table.altStackSnapshots.back(), table.altSizeSnapshots.back());
        table.mainStack->setCombinedStackSize(table.mainSizeSnapshots.back());
        table.altStackSnapshots.pop_back();
        table.altSizeSnapshots.pop_back();
        table.mainSizeSnapshots.pop_back();
    }

    if (!node.elseBranch) {
        const std::string message =
            "if statement at " + position + " is missing else branch - this is currently not supported";
        ErrorManager::getInstance().syntaxError(
            message, getNodeLocation(node), "Add an else branch to the if statement or use a different control structure");
        LOG_ERROR(message);
        throw std::runtime_error(message);
    }

    generator.currentLocation = meetPosition;
    generator.emit(kav::BytOpcode::OP_ELSE);
    if (debugInfoGenerator) debugInfoGenerator->onOtherBranchStart();
    const qel_debug::SourceLocation elseClosing = closingOf(*node.elseBranch);
    scriptEnded = false;
    generateBranch(*node.elseBranch, elseClosing, raisedAtMeet);
    // What the else-branch gets below to end like the then-branch runs on its path, at its last
    // statement: its names are still there.
    const int32_t elseScope = debugInfoGenerator && nodeAs<BlockNode>(node.elseBranch.get()) != nullptr
                                  ? debugInfoGenerator->lastClosedScope()
                                  : -1;
    const bool elseEnded = scriptEnded;
    generator.currentLocation = elseClosing;
    scope->popScopeStack();
    LOG_DEBUG("End of else branch");

    // A branch ends the script also where a call in it decided a helper's if whose kept branch ends it.
    const bool thenEnds = thenEnded || statementEndsScript(node.thenBranch.get());
    const bool elseEnds = elseEnded || statementEndsScript(node.elseBranch.get());
    scriptEnded = conditionEnded || (thenEnds && elseEnds);
    std::vector<std::string> goneAfterIf;
    if (thenEnds || elseEnds) {
        LOG_DEBUG("Skipping stack balance check - at least one branch contains return");
        // Only the then-branch runs on past OP_ENDIF: the script continues from its state.
        if (elseEnds && !thenEnds) {
            wholeArrayElements = std::move(wholeAfterThen);
            scope->current = thenFinal;
            refill(**scope->current.altStack, thenAlt, thenAltSize);
            branchDivergentValues.rollback(divergentMark);
            for (const auto& [name, change] : thenDivergent) {
                if (change.now) branchDivergentValues.insert(name);
            }
        }
    } else {
        // Known again on neither path: what either branch left different.
        for (const auto& [name, change] : branchDivergentValues.changesSince(divergentMark)) {
            const auto inThen = thenDivergent.find(name);
            if (!change.now && (inThen != thenDivergent.end() ? inThen->second.now : change.before)) {
                branchDivergentValues.insert(name);
            }
        }
        for (const auto& [name, change] : thenDivergent) {
            if (change.now) branchDivergentValues.insert(name);
        }
        // A helper's result slot that only one path fills leaves the call without a value on the other.
        if (!inlineFrames.empty() && inlineFrames.back().function != nullptr) {
            for (const std::string& result : inlineFrames.back().branchResults) {
                const bool inThen =
                    thenFinal.mainStack && std::as_const(*thenFinal.mainStack).findFromTop(result).has_value();
                const bool inElse = scope->getPos(result, false).has_value();
                if (inThen != inElse) {
                    failSemantic("'" + inlineFrames.back().function->name +
                                     "' returns a value on one path of this if only",
                                 getNodeLocation(node), "Return a value on both paths, or on neither");
                }
            }
        }
        meetWholeValues(thenFinal, wholeAfterThen, recordsBeforeIf, ast_source::lineInFile(node), getNodeLocation(node));
        // Cut before the if for the branch that reads a part, which moved a part away: the path that
        // kept it whole has that part too, so it cannot be read whole after the if.
        for (const std::string& cut : cutBeforeIf) {
            std::vector<std::string> pieces = piecesCutFrom(thenFinal, cut);
            const std::vector<std::string> inElse = piecesCutFrom(scope->current, cut);
            pieces.insert(pieces.end(), inElse.begin(), inElse.end());
            const auto held = [](const kav::SymbolTable& table, const std::string& piece) {
                return table.mainStack && std::as_const(*table.mainStack).findFromTop(piece).has_value();
            };
            if (std::any_of(pieces.begin(), pieces.end(), [&](const std::string& piece) {
                    return held(thenFinal, piece) != held(scope->current, piece);
                })) {
                partGoneOnOnePath[cut] = ast_source::lineInFile(node);
            }
        }
        keepResultsInOneOrder(thenFinal);
        goneAfterIf = balanceBranchSlots(thenFinal);
        orderLikeThenBranch(thenFinal);
        markJoinedOnEitherPath(thenFinal);
        // The alternate stack is shared, so the then-branch's names are compared from their copy.
        auto thenAltStack = std::make_shared<kav::OpStack>(kav::SymbolTable::kStackBudget);
        for (const auto& element : thenAlt) thenAltStack->push(element);
        kav::SymbolTable thenCompared(thenFinal);
        thenCompared.altStack = &thenAltStack;
        const kav::SymbolTable elseFinal(scope->current);
        const kav::StackStateMatch rating = elseFinal.compareStackState(thenCompared);
        if (rating != kav::StackStateMatch::PERFECT && rating != kav::StackStateMatch::EXCELLENT) {
            // Said by the value the paths leave differently: kept past its branch (lowercase return),
            // set aside or brought back on one path only.
            std::string cause = "the branches of this if leave the stack in different orders";
            if (const auto alt = leftOnOnePath(namesOf(thenAlt), namesOf(elementsOf(**scope->current.altStack)))) {
                cause = "the branches of this if leave the alternate stack different: '" + inSourceWords(*alt) +
                        "' is set aside on one path only";
            } else if (const auto main = leftOnOnePath(namesOf(elementsOf(*thenFinal.mainStack)),
                                                       namesOf(elementsOf(*scope->current.mainStack)))) {
                cause = "the branches of this if leave the stack different: '" + inSourceWords(*main) +
                        "' is left on one path only";
            }
            LOG_ERROR("Stack imbalance");
            ErrorManager::getInstance().syntaxError(
                cause, getNodeLocation(node),
                "Keep (lowercase return), set aside and bring back the same values on every path of the if");
            const std::string message = "stack state inconsistency detected in if-else branches at " + position +
                                        " - consistency level: " + std::to_string(static_cast<int>(rating));
            LOG_ERROR(message);
            throw std::runtime_error(message);
        }

        // A compile-time value has no slot the branches could agree on: one that differs, or that only
        // one branch has, cannot be read after the if.
        std::vector<std::pair<std::string, std::optional<std::string>>> thenValues, elseValues;
        for (const std::string& name : fixedNamesThatMayDiffer(thenFinal, scope->current)) {
            thenValues.emplace_back(name, fixedValueOf(thenFinal, name));
            elseValues.emplace_back(name, fixedValueOf(scope->current, name));
        }
        for (size_t i = 0; i < elseValues.size(); ++i) {
            const auto& [name, data] = elseValues[i];
            if (data && thenValues[i].second != data) {
                scope->removeFixed(name);
                branchDivergentValues.insert(name);
                LOG_DEBUG("Compile-time value '", name, "' differs between the branches; forgotten");
            }
        }
        for (size_t i = 0; i < thenValues.size(); ++i) {
            if (thenValues[i].second && !elseValues[i].second) {
                branchDivergentValues.insert(thenValues[i].first);
                LOG_DEBUG("Compile-time value '", thenValues[i].first, "' set in the then-branch only; forgotten");
            }
        }
    }

    // The model after the if is the branches' meeting point, set up above: whichever branch ran, the
    // names lie here as it says (where only one branch goes on, as that one left them).
    if (debugInfoGenerator) {
        debugInfoGenerator->extendScope(elseScope, currentPc());
        debugInfoGenerator->onBranchesMeet();
    }
    {
        struct StandIns {
            const std::vector<std::string>*& slots;
            ~StandIns() { slots = nullptr; }
        } standIns{standInSlots};
        standInSlots = &goneAfterIf;
        recordPlaces();
    }
    generator.currentLocation = meetPosition;
    generator.emit(kav::BytOpcode::OP_ENDIF);
    for (const std::string& name : goneAfterIf) {
        const auto depth = scope->getPos(name, false);
        if (!depth) continue;
        dropValueAt(*depth);
        LOG_DEBUG("Slot '", name, "' moved away in one branch is dropped after the if");
    }
}

void ASTToBytecodeVisitor::meetWholeValues(const kav::SymbolTable& thenFinal,
                                          const std::map<std::string, std::pair<unsigned, unsigned>>& wholeInThen,
                                          const kav::SymbolRecords::CompoundMark& recordsBeforeIf, int ifLine,
                                          const SourceLocation& ifLocation) {
    if (!thenFinal.mainStack) return;
    const kav::OpStack& thenStack = *thenFinal.mainStack;
    const auto heldInThen = [&](const std::string& name) { return thenStack.findFromTop(name).has_value(); };
    // The slots a value cut on the else path lies in, first piece first; none when a piece is gone.
    // A piece given a constant has none, and is pushed where it is joined.
    const auto piecesInElse = [&](const std::vector<std::string>& labels) {
        for (const std::string& label : labels) {
            if (!scope->getPos(label, false) && !constantPiece(label)) return std::vector<std::string>();
        }
        return labels;
    };
    // Joined again on the else path: the pieces in order, each appended to the ones before it.
    const auto join = [&](const std::string& name, const std::vector<std::string>& pieces, const std::string& type) {
        // Joined from pieces all cut by the declared sizes and not written since, the value cut again
        // gives the same pieces; one written may have a size of its own.
        bool written = false;
        std::vector<std::string> constants;
        for (const std::string& piece : pieces) {
            const auto depth = scope->getPos(piece, false);
            if (!depth) constants.push_back(piece);
            written = written || !depth ||
                      std::as_const(*scope).stacktop(static_cast<int32_t>(*depth)).getData() != kCutPieceData;
        }
        for (size_t i = 0; i < pieces.size(); ++i) {
            bringPieceUp(pieces[i], type);
            if (i == 0) continue;
            const std::string joined = i + 1 == pieces.size() ? name : name + "~joined";
            applyOpcode(kav::BytOpcode::OP_CAT, 2, {kav::StackElement(joined, type, joined)});
        }
        if (pieces.size() == 1) renameSlotAt(*scope, 0, name);
        // A helper's parameter holds the joined value under its own name now, as the other path's write
        // gave it: an alias left for its argument would point reads after the if at a slot gone.
        scope->current.removeBindSymbol(name);
        for (const std::string& piece : constants) forgetKnownValue(piece);
        if (written) {
            kav::StackElement& joined = scope->top();
            joined = kav::StackElement(joined.getName(), type, kJoinedData);
            joinedAnyValue = true;
        }
        claimForBlock(name);
    };

    std::set<std::string> arrays;
    for (const auto& entry : wholeInThen) arrays.insert(entry.first);
    for (const auto& entry : wholeArrayElements) arrays.insert(entry.first);
    for (const std::string& name : arrays) {
        const bool wholeThen = wholeInThen.count(name) != 0 && heldInThen(name);
        const bool wholeElse = isWholeArrayElement(name) && scope->getPos(name, false).has_value();
        if (wholeThen == wholeElse) continue;
        if (wholeElse) {
            // Cut on the then path (unless it moved the array away): cut here too.
            if (thenFinal.findArrayInfo(name) == nullptr) continue;
            LOG_DEBUG("Array '", name, "' cut on the then path only: cut at the end of the else path too");
            refuseCutOfJoined(name, ifLocation);
            splitWholeArrayElement(name);
            continue;
        }
        const std::vector<std::string> labels = piecesCutFrom(scope->current, name);
        if (labels.empty()) continue;
        const std::vector<std::string> pieces = piecesInElse(labels);
        if (pieces.empty()) {
            cutOnOnePath[name] = ifLine;
            continue;
        }
        LOG_DEBUG("Array '", name, "' cut on the else path only: joined again at its end");
        join(name, pieces, "uint64[" + std::to_string(pieces.size()) + "]");
        registerWholeArrayElement(name, wholeInThen.at(name).first, wholeInThen.at(name).second);
    }

    // Inline records the same way, by their records' cut marks. Only one a branch added, renamed, cut
    // or erased can be left differently by the two paths.
    const kav::SymbolRecords& symbols = std::as_const(scope->current.symbols);
    std::set<std::string> records;
    const auto changedInThen = thenFinal.symbols.compoundsChangedSince(recordsBeforeIf);
    const auto changed = symbols.compoundsChangedSince(recordsBeforeIf);
    if (changedInThen && changed) {
        std::set<std::string> names(changed->begin(), changed->end());
        names.insert(changedInThen->begin(), changedInThen->end());
        for (const std::string& name : names) {
            for (const size_t position : symbols.positionsNamed(name)) {
                if (symbols[position].second.isCompound) records.insert(name);
            }
        }
    } else {
        for (const auto& [name, info] : symbols) {
            if (info.isCompound) records.insert(name);
        }
    }
    for (const std::string& name : records) {
        if (!thenFinal.isCompoundTypeSymbol(name)) continue;
        const bool wholeThen = !thenFinal.isCompoundTypeSplitted(name) && heldInThen(name);
        const bool wholeElse = !scope->isCompoundTypeSplitted(name) && scope->getPos(name, false).has_value();
        if (wholeThen == wholeElse) continue;
        if (wholeElse) {
            if (!thenFinal.isCompoundTypeSplitted(name)) continue;
            LOG_DEBUG("Record '", name, "' cut on the then path only: cut at the end of the else path too");
            refuseCutOfJoined(name, ifLocation);
            cutInlineRecord(name);
            continue;
        }
        if (!scope->isCompoundTypeSplitted(name)) continue;
        const std::vector<std::string> pieces = piecesInElse(piecesCutFrom(scope->current, name));
        if (pieces.empty()) {
            cutOnOnePath[name] = ifLine;
            continue;
        }
        LOG_DEBUG("Record '", name, "' cut on the else path only: joined again at its end");
        join(name, pieces, "__compound__");
        defineRecordNamed(name, *scope->getCompoundTypeInfo(name), false);
    }
}

void ASTToBytecodeVisitor::markJoinedOnEitherPath(const kav::SymbolTable& thenFinal) {
    if (!thenFinal.mainStack || !scope->current.mainStack) return;
    const kav::OpStack& thenStack = *thenFinal.mainStack;
    kav::OpStack& elseStack = *scope->current.mainStack;
    if (thenStack.size() != elseStack.size()) return;
    // Only the places the branches changed can differ; the slots below them are shared. A joined
    // value on either path is one after the if; so is a piece written on either path.
    std::vector<std::pair<size_t, const char*>> marked;
    const size_t size = elseStack.size();
    std::as_const(elseStack).forEachIndexThatMayDiffer(thenStack, [&](size_t i) {
        if (i >= size) return;
        const kav::StackElement& then = thenStack.at(size - 1 - i);
        const kav::StackElement& other = std::as_const(elseStack).at(size - 1 - i);
        if (then.getName() != other.getName() || other.getData() == kJoinedData) return;
        if (then.getData() == kJoinedData) {
            marked.emplace_back(size - 1 - i, kJoinedData);
        } else if (other.getData() == kCutPieceData && then.getData() != kCutPieceData) {
            marked.emplace_back(size - 1 - i, kWrittenData);
        }
    });
    for (const auto& [depth, data] : marked) {
        kav::StackElement& slot = scope->stacktop(static_cast<int32_t>(depth));
        slot = kav::StackElement(slot.getName(), slot.getType(), data);
        LOG_DEBUG("'", slot.getName(), "' holds ", data, " on one path of the if, and so after it");
    }
}

void ASTToBytecodeVisitor::refuseCutOnOnePath(const std::string& name, const ExprNode* value,
                                             const SourceLocation& location, bool whole) {
    const auto find = [&name](const std::map<std::string, int>& marks) -> std::optional<int> {
        const auto mark = marks.find(name);
        return mark != marks.end() ? std::optional<int>(mark->second) : std::nullopt;
    };
    std::optional<int> line = find(cutOnOnePath);
    if (!line && whole) line = find(partGoneOnOnePath);
    if (!line) return;
    failSemantic("'" + sourceWordsOf(value, name) + "' cannot be read after the if at line " +
                     std::to_string(*line) +
                     ": one branch keeps it whole, the other cut it and moved a part of it away",
                 location, "Move the same parts in both branches, or read a clone of the part in the branch");
}

std::vector<std::string> ASTToBytecodeVisitor::cutWholeValuesBranchesRead(IfNode& node) {
    std::vector<std::string> cut;
    if (!node.thenBranch || !node.elseBranch || statementEndsScript(node.thenBranch.get()) ||
        statementEndsScript(node.elseBranch.get())) {
        return cut;
    }
    // The values each branch reads an element or a field of.
    const auto wholesRead = [&](StmtNode& branch) {
        std::set<std::string> paths;
        ast_walk::forEachNode(&branch, [&](ASTNode& visited) {
            const ExprNode* whole = nullptr;
            if (const auto* index = nodeAs<IndexAccessNode>(&visited)) whole = index->base.get();
            if (const auto* field = nodeAs<FieldAccessNode>(&visited)) whole = field->object.get();
            if (whole == nullptr) return;
            if (const auto path = namedSlot(whole)) paths.insert(*path);
        });
        return paths;
    };
    const std::set<std::string> thenReads = wholesRead(*node.thenBranch);
    const std::set<std::string> elseReads = wholesRead(*node.elseBranch);
    // Read by one branch, or by both: each path would cut it inside its branch, where the pieces of
    // a value code after the if names cannot outlive the branch.
    std::vector<std::string> readByOne;
    std::set_union(thenReads.begin(), thenReads.end(), elseReads.begin(), elseReads.end(),
                   std::back_inserter(readByOne));
    readByOne.erase(std::remove_if(readByOne.begin(), readByOne.end(),
                                   [&](const std::string& path) {
                                       if (!scope->getPos(path, false)) return true;
                                       const bool record =
                                           scope->isCompoundTypeSymbol(path) && !scope->isCompoundTypeSplitted(path);
                                       return !isWholeArrayElement(path) && !record;
                                   }),
                    readByOne.end());
    if (readByOne.empty()) return cut;

    // What the function's code after the if names (in a loop, the if itself comes again): a value
    // nothing names there may stay as each branch leaves it.
    const StmtNode* body = publicBody;
    if (!inlineFrames.empty()) body = inlineFrames.back().function ? inlineFrames.back().function->body.get() : nullptr;
    std::set<std::string> namedAfter;
    bool afterIf = !loopRun.empty();
    ast_walk::forEachNodeWhere(body, [&](const ASTNode& visited) {
        if (&visited == &node) {
            if (afterIf) {
                namedAfter.insert(thenReads.begin(), thenReads.end());
                namedAfter.insert(elseReads.begin(), elseReads.end());
            }
            afterIf = true;
            return false;
        }
        if (!afterIf) return true;
        if (const auto* expression = exprOf(&visited)) {
            if (const auto path = namedSlot(expression)) namedAfter.insert(*path);
        }
        return true;
    });
    const auto within = [](const std::string& path, const std::string& outer) {
        return path.size() > outer.size() && path.compare(0, outer.size(), outer) == 0 &&
               (path[outer.size()] == '.' || path[outer.size()] == '[');
    };
    for (const std::string& path : readByOne) {
        const bool named = body == nullptr || std::any_of(namedAfter.begin(), namedAfter.end(), [&](const std::string& name) {
                               return name == path || within(path, name) || within(name, path);
                           });
        if (!named) continue;
        refuseCutOfJoined(path, getNodeLocation(node));
        if (isWholeArrayElement(path)) {
            LOG_DEBUG("Array '", path, "' is read by one branch of the if only: cut before it");
            splitWholeArrayElement(path);
        } else {
            LOG_DEBUG("Record '", path, "' is read by one branch of the if only: cut before it");
            cutInlineRecord(path);
        }
        cut.push_back(path);
    }
    return cut;
}

ConstantFolder::LeafValue ASTToBytecodeVisitor::modelledLeaf() {
    return [this](const ExprNode& leaf) -> std::optional<long long> {
        if (const auto* identifier = nodeAs<IdentifierNode>(&leaf)) return knownNumber(identifier->name);
        if (nodeAs<FieldAccessNode>(&leaf) == nullptr && nodeAs<IndexAccessNode>(&leaf) == nullptr) {
            return std::nullopt;
        }
        const auto slot = partSlotName(&leaf, {});
        return slot ? knownNumber(*slot) : std::nullopt;
    };
}

void ASTToBytecodeVisitor::generateDecidedIf(IfNode& node, IfRun run) {
    LOG_DEBUG("If decided while compiling: only its ", run == IfRun::Then ? "then" : "else", "-branch runs");
    // The analysis chose the branch from the values it knows while compiling. The model knows them too:
    // one it finds another value for would make the lock run the wrong branch, so that is never generated.
    const std::optional<long long> modelled = ConstantFolder::evaluateLeaves(node.condition.get(), modelledLeaf());
    if (node.condition && modelled && (*modelled != 0) != (run == IfRun::Then)) {
        failSemantic("the branch of this if was chosen for a value its condition does not have while compiling",
                     getNodeLocation(*node.condition), "This is an internal compiler error. Please report this issue");
    }
    // The condition is no code, and the other branch none either.
    StmtNode* kept = IfDecision::kept(node, run);
    scriptEnded = false;
    if (kept == nullptr) return;
    // The slots the branch gives outer variables that code after the if reads outlive it.
    pendingBranchKeeps = &node.liveAfterBranches;
    pendingDecidedBlock = true;
    kept->accept(*this);
    pendingBranchKeeps = nullptr;
    pendingDecidedBlock = false;
    // Run as plain statements, the block discards the table it saved, as a block standing as a
    // statement does.
    if (nodeAs<BlockNode>(kept) != nullptr) scope->popScopeStack();
}

bool ASTToBytecodeVisitor::slotNamesAlike(const kav::OpStack& a, const kav::OpStack& b) {
    if (a.size() != b.size()) return false;
    bool alike = true;
    a.forEachSlotThatMayDiffer(b, [&alike](const kav::StackElement* mine, const kav::StackElement* theirs) {
        if (alike && (mine == nullptr || theirs == nullptr || mine->name != theirs->name)) alike = false;
    });
    return alike;
}

bool ASTToBytecodeVisitor::slotNamesDistinct(const kav::OpStack& stack) {
    const auto nameAt = [&stack](size_t index) { return kav::bytesView(stack.at(stack.size() - 1 - index).name); };
    bool distinct = true;
    if (distinctNamesStack && distinctNamesAnswer) {
        // Two slots of one name, or a slot without one, lie where this stack differs from the last one
        // asked, whose names were distinct.
        stack.forEachIndexThatMayDiffer(*distinctNamesStack, [&](size_t index) {
            if (!distinct || index >= stack.size()) return;
            const std::string_view name = nameAt(index);
            distinct = !name.empty() && stack.findFromTop(name) == stack.findFromBottom(name);
        });
    } else {
        std::unordered_set<std::string_view> names;
        for (size_t index = 0; distinct && index < stack.size(); ++index) {
            const std::string_view name = nameAt(index);
            distinct = !name.empty() && names.insert(name).second;
        }
    }
    distinctNamesStack = stack;
    distinctNamesAnswer = distinct;
    return distinct;
}

std::vector<std::string> ASTToBytecodeVisitor::balanceBranchSlots(const kav::SymbolTable& thenFinal) {
    std::vector<std::string> goneAfterIf;
    if (!thenFinal.mainStack || !scope->current.mainStack) return goneAfterIf;
    const kav::OpStack& thenStack = *thenFinal.mainStack;
    const kav::OpStack& elseMain = *scope->current.mainStack;
    if (slotNamesAlike(thenStack, elseMain)) return goneAfterIf;
    if (!slotNamesDistinct(thenStack) || !slotNamesDistinct(elseMain)) return goneAfterIf;
    // Both branches began from one stack: a name only one of them holds lies where they differ.
    std::vector<size_t> differ;
    elseMain.forEachIndexThatMayDiffer(thenStack, [&differ](size_t index) { differ.push_back(index); });
    const auto nameIn = [](const kav::OpStack& stack, size_t index) {
        return stack.at(stack.size() - 1 - index).getName();
    };
    std::vector<size_t> thenOnly;  // positions from the bottom, the deepest first
    for (const size_t index : differ) {
        if (index < thenStack.size() && !elseMain.findFromTop(nameIn(thenStack, index))) thenOnly.push_back(index);
    }
    std::vector<std::string> elseOnly;  // the topmost first
    for (auto index = differ.rbegin(); index != differ.rend(); ++index) {
        if (*index >= elseMain.size()) continue;
        std::string name = nameIn(elseMain, *index);
        if (!thenStack.findFromTop(name)) elseOnly.push_back(std::move(name));
    }
    // A name one branch keeps on purpose stays the imbalance it is.
    const auto kept = [](const kav::SymbolTable& table, const std::string& name) {
        return std::find(table.keepSymbols.begin(), table.keepSymbols.end(), name) != table.keepSymbols.end();
    };
    for (const size_t index : thenOnly) {
        if (kept(thenFinal, nameIn(thenStack, index))) return goneAfterIf;
    }
    for (const std::string& name : elseOnly) {
        if (kept(scope->current, name)) return goneAfterIf;
    }

    // A slot that only one branch holds (moved away by the other, or named in it alone) cannot be read
    // after the if, where the other path lacks it: the else-branch drops the ones only it holds, and
    // takes a stand-in for each one only the then-branch holds, dropped with the real one after OP_ENDIF.
    for (const std::string& name : elseOnly) {
        const auto depth = scope->getPos(name, false);
        if (!depth) continue;
        dropValueAt(*depth);
        LOG_DEBUG("Slot '", name, "' moved away by the then-branch is dropped in the else-branch");
    }
    for (const size_t index : thenOnly) {
        const kav::StackElement& element = thenStack.at(thenStack.size() - 1 - index);
        const std::string name = element.getName();
        applyOpcode(kav::BytOpcode::OP_0, 0, {element});
        // The name is its own slot on both paths now (the then-branch's write gave a helper's parameter
        // a slot of its own): an alias the else-branch still holds for it would point the drop after
        // OP_ENDIF, and the helper's clean-up, at its argument, moved away, and leave the slot behind.
        scope->current.removeBindSymbol(name);
        goneAfterIf.push_back(name);
        LOG_DEBUG("Slot '", name, "' moved away by the else-branch gets a stand-in there");
    }
    return goneAfterIf;
}

void ASTToBytecodeVisitor::orderLikeThenBranch(const kav::SymbolTable& thenFinal) {
    if (!thenFinal.mainStack || !scope->current.mainStack) return;
    const kav::OpStack& want = *thenFinal.mainStack;
    const kav::OpStack& have = *scope->current.mainStack;
    const size_t n = have.size();
    if (want.size() != n) return;
    // Both paths mostly end alike (what a branch writes ends on top on both): nothing to look into.
    if (slotNamesAlike(want, have)) return;
    // Only a permutation of distinct named slots can be put right by rolling. Where the two stacks share
    // their slots they agree; elsewhere each of the else-branch's names is one the then-branch has, once.
    if (!slotNamesDistinct(want)) return;
    std::vector<size_t> differ;
    have.forEachIndexThatMayDiffer(want, [&differ](size_t index) { differ.push_back(index); });
    const auto nameIn = [](const kav::OpStack& stack, size_t index) {
        return kav::bytesView(stack.at(stack.size() - 1 - index).name);
    };
    for (const size_t index : differ) {
        const std::string_view name = nameIn(have, index);
        if (!want.findFromTop(name) || have.findFromTop(name) != have.findFromBottom(name)) return;
    }
    size_t deepest = n;
    for (const size_t index : differ) {
        if (nameIn(want, index) != nameIn(have, index)) {
            deepest = index;
            break;
        }
    }
    if (deepest == n) return;
    // The then-branch's slots from `deepest` up that already lie in its order in the else-branch (the
    // longest run of them, matched from below) stay; only the ones above that run are rolled up, in
    // the then-branch's order. A slot one branch moved to the top costs one roll, not one per slot
    // that lay above it.
    size_t kept = deepest;
    for (size_t at = deepest; at < n && kept < n; ++at) {
        if (nameIn(have, at) == nameIn(want, kept)) ++kept;
    }
    for (size_t index = kept; index < n; ++index) {
        const std::string wanted = want.at(n - 1 - index).getName();
        const auto depth = scope->getPos(wanted, false);
        if (!depth) return;
        rollToTop(*depth);
    }
    LOG_DEBUG("Else-branch slots rolled into the then-branch's order");
}

bool ASTToBytecodeVisitor::blockContainsReturn(const StmtNode* statement) const {
    return ast_walk::anyNode(statement, [](const ASTNode& node) { return nodeAs<ReturnNode>(&node) != nullptr; });
}

bool ASTToBytecodeVisitor::statementEndsScript(const StmtNode* statement) const {
    return scriptEnds.endsScript(statement);
}

std::optional<std::string> ASTToBytecodeVisitor::namedSlot(const ExprNode* expression) {
    if (const auto* name = nodeAs<IdentifierNode>(expression)) return name->name;
    return partSlotName(expression, {});
}

std::optional<std::string> ASTToBytecodeVisitor::partSlotName(const ExprNode* target,
                                                              const std::map<std::string, int64_t>& loopValues) {
    std::vector<std::string> steps;  // innermost last
    const ExprNode* at = target;
    while (true) {
        if (const auto* field = nodeAs<FieldAccessNode>(at)) {
            steps.push_back("." + field->field);
            at = field->object.get();
        } else if (const auto* index = nodeAs<IndexAccessNode>(at)) {
            // The loops inside the branch are not unrolled yet: their variables take the values given.
            const auto value = ConstantFolder::evaluate(
                index->index.get(), [&](const IdentifierNode& name) -> std::optional<long long> {
                    const auto loop = loopValues.find(name.name);
                    if (loop != loopValues.end()) return loop->second;
                    return knownNumber(name.name);
                });
            if (!value || *value < 0) return std::nullopt;
            steps.push_back("[" + kav::numberToScriptHex(*value) + "]");
            at = index->base.get();
        } else {
            break;
        }
    }
    const auto* root = nodeAs<IdentifierNode>(at);
    if (root == nullptr || steps.empty()) return std::nullopt;
    std::string path = root->name;
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) path += *step;
    return path;
}

std::vector<std::string> ASTToBytecodeVisitor::partsHeldAcrossIf(const std::vector<std::string>& written) {
    std::vector<std::string> held;
    std::unordered_set<std::string> seen;
    for (const std::string& path : written) {
        // Through a helper's parameters, the caller's slot. A part moved away before the if (by the
        // condition, into a name, with its struct into a helper) is still a part of a value from
        // before it: a branch that writes it gives it a slot again, which the other path must give it
        // too. Either way the branches meet on the name the part is written by (a parameter's own).
        kav::StackElement resolved(path, "", path);
        // A leaf a Delete removed, records and all, is a part from before the if too.
        const bool fromBefore = scope->getPos(resolved, false) || scope->getFixed(resolved.getName()) ||
                                scope->getFixed(path) || scope->symbolExists(resolved.getName()) ||
                                deletedSlots.count(resolved.getName()) != 0;
        if (!fromBefore) continue;  // a part of a value declared in a branch
        if (seen.insert(path).second) held.push_back(path);
    }
    return held;
}

void ASTToBytecodeVisitor::forEachWrite(const StmtNode* statement, std::map<std::string, int64_t>& loopValues,
                                        const WriteVisit& visit) {
    if (statement == nullptr) return;
    if (const auto* block = nodeAs<BlockNode>(statement)) {
        for (const auto& inner : block->statements) forEachWrite(inner.get(), loopValues, visit);
    } else if (const auto* branches = nodeAs<IfNode>(statement)) {
        forEachWrite(branches->thenBranch.get(), loopValues, visit);
        forEachWrite(branches->elseBranch.get(), loopValues, visit);
    } else if (const auto* loop = nodeAs<ForNode>(statement)) {
        if (!loop->body) return;
        // The loops are not unrolled yet: their variables take each value in turn.
        const auto previous = loopValues.find(loop->target);
        const bool hadValue = previous != loopValues.end();
        const int64_t saved = hadValue ? previous->second : 0;
        for (const int64_t value : loop->iterationValues) {
            loopValues[loop->target] = value;
            forEachWrite(loop->body.get(), loopValues, visit);
        }
        if (hadValue) {
            loopValues[loop->target] = saved;
        } else {
            loopValues.erase(loop->target);
        }
    } else if (nodeAs<AssignNode>(statement) != nullptr || nodeAs<DestructureAssignNode>(statement) != nullptr) {
        visit(*statement, loopValues);
    }
}

void ASTToBytecodeVisitor::collectWrittenParts(const StmtNode* statement, std::map<std::string, int64_t>& loopValues,
                                               std::vector<std::string>& parts) {
    forEachWrite(statement, loopValues, [&](const StmtNode& write, const std::map<std::string, int64_t>& values) {
        const auto* assignment = nodeAs<AssignNode>(&write);
        if (assignment == nullptr) return;
        const auto slot = partSlotName(assignment->target.get(), values);
        if (!slot) return;
        const auto add = [&parts](const std::string& path) {
            if (std::find(parts.begin(), parts.end(), path) == parts.end()) parts.push_back(path);
        };
        add(*slot);
        // A struct element or field written whole gives each of its leaves a slot.
        for (const auto& leaf : compositeSlots(pathTypeOf(*slot), *slot)) add(leaf.first);
    });
}

std::map<std::string, qel_debug::SourceLocation> ASTToBytecodeVisitor::givingAssignments(const StmtNode& statement) {
    std::map<std::string, qel_debug::SourceLocation> positions;
    std::map<std::string, int64_t> loopValues;
    forEachWrite(&statement, loopValues, [&](const StmtNode& write, const std::map<std::string, int64_t>& values) {
        const auto at = leadingPosition(write);
        if (!at) return;
        if (const auto* assignment = nodeAs<AssignNode>(&write)) {
            const auto* name = nodeAs<IdentifierNode>(assignment->target.get());
            const auto slot = name != nullptr ? std::optional<std::string>(name->name)
                                              : partSlotName(assignment->target.get(), values);
            if (slot) positions[*slot] = *at;
        } else if (const auto* destructure = nodeAs<DestructureAssignNode>(&write)) {
            for (const std::string& target : destructure->targets) positions[target] = *at;
        }
    });
    return positions;
}

void ASTToBytecodeVisitor::collectWholeWrites(const StmtNode* statement, std::set<std::string>& names) {
    std::map<std::string, int64_t> loopValues;
    forEachWrite(statement, loopValues, [&](const StmtNode& write, const std::map<std::string, int64_t>&) {
        const auto* assignment = nodeAs<AssignNode>(&write);
        if (assignment == nullptr) return;
        if (const auto* target = nodeAs<IdentifierNode>(assignment->target.get())) names.insert(target->name);
    });
}

std::vector<std::string> ASTToBytecodeVisitor::liveAfterBranchesWithLeaves(const IfNode& node,
                                                                           const std::set<std::string>& written) {
    std::vector<std::string> live = node.liveAfterBranches;
    // A branch that writes one whole gives every leaf a slot of its own, which code after the if reads
    // as it reads a plain variable's.
    for (const std::string& name : node.liveAfterBranches) {
        if (written.count(name) == 0 || scope->getPos(name, false) || scope->isCompoundTypeSymbol(name)) continue;
        for (const auto& slot : compositeSlots(pathTypeOf(name), name)) live.push_back(slot.first);
    }
    return live;
}

// A helper's Keep gives the call's results in the order it names them, the first deepest. Where the
// branches of an if keep other values, or the same in other orders (`Keep(b, a)` and `Keep(a, b)`, a
// constant each branch pushes as its result), each path's k-th kept value becomes the k-th result
// slot, the same name on both paths, so that the else-branch's values are put where the then-branch
// has its own and the results are those of the branch that ran. The kept names stand for no variable
// after the if.
void ASTToBytecodeVisitor::keepResultsInOneOrder(kav::SymbolTable& thenFinal) {
    if (inlineFrames.empty() || inlineFrames.back().function == nullptr) return;
    kav::SymbolTable& elseFinal = scope->current;
    const size_t base = inlineFrames.back().keepBase;
    const std::vector<std::string>& thenKept = thenFinal.keepSymbols;
    const std::vector<std::string>& elseKept = elseFinal.keepSymbols;
    if (thenKept.size() != elseKept.size() || thenKept.size() <= base) return;
    if (!std::equal(thenKept.begin(), thenKept.begin() + static_cast<std::ptrdiff_t>(base), elseKept.begin())) return;
    std::vector<std::string> inThen(thenKept.begin() + static_cast<std::ptrdiff_t>(base), thenKept.end());
    std::vector<std::string> inElse(elseKept.begin() + static_cast<std::ptrdiff_t>(base), elseKept.end());
    if (inThen == inElse) return;
    // Each path keeps each of its values once.
    for (const std::vector<std::string>* kept : {&inThen, &inElse}) {
        std::vector<std::string> sorted = *kept;
        std::sort(sorted.begin(), sorted.end());
        if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return;
    }
    // Each on the main stack on both paths; a value kept on the alternate stack stays where it is.
    std::vector<int64_t> thenDepths, elseDepths;
    for (size_t k = 0; k < inThen.size(); ++k) {
        // A parameter names its argument's slot through the path's aliases.
        const auto thenDepth = std::as_const(*thenFinal.mainStack).findFromTop(thenFinal.bindSymbols.resolve(inThen[k]));
        const auto elseDepth = elseFinal.getPos(inElse[k], false);
        if (!thenDepth || !elseDepth) return;
        thenDepths.push_back(static_cast<int64_t>(*thenDepth));
        elseDepths.push_back(*elseDepth);
    }
    for (size_t k = 0; k < inThen.size(); ++k) {
        const std::string result = kav::CompilerPlaceholder().toString();
        thenFinal.mainStack->renameAtPosition(static_cast<int32_t>(thenDepths[k]), result);
        renameSlotAt(*scope, elseDepths[k], result);
        thenFinal.keepSymbols[base + k] = result;
        elseFinal.keepSymbols[base + k] = result;
        LOG_DEBUG("Kept '", inThen[k], "' (then) and '", inElse[k], "' (else) are result ", k, ": ", result);
    }
}
