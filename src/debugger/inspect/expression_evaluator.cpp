#include "debugger/inspect/expression_evaluator.h"

#include <algorithm>
#include <limits>
#include <string_view>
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

bool isNumberText(std::string_view text) {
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

bool isStringText(std::string_view text) { return text.size() >= 2 && text.front() == '"' && text.back() == '"'; }

bool isBooleanText(std::string_view text) { return text == "true" || text == "false"; }

bool isStackText(std::string_view text) { return text.substr(0, 6) == "stack[" || text == "stack.top"; }

struct SplitPoint {
    size_t at;
    const std::string* op;
};

// [begin, end) without the white space at either end.
void trimRange(const std::string& text, size_t& begin, size_t& end) {
    while (begin < end && qel::strings::isBlank(text[begin])) ++begin;
    while (end > begin && qel::strings::isBlank(text[end - 1])) --end;
}

}  // namespace

// The operators of one text that may split it, by level, found in one pass per level. Whether an
// operator splits depends only on the characters around it: one that is not a sign has a character
// before it that is no operator character. A part of the text that starts and ends at a split or at
// the text's ends matches its operators where the whole text does, so one index serves every part
// and a long line is split without rescanning or copying its parts.
class ExpressionEvaluator::SplitIndex {
public:
    explicit SplitIndex(const std::string& text) {
        for (size_t level = 0; level < operatorLevels().size(); ++level) {
            char before = 0;  // the last character before `at` that is not white space; 0 for none
            for (size_t at = 0; at < text.size();) {
                const std::string* op = operatorAt(text, at, operatorLevels()[level]);
                if (op == nullptr) {
                    if (!qel::strings::isBlank(text[at])) before = text[at];
                    ++at;
                    continue;
                }
                if (before != 0 && !isOperatorCharacter(before)) candidates[level].push_back({at, op});
                before = op->back();
                at += op->size();
            }
        }
    }

    // The split of [begin, end), whose first and last characters are not white space: the last
    // operator of the weakest level present with text on both sides.
    std::optional<SplitPoint> find(size_t begin, size_t end) const {
        if (end < 2) return std::nullopt;
        for (const auto& points : candidates) {
            auto it = std::upper_bound(points.begin(), points.end(), end - 2,
                                       [](size_t at, const SplitPoint& point) { return at < point.at; });
            while (it != points.begin()) {
                --it;
                if (it->at <= begin) break;
                if (it->at + it->op->size() < end) return *it;
            }
        }
        return std::nullopt;
    }

private:
    std::vector<SplitPoint> candidates[3];
};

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
    const std::string text = trim(expression);
    if (text.empty()) return EvaluationResult::error("空表达式");
    const SplitIndex splits(text);
    size_t operatorsUsed = 0;
    return evaluateRange(text, splits, 0, text.size(), stack, pc, operatorsUsed);
}

EvaluationResult ExpressionEvaluator::evaluateRange(const std::string& text, const SplitIndex& splits, size_t begin,
                                                    size_t end, const StackState& stack, uint32_t pc,
                                                    size_t& operatorsUsed) const {
    const std::string_view part(text.data() + begin, end - begin);
    // The classification of getExpressionType, splitting only once.
    if (isNumberText(part) || isStringText(part) || isBooleanText(part)) return evaluateLiteral(std::string(part));
    if (isStackText(part)) return evaluateStackAccess(std::string(part), stack);
    const auto split = splits.find(begin, end);
    if (!split) return evaluateVariable(std::string(part), stack, pc);

    // Each operator costs one level of recursion; a bound keeps a pasted monster line from
    // overflowing the console's stack.
    if (++operatorsUsed > kMaxOperators) return EvaluationResult::error("表达式过于复杂: 运算符超过 1000 个");
    size_t leftBegin = begin;
    size_t leftEnd = split->at;
    trimRange(text, leftBegin, leftEnd);
    const EvaluationResult left = evaluateRange(text, splits, leftBegin, leftEnd, stack, pc, operatorsUsed);
    if (!left.success) return left;
    size_t rightBegin = split->at + split->op->size();
    size_t rightEnd = end;
    trimRange(text, rightBegin, rightEnd);
    const EvaluationResult right = evaluateRange(text, splits, rightBegin, rightEnd, stack, pc, operatorsUsed);
    if (!right.success) return right;
    return evaluateBinaryOp(*split->op, left, right);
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
    // does not split either.
    size_t begin = 0;
    size_t end = text.size();
    trimRange(text, begin, end);
    const auto split = SplitIndex(text).find(begin, end);
    if (!split) return std::nullopt;
    return BinaryOpParts{trim(text.substr(0, split->at)), *split->op,
                         trim(text.substr(split->at + split->op->size()))};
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

bool ExpressionEvaluator::isNumberLiteral(const std::string& text) { return isNumberText(text); }

bool ExpressionEvaluator::isStringLiteral(const std::string& text) { return isStringText(text); }

bool ExpressionEvaluator::isBooleanLiteral(const std::string& text) { return isBooleanText(text); }

bool ExpressionEvaluator::isLiteral(const std::string& text) {
    return isNumberLiteral(text) || isStringLiteral(text) || isBooleanLiteral(text);
}

bool ExpressionEvaluator::isStackAccess(const std::string& text) { return isStackText(text); }

}  // namespace qel_debug
