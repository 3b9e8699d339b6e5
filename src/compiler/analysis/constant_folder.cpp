/*
 * Folds constant integer expressions inside each function of a contract and prunes statements
 * whose outcome is known at compile time. For each function, the whole body is first counted: how
 * often each name is written and how often it is read. Only then are the statements folded in
 * order. A name declared once and never written again, whose folded initializer is a literal, is
 * recorded in constants or constantArrays and substituted at later reads; any write clears it.
 * Decided ifs are replaced by their kept branch, and literal empty Range loops are dropped.
 * Overflow and zero divisors are reported through the ErrorManager and returned in the FoldResult.
 * evaluate and evaluateLeaves apply the same arithmetic to callers that supply their own values
 * for leaves.
 */
#include "compiler/analysis/constant_folder.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_set>
#include <utility>

#include "compiler/analysis/if_decision.h"
#include "diagnostics/error_manager.h"
#include "diagnostics/logger.h"
#include "parser/ast_walk.h"
#include "parser/source_text.h"
#include "support/qel_strings.h"

namespace {

// The one value whose negation, or division by -1, falls outside the signed 64-bit range.
constexpr long long kSmallest = std::numeric_limits<long long>::min();

// An Arithmetic with no value and no overflow means the operator is simply not folded; overflowed
// is the refused case.
ConstantFolder::Arithmetic exact(long long value) { return {value, false}; }
ConstantFolder::Arithmetic overflowed() { return {std::nullopt, true}; }

// The literal takes the replaced node's position, so later diagnostics still point at the folded
// source.
std::unique_ptr<LiteralNode> numberLiteral(long long value, const ASTNode& replaced) {
    return std::make_unique<LiteralNode>(kav::BytecodeType::Number, std::to_string(value), replaced.line,
                                         replaced.column);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Entry and statements

ConstantFolder::FoldResult ConstantFolder::fold(ContractNode& contract) {
    // Reset on every call, so the FoldResult describes only this contract.
    hadErrors = false;
    errors.clear();
    for (auto& member : contract.members) {
        // Only members that are FunctionNode are folded; every other member is left as it stands.
        if (auto* function = dynamic_cast<FunctionNode*>(member.get())) foldFunction(*function);
    }
    return FoldResult{hadErrors, errors};
}

// All tracking is per function, so no constant or count crosses into another function.
void ConstantFolder::foldFunction(FunctionNode& function) {
    assignmentCounts.clear();
    readCounts.clear();
    constants.clear();
    constantArrays.clear();
    writeLog.clear();
    recordedNames.clear();
    if (!function.body) return;
    // Counting the whole body before any folding means a declaration already knows about writes
    // that come later. For `x = 1 ... x = 2`, x has two writes when its declaration is folded, so
    // it is never recorded.
    for (auto& statement : function.body->statements) {
        countAssignmentsInStmt(statement.get());
        countReadsInStmt(statement.get());
    }
    foldBlock(*function.body);
}

void ConstantFolder::foldBlock(BlockNode& block) {
    // foldStmt may null a slot (a dead loop or variable, or a decided if with no taken branch).
    // Nulls are erased after the walk, so the vector never shifts during it.
    for (auto& slot : block.statements) foldStmt(slot);
    auto& statements = block.statements;
    statements.erase(std::remove(statements.begin(), statements.end(), nullptr), statements.end());
}

void ConstantFolder::foldStmt(std::unique_ptr<StmtNode>& slot) {
    StmtNode* statement = slot.get();
    // Branches can be absent, for example an if without an else.
    if (statement == nullptr) return;
    if (auto* block = nodeAs<BlockNode>(statement)) {
        foldBlock(*block);
    } else if (auto* ifNode = nodeAs<IfNode>(statement)) {
        foldIf(slot, *ifNode);
    } else if (auto* loop = nodeAs<ForNode>(statement)) {
        foldFor(slot, *loop);
    } else if (auto* assign = nodeAs<AssignNode>(statement)) {
        // Folding the target only touches its indexes in practice. An identifier target is never
        // replaced, because its own assignment gives it a count beyond its declaration, so it was
        // never recorded.
        foldExpr(assign->target);
        foldExpr(assign->value);
        invalidateName(extractAssignTargetName(assign->target.get()));
    } else if (auto* exprStmt = nodeAs<ExprStmtNode>(statement)) {
        foldExpr(exprStmt->expression);
    } else if (auto* ret = nodeAs<ReturnNode>(statement)) {
        // A lowercase return names the variables to keep; a literal there would keep nothing.
        if (!ret->isReturnValue) foldExpr(ret->expression);
    } else if (auto* decl = nodeAs<VarDeclNode>(statement)) {
        foldVarDecl(slot, *decl);
    } else if (auto* arrayDecl = nodeAs<ArrayDeclNode>(statement)) {
        foldArrayDecl(*arrayDecl);
    } else if (auto* destructure = nodeAs<DestructureAssignNode>(statement)) {
        // Each destructured name is overwritten, so any recorded value for it no longer holds.
        foldExpr(destructure->value);
        for (const std::string& target : destructure->targets) invalidateName(target);
    }
}

void ConstantFolder::foldIf(std::unique_ptr<StmtNode>& slot, IfNode& node) {
    // Folding the condition first lets IfDecision see a literal where the operands were constants.
    foldExpr(node.condition);
    // The analysis decided every run of the if alike (with what it knows of names, fields, elements and
    // loop variables): only that branch is left. An if it never ran is decided by its folded condition.
    const IfRun decided = node.runs.empty()
                              ? IfDecision::decide(node.condition.get(), [](const ExprNode&) { return std::nullopt; })
                              : IfDecision::always(node);
    // OnData means the outcome depends on runtime data, so both branches stay.
    if (decided != IfRun::OnData) {
        const bool takeThen = decided == IfRun::Then;
        const auto* condition = nodeAs<LiteralNode>(node.condition.get());
        const std::string conditionText =
            condition != nullptr ? condition->value : node.condition ? source_text::of(*node.condition) : "";
        LOG_DEBUG("Dead branch elimination: if(", conditionText, ") -> ", takeThen ? "thenBranch" : "elseBranch");
        // With no else and a false decision, kept is null; the slot becomes null and the enclosing
        // foldBlock erases it.
        std::unique_ptr<StmtNode> kept = std::move(takeThen ? node.thenBranch : node.elseBranch);
        // The kept branch runs on every path: what it gives outer variables outlives it.
        if (auto* block = nodeAs<BlockNode>(kept.get())) {
            block->liveAfterDecidedIf = std::move(node.liveAfterBranches);
            block->keptOfDecidedIf = true;
        }
        // The kept branch's constants are not forgotten afterwards, because it runs
        // unconditionally.
        foldStmt(kept);
        slot = std::move(kept);  // destroys the if with its condition and the other branch
        return;
    }
    // Each branch starts from the state before the if and neither's compile-time values survive it,
    // so constants declared in a branch serve that branch only.
    const size_t mark = recordedNames.size();
    foldStmt(node.thenBranch);
    forgetDeclaredSince(mark);
    foldStmt(node.elseBranch);
    forgetDeclaredSince(mark);
}

void ConstantFolder::foldFor(std::unique_ptr<StmtNode>& slot, ForNode& node) {
    foldExpr(node.iterable);
    // The loop writes its target on every iteration.
    invalidateName(node.target);

    const auto* range = nodeAs<CallNode>(node.iterable.get());
    // Only a Range call with one to three arguments is examined, each being an integer literal or
    // a negated one.
    if (range != nullptr && range->name == "Range" && !range->arguments.empty() && range->arguments.size() <= 3) {
        std::vector<long long> bounds;
        for (const auto& argument : range->arguments) {
            std::optional<long long> value;
            if (const auto* literal = nodeAs<LiteralNode>(argument.get())) {
                value = literalAsInt(*literal);
            } else if (const auto* op = nodeAs<OpNode>(argument.get());
                       op != nullptr && op->op == "-" && !op->left) {
                if (const auto* literal = nodeAs<LiteralNode>(op->right.get())) {
                    if (auto operand = literalAsInt(*literal)) value = unaryValue("-", *operand);
                }
            }
            // Stopping early leaves bounds shorter than the argument list, so the size check below
            // keeps the loop.
            if (!value) break;
            bounds.push_back(*value);
        }
        if (bounds.size() == range->arguments.size()) {
            // Range(5) gives start 0, stop 5 and step 1, which is not empty. Range(3, 3) is empty.
            // Range(5, 0, -1) runs, while Range(0, 5, -1) is empty. A step of 0 matches neither
            // test, so the loop stays.
            const long long start = bounds.size() == 1 ? 0 : bounds[0];
            const long long stop = bounds.size() == 1 ? bounds[0] : bounds[1];
            const long long step = bounds.size() == 3 ? bounds[2] : 1;
            const bool empty = (step > 0 && start >= stop) || (step < 0 && start <= stop);
            if (empty) {
                LOG_DEBUG("Dead loop elimination: for ", node.target, " in Range(empty) -> \xe2\x88\x85");
                // The loop is removed without its body ever being folded.
                slot.reset();
                return;
            }
        }
    }
    // Nothing declared in the body becomes constant, because loop counting gives every body write
    // an extra count.
    if (node.body) foldBlock(*node.body);
}

void ConstantFolder::foldVarDecl(std::unique_ptr<StmtNode>& slot, VarDeclNode& node) {
    foldExpr(node.initializer);
    const auto written = assignmentCounts.find(node.name);
    // A count of exactly one means the declaration itself is the only write.
    if (written == assignmentCounts.end() || written->second != 1) return;

    const auto* literal = nodeAs<LiteralNode>(node.initializer.get());
    const auto read = readCounts.find(node.name);
    const bool unread = read == readCounts.end() || read->second == 0;
    // A constant that nothing reads emits nothing either way; kept, the debugger can still show it.
    if (unread && !node.initializer) {
        LOG_DEBUG("Dead variable elimination: ", node.name);
        slot.reset();
        return;
    }
    // The check is made after folding, so `x = 2 * 3` records x as 6. The stored copy keeps the
    // declaration's position, and each substitution takes the reader's position instead.
    if (literal != nullptr) {
        constants[node.name] = std::make_unique<LiteralNode>(literal->kind, literal->value, node.line, node.column);
        // Recording the name lets forgetDeclaredSince drop it when a branch ends.
        recordedNames.push_back(node.name);
    }
}

void ConstantFolder::foldArrayDecl(ArrayDeclNode& node) {
    foldExpr(node.size);
    // An array without an initializer is never recorded.
    if (!node.initializer) return;
    // Elements are folded before the check, so constant expressions inside them can become
    // literals.
    for (auto& element : node.initializer->elements) foldExpr(element);

    const auto written = assignmentCounts.find(node.name);
    if (written == assignmentCounts.end() || written->second != 1) return;
    std::vector<std::unique_ptr<LiteralNode>> elements;
    elements.reserve(node.initializer->elements.size());
    for (const auto& element : node.initializer->elements) {
        const auto* literal = nodeAs<LiteralNode>(element.get());
        // A single non-literal element makes the whole array non-constant; elements copied so far
        // are discarded.
        if (literal == nullptr) return;
        elements.push_back(std::make_unique<LiteralNode>(literal->kind, literal->value, node.line, node.column));
    }
    constantArrays[node.name] = std::move(elements);
    recordedNames.push_back(node.name);
}

void ConstantFolder::forgetDeclaredSince(size_t mark) {
    // This undoes every record made since the mark, in either branch of a runtime if.
    for (size_t i = mark; i < recordedNames.size(); ++i) invalidateName(recordedNames[i]);
    recordedNames.resize(mark);
}

void ConstantFolder::invalidateName(const std::string& name) {
    // An empty name comes from a target with no identifier root, and there is nothing to clear.
    if (name.empty()) return;
    constants.erase(name);
    constantArrays.erase(name);
}

// ---------------------------------------------------------------------------------------------
// Counting

void ConstantFolder::addAssignment(const std::string& name) {
    ++assignmentCounts[name];
    // writeLog keeps every write in order, so a loop can find the writes its body made.
    writeLog.push_back(name);
}

void ConstantFolder::countAssignmentsInStmt(StmtNode* statement) {
    // Returning false here skips the node's children; each handled node has already counted what
    // it needs.
    ast_walk::forEachNodeWhere(statement, [this](ASTNode& node) {
        if (auto* decl = nodeAs<VarDeclNode>(&node)) {
            addAssignment(decl->name);
        } else if (auto* arrayDecl = nodeAs<ArrayDeclNode>(&node)) {
            addAssignment(arrayDecl->name);
        } else if (auto* assign = nodeAs<AssignNode>(&node)) {
            const std::string name = extractAssignTargetName(assign->target.get());
            if (!name.empty()) addAssignment(name);
        } else if (auto* destructure = nodeAs<DestructureAssignNode>(&node)) {
            for (const std::string& target : destructure->targets) {
                if (!target.empty()) addAssignment(target);
            }
        } else if (auto* loop = nodeAs<ForNode>(&node)) {
            // The loop walks its own body, and returning false keeps that body from being counted
            // twice.
            countAssignmentsInLoop(*loop);
        } else {
            // Blocks and branches hold statements; an expression writes nothing.
            return exprOf(&node) == nullptr;
        }
        return false;
    });
}

void ConstantFolder::countAssignmentsInLoop(ForNode& loop) {
    // The loop writes its own variable on every iteration, so an earlier constant of that name
    // must not reach the body. Every name written in the body gets one more count, which keeps
    // it from ever counting as written once.
    const size_t mark = writeLog.size();
    // An empty target adds no count.
    if (!loop.target.empty()) addAssignment(loop.target);
    countAssignmentsInStmt(loop.body.get());
    std::vector<std::string> written;
    std::unordered_set<std::string> seen;
    for (size_t i = mark; i < writeLog.size(); ++i) {
        // Each body name is kept once, in first-write order. Moving out of writeLog is harmless
        // because those entries are cut off next.
        if (seen.insert(writeLog[i]).second) written.push_back(std::move(writeLog[i]));
    }
    writeLog.resize(mark);
    // With `x` declared before `for i in R { x = 1 }`, x counts 1 for the declaration, 1 in the
    // body and 1 here, giving 3. The loop's own log entries are replaced by one per name, so an
    // enclosing loop again adds one to each.
    for (const std::string& name : written) addAssignment(name);
}

void ConstantFolder::countReadsInStmt(StmtNode* statement) {
    ast_walk::forEachNodeWhere(statement, [this](ASTNode& node) {
        if (auto* identifier = nodeAs<IdentifierNode>(&node)) {
            // Every identifier counts as a read, wherever it appears.
            ++readCounts[identifier->name];
        } else if (auto* assign = nodeAs<AssignNode>(&node)) {
            // The target is handled here so that its root is not counted as a read.
            countReadsInAssignTarget(assign->target.get());
            countReadsInExpr(assign->value.get());
        } else {
            return true;
        }
        return false;
    });
}

// The root variable of a target is written, not read; every index on the way down to it is read
// (`ps[k].x = v` reads k).
void ConstantFolder::countReadsInAssignTarget(ExprNode* target) {
    // A bare identifier target is pure write; a null target has nothing to read.
    if (target == nullptr || nodeAs<IdentifierNode>(target) != nullptr) return;
    if (auto* access = nodeAs<IndexAccessNode>(target)) {
        countReadsInExpr(access->index.get());
        countReadsInAssignTarget(access->base.get());
    } else if (auto* field = nodeAs<FieldAccessNode>(target)) {
        countReadsInAssignTarget(field->object.get());
    } else {
        // Any other target shape is read in full.
        countReadsInExpr(target);
    }
}

void ConstantFolder::countReadsInExpr(ExprNode* expression) {
    ast_walk::forEachNode(expression, [this](ASTNode& node) {
        if (auto* identifier = nodeAs<IdentifierNode>(&node)) ++readCounts[identifier->name];
    });
}

// `ps[k].x` yields "ps". A root that is not an identifier, such as a call, yields "".
std::string ConstantFolder::extractAssignTargetName(ExprNode* target) {
    if (auto* identifier = nodeAs<IdentifierNode>(target)) return identifier->name;
    if (auto* access = nodeAs<IndexAccessNode>(target)) return extractAssignTargetName(access->base.get());
    if (auto* field = nodeAs<FieldAccessNode>(target)) return extractAssignTargetName(field->object.get());
    return "";
}

// ---------------------------------------------------------------------------------------------
// Expressions

void ConstantFolder::foldExpr(std::unique_ptr<ExprNode>& slot) {
    ExprNode* expression = slot.get();
    if (expression == nullptr) return;
    if (auto* identifier = nodeAs<IdentifierNode>(expression)) {
        // An identifier has no children, so substituting it finishes the work.
        substituteIdentifier(slot, *identifier);
        return;
    }
    // Delete takes names, not values: a name holding a constant stays the name it takes away.
    if (auto* call = nodeAs<CallNode>(expression); call != nullptr && call->name == "Delete") {
        // In `Delete(m[k])` with k constant 3, the path becomes `Delete(m[3])` while m stays a
        // name.
        for (auto& argument : call->arguments) foldDeletedPath(argument);
        return;
    }
    // Operands first, so that an operator or an index over them sees what they folded to.
    ast_walk::forEachExpressionSlot(*expression, [this](std::unique_ptr<ExprNode>& child) { foldExpr(child); });
    if (auto* op = nodeAs<OpNode>(expression)) {
        const bool logical = op->op == "&&" || op->op == "||";
        // Only the left operand needs to be a literal. The right operand is dropped whatever it
        // contains, as in `0 && f()` becoming 0.
        if (logical && op->left && op->right) {
            if (const auto* left = nodeAs<LiteralNode>(op->left.get())) {
                if (const auto value = literalAsInt(*left)) {
                    if (op->op == "&&" && *value == 0) {
                        LOG_DEBUG("Short-circuit: 0 && x -> 0");
                        slot = numberLiteral(0, *op);
                        return;
                    }
                    if (op->op == "||" && *value != 0) {
                        LOG_DEBUG("Short-circuit: 1 || x -> 1");
                        slot = numberLiteral(1, *op);
                        return;
                    }
                }
            }
        }
        // A null result leaves the node unchanged.
        if (auto folded = tryFoldOp(*op)) slot = std::move(folded);
    } else if (auto* access = nodeAs<IndexAccessNode>(expression)) {
        // Indexes are already folded here, so with `a` recorded as [10, 20, 30], `a[1]` becomes
        // 20.
        substituteArrayElement(slot, *access);
    }
}

void ConstantFolder::foldDeletedPath(std::unique_ptr<ExprNode>& slot) {
    ExprNode* path = slot.get();
    if (auto* access = nodeAs<IndexAccessNode>(path)) {
        foldExpr(access->index);
        foldDeletedPath(access->base);
    } else if (auto* field = nodeAs<FieldAccessNode>(path)) {
        foldDeletedPath(field->object);
    } else if (nodeAs<IdentifierNode>(path) == nullptr) {
        // A root that is neither an access nor a name is folded like any other expression.
        foldExpr(slot);
    }
}

void ConstantFolder::substituteIdentifier(std::unique_ptr<ExprNode>& slot, const IdentifierNode& identifier) {
    const auto found = constants.find(identifier.name);
    if (found == constants.end()) return;
    const LiteralNode& value = *found->second;
    LOG_DEBUG("Constant propagation: ", identifier.name, " = ", value.value);
    slot = std::make_unique<LiteralNode>(value.kind, value.value, identifier.line, identifier.column);
}

void ConstantFolder::substituteArrayElement(std::unique_ptr<ExprNode>& slot, IndexAccessNode& access) {
    const auto* base = nodeAs<IdentifierNode>(access.base.get());
    // Only arrays named directly by an identifier are substituted.
    if (base == nullptr) return;
    const auto found = constantArrays.find(base->name);
    if (found == constantArrays.end()) return;
    const auto* index = nodeAs<LiteralNode>(access.index.get());
    if (index == nullptr) return;
    const std::optional<long long> position = literalAsInt(*index);
    const auto& elements = found->second;
    // A negative or out-of-range index, such as a[3] on three elements, keeps the access for
    // runtime.
    if (!position || *position < 0 || static_cast<unsigned long long>(*position) >= elements.size()) return;
    const LiteralNode& element = *elements[static_cast<size_t>(*position)];
    LOG_DEBUG("Constant propagation: ", base->name, "[", index->value, "] = ", element.value);
    slot = std::make_unique<LiteralNode>(element.kind, element.value, access.line, access.column);
}

std::unique_ptr<LiteralNode> ConstantFolder::tryFoldOp(OpNode& node) {
    const auto* right = nodeAs<LiteralNode>(node.right.get());
    // A unary operator has no left operand, and its operand is always on the right.
    if (right == nullptr) return nullptr;
    if (!node.left) return tryFoldUnary(node, *right);
    if (const auto* left = nodeAs<LiteralNode>(node.left.get())) return tryFoldBinary(node, *left, *right);
    return nullptr;
}

std::unique_ptr<LiteralNode> ConstantFolder::tryFoldUnary(OpNode& node, const LiteralNode& operand) {
    const std::optional<long long> value = literalAsInt(operand);
    if (!value) return nullptr;
    const Arithmetic result = unaryArithmetic(node.op, *value);
    // An overflow is reported and yields no value, so the source expression stays as written.
    if (result.overflow) reportOverflow(node);
    if (!result.value) return nullptr;
    LOG_DEBUG("Constant folding unary: ", node.op, operand.value, " = ", *result.value);
    return numberLiteral(*result.value, node);
}

ConstantFolder::Arithmetic ConstantFolder::unaryArithmetic(const std::string& op, long long value) {
    // Minus and not are the only folded unary operators; any other yields an empty result.
    if (op == "-") return value == kSmallest ? overflowed() : exact(-value);
    if (op == "!") return exact(value == 0 ? 1 : 0);
    return {};
}

std::unique_ptr<LiteralNode> ConstantFolder::tryFoldBinary(OpNode& node, const LiteralNode& left,
                                                           const LiteralNode& right) {
    const std::optional<long long> lhs = literalAsInt(left);
    const std::optional<long long> rhs = literalAsInt(right);
    if (!lhs || !rhs) return nullptr;
    // Zero divisors are reported here. binaryArithmetic also refuses them for evaluate's callers,
    // where nothing is reported.
    if (*rhs == 0 && node.op == "/") {
        reportError(node, "Division by zero in constant expression");
        return nullptr;
    }
    if (*rhs == 0 && node.op == "%") {
        reportError(node, "Modulo by zero in constant expression");
        return nullptr;
    }
    const Arithmetic result = binaryArithmetic(node.op, *lhs, *rhs);
    if (result.overflow) reportOverflow(node);
    if (!result.value) return nullptr;
    LOG_DEBUG("Constant folding binary: ", left.value, " ", node.op, " ", right.value, " = ", *result.value);
    return numberLiteral(*result.value, node);
}

// A wrapped constant would be a value the source never computes: a lock could accept what the source
// refuses. So a result beyond 64 bits is refused where it is written.
void ConstantFolder::reportOverflow(const OpNode& node) {
    reportError(node, "Overflow in constant expression: '" + source_text::of(node) +
                          "' lies outside the signed 64-bit range");
}

ConstantFolder::Arithmetic ConstantFolder::binaryArithmetic(const std::string& op, long long a, long long b) {
    long long out = 0;
    // The builtins return true when the exact result does not fit in out, and out is then unused.
    if (op == "+") return __builtin_add_overflow(a, b, &out) ? overflowed() : exact(out);
    if (op == "-") return __builtin_sub_overflow(a, b, &out) ? overflowed() : exact(out);
    if (op == "*") return __builtin_mul_overflow(a, b, &out) ? overflowed() : exact(out);
    if (op == "/") {
        if (b == 0) return {};
        // The smallest value divided by -1 is 2^63.
        if (a == kSmallest && b == -1) return overflowed();
        return exact(a / b);
    }
    if (op == "%") {
        if (b == 0) return {};
        // b == -1 is answered directly because kSmallest % -1 is undefined in C++, although the
        // mathematical result is 0.
        return exact(b == -1 ? 0 : a % b);
    }
    // Comparisons and logical operators yield 0 or 1.
    if (op == "<") return exact(a < b);
    if (op == ">") return exact(a > b);
    if (op == "<=") return exact(a <= b);
    if (op == ">=") return exact(a >= b);
    if (op == "==") return exact(a == b);
    if (op == "!=") return exact(a != b);
    if (op == "&&") return exact(a != 0 && b != 0);
    if (op == "||") return exact(a != 0 || b != 0);
    // Unknown operators yield no value and no overflow, so they are not folded.
    return {};
}

// Reads the text as a base-10 std::stoll would, without exceptions.
std::optional<long long> ConstantFolder::literalAsInt(const LiteralNode& literal) {
    // Only Number literals have an integer value; every other literal kind is treated as unknown.
    if (literal.kind != kav::BytecodeType::Number) return std::nullopt;
    return qel::strings::readSigned(literal.value, 10);
}

std::optional<long long> ConstantFolder::evaluate(const ExprNode* expression, const NameValue& nameValue,
                                                 bool* overflow) {
    return evaluateLeaves(
        expression,
        [&nameValue](const ExprNode& leaf) -> std::optional<long long> {
            // Only identifiers are resolved, through nameValue; any other non-literal,
            // non-operator leaf is unknown.
            if (const auto* identifier = nodeAs<IdentifierNode>(&leaf)) return nameValue(*identifier);
            return std::nullopt;
        },
        overflow);
}

std::optional<long long> ConstantFolder::evaluateLeaves(const ExprNode* expression, const LeafValue& leafValue,
                                                       bool* overflow) {
    // Evaluation is recursive, and one unknown leaf makes the whole result unknown. With
    // nameValue(n) = 5, `n * 2 + 1` gives 11.
    if (expression == nullptr) return std::nullopt;
    if (const auto* literal = nodeAs<LiteralNode>(expression)) return literalAsInt(*literal);
    const auto* op = nodeAs<OpNode>(expression);
    if (op == nullptr) return leafValue(*expression);
    // An operator with no right operand cannot be evaluated.
    if (!op->right) return std::nullopt;
    Arithmetic result;
    if (!op->left) {
        const auto right = evaluateLeaves(op->right.get(), leafValue, overflow);
        if (!right) return std::nullopt;
        result = unaryArithmetic(op->op, *right);
    } else {
        const auto left = evaluateLeaves(op->left.get(), leafValue, overflow);
        if (!left) return std::nullopt;
        const auto right = evaluateLeaves(op->right.get(), leafValue, overflow);
        if (!right) return std::nullopt;
        result = binaryArithmetic(op->op, *left, *right);
    }
    // The flag is only ever set, never cleared, so the caller initialises it. A zero divisor gives
    // no value and no overflow.
    if (result.overflow && overflow != nullptr) *overflow = true;
    return result.value;
}

void ConstantFolder::reportError(const ASTNode& node, const std::string& message) {
    hadErrors = true;
    errors.push_back(message);
    // The error is located at the node's line and column with length 1 and no file name.
    ErrorManager::getInstance().semanticError(message, SourceLocation("", node.line, node.column, 1), "");
    LOG_ERROR("Constant folding error: ", message);
}
