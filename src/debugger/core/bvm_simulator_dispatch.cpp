// Opcode dispatch, and the push, stack, alternate-stack, flow and splice opcodes.

#include <algorithm>
#include <array>
#include <cctype>
#include <initializer_list>
#include <stdexcept>
#include <unordered_map>

#include "bytecode/script/bytecode_helper_fun.h"
#include "debugger/core/bvm_simulator.h"

namespace qel_debug {

namespace {

// An element of any length is false only when all its bytes are zero, the last one possibly 0x80
// (negative zero), as the chain decides a condition.
bool isTrue(const StackElement& element) {
    const auto& bytes = element.bytes;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != 0) return !(i + 1 == bytes.size() && bytes[i] == 0x80);
    }
    return false;
}

// Rewrites a little-endian sign-magnitude byte string in its shortest form (zero becomes empty).
std::vector<uint8_t> minimallyEncoded(std::vector<uint8_t> data) {
    if (data.empty()) return data;
    const uint8_t last = data.back();
    if (last & 0x7f) return data;
    for (size_t i = data.size() - 1; i > 0; --i) {
        if (data[i - 1] != 0) {
            if (data[i - 1] & 0x80) {
                // The magnitude needs its top bit, so the sign keeps a byte of its own.
                data[i] = last;
                data.resize(i + 1);
            } else {
                data[i - 1] |= last;
                data.resize(i);
            }
            return data;
        }
    }
    return {};
}

// Pops the N top elements, then pushes them in `order`, where index i names the i-th of them from the
// bottom (so {1, 0} swaps the top two). Every input is popped before anything is pushed: an underflow
// is raised by the first pop that finds the stack empty, after the elements before it are gone.
template <size_t N>
void rearrangeTop(StackState& stack, std::initializer_list<size_t> order) {
    std::array<StackElement, N> taken;
    for (size_t i = N; i-- > 0;) taken[i] = stack.pop();
    for (auto at = order.begin(); at != order.end(); ++at) {
        // An element pushed more than once is copied; its last use moves it.
        if (std::find(at + 1, order.end(), *at) != order.end()) {
            stack.push(taken[*at]);
        } else {
            stack.push(std::move(taken[*at]));
        }
    }
}

// Above this an OP_NUM2BIN result could not live on a real stack; refusing it avoids huge allocations.
constexpr int64_t kMaxNum2BinSize = 1000000;

using Handler = void (*)(BVMSimulator&, const std::string&);

// Table entries: a handler without operand, a handler given the instruction's operand, and a no-op.
template <void (BVMSimulator::*Op)()>
void plain(BVMSimulator& vm, const std::string&) {
    (vm.*Op)();
}

template <void (BVMSimulator::*Op)(const std::string&)>
void withOperand(BVMSimulator& vm, const std::string& operand) {
    (vm.*Op)(operand);
}

void nothing(BVMSimulator&, const std::string&) {}

