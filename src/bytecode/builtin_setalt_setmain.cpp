// SetAlt and SetMain: moves between the main and the alternate stack.

#include "bytecode/bytecode_builtin_function.h"

#include <stdexcept>

namespace kav {

std::string SetAltExpansion::operator()(const StackElement&, const std::vector<StackElement>&,
                                        std::shared_ptr<Scope>) const {
    throw std::runtime_error("SetAlt expansion is not available yet");
}

std::string SetMainExpansion::operator()(const StackElement&, const std::vector<StackElement>&,
                                         std::shared_ptr<Scope>) const {
    throw std::runtime_error("SetMain expansion is not available yet");
}

}  // namespace kav
