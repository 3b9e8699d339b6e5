// Token kinds, the lexer's token tables, indentation, errors and long-input safety.

#include "lexer/lexer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lexer/frontend_fixture.h"

using frontendtest::contains;

namespace {

// Empty subclass that gives the lexer tests their own suite name while reusing the shared
// front-end fixture.
class LexerTest : public frontendtest::FrontEndTest {};

// "KIND 'lexeme' line:column", compact enough to read a whole token list in one row.
std::string describe(const Token& t) {
    // TokenTypeToString.at throws for a kind missing from the table, so such a token ends the test
    // with an exception rather than a readable mismatch. The lexeme is printed as stored, and the
    // tables below show it is stored in an escaped form: a line feed appears as a backslash
    // followed by n.
    return TokenTypeToString.at(t.type) + " '" + t.lexeme + "' " + std::to_string(t.line) + ":" +
           std::to_string(t.column);
}

// Returns every token in describe form, including the NEWLINE, DEDENT and EOF tokens the lexer
// adds at the end. The file name is always empty, and the optional map goes to the Lexer as its
// third argument.
std::vector<std::string> lex(const std::string& source, const SourceMap* map = nullptr) {
    Lexer lexer(source, "", map);
    std::vector<std::string> out;
    for (const Token& t : lexer.tokenize()) out.push_back(describe(t));
    return out;
}

// Keeps only the token kinds, for checks where lexemes and positions would hide the sequence under
// test.
std::vector<TokenType> kinds(const std::string& source) {
    Lexer lexer(source, "", nullptr);
    std::vector<TokenType> out;
    for (const Token& t : lexer.tokenize()) out.push_back(t.type);
    return out;
}

}  // namespace

// Walks the values 0 to 41 by casting ints to TokenType, so it holds only while the enumerators
// stay consecutive from zero. Adding a kind means updating the size check, the loop bound and this
// list together.
TEST(TokenNames, EveryKindHasItsEnumeratorNameInValueOrder) {
    const char* names[] = {
        "TOKEN_INIT",      "TOKEN_ARROW",    "TOKEN_CONTRACT", "TOKEN_LIBRARY",      "TOKEN_DEF",
        "TOKEN_STRUCT",    "TOKEN_INDENT",   "TOKEN_DEDENT",   "TOKEN_NEWLINE",      "TOKEN_EOF",
        "TOKEN_IDENTIFIER", "TOKEN_NUMBER",  "TOKEN_HEX",      "TOKEN_STRING",       "TOKEN_ADDRESS",
        "TOKEN_TYPE",      "TOKEN_IF",       "TOKEN_ELSE",     "TOKEN_RETURN",       "TOKEN_RETURN_VALUE",
        "TOKEN_FOR",       "TOKEN_IN",       "TOKEN_ASSIGN",   "TOKEN_LPAREN",       "TOKEN_RPAREN",
        "TOKEN_LBRACKET",  "TOKEN_RBRACKET", "TOKEN_LBRACE",   "TOKEN_RBRACE",       "TOKEN_COMMA",
        "TOKEN_COLON",     "TOKEN_PLUS",     "TOKEN_MINUS",    "TOKEN_STAR",         "TOKEN_SLASH",
        "TOKEN_EQUAL",     "TOKEN_NOTEQUAL", "TOKEN_LESS",     "TOKEN_GREATER",      "TOKEN_LESSEQUAL",
        "TOKEN_GREATEREQUAL", "TOKEN_DOT"};
    // ASSERT rather than EXPECT: with a different size, the loop could ask .at for a value the map
    // lacks and throw instead of failing with a message.
    ASSERT_EQ(TokenTypeToString.size(), 42u);
    for (int value = 0; value < 42; ++value) {
        EXPECT_EQ(TokenTypeToString.at(static_cast<TokenType>(value)), names[value]) << "value " << value;
    }
}

