/*
 * Implements script-number encoding and decoding, plus a model of an evaluation stack of named
 * elements. CScriptNum reads and writes little-endian sign-magnitude numbers of up to eight bytes.
 * OpStack keeps its elements in a vector with the top at the back, and positions count from the
 * top. Stacks form a chain of parents. Every push, insert, pop, erase and clear charges or
 * releases 32 plus the data length against one combined counter held by the root, and only the
 * root compares that counter with its maximum.
 */
#include "bytecode/op_stack.h"

#include <sstream>

namespace kav {

// ---------------------------------------------------------------------------------------------
// CScriptNum

namespace {

// Eight bytes is the most a 64-bit magnitude can fill, so both constructors cap decoding at this
// size.
constexpr size_t kMaxDecodableBytes = 8;

// An element counts 32 units plus its data length, whatever its name or type; for example, a
// three-byte element costs 35.
uint64_t elementCost(const StackElement& element) { return 32u + static_cast<uint64_t>(element.data.size()); }

}  // namespace

// Uses the eight-byte cap as the size limit.
CScriptNum::CScriptNum(const std::vector<uint8_t>& bytes, bool requireMinimal)
    : CScriptNum(bytes, requireMinimal, kMaxDecodableBytes) {}

CScriptNum::CScriptNum(const std::vector<uint8_t>& bytes, bool requireMinimal, size_t maxSize) {
    // A ninth byte would be shifted by 64 bits or more: no 64-bit value can come out of it.
    if (bytes.size() > maxSize || bytes.size() > kMaxDecodableBytes) throw script_num_error("Script number overflow");
    // An empty vector always passes the minimality test and then leaves the value at its default.
    if (requireMinimal && !IsMinimallyEncoded(bytes)) throw script_num_error("Script number is not minimally encoded");
    if (bytes.empty()) return;

    // Byte i supplies bits 8i to 8i+7; for example, [0xff, 0x80] gives 0x80ff.
    uint64_t magnitude = 0;
    for (size_t i = 0; i < bytes.size(); ++i) magnitude |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    // The top bit of the last byte is the sign: for [0xff, 0x80] it is 0x8000, so the value is
    // -(0x00ff) = -255.
    const uint64_t signBit = uint64_t{0x80} << (8 * (bytes.size() - 1));
    if (magnitude & signBit) {
        // At most 63 magnitude bits remain, so the negation cannot overflow.
        value = -static_cast<int64_t>(magnitude & ~signBit);
    } else {
        value = static_cast<int64_t>(magnitude);
    }
}

// Zero encodes to no bytes; any other value is written as its magnitude's bytes, lowest byte
// first, with the sign held in the top bit of the last byte.
std::vector<uint8_t> CScriptNum::Serialize(const int64_t& value) {
    std::vector<uint8_t> out;
    if (value == 0) return out;
    const bool negative = value < 0;
    // Unsigned negation: the most negative value gets its magnitude 2^63 without overflow.
    uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    while (magnitude != 0) {
        out.push_back(static_cast<uint8_t>(magnitude & 0xff));
        magnitude >>= 8;
    }
    // When the magnitude already fills the last byte's top bit, an extra byte carries the sign:
    // 255 gives [0xff, 0x00] and -255 gives [0xff, 0x80]. Otherwise a negative value sets that bit
    // in place, so -1 gives [0x81].
    if (out.back() & 0x80) {
        out.push_back(negative ? 0x80 : 0x00);
    } else if (negative) {
        out.back() |= 0x80;
    }
    return out;
}

// Only a trailing zero byte is judged here; it passes only when the byte before it has its top bit
// set, so [0xff, 0x00] passes and [0x01, 0x00] fails.
bool CScriptNum::IsMinimallyEncoded(const std::vector<uint8_t>& bytes) {
    if (bytes.size() <= 1) return true;
    if (bytes.back() != 0x00) return true;
    return (bytes[bytes.size() - 2] & 0x80) != 0;
}

// ---------------------------------------------------------------------------------------------
// StackElement

StackElement::StackElement(int64_t number) : data(CScriptNum::Serialize(number)) {}

// Name, type and data are kept as raw bytes copied from the strings.
StackElement::StackElement(const std::string& n, const std::string& t, const std::string& d)
    : name(n.begin(), n.end()), type(t.begin(), t.end()), data(d.begin(), d.end()) {}

// ---------------------------------------------------------------------------------------------
// OpStack

OpStack::OpStack(uint32_t max) : maxStackSize(max) {}

// A child keeps a plain pointer to its parent, so the parent must outlive it and stay at the same
// address.
OpStack::OpStack(OpStack* parentStack) : parent(parentStack) {}

OpStack OpStack::makeChildStack() { return OpStack(this); }

std::shared_ptr<OpStack> OpStack::makeChildStackPtr() { return std::make_shared<OpStack>(this); }

// Only a root may be copied. The copy's counter is the source's combined counter, so it still
// includes whatever the source's children had charged.
OpStack OpStack::makeRootStackCopy() const {
    if (parent != nullptr) throw std::runtime_error("Parent stack must be null if you are creating stack copy.");
    OpStack copy(maxStackSize);
    copy.elements = elements;
    copy.combinedStackSize = combinedStackSize;
    return copy;
}

OpStack* OpStack::root() {
    OpStack* s = this;
    while (s->parent != nullptr) s = s->parent;
    return s;
}

const OpStack* OpStack::root() const {
    const OpStack* s = this;
    while (s->parent != nullptr) s = s->parent;
    return s;
}

// Position p maps to vector index size-1-p, so in a three-element stack position 0 is index 2.
// Positions below STACK_TOP_POS or past the bottom throw.
size_t OpStack::indexFromTop(int32_t pos) const {
    if (pos < STACK_TOP_POS) throw std::invalid_argument("Invalid argument - index should be >= STACK_TOP_POS.");
    if (static_cast<size_t>(pos) >= elements.size()) {
        throw std::invalid_argument("Invalid argument - index out of range.");
    }
    return elements.size() - 1 - static_cast<size_t>(pos);
}

StackElement& OpStack::stacktop(int32_t pos) { return elements[indexFromTop(pos)]; }

const StackElement& OpStack::stacktop(int32_t pos) const { return elements[indexFromTop(pos)]; }

// Uses the same mapping as stacktop, but the position is unsigned, so only the upper bound needs a
// check.
StackElement& OpStack::at(uint64_t pos) {
    if (pos >= elements.size()) throw std::invalid_argument("Invalid argument - index out of range.");
    return elements[elements.size() - 1 - static_cast<size_t>(pos)];
}

const StackElement& OpStack::at(uint64_t pos) const {
    if (pos >= elements.size()) throw std::invalid_argument("Invalid argument - index out of range.");
    return elements[elements.size() - 1 - static_cast<size_t>(pos)];
}

// Compares only the element names, position by position; types, data, counters and limits are
// ignored.
bool OpStack::operator==(const OpStack& other) const {
    if (elements.size() != other.elements.size()) return false;
    for (size_t i = 0; i < elements.size(); ++i) {
        if (elements[i].name != other.elements[i].name) return false;
    }
    return true;
}

// The root checks its limit before adding, so a charge that would overflow throws and leaves the
// counter unchanged.
void OpStack::charge(uint64_t cost) {
    OpStack* r = root();
    r->checkStackLimit(cost);
    r->combinedStackSize = static_cast<uint32_t>(r->combinedStackSize + cost);
}

// Releasing more than is recorded clamps the counter to zero instead of letting it wrap.
void OpStack::release(uint64_t cost) {
    OpStack* r = root();
    r->combinedStackSize = cost >= r->combinedStackSize ? 0 : static_cast<uint32_t>(r->combinedStackSize - cost);
}

// The charge comes before the append, so an overflow throws with the stack unchanged. A non-null
// log gets the stack's status appended.
void OpStack::push(const StackElement& element, std::string* log) {
    charge(elementCost(element));
    elements.push_back(element);
    if (log != nullptr) stackStatus(*log);
}

void OpStack::push(StackElement&& element, std::string* log) {
    charge(elementCost(element));
    elements.push_back(std::move(element));
    if (log != nullptr) stackStatus(*log);
}

// An element with a name and empty data costs 32.
void OpStack::push(const std::vector<uint8_t>& name) {
    StackElement element("", "", "");
    element.name = name;
    push(std::move(element));
}

void OpStack::push(const std::string& name) { push(StackElement(name, "", "")); }

void OpStack::push(int64_t number) { push(StackElement(number)); }

// True becomes the single byte 0x01 and false becomes empty data, matching the encodings of 1 and
// 0.
void OpStack::pushFlag(bool flag) { push(StackElement("", "", flag ? std::string(1, '\x01') : std::string())); }

// Popping an empty stack does nothing and releases nothing.
void OpStack::pop(std::string* log) {
    if (elements.empty()) return;
    release(elementCost(elements.back()));
    elements.pop_back();
    if (log != nullptr) stackStatus(*log);
}

void OpStack::erase(int32_t pos) {
    const size_t index = indexFromTop(pos);
    release(elementCost(elements[index]));
    elements.erase(elements.begin() + static_cast<std::ptrdiff_t>(index));
}

// The position counts gaps from the top: 0 places the element on top and size places it at the
// bottom. For example, position 1 in a three-element stack puts it just under the current top.
void OpStack::insert(int32_t pos, const StackElement& element) {
    if (pos < STACK_TOP_POS) throw std::invalid_argument("Invalid argument - position should be >= STACK_TOP_POS.");
    if (static_cast<size_t>(pos) > elements.size()) {
        throw std::invalid_argument("Invalid argument - position out of range.");
    }
    charge(elementCost(element));
    const size_t index = elements.size() - static_cast<size_t>(pos);
    elements.insert(elements.begin() + static_cast<std::ptrdiff_t>(index), element);
}

// Both positions count from the top. Equal positions leave the stack as it is, and the counter
// does not change because no element enters or leaves.
void OpStack::swap(int32_t a, int32_t b) {
    if (a < 0 || b < 0 || static_cast<size_t>(a) >= elements.size() || static_cast<size_t>(b) >= elements.size()) {
        throw std::invalid_argument("Invalid argument - indices out of range.");
    }
    if (a == b) return;
    std::swap(elements[elements.size() - 1 - static_cast<size_t>(a)],
              elements[elements.size() - 1 - static_cast<size_t>(b)]);
}

// Renames only the first match from the bottom and returns false when nothing matches;
// renameTopToBottom renames the match nearest the top instead.
bool OpStack::rename(const std::string& oldName, const std::string& newName) {
    const std::vector<uint8_t> oldBytes(oldName.begin(), oldName.end());
    for (auto& element : elements) {
        if (element.name == oldBytes) {
            element.name.assign(newName.begin(), newName.end());
            return true;
        }
    }
    return false;
}

bool OpStack::renameTopToBottom(const std::string& oldName, const std::string& newName) {
    const std::vector<uint8_t> oldBytes(oldName.begin(), oldName.end());
    for (auto it = elements.rbegin(); it != elements.rend(); ++it) {
        if (it->name == oldBytes) {
            it->name.assign(newName.begin(), newName.end());
            return true;
        }
    }
    return false;
}

// A position out of range returns false instead of throwing.
bool OpStack::renameAtPosition(int32_t pos, const std::string& newName) {
    if (pos < 0 || static_cast<size_t>(pos) >= elements.size()) return false;
    elements[elements.size() - 1 - static_cast<size_t>(pos)].name.assign(newName.begin(), newName.end());
    return true;
}

// Releases the summed cost of all elements in one step, then empties the vector.
void OpStack::clear() {
    uint64_t total = 0;
    for (const auto& element : elements) total += elementCost(element);
    release(total);
    elements.clear();
}

// Without force, the two stacks must be parent and child of each other. An empty source leaves
// both stacks unchanged.
void OpStack::moveTopToStack(OpStack& source, bool force) {
    if (!force && source.parent != this && parent != &source) {
        throw std::runtime_error("Method moveTopToStack is allowed only for relations parent-child.");
    }
    if (source.elements.empty()) return;
    StackElement moved = source.elements.back();
    const uint64_t cost = elementCost(moved);
    // Released before the destination is charged, so a move within one family never runs out of budget.
    source.release(cost);
    charge(cost);
    source.elements.pop_back();
    elements.push_back(std::move(moved));
}

// The combined size is read and written only at the root, whichever stack of the chain is asked.
uint32_t OpStack::getCombinedStackSize() const { return root()->combinedStackSize; }

void OpStack::setCombinedStackSize(uint32_t n) { root()->combinedStackSize = n; }

void OpStack::increaseCombinedStackSize(uint64_t n) { charge(n); }

void OpStack::decreaseCombinedStackSize(uint64_t n) { release(n); }

// A stack that is not a root never throws here; charge calls this only on the root.
void OpStack::checkStackLimit(uint64_t n) const {
    if (parent != nullptr) return;
    // 64-bit sum: a counter near the 32-bit limit plus a large cost must not wrap past the test.
    if (static_cast<uint64_t>(maxStackSize) < static_cast<uint64_t>(combinedStackSize) + n) {
        throw stack_overflow_error("Stack operation would exceed maximum stack size");
    }
}

// Appends this stack's address, then each element from the top as its index, quoted name and
// quoted type; element data is not shown.
void OpStack::stackStatus(std::string& out) const {
    std::ostringstream text;
    text << static_cast<const void*>(this) << " | ";
    for (size_t i = 0; i < elements.size(); ++i) {
        const StackElement& element = elements[elements.size() - 1 - i];
        text << i << ": \"" << element.getName() << "\"-\"" << element.getType() << "\" | ";
    }
    out += text.str();
}

}  // namespace kav
