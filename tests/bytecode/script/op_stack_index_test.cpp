// The stack finds slots by name through an index and shares its slots with its copies; both must
// give exactly what a plain scan of a plain vector gives, whatever happens to the stack.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bytecode/script/op_stack.h"
#include "support/name_stack_machine.h"

using kav::OpStack;
using kav::StackElement;
using testsupport::slotNames;
using Names = std::vector<std::string>;

namespace {

// Few names, so names repeat on the stack; the pool includes the empty name and names with dots,
// brackets and a hex form.
const Names kPool = {"a", "b", "c", "x.f", "a[0x00]", "", "tmp", "0x51"};

// Bottom first, as the stack keeps its slots.
std::optional<size_t> scanFromTop(const Names& slots, const std::string& name) {
    // Depth counts from the top, with 0 as the top; the result is the depth of the shallowest
    // match.
    for (size_t depth = 0; depth < slots.size(); ++depth) {
        if (slots[slots.size() - 1 - depth] == name) return depth;
    }
    return std::nullopt;
}

// Gives the depth from the top of the deepest match: for {a, b, a} it returns 2 where scanFromTop
// returns 0.
std::optional<size_t> scanFromBottom(const Names& slots, const std::string& name) {
    for (size_t i = 0; i < slots.size(); ++i) {
        if (slots[i] == name) return slots.size() - 1 - i;
    }
    return std::nullopt;
}

void expectAgrees(const OpStack& stack, const Names& reference, const std::string& where) {
    ASSERT_EQ(slotNames(stack), reference) << where;
    // Every pool name is looked up, so names absent from the stack must also give no result.
    for (const auto& name : kPool) {
        ASSERT_EQ(stack.findFromTop(name), scanFromTop(reference, name)) << where << " name '" << name << "'";
        ASSERT_EQ(stack.findFromBottom(name), scanFromBottom(reference, name)) << where << " name '" << name << "'";
    }
}

// The cost each slot is charged: 32 bytes plus its data.
uint32_t costOf(const Names& slots) { return static_cast<uint32_t>(32 * slots.size()); }

}  // namespace

TEST(OpStackIndex, LookUpsMatchAScanUnderEveryOperation) {
    std::mt19937 random(3);
    const auto pick = [&]() { return kPool[random() % kPool.size()]; };
    // Budgets far above what 6000 steps of slots without data can cost, so no operation overflows.
    OpStack stack(1000000);
    OpStack other(1000000);
    Names reference;
    Names otherReference;
    for (int step = 0; step < 6000; ++step) {
        const std::string where = "step " + std::to_string(step);
        const size_t n = reference.size();
        // depth counts from the top and index is the same slot counted from the bottom: with 5
        // slots, depth 1 is index 3.
        const int32_t depth = n == 0 ? 0 : static_cast<int32_t>(random() % n);
        const size_t index = n == 0 ? 0 : n - 1 - static_cast<size_t>(depth);
        switch (random() % 15) {
            case 0:
            case 1:
            case 2: {
                const std::string name = pick();
                stack.push(StackElement(name, "int", ""));
                reference.push_back(name);
                break;
            }
            case 3:
                // pop on an empty stack changes nothing.
                stack.pop();
                if (!reference.empty()) reference.pop_back();
                break;
            case 4:
                if (n == 0) break;
                stack.erase(depth);
                reference.erase(reference.begin() + static_cast<std::ptrdiff_t>(index));
                break;
            case 5: {
                const int32_t at = static_cast<int32_t>(random() % (n + 1));
                const std::string name = pick();
                stack.insert(at, StackElement(name, "", ""));
                // at is a depth from 0 to n: 0 puts the new slot on top, n puts it at the bottom.
                reference.insert(reference.end() - at, name);
                break;
            }
            case 6: {
                if (n == 0) break;
                const int32_t b = static_cast<int32_t>(random() % n);
                stack.swap(depth, b);
                std::swap(reference[index], reference[n - 1 - static_cast<size_t>(b)]);
                break;
            }
            case 7: {
                const std::string from = pick();
                const std::string to = pick();
                // rename changes the deepest slot with that name, the one scanFromBottom finds,
                // and reports whether such a slot existed.
                const bool renamed = stack.rename(from, to);
                const auto deepest = scanFromBottom(reference, from);
                ASSERT_EQ(renamed, deepest.has_value()) << where;
                if (deepest) reference[n - 1 - *deepest] = to;
                break;
            }
            case 8: {
                const std::string from = pick();
                const std::string to = pick();
                const auto shallowest = scanFromTop(reference, from);
                // renameTopToBottom changes the shallowest match instead.
                ASSERT_EQ(stack.renameTopToBottom(from, to), shallowest.has_value()) << where;
                if (shallowest) reference[n - 1 - *shallowest] = to;
                break;
            }
            case 9: {
                const std::string to = pick();
                // Fails only when the stack is empty.
                ASSERT_EQ(stack.renameAtPosition(depth, to), n > 0) << where;
                if (n > 0) reference[index] = to;
                break;
            }
            case 10: {
                // A name written through a reference, before and after look-ups, is seen by them.
                if (n == 0) break;
                // at takes a depth from the top, so this is the slot at reference[index]; the
                // index must pick up names written through it.
                StackElement& slot = stack.at(static_cast<uint64_t>(depth));
                const std::string first = pick();
                slot.name.assign(first.begin(), first.end());
                reference[index] = first;
                expectAgrees(stack, reference, where + " (first write)");
                const std::string second = pick();
                slot.name.assign(second.begin(), second.end());
                reference[index] = second;
                if (random() % 2 == 0) {
                    const std::string third = pick();
                    stack.top().name.assign(third.begin(), third.end());
                    reference.back() = third;
                }
                break;
            }
            case 11:
                if (random() % 2 == 0) {
                    // other.moveTopToStack(stack, true) moves stack's top onto other; with an
                    // empty source, neither stack changes.
                    other.moveTopToStack(stack, true);
                    if (!reference.empty()) {
                        otherReference.push_back(reference.back());
                        reference.pop_back();
                    }
                } else {
                    stack.moveTopToStack(other, true);
                    if (!otherReference.empty()) {
                        reference.push_back(otherReference.back());
                        otherReference.pop_back();
                    }
                }
                expectAgrees(other, otherReference, where + " (other)");
                break;
            case 12: {
                // A copy shares the slots; changing either side leaves the other as it was.
                OpStack copy = stack.makeRootStackWithSlots(1000000);
                // The copy is charged 32 per slot and nothing for names, whatever the original was
                // charged.
                EXPECT_EQ(copy.getCombinedStackSize(), costOf(reference)) << where;
                Names copyReference = reference;
                copy.push(StackElement("copy-only", "", ""));
                if (!copyReference.empty()) {
                    // After the push, depth 1 in the copy is the shared former top and depth 0 is
                    // the copy's own slot.
                    copy.renameAtPosition(1, "renamed-in-copy");
                    copy.stacktop(0).name = {'z'};
                }
                if (n > 0) {
                    // Renames the original's top after the copy's changes; expectAgrees then shows
                    // that none of the copy's renames leaked back.
                    stack.at(0).name = {'q'};
                    reference.back() = "q";
                }
                expectAgrees(stack, reference, where + " (after copy)");
                if (random() % 3 == 0) {
                    stack = copy;
                    // Takes over the copy's names, including copy-only renamed to z and the
                    // renamed shared slot.
                    reference = slotNames(copy);
                }
                break;
            }
            case 13:
                if (random() % 20 == 0) {
                    // Rare, so the stack mostly keeps growing.
                    stack.clear();
                    reference.clear();
                }
                break;
            case 14: {
                // The slots from a depth up come to the top in their order, or the other way round, as
                // that many rolls would.
                if (n == 0) break;
                // count runs from 1 to depth + 1, so the block never reaches past the top; with
                // {a, b, c, d}, depth 2 and count 2 move {b, c} up to give {a, d, b, c}, or {a, d,
                // c, b} reversed.
                const size_t count = 1 + random() % (static_cast<size_t>(depth) + 1);
                const bool reversed = random() % 2 == 0;
                const uint32_t charged = stack.getCombinedStackSize();
                stack.moveBlockToTop(depth, count, reversed);
                const auto first = reference.begin() + static_cast<std::ptrdiff_t>(index);
                std::rotate(first, first + static_cast<std::ptrdiff_t>(count), reference.end());
                if (reversed) std::reverse(reference.end() - static_cast<std::ptrdiff_t>(count), reference.end());
                // Moving slots must not change the charge.
                EXPECT_EQ(stack.getCombinedStackSize(), charged) << where;
                break;
            }
        }
        expectAgrees(stack, reference, where);
    }
}

