// Constant folding and propagation: the fold table with its 64-bit edges (never wrapped), errors, positions of new
// literals, and the statement level (constants, dead declarations, decided ifs, deleted loops).

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "compiler/analysis/constant_folder.h"
#include "lexer/frontend_fixture.h"
#include "parser/ast_source.h"
#include "parser/parser.h"
#include "parser/tree_text.h"

using frontendtest::contains;
using frontendtest::lexTokens;
using frontendtest::TreeText;

namespace {

std::unique_ptr<ExprNode> num(const std::string& text) {
    return std::make_unique<LiteralNode>(kav::BytecodeType::Number, text, 1, 1);
}
std::unique_ptr<ExprNode> name(const std::string& text) { return std::make_unique<IdentifierNode>(text, 1, 1); }
std::unique_ptr<ExprNode> binary(const std::string& op, std::unique_ptr<ExprNode> l, std::unique_ptr<ExprNode> r) {
    return std::make_unique<OpNode>(op, std::move(l), std::move(r), 3, 7);
}
// A unary operator is an OpNode with a null left operand and its operand on the right.
std::unique_ptr<ExprNode> unary(const std::string& op, std::unique_ptr<ExprNode> operand) {
    return std::make_unique<OpNode>(op, nullptr, std::move(operand), 3, 7);
}

// Indents each line of `lines` into the body of `def f(a: int, b: int)`.
std::string inFunction(const std::string& lines) {
    std::string source = "Contract T:\n    def f(a: int, b: int):\n";
    size_t begin = 0;
    // A trailing newline adds no empty line, because the loop ends once begin reaches the end. An
    // empty input gives a function with no body lines.
    while (begin < lines.size()) {
        size_t end = lines.find('\n', begin);
        if (end == std::string::npos) end = lines.size();
        source += "        " + lines.substr(begin, end - begin) + "\n";
        begin = end + 1;
    }
    return source;
}

class ConstantFolderTest : public frontendtest::FrontEndTest {
protected:
    std::shared_ptr<ContractNode> parse(const std::string& source) {
        // Counting reports before and after lets earlier reports in the fixture stand, while any
        // new lexer or parser report fails the test.
        const size_t before = reports().size();
        Parser parser(lexTokens(source));
        auto root = parser.parseContract();
        EXPECT_EQ(reports().size(), before) << source;
        return root;
    }
    FunctionNode& function(ContractNode& root, size_t index = 0) {
        // members.at throws for a missing index, and the reference dynamic_cast throws if that
        // member is not a function. A wrong member therefore fails the test rather than being read
        // as a function.
        return dynamic_cast<FunctionNode&>(*root.members.at(index));
    }
    // Folds the body lines inside one function and renders the body.
    std::string foldBody(const std::string& lines) {
        auto root = parse(inFunction(lines));
        // The fold result is kept in the fixture so each case can check hadErrors and errors after
        // the body is rendered.
        result = folder.fold(*root);
        return TreeText::of(function(*root).body.get());
    }
    std::string foldExpression(std::unique_ptr<ExprNode> expression) {
        // foldExpr takes the owning pointer by reference because it may replace the node. The tree
        // is therefore rendered from the pointer after the call.
        folder.foldExpr(expression);
        return TreeText::of(expression.get());
    }

    // One folder serves a whole test. fold starts with a clear error list, while foldExpr calls
    // append to it; the error counts checked below depend on this.
    ConstantFolder folder;
    ConstantFolder::FoldResult result;
};

}  // namespace

TEST_F(ConstantFolderTest, FoldTableThroughTheParser) {
    struct Case {
        const char* expression;
        const char* folded;
    };
    // The largest and smallest values are written as 9223372036854775807 and -9223372036854775807
    // - 1. -9223372036854775808 parses as a negation of a literal beyond 64 bits, which is left as
    // is. 3037000499 squared is the largest square still in range.
    const Case cases[] = {
        // Precedence comes from the tree; operands fold before their operator.
        {"2 + 3 * 4", "14"},
        {"(2 + 3) * 4", "20"},
        {"10 - 3 - 2", "5"},
        {"2 * 3 - 4 * 5", "-14"},
        {"1 + 2 * 3 == 7", "1"},
        {"--5", "5"},
        // Division truncates toward zero.
        {"7 / 2", "3"},
        {"-7 / 2", "-3"},
        {"7 / -2", "-3"},
        {"-7 / -2", "3"},
        // Comparisons are signed and give number literals.
        {"3 < 5", "1"},
        {"3 == 5", "0"},
        {"5 != 3", "1"},
        {"5 >= 5", "1"},
        {"5 > 5", "0"},
        {"4 <= -4", "0"},
        {"-1 < 0", "1"},
        // Exact up to the 64-bit edges.
        {"9223372036854775806 + 1", "9223372036854775807"},
        {"-9223372036854775807 - 1", "-9223372036854775808"},
        {"-9223372036854775807 - 1 + 1", "-9223372036854775807"},
        {"4611686018427387903 * 2 + 1", "9223372036854775807"},
        {"3037000499 * 3037000499", "9223372030926249001"},
        {"-3037000499 * 3037000499", "-9223372030926249001"},
        {"(-9223372036854775807 - 1) / 2", "-4611686018427387904"},
        {"(-9223372036854775807 - 1) / 1", "-9223372036854775808"},
        {"9223372036854775807 / -1", "-9223372036854775807"},
        {"9223372036854775807 > -9223372036854775807 - 1", "1"},
        {"9223372036854775807 == 9223372036854775806 + 1", "1"},
        // Beyond 64 bits, or not numbers: left for code generation.
        {"-9223372036854775808", "(- 9223372036854775808)"},
        {"12345678901234567890 + 1", "(+ 12345678901234567890 1)"},
        {"0x01 == 0x01", "(== hex:0x01 hex:0x01)"},
        {"\"ab\" == \"ab\"", "(== \"ab\" \"ab\")"},
        // Variables stay; only constant subtrees fold.
        {"a + 1 + 2", "(+ (+ a 1) 2)"},
        {"a + (1 + 2)", "(+ a 3)"},
        {"-a", "(- a)"},
        {"a / 0 * 0 + 0", "(+ (* (/ a 0) 0) 0)"},
        {"f(1 + 1, a * (2 - 2))", "(call f 2 (* a 0))"},
        {"a.Slice(1 + 1, 2 * 2)", "(mcall a Slice 2 4)"},
        {"{1 + 1, a}", "{2 a}"},
        {"[2 * 2, -3]", "[4 -3]"},
        {"a[1 + 1]", "([] a 2)"},
    };
    for (const Case& c : cases) {
        // Each expression is folded as the value of a Return in a one-line body, and the body must
        // render exactly as the folded expression. In "a / 0 * 0 + 0" nothing folds and no error
        // is raised, because the dividend is not constant and no algebraic shortcuts are taken.
        EXPECT_EQ(foldBody(std::string("Return ") + c.expression), std::string("(block (Return ") + c.folded + "))")
            << c.expression;
        EXPECT_FALSE(result.hadErrors) << c.expression;
    }
    // None of these cases may report anything, which shows nothing overflowed and no division by
    // zero was found.
    EXPECT_TRUE(reports().empty());
}

