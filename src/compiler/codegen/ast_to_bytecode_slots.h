#pragma once
// The slot list of a struct type: one (slot path, type text) pair per leaf of a value, in the order
// the value's slots lie on the stack (first deepest). Shared by parameter flattening and by field
// and index access, so every part of code generation names slots alike.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "symbols/scope.h"
#include "compiler/analysis/collect_symbols_visitor.h"

using SlotList = std::vector<std::pair<std::string, std::string>>;

// Appends the slots of a value of `structType` named `prefix` ("" gives relative names such as
// ".x"). A type missing from the table adds nothing. With a scope, array fields are also declared
// on it as arrays (a repeated declaration is refused by the scope and changes nothing).
void appendStructSlots(const StructTable& structTable, const std::string& structType, const std::string& prefix,
                       SlotList& out, kav::Scope* declareArraysOn);

// A slot or part name read as its array, index text and what follows: "ps[0x51].p" gives "ps",
// "0x51" and ".p". The index is the first one known only at run time, else the first:
// "qs[0x51].items[k].x" gives "qs[0x51].items", "k" and ".x". An index may hold brackets of its own
// ("ps[a[0x51]]"). None without a "[" and its "]".
struct ElementName {
    std::string array;
    std::string index;
    std::string rest;
};
std::optional<ElementName> splitElementName(const std::string& name);
// The element a name lies in when an index known only when the script runs chose it (the index a value
// on the stack, not a constant); none when every index is a constant.
std::optional<ElementName> runTimeElementOf(const std::string& name);

// The slots a uint64 array or an inline record held whole under `name` was cut into, first piece
// first; none for a name never cut.
std::vector<std::string> piecesCutFrom(const kav::SymbolTable& table, const std::string& name);

// "<prefix>[<index as its shortest push>]": a[0x00], a[0x51], a[0x0111].
std::string elementPath(const std::string& prefix, uint32_t index);

// a·b, saturating far above anything the model can hold.
uint64_t saturatingSlotProduct(uint64_t a, uint64_t b);

// The leaves of one value of a struct type (a compound field and a uint64 array count as one),
// saturating like saturatingSlotProduct; 0 for a type missing from the table.
uint64_t structLeafCount(const StructTable& structTable, const std::string& structType);

// Every slot costs the model's stack at least 32 bytes: a value with more slots than the main stack
// has room for fails at once, as its pushes would, before a record is made for each of its possibly
// billions of elements. Slots `onStackAlready` need no room beside them, only to fit the whole stack.
// Throws kav::stack_overflow_error.
void ensureRoomForSlots(const kav::Scope& scope, uint64_t slots, bool onStackAlready = false);

// The type text of the value a slot path names ("Point", "int[2]", "int"), walked from the type of
// its root through the struct table; "" when some step is unknown. `rootType` serves a root that the
// scope knows nothing of (a helper's struct parameter all of whose slots are its own).
std::string slotPathType(const kav::Scope& scope, const StructTable& structTable, const std::string& path,
                         const std::string& rootType = "");

// What a name used as one value is when it is a whole struct or array, which has a slot per leaf and
// none of its own: "struct" or "array"; "" for anything else (a uint64 array is one value).
std::string wholeCompositeKind(const kav::Scope& scope, const StructTable& structTable, const std::string& name,
                               const std::string& rootType = "");

// Gives the main-stack slot at `depth` a new name. A slot the current block pushed stays the block's
// to drop under its new name; one of an enclosing block is left to that block, which still knows it
// by its old name once this block's table is dropped.
void renameSlotAt(kav::Scope& scope, int64_t depth, const std::string& newName);
// The same for the deepest slot named `oldName` (the one kav::Scope::rename takes); false when none.
bool renameDeepestSlot(kav::Scope& scope, const std::string& oldName, const std::string& newName);
