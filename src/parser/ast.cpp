/*
 * Gives the syntax tree nodes their out-of-line constructors, defaulted destructors and visitor
 * dispatch, and routes node allocation through a class-level operator new and delete. Normal
 * builds allocate from NodePool::instance(); when an address sanitizer is detected at compile
 * time, the global allocator is used instead. Constructors move their string, vector and
 * unique_ptr arguments into the node, so each node owns the children passed to it. Every accept
 * except LibraryNode's hands the node to the visitor's matching visit overload.
 */
#include "parser/ast.h"

#include "parser/node_pool.h"

// Sanitizer builds keep the general allocator, so that a node used after it was freed is caught.
#if defined(__SANITIZE_ADDRESS__)
#define OSTREL_POOLED_NODES 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// __SANITIZE_ADDRESS__ covers compilers that define it, and __has_feature(address_sanitizer)
// covers Clang; either one turns pooling off.
#define OSTREL_POOLED_NODES 0
#endif
#endif
#ifndef OSTREL_POOLED_NODES
// Pooling is on when no sanitizer was detected and the macro was not defined before this point.
#define OSTREL_POOLED_NODES 1
#endif

// Any new-expression for a node class that inherits this operator lands here, with size being the
// size of the concrete class, so one pool serves nodes of different sizes.
void* ASTNode::operator new(size_t size) {
#if OSTREL_POOLED_NODES
    return NodePool::instance().allocate(size);
#else
    return ::operator new(size);
#endif
}

// The sized form hands the size back to the pool along with the block. Both operators test the
// same macro, so a node is freed by the same allocator that made it.
void ASTNode::operator delete(void* block, size_t size) noexcept {
#if OSTREL_POOLED_NODES
    NodePool::instance().release(block, size);
#else
    (void)size;
    ::operator delete(block);
#endif
}

// isCompound is checked first, so a compound field returns the marker even when isArray is also
// set; otherwise baseType "uint" with arraySize 4 gives "uint[4]".
std::string StructFieldType::getTypeString() const {
    if (isCompound) return "__compound__";
    if (isArray) return baseType + "[" + std::to_string(arraySize) + "]";
    return baseType;
}

// Names are taken by value and moved in, so a caller passing a temporary pays no copy.
ContractNode::ContractNode(std::string name, int32_t line, int32_t column)
    : ASTNode(line, column), name(std::move(name)) {}

LibraryNode::LibraryNode(std::string name, int32_t line, int32_t column)
    : ASTNode(line, column), name(std::move(name)) {}

FunctionNode::FunctionNode(std::string name, int32_t line, int32_t column)
    : ASTNode(line, column), name(std::move(name)) {}

ConstructorNode::ConstructorNode(std::vector<ParameterInfo> params, std::unique_ptr<BlockNode> block)
    : FunctionNode("__init__", 0, 0) {
    parameters = std::move(params);
    body = std::move(block);
}

StructDefNode::StructDefNode(std::string name, std::vector<std::pair<std::string, StructFieldType>> fields,
                             int32_t line, int32_t column)
    : ASTNode(line, column), name(std::move(name)), fields(std::move(fields)) {}

BlockNode::BlockNode() = default;

IfNode::IfNode(int32_t line, int32_t column) : StmtNode(line, column) {}

ForNode::ForNode(int32_t line, int32_t column) : StmtNode(line, column) {}

// This form passes no position, so the StmtNode base is default-constructed; the next overload
// takes line and column.
AssignNode::AssignNode(std::unique_ptr<ExprNode> target, std::unique_ptr<ExprNode> value)
    : target(std::move(target)), value(std::move(value)) {}

AssignNode::AssignNode(std::unique_ptr<ExprNode> target, std::unique_ptr<ExprNode> value, int32_t line,
                       int32_t column)
    : StmtNode(line, column), target(std::move(target)), value(std::move(value)) {}

// As with the first AssignNode constructor, no position reaches the base.
ExprStmtNode::ExprStmtNode(std::unique_ptr<ExprNode> expression) : expression(std::move(expression)) {}

ReturnNode::ReturnNode(std::unique_ptr<ExprNode> expression, int32_t line, int32_t column, bool isReturnValue)
    : StmtNode(line, column), expression(std::move(expression)), isReturnValue(isReturnValue) {}

VarDeclNode::VarDeclNode(std::string name, std::string type, int32_t line, int32_t column,
                         std::unique_ptr<ExprNode> initializer)
    : StmtNode(line, column), name(std::move(name)), type(std::move(type)), initializer(std::move(initializer)) {}

ArrayDeclNode::ArrayDeclNode(std::string name, std::string elementType, int32_t line, int32_t column,
                             std::unique_ptr<ExprNode> size, std::unique_ptr<ArrayDefNode> initializer)
    : StmtNode(line, column),
      name(std::move(name)),
      elementType(std::move(elementType)),
      size(std::move(size)),
      initializer(std::move(initializer)) {}

DestructureAssignNode::DestructureAssignNode(std::vector<std::string> targets, std::unique_ptr<ExprNode> value,
                                             int32_t line, int32_t column)
    : StmtNode(line, column), targets(std::move(targets)), value(std::move(value)) {}

// The literal keeps its text in value, and kind is a kav::BytecodeType rather than a token type.
LiteralNode::LiteralNode(kav::BytecodeType kind, std::string value, int32_t line, int32_t column)
    : ExprNode(line, column), kind(kind), value(std::move(value)) {}

