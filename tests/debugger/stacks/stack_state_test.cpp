/*
 * Tests the script-number and hex conversions of StackElement and the stack operations of
 * StackState. Numbers are little-endian bytes with the sign in the top bit of the last byte,
 * readable up to eight bytes. StackState keeps elements bottom first and addresses them by depth,
 * with 0 the top. The operations shown throw a fixed message when elements are lacking and leave
 * the stack as it was. errorOf catches errors as text, and render prints stacks bottom first, with
 * <> for an empty element.
 */
#include "debugger/stacks/stack_state.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "debugger/core/sim_script.h"
#include "support/error_of.h"

// Its own namespace: other test files compiled in the same unit mean other types by some of these names.
namespace stack_state_test {

using qel_debug::serializeScriptNum;
using qel_debug::StackElement;
using qel_debug::StackState;
using simtest::render;
using testsupport::errorOf;

namespace {

StackElement hex(const std::string& text) { return StackElement::fromHexLiteral(text); }

// A stack of single-byte elements a0, a1, ... (bottom first).
StackState stackOf(std::initializer_list<const char*> elements) {
    StackState stack;
    for (const char* e : elements) stack.push(hex(e));
    return stack;
}

}  // namespace

// Non-minimal encodings still read, so 0000 and 0080 are 0. 0081 is magnitude 0x0100 with the sign
// bit set, which is -256, while 8000 ends in 00 and is 128. Nine bytes give no value even when
// they would encode 0 or 1.
TEST(StackElement, ReadsScriptNumbersOfUpToEightBytes) {
    struct Case {
        const char* bytes;
        std::optional<int64_t> value;
    };
    const Case cases[] = {
        {"", 0},
        {"00", 0},
        {"80", 0},
        {"0080", 0},
        {"0000", 0},
        {"0100", 1},
        {"81", -1},
        {"ff", -127},
        {"0081", -256},
        {"7f", 127},
        {"8000", 128},
        {"ffffffffffffff7f", std::numeric_limits<int64_t>::max()},
        {"ffffffffffffffff", -std::numeric_limits<int64_t>::max()},
        {"0000000000000080", 0},
        {"000000000000000000", std::nullopt},
        {"010000000000000000", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(hex(c.bytes).toInt(), c.value) << c.bytes;
}

// Serialization is minimal: 0 is no bytes. 128 needs a trailing 00, because 80 alone would set the
// sign bit, while -128 appends 80 for the sign. Each encoding must read back as its value.
TEST(StackElement, SerializesScriptNumbersMinimallyAndReadsThemBack) {
    struct Case {
        int64_t value;
        const char* bytes;
    };
    const Case cases[] = {
        {0, ""},
        {1, "01"},
        {-1, "81"},
        {127, "7f"},
        {128, "8000"},
        {-128, "8080"},
        {255, "ff00"},
        {256, "0001"},
        {-255, "ff80"},
        {0x7fffffff, "ffffff7f"},
        {std::numeric_limits<int64_t>::max(), "ffffffffffffff7f"},
        {-std::numeric_limits<int64_t>::max(), "ffffffffffffffff"},
    };
    for (const auto& c : cases) {
        const StackElement element(c.value);
        EXPECT_EQ(element.toHexString(false), c.bytes) << c.value;
        EXPECT_EQ(element.toInt(), c.value) << c.value;
    }
    // The most negative value needs a ninth byte and so has no numeric value any more.
    const StackElement lowest(std::numeric_limits<int64_t>::min());
    // The magnitude 2^63 is 00…0080 in eight bytes, whose last byte already uses the sign bit, so
    // a ninth byte 80 carries the sign.
    EXPECT_EQ(lowest.toHexString(false), "000000000000008080");
    EXPECT_FALSE(lowest.toInt().has_value());
}

TEST(StackElement, HexTextInAndOut) {
    struct Case {
        const char* text;
        const char* bytes;
    };
    // A 0x or 0X prefix is skipped only at the very start and blanks of any kind are dropped. An
    // odd number of digits gains a leading 0 (abc becomes 0abc), and a character that is not a hex
    // digit reads as 0 (1g becomes 10).
    const Case cases[] = {
        {"0x1", "01"},       {"abc", "0abc"},   {"0XAB", "ab"},      {" 12 34 ", "1234"}, {"\t12\n3\r4\v\f", "1234"},
        {"zz", "00"},        {"1g", "10"},      {"", ""},            {"   ", ""},          {"0x", ""},
        {" 0x12", "0012"},  // a prefix after a blank is digits: 0, x read as 0, 1, 2
        {"0x0a0b", "0a0b"}, {"a0b", "0a0b"},
    };
    for (const auto& c : cases) EXPECT_EQ(hex(c.text).toHexString(false), c.bytes) << '"' << c.text << '"';

    EXPECT_EQ(hex("0aff").toHexString(false), "0aff");
    // toHexString(true) adds 0x even to an empty element, and toString gives the prefixed form.
    EXPECT_EQ(hex("0aff").toHexString(true), "0x0aff");
    EXPECT_EQ(StackElement().toHexString(true), "0x");
    EXPECT_EQ(StackElement().toHexString(false), "");
    EXPECT_EQ(hex("0aff").toString(), "0x0aff");
    // fromBytesString stores the characters themselves, including a NUL, as bytes.
    EXPECT_EQ(StackElement::fromBytesString("ab\n").toHexString(false), "61620a");
    EXPECT_EQ(StackElement::fromBytesString(std::string("a\0b", 3)).toHexString(false), "610062");
}

TEST(StackState, OperationsAndTheirUnderflowTexts) {
    struct Case {
        const char* what;
        StackState before;
        std::function<void(StackState&)> operation;
        std::string after;
        std::string error;
    };
    // Each operation runs on a copy of before. rot(n) moves the top down to depth n - 1 (rot 3
    // turns a b c into c a b), and rot 0 and rot 1 change nothing. roll(n) moves the element at
    // depth n to the top, and pick(n) copies it there. The 2^32 pick reports its full depth, so
    // the depth is not cut to 32 bits, which would have read depth 0.
    const std::vector<Case> cases = {
        {"pop empty", {}, [](StackState& s) { s.pop(); }, "", "Stack underflow: cannot pop from empty stack"},
        {"drop", stackOf({"0a", "0b"}), [](StackState& s) { s.drop(); }, "0a", ""},
        {"drop empty", {}, [](StackState& s) { s.drop(); }, "", "Stack underflow: cannot drop from empty stack"},
        {"drop 0", stackOf({"0a"}), [](StackState& s) { s.drop(0); }, "0a", ""},
        {"drop size", stackOf({"0a", "0b"}), [](StackState& s) { s.drop(2); }, "", ""},
        {"drop more than size", stackOf({"0a", "0b"}), [](StackState& s) { s.drop(3); }, "0a 0b",
         "Stack underflow: cannot drop 3 elements from stack of size 2"},
        {"swap", stackOf({"0a", "0b", "0c"}), [](StackState& s) { s.swap(); }, "0a 0c 0b", ""},
        {"swap one", stackOf({"0a"}), [](StackState& s) { s.swap(); }, "0a",
         "Stack underflow: need at least 2 elements to swap"},
        {"dup", stackOf({"0a", "0b"}), [](StackState& s) { s.dup(); }, "0a 0b 0b", ""},
        {"dup empty", {}, [](StackState& s) { s.dup(); }, "", "Stack underflow: cannot dup empty stack"},
        {"dup depth", stackOf({"0a", "0b"}), [](StackState& s) { s.dup(1); }, "0a 0b 0a", ""},
        {"dup depth too deep", stackOf({"0a"}), [](StackState& s) { s.dup(1); }, "0a",
         "Stack underflow in dup: depth 1 exceeds stack size 1"},
        {"pick 0", stackOf({"0a", "0b"}), [](StackState& s) { s.pick(0); }, "0a 0b 0b", ""},
        {"pick bottom", stackOf({"0a", "0b", "0c"}), [](StackState& s) { s.pick(2); }, "0a 0b 0c 0a", ""},
        {"pick size", stackOf({"0a", "0b"}), [](StackState& s) { s.pick(2); }, "0a 0b",
         "Stack underflow in pick: depth 2 exceeds stack size 2"},
        {"pick beyond 32 bits", stackOf({"0a"}), [](StackState& s) { s.pick(uint64_t{1} << 32); }, "0a",
         "Stack underflow in pick: depth 4294967296 exceeds stack size 1"},
        {"roll 0", stackOf({"0a", "0b"}), [](StackState& s) { s.roll(0); }, "0a 0b", ""},
        {"roll bottom", stackOf({"0a", "0b", "0c"}), [](StackState& s) { s.roll(2); }, "0b 0c 0a", ""},
        {"roll middle", stackOf({"0a", "0b", "0c", "0d"}), [](StackState& s) { s.roll(2); }, "0a 0c 0d 0b", ""},
        {"roll size", stackOf({"0a"}), [](StackState& s) { s.roll(1); }, "0a",
         "Stack underflow in roll: depth 1 exceeds stack size 1"},
        {"rot 3", stackOf({"0a", "0b", "0c"}), [](StackState& s) { s.rot(3); }, "0c 0a 0b", ""},
        {"rot 2 of 4", stackOf({"0a", "0b", "0c", "0d"}), [](StackState& s) { s.rot(2); }, "0a 0b 0d 0c", ""},
        {"rot 0", stackOf({"0a", "0b"}), [](StackState& s) { s.rot(0); }, "0a 0b", ""},
        {"rot 1", stackOf({"0a", "0b"}), [](StackState& s) { s.rot(1); }, "0a 0b", ""},
        {"rot 0 on empty", {}, [](StackState& s) { s.rot(0); }, "", ""},
        {"rot too many", stackOf({"0a", "0b"}), [](StackState& s) { s.rot(3); }, "0a 0b",
         "Stack underflow: cannot rotate 3 elements in stack of size 2"},
        {"peek too deep", stackOf({"0a"}), [](StackState& s) { s.peek(1); }, "0a",
         "Stack underflow in peek: depth 1 exceeds stack size 1"},
        {"peek empty", {}, [](StackState& s) { s.peek(0); }, "",
         "Stack underflow in peek: depth 0 exceeds stack size 0"},
        {"checkDepth", stackOf({"0a", "0b"}), [](StackState& s) { s.checkDepth(5, "my op"); }, "0a 0b",
         "Stack underflow in my op: depth 5 exceeds stack size 2"},
        {"push number", {}, [](StackState& s) { s.pushInt(-128); }, "8080", ""},
        {"push zero", {}, [](StackState& s) { s.pushInt(0); }, "<>", ""},
        {"push bytes", stackOf({"0a"}), [](StackState& s) { s.pushBytes(std::vector<uint8_t>{1, 2}); }, "0a 0102",
         ""},
    };
    for (const auto& c : cases) {
        StackState stack = c.before;
        const std::string error = errorOf([&] { c.operation(stack); });
        // errorOf gives <no exception> when the operation returned, so an empty expected error
        // means success.
        EXPECT_EQ(error, c.error.empty() ? "<no exception>" : c.error) << c.what;
        EXPECT_EQ(render(stack), c.after) << c.what;
    }
}

// toIndex turns a depth into an index from the bottom as size - 1 - depth, so depth 0 of three
// elements is index 2.
TEST(StackState, PopReturnsTheTopAndPeekReadsByDepth) {
    StackState stack = stackOf({"0a", "0b", "0c"});
    EXPECT_EQ(stack.peek(0).toHexString(false), "0c");
    EXPECT_EQ(stack.peek(2).toHexString(false), "0a");
    EXPECT_EQ(stack.toIndex(0), 2u);
    EXPECT_EQ(stack.toIndex(2), 0u);
    EXPECT_EQ(stack.pop().toHexString(false), "0c");
    EXPECT_EQ(render(stack), "0a 0b");
    EXPECT_TRUE(stack.validate());
}

TEST(StackState, DupOfTheTopSurvivesReallocation) {
    StackState stack;
    stack.push(hex("0102030405060708090a"));
    // Each dup copies an element of the vector it pushes into, across forty pushes; every copy
    // must still hold all ten bytes.
    for (int i = 0; i < 40; ++i) stack.dup();
    for (const auto& element : stack.elements) EXPECT_EQ(element.toHexString(false), "0102030405060708090a");
    // pick(i) stays in range because the stack already holds 41 elements, and 1 + 40 + 40 gives
    // 81.
    for (int i = 0; i < 40; ++i) stack.pick(static_cast<uint64_t>(i));
    EXPECT_EQ(stack.elements.size(), 81u);
    EXPECT_EQ(stack.elements.back().toHexString(false), "0102030405060708090a");
}

TEST(StackState, RangeAndTotalBytes) {
    const StackState stack = stackOf({"0a", "0b0b", "0c0c0c"});
    // Total bytes sum the element sizes: 1 + 2 + 3 = 6.
    EXPECT_EQ(stack.getTotalBytes(), 6u);
    auto text = [](const std::vector<StackElement>& elements) {
        StackState s;
        s.elements = elements;
        return render(s);
    };
    // getRange counts start from the bottom and clips count at the top; a start at or past the
    // size, or a zero count, gives nothing.
    EXPECT_EQ(text(stack.getRange(0, 2)), "0a 0b0b");
    EXPECT_EQ(text(stack.getRange(1, 10)), "0b0b 0c0c0c");
    EXPECT_EQ(text(stack.getRange(3, 1)), "");
    EXPECT_EQ(text(stack.getRange(1, 0)), "");
    // start + count beyond 32 bits must not wrap around to a small end.
    EXPECT_EQ(text(stack.getRange(1, std::numeric_limits<uint32_t>::max())), "0b0b 0c0c0c");
}

TEST(StackState, Dump) {
    // A dump lists the size, then the elements top first, labelled by depth in a three-wide field
    // that widens for 1000; an empty element shows as 0x.
    EXPECT_EQ(StackState().dump(), "Stack (size=0):\n  <empty>\n");
    StackState stack = stackOf({"0a", "0b0c"});
    stack.push(StackElement());
    EXPECT_EQ(stack.dump(), "Stack (size=3):\n  [  0] 0x\n  [  1] 0x0b0c\n  [  2] 0x0a\n");
    StackState big;
    for (int i = 0; i < 1001; ++i) big.pushInt(1);
    const std::string dump = big.dump();
    EXPECT_NE(dump.find("\n  [ 99] 0x01\n  [100] 0x01\n"), std::string::npos);
    EXPECT_NE(dump.find("\n  [1000] 0x01\n"), std::string::npos);
}

TEST(StackState, CopiesAreIndependent) {
    StackState original = stackOf({"0a"});
    StackState copy = original;
    copy.push(hex("0b"));
    // Changing a byte of the copy's element leaves the original as it was, so a copied stack holds
    // its own element bytes.
    copy.elements[0].bytes[0] = 0xff;
    EXPECT_EQ(render(original), "0a");
    EXPECT_EQ(render(copy), "ff 0b");
}

}  // namespace stack_state_test
