#!/usr/bin/env bash
# Builds the benchmarks optimised (no sanitizers) and runs them; extra arguments go to each
# benchmark executable (for example --benchmark_filter=Format).
set -euo pipefail
cd "$(dirname "$0")"
build=build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTOWE_SANITIZE=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
for exe in "$build"/bench/*Bench; do
  [[ -x "$exe" ]] || continue
  echo "== $(basename "$exe")"
  "$exe" "$@"
done
