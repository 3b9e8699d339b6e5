/*
 * Tests CowVector, PersistentStringMap and SortedIds by running random operations with fixed seeds
 * on each, mirrored on std::vector, std::map or std::set, and comparing the two at intervals.
 * Copies are taken along the way and later checked against the reference taken with them, so a
 * change that leaked into shared storage shows up in an older copy. contents flattens a CowVector
 * through its iterators, and total(Identity{}) is compared with sum, so both the element walk and
 * the cached totals are covered.
 */
#include "bytecode/script/cow_vector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bytecode/script/persistent_map.h"

using kav::CowVector;
using kav::PersistentStringMap;

namespace {

// Copies through begin and end, so every comparison also exercises iteration across leaves.
std::vector<int> contents(const CowVector<int>& v) { return std::vector<int>(v.begin(), v.end()); }

struct Identity {
    // Maps each element to itself, so total(Identity{}) must equal the plain sum of the elements.
    uint64_t operator()(int value) const { return static_cast<uint64_t>(value); }
};

// Summed in 64 bits like total's result; the tests only feed non-negative values, so the cast
// leaves them unchanged.
uint64_t sum(const std::vector<int>& v) {
    uint64_t total = 0;
    for (const int x : v) total += static_cast<uint64_t>(x);
    return total;
}

}  // namespace

// Sizes around every trie boundary: one leaf (32), two levels (1024), three levels.
TEST(CowVector, GrowsAndShrinksAcrossTrieLevels) {
    // 0, 31 to 33 and 1023 to 1025 sit on either side of the 32 and 1024 boundaries; 33000 goes
    // past 32768, which is 32 cubed.
    for (const int n : {0, 1, 31, 32, 33, 1023, 1024, 1025, 33000}) {
        CowVector<int> v;
        std::vector<int> reference;
        for (int i = 0; i < n; ++i) {
            v.push_back(i);
            reference.push_back(i);
        }
        ASSERT_EQ(v.size(), static_cast<size_t>(n));
        ASSERT_EQ(contents(v), reference) << n;
        while (!reference.empty()) {
            v.pop_back();
            reference.pop_back();
            // Checking at every step would be quadratic on 33000 elements; multiples of 997 plus
            // the last 40 sizes still cover the drop below one leaf.
            if (reference.size() % 997 == 0 || reference.size() < 40) {
                ASSERT_EQ(contents(v), reference) << n;
            }
        }
        EXPECT_TRUE(v.empty());
        v.pop_back();  // nothing on an empty vector
        EXPECT_TRUE(v.empty());
        // A vector emptied by pops must accept pushes again.
        v.push_back(7);
        EXPECT_EQ(contents(v), std::vector<int>{7});
    }
}

// Random operations on two vectors that keep copying each other, checked against std::vector:
// a change to one never shows in a copy, and the cached totals follow every change.
TEST(CowVector, CopiesNeverSeeEachOthersChanges) {
    // Fixed seed, so a failing step number can be replayed.
    std::mt19937 random(7);
    std::vector<CowVector<int>> vectors(3);
    std::vector<std::vector<int>> references(3);
    for (int step = 0; step < 4000; ++step) {
        const size_t which = random() % vectors.size();
        CowVector<int>& v = vectors[which];
        std::vector<int>& r = references[which];
        const int value = static_cast<int>(random() % 1000);
        // Cases 0 to 2 push, so three eighths of the steps grow a vector and the vectors keep
        // lengthening despite pops and erases.
        switch (random() % 8) {
            case 0:
            case 1:
            case 2:
                v.push_back(value);
                r.push_back(value);
                break;
            case 3:
                v.pop_back();
                // pop_back on an empty CowVector does nothing, so only the reference needs the
                // guard.
                if (!r.empty()) r.pop_back();
                break;
            case 4:
                if (!r.empty()) {
                    const size_t i = random() % r.size();
                    // Writing through mutableAt has to detach the touched path from any copy that
                    // shares it.
                    v.mutableAt(i) = value;
                    r[i] = value;
                }
                break;
            case 5:
                if (!r.empty()) {
                    // Erases within the last 40 positions: with 100 elements, i falls in 60 to 99,
                    // which keeps the shifted tail short.
                    const size_t i = r.size() - 1 - random() % std::min<size_t>(r.size(), 40);
                    v.erase(i);
                    r.erase(r.begin() + static_cast<std::ptrdiff_t>(i));
                }
                break;
            case 6: {
                // Insert positions run from size - 40 up to size itself, the end; an empty vector
                // gives i = 0 because the modulus is 1.
                const size_t i = r.size() - random() % (std::min<size_t>(r.size(), 40) + 1);
                v.insert(i, value);
                r.insert(r.begin() + static_cast<std::ptrdiff_t>(i), value);
                break;
            }
            case 7: {
                const size_t target = random() % vectors.size();
                // target may equal which, making this a self-assignment; otherwise two vectors now
                // share storage until one of them changes.
                vectors[target] = v;
                references[target] = r;
                break;
            }
        }
        if (step % 97 == 0) {
            for (size_t k = 0; k < vectors.size(); ++k) {
                ASSERT_EQ(contents(vectors[k]), references[k]) << "step " << step;
                // The cached total must follow every change, including changes made on a copy that
                // shares leaves with this vector.
                ASSERT_EQ(vectors[k].total(Identity{}), sum(references[k])) << "step " << step;
            }
        }
    }
}

