/*
 * Keeps the symbol table in force (`current`) and a stack of saved copies of it for nested blocks.
 * enterScope saves a copy, and exitScope puts the last copy back and returns the table the block
 * left behind. popScopeStack drops a saved copy and keeps the block's changes. Nearly every other
 * method forwards to `current` or to its main stack. Main-stack access throws std::runtime_error
 * when the table has no main stack, and top, front and back also throw when that stack is empty.
 */
#include "symbols/scope.h"

#include <stdexcept>
#include <utility>

#include "diagnostics/logger.h"

namespace kav {

// ---------------------------------------------------------------------------------------------
// Block save and restore

void Scope::enterScope() {
    // The list is emptied before the copy is saved, so the block starts with an empty list, and so
    // does the outer table once it is restored.
    current.newSymbols.clear();
    symtabScopes.push_back(current);
    LOG_DEBUG("Enter scope, symtabScopes size:", symtabScopes.size());
}

SymbolTable Scope::exitScope() {
    // Copied before the restore, so the caller gets the block's symbols and stacks as they stood
    // at exit.
    SymbolTable left(current);
    // Assignment keeps current's snapshot queues: code generation holds them across if branches.
    if (symtabScopes.empty()) {
        // An exit with no saved table left gives a fresh default table instead of failing.
        current = SymbolTable();
    } else {
        // The table is copied out before pop_back, which would otherwise invalidate the reference
        // back() returned.
        current = symtabScopes.back();
        symtabScopes.pop_back();
    }
    LOG_DEBUG("Exit scope, symtabScopes size:", symtabScopes.size());
    return left;
}

// Unlike exitScope, this leaves `current` as it is, so what the block declared or moved stays in
// force; it returns false and changes nothing when no table is saved.
bool Scope::popScopeStack() {
    if (symtabScopes.empty()) {
        LOG_DEBUG("Pop scope stack failed: stack is empty");
        return false;
    }
    symtabScopes.pop_back();
    LOG_DEBUG("Pop scope stack, symtabScopes size:", symtabScopes.size());
    return true;
}

// Both the table in force and every saved copy go, leaving the state of a new Scope.
void Scope::clean() {
    current = SymbolTable();
    symtabScopes.clear();
}

// ---------------------------------------------------------------------------------------------
// The main stack

OpStack& Scope::mainStack() const {
    // Const methods can still hand out a writable stack, because constness stops at the pointer.
    if (!current.mainStack) throw std::runtime_error("Scope error: main stack pointer is null");
    return *current.mainStack;
}

// `operation` names the caller in the message, e.g. "Scope::top() error: main stack is empty".
OpStack& Scope::nonEmptyMainStack(const char* operation) const {
    OpStack& stack = mainStack();
    if (stack.empty()) throw std::runtime_error(std::string("Scope::") + operation + "() error: main stack is empty");
    return stack;
}

void Scope::push(const std::string& name, const std::string& type, std::string data) {
    current.push(StackElement(name, type, data));
}

void Scope::push(const StackElement& element) { current.push(element); }

void Scope::push(StackElement&& element) { current.push(std::move(element)); }

// The element is named by raw bytes, with empty type and data.
void Scope::push(const std::vector<uint8_t>& name) {
    StackElement element("", "", "");
    element.name = name;
    current.push(std::move(element));
}

// No check here: what happens on an empty stack is left to the table's pop.
std::optional<StackElement> Scope::pop() { return current.pop(); }

StackElement& Scope::top() { return nonEmptyMainStack("top").top(); }

const StackElement& Scope::front() const { return nonEmptyMainStack("front").front(); }

const StackElement& Scope::back() const { return nonEmptyMainStack("back").back(); }

StackElement& Scope::stacktop(int32_t depth) { return mainStack().stacktop(depth); }

// Read through a const view: a mutable access lends the slot, which every later look-up pays for.
const StackElement& Scope::stacktop(int32_t depth) const { return std::as_const(mainStack()).stacktop(depth); }

StackElement& Scope::at(uint64_t depth) { return mainStack().at(depth); }

const StackElement& Scope::at(uint64_t depth) const { return std::as_const(mainStack()).at(depth); }

size_t Scope::size() const { return mainStack().size(); }

bool Scope::empty() const { return mainStack().empty(); }

void Scope::erase(int32_t depth) { mainStack().erase(depth); }

void Scope::swap(int32_t a, int32_t b) { mainStack().swap(a, b); }

uint32_t Scope::getCombinedStackSize() const { return mainStack().getCombinedStackSize(); }

uint32_t Scope::getMaxStackSize() const { return mainStack().getMaxStackSize(); }

// pick, roll, rollBlock and dropAt go through the table, whereas erase and swap act on its main
// stack directly.
void Scope::pick(int32_t depth) { current.pick(depth); }

void Scope::roll(int32_t depth) { current.roll(depth); }

void Scope::rollBlock(int32_t depth, int32_t count, bool reversed) { current.rollBlock(depth, count, reversed); }

void Scope::dropAt(int32_t depth) { current.dropAt(depth); }

// ---------------------------------------------------------------------------------------------
// Positions and moves

std::optional<int64_t> Scope::getPos(const std::string& name, bool alternate) { return current.getPos(name, alternate); }

std::optional<int64_t> Scope::getPos(StackElement& element, bool alternate) {
    return current.getPos(element, alternate);
}

void Scope::stackStatus(std::string& stackText) const { current.stackStatus(stackText); }

// By position, the named element is rolled to the top of the main stack, popped, and pushed onto
// the alt stack. For a name at depth 2, roll(2) brings it to the top and 2 is returned. A name
// missing from the main stack throws.
int32_t Scope::setAlt(std::string name, bool byPosition) {
    if (!byPosition) return current.setAlt(std::move(name));
    const std::optional<int64_t> depth = current.getPos(name, false);
    if (!depth) {
        throw std::runtime_error("Scope::setAlt() error: cannot find '" + name + "' on the main stack");
    }
    const auto d = static_cast<int32_t>(*depth);
    current.roll(d);
    std::optional<StackElement> moved = current.pop();
    (*current.altStack)->push(*moved);
    return d;
}

int32_t Scope::setMain(std::string name) { return current.setMain(std::move(name)); }

void Scope::setFixed(StackElement element) { current.setFixed(std::move(element)); }

std::optional<StackElement> Scope::getFixed(const std::string& name) const { return current.getFixed(name); }

void Scope::removeFixed(const std::string& name) { current.removeFixed(name); }

// With no main stack these report false instead of throwing as mainStack() does.
bool Scope::rename(const std::string& oldName, const std::string& newName) {
    return current.mainStack ? current.mainStack->rename(oldName, newName) : false;
}

bool Scope::renameAtPosition(int32_t depth, const std::string& newName) {
    return current.mainStack ? current.mainStack->renameAtPosition(depth, newName) : false;
}

void Scope::symbolStatus(std::string& text, std::string& stackText) const { current.symbolStatus(text, stackText); }

// ---------------------------------------------------------------------------------------------
// Declared symbols

bool Scope::symbolExists(const std::string& name) const { return current.symbolExists(name); }

// The table decides duplicates and the result; Scope adds nothing.
bool Scope::defineSymbol(std::string name, std::string type, std::string data) {
    return current.defineSymbol(std::move(name), std::move(type), std::move(data));
}

bool Scope::defineArray(const std::string& name, const std::string& elementType, uint32_t size, bool flag) {
    return current.defineArray(name, elementType, size, flag);
}

bool Scope::isArraySymbol(const std::string& name) const { return current.isArraySymbol(name); }

// getArrayInfo returns a copy, while findArrayInfo returns the table's own pointer.
std::optional<ArrayInfo> Scope::getArrayInfo(const std::string& name) const { return current.getArrayInfo(name); }
const ArrayInfo* Scope::findArrayInfo(const std::string& name) const { return current.findArrayInfo(name); }

std::string Scope::getArrayElementLabel(const std::string& name, uint32_t index) const {
    return current.getArrayElementLabel(name, index);
}

std::optional<int64_t> Scope::getArrayElementPos(const std::string& name, uint32_t index) {
    return current.getArrayElementPos(name, index);
}

bool Scope::isSymbolInitialized(const std::string& name) const { return current.isSymbolInitialized(name); }

void Scope::markSymbolInitialized(const std::string& name) { current.markSymbolInitialized(name); }

bool Scope::defineCompoundType(const CompoundTypeInfo& info) { return current.defineCompoundType(info); }

bool Scope::isCompoundTypeSymbol(const std::string& name) const { return current.isCompoundTypeSymbol(name); }

std::optional<CompoundTypeInfo> Scope::getCompoundTypeInfo(const std::string& name) const {
    return current.getCompoundTypeInfo(name);
}

bool Scope::isCompoundTypeSplitted(const std::string& name) const { return current.isCompoundTypeSplitted(name); }

void Scope::markCompoundTypeSplitted(const std::string& name) { current.markCompoundTypeSplitted(name); }

bool Scope::renameSymbolEntry(const std::string& oldName, const std::string& newName) {
    return current.renameSymbolEntry(oldName, newName);
}

bool Scope::renameArraySymbol(const std::string& oldName, const std::string& newName) {
    return current.renameArraySymbol(oldName, newName);
}

bool Scope::renameCompoundSymbol(const std::string& oldName, const std::string& newName) {
    return current.renameCompoundSymbol(oldName, newName);
}

// Applies to every entry of `current` whose name begins with `oldPrefix`; the saved copies are
// left as they are.
void Scope::renameEntriesByPrefix(const std::string& oldPrefix, const std::string& newPrefix) {
    current.renameEntriesByPrefix(oldPrefix, newPrefix);
}

}  // namespace kav
