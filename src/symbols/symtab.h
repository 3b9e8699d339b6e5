#pragma once
// The compile-time model of the script state at one point of code generation: the main stack, the
// one alternate stack every table shares, the fixed area of compile-time values, and the records
// of the declared symbols (plain, array and inline compound). Copies share the stacks' slots and the
// records until one side changes them, so saving a table at block entry costs O(1).

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bytecode/script/op_stack.h"
#include "symbols/alias_pairs.h"
#include "symbols/symtab_records.h"

namespace kav {

// How well two tables agree, best first.
enum class StackStateMatch : int32_t {
    PERFECT = 0,       // main, alternate and fixed stacks agree
    EXCELLENT = 1,     // main and alternate stacks agree; the fixed stacks do not
    GOOD = 2,          // equal lengths, more than seven tenths of the names equal on each stack
    UNACCEPTABLE = 3,  // anything worse
};

class SymbolTable {
public:
    // Every stack of the model gets the same byte budget.
    static constexpr uint32_t kStackBudget = 1000000;
    // The most values one stack can hold: each costs at least 32 bytes of the budget.
    static constexpr uint32_t kMaxValues = kStackBudget / 32;

    SymbolTable();
    // Copies get stacks of their own (the shared alternate stack excepted) and empty snapshot queues;
    // the stacks' slots and the records are shared until either table changes them.
    SymbolTable(const SymbolTable& other);
    // Leaves this table's snapshot queues and alternate-stack pointer as they are.
    SymbolTable& operator=(const SymbolTable& other);
    ~SymbolTable() = default;

    // ---- stacks, moves and positions ----

    void push(const StackElement& element, std::string* log = nullptr);
    void push(StackElement&& element, std::string* log = nullptr);
    void push(const std::string& name, const std::string& type, const std::string& data);
    void push(const std::vector<uint8_t>& name, const std::vector<uint8_t>& type, const std::vector<uint8_t>& data);
    // Nothing on an empty main stack.
    std::optional<StackElement> pop(std::string* log = nullptr);
    StackElement getElementAtOffset(int32_t depth);

    // Rewrites the element's name through the alias pairs, then finds its shallowest depth.
    std::optional<int64_t> getPos(StackElement& element, bool alternate);
    std::optional<int64_t> getPos(const std::string& name, bool alternate);

    // Move slots one at a time up to and including the named one; the result is the named slot's
    // former depth, or the number moved when the name is absent.
    int32_t setAlt(std::string name);
    int32_t setMain(std::string name);
    void setAlt(int32_t count);
    void setMain(int32_t count);

    void setFixed(StackElement element);
    std::optional<StackElement> getFixed(const std::string& name) const;
    void removeFixed(const std::string& name);

    void removeBindSymbol(const std::string& alias);
    // Whether `alias` (a helper's parameter or one of its slots) still stands for a caller's value.
    bool isBindSymbol(const std::string& alias) const;
    void clearBindSymbols();

    void validateStackOperation(int32_t depth, const char* operation) const;
    void dropAt(int32_t depth);
    void pick(int32_t depth);
    void roll(int32_t depth);
    // `count` rolls of `depth` at once: the slots from that depth up come to the top in their order;
    // reversed, rolls of depth - count + 1, then of each depth below it down to `depth`.
    void rollBlock(int32_t depth, int32_t count, bool reversed = false);
    void performStackOperation(int32_t depth, bool remove, const char* operation);

    void symbolStatus(std::string& text) const;
    void symbolStatus(std::string& text, std::string& stackText) const;
    void stackStatus(std::string& stackText) const;

    // ---- comparison of two tables, slot names only; every step goes to the log ----

    StackStateMatch compareStackState(const SymbolTable& other) const;
    // True for PERFECT and EXCELLENT.
    bool operator==(const SymbolTable& other) const;

    // ---- declared symbols ----

