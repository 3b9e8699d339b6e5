/*
 * Keeps the breakpoints by id, plus an index from each pc to the ids of the line and conditional
 * breakpoints bound there. Adding a line kind binds it at once through resolveBreakpoint, which
 * rewrites its pcs from the debug information, refreshes the index and moves it between pending
 * and enabled. shouldBreakAtPC checks the index first, then scans the function breakpoints, and
 * counts a hit on the first one that stops. A returned id of 0 means nothing was added, and
 * removing breakpoints never lowers nextId.
 */
#include "debugger/core/breakpoint_manager.h"

#include <utility>

#include "debugger/core/bvm_simulator.h"

namespace qel_debug {

namespace {

// Only the Line and Conditional types are LineBreakpoint objects, so the type field guards the
// static cast; any other kind, or null, gives null.
LineBreakpoint* asLineKind(const std::shared_ptr<Breakpoint>& breakpoint) {
    if (!breakpoint) return nullptr;
    if (breakpoint->type != BreakpointType::Line && breakpoint->type != BreakpointType::Conditional) return nullptr;
    return static_cast<LineBreakpoint*>(breakpoint.get());
}

// Binding may move a breakpoint between pending and enabled; one the user disabled stays disabled.
void settle(Breakpoint& breakpoint, BreakpointState bound) {
    // resolveBreakpoint still refreshes the pcs and index entries of a disabled breakpoint, so
    // enabling it later needs no rebinding.
    if (breakpoint.state != BreakpointState::Disabled) breakpoint.state = bound;
}

}  // namespace

BreakpointManager::BreakpointManager(std::shared_ptr<DebugInfo> debugInfo) : debugInfo(std::move(debugInfo)) {}

template <typename T, typename... Args>
uint32_t BreakpointManager::addLineKind(uint32_t line, Args&&... args) {
    // A line without pcs is refused with 0 and uses no id, so a new line breakpoint is never
    // pending; it can only become pending at a later rebinding.
    if (!debugInfo || debugInfo->getSourcePCsForLine(line).empty()) return 0;
    const uint32_t id = nextId;
    breakpoints[id] = std::make_shared<T>(id, std::forward<Args>(args)...);
    // The breakpoint must already be in the map, because resolveBreakpoint looks it up by id to
    // fill its pcs and the pc index.
    resolveBreakpoint(id);
    ++nextId;
    return id;
}

uint32_t BreakpointManager::addLineBreakpoint(const std::string& file, uint32_t line) {
    return addLineKind<LineBreakpoint>(line, file, line);
}

uint32_t BreakpointManager::addConditionalBreakpoint(const std::string& file, uint32_t line,
                                                     const std::string& condition) {
    return addLineKind<ConditionalBreakpoint>(line, file, line, condition);
}

uint32_t BreakpointManager::addTemporaryBreakpoint(const std::string& file, uint32_t line) {
    const uint32_t id = addLineKind<LineBreakpoint>(line, file, line);
    if (id != 0) breakpoints[id]->temporary = true;
    return id;
}

uint32_t BreakpointManager::addFunctionBreakpoint(const std::string& functionName) {
    // An unknown function is refused with 0 rather than kept pending. A function breakpoint is
    // never put in the pc index; shouldBreakAtPC tests it by a scan.
    if (!debugInfo || debugInfo->functions.count(functionName) == 0) return 0;
    const uint32_t id = nextId++;
    breakpoints[id] = std::make_shared<FunctionBreakpoint>(id, functionName);
    return id;
}

// Accepted even without debug information; it never binds.
uint32_t BreakpointManager::addDataBreakpoint(const std::string& variableName) {
    const uint32_t id = nextId++;
    breakpoints[id] = std::make_shared<DataBreakpoint>(id, variableName);
    return id;
}

bool BreakpointManager::setBreakpointCondition(uint32_t id, const std::string& condition) {
    const auto breakpoint = getBreakpoint(id);
    // Only the Conditional type allows the cast, so a plain line breakpoint cannot be given a
    // condition here.
    if (!breakpoint || breakpoint->type != BreakpointType::Conditional) return false;
    static_cast<ConditionalBreakpoint&>(*breakpoint).condition = condition;
    return true;
}

bool BreakpointManager::resolveBreakpoint(uint32_t id) {
    const auto breakpoint = getBreakpoint(id);
    if (!breakpoint) return false;
    // Old index entries are removed using the pcs still stored, before those pcs are overwritten;
    // the reverse order would leave stale pcs in the index.
    removePCToBreakpointMapping(id);

    if (LineBreakpoint* line = asLineKind(breakpoint)) {
        // With no debug information the pcs become empty, and the breakpoint turns pending unless
        // it is disabled.
        const auto pcs = debugInfo ? debugInfo->getSourcePCsForLine(line->line) : std::vector<uint32_t>{};
        line->pcs = std::set<uint32_t>(pcs.begin(), pcs.end());
        if (pcs.empty()) {
            settle(*line, BreakpointState::Pending);
            return false;
        }
        settle(*line, BreakpointState::Enabled);
        updatePCToBreakpointMapping(id);
        return true;
    }
    if (breakpoint->type == BreakpointType::Function) {
        if (!debugInfo) return false;
        const auto& name = static_cast<const FunctionBreakpoint&>(*breakpoint).functionName;
        const bool found = debugInfo->functions.count(name) != 0;
        settle(*breakpoint, found ? BreakpointState::Enabled : BreakpointState::Pending);
        return found;
    }
    // Data breakpoints have nothing to bind and report success with their state unchanged.
    return true;
}

void BreakpointManager::resolveBreakpoints() {
    // Resolution never adds or removes breakpoints, so the map can be walked while it runs.
    for (const auto& entry : breakpoints) resolveBreakpoint(entry.first);
}

bool BreakpointManager::enableBreakpoint(uint32_t id) {
    const auto breakpoint = getBreakpoint(id);
    if (!breakpoint) return false;
    // The binding is not checked, so a pending breakpoint can be set to Enabled; a line one with
    // no pcs still never stops.
    breakpoint->state = BreakpointState::Enabled;
    return true;
}

bool BreakpointManager::disableBreakpoint(uint32_t id) {
    const auto breakpoint = getBreakpoint(id);
    if (!breakpoint) return false;
    breakpoint->state = BreakpointState::Disabled;
    return true;
}

bool BreakpointManager::removeBreakpoint(uint32_t id) {
    if (breakpoints.count(id) == 0) return false;
    // The index entries are removed before the erase, while the breakpoint's pcs can still be
    // read.
    removePCToBreakpointMapping(id);
    breakpoints.erase(id);
    return true;
}

void BreakpointManager::removeAllBreakpoints() {
    breakpoints.clear();
    pcToBreakpoints.clear();
}

std::shared_ptr<Breakpoint> BreakpointManager::getBreakpoint(uint32_t id) const {
    const auto found = breakpoints.find(id);
    return found == breakpoints.end() ? nullptr : found->second;
}

std::vector<std::shared_ptr<Breakpoint>> BreakpointManager::getAllBreakpoints() const {
    std::vector<std::shared_ptr<Breakpoint>> all;
    all.reserve(breakpoints.size());
    for (const auto& entry : breakpoints) all.push_back(entry.second);
    return all;
}

// Counts state only, so it includes enabled data breakpoints, which never stop.
uint32_t BreakpointManager::getEnabledBreakpoints() const {
    uint32_t count = 0;
    for (const auto& entry : breakpoints) {
        if (entry.second->state == BreakpointState::Enabled) ++count;
    }
    return count;
}

// A function breakpoint counts as resolved even when it is pending or disabled; data breakpoints
// never count.
uint32_t BreakpointManager::getResolvedBreakpoints() const {
    uint32_t count = 0;
    for (const auto& entry : breakpoints) {
        if (const LineBreakpoint* line = asLineKind(entry.second)) {
            if (!line->pcs.empty()) ++count;
        } else if (entry.second->type == BreakpointType::Function) {
            ++count;
        }
    }
    return count;
}

std::vector<std::shared_ptr<Breakpoint>> BreakpointManager::getBreakpointsAtLine(const std::string& file,
                                                                                uint32_t line) const {
    std::vector<std::shared_ptr<Breakpoint>> found;
    for (const auto& entry : breakpoints) {
        const LineBreakpoint* lineKind = asLineKind(entry.second);
        // Matches the stored file text exactly, although binding used only the line number.
        if (lineKind && lineKind->file == file && lineKind->line == line) found.push_back(entry.second);
    }
    return found;
}

std::vector<std::shared_ptr<Breakpoint>> BreakpointManager::getBreakpointsAtFunction(
    const std::string& functionName) const {
    std::vector<std::shared_ptr<Breakpoint>> found;
    for (const auto& entry : breakpoints) {
        if (entry.second->type == BreakpointType::Function &&
            static_cast<const FunctionBreakpoint&>(*entry.second).functionName == functionName) {
            found.push_back(entry.second);
        }
    }
    return found;
}

std::vector<std::shared_ptr<Breakpoint>> BreakpointManager::getBreakpointsAtPC(uint32_t pc) const {
    std::vector<std::shared_ptr<Breakpoint>> found;
    const auto indexed = pcToBreakpoints.find(pc);
    if (indexed == pcToBreakpoints.end()) return found;
    for (uint32_t id : indexed->second) {
        // An id in the index whose breakpoint is gone is skipped.
        if (auto breakpoint = getBreakpoint(id)) found.push_back(std::move(breakpoint));
    }
    return found;
}

// The file name is ignored; the search is by line only.
std::vector<uint32_t> BreakpointManager::findNearestValidLine(const std::string&, uint32_t line,
                                                              uint32_t maxDistance) const {
    if (!debugInfo) return {};
    return debugInfo->findNearestValidSourceLine(line, maxDistance);
}

bool BreakpointManager::shouldBreakAtPC(uint32_t pc, const BVMSimulator& simulator) {
    // Nothing stops, and no hit is counted, unless the simulator reports that it is executing.
    if (!simulator.isCurrentlyExecuting()) return false;
    const auto indexed = pcToBreakpoints.find(pc);
    if (indexed != pcToBreakpoints.end()) {
        // The first breakpoint at this pc that stops takes the hit; later ones at the same pc are
        // not counted.
        for (uint32_t id : indexed->second) {
            const auto breakpoint = getBreakpoint(id);
            if (breakpoint && breakpoint->shouldBreak(simulator)) {
                ++breakpoint->hitCount;
                return true;
            }
        }
    }
    // When a line breakpoint has already stopped at this pc, a function breakpoint here gets no
    // hit.
    for (const auto& entry : breakpoints) {
        if (entry.second->type == BreakpointType::Function && entry.second->shouldBreak(simulator)) {
            ++entry.second->hitCount;
            return true;
        }
    }
    return false;
}

// Matches by line number alone, ignoring the file and the current pc, and needs the line to have
// been bound to pcs.
bool BreakpointManager::shouldBreakAtStatement(uint32_t line, const BVMSimulator& simulator) {
    if (!simulator.isCurrentlyExecuting()) return false;
    for (const auto& entry : breakpoints) {
        const LineBreakpoint* lineKind = asLineKind(entry.second);
        if (lineKind == nullptr || lineKind->line != line || lineKind->pcs.empty()) continue;
        if (lineKind->state != BreakpointState::Enabled) continue;
        ++entry.second->hitCount;
        return true;
    }
    return false;
}

void BreakpointManager::updatePCToBreakpointMapping(uint32_t id) {
    const LineBreakpoint* line = asLineKind(getBreakpoint(id));
    if (!line) return;
    // For example, a line bound to pcs {4, 9} adds its id under the keys 4 and 9.
    for (uint32_t pc : line->pcs) pcToBreakpoints[pc].insert(id);
}

void BreakpointManager::removePCToBreakpointMapping(uint32_t id) {
    const LineBreakpoint* line = asLineKind(getBreakpoint(id));
    if (!line) return;
    for (uint32_t pc : line->pcs) {
        const auto indexed = pcToBreakpoints.find(pc);
        if (indexed == pcToBreakpoints.end()) continue;
        indexed->second.erase(id);
        // Empty sets are erased, so the index holds only pcs that have a breakpoint.
        if (indexed->second.empty()) pcToBreakpoints.erase(indexed);
    }
}

}  // namespace qel_debug
