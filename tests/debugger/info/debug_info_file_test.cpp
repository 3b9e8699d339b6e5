/*
 * Checks that a debug record keeps its contents when written to JSON text and read back, and pins
 * down the exact text the writer produces. The helpers compare two records member by member, and
 * they match scopes by their position in the scope list rather than by pointer, so a record that
 * was read back can be set against the one that was written. populated() builds one record that
 * fills most members. Most tests write it with toJson or save, read it with fromJson or load, and
 * compare the two with expectSameRecord. Other tests cover the defaults applied on reading,
 * documents that must be refused, very long parent chains, and failed saves.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "debugger/cli/record_builder.h"
#include "debugger/info/debug_info.h"
#include "support/run_binary.h"

// Its own namespace: other test files compiled in the same unit mean other types by some of these names.
namespace debug_info_file_test {

using qel_debug::DebugInfo;
using qel_debug::FunctionDebugInfo;
using qel_debug::InstructionDebugInfo;
using qel_debug::ScopeDebugInfo;
using qel_debug::ScopeType;
using qel_debug::SourceLocation;
using qel_debug::VariableDebugInfo;
using testsupport::TempDir;
using PCs = std::vector<uint32_t>;

namespace {

// ---- field-by-field comparison, so a round trip shows exactly what it lost ----

void expectSame(const SourceLocation& a, const SourceLocation& b, const std::string& where) {
    EXPECT_EQ(a.file, b.file) << where;
    EXPECT_EQ(a.line, b.line) << where;
    EXPECT_EQ(a.column, b.column) << where;
    EXPECT_EQ(a.endLine, b.endLine) << where;
    EXPECT_EQ(a.endColumn, b.endColumn) << where;
}

// Variables are matched by position, not by name, so the same variables listed in a different
// order fail here. The label uses a's name for each row, so a mismatch still says which variable
// of the first record was being compared.
void expectSame(const std::vector<VariableDebugInfo>& a, const std::vector<VariableDebugInfo>& b,
                const std::string& where) {
    // An ASSERT inside a void helper returns only from this helper. On a size mismatch the loop
    // below never indexes past the end of b, and the caller goes on with its other checks.
    ASSERT_EQ(a.size(), b.size()) << where;
    for (size_t i = 0; i < a.size(); ++i) {
        const std::string at = where + " variable " + a[i].name;
        EXPECT_EQ(a[i].name, b[i].name) << at;
        EXPECT_EQ(a[i].type, b[i].type) << at;
        EXPECT_EQ(a[i].scopeName, b[i].scopeName) << at;
        EXPECT_EQ(a[i].declLine, b[i].declLine) << at;
        EXPECT_EQ(a[i].declColumn, b[i].declColumn) << at;
        EXPECT_EQ(a[i].isStackVar, b[i].isStackVar) << at;
        EXPECT_EQ(a[i].stackOffset, b[i].stackOffset) << at;
        EXPECT_EQ(a[i].isParameter, b[i].isParameter) << at;
    }
}

// A record that was read back owns fresh scope objects, so pointers from two records never compare
// equal. Comparing positions in each record's own scopes list stands in for that. A null or
// unlisted scope gives -1, so two missing links compare as equal. For example, the helper scope
// sits at position 3 in both populated() and its read-back copy.
int64_t indexIn(const DebugInfo& info, const std::shared_ptr<ScopeDebugInfo>& scope) {
    for (size_t i = 0; i < info.scopes.size(); ++i) {
        if (info.scopes[i] == scope) return static_cast<int64_t>(i);
    }
    return -1;
}

// Compares every member the file carries except version, which the tests check on their own. The
// map sizes are asserted first, so each loop over a's keys, together with the count or at() lookup
// in b, covers the whole of both maps.
void expectSameRecord(const DebugInfo& a, const DebugInfo& b) {
    EXPECT_EQ(a.sourceFile, b.sourceFile);
    EXPECT_EQ(a.contractName, b.contractName);
    ASSERT_EQ(a.pcToSource.size(), b.pcToSource.size());
    for (const auto& [pc, location] : a.pcToSource) {
        ASSERT_EQ(b.pcToSource.count(pc), 1u) << pc;
        expectSame(location, b.pcToSource.at(pc), "pc " + std::to_string(pc));
    }
    // lineToPC is compared as a whole map, so both the set of lines and the order of each line's
    // pc list must survive.
    EXPECT_EQ(a.lineToPC, b.lineToPC);
    ASSERT_EQ(a.instructions.size(), b.instructions.size());
    for (const auto& [pc, instruction] : a.instructions) {
        const InstructionDebugInfo& other = b.instructions.at(pc);
        EXPECT_EQ(instruction.pc, other.pc);
        EXPECT_EQ(instruction.opcode, other.opcode);
        EXPECT_EQ(instruction.operand, other.operand);
        // The affected variables are compared as a whole vector, so their order counts:
        // populated() lists "h" before "a" on purpose.
        EXPECT_EQ(instruction.affectedVars, other.affectedVars);
        expectSame(instruction.location, other.location, "instruction " + std::to_string(pc));
    }
    ASSERT_EQ(a.functions.size(), b.functions.size());
    for (const auto& [name, function] : a.functions) {
        const FunctionDebugInfo& other = b.functions.at(name);
        EXPECT_EQ(function.startPC, other.startPC) << name;
        EXPECT_EQ(function.endPC, other.endPC) << name;
        EXPECT_EQ(function.isPublic, other.isPublic) << name;
        EXPECT_EQ(function.parameterDepths, other.parameterDepths) << name;
        EXPECT_EQ(function.boundParameters, other.boundParameters) << name;
        expectSame(function.location, other.location, name);
        expectSame(function.parameters, other.parameters, name + " parameters");
        expectSame(function.localVars, other.localVars, name + " locals");
        // A function's scope link is not written out as a pointer. It is checked by position,
        // which catches a reader that relinks a function to the wrong scope.
        EXPECT_EQ(indexIn(a, function.scope), indexIn(b, other.scope)) << name;
    }
    ASSERT_EQ(a.variables.size(), b.variables.size());
    for (const auto& [name, variable] : a.variables) {
        // Each map entry is wrapped in a one-element vector so the vector overload can compare all
        // of its fields.
        expectSame({variable}, {b.variables.at(name)}, "by name");
    }
    ASSERT_EQ(a.scopes.size(), b.scopes.size());
    for (size_t i = 0; i < a.scopes.size(); ++i) {
        const ScopeDebugInfo& x = *a.scopes[i];
        const ScopeDebugInfo& y = *b.scopes[i];
        const std::string where = "scope " + std::to_string(i);
        EXPECT_EQ(x.name, y.name) << where;
        EXPECT_EQ(x.type, y.type) << where;
        EXPECT_EQ(x.startPC, y.startPC) << where;
        EXPECT_EQ(x.endPC, y.endPC) << where;
        expectSame(x.location, y.location, where);
        expectSame(x.callLocation, y.callLocation, where + " call");
        expectSame(x.variables, y.variables, where);
        // Only the parent link is compared. Children are not written and are rebuilt on reading;
        // PopulatedRecordRoundTrips checks them separately.
        EXPECT_EQ(indexIn(a, x.parent), indexIn(b, y.parent)) << where;
    }
    EXPECT_EQ(indexIn(a, a.globalScope), indexIn(b, b.globalScope));
    ASSERT_EQ(a.placeRecords.size(), b.placeRecords.size());
    for (size_t i = 0; i < a.placeRecords.size(); ++i) {
        const qel_debug::PlaceRecord& x = a.placeRecords[i];
        const qel_debug::PlaceRecord& y = b.placeRecords[i];
        const std::string where = "place record " + std::to_string(i);
        EXPECT_EQ(x.pc, y.pc) << where;
        EXPECT_EQ(x.line, y.line) << where;
        EXPECT_EQ(x.base, y.base) << where;
        EXPECT_EQ(x.outer, y.outer) << where;
        EXPECT_EQ(x.height, y.height) << where;
        EXPECT_EQ(x.after, y.after) << where;
        EXPECT_EQ(x.removed, y.removed) << where;
        ASSERT_EQ(x.changes.size(), y.changes.size()) << where;
        // Changes are compared pair by pair in their recorded order. Each first element is the
        // pair of scope number and variable number within that scope, and each second element is
        // the variable's place.
        for (size_t k = 0; k < x.changes.size(); ++k) {
            EXPECT_EQ(x.changes[k].first, y.changes[k].first) << where << " change " << k;
            EXPECT_EQ(x.changes[k].second, y.changes[k].second) << where << " change " << k;
        }
    }
    ASSERT_EQ(a.blockLines.size(), b.blockLines.size());
    for (size_t i = 0; i < a.blockLines.size(); ++i) {
        EXPECT_EQ(a.blockLines[i].file, b.blockLines[i].file) << "block " << i;
        EXPECT_EQ(a.blockLines[i].firstLine, b.blockLines[i].firstLine) << "block " << i;
        EXPECT_EQ(a.blockLines[i].lastLine, b.blockLines[i].lastLine) << "block " << i;
    }
}

// The declaration column is always 5. isStackVar follows from the offset: t gets -1 and so is not
// a stack variable, while a (offset 1) and sig (offset 0) are.
VariableDebugInfo variable(const std::string& name, const std::string& type, uint32_t line, int32_t offset,
                           bool parameter, const std::string& scopeName) {
    VariableDebugInfo v;
    v.name = name;
    v.type = type;
    v.scopeName = scopeName;
    v.declLine = line;
    v.declColumn = 5;
    v.stackOffset = offset;
    v.isParameter = parameter;
    v.isStackVar = offset >= 0;
    return v;
}

// The scope's location is placed at line start+1, column 1, with no width. For example,
// makeScope("block", ..., 3, 9, ...) gives v.ct:4:1 for the range 3 to 9. The parent link is
// shared, which keeps each parent alive as long as any child lives.
std::shared_ptr<ScopeDebugInfo> makeScope(const std::string& name, ScopeType type, uint32_t start, uint32_t end,
                                          std::shared_ptr<ScopeDebugInfo> parent) {
    auto s = std::make_shared<ScopeDebugInfo>();
    s->name = name;
    s->type = type;
    s->location = {"v.ct", start + 1, 1, start + 1, 1};
    s->startPC = start;
    s->endPC = end;
    s->parent = std::move(parent);
    return s;
}

// A contract with a public function, an inlined helper and a nested block; texts with non-ASCII
// characters and characters JSON must escape.
DebugInfo populated() {
    DebugInfo info;
    info.sourceFile = "dir/vote \"ü\".ct";
    info.contractName = "Vote";
    info.version = "1.0";

    // The tree is global, then main (0..12), then block (3..9), then the helper (4..7), with loop
    // (9..11) as a second child of main. They are registered in this order, so their positions are
    // 0 to 4. The round-trip test relies on that: scopes[3] is the helper, and main's children are
    // {2, 4}.
    const auto root = makeScope("global", ScopeType::Global, 0, 0, nullptr);
    const auto main = makeScope("main", ScopeType::Function, 0, 12, root);
    const auto block = makeScope("block", ScopeType::Block, 3, 9, main);
    const auto helper = makeScope("_check", ScopeType::Function, 4, 7, block);
    const auto loop = makeScope("loop", ScopeType::Loop, 9, 11, main);
    helper->callLocation = {"v.ct", 4, 13, 4, 13};  // the inlined copy's call
    for (const auto& s : {root, main, block, helper, loop}) info.addScope(s);

    // a and sig are both parameters of main. Because they are added in this order, main's variable
    // numbers are 0 for a and 1 for sig. These are the numbers that the changes {1, 0} and {1, 1}
    // in the place records refer to.
    VariableDebugInfo a = variable("a", "int", 2, 1, true, "main");
    VariableDebugInfo sig = variable("sig", "sig", 2, 0, true, "main");
    VariableDebugInfo h = variable("h", "hex20", 4, 0, false, "block");
    const VariableDebugInfo t = variable("t", "__compound__", 5, -1, false, "_check");  // none recorded
    main->addVariable(a);
    main->addVariable(sig);
    // With one variable each, block (scope 2) and the helper (scope 3) both number theirs 0, so
    // {2, 0} is h and {3, 0} is t.
    block->addVariable(h);
    helper->addVariable(t);

    FunctionDebugInfo mainFn;
    mainFn.name = "main";
    mainFn.location = {"v.ct", 2, 5, 2, 5};
    mainFn.startPC = 0;
    mainFn.endPC = 12;
    mainFn.parameters = {a, sig};
    mainFn.localVars = {h};
    mainFn.scope = main;
    mainFn.isPublic = true;
    info.addFunction(mainFn);
    FunctionDebugInfo helperFn;
    helperFn.name = "_check";
    // The end line and end column stay 0, and the round trip must keep them as written.
    helperFn.location = {"lib.ct", 9, 1, 0, 0};
    helperFn.startPC = 4;
    helperFn.endPC = 7;
    helperFn.localVars = {t};
    // These depths are not in the order 0, 1, 2, so they are written. main has none, which is why
    // the round-trip test expects the member exactly once.
    helperFn.parameterDepths = {0, 2, 1};  // its values where its call brought them
    helperFn.boundParameters = {1, 3};     // and those its call binds to constants
    helperFn.scope = helper;
    info.addFunction(helperFn);
    // The top-level variables map is keyed by name, so each name appears once.
    for (const auto& v : {a, sig, h, t}) info.addVariable(v);

    for (uint32_t pc = 0; pc < 12; ++pc) {
        InstructionDebugInfo instruction;
        instruction.pc = pc;
        instruction.opcode = pc % 3 ? "76" : "4c";
        instruction.operand = pc % 3 ? "" : "02abcd";
        // pc 6 has no position; the others two per line, each ending one column later.
        if (pc != 6) instruction.location = {"v.ct", 2 + pc / 2, pc, 2 + pc / 2, pc + 1};
        // The names are deliberately not in sorted order, so a writer or reader that sorts them
        // would fail the comparison.
        if (pc == 8) instruction.affectedVars = {"h", "a"};
        info.addInstruction(instruction);
    }
    // main's parameters on the stack, h holding a member's value, then a constant with no slot, a used
    // up; inside the helper its own t, the helper's entry naming main's record at the call; a record
    // the back-end passes moved past a drop.
    using qel_debug::VariablePlace;
    // The arguments are pc, line, base, outer, height, changes and after. The expected text in
    // PopulatedRecordRoundTrips confirms this: record 3, written as place(4, 5, 1, -1, 3, ...,
    // "d"), appears with "after": "d", "base": 1, "height": 3, "line": 5 and "pc": 4.
    const auto place = inspecttest::placeRecord;
    info.placeRecords = {
        place(0, 0, -1, -1, 2, {{{1, 0}, VariablePlace::slot(0)}, {{1, 1}, VariablePlace::slot(1)}}, ""),
        place(1, 3, 0, -1, 2, {{{2, 0}, VariablePlace::holding("<self.owner>")}}, ""),
        place(4, 0, -1, 1, 2, {{{3, 0}, VariablePlace::gone()}}, ""),
        place(4, 5, 1, -1, 3,
              {{{2, 0}, VariablePlace::holding("0x021234")}, {{1, 0}, VariablePlace::gone()},
               {{1, 1}, VariablePlace::slot(2)}},
              "d"),
        place(9, 7, 3, -1, 1, {}, ""),
    };
    // The removed positions are set after construction because the helper takes no argument for
    // them. They refer to record 4's base, record 3.
    info.placeRecords[4].removed = {0, 1};
    // The function with its definition line, its branch, and the helper's body in its own file.
    info.addBlockLines({"v.ct", 2, 8});
    info.addBlockLines({"v.ct", 4, 6});
    info.addBlockLines({"lib.ct", 9, 12});
    return info;
}

std::string fileText(const std::string& path) { return testsupport::readFile(path); }

}  // namespace

// An empty record still writes every member shown here. Keys are in sorted order, with two-space
// indentation and no line break at the end. blockLines and places are left out when empty, as
// other tests check.
TEST(DebugInfoFile, EmptyRecordText) {
    DebugInfo info;
    info.version = "0.9";  // never consulted: the file always says 1.0
    EXPECT_EQ(info.toJson(),
              "{\n"
              "  \"contractName\": \"\",\n"
              "  \"format\": \"qel-debug\",\n"
              "  \"functions\": [],\n"
              "  \"instructions\": [],\n"
              "  \"lineToPC\": {},\n"
              "  \"localVars\": [],\n"
              "  \"pcToSource\": {},\n"
              "  \"scopes\": [],\n"
              "  \"sourceFile\": \"\",\n"
              "  \"variables\": [],\n"
              "  \"version\": \"1.0\"\n"
              "}");
}

TEST(DebugInfoFile, SmallRecordTextKeysSortedAsText) {
    DebugInfo info;
    info.sourceFile = "é.ct";
    info.addSourceMapping(2, {"é.ct", 3, 4, 3, 4});
    info.addSourceMapping(10, {"é.ct", 3, 7, 3, 9});
    info.addSourceMapping(9, {"é.ct", 4, 1, 4, 1});
    info.addScope(std::make_shared<ScopeDebugInfo>());
    // The cast gives a type value that the writer has no name for, so it is written as "unknown".
    info.scopes[0]->type = static_cast<ScopeType>(9);
    EXPECT_EQ(info.toJson(),
              "{\n"
              "  \"contractName\": \"\",\n"
              "  \"format\": \"qel-debug\",\n"
              "  \"functions\": [],\n"
              "  \"instructions\": [],\n"
              "  \"lineToPC\": {\n"
              "    \"3\": [\n"
              "      2,\n"
              "      10\n"
              "    ],\n"
              "    \"4\": [\n"
              "      9\n"
              "    ]\n"
              "  },\n"
              "  \"localVars\": [],\n"
              "  \"pcToSource\": {\n"
              "    \"10\": {\n"
              "      \"column\": 7,\n"
              "      \"endColumn\": 9,\n"
              "      \"endLine\": 3,\n"
              "      \"file\": \"é.ct\",\n"
              "      \"line\": 3\n"
              "    },\n"
              "    \"2\": {\n"
              "      \"column\": 4,\n"
              "      \"endColumn\": 4,\n"
              "      \"endLine\": 3,\n"
              "      \"file\": \"é.ct\",\n"
              "      \"line\": 3\n"
              "    },\n"
              "    \"9\": {\n"
              "      \"column\": 1,\n"
              "      \"endColumn\": 1,\n"
              "      \"endLine\": 4,\n"
              "      \"file\": \"é.ct\",\n"
              "      \"line\": 4\n"
              "    }\n"
              "  },\n"
              "  \"scopes\": [\n"
              "    {\n"
              "      \"endPC\": 0,\n"
              "      \"index\": 0,\n"
              "      \"location\": {\n"
              "        \"column\": 0,\n"
              "        \"endColumn\": 0,\n"
              "        \"endLine\": 0,\n"
              "        \"file\": \"\",\n"
              "        \"line\": 0\n"
              "      },\n"
              "      \"name\": \"\",\n"
              "      \"parentIndex\": -1,\n"
              "      \"startPC\": 0,\n"
              "      \"type\": \"unknown\",\n"
              "      \"variables\": []\n"
              "    }\n"
              "  ],\n"
              "  \"sourceFile\": \"é.ct\",\n"
              "  \"variables\": [],\n"
              "  \"version\": \"1.0\"\n"
              "}");

    const auto back = DebugInfo::fromJson(info.toJson());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->pcToSource.size(), 3u);
    // Where start and end differ, toString gives file:line:column-endLine:endColumn. Where they
    // coincide, the result is just file:line:column, as with "v.ct:4:13" below.
    EXPECT_EQ(back->getSourceLocation(10).toString(), "é.ct:3:7-3:9");
    EXPECT_EQ(back->scopes.at(0)->type, ScopeType::Block);  // "unknown" reads as a block
}

// An instruction is written with only what a reader could not restore: its location where it is
// not the one pcToSource holds for its pc (or the empty one without a mapping), its operand and
// affected variables where not empty. The record read back is the same.
TEST(DebugInfoFile, InstructionsKeepOnlyWhatAReaderCannotRestore) {
    DebugInfo info;
    info.sourceFile = "a.ct";
    const auto add = [&](uint32_t pc, const char* opcode, const SourceLocation& location) {
        InstructionDebugInfo instruction;
        instruction.pc = pc;
        instruction.opcode = opcode;
        instruction.location = location;
        info.addInstruction(instruction);
        return &info.instructions.at(pc);
    };
    add(0, "OP_DUP", {"a.ct", 3, 5, 3, 5});
    add(1, "OP_ADD", {"a.ct", 3, 9, 3, 9});
    info.addSourceMapping(1, {"a.ct", 4, 1, 4, 1});  // the position moved; the record's stays
    add(2, "OP_DROP", {"a.ct", 0, 7, 0, 7});         // line 0: no mapping, but not the empty location
    // The quotes in the opcode and the line break in a variable name must come out escaped as \"
    // and \n.
    InstructionDebugInfo* pushed = add(3, "OP_PUSH \"x\"", {"a.ct", 5, 2, 5, 4});
    pushed->operand = "02abcd";
    pushed->affectedVars = {"v", "w\n"};
    const std::string text = info.toJson();
    // Keys are sorted, so "lineToPC" directly follows "instructions". The slice between them holds
    // exactly the instruction list and its closing bracket.
    const size_t begin = text.find("  \"instructions\": ");
    const size_t end = text.find("  \"lineToPC\": ");
    ASSERT_NE(begin, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(text.substr(begin, end - begin),
              "  \"instructions\": [\n"
              "    {\n"
              "      \"opcode\": \"OP_DUP\",\n"
              "      \"pc\": 0\n"
              "    },\n"
              "    {\n"
              "      \"location\": {\n"
              "        \"column\": 9,\n"
              "        \"endColumn\": 9,\n"
              "        \"endLine\": 3,\n"
              "        \"file\": \"a.ct\",\n"
              "        \"line\": 3\n"
              "      },\n"
              "      \"opcode\": \"OP_ADD\",\n"
              "      \"pc\": 1\n"
              "    },\n"
              "    {\n"
              "      \"location\": {\n"
              "        \"column\": 7,\n"
              "        \"endColumn\": 7,\n"
              "        \"endLine\": 0,\n"
              "        \"file\": \"a.ct\",\n"
              "        \"line\": 0\n"
              "      },\n"
              "      \"opcode\": \"OP_DROP\",\n"
              "      \"pc\": 2\n"
              "    },\n"
              "    {\n"
              "      \"affectedVars\": [\n"
              "        \"v\",\n"
              "        \"w\\n\"\n"
              "      ],\n"
              "      \"opcode\": \"OP_PUSH \\\"x\\\"\",\n"
              "      \"operand\": \"02abcd\",\n"
              "      \"pc\": 3\n"
              "    }\n"
              "  ],\n");

    const auto back = DebugInfo::fromJson(text);
    ASSERT_NE(back, nullptr);
    expectSameRecord(info, *back);
    // The file is what a document of the same values would print.
    EXPECT_EQ(text, nlohmann::json::parse(text).dump(2));
}

TEST(DebugInfoFile, PopulatedRecordRoundTrips) {
    // populated() exercises nested scopes, place records, block lines and inlined-copy data
    // together, and checks that all of them survive one write and read.
    const DebugInfo original = populated();
    // Written without a document tree, the text is still exactly what one would print.
    EXPECT_EQ(original.toJson(), nlohmann::json::parse(original.toJson()).dump(2));
    const auto back = DebugInfo::fromJson(original.toJson());
    ASSERT_NE(back, nullptr);
    expectSameRecord(original, *back);
    EXPECT_EQ(back->version, "1.0");

    // Links the file does not hold are rebuilt.
    ASSERT_EQ(back->scopes.size(), 5u);
    // The file holds only parent numbers, so the reader must rebuild the global scope link and
    // each function's scope link. Each function is linked to the scope with its name, a function
    // type and its start pc.
    EXPECT_EQ(back->globalScope, back->scopes[0]);
    EXPECT_EQ(back->functions.at("main").scope, back->scopes[1]);
    EXPECT_EQ(back->functions.at("_check").scope, back->scopes[3]);
    // Children are weak links and must be locked to get a position. Their order follows the scope
    // list, so main's children come out as 2 and then 4.
    const auto childrenOf = [&](size_t i) {
        std::vector<int64_t> out;
        for (const auto& child : back->scopes[i]->children) out.push_back(indexIn(*back, child.lock()));
        return out;
    };
    EXPECT_EQ(childrenOf(0), (std::vector<int64_t>{1}));
    EXPECT_EQ(childrenOf(1), (std::vector<int64_t>{2, 4}));
    EXPECT_EQ(childrenOf(2), (std::vector<int64_t>{3}));
    EXPECT_TRUE(childrenOf(3).empty());

    // Only the inlined copy's scope names its call.
    EXPECT_EQ(back->scopes[3]->callLocation.toString(), "v.ct:4:13");
    EXPECT_EQ(back->scopes[1]->callLocation.line, 0u);
    const std::string text = original.toJson();
    // find equal to rfind means the key occurs at most once, and the check on the next line makes
    // it exactly once.
    EXPECT_EQ(text.find("\"callLocation\""), text.rfind("\"callLocation\""));
    EXPECT_NE(text.find("\"callLocation\""), std::string::npos);

    // The blocks' lines, in the order recorded; a record without any leaves the member out.
    EXPECT_NE(text.find("\"blockLines\": [\n    {\n      \"file\": \"v.ct\",\n      \"firstLine\": 2,\n      "
                        "\"lastLine\": 8\n    },"),
              std::string::npos);
    // A default record has no block lines, so its text must not mention the member at all.
    EXPECT_EQ(DebugInfo().toJson().find("blockLines"), std::string::npos);
    // The place records, each change a declaration's scope and variable numbers and its place (nothing
    // for gone, a slot's position, a constant's push); "after", "line" and "outer" only where set, and
    // the member only when there are records.
    EXPECT_NE(text.find("\"places\": [\n    {\n      \"base\": -1,\n      \"changes\": [\n        [\n          1,\n"
                        "          0,\n          0\n        ],"),
              std::string::npos);
    // Record 3 shows the three forms a change takes: a constant as a string, a gone variable as
    // just the two numbers, and a slot as a third number. Its keys follow sorted order from
    // "after" through "pc".
    EXPECT_NE(text.find("{\n      \"after\": \"d\",\n      \"base\": 1,\n      \"changes\": [\n        [\n          "
                        "2,\n          0,\n          \"0x021234\"\n        ],\n        [\n          1,\n          0\n"
                        "        ],\n        [\n          1,\n          1,\n          2\n        ]\n      ],\n"
                        "      \"height\": 3,\n      \"line\": 5,\n      \"pc\": 4\n    }"),
              std::string::npos);
    // Record 2 is the one with an outer record set (1), so "outer" is written between "height" and
    // "pc".
    EXPECT_NE(text.find("\"height\": 2,\n      \"outer\": 1,\n      \"pc\": 4\n"), std::string::npos);
    // The last record has no changes but a line of 7. Its removed positions 0 and 1 come last in
    // the member and close the list.
    EXPECT_NE(text.find("\"changes\": [],\n      \"height\": 1,\n      \"line\": 7,\n      \"pc\": 9,\n      "
                        "\"removed\": [\n        0,\n        1\n      ]\n    }\n  ]"),
              std::string::npos);
    EXPECT_EQ(DebugInfo().toJson().find("places"), std::string::npos);
    // A copy's parameter depths only where they are not the order of the values asked.
    EXPECT_NE(text.find("\"name\": \"_check\",\n      \"parameterDepths\": [\n        0,\n        2,\n        1\n      ],\n"
                        "      \"parameters\": []"),
              std::string::npos);
    // Only the helper has depths that need writing, so the key must appear exactly once in the
    // whole text.
    EXPECT_EQ(text.find("\"parameterDepths\""), text.rfind("\"parameterDepths\""));
    // The values a copy's call binds to constants, only where there are some.
    EXPECT_NE(text.find("\"boundParameters\": [\n        1,\n        3\n      ],\n      \"endPC\": 7,"),
              std::string::npos);
    EXPECT_EQ(text.find("\"boundParameters\""), text.rfind("\"boundParameters\""));

    // Writing what was read gives the same text again.
    EXPECT_EQ(back->toJson(), original.toJson());
    // The queries agree on the read record.
    EXPECT_EQ(back->getFunctionAtPC(5)->name, "_check");
    EXPECT_EQ(back->getScopeAtPC(5), back->scopes[3]);
    EXPECT_EQ(back->getVariablesInScope(5).size(), 4u);
    EXPECT_EQ(back->getPlaceRecordAt(4, 5), 3);
    // Resolving record 3 walks its base chain 3, 1, 0. Record 0 puts a in slot 0 and sig in slot
    // 1. Record 1 makes h hold a member's value. Record 3 then replaces that with the constant,
    // marks a gone, and moves sig to slot 2, the top of its height of 3.
    const auto places = back->resolvePlaces(3);
    EXPECT_EQ(places.at({2, 0}).constant, "0x021234");
    EXPECT_EQ(places.at({1, 1}), qel_debug::VariablePlace::gone());  // sig, on top, dropped after
}

// The block lines and a scope list entry without a scope are written as a document of the same values
// prints them: the block lines in their order before "contractName", the empty entry with its number and
// no parent only.
// Each inlined copy keeps where a run of it alone takes its values: every depth (also in the order
// asked, and none where its call binds them all) and the values bound; a copy without them stays so.
TEST(DebugInfoFile, AnInlinedCopyKeepsWhereItsValuesLie) {
    // Four copies of one helper are registered as scopes 1 to 4 under the root. Each combines
    // parametersPlaced, depths and bound values in a different way.
    DebugInfo info;
    info.sourceFile = "v.ct";
    auto root = std::make_shared<ScopeDebugInfo>();
    root->name = "global";
    root->type = ScopeType::Global;
    info.addScope(root);
    const auto copy = [&](uint32_t start, std::vector<uint32_t> depths, std::vector<uint32_t> bound, bool placed) {
        auto scope = std::make_shared<ScopeDebugInfo>();
        scope->name = "_h";
        scope->type = ScopeType::Function;
        scope->startPC = start;
        scope->endPC = start + 2;
        scope->parent = root;
        scope->parametersPlaced = placed;
        scope->parameterDepths = std::move(depths);
        scope->boundParameters = std::move(bound);
        info.addScope(scope);
    };
    copy(0, {0, 1}, {}, true);   // in the order asked: written all the same
    copy(2, {}, {0, 1}, true);   // every value bound
    copy(4, {1, 0}, {1}, true);
    copy(6, {}, {}, false);      // nothing known
    const std::string text = info.toJson();
    // For a scope, unlike a function, depths in the asked order 0, 1 are still written. Sorted
    // keys put "parentIndex" right after them.
    EXPECT_NE(text.find("\"name\": \"_h\",\n      \"parameterDepths\": [\n        0,\n        1\n      ],\n"
                        "      \"parentIndex\": 0,"),
              std::string::npos)
        << text;
    // The second copy starts at pc 2, so its endPC is 4. That pins down which scope these bound
    // values belong to.
    EXPECT_NE(text.find("\"boundParameters\": [\n        0,\n        1\n      ],\n      \"endPC\": 4,"), std::string::npos)
        << text;
    // The copy whose values are all bound writes an empty depth list, which tells the reader that
    // it still counts as placed.
    EXPECT_NE(text.find("\"parameterDepths\": [],"), std::string::npos) << text;
    const auto back = DebugInfo::fromJson(text);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->scopes.size(), 5u);
    for (size_t i = 1; i < 5; ++i) {
        SCOPED_TRACE(i);
        // All three members are compared for every copy, including the last one, which has none of
        // them and must read back as not placed.
        EXPECT_EQ(back->scopes[i]->parametersPlaced, info.scopes[i]->parametersPlaced);
        EXPECT_EQ(back->scopes[i]->parameterDepths, info.scopes[i]->parameterDepths);
        EXPECT_EQ(back->scopes[i]->boundParameters, info.scopes[i]->boundParameters);
    }
    EXPECT_EQ(back->toJson(), text);
}

TEST(DebugInfoFile, BlockLinesAndAnEmptyScopeEntryAreWrittenAsADocumentWould) {
    DebugInfo info = populated();
    // Assigning the vector directly bypasses addBlockLines. The file name mixes non-ASCII bytes
    // with quotes that JSON must escape.
    info.blockLines = {{"v.ct", 2, 4}, {"lib/\xc3\xbc \"q\".ct", 9, 9}, {"v.ct", 6, 11}};
    // populated() registers five scopes, so this null entry gets position 5 and is written with
    // only its index and a parentIndex of -1.
    info.scopes.push_back(nullptr);
    const std::string text = info.toJson();
    EXPECT_EQ(text, nlohmann::json::parse(text).dump(2));
    const auto document = nlohmann::json::parse(text);
    ASSERT_EQ(document["blockLines"].size(), 3u);
    EXPECT_EQ(document["blockLines"][1], nlohmann::json({{"file", "lib/\xc3\xbc \"q\".ct"}, {"firstLine", 9}, {"lastLine", 9}}));
    EXPECT_EQ(document["blockLines"][2]["lastLine"], 11);
    EXPECT_EQ(document["scopes"].back(), nlohmann::json({{"index", 5}, {"parentIndex", -1}}));
    const auto back = DebugInfo::fromJson(text);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->blockLines.size(), 3u);
    EXPECT_EQ(back->blockLines[1].file, "lib/\xc3\xbc \"q\".ct");
    EXPECT_EQ(back->blockLines[2].firstLine, 6u);
}

TEST(DebugInfoFile, TopLevelLocalVarsListEveryFunctionsLocalsInNameOrder) {
    const auto document = populated().toJson();
    // "_check" sorts before "main"; parameters are not listed.
    const size_t locals = document.find("\"localVars\": [", document.find("\"instructions\""));
    ASSERT_NE(locals, std::string::npos);
    const size_t t = document.find("\"name\": \"t\"", locals);
    const size_t h = document.find("\"name\": \"h\"", locals);
    const size_t end = document.find("\"pcToSource\"", locals);
    EXPECT_LT(t, h);
    EXPECT_LT(h, end);
    // a is one of main's parameters, not a local, so the top-level list must not name it.
    EXPECT_EQ(document.substr(locals, end - locals).find("\"name\": \"a\""), std::string::npos);
}

TEST(DebugInfoFile, ReadingAppliesDefaults) {
    struct Case {
        const char* what;
        const char* text;
        void (*check)(const DebugInfo&);
    };
    // Each row is a document that must be accepted, with a check on the defaults or conversions
    // applied while reading it.
    const Case cases[] = {
        {"empty object", "{}",
         [](const DebugInfo& d) {
             EXPECT_EQ(d.version, "1.0");
             EXPECT_TRUE(d.sourceFile.empty() && d.contractName.empty());
             EXPECT_TRUE(d.pcToSource.empty() && d.instructions.empty() && d.functions.empty());
             EXPECT_TRUE(d.scopes.empty() && d.variables.empty() && d.lineToPC.empty());
             EXPECT_EQ(d.globalScope, nullptr);
         }},
        {"white space around", " \n\t{}\n ", [](const DebugInfo& d) { EXPECT_EQ(d.version, "1.0"); }},
        {"block lines: defaults, and one without lines left out",
         R"({"blockLines":[{"firstLine":3,"lastLine":5},{"file":"a.ct","lastLine":4},{"file":"b.ct"}]})",
         [](const DebugInfo& d) {
             ASSERT_EQ(d.blockLines.size(), 1u);
             EXPECT_TRUE(d.blockLines[0].file.empty());
             EXPECT_EQ(d.blockLines[0].firstLine, 3u);
             EXPECT_EQ(d.blockLines[0].lastLine, 5u);
         }},
        {"format and version not tested", R"({"format":"other","version":"7"})",
         [](const DebugInfo& d) { EXPECT_EQ(d.version, "7"); }},
        {"location end defaults to its start", R"({"pcToSource":{"4":{"file":"f","line":3,"column":9}}})",
         [](const DebugInfo& d) { EXPECT_EQ(d.getSourceLocation(4).toString(), "f:3:9"); }},
        {"instruction location from pcToSource",
         R"({"pcToSource":{"1":{"line":5,"column":2}},"instructions":[{"pc":1,"opcode":"76"},{"pc":2}]})",
         [](const DebugInfo& d) {
             EXPECT_EQ(d.instructions.at(1).location.line, 5u);
             EXPECT_EQ(d.instructions.at(1).location.endColumn, 2u);
             EXPECT_EQ(d.instructions.at(2).location.line, 0u);
             EXPECT_TRUE(d.instructions.at(2).opcode.empty() && d.instructions.at(2).affectedVars.empty());
         }},
        {"variable defaults", R"({"variables":[{"name":"x"}]})",
         [](const DebugInfo& d) {
             const VariableDebugInfo& v = d.variables.at("x");
             // A variable with no members reads as a stack variable with offset -1. That
             // combination differs from what the variable() helper above builds.
             EXPECT_TRUE(v.isStackVar);
             EXPECT_EQ(v.stackOffset, -1);
             EXPECT_FALSE(v.isParameter);
             EXPECT_TRUE(v.type.empty() && v.scopeName.empty());
         }},
        {"numbers from booleans and fractions",
         R"({"variables":[{"name":"x","declLine":true,"declColumn":3.9,"stackOffset":-2.7}]})",
         [](const DebugInfo& d) {
             EXPECT_EQ(d.variables.at("x").declLine, 1u);
             EXPECT_EQ(d.variables.at("x").declColumn, 3u);
             EXPECT_EQ(d.variables.at("x").stackOffset, -2);
         }},
        {"line lists sorted without duplicates", R"({"lineToPC":{"4":[7,3,7]}})",
         [](const DebugInfo& d) { EXPECT_EQ(d.getPCsForLine(4), PCs({3, 7})); }},
        {"line lists rebuilt without lineToPC",
         R"({"pcToSource":{"3":{"line":2},"1":{"line":2},"2":{"line":0}}})",
         [](const DebugInfo& d) {
             EXPECT_EQ(d.lineToPC.size(), 1u);
             EXPECT_EQ(d.getPCsForLine(2), PCs({1, 3}));
             EXPECT_EQ(d.pcToSource.count(2), 1u);  // a mapping to line 0 is kept as read
         }},
        {"line lists rebuilt from an empty lineToPC", R"({"lineToPC":{},"pcToSource":{"3":{"line":2}}})",
         [](const DebugInfo& d) { EXPECT_EQ(d.getPCsForLine(2), PCs({3})); }},
        {"given line lists are not compared with pcToSource", R"({"lineToPC":{"8":[1]},"pcToSource":{"3":{"line":2}}})",
         [](const DebugInfo& d) {
             EXPECT_EQ(d.getPCsForLine(8), PCs({1}));
             EXPECT_TRUE(d.getPCsForLine(2).empty());
         }},
        {"keys read as leading decimal digits", R"({"pcToSource":{" 12x":{"line":1},"4294967297":{"line":2}}})",
         [](const DebugInfo& d) {
             EXPECT_EQ(d.getSourceLocation(12).line, 1u);
             EXPECT_EQ(d.getSourceLocation(1).line, 2u);  // truncated to 32 bits
         }},
        {"later duplicates win",
         R"({"functions":[{"name":"f","startPC":1,"endPC":2},{"name":"f","startPC":5,"endPC":6}],
             "instructions":[{"pc":3,"opcode":"a"},{"pc":3,"opcode":"b"}],
             "variables":[{"name":"v","type":"int"},{"name":"v","type":"hex"}]})",
         [](const DebugInfo& d) {
             EXPECT_EQ(d.functions.size(), 1u);
             EXPECT_EQ(d.functions.at("f").startPC, 5u);
             EXPECT_EQ(d.instructions.at(3).opcode, "b");
             EXPECT_EQ(d.variables.at("v").type, "hex");
         }},
        {"parent numbers out of range mean no parent",
         R"({"scopes":[{"name":"a","parentIndex":-1},{"name":"b","parentIndex":5},{"name":"c","parentIndex":-7},
                       {"name":"d","parentIndex":1},{"name":"e"}]})",
         [](const DebugInfo& d) {
             ASSERT_EQ(d.scopes.size(), 5u);
             for (size_t i : {0u, 1u, 2u, 4u}) EXPECT_EQ(d.scopes[i]->parent, nullptr) << i;
             EXPECT_EQ(d.scopes[3]->parent, d.scopes[1]);
             EXPECT_EQ(d.scopes[1]->children.size(), 1u);
         }},
        {"last global scope wins, type defaults to block, index not read",
         R"({"scopes":[{"type":"global","name":"g1"},{"type":"global","name":"g2","index":"x"},{"name":"b"}]})",
         [](const DebugInfo& d) {
             EXPECT_EQ(d.globalScope, d.scopes[1]);
             EXPECT_EQ(d.scopes[2]->type, ScopeType::Block);
         }},
        {"a call location where one is written, none elsewhere",
         R"({"scopes":[{"name":"f","type":"function"},{"name":"_g","type":"function","callLocation":{"line":4}}]})",
         [](const DebugInfo& d) {
             EXPECT_EQ(d.scopes[0]->callLocation.line, 0u);
             EXPECT_EQ(d.scopes[1]->callLocation.toString(), ":4:0");
         }},
        {"function scope link needs name, type and start pc",
         R"({"functions":[{"name":"f","startPC":4,"endPC":8},{"name":"g","startPC":0,"endPC":2}],
             "scopes":[{"name":"f","type":"block","startPC":4},{"name":"f","type":"function","startPC":3},
                       {"name":"f","type":"function","startPC":4},{"name":"f","type":"function","startPC":4}]})",
         [](const DebugInfo& d) {
             EXPECT_EQ(d.functions.at("f").scope, d.scopes[2]);  // the first match
             EXPECT_EQ(d.functions.at("g").scope, nullptr);
         }},
        {"place records: defaults, and a file's own order of changes",
         R"({"scopes":[{"variables":[{"name":"x"},{"name":"y"}]}],
             "places":[{"changes":[[0,1,"0x51"],[0,0,0],[0,1]],"height":1},{"pc":3,"base":0,"changes":null}]})",
         [](const DebugInfo& d) {
             ASSERT_EQ(d.placeRecords.size(), 2u);
             const auto& first = d.placeRecords[0];
             EXPECT_EQ(first.pc, 0u);
             EXPECT_EQ(first.line, 0u);
             EXPECT_EQ(first.base, -1);
             EXPECT_EQ(first.outer, -1);
             EXPECT_TRUE(first.after.empty());
             ASSERT_EQ(first.changes.size(), 3u);
             EXPECT_EQ(first.changes[0].second, qel_debug::VariablePlace::holding("0x51"));
             EXPECT_EQ(first.changes[1].second, qel_debug::VariablePlace::slot(0));
             EXPECT_EQ(d.resolvePlaces(0).at({0, 1}), qel_debug::VariablePlace::gone());  // the later change
             EXPECT_EQ(d.placeRecords[1].base, 0);
             EXPECT_TRUE(d.placeRecords[1].changes.empty());
             EXPECT_EQ(d.placeRecords[1].height, 0u);
         }},
        {"a cut value's pieces move with the slots below them and go with any of their own",
         R"({"scopes":[{"variables":[{"name":"u"},{"name":"w"}]}],
             "places":[{"height":4,"changes":[[0,0,1,3],[0,1,0]]},
                       {"pc":1,"base":0,"height":3,"removed":[0]},
                       {"pc":2,"base":1,"height":2,"removed":[1]},
                       {"pc":3,"base":1,"height":3,"after":"d"},
                       {"pc":4,"base":1,"height":4,"changes":[[0,1,3]],"after":"s"},
                       {"pc":5,"base":1,"height":4,"changes":[[0,1,3]],"after":"r"}]})",
         [](const DebugInfo& d) {
             using qel_debug::VariablePlace;
             EXPECT_EQ(d.placeRecords[0].changes[0].second, VariablePlace::cut(1, 3));
             EXPECT_EQ(d.resolvePlaces(0).at({0, 0}), VariablePlace::cut(1, 3));
             EXPECT_EQ(d.resolvePlaces(1).at({0, 0}), VariablePlace::cut(0, 3));  // w went from below
             EXPECT_EQ(d.resolvePlaces(2).at({0, 0}), VariablePlace::gone());    // its middle piece went
             EXPECT_EQ(d.resolvePlaces(3).at({0, 0}), VariablePlace::gone());    // its top piece dropped
             EXPECT_EQ(d.resolvePlaces(4).at({0, 0}), VariablePlace::gone());    // its top piece swapped away
             EXPECT_EQ(d.resolvePlaces(5).at({0, 0}), VariablePlace::cut(0, 3));  // only w replaced
             EXPECT_EQ(d.resolvePlaces(5).at({0, 1}), VariablePlace::gone());
             // Written as read.
             const auto again = DebugInfo::fromJson(d.toJson());
             ASSERT_NE(again, nullptr);
             EXPECT_EQ(again->resolvePlaces(1).at({0, 0}), VariablePlace::cut(0, 3));
             EXPECT_EQ(again->toJson(), d.toJson());
         }},
        {"no place records: none", R"({"places":null})",
         [](const DebugInfo& d) { EXPECT_TRUE(d.placeRecords.empty()); }},
        {"null record members count as empty",
         R"({"pcToSource":null,"lineToPC":null,"instructions":null,"functions":[{"name":"f","parameters":null,
             "localVars":null}],"variables":null,"scopes":[{"variables":null}]})",
         [](const DebugInfo& d) {
             EXPECT_TRUE(d.functions.at("f").parameters.empty());
             EXPECT_EQ(d.scopes.size(), 1u);
         }},
    };
    // Each document must be accepted before its check runs, and SCOPED_TRACE names the row in any
    // failure.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto info = DebugInfo::fromJson(c.text);
        ASSERT_NE(info, nullptr);
        c.check(*info);
    }
}

TEST(DebugInfoFile, MalformedDocumentsAreRefused) {
    // Every row must be refused by returning null rather than throwing. Parsing is strict: no
    // comments, no text after the value, an object at the top, and no fix-up of types. 0 and 1 are
    // not booleans and "3" is not a number, although booleans do convert to numbers. Scope cycles,
    // place records out of pc order, links to later records, out-of-range slots and removed
    // positions are refused too. Removed positions must also be strictly rising.
    const std::pair<const char*, const char*> cases[] = {
        {"empty text", ""},
        {"only white space", "  \n"},
        {"syntax error", "{\"sourceFile\": }"},
        {"unfinished", "{"},
        {"top-level array", "[]"},
        {"top-level string", "\"x\""},
        {"top-level null", "null"},
        {"line comment", "{} // note"},
        {"block comment", "/* note */ {}"},
        {"text after the value", "{} {}"},
        {"word after the value", "{} x"},
        {"instruction not an object", R"({"instructions":[1]})"},
        {"function not an object", R"({"functions":["main"]})"},
        {"variable not an object", R"({"variables":[null]})"},
        {"scope not an object", R"({"scopes":[[]]})"},
        {"parameter not an object", R"({"functions":[{"parameters":[3]}]})"},
        {"location not an object", R"({"pcToSource":{"1":5}})"},
        {"instruction location not an object", R"({"instructions":[{"location":"a.ct:1"}]})"},
        {"null location", R"({"functions":[{"location":null}]})"},
        {"isStackVar as 0", R"({"variables":[{"isStackVar":0}]})"},
        {"isStackVar as 1", R"({"variables":[{"isStackVar":1}]})"},
        {"isPublic as text", R"({"functions":[{"isPublic":"true"}]})"},
        {"line as text", R"({"pcToSource":{"1":{"line":"3"}}})"},
        {"null line", R"({"pcToSource":{"1":{"line":null}}})"},
        {"file as number", R"({"pcToSource":{"1":{"file":3}}})"},
        {"null sourceFile", R"({"sourceFile":null})"},
        {"version as number", R"({"version":1})"},
        {"opcode as number", R"({"instructions":[{"opcode":118}]})"},
        {"scope type as number", R"({"scopes":[{"type":3}]})"},
        {"call location not an object", R"({"scopes":[{"callLocation":"v.ct:4"}]})"},
        {"block lines not a list", R"({"blockLines":{"file":"v.ct"}})"},
        {"block lines entry not an object", R"({"blockLines":[[2, 8]]})"},
        {"block's first line as text", R"({"blockLines":[{"firstLine":"2"}]})"},
        {"pc list not an array", R"({"lineToPC":{"3":5}})"},
        {"pc list with text", R"({"lineToPC":{"3":["1"]}})"},
        {"pc list with null", R"({"lineToPC":{"3":[null]}})"},
        {"affectedVars not an array", R"({"instructions":[{"affectedVars":"x"}]})"},
        {"affectedVars with a number", R"({"instructions":[{"affectedVars":[1]}]})"},
        {"key without digits", R"({"pcToSource":{"pc1":{"line":1}}})"},
        {"line key without digits", R"({"lineToPC":{"":[1]}})"},
        {"key beyond 64 bits", R"({"lineToPC":{"99999999999999999999":[1]}})"},
        {"fraction beyond 32 bits", R"({"pcToSource":{"1":{"line":1e20}}})"},
        {"negative fraction for a pc", R"({"instructions":[{"pc":-1.5}]})"},
        {"records as an object", R"({"functions":{"main":{"name":"main"}}})"},
        {"records as a text", R"({"instructions":"76"})"},
        {"mapping as an array", R"({"pcToSource":[{"line":1}]})"},
        {"scope naming itself", R"({"scopes":[{"name":"a","parentIndex":0}]})"},
        {"two scopes in a circle", R"({"scopes":[{"parentIndex":1},{"parentIndex":0}]})"},
        {"place records not a list", R"({"places":{"pc":0}})"},
        {"place record not an object", R"({"places":[[0]]})"},
        {"place record pc as text", R"({"places":[{"pc":"0"}]})"},
        {"place records out of pc order", R"({"places":[{"pc":4},{"pc":3}]})"},
        {"base naming the record itself", R"({"places":[{"base":0}]})"},
        {"base naming a later record", R"({"places":[{"base":1},{"pc":1}]})"},
        {"base below -1", R"({"places":[{"base":-2}]})"},
        {"outer naming a later record", R"({"places":[{"outer":3}]})"},
        {"changes not a list", R"({"scopes":[{"variables":[{}]}],"places":[{"changes":{"0":0}}]})"},
        {"change not a list", R"({"scopes":[{"variables":[{}]}],"places":[{"changes":[0]}]})"},
        {"change too short", R"({"scopes":[{"variables":[{}]}],"places":[{"changes":[[0]]}]})"},
        {"change too long", R"({"scopes":[{"variables":[{}]}],"places":[{"height":3,"changes":[[0,0,0,2,0]]}]})"},
        {"pieces fewer than two", R"({"scopes":[{"variables":[{}]}],"places":[{"height":3,"changes":[[0,0,0,1]]}]})"},
        {"pieces beyond the stack", R"({"scopes":[{"variables":[{}]}],"places":[{"height":3,"changes":[[0,0,1,3]]}]})"},
        {"pieces as text", R"({"scopes":[{"variables":[{}]}],"places":[{"height":3,"changes":[[0,0,0,"2"]]}]})"},
        {"change of a scope not there", R"({"scopes":[{"variables":[{}]}],"places":[{"changes":[[1,0]]}]})"},
        {"change of a variable not there", R"({"scopes":[{"variables":[{}]}],"places":[{"changes":[[0,1]]}]})"},
        {"change before the scopes exist", R"({"places":[{"changes":[[0,0]]}]})"},
        {"slot beyond the stack", R"({"scopes":[{"variables":[{}]}],"places":[{"height":1,"changes":[[0,0,1]]}]})"},
        {"slot as null", R"({"scopes":[{"variables":[{}]}],"places":[{"height":1,"changes":[[0,0,null]]}]})"},
        {"empty constant", R"({"scopes":[{"variables":[{}]}],"places":[{"changes":[[0,0,""]]}]})"},
        {"scope number as text", R"({"scopes":[{"variables":[{}]}],"places":[{"changes":[["0",0]]}]})"},
        {"unknown effect", R"({"places":[{"after":"dx"}]})"},
        {"removed without a base", R"({"places":[{"height":2,"removed":[0]}]})"},
        {"removed beyond the base's stack", R"({"places":[{"height":2},{"base":0,"removed":[2]}]})"},
        {"removed out of order", R"({"places":[{"height":3},{"base":0,"removed":[1,0]}]})"},
        {"removed twice", R"({"places":[{"height":3},{"base":0,"removed":[1,1]}]})"},
        {"removed not a list", R"({"places":[{"height":3},{"base":0,"removed":1}]})"},
        {"effect as a number", R"({"places":[{"after":1}]})"},
        {"circle below a sound root",
         R"({"scopes":[{"type":"global"},{"parentIndex":0},{"parentIndex":4},{"parentIndex":2},{"parentIndex":3}]})"},
    };
    for (const auto& [what, text] : cases) {
        EXPECT_EQ(DebugInfo::fromJson(text), nullptr) << what;
    }
}

