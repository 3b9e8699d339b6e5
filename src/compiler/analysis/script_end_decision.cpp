#include "compiler/analysis/script_end_decision.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "bytecode/builtins/bytecode_builtin_function.h"
#include "compiler/analysis/if_decision.h"
#include "parser/ast_walk.h"

namespace {

// The expressions a statement evaluates each time it runs (a loop's range is never generated; branch
// and loop bodies are statements of their own).
std::vector<const ExprNode*> evaluatedExpressions(const StmtNode& statement) {
    std::vector<const ExprNode*> expressions;
    if (nodeAs<ForNode>(&statement) != nullptr) return expressions;
    ast_walk::forEachChild(statement, [&expressions](const ASTNode& child) {
        if (const auto* expression = dynamic_cast<const ExprNode*>(&child)) expressions.push_back(expression);
    });
    return expressions;
}

}  // namespace

ScriptEndDecision::ScriptEndDecision(DepthCheck check) : depthCheck(std::move(check)) {}

void ScriptEndDecision::addHelper(const FunctionNode& function) {
    helpers[function.name] = &function;
    answers.clear();
}

void ScriptEndDecision::addHelpersOf(const ContractNode& contract) {
    for (const auto& member : contract.members) {
        const auto* function = dynamic_cast<const FunctionNode*>(member.get());
        if (function != nullptr && function->isPrivate()) addHelper(*function);
    }
}

bool ScriptEndDecision::endsScript(const StmtNode* statement) const {
    std::vector<int64_t> run = currentRun != nullptr ? *currentRun : std::vector<int64_t>();
    return endsScriptIn(statement, run);
}

bool ScriptEndDecision::endsScriptIn(const StmtNode* statement, std::vector<int64_t>& run) const {
    if (statement == nullptr) return false;
    if (const auto* ret = nodeAs<ReturnNode>(statement)) return !ret->isReturnValue;
    if (const auto* block = nodeAs<BlockNode>(statement)) {
        return !block->statements.empty() && endsScriptIn(block->statements.back().get(), run);
    }
    if (callsHelperThatEndsScript(*statement)) return true;
    if (const auto* conditional = nodeAs<IfNode>(statement)) {
        // A decided if is its kept branch and nothing else.
        const IfRun decided = currentRun != nullptr ? IfDecision::recorded(*conditional, run) : IfRun::OnData;
        if (decided != IfRun::OnData) return endsScriptIn(IfDecision::kept(*conditional, decided), run);
        return conditional->elseBranch != nullptr && endsScriptIn(conditional->thenBranch.get(), run) &&
               endsScriptIn(conditional->elseBranch.get(), run);
    }
    // Unrolled, a loop whose body ends the script ends it in its first iteration.
    if (const auto* loop = nodeAs<ForNode>(statement)) {
        if (loop->iterationValues.empty()) return false;
        run.push_back(loop->iterationValues.front());
        const bool ends = endsScriptIn(loop->body.get(), run);
        run.pop_back();
        return ends;
    }
    return false;
}

const FunctionNode* ScriptEndDecision::helperCalled(const std::string& name, size_t argumentCount,
                                                    bool hasReceiver) const {
    const auto argc = static_cast<uint32_t>(argumentCount);
    if (name == "Size" || kav::findOpFunction(name, argc)) return nullptr;
    if (name == "Move" ? (hasReceiver ? argumentCount == 0 : argumentCount == 1)
                       : kav::findBuiltinFunction(name, argc) != nullptr) {
        return nullptr;
    }
    const auto found = helpers.find(name);
    return found == helpers.end() ? nullptr : found->second;
}

bool ScriptEndDecision::helperEndsScript(const FunctionNode* helper, const ExprNode& call) const {
    if (helper == nullptr || !helper->body) return false;
    const auto known = answers.find(helper);
    if (known != answers.end()) return known->second;
    if (std::find(examining.begin(), examining.end(), helper) != examining.end()) {
        ++cyclesMet;
        return false;
    }
    // The examination follows calls into their helpers as inlining would, so it stops where inlining
    // would: at a chain of calls beyond the limit.
    if (depthCheck) {
        depthCheck(call, examining.size());
    } else if (examining.size() >= kMaxExaminedHelpers) {
        throw TooDeep(call);
    }
    const size_t cyclesBefore = cyclesMet;
    examining.push_back(helper);
    bool ends = false;
    try {
        // The helper's own loops are the only ones around its statements.
        std::vector<int64_t> run;
        ends = endsScriptIn(helper->body.get(), run);
    } catch (...) {
        examining.pop_back();
        throw;
    }
    examining.pop_back();
    // A "no" that met a helper already under examination may depend on where the examination began
    // (such a cycle is refused when it is generated); every other answer is final.
    if (ends || cyclesMet == cyclesBefore) answers.emplace(helper, ends);
    return ends;
}

bool ScriptEndDecision::callsHelperThatEndsScript(const StmtNode& statement) const {
    for (const ExprNode* evaluated : evaluatedExpressions(statement)) {
        const bool found = ast_walk::anyNode(evaluated, [&](const ASTNode& node) {
            if (const auto* call = nodeAs<CallNode>(&node)) {
                return helperEndsScript(helperCalled(call->name, call->arguments.size(), false), *call);
            }
            if (const auto* method = nodeAs<MethodCallNode>(&node)) {
                return helperEndsScript(helperCalled(method->method, method->arguments.size(), true), *method);
            }
            return false;
        });
        if (found) return true;
    }
    return false;
}
