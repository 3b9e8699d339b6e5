/*
 * Interprets hex script text over two vectors of slot names. run first turns the text into bytes,
 * then walks it one decoded instruction at a time. Number pushes become slots named by their own
 * bytes, and every other opcode is looked up in the rules map that the constructor fills and on
 * extends. Rules change main and alt through the public helpers, which check slot counts before
 * touching the vectors, so a short stack throws NameStackError instead of reading out of range.
 * popNumber lets a rule read a depth back, accepting only slots that a number push of run could
 * have left.
 */
#include "support/name_stack_machine.h"

#include <utility>

#include "bytecode/script/bytecode_helper_fun.h"
#include "bytecode/script/script_decoder.h"

namespace testsupport {

namespace {

// Each byte becomes the text kav::byteToHex gives for it, joined in order, so a number-push slot
// is named by its whole instruction, opcode and data alike.
std::string hexOf(const uint8_t* bytes, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) out += kav::byteToHex(bytes[i]);
    return out;
}

// Builds the "name (hex)" text of error messages, as in the test's "no rule for OP_CHECKSIG (ac)".
std::string opName(uint8_t opcode) {
    return kav::script_decoder::opcode_to_name(static_cast<kav::BytOpcode>(opcode)) + " (" + kav::byteToHex(opcode) +
           ")";
}

}  // namespace

// Both stacks are taken bottom first and moved in; the built-in rules below are the ones every
// machine starts with.
NameStackMachine::NameStackMachine(std::vector<std::string> mainStack, std::vector<std::string> altStack)
    : main(std::move(mainStack)), alt(std::move(altStack)) {
    // popMain throws first when main is empty, so alt only grows when a slot was really taken.
    on(0x6b, [](NameStackMachine& m) { m.alt.push_back(m.popMain("OP_TOALTSTACK")); });
    on(0x6c, [](NameStackMachine& m) {
        if (m.alt.empty()) throw NameStackError("OP_FROMALTSTACK on an empty alternate stack");
        m.main.push_back(m.alt.back());
        m.alt.pop_back();
    });
    on(0x6d, [](NameStackMachine& m) {
        m.needMain(2, "OP_2DROP");
        m.main.resize(m.main.size() - 2);
    });
    on(0x75, [](NameStackMachine& m) { m.popMain("OP_DROP"); });
    on(0x76, [](NameStackMachine& m) {
        m.needMain(1, "OP_DUP");
        m.main.push_back(m.main.back());
    });
    // The slot just under the top is removed and its name dropped: a,b,c becomes a,c.
    on(0x77, [](NameStackMachine& m) { m.takeMain(1, "OP_NIP"); });
    on(0x78, [](NameStackMachine& m) {
        m.needMain(2, "OP_OVER");
        m.main.push_back(m.main[m.main.size() - 2]);
    });
    // The depth is popped before the size check, so it counts from the top of what remains: with
    // a,b,c and depth 3 the check wants 4 slots and throws. A negative depth passes a zero-slot
    // check and then throws its own error.
    on(0x79, [](NameStackMachine& m) {
        const int64_t depth = m.popNumber("OP_PICK");
        m.needMain(depth < 0 ? 0 : static_cast<size_t>(depth) + 1, "OP_PICK");
        if (depth < 0) throw NameStackError("OP_PICK with negative depth");
        m.main.push_back(m.main[m.main.size() - 1 - static_cast<size_t>(depth)]);
    });
    // takeMain removes the slot at the depth and it is pushed back on top: a,b,c,d with depth 3
    // takes a and gives b,c,d,a. Depth 0 takes the top and puts it back, leaving the stack as it
    // was.
    on(0x7a, [](NameStackMachine& m) {
        const int64_t depth = m.popNumber("OP_ROLL");
        m.main.push_back(m.takeMain(depth, "OP_ROLL"));
    });
    // ROT and SWAP are rolls of fixed depth 2 and 1: a,b,c gives b,c,a and a,c,b.
    on(0x7b, [](NameStackMachine& m) { m.main.push_back(m.takeMain(2, "OP_ROT")); });
    on(0x7c, [](NameStackMachine& m) { m.main.push_back(m.takeMain(1, "OP_SWAP")); });
}

// Plain map assignment, so a second call for one opcode replaces the rule; run handles number
// pushes before it looks here, so rules for them never run.
void NameStackMachine::on(uint8_t opcode, Rule rule) { rules[opcode] = std::move(rule); }

// Throws with the opcode's name and both counts, e.g. "OP_ROT needs 3 slot(s) on the main stack,
// has 2"; otherwise it has no effect.
void NameStackMachine::needMain(size_t count, const char* opcode) const {
    if (main.size() < count) {
        throw NameStackError(std::string(opcode) + " needs " + std::to_string(count) + " slot(s) on the main stack, has " +
                             std::to_string(main.size()));
    }
}

