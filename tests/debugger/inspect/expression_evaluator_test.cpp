// The console's expression language: grouping by operator order, literals kept as written, stack
// access, variables read through the inspector, and every failure with its exact message.

#include "debugger/inspect/expression_evaluator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "debugger/cli/record_builder.h"

using inspecttest::RecordBuilder;
using inspecttest::stackOf;
using inspecttest::variable;
using qel_debug::EvaluationResult;
using qel_debug::ExpressionEvaluator;
using qel_debug::ScopeInspector;
using qel_debug::StackState;
using qel_debug::VariableInspector;

namespace {

// main over [0, 10) with locals n (line 2), flag and label (line 3) and late (line 9); pc 5 is on
// line 4, so n, flag and label are visible there and late is not.
std::shared_ptr<qel_debug::DebugInfo> record() {
    RecordBuilder r;
    r.function("main", 0, 10, {},
               {variable("n", "int", 2, 0), variable("flag", "bool", 3, 0), variable("label", "string", 3, 0),
                variable("late", "int", 9, 0)});
    r.lines(0, 9, 4);
    return r.info;
}

// Each call builds its own record, and both inspectors share it, so tests never share state
// through the evaluator.
ExpressionEvaluator makeEvaluator() {
    const auto info = record();
    return ExpressionEvaluator(std::make_shared<VariableInspector>(info), std::make_shared<ScopeInspector>(info));
}

// The top holds the bytes 01 00; below it 2a.
StackState mainStack() { return stackOf({"2a", "0100"}); }

// n = 42, flag = true, label = "hi".
StackState variableStack() { return stackOf({"2a", "01", "6869"}); }

// Every evaluate call here uses this pc. That is why "late" fails as invalid while "ghost" fails
// as not found.
constexpr uint32_t kPc = 5;

// Folds a result into one string so that tables can compare successes and failures in a single
// column. For example, value "7" with type "int" becomes "7 (int)", and a failure becomes "error:
// " plus its message.
std::string outcome(const EvaluationResult& result) {
    if (!result.success) return "error: " + result.errorMessage;
    // A success must not carry a leftover message, so this is checked on every successful outcome.
    EXPECT_TRUE(result.errorMessage.empty());
    return result.value + " (" + result.type + ")";
}

// Builds "1" followed by the given number of " + 1" pieces, so the text holds exactly that many
// operators and sums to that number plus one. For example, chainOf(2) is "1 + 1 + 1", which
// evaluates to 3.
std::string chainOf(size_t operators) {
    std::string text = "1";
    for (size_t i = 0; i < operators; ++i) text += " + 1";
    return text;
}

}  // namespace

