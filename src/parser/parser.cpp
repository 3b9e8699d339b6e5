// The parser's token cursor, its syntax-error reporting and the expression grammar.

#include "parser/parser.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <stdexcept>

#include "diagnostics/error_manager.h"
#include "diagnostics/logger.h"
#include "parser/ast_source.h"
#include "support/stack_room.h"
#include "symbols/symtab.h"

namespace {

// The file name is left empty and the width is one column, so a location carries only the token's
// line and column.
SourceLocation locationOf(const Token& token) { return SourceLocation("", token.line, token.column, 1); }

std::string positionText(const Token& token) {
    return "line " + std::to_string(token.line) + ", column " + std::to_string(token.column);
}

}  // namespace

namespace {

// The largest 32-bit unsigned value, 4294967295. Divided by 8 with the remainder dropped, it gives
// 536870911 elements for uint64 arrays.
constexpr uint64_t kMaxByteLength = std::numeric_limits<uint32_t>::max();
constexpr uint64_t kMaxUint64Elements = kMaxByteLength / 8;

// The decimal digits as a number, or none when they are not all digits or the number passes `limit`.
std::optional<uint64_t> decimalUpTo(const std::string& digits, uint64_t limit) {
    // An empty string yields no value rather than 0, so a missing size or width is refused like a
    // bad one.
    if (digits.empty()) return std::nullopt;
    uint64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        // The bound is checked after every digit, so the value never grows much past `limit`. With
        // limit 536870911 and text "536870912", the last digit makes 536870912, which is over the
        // bound, so the result is empty. Because of this check, the multiplication cannot overflow
        // when the limit is the 32-bit maximum.
        if (value > limit) return std::nullopt;
    }
    return value;
}

}  // namespace

uint32_t Parser::arraySize(const Token& number, const std::string& elementType) {
    const std::string& text = number.lexeme;
    // A uint64 array is bounded by its byte length. Every other element type is bounded by the
    // symbol table's value count.
    if (elementType == "uint64") {
        if (const auto count = decimalUpTo(text, kMaxUint64Elements)) return static_cast<uint32_t>(*count);
        // failLogged never returns. A size that is too large, or one that is not all digits, ends
        // the parse here.
        failLogged(number,
                   "array size " + text + " is too large for uint64: at most " + std::to_string(kMaxUint64Elements) +
                       " elements fit in one value of " + std::to_string(kMaxByteLength) + " bytes",
                   "uint64[N] is one value of N 8-byte elements");
    }
    // Text that is not all digits gives no value too, so it is refused with the same too-large
    // message as an oversized count.
    if (const auto count = decimalUpTo(text, kav::SymbolTable::kMaxValues)) return static_cast<uint32_t>(*count);
    failLogged(number, kav::arrayTooLargeMessage(text, kav::SymbolTable::kMaxValues, ""), kav::arrayTooLargeHint());
}

uint32_t Parser::hexWidth(const Token& type) {
    // The word's first three characters are skipped, so "hex32" gives "32". An all-digit width
    // over the 32-bit maximum reaches the second report; any other character reaches the first.
    const std::string digits = type.lexeme.substr(3);
    if (const auto width = decimalUpTo(digits, kMaxByteLength)) return static_cast<uint32_t>(*width);
    if (digits.find_first_not_of("0123456789") != std::string::npos) {
        failLogged(type, "hex width '" + digits + "' is not a number of bytes", "Write the width as in hex32");
    }
    failLogged(type, "hex width " + digits + " is too large: at most " + std::to_string(kMaxByteLength) + " bytes",
               "A width in bytes must fit in 32 bits");
}

void Parser::checkHexWidth(const Token& type) {
    const std::string& word = type.lexeme;
    // Only "hex" followed by nothing but decimal digits is checked. "hex" alone is not, and
    // neither is "hex" followed by other characters. "hex4294967296" is refused as too large.
    if (word.size() > 3 && word.compare(0, 3, "hex") == 0 &&
        word.find_first_not_of("0123456789", 3) == std::string::npos) {
        hexWidth(type);
    }
}

