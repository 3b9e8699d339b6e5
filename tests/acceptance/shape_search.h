// Whether a random program's source holds a shape the coverage tests look for.
#pragma once

#include <regex>
#include <string>

namespace randomcontract {

// std::regex_search over the whole source. It lives in a file of its own, compiled with optimisation:
// the backtracking search of patterns with back-references is otherwise most of those tests' time.
bool holdsShape(const std::string& source, const std::regex& shape);

}  // namespace randomcontract
