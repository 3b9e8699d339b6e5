#pragma once
// Script text utilities: opcodes, bytes and numbers to script hex and back.

#include <cstdint>
#include <string>

#include "bytecode/bytecode_opcodes.h"

namespace kav {

// Lowercase hex of the opcode's value, at least two digits, no prefix.
std::string opcodeToHex(BytOpcode op);

}  // namespace kav
