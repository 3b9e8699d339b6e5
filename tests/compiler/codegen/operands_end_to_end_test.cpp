// Operands through the built compiler: operators whose right operand cuts a record or a whole array
// still combine the right values, and operands that cannot be used are reported once, exactly.

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "compiler/codegen/compiler_fixture.h"
#include "support/run_binary.h"

namespace {

using codegentest::compileFixture;
using codegentest::expectFixtureFails;

TEST(OperandsEndToEnd, RightOperandsCutAboveThePlacedLeftOne) {
    testsupport::TempDir dir;
    const auto r = compileFixture(dir, "operators_after_split");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto result = nlohmann::json::parse(dir.read("main.json"));
    EXPECT_EQ(result["unlock"]["f"], "<b.c><b.v><n>");
    // b.c comes up over n and is cut; n is rolled back over b.c.m and goes under it for the
    // subtraction. The same again for the difference and b.v[1].
    const std::string expected =
        "OP_ROT 14 OP_SPLIT OP_ROT OP_SWAP OP_SUB OP_ROT OP_8 OP_SPLIT OP_ROT OP_SWAP OP_SUB OP_RETURN ";
    const std::string script = result["lock"]["asm"];
    EXPECT_EQ(script.substr(0, expected.size()), expected);
}

TEST(OperandsEndToEnd, OperandsThatCannotBeUsedGoldenStandardError) {
    for (const char* fixture : {"run_time_element_declaration", "run_time_element_assignment",
                                "run_time_element_return", "field_access_on_computed_value",
                                "operand_consumed_twice", "whole_struct_as_operand", "whole_array_as_argument"}) {
        expectFixtureFails(fixture);
    }
}

// A value read after it is gone, refused at the read by the ownership analysis: a helper's parameter its
// condition moved, a field or element read into a name and read again, a struct passed whole to a
// helper that reads a field moved before, a variable declared in the branches of an if.
TEST(OperandsEndToEnd, ReadsOfWhatIsGoneGoldenStandardError) {
    for (const char* fixture : {"moved_helper_parameter", "moved_field_read_again", "moved_field_then_struct_passed",
                                "moved_element_read_again", "branch_local_read_after_if"}) {
        expectFixtureFails(fixture);
    }
}

}  // namespace
