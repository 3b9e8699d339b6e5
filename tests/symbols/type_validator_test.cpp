/*
 * Checks TypeValidator's static constraint table and its format checks with table-driven gtest
 * cases. Each test lists inputs beside the expected result, loops over them, and tags each failure
 * with the kind number or the input text. Several tests read the static m_typeConstraints map
 * directly. They confirm that the map is built on first query (observed in a death-test child
 * process), that rebuilding keeps its 16 rows, and that queries return the map's own entries by
 * reference. The last test crosses every kind, plus two kinds without rows, with hundreds of
 * generated texts to show the message and the verdict never disagree.
 */
#include "symbols/type_validator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

using kav::BytecodeType;
using kav::TypeValidator;

namespace {

// n bytes of hex digits: the first byte as given, then "ab" repeated.
std::string bytes(size_t n, const std::string& first = "ab") {
    // Returns the empty string for n == 0 whatever first is. For n = 3 and first "02" the result
    // is "02abab", six digits, which the size checks count as 3 bytes. The count holds only when
    // first is exactly two hex digits.
    if (n == 0) return "";
    std::string out = first;
    for (size_t i = 1; i < n; ++i) out += "ab";
    return out;
}

// Adds only the lower-case prefix; rows that need "0X" build it by hand.
std::string withPrefix(const std::string& digits) { return "0x" + digits; }

// One past PrivKey, the last declared kind at 15, so no table row exists for it and queries with
// it reach the fallback path.
const BytecodeType kUnknown = static_cast<BytecodeType>(16);

}  // namespace

TEST(BytecodeType, ValuesFollowDeclarationOrder) {
    const BytecodeType order[] = {
        BytecodeType::Number,     BytecodeType::String,         BytecodeType::Boolean,   BytecodeType::Hex,
        BytecodeType::FixedArray, BytecodeType::PubKey,         BytecodeType::Signature, BytecodeType::Ripemd160,
        BytecodeType::PubKeyHash, BytecodeType::Sha1,           BytecodeType::Sha256,    BytecodeType::SigHashType,
        BytecodeType::SigHashPreimage, BytecodeType::Opcode,    BytecodeType::Address,   BytecodeType::PrivKey,
    };
    // Each kind's value must equal its position, from Number at 0 to PrivKey at 15. kUnknown and
    // the -1..16 sweep at the end rely on this numbering.
    for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(static_cast<int32_t>(order[i]), i);
    // Fails the build rather than the run if the enum's underlying type changes size.
    static_assert(sizeof(BytecodeType) == 4, "the kind is a 32-bit value");
}

