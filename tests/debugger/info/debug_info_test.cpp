#include "debugger/info/debug_info.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "debugger/cli/record_builder.h"

// Its own namespace: other test files compiled in the same unit mean other types by some of these names.
namespace debug_info_test {

using qel_debug::DebugInfo;
using qel_debug::FunctionDebugInfo;
using qel_debug::ScopeDebugInfo;
using qel_debug::ScopeType;
using qel_debug::SourceLocation;
using qel_debug::VariableDebugInfo;
using PCs = std::vector<uint32_t>;

namespace {

SourceLocation at(uint32_t line, uint32_t column = 1, const std::string& file = "a.ct") {
    return SourceLocation{file, line, column, line, column};
}

std::shared_ptr<ScopeDebugInfo> scope(const std::string& name, ScopeType type, uint32_t start, uint32_t end,
                                      std::shared_ptr<ScopeDebugInfo> parent = nullptr) {
    auto s = std::make_shared<ScopeDebugInfo>();
    s->name = name;
    s->type = type;
    s->startPC = start;
    s->endPC = end;
    s->parent = std::move(parent);
    return s;
}

FunctionDebugInfo function(const std::string& name, uint32_t start, uint32_t end) {
    FunctionDebugInfo f;
    f.name = name;
    f.startPC = start;
    f.endPC = end;
    return f;
}

VariableDebugInfo variable(const std::string& name, const std::string& type = "int") {
    VariableDebugInfo v;
    v.name = name;
    v.type = type;
    return v;
}

std::vector<std::string> names(const std::vector<VariableDebugInfo>& variables) {
    std::vector<std::string> out;
    for (const auto& v : variables) out.push_back(v.name);
    return out;
}

}  // namespace

TEST(DebugInfoRecords, DefaultsOfNewRecords) {
    const VariableDebugInfo v;
    EXPECT_TRUE(v.isStackVar);
    EXPECT_EQ(v.stackOffset, -1);
    EXPECT_FALSE(v.isParameter);
    const FunctionDebugInfo f;
    EXPECT_EQ(f.startPC, 0u);
    EXPECT_EQ(f.endPC, 0u);
    EXPECT_FALSE(f.isPublic);
    EXPECT_EQ(f.scope, nullptr);
    const DebugInfo info;
    EXPECT_TRUE(info.version.empty());
    EXPECT_EQ(info.globalScope, nullptr);
    EXPECT_TRUE(info.scopes.empty());
}

TEST(DebugInfoMapping, LineListsFollowEveryMapping) {
    DebugInfo info;
    info.addSourceMapping(5, at(3, 2));
    info.addSourceMapping(5, at(0));  // no position: the mapping stays
    EXPECT_EQ(info.getSourceLocation(5).line, 3u);
    EXPECT_EQ(info.getPCsForLine(3), PCs({5}));

    info.addSourceMapping(5, at(4));  // moving to another line empties and removes line 3
    EXPECT_TRUE(info.getPCsForLine(3).empty());
    EXPECT_EQ(info.lineToPC.count(3), 0u);
    EXPECT_EQ(info.getPCsForLine(4), PCs({5}));

    for (uint32_t pc : {9u, 2u, 7u, 2u}) info.addSourceMapping(pc, at(3));
    EXPECT_EQ(info.getPCsForLine(3), PCs({2, 7, 9}));

    info.addSourceMapping(7, at(3, 8, "b.ct"));  // same line again: only the stored fields change
    EXPECT_EQ(info.getPCsForLine(3), PCs({2, 7, 9}));
    EXPECT_EQ(info.getSourceLocation(7).toString(), "b.ct:3:8");
}

TEST(DebugInfoMapping, InstructionsMapOnlyLinesOtherThanZero) {
    DebugInfo info;
    info.addInstruction(0, "76", "", at(0));
    info.addInstruction(1, "4c", "01ff", at(6, 3));
    ASSERT_EQ(info.instructions.size(), 2u);
    EXPECT_EQ(info.instructions.at(1).operand, "01ff");
    EXPECT_EQ(info.pcToSource.count(0), 0u);
    EXPECT_EQ(info.getPCsForLine(6), PCs({1}));

    // An unmapped pc gives the empty location even with mapped neighbours.
    info.addSourceMapping(3, at(7));
    const SourceLocation none = info.getSourceLocation(2);
    EXPECT_TRUE(none.file.empty());
    EXPECT_EQ(none.line + none.column + none.endLine + none.endColumn, 0u);
}

TEST(DebugInfoMapping, BuildLineToPcLeavesOutLineZero) {
    DebugInfo info;
    info.pcToSource[4] = at(2);
    info.pcToSource[1] = at(2);
    info.pcToSource[3] = at(0);
    info.lineToPC[9] = {1};
    info.buildLineToPC();
    ASSERT_EQ(info.lineToPC.size(), 1u);
    EXPECT_EQ(info.getPCsForLine(2), PCs({1, 4}));
}

TEST(DebugInfoQueries, NearestValidLine) {
    struct Case {
        const char* what;
        std::vector<uint32_t> codeLines;  // line L holds the single pc L
        uint32_t line;
        uint32_t distance;
        PCs expected;
    };
    const Case cases[] = {
        {"exact line", {10}, 10, 0, {10}},
        {"distance 0 finds nothing else", {9, 11}, 10, 0, {}},
        {"later line wins a tie", {8, 12}, 10, 2, {12}},
        {"too far", {8, 12}, 10, 1, {}},
        {"earlier line when nearer", {9, 12}, 10, 2, {9}},
        {"line 0 never probed", {0}, 1, 5, {}},
        {"lines below reached", {1}, 4, 5, {1}},
        {"10000 is probed", {10000, 9996}, 9999, 3, {10000}},
        {"10001 is not", {10001, 9996}, 9999, 3, {9996}},
        {"10002 is not either", {10002}, 9999, 3, {}},
        {"huge distance ends", {}, 5, 0xFFFFFFFFu, {}},
    };
    for (const auto& c : cases) {
        DebugInfo info;
        for (uint32_t line : c.codeLines) info.lineToPC[line] = {line};
        EXPECT_EQ(info.findNearestValidLine(c.line, c.distance), c.expected) << c.what;
    }
}

TEST(DebugInfoQueries, FunctionAtPcGoesByNameOrder) {
    struct Case {
        const char* outer;
        uint32_t pc;
        const char* expected;  // null: none
    };
    const Case cases[] = {
        {"main", 7, "_inner"},  // "_" sorts before lower case
        {"Add", 7, "Add"},      // upper case sorts before "_"
        {"main", 3, "main"},
        {"main", 10, "main"},
        {"main", 20, nullptr},
    };
    for (const auto& c : cases) {
        DebugInfo info;
        info.addFunction(function(c.outer, 0, 20));
        info.addFunction(function("_inner", 5, 10));
        const FunctionDebugInfo* found = info.getFunctionAtPC(c.pc);
        if (!c.expected) {
            EXPECT_EQ(found, nullptr) << c.outer << " " << c.pc;
        } else {
            ASSERT_NE(found, nullptr) << c.outer << " " << c.pc;
            EXPECT_EQ(found->name, c.expected) << c.outer << " " << c.pc;
        }
    }
}

// The index must give the scan's answer at every pc, whatever the ranges do.
TEST(DebugInfoQueries, FunctionIndexAgreesWithTheScan) {
    constexpr uint32_t kTop = std::numeric_limits<uint32_t>::max();
    struct Range {
        const char* name;
        uint32_t start;
        uint32_t end;
    };
    const std::vector<std::vector<Range>> records = {
        {},
        {{"main", 0, 20}, {"_inner", 5, 10}, {"Add", 7, 9}},               // nested, inner ones first by name
        {{"b", 0, 10}, {"a", 5, 15}, {"c", 12, 30}, {"d", 14, 16}},          // partial overlaps
        {{"x", 3, 8}, {"y", 3, 8}, {"w", 3, 5}, {"z", 6, 8}},                // equal ranges and shared ends
        {{"e", 4, 4}, {"r", 9, 2}, {"n", 0, 6}, {"m", 2, 3}},                // empty and reversed ranges
        {{"p", 0, 3}, {"q", 3, 5}, {"s", 8, 9}},                             // adjacent, then a gap
        {{"top", 10, kTop}, {"_low", kTop - 2, kTop}, {"a", kTop - 1, kTop}},  // up to the last pc
    };
    for (size_t r = 0; r < records.size(); ++r) {
        DebugInfo info;
        std::vector<uint32_t> pcs = {kTop - 3, kTop - 2, kTop - 1, kTop};
        for (const Range& range : records[r]) {
            info.addFunction(function(range.name, range.start, range.end));
            for (uint32_t pc = 0; pc <= std::min<uint64_t>(range.end, 40) + 1; ++pc) pcs.push_back(pc);
        }
        const qel_debug::FunctionIndex index(info);
        for (const uint32_t pc : pcs) {
            EXPECT_EQ(index.at(pc), info.getFunctionAtPC(pc)) << "record " << r << " pc " << pc;
        }
    }
    EXPECT_EQ(qel_debug::FunctionIndex().at(0), nullptr);
}

// A private function inlined at several calls keeps one record but one function scope per copy.
TEST(DebugInfoQueries, FunctionCopiesComeFromTheFunctionScopes) {
    DebugInfo info;
    info.addFunction(function("Main", 0, 20));
    info.addFunction(function("_h", 12, 15));   // the record of the last copy
    info.addFunction(function("lone", 30, 32));  // no scope: stands for itself
    info.addFunction(function("empty", 40, 40));
    const auto main = scope("Main", ScopeType::Function, 0, 20);
    info.addScope(main);
    info.addScope(scope("_h", ScopeType::Function, 2, 5, main));
    info.addScope(scope("block", ScopeType::Block, 2, 5));
    info.addScope(scope("_h", ScopeType::Function, 12, 15, main));
    info.addScope(scope("_h", ScopeType::Function, 0, 3, main));  // a copy at the very start of Main
    info.addScope(scope("ghost", ScopeType::Function, 6, 8, main));  // no such function: no copy
    info.addScope(scope("_h", ScopeType::Function, 9, 9, main));    // holds no pc

    struct Row {
        std::string name;
        uint32_t start;
        uint32_t end;
        bool withScope;
    };
    std::vector<Row> rows;
    for (const auto& copy : info.getFunctionCopies()) {
        rows.push_back({copy.function->name, copy.startPC, copy.endPC, copy.scope != nullptr});
    }
    const std::vector<Row> expected = {
        {"Main", 0, 20, true}, {"_h", 0, 3, true}, {"_h", 2, 5, true}, {"_h", 12, 15, true}, {"lone", 30, 32, false},
    };
    ASSERT_EQ(rows.size(), expected.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].name, expected[i].name) << i;
        EXPECT_EQ(rows[i].start, expected[i].start) << i;
        EXPECT_EQ(rows[i].end, expected[i].end) << i;
        EXPECT_EQ(rows[i].withScope, expected[i].withScope) << i;
    }
    EXPECT_EQ(info.getFunctionCopies()[2].scope, info.scopes[1]);

    // The copy that holds a pc: the innermost, the helper at each of its copies; none past them all.
    const std::pair<uint32_t, std::string> at[] = {
        {0, "_h@0"}, {2, "_h@2"}, {5, "Main@0"}, {6, "Main@0"}, {9, "Main@0"}, {13, "_h@12"},
        {19, "Main@0"}, {20, "-"}, {31, "lone@30"}, {40, "-"},
    };
    for (const auto& [pc, expected] : at) {
        const qel_debug::FunctionCopy copy = info.getFunctionCopyAtPC(pc);
        EXPECT_EQ(copy.function ? copy.function->name + "@" + std::to_string(copy.startPC) : "-", expected) << pc;
    }
}

