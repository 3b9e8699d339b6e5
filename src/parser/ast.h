#pragma once
// The syntax tree: node classes with uniquely owned children, and the visitor every tree walk
// implements. A node knows its position in the import-expanded text and, once stamped, its
// position in the file of origin.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "symbols/compound_field_info.h"
#include "diagnostics/error_manager.h"
#include "support/file_names.h"
#include "symbols/type_validator.h"

class ASTVisitor;

// A node's position in its file of origin: a SourceLocation whose file name is shared, since a tree
// holds millions of nodes and a run reads a handful of files.
struct NodeSourceLocation {
    NodeSourceLocation() = default;
    NodeSourceLocation(const SourceLocation& location)  // NOLINT: implicit like the record it stands for
        : file(location.file), line(location.line), column(location.column), length(location.length) {}
    operator SourceLocation() const { return SourceLocation(file.str(), line, column, length); }  // NOLINT

    SharedFileName file;
    int line = 0;
    int column = 0;
    int length = 1;
};

class ASTNode {
public:
    ASTNode() = default;
    ASTNode(int32_t line, int32_t column) : line(line), column(column) {}
    virtual ~ASTNode() = default;
    virtual void accept(ASTVisitor& visitor) = 0;

    // Every node is allocated from the node pool (parser/node_pool.h); nothing else changes.
    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size) noexcept;

    int32_t line = 0;    // in the import-expanded text; 0 when built without a position
    int32_t column = 0;
    NodeSourceLocation sourceLocation;  // in the file of origin, set by ast_source::applySourceMap
    bool hasSourceLocation = false;

    // Whether the node is an expression or a statement, told without a cast: the walks ask it of
    // nearly every node they meet.
    enum class Family : uint8_t { Other, Expression, Statement };
    Family family() const { return family_; }

protected:
    Family family_ = Family::Other;
};

class ExprNode : public ASTNode {
public:
    ExprNode() { family_ = Family::Expression; }
    ExprNode(int32_t line, int32_t column) : ASTNode(line, column) { family_ = Family::Expression; }
};

class StmtNode : public ASTNode {
public:
    StmtNode() { family_ = Family::Statement; }
    StmtNode(int32_t line, int32_t column) : ASTNode(line, column) { family_ = Family::Statement; }
};

// The node as an expression or a statement, or null: what dynamic_cast gives, without its cost.
inline ExprNode* exprOf(ASTNode* node) {
    return node != nullptr && node->family() == ASTNode::Family::Expression ? static_cast<ExprNode*>(node) : nullptr;
}
inline const ExprNode* exprOf(const ASTNode* node) {
    return node != nullptr && node->family() == ASTNode::Family::Expression ? static_cast<const ExprNode*>(node)
                                                                             : nullptr;
}
inline StmtNode* stmtOf(ASTNode* node) {
    return node != nullptr && node->family() == ASTNode::Family::Statement ? static_cast<StmtNode*>(node) : nullptr;
}
inline const StmtNode* stmtOf(const ASTNode* node) {
    return node != nullptr && node->family() == ASTNode::Family::Statement ? static_cast<const StmtNode*>(node)
                                                                            : nullptr;
}

struct ParameterInfo {
    std::string name;
    std::string type;  // T, T[N] or T[]
    // Where N of T[N] stands, in the import-expanded text; 0 when the type has no written size.
    int32_t sizeLine = 0;
    int32_t sizeColumn = 0;
};

struct StructFieldType {
    std::string baseType;
    bool isArray = false;
    uint32_t arraySize = 0;
    uint32_t elementSize = 0;  // 8 for a uint64 array, else 0
    bool isCompound = false;
    std::vector<kav::CompoundFieldInfo> compoundFields;
    // Where the array size stands, in the import-expanded text; 0 for a field that is no array.
    int32_t sizeLine = 0;
    int32_t sizeColumn = 0;

    std::string getTypeString() const;
};

class LibraryNode;
class BlockNode;
class ArrayDefNode;

class ContractNode : public ASTNode {
public:
    ContractNode(std::string name, int32_t line, int32_t column);
    ~ContractNode() override;
    void accept(ASTVisitor& visitor) override;

