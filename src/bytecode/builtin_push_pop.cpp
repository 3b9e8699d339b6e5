// Push and Pop: compile-time values onto the stack, and variables out of the model.

#include "bytecode/bytecode_builtin_function.h"

#include <stdexcept>

namespace kav {

std::string PushExpansion::operator()(const StackElement&, const std::vector<StackElement>&,
                                      std::shared_ptr<Scope>) const {
    throw std::runtime_error("Push expansion is not available yet");
}

std::string PopExpansion::operator()(const StackElement&, const std::vector<StackElement>&,
                                     std::shared_ptr<Scope>) const {
    throw std::runtime_error("Pop expansion is not available yet");
}

}  // namespace kav
