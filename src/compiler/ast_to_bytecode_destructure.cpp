// Destructuring assignment: the results of one expression bound to several names.

#include <stdexcept>
#include <string>

#include "compiler/ast_to_bytecode_visitor.h"

namespace {

[[noreturn]] void notAvailable(const char* kind) {
    throw std::runtime_error(std::string("code generation for ") + kind + " is not available yet");
}

}  // namespace

void ASTToBytecodeVisitor::visitDestructureAssign(DestructureAssignNode&) {
    notAvailable("destructuring assignments");
}
