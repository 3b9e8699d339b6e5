#pragma once
// Small text utilities shared across the compiler.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace qel::strings {

// True when the text opens with the prefix (an empty prefix opens every text).
inline bool startsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// Lower-cases the 26 ASCII capitals; every other byte is left as it is.
void toLowerInPlace(std::string& text);
std::string toLower(std::string text);

// Space, tab, line feed, vertical tab, form feed or carriage return.
bool isBlank(char c);
// The text without the blanks at either end.
std::string trimBlanks(const std::string& text);

// The number at the start of the text as the C library's strtoull reads it in the base: leading
// blanks and one sign pass (a minus wraps around), "0x" may open a base-16 number, and reading
// stops at the first character outside the number. Nothing when no digit was read or the value
// leaves 64 bits; otherwise `used`, when given, gets the count of characters read.
std::optional<uint64_t> readUnsigned(const std::string& text, int base, size_t* used = nullptr);
// The same for a signed number, as strtoll reads it.
std::optional<int64_t> readSigned(const std::string& text, int base, size_t* used = nullptr);
// A decimal number at the start of a text with its sign kept apart (so "-0" is told from "0"):
// leading blanks, one optional sign, then the digits up to the first other character. Nothing when
// no digit follows or the digits pass 2^64 - 1.
struct DecimalPrefix {
    bool negative = false;
    uint64_t magnitude = 0;
};
std::optional<DecimalPrefix> readDecimalPrefix(const std::string& text);

// Appends a text as a JSON dump writes it (quoted, escaped, UTF-8 not re-encoded): one with nothing to
// escape is copied as it is, any other escaped by the JSON library, which throws for a text that is not
// UTF-8 as a dump does.
void appendJsonText(std::string& out, const std::string& text);

}  // namespace qel::strings

namespace qel::type_name {

// Base type and element count of a fixed-array type text "T[N]", or nothing. The count is read as
// std::stoull reads it (leading blanks and a sign pass) and must use the whole text between the
// brackets and stay below 2^32; nested or trailing brackets ("int[2][3]", "int[2]x") are refused.
std::optional<std::pair<std::string, uint32_t>> parseFixedArrayType(const std::string& type);

}  // namespace qel::type_name
