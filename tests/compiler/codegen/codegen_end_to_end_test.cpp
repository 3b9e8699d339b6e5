// Code generation and its analyses through the built compiler: golden standard error per fixture.

#include <gtest/gtest.h>

#include "compiler/codegen/compiler_fixture.h"

namespace {

TEST(CodegenEndToEnd, GoldenStandardError) {
    struct Case {
        const char* fixture;  // folder under tests/fixtures/compiler with main.ct and expected.stderr
        int status;
    };
    const Case cases[] = {
        {"name_checks", 1},
        {"refused_computed_index_outside", 1},
        {"refused_constant_overflow", 1},
        // A value whose type is not known when compiling is said to be so, never shown as ''.
        {"type_of_value_not_known_declaration", 1},
        {"type_of_value_not_known_return", 1},
        // Refusals say their cause: what a lowercase return takes, code that never runs, a member the
        // transaction lacks, a type name that is not text.
        {"helper_returns_whole_struct", 1},
        {"unreachable_reads_what_return_moved", 1},
        {"unreachable_reads_what_helper_moved", 1},
        {"bvm_unknown_member", 1},
        {"type_name_not_text", 1},
        // Refused where the source breaks a rule, never compiled to a lock that drops a value.
        {"helper_argument_shapes", 1},
        {"array_literal_against_written_size", 1},
        {"clone_index_outside", 1},
        {"whole_struct_to_builtin", 1},
    };
    for (const Case& c : cases) codegentest::expectFixtureFails(c.fixture, c.status);
}

}  // namespace