// Lines of imported files share their numbers with lines of the source file; the source's own
// queries leave them out.
TEST(DebugInfoQueries, SourceFileLinesLeaveImportedFilesOut) {
    DebugInfo info;
    info.sourceFile = "main.ct";
    info.addSourceMapping(0, at(4, 1, "main.ct"));
    info.addSourceMapping(1, at(4, 9, "/elsewhere/lib/checks.ct"));
    info.addSourceMapping(2, at(4, 3, "./main.ct"));  // the same file named another way
    info.addSourceMapping(3, at(8, 1, "/elsewhere/lib/checks.ct"));
    info.addSourceMapping(4, at(6, 1, ""));  // no file: the source's
    EXPECT_TRUE(info.isSourceFile("main.ct"));
    EXPECT_TRUE(info.isSourceFile("./main.ct"));
    EXPECT_TRUE(info.isSourceFile(""));
    EXPECT_FALSE(info.isSourceFile("/elsewhere/lib/checks.ct"));
    EXPECT_FALSE(info.isSourceFile("lib/main.ct"));

    EXPECT_EQ(info.getPCsForLine(4), (PCs{0, 1, 2}));
    EXPECT_EQ(info.getSourcePCsForLine(4), (PCs{0, 2}));
    EXPECT_EQ(info.getSourcePCsForLine(8), PCs{});
    EXPECT_EQ(info.getSourcePCsForLine(6), PCs{4});
    // Line 8 has code of the imported file only, so the nearest line of the source is 6.
    EXPECT_EQ(info.findNearestValidLine(8, 2), PCs{3});
    EXPECT_EQ(info.findNearestValidSourceLine(8, 2), PCs{4});
    EXPECT_EQ(info.findNearestValidSourceLine(9, 1), PCs{});

    DebugInfo unnamed;
    EXPECT_TRUE(unnamed.isSourceFile(""));
    EXPECT_FALSE(unnamed.isSourceFile("main.ct"));
}

