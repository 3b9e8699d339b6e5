#include "lexer/lexer.h"

#include <algorithm>

#include "diagnostics/error_manager.h"
#include "diagnostics/logger.h"
#include "support/line_breaks.h"

const std::unordered_map<std::string, TokenType> Lexer::keywords = {
    {"def", TOKEN_DEF},       {"Struct", TOKEN_STRUCT}, {"Contract", TOKEN_CONTRACT}, {"Library", TOKEN_LIBRARY},
    {"if", TOKEN_IF},         {"else", TOKEN_ELSE},     {"Return", TOKEN_RETURN},     {"return", TOKEN_RETURN_VALUE},
    {"for", TOKEN_FOR},       {"in", TOKEN_IN},
};

namespace {

bool isAsciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isAsciiAlpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isHexDigit(unsigned char c) { return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Word boundaries: white space, or printable ASCII punctuation other than "_".
bool endsWord(unsigned char c) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r') return true;
    if (c < 0x21 || c > 0x7e || c == '_') return false;
    return !isAsciiDigit(c) && !isAsciiAlpha(c);
}

// [_a-zA-Z][_a-zA-Z0-9]*, whole text.
bool isIdentifier(const std::string& word) {
    if (word.empty()) return false;
    const auto first = static_cast<unsigned char>(word[0]);
    if (first != '_' && !isAsciiAlpha(first)) return false;
    return std::all_of(word.begin() + 1, word.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c == '_' || isAsciiAlpha(c) || isAsciiDigit(c);
    });
}

// Bytes outside ASCII written as \xNN, so that a message never carries a byte that is not text.
std::string escapeNonAscii(const std::string& word) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (char ch : word) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            out += "\\x";
            out += digits[c >> 4];
            out += digits[c & 0xf];
        }
    }
    return out;
}

bool isBase58(unsigned char c) {
    if (isAsciiDigit(c)) return c != '0';
    if (c >= 'A' && c <= 'Z') return c != 'I' && c != 'O';
    if (c >= 'a' && c <= 'z') return c != 'l';
    return false;
}

// NUL, tab, line feed and carriage return written as a backslash and 0, t, n or r.
TokenText displayForm(std::string_view raw) {
    const auto special = [](char c) { return c == '\0' || c == '\t' || c == '\n' || c == '\r'; };
    if (std::none_of(raw.begin(), raw.end(), special)) return TokenText(raw);
    std::string out;
    out.reserve(raw.size() + 2);
    for (char c : raw) {
        switch (c) {
            case '\0': out += "\\0"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out += c; break;
        }
    }
    return TokenText(out);
}

// An upper bound of the tokens of a text, from one quick scan: a word or a number is a run of word
// characters, every other token takes at least one character that is neither a blank nor a word
// character, and a line break makes its own token plus at most one indent and one dedent (there are
// never more dedents than indents). A few more for the tokens that close the text.
size_t tokenBound(std::string_view text) {
    size_t bound = 8;
    bool inWord = false;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == ' ' || c == '\t') {
            inWord = false;
        } else if (!endsWord(c)) {
            if (!inWord) ++bound;
            inWord = true;
        } else {
            inWord = false;
            bound += c == '\n' || c == '\r' ? 3 : 1;
        }
    }
    return bound;
}

int32_t clampToInt32(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

}  // namespace

int32_t Token::length() const { return clampToInt32(int64_t(lexeme.size())); }

const std::string& Token::originFileName() const {
    static const std::string none;
    return originFile ? *originFile : none;
}

Lexer::Lexer(std::string src, std::string name, const SourceMap* map)
    : source(std::move(src)), fileName(std::move(name)), sourceMap(map) {
    if (!fileName.empty()) ErrorManager::getInstance().setSourceContent(fileName, source);
}

