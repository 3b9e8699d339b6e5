// Statements and blocks: statement sequencing, block clean-up of leftover values, expression
// statements and the two depth emitters.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "bytecode/script/bytecode_helper_fun.h"
#include "bytecode/script/compiler_placeholder.h"
#include "compiler/codegen/ast_to_bytecode_visitor.h"
#include "compiler/codegen/ast_to_bytecode_slots.h"
#include "compiler/analysis/value_messages.h"
#include "diagnostics/logger.h"
#include "parser/ast_source.h"
#include "support/part_paths.h"
#include "support/qel_strings.h"

std::vector<std::string> piecesCutFrom(const kav::SymbolTable& table, const std::string& name) {
    std::vector<std::string> pieces;
    if (const kav::ArrayInfo* array = table.findArrayInfo(name); array != nullptr && array->elementType == "uint64") {
        for (const kav::ArrayElementInfo& element : array->elements) pieces.push_back(element.label);
    } else if (table.isCompoundTypeSplitted(name)) {
        const std::optional<kav::CompoundTypeInfo> record = table.getCompoundTypeInfo(name);
        for (const kav::CompoundFieldInfo& field : record->fields) pieces.push_back(name + "." + field.name);
    }
    return pieces;
}

namespace {

bool debugLogging() { return Logger::GetInstance().GetCurrentLevel() == LogLevel::DEBUG; }

// The statement counter stays balanced on every way out of a list.
class StatementLevel {
public:
    explicit StatementLevel(std::vector<int>& path) : path(path) { path.push_back(0); }
    ~StatementLevel() { path.pop_back(); }
    StatementLevel(const StatementLevel&) = delete;
    StatementLevel& operator=(const StatementLevel&) = delete;

private:
    std::vector<int>& path;
};

const ASTNode& positionNode(const StmtNode& statement) { return ast_source::statementPosition(statement); }

// Puts the generator's position back as it was when it goes.
struct LocationRestore {
    qel_debug::SourceLocation& location;
    qel_debug::SourceLocation saved;
    LocationRestore(const LocationRestore&) = delete;
    LocationRestore& operator=(const LocationRestore&) = delete;
    ~LocationRestore() { location = saved; }
};

}  // namespace

std::optional<qel_debug::SourceLocation> ASTToBytecodeVisitor::leadingPosition(const StmtNode& statement) const {
    // A loop's head emits nothing: its first code is that of its body's first statement.
    if (const auto* loop = nodeAs<ForNode>(&statement)) {
        if (loop->iterationValues.empty() || !loop->body || loop->body->statements.empty() ||
            !loop->body->statements.front()) {
            return std::nullopt;
        }
        return leadingPosition(*loop->body->statements.front());
    }
    const qel_debug::SourceLocation position = extractDebugLocation(positionNode(statement), "");
    if (position.line == 0) return std::nullopt;
    return position;
}

std::optional<qel_debug::SourceLocation> ASTToBytecodeVisitor::trailingPosition(const StmtNode& statement) const {
    if (const auto* block = nodeAs<BlockNode>(&statement)) {
        for (auto it = block->statements.rbegin(); it != block->statements.rend(); ++it) {
            if (!*it) continue;
            if (auto position = trailingPosition(**it)) return position;
        }
        return std::nullopt;
    }
    // A loop's head emits nothing: its last code is that of its body in the last iteration.
    if (const auto* loop = nodeAs<ForNode>(&statement)) {
        if (loop->iterationValues.empty() || !loop->body) return std::nullopt;
        return trailingPosition(*loop->body);
    }
    const qel_debug::SourceLocation position = extractDebugLocation(positionNode(statement), "");
    if (position.line == 0) return std::nullopt;
    return position;
}

