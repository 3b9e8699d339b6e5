// Function definitions.

#include <stdexcept>
#include <string>

#include "compiler/ast_to_bytecode_visitor.h"

namespace {

// The [[noreturn]] attribute lets the stubs below leave out a return statement.
[[noreturn]] void notAvailable(const char* kind) {
    throw std::runtime_error(std::string("code generation for ") + kind + " is not available yet");
}

}  // namespace

void ASTToBytecodeVisitor::visit(FunctionNode&) { notAvailable("functions"); }
// The throw comes before the output vector is touched, so it keeps what the caller put in it.
void ASTToBytecodeVisitor::findAllReturnNodes(const StmtNode*, std::vector<ReturnNode*>&) const {
    notAvailable("functions");
}