// Every index at which two vectors differ, or that only one of them has, is visited in ascending order,
// whatever changed them since they were copied; what they still share is skipped, so one change in a
// large copy costs one leaf, also after the copy grew a level.
TEST(CowVector, VisitsWhereCopiesDiffer) {
    std::mt19937 random(5);
    for (int round = 0; round < 120; ++round) {
        CowVector<int> a;
        std::vector<int> ra;
        // Up to 2099 elements, so some rounds stay within one leaf and others span two levels.
        const int n = static_cast<int>(random() % 2100);
        for (int i = 0; i < n; ++i) {
            a.push_back(i);
            ra.push_back(i);
        }
        CowVector<int> b = a;
        std::vector<int> rb = ra;
        for (int k = static_cast<int>(random() % 6); k > 0; --k) {
            const bool first = random() % 2 == 0;
            CowVector<int>& v = first ? a : b;
            std::vector<int>& r = first ? ra : rb;
            // Written values are negative and the originals are 0 to n-1, so every write makes a
            // real difference.
            const int value = -static_cast<int>(random() % 1000) - 1;
            switch (random() % 4) {
                case 0:
                    v.push_back(value);
                    r.push_back(value);
                    break;
                case 1:
                    v.pop_back();
                    if (!r.empty()) r.pop_back();
                    break;
                case 2:
                    if (!r.empty()) {
                        const size_t i = random() % r.size();
                        v.mutableAt(i) = value;
                        r[i] = value;
                    }
                    break;
                case 3:
                    if (!r.empty()) {
                        const size_t i = random() % r.size();
                        v.erase(i);
                        r.erase(r.begin() + static_cast<std::ptrdiff_t>(i));
                    }
                    break;
            }
        }
        std::vector<size_t> visited;
        a.forEachDifference(b, [&](size_t i) { visited.push_back(i); });
        ASSERT_TRUE(std::is_sorted(visited.begin(), visited.end())) << "round " << round;
        // In a sorted list, having no equal neighbours means no index is reported twice.
        ASSERT_EQ(std::adjacent_find(visited.begin(), visited.end()), visited.end()) << "round " << round;
        const std::set<size_t> seen(visited.begin(), visited.end());
        // Only missing indices fail; reporting an index whose values still match is allowed, since
        // a whole leaf may be visited.
        for (size_t i = 0; i < std::max(ra.size(), rb.size()); ++i) {
            if (i < ra.size() && i < rb.size() && ra[i] == rb[i]) continue;
            ASSERT_EQ(seen.count(i), 1u) << "round " << round << ", index " << i;
        }
    }

    CowVector<int> big;
    for (int i = 0; i < 32768; ++i) big.push_back(i);
    CowVector<int> copy = big;
    // 32768 is 32 cubed, a full tree; the copy changes index 20000 and then adds index 32768.
    copy.mutableAt(20000) = -1;
    copy.push_back(-2);  // 32769 elements: a level more than the original
    std::vector<size_t> visited;
    big.forEachDifference(copy, [&](size_t i) { visited.push_back(i); });
    // At most the 32 indices of the one changed leaf plus the new last index, 33 in all; walking
    // the shared rest would go far past this.
    EXPECT_LE(visited.size(), 33u);
    EXPECT_TRUE(std::find(visited.begin(), visited.end(), 20000u) != visited.end());
    // Ascending order puts the index that only the copy has, 32768, last.
    EXPECT_EQ(visited.back(), 32768u);
}