const std::unordered_map<std::string, Handler>& dispatchTable() {
    static const std::unordered_map<std::string, Handler> table = {
        {"OP_PUSHDATA1", withOperand<&BVMSimulator::op_push>},
        {"OP_PUSHDATA2", withOperand<&BVMSimulator::op_push>},
        {"OP_PUSHDATA4", withOperand<&BVMSimulator::op_push>},
        {"OP_DUP", plain<&BVMSimulator::op_dup>},
        {"OP_DROP", plain<&BVMSimulator::op_drop>},
        {"OP_2DROP", plain<&BVMSimulator::op_2drop>},
        {"OP_2DUP", plain<&BVMSimulator::op_2dup>},
        {"OP_3DUP", plain<&BVMSimulator::op_3dup>},
        {"OP_OVER", plain<&BVMSimulator::op_over>},
        {"OP_2OVER", plain<&BVMSimulator::op_2over>},
        {"OP_ROT", plain<&BVMSimulator::op_rot>},
        {"OP_2ROT", plain<&BVMSimulator::op_2rot>},
        {"OP_SWAP", plain<&BVMSimulator::op_swap>},
        {"OP_2SWAP", plain<&BVMSimulator::op_2swap>},
        {"OP_IFDUP", plain<&BVMSimulator::op_ifdup>},
        {"OP_DEPTH", plain<&BVMSimulator::op_depth>},
        {"OP_NIP", plain<&BVMSimulator::op_nip>},
        {"OP_TUCK", plain<&BVMSimulator::op_tuck>},
        {"OP_PICK", withOperand<&BVMSimulator::op_pick>},
        {"OP_ROLL", withOperand<&BVMSimulator::op_roll>},
        {"OP_TOALTSTACK", plain<&BVMSimulator::op_toaltstack>},
        {"OP_FROMALTSTACK", plain<&BVMSimulator::op_fromaltstack>},
        {"OP_CAT", plain<&BVMSimulator::op_cat>},
        {"OP_SPLIT", plain<&BVMSimulator::op_split>},
        {"OP_NUM2BIN", plain<&BVMSimulator::op_num2bin>},
        {"OP_BIN2NUM", plain<&BVMSimulator::op_bin2num>},
        {"OP_SIZE", plain<&BVMSimulator::op_size>},
        {"OP_IF", plain<&BVMSimulator::op_if>},
        {"OP_NOTIF", plain<&BVMSimulator::op_notif>},
        {"OP_ELSE", plain<&BVMSimulator::op_else>},
        {"OP_ENDIF", plain<&BVMSimulator::op_endif>},
        {"OP_VERIFY", plain<&BVMSimulator::op_verify>},
        {"OP_RETURN", plain<&BVMSimulator::op_return>},
        {"OP_NOP", nothing},
        {"OP_CODESEPARATOR", nothing},
        {"OP_CHECKLOCKTIMEVERIFY", nothing},
        {"OP_CHECKSEQUENCEVERIFY", nothing},
        {"OP_EQUALVERIFY",
         [](BVMSimulator& vm, const std::string&) {
             vm.op_equal();
             vm.op_verify();
         }},
        {"OP_NUMEQUALVERIFY",
         [](BVMSimulator& vm, const std::string&) {
             vm.op_numequal();
             vm.op_verify();
         }},
        {"OP_INVERT", plain<&BVMSimulator::op_invert>},
        {"OP_AND", plain<&BVMSimulator::op_bitand>},
        {"OP_OR", plain<&BVMSimulator::op_bitor>},
        {"OP_XOR", plain<&BVMSimulator::op_bitxor>},
        {"OP_ADD", plain<&BVMSimulator::op_add>},
        {"OP_SUB", plain<&BVMSimulator::op_sub>},
        {"OP_MUL", plain<&BVMSimulator::op_mul>},
        {"OP_DIV", plain<&BVMSimulator::op_div>},
        {"OP_NEGATE", plain<&BVMSimulator::op_neg>},
        {"OP_ABS", plain<&BVMSimulator::op_abs>},
        {"OP_1ADD", plain<&BVMSimulator::op_inc>},
        {"OP_1SUB", plain<&BVMSimulator::op_dec>},
        {"OP_0NOTEQUAL", plain<&BVMSimulator::op_0notequal>},
        {"OP_MOD", plain<&BVMSimulator::op_mod>},
        {"OP_LSHIFT", plain<&BVMSimulator::op_lshift>},
        {"OP_RSHIFT", plain<&BVMSimulator::op_rshift>},
        {"OP_EQUAL", plain<&BVMSimulator::op_equal>},
        {"OP_NUMEQUAL", plain<&BVMSimulator::op_numequal>},
        {"OP_NUMNOTEQUAL", plain<&BVMSimulator::op_numnotequal>},
        {"OP_LESSTHAN", plain<&BVMSimulator::op_lessthan>},
        {"OP_GREATERTHAN", plain<&BVMSimulator::op_greaterthan>},
        {"OP_LESSTHANOREQUAL", plain<&BVMSimulator::op_lessthanorequal>},
        {"OP_GREATERTHANOREQUAL", plain<&BVMSimulator::op_greaterthanorequal>},
        {"OP_MIN", plain<&BVMSimulator::op_min>},
        {"OP_MAX", plain<&BVMSimulator::op_max>},
        {"OP_WITHIN", plain<&BVMSimulator::op_within>},
        {"OP_NOT", plain<&BVMSimulator::op_not>},
        {"OP_BOOLAND", plain<&BVMSimulator::op_and>},
        {"OP_BOOLOR", plain<&BVMSimulator::op_or>},
        {"OP_RIPEMD160", plain<&BVMSimulator::op_ripemd160>},
        {"OP_SHA1", plain<&BVMSimulator::op_sha1>},
        {"OP_SHA256", plain<&BVMSimulator::op_sha256>},
        {"OP_HASH160", plain<&BVMSimulator::op_hash160>},
        {"OP_HASH256", plain<&BVMSimulator::op_hash256>},
        {"OP_CHECKSIG", [](BVMSimulator& vm, const std::string&) { vm.op_checksig(false); }},
        {"OP_CHECKSIGVERIFY", [](BVMSimulator& vm, const std::string&) { vm.op_checksig(true); }},
        {"OP_CHECKMULTISIG", [](BVMSimulator& vm, const std::string&) { vm.op_checkmultisig(false); }},
        {"OP_CHECKMULTISIGVERIFY", [](BVMSimulator& vm, const std::string&) { vm.op_checkmultisig(true); }},
        {"OP_PUSH_META", plain<&BVMSimulator::op_push_meta>},
        {"OP_PARTIAL_HASH", plain<&BVMSimulator::op_partial_hash>},
    };
    return table;
}

}  // namespace

