#pragma once
// Writes a readable dump of the syntax tree to the log at DEBUG level, one raw write per line.

#include <cstdint>
#include <string>

#include "parser/ast.h"

class PrintVisitor : public ASTVisitor {
public:
    ~PrintVisitor() override;

    void visit(ContractNode& node) override;
    void visit(FunctionNode& node) override;
    void visit(ConstructorNode& node) override;
    void visit(StructDefNode& node) override;
    void visit(BlockNode& node) override;
    void visit(IfNode& node) override;
    void visit(ForNode& node) override;
    void visit(AssignNode& node) override;
    void visit(ExprStmtNode& node) override;
    void visit(ReturnNode& node) override;
    void visit(VarDeclNode& node) override;
    void visit(ArrayDeclNode& node) override;
    void visit(ArrayDefNode& node) override;
    void visit(LiteralNode& node) override;
    void visit(IdentifierNode& node) override;
    void visit(CallNode& node) override;
    void visit(MethodCallNode& node) override;
    void visit(OpNode& node) override;
    void visit(FieldAccessNode& node) override;
    void visit(IndexAccessNode& node) override;
    void visit(BraceExprNode& node) override;
    void visit(DestructureAssignNode& node) override;

    // One blank per level of `indent`.
    void printIndent();

private:
    void write(const std::string& text, bool newline);
    // Visits `child` with indent raised to `level`, then restores it.
    void at(int32_t level, ASTNode* child);
    void printFunction(const std::string& header, FunctionNode& node);

    int32_t indent = 0;
    std::string pending;  // the line being built
};
