#pragma once
// Which branch of an if runs when its condition's value is known while compiling (a decided if). The
// ownership analysis decides every run of an if (the values of the loops around it in its function)
// with what it knows of names, fields and elements, and writes the branch into the if (`IfNode::runs`);
// folding, the "ends the script" decision and code generation read it there. So all of them take the
// same branch alone, and the other one moves, writes and emits nothing.

#include <cstdint>
#include <utility>
#include <vector>

#include "compiler/analysis/constant_folder.h"
#include "parser/ast.h"

// The run of the statements of a loop body gains the iteration's value, on every way out.
class LoopRunLevel {
public:
    LoopRunLevel(std::vector<int64_t>& run, int64_t value) : run(run) { run.push_back(value); }
    ~LoopRunLevel() { run.pop_back(); }
    LoopRunLevel(const LoopRunLevel&) = delete;
    LoopRunLevel& operator=(const LoopRunLevel&) = delete;

private:
    std::vector<int64_t>& run;
};

// A function's statements lie in its own loops only: the loop values around its call (or the function
// analysed before) are set aside while it is walked, and given back on every way out.
class OwnLoopRun {
public:
    explicit OwnLoopRun(std::vector<int64_t>& run) : run(run), outer(std::move(run)) { run.clear(); }
    ~OwnLoopRun() { run = std::move(outer); }
    OwnLoopRun(const OwnLoopRun&) = delete;
    OwnLoopRun& operator=(const OwnLoopRun&) = delete;

private:
    std::vector<int64_t>& run;
    std::vector<int64_t> outer;
};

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