// Each case gives the full token stream. A token that spans lines, such as a string, reports the
// line it closes on and column 1. EOF after a final line feed sits at column 1 of the next line.
TEST_F(LexerTest, TokenTables) {
    struct Case {
        const char* name;
        std::string source;
        // After a colon, a word becomes TOKEN_TYPE unless it is a keyword or a number. After an
        // arrow, a brace list holds types until a Return. In a type position even a malformed word
        // such as 12ab or 0x is a TYPE, where elsewhere it is a lexical error.
        std::vector<std::string> expected;
    };
    // Thirty-four characters starting with '1'. The cases cut it to 33, lengthen it to 35, and
    // swap its last character for '0' or 'l'; only the unchanged form lexes as TOKEN_ADDRESS. With
    // its quotes it takes 36 columns, so the next literal starts at 38.
    const std::string address = "1BvBMSEYstWetqTFn5Au4m4GFg7xJaNVN2";
    // When the input ends without a line feed, the lexer still emits a NEWLINE, and every end
    // token copies the last scanned token's lexeme and position: for "x = 1", NEWLINE and EOF both
    // read '1' at 1:5. Columns count from 1 with a tab as one column. So in the
    // lone-carriage-return comment case the comment ends at column 5 and its carriage return is
    // the NEWLINE at 1:6.
    const Case cases[] = {
        {"assignment with final line feed",
         "x = 1\n",
         {"TOKEN_IDENTIFIER 'x' 1:1", "TOKEN_ASSIGN '=' 1:3", "TOKEN_NUMBER '1' 1:5", "TOKEN_NEWLINE '\\n' 1:6",
          "TOKEN_EOF '\\n' 2:1"}},
        {"no final line feed: the end tokens carry the last token's text",
         "x = 1",
         {"TOKEN_IDENTIFIER 'x' 1:1", "TOKEN_ASSIGN '=' 1:3", "TOKEN_NUMBER '1' 1:5", "TOKEN_NEWLINE '1' 1:5",
          "TOKEN_EOF '1' 1:5"}},
        {"empty source", "", {"TOKEN_EOF '' 1:1"}},
        {"blanks and one comment without a line break", "  # note", {"TOKEN_EOF '  # note' 1:1"}},
        {"comment and a line break", "# note\n", {"TOKEN_NEWLINE '\\n' 1:7", "TOKEN_EOF '\\n' 2:1"}},
        {"carriage return and line feed",
         "a\r\nb\r\n",
         {"TOKEN_IDENTIFIER 'a' 1:1", "TOKEN_NEWLINE '\\r\\n' 1:2", "TOKEN_IDENTIFIER 'b' 2:1",
          "TOKEN_NEWLINE '\\r\\n' 2:2", "TOKEN_EOF '\\r\\n' 3:1"}},
        {"lone carriage return is a line break",
         "a\rb",
         {"TOKEN_IDENTIFIER 'a' 1:1", "TOKEN_NEWLINE '\\r' 1:2", "TOKEN_IDENTIFIER 'b' 2:1", "TOKEN_NEWLINE 'b' 2:1",
          "TOKEN_EOF 'b' 2:1"}},
        {"carriage return before a comment's line feed belongs to the comment",
         "a # c\r\nb\n",
         {"TOKEN_IDENTIFIER 'a' 1:1", "TOKEN_NEWLINE '\\n' 1:7", "TOKEN_IDENTIFIER 'b' 2:1",
          "TOKEN_NEWLINE '\\n' 2:2", "TOKEN_EOF '\\n' 3:1"}},
        {"a lone carriage return ends a comment, so the next line is code",
         "a # c\rb\n",
         {"TOKEN_IDENTIFIER 'a' 1:1", "TOKEN_NEWLINE '\\r' 1:6", "TOKEN_IDENTIFIER 'b' 2:1",
          "TOKEN_NEWLINE '\\n' 2:2", "TOKEN_EOF '\\n' 3:1"}},
        {"each lone carriage return inside a string counts a line, a carriage return and line feed one",
         "s = \"a\rb\r\nc\\\rd\"\ne\n",
         {"TOKEN_IDENTIFIER 's' 1:1", "TOKEN_ASSIGN '=' 1:3", "TOKEN_STRING 'a\\rb\\r\\nc\\\\rd' 4:1",
          "TOKEN_NEWLINE '\\n' 4:3", "TOKEN_IDENTIFIER 'e' 5:1", "TOKEN_NEWLINE '\\n' 5:2", "TOKEN_EOF '\\n' 6:1"}},
        {"block opened and closed",
         "if x:\n    y\nz\n",
         {"TOKEN_IF 'if' 1:1", "TOKEN_IDENTIFIER 'x' 1:4", "TOKEN_COLON ':' 1:5", "TOKEN_NEWLINE '\\n' 1:6",
          "TOKEN_INDENT '\\n    ' 2:1", "TOKEN_IDENTIFIER 'y' 2:5", "TOKEN_NEWLINE '\\n' 2:6", "TOKEN_DEDENT '\\n' 3:1",
          "TOKEN_IDENTIFIER 'z' 3:1", "TOKEN_NEWLINE '\\n' 3:2", "TOKEN_EOF '\\n' 4:1"}},
        {"two levels still open at the end of a file without final line feed",
         "a:\n  b:\n    c",
         {"TOKEN_IDENTIFIER 'a' 1:1", "TOKEN_COLON ':' 1:2", "TOKEN_NEWLINE '\\n' 1:3", "TOKEN_INDENT '\\n  ' 2:1",
          "TOKEN_IDENTIFIER 'b' 2:3", "TOKEN_COLON ':' 2:4", "TOKEN_NEWLINE '\\n' 2:5", "TOKEN_INDENT '\\n    ' 3:1",
          "TOKEN_IDENTIFIER 'c' 3:5", "TOKEN_NEWLINE 'c' 3:5", "TOKEN_DEDENT 'c' 3:5", "TOKEN_DEDENT 'c' 3:5",
          "TOKEN_EOF 'c' 3:5"}},
        {"blank and comment-only lines inside a block give no indentation token",
         "a\n    b\n\n  # note\n        \n    c\n",
         {"TOKEN_IDENTIFIER 'a' 1:1", "TOKEN_NEWLINE '\\n' 1:2", "TOKEN_INDENT '\\n    ' 2:1",
          "TOKEN_IDENTIFIER 'b' 2:5", "TOKEN_NEWLINE '\\n' 2:6", "TOKEN_NEWLINE '\\n' 3:1",
          "TOKEN_NEWLINE '\\n' 4:9", "TOKEN_NEWLINE '\\n' 5:9", "TOKEN_IDENTIFIER 'c' 6:5", "TOKEN_NEWLINE '\\n' 6:6",
          "TOKEN_DEDENT '\\n' 7:1", "TOKEN_EOF '\\n' 7:1"}},
        {"a tab counts as one column",
         "a\n\tb\n",
         {"TOKEN_IDENTIFIER 'a' 1:1", "TOKEN_NEWLINE '\\n' 1:2", "TOKEN_INDENT '\\n\\t' 2:1",
          "TOKEN_IDENTIFIER 'b' 2:2", "TOKEN_NEWLINE '\\n' 2:3", "TOKEN_DEDENT '\\n' 3:1", "TOKEN_EOF '\\n' 3:1"}},
        {"leading blanks of the first line are not indentation",
         "   a\n",
         {"TOKEN_IDENTIFIER 'a' 1:4", "TOKEN_NEWLINE '\\n' 1:5", "TOKEN_EOF '\\n' 2:1"}},
        {"type words after a colon, keywords and numbers win",
         "x: int\ny: if\nz: 5\n",
         {"TOKEN_IDENTIFIER 'x' 1:1", "TOKEN_COLON ':' 1:2", "TOKEN_TYPE 'int' 1:4", "TOKEN_NEWLINE '\\n' 1:7",
          "TOKEN_IDENTIFIER 'y' 2:1", "TOKEN_COLON ':' 2:2", "TOKEN_IF 'if' 2:4", "TOKEN_NEWLINE '\\n' 2:6",
          "TOKEN_IDENTIFIER 'z' 3:1", "TOKEN_COLON ':' 3:2", "TOKEN_NUMBER '5' 3:4", "TOKEN_NEWLINE '\\n' 3:5",
          "TOKEN_EOF '\\n' 4:1"}},
        {"brace type list after an arrow",
         "-> {int, hex}",
         {"TOKEN_ARROW '->' 1:1", "TOKEN_LBRACE '{' 1:4", "TOKEN_TYPE 'int' 1:5", "TOKEN_COMMA ',' 1:8",
          "TOKEN_TYPE 'hex' 1:10", "TOKEN_RBRACE '}' 1:13", "TOKEN_NEWLINE '}' 1:13", "TOKEN_EOF '}' 1:13"}},
        {"a Return inside the brace list ends the type context",
         "-> {a, Return, b}",
         {"TOKEN_ARROW '->' 1:1", "TOKEN_LBRACE '{' 1:4", "TOKEN_TYPE 'a' 1:5", "TOKEN_COMMA ',' 1:6",
          "TOKEN_RETURN 'Return' 1:8", "TOKEN_COMMA ',' 1:14", "TOKEN_IDENTIFIER 'b' 1:16", "TOKEN_RBRACE '}' 1:17",
          "TOKEN_NEWLINE '}' 1:17", "TOKEN_EOF '}' 1:17"}},
        {"a brace list that does not follow an arrow holds names",
         "{a, b} = f()",
         {"TOKEN_LBRACE '{' 1:1", "TOKEN_IDENTIFIER 'a' 1:2", "TOKEN_COMMA ',' 1:3", "TOKEN_IDENTIFIER 'b' 1:5",
          "TOKEN_RBRACE '}' 1:6", "TOKEN_ASSIGN '=' 1:8", "TOKEN_IDENTIFIER 'f' 1:10", "TOKEN_LPAREN '(' 1:11",
          "TOKEN_RPAREN ')' 1:12", "TOKEN_NEWLINE ')' 1:12", "TOKEN_EOF ')' 1:12"}},
        {"hex<20> after a colon",
         "h: hex<20>",
         {"TOKEN_IDENTIFIER 'h' 1:1", "TOKEN_COLON ':' 1:2", "TOKEN_TYPE 'hex' 1:4", "TOKEN_LESS '<' 1:7",
          "TOKEN_NUMBER '20' 1:8", "TOKEN_GREATER '>' 1:10", "TOKEN_NEWLINE '>' 1:10", "TOKEN_EOF '>' 1:10"}},
        {"hex literals keep prefix and letter case, odd digit counts allowed",
         "0x1f 0XAbC 007",
         {"TOKEN_HEX '0x1f' 1:1", "TOKEN_HEX '0XAbC' 1:6", "TOKEN_NUMBER '007' 1:12", "TOKEN_NEWLINE '007' 1:12",
          "TOKEN_EOF '007' 1:12"}},
        {"words that are not identifiers become type words in a type position",
         "a: 12ab\nb: 0x\n",
         {"TOKEN_IDENTIFIER 'a' 1:1", "TOKEN_COLON ':' 1:2", "TOKEN_TYPE '12ab' 1:4", "TOKEN_NEWLINE '\\n' 1:8",
          "TOKEN_IDENTIFIER 'b' 2:1", "TOKEN_COLON ':' 2:2", "TOKEN_TYPE '0x' 2:4", "TOKEN_NEWLINE '\\n' 2:6",
          "TOKEN_EOF '\\n' 3:1"}},
        {"keywords are case-sensitive",
         "If DEF Return return",
         {"TOKEN_IDENTIFIER 'If' 1:1", "TOKEN_IDENTIFIER 'DEF' 1:4", "TOKEN_RETURN 'Return' 1:8",
          "TOKEN_RETURN_VALUE 'return' 1:15", "TOKEN_NEWLINE 'return' 1:15", "TOKEN_EOF 'return' 1:15"}},
        {"every operator",
         "->-<<=>>== ==!=()[]{},:.+*/",
         {"TOKEN_ARROW '->' 1:1",        "TOKEN_MINUS '-' 1:3",    "TOKEN_LESS '<' 1:4",
          "TOKEN_LESSEQUAL '<=' 1:5",    "TOKEN_GREATER '>' 1:7",  "TOKEN_GREATEREQUAL '>=' 1:8",
          "TOKEN_ASSIGN '=' 1:10",       "TOKEN_EQUAL '==' 1:12",  "TOKEN_NOTEQUAL '!=' 1:14",
          "TOKEN_LPAREN '(' 1:16",       "TOKEN_RPAREN ')' 1:17",  "TOKEN_LBRACKET '[' 1:18",
          "TOKEN_RBRACKET ']' 1:19",     "TOKEN_LBRACE '{' 1:20",  "TOKEN_RBRACE '}' 1:21",
          "TOKEN_COMMA ',' 1:22",        "TOKEN_COLON ':' 1:23",   "TOKEN_DOT '.' 1:24",
          "TOKEN_PLUS '+' 1:25",         "TOKEN_STAR '*' 1:26",    "TOKEN_SLASH '/' 1:27",
          "TOKEN_NEWLINE '/' 1:27",      "TOKEN_EOF '/' 1:27"}},
        {"string literals: raw content, display form, a # inside, empty",
         "s = \"a\tb # c\\\"d\" \"\"",
         {"TOKEN_IDENTIFIER 's' 1:1", "TOKEN_ASSIGN '=' 1:3", "TOKEN_STRING 'a\\tb # c\\\"d' 1:5",
          "TOKEN_STRING '' 1:18", "TOKEN_NEWLINE '\"\"' 1:18", "TOKEN_EOF '\"\"' 1:18"}},
        {"a string over two lines takes the closing line and column 1",
         "\"a\nbc\" x",
         {"TOKEN_STRING 'a\\nbc' 2:1", "TOKEN_IDENTIFIER 'x' 2:5", "TOKEN_NEWLINE 'x' 2:5", "TOKEN_EOF 'x' 2:5"}},
        {"address literals: 34 Base58 characters beginning with 1",
         "\"" + address + "\" \"" + address.substr(0, 33) + "\" \"" + address + "1\" \"" + address.substr(0, 33) +
             "0\" \"" + address.substr(0, 33) + "l\"",
         {"TOKEN_ADDRESS '" + address + "' 1:1", "TOKEN_STRING '" + address.substr(0, 33) + "' 1:38",
          "TOKEN_STRING '" + address + "1' 1:74", "TOKEN_STRING '" + address.substr(0, 33) + "0' 1:112",
          "TOKEN_STRING '" + address.substr(0, 33) + "l' 1:149",
          "TOKEN_NEWLINE '\"" + address.substr(0, 33) + "l\"' 1:149",
          "TOKEN_EOF '\"" + address.substr(0, 33) + "l\"' 1:149"}},
    };
    // Whole vectors are compared, so a failure prints both token lists tagged with the case name.
    for (const Case& c : cases) {
        EXPECT_EQ(lex(c.source), c.expected) << c.name;
    }
    // Checked once after all cases. None is meant to report anything, and a stray report from any
    // case fails here without naming that case.
    EXPECT_TRUE(reports().empty());
}