// The parser produces none of these operators, so each tree is built here and folded with foldExpr
// directly.
TEST_F(ConstantFolderTest, OperatorsBeyondTheParser) {
    const long long min = std::numeric_limits<long long>::min();
    struct Case {
        const char* name;
        std::unique_ptr<ExprNode> expression;
        const char* folded;
    };
    std::vector<Case> cases;
    cases.push_back({"remainder", binary("%", num("7"), num("2")), "1"});
    cases.push_back({"remainder keeps the dividend's sign", binary("%", num("-7"), num("2")), "-1"});
    cases.push_back({"negative divisor", binary("%", num("7"), num("-2")), "1"});
    // The smallest value % -1 folds to 0 rather than counting as an overflow, unlike the smallest
    // value / -1 in the overflow test.
    cases.push_back({"smallest % -1", binary("%", num(std::to_string(min)), num("-1")), "0"});
    cases.push_back({"smallest / 1", binary("/", num(std::to_string(min)), num("1")), "-9223372036854775808"});
    cases.push_back({"and", binary("&&", num("2"), num("3")), "1"});
    cases.push_back({"and with zero", binary("&&", num("2"), num("0")), "0"});
    cases.push_back({"or of zeros", binary("||", num("0"), num("0")), "0"});
    cases.push_back({"or", binary("||", num("0"), num("5")), "1"});
    cases.push_back({"not zero", unary("!", num("0")), "1"});
    cases.push_back({"not non-zero", unary("!", num("7")), "0"});
    cases.push_back({"negate the largest", unary("-", num("9223372036854775807")), "-9223372036854775807"});
    // An operator the folder does not handle, unary or binary, stays with its literal operands.
    cases.push_back({"two-character unary", unary("!!", num("0")), "(!! 0)"});
    cases.push_back({"unknown binary", binary("^", num("6"), num("3")), "(^ 6 3)"});
    // The short cut drops the right operand whatever it is; otherwise a non-literal keeps the operator.
    cases.push_back({"0 && x", binary("&&", num("0"), name("x")), "0"});
    cases.push_back({"1 || x", binary("||", num("1"), name("x")), "1"});
    // The left operand 7 - 2 folds to 5 first, and any non-zero left operand decides ||, giving 1.
    cases.push_back({"5 || x", binary("||", binary("-", num("7"), num("2")), name("x")), "1"});
    cases.push_back({"1 && x", binary("&&", num("1"), name("x")), "(&& 1 x)"});
    cases.push_back({"0 || x", binary("||", num("0"), name("x")), "(|| 0 x)"});
    cases.push_back({"x && 0", binary("&&", name("x"), num("0")), "(&& x 0)"});
    // A hex left operand is not a number, so the && keeps both operands.
    cases.push_back({"hex && x", binary("&&", std::make_unique<LiteralNode>(kav::BytecodeType::Hex, "0x00", 1, 1),
                                        name("x")),
                     "(&& hex:0x00 x)"});
    for (Case& c : cases) EXPECT_EQ(foldExpression(std::move(c.expression)), c.folded) << c.name;
    // hadErrors stays false because none of these trees divides by zero or overflows.
    EXPECT_FALSE(folder.hadErrors);
}

