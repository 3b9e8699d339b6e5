/*
 * Defines the per-thread counter behind compiler placeholder ids, starting at zero.
 */
#include "bytecode/script/compiler_placeholder.h"

namespace kav {

thread_local int32_t CompilerPlaceholder::s_nextId = 0;

}  // namespace kav