TEST_F(LexerTest, LengthIsTheDisplayFormLength) {
    // The source holds a real tab character between the quotes.
    Lexer lexer("\"a\tb\"", "", nullptr);
    const auto tokens = lexer.tokenize();
    ASSERT_EQ(tokens[0].type, TOKEN_STRING);
    // The lexeme keeps the escaped display form: the tab becomes a backslash followed by t.
    EXPECT_EQ(tokens[0].lexeme, "a\\tb");
    // length() follows the stored form and gives 4, not the five characters that include the
    // quotes.
    EXPECT_EQ(tokens[0].length(), 4);  // three characters between the quotes
}

// Indentation widths work as a stack. A narrower line pops levels, one DEDENT each, until it meets
// a width that is equal or smaller. When that width is not equal, the lexer reports once and does
// not push the new width. That is why the next line of the same width opens a new level.
TEST_F(LexerTest, DedentIndentationCases) {
    // Levels 4 and 8 open, then width 6: one DEDENT, the error, and a later width-6 line opens a level.
    EXPECT_EQ(kinds("a\n    b\n        c\n      d\n      e\n"),
              (std::vector<TokenType>{TOKEN_IDENTIFIER, TOKEN_NEWLINE, TOKEN_INDENT, TOKEN_IDENTIFIER, TOKEN_NEWLINE,
                                      TOKEN_INDENT, TOKEN_IDENTIFIER, TOKEN_NEWLINE, TOKEN_DEDENT, TOKEN_IDENTIFIER,
                                      TOKEN_NEWLINE, TOKEN_INDENT, TOKEN_IDENTIFIER, TOKEN_NEWLINE, TOKEN_DEDENT,
                                      TOKEN_DEDENT, TOKEN_EOF}));
    // Exactly one report even though two lines have width 6: the second one opens a level instead
    // of failing again.
    ASSERT_EQ(reports().size(), 1u);
    const ErrorInfo& e = reports()[0];
    EXPECT_EQ(e.category, ErrorCategory::Lexical);
    EXPECT_EQ(e.severity, ErrorSeverity::Error);
    // The message says "spaces" whatever the blanks were; the second case below counts a tab plus
    // a space as 2.
    EXPECT_EQ(e.message, "inconsistent dedent level. Expected indentation to match a previous level, got 6 spaces");
    EXPECT_EQ(e.suggestion, "Check your indentation levels and ensure they match previous indentation");
    EXPECT_EQ(e.location.file, "");
    EXPECT_EQ(e.location.line, 4);
    EXPECT_EQ(e.location.column, 7);
    EXPECT_EQ(e.location.length, 1);
    EXPECT_TRUE(contains(logText(), "[ERROR] [lexer.cpp:")) << logText();
    EXPECT_TRUE(contains(logText(),
                         "Lexical error at :4:7 - inconsistent dedent level. Expected indentation to match a previous "
                         "level, got 6 spaces\n"));

    // Closing every level to a width that is not 0 is inconsistent too; tabs count as one unit.
    ErrorManager::getInstance().clear();
    // Widths 0 and 4 are open. The width-2 line (tab plus space) pops 4 with one DEDENT, does not
    // match 0 and reports. The next width-2 line then opens a level, closed by the single DEDENT
    // before EOF.
    EXPECT_EQ(kinds("a\n    b\n\t c\n\t d\n"),
              (std::vector<TokenType>{TOKEN_IDENTIFIER, TOKEN_NEWLINE, TOKEN_INDENT, TOKEN_IDENTIFIER, TOKEN_NEWLINE,
                                      TOKEN_DEDENT, TOKEN_IDENTIFIER, TOKEN_NEWLINE, TOKEN_INDENT, TOKEN_IDENTIFIER,
                                      TOKEN_NEWLINE, TOKEN_DEDENT, TOKEN_EOF}));
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].message,
              "inconsistent dedent level. Expected indentation to match a previous level, got 2 spaces");
    EXPECT_EQ(reports()[0].location.line, 3);
    EXPECT_EQ(reports()[0].location.column, 3);
}