    std::string name;
    std::vector<std::unique_ptr<ASTNode>> members;
    std::vector<std::unique_ptr<LibraryNode>> libraries;
};

// Merged into the contract before any visitor runs, so it has no visit of its own.
class LibraryNode : public ASTNode {
public:
    LibraryNode(std::string name, int32_t line, int32_t column);
    ~LibraryNode() override;
    void accept(ASTVisitor& visitor) override;

    std::string name;
    std::vector<std::unique_ptr<ASTNode>> members;
};

class FunctionNode : public ASTNode {
public:
    FunctionNode(std::string name, int32_t line, int32_t column);
    ~FunctionNode() override;
    void accept(ASTVisitor& visitor) override;

    std::string name;
    std::vector<ParameterInfo> parameters;
    std::unique_ptr<BlockNode> body;
    std::string returnType;
    bool fromLibrary = false;

    // A leading "_" or a library of origin: the function has no code of its own and every call
    // inlines it.
    bool isPrivate() const { return (!name.empty() && name[0] == '_') || fromLibrary; }
};

class ConstructorNode : public FunctionNode {
public:
    ConstructorNode(std::vector<ParameterInfo> parameters, std::unique_ptr<BlockNode> body);
    ~ConstructorNode() override;
    void accept(ASTVisitor& visitor) override;
};

class StructDefNode : public ASTNode {
public:
    StructDefNode(std::string name, std::vector<std::pair<std::string, StructFieldType>> fields, int32_t line,
                  int32_t column);
    ~StructDefNode() override;
    void accept(ASTVisitor& visitor) override;

    std::string name;
    std::vector<std::pair<std::string, StructFieldType>> fields;
};

class BlockNode final : public StmtNode {
public:
    BlockNode();
    ~BlockNode() override;
    void accept(ASTVisitor& visitor) override;

    std::vector<std::unique_ptr<StmtNode>> statements;
    // Set when constant folding made this block of an if whose condition it decided: the variables
    // from before the if that the if's branches give values code after it may read (the if's
    // liveAfterBranches). The block keeps the slots it gives them.
    std::vector<std::string> liveAfterDecidedIf;
    // Set with it: the block is all that is left of a decided if. It runs as plain statements and drops
    // at its end only the names it declares itself.
    bool keptOfDecidedIf = false;
};

// Which branch a run of an if takes while compiling: the one its condition decides when the
// condition's value is known then (a decided if), or either, chosen by the script on its data.
enum class IfRun : uint8_t { OnData, Then, Else };

class IfNode final : public StmtNode {
public:
    IfNode(int32_t line, int32_t column);
    ~IfNode() override;
    void accept(ASTVisitor& visitor) override;

    std::unique_ptr<ExprNode> condition;
    std::unique_ptr<StmtNode> thenBranch;
    std::unique_ptr<StmtNode> elseBranch;  // absent without "else"
    // Written by the ownership analysis: variables a branch moved or wrote that no code after the if
    // may read. Whatever slot of theirs a branch still holds at its end is dropped there.
    std::vector<std::string> deadAfterBranches;
    // Also written by the analysis: variables from before the if that a branch gave a value and that
    // code after the if may read. A slot a branch gave one of them outlives the branch.
    std::vector<std::string> liveAfterBranches;
    // Also written by the analysis, for each run of the if while compiling (the values of the loops
    // around it in its function, outermost first): the branch that run takes. Folding and code
    // generation take a decided run's branch alone; a run not listed was never analysed.
    std::map<std::vector<int64_t>, IfRun> runs;
};

class ForNode final : public StmtNode {
public:
    ForNode(int32_t line, int32_t column);
    ~ForNode() override;
    void accept(ASTVisitor& visitor) override;

    std::string target;
    int32_t targetLine = 0;
    int32_t targetColumn = 0;
    std::unique_ptr<ExprNode> iterable;
    std::unique_ptr<BlockNode> body;
    std::vector<int64_t> iterationValues;
    bool hasIterationValues = false;
    std::string targetType = "int";
};

