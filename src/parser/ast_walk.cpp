#include "parser/ast_walk.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeinfo>

namespace ast_walk {

namespace {

// The one table of children: for each node kind, its owning child slots in source order, each
// present one handed to `visit`. Found by one double dispatch; adding a visit slot to
// ASTVisitor makes this class abstract until the new kind's children are listed here.
class ChildSlots final : public ASTVisitor {
public:
    explicit ChildSlots(NodeCallback* visit) : visitChild(visit) {}
    explicit ChildSlots(ExpressionSlotCallback* visit) : visitSlot(visit) {}

    bool dispatched = false;

    void visit(ContractNode& n) override {
        all(n.libraries);
        all(n.members);
    }
    void visit(FunctionNode& n) override { one(n.body); }
    void visit(ConstructorNode& n) override { one(n.body); }
    void visit(StructDefNode&) override { dispatched = true; }
    void visit(BlockNode& n) override { all(n.statements); }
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
    void visit(ArrayDefNode& n) override { all(n.elements); }
    void visit(LiteralNode&) override { dispatched = true; }
    void visit(IdentifierNode&) override { dispatched = true; }
    void visit(CallNode& n) override { all(n.arguments); }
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
    void visit(BraceExprNode& n) override { all(n.elements); }
    void visit(DestructureAssignNode& n) override { one(n.value); }

    // Every node kind, the library included (it has no visit slot: it is merged into the contract
    // before any visitor runs). False for a kind this table does not know.
    bool dispatch(ASTNode& node) {
        node.accept(*this);
        if (dispatched) return true;
        if (auto* library = dynamic_cast<LibraryNode*>(&node)) {
            all(library->members);
            return true;
        }
        return false;
    }

private:
    template <typename T>
    void one(std::unique_ptr<T>& child) {
        dispatched = true;
        hand(child);
    }
    template <typename T>
    void all(std::vector<std::unique_ptr<T>>& children) {
        dispatched = true;
        for (auto& child : children) hand(child);
    }
    template <typename T>
    void hand(std::unique_ptr<T>& child) {
        if (!child) return;
        if (visitChild != nullptr) {
            (*visitChild)(*child);
        } else if constexpr (std::is_same_v<T, ExprNode>) {
            (*visitSlot)(child);
        }
    }

    // Exactly one is set: a walk over nodes, or one over the owning slots of expressions.
    NodeCallback* visitChild = nullptr;
    ExpressionSlotCallback* visitSlot = nullptr;
};

[[noreturn]] void unknownKind(ASTNode& node) {
    throw std::logic_error(std::string("syntax tree walk: unknown node kind ") + typeid(node).name());
}

}  // namespace

void forEachChild(ASTNode& node, NodeCallback visit) {
    ChildSlots slots(&visit);
    if (!slots.dispatch(node)) unknownKind(node);
}

void forEachExpressionSlot(ASTNode& node, ExpressionSlotCallback visit) {
    ChildSlots slots(&visit);
    if (!slots.dispatch(node)) unknownKind(node);
}

namespace {

// Parents before children, children in source order, on an explicit stack. `visit` answers
// whether to go on: kGoOn, kSkipBelow (leave out the nodes below this one) or kStop.
enum class Next { kGoOn, kSkipBelow, kStop };

// The nodes a walk has still to visit. The analyses walk single statements and expressions many
// times over, and those hold few nodes at once: they stay in place, without allocating.
class PendingNodes {
public:
    PendingNodes() = default;
    PendingNodes(const PendingNodes&) = delete;
    PendingNodes& operator=(const PendingNodes&) = delete;

    bool empty() const { return count == 0; }
    size_t size() const { return count; }
    void push(ASTNode* node) {
        if (count == capacity) grow();
        nodes[count++] = node;
    }
    ASTNode* pop() { return nodes[--count]; }
    void reverseFrom(size_t first) { std::reverse(nodes + first, nodes + count); }

private:
    void grow() {
        std::vector<ASTNode*> bigger(capacity * 2);
        std::copy(nodes, nodes + count, bigger.begin());
        spilled = std::move(bigger);
        nodes = spilled.data();
        capacity = spilled.size();
    }

    static constexpr size_t kInPlace = 16;
    ASTNode* inPlace[kInPlace];
    std::vector<ASTNode*> spilled;
    ASTNode** nodes = inPlace;
    size_t capacity = kInPlace;
    size_t count = 0;
};

template <typename Visit>
bool walk(ASTNode* root, const Visit& visit) {
    if (root == nullptr) return false;
    PendingNodes pending;
    pending.push(root);
    while (!pending.empty()) {
        ASTNode* node = pending.pop();
        const Next next = visit(*node);
        if (next == Next::kStop) return true;
        if (next == Next::kSkipBelow) continue;
        // Pushed in source order, then reversed, so that they come off the stack in source order.
        const size_t first = pending.size();
        forEachChild(*node, [&pending](ASTNode& child) { pending.push(&child); });
        pending.reverseFrom(first);
    }
    return false;
}

}  // namespace

void forEachNode(ASTNode* root, NodeCallback visit) {
    walk(root, [&visit](ASTNode& node) {
        visit(node);
        return Next::kGoOn;
    });
}

void forEachNodeWhere(ASTNode* root, NodePredicate visit) {
    walk(root, [&visit](ASTNode& node) { return visit(node) ? Next::kGoOn : Next::kSkipBelow; });
}

bool anyNode(ASTNode* root, NodePredicate found) {
    return walk(root, [&found](ASTNode& node) { return found(node) ? Next::kStop : Next::kGoOn; });
}

// The walks themselves change nothing, so a read-only tree may go through them.
void forEachChild(const ASTNode& node, ConstNodeCallback visit) {
    forEachChild(const_cast<ASTNode&>(node), [&visit](ASTNode& child) { visit(child); });
}

void forEachNodeWhere(const ASTNode* root, ConstNodePredicate visit) {
    forEachNodeWhere(const_cast<ASTNode*>(root), [&visit](ASTNode& node) { return visit(node); });
}

bool anyNode(const ASTNode* root, ConstNodePredicate found) {
    return anyNode(const_cast<ASTNode*>(root), [&found](ASTNode& node) { return found(node); });
}

std::vector<ASTNode*> childrenOf(ASTNode& node) {
    std::vector<ASTNode*> children;
    forEachChild(node, [&children](ASTNode& child) { children.push_back(&child); });
    return children;
}

void visitChildren(ASTNode& node, ASTVisitor& visitor) {
    forEachChild(node, [&visitor](ASTNode& child) { child.accept(visitor); });
}

const ASTNode* accessRoot(const ASTNode* node) {
    while (node != nullptr) {
        if (const auto* field = nodeAs<FieldAccessNode>(node)) {
            node = field->object.get();
        } else if (const auto* indexed = nodeAs<IndexAccessNode>(node)) {
            node = indexed->base.get();
        } else {
            break;
        }
    }
    return node;
}

}  // namespace ast_walk
