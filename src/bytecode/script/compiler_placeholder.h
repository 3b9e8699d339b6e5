#pragma once
// Names for compiler temporaries on the modelled stack: texts no source identifier can spell.

#include <atomic>
#include <cstdint>
#include <string>

namespace kav {

class CompilerPlaceholder {
public:
    // Takes the next id of the process; ids never repeat while the process lives.
    CompilerPlaceholder() : id(s_nextId.fetch_add(1)) {}

    std::string toString() const { return "/CompilerPlaceholder_" + std::to_string(id) + "/"; }

    // Only the prefix and the closing slash are examined, not the characters between them.
    static bool isPlaceholder(const std::string& text) {
        static const std::string prefix = "/CompilerPlaceholder_";
        return text.size() > 22 && text.compare(0, prefix.size(), prefix) == 0 && text.back() == '/';
    }

    int32_t id;

    static std::atomic<int32_t> s_nextId;
};

}  // namespace kav