// A bad character or word is reported once and dropped from the stream, and lexing resumes right
// after it. Later tokens keep their true columns: in "0xZZ y", y stays at 1:6.
TEST_F(LexerTest, LexicalErrorsAreReportedAndScanningGoesOn) {
    const std::string asciiHint =
        "Identifiers must start with a letter or underscore, followed by letters, digits, or underscores";
    struct Case {
        const char* name;
        std::string source;
        std::vector<std::string> tokens;  // what survives
        std::string message;
        std::string hint;
        // The reported place is the start of the bad word with its whole length. For an
        // unterminated string it is the opening quote with length 1.
        int line, column, length;
    };
    // Columns and lengths count bytes: café is five bytes, so its report has length 5 and '=' sits
    // at column 7. A dropped word or an unterminated string still lends its raw text, opening
    // quote included, to the end tokens. A string ending in a backslash at the end of input leaves
    // only EOF, with no NEWLINE.
    const Case cases[] = {
        {"lone exclamation mark", "a ! b",
         {"TOKEN_IDENTIFIER 'a' 1:1", "TOKEN_IDENTIFIER 'b' 1:5", "TOKEN_NEWLINE 'b' 1:5", "TOKEN_EOF 'b' 1:5"},
         "unexpected character '!'", "Use the Not(...) built-in for logical negation, or use '!=' for inequality", 1,
         3, 1},
        {"0x alone", "x 0x", {"TOKEN_IDENTIFIER 'x' 1:1", "TOKEN_NEWLINE '0x' 1:3", "TOKEN_EOF '0x' 1:3"},
         "invalid identifier '0x'", asciiHint, 1, 3, 2},
        {"0x with no hex digit", "0xZZ y",
         {"TOKEN_IDENTIFIER 'y' 1:6", "TOKEN_NEWLINE 'y' 1:6", "TOKEN_EOF 'y' 1:6"}, "invalid identifier '0xZZ'",
         asciiHint, 1, 1, 4},
        {"digits then letters", "\n  12ab",
         {"TOKEN_NEWLINE '\\n' 1:1", "TOKEN_INDENT '\\n  ' 2:1", "TOKEN_NEWLINE '12ab' 2:3",
          "TOKEN_DEDENT '12ab' 2:3", "TOKEN_EOF '12ab' 2:3"},
         "invalid identifier '12ab'", asciiHint, 2, 3, 4},
        {"non-ASCII letters", "caf\xc3\xa9 = 1",
         {"TOKEN_ASSIGN '=' 1:7", "TOKEN_NUMBER '1' 1:9", "TOKEN_NEWLINE '1' 1:9", "TOKEN_EOF '1' 1:9"},
         "invalid identifier 'caf\xc3\xa9'",
         "Identifiers cannot contain non-ASCII characters. Use ASCII letters, digits, and underscores only", 1, 1, 5},
        {"unterminated string on its own line", "s = \"abc",
         {"TOKEN_IDENTIFIER 's' 1:1", "TOKEN_ASSIGN '=' 1:3", "TOKEN_NEWLINE '\"abc' 1:5", "TOKEN_EOF '\"abc' 1:5"},
         "unterminated string literal", "Add closing quote (\") to terminate the string", 1, 5, 1},
        {"unterminated string over two lines", "s = \"ab\ncd",
         {"TOKEN_IDENTIFIER 's' 1:1", "TOKEN_ASSIGN '=' 1:3", "TOKEN_NEWLINE '\"ab\\ncd' 2:1",
          "TOKEN_EOF '\"ab\\ncd' 2:1"},
         "unterminated string literal", "Add closing quote (\") to terminate the string", 1, 5, 1},
        {"string ending in a backslash at the end of input", "\"ab\\", {"TOKEN_EOF '\"ab\\' 1:1"},
         "unterminated string literal", "Add closing quote (\") to terminate the string", 1, 1, 1},
    };
    for (const Case& c : cases) {
        // ErrorManager is a process-wide singleton; clearing it keeps earlier cases' reports out
        // of this case's count.
        ErrorManager::getInstance().clear();
        EXPECT_EQ(lex(c.source), c.tokens) << c.name;
        // ASSERT inside the loop stops the remaining cases too, because reports()[0] below needs
        // at least one entry.
        ASSERT_EQ(reports().size(), 1u) << c.name;
        const ErrorInfo& e = reports()[0];
        EXPECT_EQ(e.category, ErrorCategory::Lexical) << c.name;
        EXPECT_EQ(e.severity, ErrorSeverity::Error) << c.name;
        EXPECT_EQ(e.message, c.message) << c.name;
        EXPECT_EQ(e.suggestion, c.hint) << c.name;
        EXPECT_EQ(e.location.file, "") << c.name;
        EXPECT_EQ(e.location.line, c.line) << c.name;
        EXPECT_EQ(e.location.column, c.column) << c.name;
        EXPECT_EQ(e.location.length, c.length) << c.name;
    }
}

