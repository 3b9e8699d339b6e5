// Delete: dropping variables from the stacks and the records.
//
// One name is dropped with the cheapest opcode its depth allows. Several names (a struct's fields,
// or several arguments) are dropped together: alternate-stack targets as they are met, main-stack
// targets collected first and then taken two at a time wherever OP_2DROP or OP_NIP fits.

#include "bytecode/builtins/bytecode_builtin_function.h"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>
#include <unordered_set>

namespace kav {

namespace {

// ---------------------------------------------------------------------------------------------
// Slot counts from type texts
//
// The counts come from two fixed patterns, read as an ECMAScript search would read them:
//   (?:Struct|struct).*?(?:fieldCount|fields?)[:=](\d+)
//   (?:Array|array).*?(?:size|length)[:=](\d+)
// A regex engine recurses per character on such patterns and overflows the stack on long type
// texts, so the search is done by hand in one pass.

bool startsWithAt(std::string_view text, size_t at, std::string_view word) {
    return text.size() - at >= word.size() && text.compare(at, word.size(), word) == 0;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The characters "." does not match.
bool isLineBreak(char c) { return c == '\n' || c == '\r'; }

// The digits of `key[:=]\d+` at `at`, trying the keys in the pattern's order.
std::optional<std::string_view> countAt(std::string_view text, size_t at, std::initializer_list<std::string_view> keys) {
    for (const std::string_view key : keys) {
        if (!startsWithAt(text, at, key)) continue;
        const size_t sign = at + key.size();
        if (sign + 1 >= text.size() || (text[sign] != ':' && text[sign] != '=') || !isDigit(text[sign + 1])) continue;
        size_t end = sign + 1;
        while (end < text.size() && isDigit(text[end])) ++end;
        return text.substr(sign + 1, end - sign - 1);
    }
    return std::nullopt;
}

// First match of `(?:leads).*?(?:keys)[:=](\d+)`: the group's digits, or nothing. The leftmost
// lead word that has a count after it on its own line wins, and of its counts the nearest. A line
// whose first lead word has no count after it has none after any later lead word either, so every
// character is looked at a bounded number of times.
std::optional<std::string_view> firstCount(std::string_view text, std::initializer_list<std::string_view> leads,
                                           std::initializer_list<std::string_view> keys) {
    size_t at = 0;
    while (at < text.size()) {
        size_t leadEnd = std::string_view::npos;
        for (; at < text.size() && !isLineBreak(text[at]); ++at) {
            for (const std::string_view lead : leads) {
                if (startsWithAt(text, at, lead)) {
                    leadEnd = at + lead.size();
                    break;
                }
            }
            if (leadEnd != std::string_view::npos) break;
        }
        if (leadEnd != std::string_view::npos) {
            for (at = leadEnd; at < text.size() && !isLineBreak(text[at]); ++at) {
                if (const auto digits = countAt(text, at, keys)) return digits;
            }
        }
        ++at;  // past the line break
    }
    return std::nullopt;
}

// The digits as a signed 64-bit number; nothing when they do not fit.
std::optional<int64_t> readCount(std::string_view digits) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    int64_t value = 0;
    for (const char c : digits) {
        const int64_t digit = c - '0';
        if (value > (kMax - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

// ---------------------------------------------------------------------------------------------
// Target names

// The names an argument stands for: every field recorded as "<name>.<field>", in definition
// order, or the name itself. A name already collected in this call is left out, so no slot is
// dropped twice.
std::vector<std::string> expandTarget(const std::string& name, const std::vector<SymbolInfo>& records,
                                      std::unordered_set<std::string>& collected) {
    const std::string prefix = name + ".";
    std::vector<std::string> fields;
    for (const SymbolInfo& record : records) {
        std::string field = record.element.getName();
        if (field.compare(0, prefix.size(), prefix) == 0) fields.push_back(std::move(field));
    }
    if (fields.empty()) fields.push_back(name);

    std::vector<std::string> names;
    for (std::string& field : fields) {
        if (collected.insert(field).second) {
            names.push_back(std::move(field));
        } else {
            LIBRARY_LOG_DEBUG("Delete() function: variable '", field, "' already targeted in this call, skipping");
        }
    }
    return names;
}

std::string joinNames(const std::vector<std::string>& names) {
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += ", ";
        out += names[i];
    }
    return out;
}

OpStack& sharedAltStack(Scope& scope) {
    // Only a direct caller can get here without one: the lookup that found the depth needs it.
    if (scope.current.altStack == nullptr || !*scope.current.altStack) {
        LIBRARY_LOG_ERROR("Delete() function execution failed: alternate stack pointer is null");
        throw std::runtime_error("Delete() function execution failed: alternate stack pointer is null");
    }
    return **scope.current.altStack;
}

void popMain(Scope& scope) {
    if (!scope.empty()) scope.pop();
}

// Removes the slot at depth 1 and keeps the top one where it is, still owned by the block that
// owned it: pushing it back would make it the current block's, dropped where that block ends.
void nipMain(Scope& scope) {
    if (scope.size() <= 1) return;
    scope.roll(1);
    scope.pop();
}

// ---------------------------------------------------------------------------------------------
// One variable

void deleteSingle(const std::string& target, Scope& scope, std::string& script) {
    if (const std::optional<int64_t> found = scope.getPos(target, false)) {
        const int64_t p = *found;
        int64_t slots = DeleteExpansion::getVariableStackCount(target, scope);
        // A variable's other slots lie above its named one, so it cannot own more than p + 1
        // slots; anything further down belongs to someone else and stays.
        if (slots > p + 1) {
            LIBRARY_LOG_WARNING("Delete() function: variable '", target, "' claims ", slots,
                                " stack positions but only ", p + 1, " lie at or above it, deleting ", p + 1);
            slots = p + 1;
        }

        if (slots == 1 && p == 0) {
            script += "75";
            if (!scope.empty()) {
                scope.pop();
                LIBRARY_LOG_DEBUG("Actually removed variable '", target, "' from main stack top");
            }
        } else if (slots == 1 && p == 1) {
            script += "77";
            scope.roll(1);
            if (!scope.empty()) {
                scope.pop();
                LIBRARY_LOG_DEBUG("Actually removed variable '", target, "' from main stack position 1 ");
            }
        } else if (slots == 1) {
            script += rollDropHex(p);
            scope.roll(static_cast<int32_t>(p));
            if (!scope.empty()) {
                scope.pop();
                LIBRARY_LOG_DEBUG("Actually rolled and removed variable '", target, "' from main stack position ", p);
            }
        } else {
            // The named slot first, then each slot that was above it: every removal leaves the
            // next one at its old depth, one less than the previous.
            for (int64_t i = 0; i < slots; ++i) {
                const int64_t d = p - i;
                if (d > 0) {
                    script += rollToTopHex(d);
                    scope.roll(static_cast<int32_t>(d));
                    LIBRARY_LOG_DEBUG("Actually rolled element ", i, " of variable '", target, "' from position ", d,
                                      " to stack top");
                }
                script += "75";
                if (!scope.empty()) {
                    scope.pop();
                    LIBRARY_LOG_DEBUG("Actually removed element ", i, " of variable '", target, "' from main stack");
                }
            }
        }
        scope.current.removeSymbol(target);
        LIBRARY_LOG_DEBUG("Removed variable '", target, "' from symbol table");
    } else if (const std::optional<int64_t> alt = scope.getPos(target, true)) {
        LIBRARY_LOG_INFO("Delete() function: variable '", target, "' found in alt stack at position ", *alt);
        script += DeleteExpansion::deleteFromAltStack(target, *alt, scope);
    } else {
        LIBRARY_LOG_INFO("Delete() function: variable '", target, "' not found in main or alt stack, skipping");
    }
}

// ---------------------------------------------------------------------------------------------
// Several variables

// The main-stack targets of one call and the depths still to drop. Every action shifts the
// pending depths exactly as it shifts the targets' positions, so the two stay in step. A depth is
// kept as its value plus `offset`: a drop at the top lowers every pending depth at once by raising
// the offset, so a struct of many fields costs its fields, not their square.
class DropBatch {
public:
    DropBatch(Scope& scope, std::string& script, bool structFields)
        : scope(scope), script(script), structFields(structFields) {}

    // A name found at the depth of an earlier target (an alias of it) is not a second slot: it
    // adds no drop, only its record goes with that slot.
    void add(const std::string& name, int64_t position) {
        if (isPending(position)) {
            LIBRARY_LOG_DEBUG("Delete() function: variable '", name, "' shares position ", position,
                              " with an earlier target, skipping");
            sharedSlotNames.push_back(name);
            return;
        }
        byDepth.emplace(position + offset, targets.size());
        stored.push_back(position + offset);
        targets.push_back(DeleteTarget{name, position, DeleteExpansion::getVariableStackCount(name, scope)});
        alive.push_back(true);
    }

    bool empty() const { return byDepth.empty(); }

    // Before the batch runs.
    void sortShallowestFirst() {
        std::sort(targets.begin(), targets.end(),
                  [](const DeleteTarget& a, const DeleteTarget& b) { return a.position < b.position; });
        byDepth.clear();
        for (size_t i = 0; i < targets.size(); ++i) {
            stored[i] = targets[i].position + offset;
            byDepth.emplace(stored[i], i);
        }
    }

    void run() {
        while (!byDepth.empty()) {
            const bool top = isPending(0);
            const bool second = isPending(1);
            if (top && second) {
                pair();
            } else if (second) {
                nip();
            } else if (!structFields && top && byDepth.size() >= 2) {
                partner();
            } else {
                single();
            }
        }
        removed.insert(removed.end(), sharedSlotNames.begin(), sharedSlotNames.end());
        // The records go together: one at a time, each would shift every record behind it.
        scope.current.removeSymbols(removed);
    }

private:
    bool isPending(int64_t depth) const { return byDepth.count(depth + offset) != 0; }

    // Where a target lies now.
    int64_t depthOf(size_t index) const { return stored[index] - offset; }

    // OP_2DROP of the two top slots.
    void pair() {
        script += "6d";
        popMain(scope);
        popMain(scope);
        removeAt(0);
        removeAt(1);
        lowerAbove(1, 2);
        if (structFields) {
            LIBRARY_LOG_DEBUG("Applied OP_2DROP optimization for struct fields at positions 0 and 1");
        } else {
            LIBRARY_LOG_DEBUG("Applied OP_2DROP optimization for positions 0 and 1");
        }
    }

    // OP_NIP of the slot below a top slot that stays.
    void nip() {
        script += "77";
        nipMain(scope);
        removeAt(1);
        lowerAbove(1, 1);
        if (structFields) {
            LIBRARY_LOG_DEBUG("Applied OP_NIP optimization for struct field at position 1");
        } else {
            LIBRARY_LOG_DEBUG("Applied OP_NIP optimization for position 1");
        }
    }

    // The top target takes a deeper one with it: roll the partner up, then OP_2DROP. A roll costs
    // no less for a deeper slot, so the partner is the shallowest pending depth below the top.
    void partner() {
        const int64_t q = byDepth.upper_bound(offset)->first - offset;
        script += rollToTopHex(q);
        script += "6d";
        scope.roll(static_cast<int32_t>(q));
        popMain(scope);
        popMain(scope);
        removeAt(0);
        removeAt(q);
        // Nothing was pending between 0 and q, so only depths below q move, and by two.
        lowerAbove(1, 2);
        LIBRARY_LOG_DEBUG("Applied OP_2DROP optimization with partner at position ", q);
    }

    // The first target still waiting, in the batch's order.
    void single() {
        while (!alive[next]) ++next;
        const DeleteTarget& target = targets[next];
        const int64_t p = depthOf(next);
        if (p == 0) {
            script += "75";
            popMain(scope);
        } else if (p == 1) {
            script += "77";
            nipMain(scope);
        } else {
            script += rollDropHex(p);
            scope.roll(static_cast<int32_t>(p));
            popMain(scope);
        }
        removed.push_back(target.name);
        alive[next] = false;
        byDepth.erase(p + offset);
        lowerAbove(p, 1);
        if (structFields) {
            LIBRARY_LOG_DEBUG("Applied single delete for struct field '", target.name, "' at position ", p);
        } else {
            LIBRARY_LOG_DEBUG("Applied single delete for variable '", target.name, "' at position ", p);
        }
    }

    // Removes the target at this depth and its record.
    void removeAt(int64_t position) {
        const auto it = byDepth.find(position + offset);
        if (it == byDepth.end()) return;
        removed.push_back(targets[it->second].name);
        alive[it->second] = false;
        byDepth.erase(it);
    }

    void lowerAbove(int64_t depth, int64_t by) {
        if (byDepth.empty() || byDepth.rbegin()->first - offset <= depth) return;
        if (byDepth.begin()->first - offset > depth) {
            offset += by;
            return;
        }
        // Some pending depths lie at or above `depth` and stay: only the deeper ones move.
        const auto from = byDepth.upper_bound(depth + offset);
        std::vector<std::pair<int64_t, size_t>> moved(from, byDepth.end());
        byDepth.erase(from, byDepth.end());
        for (const auto& [key, index] : moved) {
            stored[index] = key - by;
            byDepth.emplace(stored[index], index);
        }
    }

    Scope& scope;
    std::string& script;
    const bool structFields;
    std::vector<DeleteTarget> targets;  // in the batch's order; a target's position is where it was added
    std::vector<bool> alive;
    std::vector<int64_t> stored;  // per target, its depth plus offset
    size_t next = 0;  // no target before it is still waiting
    std::map<int64_t, size_t> byDepth;  // depth plus offset -> index of the target still waiting there
    int64_t offset = 0;
    std::vector<std::string> sharedSlotNames;
    std::vector<std::string> removed;  // names whose records go when the batch is done
};

void deleteStructFields(const std::vector<std::string>& fields, Scope& scope, std::string& script) {
    LIBRARY_LOG_DEBUG("Processing struct deletion with ", fields.size(), " fields");
    DropBatch batch(scope, script, true);
    for (const std::string& field : fields) {
        if (const std::optional<int64_t> p = scope.getPos(field, false)) {
            batch.add(field, *p);
        } else if (const std::optional<int64_t> alt = scope.getPos(field, true)) {
            LIBRARY_LOG_INFO("Delete() function: struct field '", field, "' found in alt stack at position ", *alt);
            script += DeleteExpansion::deleteFromAltStack(field, *alt, scope);
        } else {
            LIBRARY_LOG_DEBUG("Delete() function: struct field '", field, "' not found in main or alt stack");
        }
    }
    if (batch.empty()) return;
    // The shallowest field goes first: the ones still waiting lie one lower each time, all at once in
    // the batch's offset, and each roll reaches only past what lies above the struct, not through the
    // fields already gone, so both the script and the model cost each field the same.
    batch.sortShallowestFirst();
    batch.run();
}

void deleteArguments(const std::vector<StackElement>& args, const std::vector<SymbolInfo>& records, Scope& scope,
                     std::string& script) {
    DropBatch batch(scope, script, false);
    std::unordered_set<std::string> collected;
    for (const StackElement& arg : args) {
        for (const std::string& name : expandTarget(arg.getName(), records, collected)) {
            if (const std::optional<int64_t> p = scope.getPos(name, false)) {
                batch.add(name, *p);
            } else if (const std::optional<int64_t> alt = scope.getPos(name, true)) {
                LIBRARY_LOG_INFO("Delete() function: variable '", name, "' found in alt stack at position ", *alt);
                script += DeleteExpansion::deleteFromAltStack(name, *alt, scope);
            } else {
                LIBRARY_LOG_DEBUG("Delete() function: variable '", name, "' not found in main or alt stack");
            }
        }
    }
    if (batch.empty()) {
        LIBRARY_LOG_INFO("Delete() function: no variables found in stack, no operation performed");
        return;
    }
    batch.run();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The expansion

std::string DeleteExpansion::operator()(const StackElement&, const std::vector<StackElement>& args,
                                        std::shared_ptr<Scope> scope) const {
    if (args.size() != argCount) {
        LIBRARY_LOG_ERROR("Delete() function argument count mismatch: expected ", argCount, " arguments, got ",
                          args.size(), " arguments");
        throw std::invalid_argument("Delete() function argument count mismatch");
    }
    if (!scope) {
        LIBRARY_LOG_ERROR("Delete() function execution failed: stack pointer is null");
        throw std::runtime_error("Delete() function execution failed: stack pointer is null");
    }

    // Alternate-stack deletions remove records as they go, but only of names already collected,
    // so one list read up front expands every argument alike.
    const std::vector<SymbolInfo> records = scope->current.getCurrentScopeSymbols();
    std::string script;
    if (args.size() == 1) {
        const std::string name = args.front().getName();
        std::unordered_set<std::string> collected;
        const std::vector<std::string> targets = expandTarget(name, records, collected);
        LIBRARY_LOG_DEBUG("Delete single parameter '", name, "' expanded to ", targets.size(),
                          " variables: ", joinNames(targets));
        if (targets.size() == 1) {
            deleteSingle(targets.front(), *scope, script);
        } else {
            deleteStructFields(targets, *scope, script);
        }
    } else {
        deleteArguments(args, records, *scope, script);
    }
    return removeHexPrefixes(script);
}

// ---------------------------------------------------------------------------------------------
// Helpers

int64_t DeleteExpansion::getVariableStackCount(const std::string& name, Scope& scope) {
    try {
        const std::optional<int64_t> position = scope.getPos(name, false);
        if (!position) return 1;
        // Read through a const view: a mutable access would lend the slot to every later look-up.
        return stackCountOfType(std::as_const(scope).at(static_cast<uint64_t>(*position)).getType());
    } catch (const std::exception& e) {
        LIBRARY_LOG_WARNING("Failed to get type info for variable '", name, "': ", e.what(),
                            ", assuming 1 stack position");
        return 1;
    }
}

int64_t DeleteExpansion::stackCountOfType(const std::string& typeText) {
    const std::string_view type = typeText;
    if (contains(type, "Struct") || contains(type, "struct")) {
        if (const auto digits = firstCount(type, {"Struct", "struct"}, {"fieldCount", "fields", "field"})) {
            if (const std::optional<int64_t> count = readCount(*digits)) return std::max<int64_t>(*count, 1);
        }
        // No stated count: guess from the field list's separators.
        const auto colons = static_cast<int64_t>(std::count(type.begin(), type.end(), ':'));
        const auto commas = static_cast<int64_t>(std::count(type.begin(), type.end(), ','));
        if (colons > 2 || commas >= 2) return std::min<int64_t>(colons + commas, 8);
        return 2;
    }
    if (contains(type, "Array") || contains(type, "array") || contains(type, "[]")) {
        if (const auto digits = firstCount(type, {"Array", "array"}, {"size", "length"})) {
            if (const std::optional<int64_t> count = readCount(*digits)) return std::max<int64_t>(*count, 1);
        }
        return 2;
    }
    return 1;
}

std::string DeleteExpansion::deleteFromAltStack(const std::string& name, int64_t depth, Scope& scope) {
    OpStack& alt = sharedAltStack(scope);
    std::string script;
    if (depth <= 0) {
        script += "6c75";
        if (!alt.empty()) {
            const StackElement target = alt.top();
            alt.pop();
            scope.push(target);
            scope.pop();
            LIBRARY_LOG_DEBUG("Actually moved and deleted variable '", name, "' from alt stack top");
        }
        scope.current.removeSymbol(name);
        LIBRARY_LOG_DEBUG("Removed variable '", name, "' from symbol table");
        LIBRARY_LOG_DEBUG("Generated bytecode and executed deletion for variable '", name, "' from alt stack top");
        return script;
    }

    int64_t moved = 0;
    for (int64_t i = 0; i < depth; ++i) {
        script += "6c";
        if (!alt.empty()) {
            const StackElement element = alt.top();
            alt.pop();
            scope.push(element);
            ++moved;
            LIBRARY_LOG_DEBUG("Actually moved temp element from alt stack to main stack");
        }
    }
    script += "6c75";
    if (!alt.empty()) {
        const StackElement target = alt.top();
        alt.pop();
        scope.push(target);
        scope.pop();
        LIBRARY_LOG_DEBUG("Actually moved and deleted target variable '", name, "' from alt stack");
    }
    for (int64_t i = 0; i < moved; ++i) {
        script += "6b";
        if (!scope.empty()) {
            const StackElement element = scope.top();
            scope.pop();
            alt.push(element);
            LIBRARY_LOG_DEBUG("Actually moved temp element back to alt stack");
        }
    }
    scope.current.removeSymbol(name);
    LIBRARY_LOG_DEBUG("Removed variable '", name, "' from symbol table");
    LIBRARY_LOG_DEBUG("Generated bytecode and executed deletion for variable '", name, "' from alt stack position ",
                      depth, ", moved ", moved, " temp elements");
    return script;
}

std::string DeleteExpansion::removeHexPrefixes(const std::string& text) {
    // Removing one prefix and searching on from the same offset never looks back across the cut,
    // so a "0" before the cut and an "x" after it stay: one forward pass does the same.
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '0' && i + 1 < text.size() && text[i + 1] == 'x') {
            i += 2;
        } else {
            out += text[i++];
        }
    }
    return out;
}

}  // namespace kav
