#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (AddressSanitizer + UBSan, in build/fuzz) and
# runs each named target (default: all of them) for a short, bounded time over its seed corpus
# fuzz/corpus/<Name>/. Fails when any target crashes, leaks, times out on an input or runs out
# of memory; the input that did it is saved as build/fuzz/artifacts/<Name>-<kind>-<hash>. Shows
# each target's rate in inputs per 5 seconds of its own CPU time: the goal is 1,000 on a quiet
# machine, a goal that a busy one cannot judge; only a target ten times slower fails (below).
# fuzz/<Name>Fuzz.options, when present, holds further libFuzzer options of that target, one a
# line ("#" begins a comment).
#
#   tools/fuzz_check.sh [-t SECONDS] [-j JOBS] [--build-only] [Name...]   (Name without "Fuzz")
#
# -t (or KESTOWE_FUZZ_SECONDS) sets the wall-clock time of each target's run; by default it is
# 120 seconds divided by the number of targets, at least 5 and at most 30: 4 to 24 targets share
# 120 seconds, and each of more takes 5 (55 targets: 275 seconds of runs). -j (or KESTOWE_JOBS)
# runs that many targets at once (default: the processors this process may use, its affinity and
# its control group's CPU quota counted). Each target runs with a fresh scratch folder as HOME,
# KESTOWE_ROOT and TMPDIR (in /dev/shm when it is writable), removed afterwards, and an empty
# current folder beside them; a target fails when its HOME, KESTOWE_ROOT or current folder is not
# empty when it ends (targets that write make scratch roots of their own below TMPDIR). Inputs the
# fuzzer finds are kept between runs in build/fuzz/corpus/<Name>/, never written to the seed
# corpus. Reproduce a saved input with
#   build/fuzz/fuzz/<Name>Fuzz build/fuzz/artifacts/<file>
set -euo pipefail
cd "$(dirname "$0")/.."

# The processors this process may use: those of its affinity mask, fewer when the CPU quota of its
# control group or of a group above it allows less (cgroup v2 cpu.max, v1 cpu.cfs_quota_us; a
# quota of 1.5 processors counts as 2).
usable_processors() {
  local count controllers group folder quota period
  count=$(OMP_NUM_THREADS='' OMP_THREAD_LIMIT='' nproc)
  while IFS=: read -r _ controllers group; do
    # "0::/path" is the group of cgroup v2; of v1 only the hierarchy with the cpu controller counts.
    [[ -z $controllers || ,$controllers, == *,cpu,* ]] || continue
    while [[ -n $group ]]; do
      quota='' period=''
      if [[ -z $controllers ]]; then
        folder=/sys/fs/cgroup${group%/}
        [[ ! -r $folder/cpu.max ]] || read -r quota period <"$folder/cpu.max" || true
      else
        folder=/sys/fs/cgroup/cpu${group%/}
        [[ ! -r $folder/cpu.cfs_quota_us ]] || { quota=$(<"$folder/cpu.cfs_quota_us") period=$(<"$folder/cpu.cfs_period_us"); }
      fi
      if [[ $quota =~ ^[0-9]+$ && $period =~ ^[1-9][0-9]*$ ]] && ((quota > 0)); then
        quota=$(((quota + period - 1) / period))
        ((quota >= count)) || count=$quota
      fi
      [[ $group != / ]] || break
      group=$(dirname "$group")
    done
  done </proc/self/cgroup
  echo "$count"
}

seconds=${KESTOWE_FUZZ_SECONDS:-}
jobs=${KESTOWE_JOBS:-$(usable_processors)}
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

# The inputs a run of libFuzzer executed, from its log (-print_final_stats=1); 0 when it has none.
executed() {
  local units
  units=$(sed -n 's/^stat::number_of_executed_units: *//p' "$1" | tail -n 1)
  echo "${units:-0}"
}

# The further libFuzzer options of a target, one a line, from fuzz/<Name>Fuzz.options.
options_of() {
  [[ ! -f fuzz/$1Fuzz.options ]] ||
    sed -e 's/#.*//' -e 's/^[[:space:]]*//' -e 's/[[:space:]]*$//' -e '/^$/d' "fuzz/$1Fuzz.options"
}

# The LeakSanitizer options of a target. Leaks inside third-party libraries that a target cannot
# mend are named, with the input that shows each, in fuzz/<Name>Fuzz.lsan (suppressions); they
# hold for that target only.
lsan_options_of() {
  if [[ -f fuzz/$1Fuzz.lsan ]]; then
    echo "suppressions=$PWD/fuzz/$1Fuzz.lsan${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
  else
    echo "${LSAN_OPTIONS:-}"
  fi
}