const Token& Parser::typeWord(std::string_view message) {
    // consume throws when no type word is here, so the width check only ever sees a type token.
    const Token& type = consume(TOKEN_TYPE, message);
    checkHexWidth(type);
    return type;
}

Parser::Parser(std::shared_ptr<const std::vector<Token>> tokenList, const SourceMap* sourceMap)
    : tokens(std::move(tokenList)), m_sourceMap(sourceMap) {
    // A null list is replaced by an empty one. Every cursor method dereferences `tokens` without
    // testing it.
    if (!tokens) tokens = std::make_shared<const std::vector<Token>>();
    // The bound is the smaller of kMaxNesting and the levels the stack has room for, so a small
    // stack makes deep code fail early as a syntax error.
    m_maxNesting = static_cast<int>(std::min<size_t>(kMaxNesting, stack_room::levelsThatFit()));
}

const Token& Parser::tokenAt(size_t index) const {
    // The token is static because it is returned by reference. Its lexeme is empty, which is why
    // consume adds no "('...')" text for it.
    static const Token endOfInput = [] {
        Token t;
        t.type = TOKEN_EOF;
        return t;
    }();
    return index < tokens->size() ? (*tokens)[index] : endOfInput;
}

// ---- cursor -------------------------------------------------------------------------------------

bool Parser::isAtEnd() const { return m_pos >= tokens->size() || (*tokens)[m_pos].type == TOKEN_EOF; }

bool Parser::check(TokenType type, size_t offset) const {
    // At the end, nothing matches, not even TOKEN_EOF. An offset that reaches past the list also
    // gives false.
    if (isAtEnd()) return false;
    const size_t index = m_pos + offset;
    return index < tokens->size() && (*tokens)[index].type == type;
}

const Token& Parser::current() {
    if (isAtEnd()) {
        LOG_ERROR("Parser: Unexpected end of input at position ", m_pos);
        // This report goes straight to the ErrorManager rather than through reportSyntax. It is
        // therefore made even on a line the lexer already refused.
        ErrorManager::getInstance().syntaxError("Unexpected end of input", locationOf(cursorToken()),
                                                "Check if the source file is complete");
        throw std::runtime_error("Unexpected end of input");
    }
    return (*tokens)[m_pos];
}

const Token& Parser::previous() {
    // Reading the previous token is only valid after at least one advance.
    if (m_pos == 0) {
        ErrorManager::getInstance().internalError("Parser internal error: unexpected m_pos value",
                                                  SourceLocation("", 1, 1, 1), "This is likely a parser bug");
        throw std::runtime_error("Parser internal error: unexpected m_pos value");
    }
    return tokenAt(m_pos - 1);
}

const Token& Parser::peekNext() {
    if (isAtEnd()) {
        LOG_ERROR("Parser: Unexpected end of input when calling peekNext() at position ", m_pos);
        ErrorManager::getInstance().syntaxError("Unexpected end of input when peeking next token",
                                                locationOf(cursorToken()), "Check if the source file is complete");
        throw std::runtime_error("Unexpected end of input");
    }
    // The token after the current one. When the list ends there, tokenAt supplies an EOF token
    // instead of reading out of range.
    return tokenAt(m_pos + 1);
}

const Token& Parser::advance() {
    // At the end the cursor stays put, so repeated advances keep returning the last real token.
    if (!isAtEnd()) ++m_pos;
    return previous();
}

bool Parser::match(TokenType type) {
    if (!check(type)) return false;
    advance();
    return true;
}

const Token& Parser::consume(TokenType type, std::string_view message) {
    if (match(type)) return previous();
    const Token& found = cursorToken();
    std::string text = std::string(message) + " at " + positionText(found);
    const auto expected = TokenTypeToString.find(type);
    if (expected != TokenTypeToString.end()) text += ". Expected token: " + expected->second;
    const auto foundName = TokenTypeToString.find(found.type);
    if (foundName != TokenTypeToString.end()) text += ", but found: " + foundName->second;
    if (!found.lexeme.empty()) text += " ('" + found.lexeme + "')";
    failLogged(found, text, "Check the syntax around this location");
}

