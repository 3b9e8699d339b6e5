// Statements and blocks.

#include <stdexcept>
#include <string>

#include "compiler/ast_to_bytecode_visitor.h"

namespace {

// Marked [[noreturn]]; every stub below ends by throwing from here.
[[noreturn]] void notAvailable(const char* kind) {
    throw std::runtime_error(std::string("code generation for ") + kind + " is not available yet");
}

}  // namespace

void ASTToBytecodeVisitor::executeStatements(const std::vector<std::unique_ptr<StmtNode>>&) {
    notAvailable("statements");
}
void ASTToBytecodeVisitor::visit(BlockNode&) { notAvailable("blocks"); }
void ASTToBytecodeVisitor::visit(ExprStmtNode&) { notAvailable("expression statements"); }
// Both moves throw. In processArgsToTop, emitRoll runs before scope->roll, so the throw leaves the
// model unrolled, matching a script that got no roll.
void ASTToBytecodeVisitor::emitRoll(long long) { notAvailable("stack moves"); }
void ASTToBytecodeVisitor::emitPick(long long) { notAvailable("stack moves"); }
// Discarding an operand throws before anything is emitted.
void ASTToBytecodeVisitor::discardOperand(const ExprNode&) { notAvailable("expression statements"); }
