#include "support/stack_room.h"

#include <pthread.h>

#include <alloca.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>

namespace stack_room {

namespace {

// Kept back below the last check: the frames between two checks of a pass, and the way out.
constexpr size_t kLeastReserve = size_t{256} << 10;

// The lowest address a frame may reach on this thread, measured on the first question (0 until
// then); 1 for a thread whose stack cannot be found, which then always has room.
thread_local uintptr_t lowestFrame = 0;

// Pages of the stack are touched this far apart when it is claimed.
constexpr size_t kPage = 4096;
// Left untouched above the stack's lowest address when it is claimed.
constexpr size_t kClaimMargin = size_t{64} << 10;

// The lowest address and the size of this thread's stack; false when it cannot be found. The main
// thread's stack is its limit (or the room below the next mapping), measured from its top; a
// thread's is the block it was given.
bool findStack(uintptr_t& lowest, size_t& size) {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return false;
    void* address = nullptr;
    size = 0;
    const bool found = pthread_attr_getstack(&attributes, &address, &size) == 0 && address != nullptr && size > 0;
    pthread_attr_destroy(&attributes);
    lowest = reinterpret_cast<uintptr_t>(address);
    return found;
}

// The lowest frame allowed on a stack from `lowest` of `size` bytes: the part kept back lies above it.
uintptr_t floorOf(uintptr_t lowest, size_t size) {
    const size_t reserve = std::max(kLeastReserve, size / 8);
    if (reserve >= size) return lowest + size;
    return lowest + reserve;
}

uintptr_t measureLowestFrame() {
    uintptr_t lowest = 0;
    size_t size = 0;
    if (!findStack(lowest, size)) return 1;
    return floorOf(lowest, size);
}

uintptr_t currentFrame() {
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
}

// Writes one byte in every page of `bytes` below this frame, the highest first, so that the system
// maps them in order as the stack grows; then gives their memory back, which leaves the mapping as
// large as it has grown.
__attribute__((noinline)) void touchBelow(size_t bytes) {
    if (bytes < kPage) return;
    auto* area = static_cast<volatile char*>(alloca(bytes));
    for (size_t offset = bytes; offset >= kPage; offset -= kPage) area[offset - kPage] = 0;
    area[0] = 0;
    const auto first = (reinterpret_cast<uintptr_t>(area) + kPage - 1) & ~(uintptr_t{kPage} - 1);
    const auto last = (reinterpret_cast<uintptr_t>(area) + bytes) & ~(uintptr_t{kPage} - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

}  // namespace

size_t claim(size_t bytes) {
    uintptr_t lowest = 0;
    size_t size = 0;
    if (!findStack(lowest, size)) return 0;
    const uintptr_t here = currentFrame();
    const uintptr_t deepest = lowest + kClaimMargin;
    if (here <= deepest + kPage) return 0;
    // The frames of this call and of touchBelow lie below `here` too.
    const size_t claimed = std::min(bytes, static_cast<size_t>(here - deepest) - kPage);
    touchBelow(claimed);
    // A small claim keeps half of itself back, so that a small contract still finds room to nest.
    const size_t reserve = std::min(std::max(kLeastReserve, claimed / 8), claimed / 2);
    lowestFrame = here - claimed + reserve;
    return claimed;
}

size_t ownStackBytes() {
    uintptr_t lowest = 0;
    size_t size = 0;
    return findStack(lowest, size) ? size : 0;
}

bool startWithStack(pthread_t& thread, void* (*run)(void*), void* argument, size_t bytes) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    const bool started =
        pthread_attr_setstacksize(&attributes, bytes) == 0 && pthread_create(&thread, &attributes, run, argument) == 0;
    pthread_attr_destroy(&attributes);
    return started;
}

size_t bytesLeft() {
    if (lowestFrame == 0) lowestFrame = measureLowestFrame();
    const uintptr_t here = currentFrame();
    return here > lowestFrame ? static_cast<size_t>(here - lowestFrame) : 0;
}

bool runningLow() { return bytesLeft() == 0; }

size_t levelsThatFit() { return bytesLeft() / kBytesPerNestingLevel; }

}  // namespace stack_room
