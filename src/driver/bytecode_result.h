#pragma once
// What code generation leaves in the pass context for the back-end passes and the debugger.

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// The pass-context key of the result; every pass that reads or writes it uses this one spelling.
inline constexpr char kBytecodeKey[] = "bytcode";

// The instruction texts of the whole locking script, and each public function's unlocking text.
using BytecodeResult = std::pair<std::vector<std::string>, std::unordered_map<std::string, std::string>>;
