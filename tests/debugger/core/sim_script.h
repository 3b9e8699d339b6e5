#pragma once
// Runs a short script on a simulator without debug information and renders its stacks as text.
//
// A script is words separated by blanks: a word of hexadecimal digits of even length is a data push,
// "NAME=OPERAND" hands the operand to the opcode NAME, any other word is an opcode name. Execution
// stops at the first failure, whose text is kept. Stacks render bottom first, one word per element in
// hexadecimal, "<>" for the empty element.

#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "debugger/core/bvm_simulator.h"

namespace simtest {

inline bool isHexPush(const std::string& word) {
    if (word.empty() || word.size() % 2 != 0) return false;
    for (char c : word) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

inline std::string render(const qel_debug::StackState& stack) {
    std::string out;
    for (const auto& element : stack.elements) {
        if (!out.empty()) out += ' ';
        out += element.bytes.empty() ? "<>" : element.toHexString(false);
    }
    return out;
}

struct Outcome {
    std::string stack;  // main stack after the run
    std::string alt;    // alternate stack after the run
    std::string error;  // text of the failure, empty when every word ran
};

// Runs the words on the given simulator; returns the failure text, empty on success.
inline std::string runWords(qel_debug::BVMSimulator& vm, const std::string& script) {
    std::istringstream in(script);
    std::string word;
    while (in >> word) {
        std::string opcode = word;
        std::string operand;
        const auto equals = word.find('=');
        if (equals != std::string::npos) {
            opcode = word.substr(0, equals);
            operand = word.substr(equals + 1);
        } else if (isHexPush(word)) {
            opcode = "OP_PUSHDATA1";
            operand = word;
        }
        try {
            vm.executeOpcode(opcode, operand);
        } catch (const std::exception& e) {
            return e.what();
        }
    }
    return "";
}

inline Outcome run(const std::string& script) {
    qel_debug::BVMSimulator vm({}, nullptr);
    Outcome outcome;
    outcome.error = runWords(vm, script);
    outcome.stack = render(vm.mainStack);
    outcome.alt = render(vm.altStack);
    return outcome;
}

// One row of an opcode table: the script, the main stack after it, and the failure text (empty when
// the script succeeds).
struct Case {
    const char* what;
    std::string script;
    std::string stack;
    std::string error;
};

// Runs each row's script on a fresh simulator and compares its failure text and main stack.
inline void expectCases(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        const auto outcome = run(c.script);
        EXPECT_EQ(outcome.error, c.error) << c.what << ": " << c.script;
        EXPECT_EQ(outcome.stack, c.stack) << c.what << ": " << c.script;
    }
}

// The failure of any opcode that pops more elements than the stack holds.
inline const std::string kPopEmpty = "Stack underflow: cannot pop from empty stack";
// Nine bytes: too long to read as a number.
inline const std::string kNineZeros = "000000000000000000";

}  // namespace simtest