TEST(ExpressionEvaluator, EvaluatesExpressions) {
    struct Case {
        const char* what;
        std::string expression;
        std::string outcome;
    };
    // Left grouping is visible in "1 - 2 * 3 - 4": the product is taken first, then (1 - 6) - 4
    // gives -9. Index 0 is the top: "stack[0x1]" reaches the element below it, and
    // "stack[4294967296]" keeps only its low 32 bits, which are 0, so it reads the top again.
    // "stack[0] == 256" starts with a stack access and is classified as one, so the comparison
    // after it is dropped.
    const Case cases[] = {
        // Grouping: products bind tighter than sums, comparisons weakest; one level groups to the left.
        {"product binds tighter", "1 + 2 * 3", "7 (int)"},
        {"product first", "2 * 3 + 1", "7 (int)"},
        {"differences group to the left", "10 - 2 - 3", "5 (int)"},
        {"sums group to the left", "10 - 2 + 3", "11 (int)"},
        {"minus after plus", "10 + 2 - 3", "9 (int)"},
        {"products group to the left", "8 * 2 / 4", "4 (int)"},
        {"quotients group to the left", "100 / 10 / 5", "2 (int)"},
        {"remainder after product", "2 * 3 % 4", "2 (int)"},
        {"products inside a chain of differences", "1 - 2 * 3 - 4", "-9 (int)"},
        {"negative factor", "5 * -2", "-10 (int)"},
        {"negative first operand", "-5 - 3", "-8 (int)"},
        {"negative factor in a sum", "2 * -3 + 1", "-5 (int)"},
        {"comparison", "1 < 2", "true (bool)"},
        {"comparison binds weakest", "2 - 1 == 1", "true (bool)"},
        {"greater or equal before greater", "3 >= 3", "true (bool)"},
        {"not equal", "3 != 3", "false (bool)"},
        {"less or equal", "4 <= 3", "false (bool)"},
        {"greater", "4 > 3", "true (bool)"},
        {"remainder", "17 % 5", "2 (int)"},
        {"no blanks needed", "6*7", "42 (int)"},
        {"surrounding blanks", " \t 6 * 7 \n", "42 (int)"},
        {"negative operand", "5 - -3", "8 (int)"},
        {"signed factor in the right operand", "4 - -2 * 3", "10 (int)"},
        {"sums on both sides of a comparison", "5 - 3 >= 2 - 1", "true (bool)"},
        {"chain of differences before a comparison", "10 - 2 - 3 == 5", "true (bool)"},
        {"two-character comparison after a product", "2*3<=7", "true (bool)"},
        {"quotient truncates toward zero", "-7 / 2", "-3 (int)"},
        {"remainder takes the sign of the dividend", "-7 % 2", "-1 (int)"},
        {"wraps around", "9223372036854775807 + 1", "-9223372036854775808 (int)"},
        {"quoted digits are a number", "\"12\" + 1", "13 (int)"},
        // Literals are kept as written.
        {"negative literal", "-5", "-5 (int)"},
        {"plus sign kept", "+5", "+5 (int)"},
        {"leading zeros kept", "007", "007 (int)"},
        {"too large for 64 bits, shown as written", "12345678901234567890", "12345678901234567890 (int)"},
        {"true", "true", "true (bool)"},
        {"false", "false", "false (bool)"},
        {"string", "\"hello world\"", "hello world (string)"},
        {"empty string", "\"\"", " (string)"},
        {"quotes at both ends make one string", "\"a\" == \"b\"", "a\" == \"b (string)"},
        // Stack access: elements are hexadecimal, read back as the number their bytes spell.
        {"top", "stack.top", "0x0100 (bytes)"},
        {"top as a number", "stack.top == 256", "true (bool)"},
        {"indexed element as a number", "256 == stack[0]", "true (bool)"},
        {"not the script number", "1 == stack[0]", "false (bool)"},
        {"text after the bracket is ignored", "stack[0] == 256", "0x0100 (bytes)"},
        {"addition to the top", "stack.top + 1", "257 (int)"},
        {"addition to an element", "1 + stack[0]", "257 (int)"},
        {"blanks inside the brackets", "stack[ 0 ]", "0x0100 (bytes)"},
        {"hexadecimal index", "stack[0x1]", "0x2a (bytes)"},
        {"only the low 32 bits of the index", "stack[4294967296]", "0x0100 (bytes)"},
        {"element below the top", "stack[1] + 0", "0x2a (bytes)"},
    };
    const ExpressionEvaluator evaluator = makeEvaluator();
    const StackState stack = mainStack();
    for (const auto& c : cases) {
        // Labels any failure with the case's name, since several expressions look alike.
        SCOPED_TRACE(c.what);
        // The expression is streamed as well, so a failing line shows both the name and the exact
        // text.
        EXPECT_EQ(outcome(evaluator.evaluate(c.expression, stack, kPc)), c.outcome) << c.expression;
    }
}

// A variable string is shown with its quotes, unlike a string literal. Bool and string variables
// do not convert to integers. Combined operands are resolved left first, so in "late + ghost" only
// late's message appears.
TEST(ExpressionEvaluator, ReadsVariablesThroughTheInspector) {
    struct Case {
        std::string expression;
        std::string outcome;
    };
    const Case cases[] = {
        {"n", "42 (int)"},
        {"flag", "true (bool)"},
        {"label", "\"hi\" (string)"},
        {"n + 1", "43 (int)"},
        {"n * 2 == 84", "true (bool)"},
        {"flag == 1", "error: 无法将操作数转换为整数"},
        {"label + 1", "error: 无法将操作数转换为整数"},
        {"late", "error: 变量 'late' 无效"},
        {"ghost", "error: 变量 'ghost' 未找到"},
        {"late + ghost", "error: 变量 'late' 无效"},
        {"1 + ghost", "error: 变量 'ghost' 未找到"},
        // Forms that look like something else but fall to a variable lookup.
        {"0x10", "error: 变量 '0x10' 未找到"},
        {"0x10 + 1", "error: 变量 '0x10' 未找到"},
        {"stack [0]", "error: 变量 'stack [0]' 未找到"},
    };
    const ExpressionEvaluator evaluator = makeEvaluator();
    // Unlike mainStack, this stack holds the values behind n, flag and label.
    const StackState stack = variableStack();
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(evaluator.evaluate(c.expression, stack, kPc)), c.outcome) << c.expression;
    }
}

