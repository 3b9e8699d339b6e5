/*
 * Builds the two opcode name tables from one ordered list of value and name rows. opcodeRows
 * returns a fresh vector on each call, and each builder walks it once. The value-to-name builder
 * keeps the first name of a value, so OP_0 and OP_1 win over OP_FALSE and OP_TRUE. The
 * name-to-value builder stores every row, because all the names differ. The two static members of
 * OpcodeMapper are filled during dynamic initialization of this translation unit.
 */
#include "bytecode/script/bytecode_opcodes.h"

#include <utility>
#include <vector>

namespace kav {

namespace {

using Row = std::pair<BytOpcode, const char*>;

// One row per name, in ascending order of value; a value's first row gives its display name.
std::vector<Row> opcodeRows() {
    using B = BytOpcode;
    // An alias must follow the name meant for display: putting OP_FALSE before OP_0 would make
    // OP_FALSE the printed name of 0x00. Values with no row, such as direct push lengths, have no
    // name in either table.
    return {
        {B::OP_0, "OP_0"},
        {B::OP_FALSE, "OP_FALSE"},
        {B::OP_PUSHDATA1, "OP_PUSHDATA1"},
        {B::OP_PUSHDATA2, "OP_PUSHDATA2"},
        {B::OP_PUSHDATA4, "OP_PUSHDATA4"},
        {B::OP_1NEGATE, "OP_1NEGATE"},
        {B::OP_1, "OP_1"},
        {B::OP_TRUE, "OP_TRUE"},
        {B::OP_2, "OP_2"},
        {B::OP_3, "OP_3"},
        {B::OP_4, "OP_4"},
        {B::OP_5, "OP_5"},
        {B::OP_6, "OP_6"},
        {B::OP_7, "OP_7"},
        {B::OP_8, "OP_8"},
        {B::OP_9, "OP_9"},
        {B::OP_10, "OP_10"},
        {B::OP_11, "OP_11"},
        {B::OP_12, "OP_12"},
        {B::OP_13, "OP_13"},
        {B::OP_14, "OP_14"},
        {B::OP_15, "OP_15"},
        {B::OP_16, "OP_16"},
        {B::OP_NOP, "OP_NOP"},
        {B::OP_IF, "OP_IF"},
        {B::OP_NOTIF, "OP_NOTIF"},
        {B::OP_ELSE, "OP_ELSE"},
        {B::OP_ENDIF, "OP_ENDIF"},
        {B::OP_VERIFY, "OP_VERIFY"},
        {B::OP_RETURN, "OP_RETURN"},
        {B::OP_TOALTSTACK, "OP_TOALTSTACK"},
        {B::OP_FROMALTSTACK, "OP_FROMALTSTACK"},
        {B::OP_2DROP, "OP_2DROP"},
        {B::OP_2DUP, "OP_2DUP"},
        {B::OP_3DUP, "OP_3DUP"},
        {B::OP_2OVER, "OP_2OVER"},
        {B::OP_2ROT, "OP_2ROT"},
        {B::OP_2SWAP, "OP_2SWAP"},
        {B::OP_IFDUP, "OP_IFDUP"},
        {B::OP_DEPTH, "OP_DEPTH"},
        {B::OP_DROP, "OP_DROP"},
        {B::OP_DUP, "OP_DUP"},
        {B::OP_NIP, "OP_NIP"},
        {B::OP_OVER, "OP_OVER"},
        {B::OP_PICK, "OP_PICK"},
        {B::OP_ROLL, "OP_ROLL"},
        {B::OP_ROT, "OP_ROT"},
        {B::OP_SWAP, "OP_SWAP"},
        {B::OP_TUCK, "OP_TUCK"},
        {B::OP_CAT, "OP_CAT"},
        {B::OP_SPLIT, "OP_SPLIT"},
        {B::OP_NUM2BIN, "OP_NUM2BIN"},
        {B::OP_BIN2NUM, "OP_BIN2NUM"},
        {B::OP_SIZE, "OP_SIZE"},
        {B::OP_INVERT, "OP_INVERT"},
        {B::OP_AND, "OP_AND"},
        {B::OP_OR, "OP_OR"},
        {B::OP_XOR, "OP_XOR"},
        {B::OP_EQUAL, "OP_EQUAL"},
        {B::OP_EQUALVERIFY, "OP_EQUALVERIFY"},
        {B::OP_1ADD, "OP_1ADD"},
        {B::OP_1SUB, "OP_1SUB"},
        {B::OP_NEGATE, "OP_NEGATE"},
        {B::OP_ABS, "OP_ABS"},
        {B::OP_NOT, "OP_NOT"},
        {B::OP_0NOTEQUAL, "OP_0NOTEQUAL"},
        {B::OP_ADD, "OP_ADD"},
        {B::OP_SUB, "OP_SUB"},
        {B::OP_MUL, "OP_MUL"},
        {B::OP_DIV, "OP_DIV"},
        {B::OP_MOD, "OP_MOD"},
        {B::OP_LSHIFT, "OP_LSHIFT"},
        {B::OP_RSHIFT, "OP_RSHIFT"},
        {B::OP_BOOLAND, "OP_BOOLAND"},
        {B::OP_BOOLOR, "OP_BOOLOR"},
        {B::OP_NUMEQUAL, "OP_NUMEQUAL"},
        {B::OP_NUMEQUALVERIFY, "OP_NUMEQUALVERIFY"},
        {B::OP_NUMNOTEQUAL, "OP_NUMNOTEQUAL"},
        {B::OP_LESSTHAN, "OP_LESSTHAN"},
        {B::OP_GREATERTHAN, "OP_GREATERTHAN"},
        {B::OP_LESSTHANOREQUAL, "OP_LESSTHANOREQUAL"},
        {B::OP_GREATERTHANOREQUAL, "OP_GREATERTHANOREQUAL"},
        {B::OP_MIN, "OP_MIN"},
        {B::OP_MAX, "OP_MAX"},
        {B::OP_WITHIN, "OP_WITHIN"},
        {B::OP_RIPEMD160, "OP_RIPEMD160"},
        {B::OP_SHA1, "OP_SHA1"},
        {B::OP_SHA256, "OP_SHA256"},
        {B::OP_HASH160, "OP_HASH160"},
        {B::OP_HASH256, "OP_HASH256"},
        {B::OP_CODESEPARATOR, "OP_CODESEPARATOR"},
        {B::OP_CHECKSIG, "OP_CHECKSIG"},
        {B::OP_CHECKSIGVERIFY, "OP_CHECKSIGVERIFY"},
        {B::OP_CHECKMULTISIG, "OP_CHECKMULTISIG"},
        {B::OP_CHECKMULTISIGVERIFY, "OP_CHECKMULTISIGVERIFY"},
        {B::OP_CHECKLOCKTIMEVERIFY, "OP_CHECKLOCKTIMEVERIFY"},
        {B::OP_CHECKSEQUENCEVERIFY, "OP_CHECKSEQUENCEVERIFY"},
        {B::OP_PUSH_META, "OP_PUSH_META"},
        {B::OP_PARTIAL_HASH, "OP_PARTIAL_HASH"},
        {B::OP_INVALIDOPCODE, "OP_INVALIDOPCODE"},
    };
}

// emplace never replaces an existing key, so the first row of a key wins.
std::unordered_map<BytOpcode, std::string> buildOpcodeToString() {
    // The map ends with two fewer entries than the list has rows, because the OP_FALSE and OP_TRUE
    // rows repeat values already present.
    std::unordered_map<BytOpcode, std::string> map;
    for (const auto& [op, name] : opcodeRows()) map.emplace(op, name);
    return map;
}

// The map is keyed by the exact spelling, so lookups are case-sensitive and need the OP_ prefix.
std::unordered_map<std::string, BytOpcode> buildStringToOpcode() {
    std::unordered_map<std::string, BytOpcode> map;
    // All names are distinct, so every row becomes an entry, and both OP_0 and OP_FALSE map to
    // 0x00.
    for (const auto& [op, name] : opcodeRows()) map.emplace(name, op);
    return map;
}

}  // namespace

// These definitions run during dynamic initialization, and the language gives them no order
// relative to static initializers in other translation units, so code running there must not read
// the maps.
const std::unordered_map<BytOpcode, std::string> OpcodeMapper::g_opcodeToString = buildOpcodeToString();
const std::unordered_map<std::string, BytOpcode> OpcodeMapper::g_stringToOpcode = buildStringToOpcode();

}  // namespace kav