// The source of the nested case, by its blocks (line: what it is):
//   2 def g        3 x = 0 (no code)   4 if a (code)
//   5   if b (code)   6 x = 1 (code)   7 else:   8 k = 3   9 x = k (code)
//  10   NumEqualVerify (code)          11 else:  12 x = 2 (code)   13 Return (code)
//  15 def h        16 if (code)  17 Verify (code)  18 else:  19 # note  20 k = 2  21 Return (code)
TEST(DebugInfoQueries, NearestLineKeepsToTheBlockOfTheLine) {
    DebugInfo info;
    info.sourceFile = "main.ct";
    for (const uint32_t line : {4u, 5u, 6u, 9u, 10u, 12u, 13u, 16u, 17u, 21u}) {
        info.addSourceMapping(line, at(line, 1, "main.ct"));
    }
    // An imported helper's code on line 8 and its block: neither counts for the source's lines.
    info.addSourceMapping(30, at(8, 1, "/lib/checks.ct"));
    info.addBlockLines({"/lib/checks.ct", 7, 9});
    const qel_debug::BlockLines blocks[] = {
        {"main.ct", 2, 13}, {"main.ct", 5, 10},  {"main.ct", 6, 6},   {"main.ct", 7, 9},
        {"main.ct", 11, 12}, {"main.ct", 15, 21}, {"main.ct", 17, 17}, {"main.ct", 18, 20},
    };
    for (const auto& block : blocks) info.addBlockLines(block);

    struct Case {
        const char* what;
        uint32_t line;
        PCs expected;
    };
    const Case cases[] = {
        {"a line with code stays", 6, {6}},
        {"the inner else's line without code: its own next line", 8, {9}},
        {"the inner else line: into its branch", 7, {9}},
        {"the outer else line: into its branch, not the earlier line of the then-branch", 11, {12}},
        {"a function's line without code: the if after it", 3, {4}},
        {"a branch without code within reach is refused, though the Return is one line on", 20, {}},
        {"so is its comment line", 19, {}},
        {"and its else line", 18, {}},
        {"between the functions: no block, no code", 14, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(info.findNearestSourceLineInBlock(c.line, 2), c.expected) << c.what;
    }
    // The same lines without blocks: the nearest line of any block.
    DebugInfo flat;
    flat.sourceFile = "main.ct";
    for (const uint32_t line : {9u, 10u, 21u}) flat.addSourceMapping(line, at(line, 1, "main.ct"));
    EXPECT_EQ(flat.findNearestSourceLineInBlock(8, 2), PCs{9});
    EXPECT_EQ(flat.findNearestSourceLineInBlock(20, 2), PCs{21});
    // Blocks without lines are not kept.
    flat.addBlockLines({"main.ct", 0, 4});
    flat.addBlockLines({"main.ct", 5, 4});
    EXPECT_TRUE(flat.blockLines.empty());
}

TEST(DebugInfoQueries, InnermostScope) {
    DebugInfo info;
    const auto root = scope("global", ScopeType::Global, 0, 0);
    const auto fn = scope("main", ScopeType::Function, 0, 20, root);
    const auto block = scope("block", ScopeType::Block, 5, 10, fn);
    const auto twin = scope("block", ScopeType::Block, 5, 10, fn);
    const auto open = scope("block", ScopeType::Block, 12, 0, fn);  // still open: holds nothing
    for (const auto& s : {root, fn, block, twin, open}) info.addScope(s);

    EXPECT_EQ(info.globalScope, root);
    EXPECT_EQ(info.getScopeAtPC(9), block);  // registered before its twin
    EXPECT_EQ(info.getScopeAtPC(10), fn);
    EXPECT_EQ(info.getScopeAtPC(0), fn);
    EXPECT_EQ(info.getScopeAtPC(13), fn);
    EXPECT_EQ(info.getScopeAtPC(20), nullptr);
}

// A function's scope and its body's block open and close at the same pcs; the body, nested in the
// function's scope, is the innermost, so its own variables come first and the parameters after them.
// Twins that are not nested in each other still go to the earlier one.
TEST(DebugInfoQueries, EqualRangesGoToTheNestedScope) {
    DebugInfo info;
    const auto root = scope("global", ScopeType::Global, 0, 0);
    const auto fn = scope("main", ScopeType::Function, 0, 8, root);
    const auto body = scope("block", ScopeType::Block, 0, 8, fn);
    const auto inner = scope("block", ScopeType::Block, 2, 5, body);
    const auto innerTwin = scope("block", ScopeType::Block, 2, 5, body);
    fn->addVariable(variable("a"));
    body->addVariable(variable("total"));
    for (const auto& s : {root, fn, body, inner, innerTwin}) info.addScope(s);

    EXPECT_EQ(info.getScopeAtPC(0), body);
    EXPECT_EQ(info.getScopeAtPC(7), body);
    EXPECT_EQ(info.getScopeAtPC(3), inner);
    EXPECT_EQ(names(info.getVariablesInScope(6)), (std::vector<std::string>{"total", "a"}));

    // The order of registration does not decide between a scope and one nested in it.
    DebugInfo reversed;
    for (const auto& s : {root, body, fn}) reversed.addScope(s);
    EXPECT_EQ(reversed.getScopeAtPC(4), body);

    // Read back from the file, the links are rebuilt and the body still wins.
    const auto back = DebugInfo::fromJson(info.toJson());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getScopeAtPC(0), back->scopes[2]);
}

