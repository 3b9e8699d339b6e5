// The record list answers its name look-ups through an index and shares records with its copies;
// both must give what a scan of a plain vector of pairs gives.

#include "symbols/symtab_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

using kav::SymbolInfo;
using kav::SymbolRecords;

namespace {

// A reference record: name, whether it is an array, and a counter standing for its contents.
struct Plain {
    std::string name;
    bool isArray = false;
    int mark = 0;
    // Equality compares all three fields, so comparing plainOf output with a reference catches a
    // wrong order, a wrong name, a lost array flag or stale contents.
    bool operator==(const Plain& o) const { return name == o.name && isArray == o.isArray && mark == o.mark; }
};

// Only eight names, so random picks often repeat them and produce duplicates. They also overlap as
// prefixes: "p." starts "p.x" and "p.y", "p" starts "pp" as well, and the empty name is a record
// too.
const std::vector<std::string> kNames = {"a", "b", "p.x", "p.y", "p.", "q.x", "", "pp"};
// The empty prefix matches every record and "zz" matches none, so both ends of the prefix search
// are covered.
const std::vector<std::string> kPrefixes = {"p.", "p", "q.", "", "zz"};

// The mark is stored in arrayInfo.size so that a change of contents shows up through plainOf.
// Marks are small positive counters, so the cast to uint32_t and back gives the same number.
SymbolRecords::value_type recordOf(const Plain& p) {
    SymbolInfo info;
    info.isArray = p.isArray;
    info.arrayInfo.size = static_cast<uint32_t>(p.mark);
    return {p.name, info};
}

std::vector<Plain> plainOf(const SymbolRecords& records) {
    std::vector<Plain> out;
    for (const auto& [name, info] : records) out.push_back({name, info.isArray, static_cast<int>(info.arrayInfo.size)});
    return out;
}

// Gives the lowest index whose name matches, and with arrayOnly also needs the record to be an
// array. It returns nullopt when no record qualifies, which is what the list's own look-ups must
// answer too.
std::optional<size_t> first(const std::vector<Plain>& r, const std::string& name, bool arrayOnly = false) {
    for (size_t i = 0; i < r.size(); ++i) {
        if (r[i].name == name && (!arrayOnly || r[i].isArray)) return i;
    }
    return std::nullopt;
}

std::optional<size_t> last(const std::vector<Plain>& r, const std::string& name) {
    // Counts down without wrapping the unsigned index: with three records it checks 2, 1 and 0,
    // and stops once i-- sees 0.
    for (size_t i = r.size(); i-- > 0;) {
        if (r[i].name == name) return i;
    }
    return std::nullopt;
}

// Checks the whole contents first, then every look-up for each name in kNames and each prefix in
// kPrefixes against a scan of the reference. A failed ASSERT here returns only from this helper,
// but the failure is still recorded for the test.
void expectAgrees(const SymbolRecords& records, const std::vector<Plain>& reference, const std::string& where) {
    ASSERT_EQ(plainOf(records), reference) << where;
    for (const auto& name : kNames) {
        ASSERT_EQ(records.contains(name), first(reference, name).has_value()) << where << " " << name;
        ASSERT_EQ(records.firstPosition(name), first(reference, name)) << where << " " << name;
        ASSERT_EQ(records.lastPosition(name), last(reference, name)) << where << " " << name;
        ASSERT_EQ(records.firstArrayPosition(name), first(reference, name, true)) << where << " " << name;
        std::vector<size_t> named;
        for (size_t i = 0; i < reference.size(); ++i) {
            if (reference[i].name == name) named.push_back(i);
        }
        ASSERT_EQ(records.positionsNamed(name), named) << where << " " << name;
    }
    for (const auto& prefix : kPrefixes) {
        std::vector<size_t> expected;
        for (size_t i = 0; i < reference.size(); ++i) {
            // compare on the first prefix.size() characters is a starts-with test. A name shorter
            // than the prefix compares unequal ("p" against "p."), and the empty prefix compares
            // empty with empty, so it matches every name.
            if (reference[i].name.compare(0, prefix.size(), prefix) == 0) expected.push_back(i);
        }
        ASSERT_EQ(records.positionsWithPrefix(prefix), expected) << where << " prefix " << prefix;
    }
}

}  // namespace

