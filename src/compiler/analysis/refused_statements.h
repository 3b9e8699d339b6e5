#pragma once
// A refused statement gives one error and nothing else. Given the reports of a compilation in order,
// this finds the statement each error refuses (the innermost statement holding the error's position;
// a function's header for an error on its first line) and says which reports only follow from an
// earlier refusal:
//   - a second error of a statement already refused, or of one on a line the lexer refused;
//   - an error of a statement that reads a name an earlier refused statement (or such a follow-on)
//     was to give a value, or that a statement on a line the lexer refused reads: that statement
//     meets the refusal, not a fault of its own;
//   - a warning at a position inside a refused statement;
//   - "declared but not used" for a name a refused statement of the same function mentions: the
//     statement counts as its use.

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "diagnostics/error_manager.h"
#include "parser/ast.h"

class RefusedStatements {
public:
    // The code an unused-variable warning carries; its detail is the name it is about.
    static constexpr const char* kUnusedVariableCode = "unused-variable";
    // The lexer's report of a string literal its quote never closes.
    static constexpr const char* kUnterminatedString = "unterminated string literal";

    RefusedStatements(const ContractNode& contract, const std::vector<ErrorInfo>& reports);

    // Whether the report at `index` of the reports given follows from a refusal.
    bool withdraws(size_t index) const;

    // An unused-variable warning for `name` at `location`, as the ownership analysis reports it.
    static ErrorInfo unusedVariableWarning(const std::string& name, const SourceLocation& location);

private:
    using Position = std::tuple<std::string, int, int>;  // file, line, column as shown

    struct Function {
        const FunctionNode* node = nullptr;
        std::set<std::string> mentioned;  // by its refused statements (and header)
        std::set<std::string> unbound;    // names its refused statements were to give a value
        bool headerRefused = false;
    };

    static Position shown(const SourceLocation& location);
    static void addPositions(const ASTNode& node, std::vector<Position>& out);
    void index(const FunctionNode& function, size_t at);
    // Whether the error at `at` follows from an earlier refusal; records its statement as refused.
    bool followsFromRefusal(const Position& at);
    // A lexical error refuses the statement on its line, if one begins there.
    void refuseLine(const Position& at);
    // A string literal left open takes the rest of the text: whatever the function it begins in
    // declares may have been read there, so none of it is reported unused.
    void refuseRest(const Position& at);
    void refuse(const StmtNode& statement, Function& function);
    bool warningWithdrawn(const ErrorInfo& report) const;

    std::vector<Function> functions;
    // The positions of the reports, and the innermost statement (with its function) that holds each.
    std::set<Position> asked;
    std::map<Position, std::pair<size_t, const StmtNode*>> statementAt;
    // The lines (file, line) of lexical errors, and the statement each holds.
    std::set<std::pair<std::string, int>> askedLines;
    std::map<std::pair<std::string, int>, std::pair<size_t, const StmtNode*>> statementOnLine;
    // The function of each header position and header line (file, line).
    std::map<Position, size_t> headerAt;
    std::map<std::pair<std::string, int>, size_t> headerLine;
    std::set<const StmtNode*> refused;
    // Positions of the nodes of refused statements.
    std::set<Position> refusedPositions;
    std::vector<bool> withdrawn;
};
