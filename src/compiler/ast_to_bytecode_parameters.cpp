// Parameter flattening: struct and array values as one slot per leaf.

#include <stdexcept>
#include <string>

#include "compiler/ast_to_bytecode_visitor.h"

namespace {

// Marked [[noreturn]], so the stubs returning a vector or pointer need no return statement.
[[noreturn]] void notAvailable(const char* kind) {
    throw std::runtime_error(std::string("code generation for ") + kind + " is not available yet");
}

}  // namespace

// This throws whenever it is called, so processArgsToTop throws here for any argument whose type
// is in the struct table, both in the in-place check and in the move pass.
std::vector<std::pair<std::string, std::string>> ASTToBytecodeVisitor::getStructFieldsExpanded(const std::string&,
                                                                                               const std::string&,
                                                                                               const StructTable&) {
    notAvailable("struct values");
}
// Expanding a struct or array parameter throws without declaring any slot on the scope.
void ASTToBytecodeVisitor::expandStructParameter(const std::string&, const std::string&, const StructTable&) {
    notAvailable("struct parameters");
}
void ASTToBytecodeVisitor::expandArrayParameter(const std::string&, const std::string&, const StructTable&,
                                                const SourceLocation&) {
    notAvailable("array parameters");
}
// A free function, not a member; it throws instead of returning null.
const StructFieldType* findCompoundTypeFieldInPath(const std::string&, const std::string&, const std::string&,
                                                   const StructTable&) {
    notAvailable("compound fields");
}
