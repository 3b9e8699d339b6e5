/*
 * Tests the kav script-text helpers: byte and hex formatting, prefix handling, joining instruction
 * lists, push-data prefixes, script-number encoding and decoding, roll and drop snippets, Base58
 * decoding and P2PKH address decoding with its logged errors. A test-side Base58 encoder and a
 * checksum builder make addresses of any length, version and checksum, so that each rejection
 * check in the address decoder can be reached on its own. LogCapture lets the address tests check
 * that success logs nothing and each failure logs one ERROR line.
 */
#include "bytecode/script/bytecode_helper_fun.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/log_capture.h"
#include "bytecode/script/op_stack.h"
#include "bytecode/script/sha256.h"

namespace {

// kMin is the one value whose magnitude needs a ninth byte, so the round-trip test includes only
// kMin + 1.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

}  // namespace

TEST(ScriptText, ByteToHex) {
    struct Case {
        uint8_t byte;
        const char* hex;
    };
    const Case cases[] = {{0x00, "00"}, {0x09, "09"}, {0x0a, "0a"}, {0x4c, "4c"}, {0xa0, "a0"}, {0xff, "ff"}};
    for (const auto& c : cases) EXPECT_EQ(kav::byteToHex(c.byte), c.hex) << int(c.byte);
}

// hexData strips one leading 0x or 0X and returns the rest, case kept and odd lengths allowed, if
// every character is a hex digit; otherwise it returns empty. "0x0x12" fails because the second x
// remains after stripping.
TEST(ScriptText, HexData) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"", ""},         {"0x", ""},       {"0X", ""},         {"0xAB", "AB"},   {"0XaB", "aB"},
        {"abc", "abc"},   {"0x0x12", ""},   {"0xzz", ""},       {"ff", "ff"},     {"0", "0"},
        {"x12", ""},      {"<self.x>", ""}, {"#label", ""},     {"0x 12", ""},    {"12 ", ""},
        {"0x0", "0"},     {"00x1", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(kav::hexData(c.text), c.expected) << '"' << c.text << '"';
}

TEST(ScriptText, HexPrefix) {
    // Only the first two characters count, so "Ox12", with the letter O, is rejected.
    for (const char* text : {"0x", "0X", "0x12", "0X<self.a>"}) EXPECT_TRUE(kav::hasHexPrefix(text)) << text;
    for (const char* text : {"", "0", "x0", "00x1", " 0x1", "Ox12"}) EXPECT_FALSE(kav::hasHexPrefix(text)) << text;
}

// Empty texts and "#" texts are left out; everything else, placeholders too, is joined in order.
TEST(ScriptText, ScriptTextOfAnInstructionList) {
    struct Case {
        std::vector<std::string> list;
        const char* expected;
    };
    const Case cases[] = {
        {{}, ""},
        {{"00", "#note", "51"}, "0051"},
        {{"", "76", "", "a9"}, "76a9"},
        {{"14<self.pkh20>", "88ac", "#", "6a"}, "14<self.pkh20>88ac6a"},
        {{"51#", "x#y"}, "51#x#y"},
    };
    for (const auto& c : cases) EXPECT_EQ(kav::scriptText(c.list), c.expected) << c.expected;
}

// True for a 0x or 0X prefix followed by at least one hex digit and nothing else, or for text that
// starts with '<', ends with '>' and has something between; bare hex like "ff" is false.
TEST(ScriptText, IsScript) {
    struct Case {
        const char* text;
        bool expected;
    };
    const Case cases[] = {
        {"<a>", true},  {"<>", false},   {"<ab", false}, {"0x1", true},  {"0x", false}, {"0Xff", true},
        {"ff", false},  {"", false},     {"<", false},   {"0xg1", false}, {"<<>", true}, {"a>", false},
        {"0xAB", true}, {"x<a>", false},
    };
    for (const auto& c : cases) EXPECT_EQ(kav::isScript(c.text), c.expected) << '"' << c.text << '"';
}

// Lengths up to 75 are one byte; 76 to 255 take 4c plus one byte; up to 65535 take 4d plus two
// little-endian bytes (256 gives 0001); larger take 4e plus four (0x01020304 gives 04030201).
TEST(ScriptText, PushDataPrefixAtEveryBoundary) {
    struct Case {
        uint32_t length;
        const char* prefix;
    };
    const Case cases[] = {
        {0, "00"},          {1, "01"},          {16, "10"},         {17, "11"},
        {75, "4b"},         {76, "4c4c"},       {255, "4cff"},      {256, "4d0001"},
        {65535, "4dffff"},  {65536, "4e00000100"}, {0x01020304, "4e04030201"}, {0xffffffff, "4effffffff"},
    };
    for (const auto& c : cases) EXPECT_EQ(kav::encodePushDataPrefix(c.length), c.prefix) << c.length;
}

