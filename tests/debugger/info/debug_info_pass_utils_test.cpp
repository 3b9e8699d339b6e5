// Renumbering the debug record after the back-end passes change the instruction list, and saving
// it again.

#include "debugger/info/debug_info_pass_utils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "debugger/info/debug_info.h"
#include "diagnostics/error_manager.h"
#include "support/log_capture.h"
#include "support/run_binary.h"

using qel_debug::DebugInfo;
using qel_debug::FunctionDebugInfo;
using qel_debug::ScopeDebugInfo;
using qel_debug::ScopeType;
using PCs = std::vector<uint32_t>;
using Texts = std::vector<std::string>;

namespace {

constexpr uint32_t X = 0xFFFFFFFFu;  // removed

struct Range {
    uint32_t start;
    uint32_t end;
    bool operator==(const Range& other) const { return start == other.start && end == other.end; }
};

std::ostream& operator<<(std::ostream& out, const Range& r) { return out << "[" << r.start << ", " << r.end << ")"; }

// A record over `texts` whose instruction at pc p comes from line lines[p] (0: no position), with
// the given function ranges (named f0, f1, ...) and scope ranges.
DebugInfo record(const Texts& texts, const std::vector<uint32_t>& lines, const std::vector<Range>& functions = {},
                 const std::vector<Range>& scopes = {}) {
    DebugInfo info;
    info.sourceFile = "a.ct";
    for (uint32_t pc = 0; pc < texts.size(); ++pc) {
        info.addInstruction(pc, texts[pc], "op" + std::to_string(pc), {"a.ct", lines[pc], pc + 1, lines[pc], pc + 1});
    }
    for (size_t i = 0; i < functions.size(); ++i) {
        FunctionDebugInfo f;
        f.name = "f" + std::to_string(i);
        f.startPC = functions[i].start;
        f.endPC = functions[i].end;
        info.addFunction(f);
    }
    for (const Range& r : scopes) {
        auto s = std::make_shared<ScopeDebugInfo>();
        s->type = info.scopes.empty() ? ScopeType::Global : ScopeType::Block;
        s->startPC = r.start;
        s->endPC = r.end;
        s->parent = info.scopes.empty() ? nullptr : info.scopes.front();
        info.addScope(s);
    }
    return info;
}

std::vector<Range> functionRanges(const DebugInfo& info) {
    std::vector<Range> out(info.functions.size());
    for (const auto& [name, f] : info.functions) out[std::stoul(name.substr(1))] = {f.startPC, f.endPC};
    return out;
}

std::vector<Range> scopeRanges(const DebugInfo& info) {
    std::vector<Range> out;
    for (const auto& s : info.scopes) out.push_back({s->startPC, s->endPC});
    return out;
}

// pc -> the column its position carries (the old pc + 1 by construction), or 0 when unmapped.
std::vector<uint32_t> positionOrigins(const DebugInfo& info, uint32_t count) {
    std::vector<uint32_t> out;
    for (uint32_t pc = 0; pc < count; ++pc) out.push_back(info.getSourceLocation(pc).column);
    return out;
}

// pc -> the old pc whose record now stands there (from its operand), or -1.
std::vector<int> recordOrigins(const DebugInfo& info, uint32_t count) {
    std::vector<int> out;
    for (uint32_t pc = 0; pc < count; ++pc) {
        const auto it = info.instructions.find(pc);
        out.push_back(it == info.instructions.end() ? -1 : std::stoi(it->second.operand.substr(2)));
    }
    return out;
}

}  // namespace

