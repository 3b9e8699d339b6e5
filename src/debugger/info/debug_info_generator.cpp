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
    scopeIndexes.push_back(0);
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
    scopeIndexes.push_back(static_cast<uint32_t>(debugInfo->scopes.size()));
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

    Frame entered;
    if (!frames.empty()) entered.outer = frames.back().latest;
    frames.push_back(std::move(entered));
    currentFunction->scope = openScope(name, ScopeType::Function, location, startPC);
    currentFunction->scope->callLocation = callLocation;
}

void DebugInfoGenerator::onExitFunction(uint32_t endPC) {
    if (!recording) return;
    if (currentFunction) {
        currentFunction->endPC = endPC;
        if (currentFunction->scope) currentFunction->scope->endPC = endPC;
    }
    if (!scopeStack.empty()) closeTopScope();
    if (!frames.empty()) frames.pop_back();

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
    closeTopScope();
}

void DebugInfoGenerator::closeTopScope() {
    const uint32_t closed = scopeIndexes.back();
    scopeStack.pop_back();
    scopeIndexes.pop_back();
    if (frames.empty()) return;
    // The scope's declarations were the last to become visible.
    Frame& top = frames.back();
    while (!top.visible.empty() && top.visible.back().first.scope == closed) {
        top.places.erase(top.visible.back().first);
        top.visible.pop_back();
    }
}

void DebugInfoGenerator::onPlaces(uint32_t pc, uint32_t height, const PlaceOf& placeOf, uint32_t line) {
    if (!recording || frames.empty()) return;
    Frame& frame = frames.back();
    std::vector<PlaceRecord>& records = debugInfo->placeRecords;
    PlaceRecord record;
    record.pc = pc;
    record.line = line;
    record.base = frame.latest;
    if (frame.latest < 0) record.outer = frame.outer;
    record.height = height;
    for (const auto& [declaration, name] : frame.visible) {
        VariablePlace place = placeOf(name);
        const auto known = frame.places.find(declaration);
        if (known != frame.places.end() && known->second == place) continue;
        record.changes.emplace_back(declaration, place);
        frame.places.set(declaration, std::move(place));
    }
    // The last record made says it all already: a view finds that one here too. A statement's own line
    // is kept, so that a stop on it finds the names as they were before it.
    const bool same = record.changes.empty() && record.base >= 0 &&
                      static_cast<size_t>(record.base) + 1 == records.size() && records.back().height == height &&
                      (line == 0 || records.back().line == line);
    if (!same) {
        frame.latest = static_cast<int32_t>(records.size());
        records.push_back(std::move(record));
    }
    // Outside every if nothing is ever taken back.
    if (frame.branches.empty()) frame.places.forgetChanges();
}

void DebugInfoGenerator::onBranchStart() {
    if (!recording || frames.empty()) return;
    Frame& frame = frames.back();
    frame.branches.emplace_back(frame.places.mark(), frame.latest);
}

void DebugInfoGenerator::onOtherBranchStart() {
    if (!recording || frames.empty() || frames.back().branches.empty()) return;
    Frame& frame = frames.back();
    const auto [mark, latest] = frame.branches.back();
    frame.branches.pop_back();
    // What the first branch changed is taken back: the other one is based on the record its if began
    // from, not on the first branch's last one, which comes before it in pc order only.
    frame.places.rollback(mark);
    frame.latest = latest;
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
        const DeclarationRef declaration{scopeIndexes.back(),
                                         static_cast<uint32_t>(scopeStack.back()->variables.size() - 1)};
        if (!frames.empty()) frames.back().visible.emplace_back(declaration, name);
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
