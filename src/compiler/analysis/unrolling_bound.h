#pragma once
// Nested loops multiply; beyond this many unrolled bodies the script would be absurdly large. Code
// generation refuses a loop past it, and the analysis, which walks a loop's turns too, stops there.

#include <cstdint>

constexpr uint64_t kMaxUnrolledIterations = 100000;
