#include "debugger/inspect/scope_inspector.h"

#include <algorithm>
#include <set>

#include "support/file_names.h"

namespace qel_debug {

namespace {

bool holdsName(const std::vector<VariableDebugInfo>& variables, const std::string& name) {
    return std::any_of(variables.begin(), variables.end(),
                       [&name](const VariableDebugInfo& variable) { return variable.name == name; });
}

}  // namespace

ScopeInspector::ScopeInspector(std::shared_ptr<DebugInfo> debugInfo) : debugInfo(std::move(debugInfo)) {}

std::shared_ptr<ScopeDebugInfo> ScopeInspector::getCurrentScope(uint32_t pc) const {
    return debugInfo ? debugInfo->getScopeAtPC(pc, true) : nullptr;
}

std::shared_ptr<ScopeDebugInfo> ScopeInspector::findScopeAtPC(uint32_t pc) const { return getCurrentScope(pc); }

// The function whose copy holds the pc, as the call frames name it: a helper inlined several times is
// found at each of its copies, not only at the one the function record keeps.
const FunctionDebugInfo* ScopeInspector::getCurrentFunction(uint32_t pc) const {
    return debugInfo ? debugInfo->getFunctionCopyAtPC(pc).function : nullptr;
}

const FunctionDebugInfo* ScopeInspector::findFunctionAtPC(uint32_t pc) const { return getCurrentFunction(pc); }

std::vector<std::shared_ptr<ScopeDebugInfo>> ScopeInspector::getScopeChain(uint32_t pc) const {
    std::vector<std::shared_ptr<ScopeDebugInfo>> chain;
    for (auto scope = getCurrentScope(pc); scope; scope = scope->parent) chain.push_back(scope);
    return chain;
}

std::string ScopeInspector::getScopeDescription(uint32_t pc) const {
    std::string text;
    if (const FunctionDebugInfo* function = getCurrentFunction(pc)) {
        // An imported file is recorded with its full path; the author knows it as the listings name it.
        SourceLocation location = function->location;
        if (!debugInfo->isSourceFile(location.file)) location.file = pathFromWorkingFolder(location.file);
        text = "函数: " + function->name + " (" + location.toString() + ")";
    } else {
        text = "全局作用域";
    }
    const auto scope = getCurrentScope(pc);
    if (scope && !scope->name.empty()) {
        text += " / 作用域: " + scope->name + " (" + scopeTypeToString(scope->type) + ")";
    }
    return text;
}

void ScopeInspector::collectVariablesFromScope(const std::shared_ptr<ScopeDebugInfo>& scope,
                                               std::vector<VariableDebugInfo>& variables) const {
    if (!scope) return;
    for (const auto& variable : scope->variables) {
        if (!holdsName(variables, variable.name)) variables.push_back(variable);
    }
}

std::vector<VariableDebugInfo> ScopeInspector::getLocalVariables(uint32_t pc) const {
    std::vector<VariableDebugInfo> variables;
    collectVariablesFromScope(getCurrentScope(pc), variables);
    return variables;
}

std::vector<VariableDebugInfo> ScopeInspector::getVisibleVariables(uint32_t pc) const {
    std::vector<VariableDebugInfo> variables;
    for (const auto& scope : getScopeChain(pc)) collectVariablesFromScope(scope, variables);
    // The function's record adds the rest of its parameters and locals, but not a local that a scope
    // declares: that scope does not hold the pc (a branch that is not running), so neither does the
    // local.
    if (const FunctionDebugInfo* function = getCurrentFunction(pc)) {
        std::set<DeclarationKey> inScopes;
        for (const auto& scope : debugInfo->scopes) {
            if (!scope) continue;
            for (const auto& variable : scope->variables) inScopes.insert(declarationKey(variable));
        }
        for (const auto& variable : function->parameters) {
            if (!holdsName(variables, variable.name)) variables.push_back(variable);
        }
        for (const auto& variable : function->localVars) {
            if (inScopes.count(declarationKey(variable)) != 0) continue;
            if (!holdsName(variables, variable.name)) variables.push_back(variable);
        }
    }
    return variables;
}

bool ScopeInspector::isVariableVisible(const std::string& name, uint32_t pc) const {
    return holdsName(getVisibleVariables(pc), name);
}

}  // namespace qel_debug
