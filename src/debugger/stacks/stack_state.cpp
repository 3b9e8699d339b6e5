/*
 * Keeps the simulator's stack as a vector of byte strings whose back is the top, and addresses it
 * by depth, with depth 0 the top. Numbers enter elements through the compiler's script-number
 * codec, and hex or raw text can become elements. Each operation that reaches below the stack
 * throws std::runtime_error before changing it; depth-taking ones call checkDepth before toIndex,
 * which needs an in-range depth.
 */
#include "debugger/stacks/stack_state.h"

#include <algorithm>
#include <stdexcept>

#include "bytecode/script/bytecode_helper_fun.h"
#include "bytecode/script/op_stack.h"
#include "support/qel_strings.h"

namespace qel_debug {

// The compiler's own script-number codec: the simulator reads and writes numbers exactly as the
// compiler encodes them.
std::vector<uint8_t> serializeScriptNum(int64_t value) { return kav::CScriptNum::Serialize(value); }

StackElement::StackElement(const std::vector<uint8_t>& data) : bytes(data) {}

StackElement::StackElement(std::vector<uint8_t>&& data) : bytes(std::move(data)) {}

// Encodes with the same codec that toInt decodes with.
StackElement::StackElement(int64_t value) : bytes(serializeScriptNum(value)) {}

std::optional<int64_t> StackElement::toInt() const {
    // Elements longer than 8 bytes are not read as numbers.
    if (bytes.size() > 8) return std::nullopt;
    return kav::CScriptNum(bytes, false).value;
}

std::string StackElement::toHexString(bool withPrefix) const {
    std::string out = withPrefix ? "0x" : "";
    out.reserve(out.size() + 2 * bytes.size());
    for (uint8_t b : bytes) out += kav::byteToHex(b);
    return out;
}

std::string StackElement::toString() const { return toHexString(true); }

namespace {

// A character that is no hexadecimal digit reads as zero.
uint8_t hexValue(char c) { return static_cast<uint8_t>(std::max(0, kav::hexDigitValue(c))); }

}  // namespace

StackElement StackElement::fromHexLiteral(const std::string& text) {
    size_t from = 0;
    // The 0x or 0X prefix is optional, and blanks after it are dropped, so "0x1 23" yields the
    // digits 123.
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) from = 2;
    std::string digits;
    digits.reserve(text.size() - from + 1);
    for (size_t i = from; i < text.size(); ++i) {
        if (!qel::strings::isBlank(text[i])) digits += text[i];
    }
    // An odd count gets a leading zero: 123 becomes 0123, giving bytes 01 23; empty text gives an
    // empty element.
    if (digits.size() % 2 != 0) digits.insert(digits.begin(), '0');
    std::vector<uint8_t> out;
    out.reserve(digits.size() / 2);
    for (size_t i = 0; i < digits.size(); i += 2) {
        out.push_back(static_cast<uint8_t>(hexValue(digits[i]) << 4 | hexValue(digits[i + 1])));
    }
    return StackElement(std::move(out));
}

StackElement StackElement::fromBytesString(const std::string& text) {
    // Each character becomes one byte as it stands, with no hex or escape decoding.
    return StackElement(std::vector<uint8_t>(text.begin(), text.end()));
}

void StackState::push(StackElement&& element) { elements.push_back(std::move(element)); }

void StackState::push(const StackElement& element) { elements.push_back(element); }

void StackState::pushBytes(std::vector<uint8_t>&& data) { elements.emplace_back(std::move(data)); }

void StackState::pushBytes(const std::vector<uint8_t>& data) { elements.emplace_back(data); }

void StackState::pushInt(int64_t value) { elements.emplace_back(value); }

StackElement StackState::pop() {
    if (elements.empty()) throw std::runtime_error("Stack underflow: cannot pop from empty stack");
    StackElement top = std::move(elements.back());
    elements.pop_back();
    return top;
}

void StackState::drop() {
    if (elements.empty()) throw std::runtime_error("Stack underflow: cannot drop from empty stack");
    elements.pop_back();
}

