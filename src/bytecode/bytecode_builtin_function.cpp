/*
 * Gives the callable base classes their default argument-count check, their default order
 * sensitivity and opcode hex text built from the opcode enum.
 */
#include "bytecode/bytecode_builtin_function.h"

namespace kav {

BytecodeFunction::~BytecodeFunction() = default;

bool BytecodeFunction::validateArgCount(uint32_t n) const { return n == getExpectedArgCount(); }

bool BytecodeFunction::isArgOrderSensitive() const { return true; }

std::string OpFunction::getOpcodeHex() const { return opcodeToHex(getOpcodeEnum()); }

}  // namespace kav
