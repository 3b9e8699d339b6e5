// Flattened parameters and field and index access through the built compiler: the result file's
// templates and script, and the reports of accesses that cannot be compiled.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "compiler/codegen/compiler_fixture.h"
#include "support/run_binary.h"

namespace {

using codegentest::compileFixture;
using codegentest::expectFixtureFails;

TEST(AccessEndToEnd, FlattenedParametersAndTheirAccesses) {
    testsupport::TempDir dir;
    const auto r = compileFixture(dir, "access_parameters");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(dir.exists("main.json"));
    const auto result = nlohmann::json::parse(dir.read("main.json"));
    EXPECT_EQ(result["unlock"]["pick"], "<ps[0x00].a><ps[0x00].b><ps[0x51].a><ps[0x51].b><ps[0x52].a><ps[0x52].b><i>");
    EXPECT_EQ(result["unlock"]["mix"],
              "<p.x><p.inner.a><p.inner.b><p.v><a[0x00]><a[0x51]><a[0x52]><a[0x53]><a[0x54]><a[0x55]><a[0x56]>"
              "<a[0x57]><a[0x58]><a[0x59]><a[0x5a]><a[0x5b]><a[0x5c]><a[0x5d]><a[0x5e]><a[0x5f]><a[0x60]>"
              "<a[0x0111]><a[0x0112]><a[0x0113]>");
    // pick: i checked to lie in 0..2, depth of ps[i].b = 5 - 2i - 1, then OP_PICK; its copy is dropped
    // at the body's end.
    // mix: p.inner.b from depth 21 and a[17] from depth 3 added; p.v brought up from depth 20 and
    // cut in two, its element 1 dropped by the statement.
    EXPECT_EQ(result["lock"]["asm"],
              "OP_DUP OP_0 OP_3 OP_WITHIN OP_VERIFY OP_2 OP_MUL OP_NEGATE OP_5 OP_ADD OP_1 OP_SUB OP_PICK OP_DROP "
              "15 OP_ROLL OP_3 OP_ROLL OP_ADD 14 OP_ROLL OP_8 OP_SPLIT OP_DROP");
    EXPECT_EQ(result["lock"]["hex"], "760053a569" "52958f5593519479" "75" "01157a537a93" "01147a587f75");
}

TEST(AccessEndToEnd, AccessesThatCannotBeCompiledGoldenStandardError) {
    for (const char* fixture : {"access_run_time_index_basic_array", "access_struct_array_not_contiguous",
                                "access_field_of_another_struct", "access_run_time_index_delete_field",
                                "access_run_time_index_delete_element"}) {
        expectFixtureFails(fixture);
    }
}

// A field, element or part of an element chosen by a run-time index, used where its value would be
// taken or its slots named: one error at the use, naming the run-time index as the cause.
TEST(AccessEndToEnd, RunTimeElementsRefusedAtTheirUseGoldenStandardError) {
    std::vector<std::pair<std::string, int>> fixtures;
    for (const char* fixture :
         {"access_run_time_field_builtin_argument", "access_run_time_field_opcode_operand",
          "access_run_time_field_helper_argument", "access_run_time_field_keep", "access_run_time_field_setalt",
          "access_run_time_field_push", "access_run_time_field_slice", "access_run_time_field_size",
          "access_run_time_field_moved_argument", "access_run_time_field_list_entry",
          "access_run_time_field_as_index", "access_run_time_field_in_helper_body", "access_run_time_field_in_loop",
          "access_run_time_field_in_branch", "access_run_time_element_to_helper",
          "access_run_time_element_to_number_parameter", "access_run_time_element_keep",
          "access_run_time_array_field_whole", "access_run_time_array_field_element",
          "access_run_time_array_field_write", "access_run_time_array_field_run_time_index",
          "access_run_time_array_field_outside", "access_run_time_struct_array_field_run_time_index",
          "access_run_time_uint64_array_field", "access_run_time_inline_record_field",
          "access_run_time_index_empty_array", "access_run_time_index_constant_part",
          "access_run_time_index_part_set_aside"}) {
        fixtures.emplace_back(fixture, 1);
    }
    codegentest::expectFixturesFail(fixtures);
}

// Parts a Delete took away hold nothing, though their slots may still lie where they were: a run-time
// index that may choose one is refused as the constant read of the first such part is (deleted whole,
// one element given back, in a helper, a wide array given back but its last element, in one branch, a
// field read as it is after its element was deleted).
TEST(AccessEndToEnd, RunTimeIndexIntoDeletedPartsGoldenStandardError) {
    std::vector<std::pair<std::string, int>> fixtures;
    for (const char* fixture :
         {"access_run_time_index_after_whole_delete", "access_run_time_index_after_delete_one_given_back",
          "access_run_time_index_after_delete_in_helper", "access_run_time_index_after_delete_wide_array",
          "access_run_time_index_after_delete_in_branch", "access_run_time_index_after_delete_read_uncloned"}) {
        fixtures.emplace_back(fixture, 1);
    }
    codegentest::expectFixturesFail(fixtures);
}

}  // namespace
