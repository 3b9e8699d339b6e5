#!/usr/bin/env bash
# Builds the compiler and compiles an example contract; the result file lands in examples/out/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build.sh"
example="${1:-$root/examples/p2pkh.ct}"
mkdir -p "$root/examples/out"
cd "$root/examples/out"
"$root/build/ostrel_compiler" "$example"
