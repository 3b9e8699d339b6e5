#pragma once
// Script text utilities: opcodes, bytes and numbers to script hex and back, and address decoding.
// Produced hex is lowercase; a leading "0x" is dropped by the instruction buffer when emitted.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "bytecode/script/bytecode_opcodes.h"
#include "bytecode/script/sha256.h"
#include "diagnostics/logger.h"

namespace kav {

// Lowercase hex of the opcode's value, at least two digits, no prefix.
std::string opcodeToHex(BytOpcode op);

std::string byteToHex(uint8_t byte);

// True when the text begins with "0x" or "0X".
bool hasHexPrefix(const std::string& text);

// The value of a hexadecimal digit of either case; -1 for any other character.
int hexDigitValue(char c);

// The text without a leading "0x"/"0X" when the rest is all hex digits (case kept, odd length
// allowed); otherwise the empty text.
std::string hexData(const std::string& text);

// True for a placeholder "<...>" of at least 3 characters, or "0x" followed by hex digits.
bool isScript(const std::string& text);

// The script text of an instruction list: its texts in order, leaving out empty ones and those
// beginning with "#"; placeholders stay in it.
std::string scriptText(const std::vector<std::string>& instructions);

// The byte length a member placeholder name already carries at its end: the name is a member path
// of `lengths` followed by that member's length in decimal digits, leading zeros allowed
// ("self.key20" or "self.key020" for a 20-byte self.key). Nothing for any other name.
std::optional<unsigned> carriedMemberLength(const std::string& name,
                                            const std::unordered_map<std::string, unsigned>& lengths);

// Push opcode plus length field for `length` data bytes: direct, PUSHDATA1, PUSHDATA2 or PUSHDATA4.
std::string encodePushDataPrefix(uint32_t length);
std::string encodePushData(const std::vector<uint8_t>& bytes);

// Shortest push of the number, always with a "0x" prefix: OP_0, OP_1NEGATE, OP_1..OP_16 or a
// push of its script-number bytes.
std::string numberToScriptHex(int64_t number);

// Reads a number back from a push (or from raw script-number bytes). Anything unreadable gives 0,
// including data longer than 8 bytes, which no 64-bit value can hold in general.
int64_t scriptHexToNumber(const std::string& text);

// Script that brings the element at `depth` to the top, and script that removes it.
std::string rollToTopHex(int64_t depth);
std::string rollDropHex(int64_t depth);

// Base58 with the alphabet of addresses. Leading "1"s become zero bytes; empty input or any
// character outside the alphabet gives the empty vector.
std::vector<uint8_t> base58Decode(const std::string& text);

// The 20-byte public-key hash of a pay-to-public-key-hash address as 40 lowercase hex digits, or
// the empty text (after one ERROR log line) when the address is rejected. The Base58Check
// checksum is verified, so a mistyped address never compiles into a lock that no key opens.
// Kept inline here so its log lines point at this header.
inline std::string decodeP2PKHAddress(const std::string& address) {
    // 25 bytes never take more than 35 characters; longer texts are refused before the
    // quadratic Base58 arithmetic sees them.
    constexpr size_t kLongestAddress = 64;
    const std::vector<uint8_t> bytes =
        address.size() > kLongestAddress ? std::vector<uint8_t>() : base58Decode(address);
    if (bytes.size() != 25) {
        LOG_ERROR("Invalid address length after Base58 decode");
        return "";
    }
    if (bytes[0] != 0x00) {
        LOG_ERROR("Invalid version byte for P2PKH address");
        return "";
    }
    const Sha256::Digest check = sha256(sha256(bytes.data(), 21).data(), 32);
    if (!std::equal(check.begin(), check.begin() + 4, bytes.begin() + 21)) {
        LOG_ERROR("Invalid checksum for P2PKH address");
        return "";
    }
    std::string hash;
    hash.reserve(40);
    for (size_t i = 1; i <= 20; ++i) hash += byteToHex(bytes[i]);
    return hash;
}

}  // namespace kav