// A result beyond 64 bits is never a wrapped constant: the operator stays, with its operands folded,
// and the overflow is an error at it (so the compilation stops, as for a division by zero).
TEST_F(ConstantFolderTest, ResultsBeyond64BitsAreRefusedNeverWrapped) {
    struct Case {
        const char* expression;
        const char* left;  // the tree after folding
        // The operation as the message quotes it, with every negative operand in parentheses.
        const char* error;
    };
    // In the second case -9223372036854775807 - 1 folds to the smallest value and only the final -
    // 1 fails. In the third case 1 - -9223372036854775807 already leaves the range, so the outer -
    // 1 keeps that unfolded subtraction as its left operand.
    const Case cases[] = {
        {"9223372036854775807 + 1", "(+ 9223372036854775807 1)", "9223372036854775807 + 1"},
        {"-9223372036854775807 - 1 - 1", "(- -9223372036854775808 1)", "(-9223372036854775808) - 1"},
        {"1 - -9223372036854775807 - 1", "(- (- 1 -9223372036854775807) 1)", "1 - (-9223372036854775807)"},
        {"9223372036854775807 * 2", "(* 9223372036854775807 2)", "9223372036854775807 * 2"},
        {"4294967296 * 4294967296", "(* 4294967296 4294967296)", "4294967296 * 4294967296"},
        {"3037000500 * -3037000500", "(* 3037000500 -3037000500)", "3037000500 * (-3037000500)"},
        {"(-9223372036854775807 - 1) / -1", "(/ -9223372036854775808 -1)", "(-9223372036854775808) / (-1)"},
        {"(-9223372036854775807 - 1) * -1", "(* -9223372036854775808 -1)", "(-9223372036854775808) * (-1)"},
        {"-(-9223372036854775807 - 1)", "(- -9223372036854775808)", "-(-9223372036854775808)"},
        // What is built on an overflow is not folded either: no comparison turns into a constant.
        {"4611686018427387904 * 4 == 0", "(== (* 4611686018427387904 4) 0)", "4611686018427387904 * 4"},
        {"(9223372036854775807 + 1) - 1", "(- (+ 9223372036854775807 1) 1)", "9223372036854775807 + 1"},
        {"9223372036854775807 + 1 > 0", "(> (+ 9223372036854775807 1) 0)", "9223372036854775807 + 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        const size_t before = reports().size();
        EXPECT_EQ(foldBody(std::string("Return ") + c.expression), std::string("(block (Return ") + c.left + "))");
        const std::string message =
            std::string("Overflow in constant expression: '") + c.error + "' lies outside the signed 64-bit range";
        EXPECT_TRUE(result.hadErrors);
        // result.errors holds exactly one message per case, since every fold starts with a clear
        // list.
        EXPECT_EQ(result.errors, std::vector<std::string>{message});
        ASSERT_EQ(reports().size(), before + 1);
        EXPECT_EQ(reports().back().message, message);
        EXPECT_EQ(reports().back().category, ErrorCategory::Semantic);
    }
    // Reported at the operator that overflows.
    auto root = parse(inFunction("x: auto = 2 + 9223372036854775807 * 2"));
    result = folder.fold(*root);
    ASSERT_FALSE(reports().empty());
    EXPECT_EQ(reports().back().location.line, 3);
    EXPECT_EQ(reports().back().location.column, 43);  // the "*"

    // The same for trees only hand-built code holds.
    const long long min = std::numeric_limits<long long>::min();
    // Negating the smallest value and dividing it by -1 both leave the range. The parser cannot
    // build these trees, because it cannot write the smallest value as one literal.
    auto negated = unary("-", num(std::to_string(min)));
    folder.foldExpr(negated);
    EXPECT_EQ(TreeText::of(negated.get()), "(- -9223372036854775808)");
    auto divided = binary("/", num(std::to_string(min)), num("-1"));
    folder.foldExpr(divided);
    EXPECT_EQ(TreeText::of(divided.get()), "(/ -9223372036854775808 -1)");
    // Three errors: the one from the fold above, kept because foldExpr does not clear the list,
    // and one for each hand-built tree.
    EXPECT_EQ(folder.errors.size(), 3u);
}

// Only Number literals give a value. Leading blanks, one sign and leading zeros are accepted, and
// reading stops at the first non-digit, so "12abc" gives 12 and "0x10" gives 0. No digits, or a
// value outside the signed 64-bit range, gives no value.
TEST_F(ConstantFolderTest, LiteralAsIntReadsLikeStoll) {
    struct Case {
        kav::BytecodeType kind;
        const char* text;
        std::optional<long long> value;
    };
    const Case cases[] = {
        {kav::BytecodeType::Number, "42", 42},
        {kav::BytecodeType::Number, " \t42", 42},
        {kav::BytecodeType::Number, "+5", 5},
        {kav::BytecodeType::Number, "-0", 0},
        {kav::BytecodeType::Number, "007", 7},
        {kav::BytecodeType::Number, "12abc", 12},
        {kav::BytecodeType::Number, "0x10", 0},
        {kav::BytecodeType::Number, "9223372036854775807", std::numeric_limits<long long>::max()},
        {kav::BytecodeType::Number, "-9223372036854775808", std::numeric_limits<long long>::min()},
        {kav::BytecodeType::Number, "9223372036854775808", std::nullopt},
        {kav::BytecodeType::Number, "-9223372036854775809", std::nullopt},
        {kav::BytecodeType::Number, "18446744073709551616", std::nullopt},
        {kav::BytecodeType::Number, "", std::nullopt},
        {kav::BytecodeType::Number, "-", std::nullopt},
        {kav::BytecodeType::Number, "+-1", std::nullopt},
        {kav::BytecodeType::Number, "abc", std::nullopt},
        {kav::BytecodeType::Hex, "5", std::nullopt},
        {kav::BytecodeType::String, "5", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ConstantFolder::literalAsInt(LiteralNode(c.kind, c.text, 1, 1)), c.value) << "'" << c.text << "'";
    }
}

TEST_F(ConstantFolderTest, DivisionAndModuloByZeroAreReportedAndFoldingGoesOn) {
    const std::string source =
        "Contract T:\n"
        "    def f(a: int):\n"
        "        Return a + 5 / 0\n"
        "    def g(a: int):\n"
        "        Return a / 0 + (2 + 2)\n";
    auto root = parse(source);
    // f divides the constant 5 by 0 and is reported. g divides the variable a by 0, which is not a
    // constant expression, so nothing is reported for it, while the (2 + 2) beside it still folds
    // to 4.
    result = folder.fold(*root);

    EXPECT_TRUE(result.hadErrors);
    // A single message shows that folding went on through g without a second report.
    EXPECT_EQ(result.errors, std::vector<std::string>{"Division by zero in constant expression"});
    EXPECT_EQ(TreeText::of(root.get()),
              "(contract T (def f(a:int) (block (Return (+ a (/ 5 0))))) (def g(a:int) (block (Return (+ (/ a 0) 4)))))");
    ASSERT_EQ(reports().size(), 1u);
    const ErrorInfo& report = reports()[0];
    EXPECT_EQ(report.message, "Division by zero in constant expression");
    EXPECT_EQ(report.category, ErrorCategory::Semantic);
    EXPECT_EQ(report.severity, ErrorSeverity::Error);
    EXPECT_EQ(report.suggestion, "");
    EXPECT_EQ(report.location.line, 3);
    EXPECT_EQ(report.location.column, 22);
    EXPECT_TRUE(contains(logText(), "[ERROR]"));
    EXPECT_TRUE(contains(logText(), "Constant folding error: Division by zero in constant expression"));

    // Modulo is reachable only through hand-built trees.
    auto modulo = binary("%", num("9"), num("0"));
    // The hand-built modulo reports at the fixed operator position 3:7. Its message is appended to
    // the same error list, since foldExpr does not clear it.
    folder.foldExpr(modulo);
    EXPECT_EQ(TreeText::of(modulo.get()), "(% 9 0)");
    EXPECT_EQ(folder.errors,
              (std::vector<std::string>{"Division by zero in constant expression", "Modulo by zero in constant expression"}));
    ASSERT_EQ(reports().size(), 2u);
    EXPECT_EQ(reports()[1].location.line, 3);
    EXPECT_EQ(reports()[1].location.column, 7);

    // A new fold starts from a clear error list.
    auto clean = parse(inFunction("Return 1 + 1"));
    result = folder.fold(*clean);
    EXPECT_FALSE(result.hadErrors);
    EXPECT_TRUE(result.errors.empty());
}

TEST_F(ConstantFolderTest, NewLiteralsTakeThePositionOfWhatTheyReplaceButNoOrigin) {
    const std::string source = inFunction(
        "k: int = 4\n"
        "xs: int[2] = [7, 8]\n"
        "Return f((1 + 2) * k, xs[1], k)\n");
    auto root = parse(source);
    SourceMap map;
    // The map gives each of the six source lines an origin in main.ct. This lets the test tell
    // nodes that kept their origin from the new literals.
    for (int line = 1; line <= 6; ++line) map.entries.push_back({"main.ct", line, false});
    ast_source::applySourceMap(root.get(), map);
    folder.fold(*root);

    BlockNode& body = *function(*root).body;
    // (1 + 2) * k becomes 3 * 4 = 12, xs[1] becomes 8 from the constant array, and k becomes 4.
    ASSERT_EQ(TreeText::of(&body), "(block (var k:int 4) (array xs:int 2 [7 8]) (Return (call f 12 8 4)))");
    auto& ret = dynamic_cast<ReturnNode&>(*body.statements[2]);
    auto& call = dynamic_cast<CallNode&>(*ret.expression);
    EXPECT_TRUE(call.hasSourceLocation);  // untouched nodes keep their origin
    struct Case {
        const char* what;
        const ExprNode* node;
        int line;
        int column;
    };
    // "Return f((1 + 2) * k, xs[1], k)": the product at "*", the element read at "xs", the name at "k".
    const Case cases[] = {{"product", call.arguments[0].get(), 5, 26},
                          {"element", call.arguments[1].get(), 5, 31},
                          {"constant", call.arguments[2].get(), 5, 38}};
    for (const Case& c : cases) {
        const auto* literal = dynamic_cast<const LiteralNode*>(c.node);
        ASSERT_NE(literal, nullptr) << c.what;
        EXPECT_EQ(literal->kind, kav::BytecodeType::Number) << c.what;
        EXPECT_EQ(literal->line, c.line) << c.what;
        EXPECT_EQ(literal->column, c.column) << c.what;
        // Each new literal takes the line and column of the node it replaced but carries no
        // origin: the flag is false, the file is empty and the line is 0.
        EXPECT_FALSE(literal->hasSourceLocation) << c.what;
        EXPECT_EQ(literal->sourceLocation.file, "") << c.what;
        EXPECT_EQ(literal->sourceLocation.line, 0) << c.what;
    }
}

TEST_F(ConstantFolderTest, Propagation) {
    // Each case folds a body inside f(a, b), whose parameters are never constants, and compares
    // the rendered body.
    struct Case {
        const char* name;
        std::string body;
        std::string folded;
    };
    // Only a declaration without initialiser that nothing writes or reads is deleted; a
    // declaration with a literal value stays even when every read of it was replaced. A name is
    // substituted only after its declaration, and not at all if it is written later, in a loop
    // body or branch, through an element or field, or by destructuring.
    const Case cases[] = {
        {"a constant read once keeps its declaration; one never read keeps it too (the debugger shows it)",
         "x: int = 5\ny: int = x\nReturn x + 1", "(block (var x:int 5) (var y:int 5) (Return 6))"},
        {"declared without initialiser and unused: deleted", "z: int\nReturn a", "(block (Return a))"},
        {"declared without initialiser and assigned later: kept, not constant", "z: int\nz = 3\nReturn z",
         "(block (var z:int) (= z 3) (Return z))"},
        {"a non-literal initialiser is neither deleted nor recorded", "h: hex = Sha256(a)\ny: int = a + 1\nReturn 0",
         "(block (var h:hex (call Sha256 a)) (var y:int (+ a 1)) (Return 0))"},
        {"any literal kind propagates", "h: hex = 0xab\ns: string = \"hi\"\nReturn Cat(h, s)",
         "(block (var h:hex hex:0xab) (var s:string \"hi\") (Return (call Cat hex:0xab \"hi\")))"},
        {"constants reach call arguments and method receivers", "k: int = 3\nc: int = k.Clone()\nReturn Add(k, c)",
         "(block (var k:int 3) (var c:int (mcall 3 Clone)) (Return (call Add 3 c)))"},
        {"a constant is known only after its declaration", "Return a\nk: int = 2\nReturn k",
         "(block (Return a) (var k:int 2) (Return 2))"},
        {"parameters never become constants", "a = 4\nReturn a", "(block (= a 4) (Return a))"},
        {"declared in a loop body: never constant",
         "for i in Range(2):\n    t: int = 1\n    b = b + t\nReturn b",
         "(block (for i (call Range 2) (block (var t:int 1) (= b (+ b t)))) (Return b))"},
        {"written in a branch: never constant",
         "x: int = 1\nif a == 1:\n    x = 2\nelse:\n    b = 3\nReturn x",
         "(block (var x:int 1) (if (== a 1) (block (= x 2)) (block (= b 3))) (Return x))"},
        {"same name declared in both branches: never constant",
         "if a == 1:\n    r: int = 2\n    Return r\nelse:\n    r: int = 5\n    Return r",
         "(block (if (== a 1) (block (var r:int 2) (Return r)) (block (var r:int 5) (Return r))))"},
        {"an element write makes the array non-constant; its index still folds",
         "k: int = 1\nxs: int[2] = [1, 2]\nxs[k] = 9\nReturn xs[0]",
         "(block (var k:int 1) (array xs:int 2 [1 2]) (= ([] xs 1) 9) (Return ([] xs 0)))"},
        {"a field write makes the variable non-constant", "p: int = 1\np.x = 2\nReturn p",
         "(block (var p:int 1) (= (. p x) 2) (Return p))"},
        {"a destructuring target is never constant", "q: int = 1\n{q, b} = f()\nReturn q",
         "(block (var q:int 1) (destructure {q b} (call f)) (Return q))"},
        {"constant array: elements in range replaced, others stay",
         "xs: int[3] = [1, 2, 3]\nReturn xs[1] + xs[3] + xs[-1] + xs[a]",
         "(block (array xs:int 3 [1 2 3]) (Return (+ (+ (+ 2 ([] xs 3)) ([] xs -1)) ([] xs a))))"},
        {"array elements fold first; a non-literal element records nothing",
         "xs: int[2] = [1 + 1, 2]\nys: int[2] = [a, 2]\nReturn xs[0] + ys[1]",
         "(block (array xs:int 2 [2 2]) (array ys:int 2 [a 2]) (Return (+ 2 ([] ys 1))))"},
        {"arrays are never deleted for lack of reads", "xs: int[2] = [1, 2]\nReturn a",
         "(block (array xs:int 2 [1 2]) (Return a))"},
        {"array size folds and takes constants", "n: int = 2\nxs: int[n + 1]\nReturn n",
         "(block (var n:int 2) (array xs:int 3 _) (Return 2))"},
        {"a nested block sees earlier constants", "k: int = 2\nif a == 1:\n    Return k\nelse:\n    Return k * k",
         "(block (var k:int 2) (if (== a 1) (block (Return 2)) (block (Return 4))))"},
        {"Delete takes the name of a constant, not its value", "k: int = 3\nDelete(k)\nReturn a",
         "(block (var k:int 3) (expr (call Delete k)) (Return a))"},
        {"Delete takes an element of a constant array by name; its index folds",
         "n: int = 1\nxs: int[2] = [4, 5]\nDelete(xs[n - 1])\nReturn xs[1]",
         "(block (var n:int 1) (array xs:int 2 [4 5]) (expr (call Delete ([] xs 0))) (Return 5))"},
        {"a value computed in Delete's argument still folds", "k: int = 3\nDelete(Add(k, 1))\nReturn a",
         "(block (var k:int 3) (expr (call Delete (call Add 3 1))) (Return a))"},
    };
    // In the array cases, xs[3] and xs[-1] fall outside the three elements and xs[a] has a
    // non-constant index, so those reads stay. Delete's argument keeps names, so a constant or a
    // constant array element passed to it is not replaced, though an index inside it still folds
    // (n - 1 becomes 0) and a call inside it is folded as usual.
    for (const Case& c : cases) {
        EXPECT_EQ(foldBody(c.body), c.folded) << c.name;
        EXPECT_FALSE(result.hadErrors) << c.name;
    }
}

TEST_F(ConstantFolderTest, DecidedIfsAndDeletedLoops) {
    struct Case {
        const char* name;
        std::string body;
        std::string folded;
    };
    // A decided if is replaced by its kept block, nested as is, and a false if without else
    // vanishes. Only a Number condition within 64 bits decides, so hex, string and oversized
    // conditions keep the if.
    const Case cases[] = {
        // The kept branch stands as a nested block in the enclosing block.
        {"true condition keeps the then block", "if 1 == 1:\n    b = 1\nelse:\n    b = 2\nReturn b",
         "(block (block (= b 1)) (Return b))"},
        {"false condition keeps the else block", "if 2 < 1:\n    b = 1\nelse:\n    b = 2\nReturn b",
         "(block (block (= b 2)) (Return b))"},
        {"false condition without else removes the if", "if 0:\n    b = 1\nReturn b", "(block (Return b))"},
        {"a constant decides the condition", "k: int = 5\nif k > 3:\n    Return a\nelse:\n    Return b",
         "(block (var k:int 5) (block (Return a)))"},
        {"the kept block is folded", "if 1:\n    Return 2 * 3\nelse:\n    Return b", "(block (block (Return 6)))"},
        {"decided if inside a run-time branch", "if a == 1:\n    if 1:\n        b = 1\nelse:\n    b = 2\nReturn b",
         "(block (if (== a 1) (block (block (= b 1))) (block (= b 2))) (Return b))"},
        {"a constant of a decided block stays known after it", "if 1:\n    r: int = 4\nReturn a * r",
         "(block (block (var r:int 4)) (Return (* a 4)))"},
        {"hex condition keeps the if", "if 0x01:\n    b = 1\nelse:\n    b = 2",
         "(block (if hex:0x01 (block (= b 1)) (block (= b 2))))"},
        {"string condition keeps the if", "if \"x\":\n    b = 1\nelse:\n    b = 2",
         "(block (if \"x\" (block (= b 1)) (block (= b 2))))"},
        {"a condition beyond 64 bits keeps the if", "if 99999999999999999999:\n    b = 1\nelse:\n    b = 2",
         "(block (if 99999999999999999999 (block (= b 1)) (block (= b 2))))"},
        // Loops over empty constant ranges.
        {"Range(0)", "for i in Range(0):\n    b = b + i\nReturn b", "(block (Return b))"},
        {"Range(5, 5)", "for i in Range(5, 5):\n    b = b + i\nReturn b", "(block (Return b))"},
        {"Range(0, 5, -1)", "for i in Range(0, 5, -1):\n    b = b + i\nReturn b", "(block (Return b))"},
        {"Range(-3)", "for i in Range(-3):\n    b = b + i\nReturn b", "(block (Return b))"},
        {"Range(n) with n the constant 0", "n: int = 0\nfor i in Range(n):\n    b = b + i\nReturn b",
         "(block (var n:int 0) (Return b))"},
        {"Range(5, 0, -1) stays", "for i in Range(5, 0, -1):\n    b = b + 1\nReturn b",
         "(block (for i (call Range 5 0 -1) (block (= b (+ b 1)))) (Return b))"},
        {"a step of 0 stays", "for i in Range(3, 3, 0):\n    b = b + 1\nReturn b",
         "(block (for i (call Range 3 3 0) (block (= b (+ b 1)))) (Return b))"},
        {"four arguments stay", "for i in Range(0, 0, 1, 1):\n    b = b + 1\nReturn b",
         "(block (for i (call Range 0 0 1 1) (block (= b (+ b 1)))) (Return b))"},
        {"a call argument stays", "for i in Range(f()):\n    b = b + 1\nReturn b",
         "(block (for i (call Range (call f)) (block (= b (+ b 1)))) (Return b))"},
        {"another iterable stays", "for i in Other(0):\n    b = b + 1\nReturn b",
         "(block (for i (call Other 0) (block (= b (+ b 1)))) (Return b))"},
        {"the body of a kept loop is folded", "for i in Range(1 + 1):\n    b = b + 2 * 2\nReturn b",
         "(block (for i (call Range 2) (block (= b (+ b 4)))) (Return b))"},
    };
    // Only a Range call with one to three constant arguments and a non-zero step counts as empty.
    // Range(0, 5, -1) starts at 0 and steps away from 5, so it never runs. A step of 0, four
    // arguments, a call argument or another function keep the loop, as does Range(5, 0, -1).
    for (const Case& c : cases) {
        EXPECT_EQ(foldBody(c.body), c.folded) << c.name;
        EXPECT_FALSE(result.hadErrors) << c.name;
    }
}

// Once the ownership analysis has run an if, its runs decide: an if every run of which keeps the same
// branch is that branch, whatever its condition folds to; one whose runs differ, or that runs on data,
// stays with its condition folded.
TEST_F(ConstantFolderTest, TheAnalysedRunsDecideIfs) {
    struct Case {
        const char* name;
        std::string body;
        // What the ownership analysis would have recorded for the if, keyed by the vectors given
        // in each case. It is set by hand before folding.
        std::map<std::vector<int64_t>, IfRun> runs;
        std::string folded;
    };
    const Case cases[] = {
        {"every run keeps the then-branch", "if a > 1:\n    b = 1\nelse:\n    b = 2\nReturn b", {{{}, IfRun::Then}},
         "(block (block (= b 1)) (Return b))"},
        {"every run of a loop keeps the else-branch", "if a > 1:\n    b = 1\nelse:\n    b = 2\nReturn b",
         {{{0}, IfRun::Else}, {{1}, IfRun::Else}}, "(block (block (= b 2)) (Return b))"},
        {"the else-branch of an if without else is nothing", "if a > 1:\n    b = 1\nReturn b", {{{}, IfRun::Else}},
         "(block (Return b))"},
        {"runs that differ keep the if", "if a > 1:\n    b = 1\nelse:\n    b = 2\nReturn b",
         {{{0}, IfRun::Then}, {{1}, IfRun::Else}}, "(block (if (> a 1) (block (= b 1)) (block (= b 2))) (Return b))"},
        {"a run on data keeps an if whose condition folds", "if 1 == 1:\n    b = 1\nelse:\n    b = 2\nReturn b",
         {{{}, IfRun::OnData}}, "(block (if 1 (block (= b 1)) (block (= b 2))) (Return b))"},
    };
    // With runs present, the runs decide rather than the condition. A branch kept in all runs is
    // inlined even for the run-time condition a > 1. Mixed runs or an OnData run keep the if; in
    // the last case 1 == 1 folds to 1, but the if is still not decided.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto root = parse(inFunction(c.body));
        // The first statement of the body is the if under test, and its runs stand in for the
        // analysis output.
        auto& conditional = dynamic_cast<IfNode&>(*function(*root).body->statements.front());
        conditional.runs = c.runs;
        result = folder.fold(*root);
        EXPECT_EQ(TreeText::of(function(*root).body.get()), c.folded);
        EXPECT_FALSE(result.hadErrors);
    }
}

