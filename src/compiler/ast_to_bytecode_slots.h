#pragma once
// The slot list of a struct type: one (slot path, type text) pair per leaf of a value, in the order
// the value's slots lie on the stack (first deepest). Shared by parameter flattening and by field
// and index access, so every part of code generation names slots alike.

#include <string>
#include <utility>
#include <vector>

#include "bytecode/scope.h"
#include "compiler/collect_symbols_visitor.h"

using SlotList = std::vector<std::pair<std::string, std::string>>;

// Appends the slots of a value of `structType` named `prefix` ("" gives relative names such as
// ".x"). A type missing from the table adds nothing. With a scope, array fields are also declared
// on it as arrays (a repeated declaration is refused by the scope and changes nothing).
void appendStructSlots(const StructTable& structTable, const std::string& structType, const std::string& prefix,
                       SlotList& out, kav::Scope* declareArraysOn);

// "<prefix>[<index as its shortest push>]": a[0x00], a[0x51], a[0x0111].
std::string elementPath(const std::string& prefix, uint32_t index);
