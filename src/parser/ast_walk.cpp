#include "parser/ast_walk.h"

#include <stdexcept>
#include <string>
#include <typeinfo>

namespace ast_walk {

namespace {

// Finds a node's kind by one double dispatch and hands on its children. Adding a visit slot to
// ASTVisitor makes this class abstract until the new kind's children are listed here.
class ChildLister final : public ASTVisitor {
public:
    explicit ChildLister(NodeCallback visit) : emit(visit) {}

    bool dispatched = false;

    void visit(ContractNode& n) override {
        dispatched = true;
        all(n.libraries);
        all(n.members);
    }
    void visit(FunctionNode& n) override { one(n.body); }
    void visit(ConstructorNode& n) override { one(n.body); }
    void visit(StructDefNode&) override { dispatched = true; }
    void visit(BlockNode& n) override {
        dispatched = true;
        all(n.statements);
    }
    void visit(IfNode& n) override {
        one(n.condition);
        one(n.thenBranch);
        one(n.elseBranch);
    }
    void visit(ForNode& n) override {
        one(n.iterable);
        one(n.body);
    }
    void visit(AssignNode& n) override {
        one(n.target);
        one(n.value);
    }
    void visit(ExprStmtNode& n) override { one(n.expression); }
    void visit(ReturnNode& n) override { one(n.expression); }
    void visit(VarDeclNode& n) override { one(n.initializer); }
    void visit(ArrayDeclNode& n) override {
        one(n.size);
        one(n.initializer);
    }
    void visit(ArrayDefNode& n) override {
        dispatched = true;
        all(n.elements);
    }
    void visit(LiteralNode&) override { dispatched = true; }
    void visit(IdentifierNode&) override { dispatched = true; }
    void visit(CallNode& n) override {
        dispatched = true;
        all(n.arguments);
    }
    void visit(MethodCallNode& n) override {
        one(n.object);
        all(n.arguments);
    }
    void visit(OpNode& n) override {
        one(n.left);
        one(n.right);
    }
    void visit(FieldAccessNode& n) override { one(n.object); }
    void visit(IndexAccessNode& n) override {
        one(n.base);
        one(n.index);
    }
    void visit(BraceExprNode& n) override {
        dispatched = true;
        all(n.elements);
    }
    void visit(DestructureAssignNode& n) override { one(n.value); }

    template <typename T>
    void all(const std::vector<std::unique_ptr<T>>& children) {
        dispatched = true;
        for (const auto& child : children) {
            if (child) emit(*child);
        }
    }

private:
    template <typename T>
    void one(const std::unique_ptr<T>& child) {
        dispatched = true;
        if (child) emit(*child);
    }

    NodeCallback emit;
};

}  // namespace

void forEachChild(ASTNode& node, NodeCallback visit) {
    ChildLister lister(visit);
    node.accept(lister);
    if (lister.dispatched) return;
    // A library has no visit slot (it is merged into the contract before any visitor runs).
    if (auto* library = dynamic_cast<LibraryNode*>(&node)) {
        lister.all(library->members);
        return;
    }
    throw std::logic_error(std::string("syntax tree walk: unknown node kind ") + typeid(node).name());
}

void forEachNode(ASTNode* root, NodeCallback visit) {
    if (root == nullptr) return;
    std::vector<ASTNode*> pending{root};
    std::vector<ASTNode*> children;
    const auto collect = [&children](ASTNode& child) { children.push_back(&child); };
    while (!pending.empty()) {
        ASTNode* node = pending.back();
        pending.pop_back();
        visit(*node);
        children.clear();
        forEachChild(*node, collect);
        // Reversed, so that the children come off the stack in source order.
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
}

std::vector<ASTNode*> childrenOf(ASTNode& node) {
    std::vector<ASTNode*> children;
    const auto collect = [&children](ASTNode& child) { children.push_back(&child); };
    forEachChild(node, collect);
    return children;
}

void visitChildren(ASTNode& node, ASTVisitor& visitor) {
    const auto visitOne = [&visitor](ASTNode& child) { child.accept(visitor); };
    forEachChild(node, visitOne);
}

}  // namespace ast_walk
