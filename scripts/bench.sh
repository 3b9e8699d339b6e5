#!/usr/bin/env bash
# Compile-speed and memory benchmark: builds the release compiler with the benchmark tools in
# build-bench/, then times it on every example contract, on generated contracts of about 1 000,
# 10 000 and 100 000 lines, on 250 to 2 000 names holding constants with as many ifs on run-time
# data, on 500 to 4 000 structs of an array read by a run-time index in as many turns of a loop, on a
# helper's struct parameter of 500 to 4 000 structs read by a run-time index (with -d and without),
# on an array of 2 500 to 20 000 values below 500 ifs on run-time data (and below 500 ifs writing an
# element), on a struct parameter of 1 000 to 8 000 structs deleted whole (500 to 4 000 in a helper), on
# 250 to 2 000 turns of a loop each cutting a field of one of 8 000 structs or moving one of 8 000 values
# from deep in the stack (with -d), and
# on contracts of one shape each (a loop of 10 000 values, nested loops of 182 x 500 values
# with -d, 10 000 public functions, one function of 50 000 lines, a chain of 20 helpers doubling
# their inlined code, which must be refused within a second, a chain of 10 such helpers called in 40
# turns of a loop with -d and in 1 000 turns, which must be refused, 4 000 names holding constants
# with as many ifs, 2 000 reads by a run-time index of 10 500 structs), and prints the table, the size
# of the debug files and the memory and debug file per KB of script (see scripts/bench_compile.py).
# Ends with status 1 when a step grows faster than linearly or a contract is over its limits.
#
#   scripts/bench.sh [--runs N] [--sizes 1000,10000,100000] [--no-shapes] [--micro]
#
# --no-shapes leaves out the contracts of one shape each; --micro also runs the micro-benchmarks of
# bench/ (peephole rounds, lexer, parser, symbol tables).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

runs=7
sizes=1000,10000,100000
micro=0
shapes=()
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --sizes) sizes="$2"; shift 2 ;;
    --no-shapes) shapes=(--no-shapes); shift ;;
    --micro) micro=1; shift ;;
    *) echo "usage: $0 [--runs N] [--sizes 1000,10000,100000] [--no-shapes] [--micro]" >&2; exit 2 ;;
  esac
done

"$root/scripts/install-deps.sh"
if ! command -v python3 >/dev/null 2>&1; then
  echo "bench: python3 is needed to generate the contracts and print the table" >&2
  exit 1
fi
build="$root/build-bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSTREL_BUILD_TESTS=OFF \
  -DOSTREL_BUILD_BENCH=ON >/dev/null
targets=(ostrel_compiler ostrel_bench_run)
[ "$micro" -eq 1 ] && targets+=(ostrel_bench)
cmake --build "$build" --parallel "$(nproc)" --target "${targets[@]}"

status=0
python3 "$root/scripts/bench_compile.py" "$build/bench/ostrel_bench_run" "$build/ostrel_compiler" \
  --runs "$runs" --sizes "$sizes" "${shapes[@]}" || status=$?
if [ "$micro" -eq 1 ]; then
  echo
  "$build/bench/ostrel_bench"
fi
exit "$status"