TEST(ScriptText, EncodePushData) {
    // An empty push is the single byte 00; otherwise the prefix is followed by the data in
    // lowercase hex.
    EXPECT_EQ(kav::encodePushData({}), "00");
    EXPECT_EQ(kav::encodePushData({0xab, 0x01}), "02ab01");
    struct Case {
        size_t size;
        const char* prefix;
    };
    const Case cases[] = {{75, "4b"}, {76, "4c4c"}, {255, "4cff"}, {256, "4d0001"}, {65536, "4e00000100"}};
    for (const auto& c : cases) {
        const std::string push = kav::encodePushData(std::vector<uint8_t>(c.size, 0xcd));
        const std::string prefix = c.prefix;
        EXPECT_EQ(push.substr(0, prefix.size()), prefix) << c.size;
        EXPECT_EQ(push.size(), prefix.size() + 2 * c.size) << c.size;
        EXPECT_EQ(push.substr(push.size() - 2), "cd");
    }
}

// Zero is 00, -1 is 4f, 1 to 16 are 0x50 plus n; the rest is a push of minimal little-endian
// sign-magnitude bytes. 128 needs an extra 00 because the top bit 0x80 is the sign, while -128
// sets it: 8080.
TEST(ScriptText, NumberToScriptHexAtEveryBoundary) {
    struct Case {
        int64_t n;
        const char* hex;
    };
    const Case cases[] = {
        {0, "0x00"},
        {-1, "0x4f"},
        {1, "0x51"},
        {2, "0x52"},
        {16, "0x60"},
        {17, "0x0111"},
        {-2, "0x0182"},
        {-16, "0x0190"},
        {-17, "0x0191"},
        {75, "0x014b"},
        {76, "0x014c"},
        {127, "0x017f"},
        {128, "0x028000"},
        {-128, "0x028080"},
        {255, "0x02ff00"},
        {256, "0x020001"},
        {1000, "0x02e803"},
        {32767, "0x02ff7f"},
        {32768, "0x03008000"},
        {65535, "0x03ffff00"},
        {65536, "0x03000001"},
        {kMax, "0x08ffffffffffffff7f"},
        {-kMax, "0x08ffffffffffffffff"},
        {kMin, "0x09000000000000008080"},
    };
    for (const auto& c : cases) EXPECT_EQ(kav::numberToScriptHex(c.n), c.hex) << c.n;
}

// A complete push decodes its data ("0x0111" gives 17, a trailing byte ignored); a push missing
// data gives 0. Other texts read as raw little-endian bytes: "0x537a" is 0x7a53 = 31315, and
// "0x0001" is 256.
TEST(ScriptText, ScriptHexToNumber) {
    struct Case {
        const char* text;
        int64_t n;
    };
    const Case cases[] = {
        {"", 0},
        {"0x", 0},
        {"0x1", 0},             // one digit
        {"0x00", 0},
        {"0x01", 0},            // push opcode without data
        {"0x4b", 0},
        {"0x4e", 0},
        {"0x4f", -1},
        {"0x50", 80},
        {"0x51", 1},
        {"0x60", 16},
        {"0x61", 97},
        {"0x7f", 127},
        {"0x80", 0},
        {"0x81", -1},
        {"0xff", -127},
        {"7a", 122},            // no prefix needed
        {"0x0111", 17},
        {"0x028080", -128},
        {"0x0211", 0},          // push of two bytes with one present
        {"0x011122", 17},       // trailing byte ignored
        {"0x4c00", 0},
        {"0x4c0111", 17},
        {"0x4c0211", 0},
        {"0x4d01", 0},
        {"0x4d010011", 17},
        {"0x4d0100", 0},
        {"0x4e01000000", 0},
        {"0x4e0100000011", 17},
        {"0x4effffffff11", 0},  // declared length far beyond the data
        {"0x537a", 31315},      // raw bytes
        {"0x5152", 21073},
        {"0x0001", 256},
        {"0x01111", 17},        // trailing odd digit ignored
        {"0xzz", 0},
        {"<self.x>", 0},
        {"0X0111", 17},
    };
    for (const auto& c : cases) EXPECT_EQ(kav::scriptHexToNumber(c.text), c.n) << '"' << c.text << '"';
}

// Data over eight bytes, including the nine-byte push of kMin, decodes as 0.
TEST(ScriptText, DataLongerThanEightBytesReadsAsZero) {
    const char* cases[] = {
        "0x09000000000000008080",  // the push of the most negative number
        "0x09ffffffffffffffffff",
        "0x4c09010203040506070809",
        "0x000000000000000001",    // nine raw bytes
        "0xffffffffffffffffffffffffffffffff",
    };
    for (const char* text : cases) EXPECT_EQ(kav::scriptHexToNumber(text), 0) << text;
}

