// The finalize pass: instruction sizes, placeholder lengths written into names, the padding after the
// last OP_RETURN with its old-to-new table, an earlier padding replaced, and the two failure roads.

#include "backend/bytecode_finalize_pass.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bytecode/script/bytecode_helper_fun.h"
#include "bytecode/script/script_decoder.h"
#include "diagnostics/error_manager.h"
#include "support/diagnostics_capture.h"
#include "support/log_capture.h"

namespace {

using Code = std::vector<std::string>;
using Table = std::vector<uint32_t>;
using Lengths = BytecodeFinalizePass::PlaceholderLengths;
using Kind = BytecodeFinalizePass::Outcome::Kind;
using Bytecode = std::pair<Code, std::unordered_map<std::string, std::string>>;
using testsupport::DiagnosticsCapture;
// R stands in an oldToNew table for an old instruction that was dropped, such as a run of old
// padding that the new padding replaced.
constexpr uint32_t R = BytecodeFinalizePass::kRemoved;

// A direct push of `n` zero bytes: n + 1 bytes of script.
std::string push(size_t n) {
    // The length byte is n itself, so this stays a direct push only while n is at most 75;
    // push(75) is the largest the tables use.
    std::string text = kav::byteToHex(static_cast<uint8_t>(n));
    for (size_t i = 0; i < n; ++i) text += "00";
    return text;
}

// Runs of ff bytes are both the body of a padding push and the old OP_INVALIDOPCODE runs that the
// pass recognises and replaces.
std::string ffBytes(size_t n) {
    std::string text;
    for (size_t i = 0; i < n; ++i) text += "ff";
    return text;
}

// The exact padding text the pass writes for a byte count; its forms are pinned in
// HexHelpersAndPaddingPushes.
std::string pad(unsigned bytes) { return BytecodeFinalizePass::makePushPadding(bytes); }

// The stderr text when no use site is known; with a use site the same text gets a "file:line:col:
// " prefix, and it ends in a blank line.
const std::string kMissingLength =
    "error: placeholder '<self.m>' appears before OP_RETURN but has no fixed byte length declaration\n"
    "note: Declare the constructor source parameter with a fixed-size type such as hex20, or move "
    "variable-length data after OP_RETURN\n\n";

}  // namespace

