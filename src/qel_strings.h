#pragma once
// Small text utilities shared across the compiler.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace qel::strings {

// Lower-cases the 26 ASCII capitals; every other byte is left as it is.
void toLowerInPlace(std::string& text);
std::string toLower(std::string text);

// Space, tab, line feed, vertical tab, form feed or carriage return.
bool isBlank(char c);
// The text without the blanks at either end.
std::string trimBlanks(const std::string& text);

// A decimal number at the start of a text, read the way std::strtoll and std::strtoull begin:
// leading blanks, one optional sign, then the digits up to the first other character. Nothing when
// no digit follows or the digits pass 2^64 - 1.
struct DecimalPrefix {
    bool negative = false;
    uint64_t magnitude = 0;
};
std::optional<DecimalPrefix> readDecimalPrefix(const std::string& text);
// The same as a signed 64-bit value, as std::stoll gives it; nothing outside that range.
std::optional<int64_t> readSignedDecimalPrefix(const std::string& text);

}  // namespace qel::strings

namespace qel::type_name {

// Base type and element count of a fixed-array type text "T[N]", or nothing. The count is read as
// std::stoull reads it (leading blanks and a sign pass) and must use the whole text between the
// brackets and stay below 2^32; nested or trailing brackets ("int[2][3]", "int[2]x") are refused.
std::optional<std::pair<std::string, uint32_t>> parseFixedArrayType(const std::string& type);

}  // namespace qel::type_name
