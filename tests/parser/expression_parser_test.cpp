// The parser's cursor, syntax-error texts and expression grammar, and the nesting bound.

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

// Fixture built on FrontEndTest, whose reports(), logText() and stderrText() let each test read
// what the parser sent to the error manager, the log and standard error.
class ExpressionParserTest : public frontendtest::FrontEndTest {
protected:
    // Parses one expression line; returns its rendering and leaves the parser for inspection.
    std::string expression(const std::string& source) {
        // The added newline gives every source a line end, so a test can check that the parser
        // stopped on TOKEN_NEWLINE without consuming it. Each call replaces the previous parser
        // and tree, so only the last call's state can be inspected.
        parser = std::make_unique<Parser>(lexTokens(source + "\n"));
        tree = parser->parseExpression();
        // The tree stays owned by the fixture, so tests can still cast its nodes after the text
        // has been taken.
        return TreeText::of(tree.get());
    }

    // Runs `parse` and returns the text of the runtime error it throws ("" when none).
    template <typename F>
    std::string thrownBy(F parse) {
        // Only std::runtime_error is caught; any other exception type leaves through gtest's own
        // handling.
        try {
            parse();
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "";
    }

    std::unique_ptr<Parser> parser;
    std::unique_ptr<ExprNode> tree;
};

}  // namespace

TEST_F(ExpressionParserTest, PrecedenceAndChaining) {
    // A quoted string of this form comes back with an addr: prefix and without quotes, while "hi
    // there" keeps its quotes.
    const std::string address = "1BvBMSEYstWetqTFn5Au4m4GFg7xJaNVN2";
    struct Case {
        std::string source;
        std::string tree;
    };
    const Case cases[] = {
        {"1 + 2 * 3", "(+ 1 (* 2 3))"},
        {"1 * 2 + 3", "(+ (* 1 2) 3)"},
        {"8 - 4 - 2", "(- (- 8 4) 2)"},
        {"a / b * c", "(* (/ a b) c)"},
        {"a == b < c", "(== a (< b c))"},
        {"a < b == c < d", "(== (< a b) (< c d))"},
        {"a < b < c", "(< (< a b) c)"},
        {"a != b >= c", "(!= a (>= b c))"},
        {"a == b + 1", "(== a (+ b 1))"},
        {"x <= y - 1 * 2", "(<= x (- y (* 1 2)))"},
        {"(1 + 2) * 3", "(* (+ 1 2) 3)"},
        {"--x", "(- (- x))"},
        {"2 * -x", "(* 2 (- x))"},
        {"-a.b(x)", "(- (mcall a b x))"},
        {"f(a, b)", "(call f a b)"},
        {"f()", "(call f)"},
        {"f(g(1), -2)", "(call f (call g 1) (- 2))"},
        {"self.owner", "(. self owner)"},
        {"x.Clone()", "(mcall x Clone)"},
        {"a[i].b[j]", "([] (. ([] a i) b) j)"},
        {"a.b(x)[i].c", "(. ([] (mcall a b x) i) c)"},
        {"a[0][1]", "([] ([] a 0) 1)"},
        {"f(x).y", "(. (call f x) y)"},
        {"f(x).m(1, 2)", "(mcall (call f x) m 1 2)"},
        {"(a + b).c", "(. (+ a b) c)"},
        {"(a).b.c[0]", "([] (. (. a b) c) 0)"},
        {"(e).a[1][2].b(x)", "(mcall ([] ([] (. e a) 1) 2) b x)"},
        {"[1, 2, 3,]", "[1 2 3]"},
        {"[]", "[]"},
        {"[[1], {2}]", "[[1] {2}]"},
        {"{a, b}", "{a b}"},
        {"{}", "{}"},
        {"0x1F + 7", "(+ hex:0x1F 7)"},
        {"\"hi there\"", "\"hi there\""},
        {"\"" + address + "\"", "addr:" + address},
    };
    // Each row gets a fresh parser from expression(). Reports are not cleared between rows, so the
    // single check after the loop covers the whole table.
    for (const Case& c : cases) {
        EXPECT_EQ(expression(c.source), c.tree) << c.source;
        // Standing on the newline means every token of the source was consumed and nothing beyond
        // it.
        EXPECT_TRUE(parser->check(TOKEN_NEWLINE)) << c.source << ": the whole line is one expression";
    }
    EXPECT_TRUE(reports().empty());
}