// Higher numbers bind tighter: equality is 1, comparison 2, additive 3, multiplicative 4. Any
// other token has no precedence, which ends a binary expression.
std::optional<int> Parser::getOperatorPrecedence(TokenType type) {
    switch (type) {
        case TOKEN_EQUAL:
        case TOKEN_NOTEQUAL: return 1;
        case TOKEN_LESS:
        case TOKEN_GREATER:
        case TOKEN_LESSEQUAL:
        case TOKEN_GREATEREQUAL: return 2;
        case TOKEN_PLUS:
        case TOKEN_MINUS: return 3;
        case TOKEN_STAR:
        case TOKEN_SLASH: return 4;
        default: return std::nullopt;
    }
}

// ---- error reporting ----------------------------------------------------------------------------

void Parser::setLexicalErrorLines(std::vector<int32_t> lines) {
    // Sorting here lets reportSyntax use binary_search. Duplicate lines do no harm.
    std::sort(lines.begin(), lines.end());
    m_lexicalErrorLines = std::move(lines);
}

void Parser::reportSyntax(const std::string& message, const SourceLocation& at, const std::string& hint) const {
    // Only the report is dropped. A failing step still throws afterwards, so the parse ends all
    // the same.
    if (std::binary_search(m_lexicalErrorLines.begin(), m_lexicalErrorLines.end(), at.line)) return;
    ErrorManager::getInstance().syntaxError(message, at, hint);
}

void Parser::reportLogged(const Token& at, const std::string& message, const std::string& hint) {
    LOG_ERROR("Syntax error at ", positionText(at), " - ", message);
    reportSyntax(message, locationOf(at), hint);
}

void Parser::failLogged(const Token& at, const std::string& message, const std::string& hint) {
    reportLogged(at, message, hint);
    throw std::runtime_error(message);
}

// Unlike failLogged, nothing is logged, and the thrown text may differ from the reported message.
void Parser::failAtCurrent(const std::string& message, const std::string& hint, const std::string& thrown) {
    reportSyntax(message, locationOf(cursorToken()), hint);
    throw std::runtime_error(thrown);
}

void Parser::nestedTooDeeply(const Token& at) {
    failLogged(at, "expression nested too deeply",
               "Split the code into smaller functions or intermediate variables to reduce nesting");
}

template <typename T>
std::unique_ptr<T> Parser::track(std::unique_ptr<T> node, const Token& at, int childHeight) {
    // A leaf has height 1 (child height 0). Checking before m_lastHeight is set means a refused
    // node never becomes the recorded height.
    const int height = childHeight + 1;
    if (height > m_maxNesting) nestedTooDeeply(at);
    m_lastHeight = height;
    return node;
}

void Parser::stampNode(ASTNode& node) const {
    if (m_sourceMap != nullptr) ast_source::stampNode(node, *m_sourceMap);
}

void Parser::stampMember(ASTNode* member) const {
    if (m_sourceMap != nullptr) ast_source::applySourceMap(member, *m_sourceMap);
}

void Parser::skipNewlines() {
    while (match(TOKEN_NEWLINE)) {
    }
}

// ---- expressions --------------------------------------------------------------------------------

std::unique_ptr<ExprNode> Parser::parseExpression() { return parseBinaryExpression(0); }