std::vector<Token> Lexer::tokenize() {
    // One allocation up front instead of a series of copies as the list grows: each copy would
    // touch the whole list again. Capacity that is never written costs no memory.
    tokens.reserve(tokenBound(source));
    while (!isAtEnd()) {
        start = current;
        scanToken();
    }
    // The closing tokens repeat the text of the last scan. One closing token per open
    // indentation level would copy a huge final token thousands of times, so the copies
    // are capped; every realistic final token fits whole.
    constexpr size_t kClosingTextLimit = 1024;
    const std::string_view closingText =
        std::string_view(source).substr(start, std::min(current - start, kClosingTextLimit));
    if (!tokens.empty() && tokens.back().type != TOKEN_NEWLINE) addToken(TOKEN_NEWLINE, closingText);
    while (!indentStack.empty()) {
        indentStack.pop_back();
        addToken(TOKEN_DEDENT, closingText);
    }
    addToken(TOKEN_EOF, closingText);
    return std::move(tokens);
}

bool Lexer::isAtEnd() const { return current >= source.size(); }

char Lexer::advance() {
    ++column;
    return source[current++];
}

char Lexer::peek() const { return isAtEnd() ? '\0' : source[current]; }

char Lexer::peekNext() const { return current + 1 >= source.size() ? '\0' : source[current + 1]; }

void Lexer::skipWhitespace() {
    while (!isAtEnd()) {
        const char c = peek();
        if (c == ' ' || c == '\t') {
            advance();
        } else if (c == '#') {
            skipComment();
        } else {
            return;
        }
    }
}

// A comment runs up to its line feed (a carriage return right before it stays in the comment), or
// up to a lone carriage return, which ends a line too: a comment never hides the next line.
void Lexer::skipComment() {
    while (!isAtEnd() && peek() != '\n' && !(peek() == '\r' && line_breaks::lengthAt(source, current) == 1)) {
        advance();
    }
}

std::string Lexer::getNextLogicalLine() const {
    size_t from = current;
    while (from < source.size() && (source[from] == ' ' || source[from] == '\t')) ++from;
    size_t to = from;
    while (to < source.size() && source[to] != '\r' && source[to] != '\n') ++to;
    return source.substr(from, to - from);
}

TokenType Lexer::getPreviousTokenType() const { return tokens.empty() ? TOKEN_EOF : tokens.back().type; }

bool Lexer::isInBraceTypeContext() const {
    if (tokens.size() < 2 || openBraceIndex == kNoBrace || openBraceIndex == 0) return false;
    return tokens[openBraceIndex - 1].type == TOKEN_ARROW && !returnAfterBrace;
}

bool Lexer::isBitcoinAddress(std::string_view text) {
    if (text.size() != 34 || text[0] != '1') return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return isBase58(static_cast<unsigned char>(c)); });
}

void Lexer::scanToken() {
    skipWhitespace();
    if (isAtEnd()) return;
    start = current;
    const char c = advance();
    switch (c) {
        case '\n':
        case '\r':
            if (line_breaks::lengthAt(source, start) == 2) advance();  // "\r\n" is one break
            lineBreak();
            return;
        case '(': addToken(TOKEN_LPAREN); return;
        case ')': addToken(TOKEN_RPAREN); return;
        case '[': addToken(TOKEN_LBRACKET); return;
        case ']': addToken(TOKEN_RBRACKET); return;
        case '{': addToken(TOKEN_LBRACE); return;
        case '}': addToken(TOKEN_RBRACE); return;
        case ',': addToken(TOKEN_COMMA); return;
        case ':': addToken(TOKEN_COLON); return;
        case '.': addToken(TOKEN_DOT); return;
        case '+': addToken(TOKEN_PLUS); return;
        case '*': addToken(TOKEN_STAR); return;
        case '/': addToken(TOKEN_SLASH); return;
        case '-':
            if (peek() == '>') {
                advance();
                addToken(TOKEN_ARROW);
            } else {
                addToken(TOKEN_MINUS);
            }
            return;
        case '<':
            if (peek() == '=') {
                advance();
                addToken(TOKEN_LESSEQUAL);
            } else {
                addToken(TOKEN_LESS);
            }
            return;
        case '>':
            if (peek() == '=') {
                advance();
                addToken(TOKEN_GREATEREQUAL);
            } else {
                addToken(TOKEN_GREATER);
            }
            return;
        case '=':
            if (peek() == '=') {
                advance();
                addToken(TOKEN_EQUAL);
            } else {
                addToken(TOKEN_ASSIGN);
            }
            return;
        case '!':
            if (peek() == '=') {
                advance();
                addToken(TOKEN_NOTEQUAL);
            } else {
                reportError("unexpected character '!'", line, column - 1, 1,
                            "Use the Not(...) built-in for logical negation, or use '!=' for inequality");
            }
            return;
        case '"': readString(); return;
        default: readAlphaNumeric(c); return;
    }
}

