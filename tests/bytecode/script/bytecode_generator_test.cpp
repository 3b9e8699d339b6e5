/*
 * Tests BytecodeGenerator: how emitted text is cut into instruction pieces, how many script bytes
 * are counted, how statement and script lists and unlocking templates are merged, and what the
 * debug callback and the DEBUG_MAP log lines report. Text goes in through emit into the current
 * statement, and mergeSubOverall moves that statement onto the script list that
 * instructions().first returns. The emit and unlock calls in these tests stand alone: unlocking
 * templates gather through emitUnlock and emitUnlockName and land in instructions().second.
 * LogCapture points the logger at a file so tests can count the lines written.
 */
#include "bytecode/script/bytecode_generator.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/log_capture.h"

using kav::BytecodeGenerator;
using kav::BytOpcode;
using Pieces = std::vector<std::string>;

namespace {

// Uses a fresh generator and one merge, so the result shows only how this one text is split.
Pieces cut(const std::string& text) {
    BytecodeGenerator gen;
    gen.emit(text);
    gen.mergeSubOverall();
    return gen.instructions().first;
}

// Flattens one callback call, copying the location fields out of the reference the callback
// receives.
struct Call {
    uint32_t index;
    std::string opcode;
    std::string operand;
    uint32_t line;
    uint32_t column;
    std::string file;
};

void record(BytecodeGenerator& gen, std::vector<Call>& calls) {
    // The lambda holds calls by reference, so the vector must outlive every later emit on this
    // generator.
    gen.debugCallback = [&calls](uint32_t index, const std::string& opcode, const std::string& operand,
                                 const qel_debug::SourceLocation& location) {
        calls.push_back({index, opcode, operand, location.line, location.column, location.file});
    };
}

}  // namespace

TEST(BytecodeGenerator, CuttingTable) {
    struct Case {
        const char* what;
        std::string text;
        Pieces expected;
    };
    // Forty hex digits are twenty bytes, matching the 0x14 push length in the p2pkh case.
    const std::string twenty(40, 'e');
    // A push whose data is all present stays one piece with its opcode; when the declared length
    // runs past the text, the opcode stands alone and cutting restarts at the next byte. For
    // "4e010000" the four-byte length field has only three bytes, so "4e" stands alone, "01"
    // pushes the one byte "00", and the last "00" remains. Text that is not even-length hex stays
    // whole, and a 0x or 0X prefix is dropped.
    const Case cases[] = {
        {"empty text", "", {""}},
        {"opcodes and a direct push", "0x76a90288ac", {"76", "a9", "0288ac"}},
        {"push of 20 bytes with none present", "0x76a914", {"76", "a9", "14"}},
        {"p2pkh", "76a914" + twenty + "88ac", {"76", "a9", "14" + twenty, "88", "ac"}},
        {"pushdata1 running past the text", "4c05aabb", {"4c", "05", "aa", "bb"}},
        {"pushdata1", "4c0100", {"4c0100"}},
        {"pushdata1 without its length byte", "4c", {"4c"}},
        {"empty pushdata1", "4c0051", {"4c00", "51"}},
        {"pushdata2", "4d0200abcd51", {"4d0200abcd", "51"}},
        {"pushdata2 with half a length", "4d02", {"4d", "02"}},
        {"pushdata2 running past the text", "4d0300abcd", {"4d", "0300abcd"}},
        {"empty pushdata4", "4e0000000000", {"4e00000000", "00"}},
        {"pushdata4", "4e01000000ff", {"4e01000000ff"}},
        {"pushdata4 with the largest length", "4effffffff0102", {"4e", "ff", "ff", "ff", "ff", "0102"}},
        {"pushdata4 with a short length field", "4e010000", {"4e", "0100", "00"}},
        {"largest direct push", "4b" + std::string(150, 'a'), {"4b" + std::string(150, 'a')}},
        {"upper-case prefix and digits", "0XABCD", {"AB", "CD"}},
        {"case kept inside a push", "0x02AbCd", {"02AbCd"}},
        {"odd length", "abc", {"abc"}},
        {"bare prefix", "0x", {"0x"}},
        {"placeholder", "<self.x>", {"<self.x>"}},
        {"hex and placeholder mixed", "76<x>", {"76<x>"}},
        {"hash text", "#label", {"#label"}},
        {"non-hex even text", "0xzz", {"0xzz"}},
    };
    for (const auto& c : cases) EXPECT_EQ(cut(c.text), c.expected) << c.what;
}

