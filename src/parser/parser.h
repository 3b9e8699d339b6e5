#pragma once
// Recursive-descent parser from the lexer's token list to the syntax tree. A syntax error is
// reported once through the ErrorManager and then thrown; only a few errors let parsing go on.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lexer/lexer.h"
#include "parser/ast.h"
#include "support/stack_room.h"

class Parser {
public:
    // With a line map, each contract and library member is stamped with its file and line of origin
    // as soon as it is parsed, while its nodes are still in the cache (ast_source::applySourceMap
    // over the finished tree gives the same result, at the cost of a second pass over all of it).
    // The map must outlive the parser.
    explicit Parser(std::shared_ptr<const std::vector<Token>> tokens, const SourceMap* sourceMap = nullptr);

    // Lines where the lexer reported an error: a syntax error there only follows from it, so it is
    // not reported (a failure still ends the parse).
    void setLexicalErrorLines(std::vector<int32_t> lines);

    // Nesting beyond this many levels (blocks and expressions together, or the height of one
    // expression tree) is a syntax error rather than a risk to the stack of every later tree walk.
    // A stack too small for that many levels lowers the bound to the levels it holds.
    static constexpr int kMaxNesting = 1000;

    // Declarations: the entry point and the members.
    std::shared_ptr<ContractNode> parseContract();
    std::unique_ptr<LibraryNode> parseLibrary();
    std::unique_ptr<FunctionNode> parseFunction();
    std::unique_ptr<ConstructorNode> parseConstructor();
    std::unique_ptr<StructDefNode> parseStruct();
    std::string parseReturnType();
    std::string parseBraceTypeList();
    StructFieldType parseStructFieldType();

    // Statements and blocks.
    std::unique_ptr<BlockNode> parseBlock();
    std::unique_ptr<StmtNode> parseStatement();
    std::unique_ptr<IfNode> parseIf();
    std::unique_ptr<ForNode> parseForStatement(const Token& forKeyword);
    std::unique_ptr<DestructureAssignNode> parseDestructureAssignment();

    // Expressions.
    std::unique_ptr<ExprNode> parseBinaryExpression(int minPrecedence);
    std::unique_ptr<ExprNode> parseExpression();
    std::unique_ptr<ExprNode> parseUnaryExpression();
    std::unique_ptr<ExprNode> parsePrimary();
    std::unique_ptr<ExprNode> parseChainedExpressionAfterDot(std::unique_ptr<ExprNode> object);
    std::unique_ptr<ArrayDefNode> parseArrayLiteral();
    std::unique_ptr<BraceExprNode> parseBraceExpression();
    std::unique_ptr<AssignNode> parseAssignment();

    // Token cursor.
    bool isAtEnd() const;
    bool check(TokenType type, size_t offset = 0) const;
    const Token& current();
    const Token& previous();
    const Token& peekNext();
    const Token& advance();
    bool match(TokenType type);
    const Token& consume(TokenType type, std::string_view message);
    static std::optional<int> getOperatorPrecedence(TokenType type);

private:
    class NestingGuard;

    // The token at index i; past the end of a list that lacks its closing TOKEN_EOF, an EOF token.
    const Token& tokenAt(size_t index) const;
    const Token& cursorToken() const { return tokenAt(m_pos); }