// Each '&' is its own one-character invalid word. So "&&" gives two reports, at columns 3 and 4,
// rather than one report of length 2.
TEST_F(LexerTest, EachUnlistedPunctuationCharacterIsItsOwnInvalidWord) {
    EXPECT_EQ(kinds("a && b"), (std::vector<TokenType>{TOKEN_IDENTIFIER, TOKEN_IDENTIFIER, TOKEN_NEWLINE, TOKEN_EOF}));
    ASSERT_EQ(reports().size(), 2u);
    EXPECT_EQ(reports()[0].message, "invalid identifier '&'");
    EXPECT_EQ(reports()[0].location.column, 3);
    EXPECT_EQ(reports()[1].message, "invalid identifier '&'");
    EXPECT_EQ(reports()[1].location.column, 4);
    EXPECT_TRUE(contains(logText(), "Lexical error at :1:3 - invalid identifier '&'\n"));
    EXPECT_TRUE(contains(logText(), "Lexical error at :1:4 - invalid identifier '&'\n"));
}

// The file name given to the Lexer goes into each report's location and into the log line, before
// the line and column.
TEST_F(LexerTest, ReportsCarryTheFileNameWhenGivenOne) {
    Lexer lexer("a ! b\n", "lib.ct", nullptr);
    lexer.tokenize();
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].location.file, "lib.ct");
    EXPECT_TRUE(contains(logText(), "Lexical error at lib.ct:1:3 - unexpected character '!'\n"));
}