// A slot lent by reference and renamed, then moved by a change of shape, is indexed under its new
// name from then on.
TEST(OpStackIndex, NameWrittenThroughAReferenceSurvivesLaterChanges) {
    OpStack stack(1000000);
    for (const char* name : {"p", "q", "r"}) stack.push(StackElement(name, "", ""));
    // at(2) is the bottom slot p, renamed to n, giving n, q, r.
    stack.at(2).name = {'n'};
    stack.push(StackElement("s", "", ""));
    // After the push, depth 3 is the bottom, so the slot now named n goes; neither its old name
    // nor its new one may stay indexed.
    stack.erase(3);  // the renamed slot, now at the bottom
    EXPECT_EQ(slotNames(stack), (Names{"q", "r", "s"}));
    EXPECT_FALSE(stack.findFromTop("n"));
    EXPECT_FALSE(stack.findFromTop("p"));
    // The top, s, becomes q, so two slots share that name until the pop removes this one.
    stack.at(0).name = {'q'};
    stack.pop();
    // Only the q at depth 1 remains, so both directions find it.
    EXPECT_EQ(stack.findFromTop("q"), 1u);
    EXPECT_EQ(stack.findFromBottom("q"), 1u);
}

TEST(OpStackIndex, CopyIsChargedWithItsSlotsAndRefusesWhatDoesNotFit) {
    OpStack stack(1000000);
    stack.push(StackElement("a", "", std::string(100, 'x')));
    stack.push(StackElement("b", "", ""));
    // The copy ignores this stored size and recharges from the slots themselves.
    stack.setCombinedStackSize(5);
    // a costs 32 plus 100 bytes of data, and b costs 32.
    EXPECT_EQ(stack.makeRootStackWithSlots(1000000).getCombinedStackSize(), 132u + 32u);
    stack.at(1).data.resize(10);
    // at(1) is a, with its data cut to 10 bytes: 42 + 32 = 74.
    EXPECT_EQ(stack.makeRootStackWithSlots(1000000).getCombinedStackSize(), 42u + 32u);
    // A budget of 73 is one short of 74 and throws; 74 fits exactly, so the limit is inclusive.
    EXPECT_THROW(stack.makeRootStackWithSlots(73), kav::stack_overflow_error);
    EXPECT_EQ(stack.makeRootStackWithSlots(74).getCombinedStackSize(), 74u);
}
