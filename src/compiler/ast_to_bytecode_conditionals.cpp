// Conditionals: if/else with the model saved, restored and compared across the branches.

#include <stdexcept>
#include <string>

#include "compiler/ast_to_bytecode_visitor.h"

namespace {

[[noreturn]] void notAvailable(const char* kind) {
    throw std::runtime_error(std::string("code generation for ") + kind + " is not available yet");
}

}  // namespace

void ASTToBytecodeVisitor::visit(IfNode&) { notAvailable("if statements"); }
bool ASTToBytecodeVisitor::blockContainsReturn(const StmtNode*) const { notAvailable("if statements"); }
