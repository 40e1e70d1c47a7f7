#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (AddressSanitizer + UBSan, in build/fuzz) and
# runs each named target (default: all of them) for a short, bounded time over its seed corpus
# fuzz/corpus/<Name>/. Fails when any target crashes, leaks, times out on an input or runs out
# of memory; the input that did it is saved as build/fuzz/artifacts/<Name>-<kind>-<hash>. Fails
# too when a target does fewer than 1,000 inputs in 5 seconds of its own CPU time (below).
# fuzz/<Name>Fuzz.options, when present, holds further libFuzzer options of that target, one a
# line ("#" begins a comment).
#
#   tools/fuzz_check.sh [-t SECONDS] [-j JOBS] [--build-only] [Name...]   (Name without "Fuzz")
#
# -t (or KESTOWE_FUZZ_SECONDS) sets the wall-clock time of each target's run; by default it is
# 120 seconds divided by the number of targets, at least 5 and at most 30: 4 to 24 targets share
# 120 seconds, and each of more takes 5 (55 targets: 275 seconds of runs). -j (or KESTOWE_JOBS)
# runs that many targets at once (default: the processors this process may use). Each target
# runs with a fresh scratch folder as HOME, KESTOWE_ROOT and TMPDIR (in /dev/shm when it is
# writable), removed afterwards, and an empty current folder beside them; a target fails when its
# HOME, KESTOWE_ROOT or current folder is not empty when it ends (targets that write make scratch
# roots of their own below TMPDIR). Inputs the fuzzer finds are kept between runs in
# build/fuzz/corpus/<Name>/, never written to the seed corpus. Reproduce a saved input with
#   build/fuzz/fuzz/<Name>Fuzz build/fuzz/artifacts/<file>
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${KESTOWE_FUZZ_SECONDS:-}
jobs=${KESTOWE_JOBS:-$(nproc)}
build_only=no
while (($#)); do
  case $1 in
    -t) seconds=$2; shift 2 ;;
    -j) jobs=$2; shift 2 ;;
    --build-only) build_only=yes; shift ;;
    *) break ;;
  esac
done

