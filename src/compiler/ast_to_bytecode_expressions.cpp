// Literals and identifiers.

#include <stdexcept>
#include <string>

#include "compiler/ast_to_bytecode_visitor.h"

namespace {

// Being [[noreturn]] lets inferLiteralType and extractIdentifierName end with no return value; the
// caller gets an exception instead.
[[noreturn]] void notAvailable(const char* kind) {
    throw std::runtime_error(std::string("code generation for ") + kind + " is not available yet");
}

}  // namespace

// A literal or identifier visited throws, so nothing is pushed on the scope model for a consumer
// to pop.
void ASTToBytecodeVisitor::visitLiteral(LiteralNode&) { notAvailable("literals"); }
kav::BytecodeType ASTToBytecodeVisitor::inferLiteralType(const LiteralNode&) const { notAvailable("literals"); }
// The type-error report throws the same generic message and does not use its arguments.
void ASTToBytecodeVisitor::reportTypeError(const std::string&, kav::BytecodeType, const std::string&) const {
    notAvailable("literals");
}
void ASTToBytecodeVisitor::visitIdentifier(IdentifierNode&) { notAvailable("identifiers"); }
std::optional<std::string> ASTToBytecodeVisitor::extractIdentifierName(const ExprNode*) const {
    notAvailable("identifiers");
}
