#pragma once
// Refusals said alike by the ownership analysis, which meets most of them first, and by code
// generation: a whole value where single values are taken, a lowercase return of something else than
// names, code that never runs.

#include <cstdint>
#include <string>

namespace value_messages {

// "struct 'p' is not one value: use one of its fields" (kind "struct" or "array").
inline std::string notOneValue(const std::string& kind, const std::string& shown) {
    return kind + " '" + shown + "' is not one value: use one of its " + (kind == "struct" ? "fields" : "elements");
}

// A lowercase `return` that names something other than single values.
inline constexpr const char* kReturnNotNames =
    "lowercase 'return' only accepts a variable name or a brace expression of variable names (e.g. `return x` "
    "or `return {a, b}`)";
inline constexpr const char* kReturnNotNamesHint =
    "Use uppercase 'Return' to compute and return a value; lowercase 'return' only marks existing stack "
    "variables as kept across scope cleanup";
inline constexpr const char* kReturnListNotNames =
    "lowercase 'return' brace expression only accepts variable names (e.g. `return {a, b}`); got a "
    "non-identifier element";
inline constexpr const char* kReturnListNotNamesHint =
    "Use uppercase 'Return' if you need to compute a value; lowercase 'return' only marks existing stack "
    "variables as kept across scope cleanup";

// A statement after one that always ends the script, or a loop whose iterations after one that ends
// it never run.
inline constexpr const char* kUnreachable = "unreachable code: the script always ends before this statement";
// `value`: the loop variable's value in the iteration that ends the script.
inline std::string unreachableLoopHint(const std::string& variable, int64_t value, bool first) {
    if (first) return "The loop body ends the script in its first iteration; the later iterations never run";
    return "The loop body ends the script when '" + variable + "' is " + std::to_string(value) +
           "; the later iterations never run";
}

}  // namespace value_messages
