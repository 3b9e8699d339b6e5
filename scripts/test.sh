#!/usr/bin/env bash
# Builds the compiler and its tests with AddressSanitizer and UndefinedBehaviorSanitizer
# in build-asan/, then runs the whole suite there.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOSTREL_SANITIZE=ON -DOSTREL_BUILD_TESTS=ON >/dev/null
cmake --build "$root/build-asan" --parallel "$(nproc)"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
cd "$root/build-asan"
ctest --output-on-failure --parallel "$(nproc)" --timeout 300