TEST(DebugInfoQueries, VariablesInScopeInnermostFirst) {
    DebugInfo info;
    const auto root = scope("global", ScopeType::Global, 0, 0);
    const auto fn = scope("main", ScopeType::Function, 0, 20, root);
    const auto block = scope("block", ScopeType::Block, 5, 10, fn);
    root->addVariable(variable("g"));
    fn->addVariable(variable("p"));
    fn->addVariable(variable("x"));
    block->addVariable(variable("x"));
    block->addVariable(variable("y"));
    for (const auto& s : {root, fn, block}) info.addScope(s);

    EXPECT_EQ(names(info.getVariablesInScope(7)), (std::vector<std::string>{"x", "y", "p", "x", "g"}));
    EXPECT_EQ(names(info.getVariablesInScope(12)), (std::vector<std::string>{"p", "x", "g"}));
    EXPECT_TRUE(info.getVariablesInScope(25).empty());

    ASSERT_NE(block->findVariable("p"), nullptr);
    EXPECT_EQ(block->findVariable("x"), &block->variables[0]);
    EXPECT_EQ(block->findVariable("g"), &root->variables[0]);
    EXPECT_EQ(fn->findVariable("y"), nullptr);
}

TEST(DebugInfoQueries, LaterVariableRegistrationWins) {
    DebugInfo info;
    info.addVariable(variable("x", "int"));
    info.addVariable(variable("x", "hex20"));
    ASSERT_NE(info.getVariableInfo("x"), nullptr);
    EXPECT_EQ(info.getVariableInfo("x")->type, "hex20");
    EXPECT_EQ(info.getVariableInfo("y"), nullptr);
}