TEST(BytecodeGenerator, CountsTheScriptBytesEmitted) {
    // An opcode or a push by its bytes, data and length included; a text that is no hexadecimal (a
    // placeholder) as one; an empty text as none.
    struct Case {
        const char* what;
        std::string text;
        uint64_t bytes;
    };
    // Traced: p2pkh is 1+1+21+1+1 = 25 bytes; the 300-byte push is a 3-byte pushdata2 prefix plus
    // 300 data bytes = 303.
    const Case cases[] = {
        {"p2pkh", "76a914" + std::string(40, 'e') + "88ac", 25},
        {"pushdata2 and an opcode", "4d0200abcd51", 6},
        {"pushdata4 running past the text", "4effffffff0102", 7},
        {"push of 300 bytes", "4d2c01" + std::string(600, 'a'), 303},
        {"placeholder", "<self.x>", 1},
        {"odd length", "abc", 1},
        {"empty text", "", 0},
    };
    for (const auto& c : cases) {
        BytecodeGenerator gen;
        gen.emit(c.text);
        EXPECT_EQ(gen.emittedBytes(), c.bytes) << c.what;
    }
    // The count runs on across statements, and starts again with an emptied buffer.
    BytecodeGenerator gen;
    gen.emit("76a9");
    gen.mergeSubOverall();
    gen.emit(BytOpcode::OP_CHECKSIG);
    // Two bytes from the merged "76a9" plus one for OP_CHECKSIG: the merge does not reset the
    // count.
    EXPECT_EQ(gen.emittedBytes(), 3u);
    gen.clear();
    EXPECT_EQ(gen.emittedBytes(), 0u);
}

// Each placeholder stays its own piece, and the hex on either side is cut without it.
TEST(BytecodeGenerator, PlaceholdersBetweenPushesStayWhole) {
    BytecodeGenerator gen;
    gen.emit("0x0111");
    gen.emit("<self.a>");
    gen.emit("4c0100");
    gen.emit("<b>");
    gen.emit("4d0100ff");
    gen.mergeSubOverall();
    EXPECT_EQ(gen.instructions().first, (Pieces{"0111", "<self.a>", "4c0100", "<b>", "4d0100ff"}));
}

TEST(BytecodeGenerator, OpcodeEmitters) {
    struct Case {
        const char* what;
        std::function<void(BytecodeGenerator&)> action;
        Pieces expected;
    };
    // An opcode is written as two lowercase hex digits; text after it loses its prefix, keeps its
    // case and joins the same piece, and empty text adds nothing.
    const Case cases[] = {
        {"pushdata1 opcode", [](BytecodeGenerator& g) { g.emit(BytOpcode::OP_PUSHDATA1); }, {"4c"}},
        {"unnamed push value", [](BytecodeGenerator& g) { g.emit(static_cast<BytOpcode>(0x05)); }, {"05"}},
        {"OP_0", [](BytecodeGenerator& g) { g.emit(BytOpcode::OP_0); }, {"00"}},
        {"opcode with hex", [](BytecodeGenerator& g) { g.emit(BytOpcode::OP_PUSHDATA1, "0x0100"); }, {"4c0100"}},
        {"opcode with upper hex", [](BytecodeGenerator& g) { g.emit(static_cast<BytOpcode>(0x02), "0XABCD"); },
         {"02ABCD"}},
        {"opcode with placeholder", [](BytecodeGenerator& g) { g.emit(BytOpcode::OP_DUP, "<x>"); }, {"76<x>"}},
        {"opcode with empty text", [](BytecodeGenerator& g) { g.emit(BytOpcode::OP_DUP, ""); }, {"76"}},
    };
    for (const auto& c : cases) {
        BytecodeGenerator gen;
        c.action(gen);
        gen.mergeSubOverall();
        EXPECT_EQ(gen.instructions().first, c.expected) << c.what;
    }
}

