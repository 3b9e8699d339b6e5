#pragma once
// Which branch of an if runs when its condition's value is known while compiling (a decided if). The
// ownership analysis decides every run of an if (the values of the loops around it in its function)
// with what it knows of names, fields and elements, and writes the branch into the if (`IfNode::runs`);
// folding, the "ends the script" decision and code generation read it there. So all of them take the
// same branch alone, and the other one moves, writes and emits nothing.

#include <cstdint>
#include <vector>

#include "compiler/analysis/constant_folder.h"
#include "parser/ast.h"

class IfDecision {
public:
    // The branch a condition selects: the then-branch for a number other than 0, the else-branch for 0;
    // OnData when it has no number while compiling (its names, fields and elements valued by
    // `leafValue`; only number literals decide, as in folding).
    static IfRun decide(const ExprNode* condition, const ConstantFolder::LeafValue& leafValue);
    // The branch written for this run of the if; OnData when it runs on data or was not analysed.
    static IfRun recorded(const IfNode& node, const std::vector<int64_t>& run);
    // The branch every analysed run of the if takes, when they all take the same one; else OnData.
    static IfRun always(const IfNode& node);
    // The statement a decided run executes: null for OnData, and for an else-branch that is absent.
    static StmtNode* kept(const IfNode& node, IfRun run);
};