// A failure must leave value and type empty, so all four fields are checked, not just the message.
TEST(ExpressionEvaluator, ReportsFailuresWithTheirTexts) {
    struct Case {
        std::string expression;
        StackState stack;
        std::string message;
    };
    // An index of 4294967295 is reported as -1, its low 32 bits read as signed. "1 == 1 == 1"
    // groups to the left, so a bool is compared with 1 and cannot be converted. A number too large
    // for 64 bits is shown as written when alone but fails once it must be used in arithmetic.
    const Case cases[] = {
        {"", mainStack(), "空表达式"},
        {" \t\n", mainStack(), "空表达式"},
        {"stack.top", StackState{}, "栈为空"},
        {"stack[-1]", mainStack(), "索引越界: -1"},
        {"stack[5]", mainStack(), "索引越界: 5"},
        {"stack[2]", mainStack(), "索引越界: 2"},
        {"stack[4294967295]", mainStack(), "索引越界: -1"},
        {"stack[abc]", mainStack(), "无效的索引: abc"},
        {"stack[ abc ]", mainStack(), "无效的索引:  abc "},
        {"stack[]", mainStack(), "无效的索引: "},
        {"stack[1", mainStack(), "缺少闭合括号"},
        {"7 / 0", mainStack(), "除以零"},
        {"7 % 0", mainStack(), "除以零"},
        {"\"ab\" + 1", mainStack(), "无法将操作数转换为整数"},
        {"true == true", mainStack(), "无法将操作数转换为整数"},
        {"1 == 1 == 1", mainStack(), "无法将操作数转换为整数"},
        {"99999999999999999999 + 1", mainStack(), "无法将操作数转换为整数"},
    };
    const ExpressionEvaluator evaluator = makeEvaluator();
    for (const auto& c : cases) {
        const EvaluationResult result = evaluator.evaluate(c.expression, c.stack, kPc);
        EXPECT_FALSE(result.success) << c.expression;
        EXPECT_EQ(result.errorMessage, c.message) << c.expression;
        EXPECT_TRUE(result.value.empty());
        EXPECT_TRUE(result.type.empty());
    }
}

// These messages come from calls that evaluate never makes with such input, because classification
// and splitting reject it first.
TEST(ExpressionEvaluator, OperationsReachedOnlyDirectly) {
    const ExpressionEvaluator evaluator = makeEvaluator();
    const StackState stack = mainStack();
    EXPECT_EQ(outcome(evaluator.evaluateStackAccess("stack", stack)), "error: 无效的栈访问语法");
    EXPECT_EQ(outcome(evaluator.evaluateStackAccess("", stack)), "error: 无效的栈访问语法");
    EXPECT_EQ(outcome(evaluator.evaluateLiteral("  abc ")), "error: 无法识别的字面量: abc");
    EXPECT_EQ(outcome(evaluator.evaluateLiteral("0x10")), "error: 无法识别的字面量: 0x10");

    // A literal result is reused as both operands to reach the operator dispatch directly.
    const EvaluationResult one = evaluator.evaluateLiteral("1");
    EXPECT_EQ(outcome(evaluator.evaluateBinaryOp("&&", one, one)), "error: 不支持的运算符: &&");
    EXPECT_EQ(outcome(evaluator.evaluateBinaryOp("+", one, one)), "2 (int)");
    EXPECT_EQ(outcome(evaluator.performComparison("+", 1, 2)), "error: 未知的比较运算符: +");
    EXPECT_EQ(outcome(evaluator.performArithmetic("==", 1, 2)), "error: 未知的算术运算符: ==");
    EXPECT_EQ(outcome(evaluator.performArithmetic("<", 1, 2)), "error: 未知的算术运算符: <");

    // These four cases check that int64 overflow wraps instead of trapping. The minimum divided by
    // -1 stays the minimum, its remainder is 0, and the minimum minus 1 becomes the maximum.
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    EXPECT_EQ(outcome(evaluator.performArithmetic("/", kMin, -1)), "-9223372036854775808 (int)");
    EXPECT_EQ(outcome(evaluator.performArithmetic("%", kMin, -1)), "0 (int)");
    EXPECT_EQ(outcome(evaluator.performArithmetic("*", kMin, -1)), "-9223372036854775808 (int)");
    EXPECT_EQ(outcome(evaluator.performArithmetic("-", kMin, 1)), "9223372036854775807 (int)");
}

