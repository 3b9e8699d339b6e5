/*
 * Builds the static description of a contract's functions, constructors and structs as JSON. At
 * present every visit and generate method does nothing, so no node adds any information.
 */
#include "compiler/static_info_visitor.h"

// Until the static information is in place every value stays an empty array.
void StaticInfoVisitor::visit(ContractNode&) {}
void StaticInfoVisitor::visit(FunctionNode&) {}
void StaticInfoVisitor::visit(ConstructorNode&) {}
void StaticInfoVisitor::visit(StructDefNode&) {}
void StaticInfoVisitor::visit(BlockNode&) {}
void StaticInfoVisitor::visit(IfNode&) {}
void StaticInfoVisitor::visit(ForNode&) {}
void StaticInfoVisitor::visit(AssignNode&) {}
void StaticInfoVisitor::visit(ExprStmtNode&) {}
void StaticInfoVisitor::visit(ReturnNode&) {}
void StaticInfoVisitor::visit(VarDeclNode&) {}
void StaticInfoVisitor::visit(ArrayDeclNode&) {}
void StaticInfoVisitor::visit(ArrayDefNode&) {}
void StaticInfoVisitor::visit(LiteralNode&) {}
void StaticInfoVisitor::visit(IdentifierNode&) {}
void StaticInfoVisitor::visit(CallNode&) {}
void StaticInfoVisitor::visit(MethodCallNode&) {}
void StaticInfoVisitor::visit(OpNode&) {}
void StaticInfoVisitor::visit(FieldAccessNode&) {}
void StaticInfoVisitor::visit(IndexAccessNode&) {}
void StaticInfoVisitor::visit(BraceExprNode&) {}
void StaticInfoVisitor::visit(DestructureAssignNode&) {}

// None of the generate methods writes anything, whatever the node or the flag passed to
// generateAllFunctionInfo.
void StaticInfoVisitor::generateFunction(FunctionNode&) {}
void StaticInfoVisitor::generateAllFunctionInfo(FunctionNode&, bool) {}
void StaticInfoVisitor::generateConstructor(ConstructorNode&) {}
void StaticInfoVisitor::generateStruct(StructDefNode&) {}
// Ignores both arguments: any parameter list and any string give the same empty JSON array, never
// null or an object.
nlohmann::ordered_json StaticInfoVisitor::makeParamsJson(const std::vector<ParameterInfo>&, const std::string) {
    return nlohmann::ordered_json::array();
}
