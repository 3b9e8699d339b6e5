// The compact token text: inline and heap forms across the 15-byte boundary, copies and moves
// between the two forms, and the comparisons and concatenations the parser relies on.

#include "lexer/token_text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

TEST(TokenText, KeepsEveryLengthAcrossTheInlineLimit) {
    for (size_t length : {0u, 1u, 14u, 15u, 16u, 17u, 100u, 70000u}) {
        std::string text;
        for (size_t i = 0; i < length; ++i) text += static_cast<char>(i % 7 == 3 ? '\0' : 'a' + i % 26);
        const TokenText held(text);
        EXPECT_EQ(held.size(), length);
        EXPECT_EQ(held.empty(), length == 0);
        EXPECT_EQ(held.view(), text);
        EXPECT_EQ(held.str(), text);
        EXPECT_EQ(std::string(held), text);
    }
}

TEST(TokenText, CopiesAndMovesBetweenBothForms) {
    const std::string shortText = "name";
    const std::string longText = "a text longer than fifteen bytes";
    TokenText a(shortText);
    TokenText b(longText);

    TokenText copyA(a);
    TokenText copyB(b);
    EXPECT_EQ(copyA, shortText);
    EXPECT_EQ(copyB, longText);
    EXPECT_NE(copyB.data(), b.data());  // a deep copy

    copyA = b;  // inline := large
    copyB = a;  // large := inline
    EXPECT_EQ(copyA, longText);
    EXPECT_EQ(copyB, shortText);
    copyA = copyA;  // self-assignment keeps the text
    EXPECT_EQ(copyA, longText);

    TokenText moved(std::move(copyA));
    EXPECT_EQ(moved, longText);
    EXPECT_TRUE(copyA.empty());  // NOLINT: a moved-from text is empty and usable
    copyA = std::move(moved);
    EXPECT_EQ(copyA, longText);
    copyA = std::move(copyB);
    EXPECT_EQ(copyA, shortText);

    a.swap(b);
    EXPECT_EQ(a, longText);
    EXPECT_EQ(b, shortText);

    // A vector that grows moves its texts without losing or sharing them.
    std::vector<TokenText> many;
    for (int i = 0; i < 1000; ++i) {
        many.emplace_back((i % 2 ? shortText : longText) + std::to_string(i));
    }
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(many[i], (i % 2 ? shortText : longText) + std::to_string(i));
}

TEST(TokenText, ComparesAndConcatenatesLikeText) {
    const TokenText text("Range");
    EXPECT_TRUE(text == "Range");
    EXPECT_TRUE(text == std::string("Range"));
    EXPECT_TRUE(text == std::string_view("Range"));
    EXPECT_TRUE(text == TokenText("Range"));
    EXPECT_TRUE(text != "range");
    EXPECT_FALSE(text == "Rang");
    EXPECT_EQ("(" + text + ")", "(Range)");
    EXPECT_EQ(std::string("x ") + text, "x Range");
    EXPECT_EQ(text + "!", "Range!");
    EXPECT_EQ(text.substr(1, 3), "ang");
    EXPECT_EQ(text[0], 'R');
    std::string appended = "a";
    appended += text;
    EXPECT_EQ(appended, "aRange");
}
