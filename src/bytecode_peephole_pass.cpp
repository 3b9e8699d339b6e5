#include "bytecode_peephole_pass.h"

// Not built yet: the pass leaves the context as it finds it.
void BytecodePeepholePass::execute(PassContext&) {}