TEST(DebugInfoRemap, RenumberingTables) {
    struct Case {
        const char* what;
        Texts oldList;
        std::vector<uint32_t> lines;
        std::vector<Range> functions;
        std::vector<Range> scopes;
        std::vector<uint32_t> table;
        uint32_t newCount;
        // expectations, over the new list
        std::vector<uint32_t> positions;  // column of the old pc's position (old pc + 1), 0 = none
        std::vector<int> records;         // old pc of the record, -1 = none
        std::vector<Range> newFunctions;
        std::vector<Range> newScopes;
        std::map<uint32_t, PCs> newLines;
    };
    const Case cases[] = {
        {"identity keeps everything below n",
         {"51", "52", "53"}, {1, 1, 2},
         {{0, 3}, {1, 5}, {3, 0}}, {{0, 0}, {0, 3}, {2, 9}, {4, 4}},
         {0, 1, 2}, 3,
         {1, 2, 3}, {0, 1, 2},
         {{0, 3}, {1, 3}, {3, 3}}, {{0, 0}, {0, 3}, {2, 3}, {4, 4}},
         {{1, {0, 1}}, {2, {2}}}},
        {"pcs beyond the table are dropped",
         {"51", "52", "53", "54"}, {1, 2, 3, 4},
         {{1, 4}}, {},
         {0, 1}, 2,
         {1, 2}, {0, 1},
         {{1, 2}}, {},
         {{1, {0}}, {2, {1}}}},
        {"peephole removes the pair at 3 and 4",
         {"51", "52", "53", "76", "75", "54"}, {1, 1, 2, 3, 3, 4},
         {{0, 6}, {3, 5}}, {{0, 0}, {0, 6}, {3, 5}, {2, 5}},
         {0, 1, 2, X, X, 3}, 4,
         {1, 2, 3, 6}, {0, 1, 2, 5},
         {{0, 4}, {3, 3}}, {{0, 0}, {0, 4}, {3, 3}, {2, 3}},
         {{1, {0, 1}}, {2, {2}}, {4, {3}}}},
        {"replaced pair keeps the first one's position and record",
         {"51", "91", "91", "52", "53"}, {1, 2, 3, 4, 5},
         {{1, 3}, {2, 3}}, {},
         {0, 1, X, 2, 3}, 4,
         {1, 2, 4, 5}, {0, 1, 3, 4},
         {{1, 2}, {2, 2}}, {},
         {{1, {0}}, {2, {1}}, {4, {2}}, {5, {3}}}},
        {"finalize inserts a padding push at 1",
         {"6a", "ff", "ff", "51"}, {7, 0, 0, 8},
         {{0, 4}}, {{0, 4}, {1, 3}},
         {0, X, X, 2}, 3,
         {1, 0, 4}, {0, -1, 3},
         {{0, 3}}, {{0, 3}, {1, 1}},
         {{7, {0}}, {8, {2}}}},
        {"two old pcs on one new pc: the smaller old pc wins",
         {"51", "52", "53"}, {1, 2, 3},
         {}, {},
         {1, 0, 0}, 2,
         {2, 1}, {1, 0},
         {}, {},
         {{1, {1}}, {2, {0}}}},
        {"entries at or past the new count drop the pc",
         {"51", "52", "53"}, {1, 2, 3},
         {{0, 3}, {1, 2}}, {},
         {0, 5, 1}, 2,
         {1, 3}, {0, 2},
         {{0, 2}, {1, 1}}, {},
         {{1, {0}}, {3, {1}}}},
        {"a range spans its smallest to its largest surviving new pc, whatever their order",
         {"51", "52", "53"}, {1, 1, 1},
         {{0, 3}}, {},
         {2, 0, 1}, 2,
         {2, 3}, {1, 2},
         {{0, 2}}, {},
         {{1, {0, 1}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DebugInfo info = record(c.oldList, c.lines, c.functions, c.scopes);
        info.remapPCs(c.table, c.newCount);
        EXPECT_EQ(positionOrigins(info, c.newCount), c.positions);
        EXPECT_EQ(recordOrigins(info, c.newCount), c.records);
        EXPECT_LE(info.instructions.size(), c.newCount);
        EXPECT_TRUE(info.pcToSource.empty() || info.pcToSource.rbegin()->first < c.newCount);
        for (const auto& [pc, instruction] : info.instructions) EXPECT_EQ(instruction.pc, pc);
        EXPECT_EQ(functionRanges(info), c.newFunctions);
        EXPECT_EQ(scopeRanges(info), c.newScopes);
        EXPECT_EQ(info.lineToPC, c.newLines);
    }
}

TEST(DebugInfoRemap, FunctionWithEveryInstructionRemovedIsNoLongerFound) {
    DebugInfo info = record({"51", "76", "75", "52"}, {1, 2, 2, 3}, {{0, 4}, {1, 3}});
    info.functions["_gone"] = info.functions.at("f1");
    info.functions.erase("f1");
    info.functions["_gone"].name = "_gone";
    ASSERT_EQ(info.getFunctionAtPC(1)->name, "_gone");
    info.remapPCs({0, X, X, 1}, 2);
    EXPECT_EQ(info.functions.at("_gone").startPC, 1u);
    EXPECT_EQ(info.functions.at("_gone").endPC, 1u);
    EXPECT_EQ(info.getFunctionAtPC(1)->name, "f0");
    EXPECT_FALSE(info.validate());  // an empty function range
    EXPECT_TRUE(info.getPCsForLine(2).empty());
}

TEST(DebugInfoRemap, ScopeHierarchyAndVariablesUntouched) {
    DebugInfo info = record({"51", "52", "53"}, {1, 2, 3}, {}, {{0, 0}, {0, 3}});
    info.scopes[1]->variables.push_back({"x", "int", "block", 2, 1, true, 0, false});
    info.addScope(nullptr);  // an empty entry is skipped
    info.remapPCs({X, 0, 1}, 2);
    EXPECT_EQ(info.scopes[1]->parent, info.scopes[0]);
    ASSERT_EQ(info.scopes[1]->variables.size(), 1u);
    EXPECT_EQ(info.scopes[1]->variables[0].stackOffset, 0);
    EXPECT_EQ(info.scopes[1]->startPC, 0u);
    EXPECT_EQ(info.scopes[1]->endPC, 2u);
}

// A place record stands before an instruction: when that one goes, the record moves to the next one
// that stays. Before the second of a pair the peephole pass took out or merged (a duplicate and its drop,
// two swaps, two drops made one), the first had already run, so the record takes the second's effect
// along; before the first of a pair nothing of it had run. Past the end it stays past the end, and the
// records stay in pc order. With every instruction kept, nothing moves.
TEST(DebugInfoRemap, PlaceRecordsFollowTheirInstructions) {
    using qel_debug::DeclarationRef;
    using qel_debug::PlaceRecord;
    using qel_debug::VariablePlace;
    //                      0     1     2     3     4     5     6     7     8
    DebugInfo info = record({"51", "76", "75", "7c", "7c", "75", "75", "87", "ac"}, {1, 2, 2, 3, 3, 4, 5, 6, 6});
    const DeclarationRef x{1, 0}, y{1, 1};
    for (const uint32_t pc : {0u, 1u, 2u, 4u, 6u, 7u, 9u}) {
        PlaceRecord r;
        r.pc = pc;
        r.height = 2;
        r.base = static_cast<int32_t>(info.placeRecords.size()) - 1;
        if (r.base < 0) r.changes = {{x, VariablePlace::slot(0)}, {y, VariablePlace::slot(1)}};
        info.placeRecords.push_back(r);
    }
    info.remapPCs({0, X, X, X, X, 1, X, 2, 3}, 4);
    PCs pcs;
    std::vector<std::string> effects;
    for (const PlaceRecord& r : info.placeRecords) {
        pcs.push_back(r.pc);
        effects.push_back(r.after);
    }
    EXPECT_EQ(pcs, (PCs{0, 1, 1, 1, 2, 2, 4}));
    EXPECT_EQ(effects, (std::vector<std::string>{"", "", "d", "s", "d", "", ""}));
    // Between the duplicate and its drop: the drop takes y's slot off the top.
    uint32_t height = 0;
    auto places = info.resolvePlaces(2, &height);
    EXPECT_EQ(height, 1u);
    EXPECT_EQ(places.at(x), VariablePlace::slot(0));
    EXPECT_EQ(places.at(y), VariablePlace::gone());
    // Between the two swaps: the second one puts them back.
    places = info.resolvePlaces(3, &height);
    EXPECT_EQ(height, 2u);
    EXPECT_EQ(places.at(x), VariablePlace::slot(1));
    EXPECT_EQ(places.at(y), VariablePlace::slot(0));

    const std::vector<PlaceRecord> before = info.placeRecords;
    info.remapPCs({0, 1, 2, 3}, 4);
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(info.placeRecords[i].pc, before[i].pc) << i;
        EXPECT_EQ(info.placeRecords[i].after, before[i].after) << i;
    }
}

// A code generation that removes one instruction (the finalize pass's old padding) or inserts one moves
// the records like any other, without effects of unknown instructions.
TEST(DebugInfoRemap, PlaceRecordsAroundAnInsertedPadding) {
    DebugInfo info = record({"6a", "ff", "ff", "51"}, {1, 0, 0, 2});
    for (const uint32_t pc : {0u, 1u, 2u, 3u}) {
        qel_debug::PlaceRecord r;
        r.pc = pc;
        info.placeRecords.push_back(r);
    }
    info.remapPCs({0, X, X, 2}, 3);
    PCs pcs;
    for (const auto& r : info.placeRecords) {
        pcs.push_back(r.pc);
        EXPECT_TRUE(r.after.empty());
    }
    EXPECT_EQ(pcs, (PCs{0, 2, 2, 2}));
}

TEST(DebugInfoRemap, SyncTakesOverTheFinalTexts) {
    DebugInfo info = record({"51", "4c", "76", "75"}, {1, 1, 2, 2});
    qel_debug::InstructionDebugInfo extra;
    extra.pc = 7;
    extra.opcode = "ab";
    extra.operand = "cd";
    info.instructions[7] = extra;
    const Texts finalList = {"51", "4c02abcd", "<self.x20>"};
    info.syncInstructionOpcodes(finalList);
    ASSERT_EQ(info.instructions.size(), 3u);
    for (const auto& [pc, instruction] : info.instructions) {
        EXPECT_EQ(instruction.pc, pc);
        EXPECT_EQ(instruction.opcode, finalList[pc]);
        EXPECT_TRUE(instruction.operand.empty());
    }
    // Only records are dropped; positions stay for remapPCs to handle.
    EXPECT_EQ(info.getSourceLocation(3).line, 2u);

    DebugInfo empty = record({"51"}, {1});
    empty.syncInstructionOpcodes({});
    EXPECT_TRUE(empty.instructions.empty());
}

// The calls each back-end pass makes, chained: two peephole rounds (the second unchanged, identity
// table) and a finalize padding insertion. At the end every record names the final text at its pc
// and every position belongs to the instruction that came from it.
TEST(DebugInfoRemap, ChainOfBackEndChangesStaysInStep) {
    Texts list = {"51", "76", "75", "91", "91", "6a", "<self.x>", "52"};
    DebugInfo info = record(list, {1, 2, 2, 3, 3, 4, 5, 6}, {{0, 8}, {1, 5}}, {{0, 0}, {0, 8}, {3, 5}});

    // Round 1: 76 75 removed, 91 91 replaced by 92.
    list = {"51", "92", "6a", "<self.x>", "52"};
    info.remapPCs({0, X, X, 1, X, 2, 3, 4}, 5);
    info.syncInstructionOpcodes(list);
    // Round 2: nothing changed.
    info.remapPCs({0, 1, 2, 3, 4}, 5);
    info.syncInstructionOpcodes(list);
    // Finalize: padding inserted after the OP_RETURN, the placeholder named with its length.
    list = {"51", "92", "6a", "3cffff", "<self.x20>", "52"};
    info.remapPCs({0, 1, 2, 4, 5}, 6);
    info.syncInstructionOpcodes(list);

    EXPECT_EQ(info.instructions.size(), 5u);
    for (const auto& [pc, instruction] : info.instructions) {
        EXPECT_EQ(instruction.opcode, list.at(pc)) << pc;
        EXPECT_TRUE(instruction.operand.empty()) << pc;
    }
    EXPECT_EQ(info.instructions.count(3), 0u);
    EXPECT_EQ(positionOrigins(info, 6), (std::vector<uint32_t>{1, 4, 6, 0, 7, 8}));
    EXPECT_EQ(functionRanges(info), (std::vector<Range>{{0, 6}, {1, 2}}));
    EXPECT_EQ(scopeRanges(info), (std::vector<Range>{{0, 0}, {0, 6}, {1, 2}}));
    EXPECT_EQ(info.getPCsForLine(2), PCs{});
    EXPECT_EQ(info.getPCsForLine(3), PCs({1}));

    // The renumbered record survives the file unchanged.
    const auto back = DebugInfo::fromJson(info.toJson());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->toJson(), info.toJson());
}

TEST(DebugInfoSave, SavesOnlyWhenAPathIsSet) {
    testsupport::TempDir dir;
    const auto info = std::make_shared<DebugInfo>(record({"51", "52"}, {1, 2}, {{0, 2}}));
    const std::string path = dir.file("x.debug");

    struct Case {
        const char* what;
        void (*seed)(PassContext&, const std::string&);
        bool withRecord;
        bool written;
    };
    const Case cases[] = {
        {"no debug_output_file", [](PassContext&, const std::string&) {}, true, false},
        {"empty debug_output_file",
         [](PassContext& c, const std::string&) { c.set("debug_output_file", std::make_shared<std::string>()); }, true,
         false},
        {"debug_output_file held as an empty pointer",
         [](PassContext& c, const std::string&) { c.set("debug_output_file", std::shared_ptr<std::string>()); }, true,
         false},
        {"a path of another type",
         [](PassContext& c, const std::string& p) { c.set("debug_output_file", std::make_shared<Texts>(Texts{p})); },
         true, false},
        {"no record",
         [](PassContext& c, const std::string& p) { c.set("debug_output_file", std::make_shared<std::string>(p)); },
         false, false},
        {"record and path",
         [](PassContext& c, const std::string& p) { c.set("debug_output_file", std::make_shared<std::string>(p)); },
         true, true},
    };
    ErrorManager::getInstance().clear();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(path);
        testsupport::LogCapture log;
        PassContext context;
        c.seed(context, path);
        qel_debug::saveDebugInfoIfRequested(context, c.withRecord ? info : nullptr);
        EXPECT_EQ(dir.exists("x.debug"), c.written);
        // The run remembers the file it wrote, and only that.
        EXPECT_EQ(qel_debug::debugOutputWritten(context), c.written ? path : "");
        if (c.written) {
            EXPECT_EQ(dir.read("x.debug"), info->toJson());
        }
        EXPECT_TRUE(log.messages().empty());
    }
}

