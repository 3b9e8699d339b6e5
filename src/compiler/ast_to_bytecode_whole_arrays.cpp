// The whole-array element registry: uint64 arrays held as one stack item until an element is read.

#include <stdexcept>
#include <string>

#include "compiler/ast_to_bytecode_visitor.h"

namespace {

// Marked [[noreturn]], which lets the bool and optional stubs below omit a return.
[[noreturn]] void notAvailable(const char* kind) {
    throw std::runtime_error(std::string("code generation for ") + kind + " is not available yet");
}

}  // namespace

// Even the queries throw instead of answering false or nullopt. A caller that only asks whether a
// name is a whole array therefore stops with std::runtime_error.
bool ASTToBytecodeVisitor::isWholeArrayElement(const std::string&) const { notAvailable("whole uint64 arrays"); }
std::optional<std::pair<unsigned, unsigned>> ASTToBytecodeVisitor::getWholeArrayInfo(const std::string&) const {
    notAvailable("whole uint64 arrays");
}
// Registering, unregistering and splitting all throw, so no registry entry is ever added or
// removed.
void ASTToBytecodeVisitor::registerWholeArrayElement(const std::string&, unsigned, unsigned) {
    notAvailable("whole uint64 arrays");
}
void ASTToBytecodeVisitor::unregisterWholeArrayElement(const std::string&) { notAvailable("whole uint64 arrays"); }
void ASTToBytecodeVisitor::splitWholeArrayElement(const std::string&) { notAvailable("whole uint64 arrays"); }
