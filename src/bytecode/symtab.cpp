#include "bytecode/symtab.h"

#include <algorithm>
#include <stdexcept>

#include "bytecode/bytecode_helper_fun.h"
#include "diagnostics/logger.h"

namespace kav {

std::shared_ptr<OpStack> SymbolTable::s_sharedAltStackPtr;

namespace {

std::vector<uint8_t> bytesOf(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

std::string elementLabel(const std::string& arrayName, uint32_t index) {
    return arrayName + "[" + numberToScriptHex(index) + "]";
}

// A fresh root stack holding the same slots in the same order; its combined size is recomputed
// from the slots themselves, whatever the source recorded.
std::shared_ptr<OpStack> copyStack(const std::shared_ptr<OpStack>& source) {
    if (!source) return nullptr;
    auto copy = std::make_shared<OpStack>(SymbolTable::kStackBudget);
    for (size_t depth = source->size(); depth-- > 0;) copy->push(source->at(depth));
    return copy;
}

}  // namespace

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

SymbolTable::SymbolTable() : altStack(&s_sharedAltStackPtr) {
    mainStack = std::make_shared<OpStack>(kStackBudget);
    ensureSharedAltStack();
    fixedStack = std::make_shared<OpStack>(kStackBudget);
}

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

OpStack& SymbolTable::altStackRef(const char* operation) const {
    if (altStack == nullptr || !*altStack) {
        throw std::runtime_error(std::string("SymbolTable::") + operation + "() error: Alternative stack pointer is null");
    }
    return **altStack;
}

// ---------------------------------------------------------------------------------------------
// Push and pop

void SymbolTable::push(const StackElement& element, std::string* log) {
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
    for (const auto& [alias, target] : bindSymbols) {
        if (element.getName() == alias) element.name = bytesOf(target);
    }
    const OpStack* stack = alternate ? (altStack != nullptr ? altStack->get() : nullptr) : mainStack.get();
    if (stack == nullptr) {
        throw std::runtime_error(std::string("SymbolTable::getPos() error: ") +
                                 (alternate ? "Alternative stack" : "Main stack") +
                                 " pointer is null. Cannot find position for element: " + element.getName());
    }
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
    for (size_t depth = 0; depth < fixedStack->size(); ++depth) {
        if (fixedStack->at(depth).name == wanted) return fixedStack->at(depth);
    }
    return std::nullopt;
}

void SymbolTable::removeFixed(const std::string& name) {
    if (!fixedStack) return;
    const std::vector<uint8_t> wanted = bytesOf(name);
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
    bindSymbols.erase(std::remove_if(bindSymbols.begin(), bindSymbols.end(),
                                     [&](const auto& pair) { return pair.first == alias; }),
                      bindSymbols.end());
}

void SymbolTable::clearBindSymbols() { bindSymbols.clear(); }

// ---------------------------------------------------------------------------------------------
// Depth-checked stack operations

void SymbolTable::validateStackOperation(int32_t depth, const char* operation) const {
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

void SymbolTable::performStackOperation(int32_t depth, bool remove, const char* operation) {
    validateStackOperation(depth, operation);
    if (depth == 0 && remove) return;
    const StackElement element = mainStack->at(static_cast<uint64_t>(depth));
    if (remove) mainStack->erase(depth);
    mainStack->push(element);
}

// ---------------------------------------------------------------------------------------------
// Dumps

void SymbolTable::symbolStatus(std::string& text) const {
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

}  // namespace kav
