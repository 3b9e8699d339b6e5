#pragma once
// A stand-in signature check for OP_CHECKMULTISIG and OP_CHECKMULTISIGVERIFY, for tests only. The
// simulator pops what the chain pops but verifies nothing, so a lock whose signatures lie in the wrong
// order would pass there. Here "a valid signature by key K" is modelled as the bytes of K (an empty
// signature is never valid), and the opcode is evaluated the chain's way: the dummy element is popped
// (and must be empty), the signatures are matched against the keys in order, each key used at most
// once, m of n.

#include <optional>
#include <string>
#include <vector>

#include "debugger/core/bvm_simulator.h"
#include "debugger/stacks/stack_state.h"

namespace acceptance {

// What the opcode makes of the stack it finds (the top holds the key count): passes or not, or an
// error that fails the script whatever the form (a bad count, a missing or non-empty dummy).
struct MultiSigOutcome {
    bool passes = false;
    std::string error;  // set: the script fails
};
MultiSigOutcome multiSigStandIn(const std::vector<qel_debug::StackElement>& stack);

// Runs the simulator as run() does (no breakpoints), with each OP_CHECKMULTISIG(VERIFY) that executes
// judged by the stand-in: the simulator pops the operands as always, then the stand-in's verdict
// replaces its 1 (the chain's 01 or the empty value), or fails the script.
void runWithMultiSigStandIn(qel_debug::BVMSimulator& vm);

}  // namespace acceptance