// Classification looks at the whole text. "stack.top + 1" splits as a binary operation, but
// "stack[0] + 1" stays a stack access. "a+" and "+a" have an operator with an empty side, so they
// do not split and fall to variable lookup.
TEST(ExpressionEvaluator, ClassifiesAndSplitsTexts) {
    using Type = ExpressionEvaluator::ExpressionType;
    const ExpressionEvaluator evaluator = makeEvaluator();
    EXPECT_EQ(evaluator.getExpressionType(" -5 "), Type::Literal);
    EXPECT_EQ(evaluator.getExpressionType("\"1 + 2\""), Type::Literal);
    EXPECT_EQ(evaluator.getExpressionType("stack[0] + 1"), Type::StackAccess);
    EXPECT_EQ(evaluator.getExpressionType("stack.top"), Type::StackAccess);
    EXPECT_EQ(evaluator.getExpressionType("stack.top + 1"), Type::BinaryOp);
    EXPECT_EQ(evaluator.getExpressionType("a+b"), Type::BinaryOp);
    EXPECT_EQ(evaluator.getExpressionType("a+"), Type::Variable);
    EXPECT_EQ(evaluator.getExpressionType("+a"), Type::Variable);

    // The split is made at the weakest operator, and within one level at the rightmost, so "=="
    // wins over ">=" and the left side keeps "a >= b".
    const auto parts = evaluator.parseBinaryOp("a >= b == c");
    ASSERT_TRUE(parts.has_value());
    EXPECT_EQ(parts->left, "a >= b");
    EXPECT_EQ(parts->op, "==");
    EXPECT_EQ(parts->right, "c");
    // An operator with only blanks on one side does not split.
    EXPECT_FALSE(evaluator.parseBinaryOp(" + a").has_value());
    EXPECT_FALSE(evaluator.parseBinaryOp("a").has_value());
}

// The reader takes a leading, optionally signed number and ignores the text after it. "0x" or "0X"
// switches to hexadecimal, and "007" still reads as 7. It returns nullopt when no digits lead or
// the value leaves int64: "9223372036854775808" is one past the maximum.
TEST(ExpressionEvaluator, ReadsIntegersLikeTheCLibrary) {
    struct Case {
        std::string text;
        std::optional<int64_t> value;
    };
    const Case cases[] = {
        {"42", 42},
        {"  -7", -7},
        {"+8", 8},
        {"12abc", 12},
        {"0x10", 16},
        {"0X1f", 31},
        {"0x1g", 1},
        {"0x", 0},  // the "0" before the x is the number
        {"007", 7},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"0x8000000000000000", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"true", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ExpressionEvaluator::toInt(c.text), c.value) << c.text;
    // An element without bytes is "0x", which reads as 0.
    const ExpressionEvaluator evaluator = makeEvaluator();
    // An element with no bytes prints as just its prefix, and the next line reads that as 0.
    EXPECT_EQ(outcome(evaluator.evaluate("stack.top", stackOf({""}), kPc)), "0x (bytes)");
    EXPECT_EQ(outcome(evaluator.evaluate("stack.top == 0", stackOf({""}), kPc)), "true (bool)");
}

TEST(ExpressionEvaluator, BoundsTheNumberOfOperators) {
    const ExpressionEvaluator evaluator = makeEvaluator();
    const StackState stack = mainStack();
    // Exactly kMaxOperators operators still evaluate: 1000 pieces of "+ 1" give 1001. One more
    // operator gives the complexity message.
    EXPECT_EQ(outcome(evaluator.evaluate(chainOf(ExpressionEvaluator::kMaxOperators), stack, kPc)), "1001 (int)");
    EXPECT_EQ(outcome(evaluator.evaluate(chainOf(ExpressionEvaluator::kMaxOperators + 1), stack, kPc)),
              "error: 表达式过于复杂: 运算符超过 1000 个");
    // A line far beyond the bound fails the same way instead of recursing through it.
    EXPECT_EQ(outcome(evaluator.evaluate(chainOf(20000), stack, kPc)), "error: 表达式过于复杂: 运算符超过 1000 个");
    // The operators of both sides count together.
    const std::string half = chainOf(600);
    // Each half has 600 operators, and with the "==" the whole text has 1201, more than the bound,
    // though each side alone is under it.
    EXPECT_EQ(outcome(evaluator.evaluate(half + " == " + half, stack, kPc)),
              "error: 表达式过于复杂: 运算符超过 1000 个");
    // A failure met before the bound keeps its own message: the left side of the comparison fails
    // before the long right side is split.
    EXPECT_EQ(outcome(evaluator.evaluate("ghost == " + chainOf(5000), stack, kPc)), "error: 变量 'ghost' 未找到");
    // A chain of one level groups to the left, so its long left side meets the bound first.
    EXPECT_EQ(outcome(evaluator.evaluate("ghost + " + chainOf(5000), stack, kPc)),
              "error: 表达式过于复杂: 运算符超过 1000 个");
}
