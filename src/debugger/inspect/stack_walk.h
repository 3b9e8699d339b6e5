#pragma once
// Follows the slots of a place record through straight code: which slot each element of the main
// stack holds after some instructions, without their values. The variable views use it where a run
// stopped inside a statement (a failed check), where the stack is no longer the one the record
// describes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "debugger/info/debug_info.h"

namespace qel_debug {

// One element of the followed stack: the record's slot it is (its position from the bottom), or -1
// for a value the code made (a copy, a result); and its number where the code pushed a known one.
struct WalkedElement {
    int64_t slot = -1;
    std::optional<int64_t> number;
};

// The record's `height` slots followed through the instructions [from, to) of the record, bottom
// first. Nothing when an instruction's effect cannot be told without the values (a branch, a roll
// by a computed depth, an instruction the walk does not know) or takes more than the stack holds.
std::optional<std::vector<WalkedElement>> walkStack(const DebugInfo& info, uint32_t height, uint32_t from,
                                                    uint32_t to);

// A push as code generation writes it ("0x55", "0x021234"): the bytes it puts on the stack, or
// nothing when it is no single push.
std::optional<std::vector<uint8_t>> pushedBytes(const std::string& push);

// How many elements the instruction takes off the top before it can fail; nothing when that depends
// on the values or the instruction is not known.
std::optional<uint32_t> elementsTaken(const std::string& instruction);

}  // namespace qel_debug