TEST(SymbolRecordsIndex, LookUpsMatchAScanUnderEveryOperation) {
    // A fixed seed makes the 5000-step sequence the same on every run, so a failing step number
    // can be reproduced.
    std::mt19937 random(5);
    // Two lists let case 9 make one a copy of the other. Later writes to either must then stay out
    // of the other, since both share records after the copy.
    std::vector<SymbolRecords> lists(2);
    std::vector<std::vector<Plain>> references(2);
    int mark = 0;
    for (int step = 0; step < 5000; ++step) {
        const std::string where = "step " + std::to_string(step);
        const size_t which = random() % lists.size();
        SymbolRecords& records = lists[which];
        std::vector<Plain>& reference = references[which];
        const std::string name = kNames[random() % kNames.size()];
        const size_t n = reference.size();
        // Set to 0 for an empty list; every case that uses position breaks first when n is 0.
        const size_t position = n == 0 ? 0 : random() % n;
        // Cases 0 to 2 append, so three draws in ten add a record, which keeps the lists from
        // shrinking to nothing under the erasing cases.
        switch (random() % 10) {
            case 0:
            case 1:
            case 2: {
                // About a third of the appended records are arrays. ++mark gives each record
                // contents no other record has.
                const Plain p{name, random() % 3 == 0, ++mark};
                // Uses the two-argument emplace_back; recordOf gives the same pair on both calls.
                records.emplace_back(recordOf(p).first, recordOf(p).second);
                reference.push_back(p);
                break;
            }
            case 3:
                if (n == 0) break;
                records.erase(records.begin() + static_cast<std::ptrdiff_t>(position));
                reference.erase(reference.begin() + static_cast<std::ptrdiff_t>(position));
                break;
            case 4: {
                // eraseName must report how many records it removed. remove_if packs the kept
                // records at the front, so reference.end() - end is that count.
                const size_t erased = records.eraseName(name);
                const auto end = std::remove_if(reference.begin(), reference.end(), [&](const Plain& p) { return p.name == name; });
                ASSERT_EQ(erased, static_cast<size_t>(reference.end() - end)) << where;
                reference.erase(end, reference.end());
                break;
            }
            case 5: {
                // Only one in four draws of this case erases anything, so wipes of the whole list
                // by the empty prefix stay rare.
                if (random() % 4 != 0) break;
                const std::string prefix = kPrefixes[random() % kPrefixes.size()];
                records.erasePrefix(prefix);
                reference.erase(std::remove_if(reference.begin(), reference.end(),
                                               [&](const Plain& p) { return p.name.compare(0, prefix.size(), prefix) == 0; }),
                                reference.end());
                break;
            }
            case 6:
                if (n == 0) break;
                // Changes only the name at that position; the index must drop the old name and
                // answer for the new one.
                records.rename(position, name);
                reference[position].name = name;
                break;
            case 7: {
                // at ranges over 0..n, so n inserts at the end.
                const size_t at = random() % (n + 1);
                const Plain p{name, false, ++mark};
                records.insert(records.begin() + static_cast<std::ptrdiff_t>(at), recordOf(p));
                reference.insert(reference.begin() + static_cast<std::ptrdiff_t>(at), p);
                break;
            }
            case 8:
                if (n == 0) break;
                // Writes the contents in place through operator[]. If this list shares records
                // with the other, the other's reference keeps the old mark and must still agree.
                records[position].second.arrayInfo.size = static_cast<uint32_t>(++mark);
                reference[position].mark = mark;
                break;
            case 9: {
                const size_t target = random() % lists.size();
                // target may equal which, which makes this a self-assignment.
                lists[target] = records;
                references[target] = reference;
                break;
            }
        }
        // Both lists are checked after every step, so a write that leaks through shared records
        // into the other list fails at the step that caused it.
        for (size_t k = 0; k < lists.size(); ++k) expectAgrees(lists[k], references[k], where);
    }
}

