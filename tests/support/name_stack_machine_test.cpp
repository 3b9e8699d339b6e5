/*
 * Tests the name-stack machine table by table: each opcode rule against its before and after
 * stacks, each refusal against its exact message, and the adding and replacing of rules through
 * on. Case scripts may hold spaces for readability, and the loops strip them before run sees the
 * text. A last test checks that LogCapture splits what the logger writes into level, source and
 * message.
 */
#include "support/name_stack_machine.h"

#include <gtest/gtest.h>

#include "bytecode/script/bytecode_helper_fun.h"
#include "diagnostics/logger.h"
#include "support/log_capture.h"

using testsupport::NameStackError;
using testsupport::NameStackMachine;
using Names = std::vector<std::string>;

// Each case builds a fresh machine from its before stacks, so cases share no state. In "a pushed
// number used as depth", 51 leaves the slot "0x51", which OP_PICK reads as 1 and uses to copy a;
// OP_DROP then removes the copy, leaving a,b.
TEST(NameStackMachine, OpcodeTable) {
    struct Case {
        const char* what;
        std::string script;
        Names main, alt;  // before, bottom first
        Names mainAfter, altAfter;
    };
    // In "prefixes between instructions", OP_ROLL 3 brings a to the top and OP_TOALTSTACK moves it
    // to alt. The "OP_ROLL 17" case only shows that 18 equal slots survive the roll; the next test
    // checks which slot moves.
    const Case cases[] = {
        {"OP_TOALTSTACK", "6b", {"a", "b"}, {"x"}, {"a"}, {"x", "b"}},
        {"OP_FROMALTSTACK", "6c", {"a"}, {"x", "y"}, {"a", "y"}, {"x"}},
        {"OP_DROP", "75", {"a", "b"}, {}, {"a"}, {}},
        {"OP_NIP", "77", {"a", "b", "c"}, {}, {"a", "c"}, {}},
        {"OP_2DROP", "6d", {"a", "b", "c"}, {}, {"a"}, {}},
        {"OP_DUP", "76", {"a", "b"}, {}, {"a", "b", "b"}, {}},
        {"OP_OVER", "78", {"a", "b"}, {}, {"a", "b", "a"}, {}},
        {"OP_ROT", "7b", {"a", "b", "c"}, {}, {"b", "c", "a"}, {}},
        {"OP_SWAP", "7c", {"a", "b", "c"}, {}, {"a", "c", "b"}, {}},
        {"OP_PICK 2", "5279", {"a", "b", "c"}, {}, {"a", "b", "c", "a"}, {}},
        {"OP_PICK 0", "0079", {"a", "b"}, {}, {"a", "b", "b"}, {}},
        {"OP_ROLL 3", "537a", {"a", "b", "c", "d"}, {}, {"b", "c", "d", "a"}, {}},
        {"OP_ROLL 0", "007a", {"a", "b"}, {}, {"a", "b"}, {}},
        {"OP_ROLL 17 by a direct push", "01117a", Names(18, "f"), {}, Names(18, "f"), {}},
        {"number pushes name their slots by their push text", "00 4f 51 60 0111 0164 4c0105", {}, {},
         {"0x00", "0x4f", "0x51", "0x60", "0x0111", "0x0164", "0x4c0105"}, {}},
        {"prefixes between instructions", "0x537a0x6b", {"a", "b", "c", "d"}, {}, {"b", "c", "d"}, {"a"}},
        {"upper-case hex", "7C6B", {"a", "b"}, {}, {"b"}, {"a"}},
        {"empty script", "", {"a"}, {"b"}, {"a"}, {"b"}},
        {"a pushed number used as depth", "51 79 75", {"a", "b"}, {}, {"a", "b"}, {}},
    };
    for (const auto& c : cases) {
        std::string script;
        for (char ch : c.script) {
            if (ch != ' ') script += ch;
        }
        NameStackMachine m(c.main, c.alt);
        m.run(script);
        EXPECT_EQ(m.main, c.mainAfter) << c.what;
        EXPECT_EQ(m.alt, c.altAfter) << c.what;
    }
}

// Eighteen distinct names, s0 at the bottom: a roll of depth 17 must bring s0 to the top and leave
// s1 at the bottom, whatever instructions rollToTopHex emits for it, as long as the machine can
// run them.
TEST(NameStackMachine, RollOfDepth17MovesTheRightSlot) {
    Names main;
    for (int i = 0; i < 18; ++i) main.push_back("s" + std::to_string(i));
    NameStackMachine m(main);
    m.run(kav::rollToTopHex(17));
    EXPECT_EQ(m.main.back(), "s0");
    EXPECT_EQ(m.main.front(), "s1");
    EXPECT_EQ(m.main.size(), 18u);
}

