#pragma once
// Sources that nest as deep as asked, for the tests of the compiler's depth bounds.

#include <cstddef>
#include <string>

namespace testsupport {

// _h0 calls _h1, ..., each adding 1 to its argument before handing it on; main calls _h0.
inline std::string helperChain(size_t helpers) {
    std::string source = "Contract C:\n";
    for (size_t i = helpers; i-- > 0;) {
        source += "    def _h" + std::to_string(i) + "(a: int) -> int:\n        b: int = a + 1\n";
        if (i + 1 < helpers) {
            source += "        c: auto = _h" + std::to_string(i + 1) + "(b)\n        return c\n";
        } else {
            source += "        return b\n";
        }
    }
    return source + "\n    def main(x: int):\n        y: auto = _h0(x)\n        Return y\n";
}

}  // namespace testsupport
