#pragma once
// Constant folding and propagation, run on the analysed tree just before code generation.
// Operators over number literals become literals; per function, a name written only by its
// literal declaration becomes a constant whose reads are replaced; dead declarations, decided
// ifs and loops over empty constant ranges are removed. The tree is rewritten in place.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "parser/ast.h"

class ConstantFolder {
public:
    struct FoldResult {
        bool hadErrors = false;
        std::vector<std::string> errors;
    };

    // Folds every function of the contract (constructor and merged library functions included).
    // Errors are reported as they are found; the walk always finishes.
    FoldResult fold(ContractNode& contract);

    // Statement level.
    void foldFunction(FunctionNode& function);
    void foldBlock(BlockNode& block);
    // May empty the slot (statement deleted) or put another statement into it (a decided if).
    void foldStmt(std::unique_ptr<StmtNode>& slot);

    // Expression level: folds the expression in the slot in place; an empty slot is left alone.
    void foldExpr(std::unique_ptr<ExprNode>& slot);
    std::unique_ptr<LiteralNode> tryFoldOp(OpNode& node);
    std::unique_ptr<LiteralNode> tryFoldUnary(OpNode& node, const LiteralNode& operand);
    std::unique_ptr<LiteralNode> tryFoldBinary(OpNode& node, const LiteralNode& left, const LiteralNode& right);
    // What folding makes of an operator over numbers. Folding never wraps: a result outside the signed
    // 64-bit range is no value but an overflow, reported at the operator.
    struct Arithmetic {
        std::optional<long long> value;
        bool overflow = false;
    };
    static Arithmetic unaryArithmetic(const std::string& op, long long value);
    static Arithmetic binaryArithmetic(const std::string& op, long long a, long long b);
    // The value alone; nothing when the operator does not fold (an operator it does not know, a
    // division by zero, a result beyond 64 bits).
    static std::optional<long long> unaryValue(const std::string& op, long long value) {
        return unaryArithmetic(op, value).value;
    }
    static std::optional<long long> binaryValue(const std::string& op, long long a, long long b) {
        return binaryArithmetic(op, a, b).value;
    }
    // The value of a number literal read as a signed 64-bit decimal, or nothing.
    static std::optional<long long> literalAsInt(const LiteralNode& literal);
    // The number an expression of number literals, names and operators has while compiling, as folding
    // computes it; each name's number comes from `nameValue` (none: not known). Nothing when any part is
    // unknown or does not fold; `overflow` (when given) is set when an operator's exact result leaves
    // the signed 64-bit range.
    using NameValue = std::function<std::optional<long long>(const IdentifierNode&)>;
    static std::optional<long long> evaluate(const ExprNode* expression, const NameValue& nameValue,
                                             bool* overflow = nullptr);
    // The same with every operand that is neither a number literal nor an operator (a name, a field, an
    // element, a call) valued by `leafValue`.
    using LeafValue = std::function<std::optional<long long>(const ExprNode&)>;
    static std::optional<long long> evaluateLeaves(const ExprNode* expression, const LeafValue& leafValue,
                                                   bool* overflow = nullptr);

    // Counting, done once per function before any folding.
    void countAssignmentsInStmt(StmtNode* statement);
    void countReadsInStmt(StmtNode* statement);
    void countReadsInExpr(ExprNode* expression);
    // The variable an assignment target writes: the root name below element and field accesses.
    static std::string extractAssignTargetName(ExprNode* target);
    void invalidateName(const std::string& name);

    void reportError(const ASTNode& node, const std::string& message);
    void reportOverflow(const OpNode& node);

    bool hadErrors = false;
    std::vector<std::string> errors;
    std::map<std::string, int> assignmentCounts;
    std::map<std::string, int> readCounts;
    std::map<std::string, std::unique_ptr<LiteralNode>> constants;
    std::map<std::string, std::vector<std::unique_ptr<LiteralNode>>> constantArrays;

private:
    void addAssignment(const std::string& name);
    void countAssignmentsInLoop(ForNode& loop);
    void countReadsInAssignTarget(ExprNode* target);
    void foldIf(std::unique_ptr<StmtNode>& slot, IfNode& node);
    void foldFor(std::unique_ptr<StmtNode>& slot, ForNode& node);
    void foldVarDecl(std::unique_ptr<StmtNode>& slot, VarDeclNode& node);
    void foldArrayDecl(ArrayDeclNode& node);
    // The indexes of a path that Delete takes are folded; the names on it are not replaced. Any other
    // argument folds as usual.
    void foldDeletedPath(std::unique_ptr<ExprNode>& slot);
    void substituteIdentifier(std::unique_ptr<ExprNode>& slot, const IdentifierNode& identifier);
    void substituteArrayElement(std::unique_ptr<ExprNode>& slot, IndexAccessNode& access);
    // Forgets the constants recorded since `mark` (names declared inside a branch).
    void forgetDeclaredSince(size_t mark);

    // Every name counted as written, in order; a loop compacts the part its body wrote to one entry
    // per name, so enclosing loops add their own 1 without rescanning the whole table.
    std::vector<std::string> writeLog;
    // Names recorded as constants, in order; an if that stays forgets those of its branches, since
    // code generation does not carry a branch's compile-time values past the if.
    std::vector<std::string> recordedNames;
};
