#pragma once
// Tokens and the indentation-aware lexer that turns one (import-expanded) source text into them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "support/file_names.h"
#include "support/source_map.h"
#include "lexer/token_text.h"

enum TokenType : int32_t {
    TOKEN_INIT = 0,
    TOKEN_ARROW,
    TOKEN_CONTRACT,
    TOKEN_LIBRARY,
    TOKEN_DEF,
    TOKEN_STRUCT,
    TOKEN_INDENT,
    TOKEN_DEDENT,
    TOKEN_NEWLINE,
    TOKEN_EOF,
    TOKEN_IDENTIFIER,
    TOKEN_NUMBER,
    TOKEN_HEX,
    TOKEN_STRING,
    TOKEN_ADDRESS,
    TOKEN_TYPE,
    TOKEN_IF,
    TOKEN_ELSE,
    TOKEN_RETURN,
    TOKEN_RETURN_VALUE,
    TOKEN_FOR,
    TOKEN_IN,
    TOKEN_ASSIGN,
    TOKEN_LPAREN,
    TOKEN_RPAREN,
    TOKEN_LBRACKET,
    TOKEN_RBRACKET,
    TOKEN_LBRACE,
    TOKEN_RBRACE,
    TOKEN_COMMA,
    TOKEN_COLON,
    TOKEN_PLUS,
    TOKEN_MINUS,
    TOKEN_STAR,
    TOKEN_SLASH,
    TOKEN_EQUAL,
    TOKEN_NOTEQUAL,
    TOKEN_LESS,
    TOKEN_GREATER,
    TOKEN_LESSEQUAL,
    TOKEN_GREATEREQUAL,
    TOKEN_DOT,
};

// Kind names used in syntax-error messages; each translation unit keeps its own copy.
static const std::unordered_map<TokenType, std::string> TokenTypeToString = {
    {TOKEN_INIT, "TOKEN_INIT"},
    {TOKEN_ARROW, "TOKEN_ARROW"},
    {TOKEN_CONTRACT, "TOKEN_CONTRACT"},
    {TOKEN_LIBRARY, "TOKEN_LIBRARY"},
    {TOKEN_DEF, "TOKEN_DEF"},
    {TOKEN_STRUCT, "TOKEN_STRUCT"},
    {TOKEN_INDENT, "TOKEN_INDENT"},
    {TOKEN_DEDENT, "TOKEN_DEDENT"},
    {TOKEN_NEWLINE, "TOKEN_NEWLINE"},
    {TOKEN_EOF, "TOKEN_EOF"},
    {TOKEN_IDENTIFIER, "TOKEN_IDENTIFIER"},
    {TOKEN_NUMBER, "TOKEN_NUMBER"},
    {TOKEN_HEX, "TOKEN_HEX"},
    {TOKEN_STRING, "TOKEN_STRING"},
    {TOKEN_ADDRESS, "TOKEN_ADDRESS"},
    {TOKEN_TYPE, "TOKEN_TYPE"},
    {TOKEN_IF, "TOKEN_IF"},
    {TOKEN_ELSE, "TOKEN_ELSE"},
    {TOKEN_RETURN, "TOKEN_RETURN"},
    {TOKEN_RETURN_VALUE, "TOKEN_RETURN_VALUE"},
    {TOKEN_FOR, "TOKEN_FOR"},
    {TOKEN_IN, "TOKEN_IN"},
    {TOKEN_ASSIGN, "TOKEN_ASSIGN"},
    {TOKEN_LPAREN, "TOKEN_LPAREN"},
    {TOKEN_RPAREN, "TOKEN_RPAREN"},
    {TOKEN_LBRACKET, "TOKEN_LBRACKET"},
    {TOKEN_RBRACKET, "TOKEN_RBRACKET"},
    {TOKEN_LBRACE, "TOKEN_LBRACE"},
    {TOKEN_RBRACE, "TOKEN_RBRACE"},
    {TOKEN_COMMA, "TOKEN_COMMA"},
    {TOKEN_COLON, "TOKEN_COLON"},
    {TOKEN_PLUS, "TOKEN_PLUS"},
    {TOKEN_MINUS, "TOKEN_MINUS"},
    {TOKEN_STAR, "TOKEN_STAR"},
    {TOKEN_SLASH, "TOKEN_SLASH"},
    {TOKEN_EQUAL, "TOKEN_EQUAL"},
    {TOKEN_NOTEQUAL, "TOKEN_NOTEQUAL"},
    {TOKEN_LESS, "TOKEN_LESS"},
    {TOKEN_GREATER, "TOKEN_GREATER"},
    {TOKEN_LESSEQUAL, "TOKEN_LESSEQUAL"},
    {TOKEN_GREATEREQUAL, "TOKEN_GREATEREQUAL"},
    {TOKEN_DOT, "TOKEN_DOT"},
};

