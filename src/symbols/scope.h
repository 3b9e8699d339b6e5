#pragma once
// The modelled script state as code generation and the builtins see it: the current symbol table
// plus the tables saved at block entry. Everything else forwards to the current table.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "symbols/symtab.h"

namespace kav {

class Scope {
public:
    // ---- block save and restore ----

    // Forgets the names pushed so far, then saves a copy of the current table.
    void enterScope();
    // Restores the most recently saved table (or a fresh one) and hands back the table as the
    // block left it.
    SymbolTable exitScope();
    // Drops the most recently saved table, keeping the current state; false when none is saved.
    bool popScopeStack();
    // A fresh current table and no saved ones; the alternate stack keeps what it holds.
    void clean();

    // ---- the main stack ----

    void push(const std::string& name, const std::string& type, std::string data);
    void push(const StackElement& element);
    void push(StackElement&& element);
    void push(const std::vector<uint8_t>& name);
    std::optional<StackElement> pop();
    // These throw std::runtime_error on an empty main stack rather than read past it.
    StackElement& top();
    const StackElement& front() const;
    const StackElement& back() const;
    StackElement& stacktop(int32_t depth);
    const StackElement& stacktop(int32_t depth) const;
    StackElement& at(uint64_t depth);
    const StackElement& at(uint64_t depth) const;
    size_t size() const;
    bool empty() const;
    void erase(int32_t depth);
    void swap(int32_t a, int32_t b);
    uint32_t getCombinedStackSize() const;
    uint32_t getMaxStackSize() const;
    void pick(int32_t depth);
    void roll(int32_t depth);
    void rollBlock(int32_t depth, int32_t count, bool reversed = false);
    void dropAt(int32_t depth);

    // ---- positions and moves ----

    std::optional<int64_t> getPos(const std::string& name, bool alternate);
    std::optional<int64_t> getPos(StackElement& element, bool alternate);
    void stackStatus(std::string& stackText) const;
    // By position: rolls the named slot to the top and moves only that one; throws when the name
    // is not on the main stack.
    int32_t setAlt(std::string name, bool byPosition = false);
    int32_t setMain(std::string name);
    void setFixed(StackElement element);
    std::optional<StackElement> getFixed(const std::string& name) const;
    void removeFixed(const std::string& name);
    bool rename(const std::string& oldName, const std::string& newName);
    bool renameAtPosition(int32_t depth, const std::string& newName);
    void symbolStatus(std::string& text, std::string& stackText) const;

    // ---- declared symbols ----

    bool symbolExists(const std::string& name) const;
    bool defineSymbol(std::string name, std::string type, std::string data);
    bool defineArray(const std::string& name, const std::string& elementType, uint32_t size, bool flag);
    bool isArraySymbol(const std::string& name) const;
    std::optional<ArrayInfo> getArrayInfo(const std::string& name) const;
    // The same record without copying its element list, or null; valid until the table changes.
    const ArrayInfo* findArrayInfo(const std::string& name) const;
    std::string getArrayElementLabel(const std::string& name, uint32_t index) const;
    std::optional<int64_t> getArrayElementPos(const std::string& name, uint32_t index);
    bool isSymbolInitialized(const std::string& name) const;
    void markSymbolInitialized(const std::string& name);
    bool defineCompoundType(const CompoundTypeInfo& info);
    bool isCompoundTypeSymbol(const std::string& name) const;
    std::optional<CompoundTypeInfo> getCompoundTypeInfo(const std::string& name) const;
    bool isCompoundTypeSplitted(const std::string& name) const;
    void markCompoundTypeSplitted(const std::string& name);
    bool renameSymbolEntry(const std::string& oldName, const std::string& newName);
    bool renameArraySymbol(const std::string& oldName, const std::string& newName);
    bool renameCompoundSymbol(const std::string& oldName, const std::string& newName);
    void renameEntriesByPrefix(const std::string& oldPrefix, const std::string& newPrefix);

    SymbolTable current;
    std::deque<SymbolTable> symtabScopes;

private:
    OpStack& mainStack() const;
    OpStack& nonEmptyMainStack(const char* operation) const;
};

}  // namespace kav
