#!/usr/bin/env bash
# Builds the compiler and its tests with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-asan/, then runs the whole suite there with CTest: one CTest test per test suite, whose cases
# run in one process. Prints every case with its result; ends with status 1 when any case fails.
#
#   scripts/test.sh                    the whole suite
#   scripts/test.sh --quick WHAT...    only what is named, straight from the test binary: a suite
#                                      (OpStack), a gtest pattern (OpStack.Budget*) or a test file
#                                      (tests/bytecode/script/op_stack_test.cpp); --gtest_* options pass on
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-asan"

usage() {
  echo "usage: $0 [--quick SUITE|PATTERN|FILE... [--gtest_OPTION...]]" >&2
  exit 2
}

quick=0
patterns=()
passed_on=()
if [ $# -gt 0 ]; then
  [ "$1" = "--quick" ] || usage
  quick=1
  shift
  [ $# -gt 0 ] || usage
  for arg in "$@"; do
    if [[ "$arg" == --gtest_* ]]; then
      passed_on+=("$arg")
    elif [[ "$arg" == *.cpp ]]; then
      file="$arg"
      [ -f "$file" ] || file="$root/$arg"
      if [ ! -f "$file" ]; then
        echo "test.sh: no such test file: $arg" >&2
        exit 2
      fi
      macro='^[[:space:]]*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\([[:space:]]*[A-Za-z_][A-Za-z0-9_]*'
      suites="$(grep -ohE "$macro" "$file" | sed -E 's/.*\([[:space:]]*//' | sort -u)"
      if [ -z "$suites" ]; then
        echo "test.sh: no test in $arg" >&2
        exit 2
      fi
      # Parameterised suites carry a prefix: Prefix/Suite.Case/0.
      for suite in $suites; do patterns+=("$suite.*" "*/$suite.*"); done
    elif [[ "$arg" == *[.*?]* ]]; then
      patterns+=("$arg")
    else
      patterns+=("$arg.*" "*/$arg.*")
    fi
  done
  [ ${#patterns[@]} -gt 0 ] || usage
fi

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOSTREL_SANITIZE=ON -DOSTREL_BUILD_TESTS=ON >/dev/null
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"

if [ "$quick" -eq 1 ]; then
  cmake --build "$build" --parallel "$(nproc)" --target ostrel_tests ostrel_compiler
  filter="$(IFS=:; echo "${patterns[*]}")"
  # From the build folder, as CTest runs them.
  cd "$build"
  exec ./ostrel_tests --gtest_filter="$filter" ${passed_on[@]+"${passed_on[@]}"}
fi

cmake --build "$build" --parallel "$(nproc)"
results="$build/test-results"
rm -rf "$results"
status=0
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 1800 || status=$?

# Every case with its result, read from the suites' result files.
echo
echo "Cases:"
shopt -s nullglob
files=("$results"/*.xml)
awk '
  function attr(line, key,    m) {
    if (match(line, " " key "=\"[^\"]*\"")) return substr(line, RSTART + length(key) + 3, RLENGTH - length(key) - 4)
    return ""
  }
  function report(outcome) {
    printf "  %-8s %s.%s (%s s)\n", outcome, suite, name, seconds
    count[outcome]++
    if (outcome == "FAILED") failed[++nfailed] = suite "." name
  }
  function outcomeOf(result) {
    if (result == "skipped") return "skipped"
    if (result == "suppressed") return "disabled"
    return "ok"
  }
  /<testcase / {
    name = attr($0, "name"); suite = attr($0, "classname"); seconds = attr($0, "time"); result = attr($0, "result")
    failing = 0
    if ($0 ~ /\/>[[:space:]]*$/) report(outcomeOf(result)); else open = 1
    next
  }
  open && /<failure/ { failing = 1 }
  open && /<\/testcase>/ { report(failing ? "FAILED" : outcomeOf(result)); open = 0 }
  END {
    total = count["ok"] + count["FAILED"] + count["skipped"] + count["disabled"]
    printf "%d cases: %d passed, %d failed, %d skipped, %d disabled\n", total, count["ok"], count["FAILED"],
      count["skipped"], count["disabled"]
    for (i = 1; i <= nfailed; i++) print "  FAILED " failed[i]
  }
' ${files[@]+"${files[@]}"}
# A suite that wrote no results ended before its cases were done (a crash or a timeout).
if [ -f "$build/ostrel_test_suites.cmake" ]; then
  while read -r suite; do
    [ -f "$results/${suite//\//_}.xml" ] || echo "  no results from suite $suite: it ended early (see its output above)"
  done < <(sed -nE 's/^add_test\(\[==\[([^]]*)\]==\].*/\1/p' "$build/ostrel_test_suites.cmake")
fi
if [ "$status" -ne 0 ]; then
  echo "test.sh: the suite failed (see the failing suites above)" >&2
fi
exit "$status"
