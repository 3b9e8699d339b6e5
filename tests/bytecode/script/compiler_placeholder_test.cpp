/*
 * Checks CompilerPlaceholder. Each object takes the next id from a counter shared by the whole
 * process. toString wraps that id as /CompilerPlaceholder_<id>/, and isPlaceholder recognises that
 * shape from the text alone.
 */
#include "bytecode/script/compiler_placeholder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

#include "bytecode/script/op_stack.h"

using kav::CompilerPlaceholder;

TEST(CompilerPlaceholder, ConsecutiveIdsAndText) {
    const CompilerPlaceholder a;
    const CompilerPlaceholder b;
    // Ids grow by one per construction, so this relative check holds whatever ran earlier in the
    // process.
    EXPECT_EQ(b.id, a.id + 1);
    EXPECT_EQ(a.toString(), "/CompilerPlaceholder_" + std::to_string(a.id) + "/");
    EXPECT_TRUE(CompilerPlaceholder::isPlaceholder(a.toString()));
    EXPECT_TRUE(CompilerPlaceholder::isPlaceholder(b.toString()));
    EXPECT_NE(a.toString(), b.toString());
}

TEST(CompilerPlaceholder, IsPlaceholderTable) {
    struct Case {
        const char* text;
        bool expected;
    };
    // isPlaceholder checks only the prefix, the closing slash and a non-empty middle: x is
    // accepted as an id, and the bare prefix plus slash is rejected.
    const Case cases[] = {
        {"/CompilerPlaceholder_0/", true},
        {"/CompilerPlaceholder_x/", true},
        {"/CompilerPlaceholder_12345/", true},
        {"/CompilerPlaceholder_/", false},   // 22 characters
        {"/CompilerPlaceholder_12", false},  // no closing slash
        {"/CompilerStackPlaceholders/", false},
        {"", false},
        {"/compilerPlaceholder_0/", false},
        {"CompilerPlaceholder_0//", false},
    };
    for (const auto& c : cases) EXPECT_EQ(CompilerPlaceholder::isPlaceholder(c.text), c.expected) << c.text;
    EXPECT_EQ(kav::COMPILER_STACK_PLACEHOLDERS, "/CompilerStackPlaceholders/");
}

// The counter is process-wide, so the absolute ids are checked in a freshly started process.
TEST(CompilerPlaceholderDeathTest, IdsOfAFreshProcessStartAtZero) {
    // The threadsafe style re-runs the test binary for the child, so its counter starts fresh
    // instead of inheriting the parent's value through a fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // After ids 0 and 1, i from 3 to 10000 makes 9998 more objects with ids 2 to 9999; the exit
    // code carries the verdict and stderr must match the regex.
    EXPECT_EXIT(
        {
            const CompilerPlaceholder first;
            const CompilerPlaceholder second;
            bool ok = first.id == 0 && second.id == 1 && first.toString() == "/CompilerPlaceholder_0/" &&
                      second.toString() == "/CompilerPlaceholder_1/";
            int32_t last = second.id;
            for (int i = 3; i <= 10000; ++i) last = CompilerPlaceholder().id;
            ok = ok && last == 9999;
            std::cerr << "ids " << first.id << " " << second.id << " " << last << std::endl;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "ids 0 1 9999");
}
