// The statement layer of the parser: blocks, statements and local declarations.

#include <stdexcept>

#include "diagnostics/logger.h"
#include "parser/parser.h"

// Requires a line end right after the ':', then any blank lines, then an indent. Statements are
// parsed until the matching dedent.
std::unique_ptr<BlockNode> Parser::parseBlock() {
    auto block = std::make_unique<BlockNode>();
    consume(TOKEN_NEWLINE, "Expected newline before block start!");
    skipNewlines();
    consume(TOKEN_INDENT, "Expected an indent to start a block.");
    // m_pendingStmts is shared by all blocks being parsed. Each block records where its own
    // entries begin, and nested blocks take theirs out before this one returns. takeList then
    // hands the entries from that index on to this block.
    const size_t from = m_pendingStmts.size();
    for (;;) {
        if (check(TOKEN_DEDENT)) break;
        if (check(TOKEN_NEWLINE)) {
            skipNewlines();
            // Blank lines just before the dedent are checked again, so a block may end with empty
            // lines.
            if (check(TOKEN_DEDENT)) break;
        }
        m_pendingStmts.push_back(parseStatement());
    }
    block->statements = takeList(m_pendingStmts, from);
    advance();  // the dedent that ended the loop
    return block;
}

std::unique_ptr<StmtNode> Parser::parseStatement() {
    // The guard lives for the whole call. Each nested statement, parsed through a recursive call,
    // holds a guard of its own.
    NestingGuard guard(*this);
    // A line end is stepped over and the next statement read in its place.
    skipNewlines();
    // A copy is kept because Return uses this token's position and type after advance().
    const Token first = current();
    switch (first.type) {
        case TOKEN_INDENT: {
            // A line indented deeper than its neighbours opens a nested block.
            advance();
            auto block = std::make_unique<BlockNode>();
            const size_t from = m_pendingStmts.size();
            // Unlike parseBlock, this loop also stops at the end of input. The closing dedent is
            // then optional.
            for (;;) {
                // A Return leaves its line end unread, as in any block.
                skipNewlines();
                if (check(TOKEN_DEDENT) || isAtEnd()) break;
                m_pendingStmts.push_back(parseStatement());
            }
            block->statements = takeList(m_pendingStmts, from);
            match(TOKEN_DEDENT);  // absent only at the end of input
            return block;
        }
        case TOKEN_IDENTIFIER: return parseNameStatement();
        // "if" is consumed here; parseIf reads it back with previous() for its position.
        case TOKEN_IF: advance(); return parseIf();
        case TOKEN_RETURN:
        case TOKEN_RETURN_VALUE: {
            advance();
            // Both return keywords parse an expression. TOKEN_RETURN_VALUE only sets the node's
            // flag.
            std::unique_ptr<ExprNode> expression = parseBinaryExpression(0);
            return std::make_unique<ReturnNode>(std::move(expression), first.line, first.column,
                                                first.type == TOKEN_RETURN_VALUE);
        }
        case TOKEN_FOR: advance(); return parseForStatement(first);
        // A line starting with "{" is always taken as destructuring, never as an expression
        // statement.
        case TOKEN_LBRACE: return parseDestructureAssignment();
        default: {
            std::unique_ptr<ExprNode> expression = parseBinaryExpression(0);
            consume(TOKEN_NEWLINE, "Expect newline after statement");
            return std::make_unique<ExprStmtNode>(std::move(expression));
        }
    }
}

// Looks one token past the name and rewinds m_pos to the name when the line turns out not to be a
// declaration. "x: {" gives a compound declaration, "x: TYPE" a typed one, and "x = ..." a plain
// assignment. "x[i] = v" or "x.f = v" gives an AssignNode; anything else is an expression
// statement.
std::unique_ptr<StmtNode> Parser::parseNameStatement() {
    const size_t start = m_pos;
    const Token name = current();
    advance();

    if (check(TOKEN_COLON)) {
        advance();
        if (check(TOKEN_LBRACE)) return parseCompoundDeclaration(name);
        if (check(TOKEN_TYPE)) return parseTypedDeclaration(name);
        // Not a declaration after all: read the line again as an expression, which stops at the colon.
        m_pos = start;
        std::unique_ptr<ExprNode> expression = parseBinaryExpression(0);
        consume(TOKEN_NEWLINE, "Expect newline after expression");
        return std::make_unique<ExprStmtNode>(std::move(expression));
    }
    if (check(TOKEN_ASSIGN)) {
        m_pos = start;
        return parseAssignment();
    }
    // Only a name followed by "[" or "." may become an assignment target here. For "f(a) = b" the
    // "=" is left over and the line-end check fails.
    const bool placeFirst = check(TOKEN_LBRACKET) || check(TOKEN_DOT);
    m_pos = start;
    std::unique_ptr<ExprNode> expression = parseBinaryExpression(0);
    // For "balances[i] = x", the expression parser stops at "=" after "balances[i]", which then
    // becomes the target. The node takes the name's position.
    if (placeFirst && check(TOKEN_ASSIGN)) {
        advance();
        std::unique_ptr<ExprNode> value = parseBinaryExpression(0);
        consume(TOKEN_NEWLINE, "Expect newline after assignment");
        return std::make_unique<AssignNode>(std::move(expression), std::move(value), name.line, name.column);
    }
    consume(TOKEN_NEWLINE, "Expect newline after expression");
    return std::make_unique<ExprStmtNode>(std::move(expression));
}