TEST_F(ExpressionParserTest, WhatAChainLeavesForTheCaller) {
    // Each pair shows where the expression stops. f(x).y.z keeps one member access after the call
    // and leaves the second dot. f(x)[0] and (a)[0] leave their bracket. The table above, by
    // contrast, reads f(x).m(1, 2) and (a).b.c[0] whole. A caller wanting more has to continue
    // from the token checked next.
    EXPECT_EQ(expression("f(x).y.z"), "(. (call f x) y)");
    EXPECT_TRUE(parser->check(TOKEN_DOT));
    EXPECT_EQ(expression("f(x)[0]"), "(call f x)");
    EXPECT_TRUE(parser->check(TOKEN_LBRACKET));
    EXPECT_EQ(expression("(a)[0]"), "a");
    EXPECT_TRUE(parser->check(TOKEN_LBRACKET));
    EXPECT_TRUE(reports().empty());
}

TEST_F(ExpressionParserTest, NodesCarryTheirPositionsAndFlags) {
    expression("a[i].b[j]");
    // The tree for a[i].b[j] is index(field(index(a, i), b), j), unwrapped here outermost first.
    auto* outer = dynamic_cast<IndexAccessNode*>(tree.get());
    ASSERT_NE(outer, nullptr);
    auto* field = dynamic_cast<FieldAccessNode*>(outer->base.get());
    ASSERT_NE(field, nullptr);
    auto* inner = dynamic_cast<IndexAccessNode*>(field->object.get());
    ASSERT_NE(inner, nullptr);
    // Both index nodes carry the start of their base expression, column 1, not the column of their
    // "[".
    EXPECT_EQ(std::make_pair(outer->line, outer->column), std::make_pair(1, 1));
    EXPECT_EQ(std::make_pair(inner->line, inner->column), std::make_pair(1, 1));
    // Columns run a=1, [=2, i=3, ]=4, .=5, b=6, so a field access is placed at its name.
    EXPECT_EQ(field->column, 6);  // at b

    expression("x + -self.owner.m()");
    auto* plus = dynamic_cast<OpNode*>(tree.get());
    ASSERT_NE(plus, nullptr);
    // In "x + -self.owner.m()", x is at 1, + at 3, - at 5, self at 6 to 9, owner at 11 to 15 and m
    // at 17. Operators take their own column; member nodes take their name's column.
    EXPECT_EQ(plus->column, 3);
    auto* minus = dynamic_cast<OpNode*>(plus->right.get());
    ASSERT_NE(minus, nullptr);
    // A unary minus keeps its operand in right and leaves left null.
    EXPECT_EQ(minus->left, nullptr);
    EXPECT_EQ(minus->column, 5);
    auto* method = dynamic_cast<MethodCallNode*>(minus->right.get());
    ASSERT_NE(method, nullptr);
    EXPECT_EQ(method->column, 17);
    auto* owner = dynamic_cast<FieldAccessNode*>(method->object.get());
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(owner->column, 11);

    expression("[1, {2}]");
    auto* array = dynamic_cast<ArrayDefNode*>(tree.get());
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(std::make_pair(array->line, array->column), std::make_pair(1, 1));  // its "["
    // In "[1, {2}]" the brace is at column 5, after "[", "1", "," and a space.
    EXPECT_EQ(array->elements[1]->column, 5);  // the brace

    struct RangeCase {
        const char* source;
        bool isRange;
    };
    // Only the capitalised spelling sets isRange; the lowercase call is an ordinary CallNode with
    // the flag false.
    for (const RangeCase& c : {RangeCase{"Range(0, 3)", true}, RangeCase{"range(0, 3)", false}}) {
        expression(c.source);
        auto* call = dynamic_cast<CallNode*>(tree.get());
        ASSERT_NE(call, nullptr);
        EXPECT_EQ(call->isRange, c.isRange) << c.source;
    }

    // The C++ literal holds a real tab character between a and b, inside the quotes.
    expression("\"a\tb\"");
    auto* literal = dynamic_cast<LiteralNode*>(tree.get());
    ASSERT_NE(literal, nullptr);
    EXPECT_EQ(literal->kind, kav::BytecodeType::String);
    // The node keeps the tab as two characters, a backslash and t, not as the tab itself.
    EXPECT_EQ(literal->value, "a\\tb");  // display form
}

