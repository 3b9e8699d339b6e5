#include "debugger/info/debug_info_generator.h"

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
}

void DebugInfoGenerator::onExitFunction(uint32_t endPC) {
    if (!recording) return;
    if (currentFunction) {
        currentFunction->endPC = endPC;
        if (currentFunction->scope) currentFunction->scope->endPC = endPC;
    }
    if (!scopeStack.empty()) scopeStack.pop_back();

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
    scopeStack.pop_back();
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
