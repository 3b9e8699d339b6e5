#include "parser/ast_source.h"

#include <vector>

namespace ast_source {

namespace {

void stamp(ASTNode& node, const SourceMap& map) {
    SourceLocation location("", node.line, node.column, 1);
    if (node.line > 0 && static_cast<size_t>(node.line) <= map.entries.size()) {
        const SourceMapEntry& entry = map.entries[static_cast<size_t>(node.line) - 1];
        if (!entry.synthetic && !entry.file.empty() && entry.line > 0) {
            location.file = entry.file;
            location.line = entry.line;
        }
    }
    node.hasSourceLocation = location.line > 0 && !location.file.empty();
    node.sourceLocation = std::move(location);
}

template <typename T>
void pushAll(std::vector<ASTNode*>& pending, const std::vector<std::unique_ptr<T>>& children) {
    // Reversed so that children come off the stack in source order.
    for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back(it->get());
}

// Pushes the children of `node` last-first, so that they are stamped first-first. The walk runs on
// an explicit stack, so the depth of a tree never touches the call stack.
void pushChildren(ASTNode& node, std::vector<ASTNode*>& pending) {
    if (auto* n = dynamic_cast<ContractNode*>(&node)) {
        pushAll(pending, n->members);
        pushAll(pending, n->libraries);
    } else if (auto* n = dynamic_cast<LibraryNode*>(&node)) {
        pushAll(pending, n->members);
    } else if (auto* n = dynamic_cast<FunctionNode*>(&node)) {
        pending.push_back(n->body.get());
    } else if (auto* n = dynamic_cast<BlockNode*>(&node)) {
        pushAll(pending, n->statements);
    } else if (auto* n = dynamic_cast<IfNode*>(&node)) {
        pending.push_back(n->elseBranch.get());
        pending.push_back(n->thenBranch.get());
        pending.push_back(n->condition.get());
    } else if (auto* n = dynamic_cast<ForNode*>(&node)) {
        pending.push_back(n->body.get());
        pending.push_back(n->iterable.get());
    } else if (auto* n = dynamic_cast<AssignNode*>(&node)) {
        pending.push_back(n->value.get());
        pending.push_back(n->target.get());
    } else if (auto* n = dynamic_cast<ExprStmtNode*>(&node)) {
        pending.push_back(n->expression.get());
    } else if (auto* n = dynamic_cast<ReturnNode*>(&node)) {
        pending.push_back(n->expression.get());
    } else if (auto* n = dynamic_cast<ArrayDeclNode*>(&node)) {
        pending.push_back(n->initializer.get());
        pending.push_back(n->size.get());
    } else if (auto* n = dynamic_cast<VarDeclNode*>(&node)) {
        pending.push_back(n->initializer.get());
    } else if (auto* n = dynamic_cast<ArrayDefNode*>(&node)) {
        pushAll(pending, n->elements);
    } else if (auto* n = dynamic_cast<BraceExprNode*>(&node)) {
        pushAll(pending, n->elements);
    } else if (auto* n = dynamic_cast<DestructureAssignNode*>(&node)) {
        pending.push_back(n->value.get());
    } else if (auto* n = dynamic_cast<CallNode*>(&node)) {
        pushAll(pending, n->arguments);
    } else if (auto* n = dynamic_cast<MethodCallNode*>(&node)) {
        pushAll(pending, n->arguments);
        pending.push_back(n->object.get());
    } else if (auto* n = dynamic_cast<OpNode*>(&node)) {
        pending.push_back(n->right.get());
        pending.push_back(n->left.get());
    } else if (auto* n = dynamic_cast<FieldAccessNode*>(&node)) {
        pending.push_back(n->object.get());
    } else if (auto* n = dynamic_cast<IndexAccessNode*>(&node)) {
        pending.push_back(n->index.get());
        pending.push_back(n->base.get());
    }
    // StructDefNode, LiteralNode and IdentifierNode have no child nodes.
}

}  // namespace

void applySourceMap(ASTNode* root, const SourceMap& map) {
    std::vector<ASTNode*> pending{root};
    while (!pending.empty()) {
        ASTNode* node = pending.back();
        pending.pop_back();
        if (node == nullptr) continue;
        stamp(*node, map);
        pushChildren(*node, pending);
    }
}

}  // namespace ast_source
