#include "acceptance/shape_search.h"

namespace randomcontract {

bool holdsShape(const std::string& source, const std::regex& shape) {
    // Searched through pointers, so that this file alone instantiates the search it runs, with its own
    // optimisation.
    const char* begin = source.data();
    return std::regex_search(begin, begin + source.size(), shape);
}

}  // namespace randomcontract
