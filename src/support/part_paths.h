#pragma once
// Names of the parts of a struct or array value, as the compiler writes them: "p.x" for a field,
// "xs[0]" for an element, and paths of parts within a value ("x", "[0].y", "" for the whole).

#include <string>
#include <string_view>

namespace qel::part_path {

// The variable a part's name belongs to: "p" for "p", "p.x" and "p[0x00].y".
inline std::string_view root(std::string_view name) { return name.substr(0, name.find_first_of(".[")); }

// Whether `path` names a part inside `outer` ("b.c" and "b[0]" inside "b"); every part but ""
// lies inside "".
inline bool isInside(std::string_view path, std::string_view outer) {
    if (outer.empty()) return !path.empty();
    return path.size() > outer.size() && path.compare(0, outer.size(), outer) == 0 &&
           (path[outer.size()] == '.' || path[outer.size()] == '[');
}

// `path` is `outer` itself or a part inside it.
inline bool isAtOrInside(std::string_view path, std::string_view outer) {
    return path == outer || isInside(path, outer);
}

// A part below another: "b" then "c" is "b.c", "b" then "[0]" is "b[0]"; an empty side adds nothing.
inline std::string join(const std::string& outer, const std::string& inner) {
    if (outer.empty()) return inner;
    if (inner.empty()) return outer;
    return outer + (inner[0] == '[' ? "" : ".") + inner;
}

}  // namespace qel::part_path