class AssignNode final : public StmtNode {
public:
    AssignNode(std::unique_ptr<ExprNode> target, std::unique_ptr<ExprNode> value);
    AssignNode(std::unique_ptr<ExprNode> target, std::unique_ptr<ExprNode> value, int32_t line, int32_t column);
    ~AssignNode() override;
    void accept(ASTVisitor& visitor) override;

    std::unique_ptr<ExprNode> target;
    std::unique_ptr<ExprNode> value;
};

class ExprStmtNode final : public StmtNode {
public:
    explicit ExprStmtNode(std::unique_ptr<ExprNode> expression);
    ~ExprStmtNode() override;
    void accept(ASTVisitor& visitor) override;

    std::unique_ptr<ExprNode> expression;
};

class ReturnNode final : public StmtNode {
public:
    ReturnNode(std::unique_ptr<ExprNode> expression, int32_t line, int32_t column, bool isReturnValue);
    ~ReturnNode() override;
    void accept(ASTVisitor& visitor) override;

    std::unique_ptr<ExprNode> expression;
    bool isReturnValue;  // "return" keeps names across scope clean-up; "Return" produces a value
};

class VarDeclNode final : public StmtNode {
public:
    VarDeclNode(std::string name, std::string type, int32_t line, int32_t column,
                std::unique_ptr<ExprNode> initializer);
    ~VarDeclNode() override;
    void accept(ASTVisitor& visitor) override;

    std::string name;
    std::string type;
    std::unique_ptr<ExprNode> initializer;  // absent without "="
    bool isCompound = false;
    std::vector<kav::CompoundFieldInfo> compoundFields;
};

class ArrayDeclNode final : public StmtNode {
public:
    ArrayDeclNode(std::string name, std::string elementType, int32_t line, int32_t column,
                  std::unique_ptr<ExprNode> size, std::unique_ptr<ArrayDefNode> initializer);
    ~ArrayDeclNode() override;
    void accept(ASTVisitor& visitor) override;

    std::string name;
    std::string elementType;
    std::unique_ptr<ExprNode> size;               // absent for T[]
    std::unique_ptr<ArrayDefNode> initializer;    // absent without "= [...]"
};

class DestructureAssignNode final : public StmtNode {
public:
    DestructureAssignNode(std::vector<std::string> targets, std::unique_ptr<ExprNode> value, int32_t line,
                          int32_t column);
    ~DestructureAssignNode() override;
    void accept(ASTVisitor& visitor) override;

    std::vector<std::string> targets;
    std::unique_ptr<ExprNode> value;
};

class LiteralNode final : public ExprNode {
public:
    LiteralNode(kav::BytecodeType kind, std::string value, int32_t line, int32_t column);
    ~LiteralNode() override;
    LiteralNode(const LiteralNode&) = default;
    LiteralNode& operator=(const LiteralNode&) = default;
    void accept(ASTVisitor& visitor) override;

    kav::BytecodeType kind;
    std::string value;
};

class IdentifierNode final : public ExprNode {
public:
    IdentifierNode(std::string name, int32_t line, int32_t column);
    ~IdentifierNode() override;
    IdentifierNode(const IdentifierNode&) = default;
    IdentifierNode& operator=(const IdentifierNode&) = default;
    void accept(ASTVisitor& visitor) override;

    std::string name;
};

class CallNode final : public ExprNode {
public:
    CallNode(std::string name, std::vector<std::unique_ptr<ExprNode>> arguments, int32_t line, int32_t column);
    ~CallNode() override;
    void accept(ASTVisitor& visitor) override;

    std::string name;
    std::vector<std::unique_ptr<ExprNode>> arguments;
    bool isRange = false;
};

class MethodCallNode final : public ExprNode {
public:
    MethodCallNode(std::unique_ptr<ExprNode> object, std::string method,
                   std::vector<std::unique_ptr<ExprNode>> arguments, int32_t line, int32_t column);
    ~MethodCallNode() override;
    void accept(ASTVisitor& visitor) override;

    std::unique_ptr<ExprNode> object;
    std::string method;
    std::vector<std::unique_ptr<ExprNode>> arguments;
};

