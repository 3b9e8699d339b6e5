#pragma once
// A test-only interpreter that runs emitted script text over lists of slot names, so a test can
// check that the script moves values exactly as the compile-time model claims.
//
// Slots are names only. A number push becomes a slot named by its own push text ("0x00", "0x53",
// "0x0111"), the way literal arguments are named in the model; OP_PICK and OP_ROLL read their depth
// back from such a slot. Anything the machine has no rule for is an error, never a silent skip.
// Later tests add rules for more opcodes with `on`.

#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "bytecode/script/op_stack.h"
#include "symbols/scope.h"

namespace testsupport {

class NameStackError : public std::runtime_error {
public:
    explicit NameStackError(const std::string& message) : std::runtime_error(message) {}
};

class NameStackMachine {
public:
    using Rule = std::function<void(NameStackMachine&)>;

    // Both lists bottom first: the top slot is the last entry.
    NameStackMachine(std::vector<std::string> mainStack = {}, std::vector<std::string> altStack = {});

    // Runs hex script text. "0x"/"0X" may stand before any instruction, since a joined text keeps
    // every prefix it had. Throws NameStackError on text that is not hex, a cut push, an opcode
    // without a rule, or too few slots.
    void run(const std::string& script);

    // Adds or replaces the rule for one opcode (number pushes are built in and cannot be replaced).
    void on(uint8_t opcode, Rule rule);

    // Helpers for rules.
    std::string popMain(const char* opcode);
    // Pops a number slot and reads its value; a slot that is no number push is an error.
    int64_t popNumber(const char* opcode);
    void needMain(size_t count, const char* opcode) const;
    // Removes and returns the main-stack slot at `depth` (0 = top).
    std::string takeMain(int64_t depth, const char* opcode);

    // The name a number push leaves on the stack ("0x51" for 1).
    static std::string numberSlot(int64_t value);

    std::vector<std::string> main;
    std::vector<std::string> alt;

private:
    std::map<uint8_t, Rule> rules;
};

// The slot names of a modelled stack, bottom first, as the machine keeps them.
std::vector<std::string> slotNames(const kav::OpStack& stack);

// The slot names of a scope's current main stack and of the shared alternate stack, bottom first.
inline std::vector<std::string> mainOf(const kav::Scope& scope) { return slotNames(*scope.current.mainStack); }
inline std::vector<std::string> altOf(const kav::Scope& scope) { return slotNames(**scope.current.altStack); }

}  // namespace testsupport
