#include "support/stack_room.h"

#include <pthread.h>

#include <algorithm>
#include <cstdint>

namespace stack_room {

namespace {

// Kept back below the last check: the frames between two checks of a pass, and the way out.
constexpr size_t kLeastReserve = size_t{256} << 10;

// The lowest address a frame may reach on this thread, measured on the first question (0 until
// then); 1 for a thread whose stack cannot be found, which then always has room.
thread_local uintptr_t lowestFrame = 0;

uintptr_t measureLowestFrame() {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return 1;
    void* lowest = nullptr;
    size_t size = 0;
    const bool found = pthread_attr_getstack(&attributes, &lowest, &size) == 0 && lowest != nullptr && size > 0;
    pthread_attr_destroy(&attributes);
    if (!found) return 1;
    // The main thread's stack is its limit (or the room below the next mapping), measured from its
    // top; a thread's is the block it was given.
    const size_t reserve = std::max(kLeastReserve, size / 8);
    if (reserve >= size) return reinterpret_cast<uintptr_t>(lowest) + size;
    return reinterpret_cast<uintptr_t>(lowest) + reserve;
}

uintptr_t currentFrame() {
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
}

}  // namespace

size_t bytesLeft() {
    if (lowestFrame == 0) lowestFrame = measureLowestFrame();
    const uintptr_t here = currentFrame();
    return here > lowestFrame ? static_cast<size_t>(here - lowestFrame) : 0;
}

bool runningLow() { return bytesLeft() == 0; }

size_t levelsThatFit() { return bytesLeft() / kBytesPerNestingLevel; }

}  // namespace stack_room
