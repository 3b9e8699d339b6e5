#!/usr/bin/env bash
# Rewrites the golden files of the acceptance suite from the current compiler: the result files of
# the examples (examples/<name>.json), their console output (tests/fixtures/acceptance/examples/),
# the expected files of the construct contracts (tests/fixtures/acceptance/<construct>/) and the
# transcripts of the debugger sessions (tests/fixtures/debugger/sessions/).
# Only on purpose: review the difference with git before committing it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOSTREL_SANITIZE=ON -DOSTREL_BUILD_TESTS=ON >/dev/null
cmake --build "$root/build-asan" --parallel "$(nproc)"
(cd "$root/build-asan" && OSTREL_REGENERATE_GOLDEN=1 ./ostrel_tests --gtest_filter='AcceptanceGolden.*:DebuggerSessions.*')
# The files that changed, for review (nothing to show without git).
if command -v git >/dev/null 2>&1; then
  git -C "$root" status --short -- examples tests/fixtures/acceptance tests/fixtures/debugger/sessions
fi
