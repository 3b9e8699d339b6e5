#pragma once
// The small expression language of the console's print command: integer, boolean and string
// literals, main-stack elements ("stack[N]", "stack.top"), source variables, and binary operators
// applied recursively. Values travel as text with a type word; operators read signed 64-bit
// integers back from the text. Failures are results with a message, never exceptions.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "debugger/inspect/scope_inspector.h"
#include "debugger/inspect/variable_inspector.h"
#include "debugger/stacks/stack_state.h"

namespace qel_debug {

struct EvaluationResult {
    std::string value;
    std::string type;  // "int", "bool", "string", "bytes", or a variable's declared type
    bool success = false;
    std::string errorMessage;

    static EvaluationResult error(const std::string& message);
};

class ExpressionEvaluator {
public:
    struct BinaryOpParts {
        std::string left;
        std::string op;
        std::string right;
    };

    enum class ExpressionType : int32_t { Variable = 0, Literal = 1, StackAccess = 2, BinaryOp = 3 };

    // Operators one expression may apply; deeper expressions fail instead of exhausting the stack.
    static constexpr size_t kMaxOperators = 1000;

    ExpressionEvaluator(std::shared_ptr<VariableInspector> variableInspector,
                        std::shared_ptr<ScopeInspector> scopeInspector);

    EvaluationResult evaluate(const std::string& expression, const StackState& stack, uint32_t pc) const;

    ExpressionType getExpressionType(const std::string& text) const;
    // Splits at the last operator of the weakest level present (comparisons, then + -, then * / %)
    // that has text on both sides and is no sign; nothing when no operator splits.
    std::optional<BinaryOpParts> parseBinaryOp(const std::string& text) const;
    EvaluationResult evaluateLiteral(const std::string& text) const;
    EvaluationResult evaluateStackAccess(const std::string& text, const StackState& stack) const;
    EvaluationResult evaluateVariable(const std::string& name, const StackState& stack, uint32_t pc) const;
    EvaluationResult evaluateBinaryOp(const std::string& op, const EvaluationResult& left,
                                      const EvaluationResult& right) const;
    EvaluationResult performComparison(const std::string& op, int64_t left, int64_t right) const;
    EvaluationResult performArithmetic(const std::string& op, int64_t left, int64_t right) const;

    // Base 16 after a leading "0x"/"0X", else base 10; reading stops at the first character that is
    // not part of the number. No digit, or a value outside 64 bits, gives nothing.
    static std::optional<int64_t> toInt(const std::string& text);
    static std::string trim(const std::string& text);
    static bool isNumberLiteral(const std::string& text);
    static bool isStringLiteral(const std::string& text);
    static bool isBooleanLiteral(const std::string& text);
    static bool isLiteral(const std::string& text);
    static bool isStackAccess(const std::string& text);

    std::shared_ptr<VariableInspector> variableInspector;
    std::shared_ptr<ScopeInspector> scopeInspector;

private:
    class SplitIndex;
    // Evaluates [begin, end) of the trimmed expression; operatorsUsed counts the operators split so
    // far in the whole expression.
    EvaluationResult evaluateRange(const std::string& text, const SplitIndex& splits, size_t begin, size_t end,
                                   const StackState& stack, uint32_t pc, size_t& operatorsUsed) const;
};

}  // namespace qel_debug
