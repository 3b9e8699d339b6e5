#pragma once
// Debug information recorded during compilation.

#include <cstdint>
#include <string>

namespace qel_debug {

// Source position of a piece of generated script; line 0 means there is none.
struct SourceLocation {
    std::string file;
    uint32_t line = 0;
    uint32_t column = 0;
    uint32_t endLine = 0;
    uint32_t endColumn = 0;
};

}  // namespace qel_debug