bool BVMSimulator::isCurrentlyExecuting() const {
    return std::find(conditionStack.begin(), conditionStack.end(), false) == conditionStack.end();
}

void BVMSimulator::executeOpcode(const std::string& opcode, const std::string& operand) {
    std::string name = opcode;
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    const bool flow = name == "OP_IF" || name == "OP_NOTIF" || name == "OP_ELSE" || name == "OP_ENDIF";
    if (!flow && !isCurrentlyExecuting()) return;

    if (name == "OP_0" || name == "OP_FALSE") return mainStack.pushInt(0);
    if (name == "OP_1" || name == "OP_TRUE") return mainStack.pushInt(1);
    if (name == "OP_1NEGATE") return mainStack.pushInt(-1);

    if ((name.size() == 4 || name.size() == 5) && name.compare(0, 3, "OP_") == 0 &&
        std::isdigit(static_cast<unsigned char>(name[3]))) {
        const auto value = parseInteger(name.substr(3));
        if (!value) throw std::runtime_error("Invalid OP_n constant: " + name);
        return mainStack.pushInt(*value);
    }

    if (name.size() == 2 && kav::hexDigitValue(name[0]) >= 0 && kav::hexDigitValue(name[1]) >= 0) {
        const int value = kav::hexDigitValue(name[0]) * 16 + kav::hexDigitValue(name[1]);
        if (value < 1 || value > 75) throw std::runtime_error("Unknown opcode byte: 0x" + name);
        return op_push(operand);
    }

    const auto& table = dispatchTable();
    const auto found = table.find(name);
    if (found == table.end()) throw std::runtime_error("Unknown opcode: " + opcode);
    found->second(*this, operand);
}

void BVMSimulator::op_push(const std::string& operand) {
    if (operand.empty()) throw std::runtime_error("OP_PUSH requires an operand");
    mainStack.push(StackElement::fromHexLiteral(operand));
}

void BVMSimulator::op_dup() { mainStack.dup(); }

void BVMSimulator::op_drop() { mainStack.drop(); }

void BVMSimulator::op_swap() { mainStack.swap(); }

void BVMSimulator::op_2drop() { mainStack.drop(2); }

void BVMSimulator::op_2dup() { rearrangeTop<2>(mainStack, {0, 1, 0, 1}); }  // a b -> a b a b

void BVMSimulator::op_3dup() { rearrangeTop<3>(mainStack, {0, 1, 2, 0, 1, 2}); }  // a b c -> a b c a b c

void BVMSimulator::op_over() { mainStack.pick(1); }

void BVMSimulator::op_2over() {
    mainStack.pick(3);
    mainStack.pick(3);
}

void BVMSimulator::op_rot() { rearrangeTop<3>(mainStack, {1, 2, 0}); }  // a b c -> b c a

void BVMSimulator::op_2rot() { rearrangeTop<6>(mainStack, {2, 3, 4, 5, 0, 1}); }  // a b c d e f -> c d e f a b

void BVMSimulator::op_2swap() { rearrangeTop<4>(mainStack, {2, 3, 0, 1}); }  // a b c d -> c d a b

void BVMSimulator::op_depth() { mainStack.pushInt(static_cast<int64_t>(mainStack.elements.size())); }

void BVMSimulator::op_nip() {
    mainStack.roll(1);
    mainStack.drop();
}

void BVMSimulator::op_tuck() { rearrangeTop<2>(mainStack, {1, 0, 1}); }  // a b -> b a b

void BVMSimulator::op_ifdup() {
    if (isTrue(mainStack.peek(0))) mainStack.dup();
}

