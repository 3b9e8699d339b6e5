// The C-library number readers behind the debugger's typed numbers: what counts as read, where
// reading stops, and what fails.

#include "support/qel_strings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

using qel::strings::readSigned;
using qel::strings::readUnsigned;

// used is set to 99 before each call, so the 99 in failing cases shows that a failed read leaves
// it untouched. A successful read sets it to the count of characters taken, leading blanks and
// sign included. "0x1f" in base 10 reads only the 0, and the embedded NUL ends the read after one
// character.
TEST(QelStrings, ReadUnsignedStopsAtTheFirstCharacterOutsideTheNumber) {
    struct Case {
        std::string text;
        int base;
        std::optional<uint64_t> value;
        size_t used;
    };
    const Case cases[] = {
        {"12abc", 10, 12, 2},
        {" \t7", 10, 7, 3},
        {"+5", 10, 5, 2},
        {"-1", 10, UINT64_MAX, 2},  // a minus wraps around
        {"0x1fz", 16, 31, 4},
        {"0x1f", 10, 0, 1},
        {"18446744073709551615", 10, UINT64_MAX, 20},
        {std::string("5\0" "7", 3), 10, 5, 1},
        {"", 10, std::nullopt, 99},
        {"x1", 10, std::nullopt, 99},
        {" -", 10, std::nullopt, 99},
        {"18446744073709551616", 10, std::nullopt, 99},
    };
    for (const Case& c : cases) {
        size_t used = 99;
        EXPECT_EQ(readUnsigned(c.text, c.base, &used), c.value) << c.text;
        EXPECT_EQ(used, c.used) << c.text;
    }
    // Without the third argument the call still returns the value.
    EXPECT_EQ(readUnsigned("42", 10), 42u);
}

// Both ends of int64_t are read exactly, and one beyond either end gives nullopt rather than a
// clamped value. A minus before a 0x prefix is accepted in base 16, and the count includes the
// sign.
TEST(QelStrings, ReadSignedKeepsTheSignAndRefusesWhatLeaves64Bits) {
    struct Case {
        std::string text;
        int base;
        std::optional<int64_t> value;
        size_t used;
    };
    const Case cases[] = {
        {"-42 apples", 10, -42, 3},
        {"0x10", 16, 16, 4},
        {"-0x10", 16, -16, 5},
        {"-9223372036854775808", 10, INT64_MIN, 20},
        {"9223372036854775807", 10, INT64_MAX, 19},
        {"9223372036854775808", 10, std::nullopt, 99},
        {"-9223372036854775809", 10, std::nullopt, 99},
        {"true", 10, std::nullopt, 99},
        {"", 16, std::nullopt, 99},
    };
    for (const Case& c : cases) {
        size_t used = 99;
        EXPECT_EQ(readSigned(c.text, c.base, &used), c.value) << c.text;
        EXPECT_EQ(used, c.used) << c.text;
    }
}

// The comparison is exact, byte for byte: case matters, an empty prefix matches everything, a text
// shorter than the prefix never matches, and an embedded NUL is compared like any other byte.
TEST(QelStrings, StartsWithComparesWholeBytesOfThePrefixOnly) {
    struct Case {
        std::string text;
        std::string prefix;
        bool expected;
    };
    const Case cases[] = {
        {"self.x", "self.", true},  {"self.", "self.", true},   {"self", "self.", false},
        {"hex20", "hex", true},     {"Hex", "hex", false},      {"", "", true},
        {"abc", "", true},          {"", "a", false},           {std::string("a\0b", 3), std::string("a\0", 2), true},
    };
    for (const Case& c : cases) EXPECT_EQ(qel::strings::startsWith(c.text, c.prefix), c.expected) << c.text;
}
