#pragma once
// Answers, from the debug record alone, which function and scope a pc lies in and which variables
// are visible there. Unlike the record's own scope query, a scope here also holds its end pc, so a
// scope of size 0 (the root, an empty block) is found at its start.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "debugger/info/debug_info.h"

namespace qel_debug {

class ScopeInspector {
public:
    explicit ScopeInspector(std::shared_ptr<DebugInfo> debugInfo);

    // Smallest scope with startPC <= pc <= endPC; on a tie a scope nested in the other, else the
    // earliest registered; null when none.
    std::shared_ptr<ScopeDebugInfo> getCurrentScope(uint32_t pc) const;
    std::shared_ptr<ScopeDebugInfo> findScopeAtPC(uint32_t pc) const;
    const FunctionDebugInfo* getCurrentFunction(uint32_t pc) const;
    const FunctionDebugInfo* findFunctionAtPC(uint32_t pc) const;
    // The innermost scope and its parents, innermost first.
    std::vector<std::shared_ptr<ScopeDebugInfo>> getScopeChain(uint32_t pc) const;
    // "函数: NAME (LOCATION)" or "全局作用域", then " / 作用域: NAME (TYPE)" for a named innermost scope.
    std::string getScopeDescription(uint32_t pc) const;

    // Appends the scope's variables whose names the list does not hold yet.
    void collectVariablesFromScope(const std::shared_ptr<ScopeDebugInfo>& scope,
                                   std::vector<VariableDebugInfo>& variables) const;
    std::vector<VariableDebugInfo> getLocalVariables(uint32_t pc) const;
    // The scope chain's variables innermost first, then the function's remaining parameters and the
    // locals no scope records (one a scope records is visible only where that scope holds the pc);
    // every name once, an inner declaration hiding the outer ones.
    std::vector<VariableDebugInfo> getVisibleVariables(uint32_t pc) const;
    bool isVariableVisible(const std::string& name, uint32_t pc) const;

    std::shared_ptr<DebugInfo> debugInfo;
};

}  // namespace qel_debug
