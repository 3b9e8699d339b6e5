#include "debugger/info/debug_info.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <new>
#include <set>
#include <sstream>
#include <stdexcept>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include <nlohmann/json.hpp>

#include "support/qel_files.h"
#include "support/qel_strings.h"

namespace qel_debug {

namespace {

constexpr uint32_t kHighestProbedLine = 10000;

// An old-to-new entry that keeps its instruction: not removed and inside the new list.
bool survives(uint32_t target, uint32_t newCount) { return target != kRemovedPC && target < newCount; }

// Range minimum and maximum of the new pcs of surviving old pcs, so that renumbering every function
// and scope range costs a logarithmic query instead of a walk over the range.
class SurvivorRanges {
public:
    SurvivorRanges(const std::vector<uint32_t>& oldToNew, uint32_t newCount) : size(oldToNew.size()) {
        lo.assign(2 * size, kNone);
        hi.assign(2 * size, 0);
        for (size_t i = 0; i < size; ++i) {
            const uint32_t target = oldToNew[i];
            if (survives(target, newCount)) {
                lo[size + i] = target;
                hi[size + i] = target;
            }
        }
        for (size_t i = size; i-- > 1;) {
            lo[i] = std::min(lo[2 * i], lo[2 * i + 1]);
            hi[i] = std::max(hi[2 * i], hi[2 * i + 1]);
        }
    }

    size_t length() const { return size; }

    // Smallest and largest new pc among the old pcs [begin, end); false when none survives.
    bool query(size_t begin, size_t end, uint32_t& smallest, uint32_t& largest) const {
        smallest = kNone;
        largest = 0;
        for (size_t l = begin + size, r = end + size; l < r; l /= 2, r /= 2) {
            if (l & 1) take(l++, smallest, largest);
            if (r & 1) take(--r, smallest, largest);
        }
        return smallest != kNone;
    }

private:
    // A surviving new pc is below newCount, so it is never this value.
    static constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();

    void take(size_t node, uint32_t& smallest, uint32_t& largest) const {
        if (lo[node] == kNone) return;
        smallest = std::min(smallest, lo[node]);
        largest = std::max(largest, hi[node]);
    }

    size_t size;
    std::vector<uint32_t> lo;
    std::vector<uint32_t> hi;
};

template <typename Range>
void remapRange(Range& range, const SurvivorRanges& survivors, uint32_t newCount) {
    const uint32_t start = range.startPC;
    const uint32_t end = range.endPC;
    if (start < end) {
        const size_t stop = std::min<size_t>(end, survivors.length());
        uint32_t smallest = 0;
        uint32_t largest = 0;
        if (start < stop && survivors.query(start, stop, smallest, largest)) {
            range.startPC = smallest;
            range.endPC = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{largest} + 1, newCount));
            return;
        }
    }
    range.endPC = range.startPC;
}

// What an instruction does to the top of the stack, as a place record's effects say it; empty for one
// whose effect the records need not follow.
std::string topEffect(const std::string& opcode) {
    const std::string text = qel::strings::toLower(opcode);
    if (text == "75") return "d";                  // OP_DROP
    if (text == "7c") return "s";                  // OP_SWAP
    if (text == "87" || text == "9c") return "dr";  // OP_EQUAL, OP_NUMEQUAL
    if (text == "91") return "r";                  // OP_NOT
    return "";
}

// A record stands before an instruction. When that one is removed, the record moves to the next
// instruction that stays. A change removes instructions in pairs, the pair's first one removed too or
// replaced by one instruction that does what both did: a record before the second of a pair stood where
// the first had already run, so it takes the second's effect along.
void remapPlaceRecords(std::vector<PlaceRecord>& records, const std::map<uint32_t, InstructionDebugInfo>& instructions,
                       const std::vector<uint32_t>& oldToNew, uint32_t newCount) {
    const size_t count = oldToNew.size();
    const auto kept = [&](size_t pc) { return pc < count && survives(oldToNew[pc], newCount); };
    // The new pc of the first instruction at or after each old pc that stays (newCount past the last).
    std::vector<uint32_t> nextKept(count + 1, newCount);
    for (size_t pc = count; pc-- > 0;) nextKept[pc] = kept(pc) ? oldToNew[pc] : nextKept[pc + 1];
    // The second instructions of the pairs: a run of removed ones after one that stays pairs the first
    // of them with that one when the run is odd (a replacement), and among themselves otherwise.
    std::vector<bool> second(count, false);
    for (size_t pc = 0; pc < count;) {
        if (kept(pc)) {
            ++pc;
            continue;
        }
        size_t end = pc;
        while (end < count && !kept(end)) ++end;
        size_t at = pc;
        if ((end - pc) % 2 == 1 && pc > 0 && kept(pc - 1)) second[at++] = true;
        for (; at + 1 < end; at += 2) second[at + 1] = true;
        pc = end;
    }
    for (PlaceRecord& record : records) {
        const uint32_t pc = record.pc;
        if (pc >= count) {
            record.pc = newCount;
            continue;
        }
        if (kept(pc)) {
            record.pc = oldToNew[pc];
            continue;
        }
        record.pc = nextKept[pc];
        if (!second[pc]) continue;
        const auto instruction = instructions.find(pc);
        if (instruction != instructions.end()) record.after += topEffect(instruction->second.opcode);
    }
}

// ---- the debug-information file ----

using json = nlohmann::json;

// ---- the file's text, written without a document tree ----
//
// The text is exactly what dump(2) of the same values gives: members sorted by key, two blanks per
// level, texts escaped as that escapes them (and a text that is not UTF-8 throws as it does). A tree
// of the record would take several times the memory of the text itself.

