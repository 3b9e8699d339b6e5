#pragma once
// The one place that knows which child nodes each kind of syntax-tree node holds. Every walk over
// the tree goes through it: source stamping, the analyses' searches and counts, the constant folder's
// rewriting of expressions, and any visitor that needs to reach nodes below the ones it handles
// itself. A node kind it does not know is an error (std::logic_error), never skipped.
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

#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "parser/ast.h"

namespace ast_walk {

// A reference to a callable, passed on without copying or allocating; it is used only during the
// call it is given to.
template <typename Signature>
class FunctionRef;

template <typename R, typename... Args>
class FunctionRef<R(Args...)> {
public:
    template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, FunctionRef>>>
    FunctionRef(F&& f)  // NOLINT: implicit, so that a lambda can be passed directly
        : object(const_cast<void*>(static_cast<const void*>(&f))),
          call([](void* o, Args... args) -> R {
              auto& callable = *static_cast<std::remove_reference_t<F>*>(o);
              if constexpr (std::is_void_v<R>) {
                  callable(std::forward<Args>(args)...);
              } else {
                  return callable(std::forward<Args>(args)...);
              }
          }) {}
    R operator()(Args... args) const { return call(object, std::forward<Args>(args)...); }

private:
    void* object;
    R (*call)(void*, Args...);
};

using NodeCallback = FunctionRef<void(ASTNode&)>;
// Answers a question about a node: whether to go below it, or whether it is the one looked for.
using NodePredicate = FunctionRef<bool(ASTNode&)>;
using ExpressionSlotCallback = FunctionRef<void(std::unique_ptr<ExprNode>&)>;
using ConstNodeCallback = FunctionRef<void(const ASTNode&)>;
using ConstNodePredicate = FunctionRef<bool(const ASTNode&)>;

// Calls `visit` for each child of `node` that is present, in source order.
void forEachChild(ASTNode& node, NodeCallback visit);

// Calls `visit` for `root` and every node below it, a parent before its children, children in
// source order. Runs on an explicit stack, so a deep tree never deepens the call stack. A null
// root is ignored.
void forEachNode(ASTNode* root, NodeCallback visit);

// As forEachNode, but where `visit` answers false the nodes below that node are left out (for
// instance, a walk over statements answers false for an expression).
void forEachNodeWhere(ASTNode* root, NodePredicate visit);

// Whether `found` answers true for `root` or a node below it, asked in forEachNode's order; the
// walk ends at the first node found. False for a null root.
bool anyNode(ASTNode* root, NodePredicate found);

// The same walks over a tree that is only read.
void forEachChild(const ASTNode& node, ConstNodeCallback visit);
void forEachNodeWhere(const ASTNode* root, ConstNodePredicate visit);
bool anyNode(const ASTNode* root, ConstNodePredicate found);

// Calls `visit` with the owning pointer of each present child of `node` held as a plain expression,
// in source order, so that the caller may replace the child. Children held as statements, blocks or
// a declaration's array literal are not handed over.
void forEachExpressionSlot(ASTNode& node, ExpressionSlotCallback visit);

// The children of `node`, as forEachChild lists them.
std::vector<ASTNode*> childrenOf(ASTNode& node);

// Lets `visitor` visit each child of `node` (through accept), in source order.
void visitChildren(ASTNode& node, ASTVisitor& visitor);

// Where a chain of field and index accesses starts (`p` for `p.xs[0].y`); `node` itself when it is
// no access.
const ASTNode* accessRoot(const ASTNode* node);

}  // namespace ast_walk
