/*
 * Lower-cases ASCII capitals by editing a copy, then moving it into place.
 */
#include "qel_strings.h"

namespace qel::strings {

void toLowerInPlace(std::string& text) {
    std::string copy = text;
    for (char& c : copy) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    text = std::move(copy);
}

}  // namespace qel::strings
