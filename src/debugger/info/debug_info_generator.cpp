#include "debugger/info/debug_info_generator.h"

#include <unordered_set>
#include <utility>

namespace qel_debug {

DebugInfoGenerator::DebugInfoGenerator(const std::string& sourcePath)
    : sourceFile(sourcePath), debugInfo(std::make_shared<DebugInfo>()) {
    debugInfo->sourceFile = sourcePath;
    debugInfo->version = "1.0";

    auto root = std::make_shared<ScopeDebugInfo>();
    root->name = "global";
    root->type = ScopeType::Global;
    debugInfo->addScope(root);
    scopeStack.push_back(std::move(root));
}

void DebugInfoGenerator::setContractName(const std::string& name) {
    if (!recording) return;
    debugInfo->contractName = name;
}

std::shared_ptr<ScopeDebugInfo> DebugInfoGenerator::topScope() const {
    return scopeStack.empty() ? nullptr : scopeStack.back();
}

std::shared_ptr<ScopeDebugInfo> DebugInfoGenerator::openScope(const std::string& name, ScopeType type,
                                                              const SourceLocation& location, uint32_t startPC) {
    auto scope = std::make_shared<ScopeDebugInfo>();
    scope->name = name;
    scope->type = type;
    scope->location = location;
    scope->startPC = startPC;
    scope->parent = topScope();
    debugInfo->addScope(scope);
    scopeStack.push_back(scope);
    return scope;
}

void DebugInfoGenerator::onEnterFunction(const std::string& name, bool isPublic, const SourceLocation& location,
                                         uint32_t startPC) {
    if (!recording) return;
    // Inside another function this is an inlined instance, called by the statement open there.
    SourceLocation callLocation;
    if (!currentFunctionName.empty()) {
        functionNameStack.push_back(currentFunctionName);
        callLocation = statementLocation;
        statementStack.push_back(statementLocation);
    }
    statementLocation = SourceLocation{};

    FunctionDebugInfo function;
    function.name = name;
    function.location = location;
    function.startPC = startPC;
    function.isPublic = isPublic;
    // Stays only until an instruction with a position is recorded at this pc; line 0 maps nothing.
    debugInfo->addSourceMapping(startPC, location);
    // A second inlined instance of a private function replaces the first.
    debugInfo->addFunction(function);

    currentFunctionName = name;
    currentFunction = &debugInfo->functions[name];

    currentFunction->scope = openScope(name, ScopeType::Function, location, startPC);
    currentFunction->scope->callLocation = callLocation;
    ++frame;
}

void DebugInfoGenerator::onExitFunction(uint32_t endPC) {
    if (!recording) return;
    if (currentFunction) {
        currentFunction->endPC = endPC;
        if (currentFunction->scope) currentFunction->scope->endPC = endPC;
    }
    if (!scopeStack.empty()) closeTopScope(endPC);
    if (touchedNames.size() > frame) touchedNames[frame].clear();
    if (frame > 0) --frame;

    if (functionNameStack.empty()) {
        currentFunctionName.clear();
        currentFunction = nullptr;
        statementLocation = SourceLocation{};
        return;
    }
    currentFunctionName = std::move(functionNameStack.back());
    functionNameStack.pop_back();
    if (!statementStack.empty()) {
        statementLocation = statementStack.back();
        statementStack.pop_back();
    }
    const auto found = debugInfo->functions.find(currentFunctionName);
    currentFunction = found == debugInfo->functions.end() ? nullptr : &found->second;
}

void DebugInfoGenerator::onStatement(const SourceLocation& location) {
    if (!recording) return;
    statementLocation = location;
}

void DebugInfoGenerator::onBlockLines(const std::string& file, uint32_t firstLine, uint32_t lastLine) {
    if (!recording) return;
    debugInfo->addBlockLines(BlockLines{file, firstLine, lastLine});
}

void DebugInfoGenerator::onEnterScope(const std::string& name, const SourceLocation& location, uint32_t startPC) {
    if (!recording) return;
    openScope(name, ScopeType::Block, location, startPC);
}

void DebugInfoGenerator::onExitScope(uint32_t endPC) {
    if (!recording) return;
    if (scopeStack.empty()) return;
    scopeStack.back()->endPC = endPC;
    closeTopScope(endPC);
}

void DebugInfoGenerator::closeTopScope(uint32_t endPC) {
    const std::shared_ptr<ScopeDebugInfo> scope = scopeStack.back();
    scopeStack.pop_back();
    for (auto variable = scope->variables.rbegin(); variable != scope->variables.rend(); ++variable) {
        const DeclarationKey declaration = declarationKey(*variable);
        if (openStretches.count(declaration) != 0) endStretch(declaration, endPC);
        const auto found = visibleNames.find(variable->name);
        if (found == visibleNames.end()) continue;
        auto& declarations = found->second;
        if (!declarations.empty() && declarations.back().declaration == declaration) declarations.pop_back();
        if (declarations.empty()) visibleNames.erase(found);
    }
}

void DebugInfoGenerator::endStretch(const DeclarationKey& declaration, uint32_t pc) {
    const auto open = openStretches.find(declaration);
    if (open == openStretches.end()) return;
    SlotlessStretch stretch;
    stretch.startPC = open->second.startPC;
    stretch.endPC = pc;
    stretch.constant = open->second.constant;
    stretch.sequence = ++nextSequence;
    debugInfo->addSlotlessStretch(declaration, stretch);
    openStretches.erase(declaration);
}

void DebugInfoGenerator::onVariableHolds(const std::string& name, const std::optional<std::string>& withoutSlot,
                                         uint32_t pc) {
    if (!recording) return;
    const auto found = visibleNames.find(name);
    // A name of an enclosing function is hidden while an inlined one runs.
    if (found == visibleNames.end() || found->second.back().frame != frame) return;
    const DeclarationKey declaration = found->second.back().declaration;
    const auto open = openStretches.find(declaration);
    if (open != openStretches.end()) {
        if (withoutSlot && open->second.constant == *withoutSlot) return;
        endStretch(declaration, pc);
    }
    if (withoutSlot) openStretches.set(declaration, OpenStretch{pc, *withoutSlot, frame});
    // Outside every if nothing is ever taken back.
    if (branchMarks.empty()) openStretches.forgetChanges();
}

void DebugInfoGenerator::onVariableTouched(const std::string& name) {
    if (!recording) return;
    if (touchedNames.size() <= frame) touchedNames.resize(frame + 1);
    touchedNames[frame].push_back(name);
}

std::vector<std::string> DebugInfoGenerator::takeTouchedNames() {
    std::vector<std::string> names;
    if (touchedNames.size() <= frame) return names;
    std::unordered_set<std::string> seen;
    for (auto& name : touchedNames[frame]) {
        if (seen.insert(name).second) names.push_back(std::move(name));
    }
    touchedNames[frame].clear();
    return names;
}

std::vector<std::string> DebugInfoGenerator::slotlessNames() const {
    std::vector<std::string> names;
    for (const auto& [declaration, open] : openStretches) {
        if (open.frame == frame) names.push_back(std::get<0>(declaration));
    }
    return names;
}

void DebugInfoGenerator::onBranchStart() {
    if (!recording) return;
    branchMarks.push_back(openStretches.mark());
}

void DebugInfoGenerator::onOtherBranchStart(uint32_t pc) {
    if (!recording || branchMarks.empty()) return;
    const size_t mark = branchMarks.back();
    branchMarks.pop_back();
    // What the first branch changed is taken back: a stretch it left open ends here, with its path (the
    // first branch's OP_ELSE is the last code of it), and one it ended goes on from here.
    const auto changes = openStretches.changesSince(mark);
    for (const auto& [declaration, change] : changes) {
        if (change.now) endStretch(declaration, pc);
    }
    openStretches.rollback(mark);
    for (const auto& [declaration, change] : changes) {
        if (!change.before) continue;
        OpenStretch restarted = *change.before;
        restarted.startPC = pc;
        openStretches.set(declaration, std::move(restarted));
    }
}

void DebugInfoGenerator::onVariableDecl(const std::string& name, const std::string& type,
                                        const SourceLocation& location, bool isStackVar, int32_t stackOffset,
                                        bool isParameter) {
    if (!recording) return;
    VariableDebugInfo variable;
    variable.name = name;
    variable.type = type;
    variable.declLine = location.line;
    variable.declColumn = location.column;
    variable.isStackVar = isStackVar;
    variable.stackOffset = stackOffset;
    variable.isParameter = isParameter;
    variable.sequence = ++nextSequence;

    visibleNames[name].push_back(Visible{declarationKey(variable), frame});
    onVariableTouched(name);
    if (!scopeStack.empty()) {
        variable.scopeName = scopeStack.back()->name;
        scopeStack.back()->addVariable(variable);
    }
    debugInfo->addVariable(variable);
    if (currentFunction) {
        (isParameter ? currentFunction->parameters : currentFunction->localVars).push_back(std::move(variable));
    }
}

void DebugInfoGenerator::onEmitInstruction(uint32_t pc, const std::string& opcode, const std::string& operand,
                                           const SourceLocation& location) {
    if (!recording) return;
    debugInfo->addInstruction(pc, opcode, operand, location);
}

}  // namespace qel_debug
