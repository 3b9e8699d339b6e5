#pragma once
// Builds small debug records by hand, shaped the way the recorder fills them during code
// generation: functions with parameters and locals, a scope tree, the by-name variable map and the
// line of each pc.

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "debugger/stacks/stack_state.h"
#include "debugger/info/debug_info.h"

namespace inspecttest {

using qel_debug::DebugInfo;
using qel_debug::FunctionDebugInfo;
using qel_debug::ScopeDebugInfo;
using qel_debug::ScopeType;
using qel_debug::SourceLocation;
using qel_debug::VariableDebugInfo;

inline VariableDebugInfo variable(const std::string& name, const std::string& type, uint32_t declLine,
                                  int32_t stackOffset = -1, bool isParameter = false, bool isStackVar = true) {
    VariableDebugInfo v;
    v.name = name;
    v.type = type;
    v.declLine = declLine;
    v.stackOffset = stackOffset;
    v.isParameter = isParameter;
    v.isStackVar = isStackVar;
    return v;
}

inline VariableDebugInfo parameter(const std::string& name, const std::string& type, uint32_t line,
                                   int32_t stackOffset) {
    return variable(name, type, line, stackOffset, true);
}

inline SourceLocation at(uint32_t line, uint32_t column = 1, const std::string& file = "vote.ct") {
    return SourceLocation{file, line, column, line, column};
}

// A place record: where the names lie before pc, by what changed against the record `base`.
inline qel_debug::PlaceRecord placeRecord(
    uint32_t pc, uint32_t line, int32_t base, int32_t outer, uint32_t height,
    std::vector<std::pair<qel_debug::DeclarationRef, qel_debug::VariablePlace>> changes, const std::string& after = "") {
    qel_debug::PlaceRecord record;
    record.pc = pc;
    record.line = line;
    record.base = base;
    record.outer = outer;
    record.height = height;
    record.changes = std::move(changes);
    record.after = after;
    return record;
}

class RecordBuilder {
public:
    std::shared_ptr<DebugInfo> info = std::make_shared<DebugInfo>();

    RecordBuilder() { info->sourceFile = "vote.ct"; }

    // Registers the function and every one of its variables in the by-name map (later ones win, as
    // in the recorder).
    void function(const std::string& name, uint32_t startPC, uint32_t endPC, std::vector<VariableDebugInfo> params,
                  std::vector<VariableDebugInfo> locals, const SourceLocation& location = at(1)) {
        FunctionDebugInfo f;
        f.name = name;
        f.location = location;
        f.startPC = startPC;
        f.endPC = endPC;
        f.parameters = std::move(params);
        f.localVars = std::move(locals);
        // As the recorder has it: a private function's name begins with "_".
        f.isPublic = !name.empty() && name[0] != '_';
        for (const auto& v : f.parameters) info->addVariable(v);
        for (const auto& v : f.localVars) info->addVariable(v);
        info->addFunction(f);
    }

    std::shared_ptr<ScopeDebugInfo> scope(const std::string& name, ScopeType type, uint32_t startPC, uint32_t endPC,
                                          const std::shared_ptr<ScopeDebugInfo>& parent,
                                          std::vector<VariableDebugInfo> variables = {}) {
        auto s = std::make_shared<ScopeDebugInfo>();
        s->name = name;
        s->type = type;
        s->startPC = startPC;
        s->endPC = endPC;
        s->parent = parent;
        s->variables = std::move(variables);
        info->addScope(s);
        return s;
    }

    // A place record, appended after those there are.
    void places(uint32_t pc, uint32_t line, int32_t base, int32_t outer, uint32_t height,
                std::vector<std::pair<qel_debug::DeclarationRef, qel_debug::VariablePlace>> changes) {
        info->placeRecords.push_back(placeRecord(pc, line, base, outer, height, std::move(changes)));
    }

    // Maps each pc of [first, last] to the line.
    void lines(uint32_t first, uint32_t last, uint32_t line) {
        for (uint32_t pc = first; pc <= last; ++pc) info->addSourceMapping(pc, at(line));
    }
};

// A stack given bottom first as hexadecimal elements ("" is the empty element).
inline qel_debug::StackState stackOf(std::initializer_list<const char*> elements) {
    qel_debug::StackState stack;
    for (const char* e : elements) stack.push(qel_debug::StackElement::fromHexLiteral(e));
    return stack;
}

}  // namespace inspecttest
