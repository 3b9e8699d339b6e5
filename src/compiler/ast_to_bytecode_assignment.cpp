// Assignment and rebinding.

#include <stdexcept>
#include <string>

#include "compiler/ast_to_bytecode_visitor.h"

namespace {

// Each member here throws a runtime_error through this helper. The [[noreturn]] mark lets the bool
// member below end without returning.
[[noreturn]] void notAvailable(const char* kind) {
    throw std::runtime_error(std::string("code generation for ") + kind + " is not available yet");
}

}  // namespace

// Assignments reaching this visit stop code generation with the message.
void ASTToBytecodeVisitor::visit(AssignNode&) { notAvailable("assignments"); }
void ASTToBytecodeVisitor::validateRebinding(const std::string&, const AssignNode&) { notAvailable("assignments"); }
bool ASTToBytecodeVisitor::checkExpressionContainsVariable(const ExprNode&, const std::string&) const {
    notAvailable("assignments");
}
