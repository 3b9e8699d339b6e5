// A map whose changes since a mark are read and taken back: the branches of an if change it, and
// the if reads what each changed and starts the other from the state before.

#include <gtest/gtest.h>

#include <string>

#include "support/journaled_map.h"

namespace {

using Names = qel::JournaledMap<std::string, qel::Present>;
using Values = qel::JournaledMap<std::string, int>;

TEST(JournaledMap, RollbackRestoresTheMapAtTheMark) {
    Values values;
    values.set("a", 1);
    values.set("b", 2);
    const size_t mark = values.mark();
    values.erase("a");
    values.set("c", 3);
    values.set("a", 4);  // back, with another value
    values.set("b", 5);
    values.set("b", 2);  // the old value again: still a change from the mark's view
    values.erase("c");
    const auto changes = values.changesSince(mark);
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes.at("a").before, 1);
    EXPECT_EQ(changes.at("a").now, 4);
    EXPECT_EQ(changes.at("b").before, 2);
    EXPECT_EQ(changes.at("b").now, 2);
    EXPECT_FALSE(changes.at("c").before.has_value());
    EXPECT_FALSE(changes.at("c").now.has_value());

    values.set("d", 6);
    values.rollback(mark);
    EXPECT_EQ(values.find("a")->second, 1);
    EXPECT_EQ(values.find("b")->second, 2);
    EXPECT_EQ(values.count("c"), 0u);
    EXPECT_EQ(values.count("d"), 0u);
    EXPECT_EQ(values.mark(), mark);
}

TEST(JournaledMap, AsASetNothingIsRecordedForWhatItAlreadyHolds) {
    Names names;
    names.insert("a");
    const size_t mark = names.mark();
    names.insert("a");
    EXPECT_EQ(names.erase("z"), 0u);
    EXPECT_TRUE(names.changesSince(mark).empty());
    EXPECT_EQ(names.erase("a"), 1u);
    const auto changes = names.changesSince(mark);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_TRUE(changes.at("a").before.has_value());
    EXPECT_FALSE(changes.at("a").now.has_value());
}

TEST(JournaledMap, NestedMarksRollBackInTurn) {
    Names names;
    const size_t outer = names.mark();
    names.insert("x");
    const size_t inner = names.mark();
    names.insert("y");
    names.rollback(inner);
    EXPECT_EQ(names.count("x"), 1u);
    EXPECT_EQ(names.count("y"), 0u);
    names.rollback(outer);
    EXPECT_EQ(names.count("x"), 0u);
    EXPECT_EQ(names.begin(), names.end());
}

TEST(JournaledMap, ForgottenChangesStayButCannotBeTakenBack) {
    Values values;
    values.set("a", 1);
    values.set("b", 2);
    values.erase("b");
    values.forgetChanges();
    EXPECT_EQ(values.mark(), 0u);
    EXPECT_TRUE(values.changesSince(0).empty());
    values.set("c", 3);
    values.rollback(0);
    EXPECT_EQ(values.find("a")->second, 1);
    EXPECT_EQ(values.count("b"), 0u);
    EXPECT_EQ(values.count("c"), 0u);
}

TEST(JournaledMap, EditsInPlaceAreTakenBackAtEveryMark) {
    Values values;
    values.set("a", 1);
    values.set("b", 2);
    EXPECT_EQ(values.edit("z"), nullptr);

    // Kept once after a mark, however often the value is changed in place.
    const size_t outer = values.mark();
    *values.edit("a") = 10;
    *values.edit("a") += 1;
    EXPECT_EQ(values.mark(), outer + 1);

    // A mark further in keeps it again: taking the inner changes back leaves the outer ones.
    const size_t inner = values.mark();
    *values.edit("a") = 20;
    *values.edit("b") = 30;
    auto changes = values.changesSince(inner);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes.at("a").before, 11);
    EXPECT_EQ(changes.at("a").now, 20);
    values.rollback(inner);
    EXPECT_EQ(values.find("a")->second, 11);
    EXPECT_EQ(values.find("b")->second, 2);

    // The same mark again, as the other branch of an if starts from it: its edits are kept anew.
    *values.edit("b") = 40;
    changes = values.changesSince(inner);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes.at("b").before, 2);
    values.rollback(inner);
    EXPECT_EQ(values.find("b")->second, 2);

    values.rollback(outer);
    EXPECT_EQ(values.find("a")->second, 1);
    EXPECT_EQ(values.find("b")->second, 2);
}

TEST(JournaledMap, AMarkLeftOpenKeepsTheOuterOneWhole) {
    // An inner mark that is never taken back (a decided if runs its branch as plain statements) must
    // not keep an edit after it from being taken back at the mark around it.
    Values values;
    values.set("a", 1);
    const size_t outer = values.mark();
    *values.edit("a") = 2;
    values.mark();
    *values.edit("a") = 3;
    values.set("c", 4);
    *values.edit("c") = 5;
    const auto changes = values.changesSince(outer);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes.at("a").before, 1);
    EXPECT_EQ(changes.at("a").now, 3);
    EXPECT_FALSE(changes.at("c").before.has_value());
    EXPECT_EQ(changes.at("c").now, 5);
    values.rollback(outer);
    EXPECT_EQ(values.find("a")->second, 1);
    EXPECT_EQ(values.count("c"), 0u);

    // With nothing left to take back, an edit is kept once and forgotten with the rest.
    values.forgetChanges();
    *values.edit("a") = 6;
    *values.edit("a") = 7;
    EXPECT_EQ(values.mark(), 1u);
    values.rollback(0);
    EXPECT_EQ(values.find("a")->second, 1);
    // Changes made while none are kept cannot be taken back; kept again, they are.
    values.keepChanges(false);
    *values.edit("a") = 8;
    values.set("b", 9);
    values.erase("c");
    EXPECT_EQ(values.mark(), 0u);
    values.rollback(0);
    EXPECT_EQ(values.find("a")->second, 8);
    EXPECT_EQ(values.find("b")->second, 9);
    values.keepChanges(true);
    const size_t mark = values.mark();
    *values.edit("a") = 10;
    values.erase("b");
    values.rollback(mark);
    EXPECT_EQ(values.find("a")->second, 8);
    EXPECT_EQ(values.find("b")->second, 9);
}

}  // namespace
