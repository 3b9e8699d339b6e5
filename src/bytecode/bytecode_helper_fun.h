#pragma once
// Script text utilities: opcodes, bytes and numbers to script hex and back.
// Produced hex is lowercase; a leading "0x" is dropped by the instruction buffer when emitted.

#include <cstdint>
#include <string>
#include <vector>

#include "bytecode/bytecode_opcodes.h"

namespace kav {

// Lowercase hex of the opcode's value, at least two digits, no prefix.
std::string opcodeToHex(BytOpcode op);

std::string byteToHex(uint8_t byte);

// The text without a leading "0x"/"0X" when the rest is all hex digits (case kept, odd length
// allowed); otherwise the empty text.
std::string hexData(const std::string& text);

// True for a placeholder "<...>" of at least 3 characters, or "0x" followed by hex digits.
bool isScript(const std::string& text);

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

}  // namespace kav