// Precedence climbing: the right side is parsed with a bound one above the operator's level. For
// "a - b - c", the inner call at bound 4 stops before the second "-", so the result is ((a - b) -
// c). A tighter operator on the right, as in "a + b * c", is taken inside.
std::unique_ptr<ExprNode> Parser::parseBinaryExpression(int minPrecedence) {
    std::unique_ptr<ExprNode> left = parseUnaryExpression();
    int leftHeight = m_lastHeight;
    for (;;) {
        // current() throws at the end of input, so an expression must be followed by some token
        // before the list ends.
        const Token op = current();
        const std::optional<int> precedence = getOperatorPrecedence(op.type);
        if (!precedence || *precedence < minPrecedence) {
            m_lastHeight = leftHeight;
            return left;
        }
        advance();
        std::unique_ptr<ExprNode> right = parseBinaryExpression(*precedence + 1);
        // A binary node is one level above the taller of its two operands.
        const int childHeight = std::max(leftHeight, m_lastHeight);
        left = track(std::make_unique<OpNode>(op.lexeme, std::move(left), std::move(right), op.line, op.column), op,
                     childHeight);
        leftHeight = m_lastHeight;
    }
}

std::unique_ptr<ExprNode> Parser::parseUnaryExpression() {
    // Each unary level, and each primary reached through it, counts against the depth bound while
    // active. The guard is how "- - - x" or deep parentheses are kept within the bound.
    NestingGuard guard(*this);
    if (match(TOKEN_MINUS)) {
        const Token minus = previous();
        std::unique_ptr<ExprNode> operand = parseUnaryExpression();
        // A unary minus is an OpNode with no left operand.
        return track(std::make_unique<OpNode>("-", nullptr, std::move(operand), minus.line, minus.column), minus,
                     m_lastHeight);
    }
    return parsePrimary();
}

std::unique_ptr<ExprNode> Parser::parsePrimary() {
    static const std::pair<TokenType, kav::BytecodeType> literals[] = {
        {TOKEN_NUMBER, kav::BytecodeType::Number},
        {TOKEN_HEX, kav::BytecodeType::Hex},
        {TOKEN_ADDRESS, kav::BytecodeType::Address},
        {TOKEN_STRING, kav::BytecodeType::String},
    };
    for (const auto& [type, kind] : literals) {
        if (match(type)) {
            const Token t = previous();
            // A literal is a leaf: height 1.
            return track(std::make_unique<LiteralNode>(kind, t.lexeme, t.line, t.column), t, 0);
        }
    }
    if (match(TOKEN_IDENTIFIER)) return parseName(previous());
    if (match(TOKEN_LPAREN)) {
        // Parentheses add no node and no height. The inner expression's height is restored after
        // the ")" is consumed.
        std::unique_ptr<ExprNode> inner = parseBinaryExpression(0);
        const int innerHeight = m_lastHeight;
        consume(TOKEN_RPAREN, "Expected ')' after expression.");
        m_lastHeight = innerHeight;
        // A parenthesized expression may be followed by a member chain, as in "(a + b).c".
        if (match(TOKEN_DOT)) return parseChainedExpressionAfterDot(std::move(inner));
        return inner;
    }
    // These use check rather than match because both functions expect the cursor on the opening
    // bracket and consume it themselves.
    if (check(TOKEN_LBRACKET)) return parseArrayLiteral();
    if (check(TOKEN_LBRACE)) return parseBraceExpression();

    // No expression starts here: report, keep the token, and stand in a literal 0.
    const Token t = current();
    // The parse goes on. The offending token stays unconsumed for the caller to deal with.
    reportLogged(t, "unexpected token '" + t.lexeme + "' in expression", "Check the expression syntax");
    return track(std::make_unique<LiteralNode>(kav::BytecodeType::Number, "0", t.line, t.column), t, 0);
}

std::unique_ptr<ExprNode> Parser::missingNameAfterDot() {
    const Token t = current();
    reportLogged(t, "expected identifier after '.'", "Add an identifier after the dot operator");
    // The parse goes on with an empty-named identifier in place of the member.
    return track(std::make_unique<IdentifierNode>("", t.line, t.column), t, 0);
}