// A file may chain any number of scopes, each the parent of the next: reading, asking and freeing
// such a record walk the chain in a loop, never one call deeper per link.
TEST(DebugInfoFile, AVeryLongParentChainIsReadWalkedAndFreed) {
    // 200000 links is far deeper than a recursive walk per link could survive on a usual thread
    // stack.
    constexpr int kScopes = 200000;
    std::string text = R"({"scopes":[)";
    for (int i = 0; i < kScopes; ++i) {
        if (i > 0) text += ',';
        text += R"({"name":"s)" + std::to_string(i) + R"(","startPC":0,"endPC":4,"parentIndex":)" +
                std::to_string(i - 1);
        if (i == 0) text += R"(,"type":"global","variables":[{"name":"root","type":"int"}])";
        if (i == kScopes - 1) text += R"(,"variables":[{"name":"leaf","type":"int"}])";
        text += '}';
    }
    text += "]}";

    auto info = DebugInfo::fromJson(text);
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->scopes.size(), static_cast<size_t>(kScopes));
    std::shared_ptr<ScopeDebugInfo> leaf = info->scopes.back();
    // Every scope covers 0 to 4, so none is smaller, and the leaf wins as the innermost. Its
    // lookup of "root" has to climb the whole chain.
    EXPECT_EQ(info->getScopeAtPC(2), leaf);  // all of one size: the innermost wins
    const VariableDebugInfo* root = leaf->findVariable("root");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->name, "root");
    EXPECT_TRUE(leaf->isNestedIn(*info->globalScope));
    const auto visible = info->getVariablesInScope(2);
    // The visible variables come innermost first: the leaf's own, then the root's at the far end
    // of the chain.
    ASSERT_EQ(visible.size(), 2u);
    EXPECT_EQ(visible.front().name, "leaf");
    EXPECT_EQ(visible.back().name, "root");

    // The record's scope list lets go of the root first; the leaf, let go of last, frees the chain.
    const std::weak_ptr<ScopeDebugInfo> watched = leaf;
    leaf.reset();
    info.reset();
    EXPECT_TRUE(watched.expired());

    // The same chain registered from the innermost out: each scope's parent comes after it.
    std::string reversed = R"({"scopes":[)";
    for (int i = 0; i < kScopes; ++i) {
        if (i > 0) reversed += ',';
        reversed += R"({"startPC":0,"endPC":4,"parentIndex":)" + std::to_string(i + 1 < kScopes ? i + 1 : -1) + "}";
    }
    reversed += "]}";
    info = DebugInfo::fromJson(reversed);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->getScopeAtPC(0), info->scopes.front());
    EXPECT_TRUE(info->scopes.front()->isNestedIn(*info->scopes.back()));
}

