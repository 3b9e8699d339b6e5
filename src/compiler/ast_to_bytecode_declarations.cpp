// Variable declarations and the declared-type checks.

#include <stdexcept>
#include <string>

#include "compiler/ast_to_bytecode_visitor.h"

namespace {

// Marked [[noreturn]], so the non-void stubs below can end without a return statement; its
// std::runtime_error reads "code generation for <kind> is not available yet".
[[noreturn]] void notAvailable(const char* kind) {
    throw std::runtime_error(std::string("code generation for ") + kind + " is not available yet");
}

}  // namespace

// Visiting a declaration throws before the scope or the generated script is touched; both type
// checks below throw the same way and never return a bool.
void ASTToBytecodeVisitor::visit(VarDeclNode&) { notAvailable("variable declarations"); }
void ASTToBytecodeVisitor::validateDeclaredType(const std::string&, const std::string&, const kav::StackElement&,
                                                const ASTNode&, bool) const {
    notAvailable("declared types");
}
bool ASTToBytecodeVisitor::isTypeCompatible(const std::string&, const kav::StackElement&, bool) const {
    notAvailable("declared types");
}