std::vector<std::unique_ptr<ExprNode>> Parser::parseArguments() {
    // This list's items begin at `from` on the shared stack. Argument lists nested inside are
    // gathered and taken above it before this one ends.
    const size_t from = m_pendingExprs.size();
    int height = 0;
    // "()" gives an empty list with height 0.
    if (!check(TOKEN_RPAREN)) {
        do {
            m_pendingExprs.push_back(parseBinaryExpression(0));
            height = std::max(height, m_lastHeight);
        } while (match(TOKEN_COMMA));
    }
    m_lastHeight = height;
    return takeList(m_pendingExprs, from);
}

// After "." and the member's name: a method call when "(" follows, else a field access.
std::unique_ptr<ExprNode> Parser::parseMember(std::unique_ptr<ExprNode> object, int objectHeight,
                                              const Token& member) {
    if (match(TOKEN_LPAREN)) {
        auto arguments = parseArguments();
        // A method call sits one level above the taller of its object and its arguments.
        const int childHeight = std::max(objectHeight, m_lastHeight);
        consume(TOKEN_RPAREN, "Expected ')' after method arguments.");
        return track(std::make_unique<MethodCallNode>(std::move(object), member.lexeme, std::move(arguments),
                                                      member.line, member.column),
                     member, childHeight);
    }
    return track(std::make_unique<FieldAccessNode>(std::move(object), member.lexeme, member.line, member.column),
                 member, objectHeight);
}

// After "[": the index and its "]"; the node stands at `at`'s position.
std::unique_ptr<ExprNode> Parser::parseIndex(std::unique_ptr<ExprNode> base, int baseHeight, const Token& at) {
    // The caller has just matched "[", so this is the bracket. The depth check reports there,
    // while the node itself takes `at`'s position.
    const Token bracket = previous();
    std::unique_ptr<ExprNode> index = parseBinaryExpression(0);
    const int childHeight = std::max(baseHeight, m_lastHeight);
    consume(TOKEN_RBRACKET, "Expected ']' after array index");
    return track(std::make_unique<IndexAccessNode>(std::move(base), std::move(index), at.line, at.column), bracket,
                 childHeight);
}

std::unique_ptr<ExprNode> Parser::parseName(const Token& name) {
    if (match(TOKEN_LPAREN)) {
        auto arguments = parseArguments();
        const int argumentHeight = m_lastHeight;
        consume(TOKEN_RPAREN, "Expected ')' after function arguments.");
        auto call = std::make_unique<CallNode>(name.lexeme, std::move(arguments), name.line, name.column);
        // Only a call written exactly "Range" is flagged.
        call->isRange = name.lexeme == "Range";
        std::unique_ptr<ExprNode> expr = track(std::move(call), name, argumentHeight);
        const int callHeight = m_lastHeight;
        // A call takes at most one member; anything further is left to the caller.
        if (!match(TOKEN_DOT)) return expr;
        if (!match(TOKEN_IDENTIFIER)) return missingNameAfterDot();
        return parseMember(std::move(expr), callHeight, previous());
    }

    std::unique_ptr<ExprNode> expr =
        track(std::make_unique<IdentifierNode>(name.lexeme, name.line, name.column), name, 0);
    int height = m_lastHeight;
    for (;;) {
        while (match(TOKEN_DOT)) {
            // Here a missing name throws through consume. After a call or parentheses,
            // missingNameAfterDot only reports and continues.
            const Token member = consume(TOKEN_IDENTIFIER, "Expect property name after '.'");
            expr = parseMember(std::move(expr), height, member);
            height = m_lastHeight;
        }
        // For "a.b[i].c[j]", the dot loop takes ".b" and the index "[i]", then the outer loop
        // returns to take ".c" and "[j]". Any other token ends the chain.
        if (!match(TOKEN_LBRACKET)) {
            m_lastHeight = height;
            return expr;
        }
        // Every index of a chain stands at the chain's first name.
        expr = parseIndex(std::move(expr), height, name);
        height = m_lastHeight;
    }
}

