// Operators: operand placement, shortcuts and the operator's opcodes.
//
// Each operand leaves one operand element on the model (a pending push, a result slot or a variable
// reference); placing it brings its value to the top of the script stack, where the model then
// holds one element for it. The operator pops the placed elements and leaves one result slot.

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bytecode/builtins/builtin_structs.h"
#include "bytecode/script/bytecode_helper_fun.h"
#include "bytecode/script/compiler_placeholder.h"
#include "compiler/codegen/ast_to_bytecode_visitor.h"
#include "parser/ast_source.h"
#include "diagnostics/logger.h"
#include "parser/ast_walk.h"

namespace {

// Logs the end of the operator on every way out, exceptions included.
class OperatorEndLog {
public:
    OperatorEndLog() = default;
    OperatorEndLog(const OperatorEndLog&) = delete;
    OperatorEndLog& operator=(const OperatorEndLog&) = delete;
    ~OperatorEndLog() { LOG_DEBUG("Visiting op node end."); }
};

bool isCommutative(const std::string& op) {
    return op == "+" || op == "*" || op == "==" || op == "!=" || op == "&&" || op == "||";
}

bool isComparison(const std::string& op) {
    return op == "==" || op == "!=" || op == "<" || op == ">" || op == "<=" || op == ">=";
}

const LiteralNode* numberLiteral(const ExprNode* expression) {
    const auto* literal = nodeAs<LiteralNode>(expression);
    return literal != nullptr && literal->kind == kav::BytecodeType::Number ? literal : nullptr;
}

// The literal as written is exactly "1": only then does it become OP_1ADD or OP_1SUB.
bool isTextOne(const ExprNode* expression) {
    const LiteralNode* literal = numberLiteral(expression);
    return literal != nullptr && literal->value == "1";
}

// The literal's value read as a decimal number from its start ("01" is 1, " +1x" is 1 too).
bool isNumber(const ExprNode* expression, long long value) {
    const LiteralNode* literal = numberLiteral(expression);
    if (literal == nullptr) return false;
    const char* start = literal->value.c_str();
    char* end = nullptr;
    errno = 0;
    const long long read = std::strtoll(start, &end, 10);
    if (end == start || errno == ERANGE) return false;
    return read == value;
}

std::string newResultName() { return kav::CompilerPlaceholder().toString(); }

// One variable taken twice by the same operator.
[[noreturn]] void refuseDoubleUse(const std::string& variable, const OpNode& node) {
    failSemantic("variable '" + variable +
                     "' is consumed more than once in the same expression (move semantics violation)",
                 expandedLocation(node),
                 "Vantrel stack variables follow move semantics: each name binds to one stack slot and is consumed on "
                 "use. To reuse a value, call .Clone() to obtain an independent copy first. Contract members "
                 "(<self.X>) are the only exception.");
}

}  // namespace

