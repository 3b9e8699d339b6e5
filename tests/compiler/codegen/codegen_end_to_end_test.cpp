// Code generation and its analyses through the built compiler: golden standard error per fixture.

#include <gtest/gtest.h>

#include "compiler/codegen/compiler_fixture.h"

namespace {

TEST(CodegenEndToEnd, GoldenStandardError) {
    // (folder under tests/fixtures/compiler with main.ct and expected.stderr, exit status)
    const std::vector<std::pair<std::string, int>> cases = {
        {"name_checks", 1},
        // A .Clone() of a name never declared says so, as the name alone does, not that its slot is
        // missing; a whole element chosen at run time too.
        {"clone_of_undeclared_name", 1},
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
        {"member_not_named_by_constructor", 1},
        {"type_name_not_text", 1},
        // Refused where the source breaks a rule, never compiled to a lock that drops a value.
        {"helper_argument_shapes", 1},
        {"array_literal_against_written_size", 1},
        {"clone_index_outside", 1},
        {"whole_struct_to_builtin", 1},
        // A refused statement gives one error and nothing else: no warning that its names are unused,
        // no error of a later statement that reads what it was to bind; code that never runs after a
        // Return in a loop or after a decided if whose kept branch ends the script is said to be so.
        {"refused_return_gives_one_error", 1},
        {"refused_unpack_gives_one_error", 1},
        {"unterminated_string_gives_one_error", 1},
        {"refused_unpack_in_loop", 1},
        {"refused_unpack_in_loop_one_name", 1},
        {"refused_unpack_of_helper_in_loop", 1},
        {"unreachable_after_return_in_loop", 1},
        {"unreachable_after_decided_if", 1},
        // ... and a helper's if that its call decides, whose kept branch ends the script: in the helper
        // after the if, and in the caller after the call.
        {"unreachable_in_helper_after_decided_if", 1},
        {"unreachable_after_call_decided_to_end", 1},
        // Parameters, members and fields past what the stack holds are refused at the function or the size.
        {"array_size_parameter_hex_widths", 1},
        {"array_size_parameter_hex_width_one", 1},
        {"array_size_member_structs", 1},
        {"array_size_struct_field_structs", 1},
        // Messages name the cause at the use: an element outside its array, written or read (an array
        // field of a helper's struct parameter too), and a whole struct where one value is taken.
        {"refused_element_written_outside", 1},
        {"index_too_large_for_a_number", 1},
        {"element_of_empty_array", 1},
        {"helper_struct_parameter_index_outside", 1},
        {"helper_struct_argument_index_outside", 1},
        {"whole_struct_in_key_list", 1},
        {"whole_struct_to_slice", 1},
        {"whole_struct_returned", 1},
        {"whole_struct_as_condition", 1},
        // ... once, at the condition, also where the branches read its parts.
        {"whole_value_condition_branches_read_parts", 1},
        // ... and a value SetAlt set aside, read, written or deleted before SetMain brings it back.
        {"set_aside_read", 1},
        {"set_aside_field_written", 1},
        {"set_aside_deleted", 1},
        // ... a field or element read while set aside is told at that read, as a name is; SetMain of an
        // element no stack holds (its value read, or a constant) says so as for a name.
        {"set_aside_field_read", 1},
        {"set_aside_element_read", 1},
        {"set_main_element_after_read", 1},
        {"set_main_element_holding_constant", 1},
        {"set_main_field_holding_constant", 1},
        // ... a uint64 array or an inline record cut before it was set aside whole, read or written by
        // an element or field (a struct's field, in a helper too), is told as for one set aside uncut.
        {"set_aside_cut_array_element_read", 1},
        {"set_aside_cut_array_element_written", 1},
        {"set_aside_cut_array_field_element_read", 1},
        {"set_aside_record_field_read", 1},
        {"set_aside_cut_record_field_read", 1},
        {"helper_set_aside_cut_array_element_read", 1},
        {"helper_set_aside_cut_record_field_read", 1},
        // A helper's names are its own: a SetAlt refused there gives no second error at a parameter of
        // the same name in the next function.
        {"helper_set_aside_parameter_named_as_caller", 1},
        {"set_aside_refused_in_branch_next_function_same_parameter", 1},
        // A helper that returns or keeps a value it set aside: the call's result would stay behind on the
        // alternate stack. Said where the call's value is taken (a return), or at the Keep.
        {"helper_returns_set_aside_value", 1},
        {"helper_returns_set_aside_value_in_operator", 1},
        {"helper_returns_set_aside_value_as_argument", 1},
        {"helper_keeps_set_aside_value", 1},
        {"helper_keeps_struct_with_set_aside_field", 1},
        // A part and its whole value in one call: the whole is consumed twice (a record, a uint64 array
        // field, to a helper, in a helper's body), or, for a struct given whole to a helper, its part is.
        {"field_and_its_record_in_one_call", 1},
        {"element_and_its_array_field_in_one_call", 1},
        {"field_and_its_record_to_helper", 1},
        {"field_and_its_record_in_helper_body", 1},
        {"field_and_its_struct_to_helper", 1},
        {"record_field_and_its_struct_to_helper", 1},
        // Keep of a whole struct element keeps its fields: one consumed before is named.
        {"keep_whole_element_part_consumed", 1},
        // A member the lock cannot measure before OP_RETURN, at its read (in a helper too); an element
        // of an array member is not told to take a fixed-size type.
        {"member_without_length_read_in_helper", 1},
        {"member_array_element_read_before_return", 1},
        // A part assigned to a target that has no slot (declared without a value, moved away, deleted
        // on that path) moves there: reading it again is the moved-field error, on that path's if too.
        {"part_moved_into_target_without_slot", 1},
        // A uint64 array one branch keeps whole and the other cuts, moving an element away, is refused at
        // a read after the if, which is named.
        {"whole_value_cut_on_one_path", 1},
        // A name or field declared without a value and read in a loop of two turns is said to have no
        // value, as in a loop of one; code after a loop one of whose turns ends the script gives no error
        // of its own; a helper's parameter given back on one path of an if its call decides with data.
        {"read_without_value_in_loop", 1},
        {"read_field_without_value_in_loop", 1},
        {"after_loop_ended_in_a_turn", 1},
        {"helper_gives_back_on_one_path", 1},
        // ... and, where the call keeps the branch that does not give it a value again, that it was moved.
        {"helper_kept_branch_leaves_parameter_moved", 1},
        // ... and a struct parameter's field given back so, read after the if; read in an operation
        // where the kept branch does not give it back, a parameter or a field is said to be moved.
        {"helper_field_given_back_on_one_path", 1},
        {"helper_kept_branch_leaves_field_moved", 1},
        {"helper_kept_branch_leaves_parameter_moved_read", 1},
        // A helper says what a public function says: an array used whole after an element was moved, a
        // parameter bound to a constant and deleted, then read; a record kept whole on one path while
        // the other moved a field away, read whole; a whole struct cloned as an argument.
        {"helper_element_moved_then_array_whole", 1},
        {"helper_deleted_constant_parameter_read", 1},
        {"helper_deleted_constant_field_read", 1},
        {"helper_record_whole_on_one_path_read_whole", 1},
        {"helper_record_cut_in_then_read_whole", 1},
        {"helper_argument_whole_struct_clone", 1},
        // A value cut into pieces, one piece moved away, then used whole: consumed, as an array is whose
        // element was moved (a name bound to an inline record, in a helper too, and a struct's field).
        {"cut_record_field_moved_then_whole", 1},
        {"helper_cut_record_field_moved_then_whole", 1},
        {"cut_record_field_of_struct_moved_then_whole", 1},
        // ... and given whole to another struct's field: the part moved away is named, as for a struct.
        {"cut_record_field_moved_then_assigned", 1},
        {"helper_cut_record_field_moved_then_assigned", 1},
        {"cut_array_field_element_moved_then_assigned", 1},
        // A uint64 array given one of another size, or its copy (also one cut before, in a helper too,
        // in a declaration with its type, and a struct's field), is a type mismatch at the assignment.
        {"uint64_array_given_another_size", 1},
        {"uint64_array_given_clone_of_another_size", 1},
        {"uint64_array_given_cut_clone_of_another_size", 1},
        {"helper_uint64_array_given_clone_of_another_size", 1},
        {"uint64_array_declared_with_clone_of_another_size", 1},
        {"uint64_array_field_given_another_size", 1},
        // A helper's uint64 array result joined from pieces after a cut is not cut again when indexed.
        {"helper_joined_uint64_array_result_indexed", 1},
        // An element of an array field that SetAlt set aside is told at that read.
        {"set_aside_array_field_element_read", 1},
        // ... and a piece set aside out of an inline record or a uint64 array, read with the whole (to a
        // builtin, to a helper, in the struct holding it): the piece is named.
        {"set_aside_record_field_then_record_read", 1},
        {"set_aside_element_then_array_to_helper", 1},
        {"set_aside_record_field_then_struct_to_helper", 1},
        // A value read while set aside is told at the read, also where a later function declares its
        // name (a parameter, a struct parameter, a local; the read in the function after the one that
        // set it aside; among 120 functions); left set aside, its name declared again in each later
        // function is "redeclared" once, at the first.
        {"set_aside_read_then_parameter_redeclared", 1},
        {"set_aside_field_read_then_parameter_redeclared", 1},
        {"set_aside_read_then_local_redeclared", 1},
        {"set_aside_read_in_next_function_then_redeclared", 1},
        {"set_aside_read_in_many_functions", 1},
        {"set_aside_left_redeclared_once", 1},
    };
    codegentest::expectFixturesFail(cases);
}

}  // namespace
