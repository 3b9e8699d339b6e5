// Name checks: duplicate functions and structs, variables named like structs, structs that contain
// themselves, and the struct table handed to code generation.

#include "compiler/analysis/collect_symbols_visitor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/codegen/ast_to_bytecode_pass.h"
#include "compiler/codegen/codegen_harness.h"
#include "support/log_capture.h"

using codegentest::CodegenTest;
using codegentest::CompileOptions;
using codegentest::Diagnostic;
using codegentest::ParsedSource;

namespace {

// Each hint must equal the visitor's hint exactly, since expectReports compares hints as whole
// strings.
const char* const kFunctionHint =
    "Function names must be unique within a contract. Use a different name or remove the duplicate definition";
const char* const kStructHint =
    "Struct names must be unique within a contract. Use a different name or remove the duplicate definition";
const char* const kVariableHint = "Variable names cannot be identical to struct names. Use a different variable name";
const char* const kContainsHint = "A struct cannot contain itself, directly or through other structs or arrays of structs";

// One expected report: message, hint and where it points ("file:line:column", or "" for none).
struct Expected {
    std::string message;
    std::string hint;
    std::string where;
};

std::string whereOf(const Diagnostic& d) {
    return d.line == 0 ? "" : d.file + ":" + std::to_string(d.line) + ":" + std::to_string(d.column);
}

// Reports in the order they were emitted, together with the struct table the visitor kept after
// its checks.
struct Checked {
    std::vector<Expected> reports;
    StructTable structs;
};

// Parses, merges the libraries as the pass does, and runs the checks alone.
Checked check(const std::string& source, const CompileOptions& options = {}) {
    ParsedSource parsed(source, options);
    EXPECT_TRUE(parsed.ast) << source;
    // On a parse failure the test is already marked failed, and the empty result lets the caller
    // go on without a tree.
    if (!parsed.ast) return {};
    // Library members must be merged into the contract before the check. Without this, a library
    // function or struct could never clash with the contract's own definitions or be known to
    // them.
    mergeLibraryMembers(*parsed.ast);
    CollectSymbolsVisitor visitor;
    visitor.checkUniqueness(*parsed.ast);
    Checked out;
    out.structs = visitor.getStructs();
    // Every diagnostic must be semantic. A lexical or syntax report would mean the test source is
    // wrong, not the name check.
    for (const auto& d : parsed.diagnostics()) {
        EXPECT_EQ(d.category, ErrorCategory::Semantic) << d.message;
        out.reports.push_back({d.message, d.hint, whereOf(d)});
    }
    return out;
}

void expectReports(const std::vector<Expected>& actual, const std::vector<Expected>& expected) {
    // Stopping on a size mismatch keeps the loop from indexing past the shorter list.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].message, expected[i].message) << i;
        EXPECT_EQ(actual[i].hint, expected[i].hint) << i;
        EXPECT_EQ(actual[i].where, expected[i].where) << actual[i].message;
    }
}

class CollectSymbolsTest : public CodegenTest {};

// Each duplicate is reported once, at the later of the two definitions. Column 9 is the name after
// "    def " and column 12 the name after "    Struct ".
TEST_F(CollectSymbolsTest, DuplicateNamesAreReportedAtTheLaterDefinition) {
    struct Case {
        const char* name;
        std::string source;
        std::vector<Expected> reports;
    };
    const Case cases[] = {
        {"two functions",
         "Contract C:\n"
         "    def f(a: int):\n"
         "        a\n"
         "    def f(b: int):\n"
         "        b\n",
         {{"redefinition of function 'f'", kFunctionHint, "main.ct:4:9"}}},
        // A constructor has no position of its own.
        {"two constructors",
         "Contract C:\n"
         "    def __init__(o: hex20):\n"
         "        self.o = o\n"
         "    def __init__(p: int):\n"
         "        self.p = p\n",
         {{"redefinition of function '__init__'", kFunctionHint, ""}}},
        {"library function first",
         "Library L:\n"
         "    def f(a: int):\n"
         "        a\n"
         "Contract C:\n"
         "    def f(b: int):\n"
         "        b\n",
         {{"redefinition of function 'f'", kFunctionHint, "main.ct:5:9"}}},
        {"two structs",
         "Contract C:\n"
         "    Struct S:\n"
         "        x: int\n"
         "    Struct S:\n"
         "        y: hex\n",
         {{"redefinition of struct 'S'", kStructHint, "main.ct:4:12"}}},
        {"a struct and a function may share a name",
         "Contract C:\n"
         "    Struct S:\n"
         "        x: int\n"
         "    def S(a: int):\n"
         "        a\n",
         {}},
    };
    // SCOPED_TRACE tags every failure inside the loop with the case name, since one helper call
    // checks several reports.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectReports(check(c.source).reports, c.reports);
    }
}

