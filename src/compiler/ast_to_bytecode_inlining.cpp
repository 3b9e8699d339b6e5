// Private function inlining: arguments brought to the top, parameters bound, body generated in place.

#include <stdexcept>
#include <string>

#include "compiler/ast_to_bytecode_visitor.h"

namespace {

[[noreturn]] void notAvailable(const char* kind) {
    throw std::runtime_error(std::string("code generation for ") + kind + " is not available yet");
}

}  // namespace

void ASTToBytecodeVisitor::processArgsToTop(const std::vector<kav::StackElement>&, const std::vector<ParameterInfo>&) {
    notAvailable("private function calls");
}
void ASTToBytecodeVisitor::privateFunctionResolution(FunctionNode&, const std::vector<kav::StackElement>&) {
    notAvailable("private function calls");
}
void ASTToBytecodeVisitor::cleanupFunctionParameters(const FunctionNode&) { notAvailable("private function calls"); }
void ASTToBytecodeVisitor::cleanupBasicParameter(const std::string&) { notAvailable("private function calls"); }
void ASTToBytecodeVisitor::cleanupStructParameter(const std::string&, const std::string&) {
    notAvailable("private function calls");
}
