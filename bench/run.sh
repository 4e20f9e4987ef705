#!/usr/bin/env bash
# Builds a release binary and prints the benchmark table (see RESULTS.md).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DCOSMETIC_TESTS=OFF >/dev/null
cmake --build build-bench -j "$(nproc)" >/dev/null
echo "machine: $(nproc) cores, $(uname -r)"
./build-bench/bench/cosmetic-bench "$PWD/build-bench"