// A compilation that has reported an error writes no debug file, as it writes no result file; an
// earlier file of that name stays as it was.
TEST(DebugInfoSave, NothingIsWrittenOnceAnErrorWasReported) {
    testsupport::TempDir dir;
    const auto info = std::make_shared<DebugInfo>(record({"51"}, {1}));
    const std::string path = dir.write("x.debug", "an earlier run's record");
    ErrorManager& errors = ErrorManager::getInstance();
    errors.clear();
    errors.setUseColors(false);
    errors.setShowContext(false);
    testing::internal::CaptureStderr();
    errors.lexicalError("unexpected character", SourceLocation("", 0, 0, 1), "");
    testing::internal::GetCapturedStderr();

    PassContext context;
    context.set("debug_output_file", std::make_shared<std::string>(path));
    testsupport::LogCapture log;
    EXPECT_FALSE(qel_debug::debugOutputAllowed());
    qel_debug::saveDebugInfoIfRequested(context, info);
    EXPECT_EQ(dir.read("x.debug"), "an earlier run's record");
    EXPECT_EQ(qel_debug::debugOutputWritten(context), "");
    EXPECT_EQ(log.messages(), (Texts{"Debug information not saved: the compilation has reported errors",
                                     "Debug information not saved: the compilation has reported errors"}));

    errors.clear();
    EXPECT_TRUE(qel_debug::debugOutputAllowed());
    qel_debug::saveDebugInfoIfRequested(context, info);
    EXPECT_EQ(dir.read("x.debug"), info->toJson());
    EXPECT_EQ(qel_debug::debugOutputWritten(context), path);
}

TEST(DebugInfoSave, FailedSaveIsAWarningOnly) {
    testsupport::TempDir dir;
    const auto info = std::make_shared<DebugInfo>(record({"51"}, {1}));
    const std::string path = dir.file("missing/x.debug");
    PassContext context;
    context.set("debug_output_file", std::make_shared<std::string>(path));
    const int errorsBefore = ErrorManager::getInstance().getErrorCount();
    const int warningsBefore = ErrorManager::getInstance().getWarningCount();

    testsupport::LogCapture log;
    EXPECT_NO_THROW(qel_debug::saveDebugInfoIfRequested(context, info));
    const auto entries = log.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, "WARNING");
    EXPECT_EQ(entries[0].source, "debug_info_pass_utils.cpp:30");
    EXPECT_EQ(entries[0].message, "调试信息保存失败: " + path);
    EXPECT_FALSE(dir.exists("missing"));
    EXPECT_EQ(ErrorManager::getInstance().getErrorCount(), errorsBefore);
    EXPECT_EQ(ErrorManager::getInstance().getWarningCount(), warningsBefore);
}