void ASTToBytecodeVisitor::visitOperator(OpNode& node) {
    LOG_DEBUG("Visiting op node start. op: ", node.op);
    const OperatorEndLog endLog;
    const std::string& op = node.op;
    std::vector<std::string> participating;

    // Brings the operand's value to the top of the script stack; the model then holds one element
    // for it on top.
    const auto place = [&](const std::optional<kav::StackElement>& element, const ExprNode& operand,
                           const char* label) {
        if (!element) {
            failSemantic(std::string("No processing results for ") + label + " expression at " +
                             ast_source::positionText(operand),
                         expandedLocation(operand), "Check the expression syntax and operands");
        }
        const std::string name = element->getName();
        participating.push_back(name);

        switch (classifyEntry(name)) {
            case ModelEntry::PendingPush:
                pushValue(name, kav::StackElement(newResultName(), "", ""));
                return;
            case ModelEntry::ResultSlot:
                // Already on the script stack; the model takes it back under a name of its own.
                scope->push(newResultName(), "", "");
                return;
            case ModelEntry::VariableReference:
                break;
        }
        if (const auto depth = scope->getPos(name, false)) {
            rollToTop(*depth);
            return;
        }
        LOG_DEBUG("Element not found in stack, trying to get from fixed area: ", name);
        if (const auto fixed = scope->getFixed(name)) {
            LOG_DEBUG("Found element in fixed area: ", name);
            // A compile-time value reaches the script by its push text. One that has none (its
            // data is empty or its own name) has no value the script could hold, so it is refused
            // below rather than modelled on top of a stack that lacks it.
            const std::string data = fixed->getData();
            if (kav::isScript(data)) {
                pushValue(data, kav::StackElement(name, fixed->getType(), data));
                return;
            }
        }
        refuseMissingValue(name, &operand);
        failSemantic("unable to find element '" + sourceWordsOf(&operand, name) + "' position on the stack",
                     expandedLocation(operand),
                     "Check if the variable is properly declared and in scope");
    };
    const auto generateAndPlace = [&](ExprNode& operand, const char* label) {
        operand.accept(*this);
        // A call that left no value must not take an unrelated top element as its operand.
        place(takeValueOf(operand), operand, label);
    };
    // Generating the right operand may leave slots above the placed left one (a record or a whole
    // uint64 array cut on first access, an index rolled up); the operator takes its two operands
    // from the top, so the left one is brought back right under the right one.
    const auto bringUnderTop = [&](const std::string& leftSlot, bool commutative) {
        for (size_t depth = 1; depth < scope->size(); ++depth) {
            if (scope->stacktop(static_cast<int32_t>(depth)).getName() != leftSlot) continue;
            if (depth == 1) return;
            rollToTop(static_cast<long long>(depth));
            // Only an operator that cares for the order needs the right operand back on top.
            if (!commutative) swapTop();
            return;
        }
        // The right operand took the left one's own slot: one value used twice.
        refuseDoubleUse(participating.front(), node);
    };
    // A shortcut generates one operand only; that value, changed by the opcode when there is one,
    // is the result and replaces the placed operand.
    const auto shortcut = [&](ExprNode& operand, const char* label, std::optional<kav::BytOpcode> opcode) {
        generateAndPlace(operand, label);
        const kav::StackElement result(newResultName(), "int", "");
        if (opcode) {
            applyOpcode(*opcode, 1, {result});
        } else {
            // Nothing to compute: the placed value itself is the result.
            scope->pop();
            scope->push(result);
        }
    };

    if (!node.right) {
        throw std::runtime_error("operator '" + op + "' has no operand");
    }

    // Arithmetic or a comparison over constants is a constant: nothing to emit, nothing moved.
    if (const auto folded = foldedOperator(node)) {
        LOG_DEBUG("Operator over constants computed while compiling: ", *folded);
        // Its push, wherever it is placed, stands at the operator, as a literal's stands at the literal.
        setCurrentLocationForGenerator(node);
        const std::string push = kav::numberToScriptHex(*folded);
        scope->push(push, "num", push);
        return;
    }

    if (!node.left) {
        LOG_DEBUG("Processing unary operator: ", op);
        shortcut(*node.right, "rhs", kav::BytOpcode::OP_NEGATE);
        return;
    }

    LOG_DEBUG("Processing binary operator: ", op);
    ExprNode& left = *node.left;
    ExprNode& right = *node.right;

    // Two variables that already stand where the operator needs them are used in place. A slot that
    // holds a constant a branch wrote stays for the other branch: that value is pushed, never moved.
    bool inPlace = false;
    const auto* leftName = nodeAs<IdentifierNode>(&left);
    const auto* rightName = nodeAs<IdentifierNode>(&right);
    const bool heldConstant = (leftName != nullptr && knownValue(leftName->name)) ||
                              (rightName != nullptr && knownValue(rightName->name));
    if (leftName != nullptr && rightName != nullptr && !heldConstant) {
        if (leftName->name == rightName->name) {
            if (!knownValue(leftName->name) && scope->getPos(leftName->name, false)) {
                refuseDoubleUse(leftName->name, node);
            }
        } else {
            const auto l = scope->getPos(leftName->name, false);
            const auto r = scope->getPos(rightName->name, false);
            if (l && r) {
                const bool commutative = isCommutative(op);
                if (*l == 1 && *r == 0) {
                    inPlace = true;
                } else if (*l == 0 && *r == 1) {
                    if (!commutative) swapTop();
                    inPlace = true;
                } else if (*l >= 2 && *r == 0 && commutative) {
                    rollToTop(*l);
                    participating = {rightName->name, leftName->name};
                    inPlace = true;
                } else if (*l == 0 && *r >= 2 && commutative) {
                    rollToTop(*r);
                    inPlace = true;
                }
                if (inPlace && participating.empty()) participating = {leftName->name, rightName->name};
            }
        }
    }

    if (!inPlace) {
        using kav::BytOpcode;
        if (op == "+" && isTextOne(&right)) return shortcut(left, "lhs", BytOpcode::OP_1ADD);
        if (op == "+" && isTextOne(&left)) return shortcut(right, "lhs", BytOpcode::OP_1ADD);
        if (op == "-" && isTextOne(&right)) return shortcut(left, "lhs", BytOpcode::OP_1SUB);
        const bool addsZero = (op == "+" || op == "-") && isNumber(&right, 0);
        if (addsZero || (op == "+" && isNumber(&left, 0))) {
            LOG_DEBUG("Identity optimization: x ", op, " 0 = x");
            return shortcut(addsZero ? left : right, "lhs", std::nullopt);
        }
        if (op == "-" && isNumber(&left, 0)) return shortcut(right, "rhs", BytOpcode::OP_NEGATE);
        const bool timesOne = (op == "*" || op == "/") && isNumber(&right, 1);
        if (timesOne || (op == "*" && isNumber(&left, 1))) {
            LOG_DEBUG("Identity optimization: x ", op, " 1 = x");
            return shortcut(timesOne ? left : right, "lhs", std::nullopt);
        }

        // The left value is on the script stack before the right operand's generation starts.
        generateAndPlace(left, "lhs");
        const std::string leftSlot = scope->top().getName();
        generateAndPlace(right, "rhs");
        bringUnderTop(leftSlot, isCommutative(op));
    }

    std::string names = "Participating computing elements:";
    for (const auto& name : participating) names += " " + name;
    LOG_DEBUG(names);

    const auto entry = kav::g_operatorMap.find(op);
    if (entry == kav::g_operatorMap.end()) {
        // No script for it: the operands leave the model, and only a warning says so.
        scope->pop();
        scope->pop();
        const std::string message = "unsupported operator '" + op + "'";
        warnOnce(message, expandedLocation(node));
        return;
    }
    const std::string script = entry->second();
    applyScript(script, 2, {kav::StackElement(newResultName(), isComparison(op) ? "bool" : "int", script)});
}

std::optional<int64_t> ASTToBytecodeVisitor::foldedOperator(const OpNode& node) {
    // Arithmetic over literals alone is folding's, which has reported what does not fold.
    const bool overNames = ast_walk::anyNode(&node, [](const ASTNode& part) {
        return nodeAs<OpNode>(&part) == nullptr && nodeAs<LiteralNode>(&part) == nullptr;
    });
    if (!overNames) return std::nullopt;
    bool overflow = false;
    const ConstantFolder::LeafValue known = modelledLeaf();
    const auto value = ConstantFolder::evaluateLeaves(
        &node,
        [this, &known](const ExprNode& leaf) -> std::optional<long long> {
            // The variable of a loop being unrolled is the script's to compute with.
            if (const auto* name = nodeAs<IdentifierNode>(&leaf)) {
                for (const auto& [frame, variable] : unrolledLoopVariables) {
                    if (frame == inlineFrames.size() && variable == name->name) return std::nullopt;
                }
            }
            return known(leaf);
        },
        &overflow);
    if (!value || overflow) return std::nullopt;
    return *value;
}
