// Calls: dispatch to opcode functions, builtins and private functions; argument evaluation and placement.

#include <stdexcept>
#include <string>

#include "compiler/ast_to_bytecode_visitor.h"

namespace {

// Each member in this file ends in this throw, so any call, method call, Keep or argument
// placement stops code generation with a runtime_error naming the construct.
[[noreturn]] void notAvailable(const char* kind) {
    throw std::runtime_error(std::string("code generation for ") + kind + " is not available yet");
}

}  // namespace

void ASTToBytecodeVisitor::visitCall(CallNode&) { notAvailable("calls"); }
void ASTToBytecodeVisitor::visitMethodCall(MethodCallNode&) { notAvailable("method calls"); }
// The [[noreturn]] helper lets this and the other value-returning members end without a return
// statement.
std::optional<kav::StackElement> ASTToBytecodeVisitor::processMethodCallObject(const MethodCallNode&) {
    notAvailable("method calls");
}
void ASTToBytecodeVisitor::processGenericFunctionCall(const std::string&, const std::vector<std::unique_ptr<ExprNode>>&,
                                                      ExprNode&, std::optional<kav::StackElement>) {
    notAvailable("calls");
}
// Keep statements are refused here alike.
void ASTToBytecodeVisitor::keep(const std::vector<kav::StackElement>&) { notAvailable("Keep"); }
std::vector<kav::StackElement> ASTToBytecodeVisitor::processArguments(const std::vector<std::unique_ptr<ExprNode>>&,
                                                                      int, const std::string&) {
    notAvailable("call arguments");
}
// Argument stack adjustment also throws, so no partial script follows from argument placement.
void ASTToBytecodeVisitor::adjustStackToMatch(const std::vector<kav::StackElement>&) { notAvailable("call arguments"); }