TEST(DebugInfoQueries, LaterFunctionRegistrationReplacesEveryField) {
    DebugInfo info;
    FunctionDebugInfo first = function("_f", 2, 5);
    first.localVars.push_back(variable("a"));
    first.scope = scope("_f", ScopeType::Function, 2, 5);
    first.isPublic = true;
    info.addFunction(first);
    info.addFunction(function("_f", 8, 9));
    const FunctionDebugInfo& stored = info.functions.at("_f");
    EXPECT_EQ(stored.startPC, 8u);
    EXPECT_TRUE(stored.localVars.empty());
    EXPECT_EQ(stored.scope, nullptr);
    EXPECT_FALSE(stored.isPublic);
}

// The place record that holds at a pc: the last at or before it; of several at the pc itself, the last
// one that begins a statement on the pc's line. A record's places: its base chain's removals and
// changes from the copy's entry on, then its own effects on the top of the stack.
TEST(DebugInfoQueries, PlaceRecordsAtAPc) {
    using qel_debug::DeclarationRef;
    using qel_debug::VariablePlace;
    DebugInfo info;
    const DeclarationRef x{1, 0}, y{1, 1}, z{2, 0};
    const auto record = [](uint32_t pc, uint32_t line, int32_t base, uint32_t height,
                           std::vector<std::pair<DeclarationRef, VariablePlace>> changes, std::string after = "") {
        return inspecttest::placeRecord(pc, line, base, -1, height, std::move(changes), after);
    };
    info.placeRecords = {
        record(0, 3, -1, 2, {{x, VariablePlace::slot(0)}, {y, VariablePlace::holding("0x00")}}),  // #0
        record(4, 5, 0, 3, {{y, VariablePlace::slot(2)}, {y, VariablePlace::slot(1)}}),  // #1: the later wins
        record(4, 6, 1, 3, {{z, VariablePlace::slot(2)}}),                                  // #2
        record(4, 0, 2, 3, {{x, VariablePlace::gone()}}),                                   // #3
        record(9, 0, 3, 3, {}, "sd"),                                                       // #4
        record(12, 0, -1, 1, {{z, VariablePlace::holding("<self.owner>")}}),               // #5
        record(14, 0, 5, 3, {{x, VariablePlace::slot(0)}, {y, VariablePlace::slot(1)}}),     // #6
        record(15, 0, 6, 2, {}),                                                            // #7
        record(16, 0, 7, 1, {{z, VariablePlace::slot(0)}}),                                 // #8
    };
    // #7: the slot below y went, so y lies one lower; #8: so did y's own, and z lies at the bottom.
    info.placeRecords[7].removed = {0};
    info.placeRecords[8].removed = {0};
    struct Case {
        uint32_t pc, line;
        int32_t record;
    };
    const Case cases[] = {
        {0, 3, 0}, {0, 0, 0}, {3, 3, 0}, {4, 5, 1}, {4, 6, 2}, {4, 7, 3}, {4, 0, 3}, {5, 5, 3}, {9, 0, 4},
        {11, 6, 4}, {12, 0, 5}, {13, 0, 5}, {99, 0, 8},
    };
    for (const Case& c : cases) EXPECT_EQ(info.getPlaceRecordAt(c.pc, c.line), c.record) << c.pc << " " << c.line;
    DebugInfo empty;
    EXPECT_EQ(empty.getPlaceRecordAt(7), -1);

    const auto text = [&](int32_t at) {
        uint32_t height = 0;
        std::string out;
        for (const auto& [declaration, place] : info.resolvePlaces(at, &height)) {
            out += std::to_string(declaration.scope) + "." + std::to_string(declaration.variable) + "=";
            out += place.kind == VariablePlace::Kind::Slot       ? std::to_string(place.position)
                   : place.kind == VariablePlace::Kind::Constant ? place.constant
                                                                 : "_";
            out += " ";
        }
        return out + "/" + std::to_string(height);
    };
    EXPECT_EQ(text(0), "1.0=0 1.1=0x00 /2");
    EXPECT_EQ(text(1), "1.0=0 1.1=1 /3");
    EXPECT_EQ(text(3), "1.0=_ 1.1=1 2.0=2 /3");
    // Swapped, then the top dropped: y and z change places, and y (now on top) goes.
    EXPECT_EQ(text(4), "1.0=_ 1.1=_ 2.0=1 /2");
    EXPECT_EQ(text(5), "2.0=<self.owner> /1");
    EXPECT_EQ(text(7), "1.0=_ 1.1=0 2.0=<self.owner> /2");
    EXPECT_EQ(text(8), "1.0=_ 1.1=_ 2.0=0 /1");
    EXPECT_EQ(text(-1), "/0");
    EXPECT_EQ(text(9), "/0");
    EXPECT_EQ(info.getEntryRecord(4), 0);
    EXPECT_EQ(info.getEntryRecord(8), 5);
    EXPECT_EQ(info.getEntryRecord(9), -1);
}

