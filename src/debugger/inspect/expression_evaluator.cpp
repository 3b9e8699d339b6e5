#include "debugger/inspect/expression_evaluator.h"

#include <limits>
#include <vector>

#include "bytecode/script/bytecode_helper_fun.h"
#include "support/qel_strings.h"

namespace qel_debug {

namespace {

EvaluationResult success(const std::string& value, const std::string& type) {
    EvaluationResult result;
    result.value = value;
    result.type = type;
    result.success = true;
    return result;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The operators by level, the weakest binding first: comparisons, then sums, then products.
const std::vector<std::vector<std::string>>& operatorLevels() {
    static const std::vector<std::vector<std::string>> levels = {
        {"==", "!=", ">=", "<=", ">", "<"}, {"+", "-"}, {"*", "/", "%"}};
    return levels;
}

bool isOperatorCharacter(char c) { return std::string("+-*/%<>=!").find(c) != std::string::npos; }

// The longest operator of the level that begins at `at`, or null.
const std::string* operatorAt(const std::string& text, size_t at, const std::vector<std::string>& level) {
    const std::string* found = nullptr;
    for (const auto& op : level) {
        if (text.compare(at, op.size(), op) == 0 && (!found || op.size() > found->size())) found = &op;
    }
    return found;
}

}  // namespace

EvaluationResult EvaluationResult::error(const std::string& message) {
    EvaluationResult result;
    result.success = false;
    result.errorMessage = message;
    return result;
}

ExpressionEvaluator::ExpressionEvaluator(std::shared_ptr<VariableInspector> variableInspector,
                                         std::shared_ptr<ScopeInspector> scopeInspector)
    : variableInspector(std::move(variableInspector)), scopeInspector(std::move(scopeInspector)) {}

EvaluationResult ExpressionEvaluator::evaluate(const std::string& expression, const StackState& stack,
                                               uint32_t pc) const {
    size_t operatorsUsed = 0;
    return evaluateBounded(expression, stack, pc, operatorsUsed);
}

EvaluationResult ExpressionEvaluator::evaluateBounded(const std::string& expression, const StackState& stack,
                                                      uint32_t pc, size_t& operatorsUsed) const {
    const std::string text = trim(expression);
    if (text.empty()) return EvaluationResult::error("空表达式");
    // The classification of getExpressionType, splitting only once.
    if (isLiteral(text)) return evaluateLiteral(text);
    if (isStackAccess(text)) return evaluateStackAccess(text, stack);
    const auto parts = parseBinaryOp(text);
    if (!parts) return evaluateVariable(text, stack, pc);

    // Each operator costs one level of recursion; a bound keeps a pasted monster line from
    // overflowing the console's stack.
    if (++operatorsUsed > kMaxOperators) return EvaluationResult::error("表达式过于复杂: 运算符超过 1000 个");
    const EvaluationResult left = evaluateBounded(parts->left, stack, pc, operatorsUsed);
    if (!left.success) return left;
    const EvaluationResult right = evaluateBounded(parts->right, stack, pc, operatorsUsed);
    if (!right.success) return right;
    return evaluateBinaryOp(parts->op, left, right);
}

ExpressionEvaluator::ExpressionType ExpressionEvaluator::getExpressionType(const std::string& text) const {
    const std::string trimmed = trim(text);
    if (isLiteral(trimmed)) return ExpressionType::Literal;
    if (isStackAccess(trimmed)) return ExpressionType::StackAccess;
    if (parseBinaryOp(trimmed)) return ExpressionType::BinaryOp;
    return ExpressionType::Variable;
}

std::optional<ExpressionEvaluator::BinaryOpParts> ExpressionEvaluator::parseBinaryOp(const std::string& text) const {
    // The weakest level present splits the text, at its last operator: the operators of one level
    // group to the left, as in 10 - 2 - 3. An operator with nothing before it, or right after
    // another operator, is a sign and does not split (5 - -3, 5 * -2); one with nothing after it
    // does not split either. One pass per level, without copies, so long lines stay cheap.
    size_t lastText = text.size();  // one past the last character that is not white space
    while (lastText > 0 && qel::strings::isBlank(text[lastText - 1])) --lastText;
    for (const auto& level : operatorLevels()) {
        const std::string* bestOp = nullptr;
        size_t best = 0;
        char before = 0;  // the last character before `at` that is not white space; 0 for none
        for (size_t at = 0; at < text.size();) {
            const std::string* op = operatorAt(text, at, level);
            if (op == nullptr) {
                if (!qel::strings::isBlank(text[at])) before = text[at];
                ++at;
                continue;
            }
            if (before != 0 && !isOperatorCharacter(before) && at + op->size() < lastText) {
                bestOp = op;
                best = at;
            }
            before = op->back();
            at += op->size();
        }
        if (bestOp != nullptr) {
            return BinaryOpParts{trim(text.substr(0, best)), *bestOp, trim(text.substr(best + bestOp->size()))};
        }
    }
    return std::nullopt;
}

EvaluationResult ExpressionEvaluator::evaluateLiteral(const std::string& text) const {
    const std::string trimmed = trim(text);
    // Numbers are kept as written ("+5", "007"); the operators read them back when needed.
    if (isNumberLiteral(trimmed)) return success(trimmed, "int");
    if (isBooleanLiteral(trimmed)) return success(trimmed, "bool");
    if (isStringLiteral(trimmed)) return success(trimmed.substr(1, trimmed.size() - 2), "string");
    return EvaluationResult::error("无法识别的字面量: " + trimmed);
}

EvaluationResult ExpressionEvaluator::evaluateStackAccess(const std::string& text, const StackState& stack) const {
    const std::string trimmed = trim(text);
    if (trimmed == "stack.top") {
        if (stack.elements.empty()) return EvaluationResult::error("栈为空");
        return success(stack.peek(0).toHexString(true), "bytes");
    }
    const size_t open = trimmed.find('[');
    if (open == std::string::npos) return EvaluationResult::error("无效的栈访问语法");
    const size_t close = trimmed.find(']', open + 1);
    if (close == std::string::npos) return EvaluationResult::error("缺少闭合括号");
    const std::string between = trimmed.substr(open + 1, close - open - 1);
    const auto number = toInt(trim(between));
    if (!number) return EvaluationResult::error("无效的索引: " + between);
    // Only the low 32 bits count, read as a signed index.
    const auto index = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(*number)));
    if (index < 0 || static_cast<size_t>(index) >= stack.elements.size()) {
        return EvaluationResult::error("索引越界: " + std::to_string(index));
    }
    return success(stack.peek(static_cast<uint64_t>(index)).toHexString(true), "bytes");
}

