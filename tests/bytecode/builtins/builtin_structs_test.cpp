/*
 * Checks the two lookup tables of builtin_structs: the operator map, from operator text to a
 * callable that yields opcode hex, and the builtin struct map, from a key to a creator that takes
 * a base name. Operator rows are checked both as raw hex and as the assembly that script_decoder
 * produces from that hex. Key sets are compared whole, so an extra row fails. Objects made by the
 * creators are queried through getOpcodeHex, toString and isConsistent. BVM answers with fixed
 * member codes, while Self turns a base name and a member into a placeholder text.
 */
#include "bytecode/builtins/builtin_structs.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <stdexcept>
#include <string>

#include "bytecode/builtins/bytecode_builtin_function.h"
#include "bytecode/script/bytecode_helper_fun.h"
#include "bytecode/script/script_decoder.h"
#include "support/error_of.h"
#include "support/log_capture.h"

using testsupport::errorOf;

namespace {

// Collects each row's key into a sorted set, so a table's keys can be compared with an expected
// set whatever the table's own order or map type.
template <typename Table>
std::set<std::string> keysOf(const Table& table) {
    std::set<std::string> keys;
    for (const auto& row : table) keys.insert(row.first);
    return keys;
}

// Looks the key up with at(), so an unknown key throws std::out_of_range instead of yielding a
// missing creator; the creator receives baseName exactly as given.
std::shared_ptr<kav::Base> make(const std::string& key, const std::string& baseName) {
    return kav::g_builtinStructMap.at(key)(baseName);
}

}  // namespace

// ----- operators ------------------------------------------------------------------------------

TEST(OperatorTable, EveryBinaryOperatorCompilesToItsOpcodes) {
    struct Case {
        const char* op;
        const char* text;
        const char* assembly;
    };
    // Each case pairs operator text with its hex and the assembly hex_to_asm gives for that hex;
    // "!=" is the one two-opcode case, "8791" decoding to OP_EQUAL then OP_NOT.
    const Case cases[] = {
        {"+", "93", "OP_ADD"},
        {"-", "94", "OP_SUB"},
        {"*", "95", "OP_MUL"},
        {"/", "96", "OP_DIV"},
        {"==", "87", "OP_EQUAL"},
        {"!=", "8791", "OP_EQUAL OP_NOT"},
        {"<", "9f", "OP_LESSTHAN"},
        {">", "a0", "OP_GREATERTHAN"},
        {"<=", "a1", "OP_LESSTHANOREQUAL"},
        {">=", "a2", "OP_GREATERTHANOREQUAL"},
        {"&&", "9a", "OP_BOOLAND"},
        {"||", "9b", "OP_BOOLOR"},
    };
    std::set<std::string> expectedKeys;
    for (const auto& c : cases) {
        expectedKeys.insert(c.op);
        const auto row = kav::g_operatorMap.find(c.op);
        ASSERT_NE(row, kav::g_operatorMap.end()) << c.op;
        const std::string first = row->second();
        EXPECT_EQ(first, c.text) << c.op;
        EXPECT_EQ(kav::script_decoder::hex_to_asm(first), c.assembly) << c.op;
        // Code generation calls a row twice per operator and relies on equal texts.
        EXPECT_EQ(row->second(), first) << c.op;
    }
    // Comparing the whole key set with the cases means a row added to the table without a matching
    // case here fails.
    EXPECT_EQ(keysOf(kav::g_operatorMap), expectedKeys);
}

TEST(OperatorTable, OtherTextsHaveNoRow) {
    // Matching is exact: assignment, bitwise and word operators, the empty text, a padded "+" and
    // "===" all miss.
    for (const char* op : {"=", "%", "!", "~", "<<", ">>", "&", "|", "and", "or", "", " +", "+ ", "==="}) {
        EXPECT_EQ(kav::g_operatorMap.count(op), 0u) << "'" << op << "'";
    }
}

// ----- BVM ------------------------------------------------------------------------------------

TEST(BuiltinStructs, BVMMembersPushTheirFieldCodeBeforePushMeta) {
    struct Case {
        const char* member;
        const char* text;
        int64_t code;
    };
    const Case cases[] = {
        {"version", "0x51ba", 1},     {"locktime", "0x52ba", 2},       {"inputCount", "0x53ba", 3},
        {"outputCount", "0x54ba", 4}, {"inputsHash", "0x55ba", 5},     {"unlockingInput", "0x56ba", 6},
        {"outputsHash", "0x57ba", 7},
    };
    const auto bvm = make("BVM", "BVM");
    for (const auto& c : cases) {
        const std::string text = bvm->getOpcodeHex(c.member);
        EXPECT_EQ(text, c.text) << c.member;
        // Worked for version: "0x51ba" has six characters; its first four, "0x51", read as the
        // number 1, and "51" joined with "ba" decodes to "OP_1 OP_PUSH_META".
        ASSERT_EQ(text.size(), 6u) << c.member;
        EXPECT_EQ(kav::scriptHexToNumber(text.substr(0, 4)), c.code) << c.member;
        EXPECT_EQ(kav::script_decoder::hex_to_asm(text.substr(2, 2) + text.substr(4)),
                  "OP_" + std::to_string(c.code) + " OP_PUSH_META")
            << c.member;
        // Later calls find the member table ready and answer the same.
        EXPECT_EQ(make("BVM", "")->getOpcodeHex(c.member), text) << c.member;
    }
}