// One lexeme or layout event. The lexeme is in display form: NUL, tab, line feed and carriage
// return are stored as a backslash followed by 0, t, n or r. A source holds one token per few
// bytes, so the record is kept to 40 bytes: the lexeme is stored compactly, the tokens of one file
// point at one copy of its name, and what follows from the other fields is computed.
struct Token {
    TokenType type = TOKEN_INIT;
    int32_t line = 0;        // in the import-expanded text, from 1
    int32_t column = 0;      // from 1
    int32_t originLine = 0;  // the line in originFile; 0 when the origin is unknown
    TokenText lexeme;
    const std::string* originFile = nullptr;  // shared by every token of that file; null when unknown

    // The length of the lexeme as stored.
    int32_t length() const;
    // Whether the origin fields are valid.
    bool hasOrigin() const { return originFile != nullptr; }
    // The column in the file of origin: the token's own column, or 0 when the origin is unknown.
    int32_t originColumn() const { return hasOrigin() ? column : 0; }
    // The file of origin, empty when unknown.
    const std::string& originFileName() const;
};


class Lexer {
public:
    // sourceMap is not owned and may be null; it must outlive the lexer. The text is taken over
    // (a caller that no longer needs it moves it in).
    Lexer(std::string source, std::string fileName, const SourceMap* sourceMap);

    // Scans the whole text and hands the token list over; lexical errors are reported and scanning
    // goes on. Called once per lexer.
    std::vector<Token> tokenize();
    // The lines (of the text scanned) where lexical errors were reported, in order.
    const std::vector<int32_t>& errorLines() const { return reportedLines; }

    bool isAtEnd() const;
    char advance();
    char peek() const;
    char peekNext() const;
    void skipWhitespace();
    void skipComment();
    std::string getNextLogicalLine() const;
    TokenType getPreviousTokenType() const;
    bool isInBraceTypeContext() const;
    static bool isBitcoinAddress(std::string_view text);

    static const std::unordered_map<std::string, TokenType> keywords;

private:
    void scanToken();
    void lineBreak();
    void handleIndentation();
    void readAlphaNumeric(char first);
    void readString();
    void addToken(TokenType type);
    void addToken(TokenType type, std::string_view text);
    void pushToken(TokenType type, std::string_view rawText);
    void reportError(const std::string& message, int32_t errorLine, int32_t errorColumn, int32_t length,
                     const std::string& hint);
    // Looks up the origin of the current line in the map, once per line.
    void refreshOrigin();

    std::string source;
    std::string fileName;
    const SourceMap* sourceMap;
    size_t start = 0;
    size_t current = 0;
    int32_t line = 1;
    int32_t column = 1;
    std::vector<Token> tokens;
    std::vector<int32_t> indentStack;
    std::vector<int32_t> reportedLines;

    // The brace-type-list walk back over the tokens, kept up to date as tokens are added so the
    // test costs constant time instead of a scan over the whole line.
    static constexpr size_t kNoBrace = static_cast<size_t>(-1);
    size_t openBraceIndex = kNoBrace;  // last LBRACE with no NEWLINE, RBRACE or COLON after it
    bool returnAfterBrace = false;

    // The origin of line `originOf`.
    int32_t originOf = 0;
    const std::string* originFile = nullptr;
    int32_t originLine = 0;
};