std::string NameStackMachine::popMain(const char* opcode) {
    needMain(1, opcode);
    std::string top = main.back();
    main.pop_back();
    return top;
}

// Negative depths are refused before the conversion to size_t, where they would become huge
// counts; after needMain, end()-1-depth is a valid iterator, depth 0 being the top.
std::string NameStackMachine::takeMain(int64_t depth, const char* opcode) {
    if (depth < 0) throw NameStackError(std::string(opcode) + " with negative depth");
    needMain(static_cast<size_t>(depth) + 1, opcode);
    const auto at = main.end() - 1 - depth;
    std::string slot = *at;
    main.erase(at);
    return slot;
}

int64_t NameStackMachine::popNumber(const char* opcode) {
    const std::string slot = popMain(opcode);
    // Only slots that a number push of this machine left behind carry a value: "0x" and one whole
    // push of at most 8 data bytes.
    const std::string digits = slot.compare(0, 2, "0x") == 0 ? kav::hexData(slot) : std::string();
    // Two hex digits per byte, so an empty or odd digit string cannot be a push.
    bool number = !digits.empty() && digits.size() % 2 == 0;
    if (number) {
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i < digits.size(); i += 2) {
            const int high = kav::hexDigitValue(digits[i]);
            bytes.push_back(static_cast<uint8_t>(high << 4 | kav::hexDigitValue(digits[i + 1])));
        }
        // The bytes must decode as exactly one valid instruction covering all of them, with at
        // most 8 data bytes and an opcode in the same number-push ranges run uses; the test's
        // nine-byte push "0x09010203040506070809" is refused here.
        const auto decoded = kav::script_decoder::decode_instruction(bytes.data(), static_cast<uint32_t>(bytes.size()));
        const uint8_t first = bytes[0];
        number = decoded.valid && decoded.size == bytes.size() && decoded.data.size() <= 8 &&
                 (first <= 0x4f || (first >= 0x51 && first <= 0x60));
    }
    // Names that never came from a push, like "b", fail here with the slot text in the message.
    if (!number) throw NameStackError(std::string(opcode) + " expects a number on top, found '" + slot + "'");
    return kav::scriptHexToNumber(slot);
}

std::string NameStackMachine::numberSlot(int64_t value) { return kav::numberToScriptHex(value); }

// Works in two passes. All text is turned into bytes first, so a bad character anywhere throws
// before any slot moves. Instructions then run one by one, and a later failure leaves the stacks
// as the earlier instructions left them.
void NameStackMachine::run(const std::string& script) {
    std::vector<uint8_t> bytes;
    bytes.reserve(script.size() / 2);
    for (size_t i = 0; i < script.size();) {
        // A prefix may stand at any instruction boundary of a joined text; only bytes are checked.
        if (script[i] == '0' && i + 1 < script.size() && (script[i + 1] == 'x' || script[i + 1] == 'X')) {
            i += 2;
            continue;
        }
        // Reached only on a digit with no partner, e.g. "7"; a pair holding a non-hex character,
        // as in "<self.x>", fails at the next check.
        if (i + 1 >= script.size()) throw NameStackError("odd number of hex digits in '" + script + "'");
        const int high = kav::hexDigitValue(script[i]);
        const int low = kav::hexDigitValue(script[i + 1]);
        if (high < 0 || low < 0) throw NameStackError("not hex script: '" + script + "'");
        bytes.push_back(static_cast<uint8_t>(high << 4 | low));
        i += 2;
    }

    size_t position = 0;
    while (position < bytes.size()) {
        const uint8_t* at = bytes.data() + position;
        const auto decoded =
            kav::script_decoder::decode_instruction(at, static_cast<uint32_t>(bytes.size() - position));
        // The position counts bytes, not text characters; the test's "0201" fails here at byte 0.
        if (!decoded.valid) throw NameStackError("cut push at byte " + std::to_string(position) + " of '" + script + "'");
        const uint8_t opcode = at[0];
        // Same opcode ranges that popNumber accepts, so any slot this branch names can later be
        // read back as a depth.
        const bool numberPush = opcode <= 0x4f || (opcode >= 0x51 && opcode <= 0x60);
        if (numberPush) {
            main.push_back("0x" + hexOf(at, decoded.size));
        } else {
            const auto rule = rules.find(opcode);
            if (rule == rules.end()) throw NameStackError("no rule for " + opName(opcode));
            rule->second(*this);
        }
        // Stepping by the decoded size skips a push's data bytes, so they are never run as
        // opcodes.
        position += decoded.size;
    }
}

std::vector<std::string> slotNames(const kav::OpStack& stack) {
    std::vector<std::string> names;
    // Counting down with depth-- > 0 visits size()-1 through 0 without unsigned wraparound and
    // yields nothing for an empty stack; the list comes out in the reverse of at's index order.
    for (size_t depth = stack.size(); depth-- > 0;) names.push_back(stack.at(depth).getName());
    return names;
}

}  // namespace testsupport
