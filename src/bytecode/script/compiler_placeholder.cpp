#include "bytecode/script/compiler_placeholder.h"

namespace kav {

std::atomic<int32_t> CompilerPlaceholder::s_nextId{0};

}  // namespace kav