TEST(BytecodeGenerator, StatementAndScriptLists) {
    BytecodeGenerator gen;
    gen.emit("76a9");
    // Each piece of the open statement is followed by one blank.
    EXPECT_EQ(gen.subStr(), "76 a9 ");
    EXPECT_EQ(gen.str(), "");
    gen.mergeSubOverall();
    EXPECT_EQ(gen.subStr(), "");
    EXPECT_EQ(gen.str(), "76 a9 ");
    gen.mergeSubOverall();  // empty statement: nothing changes
    EXPECT_EQ(gen.str(), "76 a9 ");
    gen.emit(BytOpcode::OP_CHECKSIG);
    gen.mergeSubOverall();
    EXPECT_EQ(gen.instructions().first, (Pieces{"76", "a9", "ac"}));

    // clear runs after an unlocking merge so the test can show that the template map survives it.
    gen.emit("51");
    gen.emitUnlock("<a>");
    gen.emitUnlockName("f");
    gen.mergeSubUnoverall();
    gen.clear();  // empties both lists, keeps the unlocking templates
    EXPECT_EQ(gen.subStr(), "");
    EXPECT_EQ(gen.str(), "");
    EXPECT_TRUE(gen.instructions().first.empty());
    EXPECT_EQ(gen.instructions().second.at("f"), "<a>");
}

// Templates are joined in emit order and filed under the name given before mergeSubUnoverall.
TEST(BytecodeGenerator, UnlockingTemplates) {
    BytecodeGenerator gen;
    gen.emitUnlock("<a>");
    gen.emitUnlock("<b[0]><b[1]>");
    gen.emitUnlockName("spend");
    gen.mergeSubUnoverall();

    // The first template under a name stays; the state is cleared either way.
    gen.emitUnlock("<other>");
    gen.emitUnlockName("spend");
    gen.mergeSubUnoverall();

    // Cleared state shows: a template without a name lands under the empty name and has no leftovers.
    gen.emitUnlock("<c>");
    gen.mergeSubUnoverall();
    gen.emitUnlockName("none");
    gen.mergeSubUnoverall();

    const auto unlocks = gen.instructions().second;
    EXPECT_EQ(unlocks.size(), 3u);
    EXPECT_EQ(unlocks.at("spend"), "<a><b[0]><b[1]>");
    EXPECT_EQ(unlocks.at(""), "<c>");
    EXPECT_EQ(unlocks.at("none"), "");
    // Unlocking calls never add to the script list.
    EXPECT_TRUE(gen.instructions().first.empty());
}

// The index counts pieces over the whole script, not within the statement: "76","a9" give 0 and 1,
// "0288ac" gives 2, OP_EQUAL ("87") gives 3, and the placeholder gives 4. The line is read at each
// emit.
TEST(BytecodeGenerator, CallbackGetsConsecutiveWholeScriptIndicesAcrossStatements) {
    BytecodeGenerator gen;
    std::vector<Call> calls;
    record(gen, calls);
    gen.currentLocation.line = 4;
    gen.emit("76a9");  // indices 0, 1
    gen.mergeSubOverall();
    gen.currentLocation.line = 5;
    gen.emit("0288ac");  // index 2
    gen.emit(BytOpcode::OP_EQUAL);  // index 3, same statement
    gen.mergeSubOverall();
    gen.emit("<self.x>");  // index 4
    gen.mergeSubOverall();
    ASSERT_EQ(calls.size(), 5u);
    for (uint32_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i].index, i);
    EXPECT_EQ(calls[0].line, 4u);
    EXPECT_EQ(calls[2].opcode, "0288ac");
    EXPECT_EQ(calls[2].line, 5u);
    EXPECT_EQ(calls[3].opcode, "87");
    EXPECT_EQ(calls[4].opcode, "<self.x>");
}

