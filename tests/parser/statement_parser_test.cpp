// Statements and blocks: every form, positions, malformed input, and sizes that do not fit 32 bits.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "lexer/frontend_fixture.h"
#include "parser/parser.h"
#include "parser/tree_text.h"

using frontendtest::contains;
using frontendtest::lexTokens;
using frontendtest::TreeText;

namespace {

// Keeps the last parser so a test can look at the tokens left after the statement it parsed.
class StatementParserTest : public frontendtest::FrontEndTest {
protected:
    // Lexes the whole source and parses exactly one statement. Each call replaces the stored
    // parser, so `parser` always refers to the latest source.
    std::unique_ptr<StmtNode> statement(const std::string& source) {
        parser = std::make_unique<Parser>(lexTokens(source));
        return parser->parseStatement();
    }
    std::unique_ptr<Parser> parser;
};

}  // namespace

// The expected trees use the prefix notation of TreeText. `int[...]` declarations become array
// nodes, while `uint64[N]` stays a variable whose type keeps the written size, even "06". Compound
// fields render as name:type:byteSize:kind:arraySize, so `uint64[3]` gives 24 bytes (3 × 8) and
// `hex20` gives 20. Blank lines, comment lines and leading line ends are skipped. A line indented
// deeper inside a block opens a nested block.
TEST_F(StatementParserTest, EachStatementForm) {
    struct Case {
        const char* source;
        std::string tree;
    };
    const Case cases[] = {
        {"x = 1\n", "(= x 1)"},
        {"a[0] = 1\n", "(= ([] a 0) 1)"},
        {"self.x = y\n", "(= (. self x) y)"},
        {"a.f(1)\n", "(expr (mcall a f 1))"},
        {"a[i]\n", "(expr ([] a i))"},
        {"f(1)\n", "(expr (call f 1))"},
        {"(x)\n", "(expr x)"},
        {"Return a + b\n", "(Return (+ a b))"},
        {"return x\n", "(return x)"},
        {"x: int\n", "(var x:int)"},
        {"x: int = 5\n", "(var x:int 5)"},
        {"h: hex20 = 0x00\n", "(var h:hex20 hex:0x00)"},
        {"p: Point = Point(1, 2)\n", "(var p:Point (call Point 1 2))"},
        {"amount: uint64[6]\n", "(var amount:uint64[6])"},
        {"amount: uint64[06] = f()\n", "(var amount:uint64[06] (call f))"},
        {"a: int[3] = [1, 2, 3]\n", "(array a:int 3 [1 2 3])"},
        {"a: int[]\n", "(array a:int _ _)"},
        {"a: int[n + 1] = []\n", "(array a:int (+ n 1) [])"},
        {"r: {a: hex20, b: uint64[3]}\n", "(var r:__compound__{a:hex20:20:plain:0 b:uint64[3]:24:array:3})"},
        {"r: {a: hex20 b: uint64[03]} = f()\n",
         "(var r:__compound__{a:hex20:20:plain:0 b:uint64[03]:24:array:3} (call f))"},
        {"r: {a: hex32,}\n", "(var r:__compound__{a:hex32:32:plain:0})"},
        {"r: {}\n", "(var r:__compound__{})"},
        {"{a, b} = f()\n", "(destructure {a b} (call f))"},
        {"{} = f()\n", "(destructure {} (call f))"},
        {"if x:\n    y = 1\n", "(if x (block (= y 1)))"},
        {"if x == 1:\n    y = 1\nelse:\n    y = 2\n", "(if (== x 1) (block (= y 1)) (block (= y 2)))"},
        {"for i in Range(0, 3):\n    s = s + i\n", "(for i (call Range 0 3) (block (= s (+ s i))))"},
        {"if a:\n\n\n    # note\n    x = 1\n\n    Return x\n", "(if a (block (= x 1) (Return x)))"},
        {"if a:\n    x = 1\n        y = 2\n    z = 3\n", "(if a (block (= x 1) (block (= y 2)) (= z 3)))"},
        {"\n\nx = 1\n", "(= x 1)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TreeText::of(statement(c.source).get()), c.tree) << c.source;
    }
    // Checked once, after every case: none of the well-formed statements may have made a report.
    EXPECT_TRUE(reports().empty());
}

// The other four forms read their own line end, which leaves these one-line sources fully
// consumed.
TEST_F(StatementParserTest, LineEndsLeftInPlace) {
    // Return, return and destructuring leave their line end for the enclosing block.
    for (const char* source : {"Return a + b\n", "return a\n", "{a} = f()\n"}) {
        statement(source);
        EXPECT_TRUE(parser->check(TOKEN_NEWLINE)) << source;
    }
    for (const char* source : {"x = 1\n", "x: int\n", "f()\n", "a[0] = 1\n"}) {
        statement(source);
        EXPECT_TRUE(parser->isAtEnd()) << source;
    }
}

TEST_F(StatementParserTest, Positions) {
    // Positions are 1-based. The two leading spaces put `for` at column 3 and the target `i` at
    // column 7.
    auto loop = statement("  for i in Range(0, 3):\n      x = i\n");
    auto* forNode = dynamic_cast<ForNode*>(loop.get());
    ASSERT_NE(forNode, nullptr);
    EXPECT_EQ(std::make_pair(forNode->line, forNode->column), std::make_pair(1, 3));
    EXPECT_EQ(std::make_pair(forNode->targetLine, forNode->targetColumn), std::make_pair(1, 7));
    // A target with no written type comes out as int.
    EXPECT_EQ(forNode->targetType, "int");
    EXPECT_FALSE(forNode->hasIterationValues);
    auto* assign = dynamic_cast<AssignNode*>(forNode->body->statements[0].get());
    ASSERT_NE(assign, nullptr);
    EXPECT_EQ(assign->line, 0);  // name = value carries no position
    // The assignment's own position is zero, so its location is read from the target; six spaces
    // of indent put it at column 7.
    EXPECT_EQ(std::make_pair(assign->target->line, assign->target->column), std::make_pair(2, 7));
    // A block carries no position of its own either.
    EXPECT_EQ(forNode->body->line, 0);

    struct Case {
        const char* source;
        int line, column;
    };
    // Each statement is expected at its first token, except an expression statement like "f()",
    // which reports 0, 0.
    for (const Case& c : {Case{"  self.x = y\n", 1, 3}, Case{"if a:\n    x = 1\n", 1, 1}, Case{"x  : int\n", 1, 1},
                          Case{"a: int[2]\n", 1, 1}, Case{"   Return 1\n", 1, 4}, Case{"  {a} = f()\n", 1, 3},
                          Case{"f()\n", 0, 0}}) {
        auto node = statement(c.source);
        EXPECT_EQ(std::make_pair(node->line, node->column), std::make_pair(c.line, c.column)) << c.source;
    }
}

// Each malformed source must throw std::runtime_error and leave exactly one Syntax report with the
// given message, hint and position.
TEST_F(StatementParserTest, MalformedStatements) {
    struct Case {
        const char* source;
        std::string message;  // what is reported
        std::string hint;
        int line, column;
        std::string thrown;  // "" when it equals the message
    };
    // This is the hint for failures raised by the parser's expected-token check. Their messages
    // end with the position and the expected and found tokens.
    const std::string consumeHint = "Check the syntax around this location";
    const Case cases[] = {
        {"if x:\ny = 1\n",
         "Expected an indent to start a block. at line 2, column 1. Expected token: TOKEN_INDENT, but found: "
         "TOKEN_IDENTIFIER ('y')",
         consumeHint, 2, 1, ""},
        {"if x: Return y\n",
         "Expected newline before block start! at line 1, column 7. Expected token: TOKEN_NEWLINE, but found: "
         "TOKEN_RETURN ('Return')",
         consumeHint, 1, 7, ""},
        {"if c:\n    x = 1\nelse if d:\n    x = 2\n",
         "'else if' is not accepted: write 'else:' and put the 'if' on the next line, indented one level deeper",
         "The nested if is a statement of the else block, with its own branches inside that block", 3, 1,
         "'else if' is not accepted"},
        {"if c:\n    x = 1\nelse d:\n    x = 2\n",
         "Expected ':' after if condition. at line 3, column 6. Expected token: TOKEN_COLON, but found: "
         "TOKEN_IDENTIFIER ('d')",
         consumeHint, 3, 6, ""},
        {"x: 5\n",
         "Expect newline after expression at line 1, column 2. Expected token: TOKEN_NEWLINE, but found: TOKEN_COLON "
         "(':')",
         consumeHint, 1, 2, ""},
        {"x + 1 = 2\n",
         "Expect newline after expression at line 1, column 7. Expected token: TOKEN_NEWLINE, but found: "
         "TOKEN_ASSIGN ('=')",
         consumeHint, 1, 7, ""},
        {"(x) = 1\n",
         "Expect newline after statement at line 1, column 5. Expected token: TOKEN_NEWLINE, but found: TOKEN_ASSIGN "
         "('=')",
         consumeHint, 1, 5, ""},
        {"x: int 5\n",
         "Expect newline after variable declaration at line 1, column 8. Expected token: TOKEN_NEWLINE, but found: "
         "TOKEN_NUMBER ('5')",
         consumeHint, 1, 8, ""},
        {"{a, } = f()\n",
         "Expected identifier in destructure assignment at line 1, column 5. Expected token: TOKEN_IDENTIFIER, but "
         "found: TOKEN_RBRACE ('}')",
         consumeHint, 1, 5, ""},
        {"for i Range(0, 3):\n    x = 1\n",
         "Expected 'in' in for statement at line 1, column 7. Expected token: TOKEN_IN, but found: TOKEN_IDENTIFIER "
         "('Range')",
         consumeHint, 1, 7, ""},
        {"a: int[3] = 5\n", "Array initialization must use [...] syntax", "Use square brackets for array literals", 1,
         13, "Invalid array initialization syntax"},
        {"amount: uint64[n]\n", "Expect array size number after '[' for uint64 array-like declaration",
         "Use syntax like 'amount: uint64[6]'", 1, 16, "Invalid uint64[...] declaration"},
        {"r: {5: hex20}\n", "Expected field name in compound type",
         "Compound type syntax: {field1:type1, field2:type2}", 1, 5, "Invalid compound type field name"},
        {"r: {a: 5}\n", "Expected type after ':' in compound type field", "Supported types: hex<N>, uint64[N]", 1, 8,
         "Invalid compound type field type"},
        {"r: {a: uint64[n]}\n", "Expected array size in uint64[N]", "Use syntax like: uint64[3]", 1, 15,
         "Invalid uint64 array size"},
        {"r: {a: hex}\n", "Unsupported compound type field type: hex", "Only hex<N> and uint64[N] are supported", 1,
         11, "Unsupported compound field type"},
        {"r: {a: uint64 b: hex20}\n", "Unsupported compound type field type: uint64",
         "Only hex<N> and uint64[N] are supported", 1, 15, "Unsupported compound field type"},
        {"for a, b in Range(0, 3):\n    x = 1\n", "Multiple loop targets are not supported yet",
         "Use a single identifier on the left side of the for clause", 1, 5, "Unsupported destructuring in for loop"},
    };
    for (const Case& c : cases) {
        // The error manager is a singleton whose reports build up, so each case starts from an
        // empty list.
        ErrorManager::getInstance().clear();
        std::string thrown;
        try {
            statement(c.source);
        } catch (const std::runtime_error& e) {
            thrown = e.what();
        }
        // The thrown text equals the report unless the case names a shorter text for the
        // exception.
        EXPECT_EQ(thrown, c.thrown.empty() ? c.message : c.thrown) << c.source;
        ASSERT_EQ(reports().size(), 1u) << c.source;
        EXPECT_EQ(reports()[0].category, ErrorCategory::Syntax) << c.source;
        EXPECT_EQ(reports()[0].message, c.message) << c.source;
        EXPECT_EQ(reports()[0].suggestion, c.hint) << c.source;
        EXPECT_EQ(reports()[0].location.line, c.line) << c.source;
        EXPECT_EQ(reports()[0].location.column, c.column) << c.source;
        // Failed expectations are logged; the checks made without consume write no log line.
        EXPECT_EQ(contains(logText(), c.message), c.thrown.empty()) << c.source;
    }
}

// Beyond the tree shape, none of these nestings may make a report.
TEST_F(StatementParserTest, NestedBlocksEndingWithAStatementThatKeepsItsLineEnd) {
    // A Return, a return or a destructuring leaves its line end unread: an unexpectedly indented block
    // ending with one still closes at its dedent, before a statement or at the end of the input.
    const std::pair<const char*, const char*> cases[] = {
        {"if a:\n    x = 1\n        Return x\n    y = 2\n", "(if a (block (= x 1) (block (Return x)) (= y 2)))"},
        {"if a:\n    x = 1\n        return x\n", "(if a (block (= x 1) (block (return x))))"},
        {"if a:\n    x = 1\n        {l, r} = f(x)\n\n    y = l\n",
         "(if a (block (= x 1) (block (destructure {l r} (call f x))) (= y l)))"},
        {"if a:\n    x = 1\n        y = 2\n            Return y\n    z = 3\n",
         "(if a (block (= x 1) (block (= y 2) (block (Return y))) (= z 3)))"},
    };
    for (const auto& [source, tree] : cases) {
        // The reports of an earlier case would otherwise count against this one.
        ErrorManager::getInstance().clear();
        EXPECT_EQ(TreeText::of(statement(source).get()), tree) << source;
        EXPECT_TRUE(reports().empty()) << source;
    }
}

// Sizes past their limits are refused at the size instead of wrapping, naming the limit.
TEST_F(StatementParserTest, SizesPastTheirLimitsFailAtTheSize) {
    // 4294967295 is 2^32 − 1 bytes. Because 8 × 536870911 = 4294967288 still fits and 8 ×
    // 536870912 = 2^32 does not, 536870911 elements is the limit.
    const std::string bytes = "is too large for uint64: at most 536870911 elements fit in one value of 4294967295 bytes";
    struct Case {
        const char* source;
        std::string message;
        int column;
    };
    // The column points at the start of the size. In "r: {a: hex...}" the `h` of hex sits at
    // column 8; in "r: {n: uint64[" the first digit sits at column 15.
    const Case failing[] = {
        {"r: {a: hex4294967297}\n", "hex width 4294967297 is too large: at most 4294967295 bytes", 8},
        {"r: {a: hex99999999999999999999999}\n", "hex width 99999999999999999999999 is too large: at most 4294967295 bytes",
         8},
        {"r: {n: uint64[4294967296]}\n", "array size 4294967296 " + bytes, 15},
        {"r: {n: uint64[536870912]}\n", "array size 536870912 " + bytes, 15},  // 8 x N = 2^32
        {"r: {a: hexff}\n", "hex width 'ff' is not a number of bytes", 8},
        {"u: uint64[99999999999]\n", "array size 99999999999 " + bytes, 11},
        {"h: hex4294967296 = 0x00\n", "hex width 4294967296 is too large: at most 4294967295 bytes", 4},
    };
    for (const Case& c : failing) {
        SCOPED_TRACE(c.source);
        ErrorManager::getInstance().clear();
        std::string what;
        // The throw is caught so the report can be inspected after it.
        try {
            statement(c.source);
        } catch (const std::runtime_error& e) {
            what = e.what();
        }
        EXPECT_EQ(what, c.message);
        ASSERT_EQ(reports().size(), 1u);
        EXPECT_EQ(reports()[0].message, c.message);
        EXPECT_EQ(reports()[0].location.column, c.column);
    }
    // Leaves no report from the failing cases behind for the parse below.
    ErrorManager::getInstance().clear();

    // The largest sizes that fit are kept exactly.
    EXPECT_EQ(TreeText::of(statement("r: {a: hex4294967295, n: uint64[536870911]}\n").get()),
              "(var r:__compound__{a:hex4294967295:4294967295:plain:0 n:uint64[536870911]:4294967288:array:536870911})");
}