    std::unique_ptr<ExprNode> parseName(const Token& name);
    std::unique_ptr<ExprNode> parseMember(std::unique_ptr<ExprNode> object, int objectHeight, const Token& member);
    std::unique_ptr<ExprNode> parseIndex(std::unique_ptr<ExprNode> base, int baseHeight, const Token& at);
    std::vector<std::unique_ptr<ExprNode>> parseArguments();
    std::unique_ptr<ExprNode> missingNameAfterDot();
    std::unique_ptr<StmtNode> parseNameStatement();
    std::unique_ptr<StmtNode> parseTypedDeclaration(const Token& name);
    std::unique_ptr<StmtNode> parseCompoundDeclaration(const Token& name);
    std::unique_ptr<ExprNode> parseOptionalInitializer();
    // "[N]", "[]" or nothing after a type word; N is checked as arraySize checks it, and its token
    // given in `size` when asked for.
    std::string parseArraySuffix(const std::string& elementType, const std::string& sizeMessage,
                                 const std::string& emptyMessage, Token* size = nullptr);
    // The element count written at `number` for an array of `elementType`, refused there when no
    // array of that many elements can be held: every element is a value of its own on the stack,
    // except in uint64[N], one value of N 8-byte elements whose byte length fits 32 bits.
    uint32_t arraySize(const Token& number, const std::string& elementType);
    // The byte width of a "hexN" type word, refused at the word when it does not fit 32 bits.
    uint32_t hexWidth(const Token& type);
    // A type word, with a "hexN" width refused as hexWidth refuses it.
    const Token& typeWord(std::string_view message);
    void checkHexWidth(const Token& type);
    void skipNewlines();
    // Stamp a node alone, or a member with everything below it, when a line map was given.
    void stampNode(ASTNode& node) const;
    void stampMember(ASTNode* member) const;

    // Reports at the current token without consume's expectation text, then throws `thrown`.
    [[noreturn]] void failAtCurrent(const std::string& message, const std::string& hint, const std::string& thrown);
    // Logs, reports and throws a syntax error whose thrown text is the message itself.
    [[noreturn]] void failLogged(const Token& at, const std::string& message, const std::string& hint);
    void reportLogged(const Token& at, const std::string& message, const std::string& hint);
    [[noreturn]] void nestedTooDeeply(const Token& at);
    // The one place a syntax error is reported, unless the lexer refused its line already.
    void reportSyntax(const std::string& message, const SourceLocation& at, const std::string& hint) const;

    // Refuses an expression node taller than the bound and records its height as the last one.
    template <typename T>
    std::unique_ptr<T> track(std::unique_ptr<T> node, const Token& at, int childHeight);

    // Lists (arguments, elements, statements) are gathered on one shared stack and moved into a
    // vector of exactly their size when complete: one allocation per list instead of a series of
    // growing copies. Nested lists finish before the enclosing one goes on, so a stack suffices.
    template <typename T>
    static std::vector<std::unique_ptr<T>> takeList(std::vector<std::unique_ptr<T>>& pending, size_t from);

    size_t m_pos = 0;
    std::shared_ptr<const std::vector<Token>> tokens;
    const SourceMap* m_sourceMap = nullptr;
    std::vector<std::unique_ptr<ExprNode>> m_pendingExprs;
    std::vector<std::unique_ptr<StmtNode>> m_pendingStmts;
    int m_depth = 0;
    int m_maxNesting = kMaxNesting;
    std::vector<int32_t> m_lexicalErrorLines;  // sorted
    // The height of the expression tree that the last expression step returned. Each step reads its
    // children's heights right after parsing them, so no table of heights is kept.
    int m_lastHeight = 0;
};

template <typename T>
std::vector<std::unique_ptr<T>> Parser::takeList(std::vector<std::unique_ptr<T>>& pending, size_t from) {
    std::vector<std::unique_ptr<T>> list;
    list.reserve(pending.size() - from);
    for (size_t i = from; i < pending.size(); ++i) list.push_back(std::move(pending[i]));
    pending.resize(from);
    return list;
}

// Counts one level of nesting for as long as a recursive parse step is active.
class Parser::NestingGuard {
public:
    explicit NestingGuard(Parser& owner) : parser(owner) {
        if (parser.m_depth >= parser.m_maxNesting || stack_room::runningLow()) {
            parser.nestedTooDeeply(parser.cursorToken());
        }
        ++parser.m_depth;
    }
    ~NestingGuard() { --parser.m_depth; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;

private:
    Parser& parser;
};

