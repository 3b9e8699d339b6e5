/*
 * Checks OpcodeMapper's two tables and opcodeToHex against a table built here from runs of
 * consecutive values. expectedDisplayNames turns the runs into a value-to-name map. The tests use
 * that map for the table sizes, for round trips from value to name and back, and for finding the
 * values that have no name. OP_FALSE and OP_TRUE are checked separately, as names that only the
 * name-to-value table holds. The remaining tests cover exact-match name look-up, a sample of
 * enumerator values and hex formatting.
 */
#include "bytecode/script/bytecode_opcodes.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "bytecode/script/bytecode_helper_fun.h"

using kav::BytOpcode;
using kav::OpcodeMapper;

namespace {

// The name table written as runs of consecutive values, independent of the enumeration's layout.
struct Run {
    // Value of the run's first name; name i of the run has value first + i.
    unsigned first;
    std::vector<const char*> names;
};

// Runs break wherever a value has no name, so the holes between them, plus 0x01 to 0x4b before the
// first run, are exactly the unnamed values listed in UnnamedValuesHaveNoEntry.
const std::vector<Run> kRuns = {
    {0x4c, {"OP_PUSHDATA1", "OP_PUSHDATA2", "OP_PUSHDATA4", "OP_1NEGATE"}},
    {0x52, {"OP_2", "OP_3", "OP_4", "OP_5", "OP_6", "OP_7", "OP_8", "OP_9", "OP_10", "OP_11", "OP_12", "OP_13",
            "OP_14", "OP_15", "OP_16", "OP_NOP"}},
    {0x63, {"OP_IF", "OP_NOTIF"}},
    {0x67, {"OP_ELSE", "OP_ENDIF", "OP_VERIFY", "OP_RETURN", "OP_TOALTSTACK", "OP_FROMALTSTACK", "OP_2DROP",
            "OP_2DUP", "OP_3DUP", "OP_2OVER", "OP_2ROT", "OP_2SWAP", "OP_IFDUP", "OP_DEPTH", "OP_DROP", "OP_DUP",
            "OP_NIP", "OP_OVER", "OP_PICK", "OP_ROLL", "OP_ROT", "OP_SWAP", "OP_TUCK", "OP_CAT", "OP_SPLIT",
            "OP_NUM2BIN", "OP_BIN2NUM", "OP_SIZE", "OP_INVERT", "OP_AND", "OP_OR", "OP_XOR", "OP_EQUAL",
            "OP_EQUALVERIFY"}},
    {0x8b, {"OP_1ADD", "OP_1SUB"}},
    {0x8f, {"OP_NEGATE", "OP_ABS", "OP_NOT", "OP_0NOTEQUAL", "OP_ADD", "OP_SUB", "OP_MUL", "OP_DIV", "OP_MOD",
            "OP_LSHIFT", "OP_RSHIFT", "OP_BOOLAND", "OP_BOOLOR", "OP_NUMEQUAL", "OP_NUMEQUALVERIFY",
            "OP_NUMNOTEQUAL", "OP_LESSTHAN", "OP_GREATERTHAN", "OP_LESSTHANOREQUAL", "OP_GREATERTHANOREQUAL",
            "OP_MIN", "OP_MAX", "OP_WITHIN", "OP_RIPEMD160", "OP_SHA1", "OP_SHA256", "OP_HASH160", "OP_HASH256",
            "OP_CODESEPARATOR", "OP_CHECKSIG", "OP_CHECKSIGVERIFY", "OP_CHECKMULTISIG", "OP_CHECKMULTISIGVERIFY"}},
    {0xb1, {"OP_CHECKLOCKTIMEVERIFY", "OP_CHECKSEQUENCEVERIFY"}},
    {0xba, {"OP_PUSH_META", "OP_PARTIAL_HASH"}},
    {0xff, {"OP_INVALIDOPCODE"}},
};

// Value -> display name, from the runs plus the two values that carry a second name.
std::map<unsigned, std::string> expectedDisplayNames() {
    // OP_0 and OP_1 are seeded here because no run holds them; only display names go in, so
    // OP_FALSE and OP_TRUE never appear among this map's values.
    std::map<unsigned, std::string> names = {{0x00, "OP_0"}, {0x51, "OP_1"}};
    for (const auto& run : kRuns) {
        // For example, the run at 0x8b yields 0x8b -> OP_1ADD and 0x8c -> OP_1SUB.
        for (size_t i = 0; i < run.names.size(); ++i) names[run.first + static_cast<unsigned>(i)] = run.names[i];
    }
    return names;
}

}  // namespace