void BVMSimulator::op_pick(const std::string&) {
    const auto depth = mainStack.pop().toInt();
    if (!depth || *depth < 0) throw std::runtime_error("OP_PICK requires a non-negative numeric operand on stack");
    mainStack.pick(static_cast<uint64_t>(*depth));
}

void BVMSimulator::op_roll(const std::string&) {
    const auto depth = mainStack.pop().toInt();
    if (!depth || *depth < 0) throw std::runtime_error("OP_ROLL requires a non-negative numeric operand on stack");
    mainStack.roll(static_cast<uint64_t>(*depth));
}

void BVMSimulator::op_toaltstack() { altStack.push(mainStack.pop()); }

void BVMSimulator::op_fromaltstack() { mainStack.push(altStack.pop()); }

// Inside a branch not taken nothing is popped and the new branch is not taken either.
void BVMSimulator::op_if() { conditionStack.push_back(isCurrentlyExecuting() && isTrue(mainStack.pop())); }

void BVMSimulator::op_notif() { conditionStack.push_back(isCurrentlyExecuting() && !isTrue(mainStack.pop())); }

void BVMSimulator::op_else() {
    if (conditionStack.empty()) throw std::runtime_error("OP_ELSE without matching OP_IF");
    const bool enclosingTaken =
        std::find(conditionStack.begin(), conditionStack.end() - 1, false) == conditionStack.end() - 1;
    conditionStack.back() = !conditionStack.back() && enclosingTaken;
}

void BVMSimulator::op_endif() {
    if (conditionStack.empty()) throw std::runtime_error("OP_ENDIF without matching OP_IF");
    conditionStack.pop_back();
}

void BVMSimulator::op_verify() {
    if (!isTrue(mainStack.pop())) throw std::runtime_error("OP_VERIFY failed: value is false or zero");
}

// The script ends here, inside an inlined helper too: nothing after a `Return` ever runs.
void BVMSimulator::op_return() {
    state = VMState::Finished;
    fireEvent(VMEvent::Finished, "程序执行完成");
}

void BVMSimulator::op_cat() {
    StackElement b = mainStack.pop();
    StackElement a = mainStack.pop();
    a.bytes.insert(a.bytes.end(), b.bytes.begin(), b.bytes.end());
    mainStack.push(std::move(a));
}

void BVMSimulator::op_split() {
    const auto index = mainStack.pop().toInt();
    StackElement data = mainStack.pop();
    if (!index || *index < 0) throw std::runtime_error("OP_SPLIT requires non-negative index");
    if (static_cast<uint64_t>(*index) > data.bytes.size()) throw std::runtime_error("OP_SPLIT index out of range");
    const auto at = data.bytes.begin() + static_cast<std::ptrdiff_t>(*index);
    std::vector<uint8_t> rest(at, data.bytes.end());
    data.bytes.erase(at, data.bytes.end());
    mainStack.push(std::move(data));
    mainStack.pushBytes(std::move(rest));
}

void BVMSimulator::op_num2bin() {
    const auto size = mainStack.pop().toInt();
    StackElement value = mainStack.pop();
    if (!size || *size < 0) throw std::runtime_error("OP_NUM2BIN requires numeric operands");
    if (*size > kMaxNum2BinSize) throw std::runtime_error("OP_NUM2BIN size exceeds the maximum of 1000000 bytes");
    const size_t length = static_cast<size_t>(*size);
    std::vector<uint8_t> bytes = minimallyEncoded(std::move(value.bytes));
    if (bytes.size() > length) throw std::runtime_error("OP_NUM2BIN value does not fit in the requested size");
    if (bytes.size() < length && !bytes.empty()) {
        // The sign moves from the old last byte to the new one; the bytes between are zero.
        const uint8_t sign = bytes.back() & 0x80;
        bytes.back() &= 0x7f;
        bytes.resize(length - 1, 0x00);
        bytes.push_back(sign);
    } else if (bytes.empty()) {
        bytes.assign(length, 0x00);
    }
    mainStack.pushBytes(std::move(bytes));
}

void BVMSimulator::op_bin2num() {
    std::vector<uint8_t> bytes = minimallyEncoded(mainStack.pop().bytes);
    if (bytes.size() > 8) throw std::runtime_error("OP_BIN2NUM result exceeds the 8-byte number range");
    mainStack.pushBytes(std::move(bytes));
}

void BVMSimulator::op_size() {
    StackElement data = mainStack.pop();
    const auto length = static_cast<int64_t>(data.bytes.size());
    mainStack.push(std::move(data));
    mainStack.pushInt(length);
}

}  // namespace qel_debug
