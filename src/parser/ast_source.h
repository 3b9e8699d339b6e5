#pragma once
// Stamps syntax-tree nodes with their file and line of origin, looked up in the import map.

#include "support/source_map.h"
#include "parser/ast.h"

namespace ast_source {

// Sets sourceLocation and hasSourceLocation of `node` and of every node below it; null is ignored.
void applySourceMap(ASTNode* node, const SourceMap& map);

// The same for `node` alone.
void stampNode(ASTNode& node, const SourceMap& map);

// The node whose position stands for a statement: its own, else that of its first part.
const ASTNode& statementPosition(const StmtNode& statement);

}  // namespace ast_source
