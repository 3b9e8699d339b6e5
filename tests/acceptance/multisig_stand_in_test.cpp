// The tests' stand-in for the multi-signature opcodes: a signature by key K is the bytes of K, and the
// opcode is judged the chain's way. The lock tests rely on it to refuse signatures in the wrong order,
// so it is checked here on plain scripts first.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "acceptance/multisig_stand_in.h"
#include "debugger/core/bvm_simulator.h"
#include "debugger/core/sim_script.h"

namespace {

struct StandInRun {
    qel_debug::VMState state = qel_debug::VMState::Ready;
    std::string stack;  // bottom first, hex, blank-separated; "<>" for an empty element
    std::string error;
};

StandInRun runStandIn(const std::string& script) {
    std::istringstream words(script);
    std::vector<std::string> program;
    for (std::string word; words >> word;) program.push_back(word);
    qel_debug::BVMSimulator vm(program, nullptr);
    acceptance::runWithMultiSigStandIn(vm);
    StandInRun run;
    run.state = vm.state;
    run.error = vm.errorMessage;
    run.stack = simtest::render(vm.mainStack);
    return run;
}

TEST(MultiSigStandIn, JudgesSignaturesInKeyOrder) {
    struct Case {
        const char* what;
        const char* script;
        const char* stack;  // when it finishes
        const char* error;  // else the error it stops with
    };
    // c1 c2 c3 are the keys; a signature by c2 is the byte c2.
    const Case cases[] = {
        {"2 of 3 in key order", "aa OP_0 c1 c2 OP_2 c1 c2 c3 OP_3 OP_CHECKMULTISIG", "aa 01", ""},
        {"2 of 3, the first and the last key", "OP_0 c1 c3 OP_2 c1 c2 c3 OP_3 OP_CHECKMULTISIG", "01", ""},
        {"3 of 3", "OP_0 c1 c2 c3 OP_3 c1 c2 c3 OP_3 OP_CHECKMULTISIG", "01", ""},
        {"1 of 1", "OP_0 c1 OP_1 c1 OP_1 OP_CHECKMULTISIG", "01", ""},
        {"two signatures out of key order", "aa OP_0 c2 c1 OP_2 c1 c2 c3 OP_3 OP_CHECKMULTISIG", "aa <>", ""},
        {"one key signing twice", "OP_0 c1 c1 OP_2 c1 c2 OP_2 OP_CHECKMULTISIG", "<>", ""},
        {"a signature by no key", "OP_0 c1 d9 OP_2 c1 c2 c3 OP_3 OP_CHECKMULTISIG", "<>", ""},
        {"an empty signature by an empty key", "OP_0 OP_0 OP_1 OP_0 OP_1 OP_CHECKMULTISIG", "<>", ""},
        {"no signature needed", "OP_0 OP_0 c1 c2 OP_2 OP_CHECKMULTISIG", "01", ""},
        {"the VERIFY form passing", "aa OP_0 c2 OP_1 c1 c2 OP_2 OP_CHECKMULTISIGVERIFY", "aa", ""},
        {"the VERIFY form failing", "aa OP_0 c3 OP_1 c1 c2 OP_2 OP_CHECKMULTISIGVERIFY", "",
         "OP_CHECKMULTISIGVERIFY failed"},
        {"a dummy that is not empty", "OP_1 c1 OP_1 c1 OP_1 OP_CHECKMULTISIG", "",
         "OP_CHECKMULTISIG: the dummy element is not empty"},
        {"more signatures than keys", "OP_0 c1 c2 OP_2 c1 OP_1 OP_CHECKMULTISIG", "",
         "OP_CHECKMULTISIG: bad signature count"},
        {"no dummy at all: the simulator's own underflow", "c1 OP_1 c1 OP_1 OP_CHECKMULTISIG", "", "Stack underflow"},
        // A branch that is not taken is skipped as the simulator skips it.
        {"in a branch not taken", "OP_0 OP_IF OP_CHECKMULTISIGVERIFY OP_ENDIF OP_1", "01", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const StandInRun run = runStandIn(c.script);
        if (std::string(c.error).empty()) {
            EXPECT_EQ(run.state, qel_debug::VMState::Finished) << run.error;
            EXPECT_EQ(run.stack, c.stack);
        } else {
            EXPECT_EQ(run.state, qel_debug::VMState::Error);
            EXPECT_NE(run.error.find(c.error), std::string::npos) << run.error;
        }
    }
}

}  // namespace
