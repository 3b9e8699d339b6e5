// Arithmetic, comparison, boolean, bitwise, equality, digest, signature and chain opcodes.

#include <algorithm>
#include <stdexcept>

#include "debugger/core/bvm_simulator.h"
#include "debugger/stacks/digests.h"

namespace qel_debug {

namespace {

// Wrapping arithmetic goes through unsigned values: signed overflow would be undefined behaviour.
uint64_t asUnsigned(int64_t value) { return static_cast<uint64_t>(value); }
int64_t asSigned(uint64_t value) { return static_cast<int64_t>(value); }

// Subtracting in unsigned arithmetic wraps: 5 becomes 2^64-5 and reads back as -5, while INT64_MIN
// comes back as INT64_MIN instead of overflowing.
int64_t wrappingNegate(int64_t x) { return asSigned(0 - asUnsigned(x)); }

// Shifts the element as one bit string of unchanged length, byte 0 holding the most significant
// bits; bits shifted out are lost and zeros come in.
std::vector<uint8_t> shiftBits(const std::vector<uint8_t>& in, uint64_t count, bool left) {
    // Starts all zero, so every byte that no source byte reaches stays zero.
    std::vector<uint8_t> out(in.size(), 0x00);
    // A count of the whole bit length or more moves every bit out: a 2-byte element shifted by 16
    // or more is two zero bytes.
    if (count >= static_cast<uint64_t>(in.size()) * 8) return out;
    // Split into whole bytes and leftover bits: a count of 11 is byteShift 1 and bitShift 3.
    const size_t byteShift = static_cast<size_t>(count / 8);
    const unsigned bitShift = static_cast<unsigned>(count % 8);
    for (size_t i = 0; i < in.size(); ++i) {
        unsigned value = 0;
        if (left) {
            const size_t from = i + byteShift;
            // Output byte i draws from byte i+byteShift, so once that runs past the end the
            // remaining bytes keep their zeros.
            if (from >= in.size()) break;
            value = static_cast<unsigned>(in[from]) << bitShift;
            // The low bits come from the top of the next byte: {0x01, 0x80} shifted left by 1
            // gives out[0] = 0x02 | 0x01 = 0x03.
            if (bitShift != 0 && from + 1 < in.size()) value |= static_cast<unsigned>(in[from + 1]) >> (8 - bitShift);
        } else {
            // The first byteShift output bytes have no source and stay zero.
            if (i < byteShift) continue;
            const size_t from = i - byteShift;
            value = static_cast<unsigned>(in[from]) >> bitShift;
            // The high bits come from the bottom of the previous byte: {0x01, 0x80} shifted right
            // by 1 gives out[1] = 0x40 | 0x80 = 0xC0.
            if (bitShift != 0 && from >= 1) value |= static_cast<unsigned>(in[from - 1]) << (8 - bitShift);
        }
        // The cast drops bits moved above the byte: in the left-shift example, out[1] = 0x80 << 1
        // = 0x100 becomes 0x00.
        out[i] = static_cast<uint8_t>(value);
    }
    return out;
}

// Pops the shift count, then the data, and pushes the data shifted; an unreadable or negative count
// fails with the opcode's own text, after both are gone.
void shiftTop(StackState& stack, bool left, const char* errorText) {
    const auto count = stack.pop().toInt();
    const StackElement data = stack.pop();
    // A count larger than the element's bit length is not an error, because shiftBits then returns
    // zeros.
    if (!count || *count < 0) throw std::runtime_error(errorText);
    stack.pushBytes(shiftBits(data.bytes, static_cast<uint64_t>(*count), left));
}

// Pops b, then a, and pushes their bytes combined pairwise, as long as the shorter of the two.
template <typename Combine>
void combineTopTwo(StackState& stack, Combine combine) {
    // b is the top element. A 3-byte a and a 2-byte b give 2 bytes, and an empty operand gives an
    // empty result.
    const StackElement b = stack.pop();
    const StackElement a = stack.pop();
    const size_t length = std::min(a.bytes.size(), b.bytes.size());
    std::vector<uint8_t> out(length);
    // The operators promote to int, so the result is narrowed back to a byte.
    for (size_t i = 0; i < length; ++i) out[i] = static_cast<uint8_t>(combine(a.bytes[i], b.bytes[i]));
    stack.pushBytes(std::move(out));
}

// Least significant byte first, exactly width bytes, with bits beyond them dropped: 0x0102 at
// width 4 is 02 01 00 00.
void appendLittleEndian(std::vector<uint8_t>& out, uint64_t value, size_t width) {
    for (size_t i = 0; i < width; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Only an empty field is replaced, so OP_PUSH_META still pushes its fixed width when transaction
// data lacks that field.
std::vector<uint8_t> orZeros(const std::vector<uint8_t>& bytes, size_t zeros) {
    return bytes.empty() ? std::vector<uint8_t>(zeros, 0x00) : bytes;
}

}  // namespace

void BVMSimulator::applyUnaryNumericOp(const std::string& name, const UnaryFunction& function) {
    // The operand is popped before the check, so a non-numeric operand is consumed even though the
    // opcode fails.
    const auto x = mainStack.pop().toInt();
    if (!x) throw std::runtime_error(name + " requires numeric operand");
    mainStack.pushInt(function(*x));
}

// The name is not used here. The failure text comes from errorText.
void BVMSimulator::applyBinaryNumericOp(const std::string&, const std::string& errorText, const BinaryCheck& check,
                                        const BinaryFunction& function) {
    const auto b = mainStack.pop().toInt();
    const auto a = mainStack.pop().toInt();
    if (!a || !b) throw std::runtime_error(errorText);
    // The check runs after both pops but before anything is pushed, so a refused operand pair
    // leaves the stack two elements shorter.
    if (check) check(*a, *b);
    mainStack.pushInt(function(*a, *b));
}

void BVMSimulator::applyBinaryNumericOp(const std::string& name, const BinaryCheck& check,
                                        const BinaryFunction& function) {
    applyBinaryNumericOp(name, name + " requires numeric operands", check, function);
}

void BVMSimulator::applyBinaryNumericOp(const std::string& name, const BinaryFunction& function) {
    applyBinaryNumericOp(name, BinaryCheck(), function);
}

void BVMSimulator::applyBinaryNumericPredicate(const std::string& name, const BinaryPredicate& predicate) {
    // true and false are pushed as 1 and 0.
    applyBinaryNumericOp(name, [&predicate](int64_t a, int64_t b) -> int64_t { return predicate(a, b) ? 1 : 0; });
}

void BVMSimulator::op_inc() {
    // Wraps at the top of the range: INT64_MAX + 1 gives INT64_MIN.
    applyUnaryNumericOp("OP_1ADD", [](int64_t x) { return asSigned(asUnsigned(x) + 1); });
}

void BVMSimulator::op_dec() {
    applyUnaryNumericOp("OP_1SUB", [](int64_t x) { return asSigned(asUnsigned(x) - 1); });
}

void BVMSimulator::op_neg() { applyUnaryNumericOp("OP_NEG", wrappingNegate); }

void BVMSimulator::op_abs() {
    // INT64_MIN has no positive counterpart and stays INT64_MIN.
    applyUnaryNumericOp("OP_ABS", [](int64_t x) { return x < 0 ? wrappingNegate(x) : x; });
}

void BVMSimulator::op_add() {
    applyBinaryNumericOp("OP_ADD", [](int64_t a, int64_t b) { return asSigned(asUnsigned(a) + asUnsigned(b)); });
}

void BVMSimulator::op_sub() {
    applyBinaryNumericOp("OP_SUB", [](int64_t a, int64_t b) { return asSigned(asUnsigned(a) - asUnsigned(b)); });
}

void BVMSimulator::op_mul() {
    // The low 64 bits of the product are the same for signed and unsigned operands.
    applyBinaryNumericOp("OP_MUL", [](int64_t a, int64_t b) { return asSigned(asUnsigned(a) * asUnsigned(b)); });
}

// C++ division truncates toward zero: -7 / 2 gives -3.
void BVMSimulator::op_div() {
    applyBinaryNumericOp(
        "OP_DIV",
        [](int64_t, int64_t b) {
            if (b == 0) throw std::runtime_error("Division by zero");
        },
        // Dividing by -1 is a negation, which must wrap rather than overflow.
        [](int64_t a, int64_t b) { return b == -1 ? wrappingNegate(a) : a / b; });
}

// The remainder takes the sign of the dividend: -7 % 3 gives -1. A divisor of -1 returns 0
// directly, which also covers INT64_MIN % -1.
void BVMSimulator::op_mod() {
    applyBinaryNumericOp(
        "OP_MOD",
        [](int64_t, int64_t b) {
            if (b == 0) throw std::runtime_error("Modulo by zero");
        },
        [](int64_t a, int64_t b) -> int64_t { return b == -1 ? 0 : a % b; });
}

// The bytes are treated as one bit string with byte 0 most significant, not as a number.
void BVMSimulator::op_lshift() { shiftTop(mainStack, true, "OP_LSHIFT requires non-negative shift"); }

void BVMSimulator::op_rshift() { shiftTop(mainStack, false, "OP_RSHIFT requires non-negative shift"); }

void BVMSimulator::op_min() {
    applyBinaryNumericOp("OP_MIN", [](int64_t a, int64_t b) { return std::min(a, b); });
}

void BVMSimulator::op_max() {
    applyBinaryNumericOp("OP_MAX", [](int64_t a, int64_t b) { return std::max(a, b); });
}

void BVMSimulator::op_numequal() {
    applyBinaryNumericPredicate("OP_NUMEQUAL", [](int64_t a, int64_t b) { return a == b; });
}

void BVMSimulator::op_numnotequal() {
    applyBinaryNumericPredicate("OP_NUMNOTEQUAL", [](int64_t a, int64_t b) { return a != b; });
}

void BVMSimulator::op_lessthan() {
    applyBinaryNumericPredicate("OP_LESSTHAN", [](int64_t a, int64_t b) { return a < b; });
}

void BVMSimulator::op_greaterthan() {
    applyBinaryNumericPredicate("OP_GREATERTHAN", [](int64_t a, int64_t b) { return a > b; });
}

void BVMSimulator::op_lessthanorequal() {
    applyBinaryNumericPredicate("OP_LESSTHANOREQUAL", [](int64_t a, int64_t b) { return a <= b; });
}

void BVMSimulator::op_greaterthanorequal() {
    applyBinaryNumericPredicate("OP_GREATERTHANOREQUAL", [](int64_t a, int64_t b) { return a >= b; });
}

void BVMSimulator::op_within() {
    // Operands are popped as max (top), then min, then x. The range is half-open: with min 5 and
    // max 10, x = 5 gives 1 and x = 10 gives 0.
    const auto max = mainStack.pop().toInt();
    const auto min = mainStack.pop().toInt();
    const auto x = mainStack.pop().toInt();
    if (!max || !min || !x) throw std::runtime_error("OP_WITHIN requires numeric operands");
    mainStack.pushInt(*min <= *x && *x < *max ? 1 : 0);
}

void BVMSimulator::op_not() {
    const auto x = mainStack.pop().toInt();
    // A non-numeric operand is not an error here: it counts as false, so 0 is pushed.
    mainStack.pushInt(x && *x == 0 ? 1 : 0);
}

void BVMSimulator::op_0notequal() {
    const auto x = mainStack.pop().toInt();
    // As in op_not, a non-numeric operand pushes 0 instead of failing.
    mainStack.pushInt(x && *x != 0 ? 1 : 0);
}

void BVMSimulator::op_and() {
    // Unlike op_not, a non-numeric operand throws, through applyBinaryNumericOp.
    applyBinaryNumericPredicate("OP_BOOLAND", [](int64_t a, int64_t b) { return a != 0 && b != 0; });
}

void BVMSimulator::op_or() {
    applyBinaryNumericPredicate("OP_BOOLOR", [](int64_t a, int64_t b) { return a != 0 || b != 0; });
}

void BVMSimulator::op_bitand() {
    combineTopTwo(mainStack, [](uint8_t x, uint8_t y) { return x & y; });
}

void BVMSimulator::op_bitor() {
    combineTopTwo(mainStack, [](uint8_t x, uint8_t y) { return x | y; });
}

void BVMSimulator::op_bitxor() {
    combineTopTwo(mainStack, [](uint8_t x, uint8_t y) { return x ^ y; });
}

void BVMSimulator::op_invert() {
    StackElement x = mainStack.pop();
    // Length is kept, so an empty element stays empty.
    for (uint8_t& byte : x.bytes) byte = static_cast<uint8_t>(~byte);
    mainStack.push(std::move(x));
}

void BVMSimulator::op_equal() {
    const StackElement b = mainStack.pop();
    const StackElement a = mainStack.pop();
    // The bytes are compared as they are, length included, with no numeric decoding.
    mainStack.pushInt(a.bytes == b.bytes ? 1 : 0);
}

void BVMSimulator::op_ripemd160() { mainStack.pushBytes(ripemd160Digest(mainStack.pop().bytes)); }

void BVMSimulator::op_sha1() { mainStack.pushBytes(sha1Digest(mainStack.pop().bytes)); }

void BVMSimulator::op_sha256() { mainStack.pushBytes(sha256Digest(mainStack.pop().bytes)); }

// SHA-256 first, then RIPEMD-160 of that digest.
void BVMSimulator::op_hash160() { mainStack.pushBytes(ripemd160Digest(sha256Digest(mainStack.pop().bytes))); }

void BVMSimulator::op_hash256() { mainStack.pushBytes(sha256Digest(sha256Digest(mainStack.pop().bytes))); }

void BVMSimulator::op_checksig(bool verify) {
    // Nothing is verified. The non-verify form always pushes 1, and the verify form leaves both
    // operands removed and nothing pushed.
    mainStack.pop();  // public key
    mainStack.pop();  // signature
    if (!verify) mainStack.pushInt(1);
}

void BVMSimulator::op_checkmultisig(bool verify) {
    // Takes from the stack what the chain takes (key count, keys, signature count, signatures and the
    // extra element the chain consumes), but verifies nothing.
    const std::string name = verify ? "OP_CHECKMULTISIGVERIFY" : "OP_CHECKMULTISIG";
    // The key count is on top. Stack [extra, sig1, 1, key1, key2, 2] pops 2, key2, key1, 1, sig1
    // and extra: six elements.
    const auto keyCount = mainStack.pop().toInt();
    if (!keyCount || *keyCount < 0) throw std::runtime_error(name + " requires a non-negative key count");
    for (int64_t i = 0; i < *keyCount; ++i) mainStack.pop();
    const auto signatureCount = mainStack.pop().toInt();
    if (!signatureCount || *signatureCount < 0) {
        throw std::runtime_error(name + " requires a non-negative signature count");
    }
    for (int64_t i = 0; i < *signatureCount; ++i) mainStack.pop();
    mainStack.pop();
    if (!verify) mainStack.pushInt(1);
}

void BVMSimulator::op_push_meta() {
    // Checked before popping so that an empty stack fails with this opcode's own text.
    if (mainStack.elements.empty()) throw std::runtime_error("OP_PUSH_META requires at least 1 element on stack");
    const StackElement condition = mainStack.pop();
    if (condition.bytes.size() != 1) throw std::runtime_error("OP_PUSH_META: condition must be 1 byte");
    const uint8_t field = condition.bytes[0];
    // The condition is one byte from 1 to 7: 0x03 selects the input count.
    if (field < 1 || field > 7) throw std::runtime_error("OP_PUSH_META: condition must be between 1 and 7");

    // The defaults of a fresh record are exactly the answers without transaction data.
    const TransactionData data = transactionData.value_or(TransactionData{});
    std::vector<uint8_t> result;
    switch (field) {
        // The numeric fields go out as 4 little-endian bytes, so any bits above 32 are dropped.
        case 1: appendLittleEndian(result, data.version, 4); break;
        case 2: appendLittleEndian(result, data.locktime, 4); break;
        case 3: appendLittleEndian(result, data.inputCount, 4); break;
        case 4: appendLittleEndian(result, data.outputCount, 4); break;
        case 5: result = orZeros(data.inputsHash, 32); break;
        case 6: result = orZeros(data.unlockingInput, 40); break;
        // Only 7 reaches this branch, since the range was checked above.
        default: result = orZeros(data.outputsHash, 32); break;
    }
    mainStack.pushBytes(std::move(result));
}

void BVMSimulator::op_partial_hash() {
    // Checked up front, so a short stack fails with this text before any element is popped.
    if (mainStack.elements.size() < 3) {
        throw std::runtime_error("OP_PARTIAL_HASH requires at least 3 elements on stack");
    }
    // Top is the total size, then the 32-byte part hash, then the data.
    const StackElement sizeElement = mainStack.pop();
    const StackElement partHash = mainStack.pop();
    const StackElement data = mainStack.pop();

    uint64_t totalSize = 0;
    const size_t sizeBytes = std::min<size_t>(sizeElement.bytes.size(), 8);
    // The size is read little-endian from at most its first 8 bytes: {0x10, 0x02} gives 0x0210 =
    // 528, and an empty element gives 0.
    for (size_t i = 0; i < sizeBytes; ++i) totalSize |= static_cast<uint64_t>(sizeElement.bytes[i]) << (8 * i);
    const uint64_t dataLength = data.bytes.size();

    if (partHash.bytes.empty()) {
        // Without a part hash the data must be the whole message: its length must equal the size,
        // and the result is SHA-256 of the data alone.
        if (totalSize != dataLength) {
            throw std::runtime_error("OP_PARTIAL_HASH: size mismatch when vchPartHash is empty");
        }
        mainStack.pushBytes(sha256Digest(data.bytes));
        return;
    }
    if (partHash.bytes.size() != 32) {
        throw std::runtime_error("OP_PARTIAL_HASH: invalid vchPartHash size (must be 0 or 32)");
    }
    // The size must cover the data, because the difference below would otherwise wrap around.
    if (totalSize < dataLength) {
        throw std::runtime_error("OP_PARTIAL_HASH: size mismatch when vchPartHash is present");
    }
    // The message is the part hash, then the bytes before the data as 8 little-endian bytes, then
    // the data. Size 100 with 40 bytes of data puts 60 in between.
    std::vector<uint8_t> message = partHash.bytes;
    appendLittleEndian(message, totalSize - dataLength, 8);
    message.insert(message.end(), data.bytes.begin(), data.bytes.end());
    mainStack.pushBytes(sha256Digest(message));
}

}  // namespace qel_debug
