/*
 * Turns hex text into assembly-style text: the hex digits are packed into bytes, and the bytes are
 * cut into instructions that are written out by opcode name or as the hex of their pushed data.
 * Angle-bracket placeholders, whether found in the text or given by the caller with their
 * positions, are copied through unchanged, and the hex runs between them are decoded one at a
 * time. Malformed bytes end the output with "[error]" rather than throwing.
 */
#include "bytecode/script/script_decoder.h"

#include <algorithm>
#include <limits>

#include "bytecode/script/bytecode_helper_fun.h"
#include "diagnostics/logger.h"

namespace kav::script_decoder {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// A placeholder found in the text; positions are kept at full width so no text length can wrap them.
struct Span {
    size_t position;
    std::string_view text;
};

// Leftmost non-overlapping matches of "<[^>]+>": a "<", at least one character other than ">",
// then the first ">" after it. One pass with the next ">" remembered, so the scan stays linear.
std::vector<Span> findPlaceholders(std::string_view text) {
    std::vector<Span> found;
    size_t nextClose = text.find('>');
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '<') continue;
        if (nextClose != std::string_view::npos && nextClose <= i) nextClose = text.find('>', i + 1);
        if (nextClose == std::string_view::npos) break;  // no later ">": no later match either
        if (nextClose == i + 1) continue;                // "<>" is no placeholder
        found.push_back({i, text.substr(i, nextClose - i + 1)});
        i = nextClose;
    }
    return found;
}

bool hasHexDigit(std::string_view run) {
    return std::any_of(run.begin(), run.end(), [](char c) { return hexDigitValue(c) >= 0; });
}

// Decodes the runs between the placeholders separately and joins everything with single blanks.
std::string decodeAround(std::string_view text, const std::vector<Span>& placeholders) {
    std::string out;
    auto append = [&out](std::string_view token) {
        if (token.empty()) return;
        if (!out.empty()) out += ' ';
        out += token;
    };
    auto decodeRun = [&](size_t begin, size_t end) {
        if (begin >= end) return;
        const std::string_view run = text.substr(begin, end - begin);
        // A run with no hex digit, such as the blank between two placeholders, adds no token, so
        // no doubled blanks appear.
        if (hasHexDigit(run)) append(bytes_to_asm(hex_to_bytes(run)));
    };

    size_t cursor = 0;
    for (const auto& placeholder : placeholders) {
        // Caller positions may lie past the text, behind the cursor or overlap a previous
        // placeholder. Clamping keeps every substr in range and never moves the cursor backwards.
        // A placeholder that is out of order is then emitted at the cursor.
        const size_t start = std::max(cursor, std::min(placeholder.position, text.size()));
        decodeRun(cursor, start);
        append(placeholder.text);
        cursor = std::min(text.size(), start + placeholder.text.size());
    }
    decodeRun(cursor, text.size());
    return out;
}

}  // namespace

std::string hex_to_asm(const std::string& text) {
    const std::vector<Span> placeholders = findPlaceholders(text);
    // With no placeholders, the whole text is one run and is returned exactly as bytes_to_asm
    // writes it.
    if (placeholders.empty()) return bytes_to_asm(hex_to_bytes(text));
    return decodeAround(text, placeholders);
}

std::string process_hex_with_placeholders(const std::string& text, const Placeholders& placeholders) {
    std::vector<Span> spans;
    spans.reserve(placeholders.size());
    for (const auto& [position, placeholder] : placeholders) spans.push_back({position, placeholder});
    return decodeAround(text, spans);
}

std::vector<uint8_t> hex_to_bytes(std::string_view text) {
    std::vector<uint8_t> nibbles;
    for (char c : text) {
        const int v = hexDigitValue(c);
        // Any character that is not a hex digit, such as a blank or punctuation, is skipped.
        if (v >= 0) nibbles.push_back(static_cast<uint8_t>(v));
    }
    if (nibbles.size() % 2 != 0) {
        LOG_ERROR("The length is not an even number, data may be missing!");
        // An odd digit count gets a leading zero nibble, so "abc" becomes the bytes 0x0a 0xbc.
        nibbles.insert(nibbles.begin(), uint8_t{0});
    }
    std::vector<uint8_t> bytes(nibbles.size() / 2);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(nibbles[2 * i] << 4 | nibbles[2 * i + 1]);
    return bytes;
}

