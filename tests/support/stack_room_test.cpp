// Claiming a thread's stack up front: the room the depth checks then see is what was claimed, less the
// part kept back, and never more than the stack holds.

#include <gtest/gtest.h>

#include <pthread.h>

#include <cstddef>
#include <functional>

#include "support/stack_room.h"

namespace {

constexpr size_t kKiB = 1024;
constexpr size_t kMiB = 1024 * kKiB;

// Runs `body` on a fresh thread with a stack of `bytes` (thread-local state starts anew there).
void onThreadWithStack(size_t bytes, const std::function<void()>& body) {
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, bytes), 0);
    pthread_t thread;
    auto run = [](void* raw) -> void* {
        (*static_cast<const std::function<void()>*>(raw))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&body)), 0);
    pthread_attr_destroy(&attributes);
    pthread_join(thread, nullptr);
}

// The size of the running thread's stack as the system tells it (a sanitizer may give more than asked).
size_t ownStackSize() {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return 0;
    void* lowest = nullptr;
    size_t size = 0;
    pthread_attr_getstack(&attributes, &lowest, &size);
    pthread_attr_destroy(&attributes);
    return size;
}

// A claim and the bounds it must meet; all four bounds 0 for a claim of more than the thread's stack,
// which must come out just under that stack.
struct ClaimCase {
    const char* name;
    size_t stack;
    size_t asked;
    size_t leastClaimed;  // the claim returns at least this
    size_t mostClaimed;   // and at most this
    size_t leastLeft;     // bytesLeft() afterwards, from the caller's frame
    size_t mostLeft;
};

// The caller's frame lies this little above the claim's own.
constexpr size_t kCallerSlack = 4 * kKiB;

}  // namespace

TEST(StackRoom, AClaimBoundsTheRoomLeftToWhatWasClaimed) {
    const ClaimCase cases[] = {
        // An eighth of a large claim is kept back.
        {"2 MiB of 16", 16 * kMiB, 2 * kMiB, 2 * kMiB, 2 * kMiB, 1 * kMiB, 2 * kMiB - 256 * kKiB},
        // Half of a small one, so a small contract still nests a few levels.
        {"200 KiB of 16 MiB", 16 * kMiB, 200 * kKiB, 200 * kKiB, 200 * kKiB, 64 * kKiB, 100 * kKiB},
        // More than the stack holds: what it holds, less a margin.
        {"64 MiB of 4", 4 * kMiB, 64 * kMiB, 0, 0, 0, 0},
    };
    for (const ClaimCase& c : cases) {
        SCOPED_TRACE(c.name);
        size_t claimed = 0;
        size_t before = 0;
        size_t left = 0;
        size_t held = 0;
        bool low = true;
        onThreadWithStack(c.stack, [&] {
            held = ownStackSize();
            before = stack_room::bytesLeft();
            claimed = stack_room::claim(c.asked);
            left = stack_room::bytesLeft();
            low = stack_room::runningLow();
        });
        ASSERT_GT(held, 0u);
        if (c.mostClaimed == 0) {
            EXPECT_LT(claimed, held);
            EXPECT_GT(claimed, held - 1 * kMiB);
            EXPECT_LE(left, claimed - claimed / 8 + kCallerSlack);
            EXPECT_GE(left, claimed / 2);
        } else {
            EXPECT_GE(claimed, c.leastClaimed);
            EXPECT_LE(claimed, c.mostClaimed);
            EXPECT_GE(left, c.leastLeft);
            EXPECT_LE(left, c.mostLeft + kCallerSlack);
        }
        EXPECT_LE(left, before);
        EXPECT_FALSE(low);
    }
}

TEST(StackRoom, NothingClaimedLeavesNoLevelToNest) {
    size_t left = kMiB;
    size_t levels = 1;
    onThreadWithStack(1 * kMiB, [&] {
        EXPECT_EQ(stack_room::claim(0), 0u);
        left = stack_room::bytesLeft();
        levels = stack_room::levelsThatFit();
    });
    // Only the frame of the claim itself lies between the caller and the floor.
    EXPECT_LT(left, 4 * kKiB);
    EXPECT_EQ(levels, 0u);
}
