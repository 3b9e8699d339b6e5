/*
 * Replays straight runs of script instructions over a stack that holds only the place record's
 * slot numbers and any small numbers the code pushes, so a slot can be found again after the code
 * has moved it. walkStack reads each pc's instruction text, decode turns that text into a name or
 * a push, and applyEffect changes the stack. applyEffect handles moves and copies itself and looks
 * up the plain instructions in plainEffects. Numbers pushed as constants, folded through simple
 * arithmetic, make the depths of OP_PICK and OP_ROLL and the counts of OP_CHECKMULTISIG known.
 * elementsTaken reuses decode and the same table, and pushedBytes also turns a recorded constant
 * into the bytes that the variable views read.
 */
#include "debugger/inspect/stack_walk.h"

#include <cctype>
#include <unordered_map>
#include <utility>

#include "bytecode/script/bytecode_helper_fun.h"
#include "bytecode/script/script_decoder.h"
#include "debugger/stacks/stack_state.h"

namespace qel_debug {

std::optional<std::vector<uint8_t>> pushedBytes(const std::string& push) {
    std::string hex = push;
    if (hex.size() >= 2 && hex[0] == '0' && (hex[1] == 'x' || hex[1] == 'X')) hex.erase(0, 2);
    // An empty string or an odd number of hex digits cannot be whole bytes, so it is no push.
    if (hex.empty() || hex.size() % 2 != 0) return std::nullopt;
    std::vector<uint8_t> script;
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = kav::hexDigitValue(hex[i]);
        const int low = kav::hexDigitValue(hex[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        script.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    const auto instruction =
        kav::script_decoder::decode_instruction(script.data(), static_cast<uint32_t>(script.size()));
    // The bytes must decode as exactly one valid instruction that uses all of them, so two pushes
    // written together, or a push with trailing bytes, give nothing.
    if (!instruction.valid || instruction.size != script.size()) return std::nullopt;
    const uint8_t opcode = script[0];
    if (opcode <= 0x4e) return instruction.data;  // OP_0 and the pushes of data
    if (opcode == 0x4f) return std::vector<uint8_t>{0x81};
    // Each of these opcodes pushes one byte equal to the opcode minus 0x50: "0x55" gives {0x05},
    // and 0x51 to 0x60 give 1 to 16.
    if (opcode >= 0x51 && opcode <= 0x60) return std::vector<uint8_t>{static_cast<uint8_t>(opcode - 0x50)};
    // Any other opcode is no push; decode then tries it as a single named opcode.
    return std::nullopt;
}

namespace {

struct Instruction {
    std::string name;  // upper case; empty for a push of data
    bool push = false;
    std::optional<int64_t> number;  // what a push of data gives, when it is a small number
};

// The record keeps each instruction as its script bytes in hexadecimal ("78", "0111"); a record made
// by hand may name it ("OP_OVER"). Anything else (a member placeholder) is not known.
Instruction decode(const std::string& text) {
    Instruction out;
    // A name is upper-cased up to its first whitespace, so "OP_over 1" becomes "OP_OVER". The
    // prefix check is case-sensitive, so "op_over" is not taken as a name.
    if (text.compare(0, 3, "OP_") == 0) {
        for (const char c : text) {
            if (std::isspace(static_cast<unsigned char>(c))) break;
            out.name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        // A named OP_PUSHDATA carries no data in its text, so its number stays unknown.
        out.push = out.name.compare(0, 11, "OP_PUSHDATA") == 0;
        return out;
    }
    // Pushes are tried before single-byte names, so "0x55" becomes a push of the number 5.
    if (const auto bytes = pushedBytes(text)) {
        out.push = true;
        out.number = StackElement(*bytes).toInt();
        return out;
    }
    std::string hex = text;
    if (hex.size() >= 2 && hex[0] == '0' && (hex[1] == 'x' || hex[1] == 'X')) hex.erase(0, 2);
    // Only a single byte is looked up as an opcode. Anything else leaves the name empty, which
    // applyEffect rejects, and that stops the walk.
    if (hex.size() != 2 || kav::hexDigitValue(hex[0]) < 0 || kav::hexDigitValue(hex[1]) < 0) return out;
    out.name = kav::script_decoder::opcode_to_name(
        static_cast<kav::BytOpcode>(kav::hexDigitValue(hex[0]) * 16 + kav::hexDigitValue(hex[1])));
    return out;
}

// The number a push of a small constant gives.
std::optional<int64_t> smallConstant(const std::string& name) {
    if (name == "OP_0" || name == "OP_FALSE") return 0;
    if (name == "OP_1NEGATE") return -1;
    if (name == "OP_TRUE") return 1;
    // The remaining forms are "OP_" followed by one or two digits: "OP_16" gives 16, while "OP_17"
    // and "OP_00" fall outside 1 to 16 and give nothing.
    if (name.size() < 4 || name.size() > 5 || name.compare(0, 3, "OP_") != 0) return std::nullopt;
    int64_t value = 0;
    for (size_t i = 3; i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return std::nullopt;
        value = value * 10 + (name[i] - '0');
    }
    if (value < 1 || value > 16) return std::nullopt;
    return value;
}

// Instructions that take values off the top and leave new ones: how many of each.
const std::unordered_map<std::string, std::pair<uint32_t, uint32_t>>& plainEffects() {
    // The table is built once, on the first call. Each pair is the number of elements taken, then
    // the number left.
    static const std::unordered_map<std::string, std::pair<uint32_t, uint32_t>> table = {
        {"OP_NOP", {0, 0}},          {"OP_CODESEPARATOR", {0, 0}},   {"OP_CHECKLOCKTIMEVERIFY", {0, 0}},
        {"OP_CHECKSEQUENCEVERIFY", {0, 0}}, {"OP_ENDIF", {0, 0}},   {"OP_DEPTH", {0, 1}},
        {"OP_DROP", {1, 0}},         {"OP_2DROP", {2, 0}},           {"OP_TOALTSTACK", {1, 0}},
        {"OP_FROMALTSTACK", {0, 1}}, {"OP_VERIFY", {1, 0}},          {"OP_EQUALVERIFY", {2, 0}},
        {"OP_NUMEQUALVERIFY", {2, 0}}, {"OP_CHECKSIG", {2, 1}},      {"OP_CHECKSIGVERIFY", {2, 0}},
        {"OP_CAT", {2, 1}},          {"OP_SPLIT", {2, 2}},           {"OP_NUM2BIN", {2, 1}},
        {"OP_BIN2NUM", {1, 1}},      {"OP_ADD", {2, 1}},             {"OP_SUB", {2, 1}},
        {"OP_MUL", {2, 1}},          {"OP_DIV", {2, 1}},             {"OP_MOD", {2, 1}},
        {"OP_LSHIFT", {2, 1}},       {"OP_RSHIFT", {2, 1}},          {"OP_EQUAL", {2, 1}},
        {"OP_NUMEQUAL", {2, 1}},     {"OP_NUMNOTEQUAL", {2, 1}},     {"OP_LESSTHAN", {2, 1}},
        {"OP_GREATERTHAN", {2, 1}},  {"OP_LESSTHANOREQUAL", {2, 1}}, {"OP_GREATERTHANOREQUAL", {2, 1}},
        {"OP_MIN", {2, 1}},          {"OP_MAX", {2, 1}},             {"OP_BOOLAND", {2, 1}},
        {"OP_BOOLOR", {2, 1}},       {"OP_AND", {2, 1}},             {"OP_OR", {2, 1}},
        {"OP_XOR", {2, 1}},          {"OP_WITHIN", {3, 1}},          {"OP_NEGATE", {1, 1}},
        {"OP_ABS", {1, 1}},          {"OP_1ADD", {1, 1}},            {"OP_1SUB", {1, 1}},
        {"OP_0NOTEQUAL", {1, 1}},    {"OP_NOT", {1, 1}},             {"OP_INVERT", {1, 1}},
        {"OP_RIPEMD160", {1, 1}},    {"OP_SHA1", {1, 1}},            {"OP_SHA256", {1, 1}},
        {"OP_HASH160", {1, 1}},      {"OP_HASH256", {1, 1}},         {"OP_PUSH_META", {1, 1}},
        {"OP_PARTIAL_HASH", {3, 1}},
    };
    return table;
}

// Arithmetic on known numbers, so that a depth computed from constants is known too.
std::optional<int64_t> folded(const std::string& name, const std::vector<WalkedElement>& taken) {
    for (const auto& element : taken) {
        // One unknown operand makes the result unknown.
        if (!element.number) return std::nullopt;
    }
    if (taken.size() == 1) {
        const int64_t a = *taken[0].number;
        if (name == "OP_NEGATE") return -a;
        if (name == "OP_1ADD") return a + 1;
        if (name == "OP_1SUB") return a - 1;
    } else if (taken.size() == 2) {
        const int64_t a = *taken[0].number;
        // The taken elements are bottom first, so b was the top. Pushing 7, then 3, then OP_SUB
        // gives 7 - 3 = 4.
        const int64_t b = *taken[1].number;
        if (name == "OP_ADD") return a + b;
        if (name == "OP_SUB") return a - b;
    }
    return std::nullopt;
}

// The known number on top, taken off: a depth or a count.
std::optional<int64_t> popNumber(std::vector<WalkedElement>& stack) {
    if (stack.empty()) return std::nullopt;
    // The top element is removed even when its number is unknown; the caller then gives up.
    const auto number = stack.back().number;
    stack.pop_back();
    return number;
}

// One instruction's effect; false when it cannot be told.
bool applyEffect(const Instruction& instruction, std::vector<WalkedElement>& stack) {
    const std::string& name = instruction.name;
    // A fresh element has slot -1 and no number: a value the code made.
    const auto fresh = [] { return WalkedElement{}; };
    if (const auto constant = smallConstant(name)) {
        stack.push_back(WalkedElement{-1, constant});
        return true;
    }
    // A named OP_PUSHDATA pushes an element whose number is unknown.
    if (instruction.push) {
        stack.push_back(WalkedElement{-1, instruction.number});
        return true;
    }
    const size_t size = stack.size();
    // A copy is a value of its own: the slot stays where it was.
    const auto copy = [&](size_t depth) {
        // Depth 0 is the top element. The copy takes the number but not the slot.
        if (depth >= stack.size()) return false;
        WalkedElement made = fresh();
        made.number = stack[stack.size() - 1 - depth].number;
        stack.push_back(made);
        return true;
    };
    // Takes the element at that depth out and puts it on top.
    const auto roll = [&](size_t depth) {
        if (depth >= stack.size()) return false;
        // The moved element keeps its slot, so the record's slot can still be found at its new
        // position.
        const auto at = stack.end() - 1 - static_cast<std::ptrdiff_t>(depth);
        const WalkedElement moved = *at;
        stack.erase(at);
        stack.push_back(moved);
        return true;
    };
    if (name == "OP_DUP") return copy(0);
    if (name == "OP_OVER") return copy(1);
    // Copying depth 1 twice turns [a b] into [a b a b]. OP_3DUP and OP_2OVER follow the same
    // pattern, with depths 2 and 3.
    if (name == "OP_2DUP") return copy(1) && copy(1);
    if (name == "OP_3DUP") return copy(2) && copy(2) && copy(2);
    if (name == "OP_2OVER") return copy(3) && copy(3);
    if (name == "OP_SWAP") return roll(1);
    if (name == "OP_ROT") return roll(2);
    // Rolling depth 3 twice turns [a b c d] into [c d a b]. OP_2ROT rolls depth 5 twice, turning
    // [a b c d e f] into [c d e f a b].
    if (name == "OP_2SWAP") return roll(3) && roll(3);
    if (name == "OP_2ROT") return roll(5) && roll(5);
    if (name == "OP_NIP") {
        if (size < 2) return false;
        stack.erase(stack.end() - 2);
        return true;
    }
    if (name == "OP_TUCK") {
        if (size < 2) return false;
        WalkedElement made = fresh();
        made.number = stack.back().number;
        // TUCK turns [a b] into [b' a b], where b' is a fresh copy of b.
        stack.insert(stack.end() - 2, made);
        return true;
    }
    if (name == "OP_SIZE") {
        if (size < 1) return false;
        // The element's length is not tracked, so the result is unknown.
        stack.push_back(fresh());
        return true;
    }
    if (name == "OP_PICK" || name == "OP_ROLL") {
        if (size < 1) return false;
        const auto depth = popNumber(stack);
        // The depth element is popped first. ROLL needs that depth known and non-negative, because
        // otherwise it cannot tell which slot moves.
        if (name == "OP_ROLL") return depth && *depth >= 0 && roll(static_cast<size_t>(*depth));
        if (depth) return *depth >= 0 && copy(static_cast<size_t>(*depth));
        // Whatever the depth, a copy is pushed and nothing moves.
        stack.push_back(fresh());
        return true;
    }
    if (name == "OP_CHECKMULTISIG" || name == "OP_CHECKMULTISIGVERIFY") {
        const auto keys = popNumber(stack);
        // Trace: [d s1 1 k1 k2 2] loses the count 2 and the two keys, then the count 1, one
        // signature and d. That leaves nothing below the result.
        if (!keys || *keys < 0 || static_cast<size_t>(*keys) > stack.size()) return false;
        stack.resize(stack.size() - static_cast<size_t>(*keys));
        const auto signatures = popNumber(stack);
        // The +1 covers the extra element below the signatures.
        if (!signatures || *signatures < 0 || static_cast<size_t>(*signatures) + 1 > stack.size()) return false;
        stack.resize(stack.size() - static_cast<size_t>(*signatures) - 1);
        if (name == "OP_CHECKMULTISIG") stack.push_back(fresh());
        return true;
    }
    const auto& table = plainEffects();
    const auto found = table.find(name);
    if (found == table.end()) return false;  // a branch, OP_RETURN, OP_IFDUP or an unknown instruction
    const auto [pops, pushes] = found->second;
    if (size < pops) return false;
    // The taken elements are copied bottom first before they are removed, for folded.
    const std::vector<WalkedElement> taken(stack.end() - pops, stack.end());
    stack.resize(size - pops);
    for (uint32_t i = 0; i < pushes; ++i) {
        WalkedElement made = fresh();
        // Only a single result can be folded. Results of OP_SPLIT stay unknown.
        if (pushes == 1) made.number = folded(name, taken);
        stack.push_back(made);
    }
    return true;
}

}  // namespace

std::optional<std::vector<WalkedElement>> walkStack(const DebugInfo& info, uint32_t height, uint32_t from,
                                                    uint32_t to) {
    // Slot numbers count from the bottom, matching the record's positions.
    std::vector<WalkedElement> stack(height);
    for (uint32_t slot = 0; slot < height; ++slot) stack[slot].slot = slot;
    // Every pc in [from, to) needs an instruction record. When from >= to, the starting stack
    // comes back unchanged.
    for (uint32_t pc = from; pc < to; ++pc) {
        const auto found = info.instructions.find(pc);
        if (found == info.instructions.end() || !applyEffect(decode(found->second.opcode), stack)) return std::nullopt;
    }
    return stack;
}

std::optional<uint32_t> elementsTaken(const std::string& instruction) {
    const Instruction parsed = decode(instruction);
    // Pushes and small constants take nothing off the stack.
    if (parsed.push || smallConstant(parsed.name)) return 0;
    const auto found = plainEffects().find(parsed.name);
    if (found != plainEffects().end()) return found->second.first;
    // Only the depth element is taken before the pick or roll can fail.
    if (parsed.name == "OP_PICK" || parsed.name == "OP_ROLL") return 1;
    return std::nullopt;
}

}  // namespace qel_debug