// The callback gets the text split at its first blank into opcode and operand; text with no blank
// gets an empty operand. Empty text still makes a call and adds an empty piece, hence the leading
// blank in subStr.
TEST(BytecodeGenerator, CallbackSplitsAtTheFirstBlankAndGetsTheLocation) {
    BytecodeGenerator gen;
    std::vector<Call> calls;
    record(gen, calls);
    gen.currentLocation = {"a.ct", 9, 2, 9, 8};
    gen.emit("");
    gen.emit("#note some text");
    gen.emit("<a b>");
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].opcode, "");
    EXPECT_EQ(calls[0].operand, "");
    EXPECT_EQ(calls[1].opcode, "#note");
    EXPECT_EQ(calls[1].operand, "some text");
    EXPECT_EQ(calls[2].opcode, "<a");
    EXPECT_EQ(calls[2].operand, "b>");
    EXPECT_EQ(calls[1].file, "a.ct");
    EXPECT_EQ(calls[1].column, 2u);
    EXPECT_EQ(gen.subStr(), " #note some text <a b> ");
}

TEST(BytecodeGenerator, DebugMapLogLine) {
    testsupport::LogCapture log;
    BytecodeGenerator gen;
    // Ten OP_NOPs and the two pieces of "5152" are emitted before the callback is set, yet still
    // count, so OP_DUP gets index 12.
    for (int i = 0; i < 10; ++i) gen.emit(BytOpcode::OP_NOP);
    gen.mergeSubOverall();
    gen.emit("5152");
    std::vector<Call> calls;
    record(gen, calls);
    gen.currentLocation.line = 7;
    gen.currentLocation.column = 3;
    gen.emit(BytOpcode::OP_DUP);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].index, 12u);
    // The log line reads index:line:column:opcode, written at DEBUG level and tagged with the
    // generator's source file.
    EXPECT_NE(log.text().find("] DEBUG_MAP:12:7:3:76\n"), std::string::npos) << log.text();
    EXPECT_EQ(log.count("DEBUG_MAP:"), 1u);
    EXPECT_NE(log.text().find("[DEBUG] [bytecode_generator.cpp:"), std::string::npos);
}

TEST(BytecodeGenerator, NoDebugMapWithoutCallbackOrWithoutLine) {
    testsupport::LogCapture log;
    BytecodeGenerator gen;
    gen.currentLocation.line = 7;
    gen.emit("76a9");  // no callback: no line, whatever the location

    std::vector<Call> calls;
    record(gen, calls);
    gen.currentLocation.line = 0;
    gen.currentLocation.column = 5;
    gen.emit("87");  // callback but no line
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].index, 2u);
    EXPECT_EQ(log.count("DEBUG_MAP"), 0u);

    gen.currentLocation.line = 1;
    gen.emit("88");
    // Index 3 follows "76","a9","87"; the column 5 set earlier still applies.
    EXPECT_EQ(log.count("DEBUG_MAP:3:1:5:88"), 1u);
}

// A throwing callback leaves emit, but only after the piece it reported was stored: "76" is kept
// and "a9" is never reached.
TEST(BytecodeGenerator, CallbackExceptionPassesAfterTheInstructionIsKept) {
    BytecodeGenerator gen;
    gen.debugCallback = [](uint32_t, const std::string&, const std::string&, const qel_debug::SourceLocation&) {
        throw std::runtime_error("callback failed");
    };
    EXPECT_THROW(gen.emit("76a9"), std::runtime_error);
    EXPECT_EQ(gen.subStr(), "76 ");
}
