#include "ast_to_bytecode_pass.h"

// Not built yet: the pass leaves the context as it finds it.
void ASTToBytecodePass::execute(PassContext&) {}
