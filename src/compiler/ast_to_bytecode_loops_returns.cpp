// Loops (unrolled over their iteration values) and the two return forms.

#include <stdexcept>
#include <string>

#include "compiler/ast_to_bytecode_visitor.h"

namespace {

[[noreturn]] void notAvailable(const char* kind) {
    throw std::runtime_error(std::string("code generation for ") + kind + " is not available yet");
}

}  // namespace

void ASTToBytecodeVisitor::visit(ForNode&) { notAvailable("for loops"); }
void ASTToBytecodeVisitor::visit(ReturnNode&) { notAvailable("return statements"); }
