/*
 * Collects a contract's symbols for the name checks. At present every method is empty except
 * checkUniqueness, which only resets the per-contract state and records the contract's name. Every
 * visit leaves the tree untouched and every uniqueness check reports nothing, so any contract
 * passes.
 */
#include "compiler/collect_symbols_visitor.h"

// Until the name checks are in place the walk accepts every contract and collects nothing.
void CollectSymbolsVisitor::checkUniqueness(ContractNode& contract) {
    // Cleared first so that names gathered for an earlier contract never count as duplicates in
    // this one.
    functionNames.clear();
    structNames.clear();
    structs.clear();
    contractName = contract.name;
}

// Each check ignores its name and position arguments and reports no conflict.
void CollectSymbolsVisitor::checkFunctionUniqueness(const std::string&, int, int) {}
void CollectSymbolsVisitor::checkStructUniqueness(const std::string&, int, int) {}
void CollectSymbolsVisitor::checkVariableStructConflict(const std::string&, int, int) {}
// Returns an empty name for any expression, null included, since the argument is ignored.
std::string CollectSymbolsVisitor::extractVariableName(ExprNode*) { return ""; }

void CollectSymbolsVisitor::visit(ContractNode&) {}
void CollectSymbolsVisitor::visit(FunctionNode&) {}
void CollectSymbolsVisitor::visit(ConstructorNode&) {}
void CollectSymbolsVisitor::visit(StructDefNode&) {}
void CollectSymbolsVisitor::visit(BlockNode&) {}
void CollectSymbolsVisitor::visit(IfNode&) {}
void CollectSymbolsVisitor::visit(ForNode&) {}
void CollectSymbolsVisitor::visit(AssignNode&) {}
void CollectSymbolsVisitor::visit(ExprStmtNode&) {}
void CollectSymbolsVisitor::visit(ReturnNode&) {}
void CollectSymbolsVisitor::visit(VarDeclNode&) {}
void CollectSymbolsVisitor::visit(ArrayDeclNode&) {}
void CollectSymbolsVisitor::visit(ArrayDefNode&) {}
void CollectSymbolsVisitor::visit(LiteralNode&) {}
void CollectSymbolsVisitor::visit(IdentifierNode&) {}
void CollectSymbolsVisitor::visit(CallNode&) {}
void CollectSymbolsVisitor::visit(MethodCallNode&) {}
void CollectSymbolsVisitor::visit(OpNode&) {}
void CollectSymbolsVisitor::visit(FieldAccessNode&) {}
void CollectSymbolsVisitor::visit(IndexAccessNode&) {}
void CollectSymbolsVisitor::visit(BraceExprNode&) {}
void CollectSymbolsVisitor::visit(DestructureAssignNode&) {}
