#pragma once
// Stamps syntax-tree nodes with their file and line of origin, looked up in the import map.

#include <string>

#include "support/source_map.h"
#include "parser/ast.h"

namespace ast_source {

// Sets sourceLocation and hasSourceLocation of `node` and of every node below it; null is ignored.
void applySourceMap(ASTNode* node, const SourceMap& map);

// The same for `node` alone.
void stampNode(ASTNode& node, const SourceMap& map);

// The line of a node in its file of origin once stamped, else in the text it was parsed from.
int lineInFile(const ASTNode& node);

// "line L, column C" of a node as its author sees it: the line in its file of origin once stamped, so a
// message quoting it agrees with the position printed before it, imports or not.
std::string positionText(const ASTNode& node);

// The node whose position stands for a statement: its own, else that of its first part.
const ASTNode& statementPosition(const StmtNode& statement);

}  // namespace ast_source
