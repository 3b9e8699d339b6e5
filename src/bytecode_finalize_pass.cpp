#include "bytecode_finalize_pass.h"

// Not built yet: the pass leaves the context as it finds it.
void BytecodeFinalizePass::execute(PassContext&) {}
