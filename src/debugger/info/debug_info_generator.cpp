#include "debugger/info/debug_info_generator.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "support/part_paths.h"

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
    // A second inlined instance of a private function replaces the first, unless it emits nothing: the
    // record keeps the last instance that runs code, whose bindings are those of that code.
    const auto earlier = debugInfo->functions.find(name);
    if (earlier != debugInfo->functions.end() && earlier->second.startPC < earlier->second.endPC) {
        replacedRecords.push_back(earlier->second);
    } else {
        replacedRecords.push_back(std::nullopt);
    }
    debugInfo->addFunction(function);

    currentFunctionName = name;
    currentFunction = &debugInfo->functions[name];

    Frame entered;
    if (!frames.empty()) entered.outer = frames.back().latest;
    frames.push_back(std::move(entered));
    currentFunction->scope = openScope(name, ScopeType::Function, location, startPC);
    currentFunction->scope->callLocation = callLocation;
}

void DebugInfoGenerator::onParameterDepths(const std::vector<uint32_t>& depths, const std::vector<uint32_t>& bound) {
    if (!recording || !currentFunction) return;
    if (currentFunction->scope) {
        currentFunction->scope->parametersPlaced = true;
        currentFunction->scope->parameterDepths = depths;
        currentFunction->scope->boundParameters = bound;
    }
    currentFunction->boundParameters = bound;
    // A struct read where it lies may have values of the caller between it and the other parameters:
    // the depths are then not all below their count.
    const size_t count = depths.size();
    std::set<uint32_t> taken;
    bool inOrder = true;
    for (size_t i = 0; i < count; ++i) {
        if (!taken.insert(depths[i]).second) return;
        inOrder = inOrder && depths[i] == count - 1 - i;
    }
    if (!inOrder) currentFunction->parameterDepths = depths;
}