// The vector syntax code generation uses on the field keeps working.
TEST(SymbolRecordsIndex, ReadsAndWritesLikeAVectorOfPairs) {
    SymbolRecords records = {{"a", SymbolInfo{}}, {"b", SymbolInfo{}}};
    records.push_back({"c", SymbolInfo{}});
    // emplace_back returns a reference to the new record, so the flag set here must be in the
    // stored record.
    records.emplace_back("a", SymbolInfo{}).second.initialized = true;
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records.front().first, "a");
    EXPECT_TRUE(records.back().second.initialized);
    // There are two "a" records, at 0 and 3, and the last one wins.
    EXPECT_EQ(records.lastPosition("a"), 3u);
    std::vector<std::string> reversed;
    for (auto it = records.rbegin(); it != records.rend(); ++it) reversed.push_back(it->first);
    EXPECT_EQ(reversed, (std::vector<std::string>{"a", "c", "b", "a"}));
    const auto found = std::find_if(records.cbegin(), records.cend(), [](const auto& e) { return e.first == "c"; });
    EXPECT_EQ(found - records.cbegin(), 2);
    for (auto& [name, info] : records) info.kind = 7;
    EXPECT_EQ(records[1].second.kind, 7);
    records.pop_back();
    // After pop_back removes the second "a", the index must fall back to position 0.
    EXPECT_EQ(records.lastPosition("a"), 0u);
    // Three records remain, so index 3 is one past the end.
    EXPECT_THROW(records.at(3), std::out_of_range);
    records.clear();
    EXPECT_TRUE(records.empty());
    // clear must empty the name index as well as the records.
    EXPECT_FALSE(records.contains("a"));
}

namespace {

// Marks the record as compound, with compoundInfo.name set to the record's own name.
SymbolRecords::value_type compoundRecord(const std::string& name) {
    SymbolInfo info;
    info.isCompound = true;
    info.compoundInfo.name = name;
    return {name, info};
}

// On nullopt this records a failure and returns an empty list, so the calling test keeps running.
std::vector<std::string> changedSince(const SymbolRecords& records, const SymbolRecords::CompoundMark& mark) {
    const auto names = records.compoundsChangedSince(mark);
    EXPECT_TRUE(names.has_value());
    return names.value_or(std::vector<std::string>{});
}

}  // namespace

// An if's meeting reads back which inline records its branches changed; a record it is not told of
// would be left cut on one path and whole on the other.
TEST(SymbolRecordsCompoundLog, CopiesShareWhatWasDoneToInlineRecords) {
    SymbolRecords before;
    before.push_back(recordOf({"a", false, 1}));
    before.push_back(compoundRecord("r"));
    before.push_back(compoundRecord("s"));
    before.push_back(compoundRecord("t"));
    // The mark is taken before the copies are made, so it covers what both branches do.
    const SymbolRecords::CompoundMark mark = before.compoundMark();
    EXPECT_TRUE(changedSince(before, mark).empty());

    // One branch's copy cuts s, renames t; the other's erases r and adds u. Plain records are not noted.
    SymbolRecords thenPath = before;
    thenPath.noteCompoundChange("s");
    // Renaming a compound record notes both the old name t and the new name t2.
    thenPath.rename(*thenPath.lastPosition("t"), "t2");
    thenPath.push_back(recordOf({"b", false, 2}));
    thenPath.rename(*thenPath.lastPosition("a"), "a2");
    SymbolRecords elsePath = before;
    elsePath.eraseName("r");
    elsePath.push_back(compoundRecord("u"));
    // b was only added to thenPath, so this erase removes nothing here and notes nothing.
    elsePath.eraseName("b");

    // Both copies give the same answer because they share one log: each sees the other branch's
    // changes as well as its own, listed in name order.
    const std::vector<std::string> expected = {"r", "s", "t", "t2", "u"};
    EXPECT_EQ(changedSince(thenPath, mark), expected);
    EXPECT_EQ(changedSince(elsePath, mark), expected);
    // A later mark sees only what came after it.
    const SymbolRecords::CompoundMark later = elsePath.compoundMark();
    // Removes u, the last record, which the log notes after the later mark.
    elsePath.pop_back();
    // Asked through before, which shares the log, so only u comes after the later mark.
    EXPECT_EQ(changedSince(before, later), std::vector<std::string>{"u"});
}

TEST(SymbolRecordsCompoundLog, UnrelatedListOrClearedListAnswersNothing) {
    SymbolRecords one;
    one.push_back(compoundRecord("r"));
    SymbolRecords other;
    other.push_back(compoundRecord("r"));
    // A mark from an unrelated list's log is not recognised, so there is no answer rather than an
    // empty one.
    EXPECT_FALSE(other.compoundsChangedSince(one.compoundMark()).has_value());

    const SymbolRecords::CompoundMark mark = one.compoundMark();
    SymbolRecords copy = one;
    // Clearing a copy makes the shared log unable to answer for older marks, even when the
    // original is asked.
    copy.clear();
    EXPECT_FALSE(one.compoundsChangedSince(mark).has_value());
    // Assigned from an unrelated list, a list takes that list's log.
    SymbolRecords assigned = one;
    assigned = other;
    EXPECT_FALSE(assigned.compoundsChangedSince(mark).has_value());
}