void Lexer::lineBreak() {
    addToken(TOKEN_NEWLINE);
    ++line;
    column = 1;
    // A blank or comment-only line says nothing about indentation.
    size_t from = current;
    while (from < source.size() && (source[from] == ' ' || source[from] == '\t')) ++from;
    const bool blankOrComment =
        from == source.size() || source[from] == '\r' || source[from] == '\n' || source[from] == '#';
    if (!blankOrComment) handleIndentation();
}

void Lexer::handleIndentation() {
    int32_t width = 0;
    while (!isAtEnd() && (peek() == ' ' || peek() == '\t')) {
        advance();
        ++width;
    }
    if (indentStack.empty()) {
        if (width > 0) {
            indentStack.push_back(width);
            addToken(TOKEN_INDENT);
        }
        return;
    }
    if (width > indentStack.back()) {
        indentStack.push_back(width);
        addToken(TOKEN_INDENT);
        return;
    }
    bool inconsistent = false;
    while (width < indentStack.back()) {
        indentStack.pop_back();
        addToken(TOKEN_DEDENT);
        if (indentStack.empty()) {
            inconsistent = width != 0;
            break;
        }
        if (width > indentStack.back()) {
            inconsistent = true;
            break;
        }
    }
    if (inconsistent) {
        reportError("inconsistent dedent level. Expected indentation to match a previous level, got " +
                        std::to_string(width) + " spaces",
                    line, column, 1, "Check your indentation levels and ensure they match previous indentation");
    }
}

void Lexer::readAlphaNumeric(char first) {
    bool hexMode = false;
    if (first == '0' && (peek() == 'x' || peek() == 'X')) {
        advance();
        hexMode = true;
    }
    bool numberCandidate = !hexMode && isAsciiDigit(static_cast<unsigned char>(first));
    while (!isAtEnd() && !endsWord(static_cast<unsigned char>(peek()))) {
        const auto c = static_cast<unsigned char>(advance());
        if (!isAsciiDigit(c)) numberCandidate = false;
        if (!isHexDigit(c)) hexMode = false;
    }
    const std::string word = source.substr(start, current - start);

    if (numberCandidate) {
        addToken(TOKEN_NUMBER);
        return;
    }
    if (hexMode && word.size() > 2) {
        addToken(TOKEN_HEX);
        return;
    }
    const auto keyword = keywords.find(word);
    if (keyword != keywords.end()) {
        addToken(keyword->second);
        return;
    }
    const bool nonAscii =
        std::any_of(word.begin(), word.end(), [](char c) { return static_cast<unsigned char>(c) > 127; });
    const TokenType previous = getPreviousTokenType();
    if (previous == TOKEN_ARROW || previous == TOKEN_COLON ||
        ((previous == TOKEN_LBRACE || previous == TOKEN_COMMA) && isInBraceTypeContext())) {
        // A type is a name too; its bytes end up in the result file, which holds text only.
        if (nonAscii) {
            reportError("invalid type name '" + escapeNonAscii(word) + "'", line,
                        clampToInt32(int64_t{column} - int64_t(word.size())), clampToInt32(int64_t(word.size())),
                        "Type names cannot contain non-ASCII characters. Use ASCII letters, digits, and underscores "
                        "only");
        }
        // Still a type to the parser, so that the rest of the declaration reads as written.
        addToken(TOKEN_TYPE);
        return;
    }
    if (isIdentifier(word)) {
        addToken(TOKEN_IDENTIFIER);
        return;
    }
    reportError("invalid identifier '" + word + "'", line, clampToInt32(int64_t{column} - int64_t(word.size())),
                clampToInt32(int64_t(word.size())),
                nonAscii ? "Identifiers cannot contain non-ASCII characters. Use ASCII letters, digits, and "
                           "underscores only"
                         : "Identifiers must start with a letter or underscore, followed by letters, digits, or "
                           "underscores");
}

