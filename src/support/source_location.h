#pragma once
// The source position a piece of generated script stands for: the instruction buffer carries it and
// the debug record keeps it, so it sits below both.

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

    // "file:line:column", followed by "-endLine:endColumn" when there is an end (endLine not 0) and
    // it differs from the start.
    std::string toString() const;
};

}  // namespace qel_debug
