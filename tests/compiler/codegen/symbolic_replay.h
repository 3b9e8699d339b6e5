#pragma once
// Replays a compiled function's script on the name-stack machine from its parameter slots, with
// rules that compose the names of computed values ("(a+b)", "x[:2]"), so a test can check which
// values the script combines and which one it returns.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bytecode/script/bytecode_helper_fun.h"
#include "compiler/codegen/codegen_harness.h"
#include "compiler/codegen/scripted_nodes.h"
#include "support/name_stack_machine.h"

namespace codegentest {

// Number slots add up to a number, any other values to "(a+b)"; OP_1ADD gives "(a+1)"; OP_SPLIT cuts
// x at n into "x[:n]" under "x[n:]"; OP_CAT joins into "a|b"; OP_SHA256 gives "sha256(x)"; OP_SIZE
// puts "size(x)" over x.
inline void teachSymbolicValues(testsupport::NameStackMachine& machine) {
    using testsupport::NameStackMachine;
    machine.on(0x93, [](NameStackMachine& m) {
        const std::string b = m.popMain("OP_ADD");
        const std::string a = m.popMain("OP_ADD");
        if (a.compare(0, 2, "0x") == 0 && b.compare(0, 2, "0x") == 0) {
            m.main.push_back(NameStackMachine::numberSlot(kav::scriptHexToNumber(a) + kav::scriptHexToNumber(b)));
        } else {
            m.main.push_back("(" + a + "+" + b + ")");
        }
    });
    machine.on(0x8b, [](NameStackMachine& m) { m.main.push_back("(" + m.popMain("OP_1ADD") + "+1)"); });
    machine.on(0x7f, [](NameStackMachine& m) {
        const int64_t at = m.popNumber("OP_SPLIT");
        const std::string value = m.popMain("OP_SPLIT");
        m.main.push_back(value + "[:" + std::to_string(at) + "]");
        m.main.push_back(value + "[" + std::to_string(at) + ":]");
    });
    machine.on(0x7e, [](NameStackMachine& m) {
        const std::string b = m.popMain("OP_CAT");
        const std::string a = m.popMain("OP_CAT");
        m.main.push_back(a + "|" + b);
    });
    machine.on(0xa8, [](NameStackMachine& m) { m.main.push_back("sha256(" + m.popMain("OP_SHA256") + ")"); });
    // OP_SIZE leaves its operand where it is.
    machine.on(0x82, [](NameStackMachine& m) {
        if (m.main.empty()) throw testsupport::NameStackError("OP_SIZE on an empty stack");
        m.main.push_back("size(" + m.main.back() + ")");
    });
}

struct Replay {
    std::vector<std::string> main;  // bottom first, when the script ends
    std::string returned;           // the top slot at the first OP_RETURN, "<no return>" without one
};

// Runs the whole compiled script from the function's parameter slots.
inline Replay replayFunction(const CompileResult& result, const std::string& function = "f") {
    testsupport::NameStackMachine machine(unlockSlots(result, function));
    teachSymbolicValues(machine);
    Replay replay;
    replay.returned = "<no return>";
    machine.on(0x6a, [&replay](testsupport::NameStackMachine& m) {
        if (replay.returned == "<no return>") replay.returned = m.main.empty() ? "<empty>" : m.main.back();
    });
    machine.run(joined(result.instructions));
    replay.main = machine.main;
    return replay;
}

// A function compiled through the whole front end and code generation: its parameters and
// statements, the whole script it must compile to (spaced) and the value its replay must return.
struct CompiledCase {
    const char* name;
    const char* parameters;
    std::vector<std::string> statements;
    const char* script;
    const char* returned;
};

// Checks a compilation that must succeed: no error, the script, and the value the replay returns.
// Hands back the replay (empty when nothing was stored).
inline Replay expectCompiledAndReplayed(const CompileResult& result, const std::string& script,
                                        const std::string& returned) {
    EXPECT_TRUE(result.errors().empty()) << result.stderrText;
    if (!result.stored) {
        ADD_FAILURE() << "nothing stored: " << result.stderrText;
        return {};
    }
    EXPECT_EQ(result.script(), script);
    Replay replay = replayFunction(result);
    EXPECT_EQ(replay.returned, returned) << result.script();
    return replay;
}

}  // namespace codegentest
