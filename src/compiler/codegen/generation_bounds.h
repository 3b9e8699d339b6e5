#pragma once
// How much script and work one contract may make code generation produce. Loops are unrolled and
// private functions inlined at every call, so a few lines can ask for any amount of both; past either
// bound the statement that asks for it is refused.

#include <cstdint>

struct GenerationBounds {
    // The whole script: the call bound (100 000 bytes) ten times over. No lock comes near it, and the
    // compiler stays within seconds and a few hundred MiB there, debug information included.
    uint64_t scriptBytes = 1000000;
    // Statements generated in all, each turn of an unrolled loop and each inlined body counting its
    // own: statements that emit nothing (a helper handing its argument back) still take time and, with
    // debug information, records. Twice what the largest contracts of the benchmark generate.
    uint64_t statements = 200000;
};