std::unique_ptr<ExprNode> Parser::parseOptionalInitializer() {
    // Returns null when no "=" follows.
    if (!check(TOKEN_ASSIGN)) return nullptr;
    advance();
    return parseBinaryExpression(0);
}

// Called with the cursor on a TOKEN_TYPE. "amount: uint64[6]" gives a VarDeclNode typed
// "uint64[6]". "xs: T[n]" or "xs: T[]" gives an ArrayDeclNode. A bare type gives a VarDeclNode,
// and each form may take "= value".
std::unique_ptr<StmtNode> Parser::parseTypedDeclaration(const Token& name) {
    // The type token is checked before it is consumed.
    checkHexWidth(current());
    const std::string type = current().lexeme;
    advance();

    // This test comes before the general bracket case, so uint64 followed by "[" never becomes an
    // ArrayDeclNode.
    if (check(TOKEN_LBRACKET) && type == "uint64") {
        // uint64[N] is one value of N 8-byte words, not an array.
        advance();
        if (!check(TOKEN_NUMBER)) {
            failAtCurrent("Expect array size number after '[' for uint64 array-like declaration",
                          "Use syntax like 'amount: uint64[6]'", "Invalid uint64[...] declaration");
        }
        arraySize(current(), type);
        const std::string count = current().lexeme;
        advance();
        consume(TOKEN_RBRACKET, "Expected ']' after uint64 size");
        std::unique_ptr<ExprNode> initializer = parseOptionalInitializer();
        consume(TOKEN_NEWLINE, "Expect newline after variable declaration");
        return std::make_unique<VarDeclNode>(name.lexeme, "uint64[" + count + "]", name.line, name.column,
                                             std::move(initializer));
    }

    if (check(TOKEN_LBRACKET)) {
        advance();
        std::unique_ptr<ExprNode> size;
        // Any expression may give the size, not just a numeral, and empty brackets leave it null.
        if (!check(TOKEN_RBRACKET)) size = parseBinaryExpression(0);
        consume(TOKEN_RBRACKET, "Expected ']' after array size");
        std::unique_ptr<ArrayDefNode> initializer;
        if (check(TOKEN_ASSIGN)) {
            advance();
            if (!check(TOKEN_LBRACKET)) {
                failAtCurrent("Array initialization must use [...] syntax", "Use square brackets for array literals",
                              "Invalid array initialization syntax");
            }
            initializer = parseArrayLiteral();
        }
        consume(TOKEN_NEWLINE, "Expect newline after array declaration");
        return std::make_unique<ArrayDeclNode>(name.lexeme, type, name.line, name.column, std::move(size),
                                               std::move(initializer));
    }

    std::unique_ptr<ExprNode> initializer = parseOptionalInitializer();
    consume(TOKEN_NEWLINE, "Expect newline after variable declaration");
    return std::make_unique<VarDeclNode>(name.lexeme, type, name.line, name.column, std::move(initializer));
}

// Same field rules as parseStructFieldType, built into kav::CompoundFieldInfo. The uint64[N] type
// text keeps N as written rather than rebuilt from the converted count. The declaration's type is
// "__compound__", and an initializer may follow "}".
std::unique_ptr<StmtNode> Parser::parseCompoundDeclaration(const Token& name) {
    advance();  // "{"
    std::vector<kav::CompoundFieldInfo> fields;
    // Every field fails before the line end unless it is followed by another field or "}", so the
    // loop ends only at "}".
    while (!check(TOKEN_RBRACE)) {
        if (!check(TOKEN_IDENTIFIER)) {
            failAtCurrent("Expected field name in compound type", "Compound type syntax: {field1:type1, field2:type2}",
                          "Invalid compound type field name");
        }
        const std::string fieldName = current().lexeme;
        advance();
        consume(TOKEN_COLON, "Expected ':' after field name");
        if (!check(TOKEN_TYPE)) {
            failAtCurrent("Expected type after ':' in compound type field", "Supported types: hex<N>, uint64[N]",
                          "Invalid compound type field type");
        }
        const Token fieldTypeToken = current();
        const std::string fieldType = fieldTypeToken.lexeme;
        advance();

        if (fieldType.size() > 3 && fieldType.compare(0, 3, "hex") == 0) {
            fields.emplace_back(fieldName, fieldType, hexWidth(fieldTypeToken), false, 0);
        } else if (fieldType == "uint64" && check(TOKEN_LBRACKET)) {
            advance();
            if (!check(TOKEN_NUMBER)) {
                failAtCurrent("Expected array size in uint64[N]", "Use syntax like: uint64[3]",
                              "Invalid uint64 array size");
            }
            const uint32_t count = arraySize(current(), fieldType);
            const std::string countText = current().lexeme;
            const uint32_t byteSize = 8 * count;
            advance();
            consume(TOKEN_RBRACKET, "Expected ']' after array size");
            fields.emplace_back(fieldName, "uint64[" + countText + "]", byteSize, true, count);
        } else {
            failAtCurrent("Unsupported compound type field type: " + fieldType,
                          "Only hex<N> and uint64[N] are supported", "Unsupported compound field type");
        }
        // As in struct fields, the comma is optional between fields and after the last.
        if (check(TOKEN_COMMA)) advance();
    }
    advance();  // "}"
    std::unique_ptr<ExprNode> initializer = parseOptionalInitializer();
    consume(TOKEN_NEWLINE, "Expect newline after compound type declaration");
    auto declaration =
        std::make_unique<VarDeclNode>(name.lexeme, "__compound__", name.line, name.column, std::move(initializer));
    declaration->isCompound = true;
    declaration->compoundFields = std::move(fields);
    return declaration;
}