build=${KESTOWE_FUZZ_BUILD_DIR:-build/fuzz}
# Absolute: the targets run in a current folder of their own.
build=$(realpath -m "$build")
names=("$@")
if ((${#names[@]} == 0)); then
  for source in fuzz/*Fuzz.cpp; do
    [[ -e "$source" ]] || continue
    name=$(basename "$source" .cpp)
    names+=("${name%Fuzz}")
  done
fi
if ((${#names[@]} == 0)); then
  echo "fuzz_check: no fuzz targets in fuzz/" >&2
  exit 0
fi
if [[ -z "$seconds" ]]; then
  seconds=$((120 / ${#names[@]}))
  ((seconds < 5)) && seconds=5
  ((seconds > 30)) && seconds=30
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTOWE_FUZZ=ON -DKESTOWE_SANITIZE=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j "$jobs" --target "${names[@]/%/Fuzz}"
[[ $build_only == no ]] || exit 0

# The scratch folders lie in memory when the machine has such a file system: several targets
# write, sync and rename files for every input, which on a disk costs far more than the code
# under test.
scratch_base=${TMPDIR:-/tmp}
if [[ -d /dev/shm && -w /dev/shm ]]; then
  scratch_base=/dev/shm
fi

# A freed block waits in a quarantine of 32 MB (not 256) before it is used again: a use after free
# within one input is still seen, and a short run no longer spends its time taking fresh memory.
export ASAN_OPTIONS=${KESTOWE_FUZZ_ASAN_OPTIONS:-detect_leaks=1:quarantine_size_mb=32}
export UBSAN_OPTIONS=${KESTOWE_FUZZ_UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
mkdir -p "$build/artifacts"

# The CPU time (user and system) in milliseconds that a file of `time` (TIMEFORMAT '%3U %3S') holds.
cpu_ms() {
  awk '{ printf "%d", ($1 + $2) * 1000 }' "$1"
}

# The further libFuzzer options of a target, one a line, from fuzz/<Name>Fuzz.options.
options_of() {
  [[ ! -f fuzz/$1Fuzz.options ]] ||
    sed -e 's/#.*//' -e 's/^[[:space:]]*//' -e 's/[[:space:]]*$//' -e '/^$/d' "fuzz/$1Fuzz.options"
}

# Measures a target's rate: the CPU time (user and system, in seconds) of a start that only runs
# the seeds, to <Name>.start, and of the same start followed by 500 inputs of the fuzzer, to
# <Name>.rate, and the load average after them, to <Name>.load. Both start from the seeds alone
# (a corpus grown by earlier runs would only add to the start) with a fixed random seed, in
# scratch folders of their own, and keep nothing they find.
measure() {
  local name=$1 options=() seeds=() kind TIMEFORMAT='%3U %3S' rate
  mapfile -t options < <(options_of "$name")
  [[ ! -d fuzz/corpus/$name ]] || seeds=("$PWD/fuzz/corpus/$name")
  rate=$(mktemp -d "$scratch_base/kestowe-fuzz-rate-XXXXXX")
  for kind in start rate; do
    mkdir -p "$rate/$kind/home" "$rate/$kind/root" "$rate/$kind/tmp" "$rate/$kind/corpus" "$rate/$kind/current"
    local runs=0
    if [[ $kind == rate ]]; then
      runs=$(($(sed -n 's/^stat::number_of_executed_units: *//p' "$build/$name.start.log" | tail -n 1) + 500))
    fi
    { time (cd "$rate/$kind/current" && HOME="$rate/$kind/home" KESTOWE_ROOT="$rate/$kind/root" TMPDIR="$rate/$kind/tmp" \
      "$build/fuzz/${name}Fuzz" -runs="$runs" -seed=1 -max_total_time=60 -print_final_stats=1 \
      "${options[@]}" "$rate/$kind/corpus" "${seeds[@]}" >"$build/$name.$kind.log" 2>&1); } \
      2>"$build/$name.$kind" || true
  done
  rm -rf "$rate"
  read -r load _ </proc/loadavg
  echo "$load" >"$build/$name.load"
}

# Runs one target; its output goes to build/fuzz/<Name>.log, its exit status to <Name>.status.
run() {
  local name=$1 seeds=$PWD/fuzz/corpus/$1 found=$build/corpus/$1 status=0 scratch
  local corpora=("$found")
  mkdir -p "$found"
  # Leaks inside third-party libraries that a target cannot mend are named, with the input that
  # shows each, in fuzz/<Name>Fuzz.lsan (LeakSanitizer suppressions); they hold for that target only.
  if [[ -f fuzz/${name}Fuzz.lsan ]]; then
    export LSAN_OPTIONS="suppressions=$PWD/fuzz/${name}Fuzz.lsan${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
  fi
  scratch=$(mktemp -d "$scratch_base/kestowe-fuzz-check-XXXXXX")
  mkdir "$scratch/home" "$scratch/root" "$scratch/tmp" "$scratch/current"
  if [[ -d "$seeds" ]]; then
    corpora+=("$seeds")
  else
    echo "fuzz_check: $name has no seed corpus in $seeds" >&2
  fi
  local options=() TIMEFORMAT='%3U %3S'
  mapfile -t options < <(options_of "$name")
  # The first corpus folder receives new inputs; the seeds are only read. The run's CPU time goes
  # to <Name>.main.
  { time (cd "$scratch/current" && HOME="$scratch/home" KESTOWE_ROOT="$scratch/root" TMPDIR="$scratch/tmp" \
    "$build/fuzz/${name}Fuzz" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
    -malloc_limit_mb=1024 -detect_leaks=1 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$name-" "${options[@]}" "${corpora[@]}" >"$build/$name.log" 2>&1) || status=$?; } \
    2>"$build/$name.main"
  local folder
  for folder in home root current; do
    if [[ -n $(ls -A "$scratch/$folder") ]]; then
      echo "fuzz_check: ${name}Fuzz left in its $folder folder (outside its scratch):" $(ls -A "$scratch/$folder" | head -n 5) >>"$build/$name.log"
      ((status != 0)) || status=1
    fi
  done
  rm -rf "$scratch"
  echo "$status" >"$build/$name.status"
}

echo "fuzz_check: ${#names[@]} targets, $seconds s each, $jobs at a time"
for name in "${names[@]}"; do
  while (($(jobs -rp | wc -l) >= jobs)); do
    wait -n || true
  done
  run "$name" &
done
wait

failed=()
slow=()
unjudged=()
processors=$(getconf _NPROCESSORS_ONLN)
for name in "${names[@]}"; do
  log=$build/$name.log
  echo "== ${name}Fuzz"
  if [[ $(cat "$build/$name.status") == 0 ]]; then
    grep -E '^stat::number_of_executed_units|^#[0-9]+ *DONE' "$log" | tail -n 2 || true
    # A target must do at least 1,000 inputs in 5 seconds: one that does fewer finds next to
    # nothing in the stage's short runs. Counted in the target's own CPU time (500 inputs may
    # take 2.5 s): a busy machine gives a run less of the processor in its seconds, but an input
    # costs about the same CPU time. Only about: once more threads want to run than there are
    # processors, each shares its core with a busy sibling and its caches with more, and an
    # input costs up to twice as much. So the rate is judged only while the load average is at
    # most 1.25 times the processors (the stage's own jobs included); above that it is shown.
    # The run itself counts first: its inputs in its whole CPU time, the start and the seeds
    # included, which can only make the rate look lower. Enough there, the target passes. Else
    # its rate is measured apart from its start, alone (beside the other targets' runs a target
    # shares caches and memory with them), and that measurement counts.
    units=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    main_ms=$(cpu_ms "$build/$name.main")
    if ((${units:-0} * 5000 >= 1000 * main_ms)); then
      echo "$units inputs in $main_ms ms of CPU, its start included: at least $((units * 5000 / (main_ms > 0 ? main_ms : 1))) in 5 s"
      continue
    fi
    measure "$name"
    fuzz_ms=$(($(cpu_ms "$build/$name.rate") - $(cpu_ms "$build/$name.start")))
    load=$(cat "$build/$name.load")
    echo "500 inputs in $fuzz_ms ms of CPU: $((fuzz_ms > 0 ? 2500000 / fuzz_ms : 999999)) in 5 s (load $load)"
    if awk -v l="$load" -v p="$processors" 'BEGIN { exit !(l > 1.25 * p) }'; then
      unjudged+=("$name")
    elif ((fuzz_ms > 2500)); then
      echo "fuzz_check: ${name}Fuzz is too slow: 500 inputs took $fuzz_ms ms of CPU, fewer than 1,000 in 5 s" >&2
      slow+=("$name")
    fi
  else
    echo "fuzz_check: ${name}Fuzz failed; the end of $log:" >&2
    tail -n 60 "$log" >&2
    failed+=("$name")
  fi
done
if ((${#unjudged[@]})); then
  echo "fuzz_check: rates not judged, the machine was too busy (load above 1.25 per processor): ${unjudged[*]}" >&2
fi
if ((${#slow[@]})); then
  echo "fuzz_check: fewer than 1,000 inputs in 5 s of CPU: ${slow[*]}" >&2
fi
if ((${#failed[@]} + ${#slow[@]})); then
  echo "fuzz_check: failed: ${failed[*]} ${slow[*]}" >&2
  exit 1
fi
echo "fuzz_check: all passed (${names[*]})"
