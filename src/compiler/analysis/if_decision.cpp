/*
 * Picks the branch of an if known while compiling: from a condition folded with leaf values, from
 * the branch recorded for a loop run, or from all recorded runs agreeing; then yields the
 * statement to keep, with OnData meaning neither.
 */
#include "compiler/analysis/if_decision.h"

#include <optional>

IfRun IfDecision::decide(const ExprNode* condition, const ConstantFolder::LeafValue& leafValue) {
    const std::optional<long long> value = ConstantFolder::evaluateLeaves(condition, leafValue);
    // Any unknown leaf or unfoldable operator leaves no value, so the if runs on data.
    if (!value) return IfRun::OnData;
    return *value != 0 ? IfRun::Then : IfRun::Else;
}

IfRun IfDecision::recorded(const IfNode& node, const std::vector<int64_t>& run) {
    const auto found = node.runs.find(run);
    return found == node.runs.end() ? IfRun::OnData : found->second;
}

IfRun IfDecision::always(const IfNode& node) {
    // An if with no analysed runs is not decided.
    if (node.runs.empty()) return IfRun::OnData;
    const IfRun first = node.runs.begin()->second;
    for (const auto& entry : node.runs) {
        // One run disagreeing means no single branch holds.
        if (entry.second != first) return IfRun::OnData;
    }
    return first;
}

StmtNode* IfDecision::kept(const IfNode& node, IfRun run) {
    if (run == IfRun::Then) return node.thenBranch.get();
    if (run == IfRun::Else) return node.elseBranch.get();
    return nullptr;
}
