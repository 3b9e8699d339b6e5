#pragma once
// The simulator's stacks: elements are plain byte strings, read as script numbers or text on demand;
// a stack is indexed by depth from the top and checks every operation before changing anything.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qel_debug {

// Script-number encoding: little-endian magnitude, sign in the top bit of the last byte, 0 empty.
std::vector<uint8_t> serializeScriptNum(int64_t value);

class StackElement {
public:
    std::vector<uint8_t> bytes;

    StackElement() = default;
    explicit StackElement(const std::vector<uint8_t>& data);
    explicit StackElement(std::vector<uint8_t>&& data);
    explicit StackElement(int64_t value);

    // The element as a script number of at most 8 bytes; non-minimal forms are read as they stand.
    std::optional<int64_t> toInt() const;
    std::string toHexString(bool withPrefix = false) const;
    std::string toString() const;

    // Hexadecimal text to bytes; never fails (blanks are skipped, bad digits read as zero).
    static StackElement fromHexLiteral(const std::string& text);
    // The characters of the text as bytes.
    static StackElement fromBytesString(const std::string& text);
};

class StackState {
public:
    // Bottom first; the top of the stack is the last entry.
    std::vector<StackElement> elements;

    void push(StackElement&& element);
    void push(const StackElement& element);
    void pushBytes(std::vector<uint8_t>&& data);
    void pushBytes(const std::vector<uint8_t>& data);
    void pushInt(int64_t value);

    StackElement pop();
    void drop();
    void drop(uint32_t count);
    void swap();
    void dup();
    // Depths are 64-bit so that a huge operand read from the stack is refused, never truncated.
    void dup(uint64_t depth);
    void pick(uint64_t depth);
    void roll(uint64_t depth);
    // Moves the top element down to depth count-1 (the opposite direction of OP_ROT).
    void rot(uint64_t count);

    const StackElement& peek(uint64_t depth) const;
    void checkDepth(uint64_t depth, const std::string& operation) const;

    // Copies of the elements with bottom-first indices [start, start + count), clipped to the size.
    std::vector<StackElement> getRange(uint32_t start, uint32_t count) const;
    size_t getTotalBytes() const;
    size_t toIndex(uint64_t depth) const;
    bool validate() const;
    std::string dump() const;
};

}  // namespace qel_debug
