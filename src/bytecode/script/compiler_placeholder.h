#pragma once
// Names for compiler temporaries on the modelled stack: texts no source identifier can spell.

#include <cstdint>
#include <string>

namespace kav {

class CompilerPlaceholder {
public:
    // Takes the next id of the thread. Code generation sets the ids back to 0 at each public function
    // that starts with nothing set aside, so a function's names do not depend on the thread generating
    // it nor on the functions before it; otherwise ids never repeat.
    CompilerPlaceholder() : id(s_nextId++) {}

    std::string toString() const { return "/CompilerPlaceholder_" + std::to_string(id) + "/"; }

    // Only the prefix and the closing slash are examined, not the characters between them.
    static bool isPlaceholder(const std::string& text) {
        static const std::string prefix = "/CompilerPlaceholder_";
        return text.size() > 22 && text.compare(0, prefix.size(), prefix) == 0 && text.back() == '/';
    }

    int32_t id;

    static thread_local int32_t s_nextId;
};

}  // namespace kav
