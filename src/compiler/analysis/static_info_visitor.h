/*
 * Visiting a ContractNode fills the four public arrays below, and callers read them afterwards.
 * They start as empty arrays, so a contract with no functions, constructor or structs still
 * serializes each as []. Each generate call appends and nothing clears, so one visitor used on two
 * contracts merges their output. In that case the ABI index also continues from where the first
 * contract left it.
 */
#pragma once
// The contract's interface as insertion-ordered JSON: the ABI of its public functions, every
// function with its visibility, the constructor's parameters and the struct definitions. Reads
// declarations only; never reports and never changes the tree.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "parser/ast.h"

class StaticInfoVisitor : public ASTVisitor {
public:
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

    void generateFunction(FunctionNode& node);
    void generateAllFunctionInfo(FunctionNode& node, bool isPrivate);
    void generateConstructor(ConstructorNode& node);
    void generateStruct(StructDefNode& node);
    // Static because it uses nothing of the visitor. The prefix is used only for logging.
    static nlohmann::ordered_json makeParamsJson(const std::vector<ParameterInfo>& parameters,
                                                 const std::string logPrefix);

    // Flat list of constructor parameters. Each constructor visited appends its parameters here.
    nlohmann::ordered_json constructorParams = nlohmann::ordered_json::array();
    // One entry per public function, each holding the index assigned from publicFunctionIndex.
    nlohmann::ordered_json abi = nlohmann::ordered_json::array();
    nlohmann::ordered_json structs = nlohmann::ordered_json::array();
    // Public and private functions alike, tagged by visibility, in visiting order.
    nlohmann::ordered_json allFunctions = nlohmann::ordered_json::array();
    // Next ABI index. It is bumped only by generateFunction, so private functions leave no gap.
    int32_t publicFunctionIndex = 0;
};