EvaluationResult ExpressionEvaluator::evaluateVariable(const std::string& name, const StackState& stack,
                                                       uint32_t pc) const {
    const auto variable =
        variableInspector ? variableInspector->readVariable(name, stack, pc) : std::optional<VariableValue>{};
    if (!variable) return EvaluationResult::error("变量 '" + name + "' 未找到");
    if (!variable->available) return EvaluationResult::error("变量 '" + name + "' 无效");
    return success(variable->value, variable->type);
}

EvaluationResult ExpressionEvaluator::evaluateBinaryOp(const std::string& op, const EvaluationResult& left,
                                                       const EvaluationResult& right) const {
    const auto a = toInt(left.value);
    const auto b = toInt(right.value);
    if (!a || !b) return EvaluationResult::error("无法将操作数转换为整数");
    if (op.size() == 1 && std::string("+-*/%").find(op[0]) != std::string::npos) return performArithmetic(op, *a, *b);
    if (op == "<" || op == ">" || op == "==" || op == "!=" || op == ">=" || op == "<=") {
        return performComparison(op, *a, *b);
    }
    return EvaluationResult::error("不支持的运算符: " + op);
}

EvaluationResult ExpressionEvaluator::performComparison(const std::string& op, int64_t left, int64_t right) const {
    bool holds = false;
    if (op == "==") {
        holds = left == right;
    } else if (op == "!=") {
        holds = left != right;
    } else if (op == "<") {
        holds = left < right;
    } else if (op == ">") {
        holds = left > right;
    } else if (op == "<=") {
        holds = left <= right;
    } else if (op == ">=") {
        holds = left >= right;
    } else {
        return EvaluationResult::error("未知的比较运算符: " + op);
    }
    return success(holds ? "true" : "false", "bool");
}

EvaluationResult ExpressionEvaluator::performArithmetic(const std::string& op, int64_t left, int64_t right) const {
    if (op.size() != 1) return EvaluationResult::error("未知的算术运算符: " + op);
    // Wrapping arithmetic is done unsigned, where overflow is defined.
    const auto a = static_cast<uint64_t>(left);
    const auto b = static_cast<uint64_t>(right);
    int64_t value = 0;
    switch (op[0]) {
        case '+': value = static_cast<int64_t>(a + b); break;
        case '-': value = static_cast<int64_t>(a - b); break;
        case '*': value = static_cast<int64_t>(a * b); break;
        case '/':
        case '%':
            if (right == 0) return EvaluationResult::error("除以零");
            if (left == std::numeric_limits<int64_t>::min() && right == -1) {
                value = op[0] == '/' ? left : 0;
            } else {
                value = op[0] == '/' ? left / right : left % right;
            }
            break;
        default: return EvaluationResult::error("未知的算术运算符: " + op);
    }
    return success(std::to_string(value), "int");
}

std::optional<int64_t> ExpressionEvaluator::toInt(const std::string& text) {
    return qel::strings::readSigned(text, kav::hasHexPrefix(text) ? 16 : 10);
}

std::string ExpressionEvaluator::trim(const std::string& text) { return qel::strings::trimBlanks(text); }

bool ExpressionEvaluator::isNumberLiteral(const std::string& text) {
    if (text.empty()) return false;
    size_t i = 0;
    if (text[0] == '+' || text[0] == '-') {
        if (text.size() == 1) return false;
        i = 1;
    }
    for (; i < text.size(); ++i) {
        if (!isDigit(text[i])) return false;
    }
    return true;
}

bool ExpressionEvaluator::isStringLiteral(const std::string& text) {
    return text.size() >= 2 && text.front() == '"' && text.back() == '"';
}

bool ExpressionEvaluator::isBooleanLiteral(const std::string& text) { return text == "true" || text == "false"; }

bool ExpressionEvaluator::isLiteral(const std::string& text) {
    return isNumberLiteral(text) || isStringLiteral(text) || isBooleanLiteral(text);
}

bool ExpressionEvaluator::isStackAccess(const std::string& text) {
    return text.compare(0, 6, "stack[") == 0 || text == "stack.top";
}

}  // namespace qel_debug