void ASTToBytecodeVisitor::claimForBlock(const std::string& name) {
    if (currentBlock == nullptr || currentBlock == publicBody || blockKeepsNames) return;
    auto& names = scope->current.newSymbols;
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

bool ASTToBytecodeVisitor::keepsSlotForBranch(long long depth) {
    if (branchDepth == 0 || depth < 0) return false;
    const std::string name = scope->stacktop(static_cast<int32_t>(depth)).getName();
    const auto& names = scope->current.newSymbols;
    return std::find(names.begin(), names.end(), name) == names.end();
}

bool callLeavesOwnValues(const ExprNode* expression) {
    if (const auto* call = nodeAs<CallNode>(expression)) return call->name != "Move";
    if (const auto* call = nodeAs<MethodCallNode>(expression)) return call->method != "Move";
    return false;
}

void ASTToBytecodeVisitor::executeStatements(const std::vector<std::unique_ptr<StmtNode>>& statements) {
    GenerationLevel generationLevel(*this, statements.empty() ? nullptr : statements.front().get());
    StatementLevel level(statementPath);
    // The statement's number through the blocks around it ("2-4"), for the log and an internal error:
    // spelled out only when asked, since it grows with the nesting of inlined bodies.
    const auto statementNumber = [this] {
        std::string number;
        for (size_t i = 0; i < statementPath.size(); ++i) {
            if (i > 0) number += "-";
            number += std::to_string(statementPath[i]);
        }
        return number;
    };

    // The names and both stacks of the model, traced around every statement.
    const auto traceModel = [this] {
        if (!debugLogging()) return;
        std::string names, stacks;
        scope->symbolStatus(names, stacks);
        LOG_DEBUG(names);
        LOG_DEBUG(stacks);
    };

    // Whether the statements so far always end the script.
    bool ended = false;
    for (auto it = statements.begin(); it != statements.end(); ++it) {
        const auto& statement = *it;
        ++statementPath.back();
        // The script never gets here, so nothing may be generated as if it did.
        if (statement && ended) {
            failSemantic(value_messages::kUnreachable, statementLocation(*statement), "");
        }
        LOG_DEBUG("Start parsing statement #", statementNumber());
        traceModel();

        // What the statement emits carries its position, also an instruction that no node of it
        // places (the OP_RETURN of `Return c` with c already on top); its nodes refine it.
        uint32_t line = 0;
        if (statement) {
            const qel_debug::SourceLocation position = extractDebugLocation(positionNode(*statement), "");
            if (position.line != 0) generator.currentLocation = position;
            if (debugInfoGenerator && position.line != 0) debugInfoGenerator->onStatement(position);
            line = position.line;
        }
        recordPlaces(line);
        // Where an if that stands here has its branches meet.
        nextStatementPosition.reset();
        const auto next = std::next(it);
        if (next != statements.end() && *next) nextStatementPosition = leadingPosition(**next);

        // A statement of the function's own code stands for everything generated inside it.
        struct OwnStatement {
            const StmtNode*& current;
            const StmtNode* enclosing;
            ~OwnStatement() { current = enclosing; }
        } own{ownStatement, ownStatement};
        if (inliningCall == nullptr && statement) ownStatement = statement.get();
        if (statement) countGeneratedStatement();

        try {
            scriptEnded = false;
            // A block standing as a statement (a line indented deeper than the one before) always
            // runs: plain code, whose writes and declarations hold after it, as the analysis reads it.
            const auto* nested = nodeAs<BlockNode>(statement.get());
            if (nested != nullptr && !nested->keptOfDecidedIf) pendingPlainBlock = true;
            if (statement) {
                ++statementsOpen;
                const struct Close {
                    size_t& open;
                    ~Close() { --open; }
                } close{statementsOpen};
                statement->accept(*this);
            }
            // Asked of the statement as generated: a call may decide a helper's if so that its kept
            // branch ends the script.
            if (statement) ended = scriptEnded || statementEndsScript(statement.get());
            // A block standing as a statement (the branch that folding kept of a decided if) has no
            // owner to restore or discard the table it saved, so it discards it itself.
            if (nodeAs<BlockNode>(statement.get()) != nullptr) scope->popScopeStack();
        } catch (const GenerationDepthError&) {
            throw;
        } catch (const kav::stack_overflow_error&) {
            failSemantic("the values of this statement do not fit on the stack: they take more than the " +
                             std::to_string(kav::SymbolTable::kStackBudget) + " bytes the stack holds",
                         statementLocation(*statement),
                         "Each value takes 32 bytes and its own length; use smaller arrays or values");
        } catch (const std::runtime_error& e) {
            throw std::runtime_error(e.what());
        } catch (const std::bad_alloc&) {
            throw;
        } catch (...) {
            LOG_CRITICAL("Internal error - unknown error in statement #", statementNumber());
            ErrorManager::getInstance().internalError("unknown error in statement #" + statementNumber(),
                                                      SourceLocation("", 0, 0, 1),
                                                      "This is an internal compiler error. Please report this issue");
        }

        traceModel();
        // Inside a call's inlined body, the script it made so far is checked after every statement.
        checkInlinedSize();
        checkScriptSize();
        LOG_DEBUG("sub instrut #", statementNumber(), ": ", generator.subStr());
        generator.mergeSubOverall();
        currentReturn = nullptr;
    }
    scriptEnded = ended;
}

void ASTToBytecodeVisitor::countGeneratedStatement() {
    if (++generatedStatements <= bounds.statements || ownStatement == nullptr) return;
    failSemantic("unrolled loops and inlined calls generate more than " + std::to_string(bounds.statements) +
                     " statements at this statement",
                 statementLocation(*ownStatement),
                 "Loops are unrolled and private functions inlined at every call: each turn of a loop generates "
                 "its body again, and each call the body of its function");
}

void ASTToBytecodeVisitor::checkScriptSize() {
    if (generator.emittedBytes() <= bounds.scriptBytes || ownStatement == nullptr) return;
    failSemantic("the script grows past " + std::to_string(bounds.scriptBytes) + " bytes at this statement",
                 statementLocation(*ownStatement),
                 "Loops are unrolled and private functions inlined at every call: each turn of a loop adds its "
                 "body's script again, and each call the script of its function");
}

qel_debug::VariablePlace ASTToBytecodeVisitor::placeOf(const std::string& name) {
    if (standInSlots != nullptr) {
        for (const std::string& slot : *standInSlots) {
            if (slot.compare(0, name.size(), name) == 0 &&
                (slot.size() == name.size() || slot[name.size()] == '.' || slot[name.size()] == '[')) {
                return qel_debug::VariablePlace::gone();
            }
        }
    }
    const auto height = static_cast<int64_t>(scope->size());
    const auto slotAt = [height](int64_t depth) {
        return qel_debug::VariablePlace::slot(static_cast<uint32_t>(height - 1 - depth));
    };
    if (const auto depth = scope->getPos(name, false)) {
        if (isUsedUpSlot(std::as_const(*scope).stacktop(static_cast<int32_t>(*depth)))) {
            return qel_debug::VariablePlace::gone();
        }
        return slotAt(*depth);
    }
    // The views read the main stack only.
    if (scope->getPos(name, true)) return qel_debug::VariablePlace::gone();
    // A value the branches of an if left different is neither branch's here.
    if (branchDivergentValues.count(name) != 0) return qel_debug::VariablePlace::gone();
    if (const std::optional<kav::StackElement> known = knownValue(name)) {
        return qel_debug::VariablePlace::holding(known->getData());
    }
    // A value cut into pieces is their bytes joined, while they lie in order on the main stack.
    const auto cutPlace = [&](const std::string& value) -> std::optional<qel_debug::VariablePlace> {
        const std::vector<std::string> pieces = piecesCutFrom(scope->current, value);
        if (pieces.size() < 2) return std::nullopt;
        const auto deepest = scope->getPos(pieces.front(), false);
        if (!deepest) return std::nullopt;
        for (size_t i = 1; i < pieces.size(); ++i) {
            const auto depth = scope->getPos(pieces[i], false);
            if (!depth || *depth != *deepest - static_cast<int64_t>(i)) return std::nullopt;
        }
        // Deleted, its pieces left where they lie.
        if (std::as_const(*scope).stacktop(static_cast<int32_t>(*deepest)).getType() == kDeletedPieceType) {
            return qel_debug::VariablePlace::gone();
        }
        return qel_debug::VariablePlace::cut(slotAt(*deepest).position, static_cast<uint32_t>(pieces.size()));
    };
    if (const auto joined = cutPlace(name)) return *joined;
    // A struct or an array is a slot per leaf and shows as one: the leaf nearest the top. Its leaves are
    // listed without declaring anything, so that asking leaves the model as it was.
    if (compositeKindOf(name).empty()) return qel_debug::VariablePlace::gone();
    const std::string type = pathTypeOf(name);
    auto cached = placeLeaves.find(name + '\0' + type);
    if (cached == placeLeaves.end()) {
        SlotList leaves;
        if (structs.count(type) != 0) {
            if (structLeafCount(structs, type) <= kav::SymbolTable::kMaxValues) {
                appendStructSlots(structs, type, name, leaves, nullptr);
            }
        } else if (const auto array = qel::type_name::parseFixedArrayType(type)) {
            const bool ofStructs = structs.count(array->first) != 0;
            const uint64_t perElement = ofStructs ? structLeafCount(structs, array->first) : 1;
            if (saturatingSlotProduct(array->second, perElement) <= kav::SymbolTable::kMaxValues) {
                for (uint32_t i = 0; i < array->second; ++i) {
                    if (ofStructs) {
                        appendStructSlots(structs, array->first, elementPath(name, i), leaves, nullptr);
                    } else {
                        leaves.emplace_back(elementPath(name, i), array->first);
                    }
                }
            }
        }
        PlaceLeaves known;
        if (!leaves.empty()) known.last = leaves.back().first;
        known.paths.reserve(leaves.size());
        for (auto& leaf : leaves) known.paths.insert(std::move(leaf.first));
        cached = placeLeaves.emplace(name + '\0' + type, std::move(known)).first;
    }
    PlaceLeaves& known = cached->second;
    const std::unordered_set<std::string>& leaves = known.paths;
    const auto isLeaf = [&](std::string_view path) {
        return path.size() > name.size() && path.compare(0, name.size(), name) == 0 &&
               (path[name.size()] == '[' || path[name.size()] == '.') && leaves.count(std::string(path)) != 0;
    };
    // A leaf bound to another name lies where that name does, found by the slot name the aliases turn
    // it into; listed again only when the aliases change.
    const kav::AliasPairs& aliases = scope->current.bindSymbols;
    if (!known.aliasesKnown || known.aliasesAt != aliases.changeCount()) {
        known.aliased.clear();
        known.targets.clear();
        aliases.forEachWithPrefix(name, [&](const auto& binding) {
            if (isLeaf(binding.first) && known.aliased.insert(binding.first).second) {
                known.targets.emplace(aliases.resolve(binding.first));
            }
            return false;
        });
        known.aliasesAt = aliases.changeCount();
        known.aliasesKnown = true;
    }
    // The nearest leaf, as asking each leaf's place would find it, without asking each: the first slot
    // from the top that a bound leaf stands for, or that bears the name of a leaf bound to none.
    std::optional<int64_t> nearest;
    const kav::OpStack& stack = *scope->current.mainStack;
    const auto limit = static_cast<int64_t>(stack.size());
    for (int64_t depth = 0; depth < limit; ++depth) {
        const std::string_view slot = kav::bytesView(stack.stacktop(static_cast<int32_t>(depth)).name);
        if ((!known.targets.empty() && known.targets.count(std::string(slot)) != 0) ||
            (isLeaf(slot) && known.aliased.count(std::string(slot)) == 0)) {
            nearest = depth;
            break;
        }
        // The top piece of a leaf cut into pieces (an eight-byte array field, an inline record).
        const bool below = slot.size() > name.size() && slot.compare(0, name.size(), name) == 0 &&
                           (slot[name.size()] == '.' || slot[name.size()] == '[');
        for (size_t end = name.size() + 1; below && end < slot.size(); ++end) {
            if (slot[end] != '.' && slot[end] != '[') continue;
            const std::string leaf(slot.substr(0, end));
            if (!isLeaf(leaf) || known.aliased.count(leaf) != 0) continue;
            const auto joined = cutPlace(leaf);
            if (joined && joined->position + joined->pieces == static_cast<uint32_t>(height - depth)) return *joined;
            // The leaf nearest the top is this cut value, its pieces not together here (one deleted or
            // moved away, or apart): the whole shows as that leaf does, not as one below it. A leaf
            // deleted whole, its pieces left where they lie, is no leaf any more, as a deleted slot.
            if (stack.stacktop(static_cast<int32_t>(depth)).getType() != kDeletedPieceType &&
                piecesCutFrom(scope->current, leaf).size() >= 2) {
                return qel_debug::VariablePlace::gone();
            }
        }
    }
    if (nearest) return slotAt(*nearest);
    // With no leaf on the stack, the constant its last leaf holds: where its top leaf would lie.
    if (!known.last.empty()) {
        if (const std::optional<kav::StackElement> value = knownValue(known.last)) {
            return qel_debug::VariablePlace::holding(value->getData());
        }
    }
    return qel_debug::VariablePlace::gone();
}

void ASTToBytecodeVisitor::recordPlaces(uint32_t line) {
    if (!debugInfoGenerator || !debugInfoGenerator->isRecording()) return;
    qel_debug::DebugInfoGenerator::Model model;
    // Read through a const view: a mutable access lends the slot, which every later look-up pays for.
    const kav::OpStack& stack = *scope->current.mainStack;
    // Only the slots the stack changed since the last record are read again, and only when it is the
    // same stack: a stack of many thousand values is not spelled out after every statement. Nothing is
    // copied to find them, so a slot moved from deep down costs the records no more than the model.
    // The names are viewed in lasting copies, one per text, which the records keep.
    size_t unchangedBelow = 0;
    if (placesOf == &stack) unchangedBelow = std::min({stack.lowestChangeSinceRecord(), placesSlots.size(), stack.size()});
    placesSlots.resize(stack.size());
    if (!placesNames) placesNames = std::make_shared<std::unordered_set<std::string>>();
    stack.forEachSlotFrom(unchangedBelow, [this](size_t i, const kav::StackElement& slot) {
        if (slot.recordedName.text == nullptr) {
            slot.recordedName.text = &*placesNames->emplace(kav::bytesView(slot.name)).first;
        }
        placesSlots[i] = *slot.recordedName.text;
    });
    scope->current.mainStack->forgetChangesSinceRecord();
    placesOf = &stack;
    model.slots = std::move(placesSlots);
    model.unchangedBelow = unchangedBelow;
    model.keep = placesNames;
    // Only their roots are read: a struct parameter's one name stands for every alias of its slots.
    const kav::AliasPairs& aliases = scope->current.bindSymbols;
    if (!boundRootsKnown || boundRootsAt != aliases.changeCount()) {
        boundRoots.clear();
        std::unordered_set<std::string_view> seen;
        for (const auto& binding : aliases) {
            const std::string_view root = qel::part_path::root(binding.first);
            if (seen.insert(root).second) boundRoots.emplace_back(root);
        }
        boundRootsAt = aliases.changeCount();
        boundRootsKnown = true;
    }
    model.bound = boundRoots;
    model.placeOf = [this](const std::string& name) { return placeOf(name); };
    debugInfoGenerator->onPlaces(currentPc(), model, line);
    placesSlots = std::move(model.slots);
}

void ASTToBytecodeVisitor::touchName(const std::string& name) {
    if (!debugInfoGenerator || !debugInfoGenerator->isRecording()) return;
    debugInfoGenerator->onNameTouched(std::string(qel::part_path::root(name)));
}

SourceLocation ASTToBytecodeVisitor::statementLocation(const StmtNode& statement) const {
    return getNodeLocation(positionNode(statement));
}

void ASTToBytecodeVisitor::visit(BlockNode& block) {
    LOG_DEBUG("Visiting block node start.");
    setCurrentLocationForGenerator(block);
    if (debugInfoGenerator) debugInfoGenerator->onEnterScope("block", extractDebugLocation(block, ""), currentPc());

    // The block drops only what it pushed itself, but the enclosing block's own names must outlive it:
    // they come back when the table saved here is restored (the then-branch) and when the block ends.
    const std::vector<std::string> enclosingNew = scope->current.newSymbols;
    // A branch of an if also drops the slots of values that no code after the if reads.
    const std::vector<std::string>* deadAfterIf = pendingBranchDrops;
    pendingBranchDrops = nullptr;
    // ... and keeps the slots it gave outer variables that code after the if reads.
    const std::vector<std::string>* liveAfterIf = pendingBranchKeeps;
    pendingBranchKeeps = nullptr;
    if (liveAfterIf == nullptr && !block.liveAfterDecidedIf.empty()) liveAfterIf = &block.liveAfterDecidedIf;
    const bool meetsOtherBranch = pendingBranchMeets;
    pendingBranchMeets = false;
    const std::vector<std::string>* partsWritten = pendingBranchParts;
    pendingBranchParts = nullptr;
    const std::vector<std::string>* raisedAtMeet = pendingBranchRaised;
    pendingBranchRaised = nullptr;
    const std::optional<qel_debug::SourceLocation> endPosition = pendingBlockEndPosition;
    pendingBlockEndPosition.reset();
    struct CurrentBlock {
        const BlockNode*& current;
        const BlockNode* enclosing;
        bool& keepsNames;
        bool enclosingKeepsNames;
        ~CurrentBlock() {
            current = enclosing;
            keepsNames = enclosingKeepsNames;
        }
    } currentBlockGuard{currentBlock, currentBlock, blockKeepsNames, blockKeepsNames};
    currentBlock = &block;
    // A block that is not a branch (a decided if, a helper's body) keeps names as its enclosing block does.
    blockKeepsNames = pendingBranchKeepsNames || (deadAfterIf == nullptr && blockKeepsNames);
    pendingBranchKeepsNames = false;
    // The kept branch of a decided if is plain code: at its end it drops only the names it declares.
    const bool decidedKept = pendingDecidedBlock || block.keptOfDecidedIf;
    pendingDecidedBlock = false;
    const bool plain = pendingPlainBlock;
    pendingPlainBlock = false;
    std::set<std::string> declaredHere;
    if (decidedKept) declaredHere = namesDeclaredIn(block);
    const auto ownDeclaration = [&declaredHere](const std::string& slot) {
        return declaredHere.count(std::string(qel::part_path::root(slot))) != 0;
    };
    scope->enterScope();
    if (!scope->symtabScopes.empty()) scope->symtabScopes.back().newSymbols = enclosingNew;
    executeStatements(block.statements);

    kav::SymbolTable& table = scope->current;
    const auto isKept = [&table, liveAfterIf, partsWritten, decidedKept, plain,
                         &ownDeclaration](const std::string& name) {
        const auto has = [&name](const std::vector<std::string>& names) {
            return std::find(names.begin(), names.end(), name) != names.end();
        };
        if (plain || (decidedKept && !ownDeclaration(name))) return true;
        if (has(table.keepSymbols) || (partsWritten != nullptr && has(*partsWritten))) return true;
        // A uint64 array or an inline record that code after the if reads, or a part from before the
        // if that a branch writes, keeps the pieces it was cut into.
        const auto pieceOfOne = [&](const std::vector<std::string>& names) {
            return std::any_of(names.begin(), names.end(), [&](const std::string& whole) {
                const std::vector<std::string> pieces = piecesCutFrom(table, whole);
                return std::find(pieces.begin(), pieces.end(), name) != pieces.end();
            });
        };
        if (partsWritten != nullptr && pieceOfOne(*partsWritten)) return true;
        if (liveAfterIf == nullptr) return false;
        return has(*liveAfterIf) || pieceOfOne(*liveAfterIf);
    };
    // The closing code stands where what owns the block says (a branch's last statement, a helper's
    // call). When the block closes with nothing, what follows it goes on at its last code's position.
    const qel_debug::SourceLocation lastCodePosition = generator.currentLocation;
    const uint32_t closingPc = currentPc();
    if (endPosition) generator.currentLocation = *endPosition;
    // A constant the branch gave is pushed at the assignment that gave it; one from before the if
    // with the rest of the closing code.
    std::optional<std::map<std::string, qel_debug::SourceLocation>> given;  // found once, when first asked
    const auto atGivingAssignment = [&](const std::string& name) {
        if (!given) given = givingAssignments(block);
        const qel_debug::SourceLocation saved = generator.currentLocation;
        if (const auto at = given->find(name); at != given->end()) generator.currentLocation = at->second;
        return LocationRestore{generator.currentLocation, saved};
    };
    // The closing code may stand at other lines than the block's last statement: where each of them
    // begins, the names lie as recorded here.
    recordPlaces();
    // An outer variable that code after the if reads, and that this branch left a constant with no slot
    // (moved, then given the constant), gets a slot holding it: the other branch leaves it one, and
    // after the if its value is whichever ran. The same for a field or element that a branch writes.
    const auto meetInOneSlot = [&](const std::string& name) {
        // A helper's parameter (or its part) still standing for the caller's slot: the slot takes the
        // parameter's own name, as the other branch's write gave it.
        if (takeOwnName(name)) return;
        if (table.getPos(name, false) || table.getPos(name, true)) return;
        const std::optional<kav::StackElement> value = knownValue(name);
        if (!value || !kav::isScript(value->getData())) return;
        const LocationRestore restore = atGivingAssignment(name);
        recordPlaces();
        pushValue(value->getData(), kav::StackElement(name, value->getType(), value->getData()));
        holdConstantInTopSlot(*value, true);
        // A helper's parameter (or its part) standing for a caller's constant: the slot is the
        // parameter's own, under the name the other branch gives it too.
        table.removeBindSymbol(name);
        LOG_DEBUG("Constant of '", name, "' given a slot at the end of the branch");
    };
    if (meetsOtherBranch) {
        if (liveAfterIf != nullptr) {
            for (const std::string& name : *liveAfterIf) meetInOneSlot(name);
        }
        if (partsWritten != nullptr) {
            for (const std::string& name : *partsWritten) meetInOneSlot(name);
        }
    }
    recordPlaces();
    std::vector<std::string> leftovers = table.newSymbols;
    if (deadAfterIf != nullptr) {
        for (const std::string& name : *deadAfterIf) {
            if (isKept(name) || std::find(leftovers.begin(), leftovers.end(), name) != leftovers.end()) continue;
            if (table.getPos(name, false)) leftovers.push_back(name);
        }
    }
    if (leftovers.empty()) {
        LOG_DEBUG("No new symbols added");
    } else {
        LOG_INFO("When exiting the code scope, data defined within the scope needs to be handled.");

        std::vector<std::pair<int64_t, std::string>> byDepth;  // main-stack leftovers with their depths
        std::map<int32_t, std::string> altLeftovers;  // nearest the top first; the first name per depth wins
        for (const std::string& name : leftovers) {
            LOG_DEBUG(name, " is new symbol");
            if (isKept(name)) continue;
            if (const auto depth = table.getPos(name, false)) {
                byDepth.emplace_back(*depth, name);
            } else if (const auto altDepth = table.getPos(name, true)) {
                altLeftovers.emplace(static_cast<int32_t>(*altDepth), name);
            } else if (const std::vector<std::string> pieces = piecesCutFrom(table, name); !pieces.empty()) {
                // A uint64 array or an inline record the block declared and a branch cut: its pieces go.
                for (const std::string& piece : pieces) {
                    if (isKept(piece)) continue;
                    if (const auto depth = table.getPos(piece, false)) byDepth.emplace_back(*depth, piece);
                }
            } else {
                // Moved or used up inside the block (a field a decided if read, say): nothing to drop.
                LOG_DEBUG("Leftover '", name, "' has no slot on either stack: nothing to drop");
            }
        }

        // The clean-up works on the raw stacks of the block's table, beside the block's own record of
        // its names (settled once below), and pairs drops into OP_2DROP: it keeps script and model
        // in step itself.
        // Nearest the top first, so that runs of leftovers on top leave with OP_2DROP.
        std::sort(byDepth.begin(), byDepth.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        // Drops of the top element wait, so that two of them leave together.
        int pendingDrops = 0;
        const auto flush = [&] {
            for (; pendingDrops >= 2; pendingDrops -= 2) generator.emit(kav::BytOpcode::OP_2DROP);
            if (pendingDrops == 1) generator.emit(kav::BytOpcode::OP_DROP);
            pendingDrops = 0;
        };
        for (const auto& entry : byDepth) {
            const auto depth = table.getPos(entry.second, false);
            if (!depth) continue;
            if (*depth == 0) {
                table.mainStack->pop();
                ++pendingDrops;
            } else {
                flush();
                if (*depth == 1) {
                    table.dropAt(1);
                } else {
                    table.roll(static_cast<int32_t>(*depth));
                    table.mainStack->pop();
                }
                emitDropAt(*depth);
            }
        }
        flush();

        if (debugLogging()) {
            std::string newNames = "new symbol:";
            for (const auto& name : table.newSymbols) newNames += " " + name;
            std::string keptNames = "keep symbol:";
            for (const auto& name : table.keepSymbols) keptNames += " " + name;
            LOG_DEBUG(newNames);
            LOG_DEBUG(keptNames);
        }

        // Values above a leftover on the alternate stack come down and go back up around its drop.
        for (const auto& leftover : altLeftovers) {
            const std::string& name = leftover.second;
            if (!table.getPos(name, true)) continue;
            // setMain and moveTopToStack move the model between the stacks as the opcodes beside them do.
            const int32_t above = table.setMain(name);
            for (int32_t i = 0; i <= above; ++i) generator.emit(kav::BytOpcode::OP_FROMALTSTACK);
            generator.emit(kav::BytOpcode::OP_DROP);
            table.mainStack->pop();
            for (int32_t i = 0; i < above; ++i) {
                generator.emit(kav::BytOpcode::OP_TOALTSTACK);
                (*table.altStack)->moveTopToStack(*table.mainStack, true);
            }
        }
    }

    // The parts from before the if that a branch writes end on top, in one order, on every path, above
    // the names a branch gives a whole value: the branch that wrote one moved it up already, and the
    // other moves just that slot, not everything that lay above it.
    if (meetsOtherBranch && raisedAtMeet != nullptr) {
        for (const std::string& name : *raisedAtMeet) {
            const auto depth = table.getPos(name, false);
            if (depth && *depth > 0) rollToTop(*depth);
        }
    }

    // The names the block dropped are gone: a table that goes on from here (the else branch's, or a
    // block standing as a plain statement) must not hand them to the enclosing block's clean-up. The
    // enclosing block's names that are still there are its own again.
    if (!table.newSymbols.empty() || !enclosingNew.empty()) {
        std::vector<std::string> remaining;
        std::unordered_set<std::string> listed;
        const auto stays = [&](const std::string& name) {
            return (isKept(name) || table.getPos(name, false) || table.getPos(name, true)) &&
                   listed.insert(name).second;
        };
        for (const std::string& name : enclosingNew) {
            if (stays(name)) remaining.push_back(name);
        }
        for (const std::string& name : table.newSymbols) {
            if (stays(name)) remaining.push_back(name);
        }
        table.newSymbols = std::move(remaining);
    }

    if (endPosition && currentPc() == closingPc) generator.currentLocation = lastCodePosition;

    // Also for a block that declared nothing: every scope opened above is closed here.
    if (debugInfoGenerator) debugInfoGenerator->onExitScope(currentPc());
    // Where the code after the block begins (an OP_ELSE, an OP_ENDIF, a call's clean-up), without the
    // names the block declared.
    recordPlaces();
    LOG_DEBUG("Visiting block node end.");
}

std::set<std::string> ASTToBytecodeVisitor::namesDeclaredIn(const BlockNode& block) {
    std::set<std::string> names;
    const kav::SymbolTable& table = scope->current;
    for (const auto& statement : block.statements) {
        if (const auto* declaration = nodeAs<VarDeclNode>(statement.get())) {
            names.insert(declaration->name);
        } else if (const auto* array = nodeAs<ArrayDeclNode>(statement.get())) {
            names.insert(array->name);
        } else if (const auto* destructure = nodeAs<DestructureAssignNode>(statement.get())) {
            for (const std::string& target : destructure->targets) {
                if (!table.symbolExists(target) && !table.getFixed(target) && !scope->getPos(target, false) &&
                    !scope->getPos(target, true)) {
                    names.insert(target);
                }
            }
        }
    }
    return names;
}

bool ASTToBytecodeVisitor::takeOwnName(const std::string& name) {
    kav::SymbolTable& table = scope->current;
    if (!table.isBindSymbol(name)) return false;
    const auto depth = table.getPos(name, false);
    if (!depth) return false;
    const std::string slot = std::as_const(*table.mainStack).stacktop(static_cast<int32_t>(*depth)).getName();
    // A constant written in place is known under the slot's name; it goes with the slot.
    const std::optional<kav::StackElement> held = table.getFixed(slot);
    renameSlotAt(*scope, *depth, name);
    table.removeBindSymbol(name);
    if (held) {
        table.removeFixed(slot);
        table.setFixed(kav::StackElement(name, held->getType(), held->getData()));
    }
    return true;
}

void ASTToBytecodeVisitor::visit(ExprStmtNode& statement) {
    LOG_DEBUG("Visiting exprstmt node start.");
    if (statement.expression) {
        ExprNode& expression = *statement.expression;
        valuesTakenWhole.insert(&expression);
        expression.accept(*this);
        // A call's results stay on the stack; what any other expression left is dropped.
        if (!callLeavesOwnValues(&expression)) {
            // A brace list or array literal leaves one element per entry; any other expression one.
            size_t left = 1;
            if (const auto* braces = nodeAs<BraceExprNode>(&expression)) left = braces->elements.size();
            if (const auto* array = nodeAs<ArrayDefNode>(&expression)) left = array->elements.size();
            for (size_t i = 0; i < left && !scope->empty(); ++i) discardOperand(expression);
        }
    }
    LOG_DEBUG("Visiting exprstmt node end.");
}

// What a statement-level expression left on top: nothing of it stays behind in script or model.
void ASTToBytecodeVisitor::discardOperand(const ExprNode& expression) {
    const std::string name = scope->top().getName();
    switch (classifyEntry(name)) {
        case ModelEntry::ResultSlot:
            dropTop();
            return;
        case ModelEntry::PendingPush:
            // Never emitted, so it costs nothing to forget.
            scope->pop();
            return;
        case ModelEntry::VariableReference:
            scope->pop();
            break;
    }

    // The variable's own slot is rolled up and dropped.
    if (const auto depth = scope->getPos(name, false)) {
        rollToTop(*depth);
        dropTop();
        return;
    }
    // A compile-time value lives in the fixed area and has nothing on the script stack.
    if (scope->getFixed(name)) return;
    refuseRunTimeElement(name, expression);
    refuseSetAside(name, &expression);
    const std::string message = "unable to find element '" + name + "' position on the stack";
    failSemantic(message, getNodeLocation(expression), "Check if the variable is properly declared and in scope");
}

namespace {

// Bytes of the shortest push of a depth.
long long depthPushBytes(long long depth) {
    return static_cast<long long>(kav::numberToScriptHex(depth).size() - 2) / 2;
}

long long pickBytes(long long depth) { return depth <= 1 ? 1 : depthPushBytes(depth) + 1; }

long long rollBytes(long long depth) { return depth <= 2 ? 1 : depthPushBytes(depth) + 1; }

long long dropAtBytes(long long depth) { return depth == 1 ? 1 : rollBytes(depth) + 1; }

// What emitCopyOver emits: it walks past every slot above the target.
long long copyOverBytes(long long target, long long value) {
    if (target < value) return 2 * target + 1 + pickBytes(value - target - 1);
    return pickBytes(value) + 3 * target + 3;
}

}  // namespace

void ASTToBytecodeVisitor::emitRoll(long long depth) {
    if (depth <= 0) return;
    if (depth == 1) {
        generator.emit(kav::BytOpcode::OP_SWAP);
    } else if (depth == 2) {
        generator.emit(kav::BytOpcode::OP_ROT);
    } else {
        generator.emit(kav::numberToScriptHex(depth));
        generator.emit(kav::BytOpcode::OP_ROLL);
    }
}

void ASTToBytecodeVisitor::emitPick(long long depth) {
    if (depth == 0) {
        generator.emit(kav::BytOpcode::OP_DUP);
    } else if (depth == 1) {
        generator.emit(kav::BytOpcode::OP_OVER);
    } else {
        generator.emit(kav::numberToScriptHex(depth));
        generator.emit(kav::BytOpcode::OP_PICK);
    }
}

void ASTToBytecodeVisitor::emitDropAt(long long depth) {
    if (depth == 1) {
        generator.emit(kav::BytOpcode::OP_NIP);
        return;
    }
    emitRoll(depth);
    generator.emit(kav::BytOpcode::OP_DROP);
}

void ASTToBytecodeVisitor::emitCopyOver(long long target, long long value) {
    // The slot keeps its place and name; it is written (a copy of a joined value is one too).
    markWritten(target, std::as_const(*scope).stacktop(static_cast<int32_t>(value)).getData());
    if (target < value) {
        // Park what lies above the target, drop it, and copy the value from its depth once the
        // target is gone.
        for (long long i = 0; i < target; ++i) generator.emit(kav::BytOpcode::OP_TOALTSTACK);
        generator.emit(kav::BytOpcode::OP_DROP);
        emitPick(value - target - 1);
        for (long long i = 0; i < target; ++i) generator.emit(kav::BytOpcode::OP_FROMALTSTACK);
    } else {
        // Copy first, carry the copy down past what lies above the target, then drop the target.
        emitPick(value);
        for (long long i = 0; i < target; ++i) {
            generator.emit(kav::BytOpcode::OP_SWAP);
            generator.emit(kav::BytOpcode::OP_TOALTSTACK);
        }
        generator.emit(kav::BytOpcode::OP_TOALTSTACK);
        generator.emit(kav::BytOpcode::OP_DROP);
        for (long long i = 0; i <= target; ++i) generator.emit(kav::BytOpcode::OP_FROMALTSTACK);
    }
}

// ---------------------------------------------------------------------------------------------
// Script and model in step

void ASTToBytecodeVisitor::copyIntoSlot(long long target, long long value) {
    // Writing in place walks past every slot above the target, a cost that grows with whatever lies
    // there (a wide array's other elements): where that is longer, the copy comes up instead and the
    // old value leaves from under it, as a computed value's does.
    if (pickBytes(value) + dropAtBytes(target + 1) >= copyOverBytes(target, value)) {
        emitCopyOver(target, value);
        return;
    }
    const std::string data = std::as_const(*scope).stacktop(static_cast<int32_t>(value)).getData();
    emitPick(value);
    replaceSlotWithTop(target);
    // The slot is written; a copy of a joined value is one too.
    markWritten(0, data);
}

void ASTToBytecodeVisitor::pushValue(const std::string& pushText, kav::StackElement slot) {
    generator.emit(pushText);
    scope->push(std::move(slot));
}

// The model checks the depth first, so a depth it does not hold emits nothing.
void ASTToBytecodeVisitor::rollToTop(long long depth) {
    scope->roll(static_cast<int32_t>(depth));
    emitRoll(depth);
}

void ASTToBytecodeVisitor::pickToTop(long long depth) {
    scope->pick(static_cast<int32_t>(depth));
    emitPick(depth);
}

void ASTToBytecodeVisitor::swapTop() {
    scope->roll(1);
    generator.emit(kav::BytOpcode::OP_SWAP);
}

void ASTToBytecodeVisitor::dropTop() {
    scope->pop();
    generator.emit(kav::BytOpcode::OP_DROP);
}

void ASTToBytecodeVisitor::dropValueAt(long long depth, bool forgetName) {
    if (forgetName) {
        scope->roll(static_cast<int32_t>(depth));
        scope->pop();
    } else {
        scope->dropAt(static_cast<int32_t>(depth));
    }
    emitDropAt(depth);
}

void ASTToBytecodeVisitor::replaceSlotWithTop(long long depth) {
    scope->roll(static_cast<int32_t>(depth));
    emitDropAt(depth + 1);
}

void ASTToBytecodeVisitor::applyOpcode(kav::BytOpcode opcode, size_t pops,
                                       const std::vector<kav::StackElement>& results) {
    for (size_t i = 0; i < pops; ++i) scope->pop();
    generator.emit(opcode);
    for (const auto& result : results) scope->push(result);
}

void ASTToBytecodeVisitor::applyScript(const std::string& script, size_t pops,
                                       const std::vector<kav::StackElement>& results) {
    for (size_t i = 0; i < pops; ++i) scope->pop();
    generator.emit(script);
    for (const auto& result : results) scope->push(result);
}