# Measures a target's rate: the CPU time (user and system, in seconds) of a start that only runs
# the seeds, to <Name>.start, and of the same start followed by 500 inputs of the fuzzer (fewer
# when 60 seconds are not enough), to <Name>.rate, and the load average after them, to
# <Name>.load. Both start from the seeds alone (a corpus grown by earlier runs would only add to
# the start) with a fixed random seed, in scratch folders of their own, and keep nothing they find.
measure() {
  local name=$1 options=() seeds=() kind TIMEFORMAT='%3U %3S' rate suppressions
  suppressions=$(lsan_options_of "$name")
  local -x LSAN_OPTIONS=$suppressions
  mapfile -t options < <(options_of "$name")
  [[ ! -d fuzz/corpus/$name ]] || seeds=("$PWD/fuzz/corpus/$name")
  rate=$(mktemp -d "$scratch_base/kestowe-fuzz-rate-XXXXXX")
  for kind in start rate; do
    mkdir -p "$rate/$kind/home" "$rate/$kind/root" "$rate/$kind/tmp" "$rate/$kind/corpus" "$rate/$kind/current"
    local runs=0
    if [[ $kind == rate ]]; then
      runs=$(($(executed "$build/$name.start.log") + 500))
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
  LSAN_OPTIONS=$(lsan_options_of "$name")
  export LSAN_OPTIONS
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

# The processors this run may use: those of the process, and no more than its jobs.
processors=$(usable_processors)
((jobs >= processors)) || processors=$jobs
echo "fuzz_check: ${#names[@]} targets, $seconds s each, $jobs at a time on $processors of the machine's $(getconf _NPROCESSORS_ONLN) processors"
for name in "${names[@]}"; do
  while (($(jobs -rp | wc -l) >= jobs)); do
    wait -n || true
  done
  run "$name" &
done
wait

# The goal of every target, and the rate below which it fails: both in inputs per 5 seconds of the
# target's own CPU time. A target that does fewer than the goal finds little in the stage's short
# runs, but whether it does depends on the machine: once more threads want to run than there are
# processors, each shares its core with a busy sibling and its caches with more, and an input
# costs up to about twice its CPU time (a target at 1,100 on a quiet machine may show 600 on two
# loaded processors). So the goal is shown, never enforced, and a target below it is named only
# while the machine is not busy. Only a target ten times below the goal fails, however busy the
# machine: no load makes one at the goal that slow, so it is a target that spends 50 ms of CPU on
# each input (a sync to the disk, fixtures read again, bookkeeping that grows with the run), and
# it finds next to nothing even in the longest runs of the stage.
goal=1000
slowest=100
failed=()
slow=()
below=()
unjudged=()
for name in "${names[@]}"; do
  log=$build/$name.log
  echo "== ${name}Fuzz"
  if [[ $(cat "$build/$name.status") == 0 ]]; then
    grep -E '^stat::number_of_executed_units|^#[0-9]+ *DONE' "$log" | tail -n 2 || true
    # The run itself counts first: its inputs in its whole CPU time, the start and the seeds
    # included, which can only make the rate look lower. At the goal there, the target is done.
    # Else its rate is measured apart from its start, alone (beside the other targets' runs a
    # target shares caches and memory with them), and that measurement is shown and judged.
    units=$(executed "$log")
    main_ms=$(cpu_ms "$build/$name.main")
    if ((units * 5000 >= goal * main_ms)); then
      echo "$units inputs in $main_ms ms of CPU, its start included: at least $((units * 5000 / (main_ms > 0 ? main_ms : 1))) in 5 s"
      continue
    fi
    measure "$name"
    fuzz_ms=$(($(cpu_ms "$build/$name.rate") - $(cpu_ms "$build/$name.start")))
    ((fuzz_ms > 0)) || fuzz_ms=1
    # The inputs the measurement did: fewer than 500 when it reached its time limit.
    inputs=$(($(executed "$build/$name.rate.log") - $(executed "$build/$name.start.log")))
    rate=$((inputs * 5000 / fuzz_ms))
    load=$(cat "$build/$name.load")
    echo "$inputs inputs in $fuzz_ms ms of CPU: $rate in 5 s (goal $goal; load $load on $processors processors)"
    if ((rate < slowest)); then
      echo "fuzz_check: ${name}Fuzz is far too slow: $inputs inputs took $fuzz_ms ms of CPU, fewer than $slowest in 5 s" >&2
      slow+=("$name")
    elif ((rate < goal)); then
      # The load average counts the whole machine's runnable threads, this stage's own jobs too;
      # above 1.25 per processor this run may use, its inputs cost more than they would alone.
      if awk -v l="$load" -v p="$processors" 'BEGIN { exit !(l > 1.25 * p) }'; then
        unjudged+=("$name")
      else
        below+=("$name")
      fi
    fi
  else
    echo "fuzz_check: ${name}Fuzz failed; the end of $log:" >&2
    tail -n 60 "$log" >&2
    failed+=("$name")
  fi
done
if ((${#below[@]})); then
  echo "fuzz_check: below the goal of $goal inputs in 5 s of CPU (a goal, not a condition of this stage): ${below[*]}"
fi
if ((${#unjudged[@]})); then
  echo "fuzz_check: below the goal on a busy machine, not judged (load above 1.25 per processor this run may use, $processors): ${unjudged[*]}"
fi
if ((${#slow[@]})); then
  echo "fuzz_check: fewer than $slowest inputs in 5 s of CPU: ${slow[*]}" >&2
fi
if ((${#failed[@]} + ${#slow[@]})); then
  echo "fuzz_check: failed: ${failed[*]} ${slow[*]}" >&2
  exit 1
fi
echo "fuzz_check: all passed (${names[*]})"
