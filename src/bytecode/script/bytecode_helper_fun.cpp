/*
 * Converts between opcodes, bytes, numbers and the lowercase hex script text that the instruction
 * buffer works with, and decodes Base58 addresses. Push encoding picks the shortest form for a
 * length, and numberToScriptHex prefers the one-byte small-number opcodes. scriptHexToNumber reads
 * any of these forms back by parsing the push header and then decoding the body as a little-endian
 * sign-magnitude number. Hex reading goes through hexDigitValue and hexData, which accept either
 * case and an optional "0x" prefix.
 */
#include "bytecode/script/bytecode_helper_fun.h"

#include <stdexcept>

#include "bytecode/script/op_stack.h"

namespace kav {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

bool isHexDigit(char c) { return hexDigitValue(c) >= 0; }

// Little-endian script number of at most 8 bytes; longer data is unreadable and gives 0.
int64_t readScriptNumber(const std::vector<uint8_t>& bytes, size_t begin, size_t length) {
    if (length == 0 || length > 8) return 0;
    uint64_t magnitude = 0;
    for (size_t i = 0; i < length; ++i) magnitude |= static_cast<uint64_t>(bytes[begin + i]) << (8 * i);
    // The sign is the top bit of the last byte: {0x2c, 0x81} gives magnitude 0x812c and sign bit
    // 0x8000, so the result is -0x012c = -300; a lone 0x81 gives -1.
    const uint64_t signBit = uint64_t{0x80} << (8 * (length - 1));
    if (magnitude & signBit) return -static_cast<int64_t>(magnitude & ~signBit);
    return static_cast<int64_t>(magnitude);
}

// Reads the push body of `length` bytes that starts at `begin`, when it is all present.
int64_t readPushBody(const std::vector<uint8_t>& bytes, size_t begin, uint64_t length) {
    // The bound is written as a subtraction so that begin + length cannot overflow; a body that is
    // cut short reads as 0.
    if (length == 0 || begin > bytes.size() || bytes.size() - begin < length) return 0;
    return readScriptNumber(bytes, begin, static_cast<size_t>(length));
}

}  // namespace

std::string opcodeToHex(BytOpcode op) {
    unsigned value = static_cast<uint16_t>(op);
    std::string digits;
    do {
        digits.insert(digits.begin(), kHexDigits[value & 0xf]);
        value >>= 4;
    } while (value != 0);
    // OP_DROP gives "75"; OP_0 produces a single "0", which is padded here to "00".
    if (digits.size() < 2) digits.insert(digits.begin(), '0');
    return digits;
}

