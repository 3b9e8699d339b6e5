// Slice: cutting a byte string by start and length.

#include "bytecode/bytecode_builtin_function.h"

#include <stdexcept>

namespace kav {

std::string SliceExpansion::operator()(const StackElement&, const std::vector<StackElement>&,
                                       std::shared_ptr<Scope>) const {
    throw std::runtime_error("Slice expansion is not available yet");
}

}  // namespace kav