TEST_F(ConstantFolderTest, LoopTargetsAndBranchDeclarationsAreNeverOneBranchsConstant) {
    struct Case {
        const char* name;
        std::string body;
        std::string folded;
    };
    // A name declared inside a branch is substituted only within that branch. In "a decided block
    // inside a run-time branch", r becomes 2 in Return r inside the then branch, but the read
    // after the outer if stays r.
    const Case cases[] = {
        // A loop writes its variable, so an earlier constant of that name never reaches the body.
        {"loop target reusing a constant's name",
         "i: int = 5\nfor i in Range(3):\n    b = b + i\nReturn b + i",
         "(block (var i:int 5) (for i (call Range 3) (block (= b (+ b i)))) (Return (+ b i)))"},
        {"loop target declared after the loop", "for i in Range(3):\n    b = b + i\ni: int = 5\nReturn i",
         "(block (for i (call Range 3) (block (= b (+ b i)))) (var i:int 5) (Return i))"},
        {"loop target reusing an array's name",
         "i: int[2] = [1, 2]\nfor i in Range(2):\n    b = b + i\nReturn i[0]",
         "(block (array i:int 2 [1 2]) (for i (call Range 2) (block (= b (+ b i)))) (Return ([] i 0)))"},
        // After an if that stays, a name declared in one branch is not that branch's constant.
        {"declared in one branch, read after the if",
         "if a == 1:\n    rate: int = 2\nelse:\n    rte: int = 5\nReturn b * rate",
         "(block (if (== a 1) (block (var rate:int 2)) (block (var rte:int 5))) (Return (* b rate)))"},
        {"declared in the else branch, read after the if",
         "if a == 1:\n    b = 1\nelse:\n    rate: int = 5\nReturn b * rate",
         "(block (if (== a 1) (block (= b 1)) (block (var rate:int 5))) (Return (* b rate)))"},
        {"still substituted inside its own branch",
         "if a == 1:\n    rate: int = 2\n    Return b * rate\nelse:\n    Return b\nReturn rate",
         "(block (if (== a 1) (block (var rate:int 2) (Return (* b 2))) (block (Return b))) (Return rate))"},
        {"a then branch's constant does not reach the else branch",
         "if a == 1:\n    rate: int = 2\n    Return rate\nelse:\n    Return rate",
         "(block (if (== a 1) (block (var rate:int 2) (Return 2)) (block (Return rate))))"},
        {"nested: an inner if's declarations are forgotten after the outer one too",
         "if a == 1:\n    if b == 1:\n        r: int = 2\n    else:\n        r2: int = 3\n    Return r\nelse:\n"
         "    b = 0\nReturn r",
         "(block (if (== a 1) (block (if (== b 1) (block (var r:int 2)) (block (var r2:int 3))) (Return r)) "
         "(block (= b 0))) (Return r))"},
        {"a constant array declared in a branch is forgotten too",
         "if a == 1:\n    xs: int[2] = [3, 4]\nelse:\n    b = 0\nReturn xs[1]",
         "(block (if (== a 1) (block (array xs:int 2 [3 4])) (block (= b 0))) (Return ([] xs 1)))"},
        {"a decided block inside a run-time branch is forgotten after the if",
         "if a == 1:\n    if 1:\n        r: int = 2\n    Return r\nelse:\n    b = 0\nReturn r",
         "(block (if (== a 1) (block (block (var r:int 2)) (Return 2)) (block (= b 0))) (Return r))"},
        {"constants declared before the if stay known after it",
         "k: int = 7\nif a == 1:\n    b = 1\nelse:\n    b = 2\nReturn k",
         "(block (var k:int 7) (if (== a 1) (block (= b 1)) (block (= b 2))) (Return 7))"},
        // A lowercase return names what it keeps; the uppercase one takes the value.
        {"lowercase return keeps its names", "x: int = 5\nreturn x", "(block (var x:int 5) (return x))"},
        {"lowercase return of a brace list", "x: int = 5\nreturn {x, b}", "(block (var x:int 5) (return {x b}))"},
        {"uppercase return takes the constant", "x: int = 5\nReturn x", "(block (var x:int 5) (Return 5))"},
        // An index inside an assignment target is a read.
        {"index under a field write", "k: int = 0\nps[k].x = b\nReturn b",
         "(block (var k:int 0) (= (. ([] ps 0) x) b) (Return b))"},
        {"every index of a nested element write", "i: int = 0\nj: int = 1\nm[i][j] = b\nReturn b",
         "(block (var i:int 0) (var j:int 1) (= ([] ([] m 0) 1) b) (Return b))"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(foldBody(c.body), c.folded) << c.name;
        EXPECT_FALSE(result.hadErrors) << c.name;
    }
}

// s is declared outside any loop and written inside two. i and j are targets of nested loops, and
// u is declared in both branches. ps is written through a field of an element, and v and w by
// destructuring.
TEST_F(ConstantFolderTest, CountsOfWritesAndReads) {
    foldBody(
        "s: int = 0\n"
        "for i in Range(2):\n"
        "    for j in Range(2):\n"
        "        s = s + i * j\n"
        "    t = s\n"
        "if a == 1:\n"
        "    u: int = 1\n"
        "else:\n"
        "    u: int = 2\n"
        "ps[k].x = b\n"
        "{v, w} = f(s.size)\n"
        "Return s");
    // Each write counts once, plus once for every loop around it, with a loop's own target
    // counting as inside that loop. s gets 1 + (1 + 2) = 4 and j gets 1 + 2 = 3.
    const std::map<std::string, int> writes = {
        {"s", 4},  // declaration, the write, one per enclosing loop
        {"i", 2},  // its loop
        {"j", 3},  // its loop, and the outer loop once more
        {"t", 2},  // written once inside one loop
        {"u", 2}, {"ps", 1}, {"v", 1}, {"w", 1},
    };
    EXPECT_EQ(folder.assignmentCounts, writes);
    // Reads are the four uses of s (in the sum, in t = s, in s.size and in Return), the
    // condition's a, the index k and the assigned value b. Called names such as Range and f are
    // not counted.
    const std::map<std::string, int> reads = {
        {"s", 4}, {"i", 1}, {"j", 1}, {"a", 1}, {"k", 1}, {"b", 1},
    };
    EXPECT_EQ(folder.readCounts, reads);
    // A null assignment target yields an empty name.
    EXPECT_EQ(ConstantFolder::extractAssignTargetName(nullptr), "");
}

TEST_F(ConstantFolderTest, EveryFunctionFoldedWithItsOwnTables) {
    const std::string source =
        "Contract T:\n"
        "    Struct P:\n"
        "        x: int\n"
        "    def __init__(o: hex20):\n"
        "        k: int = 1 + 1\n"
        "        self.o = o\n"
        "        Return k\n"
        "    def f(a: int):\n"
        "        k: int = 3\n"
        "        Return k\n"
        "    def g(a: int):\n"
        "        Return k + (2 * 2)\n";
    auto root = parse(source);
    // A function merged from a library is folded like any other.
    auto helper = parse("Contract L:\n    def _h(a: int):\n        Return 1 + a + (2 - 2)\n");
    auto merged = std::move(helper->members[0]);
    dynamic_cast<FunctionNode&>(*merged).fromLibrary = true;
    root->members.insert(root->members.begin(), std::move(merged));
    result = folder.fold(*root);
    EXPECT_FALSE(result.hadErrors);
    // k in g stays a name, because the k constants of __init__ and f belong to their own
    // functions. The library function, moved to the front, is folded like the others: 2 - 2
    // becomes 0, while 1 + a keeps the rest from folding. The struct passes through unchanged.
    EXPECT_EQ(TreeText::of(root.get()),
              "(contract T (def _h(a:int) (block (Return (+ (+ 1 a) 0)))) (struct P x:int) "
              "(init(o:hex20) (block (var k:int 2) (= (. self o) o) (Return 2))) "
              "(def f(a:int) (block (var k:int 3) (Return 3))) (def g(a:int) (block (Return (+ k 4)))))");
}

TEST_F(ConstantFolderTest, LoopIterationValuesAreLeftAlone) {
    auto root = parse(inFunction("for i in Range(1 + 2):\n    b = b + i\nReturn b"));
    auto& loop = dynamic_cast<ForNode&>(*function(*root).body->statements[0]);
    loop.iterationValues = {0, 1, 2};
    loop.hasIterationValues = true;
    folder.fold(*root);
    // The iteration values set by hand survive folding unchanged, while the Range argument 1 + 2
    // still folds to 3.
    EXPECT_EQ(TreeText::of(&loop), "(for i (call Range 3) (block (= b (+ b i))))");
    EXPECT_EQ(loop.iterationValues, (std::vector<int64_t>{0, 1, 2}));
    EXPECT_TRUE(loop.hasIterationValues);
}

TEST_F(ConstantFolderTest, DebugLines) {
    struct Case {
        std::string body;
        const char* line;
    };
    const Case cases[] = {
        {"Return 2 + 3", "Constant folding binary: 2 + 3 = 5"},
        {"Return -7 / 2", "Constant folding unary: -7 = -7"},
        {"Return -7 / 2", "Constant folding binary: -7 / 2 = -3"},
        {"x: int = 5\nReturn x", "Constant propagation: x = 5"},
        {"xs: int[2] = [4, 6]\nReturn xs[1]", "Constant propagation: xs[1] = 6"},
        {"x: int\nReturn a", "Dead variable elimination: x"},
        {"if 3:\n    Return a", "Dead branch elimination: if(3) -> thenBranch"},
        {"if 0:\n    Return a\nelse:\n    Return b", "Dead branch elimination: if(0) -> elseBranch"},
        {"for i in Range(0):\n    b = b + 1", "Dead loop elimination: for i in Range(empty) -> \xe2\x88\x85"},
    };
    for (const Case& c : cases) {
        foldBody(c.body);
        EXPECT_TRUE(contains(logText(), std::string("[DEBUG]")));
        EXPECT_TRUE(contains(logText(), c.line)) << c.line;
    }
    // Short cuts are logged from foldExpr on hand-built trees. For the || case, the expected line
    // shows the left operand 2 as 1.
    auto shortCut = binary("&&", num("0"), name("x"));
    folder.foldExpr(shortCut);
    EXPECT_TRUE(contains(logText(), "Short-circuit: 0 && x -> 0"));
    auto orShortCut = binary("||", num("2"), name("x"));
    folder.foldExpr(orShortCut);
    EXPECT_TRUE(contains(logText(), "Short-circuit: 1 || x -> 1"));
}