void StackState::drop(uint32_t count) {
    // A count of 0 changes nothing; too large a count throws without dropping any.
    if (elements.size() < count) {
        throw std::runtime_error("Stack underflow: cannot drop " + std::to_string(count) +
                                 " elements from stack of size " + std::to_string(elements.size()));
    }
    elements.resize(elements.size() - count);
}

void StackState::swap() {
    if (elements.size() < 2) throw std::runtime_error("Stack underflow: need at least 2 elements to swap");
    std::swap(elements[elements.size() - 1], elements[elements.size() - 2]);
}

void StackState::dup() {
    if (elements.empty()) throw std::runtime_error("Stack underflow: cannot dup empty stack");
    // Copy first: push_back may reallocate under a reference to the top.
    StackElement copy = elements.back();
    elements.push_back(std::move(copy));
}

void StackState::dup(uint64_t depth) {
    checkDepth(depth, "dup");
    // Like pick, this copies the element before push_back, for the reason given in dup().
    StackElement copy = elements[toIndex(depth)];
    elements.push_back(std::move(copy));
}

void StackState::pick(uint64_t depth) {
    checkDepth(depth, "pick");
    StackElement copy = elements[toIndex(depth)];
    elements.push_back(std::move(copy));
}

void StackState::roll(uint64_t depth) {
    checkDepth(depth, "roll");
    // Moves the element at depth to the top and shifts those above it down one: A B C with C on
    // top becomes B C A after roll(2).
    const auto at = elements.begin() + static_cast<std::ptrdiff_t>(toIndex(depth));
    std::rotate(at, at + 1, elements.end());
}

void StackState::rot(uint64_t count) {
    if (elements.size() < count) {
        throw std::runtime_error("Stack underflow: cannot rotate " + std::to_string(count) +
                                 " elements in stack of size " + std::to_string(elements.size()));
    }
    // The size check comes first, so rot(1) still throws on an empty stack.
    if (count < 2) return;
    const auto first = elements.end() - static_cast<std::ptrdiff_t>(count);
    // The opposite of roll: the top moves down to depth count - 1, so A B C with C on top becomes
    // C A B after rot(3).
    std::rotate(first, elements.end() - 1, elements.end());
}

const StackElement& StackState::peek(uint64_t depth) const {
    checkDepth(depth, "peek");
    // The reference lasts only until the next push, which may reallocate the vector.
    return elements[toIndex(depth)];
}

void StackState::checkDepth(uint64_t depth, const std::string& operation) const {
    if (depth >= elements.size()) {
        throw std::runtime_error("Stack underflow in " + operation + ": depth " + std::to_string(depth) +
                                 " exceeds stack size " + std::to_string(elements.size()));
    }
}

// start counts from the bottom, not from the top, and the range is clipped: on 5 elements, start 3
// with count 10 gives elements 3 and 4, and start 5 gives none.
std::vector<StackElement> StackState::getRange(uint32_t start, uint32_t count) const {
    // 64-bit end, so start + count cannot wrap around.
    const uint64_t end = std::min<uint64_t>(uint64_t{start} + count, elements.size());
    if (start >= end) return {};
    return std::vector<StackElement>(elements.begin() + start, elements.begin() + static_cast<std::ptrdiff_t>(end));
}

size_t StackState::getTotalBytes() const {
    size_t total = 0;
    for (const auto& element : elements) total += element.bytes.size();
    return total;
}

// Depth 0 maps to size - 1; a depth not below the size would wrap, so callers check it first.
size_t StackState::toIndex(uint64_t depth) const { return static_cast<size_t>(elements.size() - 1 - depth); }

bool StackState::validate() const { return true; }

std::string StackState::dump() const {
    std::string out = "Stack (size=" + std::to_string(elements.size()) + "):\n";
    if (elements.empty()) return out + "  <empty>\n";
    for (size_t depth = 0; depth < elements.size(); ++depth) {
        std::string number = std::to_string(depth);
        // Depths are right-aligned to three columns, listed from the top down.
        if (number.size() < 3) number.insert(0, 3 - number.size(), ' ');
        out += "  [" + number + "] " + elements[toIndex(depth)].toHexString(true) + "\n";
    }
    return out;
}

}  // namespace qel_debug
