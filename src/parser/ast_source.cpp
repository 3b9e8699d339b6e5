#include "parser/ast_source.h"

#include "parser/ast_walk.h"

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

}  // namespace

void applySourceMap(ASTNode* root, const SourceMap& map) {
    ast_walk::forEachNode(root, [&map](ASTNode& node) { stamp(node, map); });
}

}  // namespace ast_source
