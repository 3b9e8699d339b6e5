// Rating two symbol tables for agreement where the branches of an if statement meet.

#include <cstdint>
#include <string>

#include "bytecode/script/op_stack.h"
#include "symbols/symtab.h"
#include "diagnostics/logger.h"

namespace kav {

namespace {

// The log texts of one stack kind; main-stack lines keep their own historical wording.
struct Wording {
    // sizeLine is logged before the current stack's size and sizeSeparator between the two sizes;
    // matchLine and mismatchLine come before a slot number in the per-slot debug lines.
    const char* sizeLine;
    const char* sizeSeparator;
    const char* matchLine;
    const char* mismatchLine;
    const char* completeLine;
    const char* countLine;
    // inconsistentLine opens the warning for a stack that one table has and the other lacks; the
    // compared table's state follows after ", compare=".
    const char* inconsistentLine;
    const char* bothMissingLine;
};

// There is one wording per stack kind, so a single compareStacks serves the main, alt and fixed
// stacks.
const Wording kMainWording = {
    "Main stack size comparison: Current =",
    ", contrast=",
    "Main stack location",
    "Main stack position",
    "Main stack completely matched",
    "Main stack element match count: ",
    "Main stack pointer state inconsistent: current=",
    "Both main stacks are empty, considered as matched",
};

const Wording kAltWording = {
    "Alt stack size comparison: current=",
    ", compare=",
    "Alt stack position",
    "Alt stack position",
    "Alt stack completely matched",
    "Alt stack element match count: ",
    "Alt stack pointer state inconsistent: current=",
    "Both alt stacks are empty, considered as matched",
};

const Wording kFixedWording = {
    "Fixed stack size comparison: current=",
    ", compare=",
    "Fixed stack position",
    "Fixed stack position",
    "Fixed stack completely matched",
    "Fixed stack element match count: ",
    "Fixed stack pointer state inconsistent: current=",
    "Both fixed stacks are empty, considered as matched",
};

// Says whether both tables have the stack being compared, only one of them, or neither.
enum class Presence { Both, One, Neither };

// Holds the facts that compareStackState combines. sameLength and allMatched are set only when
// presence is Both; a missing stack leaves every field at its default, so allMatched is false even
// when both stacks are absent.
struct StackComparison {
    Presence presence = Presence::Neither;
    bool sameLength = false;
    bool allMatched = false;
    uint64_t matches = 0;
};

// Compares two stacks slot by slot from the top, by name only.
StackComparison compareStacks(const OpStack* current, const OpStack* compare, const Wording& words) {
    StackComparison result;
    // Two missing stacks give Neither and one missing stack gives One; in both cases no size or
    // name is read.
    if (current == nullptr || compare == nullptr) {
        if (current == nullptr && compare == nullptr) {
            LOG_INFO(words.bothMissingLine);
            return result;
        }
        result.presence = Presence::One;
        LOG_WARNING(words.inconsistentLine, current != nullptr ? "valid" : "null",
                    ", compare=", compare != nullptr ? "valid" : "null");
        return result;
    }
    result.presence = Presence::Both;
    const uint64_t n = current->size();
    const uint64_t m = compare->size();
    LOG_INFO(words.sizeLine, n, words.sizeSeparator, m);
    // Stacks of different sizes stop here with no match count, and compareStackState then treats
    // their structure as not comparable.
    if (n != m) return result;
    result.sameLength = true;
    // With debug logging on, every slot is visited so that each can be logged; otherwise only the
    // slots reported by forEachSlotThatMayDiffer are checked.
    if (Logger::GetInstance().Enabled(LogLevel::DEBUG)) {
        for (uint64_t p = 0; p < n; ++p) {
            const StackElement& mine = current->at(p);
            const StackElement& theirs = compare->at(p);
            if (mine.name == theirs.name) {
                ++result.matches;
                LOG_DEBUG(words.matchLine, p, "match: ", mine.getName());
            } else {
                LOG_DEBUG(words.mismatchLine, p, "mismatch: current=", mine.getName(), ", compare=",
                          theirs.getName());
            }
        }
    } else {
        // The branches of an if start from one table: only the slots either changed can differ.
        uint64_t mismatches = 0;
        current->forEachSlotThatMayDiffer(*compare, [&](const StackElement* mine, const StackElement* theirs) {
            if (mine->name != theirs->name) ++mismatches;
        });
        // Every slot not reported as a mismatch counts as a match: 10 slots with 2 differing names
        // give 8.
        result.matches = n - mismatches;
    }
    // Two empty stacks have n = 0 and 0 matches, so they count as completely matched.
    result.allMatched = result.matches == n;
    if (result.allMatched)
        LOG_INFO(words.completeLine);
    else
        LOG_INFO(words.countLine, result.matches, "/", n);
    return result;
}

// Reaches the alt stack through the table's altStack holder, and gives null when that holder is
// itself null.
const OpStack* altOf(const SymbolTable& table) {
    return table.altStack != nullptr ? table.altStack->get() : nullptr;
}

// A stack without elements counts as fully matched.
double matchRatio(uint64_t matches, uint64_t count) {
    // The result is only logged as a percentage; the decision uses ratioQualifies. For example, 8
    // of 10 gives 0.8, logged as 80%.
    return count == 0 ? 1.0 : static_cast<double>(matches) / static_cast<double>(count);
}

// More than seven tenths, in integers so that exactly 7 of 10 does not qualify.
bool ratioQualifies(uint64_t matches, uint64_t count) { return count == 0 || 10 * matches > 7 * count; }

}  // namespace

// Gives PERFECT when main, alt and fixed stacks all agree, and EXCELLENT when main and alt agree
// but the fixed stack does not. It gives GOOD when main and alt have equal sizes on both sides and
// each has more than seven tenths of its slots matching, and UNACCEPTABLE otherwise.
StackStateMatch SymbolTable::compareStackState(const SymbolTable& other) const {
    LOG_INFO("Start stack state comparison analysis");
    // The whole of both tables, written only when it is logged.
    if (Logger::GetInstance().Enabled(LogLevel::INFO)) {
        std::string ownStatus;
        stackStatus(ownStatus);
        LOG_INFO("Current stack status:", ownStatus);
        std::string otherStatus;
        other.stackStatus(otherStatus);
        LOG_INFO("Comparing stack states:", otherStatus);
    }

    // perfectSoFar tracks whether every stack compared so far agrees completely.
    // structureComparable tracks whether main and alt exist on both sides with equal sizes, which
    // the ratio test needs.
    bool perfectSoFar = false;
    bool structureComparable = false;

    const StackComparison main = compareStacks(mainStack.get(), other.mainStack.get(), kMainWording);
    // A main stack missing on both sides counts as agreement but not as comparable structure;
    // missing on one side fails both.
    switch (main.presence) {
        case Presence::Both:
            structureComparable = main.sameLength;
            perfectSoFar = main.allMatched;
            break;
        case Presence::One:
            break;
        case Presence::Neither:
            perfectSoFar = true;
            break;
    }

    const OpStack* ownAlt = altOf(*this);
    const StackComparison alt = compareStacks(ownAlt, altOf(other), kAltWording);
    // An alt stack missing on either side, or of another size, rules out the ratio test even when
    // the main stacks are comparable.
    if (alt.presence != Presence::Both || !alt.sameLength) structureComparable = false;
    // Missing on both sides leaves the verdict of the main stacks standing.
    if (alt.presence != Presence::Neither && !alt.allMatched) perfectSoFar = false;

    // The fixed stack only separates PERFECT from EXCELLENT; its sizes and matches never enter the
    // GOOD test.
    const StackComparison fixed = compareStacks(fixedStack.get(), other.fixedStack.get(), kFixedWording);
    const bool fixedConsistent =
        fixed.presence == Presence::Neither || (fixed.presence == Presence::Both && fixed.allMatched);

    if (perfectSoFar && fixedConsistent) {
        LOG_INFO("Stack state comparison result: PERFECT - All stacks completely consistent");
        return StackStateMatch::PERFECT;
    }
    if (perfectSoFar) {
        LOG_INFO("Stack state comparison result: EXCELLENT - Main stack and alt stack completely consistent");
        return StackStateMatch::EXCELLENT;
    }
    // This is reached only when main and alt have equal sizes on both sides, so each count below
    // is the length that both stacks were compared over.
    if (structureComparable) {
        const uint64_t mainCount = mainStack ? mainStack->size() : 0;
        const uint64_t altCount = ownAlt != nullptr ? ownAlt->size() : 0;
        LOG_INFO("Main stack match ratio: ", matchRatio(main.matches, mainCount) * 100, "%");
        LOG_INFO("Alt stack match ratio: ", matchRatio(alt.matches, altCount) * 100, "%");
        // Both ratios must pass. Main at 8 of 10 with alt at 7 of 10 fails on the alt stack,
        // because 70 is not greater than 70.
        if (ratioQualifies(main.matches, mainCount) && ratioQualifies(alt.matches, altCount)) {
            LOG_INFO(
                "Stack state comparison result: GOOD - Most elements consistent, can be made consistent through "
                "stack adjustment");
            return StackStateMatch::GOOD;
        }
        LOG_WARNING(
            "Stack state comparison result: UNACCEPTABLE - Element differences too large, cannot be made "
            "consistent through adjustment");
        return StackStateMatch::UNACCEPTABLE;
    }
    // Reached when main or alt is missing on a side or their sizes differ.
    LOG_WARNING("Stack state comparison result: UNACCEPTABLE - Stack size or structure inconsistent");
    return StackStateMatch::UNACCEPTABLE;
}

// EXCELLENT also counts as equal, so tables whose fixed stacks differ still compare equal. Each
// call runs the full comparison with all its logging.
bool SymbolTable::operator==(const SymbolTable& other) const {
    const StackStateMatch rating = compareStackState(other);
    const bool equal = rating == StackStateMatch::PERFECT || rating == StackStateMatch::EXCELLENT;
    LOG_INFO("SymbolTable comparison result: ", equal ? "equal" : "not equal");
    return equal;
}

}  // namespace kav
