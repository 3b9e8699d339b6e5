#pragma once
// How much of the running thread's stack is left. The passes that recurse as deep as a source nests
// ask before they go a level deeper, so that a source nested deeper than the stack the environment
// gives ends in their own depth error instead of a crash.

#include <pthread.h>

#include <cstddef>

namespace stack_room {

// True when the caller's frame lies within the part of its thread's stack kept back for the way out
// (reporting the error, unwinding): a few hundred KiB, more on a large stack.
bool runningLow();

// The bytes of stack left below the caller's frame before that part; 0 when it is reached. A thread
// whose stack cannot be found counts as having room.
size_t bytesLeft();

// Grows the calling thread's stack by up to `bytes` below the caller's frame now, page by page, and
// keeps later frames within what was claimed. For a stack the system grows on demand (the main
// thread's) under a limit on the address space: a stack left to grow later could find that space taken
// by the heap, and a frame there would crash instead of ending in a depth error. Returns the bytes
// claimed (fewer when the stack's own limit comes first; 0 when it cannot be found).
size_t claim(size_t bytes);

// The size of the calling thread's stack; 0 when it cannot be found.
size_t ownStackBytes();

// Starts a thread that runs `run(argument)` on a stack of `bytes`; false when it cannot be made.
bool startWithStack(pthread_t& thread, void* (*run)(void*), void* argument, size_t bytes);

// The stack the heaviest of the passes that walk the syntax tree takes for one level of its nesting,
// with room to spare for builds whose frames are larger.
constexpr size_t kBytesPerNestingLevel = size_t{4} << 10;

// How many levels of nesting the stack left below the caller's frame holds for those passes. The
// front end admits no deeper source, so that every pass after it finds the stack it needs.
size_t levelsThatFit();

}  // namespace stack_room