bool hasHexPrefix(const std::string& text) {
    return text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

std::string byteToHex(uint8_t byte) { return {kHexDigits[byte >> 4], kHexDigits[byte & 0xf]}; }

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string hexData(const std::string& text) {
    const size_t start = hasHexPrefix(text) ? 2 : 0;
    // A bare "0x" has no digits and yields the empty text, the same as non-hex input.
    if (start == text.size()) return "";
    for (size_t i = start; i < text.size(); ++i) {
        if (!isHexDigit(text[i])) return "";
    }
    return text.substr(start);
}

bool isScript(const std::string& text) {
    if (text.size() < 2) return false;
    if (text.size() >= 3 && text.front() == '<' && text.back() == '>') return true;
    return hasHexPrefix(text) && text.size() > 2 && !hexData(text).empty();
}

std::string scriptText(const std::vector<std::string>& instructions) {
    size_t size = 0;
    for (const auto& text : instructions) size += text.size();
    std::string script;
    script.reserve(size);
    for (const auto& text : instructions) {
        if (!text.empty() && text[0] != '#') script += text;
    }
    return script;
}

std::optional<unsigned> carriedMemberLength(const std::string& name,
                                            const std::unordered_map<std::string, unsigned>& lengths) {
    size_t split = name.size();
    while (split > 0 && name[split - 1] >= '0' && name[split - 1] <= '9') --split;
    // A name that does not end in a digit carries no length.
    if (split == name.size()) return std::nullopt;
    // Example: "self.key020" with self.key at 20 splits off "020", finds "self.key", and its
    // significant digits "20" match to_string(20), giving 20; "self.key21" gives nothing.
    const auto member = lengths.find(name.substr(0, split));
    if (member == lengths.end()) return std::nullopt;
    // Compared as text, so digits of any length never overflow.
    const size_t significant = name.find_first_not_of('0', split);
    // All-zero digits such as those in "self.key000" count as "0".
    const std::string digits = significant == std::string::npos ? "0" : name.substr(significant);
    if (digits != std::to_string(member->second)) return std::nullopt;
    return member->second;
}

std::string encodePushDataPrefix(uint32_t length) {
    // Examples: 75 gives "4b"; 76 gives "4c4c"; 300 gives "4d2c01", with the length little-endian.
    if (length <= 0x4b) return byteToHex(static_cast<uint8_t>(length));
    if (length <= 0xff) return "4c" + byteToHex(static_cast<uint8_t>(length));
    if (length <= 0xffff) {
        return "4d" + byteToHex(static_cast<uint8_t>(length)) + byteToHex(static_cast<uint8_t>(length >> 8));
    }
    return "4e" + byteToHex(static_cast<uint8_t>(length)) + byteToHex(static_cast<uint8_t>(length >> 8)) +
           byteToHex(static_cast<uint8_t>(length >> 16)) + byteToHex(static_cast<uint8_t>(length >> 24));
}

std::string encodePushData(const std::vector<uint8_t>& bytes) {
    // No push can carry more than a 32-bit length; truncating it would describe other data.
    if (bytes.size() > 0xffffffffu) throw std::out_of_range("push data longer than 4294967295 bytes");
    std::string out = encodePushDataPrefix(static_cast<uint32_t>(bytes.size()));
    out.reserve(out.size() + 2 * bytes.size());
    for (uint8_t b : bytes) out += byteToHex(b);
    return out;
}

std::string numberToScriptHex(int64_t number) {
    // Zero, -1 and 1..16 have one-byte opcodes, so 16 gives "0x60"; any other number, such as 17,
    // becomes a push of its serialized bytes.
    if (number == 0) return "0x00";
    if (number == -1) return "0x4f";
    if (number >= 1 && number <= 16) return "0x" + byteToHex(static_cast<uint8_t>(0x50 + number));
    return "0x" + encodePushData(CScriptNum::Serialize(number));
}

int64_t scriptHexToNumber(const std::string& text) {
    if (text.empty()) return 0;
    const std::string digits = hexData(text);
    if (digits.size() < 2) return 0;
    std::vector<uint8_t> bytes(digits.size() / 2);
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>(hexDigitValue(digits[2 * i]) << 4 | hexDigitValue(digits[2 * i + 1]));
    }

    const uint8_t first = bytes[0];
    // For a lone byte, 0x51..0x60 are OP_1..OP_16; 0x50 and bytes above 0x60 are read as raw
    // one-byte numbers, so 0x81 gives -1.
    if (bytes.size() == 1) {
        if (first <= 0x4e) return 0;  // OP_0, or a push opcode with nothing to push
        if (first == 0x4f) return -1;
        if (first >= 0x51 && first <= 0x60) return first - 0x50;
        return readScriptNumber(bytes, 0, 1);
    }

    // Example: "0x022c01" is a direct push of 2 bytes, read as 0x012c = 300.
    if (first >= 0x01 && first <= 0x4b) return readPushBody(bytes, 1, first);
    if (first == 0x4c) return readPushBody(bytes, 2, bytes[1]);
    if (first == 0x4d) {
        if (bytes.size() < 3) return 0;
        return readPushBody(bytes, 3, static_cast<uint64_t>(bytes[1]) | static_cast<uint64_t>(bytes[2]) << 8);
    }
    if (first == 0x4e) {
        if (bytes.size() < 5) return 0;
        const uint64_t length = static_cast<uint64_t>(bytes[1]) | static_cast<uint64_t>(bytes[2]) << 8 |
                                static_cast<uint64_t>(bytes[3]) << 16 | static_cast<uint64_t>(bytes[4]) << 24;
        return readPushBody(bytes, 5, length);
    }
    // Any other first byte means the whole text is raw number bytes: "0x0001" gives 256.
    return readScriptNumber(bytes, 0, bytes.size());
}

std::string rollToTopHex(int64_t depth) {
    if (depth == 0) return "";
    // Depths 1 and 2 have one-byte equivalents, OP_SWAP and OP_ROT; deeper elements need the depth
    // pushed before OP_ROLL.
    if (depth == 1) return "7c";
    if (depth == 2) return "7b";
    return numberToScriptHex(depth) + "7a";
}

std::string rollDropHex(int64_t depth) {
    // Removal uses OP_DROP for the top and OP_NIP for the next element; depth 2 uses OP_ROT then
    // OP_DROP, and deeper elements use OP_ROLL then OP_DROP.
    if (depth == 0) return "75";
    if (depth == 1) return "77";
    if (depth == 2) return "7b75";
    return numberToScriptHex(depth) + "7a75";
}

std::vector<uint8_t> base58Decode(const std::string& text) {
    static const std::string alphabet = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
    if (text.empty()) return {};

    // Each leading "1" stands for one zero byte and is kept out of the numeric value.
    size_t leadingZeros = 0;
    while (leadingZeros < text.size() && text[leadingZeros] == '1') ++leadingZeros;

    // Big number, least significant byte first.
    std::vector<uint8_t> number;
    for (size_t i = leadingZeros; i < text.size(); ++i) {
        const size_t digit = alphabet.find(text[i]);
        if (digit == std::string::npos) return {};
        // The loop multiplies the number by 58 and adds the digit byte by byte; carry stays far
        // below 2^32, since 255 * 58 plus a small carry is tiny.
        uint32_t carry = static_cast<uint32_t>(digit);
        for (auto& byte : number) {
            carry += static_cast<uint32_t>(byte) * 58;
            byte = static_cast<uint8_t>(carry & 0xff);
            carry >>= 8;
        }
        while (carry > 0) {
            number.push_back(static_cast<uint8_t>(carry & 0xff));
            carry >>= 8;
        }
    }

    std::vector<uint8_t> out(leadingZeros, 0x00);
    // The number was built least significant byte first, so it is appended in reverse after the
    // zero bytes.
    out.insert(out.end(), number.rbegin(), number.rend());
    return out;
}

}  // namespace kav