    bool defineSymbol(std::string name, std::string type, std::string data);
    bool defineArray(const std::string& name, const std::string& elementType, uint32_t size, bool flag);
    bool defineCompoundType(const CompoundTypeInfo& info);

    // These look at the last record of the name.
    bool symbolExists(const std::string& name) const;
    bool isSymbolInitialized(const std::string& name) const;
    void markSymbolInitialized(const std::string& name);
    bool isCompoundTypeSymbol(const std::string& name) const;
    std::optional<CompoundTypeInfo> getCompoundTypeInfo(const std::string& name) const;
    bool isCompoundTypeSplitted(const std::string& name) const;
    void markCompoundTypeSplitted(const std::string& name);

    // These look at the first record of the name (the first array record for the array queries).
    bool isArraySymbol(const std::string& name) const;
    std::optional<ArrayInfo> getArrayInfo(const std::string& name) const;
    // The same record without copying its element list, or null; valid until the table changes.
    const ArrayInfo* findArrayInfo(const std::string& name) const;
    std::string getArrayElementLabel(const std::string& name, uint32_t index) const;
    std::optional<int64_t> getArrayElementPos(const std::string& name, uint32_t index);
    std::pair<std::string, std::optional<uint32_t>> parseArrayAccess(const std::string& text) const;
    void removeSymbol(const std::string& name);
    // removeSymbol of each name, the names distinct, in one pass over the records.
    void removeSymbols(const std::vector<std::string>& names);
    std::vector<SymbolInfo> getCurrentScopeSymbols() const;

    // Move a symbol's identity (record, main-stack slots, new-symbol entry) to another name.
    bool renameSymbolEntry(const std::string& oldName, const std::string& newName);
    bool renameCompoundSymbol(const std::string& oldName, const std::string& newName);
    bool renameArraySymbol(const std::string& oldName, const std::string& newName);
    void renameEntriesByPrefix(const std::string& oldPrefix, const std::string& newPrefix);

    // ---- fields; code generation reads and writes them directly ----

    std::shared_ptr<OpStack> mainStack;
    std::shared_ptr<OpStack>* altStack;
    std::shared_ptr<OpStack> fixedStack;
    std::vector<std::string> newSymbols;
    std::vector<std::string> keepSymbols;
    AliasPairs bindSymbols;  // (alias, target)
    // Used like a vector of (name, record) pairs; the name in a pair is read-only (see SymbolRecords).
    SymbolRecords symbols;
    std::deque<std::vector<StackElement>> altStackSnapshots;
    std::deque<uint32_t> altSizeSnapshots;
    std::deque<uint32_t> mainSizeSnapshots;

    // The one alternate stack of the thread; created by its first table, never cleared here.
    static thread_local std::shared_ptr<OpStack> s_sharedAltStackPtr;

private:
    static void ensureSharedAltStack();
    OpStack& mainStackRef(const char* operation) const;
    OpStack& altStackRef(const char* operation) const;
    // Moves one slot at a time from `from` to `to` until the named one has moved.
    static int32_t moveByName(OpStack& from, OpStack& to, const std::string& name);

    std::optional<int64_t> findPos(std::string_view name, bool alternate) const;

    const SymbolInfo* lastRecord(const std::string& name) const;
    const SymbolInfo* firstRecord(const std::string& name) const;
    const SymbolInfo* firstArrayRecord(const std::string& name) const;
    // The shared rename steps: clear the target name, then find the old name's first record.
    std::optional<size_t> prepareRename(const std::string& oldName, const std::string& newName);
    void finishRename(size_t position, const std::string& oldName, const std::string& newName);
};

// The error for an array of `count` elements when at most `most` fit on the stack (`structType`: the
// elements' struct type, or "" for single values), and its hint.
std::string arrayTooLargeMessage(const std::string& count, uint64_t most, const std::string& structType);
std::string arrayTooLargeHint();

}  // namespace kav
