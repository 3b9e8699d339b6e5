#pragma once
// Small text utilities shared across the compiler.

#include <string>

namespace qel::strings {

// Lower-cases the 26 ASCII capitals; every other byte is left as it is.
void toLowerInPlace(std::string& text);

}  // namespace qel::strings