std::string bytes_to_asm(const std::vector<uint8_t>& bytes) {
    std::string out;
    size_t position = 0;
    while (position < bytes.size()) {
        // A run longer than 4 GiB is decoded in views of at most that size; no push can span more.
        const auto available =
            static_cast<uint32_t>(std::min<size_t>(bytes.size() - position, std::numeric_limits<uint32_t>::max()));
        const DecodedInstruction instruction = decode_instruction(bytes.data() + position, available);
        // A truncated or overlong push stops decoding. Text decoded so far is kept, and "[error]"
        // follows it.
        if (!instruction.valid) {
            out += "[error]";
            break;
        }
        const auto value = static_cast<uint16_t>(instruction.opcode);
        // Bytes 0x01 to 0x4e push data and print as hex. Every other opcode, 0x00 included, prints
        // as its name. A push that carries no bytes prints the same name as 0x00.
        if (value == 0x00 || value > 0x4e) {
            out += opcode_to_name(instruction.opcode);
        } else if (instruction.data.empty()) {
            out += opcode_to_name(BytOpcode::OP_0);
        } else {
            out += data_to_hex(instruction.data.data(), static_cast<uint32_t>(instruction.data.size()));
        }
        position += instruction.size;
        if (position < bytes.size()) out += ' ';
    }
    return out;
}

DecodedInstruction decode_instruction(const uint8_t* bytes, uint32_t available) {
    DecodedInstruction result;
    // The default result has valid unset, so each early return reports an invalid instruction.
    if (available == 0) return result;
    const uint8_t first = bytes[0];
    if (first == 0x00 || first > 0x4e) {
        result.valid = true;
        result.opcode = static_cast<BytOpcode>(first);
        result.size = 1;
        return result;
    }

    uint64_t header = 0;  // opcode plus length field
    uint64_t length = 0;
    // Bytes up to 0x4b are the length itself. Bytes 0x4c, 0x4d and 0x4e read a length field of
    // one, two or four bytes after the opcode. Each of those checks first that the field is
    // present. Example: 0x4c 0x03 needs 2 + 3 = 5 available bytes.
    if (first <= 0x4b) {
        header = 1;
        length = first;
    } else if (first == 0x4c) {
        if (available < 2) return result;
        header = 2;
        length = bytes[1];
    } else if (first == 0x4d) {
        if (available < 3) return result;
        header = 3;
        length = read_le16(bytes + 1);
    } else {
        if (available < 5) return result;
        header = 5;
        length = read_le32(bytes + 1);
    }
    // 64-bit sum: a declared length near 2^32 cannot wrap past the test.
    if (header + length > available) return result;

    result.valid = true;
    result.opcode = static_cast<BytOpcode>(first);
    result.data.assign(bytes + header, bytes + header + length);
    result.size = static_cast<uint32_t>(header + length);
    return result;
}

std::string opcode_to_name(BytOpcode op) {
    const auto found = OpcodeMapper::g_opcodeToString.find(op);
    if (found != OpcodeMapper::g_opcodeToString.end()) return found->second;
    // An opcode missing from the name map is written in lowercase hex without leading zeros, so
    // 0xba gives "OP_UNKNOWN(0xba)".
    unsigned value = static_cast<uint16_t>(op);
    std::string digits;
    do {
        digits.insert(digits.begin(), kHexDigits[value & 0xf]);
        value >>= 4;
    } while (value != 0);
    return "OP_UNKNOWN(0x" + digits + ")";
}

std::string data_to_hex(const uint8_t* bytes, uint32_t count) {
    std::string out;
    // count is widened before doubling, so the reserve cannot wrap in 32-bit arithmetic.
    out.reserve(2 * static_cast<size_t>(count));
    for (uint32_t i = 0; i < count; ++i) out += byteToHex(bytes[i]);
    return out;
}

std::string insert_placeholders_to_asm(const std::string& text, const Placeholders& placeholders) {
    std::string out = text;
    // Placeholder positions are ignored here. Each text is appended at the end, separated by a
    // blank.
    for (const auto& entry : placeholders) {
        if (!out.empty()) out += ' ';
        out += entry.second;
    }
    return out;
}

// Little-endian: bytes[0] is the low byte. The caller must have checked that enough bytes are
// available.
uint16_t read_le16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

uint32_t read_le32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

}  // namespace kav::script_decoder
