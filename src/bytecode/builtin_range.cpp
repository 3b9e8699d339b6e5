// Range: a range value on the stack and in the model.

#include "bytecode/bytecode_builtin_function.h"

#include <stdexcept>

namespace kav {

std::string RangeExpansion::operator()(const StackElement&, const std::vector<StackElement>&,
                                       std::shared_ptr<Scope>) const {
    throw std::runtime_error("Range expansion is not available yet");
}

}  // namespace kav
