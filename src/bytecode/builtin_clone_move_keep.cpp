// Clone, Move and Keep: copies of values and ownership without script.

#include "bytecode/bytecode_builtin_function.h"

#include <stdexcept>

namespace kav {

// Ignores self, args and scope and throws std::runtime_error on every call, as do Move and Keep
// below, so none of the three ever returns script text.
std::string CloneExpansion::operator()(const StackElement&, const std::vector<StackElement>&,
                                       std::shared_ptr<Scope>) const {
    throw std::runtime_error("Clone expansion is not available yet");
}

std::string MoveExpansion::operator()(const StackElement&, const std::vector<StackElement>&,
                                      std::shared_ptr<Scope>) const {
    throw std::runtime_error("Move expansion is not available yet");
}

std::string KeepExpansion::operator()(const StackElement&, const std::vector<StackElement>&,
                                      std::shared_ptr<Scope>) const {
    throw std::runtime_error("Keep expansion is not available yet");
}

}  // namespace kav
