/*
 * Judges OP_CHECKMULTISIG and OP_CHECKMULTISIGVERIFY the chain's way on the simulator's stack.
 * multiSigStandIn reads the operands in place, before they are popped, and gives a verdict or an
 * error. runWithMultiSigStandIn steps the simulator itself. For each multisig opcode that is about
 * to execute, it takes the verdict first, lets the simulator pop the operands, and then either
 * replaces the simulator's result or fails the script.
 */
#include "acceptance/multisig_stand_in.h"

#include <cstdint>

namespace acceptance {

namespace {

// The element `depth` below the top (0 the top), or none past the bottom.
const qel_debug::StackElement* at(const std::vector<qel_debug::StackElement>& stack, uint64_t depth) {
    // Depth 0 is the last element of the vector; any depth at or past the size yields nullptr, and
    // callers treat that as a missing operand.
    return depth < stack.size() ? &stack[stack.size() - 1 - depth] : nullptr;
}

bool isMultiSig(const std::string& instruction) {
    return instruction == "OP_CHECKMULTISIG" || instruction == "OP_CHECKMULTISIGVERIFY";
}

}  // namespace

MultiSigOutcome multiSigStandIn(const std::vector<qel_debug::StackElement>& stack) {
    MultiSigOutcome outcome;
    const auto* keyCountElement = at(stack, 0);
    const auto keyCount = keyCountElement != nullptr ? keyCountElement->toInt() : std::nullopt;
    // A negative count is refused before the unsigned cast, which would otherwise turn it into a
    // huge depth.
    if (!keyCount || *keyCount < 0) {
        outcome.error = "bad key count";
        return outcome;
    }
    const auto keys = static_cast<uint64_t>(*keyCount);
    // The stack layout, counting from the top, is: the key count n at depth 0, keys at depths
    // 1..n, the signature count m at n+1, signatures at n+2..n+m+1, and the dummy at n+m+2. For
    // "OP_0 c1 c2 OP_2 c1 c2 c3 OP_3": 3 sits at depth 0, c3 at 1, 2 at depth 4, c2 at 5, c1 at 6,
    // and the dummy at 7.
    const auto* signatureCountElement = at(stack, keys + 1);
    const auto signatureCount = signatureCountElement != nullptr ? signatureCountElement->toInt() : std::nullopt;
    if (!signatureCount || *signatureCount < 0 || static_cast<uint64_t>(*signatureCount) > keys) {
        outcome.error = "bad signature count";
        return outcome;
    }
    const auto signatures = static_cast<uint64_t>(*signatureCount);
    const auto* dummy = at(stack, keys + signatures + 2);
    if (dummy == nullptr) {
        outcome.error = "no dummy element";
        return outcome;
    }
    if (!dummy->bytes.empty()) {
        outcome.error = "the dummy element is not empty";
        return outcome;
    }
    // From the topmost signature and the topmost key down: a key that does not match is passed over
    // for good, so the signatures must come in the order of their keys.
    uint64_t key = 1;               // depth of the key being tried
    // Tracing 2 of 3 with signatures c1 c2 and keys c1 c2 c3: signature c2 meets key c3 (no
    // match), then key c2 (match); signature c1 then meets key c1 (match), so the check passes.
    uint64_t signature = keys + 2;  // depth of the signature being matched
    uint64_t signaturesLeft = signatures;
    uint64_t keysLeft = keys;
    bool passes = true;
    while (passes && signaturesLeft > 0) {
        const auto& sig = at(stack, signature)->bytes;
        // An empty signature never matches, not even an empty key.
        if (!sig.empty() && sig == at(stack, key)->bytes) {
            ++signature;
            --signaturesLeft;
        }
        ++key;
        --keysLeft;
        // When more signatures remain than keys, the check fails at once. Signatures never
        // outnumber keys at the start, so the loop ends before reading any depth past the keys.
        if (signaturesLeft > keysLeft) passes = false;
    }
    outcome.passes = passes;
    return outcome;
}

void runWithMultiSigStandIn(qel_debug::BVMSimulator& vm) {
    using qel_debug::VMState;
    // A run that is not already running or paused starts from the beginning; a paused one
    // continues from its pc.
    if (vm.state != VMState::Running && vm.state != VMState::Paused) vm.start();
    vm.state = VMState::Running;
    const size_t end = vm.hasExecutionRange ? vm.executionRangeEnd : vm.instructions.size();
    while (vm.state == VMState::Running && vm.pc < end) {
        const std::string instruction = vm.getCurrentInstruction();
        std::optional<MultiSigOutcome> judged;
        // The verdict must be taken before executeInstruction, because the simulator pops these
        // operands. Instructions in a branch not taken are not judged.
        if (isMultiSig(instruction) && vm.isCurrentlyExecuting()) judged = multiSigStandIn(vm.mainStack.elements);
        // When the simulator itself fails, for example on a stack underflow, its own error stands
        // and no verdict is applied.
        if (!vm.executeInstruction()) return;
        if (!judged) continue;
        if (!judged->error.empty()) {
            vm.setError(instruction + ": " + judged->error);
        } else if (instruction == "OP_CHECKMULTISIGVERIFY") {
            if (!judged->passes) vm.setError("OP_CHECKMULTISIGVERIFY failed");
        } else {
            // This drops the simulator's own result and pushes 01 or the empty value, as the chain
            // does.
            vm.mainStack.pop();
            vm.mainStack.pushBytes(judged->passes ? std::vector<uint8_t>{0x01} : std::vector<uint8_t>{});
        }
    }
    if (vm.state == VMState::Running) vm.state = VMState::Finished;
}

}  // namespace acceptance