TEST_F(ExpressionParserTest, MissingClosingParenthesis) {
    // Columns run x=1, '='=3, (=5, 1=6, +=8, 2=10, so the line end found where ")" was expected is
    // at column 11.
    auto p = Parser(lexTokens("x = (1 + 2\n"));
    const std::string text =
        "Expected ')' after expression. at line 1, column 11. Expected token: TOKEN_RPAREN, but found: "
        "TOKEN_NEWLINE ('\\n')";
    // One failed expectation shows up in four places: the thrown text, a single Syntax report, a
    // log line tagged with parser.cpp, and an error/note pair on standard error followed by a
    // blank line.
    EXPECT_EQ(thrownBy([&] { p.parseStatement(); }), text);
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].category, ErrorCategory::Syntax);
    EXPECT_EQ(reports()[0].message, text);
    EXPECT_EQ(reports()[0].suggestion, "Check the syntax around this location");
    EXPECT_EQ(reports()[0].location.file, "");
    EXPECT_EQ(reports()[0].location.line, 1);
    EXPECT_EQ(reports()[0].location.column, 11);
    // The report spans a single column, the newline's.
    EXPECT_EQ(reports()[0].location.length, 1);
    EXPECT_TRUE(contains(logText(), "[ERROR] [parser.cpp:")) << logText();
    EXPECT_TRUE(contains(logText(), "Syntax error at line 1, column 11 - " + text + "\n")) << logText();
    EXPECT_EQ(stderrText(), "error: " + text + "\nnote: Check the syntax around this location\n\n");
}

TEST_F(ExpressionParserTest, FoundTokenWithoutLexemeEndsTheMessageAtItsKind) {
    // The empty literal at column 7 is a token with no lexeme, so the message ends at TOKEN_STRING
    // with no parenthesised text.
    auto p = Parser(lexTokens("x = 1 \"\"\n"));
    EXPECT_EQ(thrownBy([&] { p.parseStatement(); }),
              "Expect newline after assignment at line 1, column 7. Expected token: TOKEN_NEWLINE, but found: "
              "TOKEN_STRING");
}

TEST_F(ExpressionParserTest, EndOfInput) {
    auto p = Parser(lexTokens(""));
    EXPECT_EQ(thrownBy([&] { p.parseExpression(); }), "Unexpected end of input");
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].message, "Unexpected end of input");
    EXPECT_EQ(reports()[0].suggestion, "Check if the source file is complete");
    EXPECT_EQ(reports()[0].location.line, 1);
    EXPECT_EQ(reports()[0].location.column, 1);
    EXPECT_TRUE(contains(logText(), "Parser: Unexpected end of input at position 0\n")) << logText();

    // Clearing lets the next checks count only peekNext's report. The thrown text is the same as
    // before, but the report message and the log line name the peek.
    ErrorManager::getInstance().clear();
    EXPECT_EQ(thrownBy([&] { p.peekNext(); }), "Unexpected end of input");
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].message, "Unexpected end of input when peeking next token");
    EXPECT_EQ(reports()[0].suggestion, "Check if the source file is complete");
    EXPECT_TRUE(contains(logText(), "Parser: Unexpected end of input when calling peekNext() at position 0\n"));
}

TEST_F(ExpressionParserTest, CursorNeverStepsPastTheEnd) {
    // The tokens are a, TOKEN_NEWLINE and TOKEN_EOF. check with offset 1 looks one token past the
    // cursor.
    auto p = Parser(lexTokens("a\n"));
    EXPECT_FALSE(p.isAtEnd());
    EXPECT_TRUE(p.check(TOKEN_NEWLINE, 1));
    // match on a kind that is not current returns false and leaves the cursor on a.
    EXPECT_FALSE(p.match(TOKEN_EOF));
    EXPECT_EQ(p.advance().lexeme, "a");
    EXPECT_EQ(p.advance().type, TOKEN_NEWLINE);
    EXPECT_TRUE(p.isAtEnd());
    EXPECT_EQ(p.advance().type, TOKEN_NEWLINE);  // stays on EOF, previous is still the line end
    // Once the cursor is at the end, check answers false for every kind, TOKEN_EOF included, so a
    // loop that calls check until it fails stops there.
    EXPECT_FALSE(p.check(TOKEN_EOF));

    // A list that lacks its closing EOF ends as if it had one, without reading past it.
    Parser q(std::make_shared<std::vector<Token>>(1, lexTokens("x\n")->front()));
    // parseExpression throws the end-of-input text instead of reading beyond the one-element list,
    // and isAtEnd holds afterwards.
    EXPECT_EQ(thrownBy([&] { q.parseExpression(); }), "Unexpected end of input");
    EXPECT_TRUE(q.isAtEnd());
}