// The object is the expression parsed last, so its height is the last one recorded.
std::unique_ptr<ExprNode> Parser::parseChainedExpressionAfterDot(std::unique_ptr<ExprNode> object) {
    std::unique_ptr<ExprNode> expr = std::move(object);
    int height = m_lastHeight;
    for (;;) {
        // The first dot was matched by parsePrimary before it called here.
        if (!match(TOKEN_IDENTIFIER)) return missingNameAfterDot();
        const Token member = previous();
        expr = parseMember(std::move(expr), height, member);
        height = m_lastHeight;
        bool anotherMember = false;
        for (;;) {
            // Indexes are taken until a dot, which starts another member, or any other token,
            // which ends the chain.
            if (match(TOKEN_DOT)) {
                anotherMember = true;
                break;
            }
            if (!match(TOKEN_LBRACKET)) break;
            // In this chain an index stands at the member it follows, not at the chain's first
            // name as in parseName.
            expr = parseIndex(std::move(expr), height, member);
            height = m_lastHeight;
        }
        if (!anotherMember) {
            m_lastHeight = height;
            return expr;
        }
    }
}

// Called on "[" (every caller has checked for it).
std::unique_ptr<ArrayDefNode> Parser::parseArrayLiteral() {
    // The "[" token is copied before advancing, so the node and any depth error can use its
    // position.
    const Token bracket = cursorToken();
    advance();
    // The literal stands at its "[".
    const auto at = [&bracket](std::unique_ptr<ArrayDefNode> node) {
        node->line = bracket.line;
        node->column = bracket.column;
        return node;
    };
    if (check(TOKEN_RBRACKET)) {
        advance();
        // "[]" is an empty literal of height 1.
        return track(at(std::make_unique<ArrayDefNode>(std::vector<std::unique_ptr<ExprNode>>{})), bracket, 0);
    }
    const size_t from = m_pendingExprs.size();
    int height = 0;
    for (;;) {
        m_pendingExprs.push_back(parseBinaryExpression(0));
        height = std::max(height, m_lastHeight);
        if (!check(TOKEN_COMMA)) break;
        advance();
        // "[1, 2,]" is accepted. A comma at the end of input also stops the loop, and consume then
        // reports the missing "]".
        if (check(TOKEN_RBRACKET) || isAtEnd()) break;  // one comma before "]" is accepted
    }
    consume(TOKEN_RBRACKET, "Expected ']' at end of array literal");
    // The literal is one level above its tallest element.
    return track(at(std::make_unique<ArrayDefNode>(takeList(m_pendingExprs, from))), bracket, height);
}

// Called on "{" (its caller has checked for it).
std::unique_ptr<BraceExprNode> Parser::parseBraceExpression() {
    const Token brace = cursorToken();
    advance();
    const size_t from = m_pendingExprs.size();
    int height = 0;
    // "{}" gives an empty list. Unlike array literals, a comma before "}" is followed by a parsed
    // element.
    if (!check(TOKEN_RBRACE)) {
        do {
            m_pendingExprs.push_back(parseBinaryExpression(0));
            height = std::max(height, m_lastHeight);
        } while (match(TOKEN_COMMA));
    }
    consume(TOKEN_RBRACE, "Expected '}' after brace expression elements");
    return track(std::make_unique<BraceExprNode>(takeList(m_pendingExprs, from), brace.line, brace.column), brace,
                 height);
}

// Called on a name followed by "=" (the statement layer has checked both).
std::unique_ptr<AssignNode> Parser::parseAssignment() {
    const Token name = current();
    advance();
    // The caller has checked both the name and the "=", so advancing twice skips them without
    // re-checking.
    advance();  // "="
    std::unique_ptr<ExprNode> value = parseBinaryExpression(0);
    // An assignment must end with a newline token. Anything else after the value ends the parse.
    consume(TOKEN_NEWLINE, "Expect newline after assignment");
    // Neither the target nor the assignment passes through track, so only the value's expression
    // nodes count toward the height bound.
    auto target = std::make_unique<IdentifierNode>(name.lexeme, name.line, name.column);
    return std::make_unique<AssignNode>(std::move(target), std::move(value));
}
