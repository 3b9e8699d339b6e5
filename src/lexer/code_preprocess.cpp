/*
 * Strips comments line by line, splitting on line feeds only, so a carriage return before a feed
 * stays in an uncommented line.
 */
#include "lexer/code_preprocess.h"

#include <string_view>

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

bool onlySpace(std::string_view text) {
    for (char c : text) {
        if (!isSpace(c)) return false;
    }
    return true;
}

}  // namespace

std::string CodePreprocess::removeComments(const std::string& source) const {
    std::string result;
    // The extra byte covers a last line without a feed, which gains one: "a" becomes "a\n".
    result.reserve(source.size() + 1);
    const std::string_view text(source);
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t feed = text.find('\n', pos);
        const size_t end = feed == std::string_view::npos ? text.size() : feed;
        std::string_view line = text.substr(pos, end - pos);
        pos = feed == std::string_view::npos ? text.size() : feed + 1;

        const size_t hash = line.find('#');
        if (hash != std::string_view::npos) {
            line = line.substr(0, hash);
            // Blank lines without "#" are kept; only a line emptied by cutting its comment is
            // dropped.
            if (onlySpace(line)) continue;
        }
        result.append(line);
        result.push_back('\n');
    }
    return result;
}