TEST_F(ExpressionParserTest, UnexpectedTokenReportsAndGoesOnWithZero) {
    struct Case {
        const char* source;
        std::string tree;        // statement read ("" when it throws)
        std::string unexpected;  // the lexeme named in the first report
        int column;
        std::string thrown;
    };
    const Case cases[] = {
        {"x = )\n", "", ")", 5,
         "Expect newline after assignment at line 1, column 5. Expected token: TOKEN_NEWLINE, but found: TOKEN_RPAREN "
         "(')')"},
        {"x =\n", "(= x 0)", "\\n", 4, ""},
        {"f(1,)\n", "(expr (call f 1 0))", ")", 5, ""},
        {"Return\n", "(Return 0)", "\\n", 7, ""},
        {"a + * b\n", "(expr (+ a (* 0 b)))", "*", 5, ""},
        {"f(a, ]\n", "", "]", 6,
         "Expected ')' after function arguments. at line 1, column 6. Expected token: TOKEN_RPAREN, but found: "
         "TOKEN_RBRACKET (']')"},
    };
    // Each row clears the error manager first, so reports()[0] is that row's unexpected-token
    // report.
    for (const Case& c : cases) {
        ErrorManager::getInstance().clear();
        Parser p(lexTokens(c.source));
        std::string got;
        // got stays empty when parseStatement throws, which is how the rows with an empty tree are
        // met.
        const std::string thrown = thrownBy([&] { got = TreeText::of(p.parseStatement().get()); });
        EXPECT_EQ(got, c.tree) << c.source;
        EXPECT_EQ(thrown, c.thrown) << c.source;
        ASSERT_GE(reports().size(), 1u) << c.source;
        // The rows whose token is a line end name it in its escaped form, as in "x =" at column 4
        // and "Return" at column 7.
        const std::string message = "unexpected token '" + c.unexpected + "' in expression";
        EXPECT_EQ(reports()[0].message, message) << c.source;
        EXPECT_EQ(reports()[0].suggestion, "Check the expression syntax") << c.source;
        EXPECT_EQ(reports()[0].location.column, c.column) << c.source;
        // When the statement parses, the missing operand reads as 0: "x =" gives (= x 0) and "a +
        // * b" gives (+ a (* 0 b)), with one report. "x = )" and "f(a, ]" also throw, because the
        // statement's next consume still finds the stray token, which adds a second report.
        EXPECT_EQ(reports().size(), c.thrown.empty() ? 1u : 2u) << c.source;
        // Each report also writes a log line of the form "Syntax error at line L, column C -
        // message".
        EXPECT_TRUE(contains(logText(), "Syntax error at line 1, column " + std::to_string(c.column) + " - " +
                                            message + "\n"))
            << c.source;
    }
}

TEST_F(ExpressionParserTest, MissingNameAfterDot) {
    struct Case {
        const char* source;
        std::string tree;
        int column;
    };
    // After a call or a parenthesised expression the dot's missing name is reported, not thrown.
    for (const Case& c : {Case{"f(x).\n", "(expr <>)", 6}, Case{"(a + b).\n", "(expr <>)", 9},
                          Case{"(a).b.\n", "(expr <>)", 7}}) {
        ErrorManager::getInstance().clear();
        Parser p(lexTokens(c.source));
        // The report sits on the line end after the dot: column 6 in "f(x).", 9 in "(a + b)." and
        // 7 in "(a).b.". The statement still comes back, rendered as (expr <>).
        EXPECT_EQ(TreeText::of(p.parseStatement().get()), c.tree) << c.source;
        ASSERT_EQ(reports().size(), 1u) << c.source;
        EXPECT_EQ(reports()[0].message, "expected identifier after '.'");
        EXPECT_EQ(reports()[0].suggestion, "Add an identifier after the dot operator");
        EXPECT_EQ(reports()[0].location.column, c.column) << c.source;
        EXPECT_TRUE(contains(logText(), "Syntax error at line 1, column " + std::to_string(c.column) +
                                            " - expected identifier after '.'\n"));
    }
    // After a plain name it is a failed expectation, thrown.
    ErrorManager::getInstance().clear();
    Parser p(lexTokens("a.\n"));
    // Here the line end at column 3 fails the identifier consume, which both reports and throws,
    // leaving exactly one report.
    EXPECT_EQ(thrownBy([&] { p.parseStatement(); }),
              "Expect property name after '.' at line 1, column 3. Expected token: TOKEN_IDENTIFIER, but found: "
              "TOKEN_NEWLINE ('\\n')");
    EXPECT_EQ(reports().size(), 1u);
}

