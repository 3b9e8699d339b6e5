/*
 * Maps each node's line in the import-expanded text to its file and line of origin: applySourceMap
 * stamps a whole tree through ast_walk, and the readers here then prefer the stamped line, falling
 * back to the expanded one for a node left unstamped.
 */
#include "parser/ast_source.h"

#include "parser/ast_walk.h"

namespace ast_source {

void stampNode(ASTNode& node, const SourceMap& map) {
    const SourceMapEntry* entry = nullptr;
    if (node.line > 0 && static_cast<size_t>(node.line) <= map.entries.size()) {
        entry = &map.entries[static_cast<size_t>(node.line) - 1];
        if (entry->synthetic || entry->file.empty() || entry->line <= 0) entry = nullptr;
    }
    NodeSourceLocation& location = node.sourceLocation;
    if (entry != nullptr) {
        location.file = entry->file;
        location.line = entry->line;
    } else {
        location.file.clear();
        location.line = node.line;
    }
    location.column = node.column;
    location.length = 1;
    node.hasSourceLocation = location.line > 0 && !location.file.empty();
}

void applySourceMap(ASTNode* root, const SourceMap& map) {
    ast_walk::forEachNode(root, [&map](ASTNode& node) { stampNode(node, map); });
}

int lineInFile(const ASTNode& node) { return node.hasSourceLocation ? node.sourceLocation.line : node.line; }

std::string positionText(const ASTNode& node) {
    return "line " + std::to_string(lineInFile(node)) + ", column " + std::to_string(node.column);
}

const ASTNode& statementPosition(const StmtNode& statement) {
    if (statement.hasSourceLocation || statement.line > 0) return statement;
    if (const auto* assign = nodeAs<AssignNode>(&statement)) {
        if (assign->target) return *assign->target;
    } else if (const auto* expression = nodeAs<ExprStmtNode>(&statement)) {
        if (expression->expression) return *expression->expression;
    } else if (const auto* block = nodeAs<BlockNode>(&statement)) {
        if (!block->statements.empty() && block->statements.front()) return statementPosition(*block->statements.front());
    }
    return statement;
}

}  // namespace ast_source
