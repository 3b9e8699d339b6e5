#pragma once
// The one rule for where a line ends, shared by the lexer, the import line map and the source
// excerpts of diagnostics: a line feed, a carriage return followed by a line feed, or a lone
// carriage return. If any of them disagreed, diagnostics would point at the wrong line.

#include <cstddef>
#include <string_view>

namespace line_breaks {

// Length of the line break that starts at `at`: 2 for "\r\n", 1 for "\n" or a lone "\r", 0 for none.
inline size_t lengthAt(std::string_view text, size_t at) {
    if (at >= text.size()) return 0;
    if (text[at] == '\n') return 1;
    if (text[at] != '\r') return 0;
    return at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
}

// Reads a text line by line. A last line without a break still counts; nothing follows a final break.
class LineReader {
public:
    explicit LineReader(std::string_view text) : text(text) {}

    // The next line without its break, and the break itself (empty for a last line without one).
    bool next(std::string_view& line, std::string_view& lineBreak) {
        if (pos >= text.size()) return false;
        size_t end = pos;
        while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
        const size_t breakLength = lengthAt(text, end);
        line = text.substr(pos, end - pos);
        lineBreak = text.substr(end, breakLength);
        pos = end + breakLength;
        ++number;
        return true;
    }
    bool next(std::string_view& line) {
        std::string_view ignored;
        return next(line, ignored);
    }
    // The number of the line last returned, from 1.
    int lineNumber() const { return number; }

private:
    std::string_view text;
    size_t pos = 0;
    int number = 0;
};

}  // namespace line_breaks
