/*
 * Checks the script decoder that turns hex text into assembly text. hex_to_asm splits its input at
 * placeholders of the form "<...>" and drops every other character that is not a hex digit. It
 * then decodes each run between placeholders on its own through decode_instruction and joins the
 * tokens with single blanks. A truncated push ends its run with [error], but later runs still
 * decode, and an odd-length run is padded with a leading zero and logged. The last test checks the
 * placeholder scan against a std::regex oracle on random short texts.
 */
#include "bytecode/script/script_decoder.h"

#include <gtest/gtest.h>

#include "support/log_capture.h"

#include <random>
#include <regex>

namespace sd = kav::script_decoder;
using Bytes = std::vector<uint8_t>;

namespace {

// The warning logged when an odd-length run is padded; the table counts it in each row's captured
// log.
const std::string kOddLength = "The length is not an even number, data may be missing!";

}  // namespace

TEST(ScriptDecoder, HexToAsmTable) {
    // Forty hex digits are twenty bytes, which matches the 0x14 push length in the p2pkh row.
    const std::string hash(40, 'e');
    struct Case {
        const char* what;
        std::string hex;
        std::string assembly;
        bool oddLength;
    };
    // Non-hex characters are dropped first, so "0x51" keeps 051, padded to 0051 (OP_0 OP_1), and
    // "123" becomes 0123, a one-byte push of 0x23. A placeholder is "<", at least one non-">"
    // character, then ">": "<a <b>" is one placeholder, "<>" none, and loose brackets vanish with
    // the other non-hex text. Data pushes print as hex, and empty pushes of any form print as
    // OP_0.
    const Case cases[] = {
        {"empty", "", "", false},
        {"blanks only", "   ", "", false},
        {"p2pkh", "76a914" + hash + "88ac", "OP_DUP OP_HASH160 " + hash + " OP_EQUALVERIFY OP_CHECKSIG", false},
        {"placeholder inside", "76a9<self.pkh>88ac", "OP_DUP OP_HASH160 <self.pkh> OP_EQUALVERIFY OP_CHECKSIG", false},
        {"small numbers", "0051", "OP_0 OP_1", false},
        {"zero is OP_0", "00", "OP_0", false},
        {"one is OP_1", "51", "OP_1", false},
        {"minus one", "4f", "OP_1NEGATE", false},
        {"empty pushdata1", "4c00", "OP_0", false},
        {"one pushed byte", "0100", "00", false},
        {"pushdata1 of one byte", "4c0100", "00", false},
        {"pushdata2", "4d0300aabbcc51", "aabbcc OP_1", false},
        {"empty pushdata2", "4d0000", "OP_0", false},
        {"pushdata4", "4e02000000abcd", "abcd", false},
        {"empty pushdata4", "4e00000000", "OP_0", false},
        {"pushdata1 without length", "4c", "[error]", false},
        {"pushdata2 with half a length", "4d01", "[error]", false},
        {"pushdata4 with short length", "4e010000", "[error]", false},
        {"truncated direct push", "5101", "OP_1 [error]", false},
        {"push then opcode", "0251ac76", "51ac OP_DUP", false},
        {"error stops the run", "76034142", "OP_DUP [error]", false},
        {"pushdata4 far beyond the text", "4effffffff0102", "[error]", false},
        {"pushdata4 just past the text", "4e03000000aabb", "[error]", false},
        {"pushdata2 largest length", "51" "4dffff00", "OP_1 [error]", false},
        {"unnamed 0x50", "50", "OP_UNKNOWN(0x50)", false},
        {"unnamed 0xbc", "bc", "OP_UNKNOWN(0xbc)", false},
        {"unnamed 0xb0", "b0", "OP_UNKNOWN(0xb0)", false},
        {"push meta", "ba", "OP_PUSH_META", false},
        {"partial hash", "bb", "OP_PARTIAL_HASH", false},
        {"invalid opcode", "ff", "OP_INVALIDOPCODE", false},
        {"upper case", "AB", "OP_CODESEPARATOR", false},
        {"0x prefix keeps its zero", "0x51", "OP_0 OP_1", true},
        {"odd length padded in front", "123", "23", true},
        {"non-hex dropped", "76 a9\nzz87", "OP_DUP OP_HASH160 OP_EQUAL", false},
        {"two placeholders", "<a><b>", "<a> <b>", false},
        {"blank between placeholders", "<a> <b>", "<a> <b>", false},
        {"push cut by a placeholder", "14<a>", "[error] <a>", false},
        {"runs decoded after an error", "4c<a>51", "[error] <a> OP_1", false},
        {"no closing bracket", "51<52", "OP_1 OP_2", false},
        {"empty brackets are not a placeholder", "51<>52", "OP_1 OP_2", false},
        {"placeholder with blank and bracket", "<a <b>76", "<a <b> OP_DUP", false},
        {"placeholder then stray bracket", "<a>>51", "<a> OP_1", false},
        {"closing bracket first", "51>52<a>", "OP_1 OP_2 <a>", false},
        {"placeholder at both ends", "<x>ac<y>", "<x> OP_CHECKSIG <y>", false},
        {"odd run beside a placeholder", "<x>5", "<x> [error]", true},
        {"non-hex run between placeholders", "<a>zz<b>", "<a> <b>", false},
    };
    for (const auto& c : cases) {
        // A new capture per row keeps the odd-length count to that row alone.
        testsupport::LogCapture log;
        EXPECT_EQ(sd::hex_to_asm(c.hex), c.assembly) << c.what;
        EXPECT_EQ(log.count(kOddLength), c.oddLength ? 1u : 0u) << c.what;
    }
}