TEST(Opcodes, TableSizes) {
    // 98 display names: the runs hold 4 + 16 + 2 + 34 + 2 + 33 + 2 + 2 + 1 = 96, plus OP_0 and
    // OP_1.
    EXPECT_EQ(OpcodeMapper::g_opcodeToString.size(), 98u);
    // 100 is the 98 display names plus the second names OP_FALSE and OP_TRUE.
    EXPECT_EQ(OpcodeMapper::g_stringToOpcode.size(), 100u);
    EXPECT_EQ(expectedDisplayNames().size(), 98u);
}

TEST(Opcodes, EveryValueMapsToItsFirstNameAndBack) {
    for (const auto& [value, name] : expectedDisplayNames()) {
        SCOPED_TRACE(name);
        const auto op = static_cast<BytOpcode>(value);
        // ASSERT rather than EXPECT, because at() on the next line would throw on a missing entry.
        ASSERT_EQ(OpcodeMapper::g_opcodeToString.count(op), 1u);
        EXPECT_EQ(OpcodeMapper::g_opcodeToString.at(op), name);
        ASSERT_EQ(OpcodeMapper::g_stringToOpcode.count(name), 1u);
        EXPECT_EQ(static_cast<unsigned>(OpcodeMapper::g_stringToOpcode.at(name)), value);
    }
}

TEST(Opcodes, SecondNamesOnlyMapFromNameToValue) {
    EXPECT_EQ(OpcodeMapper::g_stringToOpcode.at("OP_FALSE"), BytOpcode::OP_0);
    EXPECT_EQ(OpcodeMapper::g_stringToOpcode.at("OP_TRUE"), BytOpcode::OP_1);
    // OP_FALSE and OP_TRUE share their values with OP_0 and OP_1, so looking them up by enumerator
    // gives the first names.
    EXPECT_EQ(OpcodeMapper::g_opcodeToString.at(BytOpcode::OP_FALSE), "OP_0");
    EXPECT_EQ(OpcodeMapper::g_opcodeToString.at(BytOpcode::OP_TRUE), "OP_1");
    // No value-to-name entry may carry a second name, whichever of the two enumerators the map was
    // filled from.
    for (const auto& [op, name] : OpcodeMapper::g_opcodeToString) {
        EXPECT_NE(name, "OP_FALSE");
        EXPECT_NE(name, "OP_TRUE");
    }
}

TEST(Opcodes, UnnamedValuesHaveNoEntry) {
    // Nine isolated holes plus the three ranges below: 9 + 75 + 7 + 67 = 158 unnamed values, and
    // 158 + 98 = 256 covers every byte.
    std::set<unsigned> unnamed = {0x50, 0x62, 0x65, 0x66, 0x89, 0x8a, 0x8d, 0x8e, 0xb0};
    for (unsigned v = 0x01; v <= 0x4b; ++v) unnamed.insert(v);
    for (unsigned v = 0xb3; v <= 0xb9; ++v) unnamed.insert(v);
    for (unsigned v = 0xbc; v <= 0xfe; ++v) unnamed.insert(v);
    const auto named = expectedDisplayNames();
    for (unsigned v = 0; v <= 0xff; ++v) {
        SCOPED_TRACE(v);
        const bool hasEntry = OpcodeMapper::g_opcodeToString.count(static_cast<BytOpcode>(v)) == 1;
        // Both checks must hold for every byte, so the hand-written hole list and the runs cannot
        // drift apart.
        EXPECT_EQ(hasEntry, unnamed.count(v) == 0);
        EXPECT_EQ(hasEntry, named.count(v) == 1);
    }
}

