/*
 * Holds the shared text helpers: JSON quoting, ASCII lower-casing, blank trimming, reading a
 * number from the start of a text, and splitting a fixed-array type text. The integer readers
 * leave the work to the C library's strtoull and strtoll and turn their errno and end-pointer
 * signals into an empty optional. readDecimalPrefix runs its own digit loop so that the sign stays
 * apart from the magnitude. parseFixedArrayType catches std::stoull's exceptions and returns
 * nothing instead.
 */
#include "support/qel_strings.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <limits>

#include <nlohmann/json.hpp>

namespace qel::strings {

void appendJsonText(std::string& out, const std::string& text) {
    // Bytes 0x20 to 0x7F other than the quote and the backslash need no escape, so such a text can
    // be wrapped in quotes without building a JSON value.
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x20 && byte < 0x80 && c != '"' && c != '\\';
    });
    if (plain) {
        out += '"';
        out += text;
        out += '"';
    } else {
        // No indent and no ASCII escaping, so UTF-8 passes through unchanged; the strict handler
        // throws on bytes that are not valid UTF-8.
        out += nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    }
}

void toLowerInPlace(std::string& text) {
    std::string copy = text;
    for (char& c : copy) {
        // Only the ASCII capitals change, whatever the locale; "ÄB" becomes "Äb".
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    text = std::move(copy);
}

std::string toLower(std::string text) {
    toLowerInPlace(text);
    return text;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string trimBlanks(const std::string& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isBlank(text[begin])) ++begin;
    while (end > begin && isBlank(text[end - 1])) --end;
    // On an all-blank text `begin` reaches `end`, so this returns an empty text.
    return text.substr(begin, end - begin);
}

std::optional<uint64_t> readUnsigned(const std::string& text, int base, size_t* used) {
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtoull sets errno only on failure, so an ERANGE left over from an earlier call would
    // otherwise reject a good number.
    errno = 0;
    const unsigned long long value = std::strtoull(begin, &end, base);
    // No digit read ("x12") leaves `end` at `begin`; "18446744073709551616" in base 10 sets
    // ERANGE.
    if (end == begin || errno == ERANGE) return std::nullopt;
    if (used) *used = static_cast<size_t>(end - begin);
    return static_cast<uint64_t>(value);
}

std::optional<int64_t> readSigned(const std::string& text, int base, size_t* used) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(begin, &end, base);
    if (end == begin || errno == ERANGE) return std::nullopt;
    if (used) *used = static_cast<size_t>(end - begin);
    return static_cast<int64_t>(value);
}

std::optional<DecimalPrefix> readDecimalPrefix(const std::string& text) {
    size_t at = 0;
    while (at < text.size() && isBlank(text[at])) ++at;
    DecimalPrefix read;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        read.negative = text[at] == '-';
        ++at;
    }
    const size_t first = at;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        const uint64_t digit = static_cast<uint64_t>(text[at] - '0');
        // This is tested before multiplying, so the sum cannot wrap. With magnitude
        // 1844674407370955161, digit 5 passes (the limit is 1844674407370955161) and gives 2^64 -
        // 1, while digit 6 fails (the limit is 1844674407370955160).
        if (read.magnitude > (std::numeric_limits<uint64_t>::max() - digit) / 10) return std::nullopt;
        read.magnitude = read.magnitude * 10 + digit;
    }
    // A sign with no digit after it ("-x") gives nothing, while "-0" gives negative with magnitude
    // 0.
    if (at == first) return std::nullopt;
    return read;
}

}  // namespace qel::strings

namespace qel::type_name {

std::optional<std::pair<std::string, uint32_t>> parseFixedArrayType(const std::string& type) {
    const size_t open = type.find('[');
    // `open == 0` refuses "[3]", which has no base type.
    if (type.empty() || open == std::string::npos || open == 0) return std::nullopt;
    const size_t close = type.find(']', open + 1);
    // The first ']' must be the last character, so "int[2][3]" (first ']' at 5) and "int[2]x" are
    // refused.
    if (close == std::string::npos || close != type.size() - 1) return std::nullopt;
    const std::string digits = type.substr(open + 1, close - open - 1);
    if (digits.empty()) return std::nullopt;

    unsigned long long count = 0;
    size_t used = 0;
    try {
        // stoull throws invalid_argument for "abc" and out_of_range past 64 bits. "3x" reads 3
        // with `used` 1, which the check below refuses.
        count = std::stoull(digits, &used, 10);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // "-1" reads as 2^64 - 1, so a negative count fails the range test as well.
    if (used != digits.size() || count > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    return std::make_pair(type.substr(0, open), static_cast<uint32_t>(count));
}

}  // namespace qel::type_name