TEST(ScriptDecoder, OversizedDeclaredLengthsNeverAllocateOrOverflow) {
    // Declared lengths far past the buffer, up to 0xffffffff from PUSHDATA4, must give an invalid
    // instruction with empty data and size 0.
    for (const char* hex : {"4effffffff", "4efeffffff00", "4dffff", "4cff00"}) {
        const Bytes bytes = sd::hex_to_bytes(hex);
        const auto instruction = sd::decode_instruction(bytes.data(), static_cast<uint32_t>(bytes.size()));
        EXPECT_FALSE(instruction.valid) << hex;
        EXPECT_TRUE(instruction.data.empty()) << hex;
        EXPECT_EQ(instruction.size, 0u) << hex;
    }
    // A buffer that claims more bytes than a length field plus data can use still decodes exactly.
    const Bytes exact = {0x4e, 0x02, 0x00, 0x00, 0x00, 0xaa, 0xbb, 0x51};
    const auto instruction = sd::decode_instruction(exact.data(), static_cast<uint32_t>(exact.size()));
    EXPECT_TRUE(instruction.valid);
    // One opcode byte, four length bytes and two data bytes make 7; the trailing 0x51 is left for
    // the next call.
    EXPECT_EQ(instruction.size, 7u);
    EXPECT_EQ(instruction.data, (Bytes{0xaa, 0xbb}));
}

