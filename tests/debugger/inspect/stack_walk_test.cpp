// Following a place record's slots through straight code: where each slot lies after the instructions
// of a statement that stopped part way (a failed check), and where the walk must give up.

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "debugger/inspect/stack_walk.h"

using qel_debug::DebugInfo;
using qel_debug::elementsTaken;
using qel_debug::InstructionDebugInfo;
using qel_debug::walkStack;

namespace {

// The record's instructions from pc 0 on, as blank-separated texts.
DebugInfo program(const std::string& texts) {
    DebugInfo info;
    std::istringstream in(texts);
    uint32_t pc = 0;
    for (std::string text; in >> text; ++pc) {
        InstructionDebugInfo instruction;
        instruction.pc = pc;
        instruction.opcode = text;
        info.instructions[pc] = instruction;
    }
    return info;
}

// The walked stack bottom first: each slot's number, "_" for a value the code made; "none" when the
// walk gave up.
std::string walk(const std::string& texts, uint32_t height) {
    const DebugInfo info = program(texts);
    const auto walked = walkStack(info, height, 0, static_cast<uint32_t>(info.instructions.size()));
    if (!walked) return "none";
    std::string out;
    for (const auto& element : *walked) {
        if (!out.empty()) out += ' ';
        out += element.slot < 0 ? "_" : std::to_string(element.slot);
    }
    return out;
}

}  // namespace

TEST(StackWalk, FollowsTheSlotsThroughStraightCode) {
    struct Case {
        const char* what;
        const char* code;
        uint32_t height;
        const char* expected;
    };
    const Case cases[] = {
        {"nothing run", "", 3, "0 1 2"},
        {"the index check leaves a copy and its result above the slots", "78 76 00 52 a5", 6, "0 1 2 3 4 5 _ _"},
        {"a roll by a small constant", "54 7a", 5, "1 2 3 4 0"},
        {"a roll by a pushed byte", "0105 7a", 6, "1 2 3 4 5 0"},
        {"a roll by a depth computed from constants", "52 52 93 7a", 5, "1 2 3 4 0"},
        {"a pick by a depth only the run knows moves nothing", "78 79", 3, "0 1 2 _"},
        {"a pick by a known depth", "52 79", 3, "0 1 2 _"},
        {"swap", "7c", 3, "0 2 1"},
        {"rot", "7b", 3, "1 2 0"},
        {"nip", "77", 3, "0 2"},
        {"tuck copies the top under the second", "7d", 3, "0 _ 1 2"},
        {"2swap", "72", 4, "2 3 0 1"},
        {"an operator uses up its operands", "93", 3, "0 _"},
        {"size keeps its operand", "82", 2, "0 1 _"},
        {"to the alternate stack and back is a new value", "6b 6c", 2, "0 _"},
        {"a named instruction", "OP_DUP", 1, "0 _"},
        {"a roll by a depth only the run knows", "78 7a", 3, "none"},
        {"a branch", "51 63", 2, "none"},
        {"more taken than the stack holds", "6d", 1, "none"},
        {"a member placeholder", "<self.owner>", 1, "none"},
    };
    for (const Case& c : cases) EXPECT_EQ(walk(c.code, c.height), c.expected) << c.what;
}

TEST(StackWalk, TellsWhatAFailingInstructionTookOffTheStack) {
    struct Case {
        const char* instruction;
        std::optional<uint32_t> taken;
    };
    const Case cases[] = {
        {"69", 1u},  // OP_VERIFY
        {"88", 2u},  // OP_EQUALVERIFY
        {"9d", 2u},  // OP_NUMEQUALVERIFY
        {"96", 2u},  // OP_DIV
        {"79", 1u},  // OP_PICK: its depth
        {"55", 0u},
        {"0105", 0u},
        {"OP_VERIFY", 1u},
        {"63", std::nullopt},  // OP_IF
        {"<self.owner>", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(elementsTaken(c.instruction), c.taken) << c.instruction;
}
