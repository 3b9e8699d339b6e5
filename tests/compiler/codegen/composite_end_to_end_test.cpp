// Arrays, struct values, brace lists and destructuring through the built compiler: a contract that
// uses them compiles to a result file; each of their errors gives its report on standard error and
// no result file.

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "compiler/codegen/compiler_fixture.h"
#include "support/run_binary.h"

namespace {

using codegentest::compileFixture;
using codegentest::expectFixtureFails;

TEST(CompositeEndToEnd, ArraysBraceListsAndDestructuringCompileToAResultFile) {
    testsupport::TempDir dir;
    const auto r = compileFixture(dir, "composite_compiles");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, dir.read("expected.stderr"));
    ASSERT_TRUE(dir.exists("main.json"));
    const auto result = nlohmann::json::parse(dir.read("main.json"));
    // swap: Split leaves l under r, which Cat takes in the other order.
    // total: xs[0] is a's slot and xs[1] the sum b + c; xs[2] stays a constant. The brace list's first
    // entry adds the two, and that sum replaces p.x (OP_ROT OP_DROP) before the constant 7 replaces
    // p.y (OP_NIP); the Return adds 7 to p.x.
    EXPECT_EQ(result["lock"]["asm"],
              "OP_2 OP_SPLIT OP_SWAP OP_CAT OP_RETURN OP_DROP "
              "OP_3 OP_ROLL OP_3 OP_ROLL OP_ADD OP_3 OP_ROLL OP_SWAP OP_ADD OP_ROT OP_DROP OP_NIP OP_7 OP_ADD "
              "OP_RETURN " + std::string(84, 'f'));
    EXPECT_EQ(result["unlock"]["total"], "<a><b><c><p.x><p.y>");
}

TEST(CompositeEndToEnd, ErrorsGoldenStandardError) {
    for (const char* fixture : {"composite_array_declarations", "composite_brace_count", "composite_value_not_on_stack",
                                "composite_destructure_values", "composite_array_too_large",
                                "composite_whole_array_literal", "composite_run_time_element_brace_list",
                                "composite_run_time_element_array_literal", "composite_part_leaf_not_on_stack",
                                "composite_moved_field_declared", "composite_moved_field_assigned",
                                "composite_moved_field_in_brace_list", "composite_whole_struct_wrong_type",
                                "composite_whole_struct_consumed_part"}) {
        expectFixtureFails(fixture);
    }
}

// An inline record and an array of eight-byte numbers are one value of their pieces' bytes: a brace
// list or an array literal given to one, a field of a struct parameter in a public function or in a
// helper, or a variable, is refused in words of what the value is.
TEST(CompositeEndToEnd, ListsForRecordsAndEightByteArraysGoldenStandardError) {
    for (const char* fixture : {"inline_record_field_given_braces", "inline_record_field_given_braces_in_helper",
                                "inline_record_variable_given_braces", "eight_byte_array_field_given_list",
                                "eight_byte_array_field_given_list_in_helper"}) {
        SCOPED_TRACE(fixture);
        expectFixtureFails(fixture);
    }
}

// A value joined from its pieces after a cut is never cut again, wherever it went (a copy, a field it
// was copied into, the field of a struct declared by a brace list): a piece written after the cut may
// have a size of its own.
TEST(CompositeEndToEnd, JoinedValueCutAgainGoldenStandardError) {
    for (const char* fixture : {"cut_value_joined_then_cut_again", "cut_value_joined_into_field_then_cut_again",
                                "cut_record_in_declared_brace_list_then_cut_again"}) {
        SCOPED_TRACE(fixture);
        expectFixtureFails(fixture);
    }
}

// A size no value can have is refused at the size, naming the limit, in every place a size is
// written; a parameter whose values together pass the stack's budget is refused at its function.
TEST(CompositeEndToEnd, ArraySizesPastTheLimitGoldenStandardError) {
    for (const char* fixture :
         {"array_size_local", "array_size_local_structs", "array_size_local_uint64", "array_size_parameter",
          "array_size_parameter_uint64", "array_size_parameter_values", "array_size_struct_field",
          "array_size_struct_field_uint64", "array_size_record", "array_size_record_hex_width"}) {
        SCOPED_TRACE(fixture);
        expectFixtureFails(fixture);
    }
}

}  // namespace
