#pragma once
// An expression of the tree written back as the source spells it ("xs[1]", "p.x + 1", "_f(a, 5)"), for
// diagnostics that name what the user wrote rather than how code generation models it.

#include <string>

#include "parser/ast.h"

namespace source_text {

// The expression in source words: names, literals (a string between double quotes), field and index
// accesses, calls, method calls, brace lists, array literals and operators, an operand that is an
// operator itself between parentheses.
std::string of(const ExprNode& expression);

}  // namespace source_text