TEST_F(LexerTest, PrintedLexicalErrorIsExact) {
    // The bytes the diagnostics print for a lexical error (colours and excerpts off).
    Lexer lexer("x = a ! b\n", "", nullptr);
    lexer.tokenize();
    // Exact standard error: the message, a note carrying the suggestion, then a blank line, with
    // nothing before "error:" here.
    EXPECT_EQ(stderrText(),
              "error: unexpected character '!'\n"
              "note: Use the Not(...) built-in for logical negation, or use '!=' for inequality\n"
              "\n");
}

TEST_F(LexerTest, TokensFromAnImportedFileCarryThatFileAndLine) {
    // The map has one entry per line of the expanded text, entry i for line i+1, each giving the
    // file and line that text came from. The third field is set only on the two marker lines,
    // which name no file.
    SourceMap map;
    map.entries = {{"main.ct", 1, false},   {"", 0, true},           {"/abs/lib.ct", 1, false},
                   {"/abs/lib.ct", 2, false}, {"", 0, true},         {"main.ct", 3, false}};
    const std::string text =
        "a\n"
        "# --- begin import lib (/abs/lib.ct) ---\n"
        "b\n"
        "  c\n"
        "# --- end import lib ---\n"
        "d\n"
        "e\n";  // line 7 lies beyond the map
    Lexer lexer(text, "", &map);
    struct Expect {
        std::string lexeme;
        bool has;
        std::string file;
        int line, column;
    };
    const Expect expected[] = {{"a", true, "main.ct", 1, 1},     {"b", true, "/abs/lib.ct", 1, 1},
                               {"c", true, "/abs/lib.ct", 2, 3}, {"d", true, "main.ct", 3, 1},
                               {"e", false, "", 0, 0}};
    // Only identifiers are kept, one per source line, so the INDENT and DEDENT around c do not
    // shift the indices compared below.
    std::vector<Token> words;
    for (const Token& t : lexer.tokenize()) {
        if (t.type == TOKEN_IDENTIFIER) words.push_back(t);
    }
    ASSERT_EQ(words.size(), 5u);
    for (size_t i = 0; i < words.size(); ++i) {
        const Token& t = words[i];
        EXPECT_EQ(t.lexeme, expected[i].lexeme);
        EXPECT_EQ(t.hasOrigin(), expected[i].has) << t.lexeme;
        EXPECT_EQ(t.originFileName(), expected[i].file) << t.lexeme;
        EXPECT_EQ(t.originLine, expected[i].line) << t.lexeme;
        // c reports column 3, which is its place on its line in both the expanded and the imported
        // text.
        EXPECT_EQ(t.originColumn(), expected[i].column) << t.lexeme;
    }
    // The tokens of one file share one copy of its name, across the import in between.
    EXPECT_EQ(words[0].originFile, words[3].originFile);
    // originFile is a pointer, so these equalities test identity: tokens from the same file point
    // at one shared name.
    EXPECT_EQ(words[1].originFile, words[2].originFile);
    // A token without an origin holds a null pointer, not a pointer to an empty name.
    EXPECT_EQ(words[4].originFile, nullptr);
}

