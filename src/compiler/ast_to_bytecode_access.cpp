// Field access and index access.

#include <stdexcept>
#include <string>

#include "compiler/ast_to_bytecode_visitor.h"

namespace {

// Each member in this file throws through this helper, so compiling any field or index access
// stops at that node with a runtime_error naming the construct.
[[noreturn]] void notAvailable(const char* kind) {
    throw std::runtime_error(std::string("code generation for ") + kind + " is not available yet");
}

}  // namespace

void ASTToBytecodeVisitor::visitFieldAccess(FieldAccessNode&) { notAvailable("field access"); }
// [[noreturn]] on the helper lets these bool members end without a return statement.
bool ASTToBytecodeVisitor::isStructArrayFieldSubfield(const std::string&) const { notAvailable("field access"); }
bool ASTToBytecodeVisitor::ensureStructArrayInfo(const std::string&, StructArrayInfo&, const SourceLocation&) {
    notAvailable("struct arrays");
}
void ASTToBytecodeVisitor::visitIndexAccess(IndexAccessNode&) { notAvailable("index access"); }