// Every case must throw a NameStackError with exactly its message. A run that returns is reported
// with ADD_FAILURE, and any other exception type escapes and fails the test.
TEST(NameStackMachine, RefusesWhatItCannotModel) {
    struct Case {
        const char* what;
        std::string script;
        Names main, alt;
        std::string message;
    };
    // "depth beyond the stack" pops the depth 3 first, so only 3 slots remain for a pick that
    // needs 4; "cut push" names byte 0 because the push starting there runs past the end.
    const Case cases[] = {
        {"opcode without a rule", "ac", {"s", "p"}, {}, "no rule for OP_CHECKSIG (ac)"},
        {"too few slots", "7b", {"a", "b"}, {}, "OP_ROT needs 3 slot(s) on the main stack, has 2"},
        {"drop on empty", "75", {}, {}, "OP_DROP needs 1 slot(s) on the main stack, has 0"},
        {"from an empty alternate stack", "6c", {"a"}, {}, "OP_FROMALTSTACK on an empty alternate stack"},
        {"depth is no number", "79", {"a", "b"}, {}, "OP_PICK expects a number on top, found 'b'"},
        {"depth from data longer than 8 bytes", "09010203040506070809 7a", {"a"}, {},
         "OP_ROLL expects a number on top, found '0x09010203040506070809'"},
        {"negative depth", "4f7a", {"a"}, {}, "OP_ROLL with negative depth"},
        {"depth beyond the stack", "5379", {"a", "b", "c"}, {}, "OP_PICK needs 4 slot(s) on the main stack, has 3"},
        {"cut push", "0201", {}, {}, "cut push at byte 0 of '0201'"},
        {"odd length", "7", {}, {}, "odd number of hex digits in '7'"},
        {"not hex", "zz", {}, {}, "not hex script: 'zz'"},
        {"placeholder text", "<self.x>", {}, {}, "not hex script: '<self.x>'"},
    };
    for (const auto& c : cases) {
        std::string script;
        for (char ch : c.script) {
            if (ch != ' ') script += ch;
        }
        NameStackMachine m(c.main, c.alt);
        try {
            m.run(script);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const NameStackError& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.what;
        }
    }
}

// The machine starts with "abc" under "0x52". The added rule pops the number, 2, then "abc", and
// pushes two names, showing that rules can use the public helpers. Replacing 0x75 then makes "75"
// push instead of drop.
TEST(NameStackMachine, RulesCanBeAddedAndReplaced) {
    NameStackMachine m({"abc", "0x52"});
    // A test-specific rule: split the second slot at the number on top.
    m.on(0x7f, [](NameStackMachine& machine) {
        const int64_t at = machine.popNumber("OP_SPLIT");
        const std::string whole = machine.popMain("OP_SPLIT");
        machine.main.push_back(whole + "[:" + std::to_string(at) + "]");
        machine.main.push_back(whole + "[" + std::to_string(at) + ":]");
    });
    m.run("7f");
    EXPECT_EQ(m.main, (Names{"abc[:2]", "abc[2:]"}));
    m.on(0x75, [](NameStackMachine& machine) { machine.main.push_back("not a drop"); });
    m.run("75");
    EXPECT_EQ(m.main.back(), "not a drop");
}

// Four log calls give four entries. The bracket of "[bracketed] text" stays in the message because
// it holds no ':'. The direct Log call with an empty file name leaves the source empty, and the
// second line of "two\nlines" is joined back onto its entry.
TEST(LogCapture, SplitsLinesIntoLevelSourceAndMessage) {
    testsupport::LogCapture log;
    LOG_DEBUG("first ", 1);
    LOG_WARNING("[bracketed] text");
    Logger::GetInstance().Log(LogLevel::INFO, "", 0, false, true, "no file");
    LOG_ERROR("two\nlines");
    const auto entries = log.entries();
    ASSERT_EQ(entries.size(), 4u) << log.text();
    EXPECT_EQ(entries[0].level, "DEBUG");
    // The source must begin with the bare test file name followed by a colon.
    EXPECT_EQ(entries[0].source.rfind("name_stack_machine_test.cpp:", 0), 0u) << entries[0].source;
    EXPECT_EQ(entries[0].message, "first 1");
    EXPECT_EQ(entries[1].level, "WARNING");
    EXPECT_EQ(entries[1].message, "[bracketed] text");
    EXPECT_EQ(entries[2].source, "");
    EXPECT_EQ(entries[2].message, "no file");
    EXPECT_EQ(entries[3].message, "two\nlines");
    EXPECT_EQ(log.messages("WARNING"), Names{"[bracketed] text"});
    EXPECT_EQ(log.messages().size(), 4u);
}
