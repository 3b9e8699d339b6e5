#include "debugger/info/debug_info_generator.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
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
        const auto& [declaration, name] = top.visible.back();
        setPlace(top, declaration, VariablePlace::gone());
        top.places.erase(declaration);
        top.touched.erase(declaration);
        const auto found = top.byName.find(name);
        if (found != top.byName.end()) {
            found->second.pop_back();
            if (found->second.empty()) top.byName.erase(found);
        }
        top.visible.pop_back();
    }
}

const std::string& DebugInfoGenerator::nameOf(const DeclarationRef& declaration) const {
    return debugInfo->scopes[declaration.scope]->variables[declaration.variable].name;
}

const DeclarationRef* DebugInfoGenerator::declarationOf(const Frame& frame, const std::string& name) const {
    const auto found = frame.byName.find(name);
    return found == frame.byName.end() ? nullptr : &found->second.back();
}

namespace {

// The variable a slot name belongs to: the name itself, or a struct's or an array's name before the path
// to its leaf.
std::string rootOf(std::string_view slot) { return std::string(slot.substr(0, slot.find_first_of(".["))); }

}  // namespace

void DebugInfoGenerator::setPlace(Frame& frame, const DeclarationRef& declaration, const VariablePlace& place) {
    const auto known = frame.places.find(declaration);
    if (known != frame.places.end() && known->second == place) return;
    frame.places.set(declaration, place);
    const auto slot = frame.slots.find(declaration);
    if (slot != frame.slots.end()) {
        const auto holder = frame.holders.find(slot->second);
        if (holder != frame.holders.end() && holder->second == declaration) frame.holders.erase(slot->second);
        frame.slots.erase(declaration);
    }
    if (place.kind != VariablePlace::Kind::Slot) return;
    frame.slots.set(declaration, place.position);
    frame.holders.set(place.position, declaration);
}

void DebugInfoGenerator::onPlaces(uint32_t pc, const Model& model, uint32_t line) {
    if (!recording || frames.empty()) return;
    Frame& frame = frames.back();
    const auto height = static_cast<uint32_t>(model.slots.size());
    const auto slotAt = [&](uint32_t position) { return model.slots[height - 1 - position]; };

    // Below the first slot that differs from the last record's, every name lies where it lay.
    uint32_t same = 0;
    if (frame.lastSlotsKnown) {
        const size_t common = std::min<size_t>(height, frame.lastSlots.size());
        while (same < common && frame.lastSlots[same] == slotAt(same)) ++same;
    }

    // Each name's slot above that, the one nearest the top; a bound name's is asked instead.
    std::set<std::string> bound;
    for (const std::string& name : model.bound) bound.insert(rootOf(name));
    std::map<DeclarationRef, uint32_t> found;
    for (uint32_t position = height; position-- > same;) {
        const std::string root = rootOf(slotAt(position));
        const DeclarationRef* declaration = declarationOf(frame, root);
        if (declaration == nullptr || bound.count(root) != 0) continue;
        found.emplace(*declaration, position);
    }
    frame.lastSlots.resize(same);
    for (uint32_t position = same; position < height; ++position) frame.lastSlots.emplace_back(slotAt(position));
    frame.lastSlotsKnown = true;

    // The names whose slots lay above that: they may have moved.
    std::vector<std::pair<uint32_t, DeclarationRef>> above;  // old position, name; ascending
    for (auto holder = frame.holders.lower_bound(same); holder != frame.holders.end(); ++holder) {
        above.emplace_back(holder->first, holder->second);
    }

    // Asked: what was touched, what is or was bound, and what had a slot it has no more.
    std::set<DeclarationRef> asked = std::move(frame.touched);
    frame.touched.clear();
    for (const std::string& name : model.bound) {
        if (const DeclarationRef* declaration = declarationOf(frame, rootOf(name))) asked.insert(*declaration);
    }
    for (const std::string& name : frame.bound) {
        if (const DeclarationRef* declaration = declarationOf(frame, rootOf(name))) asked.insert(*declaration);
    }
    for (const auto& [old, declaration] : above) {
        if (found.count(declaration) == 0) asked.insert(declaration);
    }

    PlaceRecord record;
    record.pc = pc;
    record.line = line;
    record.base = frame.latest;
    if (frame.latest < 0) record.outer = frame.outer;
    record.height = height;

    // The slots that stay in the order they had: below each of them as many slots went as it lies
    // lower now, so the removed positions say where it went for it and every other name above. Taken
    // in the order of their old positions, as long as each has gone down no less than the one before
    // and no more than the slots between them allow.
    int64_t previousOld = static_cast<int64_t>(same) - 1;
    uint32_t previousShift = 0;
    for (const auto& [old, declaration] : above) {
        const auto now = found.find(declaration);
        if (now == found.end() || now->second > old) continue;
        const uint32_t shift = old - now->second;
        if (shift < previousShift || int64_t{shift - previousShift} > int64_t{old} - previousOld - 1) continue;
        for (uint32_t k = shift - previousShift; k > 0; --k) record.removed.push_back(old - k);
        previousOld = old;
        previousShift = shift;
    }

    // What the base record says of a name once the removals have carried it.
    const auto expected = [&](const DeclarationRef& declaration) {
        const auto known = frame.places.find(declaration);
        if (known == frame.places.end()) return std::optional<VariablePlace>();
        VariablePlace place = known->second;
        if (place.kind != VariablePlace::Kind::Slot) return std::optional<VariablePlace>(place);
        const auto below = std::lower_bound(record.removed.begin(), record.removed.end(), place.position);
        if (below != record.removed.end() && *below == place.position) return std::optional<VariablePlace>();
        place.position -= static_cast<uint32_t>(below - record.removed.begin());
        return std::optional<VariablePlace>(place);
    };
    // Every name found or asked: a change where it is not where the base record and the removals put it.
    // The texts of the model's slots are not read from here on.
    std::map<DeclarationRef, VariablePlace> now;
    for (const auto& [declaration, position] : found) now.emplace(declaration, VariablePlace::slot(position));
    for (const DeclarationRef& declaration : asked) {
        if (now.count(declaration) != 0) continue;
        const std::string& name = nameOf(declaration);
        const DeclarationRef* visible = declarationOf(frame, name);
        if (visible == nullptr || !(*visible == declaration)) continue;
        now.emplace(declaration, model.placeOf(name));
    }
    for (const auto& [declaration, place] : now) {
        const std::optional<VariablePlace> carried = expected(declaration);
        if (!carried || *carried != place) record.changes.emplace_back(declaration, place);
    }
    // The journals take the new places: a name set anew first gives up the slot it had, so that one
    // moving into another's old slot is not lost.
    for (const auto& [declaration, place] : now) {
        const auto slot = frame.slots.find(declaration);
        if (slot == frame.slots.end()) continue;
        const auto holder = frame.holders.find(slot->second);
        if (holder != frame.holders.end() && holder->second == declaration) frame.holders.erase(slot->second);
    }
    for (const auto& [declaration, place] : now) setPlace(frame, declaration, place);
    frame.bound = model.bound;

    std::vector<PlaceRecord>& records = debugInfo->placeRecords;
    // The last record made says it all already: a view finds that one here too. A statement's own line
    // is kept, so that a stop on it finds the names as they were before it.
    const bool unchanged = record.changes.empty() && record.removed.empty() && record.base >= 0 &&
                           static_cast<size_t>(record.base) + 1 == records.size() && records.back().height == height &&
                           (line == 0 || records.back().line == line);
    if (!unchanged) {
        frame.latest = static_cast<int32_t>(records.size());
        records.push_back(std::move(record));
    }
    // Outside every if nothing is ever taken back.
    if (frame.branches.empty() && frame.meetings.empty()) {
        frame.places.forgetChanges();
        frame.slots.forgetChanges();
        frame.holders.forgetChanges();
    }
}

