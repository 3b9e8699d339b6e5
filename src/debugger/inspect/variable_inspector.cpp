#include "debugger/inspect/variable_inspector.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "bytecode/script/bytecode_helper_fun.h"
#include "bytecode/script/script_decoder.h"
#include "debugger/inspect/stack_walk.h"
#include "support/qel_strings.h"

namespace qel_debug {

namespace {

using qel::strings::startsWith;
using qel::type_name::parseFixedArrayType;

bool isNumberType(const std::string& type) { return type == "int" || type == "number" || type == "Number"; }

bool isBoolType(const std::string& type) { return type == "bool" || type == "boolean" || type == "Boolean"; }

bool isStringType(const std::string& type) { return type == "string" || type == "String"; }

bool isAddressType(const std::string& type) { return type == "address" || type == "Address"; }

const std::string kPubkeyHashPrefix = "pubkeyhash:0x";

VariableValue makeUnavailableValue(const std::string& name, const std::string& type) {
    VariableValue value;
    value.name = name;
    value.type = type;
    value.value = "<unavailable>";
    value.stackPosition = -1;
    value.available = false;
    return value;
}

}  // namespace

VariableInspector::VariableInspector(std::shared_ptr<DebugInfo> debugInfo) : debugInfo(std::move(debugInfo)) {}

bool VariableInspector::isBasicType(const std::string& type) const {
    static const std::vector<std::string> basicTypes = {"int",    "number", "Number",  "bool", "boolean", "Boolean",
                                                        "string", "String", "address", "Address", "hex",  "Hex"};
    for (const auto& basic : basicTypes) {
        if (type == basic) return true;
    }
    if (type.size() <= 3 || !startsWith(type, "hex")) return false;
    for (size_t i = 3; i < type.size(); ++i) {
        if (type[i] < '0' || type[i] > '9') return false;
    }
    return true;
}

bool VariableInspector::isArrayType(const std::string& type) const { return parseFixedArrayType(type).has_value(); }

bool VariableInspector::isCompoundType(const std::string& type) const {
    return !isBasicType(type) && !isArrayType(type);
}

std::optional<std::pair<std::string, uint32_t>> VariableInspector::parseArrayTypeName(const std::string& type) const {
    return parseFixedArrayType(type);
}

std::string VariableInspector::extractRawValue(const StackElement& element, const std::string& type) const {
    if (isNumberType(type)) {
        const auto number = element.toInt();
        return number ? std::to_string(*number) : "0";
    }
    if (isBoolType(type)) {
        const auto number = element.toInt();
        return number && *number != 0 ? "1" : "0";
    }
    const std::string asText(element.bytes.begin(), element.bytes.end());
    if (isStringType(type)) return asText;
    if (isAddressType(type)) {
        if (element.bytes.size() == 21 && element.bytes[0] == 0x14) {
            const StackElement hash(std::vector<uint8_t>(element.bytes.begin() + 1, element.bytes.end()));
            return kPubkeyHashPrefix + hash.toHexString(false);
        }
        return asText;
    }
    if (type == "Hex" || startsWith(type, "hex")) return element.toHexString(false);
    return element.toHexString(true);
}

std::string VariableInspector::formatValue(const std::string& rawValue, const std::string& type) const {
    if (type.size() < 3) return rawValue;
    if (isNumberType(type)) return rawValue.empty() ? "0" : rawValue;
    if (isBoolType(type)) return rawValue == "1" || rawValue == "true" ? "true" : "false";
    if (isStringType(type)) return "\"" + rawValue + "\"";
    if (isAddressType(type)) {
        bool printable = true;
        for (unsigned char c : rawValue) {
            if (c < 0x20 || c > 0x7e) printable = false;
        }
        if (!printable && rawValue.size() > 12 && startsWith(rawValue, kPubkeyHashPrefix)) return rawValue;
        return "\"" + rawValue + "\"";
    }
    if (type == "Hex" || startsWith(type, "hex")) return "0x" + rawValue;
    return rawValue;
}

std::string VariableInspector::parseBasicType(const std::string& rawValue, const std::string& type) const {
    return formatValue(rawValue, type);
}

VariableValue VariableInspector::buildValue(const std::string& name, const std::string& type,
                                            const StackElement& element) const {
    VariableValue value;
    value.name = name;
    value.type = type;
    value.rawValue = extractRawValue(element, type);
    value.value = formatValue(value.rawValue, type);
    value.available = true;
    return value;
}

std::optional<VariableValue> VariableInspector::parseArrayType(const std::string& name, const std::string& type,
                                                               const StackElement& element) const {
    if (!isArrayType(type)) return std::nullopt;
    VariableValue value = buildValue(name, type, element);
    value.stackPosition = -1;
    return value;
}

std::optional<VariableValue> VariableInspector::parseCompoundType(const std::string& name, const std::string& type,
                                                                  const StackElement& element) const {
    VariableValue value = buildValue(name, type, element);
    value.stackPosition = -1;
    return value;
}

std::optional<VariableValue> VariableInspector::readStackValue(int32_t depth, const std::string& name,
                                                               const std::string& type,
                                                               const StackState& stack) const {
    if (depth < 0 || static_cast<size_t>(depth) >= stack.elements.size()) return std::nullopt;
    const StackElement element = stack.peek(static_cast<uint64_t>(depth));
    // Structs and arrays are one stack element, read whole; only basic values carry their depth.
    if (auto array = parseArrayType(name, type, element)) return array;
    if (!isBasicType(type)) return parseCompoundType(name, type, element);
    VariableValue value = buildValue(name, type, element);
    value.stackPosition = depth;
    return value;
}

std::optional<VariableValue> VariableInspector::readJoined(int32_t depth, uint32_t pieces, const std::string& name,
                                                           const std::string& type, const StackState& stack) const {
    if (depth < 0 || static_cast<uint64_t>(depth) + pieces > stack.elements.size()) return std::nullopt;
    std::vector<uint8_t> bytes;
    for (uint64_t at = static_cast<uint64_t>(depth) + pieces; at-- > static_cast<uint64_t>(depth);) {
        const StackElement piece = stack.peek(at);
        bytes.insert(bytes.end(), piece.bytes.begin(), piece.bytes.end());
    }
    VariableValue value = buildValue(name, type, StackElement(std::move(bytes)));
    value.stackPosition = -1;
    return value;
}

VariableValue VariableInspector::readConstant(const std::string& name, const std::string& type,
                                             const std::string& push) const {
    const auto bytes = pushedBytes(push);
    if (!bytes) {
        // A member placeholder: its value is known only once the contract is deployed.
        VariableValue value;
        value.name = name;
        value.type = type;
        value.value = push;
        value.rawValue = push;
        value.available = true;
        return value;
    }
    const StackElement element(*bytes);
    if (isArrayType(type) || !isBasicType(type)) {
        VariableValue whole = buildValue(name, type, element);
        whole.stackPosition = -1;
        return whole;
    }
    return buildValue(name, type, element);
}

namespace {

// Where the place records put the names at a pc: the record that holds there for the function copy
// at the pc, resolved, with its entry record's places and those of the calls around it.
struct Placed {
    std::map<DeclarationRef, VariablePlace> places;
    uint32_t height = 0;
    // The copy's entry: before its first instruction every parameter holds the value it came with.
    std::map<DeclarationRef, VariablePlace> entry;
    uint32_t entryHeight = 0;
    bool atEntry = false;
    // The callers' records at the calls, the innermost caller first: their names' constants.
    std::vector<std::map<DeclarationRef, VariablePlace>> outer;
};

// One declaration the scopes at the pc hold, the innermost scope first.
struct Visible {
    VariableDebugInfo variable;
    DeclarationRef declaration;
    bool ofCopy = false;  // declared in the function copy at the pc (its own scope or one inside it)
    // By the place records: the declaration has run by the pc, in a function that runs. A name that a
    // later statement declares is not there yet; a caller's name is there once declared at the call.
    bool declared = true;
};

// What reading a variable needs to know of the pc; worked out once for a whole table.
struct PcView {
    const FunctionDebugInfo* function = nullptr;
    FunctionCopy copy;
    uint32_t line = 0;
    std::vector<Visible> visible;
    std::unordered_map<std::string, size_t> visibleByName;  // the innermost declared one of each name
    // With place records: where the names lie. Without them, the projection.
    std::optional<Placed> placed;
    std::vector<VariableDebugInfo> projected;
    std::unordered_map<std::string, size_t> projectedByName;  // the first of each name
};

// The variables of the function taken to be on top of the stack at this line and pc, for a file
// without place records: at the first instruction of the function's copy that holds the pc (startPC),
// its parameters, which no code has touched yet; elsewhere the locals in scope declared before the
// line (all of those when the pc has no line), below them a helper's parameters, which stay its own
// names all through its body. The last one is taken to be the top element.
std::vector<VariableDebugInfo> collectProjectedVariables(const PcView& view, uint32_t pc) {
    const FunctionDebugInfo& function = *view.function;
    std::map<DeclarationKey, const VariableDebugInfo*> inScope;
    for (const Visible& visible : view.visible) inScope.emplace(declarationKey(visible.variable), &visible.variable);
    std::vector<VariableDebugInfo> taken;
    // The copy's own record of a declaration; any record when the copy has no scope to tell.
    const auto take = [&](const VariableDebugInfo& variable) {
        if (!view.copy.scope) {
            taken.push_back(variable);
            return;
        }
        const auto found = inScope.find(declarationKey(variable));
        if (found != inScope.end()) taken.push_back(*found->second);
    };
    if (pc == view.copy.startPC || !function.isPublic) {
        for (const auto& parameter : function.parameters) take(parameter);
        if (pc == view.copy.startPC) return taken;
    }
    for (const auto& local : function.localVars) {
        if (view.line == 0 || local.declLine < view.line) take(local);
    }
    return taken;
}

// The place records that hold at the pc for the copy there; nothing when the file has none for it.
std::optional<Placed> placedAt(const DebugInfo& info, const PcView& view, uint32_t pc) {
    const int32_t record = info.getPlaceRecordAt(pc, view.line);
    if (record < 0 || info.placeRecords[static_cast<size_t>(record)].pc < view.copy.startPC) return std::nullopt;
    Placed placed;
    placed.places = info.resolvePlaces(record, &placed.height);
    const int32_t entry = info.getEntryRecord(record);
    placed.atEntry = pc == view.copy.startPC;
    if (placed.atEntry) placed.entry = info.resolvePlaces(entry, &placed.entryHeight);
    for (int32_t call = info.placeRecords[static_cast<size_t>(entry)].outer; call >= 0;
         call = info.placeRecords[static_cast<size_t>(info.getEntryRecord(call))].outer) {
        placed.outer.push_back(info.resolvePlaces(call));
    }
    return placed;
}

// Whether a visible declaration has run by the pc, by the place records: one of the copy at the pc has
// a place once declared (a parameter from the copy's entry on); one of a caller has one in the caller's
// record at the call. Nothing of a function around the one the run began in runs.
bool declaredByRecords(const Visible& visible, const ScopeDebugInfo& scope, const Placed& placed,
                       const VariableInspector::RunEntry& run) {
    if (run.scope && &scope != run.scope.get() && !scope.isNestedIn(*run.scope)) return false;
    if (visible.ofCopy) {
        return placed.places.count(visible.declaration) != 0 ||
               (placed.atEntry && placed.entry.count(visible.declaration) != 0);
    }
    for (const auto& places : placed.outer) {
        if (places.count(visible.declaration) != 0) return true;
    }
    return false;
}

PcView viewAt(const DebugInfo& info, uint32_t pc, const VariableInspector::RunEntry& run) {
    PcView view;
    // The copy that holds the pc, as the call frames name it: a helper inlined several times is
    // found at each of its copies, not only at the one the function record keeps.
    view.copy = info.getFunctionCopyAtPC(pc);
    view.function = view.copy.function;
    std::unordered_map<const ScopeDebugInfo*, uint32_t> indexOf;
    for (size_t i = 0; i < info.scopes.size(); ++i) indexOf.emplace(info.scopes[i].get(), static_cast<uint32_t>(i));
    std::vector<const ScopeDebugInfo*> scopeOf;  // of each visible declaration
    for (auto scope = info.getScopeAtPC(pc); scope; scope = scope->parent) {
        const bool ofCopy = view.copy.scope && (scope == view.copy.scope || scope->isNestedIn(*view.copy.scope));
        const uint32_t index = indexOf.at(scope.get());
        for (size_t i = 0; i < scope->variables.size(); ++i) {
            view.visible.push_back(Visible{scope->variables[i], DeclarationRef{index, static_cast<uint32_t>(i)}, ofCopy});
            scopeOf.push_back(scope.get());
        }
    }
    if (view.function) {
        view.line = info.getSourceLocation(pc).line;
        if (!info.placeRecords.empty()) view.placed = placedAt(info, view, pc);
    }
    for (size_t i = 0; i < view.visible.size(); ++i) {
        Visible& visible = view.visible[i];
        if (view.placed) visible.declared = declaredByRecords(visible, *scopeOf[i], *view.placed, run);
        if (visible.declared) view.visibleByName.emplace(visible.variable.name, i);
    }
    if (!view.function || view.placed) return view;
    view.projected = collectProjectedVariables(view, pc);
    for (size_t i = 0; i < view.projected.size(); ++i) view.projectedByName.emplace(view.projected[i].name, i);
    return view;
}

// A stop where the instruction at the pc failed, inside its statement: the places as that instruction
// found the stack, the record's slots followed through the statement's code before it. Returns the
// stack to read the names from: the stack the instruction found when the simulator kept it, else the
// stack it left, of which only the elements it did not take hold names. A slot the walk cannot follow,
// or one the statement used up, is gone.
const StackState& placeAtFailure(const DebugInfo& info, PcView& view, uint32_t pc,
                                 const VariableInspector::Failure& failure, const StackState& stack,
                                 uint32_t absentBelow) {
    Placed& placed = *view.placed;
    const StackState& seen = failure.found ? *failure.found : stack;
    const size_t seenHeight = seen.elements.size() + absentBelow;
    const auto instruction = info.instructions.find(pc);
    const auto taken =
        instruction == info.instructions.end() ? std::nullopt : elementsTaken(instruction->second.opcode);
    const auto relocate = [&](std::map<DeclarationRef, VariablePlace>& places, uint32_t& height, int32_t record) {
        const PlaceRecord& from = info.placeRecords[static_cast<size_t>(record)];
        std::optional<std::vector<WalkedElement>> walked;
        // A record that stands for the effects of removed code inside an instruction is followed from
        // there only.
        if (from.after.empty() || from.pc == pc) walked = walkStack(info, height, from.pc, pc);
        // The bottom elements of the walked stack that `seen` holds where they were, and how many values
        // lie below them there (a run of the whole script holds the other functions' parameters).
        size_t kept = 0;
        if (walked && (failure.found || taken)) {
            kept = failure.found ? walked->size() : walked->size() - std::min<size_t>(*taken, walked->size());
            if (kept > seenHeight) kept = 0;
        }
        const size_t below = seenHeight - kept;
        std::vector<int64_t> indexOf(height, -1);
        for (size_t i = 0; i < kept; ++i) {
            const int64_t slot = (*walked)[i].slot;
            if (slot >= 0 && slot < static_cast<int64_t>(height)) {
                indexOf[static_cast<size_t>(slot)] = static_cast<int64_t>(below + i);
            }
        }
        for (auto& [declaration, place] : places) {
            if (place.kind == VariablePlace::Kind::Pieces) {
                // Still in order, one on the next, or no longer the value.
                const auto of = [&](uint32_t position) { return position < indexOf.size() ? indexOf[position] : -1; };
                const int64_t first = of(place.position);
                bool inOrder = first >= 0;
                for (uint32_t i = 1; i < place.pieces && inOrder; ++i) inOrder = of(place.position + i) == first + i;
                place = inOrder ? VariablePlace::cut(static_cast<uint32_t>(first), place.pieces) : VariablePlace::gone();
                continue;
            }
            if (place.kind != VariablePlace::Kind::Slot) continue;
            const int64_t index = place.position < indexOf.size() ? indexOf[place.position] : -1;
            place = index < 0 ? VariablePlace::gone() : VariablePlace::slot(static_cast<uint32_t>(index));
        }
        height = static_cast<uint32_t>(seenHeight);
    };
    const int32_t record = info.getPlaceRecordAt(pc, view.line);
    relocate(placed.places, placed.height, record);
    if (placed.atEntry) relocate(placed.entry, placed.entryHeight, info.getEntryRecord(record));
    return seen;
}

// A declaration's value where the records put it: its slot, its constant, or nothing. The run's stack
// lacks the records' lowest `absentBelow` slots (a helper run on its own).
VariableValue readPlace(const VariableInspector& inspector, const VariableDebugInfo& variable,
                        const VariablePlace& place, uint32_t height, uint32_t absentBelow, const StackState& stack) {
    switch (place.kind) {
        case VariablePlace::Kind::Constant: return inspector.readConstant(variable.name, variable.type, place.constant);
        case VariablePlace::Kind::Slot: {
            // A stack smaller than the one the record describes is not that stack.
            if (place.position < absentBelow || stack.elements.size() + absentBelow < height) break;
            const int64_t depth = int64_t{height} - 1 - int64_t{place.position};
            if (auto value = inspector.readStackValue(static_cast<int32_t>(depth), variable.name, variable.type, stack)) {
                return *value;
            }
            break;
        }
        case VariablePlace::Kind::Pieces: {
            if (place.position < absentBelow || stack.elements.size() + absentBelow < height) break;
            const int64_t depth = int64_t{height} - int64_t{place.position} - int64_t{place.pieces};
            if (auto value = inspector.readJoined(static_cast<int32_t>(depth), place.pieces, variable.name,
                                                  variable.type, stack)) {
                return *value;
            }
            break;
        }
        case VariablePlace::Kind::Gone: break;
    }
    return makeUnavailableValue(variable.name, variable.type);
}

VariableValue readVisible(const VariableInspector& inspector, const Placed& placed, const Visible& visible,
                          const StackState& stack, uint32_t absentBelow) {
    const VariableDebugInfo& variable = visible.variable;
    // Before the copy's first instruction a parameter that a first statement emitting nothing moved
    // away still holds what it came with; one given a new value there (a constant computed without
    // code, another name's slot) holds that value.
    const auto found = placed.places.find(visible.declaration);
    const bool moved = found == placed.places.end() || found->second.kind == VariablePlace::Kind::Gone;
    if (placed.atEntry && visible.ofCopy && variable.isParameter && moved) {
        const auto entry = placed.entry.find(visible.declaration);
        if (entry != placed.entry.end()) {
            return readPlace(inspector, variable, entry->second, placed.entryHeight, absentBelow, stack);
        }
    }
    if (found != placed.places.end()) {
        return readPlace(inspector, variable, found->second, placed.height, absentBelow, stack);
    }
    // A caller's name while a helper runs: a constant it held at the call still holds; its slots lie
    // somewhere below the helper's own.
    for (const auto& places : placed.outer) {
        const auto outer = places.find(visible.declaration);
        if (outer == places.end()) continue;
        if (outer->second.kind == VariablePlace::Kind::Constant) {
            return inspector.readConstant(variable.name, variable.type, outer->second.constant);
        }
        break;
    }
    // Not declared yet, or a name of a function that is not running.
    return makeUnavailableValue(variable.name, variable.type);
}

// Where the projection puts a projected variable: the last one on top. Nothing when the stack does
// not hold them all.
std::optional<VariableValue> readProjected(const VariableInspector& inspector, const PcView& view, size_t index,
                                           const StackState& stack) {
    const size_t count = view.projected.size();
    if (stack.elements.size() < count) return std::nullopt;
    const VariableDebugInfo& variable = view.projected[index];
    return inspector.readStackValue(static_cast<int32_t>(count - 1 - index), variable.name, variable.type, stack);
}

std::optional<VariableValue> readVariableAt(const VariableInspector& inspector, const PcView& view,
                                            const std::string& name, const StackState& stack,
                                            const VariableInspector::RunEntry& run) {
    const DebugInfo& info = *inspector.debugInfo;
    const auto visible = view.visibleByName.find(name);
    if (view.placed) {
        if (visible != view.visibleByName.end()) {
            return readVisible(inspector, *view.placed, view.visible[visible->second], stack, run.absentBelow);
        }
        // A name in scope whose declaration has not run has no value yet.
        for (const Visible& other : view.visible) {
            if (other.variable.name == name) return makeUnavailableValue(name, other.variable.type);
        }
    }
    if (const auto projected = view.projectedByName.find(name); projected != view.projectedByName.end()) {
        if (auto value = readProjected(inspector, view, projected->second, stack)) return value;
    }
    // Any other name in scope that is not projected has no place to be read from: in a helper's body
    // its caller's variables lie somewhere below the helper's own.
    if (visible != view.visibleByName.end() && view.function) {
        return makeUnavailableValue(name, view.visible[visible->second].variable.type);
    }
    const VariableDebugInfo* record = nullptr;
    if (const FunctionDebugInfo* function = view.function) {
        // A variable of this function that is not projected has no derivable place.
        for (const auto& local : function->localVars) {
            if (local.name == name) return makeUnavailableValue(name, local.type);
        }
        for (const auto& parameter : function->parameters) {
            if (parameter.name == name) return makeUnavailableValue(name, parameter.type);
        }
        record = info.getVariableInfo(name);
        if (!record) return std::nullopt;
        if (record->isParameter) {
            // Another function's parameter is gone once a local of this function is visible.
            uint32_t firstLocalLine = 0;
            for (const auto& local : function->localVars) {
                firstLocalLine = firstLocalLine == 0 ? local.declLine : std::min(firstLocalLine, local.declLine);
            }
            if (firstLocalLine != 0 && firstLocalLine < view.line) return makeUnavailableValue(name, record->type);
        }
    } else {
        record = info.getVariableInfo(name);
        if (!record) return std::nullopt;
    }
    // Where the records tell the places, a name they do not hold here (a helper's local once its call
    // has returned) has none: its recorded offset is where it lay inside its own function.
    if (record->isStackVar && record->stackOffset >= 0 && !view.placed) {
        return inspector.readStackValue(record->stackOffset, name, record->type, stack);
    }
    return makeUnavailableValue(name, record->type);
}

// The copy's own names the locals view lists by the records: its parameters at its first instruction
// (a helper's all through its body), then its locals declared by the pc, in declaration order.
std::vector<const Visible*> listedByRecords(const PcView& view) {
    std::vector<const Visible*> listed;
    std::map<DeclarationKey, const Visible*> ofCopy;
    for (const Visible& visible : view.visible) {
        if (visible.ofCopy) ofCopy.emplace(declarationKey(visible.variable), &visible);
    }
    // A declaration the function record holds more than once (a loop in a branch, unrolled in each
    // turn of a loop around it) is one name here.
    std::unordered_set<const Visible*> taken;
    const auto take = [&](const VariableDebugInfo& variable, bool declaredHere) {
        const auto found = ofCopy.find(declarationKey(variable));
        if (found == ofCopy.end() || !found->second->declared) return;
        if (declaredHere && view.placed->places.count(found->second->declaration) == 0) return;
        if (taken.insert(found->second).second) listed.push_back(found->second);
    };
    if (view.placed->atEntry || !view.function->isPublic) {
        for (const auto& parameter : view.function->parameters) take(parameter, false);
    }
    for (const auto& local : view.function->localVars) take(local, true);
    return listed;
}

// The view at a stop and the stack its names are read from.
struct Stop {
    PcView view;
    const StackState* stack = nullptr;
};

Stop stopAt(const DebugInfo& info, uint32_t pc, const StackState& stack, const VariableInspector::RunEntry& run,
            const std::optional<VariableInspector::Failure>& failure) {
    Stop stop{viewAt(info, pc, run), &stack};
    if (failure && failure->pc == pc && stop.view.placed) {
        stop.stack = &placeAtFailure(info, stop.view, pc, *failure, stack, run.absentBelow);
    }
    return stop;
}

}  // namespace

void VariableInspector::setFailure(uint32_t pc, std::optional<StackState> found) {
    failure = Failure{pc, std::move(found)};
}

void VariableInspector::clearFailure() { failure.reset(); }

void VariableInspector::setRunEntry(uint32_t startPC, uint32_t endPC, uint32_t height) {
    runEntry = RunEntry{};
    if (!debugInfo) return;
    for (const FunctionCopy& copy : debugInfo->getFunctionCopies()) {
        if (copy.startPC != startPC || copy.endPC != endPC || !copy.scope) continue;
        runEntry.scope = copy.scope;
        break;
    }
    // Every record at the first pc describes the stack the chosen code begins with.
    const int32_t record = debugInfo->getPlaceRecordAt(startPC);
    if (record < 0 || debugInfo->placeRecords[static_cast<size_t>(record)].pc != startPC) return;
    uint32_t recorded = 0;
    debugInfo->resolvePlaces(record, &recorded);
    if (recorded > height) runEntry.absentBelow = recorded - height;
}

std::optional<VariableValue> VariableInspector::readVariable(const std::string& name, const StackState& stack,
                                                             uint32_t pc) const {
    if (!debugInfo) return std::nullopt;
    const Stop stop = stopAt(*debugInfo, pc, stack, runEntry, failure);
    return readVariableAt(*this, stop.view, name, *stop.stack, runEntry);
}

std::vector<VariableValue> VariableInspector::getLocalVariables(const StackState& stack, uint32_t pc) const {
    std::vector<VariableValue> out;
    if (!debugInfo) return out;
    const Stop stop = stopAt(*debugInfo, pc, stack, runEntry, failure);
    const PcView& view = stop.view;
    const StackState& seen = *stop.stack;
    if (view.placed) {
        for (const Visible* visible : listedByRecords(view)) {
            out.push_back(readVisible(*this, *view.placed, *visible, seen, runEntry.absentBelow));
        }
        if (!out.empty()) return out;
    } else if (!view.projected.empty()) {
        for (size_t i = 0; i < view.projected.size(); ++i) {
            if (auto value = readProjected(*this, view, i, seen)) {
                out.push_back(std::move(*value));
            } else {
                out.push_back(makeUnavailableValue(view.projected[i].name, view.projected[i].type));
            }
        }
        return out;
    }
    const auto scope = debugInfo->getScopeAtPC(pc);
    if (!scope) return out;
    for (const auto& variable : scope->variables) {
        // By the records, a name whose declaration has not run is not listed.
        if (view.placed && view.visibleByName.count(variable.name) == 0) continue;
        if (auto value = readVariableAt(*this, view, variable.name, seen, runEntry)) out.push_back(std::move(*value));
    }
    return out;
}

std::vector<VariableValue> VariableInspector::getAllVariables(const StackState& stack, uint32_t pc) const {
    std::vector<VariableValue> out;
    if (!debugInfo) return out;
    const Stop stop = stopAt(*debugInfo, pc, stack, runEntry, failure);
    const PcView& view = stop.view;
    const StackState& seen = *stop.stack;
    if (!view.visible.empty()) {
        // Reads go by name, so a name of several scopes (a helper's parameter named like its caller's
        // variable) is one variable, the innermost; a declaration that has not run is not listed.
        for (size_t i = 0; i < view.visible.size(); ++i) {
            const auto listed = view.visibleByName.find(view.visible[i].variable.name);
            if (listed == view.visibleByName.end() || listed->second != i) continue;
            if (auto value = readVariableAt(*this, view, view.visible[i].variable.name, seen, runEntry)) {
                out.push_back(std::move(*value));
            }
        }
        return out;
    }
    for (const auto& [name, record] : debugInfo->variables) {
        if (auto value = readVariableAt(*this, view, name, seen, runEntry)) out.push_back(std::move(*value));
    }
    return out;
}

}  // namespace qel_debug
