#!/usr/bin/env bash
# Builds the benchmarks optimised (no sanitizers) and runs them; extra arguments go to each
# benchmark executable (for example --benchmark_filter=Format). KESTOWE_BENCH names the
# executables to build and run (for example "XmlBench ControlPaintBench"; default: all of them);
# KESTOWE_JOBS sets the parallel build jobs (default: the processors this process may use).
# Each executable runs with a fresh scratch folder as HOME, KESTOWE_ROOT, TMPDIR and
# XDG_CACHE_HOME, so that no benchmark reads the user's own settings or caches (which would change
# what it measures: Mesa keeps its shader cache in the account's home unless XDG_CACHE_HOME names
# another folder) or writes to the user's folders. KESTOWE_BENCH_ROUNDS sets the rounds of the
# whole-run rows (default 5, the fewest their verdicts rest on; fewer to try the harness).
set -euo pipefail
cd "$(dirname "$0")"
build=build/bench
jobs=${KESTOWE_JOBS:-$(nproc)}
read -r -a chosen <<<"${KESTOWE_BENCH:-}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTOWE_SANITIZE=OFF >/dev/null
if ((${#chosen[@]})); then
  cmake --build "$build" -j "$jobs" --target "${chosen[@]}"
else
  cmake --build "$build" -j "$jobs"
fi

# Removes a benchmark's scratch folder. A benchmark that ended abruptly (killed, crashed) can
# leave the file system image of one of its rows mounted there: what is mounted below the folder
# is unmounted first, and rm stays on the folder's own file system whatever happens.
remove_scratch() {
  [[ -n $scratch ]] || return 0
  local mounted
  awk -v below="$scratch/" 'index($2, below) == 1 { print $2 }' /proc/self/mounts | sort -r | while read -r mounted; do
    umount -l "$mounted" || true
  done
  rm -rf --one-file-system "$scratch"
  scratch=
}
scratch=
trap remove_scratch EXIT
for exe in "$build"/bench/*Bench; do
  [[ -x "$exe" ]] || continue
  name=$(basename "$exe")
  if ((${#chosen[@]})) && [[ " ${chosen[*]} " != *" $name "* ]]; then
    continue
  fi
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/kestowe-bench-XXXXXX")
  mkdir "$scratch/home" "$scratch/root" "$scratch/tmp" "$scratch/cache"
  echo "== $name"
  HOME="$scratch/home" KESTOWE_ROOT="$scratch/root" TMPDIR="$scratch/tmp" XDG_CACHE_HOME="$scratch/cache" "$exe" "$@"
  remove_scratch
done