void DebugInfoGenerator::onNameTouched(const std::string& name) {
    if (!recording || frames.empty()) return;
    Frame& frame = frames.back();
    if (const DeclarationRef* declaration = declarationOf(frame, name)) frame.touched.insert(*declaration);
}

void DebugInfoGenerator::onBranchStart() {
    if (!recording || frames.empty()) return;
    Frame& frame = frames.back();
    frame.branches.push_back(
        Frame::Branch{frame.places.mark(), frame.slots.mark(), frame.holders.mark(), frame.latest, frame.touched});
}

void DebugInfoGenerator::onOtherBranchStart() {
    if (!recording || frames.empty() || frames.back().branches.empty()) return;
    Frame& frame = frames.back();
    Frame::Branch branch = std::move(frame.branches.back());
    frame.branches.pop_back();
    // Where the branches meet, what the first one changed is asked again.
    Frame::Meeting meeting;
    meeting.changed = frame.touched;
    for (const auto& [declaration, change] : frame.places.changesSince(branch.placesMark)) {
        meeting.changed.insert(declaration);
    }
    // What the first branch changed is taken back: the other one is based on the record its if began
    // from, not on the first branch's last one, which comes before it in pc order only.
    frame.places.rollback(branch.placesMark);
    frame.slots.rollback(branch.slotsMark);
    frame.holders.rollback(branch.holdersMark);
    frame.lastSlotsKnown = false;
    frame.latest = branch.latest;
    frame.touched = std::move(branch.touched);
    meeting.placesMark = frame.places.mark();
    frame.meetings.push_back(std::move(meeting));
}

void DebugInfoGenerator::onBranchesMeet() {
    if (!recording || frames.empty() || frames.back().meetings.empty()) return;
    Frame& frame = frames.back();
    Frame::Meeting meeting = std::move(frame.meetings.back());
    frame.meetings.pop_back();
    frame.touched.insert(meeting.changed.begin(), meeting.changed.end());
    for (const auto& [declaration, change] : frame.places.changesSince(meeting.placesMark)) {
        frame.touched.insert(declaration);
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

    if (!scopeStack.empty()) {
        variable.scopeName = scopeStack.back()->name;
        scopeStack.back()->addVariable(variable);
        const DeclarationRef declaration{scopeIndexes.back(),
                                         static_cast<uint32_t>(scopeStack.back()->variables.size() - 1)};
        if (!frames.empty()) {
            // A new name is asked where it lies at the next record.
            Frame& frame = frames.back();
            frame.visible.emplace_back(declaration, name);
            frame.byName[name].push_back(declaration);
            frame.touched.insert(declaration);
        }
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