TEST(ScriptDecoder, DecodeInstructionTable) {
    struct Case {
        Bytes bytes;
        bool valid;
        unsigned opcode;
        Bytes data;
        uint32_t size;
    };
    // size is the number of bytes consumed: the opcode, any length field and the data. Every
    // invalid row reports opcode 0, no data and size 0. A bare 0x4b asks for 75 bytes and has
    // none, and 0x76 is a plain opcode that consumes one byte.
    const Case cases[] = {
        {{}, false, 0, {}, 0},
        {{0x00}, true, 0x00, {}, 1},
        {{0x76, 0x01}, true, 0x76, {}, 1},
        {{0x02, 0xaa, 0xbb, 0xcc}, true, 0x02, {0xaa, 0xbb}, 3},
        {{0x02, 0xaa}, false, 0, {}, 0},
        {{0x4b}, false, 0, {}, 0},
        {{0x4c, 0x00}, true, 0x4c, {}, 2},
        {{0x4c, 0x01, 0x07}, true, 0x4c, {0x07}, 3},
        {{0x4c, 0x02, 0x07}, false, 0, {}, 0},
        {{0x4d, 0x01, 0x00, 0x09}, true, 0x4d, {0x09}, 4},
        {{0x4d, 0x00}, false, 0, {}, 0},
        {{0x4e, 0x00, 0x00, 0x00, 0x00}, true, 0x4e, {}, 5},
        {{0x4e, 0x00, 0x00, 0x00}, false, 0, {}, 0},
        {{0xff}, true, 0xff, {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        const auto got = sd::decode_instruction(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
        EXPECT_EQ(got.valid, c.valid);
        EXPECT_EQ(static_cast<unsigned>(got.opcode), c.opcode);
        EXPECT_EQ(got.data, c.data);
        EXPECT_EQ(got.size, c.size);
    }
}

TEST(ScriptDecoder, UnboundedPlaceholderTextsStayLinearAndSafe) {
    const std::string longName(200000, 'n');
    struct Case {
        const char* what;
        std::string hex;
        std::string assembly;
    };
    // Inputs of 200 000 characters keep these cases fast only if the scan stays linear; an
    // unmatched "<" and empty "<>" pairs leave no placeholder.
    const Case cases[] = {
        {"huge placeholder", "<" + longName + ">", "<" + longName + ">"},
        {"huge placeholder between opcodes", "76<" + longName + ">ac", "OP_DUP <" + longName + "> OP_CHECKSIG"},
        {"open bracket without end", "<" + longName, ""},
        {"many open brackets", std::string(200000, '<') + "51", "OP_1"},
        {"many empty brackets", [] {
             std::string s;
             for (int i = 0; i < 100000; ++i) s += "<>";
             return s + "51";
         }(), "OP_1"},
    };
    for (const auto& c : cases) EXPECT_EQ(sd::hex_to_asm(c.hex), c.assembly) << c.what;

    // "<" and 200 000 hex digits without ">": no placeholder, the digits decode as opcodes.
    const std::string openHex = "<" + std::string(200000, 'a');
    const std::string assembly = sd::hex_to_asm(openHex);
    EXPECT_EQ(assembly.substr(0, 22), "OP_HASH256 OP_HASH256 ");
    // 100 000 bytes of 0xaa give 100 000 tokens of eleven characters each, counting the blank
    // after each one, minus the last blank.
    EXPECT_EQ(assembly.size(), 100000 * std::string("OP_HASH256 ").size() - 1);
}

TEST(ScriptDecoder, ProcessWithGivenPlaceholders) {
    // Positions are character offsets in the text: <a> starts at 2 after 76, and <b> at 5.
    const sd::Placeholders list = {{2, "<a>"}, {5, "<b>"}};
    EXPECT_EQ(sd::process_hex_with_placeholders("76<a><b>ac", list), "OP_DUP <a> <b> OP_CHECKSIG");
    EXPECT_EQ(sd::process_hex_with_placeholders("<a>", {{0, "<a>"}}), "<a>");
}

TEST(ScriptDecoder, HexToBytes) {
    struct Case {
        const char* text;
        Bytes bytes;
        bool odd;
    };
    // Each odd row logs one [ERROR]: "0x51" loses the x and 051 is padded to 0051, and "<f>" keeps
    // only f, padded to 0f.
    const Case cases[] = {
        {"", {}, false},
        {"AbCd", {0xab, 0xcd}, false},
        {"0x51", {0x00, 0x51}, true},
        {"a b c d", {0xab, 0xcd}, false},
        {"<f>", {0x0f}, true},
        {"xyz", {}, false},
    };
    for (const auto& c : cases) {
        testsupport::LogCapture log;
        EXPECT_EQ(sd::hex_to_bytes(c.text), c.bytes) << c.text;
        EXPECT_EQ(log.count("[ERROR]"), c.odd ? 1u : 0u) << c.text;
    }
}

TEST(ScriptDecoder, SmallPieces) {
    EXPECT_EQ(sd::bytes_to_asm({}), "");
    // A PUSHDATA1 of two zero bytes prints as 0000, not OP_0, since only empty pushes become OP_0.
    EXPECT_EQ(sd::bytes_to_asm({0x4c, 0x02, 0x00, 0x00}), "0000");
    struct NameCase {
        unsigned value;
        const char* name;
    };
    // Unnamed values print in lowercase hex without leading zeros, as 0x5. The 0x100 row shows
    // that BytOpcode holds values beyond one byte.
    const NameCase names[] = {{0x00, "OP_0"}, {0x51, "OP_1"},           {0x05, "OP_UNKNOWN(0x5)"},
                              {0xfe, "OP_UNKNOWN(0xfe)"}, {0x4c, "OP_PUSHDATA1"}, {0x100, "OP_UNKNOWN(0x100)"}};
    for (const auto& c : names) EXPECT_EQ(sd::opcode_to_name(static_cast<kav::BytOpcode>(c.value)), c.name);

    const Bytes data = {0x00, 0x0f, 0xf0, 0xff};
    EXPECT_EQ(sd::data_to_hex(data.data(), 4), "000ff0ff");
    EXPECT_EQ(sd::data_to_hex(data.data(), 0), "");
    // Little-endian reads: the bytes 0x0f 0xf0 give 0xf00f, and all four give 0xfff00f00.
    EXPECT_EQ(sd::read_le16(data.data() + 1), 0xf00f);
    EXPECT_EQ(sd::read_le32(data.data()), 0xfff00f00u);

    EXPECT_EQ(sd::insert_placeholders_to_asm("OP_1", {}), "OP_1");
    EXPECT_EQ(sd::insert_placeholders_to_asm("", {{0, "<a>"}, {3, "<b>"}}), "<a> <b>");
    // With assembly present, the test expects the placeholder after OP_1 even at position 0,
    // separated by a blank.
    EXPECT_EQ(sd::insert_placeholders_to_asm("OP_1", {{0, "<a>"}}), "OP_1 <a>");
}

// The hand-written placeholder scanner agrees with the pattern on every short text; the regex engine
// is only an oracle here, on inputs far too short to exhaust its recursion.
TEST(ScriptDecoder, PlaceholderScanMatchesThePatternOnShortTexts) {
    const std::regex pattern("<[^>]+>");
    // Brackets, the hex digits a, 5 and 1, and a blank mix placeholders with runs that decode and
    // runs that drop.
    const char alphabet[] = {'<', '>', 'a', '5', ' ', '1'};
    // A fixed seed makes every run draw the same 3000 texts of 0 to 12 characters.
    std::mt19937 random(2024);
    testsupport::LogCapture log(LogLevel::CRITICAL);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const int length = static_cast<int>(random() % 13);
        for (int i = 0; i < length; ++i) text += alphabet[random() % sizeof(alphabet)];
        sd::Placeholders expected;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it) {
            expected.emplace_back(static_cast<uint32_t>(it->position()), it->str());
        }
        // Without a match the text is plain hex; otherwise the regex matches feed
        // process_hex_with_placeholders, so hex_to_asm must find the same placeholders at the same
        // offsets.
        const std::string oracle = expected.empty() ? sd::bytes_to_asm(sd::hex_to_bytes(text))
                                                    : sd::process_hex_with_placeholders(text, expected);
        // ASSERT stops at the first mismatch and prints the quoted text that caused it.
        ASSERT_EQ(sd::hex_to_asm(text), oracle) << '"' << text << '"';
    }
}
