// Composite assignment: leaf slots of structs and arrays, brace lists, array literals, identity transfer.

#include <stdexcept>
#include <string>

#include "compiler/ast_to_bytecode_visitor.h"

namespace {

[[noreturn]] void notAvailable(const char* kind) {
    throw std::runtime_error(std::string("code generation for ") + kind + " is not available yet");
}

}  // namespace

void ASTToBytecodeVisitor::applyLeafFieldAssignment(const std::string&, const std::string&, const kav::StackElement&,
                                                    const ASTNode&) {
    notAvailable("composite assignments");
}
bool ASTToBytecodeVisitor::tryHandleStructBraceAssignment(const AssignNode&, const std::string&, const BraceExprNode&) {
    notAvailable("composite assignments");
}
bool ASTToBytecodeVisitor::tryHandleArrayDefAssignment(const AssignNode&, std::string, ArrayDefNode&) {
    notAvailable("composite assignments");
}
bool ASTToBytecodeVisitor::transferCompositeIdentity(const std::string&, const std::string&) {
    notAvailable("composite assignments");
}