TEST(Opcodes, NameLookupIsCaseSensitive) {
    // Only an exact string matches: wrong case, a trailing space, a missing prefix and the empty
    // string all miss.
    for (const char* name : {"op_dup", "Op_Dup", "OP_dup", "OP_DUP ", "DUP", ""}) {
        EXPECT_EQ(OpcodeMapper::g_stringToOpcode.count(name), 0u) << name;
    }
}

TEST(Opcodes, EnumeratorsCarryTheirValues) {
    struct Case {
        BytOpcode op;
        const char* name;
    };
    // Picks enumerators at the edges of runs plus both aliases, so a block shifted in the
    // enumeration shows up as a mismatch.
    const Case cases[] = {
        {BytOpcode::OP_0, "OP_0"},           {BytOpcode::OP_FALSE, "OP_FALSE"},
        {BytOpcode::OP_1, "OP_1"},           {BytOpcode::OP_TRUE, "OP_TRUE"},
        {BytOpcode::OP_1NEGATE, "OP_1NEGATE"}, {BytOpcode::OP_16, "OP_16"},
        {BytOpcode::OP_NOP, "OP_NOP"},       {BytOpcode::OP_IF, "OP_IF"},
        {BytOpcode::OP_ELSE, "OP_ELSE"},     {BytOpcode::OP_PICK, "OP_PICK"},
        {BytOpcode::OP_ROLL, "OP_ROLL"},     {BytOpcode::OP_TUCK, "OP_TUCK"},
        {BytOpcode::OP_SPLIT, "OP_SPLIT"},   {BytOpcode::OP_NUM2BIN, "OP_NUM2BIN"},
        {BytOpcode::OP_BIN2NUM, "OP_BIN2NUM"}, {BytOpcode::OP_EQUALVERIFY, "OP_EQUALVERIFY"},
        {BytOpcode::OP_1ADD, "OP_1ADD"},     {BytOpcode::OP_1SUB, "OP_1SUB"},
        {BytOpcode::OP_NEGATE, "OP_NEGATE"}, {BytOpcode::OP_WITHIN, "OP_WITHIN"},
        {BytOpcode::OP_RIPEMD160, "OP_RIPEMD160"}, {BytOpcode::OP_CHECKMULTISIGVERIFY, "OP_CHECKMULTISIGVERIFY"},
        {BytOpcode::OP_CHECKLOCKTIMEVERIFY, "OP_CHECKLOCKTIMEVERIFY"},
        {BytOpcode::OP_CHECKSEQUENCEVERIFY, "OP_CHECKSEQUENCEVERIFY"},
        {BytOpcode::OP_PUSH_META, "OP_PUSH_META"}, {BytOpcode::OP_PARTIAL_HASH, "OP_PARTIAL_HASH"},
        {BytOpcode::OP_INVALIDOPCODE, "OP_INVALIDOPCODE"},
    };
    for (const auto& c : cases) EXPECT_EQ(OpcodeMapper::g_stringToOpcode.at(c.name), c.op) << c.name;
}

TEST(Opcodes, OpcodeToHexIsLowercaseWithAtLeastTwoDigits) {
    struct Case {
        unsigned value;
        const char* hex;
    };
    // Values below 0x10 get a leading zero, and values above 0xff, such as 0x100 and 0xabcd, keep
    // all their digits.
    const Case cases[] = {
        {0x00, "00"}, {0x4c, "4c"}, {0x7a, "7a"}, {0xba, "ba"},   {0xbb, "bb"},
        {0xff, "ff"}, {0x50, "50"}, {0x05, "05"}, {0x100, "100"}, {0xabcd, "abcd"},
    };
    for (const auto& c : cases) EXPECT_EQ(kav::opcodeToHex(static_cast<BytOpcode>(c.value)), c.hex) << c.value;
    // The same formatting, reached through named enumerators rather than casts.
    EXPECT_EQ(kav::opcodeToHex(BytOpcode::OP_PUSHDATA1), "4c");
    EXPECT_EQ(kav::opcodeToHex(BytOpcode::OP_ROLL), "7a");
}