// Among scopes of one size the innermost wins, whatever the order they were registered in and
// however many there are (few are compared pair by pair, many in one walk over their tree).
TEST(DebugInfoFile, TheInnermostOfScopesOfOneSizeWins) {
    for (const int count : {3, 40}) {
        // Two chains of equal length under one root, every scope over the range 0..4, listed as the
        // root, then the two chains' scopes in turn from the root down.
        std::vector<int64_t> parentOf(1 + 2 * static_cast<size_t>(count), -1);
        const auto firstChain = [](int depth) { return 1 + 2 * depth; };   // depth 0 under the root
        const auto secondChain = [](int depth) { return 2 + 2 * depth; };
        for (int depth = 0; depth < count; ++depth) {
            parentOf[static_cast<size_t>(firstChain(depth))] = depth == 0 ? 0 : firstChain(depth - 1);
            parentOf[static_cast<size_t>(secondChain(depth))] = depth == 0 ? 0 : secondChain(depth - 1);
        }
        std::string text = R"({"scopes":[)";
        for (size_t k = 0; k < parentOf.size(); ++k) {
            if (k > 0) text += ',';
            text += R"({"name":"s)" + std::to_string(k) + R"(","startPC":0,"endPC":4,"parentIndex":)" +
                    std::to_string(parentOf[k]) + "}";
        }
        text += "]}";
        const auto info = DebugInfo::fromJson(text);
        ASSERT_NE(info, nullptr);
        // In order: root, first chain 0, second chain 0, first chain 1, ...: each later scope of the
        // first chain is nested in the one chosen, the second chain's never are.
        EXPECT_EQ(info->getScopeAtPC(1)->name, "s" + std::to_string(firstChain(count - 1))) << count;

        // A smaller scope anywhere wins outright, even listed first.
        std::string withSmall = text;
        // The first match is the root's range, and the 21 characters are exactly
        // "startPC":0,"endPC":4. The replacement has the same length, so s0 covers only 1 to 2.
        withSmall.replace(withSmall.find(R"("startPC":0,"endPC":4)"), 21, R"("startPC":1,"endPC":2)");
        const auto small = DebugInfo::fromJson(withSmall);
        ASSERT_NE(small, nullptr);
        EXPECT_EQ(small->getScopeAtPC(1)->name, "s0") << count;
    }
}

