#pragma once
// Name checks run before code generation: unique function and struct names, no variable named like
// a known struct, no struct that contains itself or nests too deeply. Collects the struct layouts code generation uses.

#include <map>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "parser/ast.h"

// Struct name to its fields in source order; ordered by struct name.
using StructTable = std::map<std::string, std::vector<std::pair<std::string, StructFieldType>>>;

class CollectSymbolsVisitor : public ASTVisitor {
public:
    // Structs hold structs at most this many levels deep (a struct of plain fields is one level):
    // every later stage walks a struct's fields recursively.
    static constexpr size_t kMaxStructNesting = 1000;

    // Reports every violation through the ErrorManager and goes on; never throws.
    void checkUniqueness(ContractNode& contract);
    StructTable getStructs() const { return structs; }

    void checkFunctionUniqueness(const std::string& name, int line, int column);
    void checkStructUniqueness(const std::string& name, int line, int column);
    void checkVariableStructConflict(const std::string& name, int line, int column);
    // The name an assignment target is checked under: the identifier, or the innermost object of a
    // chain of field accesses when that is an identifier; empty otherwise.
    std::string extractVariableName(ExprNode* target);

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

    std::unordered_set<std::string> functionNames;
    std::unordered_set<std::string> structNames;
    std::string contractName;
    StructTable structs;
    // Structs reported as containing themselves or nesting too deeply, left out of the table: they
    // have no layout code generation could use.
    std::vector<std::string> structsWithoutLayout;

private:
    // Where each struct of the table was defined, and in which order its name first appeared.
    struct StructDefinition {
        std::string name;
        int line = 0;
        int column = 0;
        size_t order = 0;
    };
    void checkStructContainment();
    void checkStructNesting();

    std::map<std::string, StructDefinition> structDefinitions;
};
