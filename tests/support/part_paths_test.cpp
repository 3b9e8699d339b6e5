// Part names: what lies inside what, and how a path below a part is written.

#include <gtest/gtest.h>

#include "support/part_paths.h"

namespace {

using qel::part_path::isAtOrInside;
using qel::part_path::isInside;
using qel::part_path::join;

TEST(PartPaths, InsideMeansBelowAFieldOrAnElementStep) {
    struct Case {
        const char* path;
        const char* outer;
        bool inside;
        bool atOrInside;
    };
    const Case cases[] = {
        {"b.c", "b", true, true},
        {"b[0]", "b", true, true},
        {"b[0].c", "b[0]", true, true},
        {"b", "b", false, true},
        {"bc", "b", false, false},       // a longer name is no part
        {"b", "b.c", false, false},      // the outer part is not inside its field
        {"x", "", true, true},           // every part lies inside the whole
        {"", "", false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isInside(c.path, c.outer), c.inside) << c.path << " in " << c.outer;
        EXPECT_EQ(isAtOrInside(c.path, c.outer), c.atOrInside) << c.path << " at or in " << c.outer;
    }
}

TEST(PartPaths, JoinWritesAFieldWithADotAndAnElementWithout) {
    EXPECT_EQ(join("p", "x"), "p.x");
    EXPECT_EQ(join("p", "[0].y"), "p[0].y");
    EXPECT_EQ(join("p.a", "b"), "p.a.b");
    EXPECT_EQ(join("", "x"), "x");
    EXPECT_EQ(join("p", ""), "p");
}

}  // namespace