TEST(DebugInfoQueries, Validate) {
    struct Case {
        const char* what;
        std::string sourceFile;
        FunctionDebugInfo fn;
        uint32_t mappedLine;
        bool expected;
    };
    const Case cases[] = {
        {"complete", "a.ct", function("main", 0, 3), 1, true},
        {"no source file", "", function("main", 0, 3), 1, false},
        {"empty function", "a.ct", function("main", 3, 3), 1, false},
        {"mapping to line 0", "a.ct", function("main", 0, 3), 0, false},
    };
    for (const auto& c : cases) {
        DebugInfo info;
        info.sourceFile = c.sourceFile;
        info.addFunction(c.fn);
        info.pcToSource[0] = at(c.mappedLine);  // directly, as a read file may hold it
        EXPECT_EQ(info.validate(), c.expected) << c.what;
    }
}

TEST(DebugInfoTexts, ScopeTypesAndLocations) {
    const std::pair<ScopeType, const char*> types[] = {
        {ScopeType::Global, "global"}, {ScopeType::Contract, "contract"}, {ScopeType::Function, "function"},
        {ScopeType::Block, "block"},   {ScopeType::Loop, "loop"},         {ScopeType::Conditional, "conditional"},
    };
    for (const auto& [type, text] : types) {
        EXPECT_EQ(qel_debug::scopeTypeToString(type), text);
        EXPECT_EQ(qel_debug::stringToScopeType(text), type);
    }
    EXPECT_EQ(qel_debug::scopeTypeToString(static_cast<ScopeType>(6)), "unknown");
    for (const char* other : {"Global", "FUNCTION", "", "unknown", "scope"}) {
        EXPECT_EQ(qel_debug::stringToScopeType(other), ScopeType::Block) << other;
    }

    EXPECT_EQ((SourceLocation{"a.ct", 3, 5, 3, 5}).toString(), "a.ct:3:5");
    EXPECT_EQ((SourceLocation{"a.ct", 3, 5, 4, 1}).toString(), "a.ct:3:5-4:1");
    // No end recorded (a node without a position of origin): the start alone.
    EXPECT_EQ((SourceLocation{"a.ct", 3, 5, 0, 0}).toString(), "a.ct:3:5");
    EXPECT_EQ((SourceLocation{"a.ct", 3, 5, 0, 7}).toString(), "a.ct:3:5");
    EXPECT_EQ((SourceLocation{"a.ct", 3, 5, 3, 6}).toString(), "a.ct:3:5-3:6");
    EXPECT_EQ((SourceLocation{"", 4294967295u, 0, 4294967295u, 0}).toString(), ":4294967295:0");
}

}  // namespace debug_info_test