TEST(ScriptText, NumberRoundTripForEveryEncodingOfAtMostEightBytes) {
    std::vector<int64_t> values = {0, -1, 1, 16, 17, -16, -17, 127, 128, -128, 255, 256, 32767, 32768,
                                   65535, 65536, kMax, -kMax, kMin + 1};
    // A fixed seed makes the values the same on each run; shifting keeps the top bits, giving
    // about twenty values of each width from 1 to 63 bits.
    std::mt19937_64 random(12345);
    for (int bits = 1; bits <= 63; ++bits) {
        for (int k = 0; k < 20; ++k) {
            const int64_t v = static_cast<int64_t>(random() >> (64 - bits));
            values.push_back(v);
            values.push_back(-v);
        }
    }
    for (int64_t v : values) {
        // Guards the eight-byte limit, since longer data would decode as 0.
        ASSERT_LE(kav::CScriptNum::Serialize(v).size(), 8u) << v;
        EXPECT_EQ(kav::scriptHexToNumber(kav::numberToScriptHex(v)), v) << v;
    }
}

TEST(ScriptText, RollAndDrop) {
    struct Case {
        int64_t depth;
        const char* roll;
        const char* drop;
    };
    // Depth 0 needs no roll, 1 and 2 use the swap and rotate opcodes 7c and 7b, and others push
    // the depth then 7a; drop appends 75, except depth 1, which uses 77 alone.
    const Case cases[] = {
        {0, "", "75"},
        {1, "7c", "77"},
        {2, "7b", "7b75"},
        {3, "0x537a", "0x537a75"},
        {5, "0x557a", "0x557a75"},
        {16, "0x607a", "0x607a75"},
        {17, "0x01117a", "0x01117a75"},
        {-1, "0x4f7a", "0x4f7a75"},
        {-2, "0x01827a", "0x01827a75"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kav::rollToTopHex(c.depth), c.roll) << c.depth;
        EXPECT_EQ(kav::rollDropHex(c.depth), c.drop) << c.depth;
    }
}

// ----- Base58 and addresses -------------------------------------------------------------------

namespace {

using Bytes = std::vector<uint8_t>;

// Test-side Base58 encoder, so addresses of any byte length can be built.
std::string base58Encode(const Bytes& bytes) {
    static const std::string alphabet = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
    size_t zeros = 0;
    while (zeros < bytes.size() && bytes[zeros] == 0) ++zeros;
    // Digits are kept in base 58, least significant first; each byte multiplies the number by 256
    // and adds itself, carrying upward.
    std::vector<int> digits;  // least significant first
    for (size_t i = zeros; i < bytes.size(); ++i) {
        int carry = bytes[i];
        for (int& d : digits) {
            carry += d * 256;
            d = carry % 58;
            carry /= 58;
        }
        while (carry > 0) {
            digits.push_back(carry % 58);
            carry /= 58;
        }
    }
    // Each leading zero byte becomes one '1', as the decoder expects.
    std::string out(zeros, '1');
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) out += alphabet[static_cast<size_t>(*it)];
    return out;
}

// Version byte, payload and a correct Base58Check checksum.
std::string checkedAddress(uint8_t version, const Bytes& payload) {
    Bytes bytes(1 + payload.size() + 4, 0);
    bytes[0] = version;
    std::copy(payload.begin(), payload.end(), bytes.begin() + 1);
    // The checksum is the first four bytes of a double SHA-256 over version and payload.
    const auto check = kav::sha256(kav::sha256(Bytes(bytes.begin(), bytes.end() - 4)).data(), 32);
    std::copy(check.begin(), check.begin() + 4, bytes.end() - 4);
    return base58Encode(bytes);
}

std::string lowerHex(const Bytes& bytes) {
    std::string out;
    for (uint8_t b : bytes) out += kav::byteToHex(b);
    return out;
}

}  // namespace

