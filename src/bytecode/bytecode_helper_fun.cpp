/*
 * Turns an opcode's numeric value into lowercase hex, building the digits from the lowest nibble
 * upward.
 */
#include "bytecode/bytecode_helper_fun.h"

namespace kav {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

}  // namespace

std::string opcodeToHex(BytOpcode op) {
    unsigned value = static_cast<uint16_t>(op);
    std::string digits;
    do {
        digits.insert(digits.begin(), kHexDigits[value & 0xf]);
        value >>= 4;
    } while (value != 0);
    // A value below 16 yields only one digit, so 5 becomes "05" and 0 becomes "00".
    if (digits.size() < 2) digits.insert(digits.begin(), '0');
    return digits;
}

}  // namespace kav