void Lexer::readString() {
    // A literal may span lines; each line break inside it counts, escaped or not ("\r\n" once).
    const auto countBreak = [this](char c) {
        if (c == '\n' || (c == '\r' && peek() != '\n')) {
            ++line;
            column = 1;
        }
    };
    // The opening quote, where an unterminated literal is reported: the end of the input says nothing.
    const int32_t quoteLine = line;
    const int32_t quoteColumn = std::max<int32_t>(1, column - 1);
    while (!isAtEnd() && peek() != '"') {
        const char c = advance();
        if (c == '\\') {
            // The escaped character is taken whatever it is; a backslash at the very end takes nothing.
            if (isAtEnd()) break;
            countBreak(advance());
        } else {
            countBreak(c);
        }
    }
    if (isAtEnd()) {
        reportError("unterminated string literal", quoteLine, quoteColumn, 1,
                    "Add closing quote (\") to terminate the string");
        // The literal took every line after its quote: none of them is a statement to refuse again.
        for (int32_t taken = quoteLine + 1; taken <= line; ++taken) reportedLines.push_back(taken);
        return;
    }
    advance();  // closing quote
    const std::string_view content = std::string_view(source).substr(start + 1, current - start - 2);
    addToken(isBitcoinAddress(content) ? TOKEN_ADDRESS : TOKEN_STRING, content);
}

void Lexer::addToken(TokenType type) { pushToken(type, std::string_view(source).substr(start, current - start)); }

void Lexer::addToken(TokenType type, std::string_view text) { pushToken(type, text); }

void Lexer::pushToken(TokenType type, std::string_view rawText) {
    Token token;
    token.type = type;
    token.lexeme = displayForm(rawText);
    token.line = line;
    token.column = std::max<int32_t>(1, clampToInt32(int64_t{column} - int64_t(current - start)));
    if (originOf != line) refreshOrigin();
    token.originFile = originFile;
    token.originLine = originLine;

    switch (type) {
        case TOKEN_NEWLINE:
        case TOKEN_RBRACE:
        case TOKEN_COLON:
            openBraceIndex = kNoBrace;
            returnAfterBrace = false;
            break;
        case TOKEN_LBRACE:
            openBraceIndex = tokens.size();
            returnAfterBrace = false;
            break;
        case TOKEN_RETURN:
            if (openBraceIndex != kNoBrace) returnAfterBrace = true;
            break;
        default: break;
    }
    tokens.push_back(std::move(token));
}

void Lexer::refreshOrigin() {
    originOf = line;
    originFile = nullptr;
    originLine = 0;
    if (line <= 0 || sourceMap == nullptr || sourceMap->entries.size() < static_cast<size_t>(line)) return;
    const SourceMapEntry& entry = sourceMap->entries[static_cast<size_t>(line) - 1];
    if (entry.synthetic || entry.file.empty() || entry.line <= 0) return;
    originFile = entry.file.get();
    originLine = entry.line;
}

void Lexer::reportError(const std::string& message, int32_t errorLine, int32_t errorColumn, int32_t length,
                        const std::string& hint) {
    LOG_ERROR("Lexical error at ", fileName, ":", errorLine, ":", errorColumn, " - ", message);
    reportedLines.push_back(errorLine);
    ErrorManager::getInstance().lexicalError(message, SourceLocation(fileName, errorLine, errorColumn, length), hint);
}
