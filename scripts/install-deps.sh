#!/usr/bin/env bash
# Installs the Debian packages the build needs; does nothing when all are present. Runs without a
# terminal (CI): as root, or through sudo when it needs no password.
set -euo pipefail

# python3 and Google Benchmark serve the benchmarks (scripts/bench.sh, bench/ with OSTREL_BUILD_BENCH=ON).
packages=(cmake ninja-build g++ libgtest-dev nlohmann-json3-dev libssl-dev libbenchmark-dev python3)
missing=()
for p in "${packages[@]}"; do
  # Read whole before comparing: a reader that stops early must not fail the pipeline.
  status="$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)"
  if [ "$status" != "install ok installed" ]; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    as_root=(sudo -n)
  else
    echo "missing packages: ${missing[*]} (run as root to install them)" >&2
    exit 1
  fi
fi

# sudo clears the environment, so the front end is set on the command itself.
${as_root[@]+"${as_root[@]}"} env DEBIAN_FRONTEND=noninteractive apt-get update </dev/null
${as_root[@]+"${as_root[@]}"} env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}" </dev/null
