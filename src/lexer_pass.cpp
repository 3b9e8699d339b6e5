#include "lexer_pass.h"

// The front end is not connected yet: both passes leave the context as they find it.
void LexerPass::execute(PassContext&) {}

void ParserPass::execute(PassContext&) {}
