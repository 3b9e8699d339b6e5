/*
 * Tests how the simulator runs each opcode word: run and expectCases take a script of
 * space-separated words, execute it on a fresh simulator and compare the main stack, rendered
 * bottom first as hex with "<>" for an empty element, together with the error text, "" meaning
 * success. A bare hex word pushes itself and NAME=hex gives an opcode an operand; a failing word's
 * error is compared along with the stack it left behind. Later tests drive a BVMSimulator directly
 * through executeOpcode and its public fields to check the condition stack, OP_RETURN and numeric
 * round trips.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "debugger/core/bvm_simulator.h"
#include "debugger/core/sim_script.h"
#include "support/error_of.h"

using qel_debug::BVMSimulator;
using qel_debug::VMEvent;
using qel_debug::VMState;
using simtest::Case;
using simtest::expectCases;
using simtest::kNineZeros;
using simtest::kPopEmpty;
using simtest::run;

TEST(SimulatorDispatch, ConstantsPushesAndNames) {
    // Names match in any case, and an unknown one is reported exactly as written. A two-digit hex
    // word with an operand is a direct push only for bytes 01 to 4b; 00, 4c and ff are unknown
    // bytes. Push operands are read as hex with or without 0x, an odd digit count gaining a
    // leading zero (a0b gives 0a0b) and unreadable text such as zz giving 00; a push without
    // operand fails. OP_0 and OP_FALSE push the empty element.
    expectCases({
        {"OP_0 pushes the empty element", "OP_0", "<>", ""},
        {"OP_FALSE", "OP_FALSE", "<>", ""},
        {"OP_1", "OP_1", "01", ""},
        {"OP_TRUE", "OP_TRUE", "01", ""},
        {"OP_1NEGATE", "OP_1NEGATE", "81", ""},
        {"OP_2", "OP_2", "02", ""},
        {"OP_16", "OP_16", "10", ""},
        {"small numbers in any case", "op_5 Op_12", "05 0c", ""},
        {"a push by name", "OP_PUSHDATA1=0a0b OP_PUSHDATA2=0x0a0b OP_PUSHDATA4=a0b", "0a0b 0a0b 0a0b", ""},
        {"a push reads its operand as hex", "OP_PUSHDATA1=0X0A OP_PUSHDATA1=zz", "0a 00", ""},
        {"a push needs an operand", "OP_PUSHDATA2", "", "OP_PUSH requires an operand"},
        {"direct push byte 4b", "4b=0a0b 4B=0c 01=ff", "0a0b 0c ff", ""},
        {"direct push byte without operand", "4b=", "", "OP_PUSH requires an operand"},
        {"byte 4c is no direct push", "4c=0a", "", "Unknown opcode byte: 0x4C"},
        {"byte 00 is no direct push", "00=0a", "", "Unknown opcode byte: 0x00"},
        {"byte ff", "01 fF=0a", "01", "Unknown opcode byte: 0xFF"},
        {"lower-case name", "01 op_dup", "01 01", ""},
        {"unknown name as received", "01 OP_FOO", "01", "Unknown opcode: OP_FOO"},
        {"unknown name keeps its case", "op_foo", "", "Unknown opcode: op_foo"},
        {"OP_INVALIDOPCODE has no row", "OP_INVALIDOPCODE", "", "Unknown opcode: OP_INVALIDOPCODE"},
        {"a member placeholder is no opcode", "<self.owner>", "", "Unknown opcode: <self.owner>"},
        {"no-ops touch nothing", "OP_NOP OP_CODESEPARATOR OP_CHECKLOCKTIMEVERIFY OP_CHECKSEQUENCEVERIFY", "", ""},
    });
}

TEST(SimulatorDispatch, StackOpcodesWithTheirUnderflows) {
    // DROP, 2DROP, SWAP, OVER, 2OVER and NIP check the depth first and leave the stack intact on
    // failure, while 2DUP, 3DUP, ROT, 2ROT, 2SWAP and TUCK pop as they go, so a short stack ends
    // empty. PICK and ROLL pop their index first, so it is gone on any failure; nine zero bytes
    // are unreadable, and 0000000001 reads as 2^32 = 4294967296, not 0. IFDUP copies only true
    // tops, and DEPTH pushes the count taken before its own push.
    expectCases({
        {"DUP", "01 02 OP_DUP", "01 02 02", ""},
        {"DUP empty", "OP_DUP", "", "Stack underflow: cannot dup empty stack"},
        {"DROP", "01 02 OP_DROP", "01", ""},
        {"DROP empty", "OP_DROP", "", "Stack underflow: cannot drop from empty stack"},
        {"2DROP", "01 02 03 OP_2DROP", "01", ""},
        {"2DROP removes nothing on failure", "01 OP_2DROP", "01",
         "Stack underflow: cannot drop 2 elements from stack of size 1"},
        {"2DUP", "01 02 OP_2DUP", "01 02 01 02", ""},
        {"2DUP fails in its second pop", "01 OP_2DUP", "", kPopEmpty},
        {"3DUP", "01 02 03 OP_3DUP", "01 02 03 01 02 03", ""},
        {"3DUP short", "01 02 OP_3DUP", "", kPopEmpty},
        {"OVER", "01 02 OP_OVER", "01 02 01", ""},
        {"OVER short", "01 OP_OVER", "01", "Stack underflow in pick: depth 1 exceeds stack size 1"},
        {"2OVER", "01 02 03 04 OP_2OVER", "01 02 03 04 01 02", ""},
        {"2OVER short", "01 02 03 OP_2OVER", "01 02 03", "Stack underflow in pick: depth 3 exceeds stack size 3"},
        {"ROT", "01 02 03 OP_ROT", "02 03 01", ""},
        {"ROT deeper stack", "aa 01 02 03 OP_ROT", "aa 02 03 01", ""},
        {"ROT short", "01 02 OP_ROT", "", kPopEmpty},
        {"2ROT", "01 02 03 04 05 06 OP_2ROT", "03 04 05 06 01 02", ""},
        {"2ROT short", "01 02 03 04 05 OP_2ROT", "", kPopEmpty},
        {"SWAP", "01 02 OP_SWAP", "02 01", ""},
        {"SWAP short", "01 OP_SWAP", "01", "Stack underflow: need at least 2 elements to swap"},
        {"2SWAP", "01 02 03 04 OP_2SWAP", "03 04 01 02", ""},
        {"2SWAP short", "01 02 03 OP_2SWAP", "", kPopEmpty},
        {"DEPTH empty", "OP_DEPTH", "<>", ""},
        {"DEPTH counts before the push", "01 02 OP_DEPTH", "01 02 02", ""},
        {"NIP", "01 02 OP_NIP", "02", ""},
        {"NIP short", "01 OP_NIP", "01", "Stack underflow in roll: depth 1 exceeds stack size 1"},
        {"TUCK", "01 02 OP_TUCK", "02 01 02", ""},
        {"TUCK short", "01 OP_TUCK", "", kPopEmpty},
        {"IFDUP of true", "01 OP_IFDUP", "01 01", ""},
        {"IFDUP of empty", "OP_0 OP_IFDUP", "<>", ""},
        {"IFDUP of negative zero", "0080 OP_IFDUP", "0080", ""},
        {"IFDUP of a long true element", "000000000000000001 OP_IFDUP", "000000000000000001 000000000000000001",
         ""},
        {"IFDUP of a long zero", kNineZeros + " OP_IFDUP", kNineZeros, ""},
        {"IFDUP empty", "OP_IFDUP", "", "Stack underflow in peek: depth 0 exceeds stack size 0"},
        {"PICK", "0a 0b 0c OP_2 OP_PICK", "0a 0b 0c 0a", ""},
        {"PICK 0", "0a OP_0 OP_PICK", "0a 0a", ""},
        {"PICK at the size", "0a 0b OP_2 OP_PICK", "0a 0b", "Stack underflow in pick: depth 2 exceeds stack size 2"},
        {"PICK negative", "0a OP_1NEGATE OP_PICK", "0a", "OP_PICK requires a non-negative numeric operand on stack"},
        {"PICK unreadable", "0a " + kNineZeros + " OP_PICK", "0a",
         "OP_PICK requires a non-negative numeric operand on stack"},
        {"PICK 2^32 is not truncated", "0a 0000000001 OP_PICK", "0a",
         "Stack underflow in pick: depth 4294967296 exceeds stack size 1"},
        {"PICK empty", "OP_PICK", "", kPopEmpty},
        {"ROLL", "0a 0b 0c OP_2 OP_ROLL", "0b 0c 0a", ""},
        {"ROLL 0", "0a 0b OP_0 OP_ROLL", "0a 0b", ""},
        {"ROLL at the size", "0a OP_1 OP_ROLL", "0a", "Stack underflow in roll: depth 1 exceeds stack size 1"},
        {"ROLL negative", "0a OP_1NEGATE OP_ROLL", "0a", "OP_ROLL requires a non-negative numeric operand on stack"},
        {"ROLL 2^32 is not truncated", "0a 0b 0000000001 OP_ROLL", "0a 0b",
         "Stack underflow in roll: depth 4294967296 exceeds stack size 2"},
    });
}

TEST(SimulatorDispatch, AlternateStack) {
    // Pushing 03 and then 02 across leaves 03 at the bottom of the alternate stack; each direction
    // fails with the pop message when its source is empty and leaves the other stack unchanged.
    auto outcome = run("01 02 03 OP_TOALTSTACK OP_TOALTSTACK");
    EXPECT_EQ(outcome.stack, "01");
    EXPECT_EQ(outcome.alt, "03 02");
    outcome = run("01 02 OP_TOALTSTACK OP_TOALTSTACK OP_FROMALTSTACK");
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.stack, "01");
    EXPECT_EQ(outcome.alt, "02");
    outcome = run("01 OP_FROMALTSTACK");
    EXPECT_EQ(outcome.error, kPopEmpty);
    EXPECT_EQ(outcome.stack, "01");
    outcome = run("OP_TOALTSTACK");
    EXPECT_EQ(outcome.error, kPopEmpty);
    EXPECT_EQ(outcome.alt, "");
}

// A condition is false only for zero bytes, the last possibly 0x80; length does not matter.
TEST(SimulatorDispatch, ConditionsUseTheChainsTruthRule) {
    struct Truth {
        std::string element;
        bool isTrue;
    };
    // Zero of any length, with or without 0x80 in its last byte, is false; 0x80 anywhere else or
    // any non-zero byte makes it true, even beyond 8 bytes.
    const Truth truths[] = {
        {"OP_0", false},
        {"00", false},
        {"80", false},
        {"0000", false},
        {"0080", false},
        {kNineZeros, false},
        {"000000000000000080", false},
        {"01", true},
        {"81", true},
        {"8000", true},
        {"0001", true},
        {"000000000000000001", true},
        {"010000000000000000", true},
        {"000000000000000000000000000000000000000000000000000000000000000001", true},
    };
    for (const auto& t : truths) {
        // Each element is tried three ways: OP_IF takes the first branch when true, OP_NOTIF the
        // other, and OP_VERIFY fails only for false, popping the value either way so ff is left.
        const std::string taken = t.isTrue ? "0a" : "0b";
        const std::string notTaken = t.isTrue ? "0b" : "0a";
        EXPECT_EQ(run(t.element + " OP_IF 0a OP_ELSE 0b OP_ENDIF").stack, taken) << "OP_IF " << t.element;
        EXPECT_EQ(run(t.element + " OP_NOTIF 0a OP_ELSE 0b OP_ENDIF").stack, notTaken) << "OP_NOTIF " << t.element;
        EXPECT_EQ(run("ff " + t.element + " OP_VERIFY").error,
                  t.isTrue ? "" : "OP_VERIFY failed: value is false or zero")
            << "OP_VERIFY " << t.element;
        EXPECT_EQ(run("ff " + t.element + " OP_VERIFY").stack, "ff") << "OP_VERIFY pops " << t.element;
    }
}

TEST(SimulatorDispatch, FlowOpcodes) {
    // A branch not taken runs no words: unknown names, pushes, OP_RETURN and a bad direct push are
    // passed over, and an inner OP_IF or OP_NOTIF there pops nothing. Each OP_ELSE flips the
    // branch again, so the third part runs too. EQUALVERIFY compares bytes, so 01 and the
    // non-minimal 0100 differ, while NUMEQUALVERIFY compares numbers and finds them equal; both
    // consume their operands even when failing.
    expectCases({
        {"nested IF inside a branch not taken",
         "OP_0 OP_IF OP_1 OP_IF OP_2 OP_ELSE OP_3 OP_ENDIF OP_ELSE OP_4 OP_ENDIF", "04", ""},
        {"nested IF inside a taken branch", "OP_1 OP_IF OP_0 OP_IF OP_2 OP_ELSE OP_3 OP_ENDIF OP_ELSE OP_4 OP_ENDIF",
         "03", ""},
        {"NOTIF inside a branch not taken pops nothing", "01 OP_0 OP_IF OP_NOTIF 02 OP_ENDIF OP_ENDIF", "01", ""},
        {"ELSE twice flips back", "OP_1 OP_IF 0a OP_ELSE 0b OP_ELSE 0c OP_ENDIF", "0a 0c", ""},
        {"skipped branch ignores unknown names and pushes", "OP_0 OP_IF OP_FOO 01 OP_RETURN 4c=00 OP_ENDIF 02",
         "02", ""},
        {"flow names match in any case", "OP_0 op_if 01 Op_Else 02 op_endif", "02", ""},
        {"IF on an empty stack", "OP_IF", "", kPopEmpty},
        {"ELSE without IF", "OP_ELSE", "", "OP_ELSE without matching OP_IF"},
        {"ENDIF without IF", "OP_ENDIF", "", "OP_ENDIF without matching OP_IF"},
        {"ENDIF after a completed block", "OP_1 OP_IF 01 OP_ENDIF OP_ENDIF", "01", "OP_ENDIF without matching OP_IF"},
        {"VERIFY pops a true value", "02 01 OP_VERIFY", "02", ""},
        {"VERIFY empty", "OP_VERIFY", "", kPopEmpty},
        {"EQUALVERIFY of equal bytes", "0102 0102 OP_EQUALVERIFY", "", ""},
        {"EQUALVERIFY compares bytes", "01 0100 OP_EQUALVERIFY", "", "OP_VERIFY failed: value is false or zero"},
        {"NUMEQUALVERIFY compares numbers", "01 0100 OP_NUMEQUALVERIFY", "", ""},
        {"NUMEQUALVERIFY of different numbers", "01 02 OP_NUMEQUALVERIFY", "",
         "OP_VERIFY failed: value is false or zero"},
    });
}

TEST(SimulatorDispatch, ConditionStackIsMaintained) {
    // runWords returns the error text, empty on success. Each OP_IF appends whether its branch
    // runs; with {true, false} the simulator is not executing, and OP_ELSE turns the last entry to
    // true.
    BVMSimulator vm({}, nullptr);
    EXPECT_TRUE(vm.isCurrentlyExecuting());
    EXPECT_EQ(simtest::runWords(vm, "OP_1 OP_IF OP_0 OP_IF"), "");
    EXPECT_EQ(vm.conditionStack, (std::vector<bool>{true, false}));
    EXPECT_FALSE(vm.isCurrentlyExecuting());
    EXPECT_EQ(simtest::runWords(vm, "OP_ELSE"), "");
    EXPECT_EQ(vm.conditionStack, (std::vector<bool>{true, true}));
    EXPECT_TRUE(vm.isCurrentlyExecuting());
    EXPECT_EQ(simtest::runWords(vm, "OP_ENDIF OP_ENDIF"), "");
    EXPECT_TRUE(vm.conditionStack.empty());
    // A failed IF appends nothing.
    EXPECT_EQ(simtest::runWords(vm, "OP_IF"), "Stack underflow: cannot pop from empty stack");
    EXPECT_TRUE(vm.conditionStack.empty());
}

TEST(SimulatorDispatch, ReturnAtTheOutermostLevelFinishes) {
    // At the outermost level OP_RETURN sets Finished without moving pc or touching the stack, even
    // with one call frame present, and sends exactly one Finished event.
    BVMSimulator vm({"OP_1", "OP_RETURN"}, nullptr);
    std::vector<std::pair<VMEvent, std::string>> events;
    vm.eventCallback = [&events](VMEvent event, const std::string& text) { events.emplace_back(event, text); };
    vm.pc = 1;
    vm.mainStack.pushInt(7);
    vm.callFrames.push_back({});
    vm.executeOpcode("OP_RETURN", "");
    EXPECT_EQ(vm.state, VMState::Finished);
    EXPECT_EQ(vm.pc, 1u);
    EXPECT_EQ(simtest::render(vm.mainStack), "07");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, VMEvent::Finished);
    EXPECT_EQ(events[0].second, "程序执行完成");

    BVMSimulator silent({}, nullptr);
    // With no callback set OP_RETURN still finishes.
    silent.executeOpcode("op_return", "");
    EXPECT_EQ(silent.state, VMState::Finished);
}

TEST(SimulatorDispatch, ReturnInsideAnInlinedHelperEndsTheRun) {
    BVMSimulator vm({}, nullptr);
    std::vector<VMEvent> events;
    vm.eventCallback = [&events](VMEvent event, const std::string&) { events.push_back(event); };
    // Two frames with different return pcs, so the checks below can show that OP_RETURN jumps to
    // neither and pops neither.
    qel_debug::CallFrame outer;
    outer.functionName = "main";
    outer.returnPC = 20;
    qel_debug::CallFrame inner;
    inner.functionName = "_helper";
    inner.returnPC = 9;

    // Skipped inside a branch not taken: nothing ends.
    vm.callFrames = {outer, inner};
    vm.pc = 3;
    // The false entry marks a branch not taken, so OP_RETURN is passed over: state Ready, pc 3, no
    // event.
    vm.conditionStack = {false};
    vm.executeOpcode("OP_RETURN", "");
    EXPECT_EQ(vm.state, VMState::Ready);
    EXPECT_EQ(vm.pc, 3u);
    EXPECT_TRUE(events.empty());

    // The script ends here: the caller's code after the call never runs.
    vm.conditionStack.clear();
    vm.pc = 5;
    vm.executeOpcode("OP_RETURN", "");
    EXPECT_EQ(vm.state, VMState::Finished);
    EXPECT_EQ(vm.pc, 5u);
    EXPECT_EQ(vm.callFrames.size(), 2u);
    EXPECT_EQ(events, std::vector<VMEvent>{VMEvent::Finished});
}

TEST(SimulatorDispatch, SpliceOpcodes) {
    // SPLIT pops the index and then the data, pushing the left part below the right; index 0 and
    // the full length give an empty side. A bad index consumes both operands, whether out of
    // range, including 2^32 from 0000000001, negative or longer than 8 bytes. CAT of two empties
    // is the empty element, and SIZE keeps its operand and pushes the length.
    expectCases({
        {"CAT", "0102 03 OP_CAT", "010203", ""},
        {"CAT of empties", "OP_0 OP_0 OP_CAT", "<>", ""},
        {"CAT short", "01 OP_CAT", "", kPopEmpty},
        {"SPLIT at 1", "010203 OP_1 OP_SPLIT", "01 0203", ""},
        {"SPLIT at 0", "010203 OP_0 OP_SPLIT", "<> 010203", ""},
        {"SPLIT at the length", "010203 OP_3 OP_SPLIT", "010203 <>", ""},
        {"SPLIT beyond", "aa 010203 OP_4 OP_SPLIT", "aa", "OP_SPLIT index out of range"},
        {"SPLIT at 2^32 is not truncated", "010203 0000000001 OP_SPLIT", "", "OP_SPLIT index out of range"},
        {"SPLIT negative", "010203 OP_1NEGATE OP_SPLIT", "", "OP_SPLIT requires non-negative index"},
        {"SPLIT unreadable", "010203 " + kNineZeros + " OP_SPLIT", "", "OP_SPLIT requires non-negative index"},
        {"SPLIT short", "OP_1 OP_SPLIT", "", kPopEmpty},
        {"SIZE", "010203 OP_SIZE", "010203 03", ""},
        {"SIZE of empty", "OP_0 OP_SIZE", "<> <>", ""},
        {"SIZE empty stack", "OP_SIZE", "", kPopEmpty},
    });
}

// Little-endian sign-magnitude, as the chain defines them.
TEST(SimulatorDispatch, Num2BinAndBin2Num) {
    // NUM2BIN pops the size then the value, shortens the value to its minimal form and pads with
    // zero bytes, moving the sign bit to the new last byte: -1 is 81 and becomes 01 80 at 2 bytes,
    // -128 is 80 80 and becomes 80 00 80 at 3. It fails when the minimal form is longer than the
    // size; 41420f is 0x0f4241 = 1000001, one past the limit. BIN2NUM gives the minimal form,
    // keeping ff00 since ff alone would be negative, and fails past 8 bytes.
    expectCases({
        {"1 to 2 bytes", "OP_1 OP_2 OP_NUM2BIN", "0100", ""},
        {"1 to 3 bytes", "OP_1 OP_3 OP_NUM2BIN", "010000", ""},
        {"-1 to 2 bytes", "OP_1NEGATE OP_2 OP_NUM2BIN", "0180", ""},
        {"-1 to 1 byte", "OP_1NEGATE OP_1 OP_NUM2BIN", "81", ""},
        {"128 to 2 bytes fits exactly", "8000 OP_2 OP_NUM2BIN", "8000", ""},
        {"-128 to 3 bytes", "8080 OP_3 OP_NUM2BIN", "800080", ""},
        {"0x1234 to 4 bytes", "3412 OP_4 OP_NUM2BIN", "34120000", ""},
        {"0 to 4 bytes", "OP_0 OP_4 OP_NUM2BIN", "00000000", ""},
        {"negative zero is zero", "80 OP_2 OP_NUM2BIN", "0000", ""},
        {"0 to 0 bytes", "OP_0 OP_0 OP_NUM2BIN", "<>", ""},
        {"non-minimal value is shortened first", "0100 OP_1 OP_NUM2BIN", "01", ""},
        {"a long non-minimal value", "010000000000000080 OP_2 OP_NUM2BIN", "0180", ""},
        {"1 does not fit in 0 bytes", "OP_1 OP_0 OP_NUM2BIN", "",
         "OP_NUM2BIN value does not fit in the requested size"},
        {"0x1234 does not fit in 1 byte", "3412 OP_1 OP_NUM2BIN", "",
         "OP_NUM2BIN value does not fit in the requested size"},
        {"128 does not fit in 1 byte", "8000 OP_1 OP_NUM2BIN", "",
         "OP_NUM2BIN value does not fit in the requested size"},
        {"negative size", "OP_1 OP_1NEGATE OP_NUM2BIN", "", "OP_NUM2BIN requires numeric operands"},
        {"unreadable size", "OP_1 " + kNineZeros + " OP_NUM2BIN", "", "OP_NUM2BIN requires numeric operands"},
        {"size above the stack budget", "OP_1 41420f OP_NUM2BIN", "",
         "OP_NUM2BIN size exceeds the maximum of 1000000 bytes"},
        {"size 2^32 is not truncated", "OP_1 0000000001 OP_NUM2BIN", "",
         "OP_NUM2BIN size exceeds the maximum of 1000000 bytes"},
        {"NUM2BIN short", "OP_1 OP_NUM2BIN", "", kPopEmpty},
        {"BIN2NUM of 01 00", "0100 OP_BIN2NUM", "01", ""},
        {"BIN2NUM of 81", "81 OP_BIN2NUM", "81", ""},
        {"BIN2NUM of 01 80", "0180 OP_BIN2NUM", "81", ""},
        {"BIN2NUM keeps a needed sign byte", "ff00 OP_BIN2NUM", "ff00", ""},
        {"BIN2NUM moves the sign down", "ff0080 OP_BIN2NUM", "ff80", ""},
        {"BIN2NUM of the empty element", "OP_0 OP_BIN2NUM", "<>", ""},
        {"BIN2NUM of zeros", "000000 OP_BIN2NUM", "<>", ""},
        {"BIN2NUM of negative zero", "000080 OP_BIN2NUM", "<>", ""},
        {"BIN2NUM of a long padded number", "010000000000000000 OP_BIN2NUM", "01", ""},
        {"BIN2NUM beyond 8 bytes", "000000000000000001 OP_BIN2NUM", "",
         "OP_BIN2NUM result exceeds the 8-byte number range"},
        {"BIN2NUM empty stack", "OP_BIN2NUM", "", kPopEmpty},
    });

    // 40420f is 0x0f4240 = 1000000, the largest size allowed; OP_SIZE pushes that length, which
    // the last six hex digits of the rendered stack show.
    const auto big = run("OP_0 40420f OP_NUM2BIN OP_SIZE");
    EXPECT_EQ(big.error, "");
    EXPECT_EQ(big.stack.substr(big.stack.size() - 6), "40420f") << "a result of exactly 1000000 bytes";
}

TEST(SimulatorDispatch, Num2BinThenBin2NumGivesTheNumberBack) {
    const int64_t values[] = {0,   1,    -1,    127,        -127,        128,         -128,
                              255, -255, 32767, 0x12345678, -0x7fffffff, 0x7fffffffffffffff};
    // Each value padded to 8 bytes and read back must equal its minimal serialisation; the largest
    // int64 still fits because its top bit is clear.
    for (int64_t value : values) {
        BVMSimulator vm({}, nullptr);
        vm.mainStack.pushInt(value);
        vm.mainStack.pushInt(8);
        vm.executeOpcode("OP_NUM2BIN", "");
        EXPECT_EQ(vm.mainStack.peek(0).bytes.size(), 8u) << value;
        vm.executeOpcode("OP_BIN2NUM", "");
        EXPECT_EQ(vm.mainStack.peek(0).bytes, qel_debug::serializeScriptNum(value)) << value;
    }
}

TEST(SimulatorDispatch, ParseInteger) {
    struct Row {
        const char* text;
        std::optional<int64_t> value;
    };
    const Row rows[] = {
        {"", 0},
        {"7", 7},
        {"16", 16},
        {"0x1f", 31},
        {"0X1F", 31},
        {"-0x10", -16},
        {"+0x10", 16},
        {"12abc", 12},
        {" 42", 42},
        {"-5", -5},
        {"x", std::nullopt},
        {"abc", std::nullopt},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"0x8000000000000000", std::nullopt},
    };
    // Empty text gives 0; a number may carry a sign, a leading space and a 0x prefix in either
    // case, and parsing stops at the first character that is no digit, so 12abc is 12. Text with
    // no leading digit, hex without prefix included, gives nullopt, as does any value outside
    // int64, such as 2^63 written in decimal or as 0x8000000000000000.
    for (const auto& r : rows) EXPECT_EQ(qel_debug::parseInteger(r.text), r.value) << '"' << r.text << '"';
    // INT64_MIN prints its full magnitude, a value that has no positive counterpart in int64.
    EXPECT_EQ(qel_debug::integerToString(INT64_MIN), "-9223372036854775808");
    EXPECT_EQ(qel_debug::integerToString(42), "42");
}
