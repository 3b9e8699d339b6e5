// The tree walk of the ownership analysis: which node changes which variable state.

#include "compiler/pre_analysis_visitor.h"

// Each visit returns at once: no node changes any variable's state, and nothing is added to errors
// or warnings.
void PreAnalysisVisitor::visit(ContractNode&) {}
void PreAnalysisVisitor::visit(FunctionNode&) {}
void PreAnalysisVisitor::visit(ConstructorNode&) {}
void PreAnalysisVisitor::visit(StructDefNode&) {}
void PreAnalysisVisitor::visit(BlockNode&) {}
void PreAnalysisVisitor::visit(IfNode&) {}
void PreAnalysisVisitor::visit(ForNode&) {}
void PreAnalysisVisitor::visit(AssignNode&) {}
void PreAnalysisVisitor::visit(ExprStmtNode&) {}
void PreAnalysisVisitor::visit(ReturnNode&) {}
void PreAnalysisVisitor::visit(VarDeclNode&) {}
void PreAnalysisVisitor::visit(ArrayDeclNode&) {}
void PreAnalysisVisitor::visit(ArrayDefNode&) {}
void PreAnalysisVisitor::visit(LiteralNode&) {}
void PreAnalysisVisitor::visit(IdentifierNode&) {}
void PreAnalysisVisitor::visit(CallNode&) {}
void PreAnalysisVisitor::visit(MethodCallNode&) {}
void PreAnalysisVisitor::visit(OpNode&) {}
void PreAnalysisVisitor::visit(FieldAccessNode&) {}
void PreAnalysisVisitor::visit(IndexAccessNode&) {}
void PreAnalysisVisitor::visit(BraceExprNode&) {}
void PreAnalysisVisitor::visit(DestructureAssignNode&) {}
// The three expression walks ignore their argument, null included, and record neither errors nor
// warnings.
void PreAnalysisVisitor::analyzeExpression(ExprNode*) {}
void PreAnalysisVisitor::analyzeConditionalExpression(ExprNode*) {}
void PreAnalysisVisitor::analyzeExpressionForValueReturn(ExprNode*) {}
// Reports nothing for any operation name or location, whatever allowSubscopeAltstack holds.
void PreAnalysisVisitor::checkAltstackOperationAllowed(const std::string&, const SourceLocation&) {}
// Accepts any range call without looking at its arguments.
void PreAnalysisVisitor::validateRangeCall(CallNode&) {}
// analyzeTargetIndexes and consumeArguments mark nothing as used or moved.
void PreAnalysisVisitor::analyzeTargetIndexes(ExprNode*) {}
void PreAnalysisVisitor::consumeArguments(const std::vector<std::unique_ptr<ExprNode>>&) {}
// No loop's values are known: nullopt for every loop, never an empty vector.
std::optional<std::vector<int64_t>> PreAnalysisVisitor::loopValues(ForNode&) { return std::nullopt; }
