#pragma once
// Hex script to assembly text: opcode names and pushed data separated by single blanks.
// Placeholders ("<name>") may stand anywhere in the hex and are copied to their place.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bytecode/script/bytecode_opcodes.h"

namespace kav::script_decoder {

struct DecodedInstruction {
    bool valid = false;
    BytOpcode opcode = BytOpcode::OP_0;
    std::vector<uint8_t> data;
    uint32_t size = 0;  // opcode, length field and data
};

// Position of the "<" in the hex text, and the placeholder with its brackets.
using Placeholders = std::vector<std::pair<uint32_t, std::string>>;

std::string hex_to_asm(const std::string& text);
std::string process_hex_with_placeholders(const std::string& text, const Placeholders& placeholders);
// Keeps the hex digits only (lowercased); an odd count is logged and padded with a leading "0".
std::vector<uint8_t> hex_to_bytes(std::string_view text);
std::string bytes_to_asm(const std::vector<uint8_t>& bytes);
DecodedInstruction decode_instruction(const uint8_t* bytes, uint32_t available);
std::string opcode_to_name(BytOpcode op);
std::string data_to_hex(const uint8_t* bytes, uint32_t count);
std::string insert_placeholders_to_asm(const std::string& text, const Placeholders& placeholders);
uint16_t read_le16(const uint8_t* bytes);
uint32_t read_le32(const uint8_t* bytes);

}  // namespace kav::script_decoder