void DebugInfoGenerator::onExitFunction(uint32_t endPC) {
    if (!recording) return;
    if (currentFunction) {
        currentFunction->endPC = endPC;
        if (currentFunction->scope) currentFunction->scope->endPC = endPC;
        if (!replacedRecords.empty() && replacedRecords.back() && currentFunction->startPC >= endPC) {
            *currentFunction = std::move(*replacedRecords.back());
        }
    }
    if (!replacedRecords.empty()) replacedRecords.pop_back();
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

void DebugInfoGenerator::extendScope(int32_t index, uint32_t endPC) {
    if (!recording || index < 0 || static_cast<size_t>(index) >= debugInfo->scopes.size()) return;
    ScopeDebugInfo& scope = *debugInfo->scopes[static_cast<size_t>(index)];
    scope.endPC = std::max(scope.endPC, endPC);
}

void DebugInfoGenerator::closeTopScope() {
    const uint32_t closed = scopeIndexes.back();
    lastClosed = static_cast<int32_t>(closed);
    scopeStack.pop_back();
    scopeIndexes.pop_back();
    if (frames.empty()) return;
    // The scope's declarations were the last to become visible.
    Frame& top = frames.back();
    while (!top.visible.empty() && top.visible.back().first.scope == closed) {
        const auto& [declaration, name] = top.visible.back();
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

const DeclarationRef* DebugInfoGenerator::declarationOf(const Frame& frame, std::string_view slot) const {
    // A struct's or an array's leaf belongs to the name before its path.
    const auto found = frame.byName.find(std::string(qel::part_path::root(slot)));
    return found == frame.byName.end() ? nullptr : &found->second.back();
}

void DebugInfoGenerator::onPlaces(uint32_t pc, const Model& model, uint32_t line) {
    // Counted on every way in: the caller's unchanged slots are those of its previous call.
    const uint64_t call = ++placesCalls;
    if (!recording || frames.empty()) return;
    Frame& frame = frames.back();
    // The names are viewed where they stay, or copied when nothing keeps them.
    std::shared_ptr<const void> keep = model.keep;
    const std::vector<std::string_view>* slots = &model.slots;
    std::vector<std::string_view> copied;
    if (!keep) {
        auto texts = std::make_shared<std::vector<std::string>>(model.slots.begin(), model.slots.end());
        copied.assign(texts->begin(), texts->end());
        slots = &copied;
        keep = std::move(texts);
    }
    const auto height = static_cast<uint32_t>(slots->size());
    const auto slotAt = [&](uint32_t position) { return (*slots)[position]; };
    std::vector<std::string_view>& last = frame.lastSlots;
    const auto lastHeight = static_cast<uint32_t>(last.size());
    // Both kept alive: a text viewed in one place is one name, whatever it says.
    const auto sameName = [](std::string_view a, std::string_view b) {
        return (a.data() == b.data() && a.size() == b.size()) || a == b;
    };
    // The copy's last slots are the previous call's model when that call set them.
    const bool lastIsPrevious = frame.lastSlotsCall != 0 && frame.lastSlotsCall + 1 == call;

    // The slots that stayed in their order, told by their names: below the first that differs nothing
    // moved. Above it, an old slot that the next new one does not match is gone, unless the slots after
    // both match again (one slot took another name in its place); what the new stack has past the old
    // one's end came on top. A name above a gone slot lies one lower for each.
    PlaceRecord record;
    uint32_t same = 0;
    if (lastIsPrevious) {
        same = static_cast<uint32_t>(std::min<size_t>(model.unchangedBelow, std::min(height, lastHeight)));
    }
    // Below this the last slots view texts the model's keeper keeps too (copied texts are not kept on).
    const uint32_t viewedAlike = model.keep ? same : 0;
    while (same < std::min(height, lastHeight) && sameName(last[same], slotAt(same))) ++same;
    std::vector<int64_t> oldOf(height - same, -1);  // for each new position from `same` on: the old one
    std::vector<uint32_t> renamed;                  // new positions whose slot took another name
    uint32_t from = same;
    uint32_t to = same;
    for (; from < lastHeight && to < height; ++from) {
        if (!sameName(last[from], slotAt(to))) {
            const bool bothEnd = from + 1 == lastHeight && to + 1 == height;
            const bool nextMatch =
                from + 1 < lastHeight && to + 1 < height && sameName(last[from + 1], slotAt(to + 1));
            if (!bothEnd && !nextMatch) {
                record.removed.push_back(from);
                continue;
            }
            renamed.push_back(to);
        }
        oldOf[to++ - same] = from;
    }
    for (; from < lastHeight; ++from) record.removed.push_back(from);
    const uint32_t pushedFrom = to;  // the new slots from here on came on top

    std::set<std::string> boundRoots;
    for (const std::string& name : model.bound) boundRoots.emplace(qel::part_path::root(name));
    for (const std::string& name : frame.bound) boundRoots.emplace(qel::part_path::root(name));
    const auto unbound = [&](std::string_view slot) {
        return boundRoots.count(std::string(qel::part_path::root(slot))) == 0;
    };
    // The names whose slots came on top or took another's place: asked where they lie, since a struct's
    // or an array's leaf nearest the top may be another one.
    std::set<DeclarationRef> arrived;
    const auto take = [&](uint32_t position) {
        const std::string_view slot = slotAt(position);
        const DeclarationRef* declaration = declarationOf(frame, slot);
        if (declaration != nullptr && unbound(slot)) arrived.insert(*declaration);
    };
    for (uint32_t position = height; position-- > pushedFrom;) take(position);
    for (const uint32_t position : renamed) take(position);
    // The names of the slots gone or renamed, at the one nearest the top, as old positions.
    std::map<DeclarationRef, uint32_t> lost;
    const auto drop = [&](uint32_t old) {
        const DeclarationRef* declaration = declarationOf(frame, last[old]);
        if (declaration == nullptr) return;
        const auto [entry, added] = lost.emplace(*declaration, old);
        if (!added && entry->second < old) entry->second = old;
    };
    for (const uint32_t old : record.removed) drop(old);
    for (const uint32_t position : renamed) drop(static_cast<uint32_t>(oldOf[position - same]));
    // The new slot at a position, as an old position: itself below `same`, the one it matched above;
    // none for a slot that came on top or took another name.
    const auto oldPosition = [&](uint32_t position) -> int64_t {
        if (position < same) return position;
        if (position >= height || std::binary_search(renamed.begin(), renamed.end(), position)) return -1;
        return oldOf[position - same];
    };
    // Where the base record and the removals put a slot of the base record.
    const auto carried = [&](uint32_t old) -> int64_t {
        const auto below = std::lower_bound(record.removed.begin(), record.removed.end(), old);
        if (below != record.removed.end() && *below == old) return -1;
        return int64_t{old} - (below - record.removed.begin());
    };

    // Asked: what was touched, what is or was bound, what has a new slot and what lost one.
    std::set<DeclarationRef> asked = std::move(frame.touched);
    frame.touched.clear();
    std::set<DeclarationRef> boundNames;
    for (const std::string& name : boundRoots) {
        if (const DeclarationRef* declaration = declarationOf(frame, name)) boundNames.insert(*declaration);
    }
    asked.insert(boundNames.begin(), boundNames.end());
    asked.insert(arrived.begin(), arrived.end());
    for (const auto& [declaration, position] : lost) asked.insert(declaration);
    // A slot gone from between the pieces of a cut value (a piece written again on top of others) may
    // leave them in order: the names on either side of each gone slot are asked again, unless they
    // are pieces already, which the removals carry.
    const auto neighbour = [&](uint32_t old) {
        if (old >= lastHeight || std::binary_search(record.removed.begin(), record.removed.end(), old)) return;
        const DeclarationRef* declaration = declarationOf(frame, last[old]);
        if (declaration == nullptr || !unbound(last[old])) return;
        const auto known = frame.places.find(*declaration);
        if (known != frame.places.end() && known->second.kind == VariablePlace::Kind::Pieces) return;
        asked.insert(*declaration);
    };
    for (const uint32_t old : record.removed) {
        neighbour(old + 1);
        if (old > 0) neighbour(old - 1);
    }

    // The old stack is not read past here; the new one becomes the last, viewing the texts the model's
    // keeper keeps (those below `viewedAlike` already do).
    last.resize(height);
    std::copy(slots->begin() + viewedAlike, slots->end(), last.begin() + viewedAlike);
    frame.lastKeep = std::move(keep);
    frame.lastSlotsCall = call;

    const auto changeTo = [&](const DeclarationRef& declaration, const VariablePlace& place) {
        record.changes.emplace_back(declaration, place);
        frame.places.set(declaration, place);
    };
    for (const DeclarationRef& declaration : asked) {
        const std::string& name = nameOf(declaration);
        const DeclarationRef* visible = declarationOf(frame, name);
        if (visible == nullptr || !(*visible == declaration)) continue;
        const VariablePlace place = model.placeOf(name);
        const auto known = frame.places.find(declaration);
        const bool hadSlot = known != frame.places.end() && known->second.kind == VariablePlace::Kind::Slot;
        if (place.kind == VariablePlace::Kind::Slot && hadSlot) {
            if (boundNames.count(declaration) != 0) {
                // A bound name's slot is found through its binding, not by its name: the journal keeps
                // its exact place, which the removals carry.
                if (carried(known->second.position) == int64_t{place.position}) {
                    frame.places.set(declaration, place);
                    continue;
                }
            } else {
                // Found by its name, the same slot as before, carried by the removals, unless the one
                // it had nearer the top is gone.
                const auto gone = lost.find(declaration);
                const int64_t old = oldPosition(place.position);
                if (old >= 0 && (gone == lost.end() || gone->second < old)) continue;
            }
        } else if (known != frame.places.end() && known->second == place &&
                   place.kind != VariablePlace::Kind::Pieces) {
            // Pieces are said again whenever asked: the journal keeps them where the removals since
            // found them, not where they lie now.
            continue;
        }
        changeTo(declaration, place);
    }
    frame.bound = model.bound;

    record.pc = pc;
    record.line = line;
    record.base = frame.latest;
    if (frame.latest < 0) record.outer = frame.outer;
    record.height = height;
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
    if (frame.branches.empty() && frame.meetings.empty()) frame.places.forgetChanges();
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
        Frame::Branch{frame.places.mark(), frame.latest, frame.lastSlots, frame.lastKeep, frame.touched});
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
    frame.latest = branch.latest;
    frame.lastSlots = std::move(branch.lastSlots);
    frame.lastKeep = std::move(branch.lastKeep);
    frame.lastSlotsCall = 0;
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

    if (!scopeStack.empty() && !frames.empty()) {
        // The same declaration run again (destructuring in each turn of an unrolled loop) is the same
        // variable: listed once, and each turn's record says where its value lies now.
        Frame& frame = frames.back();
        const auto found = frame.byName.find(name);
        if (found != frame.byName.end() && found->second.back().scope == scopeIndexes.back()) {
            const DeclarationRef& earlier = found->second.back();
            if (declarationKey(scopeStack.back()->variables[earlier.variable]) == declarationKey(variable)) {
                frame.touched.insert(earlier);
                return;
            }
        }
    }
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