void appendNumber(std::string& out, uint32_t number) {
    char digits[16];
    size_t length = 0;
    do {
        digits[length++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number != 0);
    while (length > 0) out += digits[--length];
}

void appendIndent(std::string& out, size_t level) { out.append(2 * level, ' '); }

void appendSigned(std::string& out, int64_t number) {
    if (number < 0) {
        out += '-';
        // The magnitude of the most negative value too, without overflow.
        const uint64_t magnitude = static_cast<uint64_t>(-(number + 1)) + 1;
        out += std::to_string(magnitude);
        return;
    }
    out += std::to_string(static_cast<uint64_t>(number));
}

// A list or object whose bracket stands where the output ends, its items at `level` and its closing
// bracket one level less ("[]" or "{}" when nothing was added). Each item is begun with next(), each
// member of an object with member(), and written by the caller.
class BracketText {
public:
    BracketText(std::string& out, size_t level, char open, char closing)
        : out(out), level(level), closing(closing) {
        out += open;
    }
    void next() {
        out += first ? "\n" : ",\n";
        first = false;
        appendIndent(out, level);
    }
    void member(const std::string& key) {
        next();
        out += '"';
        out += key;
        out += "\": ";
    }
    void close() {
        if (!first) {
            out += '\n';
            appendIndent(out, level - 1);
        }
        out += closing;
    }

protected:
    std::string& out;

private:
    size_t level;
    char closing;
    bool first = true;
};

struct ListText : BracketText {
    ListText(std::string& out, size_t level) : BracketText(out, level, '[', ']') {}
};

struct ObjectText : BracketText {
    ObjectText(std::string& out, size_t level) : BracketText(out, level, '{', '}') {}
    // A member and its plain value.
    void number(const std::string& key, uint32_t value) {
        member(key);
        appendNumber(out, value);
    }
    void signedNumber(const std::string& key, int64_t value) {
        member(key);
        appendSigned(out, value);
    }
    void text(const std::string& key, const std::string& value) {
        member(key);
        qel::strings::appendJsonText(out, value);
    }
    void flag(const std::string& key, bool value) {
        member(key);
        out += value ? "true" : "false";
    }
};

// A list of plain values, its items at `level`.
template <typename Items, typename Append>
void appendValueList(std::string& out, const Items& items, Append appendItem, size_t level) {
    ListText list(out, level);
    for (const auto& item : items) {
        list.next();
        appendItem(out, item);
    }
    list.close();
}

// A location object whose opening brace stands where the output ends, its members at `level`.
void appendLocation(std::string& out, const SourceLocation& location, size_t level) {
    ObjectText object(out, level);
    object.number("column", location.column);
    object.number("endColumn", location.endColumn);
    object.number("endLine", location.endLine);
    object.text("file", location.file);
    object.number("line", location.line);
    object.close();
}

bool sameLocation(const SourceLocation& a, const SourceLocation& b) {
    return a.line == b.line && a.column == b.column && a.endLine == b.endLine && a.endColumn == b.endColumn &&
           a.file == b.file;
}

// Keys of an object of numbers sorted as texts, as the document's objects keep them ("10" before "9").
template <typename Map>
std::vector<std::pair<std::string, typename Map::const_iterator>> keysAsText(const Map& map) {
    std::vector<std::pair<std::string, typename Map::const_iterator>> keys;
    keys.reserve(map.size());
    for (auto it = map.begin(); it != map.end(); ++it) keys.emplace_back(std::to_string(it->first), it);
    std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return keys;
}

// Each instruction with the members a reader cannot restore without them: "opcode" and "pc"
// always, "location" only where it differs from the pcToSource entry of its pc (or, without one,
// from the empty location), "operand" and "affectedVars" only when not empty. A reader takes the
// missing ones from exactly those defaults, so the record read back is the same.
void appendInstructions(std::string& out, const std::map<uint32_t, InstructionDebugInfo>& instructions,
                        const std::map<uint32_t, SourceLocation>& pcToSource) {
    const SourceLocation none{};
    ListText list(out, 2);
    for (const auto& [pc, instruction] : instructions) {
        list.next();
        ObjectText object(out, 3);
        if (!instruction.affectedVars.empty()) {
            object.member("affectedVars");
            appendValueList(out, instruction.affectedVars, qel::strings::appendJsonText, 4);
        }
        const auto mapped = pcToSource.find(instruction.pc);
        if (!sameLocation(instruction.location, mapped == pcToSource.end() ? none : mapped->second)) {
            object.member("location");
            appendLocation(out, instruction.location, 4);
        }
        object.text("opcode", instruction.opcode);
        if (!instruction.operand.empty()) {
            object.text("operand", instruction.operand);
        }
        object.number("pc", instruction.pc);
        object.close();
    }
    list.close();
}

// One object per place record, in their order: "after" and "outer" only when set; each change an
// array of the declaration's scope and variable numbers and its place: nothing more for a name that is
// gone, a slot's position, or a constant's push as a text.
void appendPlaces(std::string& out, const std::vector<PlaceRecord>& records) {
    ListText list(out, 2);
    for (const PlaceRecord& record : records) {
        list.next();
        ObjectText object(out, 3);
        if (!record.after.empty()) {
            object.text("after", record.after);
        }
        object.signedNumber("base", record.base < 0 ? -1 : record.base);
        object.member("changes");
        ListText changes(out, 4);
        for (const auto& [declaration, place] : record.changes) {
            changes.next();
            ListText change(out, 5);
            change.next();
            appendNumber(out, declaration.scope);
            change.next();
            appendNumber(out, declaration.variable);
            if (place.kind == VariablePlace::Kind::Slot) {
                change.next();
                appendNumber(out, place.position);
            } else if (place.kind == VariablePlace::Kind::Constant) {
                change.next();
                qel::strings::appendJsonText(out, place.constant);
            } else if (place.kind == VariablePlace::Kind::Pieces) {
                change.next();
                appendNumber(out, place.position);
                change.next();
                appendNumber(out, place.pieces);
            }
            change.close();
        }
        changes.close();
        object.number("height", record.height);
        if (record.line != 0) {
            object.number("line", record.line);
        }
        if (record.outer >= 0) {
            object.number("outer", static_cast<uint32_t>(record.outer));
        }
        object.number("pc", record.pc);
        if (!record.removed.empty()) {
            object.member("removed");
            appendValueList(out, record.removed, appendNumber, 4);
        }
        object.close();
    }
    list.close();
}

void appendPositions(std::string& out, const std::map<uint32_t, SourceLocation>& pcToSource) {
    ObjectText object(out, 2);
    for (const auto& [key, entry] : keysAsText(pcToSource)) {
        object.member(key);
        appendLocation(out, entry->second, 3);
    }
    object.close();
}

void appendLines(std::string& out, const std::map<uint32_t, std::vector<uint32_t>>& lineToPC) {
    ObjectText object(out, 2);
    for (const auto& [key, entry] : keysAsText(lineToPC)) {
        object.member(key);
        appendValueList(out, entry->second, appendNumber, 3);
    }
    object.close();
}

void appendVariable(std::string& out, const VariableDebugInfo& variable, size_t level) {
    ObjectText object(out, level);
    object.number("declColumn", variable.declColumn);
    object.number("declLine", variable.declLine);
    object.flag("isParameter", variable.isParameter);
    object.flag("isStackVar", variable.isStackVar);
    object.text("name", variable.name);
    object.text("scopeName", variable.scopeName);
    object.signedNumber("stackOffset", variable.stackOffset);
    object.text("type", variable.type);
    object.close();
}

void appendVariableList(std::string& out, const std::vector<VariableDebugInfo>& variables, size_t level) {
    ListText list(out, level);
    for (const VariableDebugInfo& variable : variables) {
        list.next();
        appendVariable(out, variable, level + 1);
    }
    list.close();
}

void appendFunctions(std::string& out, const std::map<std::string, FunctionDebugInfo>& functions) {
    ListText list(out, 2);
    for (const auto& [name, function] : functions) {
        list.next();
        ObjectText object(out, 3);
        if (!function.boundParameters.empty()) {
            object.member("boundParameters");
            appendValueList(out, function.boundParameters, appendNumber, 4);
        }
        object.number("endPC", function.endPC);
        object.flag("isPublic", function.isPublic);
        object.member("localVars");
        appendVariableList(out, function.localVars, 4);
        object.member("location");
        appendLocation(out, function.location, 4);
        object.text("name", function.name);
        if (!function.parameterDepths.empty()) {
            object.member("parameterDepths");
            appendValueList(out, function.parameterDepths, appendNumber, 4);
        }
        object.member("parameters");
        appendVariableList(out, function.parameters, 4);
        object.number("startPC", function.startPC);
        object.close();
    }
    list.close();
}

// Every function's local variables, one list, in the functions' order.
void appendAllLocals(std::string& out, const std::map<std::string, FunctionDebugInfo>& functions) {
    ListText list(out, 2);
    for (const auto& [name, function] : functions) {
        for (const VariableDebugInfo& local : function.localVars) {
            list.next();
            appendVariable(out, local, 3);
        }
    }
    list.close();
}

void appendVariablesByName(std::string& out, const std::map<std::string, VariableDebugInfo>& variables) {
    ListText list(out, 2);
    for (const auto& [name, variable] : variables) {
        list.next();
        appendVariable(out, variable, 3);
    }
    list.close();
}

// Each scope with its own number and its parent's (-1 for none).
void appendScopes(std::string& out, const std::vector<std::shared_ptr<ScopeDebugInfo>>& scopes) {
    std::unordered_map<const ScopeDebugInfo*, int64_t> indexOf;
    indexOf.reserve(scopes.size());
    for (size_t i = 0; i < scopes.size(); ++i) indexOf.emplace(scopes[i].get(), static_cast<int64_t>(i));
    ListText list(out, 2);
    for (size_t i = 0; i < scopes.size(); ++i) {
        list.next();
        const ScopeDebugInfo* scope = scopes[i].get();
        int64_t parentIndex = -1;
        if (scope && scope->parent) {
            const auto found = indexOf.find(scope->parent.get());
            if (found != indexOf.end()) parentIndex = found->second;
        }
        ObjectText object(out, 3);
        // Only an inlined copy has a call; other scopes keep the shape they always had.
        if (scope && !scope->boundParameters.empty()) {
            object.member("boundParameters");
            appendValueList(out, scope->boundParameters, appendNumber, 4);
        }
        if (scope && scope->callLocation.line != 0) {
            object.member("callLocation");
            appendLocation(out, scope->callLocation, 4);
        }
        if (scope) {
            object.number("endPC", scope->endPC);
        }
        object.signedNumber("index", static_cast<int64_t>(i));
        if (scope) {
            object.member("location");
            appendLocation(out, scope->location, 4);
            object.text("name", scope->name);
        }
        if (scope && scope->parametersPlaced) {
            object.member("parameterDepths");
            appendValueList(out, scope->parameterDepths, appendNumber, 4);
        }
        object.signedNumber("parentIndex", parentIndex);
        if (scope) {
            object.number("startPC", scope->startPC);
            object.text("type", scopeTypeToString(scope->type));
            object.member("variables");
            appendVariableList(out, scope->variables, 4);
        }
        object.close();
    }
    list.close();
}

void appendBlockLines(std::string& out, const std::vector<BlockLines>& blockLines) {
    ListText list(out, 2);
    for (const BlockLines& block : blockLines) {
        list.next();
        ObjectText object(out, 3);
        object.text("file", block.file);
        object.number("firstLine", block.firstLine);
        object.number("lastLine", block.lastLine);
        object.close();
    }
    list.close();
}

// A number member: any JSON number, a fraction cut toward zero, and true or false as 1 or 0.
// Integers keep the low bits of the target type; a fraction that the target cannot hold is refused
// rather than converted with undefined behaviour.
template <typename T>
T readNumber(const json& value) {
    if (value.is_boolean()) return value.get<bool>() ? T(1) : T(0);
    if (value.is_number_unsigned()) return static_cast<T>(value.get<uint64_t>());
    if (value.is_number_integer()) return static_cast<T>(value.get<int64_t>());
    if (value.is_number_float()) {
        const double whole = std::trunc(value.get<double>());
        // Both bounds are powers of two, so they are exact as doubles.
        const double below = std::is_signed<T>::value ? -std::ldexp(1.0, std::numeric_limits<T>::digits) : 0.0;
        const double above = std::ldexp(1.0, std::numeric_limits<T>::digits);
        if (!(whole >= below && whole < above)) throw std::out_of_range("number out of range");
        return static_cast<T>(whole);
    }
    throw std::invalid_argument("number expected");
}

std::string readString(const json& value) {
    if (!value.is_string()) throw std::invalid_argument("string expected");
    return value.get<std::string>();
}

bool readBool(const json& value) {
    if (!value.is_boolean()) throw std::invalid_argument("boolean expected");
    return value.get<bool>();
}

const json* member(const json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

template <typename T>
T numberOr(const json& object, const char* key, T fallback) {
    const json* value = member(object, key);
    return value ? readNumber<T>(*value) : fallback;
}

std::string stringOr(const json& object, const char* key, const std::string& fallback) {
    const json* value = member(object, key);
    return value ? readString(*value) : fallback;
}

bool boolOr(const json& object, const char* key, bool fallback) {
    const json* value = member(object, key);
    return value ? readBool(*value) : fallback;
}

void requireObject(const json& value) {
    if (!value.is_object()) throw std::invalid_argument("object expected");
}

// A member holding records or mappings: absent or null reads as empty; otherwise it must be of its
// own kind (an array of records, or an object keyed by number).
const json* listMember(const json& object, const char* key) {
    const json* value = member(object, key);
    if (!value || value->is_null()) return nullptr;
    if (!value->is_array()) throw std::invalid_argument(std::string(key) + " must be an array");
    return value;
}

const json* mappingMember(const json& object, const char* key) {
    const json* value = member(object, key);
    if (!value || value->is_null()) return nullptr;
    if (!value->is_object()) throw std::invalid_argument(std::string(key) + " must be an object");
    return value;
}

uint32_t numberKey(const std::string& key) {
    return static_cast<uint32_t>(std::stoull(key, nullptr, 10));
}

SourceLocation sourceLocationFromJson(const json& value) {
    requireObject(value);
    SourceLocation location;
    location.file = stringOr(value, "file", "");
    location.line = numberOr<uint32_t>(value, "line", 0);
    location.column = numberOr<uint32_t>(value, "column", 0);
    location.endLine = numberOr<uint32_t>(value, "endLine", location.line);
    location.endColumn = numberOr<uint32_t>(value, "endColumn", location.column);
    return location;
}

SourceLocation locationOr(const json& object, const SourceLocation& fallback) {
    const json* value = member(object, "location");
    return value ? sourceLocationFromJson(*value) : fallback;
}

VariableDebugInfo variableFromJson(const json& value) {
    requireObject(value);
    VariableDebugInfo variable;
    variable.name = stringOr(value, "name", "");
    variable.type = stringOr(value, "type", "");
    variable.scopeName = stringOr(value, "scopeName", "");
    variable.declLine = numberOr<uint32_t>(value, "declLine", 0);
    variable.declColumn = numberOr<uint32_t>(value, "declColumn", 0);
    variable.isStackVar = boolOr(value, "isStackVar", true);
    variable.stackOffset = numberOr<int32_t>(value, "stackOffset", -1);
    variable.isParameter = boolOr(value, "isParameter", false);
    return variable;
}

void appendVariables(const json& object, const char* key, std::vector<VariableDebugInfo>& into) {
    if (const json* list = listMember(object, key)) {
        for (const auto& element : *list) into.push_back(variableFromJson(element));
    }
}

// An array member, each element read by `read`; null or any other value is refused.
template <typename Read>
auto arrayOf(const json& value, Read read) {
    if (!value.is_array()) throw std::invalid_argument("array expected");
    std::vector<decltype(read(value))> out;
    out.reserve(value.size());
    for (const auto& element : value) out.push_back(read(element));
    return out;
}

void sortUnique(std::vector<uint32_t>& pcs) {
    std::sort(pcs.begin(), pcs.end());
    pcs.erase(std::unique(pcs.begin(), pcs.end()), pcs.end());
}

// Parent numbers read from a file must lead to a scope without parent (a number outside the list
// means none); otherwise every walk up the chain would never end.
bool parentChainsEnd(const std::vector<int64_t>& parentOf) {
    enum State : unsigned char { Unseen, OnPath, Ends };
    const auto count = static_cast<int64_t>(parentOf.size());
    std::vector<State> state(parentOf.size(), Unseen);
    std::vector<int64_t> path;
    for (int64_t start = 0; start < count; ++start) {
        path.clear();
        for (int64_t at = start; at >= 0 && at < count && state[at] != Ends; at = parentOf[at]) {
            if (state[at] == OnPath) return false;
            state[at] = OnPath;
            path.push_back(at);
        }
        for (const int64_t walked : path) state[walked] = Ends;
    }
    return true;
}

// A record's link to an earlier record: -1 for none, else a record before `index`, so that every chain
// ends.
int32_t readRecordLink(const json& record, const char* key, size_t index) {
    const int64_t link = numberOr<int64_t>(record, key, -1);
    if (link < -1 || (link >= 0 && static_cast<uint64_t>(link) >= index)) {
        throw std::invalid_argument(std::string(key) + " must name an earlier record");
    }
    return static_cast<int32_t>(link);
}

VariablePlace readPlace(const json& change, uint32_t height) {
    if (change.size() == 2) return VariablePlace::gone();
    const json& place = change[2];
    if (place.is_string()) {
        std::string constant = place.get<std::string>();
        if (constant.empty()) throw std::invalid_argument("a constant is a push");
        return VariablePlace::holding(std::move(constant));
    }
    const auto position = readNumber<uint32_t>(place);
    if (position >= height) throw std::invalid_argument("a slot lies on the stack");
    if (change.size() == 3) return VariablePlace::slot(position);
    const auto pieces = readNumber<uint32_t>(change[3]);
    if (pieces < 2 || pieces > height - position) throw std::invalid_argument("the pieces lie on the stack");
    return VariablePlace::cut(position, pieces);
}

// The records as written, checked: pcs ascending, links to earlier records, declarations that the
// scopes hold, slots within the stack, effects the reader knows.
void readPlaceRecords(const json& records, DebugInfo& info) {
    info.placeRecords.reserve(records.size());
    for (const auto& element : records) {
        requireObject(element);
        PlaceRecord record;
        const size_t index = info.placeRecords.size();
        record.pc = numberOr<uint32_t>(element, "pc", 0);
        if (index > 0 && record.pc < info.placeRecords.back().pc) throw std::invalid_argument("pcs must ascend");
        record.base = readRecordLink(element, "base", index);
        record.outer = readRecordLink(element, "outer", index);
        record.height = numberOr<uint32_t>(element, "height", 0);
        record.line = numberOr<uint32_t>(element, "line", 0);
        record.after = stringOr(element, "after", "");
        if (record.after.find_first_not_of("dsr") != std::string::npos) {
            throw std::invalid_argument("unknown effect");
        }
        if (const json* removed = member(element, "removed")) {
            record.removed = arrayOf(*removed, readNumber<uint32_t>);
            // Positions of the base record's stack, each once.
            const uint32_t below = record.base >= 0 ? info.placeRecords[static_cast<size_t>(record.base)].height : 0;
            for (size_t i = 0; i < record.removed.size(); ++i) {
                if (record.removed[i] >= below || (i > 0 && record.removed[i] <= record.removed[i - 1])) {
                    throw std::invalid_argument("removed positions ascend within the base record's stack");
                }
            }
        }
        if (const json* changes = listMember(element, "changes")) {
            for (const auto& change : *changes) {
                if (!change.is_array() || change.size() < 2 || change.size() > 4) {
                    throw std::invalid_argument("a change is a declaration and its place");
                }
                const DeclarationRef declaration{readNumber<uint32_t>(change[0]), readNumber<uint32_t>(change[1])};
                if (declaration.scope >= info.scopes.size() || !info.scopes[declaration.scope] ||
                    declaration.variable >= info.scopes[declaration.scope]->variables.size()) {
                    throw std::invalid_argument("a change names a declaration of the scopes");
                }
                record.changes.emplace_back(declaration, readPlace(change, record.height));
            }
        }
        info.placeRecords.push_back(std::move(record));
    }
}

// The library frees a value that holds others by first moving them onto a list it allocates: on the
// way out after memory ran out, that allocation fails inside a destructor and ends the process. A
// parsed document is therefore emptied from its leaves up, so that no value still holds another when
// it is freed; below any depth a record reaches, the rest is left to the library.
class ParsedDocument {
public:
    ParsedDocument() = default;
    ~ParsedDocument() { freeLeavesFirst(value, kDepthFreedLeavesFirst); }
    ParsedDocument(const ParsedDocument&) = delete;
    ParsedDocument& operator=(const ParsedDocument&) = delete;

    json value;

private:
    static constexpr int kDepthFreedLeavesFirst = 32;  // a record nests six deep

    static void freeLeavesFirst(json& node, int depth) noexcept {
        if (depth == 0) return;
        if (node.is_array()) {
            auto& elements = node.get_ref<json::array_t&>();
            for (json& element : elements) freeLeavesFirst(element, depth - 1);
            elements.clear();
        } else if (node.is_object()) {
            auto& members = node.get_ref<json::object_t&>();
            for (auto& member : members) freeLeavesFirst(member.second, depth - 1);
            members.clear();
        }
    }
};

std::shared_ptr<DebugInfo> readParsed(const json& document) {
    requireObject(document);

    auto info = std::make_shared<DebugInfo>();
    info->version = stringOr(document, "version", "1.0");
    info->sourceFile = stringOr(document, "sourceFile", "");
    info->contractName = stringOr(document, "contractName", "");

    if (const json* mappings = mappingMember(document, "pcToSource")) {
        for (const auto& [key, value] : mappings->items()) {
            // Stored as read: a mapping to line 0 stays, lineToPC is handled below.
            info->pcToSource[numberKey(key)] = sourceLocationFromJson(value);
        }
    }

    if (const json* lines = mappingMember(document, "lineToPC")) {
        for (const auto& [key, value] : lines->items()) {
            info->lineToPC[numberKey(key)] = arrayOf(value, readNumber<uint32_t>);
        }
    }

    if (const json* instructions = listMember(document, "instructions")) {
        for (const auto& element : *instructions) {
            requireObject(element);
            InstructionDebugInfo instruction;
            instruction.pc = numberOr<uint32_t>(element, "pc", 0);
            instruction.opcode = stringOr(element, "opcode", "");
            instruction.operand = stringOr(element, "operand", "");
            const auto mapped = info->pcToSource.find(instruction.pc);
            instruction.location =
                locationOr(element, mapped == info->pcToSource.end() ? SourceLocation{} : mapped->second);
            if (const json* affected = member(element, "affectedVars")) {
                instruction.affectedVars = arrayOf(*affected, readString);
            }
            info->instructions[instruction.pc] = std::move(instruction);
        }
    }

    if (const json* functions = listMember(document, "functions")) {
        for (const auto& element : *functions) {
            requireObject(element);
            FunctionDebugInfo function;
            function.name = stringOr(element, "name", "");
            function.startPC = numberOr<uint32_t>(element, "startPC", 0);
            function.endPC = numberOr<uint32_t>(element, "endPC", 0);
            function.isPublic = boolOr(element, "isPublic", false);
            function.location = locationOr(element, SourceLocation{});
            appendVariables(element, "parameters", function.parameters);
            if (const json* depths = member(element, "parameterDepths")) {
                function.parameterDepths = arrayOf(*depths, readNumber<uint32_t>);
            }
            if (const json* bound = member(element, "boundParameters")) {
                function.boundParameters = arrayOf(*bound, readNumber<uint32_t>);
            }
            appendVariables(element, "localVars", function.localVars);
            info->functions[function.name] = std::move(function);
        }
    }

    if (const json* variables = listMember(document, "variables")) {
        for (const auto& element : *variables) {
            VariableDebugInfo variable = variableFromJson(element);
            info->variables[variable.name] = std::move(variable);
        }
    }

    if (const json* blocks = listMember(document, "blockLines")) {
        for (const auto& element : *blocks) {
            requireObject(element);
            BlockLines block;
            block.file = stringOr(element, "file", "");
            block.firstLine = numberOr<uint32_t>(element, "firstLine", 0);
            block.lastLine = numberOr<uint32_t>(element, "lastLine", 0);
            info->addBlockLines(block);
        }
    }

    if (const json* scopes = listMember(document, "scopes")) {
        std::vector<int64_t> parentOf;
        parentOf.reserve(scopes->size());
        for (const auto& element : *scopes) {
            requireObject(element);
            auto scope = std::make_shared<ScopeDebugInfo>();
            scope->name = stringOr(element, "name", "");
            scope->type = stringToScopeType(stringOr(element, "type", "block"));
            scope->location = locationOr(element, SourceLocation{});
            if (const json* call = member(element, "callLocation")) scope->callLocation = sourceLocationFromJson(*call);
            scope->startPC = numberOr<uint32_t>(element, "startPC", 0);
            scope->endPC = numberOr<uint32_t>(element, "endPC", 0);
            if (const json* depths = member(element, "parameterDepths")) {
                scope->parametersPlaced = true;
                scope->parameterDepths = arrayOf(*depths, readNumber<uint32_t>);
            }
            if (const json* bound = member(element, "boundParameters")) {
                scope->boundParameters = arrayOf(*bound, readNumber<uint32_t>);
            }
            appendVariables(element, "variables", scope->variables);
            parentOf.push_back(numberOr<int64_t>(element, "parentIndex", -1));
            info->scopes.push_back(scope);
            if (scope->type == ScopeType::Global) info->globalScope = scope;
        }
        // Refused before any link is made, so no cycle of links ever keeps its scopes alive.
        if (!parentChainsEnd(parentOf)) throw std::invalid_argument("scope parent links form a cycle");
        const auto count = static_cast<int64_t>(info->scopes.size());
        for (size_t i = 0; i < info->scopes.size(); ++i) {
            const int64_t parent = parentOf[i];
            if (parent < 0 || parent >= count) continue;
            const auto& parentScope = info->scopes[static_cast<size_t>(parent)];
            info->scopes[i]->parent = parentScope;
            parentScope->children.push_back(info->scopes[i]);
        }

        std::map<std::pair<std::string, uint32_t>, std::shared_ptr<ScopeDebugInfo>> functionScopes;
        for (const auto& scope : info->scopes) {
            if (scope->type != ScopeType::Function) continue;
            functionScopes.emplace(std::make_pair(scope->name, scope->startPC), scope);
        }
        for (auto& [name, function] : info->functions) {
            const auto found = functionScopes.find(std::make_pair(name, function.startPC));
            if (found != functionScopes.end()) function.scope = found->second;
        }
    }

    // After the scopes, whose variables the records name.
    if (const json* records = listMember(document, "places")) readPlaceRecords(*records, *info);

    if (info->lineToPC.empty()) {
        info->buildLineToPC();
    } else {
        for (auto& [line, pcs] : info->lineToPC) sortUnique(pcs);
    }
    return info;
}

std::shared_ptr<DebugInfo> readDocument(const std::string& text) {
    // Built in place, so that a document cut short by a failure is freed leaves first too. Strict: no
    // comments, nothing but white space after the value.
    ParsedDocument document;
    nlohmann::detail::json_sax_dom_parser<json> builder(document.value);
    json::sax_parse(text, &builder, json::input_format_t::json, true, false);
    return readParsed(document.value);
}

}  // namespace

// ---- records ----

std::string scopeTypeToString(ScopeType type) {
    switch (type) {
        case ScopeType::Global: return "global";
        case ScopeType::Contract: return "contract";
        case ScopeType::Function: return "function";
        case ScopeType::Block: return "block";
        case ScopeType::Loop: return "loop";
        case ScopeType::Conditional: return "conditional";
    }
    return "unknown";
}

ScopeType stringToScopeType(const std::string& text) {
    if (text == "global") return ScopeType::Global;
    if (text == "contract") return ScopeType::Contract;
    if (text == "function") return ScopeType::Function;
    if (text == "loop") return ScopeType::Loop;
    if (text == "conditional") return ScopeType::Conditional;
    return ScopeType::Block;
}

ScopeDebugInfo::~ScopeDebugInfo() {
    std::shared_ptr<ScopeDebugInfo> link = std::move(parent);
    // Each parent held by nothing but this chain is freed here with its own link already taken,
    // so its destructor has nothing left to unwind.
    while (link && link.use_count() == 1) link = std::move(link->parent);
}

void ScopeDebugInfo::addVariable(const VariableDebugInfo& variable) { variables.push_back(variable); }

const VariableDebugInfo* ScopeDebugInfo::findVariable(const std::string& wanted) const {
    for (const ScopeDebugInfo* scope = this; scope; scope = scope->parent.get()) {
        for (const auto& variable : scope->variables) {
            if (variable.name == wanted) return &variable;
        }
    }
    return nullptr;
}

bool ScopeDebugInfo::isNestedIn(const ScopeDebugInfo& outer) const {
    for (const ScopeDebugInfo* scope = parent.get(); scope; scope = scope->parent.get()) {
        if (scope == &outer) return true;
    }
    return false;
}

// ---- insertion ----

void DebugInfo::addScope(const std::shared_ptr<ScopeDebugInfo>& scope) {
    scopes.push_back(scope);
    if (scope && scope->type == ScopeType::Global) globalScope = scope;
}

void DebugInfo::addFunction(const FunctionDebugInfo& function) { functions[function.name] = function; }

void DebugInfo::addVariable(const VariableDebugInfo& variable) { variables[variable.name] = variable; }

void DebugInfo::addInstruction(const InstructionDebugInfo& instruction) {
    instructions[instruction.pc] = instruction;
    addSourceMapping(instruction.pc, instruction.location);  // ignores line 0
}

void DebugInfo::addInstruction(uint32_t pc, const std::string& opcode, const std::string& operand,
                               const SourceLocation& location) {
    InstructionDebugInfo instruction;
    instruction.pc = pc;
    instruction.location = location;
    instruction.opcode = opcode;
    instruction.operand = operand;
    addInstruction(instruction);
}

void DebugInfo::addSourceMapping(uint32_t pc, const SourceLocation& location) {
    if (location.line == 0) return;

    const auto existing = pcToSource.find(pc);
    if (existing != pcToSource.end() && existing->second.line != location.line) {
        const auto oldLine = lineToPC.find(existing->second.line);
        if (oldLine != lineToPC.end()) {
            auto& pcs = oldLine->second;
            pcs.erase(std::remove(pcs.begin(), pcs.end(), pc), pcs.end());
            if (pcs.empty()) lineToPC.erase(oldLine);
        }
    }
    pcToSource[pc] = location;

    // Code generation maps pcs in ascending order, so the common case is an append.
    auto& pcs = lineToPC[location.line];
    if (pcs.empty() || pcs.back() < pc) {
        pcs.push_back(pc);
        return;
    }
    const auto at = std::lower_bound(pcs.begin(), pcs.end(), pc);
    if (at == pcs.end() || *at != pc) pcs.insert(at, pc);
}

void DebugInfo::addBlockLines(const BlockLines& block) {
    if (block.firstLine == 0 || block.lastLine < block.firstLine) return;
    blockLines.push_back(block);
}

void DebugInfo::buildLineToPC() {
    lineToPC.clear();
    for (const auto& [pc, location] : pcToSource) {
        if (location.line != 0) lineToPC[location.line].push_back(pc);
    }
    for (auto& [line, pcs] : lineToPC) sortUnique(pcs);
}

// ---- queries ----

SourceLocation DebugInfo::getSourceLocation(uint32_t pc) const {
    const auto it = pcToSource.find(pc);
    return it == pcToSource.end() ? SourceLocation{} : it->second;
}

std::vector<uint32_t> DebugInfo::getPCsForLine(uint32_t line) const {
    const auto it = lineToPC.find(line);
    return it == lineToPC.end() ? std::vector<uint32_t>{} : it->second;
}

namespace {

// The pcs of the line, else of the nearest line within maxDistance that has some, the later line
// first on a tie; `pcsOf` gives the pcs of one line.
template <typename PcsOf>
std::vector<uint32_t> nearestLinePCs(uint32_t line, uint32_t maxDistance, PcsOf pcsOf) {
    auto pcs = pcsOf(line);
    if (!pcs.empty()) return pcs;
    for (uint64_t i = 1; i <= maxDistance; ++i) {
        const uint64_t later = uint64_t{line} + i;
        if (later <= kHighestProbedLine) {
            pcs = pcsOf(static_cast<uint32_t>(later));
            if (!pcs.empty()) return pcs;
        }
        if (i < line) {
            pcs = pcsOf(static_cast<uint32_t>(line - i));
            if (!pcs.empty()) return pcs;
        }
        // Nothing further can be probed on either side.
        if (later > kHighestProbedLine && i >= line) break;
    }
    return {};
}

}  // namespace

std::vector<uint32_t> DebugInfo::findNearestValidLine(uint32_t line, uint32_t maxDistance) const {
    return nearestLinePCs(line, maxDistance, [this](uint32_t at) { return getPCsForLine(at); });
}

bool DebugInfo::isSourceFile(const std::string& file) const {
    if (file.empty() || file == sourceFile) return true;
    if (sourceFile.empty()) return false;
    // The same file may be named two ways (relative and absolute, "./a.ct" and "a.ct").
    const auto resolved = [](const std::string& path, std::error_code& failed) {
        const auto absolute = std::filesystem::absolute(path, failed);
        return failed ? absolute : std::filesystem::weakly_canonical(absolute, failed);
    };
    std::error_code failed;
    const auto mine = resolved(sourceFile, failed);
    if (failed) return false;
    const auto other = resolved(file, failed);
    return !failed && mine == other;
}

std::vector<uint32_t> DebugInfo::getSourcePCsForLine(uint32_t line) const {
    std::vector<uint32_t> pcs = getPCsForLine(line);
    pcs.erase(std::remove_if(pcs.begin(), pcs.end(),
                             [this](uint32_t pc) { return !isSourceFile(getSourceLocation(pc).file); }),
              pcs.end());
    return pcs;
}

std::vector<uint32_t> DebugInfo::findNearestValidSourceLine(uint32_t line, uint32_t maxDistance) const {
    return nearestLinePCs(line, maxDistance, [this](uint32_t at) { return getSourcePCsForLine(at); });
}

std::vector<uint32_t> DebugInfo::findNearestSourceLineInBlock(uint32_t line, uint32_t maxDistance) const {
    std::vector<const BlockLines*> sourceBlocks;
    std::unordered_map<std::string, bool> isSource;  // each file named once
    for (const BlockLines& block : blockLines) {
        auto known = isSource.find(block.file);
        if (known == isSource.end()) known = isSource.emplace(block.file, isSourceFile(block.file)).first;
        if (known->second) sourceBlocks.push_back(&block);
    }
    if (sourceBlocks.empty()) return findNearestValidSourceLine(line, maxDistance);
    // The innermost block that holds a line, by its lines; {0, 0} outside every block.
    const auto blockOf = [&sourceBlocks](uint32_t at) {
        std::pair<uint32_t, uint32_t> innermost{0, 0};
        for (const BlockLines* block : sourceBlocks) {
            if (at < block->firstLine || at > block->lastLine) continue;
            const bool smaller = innermost.first == 0 ||
                                 block->lastLine - block->firstLine < innermost.second - innermost.first;
            if (smaller) innermost = {block->firstLine, block->lastLine};
        }
        return innermost;
    };
    const auto home = blockOf(line);
    return nearestLinePCs(line, maxDistance, [&](uint32_t at) {
        if (at != line && blockOf(at) != home) return std::vector<uint32_t>{};
        return getSourcePCsForLine(at);
    });
}

std::vector<FunctionCopy> DebugInfo::getFunctionCopies() const {
    std::vector<FunctionCopy> copies;
    std::set<std::pair<std::string, uint32_t>> withScope;
    for (const auto& scope : scopes) {
        if (!scope || scope->type != ScopeType::Function || scope->startPC >= scope->endPC) continue;
        const auto function = functions.find(scope->name);
        if (function == functions.end()) continue;
        copies.push_back(FunctionCopy{&function->second, scope->startPC, scope->endPC, scope});
        withScope.emplace(scope->name, scope->startPC);
    }
    for (const auto& [name, function] : functions) {
        if (function.startPC >= function.endPC || withScope.count({name, function.startPC}) != 0) continue;
        copies.push_back(FunctionCopy{&function, function.startPC, function.endPC, function.scope});
    }
    // Stable: on the same range the copy registered first (the enclosing one) stays first.
    std::stable_sort(copies.begin(), copies.end(), [](const FunctionCopy& a, const FunctionCopy& b) {
        if (a.startPC != b.startPC) return a.startPC < b.startPC;
        return a.endPC > b.endPC;
    });
    return copies;
}

FunctionCopy DebugInfo::getFunctionCopyAtPC(uint32_t pc) const {
    const auto copies = getFunctionCopies();
    for (auto copy = copies.rbegin(); copy != copies.rend(); ++copy) {
        if (copy->startPC <= pc && pc < copy->endPC) return *copy;
    }
    return FunctionCopy{};
}

const FunctionDebugInfo* DebugInfo::getFunctionAtPC(uint32_t pc) const {
    for (const auto& [name, function] : functions) {
        if (function.startPC <= pc && pc < function.endPC) return &function;
    }
    return nullptr;
}

FunctionIndex::FunctionIndex(const DebugInfo& info) {
    // Between two consecutive range ends or starts the set of functions holding a pc is fixed; the
    // answer there is the first of that set in name order, so a sweep keeps the set by name rank.
    std::vector<const FunctionDebugInfo*> byName;
    std::vector<std::pair<uint32_t, size_t>> starts;
    std::vector<std::pair<uint32_t, size_t>> ends;
    for (const auto& [name, function] : info.functions) {
        if (function.startPC >= function.endPC) continue;  // holds no pc
        starts.emplace_back(function.startPC, byName.size());
        ends.emplace_back(function.endPC, byName.size());
        byName.push_back(&function);
    }
    std::sort(starts.begin(), starts.end());
    std::sort(ends.begin(), ends.end());

    std::set<size_t> holding;
    size_t nextStart = 0;
    size_t nextEnd = 0;
    while (nextStart < starts.size() || nextEnd < ends.size()) {
        uint32_t boundary = nextStart < starts.size() ? starts[nextStart].first : ends[nextEnd].first;
        if (nextEnd < ends.size()) boundary = std::min(boundary, ends[nextEnd].first);
        for (; nextEnd < ends.size() && ends[nextEnd].first == boundary; ++nextEnd) holding.erase(ends[nextEnd].second);
        for (; nextStart < starts.size() && starts[nextStart].first == boundary; ++nextStart) {
            holding.insert(starts[nextStart].second);
        }
        segments.emplace_back(boundary, holding.empty() ? nullptr : byName[*holding.begin()]);
    }
}

const FunctionDebugInfo* FunctionIndex::at(uint32_t pc) const {
    const auto after = std::upper_bound(segments.begin(), segments.end(), pc,
                                        [](uint32_t value, const auto& segment) { return value < segment.first; });
    return after == segments.begin() ? nullptr : std::prev(after)->second;
}

namespace {

// Of scopes of one size in registration order: the first, replaced by each later one nested in the
// one chosen so far. Asking the parent chain for every pair costs a chain's length per scope, which
// for many scopes on a long chain (a debug file may describe any) would never end; many are placed
// in one walk over their tree instead, where a scope lies under another exactly when it is entered
// after it and left no later.
std::shared_ptr<ScopeDebugInfo> firstNestedInTurn(const std::vector<std::shared_ptr<ScopeDebugInfo>>& tied) {
    constexpr size_t kFewTied = 8;
    std::shared_ptr<ScopeDebugInfo> chosen = tied.front();
    if (tied.size() <= kFewTied) {
        for (size_t i = 1; i < tied.size(); ++i) {
            if (tied[i]->isNestedIn(*chosen)) chosen = tied[i];
        }
        return chosen;
    }
    // Every scope on the tied scopes' parent chains, each once.
    constexpr size_t kNone = static_cast<size_t>(-1);
    std::unordered_map<const ScopeDebugInfo*, size_t> numberOf;
    std::vector<const ScopeDebugInfo*> nodes;
    for (const auto& scope : tied) {
        for (const ScopeDebugInfo* at = scope.get(); at != nullptr && numberOf.count(at) == 0; at = at->parent.get()) {
            numberOf.emplace(at, nodes.size());
            nodes.push_back(at);
        }
    }
    std::vector<std::vector<size_t>> children(nodes.size());
    std::vector<size_t> roots;
    for (size_t i = 0; i < nodes.size(); ++i) {
        const ScopeDebugInfo* parent = nodes[i]->parent.get();
        (parent != nullptr ? children[numberOf.at(parent)] : roots).push_back(i);
    }
    std::vector<size_t> entered(nodes.size(), kNone);
    std::vector<size_t> left(nodes.size(), kNone);
    size_t clock = 0;
    std::vector<std::pair<size_t, size_t>> walk;  // (scope, next child to enter)
    for (const size_t root : roots) {
        entered[root] = clock++;
        walk.emplace_back(root, 0);
        while (!walk.empty()) {
            auto& [node, next] = walk.back();
            if (next < children[node].size()) {
                const size_t child = children[node][next++];
                entered[child] = clock++;
                walk.emplace_back(child, 0);
            } else {
                left[node] = clock;
                walk.pop_back();
            }
        }
    }
    size_t chosenNumber = numberOf.at(chosen.get());
    for (size_t i = 1; i < tied.size(); ++i) {
        const size_t number = numberOf.at(tied[i].get());
        if (entered[chosenNumber] < entered[number] && left[number] <= left[chosenNumber]) {
            chosen = tied[i];
            chosenNumber = number;
        }
    }
    return chosen;
}

}  // namespace

std::shared_ptr<ScopeDebugInfo> DebugInfo::getScopeAtPC(uint32_t pc, bool endIncluded) const {
    std::vector<std::shared_ptr<ScopeDebugInfo>> smallest;
    uint32_t smallestSize = 0;
    for (const auto& scope : scopes) {
        if (!scope || scope->startPC > pc || pc > scope->endPC || (pc == scope->endPC && !endIncluded)) continue;
        const uint32_t size = scope->endPC - scope->startPC;
        if (smallest.empty() || size < smallestSize) {
            smallest.clear();
            smallestSize = size;
        } else if (size > smallestSize) {
            continue;
        }
        smallest.push_back(scope);
    }
    return smallest.empty() ? nullptr : firstNestedInTurn(smallest);
}

std::vector<VariableDebugInfo> DebugInfo::getVariablesInScope(uint32_t pc) const {
    std::vector<VariableDebugInfo> out;
    for (auto scope = getScopeAtPC(pc); scope; scope = scope->parent) {
        out.insert(out.end(), scope->variables.begin(), scope->variables.end());
    }
    return out;
}

const VariableDebugInfo* DebugInfo::getVariableInfo(const std::string& name) const {
    const auto it = variables.find(name);
    return it == variables.end() ? nullptr : &it->second;
}

int32_t DebugInfo::getPlaceRecordAt(uint32_t pc, uint32_t line) const {
    const auto after = std::upper_bound(placeRecords.begin(), placeRecords.end(), pc,
                                        [](uint32_t at, const PlaceRecord& record) { return at < record.pc; });
    const auto last = static_cast<int32_t>(after - placeRecords.begin()) - 1;
    if (line == 0) return last;
    for (int32_t at = last; at >= 0 && placeRecords[static_cast<size_t>(at)].pc == pc; --at) {
        if (placeRecords[static_cast<size_t>(at)].line == line) return at;
    }
    return last;
}

int32_t DebugInfo::getEntryRecord(int32_t record) const {
    if (record < 0 || static_cast<size_t>(record) >= placeRecords.size()) return -1;
    // Links point to earlier records (the reader refuses others), so the walk ends.
    while (placeRecords[static_cast<size_t>(record)].base >= 0) record = placeRecords[static_cast<size_t>(record)].base;
    return record;
}

std::map<DeclarationRef, VariablePlace> DebugInfo::resolvePlaces(int32_t record, uint32_t* height) const {
    std::map<DeclarationRef, VariablePlace> places;
    if (height) *height = 0;
    if (record < 0 || static_cast<size_t>(record) >= placeRecords.size()) return places;
    const PlaceRecord& own = placeRecords[static_cast<size_t>(record)];
    // Links point to earlier records (the reader refuses others), so the chain ends; it is applied from
    // its entry on.
    std::vector<size_t> chain;
    for (int32_t at = record; at >= 0; at = placeRecords[static_cast<size_t>(at)].base) {
        chain.push_back(static_cast<size_t>(at));
    }
    for (auto at = chain.rbegin(); at != chain.rend(); ++at) {
        const PlaceRecord& step = placeRecords[*at];
        if (!step.removed.empty()) {
            for (auto& [declaration, place] : places) {
                if (place.kind != VariablePlace::Kind::Slot && place.kind != VariablePlace::Kind::Pieces) continue;
                const uint32_t span = place.kind == VariablePlace::Kind::Pieces ? place.pieces : 1;
                const auto below = std::lower_bound(step.removed.begin(), step.removed.end(), place.position);
                if (below != step.removed.end() && *below - place.position < span) {
                    place = VariablePlace::gone();
                } else {
                    place.position -= static_cast<uint32_t>(below - step.removed.begin());
                }
            }
        }
        for (const auto& [declaration, place] : step.changes) places[declaration] = place;
    }
    uint32_t slots = own.height;
    // The slot each position holds, for the effects on the top of the stack.
    const auto at = [&places](uint32_t position) {
        for (auto& [declaration, place] : places) {
            if (place.kind == VariablePlace::Kind::Slot && place.position == position) return &place;
        }
        return static_cast<VariablePlace*>(nullptr);
    };
    // Pieces that an effect on the top slots reaches are no longer the value they were.
    const auto cutAt = [&places](uint32_t lowest) {
        for (auto& [declaration, place] : places) {
            if (place.kind == VariablePlace::Kind::Pieces && place.position + place.pieces > lowest) {
                place = VariablePlace::gone();
            }
        }
    };
    for (const char effect : own.after) {
        if (slots == 0) break;
        cutAt(effect == 's' && slots >= 2 ? slots - 2 : slots - 1);
        if (effect == 'd' || effect == 'r') {
            if (VariablePlace* top = at(slots - 1)) *top = VariablePlace::gone();
            if (effect == 'd') --slots;
        } else if (effect == 's' && slots >= 2) {
            VariablePlace* top = at(slots - 1);
            VariablePlace* below = at(slots - 2);
            if (top) top->position = slots - 2;
            if (below) below->position = slots - 1;
        }
    }
    if (height) *height = slots;
    return places;
}

bool DebugInfo::validate() const {
    if (sourceFile.empty()) return false;
    for (const auto& [pc, location] : pcToSource) {
        if (location.line == 0) return false;
    }
    for (const auto& [name, function] : functions) {
        if (function.startPC >= function.endPC) return false;
    }
    return true;
}

// ---- renumbering ----

void DebugInfo::remapPCs(const std::vector<uint32_t>& oldToNew, uint32_t newCount) {
    // First, while the instruction records still hold the texts the table speaks of.
    if (!placeRecords.empty()) remapPlaceRecords(placeRecords, instructions, oldToNew, newCount);

    const auto survivor = [&](uint32_t oldPC, uint32_t& newPC) {
        if (oldPC >= oldToNew.size()) return false;
        newPC = oldToNew[oldPC];
        return survives(newPC, newCount);
    };

    // Walking in ascending old pc and never overwriting lets the smaller old pc win a collision.
    // Entries move over node by node, so the record never exists twice.
    std::map<uint32_t, SourceLocation> newPositions;
    while (!pcToSource.empty()) {
        auto entry = pcToSource.extract(pcToSource.begin());
        uint32_t newPC = 0;
        if (!survivor(entry.key(), newPC)) continue;
        entry.key() = newPC;
        newPositions.insert(std::move(entry));
    }
    pcToSource = std::move(newPositions);

    std::map<uint32_t, InstructionDebugInfo> newInstructions;
    while (!instructions.empty()) {
        auto entry = instructions.extract(instructions.begin());
        uint32_t newPC = 0;
        if (!survivor(entry.key(), newPC) || newInstructions.count(newPC)) continue;
        entry.key() = newPC;
        entry.mapped().pc = newPC;
        newInstructions.insert(newInstructions.end(), std::move(entry));
    }
    instructions = std::move(newInstructions);

    if (!functions.empty() || !scopes.empty()) {
        const SurvivorRanges survivors(oldToNew, newCount);
        for (auto& [name, function] : functions) remapRange(function, survivors, newCount);
        for (const auto& scope : scopes) {
            if (scope) remapRange(*scope, survivors, newCount);
        }
    }
    buildLineToPC();
}

void DebugInfo::syncInstructionOpcodes(const std::vector<std::string>& instructionList) {
    if (instructionList.size() <= std::numeric_limits<uint32_t>::max()) {
        instructions.erase(instructions.lower_bound(static_cast<uint32_t>(instructionList.size())),
                           instructions.end());
    }
    for (auto& [pc, instruction] : instructions) {
        instruction.pc = pc;
        instruction.opcode = instructionList[pc];
        instruction.operand.clear();
    }
}

// ---- the file ----

std::string DebugInfo::toJson() const {
    std::string out;
    // About what one instruction takes in the three members written per instruction, and one place
    // record in its own, so the text is not copied over and over while it grows.
    out.reserve(4096 + 256 * instructions.size() + 160 * placeRecords.size());
    // The members in key order; "blockLines" and "places" are left out when there are none, so a
    // record without them keeps the shape it always had.
    ObjectText document(out, 1);
    if (!blockLines.empty()) {
        document.member("blockLines");
        appendBlockLines(out, blockLines);
    }
    document.text("contractName", contractName);
    document.text("format", "qel-debug");
    document.member("functions");
    appendFunctions(out, functions);
    document.member("instructions");
    appendInstructions(out, instructions, pcToSource);
    document.member("lineToPC");
    appendLines(out, lineToPC);
    document.member("localVars");
    appendAllLocals(out, functions);
    document.member("pcToSource");
    appendPositions(out, pcToSource);
    if (!placeRecords.empty()) {
        document.member("places");
        appendPlaces(out, placeRecords);
    }
    document.member("scopes");
    appendScopes(out, scopes);
    document.text("sourceFile", sourceFile);
    document.member("variables");
    appendVariablesByName(out, variables);
    document.text("version", "1.0");
    document.close();
    return out;
}

bool DebugInfo::save(const std::string& path) const {
    // The text is complete before the file is touched, so a record that cannot be written never
    // destroys the file already there.
    std::string text;
    try {
        text = toJson();
    } catch (const std::bad_alloc&) {
        // Not a record that cannot be written: the run itself cannot go on, and says so.
        throw;
    } catch (const std::exception&) {
        return false;
    }

    return qel::files::writeWholeFile(path, text) == qel::files::WriteOutcome::Written;
}

std::shared_ptr<DebugInfo> DebugInfo::fromJson(const std::string& text) {
    try {
        return readDocument(text);
    } catch (const std::bad_alloc&) {
        // Not a record that cannot be read: the session itself cannot go on.
        throw;
    } catch (const std::exception&) {
        return nullptr;
    }
}

std::shared_ptr<DebugInfo> DebugInfo::load(const std::string& path) {
    try {
        std::ifstream file(path, std::ios::in);
        if (!file.is_open()) return nullptr;
        std::ostringstream content;
        content << file.rdbuf();
        if (file.bad()) return nullptr;
        file.close();
        return fromJson(content.str());
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        return nullptr;
    }
}

}  // namespace qel_debug