TEST_F(LexerTest, LongInputsLexWithoutCrashing) {
    // A 1 MB comment line between two statements.
    const std::string comment = "# " + std::string(1 << 20, 'c');
    // The whole 1 MB comment line yields only the second NEWLINE, between the lines of a and b.
    EXPECT_EQ(kinds("a\n" + comment + "\nb\n"),
              (std::vector<TokenType>{TOKEN_IDENTIFIER, TOKEN_NEWLINE, TOKEN_NEWLINE, TOKEN_IDENTIFIER, TOKEN_NEWLINE,
                                      TOKEN_EOF}));

    // A 200 000-character identifier is one token.
    const std::string name = "_" + std::string(199999, 'a');
    Lexer lexer(name + " = 1\n", "", nullptr);
    const auto tokens = lexer.tokenize();
    // Expected tokens: IDENTIFIER, ASSIGN, NUMBER, NEWLINE and EOF.
    ASSERT_EQ(tokens.size(), 5u);
    EXPECT_EQ(tokens[0].type, TOKEN_IDENTIFIER);
    EXPECT_EQ(tokens[0].lexeme.size(), 200000u);
    // Column 200002: 200000 name characters, a blank at 200001, then '='.
    EXPECT_EQ(tokens[1].column, 200002);

    // So is a 200 000-character invalid word, reported once.
    Lexer bad(std::string(200000, '9') + "z", "", nullptr);
    bad.tokenize();
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].location.length, 200001);

    // A long string that ends in a backslash at the end of input.
    ErrorManager::getInstance().clear();
    Lexer open("\"" + std::string(300000, 'q') + "\\", "", nullptr);
    // As in the short table case, a string ending in a backslash leaves only the EOF token, and
    // the report points at the opening quote in column 1.
    EXPECT_EQ(open.tokenize().size(), 1u);
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].message, "unterminated string literal");
    EXPECT_EQ(reports()[0].location.column, 1);

    // Deep indentation: each line one blank deeper, all closed at the end.
    std::string deep;
    for (int i = 0; i < 3000; ++i) deep += std::string(static_cast<size_t>(i), ' ') + "x\n";
    const auto deepKinds = kinds(deep);
    EXPECT_EQ(std::count(deepKinds.begin(), deepKinds.end(), TOKEN_INDENT), 2999);
    EXPECT_EQ(std::count(deepKinds.begin(), deepKinds.end(), TOKEN_DEDENT), 2999);
}