// Erasing and inserting anywhere in vectors of a few thousand elements, so that the shifted run
// crosses many leaves, some of them shared with copies taken along the way.
TEST(CowVector, ShiftsAcrossManyLeavesWithoutTouchingCopies) {
    std::mt19937 random(11);
    CowVector<int> v;
    std::vector<int> r;
    // 3000 elements span about 94 leaves of 32, so a shift near the front crosses most of them.
    for (int k = 0; k < 3000; ++k) {
        v.push_back(k);
        r.push_back(k);
    }
    std::vector<std::pair<CowVector<int>, std::vector<int>>> copies;
    for (int step = 0; step < 600; ++step) {
        // A snapshot every 50 steps, 12 in all, each sharing leaves with v until v changes them.
        if (step % 50 == 0) copies.emplace_back(v, r);
        const int value = static_cast<int>(random() % 100000);
        if (random() % 2 == 0 && !r.empty()) {
            const size_t i = random() % (r.size() + 1);  // one past the end removes the last
            v.erase(i);
            // Mirrors CowVector's rule that an index one past the end erases the last element.
            r.erase(i < r.size() ? r.begin() + static_cast<std::ptrdiff_t>(i) : r.end() - 1);
        } else {
            const size_t i = random() % (r.size() + 1);
            v.insert(i, value);
            r.insert(r.begin() + static_cast<std::ptrdiff_t>(i), value);
        }
        if (step % 37 == 0) {
            ASSERT_EQ(contents(v), r) << "step " << step;
            ASSERT_EQ(v.total(Identity{}), sum(r)) << "step " << step;
        }
    }
    EXPECT_EQ(contents(v), r);
    // Each snapshot must still hold what v held when it was taken, after up to 600 later shifts
    // through shared leaves.
    for (const auto& [copy, reference] : copies) {
        EXPECT_EQ(contents(copy), reference);
        EXPECT_EQ(copy.total(Identity{}), sum(reference));
    }
    // Down to nothing from the front, across every leaf boundary.
    while (!r.empty()) {
        v.erase(0);
        r.erase(r.begin());
        if (r.size() % 331 == 0) {
            ASSERT_EQ(contents(v), r);
        }
    }
    EXPECT_TRUE(v.empty());
}

TEST(CowVector, FindsFromEitherEnd) {
    CowVector<int> v;
    for (int i = 0; i < 3000; ++i) v.push_back(i % 100);
    // Elements are i % 100, so 42 first appears at index 42 and last at 29 * 100 + 42 = 2942.
    EXPECT_EQ(v.findFirst([](int x) { return x == 42; }), 42u);
    EXPECT_EQ(v.findLast([](int x) { return x == 42; }), 2942u);
    // A value never stored gives npos from both directions, as does any search on an empty vector.
    EXPECT_EQ(v.findFirst([](int x) { return x == 100; }), CowVector<int>::npos);
    EXPECT_EQ(v.findLast([](int x) { return x == 100; }), CowVector<int>::npos);
    EXPECT_EQ(CowVector<int>().findLast([](int) { return true; }), CowVector<int>::npos);
}

// The map against std::map under random inserts and erases, with copies taken along the way
// that must keep what they held.
TEST(PersistentMap, MatchesAnOrderedMapAndKeepsOldVersions) {
    std::mt19937 random(11);
    PersistentStringMap<int> map;
    std::map<std::string, int> reference;
    std::vector<std::pair<PersistentStringMap<int>, std::map<std::string, int>>> versions;
    for (int step = 0; step < 6000; ++step) {
        // Only 700 distinct keys over 6000 steps, so keys are overwritten and erased again and
        // again.
        const std::string key = "k" + std::to_string(random() % 700);
        if (random() % 3 == 0) {
            // erase must report whether the key was present, which std::map gives as a count of 1.
            EXPECT_EQ(map.erase(key), reference.erase(key) == 1);
        } else {
            const int value = static_cast<int>(random());
            map.set(key, value);
            reference[key] = value;
        }
        // A snapshot every 500 steps plus the final state below, 13 versions in all.
        if (step % 500 == 0) versions.emplace_back(map, reference);
    }
    versions.emplace_back(map, reference);
    for (const auto& [version, expected] : versions) {
        ASSERT_EQ(version.size(), expected.size());
        std::vector<std::pair<std::string, int>> seen;
        // The empty prefix visits every key, and the visit order must match std::map's ascending
        // order.
        version.forEachWithPrefix("", [&](const std::string& k, int v) { seen.emplace_back(k, v); });
        EXPECT_EQ(seen, (std::vector<std::pair<std::string, int>>(expected.begin(), expected.end())));
        for (int i = 0; i < 700; ++i) {
            const std::string key = "k" + std::to_string(i);
            const auto it = expected.find(key);
            const int* found = version.find(key);
            // Probes all 700 possible keys, so absent keys must give nullptr rather than a stale
            // value.
            ASSERT_EQ(found != nullptr, it != expected.end()) << key;
            if (found != nullptr) {
                EXPECT_EQ(*found, it->second);
            }
        }
    }
}

