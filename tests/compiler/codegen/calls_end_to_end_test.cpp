// Calls and operators through the built compiler: a contract whose public functions call opcode
// functions on their parameters compiles to a result file; failing calls give their reports on
// standard error and no result file.

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "compiler/codegen/compiler_fixture.h"
#include "support/run_binary.h"

namespace {

using codegentest::compileFixture;
using codegentest::expectFixtureFails;

TEST(CallsEndToEnd, OpcodeCallsOnParametersCompileToAResultFile) {
    testsupport::TempDir dir;
    const auto r = compileFixture(dir, "opcode_calls");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    ASSERT_TRUE(dir.exists("main.json"));
    const auto result = nlohmann::json::parse(dir.read("main.json"));
    // unlock: OP_CHECKSIGVERIFY on the two parameters where they lie;
    // hashlock: OP_3 OP_ROLL OP_SHA256, OP_3 OP_ROLL OP_EQUALVERIFY, OP_SUB, OP_3 OP_NUMEQUALVERIFY;
    // window: OP_2SWAP OP_WITHIN, OP_1 OP_NUMEQUALVERIFY, OP_1ADD OP_8 OP_NUMEQUALVERIFY.
    EXPECT_EQ(result["lock"]["hex"], "ad" "537aa8537a8894539d" "72a5519d8b589d");
    EXPECT_EQ(result["lock"]["asm"],
              "OP_CHECKSIGVERIFY OP_3 OP_ROLL OP_SHA256 OP_3 OP_ROLL OP_EQUALVERIFY OP_SUB OP_3 OP_NUMEQUALVERIFY "
              "OP_2SWAP OP_WITHIN OP_1 OP_NUMEQUALVERIFY OP_1ADD OP_8 OP_NUMEQUALVERIFY");
    EXPECT_EQ(result["unlock"]["unlock"], "<sig><pubKey>");
    EXPECT_EQ(result["unlock"]["hashlock"], "<preimage><digest><x><y>");
    EXPECT_EQ(result["unlock"]["window"], "<a><b><c><v>");
}

// Push of a whole struct is refused as an operator's operand is, not pushed as the struct's name.
TEST(CallsEndToEnd, FailingCallsGoldenStandardError) {
    for (const char* fixture : {"call_errors", "clone_without_receiver", "calls_push_whole_struct"}) {
        expectFixtureFails(fixture);
    }
}

// What cannot be compiled is reported once, at its position, in the words of the source: an element by
// the index written (not its push), a member by its path (not its placeholder), an argument by its name,
// with no report repeated by the calls around it.
TEST(CallsEndToEnd, RefusalsNameWhatTheSourceWritesOnce) {
    for (const char* fixture :
         {"refused_element_out_of_range", "refused_member_assigned", "refused_argument_on_alt_stack"}) {
        expectFixtureFails(fixture);
    }
}

// A clone copies one value that is still on the stack: a field moved away (a struct-array element's
// too), a helper's parameter its body used, and a whole struct or array are each refused at the
// receiver, in the source's words.
TEST(CallsEndToEnd, ClonesOfWhatIsNotOneValueOnTheStackGoldenStandardError) {
    for (const char* fixture :
         {"clone_moved_element_field", "clone_used_helper_parameter", "clone_whole_struct", "clone_whole_array"}) {
        expectFixtureFails(fixture);
    }
}

// Deleting a parameter drops slots that are on the stack already and needs no room beside them: an
// array parameter that compiles kept compiles deleted, whole or as a struct's field.
TEST(CallsEndToEnd, DeletingAWideParameterNeedsNoRoom) {
    const char* const sources[] = {
        "Contract A:\n"
        "    def f(xs: int[15000], w: int):\n"
        "        Delete(xs)\n"
        "        Return NumEqual(w, 1)\n",
        "Contract A:\n"
        "    def f(w: int, xs: int[15000]):\n"
        "        Delete(xs)\n"
        "        Return NumEqual(w, 1)\n",
        "Contract A:\n"
        "    Struct Q:\n"
        "        xs: int[15000]\n"
        "        z: int\n"
        "\n"
        "    def f(q: Q, w: int):\n"
        "        Delete(q.xs)\n"
        "        Return NumEqual(w + q.z, 1)\n",
    };
    for (const char* source : sources) {
        testsupport::TempDir dir;
        dir.write("main.ct", source);
        testsupport::RunOptions options;
        options.env = {"QEL_STDLIB_PATH="};
        const auto r = testsupport::runCompiler(dir.path(), {"main.ct"}, options);
        EXPECT_EQ(r.status, 0) << source << r.err.substr(0, 2000);
        EXPECT_TRUE(dir.exists("main.json")) << source;
    }
}

}  // namespace