TEST_F(CollectSymbolsTest, DuplicatesAcrossFilesPointIntoTheirOwnFile) {
    CompileOptions options;
    options.files["lib/shapes.ct"] =
        "Library Shapes:\n"
        "    Struct S:\n"
        "        x: int\n"
        "    def area(s: int):\n"
        "        s\n";
    const auto checked = check(
        "import \"./lib/shapes\"\n"
        "Contract C:\n"
        "    Struct S:\n"
        "        y: int\n"
        "    def area(t: int):\n"
        "        t\n",
        options);
    // The library's S and area are merged ahead of the contract's members. The contract's later
    // copies are therefore the ones reported, at positions in main.ct rather than in
    // lib/shapes.ct.
    expectReports(checked.reports, {{"redefinition of struct 'S'", kStructHint, "main.ct:3:12"},
                                    {"redefinition of function 'area'", kFunctionHint, "main.ct:5:9"}});
}

TEST_F(CollectSymbolsTest, VariablesNamedLikeAnEarlierStruct) {
    struct Case {
        const char* name;
        std::string body;  // statements of g, after "    def g(S: int):\n"
        std::vector<Expected> reports;
    };
    const Case cases[] = {
        {"declaration", "        S: int = 1\n",
         {{"variable name 'S' conflicts with struct name", kVariableHint, "main.ct:5:9"}}},
        {"declaration in a nested branch",
         "        if 1 == 1:\n"
         "            x: int = 1\n"
         "        else:\n"
         "            S: int = 2\n",
         {{"variable name 'S' conflicts with struct name", kVariableHint, "main.ct:8:13"}}},
        {"loop target, at the target itself",
         "        for S in Range(0, 2):\n"
         "            x: int = 1\n",
         {{"variable name 'S' conflicts with struct name", kVariableHint, "main.ct:5:13"}}},
        {"field assignment, at the assignment", "        S.x = 1\n",
         {{"variable name 'S' conflicts with struct name", kVariableHint, "main.ct:5:9"}}},
        {"nested field assignment", "        S.x.y = 1\n",
         {{"variable name 'S' conflicts with struct name", kVariableHint, "main.ct:5:9"}}},
        // A plain assignment has no position of its own: the report points at its target.
        {"plain assignment, at the target", "        S = 1\n",
         {{"variable name 'S' conflicts with struct name", kVariableHint, "main.ct:5:9"}}},
        {"element assignments are not checked", "        S[0] = 1\n", {}},
        {"destructuring is not checked", "        {S, t} = f()\n", {}},
        {"parameters are not checked", "        x: int = 1\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source =
            "Contract C:\n"
            "    Struct S:\n"
            "        x: int\n"
            "    def g(S: int):\n" +
            c.body;
        expectReports(check(source).reports, c.reports);
    }
}

TEST_F(CollectSymbolsTest, AStructDefinedLaterIsNotYetKnown) {
    const auto checked = check(
        "Contract C:\n"
        "    def g():\n"
        "        S: int = 1\n"
        "    Struct S:\n"
        "        x: int\n"
        "    def h():\n"
        "        S: int = 2\n");
    expectReports(checked.reports, {{"variable name 'S' conflicts with struct name", kVariableHint, "main.ct:7:9"}});
}

// The library is merged ahead of the contract, so its struct P is already known when g's body is
// checked.
TEST_F(CollectSymbolsTest, LibraryStructsAreKnownToTheWholeContract) {
    const auto checked = check(
        "Library L:\n"
        "    Struct P:\n"
        "        x: int\n"
        "Contract C:\n"
        "    def g():\n"
        "        P: int = 1\n");
    expectReports(checked.reports, {{"variable name 'P' conflicts with struct name", kVariableHint, "main.ct:6:9"}});
}

// Iteration gives Alpha before Zed, against source order. The second Zed replaces the first, so
// only its field d remains. Fields keep their declared order, and an inline record field reports
// its type as __compound__.
TEST_F(CollectSymbolsTest, TheTableIsOrderedByNameAndKeepsTheLaterDefinition) {
    const auto checked = check(
        "Contract C:\n"
        "    Struct Zed:\n"
        "        a: int\n"
        "    Struct Alpha:\n"
        "        b: hex20\n"
        "        c: uint64[4]\n"
        "        inner: Zed\n"
        "        rec: {k: hex20, n: uint64[2]}\n"
        "    Struct Zed:\n"
        "        d: bool\n");
    ASSERT_EQ(checked.structs.size(), 2u);
    auto it = checked.structs.begin();
    EXPECT_EQ(it->first, "Alpha");
    std::vector<std::string> fields;
    for (const auto& [name, type] : it->second) fields.push_back(name + ":" + type.getTypeString());
    EXPECT_EQ(fields, (std::vector<std::string>{"b:hex20", "c:uint64[4]", "inner:Zed", "rec:__compound__"}));
    ++it;
    EXPECT_EQ(it->first, "Zed");
    ASSERT_EQ(it->second.size(), 1u);
    EXPECT_EQ(it->second[0].first, "d");
}

TEST_F(CollectSymbolsTest, CompletionLineCountsDistinctNames) {
    testsupport::LogCapture log;
    check(
        "Contract C:\n"
        "    Struct S:\n"
        "        x: int\n"
        "    Struct S:\n"
        "        x: int\n"
        "    def f():\n"
        "        1\n"
        "    def f():\n"
        "        1\n"
        "    def __init__(o: hex20):\n"
        "        self.o = o\n");
    EXPECT_EQ(log.count("Starting uniqueness check for contract 'C' - functions and structs"), 1u);
    EXPECT_EQ(log.count("Uniqueness check completed for contract 'C' - functions: 2, structs: 1"), 1u);
    EXPECT_EQ(log.count("Semantic error at line 4, column 12 - redefinition of struct 'S'"), 1u);
}

// A contract built directly, with no members, yields an empty table and zero counts in the
// completion line.
TEST_F(CollectSymbolsTest, AContractWithoutMembersHasNothing) {
    testsupport::LogCapture log;
    ContractNode contract("Empty", 1, 1);
    CollectSymbolsVisitor visitor;
    visitor.checkUniqueness(contract);
    EXPECT_TRUE(visitor.getStructs().empty());
    EXPECT_EQ(log.count("Uniqueness check completed for contract 'Empty' - functions: 0, structs: 0"), 1u);
}

// A struct that contains itself has no finite layout; it is reported and kept out of the table, so
// code generation never expands it.
TEST_F(CollectSymbolsTest, StructsThatContainThemselves) {
    // Self contains itself directly, Row through an array of itself, and A and B through each
    // other, so all four are reported and dropped. Holder only holds Self, so it is neither
    // reported nor dropped. Plain is untouched.
    const auto checked = check(
        "Contract C:\n"
        "    Struct Self:\n"
        "        next: Self\n"
        "    Struct Holder:\n"
        "        inner: Self\n"
        "        n: int\n"
        "    Struct A:\n"
        "        b: B\n"
        "    Struct Row:\n"
        "        cells: Row[2]\n"
        "    Struct B:\n"
        "        items: A[3]\n"
        "    Struct Plain:\n"
        "        x: int\n");
    expectReports(checked.reports, {{"struct 'Self' contains itself", kContainsHint, "main.ct:2:12"},
                                    {"struct 'A' contains itself", kContainsHint, "main.ct:7:12"},
                                    {"struct 'Row' contains itself", kContainsHint, "main.ct:9:12"},
                                    {"struct 'B' contains itself", kContainsHint, "main.ct:11:12"}});
    std::vector<std::string> kept;
    for (const auto& entry : checked.structs) kept.push_back(entry.first);
    EXPECT_EQ(kept, (std::vector<std::string>{"Holder", "Plain"}));
}

TEST_F(CollectSymbolsTest, ALongChainOfStructsIsCheckedWithoutDeepRecursion) {
    std::string source = "Contract C:\n";
    const int count = 20000;
    for (int i = 0; i < count; ++i) {
        // Struct S_i holds S_(i+1), so the nesting below S0 is 20000 levels deep.
        const int next = i + 1 < count ? i + 1 : i;  // the last one contains itself
        source += "    Struct S" + std::to_string(i) + ":\n        f: S" + std::to_string(next) + "\n";
    }
    const auto checked = check(source);
    // The last one contains itself; of the others, those more than 1000 levels above the end of the
    // chain nest too deeply, and only the first of them past the limit is reported.
    expectReports(checked.reports,
                  {{"struct 'S19999' contains itself", kContainsHint, "main.ct:40000:12"},
                   {"struct 'S18998' nested too deeply", "A struct can hold structs at most 1000 levels deep",
                    "main.ct:37998:12"}});
    // S18999 through S19998 are left in the table: exactly the 1000 structs within the nesting
    // limit. S19999 is dropped as self-containing, and every struct from S18998 down is dropped as
    // too deep.
    EXPECT_EQ(checked.structs.size(), CollectSymbolsVisitor::kMaxStructNesting);
    EXPECT_EQ(checked.structs.count("S18999"), 1u);
    EXPECT_EQ(checked.structs.count("S18998"), 0u);
}

}  // namespace
