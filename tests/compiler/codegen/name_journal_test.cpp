// The names an if's branches leave different: a branch's changes are taken back to a mark, and what
// each branch changed is read from the journal.

#include <gtest/gtest.h>

#include "compiler/codegen/name_journal.h"

namespace {

TEST(NameJournal, RollbackRestoresTheSetAtTheMark) {
    NameJournal names;
    names.insert("a");
    names.insert("b");
    const size_t mark = names.mark();
    names.erase("a");
    names.insert("c");
    names.insert("a");  // back in: still a change from the mark's view
    names.erase("b");
    names.insert("b");
    names.erase("c");
    const auto changes = names.changesSince(mark);
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_TRUE(changes.at("a").before);
    EXPECT_TRUE(changes.at("a").now);
    EXPECT_TRUE(changes.at("b").before);
    EXPECT_FALSE(changes.at("c").before);
    EXPECT_FALSE(changes.at("c").now);

    names.insert("d");
    names.erase("a");
    names.rollback(mark);
    EXPECT_EQ(names.count("a"), 1u);
    EXPECT_EQ(names.count("b"), 1u);
    EXPECT_EQ(names.count("c"), 0u);
    EXPECT_EQ(names.count("d"), 0u);
    EXPECT_EQ(names.mark(), mark);
}

TEST(NameJournal, NoChangeIsRecordedForWhatTheSetAlreadyHolds) {
    NameJournal names;
    names.insert("a");
    const size_t mark = names.mark();
    names.insert("a");
    EXPECT_EQ(names.erase("z"), 0u);
    EXPECT_TRUE(names.changesSince(mark).empty());
    EXPECT_EQ(names.erase("a"), 1u);
    EXPECT_EQ(names.changesSince(mark).size(), 1u);
}

TEST(NameJournal, NestedMarksRollBackInTurn) {
    NameJournal names;
    const size_t outer = names.mark();
    names.insert("x");
    const size_t inner = names.mark();
    names.insert("y");
    names.rollback(inner);
    EXPECT_EQ(names.count("x"), 1u);
    EXPECT_EQ(names.count("y"), 0u);
    names.rollback(outer);
    EXPECT_EQ(names.count("x"), 0u);
}

}  // namespace
