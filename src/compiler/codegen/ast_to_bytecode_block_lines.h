#pragma once
// The lines of the source's blocks for the debug record: each function from its definition line, each
// branch of an if, each loop body. A breakpoint on a line without code moves only within its block.

#include <string>
#include <vector>

#include "debugger/info/debug_info.h"
#include "parser/ast.h"

// Taken before constant folding removes statements, so that a branch whose statements all fold away
// still holds its lines. A node without a position of origin stands on its line in `sourceFilePath`.
std::vector<qel_debug::BlockLines> collectBlockLines(const ContractNode& contract, const std::string& sourceFilePath);