TEST(TypeValidator, OneRowPerKind) {
    // One expected table row, holding the size bounds, whether a format check is attached, whether
    // the kind is restricted, and the exact description. fixedSize is 0 for ranged kinds: PubKey
    // spans 33..65 with fixedSize 0.
    struct Case {
        BytecodeType kind;
        uint32_t minSize;
        uint32_t maxSize;
        uint32_t fixedSize;
        bool hasValidator;
        bool restricted;
        const char* description;
    };
    const Case cases[] = {
        {BytecodeType::Number, 0, 10240, 0, false, true, "Number - Variable length, 10KB policy limit"},
        {BytecodeType::String, 0, 104857600, 0, false, false, "String - Variable length, 100MB policy limit"},
        {BytecodeType::Boolean, 1, 1, 1, false, true, "Boolean - Fixed 1 byte"},
        {BytecodeType::Hex, 0, 104857600, 0, true, true, "Hexadecimal data - Variable length, 100MB policy limit"},
        {BytecodeType::FixedArray, 0, 104857600, 0, false, false, "Fixed-size array - 100MB policy limit"},
        {BytecodeType::PubKey, 33, 65, 0, true, true,
         "Public key - 33 bytes (compressed) or 65 bytes (uncompressed)"},
        {BytecodeType::Signature, 6, 73, 0, true, true, "DER format signature - 6-73 bytes"},
        {BytecodeType::Ripemd160, 20, 20, 20, true, true, "RIPEMD-160 hash - Fixed 20 bytes"},
        {BytecodeType::PubKeyHash, 20, 20, 20, true, true, "Public key hash - Fixed 20 bytes"},
        {BytecodeType::Sha1, 20, 20, 20, true, true, "SHA-1 hash - Fixed 20 bytes"},
        {BytecodeType::Sha256, 32, 32, 32, true, true, "SHA-256 hash - Fixed 32 bytes"},
        {BytecodeType::SigHashType, 1, 4, 0, false, true, "Signature hash type - 1-4 bytes"},
        {BytecodeType::SigHashPreimage, 32, 104857600, 0, false, false,
         "Signature hash preimage - Variable length, 100MB policy limit"},
        {BytecodeType::Opcode, 1, 1, 1, false, true, "Opcode type - Fixed 1 byte"},
        {BytecodeType::Address, 0, 104857600, 0, false, false, "Bitcoin address - Variable length string format"},
        {BytecodeType::PrivKey, 32, 32, 32, true, true, "Private key - Fixed 32 bytes"},
    };
    for (const auto& c : cases) {
        const auto kind = static_cast<int32_t>(c.kind);
        // Taken by reference so the address comparison below can tell the table's entry from a
        // copy.
        const TypeValidator::TypeConstraints& row = TypeValidator::getConstraints(c.kind);
        EXPECT_EQ(row.minSize, c.minSize) << kind;
        EXPECT_EQ(row.maxSize, c.maxSize) << kind;
        EXPECT_EQ(row.fixedSize, c.fixedSize) << kind;
        EXPECT_EQ(row.hasValidator, c.hasValidator) << kind;
        // The hasValidator flag and the stored callable are separate fields, and every kind
        // requires them to agree, so setting one without the other fails here.
        EXPECT_EQ(static_cast<bool>(row.validator), c.hasValidator) << kind;
        EXPECT_EQ(row.description, c.description) << kind;
        // Restriction does not follow from the bounds. String and FixedArray share Hex's
        // 0..104857600 range, yet only Hex is restricted.
        EXPECT_EQ(TypeValidator::isRestrictedType(c.kind), c.restricted) << kind;
        EXPECT_EQ(TypeValidator::getMinSize(c.kind), c.minSize) << kind;
        EXPECT_EQ(TypeValidator::getMaxSize(c.kind), c.maxSize) << kind;
        // The row is the table's own entry, not a copy or the default row.
        EXPECT_EQ(&row, &TypeValidator::m_typeConstraints.at(c.kind)) << kind;
    }
    // Exactly one row per declared kind, so an extra entry fails here even when every listed row
    // matches.
    EXPECT_EQ(TypeValidator::m_typeConstraints.size(), 16u);
}

TEST(TypeValidator, KindWithoutRowIsAnsweredNotRejected) {
    // An unknown kind gets a default row with the full uint32_t range, an empty description and no
    // validator, rather than an error.
    const TypeValidator::TypeConstraints& row = TypeValidator::getConstraints(kUnknown);
    EXPECT_EQ(row.minSize, 0u);
    EXPECT_EQ(row.maxSize, 4294967295u);
    EXPECT_EQ(row.fixedSize, 0u);
    EXPECT_FALSE(row.hasValidator);
    EXPECT_FALSE(static_cast<bool>(row.validator));
    EXPECT_EQ(row.description, "");
    // Kind -1 yields the same object as kind 16, so the fallback is one shared row, not one built
    // per call.
    EXPECT_EQ(&row, &TypeValidator::getConstraints(static_cast<BytecodeType>(-1)));
    EXPECT_EQ(TypeValidator::getMaxSize(kUnknown), 4294967295u);
    EXPECT_EQ(TypeValidator::getMinSize(kUnknown), 0u);
    EXPECT_FALSE(TypeValidator::isRestrictedType(kUnknown));
    // The default range admits 0 and 1, yet validateSize still answers false, so for a kind
    // without a row the fallback bounds do not decide the size check.
    EXPECT_FALSE(TypeValidator::validateSize(kUnknown, 0));
    EXPECT_FALSE(TypeValidator::validateSize(kUnknown, 1));
    EXPECT_FALSE(TypeValidator::validateType(kUnknown, "0x01"));
    EXPECT_EQ(TypeValidator::getValidationError(kUnknown, "0x01"), "Unknown type");
    // Asking about an unknown kind must leave the map unchanged; a lookup that inserts on a miss
    // would fail here.
    EXPECT_EQ(TypeValidator::m_typeConstraints.count(kUnknown), 0u);
}