TEST_F(ExpressionParserTest, AssignmentHasNoPositionButItsTargetDoes) {
    // Two leading spaces put total at column 3.
    Parser p(lexTokens("  total = a + 1\n"));
    auto statement = p.parseAssignment();
    EXPECT_EQ(TreeText::of(statement.get()), "(= total (+ a 1))");
    // The assignment node itself keeps line and column 0; only its target carries a position.
    EXPECT_EQ(std::make_pair(statement->line, statement->column), std::make_pair(0, 0));
    EXPECT_EQ(std::make_pair(statement->target->line, statement->target->column), std::make_pair(1, 3));
    // parseAssignment also takes the closing newline, leaving the cursor on EOF.
    EXPECT_TRUE(p.isAtEnd());
}

TEST_F(ExpressionParserTest, NestingIsBoundedAtOneThousandLevels) {
    struct Case {
        const char* name;
        std::string source;
        bool fails;
        int column;  // of the token where the bound is passed
    };
    // Builds a string of count copies of piece.
    auto repeat = [](const std::string& piece, int count) {
        std::string s;
        for (int i = 0; i < count; ++i) s += piece;
        return s;
    };
    // These are the columns where the bound trips. The 1001st "(", "-" or "[" is at column 1001.
    // Each "f(" takes two columns, so the name of the 1001st call is at 2001. In 1+1+..., the k-th
    // "+" is at column 2k, so 2000 is the 1000th "+", which is also why 999 pluses pass. In
    // a.b.b..., 2001 is the name after the 1000th dot. In a[0][0]..., the k-th "[" is at 3k-1, so
    // 2999 is the 1000th "[".
    const Case cases[] = {
        {"999 parentheses", repeat("(", 999) + "1" + repeat(")", 999), false, 0},
        {"100 000 parentheses", repeat("(", 100000) + "1", true, 1001},
        {"999 minus signs", repeat("-", 999) + "1", false, 0},
        {"100 000 minus signs", repeat("-", 100000) + "1", true, 1001},
        {"100 000 nested calls", repeat("f(", 100000), true, 2001},
        {"100 000 nested arrays", repeat("[", 100000), true, 1001},
        {"a 1000-term sum", "1" + repeat("+1", 999), false, 0},
        {"a 100 000-term sum", "1" + repeat("+1", 99999), true, 2000},
        {"a 100 000-member chain", "a" + repeat(".b", 100000), true, 2001},
        {"a 100 000-index chain", "a" + repeat("[0]", 100000), true, 2999},
    };
    for (const Case& c : cases) {
        ErrorManager::getInstance().clear();
        Parser p(lexTokens(c.source + "\n"));
        const std::string thrown = thrownBy([&] { p.parseExpression(); });
        if (!c.fails) {
            EXPECT_EQ(thrown, "") << c.name;
            EXPECT_TRUE(reports().empty()) << c.name;
            continue;
        }
        EXPECT_EQ(thrown, "expression nested too deeply") << c.name;
        // A failing row leaves exactly one report, although many levels are open when the bound
        // trips.
        ASSERT_EQ(reports().size(), 1u) << c.name;
        EXPECT_EQ(reports()[0].message, "expression nested too deeply") << c.name;
        EXPECT_EQ(reports()[0].category, ErrorCategory::Syntax) << c.name;
        EXPECT_EQ(reports()[0].location.line, 1) << c.name;
        EXPECT_EQ(reports()[0].location.column, c.column) << c.name;
    }
    // The last row stopped at column 2999, so this line comes from an earlier row bounded at 1001;
    // the log outlives ErrorManager::clear().
    EXPECT_TRUE(contains(logText(), "Syntax error at line 1, column 1001 - expression nested too deeply\n"));
}
