#include "support/source_location.h"

namespace qel_debug {

std::string SourceLocation::toString() const {
    std::string text = file + ":" + std::to_string(line) + ":" + std::to_string(column);
    // A node without a position of origin records no end (line 0): nothing to print.
    if (endLine != 0 && (endLine != line || endColumn != column)) {
        text += "-" + std::to_string(endLine) + ":" + std::to_string(endColumn);
    }
    return text;
}

}  // namespace qel_debug
