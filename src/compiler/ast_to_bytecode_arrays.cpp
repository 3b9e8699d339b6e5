// Array declarations, array literals and brace lists.

#include <stdexcept>
#include <string>

#include "compiler/ast_to_bytecode_visitor.h"

namespace {

// Each visit here throws a runtime_error naming the construct, so any array declaration, array
// literal or brace list stops code generation.
[[noreturn]] void notAvailable(const char* kind) {
    throw std::runtime_error(std::string("code generation for ") + kind + " is not available yet");
}

}  // namespace

void ASTToBytecodeVisitor::visitArrayDecl(ArrayDeclNode&) { notAvailable("array declarations"); }
void ASTToBytecodeVisitor::visitArrayDef(ArrayDefNode&) { notAvailable("array literals"); }
// Brace lists reaching this visit directly are refused too.
void ASTToBytecodeVisitor::visitBraceExpr(BraceExprNode&) { notAvailable("brace lists"); }