class OpNode final : public ExprNode {
public:
    OpNode(std::string op, std::unique_ptr<ExprNode> left, std::unique_ptr<ExprNode> right, int32_t line,
           int32_t column);
    ~OpNode() override;
    void accept(ASTVisitor& visitor) override;

    std::string op;
    std::unique_ptr<ExprNode> left;  // absent for unary minus
    std::unique_ptr<ExprNode> right;
};

class FieldAccessNode final : public ExprNode {
public:
    FieldAccessNode(std::unique_ptr<ExprNode> object, std::string field, int32_t line, int32_t column);
    ~FieldAccessNode() override;
    void accept(ASTVisitor& visitor) override;

    std::unique_ptr<ExprNode> object;
    std::string field;
};

class IndexAccessNode final : public ExprNode {
public:
    IndexAccessNode(std::unique_ptr<ExprNode> base, std::unique_ptr<ExprNode> index, int32_t line, int32_t column);
    ~IndexAccessNode() override;
    void accept(ASTVisitor& visitor) override;

    std::unique_ptr<ExprNode> base;
    std::unique_ptr<ExprNode> index;
};

class ArrayDefNode final : public ExprNode {
public:
    explicit ArrayDefNode(std::vector<std::unique_ptr<ExprNode>> elements);
    ~ArrayDefNode() override;
    void accept(ASTVisitor& visitor) override;

    std::vector<std::unique_ptr<ExprNode>> elements;
};

class BraceExprNode final : public ExprNode {
public:
    BraceExprNode(std::vector<std::unique_ptr<ExprNode>> elements, int32_t line, int32_t column);
    ~BraceExprNode() override;
    void accept(ASTVisitor& visitor) override;

    std::vector<std::unique_ptr<ExprNode>> elements;
};

// The node as the statement or expression class T, or null: what dynamic_cast gives, found by one
// comparison of the node's dynamic type, since nothing derives from T. The tree walks of the
// analyses and of code generation ask this of nearly every node they meet. Every node class has its
// key function in ast.cpp, so its type_info is one object in the program and the addresses compare
// (type_info's == compares the names as strings wherever the addresses differ).
template <typename T>
T* nodeAs(ASTNode* node) {
    static_assert(std::is_final_v<T>, "nodeAs tells apart only classes nothing derives from");
    return node != nullptr && &typeid(*node) == &typeid(T) ? static_cast<T*>(node) : nullptr;
}

template <typename T>
const T* nodeAs(const ASTNode* node) {
    static_assert(std::is_final_v<T>, "nodeAs tells apart only classes nothing derives from");
    return node != nullptr && &typeid(*node) == &typeid(T) ? static_cast<const T*>(node) : nullptr;
}

class ASTVisitor {
public:
    virtual ~ASTVisitor() = default;
    virtual void visit(ContractNode& node) = 0;
    virtual void visit(FunctionNode& node) = 0;
    virtual void visit(ConstructorNode& node) = 0;
    virtual void visit(StructDefNode& node) = 0;
    virtual void visit(BlockNode& node) = 0;
    virtual void visit(IfNode& node) = 0;
    virtual void visit(ForNode& node) = 0;
    virtual void visit(AssignNode& node) = 0;
    virtual void visit(ExprStmtNode& node) = 0;
    virtual void visit(ReturnNode& node) = 0;
    virtual void visit(VarDeclNode& node) = 0;
    virtual void visit(ArrayDeclNode& node) = 0;
    virtual void visit(ArrayDefNode& node) = 0;
    virtual void visit(LiteralNode& node) = 0;
    virtual void visit(IdentifierNode& node) = 0;
    virtual void visit(CallNode& node) = 0;
    virtual void visit(MethodCallNode& node) = 0;
    virtual void visit(OpNode& node) = 0;
    virtual void visit(FieldAccessNode& node) = 0;
    virtual void visit(IndexAccessNode& node) = 0;
    virtual void visit(BraceExprNode& node) = 0;
    virtual void visit(DestructureAssignNode& node) = 0;
};