TEST_F(LexerTest, ClosingTokensAfterAHugeFinalTokenStayBounded) {
    // Thousands of open levels closed at the end of input after a 2 MB final word without a
    // line break: each closing token repeats the start of that word, not all of it.
    std::string source;
    for (int i = 0; i < 3000; ++i) source += std::string(static_cast<size_t>(i), ' ') + "x\n";
    // The 3000 blanks open one more level, making 3000 in all. The final word starts with an
    // underscore, so it lexes as one identifier of (2 << 20) + 1 = 2097153 characters.
    source += std::string(3000, ' ') + "_" + std::string(2 << 20, 'w');
    Lexer lexer(source, "", nullptr);
    const auto tokens = lexer.tokenize();
    // Walks back from the end past the closing tokens, leaving word as the index just after the
    // last identifier.
    size_t word = tokens.size();
    while (word > 0 && tokens[word - 1].type != TOKEN_IDENTIFIER) --word;
    ASSERT_GT(word, 0u);
    const Token& last = tokens[word - 1];
    EXPECT_EQ(last.lexeme.size(), (2u << 20) + 1);
    // NEWLINE, one DEDENT per open level (3000) and EOF
    ASSERT_EQ(tokens.size() - word, 3002u);
    for (size_t i = word; i < tokens.size(); ++i) {
        // Each closing lexeme is the word's first 1024 characters. The 3002 copies therefore take
        // about 3 MB in all rather than over 6 GB.
        EXPECT_EQ(tokens[i].lexeme, last.lexeme.substr(0, 1024));
        EXPECT_EQ(tokens[i].column, 3001) << "closing tokens keep the column where the last scan began";
    }
    EXPECT_EQ(tokens.back().type, TOKEN_EOF);

    // A short final token is repeated whole.
    Lexer small("a\n    bcd", "", nullptr);
    const auto few = small.tokenize();
    EXPECT_EQ(few.back().lexeme, "bcd");
}