// The table is static, so its first-use build is observed in a fresh process.
TEST(TypeValidatorDeathTest, TableIsBuiltOnFirstQuery) {
    // The threadsafe style re-executes the test binary for each EXPECT_EXIT child, so the child
    // starts with an empty static table even if earlier tests in this process filled it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Query {
        const char* name;
        // A plain function pointer; each lambda below captures nothing, so it converts to one.
        void (*run)();
    };
    const Query queries[] = {
        {"validateSize", [] { TypeValidator::validateSize(BytecodeType::Number, 1); }},
        {"validateType", [] { TypeValidator::validateType(BytecodeType::Number, "01"); }},
        {"getConstraints", [] { TypeValidator::getConstraints(BytecodeType::Number); }},
        {"getValidationError", [] { TypeValidator::getValidationError(BytecodeType::Number, "01"); }},
    };
    // Each query runs in its own child, so each one alone must be enough to build the table.
    for (const auto& q : queries) {
        EXPECT_EXIT(
            {
                // The format checks run without the table.
                const bool checks = TypeValidator::isValidHex("0x01") && TypeValidator::getHexDataSize("abc") == 2 &&
                                    TypeValidator::isValidHash(bytes(20), 20);
                const size_t before = TypeValidator::m_typeConstraints.size();
                q.run();
                const size_t after = TypeValidator::m_typeConstraints.size();
                std::cerr << "rows " << before << " " << after << std::endl;
                std::exit(checks && before == 0 && after == 16 ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "rows 0 16")
            << q.name;
    }
}

TEST(TypeValidator, InitializeReplacesRowsInPlace) {
    // Calling the builder twice must leave 16 rows with their descriptions intact, so a rebuild
    // overwrites entries by kind rather than adding to or emptying the map.
    TypeValidator::initializeConstraints();
    TypeValidator::initializeConstraints();
    EXPECT_EQ(TypeValidator::m_typeConstraints.size(), 16u);
    EXPECT_EQ(TypeValidator::getConstraints(BytecodeType::Sha1).description, "SHA-1 hash - Fixed 20 bytes");
}

TEST(TypeValidator, HexValidityAndMeasure) {
    struct Case {
        std::string text;
        bool valid;
        uint32_t size;
    };
    // Size and validity are judged apart. getHexDataSize strips one 0x or 0X prefix and rounds an
    // odd digit count up, so "abc" gives 2 and "0xa" gives 1, though both are invalid. Any non-hex
    // character, a second prefix or a space makes the size 0. Validity needs at least one digit
    // pair, an even count and only hex digits after the optional prefix. Length alone never
    // invalidates: 20480 digits pass as 10240 bytes.
    const Case cases[] = {
        {"", false, 0},
        {"0x", false, 0},
        {"0X", false, 0},
        {"0X0a", true, 1},
        {"0x0A", true, 1},
        {"0a", true, 1},
        {"abc", false, 2},
        {"0xabc", false, 2},
        {"a", false, 1},
        {"0xa", false, 1},
        {"0", false, 1},
        {"0xzz", false, 0},
        {"0x0x12", false, 0},
        {" 12", false, 0},
        {"0x 12", false, 0},
        {"12 ", false, 0},
        {"x12", false, 0},
        {"12345", false, 3},
        {"-5", false, 0},
        {"true", false, 0},
        {"DEADbeef", true, 4},
        {"0xg0", false, 0},
        {"00x1", false, 0},
        {std::string(20480, '9'), true, 10240},
        {std::string(20481, '9'), false, 10241},
    };
    for (const auto& c : cases) {
        // The label is cut to 16 characters so the 20480-digit rows do not flood the output.
        EXPECT_EQ(TypeValidator::isValidHex(c.text), c.valid) << '"' << c.text.substr(0, 16) << '"';
        EXPECT_EQ(TypeValidator::getHexDataSize(c.text), c.size) << '"' << c.text.substr(0, 16) << '"';
    }
}

TEST(TypeValidator, FormatChecks) {
    struct Case {
        const char* name;
        std::string text;
        bool pubKey;
        bool der;
        bool hash20;
        bool hash32;
        bool privKey;
    };
    const std::string zeros64(64, '0');
    // Every text runs through all five checks, so a row also records which checks it must fail.
    // PubKey passes at 33 bytes led by 02 or 03, or at 65 bytes led by 04; 40 bytes led by 02
    // fails. A 20-byte text led by 30 passes both the DER check and the 20-byte hash check, so a
    // 30 lead byte and a length of 6 to 73 bytes are enough for the DER check in these rows.
    const Case cases[] = {
        {"compressed 02", bytes(33, "02"), true, false, false, false, false},
        {"compressed 03 prefixed", withPrefix(bytes(33, "03")), true, false, false, false, false},
        {"compressed 03 upper prefix", "0X" + bytes(33, "03"), true, false, false, false, false},
        {"33 bytes led by 04", bytes(33, "04"), false, false, false, false, false},
        {"uncompressed 04", withPrefix(bytes(65, "04")), true, false, false, false, false},
        {"65 bytes led by 02", bytes(65, "02"), false, false, false, false, false},
        {"40 bytes led by 02", bytes(40, "02"), false, false, false, false, false},
        {"odd digits after 33 bytes", bytes(33, "02") + "a", false, false, false, false, false},
        {"signature of 6", bytes(6, "30"), false, true, false, false, false},
        {"signature of 73", withPrefix(bytes(73, "30")), false, true, false, false, false},
        {"signature of 5", bytes(5, "30"), false, false, false, false, false},
        {"signature of 74", bytes(74, "30"), false, false, false, false, false},
        {"signature led by 31", bytes(70, "31"), false, false, false, false, false},
        {"20-byte digest", withPrefix(bytes(20)), false, false, true, false, false},
        {"20-byte digest led by 30", bytes(20, "30"), false, true, true, false, false},
        {"32-byte digest", bytes(32), false, false, false, true, true},
        {"32-byte digest prefixed", withPrefix(bytes(32)), false, false, false, true, true},
        {"33-byte digest", bytes(33), false, false, false, false, false},
        {"63 digits", withPrefix(std::string(63, 'a')), false, false, false, false, false},
        {"all-zero key", zeros64, false, false, false, true, false},
        {"all-zero key prefixed", withPrefix(zeros64), false, false, false, true, false},
        {"key ending in 1", std::string(63, '0') + "1", false, false, false, true, true},
        {"not hex", "0x" + std::string(64, 'z'), false, false, false, false, false},
        {"empty", "", false, false, false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TypeValidator::isValidPubKey(c.text), c.pubKey) << c.name;
        EXPECT_EQ(TypeValidator::isValidDERSignature(c.text), c.der) << c.name;
        EXPECT_EQ(TypeValidator::isValidHash(c.text, 20), c.hash20) << c.name;
        EXPECT_EQ(TypeValidator::isValidHash(c.text, 32), c.hash32) << c.name;
        EXPECT_EQ(TypeValidator::isValidPrivKey(c.text), c.privKey) << c.name;
    }
}

TEST(TypeValidator, RabinAndInt32Checks) {
    struct Case {
        std::string text;
        bool signature;
        bool pubKey;
    };
    // Rabin signatures pass from 64 to 1024 bytes and Rabin public keys from 64 to 512 bytes, with
    // or without the prefix. At 513 bytes a text is a valid signature but not a valid key; at 63
    // bytes, or with non-hex digits, it fails both.
    const Case cases[] = {
        {bytes(63), false, false},
        {bytes(64), true, true},
        {withPrefix(bytes(512)), true, true},
        {bytes(513), true, false},
        {bytes(1024), true, false},
        {bytes(1025), false, false},
        {std::string(128, 'q'), false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TypeValidator::isValidRabinSignature(c.text), c.signature) << c.text.size();
        EXPECT_EQ(TypeValidator::isValidRabinPubKey(c.text), c.pubKey) << c.text.size();
    }
    EXPECT_TRUE(TypeValidator::isValidInt32(2147483647));
    // The LL suffix keeps the values near and beyond the int32 range from overflowing int before
    // the call; 2147483648 does not fit in int.
    EXPECT_TRUE(TypeValidator::isValidInt32(-2147483648LL));
    EXPECT_TRUE(TypeValidator::isValidInt32(0));
    EXPECT_FALSE(TypeValidator::isValidInt32(2147483648LL));
    EXPECT_FALSE(TypeValidator::isValidInt32(-2147483649LL));
}

TEST(TypeValidator, SizeRules) {
    struct Case {
        BytecodeType kind;
        uint32_t size;
        bool ok;
    };
    // Bounds are inclusive at both ends: 6 and 73 pass for Signature, while 5 and 74 fail. PubKey
    // accepts a size of 40 here even though its format check rejects 40 bytes, so size and format
    // are separate steps.
    const Case cases[] = {
        {BytecodeType::Number, 0, true},          {BytecodeType::Number, 10240, true},
        {BytecodeType::Number, 10241, false},     {BytecodeType::Boolean, 0, false},
        {BytecodeType::Boolean, 1, true},         {BytecodeType::Boolean, 2, false},
        {BytecodeType::PubKey, 32, false},        {BytecodeType::PubKey, 33, true},
        {BytecodeType::PubKey, 40, true},         {BytecodeType::PubKey, 65, true},
        {BytecodeType::PubKey, 66, false},        {BytecodeType::Signature, 5, false},
        {BytecodeType::Signature, 6, true},       {BytecodeType::Signature, 73, true},
        {BytecodeType::Signature, 74, false},     {BytecodeType::Sha256, 31, false},
        {BytecodeType::Sha256, 32, true},         {BytecodeType::Sha256, 33, false},
        {BytecodeType::SigHashType, 0, false},    {BytecodeType::SigHashType, 4, true},
        {BytecodeType::SigHashType, 5, false},    {BytecodeType::SigHashPreimage, 31, false},
        {BytecodeType::SigHashPreimage, 32, true}, {BytecodeType::String, 104857600, true},
        {BytecodeType::String, 104857601, false}, {BytecodeType::Address, 0, true},
        {BytecodeType::Opcode, 1, true},          {BytecodeType::Opcode, 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TypeValidator::validateSize(c.kind, c.size), c.ok)
            << static_cast<int32_t>(c.kind) << " size " << c.size;
}

// Rows: one text per interesting outcome of each kind, with the exact message.
TEST(TypeValidator, ValidationMessagesPerKind) {
    struct Case {
        BytecodeType kind;
        std::string text;
        std::string message;
    };
    // The one message that means success; every other text names the first rule that failed.
    const std::string passed = "Validation passed";
    // The rows show the size check runs before the format check. A fixed-size kind reports "must
    // be N bytes, actual is M", and a ranged kind reports "less than" or "greater than". Only when
    // the size fits does the "does not meet the requirements" message appear. Non-hex text
    // measures 0 bytes, so "true" fails Boolean on size. Number, String and Address accept non-hex
    // text because their rows have minimum size 0 and no format check. "0x" passes Hex's size
    // range at 0 bytes and then fails on format.
    const Case cases[] = {
        {BytecodeType::Number, "12345", passed},
        {BytecodeType::Number, "-5", passed},
        {BytecodeType::Number, std::string(20480, '7'), passed},
        {BytecodeType::Number, std::string(20481, '7'),
         "Data size cannot be greater than 10240 bytes (current limit: 100MB)"},
        {BytecodeType::String, "hello world", passed},
        {BytecodeType::Boolean, "true", "Data size must be 1 bytes, actual is 0 bytes"},
        {BytecodeType::Boolean, "01", passed},
        {BytecodeType::Boolean, "0x0102", "Data size must be 1 bytes, actual is 2 bytes"},
        {BytecodeType::Hex, "0x0a", passed},
        {BytecodeType::Hex, "0xabc",
         "Data format does not meet the requirements for Hexadecimal data - Variable length, 100MB policy limit"},
        {BytecodeType::Hex, "0x",
         "Data format does not meet the requirements for Hexadecimal data - Variable length, 100MB policy limit"},
        {BytecodeType::FixedArray, "", passed},
        {BytecodeType::PubKey, bytes(33, "02"), passed},
        {BytecodeType::PubKey, withPrefix(bytes(65, "04")), passed},
        {BytecodeType::PubKey, bytes(33, "04"),
         "Data format does not meet the requirements for Public key - 33 bytes (compressed) or 65 bytes "
         "(uncompressed)"},
        {BytecodeType::PubKey, bytes(40, "02"),
         "Data format does not meet the requirements for Public key - 33 bytes (compressed) or 65 bytes "
         "(uncompressed)"},
        {BytecodeType::PubKey, bytes(32, "02"), "Data size cannot be less than 33 bytes"},
        {BytecodeType::PubKey, bytes(66, "04"), "Data size cannot be greater than 65 bytes (current limit: 100MB)"},
        {BytecodeType::Signature, bytes(5, "30"), "Data size cannot be less than 6 bytes"},
        {BytecodeType::Signature, bytes(74, "30"), "Data size cannot be greater than 73 bytes (current limit: 100MB)"},
        {BytecodeType::Signature, withPrefix(bytes(71, "30")), passed},
        {BytecodeType::Signature, bytes(71, "31"),
         "Data format does not meet the requirements for DER format signature - 6-73 bytes"},
        {BytecodeType::Ripemd160, bytes(20), passed},
        {BytecodeType::Ripemd160, bytes(19), "Data size must be 20 bytes, actual is 19 bytes"},
        {BytecodeType::PubKeyHash, withPrefix(bytes(20)), passed},
        {BytecodeType::PubKeyHash, std::string(39, 'a'),
         "Data format does not meet the requirements for Public key hash - Fixed 20 bytes"},
        {BytecodeType::Sha1, bytes(21), "Data size must be 20 bytes, actual is 21 bytes"},
        {BytecodeType::Sha1, bytes(20), passed},
        {BytecodeType::Sha256, withPrefix(std::string(64, 'f')), passed},
        {BytecodeType::Sha256, withPrefix(std::string(63, 'f')),
         "Data format does not meet the requirements for SHA-256 hash - Fixed 32 bytes"},
        {BytecodeType::Sha256, "0xzz", "Data size must be 32 bytes, actual is 0 bytes"},
        {BytecodeType::SigHashType, "41", passed},
        {BytecodeType::SigHashType, "", "Data size cannot be less than 1 bytes"},
        {BytecodeType::SigHashType, bytes(5), "Data size cannot be greater than 4 bytes (current limit: 100MB)"},
        {BytecodeType::SigHashPreimage, bytes(31), "Data size cannot be less than 32 bytes"},
        {BytecodeType::SigHashPreimage, bytes(200), passed},
        {BytecodeType::Opcode, "0x76", passed},
        {BytecodeType::Opcode, "OP_DUP", "Data size must be 1 bytes, actual is 0 bytes"},
        {BytecodeType::Address, "1BoatSLRHtKNngkdXEeobR76b53LETtpyT", passed},
        {BytecodeType::PrivKey, bytes(32), passed},
        {BytecodeType::PrivKey, std::string(64, '0'),
         "Data format does not meet the requirements for Private key - Fixed 32 bytes"},
        {BytecodeType::PrivKey, withPrefix(std::string(64, '0')),
         "Data format does not meet the requirements for Private key - Fixed 32 bytes"},
        {BytecodeType::PrivKey, "0x01", "Data size must be 32 bytes, actual is 1 bytes"},
        {kUnknown, "0x01", "Unknown type"},
    };
    for (const auto& c : cases) {
        // Kind number and the first 24 characters of the text identify a failing row without
        // printing long inputs.
        const std::string label = std::to_string(static_cast<int32_t>(c.kind)) + " \"" + c.text.substr(0, 24) + "\"";
        EXPECT_EQ(TypeValidator::getValidationError(c.kind, c.text), c.message) << label;
        // The verdict is checked against the same rows, so changing the message path without
        // validateType, or the reverse, fails here.
        EXPECT_EQ(TypeValidator::validateType(c.kind, c.text), c.message == passed) << label;
    }
}

// The message says "Validation passed" exactly when validateType holds, for every kind and text.
TEST(TypeValidator, MessageAgreesWithVerdictEverywhere) {
    // Edge strings that are empty, prefix-only, odd-length, non-hex, space-padded, double-prefixed
    // or all zeros.
    std::vector<std::string> texts = {"", "0x", "0X", "a", "abc", "0xabc", "0xzz", "true", "12345", "-5", " 12",
                                      "0x0x12", std::string(64, '0'), withPrefix(std::string(64, '0'))};
    // 17 lengths times 6 lead bytes times 3 forms adds 306 texts. The forms are plain, prefixed,
    // and one extra digit, which makes the count odd and the format checks fail.
    for (size_t n : {1u, 2u, 4u, 5u, 6u, 19u, 20u, 21u, 31u, 32u, 33u, 40u, 65u, 66u, 73u, 74u, 200u})
        for (const char* first : {"02", "03", "04", "30", "00", "ab"}) {
            texts.push_back(bytes(n, first));
            texts.push_back(withPrefix(bytes(n, first)));
            texts.push_back(bytes(n, first) + "f");
        }
    // 20481 digits measure 10241 bytes, one past Number's 10240-byte bound.
    texts.push_back(std::string(20481, '1'));
    int passedCount = 0;
    // Runs k from -1 to 16, the 16 declared kinds plus two without rows, 18 kinds in all.
    for (int32_t k = -1; k <= 16; ++k) {
        const auto kind = static_cast<BytecodeType>(k);
        for (const auto& text : texts) {
            const bool verdict = TypeValidator::validateType(kind, text);
            const std::string message = TypeValidator::getValidationError(kind, text);
            EXPECT_EQ(message == "Validation passed", verdict) << k << " \"" << text.substr(0, 24) << "\" " << message;
            passedCount += verdict ? 1 : 0;
        }
    }
    // Both verdicts occur, so the agreement above is not vacuous.
    EXPECT_GT(passedCount, 0);
    // 18 times the text count is every check made here, so staying below it proves that some texts
    // are rejected.
    EXPECT_LT(passedCount, 18 * static_cast<int>(texts.size()));
}