TEST(DebugInfoFile, SaveWritesTheTextAndLoadReadsItBack) {
    TempDir dir;
    const DebugInfo original = populated();
    const std::string path = dir.file("vote.debug");
    // The 20000 bytes already there are longer than the record's text. The exact comparison below
    // therefore also proves that the old tail was cut away.
    dir.write("vote.debug", std::string(20000, 'x'));  // an older, longer file is replaced whole
    ASSERT_TRUE(original.save(path));
    EXPECT_EQ(fileText(path), original.toJson());  // replaced whole, no line break added
    const auto back = DebugInfo::load(path);
    ASSERT_NE(back, nullptr);
    expectSameRecord(original, *back);
}

TEST(DebugInfoFile, FailedSavesAndLoads) {
    TempDir dir;
    const std::string good = dir.file("good.debug");
    ASSERT_TRUE(populated().save(good));
    const std::string before = fileText(good);

    // Text that is not UTF-8 cannot be serialised: false, and the good file is untouched.
    DebugInfo legacy = populated();
    legacy.sourceFile = "vote\xe9.ct";
    EXPECT_THROW(legacy.toJson(), std::exception);
    EXPECT_FALSE(legacy.save(good));
    EXPECT_EQ(fileText(good), before);
    DebugInfo badVariable;
    badVariable.addVariable({"x\xff", "int", "", 0, 0, true, -1, false});
    // This time there was no file before, and the failed save leaves none behind.
    EXPECT_FALSE(badVariable.save(dir.file("other.debug")));
    EXPECT_FALSE(dir.exists("other.debug"));

    // A folder that does not exist: false, and nothing is created.
    EXPECT_FALSE(populated().save(dir.file("missing/sub/x.debug")));
    EXPECT_FALSE(dir.exists("missing"));

    // Loading fails the same way for a missing path, a folder, cut-off JSON and an empty file.
    EXPECT_EQ(DebugInfo::load(dir.file("absent.debug")), nullptr);
    EXPECT_EQ(DebugInfo::load(dir.path()), nullptr);  // a folder
    EXPECT_EQ(DebugInfo::load(dir.write("broken.debug", "{\"functions\": [")), nullptr);
    EXPECT_EQ(DebugInfo::load(dir.write("empty.debug", "")), nullptr);
}

// A write that fails half-way (here: the file-size limit) is noticed, and the partial file removed.
TEST(DebugInfoFile, FailedWriteRemovesThePartialFile) {
    TempDir dir;
    const std::string path = dir.file("big.debug");
    DebugInfo big = populated();
    // The 2000 extra instructions, each on its own line, push the text well past 100000 bytes, far
    // above the 8192-byte limit set below.
    for (uint32_t pc = 100; pc < 2100; ++pc) big.addInstruction(pc, "76", "", {"v.ct", pc, 1, pc, 1});
    ASSERT_GT(big.toJson().size(), 100000u);

    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Ignoring SIGXFSZ makes a write past RLIMIT_FSIZE fail with an error instead of ending the
    // process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    // Only the soft limit is lowered and the hard limit is kept, so the old limit can be restored
    // without privilege.
    small.rlim_cur = 8192;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved = big.save(path);
    // The limit and the handler are restored before any expectation runs, so the later save and
    // the following tests can write freely.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(saved);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(big.save(path));  // with the limit lifted it works
}

}  // namespace debug_info_file_test