// codeBytes counts everything up to and including the last OP_RETURN, and padding brings it to a
// multiple of 64: "62 code bytes" is push(60) at 61 bytes plus 6a, and "01ff" adds the missing 2.
TEST(BytecodeFinalizePass, PaddingAfterTheLastReturn) {
    struct Case {
        const char* name;
        Code input;
        Lengths lengths;
        Code expected;
        uint64_t codeBytes;
        unsigned padding;
        Table table;
        // When false, the case is not run a second time, because the lengthened name would no
        // longer measure.
        bool rerun = true;  // false where the lengthened name no longer splits back into member and length
    };
    // Worked sizes: a 33-byte member costs 1 + 33, plus ac and 6a gives 36 and 28 padding; an
    // 80-byte member costs 2 + 80 (PUSHDATA1) for 84 + 44 = 128; a 300-byte member costs 3 + 300
    // (PUSHDATA2) for 305 + 15 = 320. In "a mixed text" the 14 byte and the placeholder's own
    // length byte both count: 1 + 21 + 1 = 23. In "at most as many old bytes as the padding" only
    // one ff gives way to the 1-byte padding, so "0XFF" keeps index 3.
    const Case cases[] = {
        {"OP_RETURN alone", {"6a"}, {}, {"6a", "3e" + ffBytes(62)}, 1, 63, {0}},
        {"62 code bytes", {push(60), "6a"}, {}, {push(60), "6a", "01ff"}, 62, 2, {0, 1}},
        {"63 code bytes", {push(61), "6a"}, {}, {push(61), "6a", "00"}, 63, 1, {0, 1}},
        {"64 code bytes: nothing to add", {push(62), "6a", "ff"}, {}, {push(62), "6a", "ff"}, 64, 0, {0, 1, 2}},
        {"128 code bytes", {push(75), push(50), "6a"}, {}, {push(75), push(50), "6a"}, 128, 0, {0, 1, 2}},
        {"what follows is not counted", {"6a", "51", "52"}, {}, {"6a", pad(63), "51", "52"}, 1, 63, {0, 2, 3}},
        {"the last OP_RETURN counts", {"6a", "51", "6a"}, {}, {"6a", "51", "6a", pad(61)}, 3, 61, {0, 1, 2}},
        {"a 33-byte member", {"<self.pk>", "ac", "6a"}, {{"self.pk", 33}}, {"<self.pk33>", "ac", "6a", pad(28)},
         36, 28, {0, 1, 2}},
        {"an 80-byte member takes PUSHDATA1", {"<self.pk>", "ac", "6a"}, {{"self.pk", 80}},
         {"<self.pk80>", "ac", "6a", pad(44)}, 84, 44, {0, 1, 2}},
        {"a 300-byte member takes PUSHDATA2", {"<self.pk>", "ac", "6a"}, {{"self.pk", 300}},
         {"<self.pk300>", "ac", "6a", pad(15)}, 305, 15, {0, 1, 2}},
        {"digits are appended to a name ending in other digits", {"<self.h160>", "6a"}, {{"self.h160", 20}},
         {"<self.h16020>", "6a", pad(42)}, 22, 42, {0, 1}, false},
        {"a name that already ends with its length", {"<self.a1>", "6a"}, {{"self.a1", 1}},
         {"<self.a1>", "6a", pad(61)}, 3, 61, {0, 1}},
        {"a name that carries its member's length", {"<self.x20>", "6a"}, {{"self.x", 20}},
         {"<self.x20>", "6a", pad(42)}, 22, 42, {0, 1}},
        {"a mixed text", {"14<self.a>", "6a"}, {{"self.a", 20}}, {"14<self.a20>", "6a", pad(41)}, 23, 41, {0, 1}},
        {"prefix, comments and empty texts", {"#c", "", "0x6A"}, {}, {"#c", "", "0x6A", pad(63)}, 1, 63, {0, 1, 2}},
        {"a member after OP_RETURN is neither measured nor rewritten", {"6a", "<self.m>"}, {},
         {"6a", pad(63), "<self.m>"}, 1, 63, {0, 2}},
        {"an old run of OP_INVALIDOPCODE gives way", {"6a", "ff", "ff", "51"}, {}, {"6a", pad(63), "51"}, 1, 63,
         {0, R, R, 2}},
        {"at most as many old bytes as the padding", {push(61), "6a", "ff", "0XFF"}, {},
         {push(61), "6a", "00", "0XFF"}, 63, 1, {0, 1, R, 3}},
        {"an earlier padding push is replaced", {"6a", "3E" + ffBytes(62), "51"}, {}, {"6a", pad(63), "51"}, 1, 63,
         {0, R, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Code code = c.input;
        // finalizeCode rewrites code in place and returns the sizes plus the old-to-new index
        // table, in which the inserted padding itself has no old index.
        const auto outcome = BytecodeFinalizePass::finalizeCode(code, c.lengths);
        EXPECT_EQ(outcome.kind, Kind::Padded);
        EXPECT_FALSE(outcome.errorReported);
        EXPECT_EQ(code, c.expected);
        EXPECT_EQ(outcome.codeBytes, c.codeBytes);
        EXPECT_EQ(outcome.padding, c.padding);
        EXPECT_EQ(outcome.oldToNew, c.table);
        // This invariant holds for every padded case, including those where padding is 0.
        EXPECT_EQ((outcome.codeBytes + outcome.padding) % 64, 0u);

        // The pass is stable: a second run finds its own padding and puts back an equal text.
        if (!c.rerun) continue;
        // On the second run the first run's padding is found as old padding, so oldPaddingBytes
        // equals the padding just written and the text comes back unchanged.
        Code again = code;
        const auto second = BytecodeFinalizePass::finalizeCode(again, c.lengths);
        EXPECT_EQ(again, code);
        EXPECT_EQ(second.codeBytes, c.codeBytes);
        EXPECT_EQ(second.oldPaddingBytes, c.padding);
    }
}

// Sums for this list: code 1 (6a), old padding 2 (the two ff), new padding 63, suffix 1 (51 only),
// so totalBefore is 1 + 2 + 1 = 4 and totalAfter is 1 + 63 + 1 = 65.
TEST(BytecodeFinalizePass, ByteSumsOfTheRun) {
    Code code = {"6a", "ff", "ff", "51", "<self.late>"};
    const auto outcome = BytecodeFinalizePass::finalizeCode(code, {});
    EXPECT_EQ(outcome.codeBytes, 1u);
    EXPECT_EQ(outcome.oldPaddingBytes, 2u);
    EXPECT_EQ(outcome.padding, 63u);
    EXPECT_EQ(outcome.suffixBytes, 1u);  // a placeholder without length counts nothing here
    EXPECT_EQ(outcome.totalBefore, 4u);
    EXPECT_EQ(outcome.totalAfter, 65u);

    // A lengthened name that does not resolve again still counts in the totals.
    Code named = {"<self.h160>", "6a", "51"};
    // <self.h160> at 20 bytes costs 21, plus 6a gives 22 and padding 42; with 51 after it,
    // totalBefore is 23 and totalAfter is 64 + 1 = 65.
    const auto sums = BytecodeFinalizePass::finalizeCode(named, {{"self.h160", 20}});
    EXPECT_EQ(named, (Code{"<self.h16020>", "6a", pad(42), "51"}));
    EXPECT_EQ(sums.totalBefore, 23u);
    EXPECT_EQ(sums.totalAfter, 65u);
}

// Each of these runs stops before any padding and leaves oldToNew empty; only a self. member
// without a length raises a diagnostic, while a foreign placeholder or malformed hex gives up
// silently.
TEST(BytecodeFinalizePass, RunsThatAddNoPadding) {
    struct Case {
        const char* name;
        Code input;
        Code expected;  // the list afterwards: measured texts before the stop stay rewritten
        Kind kind;
        bool errorReported;
    };
    // Only self.pk has a length, so in "a member without length" <self.pk> is already rewritten to
    // <self.pk33> when the scan stops at <self.m>.
    const Lengths lengths = {{"self.pk", 33}};
    const Case cases[] = {
        {"no OP_RETURN", {"51", "<self.m>"}, {"51", "<self.m>"}, Kind::NoReturn, false},
        {"a member without length", {"<self.pk>", "<self.m>", "6a"}, {"<self.pk33>", "<self.m>", "6a"},
         Kind::Unmeasurable, true},
        {"a placeholder that names no member", {"<other>", "6a"}, {"<other>", "6a"}, Kind::Unmeasurable, false},
        {"an odd hex run", {"515", "6a"}, {"515", "6a"}, Kind::Unmeasurable, false},
        {"a stray character", {"51 52", "6a"}, {"51 52", "6a"}, Kind::Unmeasurable, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DiagnosticsCapture diagnostics;
        testsupport::LogCapture log;  // keeps the ERROR line off the console
        Code code = c.input;
        const auto outcome = BytecodeFinalizePass::finalizeCode(code, lengths);
        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(outcome.errorReported, c.errorReported);
        EXPECT_EQ(code, c.expected);
        EXPECT_TRUE(outcome.oldToNew.empty());
        EXPECT_EQ(diagnostics.text(), c.errorReported ? kMissingLength : "");
        // The error count is read inside each case, so every case must begin with none counted.
        EXPECT_EQ(ErrorManager::getInstance().getErrorCount(), c.errorReported ? 1 : 0);
    }
}

// Code generation tells where each member is read: the member without length is reported there, and
// an element of an array member is not told to take a fixed-size type, which its array may have.
TEST(BytecodeFinalizePass, AMemberWithoutLengthIsSaidAtItsRead) {
    // Each use maps a placeholder to where it is read and, for an element, to the array member it
    // belongs to; an empty name marks a plain member.
    const MemberPlaceholderUses uses = {
        {"self.m", {SourceLocation("c.ct", 7, 21, 1), ""}},
        {"self.vs3", {SourceLocation("c.ct", 4, 9, 1), "self.vs"}},
    };
    struct Case {
        const char* name;
        Code input;
        std::string expected;
    };
    const Case cases[] = {
        {"a member", {"<self.pk>", "<self.m>", "6a"}, "c.ct:7:21: " + kMissingLength},
        {"an element of an array member", {"<self.vs3>", "<self.m>", "6a"},
         "c.ct:4:9: error: placeholder '<self.vs3>' appears before OP_RETURN but has no fixed byte length "
         "declaration\nnote: An element of the array member 'self.vs' has no byte length of its own; make the value "
         "a member of its own, or move variable-length data after OP_RETURN\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DiagnosticsCapture diagnostics;
        testsupport::LogCapture log;
        Code code = c.input;
        // self.vs has length 80, but <self.vs3> carries 3 as its digits, which does not match, so
        // it fails on its own; it comes first, so <self.m> after it is never reached or reported.
        const auto outcome = BytecodeFinalizePass::finalizeCode(code, {{"self.pk", 33}, {"self.vs", 80}}, &uses);
        EXPECT_EQ(outcome.kind, Kind::Unmeasurable);
        EXPECT_TRUE(outcome.errorReported);
        EXPECT_EQ(diagnostics.text(), c.expected);
    }
}

// Worked sizes: 20 bytes costs 1 + 20; 76 and 255 take PUSHDATA1 (2 + n); 256 and 65535 take
// PUSHDATA2 (3 + n); 65536 takes PUSHDATA4 (5 + n); a zero-length member costs a single byte.
// <self.b75> is a member whose own name ends in 75, so it is left unchanged; <self.a020> reads 020
// as 20 and measures 21.
TEST(BytecodeFinalizePass, InstructionSizes) {
    struct Case {
        std::string text;
        std::optional<uint64_t> bytes;
        std::string rewritten;  // the text after measuring with rewriting on
    };
    // The failing rows cover a wrong length suffix, odd or non-hex text, an unclosed or empty
    // placeholder, a foreign name, and odd or non-hex text after a placeholder.
    const Lengths lengths = {{"self.a", 20}, {"self.b75", 75}, {"self.c", 76}, {"self.d", 255},
                             {"self.e", 256}, {"self.f", 65535}, {"self.g", 65536}, {"self.z", 0}};
    const Case cases[] = {
        {"", 0, ""},
        {"#anything <at> all", 0, "#anything <at> all"},
        {"6A", 1, "6A"},
        {"0x6a", 1, "0x6a"},
        {"0X0102", 2, "0X0102"},
        {"<self.a>", 21, "<self.a20>"},
        {"0x14<self.a>", 22, "0x14<self.a20>"},
        {"<self.a><self.a>ab", 43, "<self.a20><self.a20>ab"},
        {"<self.b75>", 76, "<self.b75>"},
        {"<self.c>", 78, "<self.c76>"},
        {"<self.d>", 257, "<self.d255>"},
        {"<self.e>", 259, "<self.e256>"},
        {"<self.f>", 65538, "<self.f65535>"},
        {"<self.g>", 65541, "<self.g65536>"},
        {"<self.z>", 1, "<self.z0>"},
        {"<self.a020>", 21, "<self.a020>"},
        {"<self.a21>", std::nullopt, "<self.a21>"},
        {"abc", std::nullopt, "abc"},
        {"0x", std::nullopt, "0x"},
        {"0", std::nullopt, "0"},
        {"14<self.a", std::nullopt, "14<self.a"},
        {"14<", std::nullopt, "14<"},
        {"<>", std::nullopt, "<>"},
        {"<other>", std::nullopt, "<other>"},
        {"<self.a>1", std::nullopt, "<self.a>1"},
        {"<self.a>zz", std::nullopt, "<self.a>zz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = c.text;
        EXPECT_EQ(BytecodeFinalizePass::instructionBytes(text, lengths, false, false), c.bytes);
        // With rewriting off, the text must come back untouched whatever the result.
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(BytecodeFinalizePass::instructionBytes(text, lengths, true, false), c.bytes);
        EXPECT_EQ(text, c.rewritten);
        // Measuring the rewritten text again, now with rewriting off, must give the same size.
        if (c.bytes && text != c.text) {
            // A rewritten text measures the same.
            EXPECT_EQ(BytecodeFinalizePass::instructionBytes(text, lengths, false, false), c.bytes);
        }
    }
}

// An exact name is looked up first, so self.x20 gets its own 7, not 20; otherwise trailing digits
// must equal the base member's length, so 0020 matches 20 and 00 matches 0, while 21 and 1 do not.
// Names must start with lowercase "self.", and a digit run far too long for any length gives no
// value.
TEST(BytecodeFinalizePass, PlaceholderLengths) {
    const Lengths lengths = {{"self.x", 20}, {"self.x20", 7}, {"self.n", 0}};
    struct Case {
        const char* name;
        std::optional<uint32_t> length;
    };
    const Case cases[] = {
        {"self.x", 20},  {"self.x20", 7},     {"self.x0020", 20}, {"self.x21", std::nullopt},
        {"self.n0", 0},  {"self.n00", 0},     {"self.n1", std::nullopt}, {"self.", std::nullopt},
        {"x", std::nullopt}, {"selfx", std::nullopt}, {"Self.x", std::nullopt},
        {"self.x99999999999999999999999", std::nullopt},
    };
    // With reporting off, none of these lookups may write anything.
    DiagnosticsCapture diagnostics;
    testsupport::LogCapture log;
    for (const Case& c : cases) {
        EXPECT_EQ(BytecodeFinalizePass::selfPlaceholderPayloadLength(c.name, lengths, false), c.length) << c.name;
    }
    EXPECT_EQ(diagnostics.text(), "");

    // Reporting: only names of members are reported.
    bool reported = false;
    // A name outside self. is not reported, even with reporting on.
    EXPECT_EQ(BytecodeFinalizePass::selfPlaceholderPayloadLength("other", lengths, true, &reported), std::nullopt);
    EXPECT_FALSE(reported);
    EXPECT_EQ(BytecodeFinalizePass::selfPlaceholderPayloadLength("self.m", lengths, true, &reported), std::nullopt);
    EXPECT_TRUE(reported);
    // Without a use map, the message carries no location prefix.
    EXPECT_EQ(diagnostics.text(), kMissingLength);
}

TEST(BytecodeFinalizePass, HexHelpersAndPaddingPushes) {
    // Only one leading 0x or 0X is stripped and the rest is lowercased, placeholder text included;
    // a lone "0" is too short to hold a prefix and stays.
    EXPECT_EQ(BytecodeFinalizePass::normalizeHex("0XaB"), "ab");
    EXPECT_EQ(BytecodeFinalizePass::normalizeHex("0x"), "");
    EXPECT_EQ(BytecodeFinalizePass::normalizeHex("0"), "0");
    EXPECT_EQ(BytecodeFinalizePass::normalizeHex("<Self.X>"), "<self.x>");
    EXPECT_EQ(BytecodeFinalizePass::normalizeHex("0x0x6A"), "0x6a");

    for (const char* text : {"6a", "6A", "0x6a", "0X6A"}) {
        // Prefix and case variants of the one byte 6a all count as OP_RETURN.
        EXPECT_TRUE(BytecodeFinalizePass::isSingleOpcode(text, kav::BytOpcode::OP_RETURN)) << text;
    }
    for (const char* text : {"6a6a", "016a", "0x", "x6a", "6", "", "<6a>"}) {
        // Anything other than exactly that one byte is rejected: two bytes, a push carrying 6a as
        // data, a bare prefix, half a byte, an empty text or a placeholder.
        EXPECT_FALSE(BytecodeFinalizePass::isSingleOpcode(text, kav::BytOpcode::OP_RETURN)) << text;
    }
    // Odd length, non-hex characters, empty text, a bare prefix and comments are all not pure hex.
    for (const char* text : {"0g", "abc", "", "0x", "#00"}) EXPECT_FALSE(BytecodeFinalizePass::isPureHex(text)) << text;

    EXPECT_EQ(pad(0), "");
    // One byte of padding is 00 (OP_0); from 2 bytes on it is a direct push of bytes - 1 ff bytes,
    // so 63 becomes 3e followed by 62 ff.
    EXPECT_EQ(pad(1), "00");
    EXPECT_EQ(pad(2), "01ff");
    EXPECT_EQ(pad(63), "3e" + ffBytes(62));
    // Every padding push is exactly its size and decodes as one push.
    for (unsigned bytes = 1; bytes < 64; ++bytes) {
        std::string text = pad(bytes);
        EXPECT_EQ(BytecodeFinalizePass::instructionBytes(text, {}, false, false), bytes) << bytes;
        // The decoder must see exactly one push: OP_0 for 1 byte, otherwise the pushed ff data.
        const auto decoded = kav::script_decoder::hex_to_asm(text);
        EXPECT_EQ(decoded, bytes == 1 ? "OP_0" : ffBytes(bytes - 1)) << bytes;
    }
}

// execute reads the list and, if present, the member lengths from the context, rewrites the list
// in place, and logs one line per outcome after its start line. Worked: with lengths, <self.pk>
// costs 34, plus 6a gives 35 and padding 29. Without lengths, the placeholder sits after
// OP_RETURN, so it is neither measured nor counted as suffix.
TEST(BytecodeFinalizePass, ExecuteLogsEachRoad) {
    const std::string start = "BytecodeFinalizePass::execute - Start Execution";
    struct Case {
        const char* name;
        Code input;
        bool withLengths;
        Code expected;
        std::vector<std::pair<std::string, std::string>> logged;  // level and message, in order
        std::string stderrText;
    };
    const Case cases[] = {
        {"padded", {"6a", "ff", "ff", "51"}, true, {"6a", pad(63), "51"},
         {{"DEBUG", start},
          {"INFO", "BytecodeFinalizePass: code bytes 1, padding 2 -> 63, suffix bytes 1, total bytes 4 -> 65"}},
         ""},
        {"aligned already", {push(62), "6a"}, true, {push(62), "6a"},
         {{"DEBUG", start},
          {"INFO", "BytecodeFinalizePass: code bytes 64, padding 0 -> 0, suffix bytes 0, total bytes 64 -> 64"}},
         ""},
        {"lengths absent count as none", {"6a", "<self.pk>"}, false, {"6a", pad(63), "<self.pk>"},
         {{"DEBUG", start},
          {"INFO", "BytecodeFinalizePass: code bytes 1, padding 0 -> 63, suffix bytes 0, total bytes 1 -> 64"}},
         ""},
        {"a member placeholder with its length", {"<self.pk>", "6a"}, true, {"<self.pk33>", "6a", pad(29)},
         {{"DEBUG", start},
          {"INFO", "BytecodeFinalizePass: code bytes 35, padding 0 -> 29, suffix bytes 0, total bytes 35 -> 64"}},
         ""},
        {"no OP_RETURN", {"51"}, true, {"51"},
         {{"DEBUG", start}, {"DEBUG", "BytecodeFinalizePass: no OP_RETURN found, skipping padding"}}, ""},
        {"unsized text", {"<other>", "6a"}, true, {"<other>", "6a"},
         {{"DEBUG", start},
          {"WARNING", "BytecodeFinalizePass: non-hex instruction before OP_RETURN; cannot determine final padding"}},
         ""},
        {"member without length", {"<self.m>", "6a"}, true, {"<self.m>", "6a"},
         {{"DEBUG", start},
          {"ERROR", "BytecodeFinalizePass: unresolved fixed length for placeholder <self.m> before OP_RETURN"}},
         kMissingLength},
        {"empty list", {}, true, {}, {{"DEBUG", start}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PassContext context;
        auto bytecode = std::make_shared<Bytecode>(c.input, std::unordered_map<std::string, std::string>{});
        context.set("bytcode", bytecode);
        // Leaving the lengths out tests that execute treats them as an empty map.
        if (c.withLengths) context.set("self_placeholder_lengths", std::make_shared<Lengths>(Lengths{{"self.pk", 33}}));
        DiagnosticsCapture diagnostics;
        {
            testsupport::LogCapture log;
            BytecodeFinalizePass().execute(context);
            std::vector<std::pair<std::string, std::string>> logged;
            // Entries are read while the capture is still alive, before its scope closes.
            for (const auto& entry : log.entries()) logged.emplace_back(entry.level, entry.message);
            EXPECT_EQ(logged, c.logged);
        }
        // The list the test put into the context is the one the pass rewrote.
        EXPECT_EQ(context.get<Bytecode>("bytcode")->first, c.expected);
        EXPECT_EQ(diagnostics.text(), c.stderrText);
    }
}

TEST(BytecodeFinalizePass, ExecuteWithoutScript) {
    PassContext context;
    // A value of another type under the key counts as no list: execute logs it and leaves the
    // value alone.
    context.set("bytcode", std::make_shared<Code>(Code{"6a"}));  // another type under the key
    testsupport::LogCapture log;
    BytecodeFinalizePass().execute(context);
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"BytecodeFinalizePass::execute - Start Execution",
                                                        "BytecodeFinalizePass::execute - no bytcode in context"}));
    EXPECT_EQ(*context.get<Code>("bytcode"), Code{"6a"});
}

TEST(BytecodeFinalizePass, NameAndDependency) {
    const BytecodeFinalizePass pass;
    EXPECT_EQ(pass.getName(), "BytecodeFinalizePass");
    // The single dependency places this pass after the peephole pass.
    EXPECT_EQ(pass.getDependencies(), (std::vector<std::string>{"BytecodePeepholePass"}));
}
