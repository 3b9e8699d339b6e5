#pragma once
// What code generation leaves in the pass context for the back-end passes and the debugger.

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "diagnostics/error_manager.h"

// The pass-context key of the result; every pass that reads or writes it uses this one spelling.
inline constexpr char kBytecodeKey[] = "bytcode";

// The instruction texts of the whole locking script, and each public function's unlocking text.
using BytecodeResult = std::pair<std::vector<std::string>, std::unordered_map<std::string, std::string>>;

// Where the source first reads a member placeholder ("self.k" of `self.k`, "self.vs3" of `self.vs[3]`),
// so that the back end reports a member it cannot measure at that read. `arrayMember` is the array
// member's placeholder ("self.vs") when the read is of one of its elements.
struct MemberPlaceholderUse {
    SourceLocation at;
    std::string arrayMember;
};
using MemberPlaceholderUses = std::unordered_map<std::string, MemberPlaceholderUse>;
inline constexpr char kMemberPlaceholderUsesKey[] = "self_placeholder_uses";
