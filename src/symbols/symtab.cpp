/*
 * Implements the symbol table: a main stack, a fixed stack, one alternate stack shared by every
 * table on the thread, and the records of declared symbols. Copy construction and assignment give
 * each table its own main and fixed stacks, rebuilt from the source's slots, while every table's
 * `altStack` points at the same thread-local pointer. Each push records the slot's name in
 * `newSymbols`, and each pop removes the latest matching entry. Name lookups first resolve aliases
 * through `bindSymbols`, then search from the top. Defines refuse a name that is already recorded,
 * and renames clear the target name before they rewrite the record, the main-stack slots and
 * `newSymbols`.
 */
#include "symbols/symtab.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "bytecode/script/bytecode_helper_fun.h"
#include "diagnostics/logger.h"
#include "support/qel_strings.h"

namespace kav {

// One pointer per thread. Each table stores this pointer's address rather than the stack, so
// replacing the stack here changes it for every table on the thread at once.
thread_local std::shared_ptr<OpStack> SymbolTable::s_sharedAltStackPtr;

using qel::strings::startsWith;

namespace {

std::vector<uint8_t> bytesOf(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// `getArrayElementLabel`, `defineArray` (through `rebuildElements`) and `renameArraySymbol` all
// build slot names with this, so the labels they produce for the same name and index always match.
std::string elementLabel(const std::string& arrayName, uint32_t index) {
    return arrayName + "[" + numberToScriptHex(index) + "]";
}

// A fresh root stack holding the same slots in the same order (shared until either side changes
// them); its combined size is recomputed from the slots themselves, whatever the source recorded.
std::shared_ptr<OpStack> copyStack(const std::shared_ptr<OpStack>& source) {
    // A missing source stack gives a missing copy; `mainStackRef` then reports the loss as an
    // error when the stack is next used.
    if (!source) return nullptr;
    return std::make_shared<OpStack>(source->makeRootStackWithSlots(SymbolTable::kStackBudget));
}

void eraseScopeEntriesByKey(SymbolRecords& records, const std::string& key) { records.eraseName(key); }

// An empty prefix matches every name.
void eraseScopeEntriesByPrefix(SymbolRecords& records, const std::string& prefix) { records.erasePrefix(prefix); }

// Replaces every occurrence of the old name, not only the first, and appends when there is none.
// Example: {a, b, a} renamed a→c gives {c, b, c}; {b} renamed a→c gives {b, c}.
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

// Drops the old element list so no label keeps the old array name. Element i gets index i and
// position i; size 0 leaves the list empty.
void rebuildElements(ArrayInfo& info, const std::string& arrayName) {
    info.elements.clear();
    info.elements.reserve(info.size);
    for (uint32_t i = 0; i < info.size; ++i) info.elements.emplace_back(arrayName, info.elementType, i, i);
}

// Keeps the record's key and its element's own name equal; changing only one would make lookups by
// key and dumps of the element disagree.
void setRecordName(SymbolRecords& records, size_t position, const std::string& name) {
    records.rename(position, name);
    records[position].second.element.name = bytesOf(name);
}

}  // namespace

// The label is derived here from the array name and index, so it is never stored separately from
// them.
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
    // Only the first table created on a thread allocates the stack; every later table reuses it.
    if (!s_sharedAltStackPtr) s_sharedAltStackPtr = std::make_shared<OpStack>(kStackBudget);
}

// `altStack` holds the address of the thread-local pointer, so it stays valid if that pointer is
// ever given a new stack.
SymbolTable::SymbolTable() : altStack(&s_sharedAltStackPtr) {
    mainStack = std::make_shared<OpStack>(kStackBudget);
    ensureSharedAltStack();
    fixedStack = std::make_shared<OpStack>(kStackBudget);
}

// The snapshot deques are not copied, so a copy starts with them empty.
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

// The self-assignment check returns before anything is replaced. `altStack` and the snapshot
// deques are left untouched.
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

OpStack& SymbolTable::altStackRef(const char* operation) const {
    // Two levels are checked: the pointer to the shared pointer, and the shared pointer itself.
    if (altStack == nullptr || !*altStack) {
        throw std::runtime_error(std::string("SymbolTable::") + operation + "() error: Alternative stack pointer is null");
    }
    return **altStack;
}

// ---------------------------------------------------------------------------------------------
// Push and pop

void SymbolTable::push(const StackElement& element, std::string* log) {
    // The name goes into `newSymbols` on every push, duplicates included; `pop` removes one entry
    // per popped slot.
    OpStack& stack = mainStackRef("push");
    newSymbols.push_back(element.getName());
    stack.push(element, log);
}

void SymbolTable::push(StackElement&& element, std::string* log) {
    OpStack& stack = mainStackRef("push");
    newSymbols.push_back(element.getName());
    stack.push(std::move(element), log);
}

void SymbolTable::push(const std::string& name, const std::string& type, const std::string& data) {
    push(StackElement(name, type, data));
}

void SymbolTable::push(const std::vector<uint8_t>& name, const std::vector<uint8_t>& type,
                       const std::vector<uint8_t>& data) {
    // The element is built from empty strings and then given the raw byte vectors, so the bytes
    // are stored exactly as passed.
    StackElement element("", "", "");
    element.name = name;
    element.type = type;
    element.data = data;
    push(element);
}

std::optional<StackElement> SymbolTable::pop(std::string* log) {
    // Nothing to hand back: the table stays exactly as it was.
    if (!mainStack || mainStack->empty()) return std::nullopt;
    // The top slot is copied before the pop so it can still be returned afterwards.
    StackElement top = mainStack->back();
    const std::string_view name = bytesView(top.name);
    // Searches from the end, so the most recent entry with that name is removed. Example: {x, y,
    // x} after popping x gives {x, y}. If no entry matches, the list is left alone;
    // `std::next(last).base()` is the forward iterator to the found entry.
    const auto last = std::find_if(newSymbols.rbegin(), newSymbols.rend(), [&](const std::string& n) { return n == name; });
    if (last != newSymbols.rend()) newSymbols.erase(std::next(last).base());
    mainStack->pop(log);
    return top;
}

StackElement SymbolTable::getElementAtOffset(int32_t depth) {
    // Widened as a signed value, so a negative depth is far out of range.
    const OpStack& stack = mainStackRef("getElementAtOffset");
    // Example: a depth of -1 becomes 2^64-1, which is out of range for any stack.
    return stack.at(static_cast<uint64_t>(static_cast<int64_t>(depth)));
}

// ---------------------------------------------------------------------------------------------
// Positions

std::optional<int64_t> SymbolTable::findPos(std::string_view name, bool alternate) const {
    // The message names `getPos` because both public overloads reach the search through this
    // method.
    const OpStack* stack = alternate ? (altStack != nullptr ? altStack->get() : nullptr) : mainStack.get();
    if (stack == nullptr) {
        throw std::runtime_error(std::string("SymbolTable::getPos() error: ") +
                                 (alternate ? "Alternative stack" : "Main stack") +
                                 " pointer is null. Cannot find position for element: " + std::string(name));
    }
    // Depth is counted from the top, so 0 is the top slot.
    const std::optional<size_t> depth = stack->findFromTop(name);
    if (!depth) return std::nullopt;
    return static_cast<int64_t>(*depth);
}

std::optional<int64_t> SymbolTable::getPos(StackElement& element, bool alternate) {
    const std::string_view own = bytesView(element.name);
    // A rewrite is detected by comparing the view's pointer and size rather than its text. The
    // resolved bytes are copied into the element before the search, so the caller's element keeps
    // the target name afterwards.
    const std::string_view resolved = bindSymbols.resolve(own);
    // A rewritten name now views one of the alias targets, never the element's own bytes.
    if (resolved.data() != own.data() || resolved.size() != own.size()) element.name.assign(resolved.begin(), resolved.end());
    return findPos(bytesView(element.name), alternate);
}

std::optional<int64_t> SymbolTable::getPos(const std::string& name, bool alternate) {
    return findPos(bindSymbols.resolve(name), alternate);
}

// ---------------------------------------------------------------------------------------------
// Moves between the main and the alternate stack

int32_t SymbolTable::moveByName(OpStack& from, OpStack& to, const std::string& name) {
    // Example: main stack c, b, a from the top, with name b. First c moves (moved becomes 1), then
    // b moves, and the result 1 is b's former depth. The slots land on the target in reverse order
    // of their old depths. When the name is absent, every slot moves and the result is how many
    // moved.
    int32_t moved = 0;
    while (!from.empty()) {
        StackElement element = from.back();
        from.pop();
        const bool found = bytesView(element.name) == name;
        to.push(std::move(element));
        if (found) return moved;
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
    // The loop stops early once the source is empty; a count of zero or less moves nothing.
    for (int32_t i = 0; i < count && !from.empty(); ++i) {
        StackElement element = from.back();
        from.pop();
        to.push(std::move(element));
    }
}

void SymbolTable::setMain(int32_t count) {
    OpStack& from = altStackRef("setMain");
    OpStack& to = mainStackRef("setMain");
    for (int32_t i = 0; i < count && !from.empty(); ++i) {
        StackElement element = from.back();
        from.pop();
        to.push(std::move(element));
    }
}

// ---------------------------------------------------------------------------------------------
// Fixed area

void SymbolTable::setFixed(StackElement element) {
    // A table that lost its fixed area gets a new one rather than a null dereference.
    if (!fixedStack) fixedStack = std::make_shared<OpStack>(kStackBudget);
    // Removes the deepest existing entry with the same name before pushing, so setting a name
    // again moves its value to the top instead of adding a second entry.
    const std::optional<size_t> deepest = fixedStack->findFromBottom(bytesView(element.name));
    if (deepest) fixedStack->erase(static_cast<int32_t>(*deepest));
    fixedStack->push(std::move(element));
}

std::optional<StackElement> SymbolTable::getFixed(const std::string& name) const {
    if (!fixedStack) return std::nullopt;
    const OpStack& fixed = *fixedStack;
    // Searches from the top, matching where `setFixed` places its newest entry.
    const std::optional<size_t> depth = fixed.findFromTop(name);
    if (!depth) return std::nullopt;
    return fixed.at(*depth);
}

void SymbolTable::removeFixed(const std::string& name) {
    if (!fixedStack) return;
    const std::optional<size_t> depth = fixedStack->findFromTop(name);
    if (depth) fixedStack->erase(static_cast<int32_t>(*depth));
}

// ---------------------------------------------------------------------------------------------
// Aliases

bool SymbolTable::isBindSymbol(const std::string& alias) const { return bindSymbols.contains(alias); }

void SymbolTable::removeBindSymbol(const std::string& alias) { bindSymbols.remove(alias); }

void SymbolTable::clearBindSymbols() { bindSymbols.clear(); }

// ---------------------------------------------------------------------------------------------
// Depth-checked stack operations

void SymbolTable::validateStackOperation(int32_t depth, const char* operation) const {
    // Example: with 3 slots, depths 0–2 pass; 3 and -1 throw `invalid_argument`. An empty stack
    // throws its own message first.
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
    mainStack->erase(depth);
}

void SymbolTable::pick(int32_t depth) { performStackOperation(depth, false, "PICK"); }

void SymbolTable::roll(int32_t depth) { performStackOperation(depth, true, "ROLL"); }

// Count must be between 1 and depth + 1. Example: depth 2 accepts counts 1–3 and rejects 4. When
// depth is 0, count can only be 1, and the top slot is already at the top, so nothing is moved.
void SymbolTable::rollBlock(int32_t depth, int32_t count, bool reversed) {
    validateStackOperation(depth, "ROLL");
    if (count <= 0 || count > depth + 1) throw std::invalid_argument("Stack operation error (ROLL): invalid count");
    if (depth == 0) return;
    mainStack->moveBlockToTop(depth, static_cast<size_t>(count), reversed);
}

void SymbolTable::performStackOperation(int32_t depth, bool remove, const char* operation) {
    validateStackOperation(depth, operation);
    // ROLL of depth 0 would take the top slot and push it straight back, so it returns early; PICK
    // of depth 0 still pushes a copy of the top.
    if (depth == 0 && remove) return;
    // The slot is copied before the erase because the erase removes it. The read goes through a
    // const view, as `renameEntriesByPrefix` also does.
    const StackElement element = std::as_const(*mainStack).at(static_cast<uint64_t>(depth));
    if (remove) mainStack->erase(depth);
    mainStack->push(element);
}

// ---------------------------------------------------------------------------------------------
// Dumps

void SymbolTable::symbolStatus(std::string& text) const {
    // `text` is overwritten here, while `stackStatus` appends to `stackText`; callers reusing the
    // strings see the two behave differently.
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

const SymbolInfo* SymbolTable::lastRecord(const std::string& name) const {
    // The last record decides for the flag and compound queries; `firstRecord` and
    // `firstArrayRecord` serve the rename and array queries.
    const std::optional<size_t> position = symbols.lastPosition(name);
    return position ? &symbols[*position].second : nullptr;
}

const SymbolInfo* SymbolTable::firstRecord(const std::string& name) const {
    const std::optional<size_t> position = symbols.firstPosition(name);
    return position ? &symbols[*position].second : nullptr;
}

const SymbolInfo* SymbolTable::firstArrayRecord(const std::string& name) const {
    const std::optional<size_t> position = symbols.firstArrayPosition(name);
    return position ? &symbols[*position].second : nullptr;
}

bool SymbolTable::defineSymbol(std::string name, std::string type, std::string data) {
    if (symbolExists(name)) return false;
    SymbolInfo info;
    info.element = StackElement(name, type, data);
    symbols.emplace_back(std::move(name), std::move(info));
    return true;
}

// The array's own element gets the type with "[]" added (for example "int" gives "int[]"), and its
// element list is built at once for every index below size.
bool SymbolTable::defineArray(const std::string& name, const std::string& elementType, uint32_t size, bool flag) {
    if (symbolExists(name)) return false;
    SymbolInfo info;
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
    // The type string "__compound__" marks compound records in the element itself; the record's
    // `isCompound` flag is what the queries read.
    info.element = StackElement(compound.name, "__compound__", "");
    info.isCompound = true;
    info.compoundInfo = compound;
    symbols.emplace_back(compound.name, std::move(info));
    LOG_DEBUG("Defined compound type: ", compound.name, " with ", compound.fields.size(), " fields");
    return true;
}

bool SymbolTable::symbolExists(const std::string& name) const { return symbols.contains(name); }

bool SymbolTable::isSymbolInitialized(const std::string& name) const {
    const SymbolInfo* record = lastRecord(name);
    return record != nullptr && record->initialized;
}

void SymbolTable::markSymbolInitialized(const std::string& name) {
    const std::optional<size_t> position = symbols.lastPosition(name);
    // The flag is read through the const view first, so a name that is already initialized gets no
    // write access.
    if (position && !std::as_const(symbols)[*position].second.initialized) symbols[*position].second.initialized = true;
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
    const std::optional<size_t> position = symbols.lastPosition(name);
    if (!position || !std::as_const(symbols)[*position].second.isCompound) return;
    symbols[*position].second.compoundInfo.splitted = true;
    // The records are told of the change only after the flag has been set.
    symbols.noteCompoundChange(name);
    LOG_DEBUG("Marked compound type as splitted: ", name);
}

bool SymbolTable::isArraySymbol(const std::string& name) const {
    // Looks at the first record, unlike the compound queries, which look at the last. A name whose
    // first record is an array reports true even if a later record is not one.
    const SymbolInfo* record = firstRecord(name);
    return record != nullptr && record->isArray;
}

std::optional<ArrayInfo> SymbolTable::getArrayInfo(const std::string& name) const {
    const SymbolInfo* record = firstArrayRecord(name);
    if (record == nullptr) return std::nullopt;
    return record->arrayInfo;
}

const ArrayInfo* SymbolTable::findArrayInfo(const std::string& name) const {
    const SymbolInfo* record = firstArrayRecord(name);
    return record == nullptr ? nullptr : &record->arrayInfo;
}

std::string SymbolTable::getArrayElementLabel(const std::string& name, uint32_t index) const {
    const SymbolInfo* record = firstArrayRecord(name);
    // An unknown name still gets a label in the same form, so position lookups for it simply find
    // nothing on the stack.
    if (record == nullptr) return elementLabel(name, index);
    if (index < record->arrayInfo.elements.size()) return record->arrayInfo.elements[index].label;
    return elementLabel(record->arrayInfo.name, index);
}

std::optional<int64_t> SymbolTable::getArrayElementPos(const std::string& name, uint32_t index) {
    // The label passes through the alias pairs in `getPos` before the main-stack search.
    StackElement element(getArrayElementLabel(name, index), "", "");
    return getPos(element, false);
}

// Examples: "a[12]" gives ("a", 12); "a[x]" gives ("a", none); "a" and "a[5" give the whole text
// with none. Text after the first ']' is ignored, so "a[1]b" gives ("a", 1).
std::pair<std::string, std::optional<uint32_t>> SymbolTable::parseArrayAccess(const std::string& text) const {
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
    if (end == begin || errno == ERANGE) return {std::move(name), std::nullopt};
    return {std::move(name), static_cast<uint32_t>(value)};
}

void SymbolTable::removeSymbol(const std::string& name) {
    // Only the first record of the name is removed; later records with the same name stay.
    const std::optional<size_t> position = symbols.firstPosition(name);
    if (position) symbols.eraseAt(*position);
}

void SymbolTable::removeSymbols(const std::vector<std::string>& names) {
    std::vector<size_t> positions;
    positions.reserve(names.size());
    for (const std::string& name : names) {
        // Names without a record are skipped. All positions are collected before anything is
        // erased.
        if (const std::optional<size_t> position = symbols.firstPosition(name)) positions.push_back(*position);
    }
    symbols.eraseAtPositions(std::move(positions));
}

std::vector<SymbolInfo> SymbolTable::getCurrentScopeSymbols() const {
    std::vector<SymbolInfo> out;
    out.reserve(symbols.size());
    // Copies every record in definition order; the names themselves are not included in the
    // result.
    for (const auto& entry : symbols) out.push_back(entry.second);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Renames

std::optional<size_t> SymbolTable::prepareRename(const std::string& oldName, const std::string& newName) {
    // Stands even when the rename then fails: the target name is free afterwards.
    eraseScopeEntriesByKey(symbols, newName);
    // The position is looked up after the erase, so it refers to the records as they now stand.
    return symbols.firstPosition(oldName);
}

void SymbolTable::finishRename(size_t position, const std::string& oldName, const std::string& newName) {
    setRecordName(symbols, position, newName);
    renameOrAppendInList(newSymbols, oldName, newName);
}

// Equal names would otherwise erase the symbol itself in the first step: they change nothing and
// report whether the rename would have been accepted.
bool SymbolTable::renameSymbolEntry(const std::string& oldName, const std::string& newName) {
    if (oldName == newName) return firstRecord(oldName) != nullptr;
    const std::optional<size_t> position = prepareRename(oldName, newName);
    if (!position) return false;
    // The record and its main-stack slots carry separate copies of the name, so both are renamed.
    if (mainStack) mainStack->rename(oldName, newName);
    finishRename(*position, oldName, newName);
    return true;
}

bool SymbolTable::renameCompoundSymbol(const std::string& oldName, const std::string& newName) {
    if (oldName == newName) {
        const SymbolInfo* record = firstRecord(oldName);
        return record != nullptr && record->isCompound;
    }
    const std::optional<size_t> position = prepareRename(oldName, newName);
    // A name that is not a compound returns false here, after `prepareRename` has already cleared
    // the target name.
    if (!position || !std::as_const(symbols)[*position].second.isCompound) return false;
    symbols[*position].second.compoundInfo.name = newName;
    if (mainStack) mainStack->rename(oldName, newName);
    finishRename(*position, oldName, newName);
    return true;
}

bool SymbolTable::renameArraySymbol(const std::string& oldName, const std::string& newName) {
    if (oldName == newName) {
        const SymbolInfo* record = firstRecord(oldName);
        return record != nullptr && record->isArray;
    }
    const std::optional<size_t> position = prepareRename(oldName, newName);
    if (!position || !std::as_const(symbols)[*position].second.isArray) return false;
    ArrayInfo& array = symbols[*position].second.arrayInfo;
    // An array's values sit only in its element slots; a slot named like the array itself stays.
    if (mainStack) {
        // Every element slot is relabelled from its old label to the new one before
        // `rebuildElements` throws the old labels away.
        for (const auto& element : array.elements) mainStack->rename(element.label, elementLabel(newName, element.index));
    }
    array.name = newName;
    rebuildElements(array, newName);
    finishRename(*position, oldName, newName);
    return true;
}

void SymbolTable::renameEntriesByPrefix(const std::string& oldPrefix, const std::string& newPrefix) {
    // An empty old prefix would match every name, so it and equal prefixes change nothing.
    if (oldPrefix == newPrefix || oldPrefix.empty()) return;
    // Example: old "tmp_", new "v_": "tmp_a" becomes "v_a".
    const auto carried = [&](const std::string& name) { return newPrefix + name.substr(oldPrefix.size()); };

    if (mainStack) {
        const OpStack& slots = *mainStack;
        const size_t count = slots.size();
        for (size_t depth = 0; depth < count; ++depth) {
            // Read through the constant stack, so only the slots that change stop being shared.
            const StackElement& slot = slots.at(depth);
            if (startsWith(bytesView(slot.name), oldPrefix)) {
                mainStack->renameAtPosition(static_cast<int32_t>(depth), carried(slot.getName()));
            }
        }
    }

    // Removes every record already under the new prefix, so no renamed record collides with one.
    // An empty new prefix matches every name and empties the records.
    eraseScopeEntriesByPrefix(symbols, newPrefix);
    // Definition order; a record renamed here is not visited again.
    for (const size_t position : symbols.positionsWithPrefix(oldPrefix)) {
        const std::string newName = carried(std::as_const(symbols)[position].first);
        setRecordName(symbols, position, newName);
        SymbolInfo& record = symbols[position].second;
        if (record.isArray) {
            record.arrayInfo.name = newName;
            rebuildElements(record.arrayInfo, newName);
        } else if (record.isCompound) {
            record.compoundInfo.name = newName;
        }
    }

    // Rewrites entries in place; unlike a single rename, nothing is appended for names missing
    // from the list.
    for (auto& name : newSymbols) {
        if (startsWith(name, oldPrefix)) name = carried(name);
    }
}

// Example: count "70000", most 31250 and an empty struct type give "array size 70000 is too large:
// at most 31250 elements fit on the stack".
std::string arrayTooLargeMessage(const std::string& count, uint64_t most, const std::string& structType) {
    return "array size " + count + " is too large: at most " + std::to_string(most) + " elements" +
           (structType.empty() ? std::string() : " of '" + structType + "'") + " fit on the stack";
}

// `kMaxValues` is 1000000 / 32, so the hint quotes 31250 values.
std::string arrayTooLargeHint() {
    return "Each element is a value of its own, and the stack holds at most " +
           std::to_string(SymbolTable::kMaxValues) + " values";
}

}  // namespace kav
