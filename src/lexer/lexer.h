#pragma once
// Tokens and the indentation-aware lexer that turns one (import-expanded) source text into them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "lexer/source_map.h"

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
// return are stored as a backslash followed by 0, t, n or r.
struct Token {
    TokenType type = TOKEN_INIT;
    std::string lexeme;
    int32_t length = 0;
    int32_t line = 0;    // in the import-expanded text, from 1
    int32_t column = 0;  // from 1
    std::string originFile;
    int32_t originLine = 0;
    int32_t originColumn = 0;
    bool hasOrigin = false;
};

class Lexer {
public:
    // sourceMap is not owned and may be null; it must outlive the lexer.
    Lexer(const std::string& source, const std::string& fileName, const SourceMap* sourceMap);

    // Scans the whole text once; lexical errors are reported and scanning goes on.
    std::vector<Token> tokenize();

    bool isAtEnd() const;
    char advance();
    char peek() const;
    char peekNext() const;
    void skipWhitespace();
    void skipComment();
    std::string getNextLogicalLine() const;
    TokenType getPreviousTokenType() const;
    bool isInBraceTypeContext() const;
    static bool isBitcoinAddress(const std::string& text);

    static const std::unordered_map<std::string, TokenType> keywords;

private:
    void scanToken();
    void lineBreak();
    void handleIndentation();
    void readAlphaNumeric(char first);
    void readString();
    void addToken(TokenType type);
    void addToken(TokenType type, const std::string& text);
    void pushToken(TokenType type, const std::string& rawText);
    void reportError(const std::string& message, int32_t errorLine, int32_t errorColumn, int32_t length,
                     const std::string& hint);

    std::string source;
    std::string fileName;
    const SourceMap* sourceMap;
    size_t start = 0;
    size_t current = 0;
    int32_t line = 1;
    int32_t column = 1;
    std::vector<Token> tokens;
    std::vector<int32_t> indentStack;

    // The brace-type-list walk back over the tokens, kept up to date as tokens are added so the
    // test costs constant time instead of a scan over the whole line.
    static constexpr size_t kNoBrace = static_cast<size_t>(-1);
    size_t openBraceIndex = kNoBrace;  // last LBRACE with no NEWLINE, RBRACE or COLON after it
    bool returnAfterBrace = false;
};
