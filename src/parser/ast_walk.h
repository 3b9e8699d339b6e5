#pragma once
// The one place that knows which child nodes each kind of syntax-tree node holds. Source stamping
// walks the tree through it, and so can any visitor that needs to reach nodes below the ones it
// handles itself. A node kind it does not know is an error (std::logic_error), never skipped.
//
// Children, in source order; absent ones are left out:
//   ContractNode       every library, then every member
//   LibraryNode        every member
//   FunctionNode       the body (also ConstructorNode)
//   BlockNode          every statement
//   IfNode             condition, then-branch, else-branch
//   ForNode            iterable, body
//   AssignNode         target, value
//   ExprStmtNode       expression
//   ReturnNode         expression
//   VarDeclNode        initializer
//   ArrayDeclNode      size, initializer
//   DestructureAssignNode  value
//   CallNode           every argument
//   MethodCallNode     object, then every argument
//   OpNode             left, right
//   FieldAccessNode    object
//   IndexAccessNode    base, index
//   ArrayDefNode       every element
//   BraceExprNode      every element
//   StructDefNode, LiteralNode, IdentifierNode: none

#include <type_traits>
#include <vector>

#include "parser/ast.h"

namespace ast_walk {

// A reference to a callable taking ASTNode&, passed on without copying or allocating; it is used
// only during the call it is given to.
class NodeCallback {
public:
    template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, NodeCallback>>>
    NodeCallback(F&& f)  // NOLINT: implicit, so that a lambda can be passed directly
        : object(const_cast<void*>(static_cast<const void*>(&f))),
          call([](void* o, ASTNode& node) { (*static_cast<std::remove_reference_t<F>*>(o))(node); }) {}
    void operator()(ASTNode& node) const { call(object, node); }

private:
    void* object;
    void (*call)(void*, ASTNode&);
};

// Calls `visit` for each child of `node` that is present, in source order.
void forEachChild(ASTNode& node, NodeCallback visit);

// Calls `visit` for `root` and every node below it, a parent before its children, children in
// source order. Runs on an explicit stack, so a deep tree never deepens the call stack. A null
// root is ignored.
void forEachNode(ASTNode* root, NodeCallback visit);

// The children of `node`, as forEachChild lists them.
std::vector<ASTNode*> childrenOf(ASTNode& node);

// Lets `visitor` visit each child of `node` (through accept), in source order.
void visitChildren(ASTNode& node, ASTVisitor& visitor);

}  // namespace ast_walk
