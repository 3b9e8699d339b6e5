// Comment removal for the log's copy of the source.

#include "lexer/code_preprocess.h"

#include <gtest/gtest.h>

// Lines are split on '\n' only, so a '\r' stays with its line; each line is cut at its first '#',
// even inside quotes, and a cut line left with only space, tab, '\r', '\v' or '\f' is dropped,
// while blank lines without a '#' stay. Every kept line ends in '\n', and other bytes, such as
// 0xA0 or NUL, count as code.
TEST(CodePreprocess, RemovesCommentsLineByLine) {
    struct Case {
        const char* name;
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {"empty text", "", ""},
        {"code then comment keeps the blanks before it", "x = 1  # one\n", "x = 1  \n"},
        {"comment-only line disappears and the next moves up", "   # note\nnext\n", "next\n"},
        {"comment at the very start", "#only\nx\n", "x\n"},
        {"empty line stays", "\n", "\n"},
        {"empty lines between code", "a\n\nb\n", "a\n\nb\n"},
        {"no final line feed gains one", "a", "a\n"},
        {"no final line feed after a cut line", "a # c", "a \n"},
        {"hash inside a quoted text cuts there", "s = \"#x\"\n", "s = \"\n"},
        {"first hash cuts", "a#b#c\n", "a\n"},
        {"white space of every kind before the hash", "\t\r\v\f #c\nz\n", "z\n"},
        {"white space without a hash stays", "   \n\t\n", "   \n\t\n"},
        {"carriage returns of kept lines stay", "x\r\n# c\r\ny\r\n", "x\r\ny\r\n"},
        {"non-breaking space is not white space", "\xa0# c\n", "\xa0\n"},
        {"indented code with comment", "    Return a  # done\n", "    Return a  \n"},
        {"several comment lines", "# a\n# b\nc\n# d", "c\n"},
        {"NUL bytes are ordinary", std::string("a\0b#c\n", 6), std::string("a\0b\n", 4)},
        {"long line", std::string(100000, 'x') + "#" + std::string(100000, 'y'), std::string(100000, 'x') + "\n"},
        {"long white space before a comment", std::string(100000, ' ') + "#", ""},
    };
    // A fresh CodePreprocess for each case keeps one case from affecting the next.
    for (const auto& c : cases) {
        EXPECT_EQ(CodePreprocess().removeComments(c.input), c.expected) << c.name;
    }
}

// 200000 code lines, each followed by a comment-only line, about 3 MB in all, so work that grows
// with the square of the line count would show up as a slow test.
TEST(CodePreprocess, ManyLinesStayLinear) {
    std::string input;
    std::string expected;
    for (int i = 0; i < 200000; ++i) {
        input += "v" + std::to_string(i) + " # c\n#\n";
        expected += "v" + std::to_string(i) + " \n";
    }
    EXPECT_EQ(CodePreprocess().removeComments(input), expected);
}