TEST(BuiltinStructs, UnknownBVMMemberThrowsAndLogsNothing) {
    testsupport::LogCapture log;
    const auto bvm = make("BVM", "BVM");
    // Member names match exactly: changed case, surrounding spaces, the empty name and the self
    // name all throw.
    for (const char* member : {"Version", "inputcount", "OutputsHash", "", "version ", " version", "self", "x",
                               "unlockinginput"}) {
        EXPECT_THROW(bvm->getOpcodeHex(member), std::runtime_error) << member;
        EXPECT_EQ(errorOf([&] { bvm->getOpcodeHex(member); }), "BVM member not found") << member;
    }
    // The failure is reported only through the exception; nothing reaches the log.
    EXPECT_TRUE(log.entries().empty()) << log.text();
    // A failed lookup leaves the table intact.
    EXPECT_EQ(bvm->getOpcodeHex("locktime"), "0x52ba");
}

TEST(BuiltinStructs, BVMCreatorIgnoresItsBaseName) {
    for (const char* base : {"BVM", "", "<self>", "anything at all"}) {
        const auto made = make("BVM", base);
        ASSERT_NE(made, nullptr) << base;
        // The object is a BVM whatever the base name, and isConsistent accepts only the exact text
        // "BVM", rejecting case and space variants.
        EXPECT_NE(dynamic_cast<const kav::BVM*>(made.get()), nullptr) << base;
        EXPECT_EQ(made->toString(), "BVM") << base;
        EXPECT_EQ(made->getOpcodeHex("inputsHash"), "0x55ba") << base;
        EXPECT_TRUE(made->isConsistent("BVM")) << base;
        for (const char* other : {"bvm", "self", "<self>", "", "BVM "}) {
            EXPECT_FALSE(made->isConsistent(other)) << other;
        }
    }
}

// ----- self -----------------------------------------------------------------------------------

TEST(BuiltinStructs, SelfMembersBecomePlaceholders) {
    struct Case {
        const char* what;
        const char* base;
        const char* member;
        const char* placeholder;
    };
    // The cases trace the placeholder rule: the base loses one trailing '>' if it has one, then
    // "." plus the member plus ">" is appended, while an empty base gives "<" + member + ">". For
    // example "<self>" with x drops to "<self", then becomes "<self.x>"; ">" drops to empty, yet
    // still becomes ".m>" because the empty-base rule looks at the base before the bracket is
    // dropped.
    const Case cases[] = {
        {"base as code generation passes it", "<self>", "x", "<self.x>"},
        {"open base is closed", "<self", "x", "<self.x>"},
        {"plain word gains member and bracket", "self", "owner", "self.owner>"},
        {"empty base brackets the member alone", "", "owner", "<owner>"},
        {"closed base keeps all its text", "<self.inner>", "y", "<self.inner.y>"},
        {"only the final bracket moves", "<a>b>", "m", "<a>b.m>"},
        {"bare bracket", ">", "m", ".m>"},
        {"empty member", "<self>", "", "<self.>"},
    };
    // Both keys make a Self; both must follow the same rule and keep baseName unchanged.
    for (const char* key : {"self", "<self>"}) {
        for (const auto& c : cases) {
            const auto made = make(key, c.base);
            ASSERT_NE(made, nullptr) << key << ": " << c.what;
            const auto* self = dynamic_cast<const kav::Self*>(made.get());
            ASSERT_NE(self, nullptr) << key << ": " << c.what;
            EXPECT_EQ(self->baseName, c.base) << key << ": " << c.what;
            EXPECT_EQ(made->getOpcodeHex(c.member), c.placeholder) << key << ": " << c.what;
        }
    }
}

TEST(BuiltinStructs, SelfNameAndConsistencyIgnoreTheBaseName) {
    for (const char* base : {"<self>", "", "something else"}) {
        // Whatever base it was made with, the object names itself "self" and accepts both "self"
        // and "<self>" but nothing else.
        const auto made = make("self", base);
        EXPECT_EQ(made->toString(), "self") << base;
        EXPECT_TRUE(made->isConsistent("self")) << base;
        EXPECT_TRUE(made->isConsistent("<self>")) << base;
        for (const char* other : {"Self", "<self", "self>", "BVM", "", "something else"}) {
            EXPECT_FALSE(made->isConsistent(other)) << base << " / " << other;
        }
    }
}

// ----- the table --------------------------------------------------------------------------------

TEST(BuiltinStructs, ThreeRowsEachMakingAFreshObject) {
    EXPECT_EQ(keysOf(kav::g_builtinStructMap), (std::set<std::string>{"self", "<self>", "BVM"}));
    for (const char* key : {"self", "<self>", "BVM"}) {
        const auto first = make(key, "<self>");
        const auto second = make(key, "<self>");
        ASSERT_NE(first, nullptr) << key;
        ASSERT_NE(second, nullptr) << key;
        EXPECT_NE(first.get(), second.get()) << key;
        // A use count of one shows the creator keeps no reference to what it returns.
        EXPECT_EQ(first.use_count(), 1) << key;
    }
    // Lower-case "bvm" and "Self" are ordinary names, not builtin structs.
    for (const char* other : {"bvm", "Self", "<self", "self.x", ""}) {
        EXPECT_EQ(kav::g_builtinStructMap.count(other), 0u) << other;
    }
}
