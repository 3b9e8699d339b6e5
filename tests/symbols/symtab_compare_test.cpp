/*
 * Checks SymbolTable::compareStackState, which compares one table's main, alternate and fixed
 * stacks with another table's by slot name, from the top down, grades the result and logs each
 * step. The helpers push slots bottom first. They also reduce captured log entries to "LEVEL
 * first-line" strings, so a whole expected log can be checked as one joined text. A table of cases
 * pairs a setup lambda with the expected grade and every expected log line. The other tests cover
 * the status dumps seen at INFO level, tables left unchanged, names compared byte for byte, and
 * operator== agreeing with the two best grades.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bytecode/script/op_stack.h"
#include "symbols/symtab.h"
#include "support/log_capture.h"

using kav::OpStack;
using kav::StackElement;
using kav::StackStateMatch;
using kav::SymbolTable;

namespace {

// Pushes slots bottom first; the last name ends on top.
void fill(OpStack& stack, const std::vector<std::string>& bottomFirst, const std::string& type = "int",
          const std::string& data = "") {
    // Pushing in order puts the last name at depth 0, the position the comparison reports first.
    // Type and data default to "int" and "", and the cases show they never change a grade.
    for (const auto& name : bottomFirst) stack.push(StackElement(name, type, data));
}

// Records name, type and data at every depth, top first. A snapshot taken before a comparison can
// then reveal any change to a slot, not only to its name.
std::vector<std::string> namesOf(const OpStack& stack) {
    std::vector<std::string> out;
    for (size_t depth = 0; depth < stack.size(); ++depth) {
        const StackElement& e = stack.at(depth);
        out.push_back(e.getName() + "/" + e.getType() + "/" + e.getData());
    }
    return out;
}

// "LEVEL message" per log line; a multi-line message keeps only its first line.
std::vector<std::string> logLines(const testsupport::LogCapture& capture) {
    // The status dumps are multi-line messages whose first line is what kHead expects. With no
    // newline, find returns npos and substr keeps the whole message.
    std::vector<std::string> out;
    for (const auto& entry : capture.entries())
        out.push_back(entry.level + " " + entry.message.substr(0, entry.message.find('\n')));
    return out;
}

// Every line, the last one included, ends in a newline. A missing or extra final line therefore
// still makes the joined texts differ.
std::string join(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

// Every comparison opens with these three lines: the start line, then the first line of the
// current table's dump and of the compared table's dump, in that order.
const std::vector<std::string> kHead = {
    "INFO Start stack state comparison analysis",
    "INFO Current stack status:",
    "INFO Comparing stack states:",
};

// Appends the parts in the order given, so each case builds its expected log from the shared
// blocks below.
std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Logged when both alternate stacks exist and are empty: the size line goes straight to the
// matched line, with no per-position lines.
const std::vector<std::string> kAltEmptyMatched = {
    "INFO Alt stack size comparison: current=0, compare=0",
    "INFO Alt stack completely matched",
};
// The same two-line block for two existing, empty fixed stacks.
const std::vector<std::string> kFixedEmptyMatched = {
    "INFO Fixed stack size comparison: current=0, compare=0",
    "INFO Fixed stack completely matched",
};
// Grade when the main, alternate and fixed stacks all fully match.
const std::string kPerfect = "INFO Stack state comparison result: PERFECT - All stacks completely consistent";
// Main and alternate stacks match but the fixed stacks do not. This covers another length, other
// names, or a fixed stack missing on one side only.
const std::string kExcellent =
    "INFO Stack state comparison result: EXCELLENT - Main stack and alt stack completely consistent";
// Sizes agree and the match ratios are high enough. In the cases below, ratios of 80% and 90%
// reach this grade, while 70%, 66.6667%, 50% and 0% do not.
const std::string kGood =
    "INFO Stack state comparison result: GOOD - Most elements consistent, can be made consistent through stack "
    "adjustment";
// Sizes agree, but the main or alternate match ratio is too low.
const std::string kTooLarge =
    "WARNING Stack state comparison result: UNACCEPTABLE - Element differences too large, cannot be made "
    "consistent through adjustment";
// Covers a main or alternate size difference and a pointer null on one side only. It also covers
// both alternate stacks missing while the main stack only partly matches.
const std::string kStructure =
    "WARNING Stack state comparison result: UNACCEPTABLE - Stack size or structure inconsistent";

// Pushed in order, "j" sits at depth 0 and "a" at depth 9.
const std::vector<std::string> kTen = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};

class StackStateCompare : public ::testing::Test {
protected:
    // The alternate stack is shared by every table and never cleared by the tables themselves.
    void SetUp() override { (*current.altStack)->clear(); }
    // Clearing on teardown as well keeps one test's alternate slots out of the next test run in
    // the same process.
    void TearDown() override { (*current.altStack)->clear(); }

    // Tables for the single-scenario tests. Both reach the shared alternate stack through their
    // altStack pointers.
    SymbolTable current;
    SymbolTable compare;
};

// Stand-ins for a table that reaches another alternate stack, or none.
struct OtherAltStacks {
    // A second alternate stack, apart from the shared one, so the two sides can hold different
    // alternate slots.
    std::shared_ptr<OpStack> other = std::make_shared<OpStack>(1000000u);
    // An empty shared_ptr. Pointing altStack here makes that side's alternate stack null while
    // altStack itself stays non-null.
    std::shared_ptr<OpStack> none;
};

// One scenario: a name for SCOPED_TRACE, a setup, the expected grade, and the complete expected
// log.
struct Case {
    const char* name;
    // Receives a fresh OtherAltStacks, so a lambda can aim either table's altStack at its members
    // for the length of one comparison.
    std::function<void(OtherAltStacks&, SymbolTable&, SymbolTable&)> setup;
    StackStateMatch expected;
    std::vector<std::string> lines;
};

}  // namespace

// Each case compares two new tables and checks both the grade and the exact sequence of log lines.
TEST_F(StackStateCompare, RatingsAndLogLines) {
    const Case cases[] = {
        {"same names, other types and data",
         [](OtherAltStacks&, SymbolTable& cur, SymbolTable& cmp) {
             // Types and data differ but names match, so the grade is PERFECT. Per-position lines
             // run from depth 0 ("b") to depth 1 ("a").
             fill(*cur.mainStack, {"a", "b"}, "int", "0x01");
             fill(*cmp.mainStack, {"a", "b"}, "bytes", "0x0203");
             fill(*cur.fixedStack, {"k"}, "int", "1");
             fill(*cmp.fixedStack, {"k"}, "hex", "ff");
         },
         StackStateMatch::PERFECT,
         concat({kHead,
                 {"INFO Main stack size comparison: Current =2, contrast=2", "DEBUG Main stack location0match: b",
                  "DEBUG Main stack location1match: a", "INFO Main stack completely matched"},
                 kAltEmptyMatched,
                 {"INFO Fixed stack size comparison: current=1, compare=1", "DEBUG Fixed stack position0match: k",
                  "INFO Fixed stack completely matched", kPerfect}})},
        {"fixed areas of other lengths",
         [](OtherAltStacks&, SymbolTable& cur, SymbolTable& cmp) {
             fill(*cur.mainStack, {"a"});
             fill(*cmp.mainStack, {"a"});
             // Fixed lengths 2 and 1 give only the fixed size line, with no per-position lines.
             // Since the main and alternate stacks match, the grade drops just one step, to
             // EXCELLENT.
             fill(*cur.fixedStack, {"k", "m"});
             fill(*cmp.fixedStack, {"k"});
         },
         StackStateMatch::EXCELLENT,
         concat({kHead,
                 {"INFO Main stack size comparison: Current =1, contrast=1", "DEBUG Main stack location0match: a",
                  "INFO Main stack completely matched"},
                 kAltEmptyMatched, {"INFO Fixed stack size comparison: current=2, compare=1", kExcellent}})},
        {"eight of ten names equal",
         [](OtherAltStacks&, SymbolTable& cur, SymbolTable& cmp) {
             fill(*cur.mainStack, kTen);
             std::vector<std::string> other = kTen;
             // Mismatches at depths 0 and 7 leave 8 of 10 matching. The fixed size line (1 against
             // 0) is still logged, but the grade comes from the 80% main ratio and the 100%
             // alternate ratio.
             other[9] = "x";  // depth 0
             other[2] = "y";  // depth 7
             fill(*cmp.mainStack, other);
             fill(*cur.fixedStack, {"k"});  // not looked at below PERFECT and EXCELLENT
         },
         StackStateMatch::GOOD,
         concat({kHead,
                 {"INFO Main stack size comparison: Current =10, contrast=10",
                  "DEBUG Main stack position0mismatch: current=j, compare=x", "DEBUG Main stack location1match: i",
                  "DEBUG Main stack location2match: h", "DEBUG Main stack location3match: g",
                  "DEBUG Main stack location4match: f", "DEBUG Main stack location5match: e",
                  "DEBUG Main stack location6match: d", "DEBUG Main stack position7mismatch: current=c, compare=y",
                  "DEBUG Main stack location8match: b", "DEBUG Main stack location9match: a",
                  "INFO Main stack element match count: 8/10"},
                 kAltEmptyMatched,
                 {"INFO Fixed stack size comparison: current=1, compare=0", "INFO Main stack match ratio: 80%",
                  "INFO Alt stack match ratio: 100%", kGood}})},
        {"seven of ten names equal",
         [](OtherAltStacks&, SymbolTable& cur, SymbolTable& cmp) {
             fill(*cur.mainStack, kTen);
             // The top three names differ, so depths 0 to 2 mismatch, leaving 7/10, which is 70%
             // and below GOOD.
             fill(*cmp.mainStack, {"a", "b", "c", "d", "e", "f", "g", "x", "y", "z"});
         },
         StackStateMatch::UNACCEPTABLE,
         concat({kHead,
                 {"INFO Main stack size comparison: Current =10, contrast=10",
                  "DEBUG Main stack position0mismatch: current=j, compare=z",
                  "DEBUG Main stack position1mismatch: current=i, compare=y",
                  "DEBUG Main stack position2mismatch: current=h, compare=x", "DEBUG Main stack location3match: g",
                  "DEBUG Main stack location4match: f", "DEBUG Main stack location5match: e",
                  "DEBUG Main stack location6match: d", "DEBUG Main stack location7match: c",
                  "DEBUG Main stack location8match: b", "DEBUG Main stack location9match: a",
                  "INFO Main stack element match count: 7/10"},
                 kAltEmptyMatched, kFixedEmptyMatched,
                 {"INFO Main stack match ratio: 70%", "INFO Alt stack match ratio: 100%", kTooLarge}})},
        {"two of three names equal",
         [](OtherAltStacks&, SymbolTable& cur, SymbolTable& cmp) {
             fill(*cur.mainStack, {"a", "b", "c"});
             // 2/3 is logged as 66.6667%, six significant digits. It ranks below GOOD just like
             // 70%.
             fill(*cmp.mainStack, {"a", "b", "z"});
         },
         StackStateMatch::UNACCEPTABLE,
         concat({kHead,
                 {"INFO Main stack size comparison: Current =3, contrast=3",
                  "DEBUG Main stack position0mismatch: current=c, compare=z", "DEBUG Main stack location1match: b",
                  "DEBUG Main stack location2match: a", "INFO Main stack element match count: 2/3"},
                 kAltEmptyMatched, kFixedEmptyMatched,
                 {"INFO Main stack match ratio: 66.6667%", "INFO Alt stack match ratio: 100%", kTooLarge}})},
        {"swapped tops",
         [](OtherAltStacks&, SymbolTable& cur, SymbolTable& cmp) {
             fill(*cur.mainStack, {"p", "q"});
             // The same two names in swapped order score 0/2, because names are compared by
             // position, not as a set.
             fill(*cmp.mainStack, {"q", "p"});
         },
         StackStateMatch::UNACCEPTABLE,
         concat({kHead,
                 {"INFO Main stack size comparison: Current =2, contrast=2",
                  "DEBUG Main stack position0mismatch: current=q, compare=p",
                  "DEBUG Main stack position1mismatch: current=p, compare=q",
                  "INFO Main stack element match count: 0/2"},
                 kAltEmptyMatched, kFixedEmptyMatched,
                 {"INFO Main stack match ratio: 0%", "INFO Alt stack match ratio: 100%", kTooLarge}})},
        {"main stacks of lengths 3 and 4",
         [](OtherAltStacks&, SymbolTable& cur, SymbolTable& cmp) {
             fill(*cur.mainStack, {"a", "b", "c"});
             // With sizes 3 and 4, only the size line is logged. No per-position lines, match
             // count or ratio lines appear, and the structure verdict follows.
             fill(*cmp.mainStack, {"a", "b", "c", "d"});
         },
         StackStateMatch::UNACCEPTABLE,
         concat({kHead, {"INFO Main stack size comparison: Current =3, contrast=4"}, kAltEmptyMatched,
                 kFixedEmptyMatched, {kStructure}})},
        {"empty main stacks",
         [](OtherAltStacks&, SymbolTable&, SymbolTable&) {}, StackStateMatch::PERFECT,
         concat({kHead,
                 {"INFO Main stack size comparison: Current =0, contrast=0", "INFO Main stack completely matched"},
                 kAltEmptyMatched, kFixedEmptyMatched, {kPerfect}})},
        {"shared alternate stack with slots",
         [](OtherAltStacks&, SymbolTable& cur, SymbolTable&) { fill(**cur.altStack, {"s", "t"}); },
         StackStateMatch::PERFECT,
         concat({kHead,
                 {"INFO Main stack size comparison: Current =0, contrast=0", "INFO Main stack completely matched",
                  "INFO Alt stack size comparison: current=2, compare=2", "DEBUG Alt stack position0match: t",
                  "DEBUG Alt stack position1match: s", "INFO Alt stack completely matched"},
                 kFixedEmptyMatched, {kPerfect}})},
        {"main stack missing on the current side",
         [](OtherAltStacks&, SymbolTable& cur, SymbolTable& cmp) {
             // Resetting the main stack on one side only gives a pointer warning. The alternate
             // and fixed stacks are still compared before the structure verdict.
             cur.mainStack.reset();
             fill(*cmp.mainStack, {"a"});
         },
         StackStateMatch::UNACCEPTABLE,
         concat({kHead, {"WARNING Main stack pointer state inconsistent: current=null, compare=valid"},
                 kAltEmptyMatched, kFixedEmptyMatched, {kStructure}})},
        {"main stack missing on the compared side",
         [](OtherAltStacks&, SymbolTable&, SymbolTable& cmp) { cmp.mainStack.reset(); },
         StackStateMatch::UNACCEPTABLE,
         concat({kHead, {"WARNING Main stack pointer state inconsistent: current=valid, compare=null"},
                 kAltEmptyMatched, kFixedEmptyMatched, {kStructure}})},
        {"both main stacks missing",
         [](OtherAltStacks&, SymbolTable& cur, SymbolTable& cmp) {
             // Two null main stacks count as matched, so the grade can still be PERFECT.
             cur.mainStack.reset();
             cmp.mainStack.reset();
         },
         StackStateMatch::PERFECT,
         concat({kHead, {"INFO Both main stacks are empty, considered as matched"}, kAltEmptyMatched,
                 kFixedEmptyMatched, {kPerfect}})},
        {"both main stacks missing, fixed areas differ",
         [](OtherAltStacks&, SymbolTable& cur, SymbolTable& cmp) {
             cur.mainStack.reset();
             cmp.mainStack.reset();
             // Once the null main stacks count as matched, a fixed length difference costs one
             // grade, as it does with real main stacks.
             fill(*cmp.fixedStack, {"k"});
         },
         StackStateMatch::EXCELLENT,
         concat({kHead, {"INFO Both main stacks are empty, considered as matched"}, kAltEmptyMatched,
                 {"INFO Fixed stack size comparison: current=0, compare=1", kExcellent}})},
        {"alternate stack missing on one side",
         [](OtherAltStacks& x, SymbolTable&, SymbolTable& cmp) { cmp.altStack = &x.none; },
         StackStateMatch::UNACCEPTABLE,
         concat({kHead,
                 {"INFO Main stack size comparison: Current =0, contrast=0", "INFO Main stack completely matched",
                  "WARNING Alt stack pointer state inconsistent: current=valid, compare=null"},
                 kFixedEmptyMatched, {kStructure}})},
        {"alternate stack pointer itself missing",
         [](OtherAltStacks&, SymbolTable& cur, SymbolTable&) { cur.altStack = nullptr; },
         StackStateMatch::UNACCEPTABLE,
         concat({kHead,
                 {"INFO Main stack size comparison: Current =0, contrast=0", "INFO Main stack completely matched",
                  "WARNING Alt stack pointer state inconsistent: current=null, compare=valid"},
                 kFixedEmptyMatched, {kStructure}})},
        {"both alternate stacks missing keep the main verdict",
         [](OtherAltStacks& x, SymbolTable& cur, SymbolTable& cmp) {
             // Both tables point at the same null shared_ptr, so both alternate stacks count as
             // missing and matched. A fully matched main stack keeps PERFECT.
             cur.altStack = &x.none;
             cmp.altStack = &x.none;
             fill(*cur.mainStack, {"a"});
             fill(*cmp.mainStack, {"a"});
         },
         StackStateMatch::PERFECT,
         concat({kHead,
                 {"INFO Main stack size comparison: Current =1, contrast=1", "DEBUG Main stack location0match: a",
                  "INFO Main stack completely matched", "INFO Both alt stacks are empty, considered as matched"},
                 kFixedEmptyMatched, {kPerfect}})},
        {"both alternate stacks missing make a close main stack incomparable",
         [](OtherAltStacks& x, SymbolTable& cur, SymbolTable& cmp) {
             cur.altStack = &x.none;
             cmp.altStack = &x.none;
             // The same missing alternate stacks, with a main stack at 1/2. The result is the
             // structure verdict, and no ratio lines are logged.
             fill(*cur.mainStack, {"a", "b"});
             fill(*cmp.mainStack, {"a", "c"});
         },
         StackStateMatch::UNACCEPTABLE,
         concat({kHead,
                 {"INFO Main stack size comparison: Current =2, contrast=2",
                  "DEBUG Main stack position0mismatch: current=b, compare=c", "DEBUG Main stack location1match: a",
                  "INFO Main stack element match count: 1/2",
                  "INFO Both alt stacks are empty, considered as matched"},
                 kFixedEmptyMatched, {kStructure}})},
        {"alternate stacks of other lengths",
         [](OtherAltStacks& x, SymbolTable& cur, SymbolTable& cmp) {
             // The compared side gets the separate, empty stack, while the current side keeps the
             // shared one with one slot. Sizes 1 and 0 give the structure verdict.
             cmp.altStack = &x.other;
             // Fills through the current table's pointer, which means the shared stack that the
             // loop clears before every case.
             fill(**cur.altStack, {"s"});
         },
         StackStateMatch::UNACCEPTABLE,
         concat({kHead,
                 {"INFO Main stack size comparison: Current =0, contrast=0", "INFO Main stack completely matched",
                  "INFO Alt stack size comparison: current=1, compare=0"},
                 kFixedEmptyMatched, {kStructure}})},
        {"alternate stacks one of two names equal",
         [](OtherAltStacks& x, SymbolTable& cur, SymbolTable& cmp) {
             // Main at 100% with the alternate stack at 1/2, or 50%, still gives the too-large
             // verdict. A low alternate ratio alone is enough.
             cmp.altStack = &x.other;
             fill(**cur.altStack, {"s", "t"});
             fill(*x.other, {"s", "u"});
             fill(*cur.mainStack, {"a"});
             fill(*cmp.mainStack, {"a"});
         },
         StackStateMatch::UNACCEPTABLE,
         concat({kHead,
                 {"INFO Main stack size comparison: Current =1, contrast=1", "DEBUG Main stack location0match: a",
                  "INFO Main stack completely matched", "INFO Alt stack size comparison: current=2, compare=2",
                  "DEBUG Alt stack position0mismatch: current=t, compare=u", "DEBUG Alt stack position1match: s",
                  "INFO Alt stack element match count: 1/2"},
                 kFixedEmptyMatched,
                 {"INFO Main stack match ratio: 100%", "INFO Alt stack match ratio: 50%", kTooLarge}})},
        {"alternate stacks nine of ten names equal",
         [](OtherAltStacks& x, SymbolTable& cur, SymbolTable& cmp) {
             cmp.altStack = &x.other;
             fill(**cur.altStack, kTen);
             std::vector<std::string> other = kTen;
             // Index 0 is the bottom slot, which lies at depth 9 among ten slots. That gives 9/10,
             // or 90%, which reaches GOOD.
             other[0] = "z";  // depth 9
             fill(*x.other, other);
         },
         StackStateMatch::GOOD,
         concat({kHead,
                 {"INFO Main stack size comparison: Current =0, contrast=0", "INFO Main stack completely matched",
                  "INFO Alt stack size comparison: current=10, compare=10", "DEBUG Alt stack position0match: j",
                  "DEBUG Alt stack position1match: i", "DEBUG Alt stack position2match: h",
                  "DEBUG Alt stack position3match: g", "DEBUG Alt stack position4match: f",
                  "DEBUG Alt stack position5match: e", "DEBUG Alt stack position6match: d",
                  "DEBUG Alt stack position7match: c", "DEBUG Alt stack position8match: b",
                  "DEBUG Alt stack position9mismatch: current=a, compare=z",
                  "INFO Alt stack element match count: 9/10"},
                 kFixedEmptyMatched,
                 {"INFO Main stack match ratio: 100%", "INFO Alt stack match ratio: 90%", kGood}})},
        {"fixed area missing on one side",
         [](OtherAltStacks&, SymbolTable& cur, SymbolTable&) { cur.fixedStack.reset(); },
         StackStateMatch::EXCELLENT,
         concat({kHead,
                 {"INFO Main stack size comparison: Current =0, contrast=0", "INFO Main stack completely matched"},
                 kAltEmptyMatched,
                 {"WARNING Fixed stack pointer state inconsistent: current=null, compare=valid", kExcellent}})},
        {"both fixed areas missing",
         [](OtherAltStacks&, SymbolTable& cur, SymbolTable& cmp) {
             // Two null fixed stacks count as matched, so the grade stays PERFECT.
             cur.fixedStack.reset();
             cmp.fixedStack.reset();
         },
         StackStateMatch::PERFECT,
         concat({kHead,
                 {"INFO Main stack size comparison: Current =0, contrast=0", "INFO Main stack completely matched"},
                 kAltEmptyMatched, {"INFO Both fixed stacks are empty, considered as matched", kPerfect}})},
    };
    for (const auto& c : cases) {
        // Puts the case name in any failure message from the loop body.
        SCOPED_TRACE(c.name);
        (*current.altStack)->clear();
        // New tables for each case, so stacks filled by one case do not carry over. The shared
        // alternate stack is the exception, hence the clear just above.
        SymbolTable cur;
        SymbolTable cmp;
        OtherAltStacks alternates;
        c.setup(alternates, cur, cmp);
        // Capture begins after setup, so only comparison output is recorded. DEBUG level keeps the
        // per-position lines.
        testsupport::LogCapture capture(LogLevel::DEBUG);
        // The call runs on cur, so every "current=" value in the log comes from cur and every
        // "compare=" value from cmp.
        EXPECT_EQ(cur.compareStackState(cmp), c.expected);
        // Comparing the joined text makes missing, extra or reordered lines fail, and on failure
        // shows both logs in full.
        EXPECT_EQ(join(logLines(capture)), join(c.lines));
    }
}

// Equal fixed lengths with a name mismatch at depth 0 give per-position lines and a 1/2 count, but
// the grade is still EXCELLENT.
TEST_F(StackStateCompare, FixedAreaNamesCostOneGrade) {
    fill(*current.mainStack, {"a"});
    fill(*compare.mainStack, {"a"});
    fill(*current.fixedStack, {"k", "m"});
    fill(*compare.fixedStack, {"k", "n"});
    testsupport::LogCapture capture(LogLevel::DEBUG);
    EXPECT_EQ(current.compareStackState(compare), StackStateMatch::EXCELLENT);
    const std::string lines = join(logLines(capture));
    // Searching for this block as one run also checks that the grade line directly follows the
    // fixed match count, with no ratio lines in between.
    EXPECT_NE(lines.find("INFO Fixed stack size comparison: current=2, compare=2\n"
                         "DEBUG Fixed stack position0mismatch: current=m, compare=n\n"
                         "DEBUG Fixed stack position1match: k\n"
                         "INFO Fixed stack element match count: 1/2\n" +
                         kExcellent + "\n"),
              std::string::npos)
        << lines;
}

// At INFO level, per-position lines are dropped, while capture.text() keeps the full multi-line
// status dumps.
TEST_F(StackStateCompare, StatusTextsNameEachSide) {
    fill(*current.mainStack, {"mine"});
    fill(*compare.mainStack, {"theirs"});
    fill(*compare.fixedStack, {"pinned"});
    testsupport::LogCapture capture(LogLevel::INFO);
    EXPECT_EQ(current.compareStackState(compare), StackStateMatch::UNACCEPTABLE);
    const std::string text = capture.text();
    // Each dump starts with its heading line followed by a "stack:" line.
    const size_t own = text.find("Current stack status:\nstack:");
    const size_t other = text.find("Comparing stack states:\nstack:");
    ASSERT_NE(own, std::string::npos) << text;
    ASSERT_NE(other, std::string::npos) << text;
    // The current table's dump must come before the compared table's dump.
    ASSERT_LT(own, other);
    const std::string ownPart = text.substr(own, other - own);
    // The compared table's dump runs up to the first main stack size line.
    const std::string otherPart = text.substr(other, text.find("Main stack size comparison") - other);
    EXPECT_NE(ownPart.find("\"mine\""), std::string::npos) << ownPart;
    // Slot names appear in quotes, so a quoted name shows which table a dump belongs to.
    EXPECT_EQ(ownPart.find("\"theirs\""), std::string::npos) << ownPart;
    EXPECT_NE(ownPart.find("\naltStack:"), std::string::npos) << ownPart;
    EXPECT_NE(ownPart.find("\nfixedStack:"), std::string::npos) << ownPart;
    EXPECT_NE(otherPart.find("\"theirs\""), std::string::npos) << otherPart;
    EXPECT_NE(otherPart.find("\"pinned\""), std::string::npos) << otherPart;
    // Per-position lines stay out of a log above DEBUG.
    EXPECT_EQ(text.find("mismatch"), std::string::npos) << text;
    // "location" appears only in main-stack match lines, and "mismatch" appears in mismatch lines
    // for every stack.
    EXPECT_EQ(text.find("location"), std::string::npos) << text;
}

// Snapshots of every stack, the combined size and both symbol lists are checked after a comparison
// that reaches the ratio lines.
TEST_F(StackStateCompare, LeavesBothTablesAsTheyWere) {
    fill(*current.mainStack, {"a", "b", "c"}, "int", "01");
    fill(*compare.mainStack, {"a", "x", "c"}, "hex", "0203");
    fill(*current.fixedStack, {"k"});
    fill(**current.altStack, {"s"});
    // Symbol lists are filled on both tables to show the comparison does not touch them.
    current.newSymbols = {"b"};
    compare.keepSymbols = {"c"};
    const auto mainBefore = namesOf(*current.mainStack);
    const auto otherBefore = namesOf(*compare.mainStack);
    const auto fixedBefore = namesOf(*current.fixedStack);
    const auto altBefore = namesOf(**current.altStack);
    const uint32_t sizeBefore = current.mainStack->getCombinedStackSize();
    testsupport::LogCapture capture(LogLevel::DEBUG);
    // Names a, x, c against a, b, c give 2/3, below GOOD, so the ratio path runs before the checks
    // below.
    EXPECT_EQ(current.compareStackState(compare), StackStateMatch::UNACCEPTABLE);
    EXPECT_EQ(namesOf(*current.mainStack), mainBefore);
    EXPECT_EQ(namesOf(*compare.mainStack), otherBefore);
    EXPECT_EQ(namesOf(*current.fixedStack), fixedBefore);
    EXPECT_EQ(namesOf(**current.altStack), altBefore);
    EXPECT_EQ(current.mainStack->getCombinedStackSize(), sizeBefore);
    EXPECT_EQ(current.newSymbols, std::vector<std::string>{"b"});
    EXPECT_EQ(compare.keepSymbols, std::vector<std::string>{"c"});
}

TEST_F(StackStateCompare, NamesAreComparedByteForByte) {
    // Each string is built with an explicit length of 3, so the byte after the NUL is part of the
    // name. "a\0b" and "a\0c" differ only after the NUL, and "X" and "x" differ only in case. Both
    // positions mismatch, giving 0/2.
    fill(*current.mainStack, {std::string("a\0b", 3), "X"});
    fill(*compare.mainStack, {std::string("a\0c", 3), "x"});
    EXPECT_EQ(current.compareStackState(compare), StackStateMatch::UNACCEPTABLE);
    (*compare.mainStack).clear();
    // Identical bytes give PERFECT, which shows the first result came from the bytes after the NUL
    // and from the letter case.
    fill(*compare.mainStack, {std::string("a\0b", 3), "X"});
    EXPECT_EQ(current.compareStackState(compare), StackStateMatch::PERFECT);
}

// In these rows, == is true for PERFECT and EXCELLENT and false for GOOD and UNACCEPTABLE.
TEST_F(StackStateCompare, EqualityHoldsForTheTwoBestGrades) {
    struct Row {
        const char* name;
        std::vector<std::string> currentMain;
        std::vector<std::string> compareMain;
        std::vector<std::string> compareFixed;
        StackStateMatch rating;
        bool equal;
    };
    // In the "good" row only depth 0 differs, for 9/10. In the "unacceptable" row the main sizes
    // are 1 and 2.
    const Row rows[] = {
        {"perfect", {"a", "b"}, {"a", "b"}, {}, StackStateMatch::PERFECT, true},
        {"excellent", {"a", "b"}, {"a", "b"}, {"k"}, StackStateMatch::EXCELLENT, true},
        {"good", kTen, {"a", "b", "c", "d", "e", "f", "g", "h", "i", "z"}, {}, StackStateMatch::GOOD, false},
        {"unacceptable", {"a"}, {"a", "b"}, {}, StackStateMatch::UNACCEPTABLE, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        SymbolTable cur;
        SymbolTable cmp;
        fill(*cur.mainStack, r.currentMain);
        fill(*cmp.mainStack, r.compareMain);
        // Only the compared side gets fixed slots, so a non-empty list creates a fixed length
        // difference and gives EXCELLENT.
        fill(*cmp.fixedStack, r.compareFixed);
        // This capture spans both compareStackState and ==, so the last line logged comes from ==.
        testsupport::LogCapture capture(LogLevel::INFO);
        EXPECT_EQ(cur.compareStackState(cmp), r.rating);
        // == is called after compareStackState, and the line it logs is the last one captured.
        EXPECT_EQ(cur == cmp, r.equal);
        const auto lines = logLines(capture);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(),
                  std::string("INFO SymbolTable comparison result: ") + (r.equal ? "equal" : "not equal"));
    }
}
