// Static contract information: the ABI, the function list, the constructor parameters and the struct
// definitions as insertion-ordered JSON.

#include "compiler/analysis/static_info_visitor.h"

#include <gtest/gtest.h>

#include <string>

#include "compiler/codegen/ast_to_bytecode_pass.h"
#include "compiler/codegen/codegen_harness.h"
#include "support/log_capture.h"

using codegentest::CodegenTest;
using codegentest::CompileOptions;
using codegentest::ParsedSource;
using nlohmann::ordered_json;

namespace {

// A fresh fixture, and so a fresh visitor, is built for each test; each test calls collect once
// and then reads the visitor's JSON arrays and its public function counter.
class StaticInfoTest : public CodegenTest {
protected:
    // Parses, merges the libraries as the pass does, and runs the visitor alone.
    void collect(const std::string& source, const CompileOptions& options = {}) {
        ParsedSource parsed(source, options);
        // An ASSERT inside this void helper returns only from collect, so a failed parse leaves
        // the visitor empty and the test's later checks fail instead of crashing.
        ASSERT_TRUE(parsed.ast) << source;
        // Without this merge, the library's twice and Pair would be missing, and the first test
        // expects them at the front of allFunctions and structs.
        mergeLibraryMembers(*parsed.ast);
        visitor.visit(*parsed.ast);
        // Diagnostics are checked after visiting, so a source that parses but reports problems
        // still fails the test.
        EXPECT_TRUE(parsed.diagnostics().empty());
    }
    StaticInfoVisitor visitor;
};

TEST_F(StaticInfoTest, PublicFunctionsAreNumberedAndLibraryFunctionsComeFirst) {
    CompileOptions options;
    options.files["lib/math.ct"] =
        "Library Math:\n"
        "    Struct Pair:\n"
        "        a: int\n"
        "        b: int\n"
        "    def twice(x: int) -> int:\n"
        "        x\n";
    collect(
        "import \"./lib/math\"\n"
        "Contract C:\n"
        "    Struct Point:\n"
        "        x: int\n"
        "        y: int\n"
        "    def first(a: int, s: sig):\n"
        "        a\n"
        "    def _helper(p: Point):\n"
        "        p\n"
        "    def second():\n"
        "        1\n"
        "    def third(ps: Point[2], u: uint64[4], k: pubkey):\n"
        "        k\n",
        options);

    // Only public functions get ABI entries: _helper sits between first and second but is skipped,
    // so second still gets index 1; array parameter types keep their declared spelling, such as
    // Point[2].
    EXPECT_EQ(visitor.abi, ordered_json::parse(R"([
        {"type": "function", "name": "first", "index": 0,
         "params": [{"name": "a", "type": "int"}, {"name": "s", "type": "sig"}]},
        {"type": "function", "name": "second", "index": 1, "params": []},
        {"type": "function", "name": "third", "index": 2,
         "params": [{"name": "ps", "type": "Point[2]"}, {"name": "u", "type": "uint64[4]"},
                    {"name": "k", "type": "pubkey"}]}
    ])"));
    // Private functions, the library's included, are listed here in visit order, each tagged
    // private or public.
    EXPECT_EQ(visitor.allFunctions, ordered_json::parse(R"([
        {"name": "twice", "type": "private", "params": [{"name": "x", "type": "int"}]},
        {"name": "first", "type": "public",
         "params": [{"name": "a", "type": "int"}, {"name": "s", "type": "sig"}]},
        {"name": "_helper", "type": "private", "params": [{"name": "p", "type": "Point"}]},
        {"name": "second", "type": "public", "params": []},
        {"name": "third", "type": "public",
         "params": [{"name": "ps", "type": "Point[2]"}, {"name": "u", "type": "uint64[4]"},
                    {"name": "k", "type": "pubkey"}]}
    ])"));
    // The library struct Pair comes before the contract's Point, because the merged library
    // members are visited first.
    EXPECT_EQ(visitor.structs, ordered_json::parse(R"([
        {"name": "Pair", "type": "struct", "fields": [{"name": "a", "type": "int"}, {"name": "b", "type": "int"}]},
        {"name": "Point", "type": "struct", "fields": [{"name": "x", "type": "int"}, {"name": "y", "type": "int"}]}
    ])"));
    EXPECT_EQ(visitor.constructorParams, ordered_json::array());
    // Three public functions were numbered 0 to 2, so the counter stands at 3, the index the next
    // public function would get.
    EXPECT_EQ(visitor.publicFunctionIndex, 3);
    // Key order is part of the value: "type" before "name" in the ABI, "name" before "type" elsewhere.
    EXPECT_EQ(visitor.abi[0].dump(), R"({"type":"function","name":"first","index":0,"params":[{"name":"a","type":"int"},{"name":"s","type":"sig"}]})");
    EXPECT_EQ(visitor.allFunctions[0].dump(), R"({"name":"twice","type":"private","params":[{"name":"x","type":"int"}]})");
}

TEST_F(StaticInfoTest, StructFieldTypesAreWrittenAsDeclared) {
    collect(
        "Contract C:\n"
        "    Struct Inner:\n"
        "        h: hex20\n"
        "    Struct Outer:\n"
        "        inner: Inner\n"
        "        many: Inner[3]\n"
        "        vals: uint64[4]\n"
        "        rec: {k: hex20, n: uint64[2]}\n"
        "        flag: bool\n"
        "    Struct Empty:\n"
        "        x: int\n");
    // The structs are kept in declaration order, so Outer is at index 1.
    ASSERT_EQ(visitor.structs.size(), 3u);
    // An inline record field such as rec is written only as __compound__, without its own fields,
    // while nested struct and array types are written as declared.
    EXPECT_EQ(visitor.structs[1].dump(),
              R"({"name":"Outer","type":"struct","fields":[{"name":"inner","type":"Inner"},)"
              R"({"name":"many","type":"Inner[3]"},{"name":"vals","type":"uint64[4]"},)"
              R"({"name":"rec","type":"__compound__"},{"name":"flag","type":"bool"}]})");
    // Without functions, both lists are still empty JSON arrays rather than null.
    EXPECT_EQ(visitor.abi, ordered_json::array());
    EXPECT_EQ(visitor.allFunctions, ordered_json::array());
}

TEST_F(StaticInfoTest, EveryConstructorAppendsItsParameters) {
    // The capture is created before collect so it records the visitor's log lines.
    testsupport::LogCapture log;
    collect(
        "Contract C:\n"
        "    def __init__(owner: hex20, p: Point):\n"
        "        self.owner = owner\n"
        "    def f(a: int):\n"
        "        a\n"
        "    def __init__(limit: int):\n"
        "        self.limit = limit\n");
    // Both __init__ definitions add their parameters, in source order, to one flat list, with no
    // separation and no duplicate check.
    EXPECT_EQ(visitor.constructorParams, ordered_json::parse(R"([
        {"name": "owner", "type": "hex20"}, {"name": "p", "type": "Point"}, {"name": "limit", "type": "int"}
    ])"));
    // The constructor takes no index and has no function entry.
    EXPECT_EQ(visitor.abi.size(), 1u);
    // f is the only public function, so it takes index 0 even though it is declared after a
    // constructor.
    EXPECT_EQ(visitor.abi[0]["index"], 0);
    EXPECT_EQ(visitor.allFunctions.size(), 1u);
    // This line is logged once for each constructor, and there are two.
    EXPECT_EQ(log.count("Generating constructor ABI information"), 2u);
    EXPECT_EQ(log.count("Processing constructor parameter: owner (type: hex20)"), 1u);
    // A public function's parameters are listed twice: for the function list, then for the ABI.
    EXPECT_EQ(log.count("Collecting function parameter: a (type: int)"), 1u);
    EXPECT_EQ(log.count("Processing parameter: a (type: int)"), 1u);
}

TEST_F(StaticInfoTest, DuplicateFunctionsKeepBothEntries) {
    collect(
        "Contract C:\n"
        "    def f(a: int):\n"
        "        a\n"
        "    def f(b: int):\n"
        "        b\n");
    // The two f functions share a name, but neither entry replaces the other, and each takes the
    // next index.
    ASSERT_EQ(visitor.abi.size(), 2u);
    EXPECT_EQ(visitor.abi[0]["index"], 0);
    EXPECT_EQ(visitor.abi[1]["index"], 1);
    EXPECT_EQ(visitor.allFunctions.size(), 2u);
}

}  // namespace
