// Expressions written back in the source's words, as diagnostics quote them: parsed from a line and
// rendered again, operands that are operators themselves between parentheses.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "lexer/frontend_fixture.h"
#include "parser/parser.h"
#include "parser/source_text.h"
#include "parser/tree_text.h"

using frontendtest::lexTokens;

namespace {

// Adds nothing to the shared front-end fixture, so each test here gets that fixture's setup and
// teardown.
class SourceTextTest : public frontendtest::FrontEndTest {};

// Each case is lexed, parsed as one expression and rendered back. An operand that is itself an
// operator is put in parentheses even where the source had none, so "a + b * c" comes back as "a +
// (b * c)". Parentheses the source did write around "a + b" survive, and literals keep their
// spelling, such as "0x0102".
TEST_F(SourceTextTest, ExpressionsReadAsWritten) {
    struct Case {
        const char* source;
        const char* words;
    };
    const Case cases[] = {
        {"a", "a"},
        {"xs[1]", "xs[1]"},
        {"xs[i + 1]", "xs[i + 1]"},
        {"p.x + 1", "p.x + 1"},
        {"ps[2].q.y", "ps[2].q.y"},
        {"(a + b) * c", "(a + b) * c"},
        {"a + b * c", "a + (b * c)"},
        {"-5", "-5"},
        {"-(a - b)", "-(a - b)"},
        {"1000", "1000"},
        {"0x0102", "0x0102"},
        {"\"ab\"", "\"ab\""},
        {"_f(a, 5)", "_f(a, 5)"},
        {"Sha256(n)", "Sha256(n)"},
        {"Min(xs[0], xs[0])", "Min(xs[0], xs[0])"},
        {"x.Slice(0, 2)", "x.Slice(0, 2)"},
        {"self.owner", "self.owner"},
        {"BVM.locktime", "BVM.locktime"},
        {"a == b", "a == b"},
    };
    for (const auto& c : cases) {
        // Labels any failure in this iteration with the source it came from.
        SCOPED_TRACE(c.source);
        // Each source is handed to the lexer as a whole line, ending in a line end.
        Parser parser(lexTokens(std::string(c.source) + "\n"));
        const std::unique_ptr<ExprNode> tree = parser.parseExpression();
        // ASSERT returns from the whole test on a null tree, so the dereference below is never
        // reached with null.
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(source_text::of(*tree), c.words);
    }
}

// Builds brace lists, array literals and operators directly, since some of these shapes come from
// folding rather than from parsing. Entries are joined by ", ", and an empty string literal
// renders as two quotes.
TEST_F(SourceTextTest, ListsAndLiteralsBuiltByHand) {
    std::vector<std::unique_ptr<ExprNode>> entries;
    entries.push_back(std::make_unique<IdentifierNode>("a", 1, 1));
    entries.push_back(std::make_unique<LiteralNode>(kav::BytecodeType::Number, "7", 1, 1));
    const BraceExprNode braces(std::move(entries), 1, 1);
    EXPECT_EQ(source_text::of(braces), "{a, 7}");

    std::vector<std::unique_ptr<ExprNode>> elements;
    elements.push_back(std::make_unique<LiteralNode>(kav::BytecodeType::String, "", 1, 1));
    elements.push_back(std::make_unique<LiteralNode>(kav::BytecodeType::Hex, "0xff", 1, 1));
    const ArrayDefNode array(std::move(elements));
    EXPECT_EQ(source_text::of(array), "[\"\", 0xff]");

    // Negative literals (folding makes them) stand bracketed as operands, so "-" never doubles.
    const auto number = [](const char* text) {
        return std::make_unique<LiteralNode>(kav::BytecodeType::Number, text, 1, 1);
    };
    // An OpNode with a null left operand is unary. Its "-5" operand is bracketed, so the output
    // reads "-(-5)" rather than "--5".
    EXPECT_EQ(source_text::of(OpNode("-", nullptr, number("-5"), 1, 1)), "-(-5)");
    EXPECT_EQ(source_text::of(OpNode("-", number("-5"), number("-1"), 1, 1)), "(-5) - (-1)");
    EXPECT_EQ(source_text::of(OpNode("+", number("5"), number("1"), 1, 1)), "5 + 1");
    // A negative literal on its own is not an operand, so it stays bare.
    EXPECT_EQ(source_text::of(*number("-5")), "-5");
}

}  // namespace
