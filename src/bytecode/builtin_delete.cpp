// Delete: dropping variables from the stacks and the records.

#include "bytecode/bytecode_builtin_function.h"

#include <stdexcept>

namespace kav {

std::string DeleteExpansion::operator()(const StackElement&, const std::vector<StackElement>&,
                                        std::shared_ptr<Scope>) const {
    throw std::runtime_error("Delete expansion is not available yet");
}

}  // namespace kav