std::unique_ptr<IfNode> Parser::parseIf() {
    // The "if" token was consumed by parseStatement, so previous() gives the keyword's position.
    const Token keyword = previous();
    auto node = std::make_unique<IfNode>(keyword.line, keyword.column);
    node->condition = parseBinaryExpression(0);
    consume(TOKEN_COLON, "Expected ':' after if condition.");
    node->thenBranch = parseBlock();
    if (check(TOKEN_ELSE)) {
        const Token elseKeyword = advance();
        // Authors from other languages chain conditions this way; say what this one wants instead of
        // naming the tokens around a missing ':'.
        if (check(TOKEN_IF)) {
            const Token nested = cursorToken();
            // The underline covers "else" (length 4) by default. With "if" later on the same line
            // it stretches to the end of "if": else at column 5 and if at column 10 give 10 + 2 -
            // 5 = 7.
            SourceLocation at("", elseKeyword.line, elseKeyword.column, 4);
            if (nested.line == elseKeyword.line && nested.column > elseKeyword.column) {
                at.length = nested.column + 2 - elseKeyword.column;
            }
            LOG_ERROR("Syntax error at line ", elseKeyword.line, ", column ", elseKeyword.column, " - else if");
            reportSyntax("'else if' is not accepted: write 'else:' and put the 'if' on the next line, indented one "
                         "level deeper",
                         at, "The nested if is a statement of the else block, with its own branches inside that block");
            throw std::runtime_error("'else if' is not accepted");
        }
        // Only "else:" followed by a block is accepted after the then-branch.
        consume(TOKEN_COLON, "Expected ':' after if condition.");
        node->elseBranch = parseBlock();
    }
    return node;
}

// Reads "for name in expression:" and a block. The node sits at the keyword, while the target's
// own position is kept in separate fields.
std::unique_ptr<ForNode> Parser::parseForStatement(const Token& forKeyword) {
    const Token target = consume(TOKEN_IDENTIFIER, "Expected loop target identifier after 'for'");
    if (check(TOKEN_COMMA)) {
        reportSyntax("Multiple loop targets are not supported yet", SourceLocation("", target.line, target.column, 1),
                     "Use a single identifier on the left side of the for clause");
        throw std::runtime_error("Unsupported destructuring in for loop");
    }
    consume(TOKEN_IN, "Expected 'in' in for statement");
    auto node = std::make_unique<ForNode>(forKeyword.line, forKeyword.column);
    node->target = target.lexeme;
    node->targetLine = target.line;
    node->targetColumn = target.column;
    node->iterable = parseBinaryExpression(0);
    consume(TOKEN_COLON, "Expected ':' after for clause");
    node->body = parseBlock();
    return node;
}

// Called on "{" (statement dispatch has checked for it).
std::unique_ptr<DestructureAssignNode> Parser::parseDestructureAssignment() {
    // Reads "{a, b} = value". Empty braces give an empty target list. A comma must be followed by
    // another name. No line end is consumed here.
    const Token brace = cursorToken();
    advance();
    std::vector<std::string> targets;
    if (!check(TOKEN_RBRACE)) {
        do {
            targets.push_back(consume(TOKEN_IDENTIFIER, "Expected identifier in destructure assignment").lexeme);
        } while (match(TOKEN_COMMA));
    }
    consume(TOKEN_RBRACE, "Expected '}' after target list");
    consume(TOKEN_ASSIGN, "Expected '=' in destructure assignment");
    std::unique_ptr<ExprNode> value = parseBinaryExpression(0);
    return std::make_unique<DestructureAssignNode>(std::move(targets), std::move(value), brace.line, brace.column);
}