TEST(PersistentMap, VisitsExactlyTheKeysUnderAPrefixInOrder) {
    PersistentStringMap<int> map;
    // a- sorts just before the a. range and ab just after it, so both test its edges; the empty
    // key and b.a lie outside it too.
    for (const char* key : {"a", "a.", "a.x", "a.y[0x00]", "a.z", "ab", "b.a", "a-", "", "a.\xff"}) map.set(key, 1);
    std::vector<std::string> seen;
    map.forEachWithPrefix("a.", [&](const std::string& k, int) { seen.push_back(k); });
    // The key a. itself counts as having the prefix, and the key ending in byte 0xff comes last,
    // so bytes order as unsigned, the way std::string compares them.
    EXPECT_EQ(seen, (std::vector<std::string>{"a.", "a.x", "a.y[0x00]", "a.z", "a.\xff"}));
    seen.clear();
    // A prefix beyond every key visits nothing.
    map.forEachWithPrefix("c", [&](const std::string& k, int) { seen.push_back(k); });
    EXPECT_TRUE(seen.empty());
}

TEST(SortedIds, KeepsIdsAscendingWithoutRepeats) {
    kav::SortedIds ids;
    // The repeated 3 is stored once, and iteration is ascending.
    for (const uint64_t id : {5u, 3u, 9u, 3u, 7u}) ids.insert(id);
    EXPECT_EQ(std::vector<uint64_t>(ids.begin(), ids.end()), (std::vector<uint64_t>{3, 5, 7, 9}));
    ids.erase(5);
    // Erasing an id that is not present, such as 4, changes nothing.
    ids.erase(4);
    ids.erase(9);
    ids.erase(3);
    EXPECT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids.front(), 7u);
    EXPECT_EQ(ids.back(), 7u);
    ids.erase(7);
    EXPECT_TRUE(ids.empty());
}

// Copies share the ids of a key; each must keep exactly what it held while the others grow, shrink
// and change in the middle, whether the change appends in place or has to copy.
TEST(SortedIds, CopiesKeepTheirIdsWhileOthersChange) {
    std::mt19937 random(5);
    // Starts with one empty version; each step copies a random version, changes the copy and
    // stores it as a new version or in place of one.
    std::vector<std::pair<kav::SortedIds, std::set<uint64_t>>> versions(1);
    for (int step = 0; step < 4000; ++step) {
        auto& [ids, expected] = versions[random() % versions.size()];
        kav::SortedIds changed = ids;
        std::set<uint64_t> reference = expected;
        const uint64_t top = reference.empty() ? 0 : *reference.rbegin();
        switch (random() % 6) {
            case 0:
            case 1:
            case 2: {  // a new highest id, most often
                // Always above the current highest id: with ids {2, 5}, it inserts 6, 7 or 8.
                const uint64_t id = top + 1 + random() % 3;
                changed.insert(id);
                reference.insert(id);
                break;
            }
            case 3: {  // the highest goes
                // On an empty set top is 0, so this erases an id that is not there.
                changed.erase(top);
                reference.erase(top);
                break;
            }
            case 4: {  // an id anywhere, present or not
                // Any id from 0 to top + 1, so it may already be present or lie just past the end.
                const uint64_t id = random() % (top + 2);
                changed.insert(id);
                reference.insert(id);
                break;
            }
            default: {
                const uint64_t id = random() % (top + 2);
                changed.erase(id);
                reference.erase(id);
                break;
            }
        }
        // Adds versions until there are 40; otherwise a random slot is replaced, possibly the one
        // just copied from, dropping its old ids.
        if (random() % 4 == 0 && versions.size() < 40)
            versions.emplace_back(std::move(changed), std::move(reference));
        else
            versions[random() % versions.size()] = {std::move(changed), std::move(reference)};
        // Every 200 steps all versions are compared, so damage to a version that shared ids with a
        // changed copy is caught.
        if (step % 200 == 199) {
            for (const auto& [kept, expected] : versions) {
                ASSERT_EQ(kept.size(), expected.size()) << "step " << step;
                ASSERT_EQ(std::vector<uint64_t>(kept.begin(), kept.end()),
                          std::vector<uint64_t>(expected.begin(), expected.end()))
                    << "step " << step;
                if (!kept.empty()) {
                    EXPECT_EQ(kept.front(), *expected.begin());
                    EXPECT_EQ(kept.back(), *expected.rbegin());
                }
            }
        }
    }
}