IdentifierNode::IdentifierNode(std::string name, int32_t line, int32_t column)
    : ExprNode(line, column), name(std::move(name)) {}

CallNode::CallNode(std::string name, std::vector<std::unique_ptr<ExprNode>> arguments, int32_t line, int32_t column)
    : ExprNode(line, column), name(std::move(name)), arguments(std::move(arguments)) {}

MethodCallNode::MethodCallNode(std::unique_ptr<ExprNode> object, std::string method,
                               std::vector<std::unique_ptr<ExprNode>> arguments, int32_t line, int32_t column)
    : ExprNode(line, column), object(std::move(object)), method(std::move(method)), arguments(std::move(arguments)) {}

OpNode::OpNode(std::string op, std::unique_ptr<ExprNode> left, std::unique_ptr<ExprNode> right, int32_t line,
               int32_t column)
    : ExprNode(line, column), op(std::move(op)), left(std::move(left)), right(std::move(right)) {}

FieldAccessNode::FieldAccessNode(std::unique_ptr<ExprNode> object, std::string field, int32_t line, int32_t column)
    : ExprNode(line, column), object(std::move(object)), field(std::move(field)) {}

IndexAccessNode::IndexAccessNode(std::unique_ptr<ExprNode> base, std::unique_ptr<ExprNode> index, int32_t line,
                                 int32_t column)
    : ExprNode(line, column), base(std::move(base)), index(std::move(index)) {}

// Unlike BraceExprNode, this node takes no position, so its base is default-constructed.
ArrayDefNode::ArrayDefNode(std::vector<std::unique_ptr<ExprNode>> elements) : elements(std::move(elements)) {}

BraceExprNode::BraceExprNode(std::vector<std::unique_ptr<ExprNode>> elements, int32_t line, int32_t column)
    : ExprNode(line, column), elements(std::move(elements)) {}

// Each destructor is defaulted here and destroys the node's owned members, including its
// unique_ptr children, when the node is deleted.
ContractNode::~ContractNode() = default;
LibraryNode::~LibraryNode() = default;
FunctionNode::~FunctionNode() = default;
ConstructorNode::~ConstructorNode() = default;
StructDefNode::~StructDefNode() = default;
BlockNode::~BlockNode() = default;
IfNode::~IfNode() = default;
ForNode::~ForNode() = default;
AssignNode::~AssignNode() = default;
ExprStmtNode::~ExprStmtNode() = default;
ReturnNode::~ReturnNode() = default;
VarDeclNode::~VarDeclNode() = default;
ArrayDeclNode::~ArrayDeclNode() = default;
DestructureAssignNode::~DestructureAssignNode() = default;
LiteralNode::~LiteralNode() = default;
IdentifierNode::~IdentifierNode() = default;
CallNode::~CallNode() = default;
MethodCallNode::~MethodCallNode() = default;
OpNode::~OpNode() = default;
FieldAccessNode::~FieldAccessNode() = default;
IndexAccessNode::~IndexAccessNode() = default;
ArrayDefNode::~ArrayDefNode() = default;
BraceExprNode::~BraceExprNode() = default;

// accept never walks into children: each visitor chooses what to visit and in which order.
void ContractNode::accept(ASTVisitor& visitor) { visitor.visit(*this); }
// Calls no visit method, so accepting a visitor on a library node has no effect.
void LibraryNode::accept(ASTVisitor&) {}
void FunctionNode::accept(ASTVisitor& visitor) { visitor.visit(*this); }
void ConstructorNode::accept(ASTVisitor& visitor) { visitor.visit(*this); }
void StructDefNode::accept(ASTVisitor& visitor) { visitor.visit(*this); }
// *this has the static type of the node class, so overload resolution picks that class's visit
// method.
void BlockNode::accept(ASTVisitor& visitor) { visitor.visit(*this); }
void IfNode::accept(ASTVisitor& visitor) { visitor.visit(*this); }
void ForNode::accept(ASTVisitor& visitor) { visitor.visit(*this); }
void AssignNode::accept(ASTVisitor& visitor) { visitor.visit(*this); }
void ExprStmtNode::accept(ASTVisitor& visitor) { visitor.visit(*this); }
void ReturnNode::accept(ASTVisitor& visitor) { visitor.visit(*this); }
void VarDeclNode::accept(ASTVisitor& visitor) { visitor.visit(*this); }
void ArrayDeclNode::accept(ASTVisitor& visitor) { visitor.visit(*this); }
void DestructureAssignNode::accept(ASTVisitor& visitor) { visitor.visit(*this); }
void LiteralNode::accept(ASTVisitor& visitor) { visitor.visit(*this); }
void IdentifierNode::accept(ASTVisitor& visitor) { visitor.visit(*this); }
void CallNode::accept(ASTVisitor& visitor) { visitor.visit(*this); }
void MethodCallNode::accept(ASTVisitor& visitor) { visitor.visit(*this); }
void OpNode::accept(ASTVisitor& visitor) { visitor.visit(*this); }
void FieldAccessNode::accept(ASTVisitor& visitor) { visitor.visit(*this); }
void IndexAccessNode::accept(ASTVisitor& visitor) { visitor.visit(*this); }
void ArrayDefNode::accept(ASTVisitor& visitor) { visitor.visit(*this); }
// BraceExprNode and ArrayDefNode each have their own overload, so a visitor can treat brace lists
// and array literals differently.
void BraceExprNode::accept(ASTVisitor& visitor) { visitor.visit(*this); }
