#pragma once
// Small text helpers shared by the console's source files.

#include <cstdint>
#include <string>

#include "support/qel_strings.h"

namespace qel_debug {
namespace consoletext {

// Blanks before the text up to the width (widths count bytes).
inline std::string padLeft(const std::string& text, size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

inline std::string padRight(const std::string& text, size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// The number spelled by the leading decimal digits of a typed word ("12abc" is 12); false when the
// word does not begin with a digit or the number does not fit in 32 bits.
inline bool leadingNumber(const std::string& word, uint32_t& out) {
    // A leading digit keeps blanks and signs out of the conversion.
    if (word.empty() || word[0] < '0' || word[0] > '9') return false;
    const auto value = qel::strings::readUnsigned(word, 10);
    if (!value || *value > UINT32_MAX) return false;
    out = static_cast<uint32_t>(*value);
    return true;
}

}  // namespace consoletext
}  // namespace qel_debug