TEST(Base58, DecodeTable) {
    struct Case {
        std::string text;
        Bytes bytes;
    };
    // Leading '1's become zero bytes. Traced: "5R" has digits 4 and 24, and 4*58+24 = 256, giving
    // bytes 01 00.
    const Case cases[] = {
        {"", {}},
        {"1", {0x00}},
        {"11", {0x00, 0x00}},
        {"111", {0x00, 0x00, 0x00}},
        {"112", {0x00, 0x00, 0x01}},
        {"2", {0x01}},
        {"z", {0x39}},
        {"21", {0x3a}},
        {"5R", {0x01, 0x00}},
        {"1z", {0x00, 0x39}},
        {"LUw", {0x01, 0x00, 0x00}},
        // Characters outside the alphabet, anywhere, give nothing at all.
        {"0", {}},
        {"1 2", {}},
        {"2O", {}},
        {"I", {}},
        {"l", {}},
        {"11+", {}},
        {std::string("2\0", 2), {}},
        {"zz\xc3\xa9", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(kav::base58Decode(c.text), c.bytes) << '"' << c.text << '"';
}

TEST(Base58, RoundTripsWithTheEncoder) {
    const Bytes cases[] = {{0x00, 0x00, 0xff}, {0xff, 0xff, 0xff, 0xff}, Bytes(25, 0x00), {0x01, 0x02, 0x03}};
    for (const auto& bytes : cases) EXPECT_EQ(kav::base58Decode(base58Encode(bytes)), bytes);
}

TEST(P2PKHAddress, WellKnownAddressesDecodeToTheirHash) {
    struct Case {
        const char* address;
        const char* hash;
    };
    const Case cases[] = {
        {"1A1zP1eP5QGefi2DMPTfTL5SLmv7DivfNa", "62e907b15cbf27d5425399ebf6f0fb50ebb88f18"},
        {"1111111111111111111114oLvT2", "0000000000000000000000000000000000000000"},
    };
    testsupport::LogCapture log;
    // A valid address decodes to its twenty payload bytes as 40 lowercase hex digits.
    for (const auto& c : cases) EXPECT_EQ(kav::decodeP2PKHAddress(c.address), c.hash) << c.address;
    // Success writes nothing to the log.
    EXPECT_EQ(log.text(), "");
}

TEST(P2PKHAddress, BuiltAddressesDecode) {
    Bytes hash(20);
    // Distinct byte values, so a reordered or shifted decode would not match.
    for (size_t i = 0; i < hash.size(); ++i) hash[i] = static_cast<uint8_t>(0xf0 - 7 * i);
    const std::string address = checkedAddress(0x00, hash);
    ASSERT_EQ(address[0], '1');
    EXPECT_EQ(kav::decodeP2PKHAddress(address), lowerHex(hash));
}

TEST(P2PKHAddress, Rejections) {
    Bytes hash(20, 0x42);
    std::string wrongChecksum = "1A1zP1eP5QGefi2DMPTfTL5SLmv7DivfNa";
    // Changing the last character alters the decoded checksum bytes.
    wrongChecksum.back() = 'b';
    // Twenty-five bytes with version 0 and a good hash but made-up check bytes, so only the
    // checksum test fails.
    Bytes badCheck(25, 0x00);
    std::copy(hash.begin(), hash.end(), badCheck.begin() + 1);
    const Bytes dead = {0xde, 0xad, 0xbe, 0xef};
    std::copy(dead.begin(), dead.end(), badCheck.begin() + 21);

    struct Case {
        const char* what;
        std::string address;
        const char* message;
    };
    // Checks run as length (25 bytes), then version, then checksum. Bad characters decode to
    // nothing and so fail on length, and the 24- and 26-byte cases carry valid checksums so only
    // length fails.
    const Case cases[] = {
        {"empty", "", "Invalid address length after Base58 decode"},
        {"blank inside", "1A1zP1eP5QGefi2DMPTf TL5SLmv7DivfNa", "Invalid address length after Base58 decode"},
        {"digit zero", "1A1zP1eP5QGefi2DMPTfTL5SLmv7Divf0a", "Invalid address length after Base58 decode"},
        {"24 bytes", checkedAddress(0x00, Bytes(19, 0x42)), "Invalid address length after Base58 decode"},
        {"26 bytes", checkedAddress(0x00, Bytes(21, 0x42)), "Invalid address length after Base58 decode"},
        {"very long", std::string(200000, 'z'), "Invalid address length after Base58 decode"},
        {"long run of ones", std::string(200000, '1'), "Invalid address length after Base58 decode"},
        {"script-hash version", "3J98t1WpEZ73CNmQviecrnyiWrnqRhWNLy", "Invalid version byte for P2PKH address"},
        {"version 5 built", checkedAddress(0x05, hash), "Invalid version byte for P2PKH address"},
        {"last character changed", wrongChecksum, "Invalid checksum for P2PKH address"},
        {"made-up checksum", base58Encode(badCheck), "Invalid checksum for P2PKH address"},
    };
    for (const auto& c : cases) {
        testsupport::LogCapture log;
        EXPECT_EQ(kav::decodeP2PKHAddress(c.address), "") << c.what;
        const std::string text = log.text();
        // Each failure writes exactly one line, an ERROR naming the helper header, ending with its
        // message.
        EXPECT_EQ(log.count("\n"), 1u) << c.what << ": " << text;
        EXPECT_NE(text.find("[ERROR] [bytecode_helper_fun.h:"), std::string::npos) << c.what << ": " << text;
        EXPECT_NE(text.find(std::string("] ") + c.message + "\n"), std::string::npos) << c.what << ": " << text;
    }
}
