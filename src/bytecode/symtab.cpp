/*
 * Models the script's stacks for the compiler and keeps the declared symbols beside them. Each
 * table owns a main stack and a fixed area. Every table shares one alternate stack through a
 * static pointer, so moves to and from it are seen by all tables and by copies. Pushes record the
 * element's name in newSymbols, and pops remove the latest such name. Declared symbols (plain
 * values, arrays and compound types) sit in an ordered list of name and record pairs: existence
 * and initialization queries read the last record with a name, while array queries and renames
 * read the first. Renames keep stack slot names, the record and newSymbols in step.
 */
#include "bytecode/symtab.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "bytecode/bytecode_helper_fun.h"
#include "diagnostics/logger.h"

namespace kav {

// The one alternate stack behind every table's altStack; ensureSharedAltStack creates it on first
// need and every later table reuses it.
std::shared_ptr<OpStack> SymbolTable::s_sharedAltStackPtr;

namespace {

// StackElement stores names as byte vectors, so a string name is turned into bytes with this
// before any comparison against a slot or record.
std::vector<uint8_t> bytesOf(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Element slot label: the array name, then the index formatted by numberToScriptHex inside
// brackets; renames and lookups rebuild labels only through this, so they match the pushed slots.
std::string elementLabel(const std::string& arrayName, uint32_t index) {
    return arrayName + "[" + numberToScriptHex(index) + "]";
}

// A fresh root stack holding the same slots in the same order; its combined size is recomputed
// from the slots themselves, whatever the source recorded.
std::shared_ptr<OpStack> copyStack(const std::shared_ptr<OpStack>& source) {
    if (!source) return nullptr;
    auto copy = std::make_shared<OpStack>(SymbolTable::kStackBudget);
    // Walks from the deepest slot up to depth 0, so the slot at depth 0 is pushed last and ends on
    // top as it was in the source.
    for (size_t depth = source->size(); depth-- > 0;) copy->push(source->at(depth));
    return copy;
}

// An empty prefix always matches; a prefix longer than the text never does.
bool startsWith(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

using Records = std::vector<std::pair<std::string, SymbolInfo>>;

// Removes every record under the key, not only the first one.
void eraseScopeEntriesByKey(Records& records, const std::string& key) {
    records.erase(std::remove_if(records.begin(), records.end(), [&](const auto& r) { return r.first == key; }),
                  records.end());
}

// An empty prefix matches every name.
void eraseScopeEntriesByPrefix(Records& records, const std::string& prefix) {
    records.erase(std::remove_if(records.begin(), records.end(),
                                 [&](const auto& r) { return startsWith(r.first, prefix); }),
                  records.end());
}

// Every occurrence of oldName is replaced. When there is none, newName is appended, so after a
// rename the new name is always listed. For example, ["a","b"] renamed from "c" to "d" gives
// ["a","b","d"].
void renameOrAppendInList(std::vector<std::string>& list, const std::string& oldName, const std::string& newName) {
    bool found = false;
    for (auto& entry : list) {
        if (entry == oldName) {
            entry = newName;
            found = true;
        }
    }
    if (!found) list.push_back(newName);
}

// Discards the old element list and makes one element per index 0 to size-1, labelled from
// arrayName, with position equal to index; a size of 0 leaves it empty.
void rebuildElements(ArrayInfo& info, const std::string& arrayName) {
    info.elements.clear();
    info.elements.reserve(info.size);
    for (uint32_t i = 0; i < info.size; ++i) info.elements.emplace_back(arrayName, info.elementType, i, i);
}

// The record key and the stored element's name are both compared by lookups, so they are always
// changed together.
void setRecordName(std::pair<std::string, SymbolInfo>& entry, const std::string& name) {
    entry.first = name;
    entry.second.element.name = bytesOf(name);
}

}  // namespace

// label is built from the member arrayName, not the moved-from parameter, so arrayName must be
// declared before label for the label to hold the name.
ArrayElementInfo::ArrayElementInfo(std::string arrayName_, std::string elementType_, uint32_t index_,
                                   uint32_t position_)
    : arrayName(std::move(arrayName_)),
      elementType(std::move(elementType_)),
      index(index_),
      label(elementLabel(arrayName, index_)),
      position(position_) {}

// ---------------------------------------------------------------------------------------------
// Construction and copying

void SymbolTable::ensureSharedAltStack() {
    if (!s_sharedAltStackPtr) s_sharedAltStackPtr = std::make_shared<OpStack>(kStackBudget);
}

// altStack holds the address of the static pointer rather than a stack, so it follows the shared
// pointer wherever it is reset.
SymbolTable::SymbolTable() : altStack(&s_sharedAltStackPtr) {
    mainStack = std::make_shared<OpStack>(kStackBudget);
    ensureSharedAltStack();
    fixedStack = std::make_shared<OpStack>(kStackBudget);
}

// Symbol lists are copied as values, and the main stack and fixed area are rebuilt by copyStack,
// so pushes on the copy leave the original alone; the alternate stack stays the shared one.
SymbolTable::SymbolTable(const SymbolTable& other)
    : altStack(&s_sharedAltStackPtr),
      newSymbols(other.newSymbols),
      keepSymbols(other.keepSymbols),
      bindSymbols(other.bindSymbols),
      symbols(other.symbols) {
    mainStack = copyStack(other.mainStack);
    ensureSharedAltStack();
    fixedStack = copyStack(other.fixedStack);
}

SymbolTable& SymbolTable::operator=(const SymbolTable& other) {
    if (this == &other) return *this;
    newSymbols = other.newSymbols;
    keepSymbols = other.keepSymbols;
    bindSymbols = other.bindSymbols;
    symbols = other.symbols;
    mainStack = copyStack(other.mainStack);
    ensureSharedAltStack();
    fixedStack = copyStack(other.fixedStack);
    return *this;
}

// No constructor leaves a stack missing; these turn a table that lost one into an error, not a
// null dereference.
OpStack& SymbolTable::mainStackRef(const char* operation) const {
    if (!mainStack) throw std::runtime_error(std::string("SymbolTable::") + operation + "() error: Main stack pointer is null");
    return *mainStack;
}

// Either the pointer to the shared pointer or the shared pointer itself may be null; both give the
// same error.
OpStack& SymbolTable::altStackRef(const char* operation) const {
    if (altStack == nullptr || !*altStack) {
        throw std::runtime_error(std::string("SymbolTable::") + operation + "() error: Alternative stack pointer is null");
    }
    return **altStack;
}

// ---------------------------------------------------------------------------------------------
// Push and pop

void SymbolTable::push(const StackElement& element, std::string* log) {
    // The name is appended even when it is already listed, so each push has its own entry for pop
    // to remove.
    OpStack& stack = mainStackRef("push");
    newSymbols.push_back(element.getName());
    stack.push(element, log);
}

void SymbolTable::push(const std::string& name, const std::string& type, const std::string& data) {
    push(StackElement(name, type, data));
}

void SymbolTable::push(const std::vector<uint8_t>& name, const std::vector<uint8_t>& type,
                       const std::vector<uint8_t>& data) {
    StackElement element("", "", "");
    element.name = name;
    element.type = type;
    element.data = data;
    push(element);
}

std::optional<StackElement> SymbolTable::pop(std::string* log) {
    // Nothing to hand back: the table stays exactly as it was.
    if (!mainStack || mainStack->empty()) return std::nullopt;
    StackElement top = mainStack->top();
    const std::string name = top.getName();
    // Searches from the back, so the most recent push of that name is dropped;
    // std::next(last).base() turns the reverse iterator into a forward one at the same element. A
    // name that is not listed, for example one that arrived through setMain, leaves newSymbols
    // unchanged.
    const auto last = std::find(newSymbols.rbegin(), newSymbols.rend(), name);
    if (last != newSymbols.rend()) newSymbols.erase(std::next(last).base());
    mainStack->pop(log);
    return top;
}

StackElement SymbolTable::getElementAtOffset(int32_t depth) {
    // Widened as a signed value, so a negative depth is far out of range.
    return mainStackRef("getElementAtOffset").at(static_cast<uint64_t>(static_cast<int64_t>(depth)));
}

// ---------------------------------------------------------------------------------------------
// Positions

std::optional<int64_t> SymbolTable::getPos(StackElement& element, bool alternate) {
    // Each binding whose alias equals the current name replaces it, in list order, so a chain
    // carries through: bindings ("x","y") then ("y","z") turn "x" into "z". The caller's element
    // is renamed too.
    for (const auto& [alias, target] : bindSymbols) {
        if (element.getName() == alias) element.name = bytesOf(target);
    }
    const OpStack* stack = alternate ? (altStack != nullptr ? altStack->get() : nullptr) : mainStack.get();
    if (stack == nullptr) {
        throw std::runtime_error(std::string("SymbolTable::getPos() error: ") +
                                 (alternate ? "Alternative stack" : "Main stack") +
                                 " pointer is null. Cannot find position for element: " + element.getName());
    }
    // The smallest matching depth is returned; a name that no slot carries gives nullopt rather
    // than an error.
    for (size_t depth = 0; depth < stack->size(); ++depth) {
        if (stack->at(depth).name == element.name) return static_cast<int64_t>(depth);
    }
    return std::nullopt;
}

std::optional<int64_t> SymbolTable::getPos(const std::string& name, bool alternate) {
    StackElement element(name, "", "");
    return getPos(element, alternate);
}

// ---------------------------------------------------------------------------------------------
// Moves between the main and the alternate stack

int32_t SymbolTable::moveByName(OpStack& from, OpStack& to, const std::string& name) {
    // Pops from one stack onto the other until the named element has itself been moved, and
    // returns how many elements were above it. With top-down [a,b,c] and name "c", all three move,
    // c ends on top of the target, and 2 is returned. A missing name moves everything and returns
    // the full count; an empty source returns 0, the same as a match at the top.
    const std::vector<uint8_t> wanted = bytesOf(name);
    int32_t moved = 0;
    while (!from.empty()) {
        StackElement element = from.top();
        from.pop();
        to.push(element);
        if (element.name == wanted) return moved;
        ++moved;
    }
    return moved;
}

int32_t SymbolTable::setAlt(std::string name) {
    return moveByName(mainStackRef("setAlt"), altStackRef("setAlt"), name);
}

int32_t SymbolTable::setMain(std::string name) {
    return moveByName(altStackRef("setMain"), mainStackRef("setMain"), name);
}

void SymbolTable::setAlt(int32_t count) {
    OpStack& from = mainStackRef("setAlt");
    OpStack& to = altStackRef("setAlt");
    // Stops early when the source runs out; a zero or negative count moves nothing.
    for (int32_t i = 0; i < count && !from.empty(); ++i) {
        StackElement element = from.top();
        from.pop();
        to.push(element);
    }
}

void SymbolTable::setMain(int32_t count) {
    OpStack& from = altStackRef("setMain");
    OpStack& to = mainStackRef("setMain");
    for (int32_t i = 0; i < count && !from.empty(); ++i) {
        StackElement element = from.top();
        from.pop();
        to.push(element);
    }
}

// ---------------------------------------------------------------------------------------------
// Fixed area

void SymbolTable::setFixed(StackElement element) {
    // A table that lost its fixed area gets a new one rather than a null dereference.
    if (!fixedStack) fixedStack = std::make_shared<OpStack>(kStackBudget);
    // Keeps the largest depth with the same name; only that one slot is erased before the new
    // element goes on top.
    std::optional<int32_t> deepest;
    for (size_t depth = 0; depth < fixedStack->size(); ++depth) {
        if (fixedStack->at(depth).name == element.name) deepest = static_cast<int32_t>(depth);
    }
    if (deepest) fixedStack->erase(*deepest);
    fixedStack->push(element);
}

std::optional<StackElement> SymbolTable::getFixed(const std::string& name) const {
    if (!fixedStack) return std::nullopt;
    const std::vector<uint8_t> wanted = bytesOf(name);
    // Returns the shallowest slot with the name, whereas setFixed erases the deepest; they agree
    // when each name appears once.
    for (size_t depth = 0; depth < fixedStack->size(); ++depth) {
        if (fixedStack->at(depth).name == wanted) return fixedStack->at(depth);
    }
    return std::nullopt;
}

void SymbolTable::removeFixed(const std::string& name) {
    if (!fixedStack) return;
    const std::vector<uint8_t> wanted = bytesOf(name);
    // Only the first match from the top is removed; later duplicates stay.
    for (size_t depth = 0; depth < fixedStack->size(); ++depth) {
        if (fixedStack->at(depth).name == wanted) {
            fixedStack->erase(static_cast<int32_t>(depth));
            return;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Aliases

void SymbolTable::removeBindSymbol(const std::string& alias) {
    // Every binding with this alias is removed.
    bindSymbols.erase(std::remove_if(bindSymbols.begin(), bindSymbols.end(),
                                     [&](const auto& pair) { return pair.first == alias; }),
                      bindSymbols.end());
}

void SymbolTable::clearBindSymbols() { bindSymbols.clear(); }

// ---------------------------------------------------------------------------------------------
// Depth-checked stack operations

void SymbolTable::validateStackOperation(int32_t depth, const char* operation) const {
    // An empty stack is reported before any depth check, so it gets its own message; otherwise the
    // depth must lie in [0, size).
    const OpStack& stack = mainStackRef(operation);
    if (stack.empty()) {
        throw std::invalid_argument(std::string("Stack operation error (") + operation +
                                    "): insufficient stack elements");
    }
    if (depth < 0 || static_cast<size_t>(depth) >= stack.size()) {
        throw std::invalid_argument(std::string("Stack operation error (") + operation + "): invalid offset");
    }
}

void SymbolTable::dropAt(int32_t depth) {
    validateStackOperation(depth, "dropAt");
    // The main stack is known to exist here, since validateStackOperation reached it through
    // mainStackRef.
    mainStack->erase(depth);
}

void SymbolTable::pick(int32_t depth) { performStackOperation(depth, false, "PICK"); }

void SymbolTable::roll(int32_t depth) { performStackOperation(depth, true, "ROLL"); }

void SymbolTable::performStackOperation(int32_t depth, bool remove, const char* operation) {
    validateStackOperation(depth, operation);
    // Rolling depth 0 would take off the top and put it back, so it returns at once; picking depth
    // 0 still duplicates the top.
    if (depth == 0 && remove) return;
    // A copy is taken first because erase removes the slot. With top-down [a,b,c], ROLL 2 gives
    // [c,a,b] and PICK 2 gives [c,a,b,c]; neither touches newSymbols.
    const StackElement element = mainStack->at(static_cast<uint64_t>(depth));
    if (remove) mainStack->erase(depth);
    mainStack->push(element);
}

// ---------------------------------------------------------------------------------------------
// Dumps

void SymbolTable::symbolStatus(std::string& text) const {
    // Assigns rather than appends, so earlier text is lost, while stackStatus appends to its
    // argument.
    text = "\nnew symbol:";
    for (const auto& name : newSymbols) text += name + " ";
    text += "\nkeep symbol:";
    for (const auto& name : keepSymbols) text += name + " ";
}

void SymbolTable::symbolStatus(std::string& text, std::string& stackText) const {
    symbolStatus(text);
    stackStatus(stackText);
}

void SymbolTable::stackStatus(std::string& stackText) const {
    stackText += "\nstack:";
    if (mainStack) mainStack->stackStatus(stackText);
    stackText += "\naltStack:";
    if (altStack != nullptr && *altStack) (*altStack)->stackStatus(stackText);
    stackText += "\nfixedStack:";
    if (fixedStack) fixedStack->stackStatus(stackText);
}

// ---------------------------------------------------------------------------------------------
// Declared symbols

SymbolInfo* SymbolTable::lastRecord(const std::string& name) {
    // Searches from the back, so the latest record with the name wins.
    for (auto it = symbols.rbegin(); it != symbols.rend(); ++it) {
        if (it->first == name) return &it->second;
    }
    return nullptr;
}

const SymbolInfo* SymbolTable::lastRecord(const std::string& name) const {
    // Forwards to the non-const search; nothing is modified through the cast.
    return const_cast<SymbolTable*>(this)->lastRecord(name);
}

SymbolTable::Entry* SymbolTable::firstEntry(const std::string& name) {
    for (auto& entry : symbols) {
        if (entry.first == name) return &entry;
    }
    return nullptr;
}

const SymbolTable::Entry* SymbolTable::firstEntry(const std::string& name) const {
    return const_cast<SymbolTable*>(this)->firstEntry(name);
}

const SymbolInfo* SymbolTable::firstArrayRecord(const std::string& name) const {
    for (const auto& entry : symbols) {
        if (entry.first == name && entry.second.isArray) return &entry.second;
    }
    return nullptr;
}

// Refuses any name that already has a record of any kind, array or compound included.
bool SymbolTable::defineSymbol(std::string name, std::string type, std::string data) {
    if (symbolExists(name)) return false;
    SymbolInfo info;
    info.element = StackElement(name, type, data);
    symbols.emplace_back(std::move(name), std::move(info));
    return true;
}

bool SymbolTable::defineArray(const std::string& name, const std::string& elementType, uint32_t size, bool flag) {
    if (symbolExists(name)) return false;
    SymbolInfo info;
    // The stack element's type is the element type with "[]" added and its data is empty; an "int"
    // array of size 3 gets element slots for indices 0 to 2.
    info.element = StackElement(name, elementType + "[]", "");
    info.isArray = true;
    info.arrayInfo.name = name;
    info.arrayInfo.elementType = elementType;
    info.arrayInfo.size = size;
    info.arrayInfo.flag = flag;
    rebuildElements(info.arrayInfo, name);
    symbols.emplace_back(name, std::move(info));
    return true;
}

bool SymbolTable::defineCompoundType(const CompoundTypeInfo& compound) {
    if (symbolExists(compound.name)) {
        LOG_WARNING("Compound type symbol already exists: ", compound.name);
        return false;
    }
    SymbolInfo info;
    // "__compound__" marks the element type of every compound record.
    info.element = StackElement(compound.name, "__compound__", "");
    info.isCompound = true;
    info.compoundInfo = compound;
    symbols.emplace_back(compound.name, std::move(info));
    LOG_DEBUG("Defined compound type: ", compound.name, " with ", compound.fields.size(), " fields");
    return true;
}

bool SymbolTable::symbolExists(const std::string& name) const { return lastRecord(name) != nullptr; }

bool SymbolTable::isSymbolInitialized(const std::string& name) const {
    const SymbolInfo* record = lastRecord(name);
    return record != nullptr && record->initialized;
}

void SymbolTable::markSymbolInitialized(const std::string& name) {
    if (SymbolInfo* record = lastRecord(name)) record->initialized = true;
}

bool SymbolTable::isCompoundTypeSymbol(const std::string& name) const {
    const SymbolInfo* record = lastRecord(name);
    return record != nullptr && record->isCompound;
}

std::optional<CompoundTypeInfo> SymbolTable::getCompoundTypeInfo(const std::string& name) const {
    const SymbolInfo* record = lastRecord(name);
    if (record == nullptr || !record->isCompound) return std::nullopt;
    return record->compoundInfo;
}

bool SymbolTable::isCompoundTypeSplitted(const std::string& name) const {
    const SymbolInfo* record = lastRecord(name);
    return record != nullptr && record->isCompound && record->compoundInfo.splitted;
}

void SymbolTable::markCompoundTypeSplitted(const std::string& name) {
    SymbolInfo* record = lastRecord(name);
    if (record == nullptr || !record->isCompound) return;
    record->compoundInfo.splitted = true;
    LOG_DEBUG("Marked compound type as splitted: ", name);
}

bool SymbolTable::isArraySymbol(const std::string& name) const {
    // Reads only the first record with the name, so a later array record under the same name does
    // not count.
    const Entry* entry = firstEntry(name);
    return entry != nullptr && entry->second.isArray;
}

std::optional<ArrayInfo> SymbolTable::getArrayInfo(const std::string& name) const {
    const SymbolInfo* record = firstArrayRecord(name);
    if (record == nullptr) return std::nullopt;
    return record->arrayInfo;
}

std::string SymbolTable::getArrayElementLabel(const std::string& name, uint32_t index) const {
    const SymbolInfo* record = firstArrayRecord(name);
    // Without an array record, or for an index past the element list, a label is formatted on the
    // spot; the second case uses the record's stored array name.
    if (record == nullptr) return elementLabel(name, index);
    if (index < record->arrayInfo.elements.size()) return record->arrayInfo.elements[index].label;
    return elementLabel(record->arrayInfo.name, index);
}

std::optional<int64_t> SymbolTable::getArrayElementPos(const std::string& name, uint32_t index) {
    // Goes through getPos, so aliases apply to element labels as well.
    StackElement element(getArrayElementLabel(name, index), "", "");
    return getPos(element, false);
}

std::pair<std::string, std::optional<uint32_t>> SymbolTable::parseArrayAccess(const std::string& text) const {
    // For example "arr[12]" gives ("arr", 12); "arr" or "arr[12" gives the whole text and no
    // index; anything after the first ']' is ignored.
    const size_t open = text.find('[');
    if (open == std::string::npos) return {text, std::nullopt};
    const size_t close = text.find(']', open);
    if (close == std::string::npos) return {text, std::nullopt};

    std::string name = text.substr(0, open);
    // Read as strtoull reads it: leading blanks skipped, optional sign, stop at the first non-digit.
    const std::string indexText = text.substr(open + 1, close - open - 1);
    const char* begin = indexText.c_str();
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(begin, &end, 10);
    // end == begin means no digit was read; ERANGE means the number exceeds unsigned long long.
    if (end == begin || errno == ERANGE) return {std::move(name), std::nullopt};
    return {std::move(name), static_cast<uint32_t>(value)};
}

void SymbolTable::removeSymbol(const std::string& name) {
    // Removes only the first record with the name, while existence checks look at the last one.
    const auto first = std::find_if(symbols.begin(), symbols.end(), [&](const Entry& e) { return e.first == name; });
    if (first != symbols.end()) symbols.erase(first);
}

std::vector<SymbolInfo> SymbolTable::getCurrentScopeSymbols() const {
    std::vector<SymbolInfo> out;
    out.reserve(symbols.size());
    // Records come out in declaration order; the key is dropped, but the element inside each
    // record still carries the name.
    for (const auto& entry : symbols) out.push_back(entry.second);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Renames

SymbolTable::Entry* SymbolTable::prepareRename(const std::string& oldName, const std::string& newName) {
    // Stands even when the rename then fails: the target name is free afterwards.
    eraseScopeEntriesByKey(symbols, newName);
    // Returns the first record under oldName, or null when there is none.
    return firstEntry(oldName);
}

void SymbolTable::finishRename(Entry& entry, const std::string& oldName, const std::string& newName) {
    // The record changes after the stack slots are renamed, and newSymbols last.
    setRecordName(entry, newName);
    renameOrAppendInList(newSymbols, oldName, newName);
}

// Equal names would otherwise erase the symbol itself in the first step: they change nothing and
// report whether the rename would have been accepted.
bool SymbolTable::renameSymbolEntry(const std::string& oldName, const std::string& newName) {
    if (oldName == newName) return firstEntry(oldName) != nullptr;
    Entry* entry = prepareRename(oldName, newName);
    if (entry == nullptr) return false;
    // Only the main stack's slots are renamed; the shared alternate stack and the fixed area keep
    // the old name.
    if (mainStack) mainStack->rename(oldName, newName);
    finishRename(*entry, oldName, newName);
    return true;
}

bool SymbolTable::renameCompoundSymbol(const std::string& oldName, const std::string& newName) {
    if (oldName == newName) {
        const Entry* entry = firstEntry(oldName);
        return entry != nullptr && entry->second.isCompound;
    }
    Entry* entry = prepareRename(oldName, newName);
    if (entry == nullptr || !entry->second.isCompound) return false;
    // The compound's own name is kept equal to the record key.
    entry->second.compoundInfo.name = newName;
    if (mainStack) mainStack->rename(oldName, newName);
    finishRename(*entry, oldName, newName);
    return true;
}

bool SymbolTable::renameArraySymbol(const std::string& oldName, const std::string& newName) {
    if (oldName == newName) {
        const Entry* entry = firstEntry(oldName);
        return entry != nullptr && entry->second.isArray;
    }
    Entry* entry = prepareRename(oldName, newName);
    if (entry == nullptr || !entry->second.isArray) return false;
    ArrayInfo& array = entry->second.arrayInfo;
    // An array's values sit only in its element slots; a slot named like the array itself stays.
    if (mainStack) {
        // Each slot is renamed from its old label to the new one at the same index before
        // rebuildElements discards the old labels needed to find the slots.
        for (const auto& element : array.elements) mainStack->rename(element.label, elementLabel(newName, element.index));
    }
    array.name = newName;
    rebuildElements(array, newName);
    finishRename(*entry, oldName, newName);
    return true;
}

void SymbolTable::renameEntriesByPrefix(const std::string& oldPrefix, const std::string& newPrefix) {
    if (oldPrefix == newPrefix || oldPrefix.empty()) return;
    // For old prefix "s." and new prefix "t.", "s.x" becomes "t.x".
    const auto carried = [&](const std::string& name) { return newPrefix + name.substr(oldPrefix.size()); };

    if (mainStack) {
        const size_t count = mainStack->size();
        for (size_t depth = 0; depth < count; ++depth) {
            // Slots are renamed in place through a reference, so their order on the stack is
            // unchanged.
            StackElement& slot = mainStack->at(depth);
            const std::string name = slot.getName();
            if (startsWith(name, oldPrefix)) slot.name = bytesOf(carried(name));
        }
    }

    // Records already under the new prefix are dropped first, so carried names cannot meet an
    // older record with the same name; stack slots under the new prefix are left as they are.
    eraseScopeEntriesByPrefix(symbols, newPrefix);
    for (auto& entry : symbols) {
        if (!startsWith(entry.first, oldPrefix)) continue;
        const std::string newName = carried(entry.first);
        setRecordName(entry, newName);
        // Array element slots on the stack were already carried in the first loop, since their
        // labels start with the array name; here only the record's element list is rebuilt.
        if (entry.second.isArray) {
            entry.second.arrayInfo.name = newName;
            rebuildElements(entry.second.arrayInfo, newName);
        } else if (entry.second.isCompound) {
            entry.second.compoundInfo.name = newName;
        }
    }

    // Listed names are changed in place; unlike a single rename, nothing is appended when none
    // match.
    for (auto& name : newSymbols) {
        if (startsWith(name, oldPrefix)) name = carried(name);
    }
}

}  // namespace kav
