/*
 * Checks the simulator's numeric, boolean, bitwise, shift, digest, signature and
 * transaction-metadata opcodes against expected stacks and error texts. Most tests pass tables of
 * rows to expectCases: each row names a case and gives a script, the rendered stack it should
 * leave and the error text it should raise. The other tests build a BVMSimulator with no program,
 * push operands with pushBytes or pushInt, run one executeOpcode and read the top with peek(0).
 * Numbers are little-endian with the sign in the top bit of the last byte, so "82" is -2, and "<>"
 * stands for an empty element.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debugger/core/bvm_simulator.h"
#include "debugger/core/openssl_digest.h"
#include "debugger/core/sim_script.h"

using qel_debug::BVMSimulator;
using qel_debug::StackElement;
using qel_debug::TransactionData;
using simtest::Case;
using simtest::expectCases;
using simtest::kNineZeros;
using simtest::kPopEmpty;
using simtest::opensslDigest;
using simtest::run;

namespace {

const std::string kMax = "ffffffffffffff7f";       // 2^63 - 1
const std::string kNegMax = "ffffffffffffffff";    // -(2^63 - 1)
// The magnitude 2^63 already sets the top bit of its eighth byte, which is the sign bit, so a
// ninth byte 0x80 has to carry the sign. At nine bytes this value is as long as kNineZeros, and
// the tests below treat it as an operand the numeric opcodes cannot read.
const std::string kLowest = "000000000000008080";  // -2^63, which takes nine bytes

// Keeps only the raw bytes of the parsed literal, so the reference models work on plain vectors.
std::vector<uint8_t> bytes(const std::string& hex) { return StackElement::fromHexLiteral(hex).bytes; }

// Renders through StackElement, so expected values use the same hex form as the simulator's
// output.
std::string hexOf(const std::vector<uint8_t>& data) { return StackElement(data).toHexString(false); }

// Builds fill patterns such as 32-byte hashes; a count of zero or less gives an empty string.
std::string repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

}  // namespace

// Traced cases: 7 / -2 is -3.5 and truncates to -3 ("83"); -7 mod 2 is -1 ("81"), taking the
// dividend's sign. In "DIV by zero" the "aa" beneath survives, so both operands are popped before
// the error. "0500" and "000000" read as 5 and 0 despite their padding. WITHIN is half-open: 5 in
// [5,10) gives 1, 10 gives empty.
TEST(SimulatorNumeric, Arithmetic) {
    expectCases({
        {"ADD", "OP_2 OP_3 OP_ADD", "05", ""},
        {"SUB", "OP_2 OP_3 OP_SUB", "81", ""},
        {"MUL", "82 OP_3 OP_MUL", "86", ""},
        {"DIV truncates toward zero", "07 82 OP_DIV", "83", ""},
        {"DIV of a negative", "87 OP_2 OP_DIV", "83", ""},
        {"MOD has the sign of a", "87 OP_2 OP_MOD", "81", ""},
        {"MOD by a negative", "07 82 OP_MOD", "01", ""},
        {"MOD of negatives", "87 82 OP_MOD", "81", ""},
        {"DIV by zero", "aa OP_5 OP_0 OP_DIV", "aa", "Division by zero"},
        {"MOD by zero", "OP_5 OP_0 OP_MOD", "", "Modulo by zero"},
        {"NEGATE", "OP_5 OP_NEGATE", "85", ""},
        {"NEGATE of zero", "OP_0 OP_NEGATE", "<>", ""},
        {"ABS", "85 OP_ABS", "05", ""},
        {"1ADD", "OP_5 OP_1ADD", "06", ""},
        {"1SUB", "OP_0 OP_1SUB", "81", ""},
        {"non-minimal operands", "0500 000000 OP_ADD", "05", ""},
        {"MIN", "OP_3 OP_5 OP_MIN", "03", ""},
        {"MIN of a negative", "83 OP_5 OP_MIN", "83", ""},
        {"MAX", "OP_3 OP_5 OP_MAX", "05", ""},
        {"NUMEQUAL reads numbers", "05 0500 OP_NUMEQUAL", "01", ""},
        {"NUMEQUAL", "OP_5 OP_3 OP_NUMEQUAL", "<>", ""},
        {"NUMNOTEQUAL equal", "OP_5 OP_5 OP_NUMNOTEQUAL", "<>", ""},
        {"NUMNOTEQUAL", "OP_3 OP_5 OP_NUMNOTEQUAL", "01", ""},
        {"LESSTHAN", "OP_3 OP_5 OP_LESSTHAN", "01", ""},
        {"LESSTHAN false", "OP_5 OP_3 OP_LESSTHAN", "<>", ""},
        {"GREATERTHAN", "OP_5 OP_3 OP_GREATERTHAN", "01", ""},
        {"LESSTHANOREQUAL", "OP_5 OP_5 OP_LESSTHANOREQUAL", "01", ""},
        {"GREATERTHANOREQUAL", "OP_4 OP_5 OP_GREATERTHANOREQUAL", "<>", ""},
        {"WITHIN at min", "OP_5 OP_5 OP_10 OP_WITHIN", "01", ""},
        {"WITHIN at max", "OP_10 OP_5 OP_10 OP_WITHIN", "<>", ""},
        {"WITHIN below", "OP_4 OP_5 OP_10 OP_WITHIN", "<>", ""},
        {"WITHIN negative", "83 85 OP_0 OP_WITHIN", "01", ""},
        {"WITHIN unreadable", "aa OP_1 " + kNineZeros + " OP_2 OP_WITHIN", "aa", "OP_WITHIN requires numeric operands"},
        {"WITHIN short", "OP_1 OP_2 OP_WITHIN", "", kPopEmpty},
        {"ADD on an empty stack", "OP_ADD", "", kPopEmpty},
        {"ADD short", "OP_1 OP_ADD", "", kPopEmpty},
    });
}

// The error names of the unary and binary forms; OP_NEGATE reports itself as OP_NEG.
TEST(SimulatorNumeric, UnreadableOperandsNameTheOpcode) {
    // Pairs each opcode's script text with the name its error message uses.
    const std::pair<const char*, const char*> unary[] = {
        {"OP_1ADD", "OP_1ADD"}, {"OP_1SUB", "OP_1SUB"}, {"OP_NEGATE", "OP_NEG"}, {"OP_ABS", "OP_ABS"}};
    for (const auto& [opcode, name] : unary) {
        // The nine-byte element is the unreadable operand; "aa" beneath shows that only that
        // element is popped.
        const auto outcome = run("aa " + kNineZeros + " " + opcode);
        EXPECT_EQ(outcome.error, std::string(name) + " requires numeric operand") << opcode;
        EXPECT_EQ(outcome.stack, "aa") << opcode;
    }
    const char* binary[] = {"OP_ADD",         "OP_SUB",      "OP_MUL",         "OP_DIV",
                            "OP_MOD",         "OP_MIN",      "OP_MAX",         "OP_NUMEQUAL",
                            "OP_NUMNOTEQUAL", "OP_LESSTHAN", "OP_GREATERTHAN", "OP_LESSTHANOREQUAL",
                            "OP_GREATERTHANOREQUAL"};
    for (const char* opcode : binary) {
        // Either operand unreadable; both are gone when the error is raised.
        for (const std::string& operands : {"OP_1 " + kNineZeros, kNineZeros + " OP_1"}) {
            // The extra "aa" at the bottom must remain, showing that exactly the two operands were
            // consumed.
            const auto outcome = run("aa " + operands + " " + opcode);
            EXPECT_EQ(outcome.error, std::string(opcode) + " requires numeric operands") << opcode;
            EXPECT_EQ(outcome.stack, "aa") << opcode;
        }
    }
    // Both faults are present here; the expected text shows the operand read fails before any
    // check on the divisor's value.
    EXPECT_EQ(run(kNineZeros + " OP_0 OP_DIV").error, "OP_DIV requires numeric operands")
        << "readability is checked before the divisor";
}

// 64-bit results wrap around; the sanitizers would report signed overflow here.
TEST(SimulatorNumeric, WrapAround) {
    // Traced: kMax + 1 wraps to -2^63, whose encoding is the nine-byte kLowest, so a second
    // OP_1ADD cannot read it. kMax + kMax is 2^64 - 2, which wraps to -2 ("82"). kMax * kMax is
    // 2^126 - 2^64 + 1, which is 1 modulo 2^64. kNegMax - 2 is -2^63 - 1, which wraps to kMax.
    expectCases({
        {"1ADD of the largest", kMax + " OP_1ADD", kLowest, ""},
        {"1ADD of that is unreadable", kMax + " OP_1ADD OP_1ADD", "", "OP_1ADD requires numeric operand"},
        {"1SUB of the smallest readable", kNegMax + " OP_1SUB", kLowest, ""},
        {"ADD of two halves", "0000000000000040 0000000000000040 OP_ADD", kLowest, ""},
        {"ADD of the largest twice", kMax + " " + kMax + " OP_ADD", "82", ""},
        {"SUB past the bottom", kNegMax + " OP_2 OP_SUB", kMax, ""},
        {"MUL by 2", kMax + " OP_2 OP_MUL", "82", ""},
        {"MUL of the largest by itself", kMax + " " + kMax + " OP_MUL", "01", ""},
        {"MUL by a negative", kMax + " OP_1NEGATE OP_MUL", kNegMax, ""},
        {"DIV by -1", kNegMax + " OP_1NEGATE OP_DIV", kMax, ""},
        {"MOD by -1", kNegMax + " OP_1NEGATE OP_MOD", "<>", ""},
        {"NEGATE", kNegMax + " OP_NEGATE", kMax, ""},
        {"ABS", kNegMax + " OP_ABS", kMax, ""},
    });
}

// Empty, "80" (negative zero) and "0000" all count as zero. NOT and 0NOTEQUAL raise no error on
// the nine-byte element and push empty for it, while BOOLAND and BOOLOR reject it. "BOOLAND
// unreadable" leaves "aa", so both operands are popped first.
TEST(SimulatorNumeric, BooleanOpcodes) {
    expectCases({
        {"NOT of empty", "OP_0 OP_NOT", "01", ""},
        {"NOT of negative zero", "80 OP_NOT", "01", ""},
        {"NOT of padded zero", "0000 OP_NOT", "01", ""},
        {"NOT of a number", "OP_5 OP_NOT", "<>", ""},
        {"NOT of an unreadable element", kNineZeros + " OP_NOT", "<>", ""},
        {"NOT empty stack", "OP_NOT", "", kPopEmpty},
        {"0NOTEQUAL of empty", "OP_0 OP_0NOTEQUAL", "<>", ""},
        {"0NOTEQUAL of a number", "81 OP_0NOTEQUAL", "01", ""},
        {"0NOTEQUAL of an unreadable element", kNineZeros + " OP_0NOTEQUAL", "<>", ""},
        {"BOOLAND", "OP_1 OP_2 OP_BOOLAND", "01", ""},
        {"BOOLAND with zero", "OP_1 OP_0 OP_BOOLAND", "<>", ""},
        {"BOOLAND with negative zero", "80 OP_1 OP_BOOLAND", "<>", ""},
        {"BOOLAND unreadable", "aa OP_1 " + kNineZeros + " OP_BOOLAND", "aa", "OP_BOOLAND requires numeric operands"},
        {"BOOLOR", "OP_0 OP_1 OP_BOOLOR", "01", ""},
        {"BOOLOR of zeros", "OP_0 OP_0 OP_BOOLOR", "<>", ""},
        {"BOOLOR unreadable", kNineZeros + " OP_1 OP_BOOLOR", "", "OP_BOOLOR requires numeric operands"},
        {"BOOLOR short", "OP_1 OP_BOOLOR", "", kPopEmpty},
    });
}

// The byte-wise opcodes align operands from byte 0 and cut to the shorter length: "0f0f0f" with
// "ff01" uses two bytes, so AND gives 0f&ff, 0f&01 = "0f01" and OR gives "ff0f". EQUAL compares
// bytes, not numbers, so "01" differs from "0100" and empty differs from "00".
TEST(SimulatorNumeric, BitwiseAndEquality) {
    expectCases({
        {"AND keeps the shorter length", "0f0f0f ff01 OP_AND", "0f01", ""},
        {"OR", "0f0f0f ff01 OP_OR", "ff0f", ""},
        {"XOR", "0f0f0f ff01 OP_XOR", "f00e", ""},
        {"XOR with itself", "0a0b0c 0a0b0c OP_XOR", "000000", ""},
        {"AND with empty", "OP_0 ff OP_AND", "<>", ""},
        {"INVERT", "00ff0f OP_INVERT", "ff00f0", ""},
        {"INVERT of empty", "OP_0 OP_INVERT", "<>", ""},
        {"AND short", "ff OP_AND", "", kPopEmpty},
        {"EQUAL compares bytes", "01 0100 OP_EQUAL", "<>", ""},
        {"EQUAL", "0102 0102 OP_EQUAL", "01", ""},
        {"EQUAL of empties", "OP_0 OP_0 OP_EQUAL", "01", ""},
        {"EQUAL empty and zero byte", "OP_0 00 OP_EQUAL", "<>", ""},
        {"EQUAL short", "01 OP_EQUAL", "", kPopEmpty},
    });
}

// Shifts move the bits of the byte string, byte 0 most significant, keeping its length.
TEST(SimulatorNumeric, ShiftsMoveTheBitString) {
    // Traced: "9999" is 1001100110011001; one bit left gives 0011001100110010, which is "3332".
    // The count "0000000000000040" is 2^62 and clears every bit without error. A negative count
    // and an unreadable count give the same message, and in "LSHIFT negative" the "aa" beneath
    // survives.
    expectCases({
        {"LSHIFT 1", "01 OP_1 OP_LSHIFT", "02", ""},
        {"LSHIFT across bytes", "9999 OP_1 OP_LSHIFT", "3332", ""},
        {"LSHIFT carries into the byte before", "0080 OP_1 OP_LSHIFT", "0100", ""},
        {"LSHIFT out of the string", "01 OP_8 OP_LSHIFT", "00", ""},
        {"LSHIFT 4", "9999 OP_4 OP_LSHIFT", "9990", ""},
        {"LSHIFT 9", "123456 OP_9 OP_LSHIFT", "68ac00", ""},
        {"LSHIFT 0", "f0 OP_0 OP_LSHIFT", "f0", ""},
        {"LSHIFT of empty", "OP_0 OP_3 OP_LSHIFT", "<>", ""},
        {"LSHIFT by a huge count", "ffff 0000000000000040 OP_LSHIFT", "0000", ""},
        {"RSHIFT 1", "9999 OP_1 OP_RSHIFT", "4ccc", ""},
        {"RSHIFT brings in zeros", "80 OP_7 OP_RSHIFT", "01", ""},
        {"RSHIFT 9", "123456 OP_9 OP_RSHIFT", "00091a", ""},
        {"RSHIFT 12", "9999 OP_12 OP_RSHIFT", "0009", ""},
        {"RSHIFT the whole length", "9999 OP_16 OP_RSHIFT", "0000", ""},
        {"LSHIFT negative", "aa 01 OP_1NEGATE OP_LSHIFT", "aa", "OP_LSHIFT requires non-negative shift"},
        {"LSHIFT unreadable count", "01 " + kNineZeros + " OP_LSHIFT", "", "OP_LSHIFT requires non-negative shift"},
        {"RSHIFT negative", "01 OP_1NEGATE OP_RSHIFT", "", "OP_RSHIFT requires non-negative shift"},
        {"RSHIFT unreadable count", "01 " + kNineZeros + " OP_RSHIFT", "", "OP_RSHIFT requires non-negative shift"},
        {"LSHIFT short", "OP_1 OP_LSHIFT", "", kPopEmpty},
    });
}

// Checks both shifts against a string-of-bits model of a five-byte value for every count from 0 to
// two past the 40-bit length. This covers shifts of the whole length and beyond.
TEST(SimulatorNumeric, ShiftsAgreeWithABitStringModel) {
    const std::vector<uint8_t> data = bytes("a53c0ff1e7");
    std::string bits;
    for (uint8_t b : data) {
        // Walking i from 7 down to 0 writes each byte's most significant bit first, matching the
        // byte-0-first order of the shifts.
        for (int i = 7; i >= 0; --i) bits += (b >> i & 1) ? '1' : '0';
    }
    auto toHex = [](const std::string& bitText) {
        std::vector<uint8_t> out(bitText.size() / 8, 0);
        for (size_t i = 0; i < bitText.size(); ++i) {
            // Bit i of the text sets bit i % 8, counted from the top, in byte i / 8, which is the
            // inverse of the loop above.
            if (bitText[i] == '1') out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
        }
        return hexOf(out);
    };
    for (size_t count = 0; count <= bits.size() + 1; ++count) {
        // Capping the padding at the bit length keeps both expected strings at exactly 40 bits for
        // counts past the end.
        const std::string zeros(std::min(count, bits.size()), '0');
        // A left shift drops the first count bits and pads zeros at the end; a right shift pads at
        // the front and drops the tail.
        const std::string left = count >= bits.size() ? zeros : bits.substr(count) + zeros;
        const std::string right = count >= bits.size() ? zeros : zeros + bits.substr(0, bits.size() - count);
        for (const auto& [opcode, expected] : {std::pair{"OP_LSHIFT", left}, std::pair{"OP_RSHIFT", right}}) {
            // A fresh simulator for each case, so the opcode sees only the two pushed elements.
            BVMSimulator vm({}, nullptr);
            vm.mainStack.pushBytes(data);
            vm.mainStack.pushInt(static_cast<int64_t>(count));
            vm.executeOpcode(opcode, "");
            EXPECT_EQ(vm.mainStack.peek(0).toHexString(false), toHex(expected)) << opcode << " " << count;
        }
    }
}

// Each reference composes OpenSSL digests: HASH160 is RIPEMD-160 of SHA-256, and HASH256 is
// SHA-256 applied twice.
TEST(SimulatorNumeric, DigestOpcodesAgreeWithOpenSsl) {
    struct Digest {
        const char* opcode;
        std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)> reference;
    };
    const Digest digests[] = {
        {"OP_RIPEMD160", [](const auto& d) { return opensslDigest(EVP_ripemd160(), d); }},
        {"OP_SHA1", [](const auto& d) { return opensslDigest(EVP_sha1(), d); }},
        {"OP_SHA256", [](const auto& d) { return opensslDigest(EVP_sha256(), d); }},
        {"OP_HASH160",
         [](const auto& d) { return opensslDigest(EVP_ripemd160(), opensslDigest(EVP_sha256(), d)); }},
        {"OP_HASH256",
         [](const auto& d) { return opensslDigest(EVP_sha256(), opensslDigest(EVP_sha256(), d)); }},
    };
    for (const auto& digest : digests) {
        // The inputs are empty, three bytes and 64 bytes, which is exactly one SHA-256 block.
        for (const std::string& input : {std::string(""), std::string("616263"), repeat("5a", 64)}) {
            BVMSimulator vm({}, nullptr);
            // The 9 pushed below the input shows the digest replaces only the top element: the
            // stack must still hold two.
            vm.mainStack.pushInt(9);
            vm.mainStack.pushBytes(bytes(input));
            vm.executeOpcode(digest.opcode, "");
            ASSERT_EQ(vm.mainStack.elements.size(), 2u) << digest.opcode;
            EXPECT_EQ(hexOf(vm.mainStack.peek(0).bytes), hexOf(digest.reference(bytes(input))))
                << digest.opcode << " of " << input;
        }
        EXPECT_EQ(run(digest.opcode).error, kPopEmpty) << digest.opcode;
    }
    // The published HASH160 of no bytes, independent of any reference library.
    EXPECT_EQ(run("OP_0 OP_HASH160").stack, "b472a266d0bd89c13706a4132ccfb16f7c3b9fcb");
}

// Signature and key contents are never checked. CHECKSIG pops two elements and pushes 1, and the
// VERIFY forms push nothing. In the 2-of-3 case, the three keys, their count, the two signatures,
// their count and the dummy are popped: eight of nine elements, leaving "aa". "0000000001" is
// 2^32; that key count pops until the stack is empty.
TEST(SimulatorNumeric, SignaturesAreNotVerified) {
    expectCases({
        {"CHECKSIG leaves 1", "aa 01 02 OP_CHECKSIG", "aa 01", ""},
        {"CHECKSIG of empties", "OP_0 OP_0 OP_CHECKSIG", "01", ""},
        {"CHECKSIGVERIFY leaves nothing", "aa 01 02 OP_CHECKSIGVERIFY", "aa", ""},
        {"CHECKSIG short", "01 OP_CHECKSIG", "", kPopEmpty},
        {"CHECKSIGVERIFY short", "OP_CHECKSIGVERIFY", "", kPopEmpty},
        // dummy, signatures, their count, keys, their count
        {"CHECKMULTISIG 2 of 3", "aa OP_0 5a 5b OP_2 c1 c2 c3 OP_3 OP_CHECKMULTISIG", "aa 01", ""},
        {"CHECKMULTISIGVERIFY 2 of 3", "aa OP_0 5a 5b OP_2 c1 c2 c3 OP_3 OP_CHECKMULTISIGVERIFY", "aa", ""},
        {"CHECKMULTISIG 0 of 0", "OP_0 OP_0 OP_0 OP_CHECKMULTISIG", "01", ""},
        {"CHECKMULTISIG without the dummy", "5a OP_1 c1 OP_1 OP_CHECKMULTISIG", "", kPopEmpty},
        {"CHECKMULTISIG short of keys", "c1 OP_2 OP_CHECKMULTISIG", "", kPopEmpty},
        {"CHECKMULTISIG short of signatures", "5a OP_2 c1 OP_1 OP_CHECKMULTISIGVERIFY", "", kPopEmpty},
        {"CHECKMULTISIG on an empty stack", "OP_CHECKMULTISIG", "", kPopEmpty},
        {"negative key count", "aa OP_1NEGATE OP_CHECKMULTISIG", "aa",
         "OP_CHECKMULTISIG requires a non-negative key count"},
        {"unreadable key count", kNineZeros + " OP_CHECKMULTISIGVERIFY", "",
         "OP_CHECKMULTISIGVERIFY requires a non-negative key count"},
        {"negative signature count", "aa OP_1NEGATE c1 OP_1 OP_CHECKMULTISIGVERIFY", "aa",
         "OP_CHECKMULTISIGVERIFY requires a non-negative signature count"},
        {"a key count of 2^32 only empties the stack", "aa bb 0000000001 OP_CHECKMULTISIG", "", kPopEmpty},
    });
}

// Fields 1 to 7 are answered from the loaded transaction data. Without data, the answers are
// version 1, locktime 0, counts of 1 and zero-filled hashes of 32, 40 and 32 bytes. The counts are
// 4-byte little-endian, so version 2 gives "02000000". emptyHashes has empty hashes and version 0,
// and its hashes are answered with the same zero fill.
TEST(SimulatorNumeric, PushMetaAnswersEachField) {
    TransactionData loaded;
    loaded.version = 2;
    loaded.locktime = 0x01020304;
    loaded.inputCount = 3;
    loaded.outputCount = 0xffffffff;
    loaded.inputsHash = bytes(repeat("aa", 32));
    loaded.unlockingInput = bytes(repeat("bc", 40));
    loaded.outputsHash = bytes("010203");
    TransactionData emptyHashes;
    emptyHashes.version = 0;

    struct Row {
        int field;
        std::string without;
        std::string with;
        std::string withEmptyHashes;
    };
    const Row rows[] = {
        {1, "01000000", "02000000", "00000000"},
        {2, "00000000", "04030201", "00000000"},
        {3, "01000000", "03000000", "01000000"},
        {4, "01000000", "ffffffff", "01000000"},
        {5, repeat("00", 32), repeat("aa", 32), repeat("00", 32)},
        {6, repeat("00", 40), repeat("bc", 40), repeat("00", 40)},
        {7, repeat("00", 32), "010203", repeat("00", 32)},
    };
    for (const auto& row : rows) {
        // Each field is run three ways: with no data, with the loaded data and with the empty-hash
        // data.
        const std::pair<std::optional<TransactionData>, std::string> variants[] = {
            {std::nullopt, row.without}, {loaded, row.with}, {emptyHashes, row.withEmptyHashes}};
        for (const auto& [data, expected] : variants) {
            BVMSimulator vm({}, nullptr);
            if (data) vm.setTransactionData(*data);
            // The 7 below the condition must remain, showing that OP_PUSH_META consumes only its
            // condition.
            vm.mainStack.pushInt(7);
            vm.mainStack.pushInt(row.field);
            vm.executeOpcode("OP_PUSH_META", "");
            EXPECT_EQ(simtest::render(vm.mainStack), "07 " + expected)
                << "field " << row.field << (data ? " with" : " without") << " transaction data";
        }
    }
    // The numbers are raw 4-byte fields, which read back as numbers below 2^31.
    BVMSimulator vm({}, nullptr);
    vm.setTransactionData(loaded);
    vm.executeOpcode("OP_3", "");
    vm.executeOpcode("OP_PUSH_META", "");
    // "03000000" reads as 3 because its trailing zero bytes are padding.
    EXPECT_EQ(vm.mainStack.peek(0).toInt(), 3);
}

// The condition must be exactly one byte, read without a sign, so "81" is 129 and "ff" is 255,
// both out of range. OP_0 pushes an empty element, which is not one byte. In the two-byte case
// "aa" survives, so the condition is popped before the check.
TEST(SimulatorNumeric, PushMetaConditions) {
    expectCases({
        {"empty stack", "OP_PUSH_META", "", "OP_PUSH_META requires at least 1 element on stack"},
        {"condition of two bytes", "aa 0100 OP_PUSH_META", "aa", "OP_PUSH_META: condition must be 1 byte"},
        {"empty condition", "OP_0 OP_PUSH_META", "", "OP_PUSH_META: condition must be 1 byte"},
        {"condition 0", "00 OP_PUSH_META", "", "OP_PUSH_META: condition must be between 1 and 7"},
        {"condition 8", "OP_8 OP_PUSH_META", "", "OP_PUSH_META: condition must be between 1 and 7"},
        {"condition ff", "ff OP_PUSH_META", "", "OP_PUSH_META: condition must be between 1 and 7"},
        {"condition 81 is a byte, not -1", "81 OP_PUSH_META", "", "OP_PUSH_META: condition must be between 1 and 7"},
        {"condition 7", "OP_7 OP_PUSH_META", repeat("00", 32), ""},
    });
}

// The operands are, from the bottom, the data, the partial hash and the total size. With no
// partial hash, the size must equal the data length and the result is SHA-256 of the data. With a
// 32-byte partial hash, the partial hash, then the size minus the data length as eight
// little-endian bytes, then the data are hashed. Traced: 10 - 3 = 7; 2^32 - 3 gives
// "fdffffff00000000"; "83" read without a sign is 131, and 131 - 3 = 128 gives "80".
TEST(SimulatorNumeric, PartialHash) {
    const std::string part = repeat("11", 32);
    auto sha256 = [](const std::string& hex) { return hexOf(opensslDigest(EVP_sha256(), bytes(hex))); };
    expectCases({
        {"no partial hash: the digest of the data", "616263 OP_0 OP_3 OP_PARTIAL_HASH", sha256("616263"), ""},
        {"no partial hash and no data", "OP_0 OP_0 OP_0 OP_PARTIAL_HASH", sha256(""), ""},
        {"size bytes after the eighth are ignored", "616263 OP_0 0300000000000000ff OP_PARTIAL_HASH",
         sha256("616263"), ""},
        {"size mismatch without a partial hash", "aa 616263 OP_0 OP_4 OP_PARTIAL_HASH", "aa",
         "OP_PARTIAL_HASH: size mismatch when vchPartHash is empty"},
        {"with a partial hash", "616263 " + part + " OP_10 OP_PARTIAL_HASH",
         sha256(part + "0700000000000000" + "616263"), ""},
        {"head length is unsigned 64-bit", "616263 " + part + " 0000000001 OP_PARTIAL_HASH",
         sha256(part + "fdffffff00000000" + "616263"), ""},
        {"size read without a sign", "616263 " + part + " 83 OP_PARTIAL_HASH",
         sha256(part + "8000000000000000" + "616263"), ""},
        {"total smaller than the data", "616263 " + part + " OP_2 OP_PARTIAL_HASH", "",
         "OP_PARTIAL_HASH: size mismatch when vchPartHash is present"},
        {"partial hash of 31 bytes", "616263 " + repeat("11", 31) + " OP_10 OP_PARTIAL_HASH", "",
         "OP_PARTIAL_HASH: invalid vchPartHash size (must be 0 or 32)"},
        {"fewer than 3 elements pops nothing", "01 02 OP_PARTIAL_HASH", "01 02",
         "OP_PARTIAL_HASH requires at least 3 elements on stack"},
    });
}
