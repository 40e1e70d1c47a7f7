#!/usr/bin/env bash
# Builds and runs the tests in four stages (asan and xvfb share the build folder build/test):
#   asan  every library and test with AddressSanitizer + UBSan (build/test), then ctest
#   xvfb  the end-to-end tests (*XvfbTest.cpp) on a virtual X server (build/test)
#   tsan  the concurrency tests (*ConcurrencyTest.cpp) with ThreadSanitizer (build/tsan)
#   fuzz  every libFuzzer target briefly over its seed corpus (clang, build/fuzz)
#   accounts  the asan tests (not the xvfb ones) again, in shuffled order, as an unprivileged
#         account (nobody, with scratch HOME, TMPDIR, KESTOWE_ROOT and XDG_CACHE_HOME of its
#         own): each test passes or skips with its reason on any account (run as root; build/test).
#         Only when named: --only-accounts.
#         Run as root, the asan stage itself runs its tests shuffled as root in the groups of the
#         machine's administrators and users, as sudo leaves it.
# and prints the wall-clock and CPU time of each. After each stage's tests it says how many tests
# skipped and why; a ctest entry whose every test skipped shows as skipped, not passed. Once the
# asan tree is built, the tsan and fuzz trees build in the background at the lowest priority
# while the asan and xvfb tests run. On a fresh Debian machine, run as root, it first installs
# the Debian packages the build and the tests need.
#
#   ./test.sh [--only-STAGE ...] [--no-STAGE ...] [-j N] [[-R] FILTER] [-- CTEST-ARGUMENTS]
#
# FILTER is a test folder or file ("tests/kernel", "kernel", "tests/mwindows/core") or a regular
# expression over test names and test file names ("MString", "MXmlBinary"): only the
# executables it needs are built and only matching tests and fuzz targets run. -j (or
# KESTOWE_JOBS) sets the parallel jobs (default: the processors this process may use).
# A tree that holds leftovers of merges or editors (*.orig, *.rej, *~, .#*, *.swp) is refused
# first (tools/leftovers_check.sh).
set -euo pipefail
cd "$(dirname "$0")"

packages=(
  cmake ninja-build g++ binutils python3 pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libssl-dev libpng-dev zlib1g-dev libzstd-dev libbz2-dev libarchive-dev
  libcurl4-openssl-dev libjpeg62-turbo-dev libfreetype-dev
  # The linker of every build tree (much faster than ld.bfd on sanitizer-sized executables).
  mold
  # clang's libFuzzer builds the fuzz targets.
  clang libclang-rt-14-dev
  # The Xvfb stage: a virtual X server, and input, clipboard and window tools for the tests
  # (x11-utils also brings xmessage, another program whose window takes the focus).
  xvfb xauth xdotool xclip x11-utils
  # xmodmap: end-to-end tests put characters the default keyboard map lacks on spare keys.
  x11-xserver-utils
  # Reference implementations the tests and benchmarks compare against.
  libpixman-1-dev libcairo2-dev libxml2-utils zstd bzip2 gzip coreutils xxd
  curl nginx-light openssl libpugixml-dev libjpeg-turbo-progs pngcheck imagemagick
  # The installer's tests run it under a fixed clock, hold its lock from outside, run it as
  # another user (setpriv) and kill it at a chosen system call (strace).
  faketime util-linux strace
  # The benchmarks' harness is checked against GNU time's figures of the same command.
  time
  fonts-dejavu-core fonts-roboto-unhinted
  # The expression benchmark measures against muparser.
  libmuparser-dev
  # The XML benchmark measures text loading against libxml2 as well as pugixml.
  libxml2-dev
  # The window system and the OpenGL drawer: SDL2 windows and contexts, Xlib, Mesa's
  # fixed-function OpenGL; for their end-to-end tests an X display with input, clipboard and
  # window-inspection tools.
  libsdl2-dev libx11-dev libgl-dev xvfb xauth xdotool xclip x11-utils
  # The audio library's short real FFTs run on kissfft; its FFT benchmark measures against FFTW (never linked into the program).
  libkissfft-dev libfftw3-dev
  # The envelope analyser's test takes its window peaks from numpy.
  python3-numpy
  # Audio files and resampling: libFLAC, libmpg123, libsndfile and soxr are built in; sox, flac,
  # lame and mpg123 make and check the test files; libsamplerate is the resampling benchmark's peer.
  libflac-dev libmpg123-dev libsndfile1-dev sox flac lame mpg123 libsamplerate0-dev libsoxr-dev
  # The documentation's PDF converter (started only, never built against) and poppler's tools
  # that check its PDFs.
  wkhtmltopdf poppler-utils
)

stages=(asan xvfb tsan fuzz accounts)
usage() {
  sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'
  echo "Stages: ${stages[*]}. --only-STAGE runs only the stages named so (it may be given more"
  echo "than once); --no-STAGE leaves a stage out."
}

declare -A wanted=()
only=()
jobs=${KESTOWE_JOBS:-$(nproc)}
filter=
ctest_args=()
while (($#)); do
  case $1 in
    --only-*|--no-*)
      stage=${1#--only-}
      stage=${stage#--no-}
      [[ " ${stages[*]} " == *" $stage "* ]] || { echo "test.sh: unknown stage in $1" >&2; usage >&2; exit 2; }
      if [[ $1 == --only-* ]]; then only+=("$stage"); else wanted[$stage]=no; fi
      ;;
    -j) jobs=$2; shift ;;
    -j*) jobs=${1#-j} ;;
    -R) filter=$2; shift ;;
    -h|--help) usage; exit 0 ;;
    --) shift; ctest_args=("$@"); break ;;
    -*) echo "test.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
    *)
      [[ -z $filter ]] || { echo "test.sh: one filter only ($filter, $1)" >&2; exit 2; }
      filter=$1
      ;;
  esac
  shift
done
for stage in "${stages[@]}"; do
  if ((${#only[@]})) && [[ " ${only[*]} " != *" $stage "* ]]; then
    wanted[$stage]=no
  fi
done
# The accounts stage runs when it is named (--only-accounts): it is not yet green as nobody.
((${#only[@]})) || wanted[accounts]=no

# A tree holding leftovers of merges or editors (*.orig, *.rej, backups, swap files) is refused
# before anything is built.
tools/leftovers_check.sh

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
if ((${#missing[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "test.sh: missing Debian packages: ${missing[*]} (run as root to install them)" >&2
    exit 1
  fi
  echo "test.sh: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

#---------------------------------------------------------------------------------------------------
# Stage times: wall clock, and the CPU time (user + system) of everything the stage started.

timings=()
ticks=$(getconf CLK_TCK)
child_cpu() { awk '{ print $16 + $17 }' "/proc/$$/stat"; }
timed() {
  local name=$1 start cpu status=0
  shift
  start=$(date +%s.%N)
  cpu=$(child_cpu)
  echo "== test.sh: $name"
  "$@" || status=$?
  timings+=("$(awk -v n="$name" -v s="$start" -v e="$(date +%s.%N)" -v c0="$cpu" -v c1="$(child_cpu)" -v t="$ticks" \
    'BEGIN { printf "  %-12s %8.1f s wall %8.1f s CPU", n, e - s, (c1 - c0) / t }')")
  return $status
}
report() {
  stop_background_builds
  ((${#timings[@]})) || return 0
  echo "test.sh: stage times with -j $jobs (load average $(cut -d' ' -f1-3 /proc/loadavg)):"
  printf '%s\n' "${timings[@]}"
}
trap report EXIT

# choose_tests BUILD SUFFIX: reads which targets of BUILD's test manifest the filter needs (only
# those whose name ends in SUFFIX, or that do not when SUFFIX starts with "!") into `targets`,
# and the ctest arguments that run only the matching tests into `selection`. False when the
# filter selects none.
choose_tests() {
  local build=$1 suffix=$2 lines target
  mapfile -t lines < <(tools/select_tests.py "$build/kestowe_tests.txt" "$filter")
  targets=()
  selection=()
  ((${#lines[@]})) || return 1
  for target in "${lines[@]:1}"; do
    if [[ $suffix == !* ]]; then [[ $target != *${suffix#!} ]] || continue
    else [[ $target == *$suffix ]] || continue
    fi
    targets+=("$target")
  done
  ((${#targets[@]})) || return 1
  # A test executable that was not built leaves a placeholder test named <target>_NOT_BUILT.
  [[ -z ${lines[0]} ]] || selection=(-R "${lines[0]}" -E '_NOT_BUILT$')
}

# Mesa keeps its shader cache in the account's own home (not HOME) unless XDG_CACHE_HOME names a
# folder: the tests' OpenGL windows keep theirs in the build tree instead.
export XDG_CACHE_HOME=$PWD/build/test-cache
mkdir -p "$XDG_CACHE_HOME"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
asan_build=${KESTOWE_BUILD_DIR:-build/test}
tsan_build=${KESTOWE_TSAN_BUILD_DIR:-build/tsan}

# The tests that start Python run the system's interpreter, whose modules the packages above
# install, not one of an account's own that comes first on PATH (a shim in root's home, which
# other accounts may not run).
python_option=()
[[ ! -x /usr/bin/python3 ]] || python_option=(-DPython3_EXECUTABLE=/usr/bin/python3)

configure_asan() {
  cmake -S . -B "$asan_build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTOWE_SANITIZE=ON "${python_option[@]}" >/dev/null
}

configure_tsan() {
  cmake -S . -B "$tsan_build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTOWE_TSAN=ON "${python_option[@]}" >/dev/null
}

# The names of the fuzz targets the filter selects (all without one), into `fuzz_names`.
choose_fuzz_targets() {
  local source name
  fuzz_names=()
  for source in fuzz/*Fuzz.cpp; do
    [[ -e $source ]] || continue
    name=$(basename "$source" .cpp)
    name=${name%Fuzz}
    # A folder filter names tests, not fuzz targets; a name filter picks the targets it matches.
    if [[ -z $filter ]] || { [[ ! -e $filter && ! -e tests/$filter ]] && [[ ${name}Fuzz =~ $filter ]]; }; then
      fuzz_names+=("$name")
    fi
  done
}

#---------------------------------------------------------------------------------------------------
# Background builds. The asan and xvfb tests leave processors idle whenever they wait for a server,
# a child program or the X server (the xvfb tests run one at a time). Once the asan tree is built,
# the tsan and fuzz trees build in the background at the lowest priority, which takes only such
# idle time; their stages wait for them and then build whatever is left themselves, so a build
# error shows in its own stage. The background's output goes to build/background-builds.log. The
# report's "tsan wait" and "fuzz wait" are the time those stages waited for it; the CPU time of the
# whole background counts in the stage during which it ends (usually "fuzz wait").

background_pid=
background_log=build/background-builds.log
start_background_builds() {
  local tsan_targets=() fifo
  fuzz_names=()
  if [[ ${wanted[tsan]:-yes} == yes ]]; then
    configure_tsan
    choose_tests "$tsan_build" "" && tsan_targets=("${targets[@]}")
  fi
  [[ ${wanted[fuzz]:-yes} == yes ]] && choose_fuzz_targets
  ((${#tsan_targets[@]} + ${#fuzz_names[@]})) || return 0
  mkdir -p build
  fifo=$(mktemp -u "${TMPDIR:-/tmp}/kestowe-test-XXXXXX")
  mkfifo "$fifo"
  # A session of its own, so that stopping test.sh stops every compiler it started. Where the
  # scheduler groups processes by session, a new session is a group that shares the processors
  # equally with test.sh's whatever its nice value, so the group's own priority is lowered too.
  # It says on descriptor 3 when the tsan tree is done; the end of its output says that all is.
  setsid nice -n 19 bash -c '
    echo 19 2>/dev/null >/proc/self/autogroup || true
    tsan_build=$1 jobs=$2 count=$3
    shift 3
    ((count == 0)) || cmake --build "$tsan_build" -j "$jobs" --target "${@:1:count}" || true
    echo tsan >&3
    shift "$count"
    (($# == 0)) || tools/fuzz_check.sh -j "$jobs" --build-only "$@" || true
  ' background "$tsan_build" "$jobs" "${#tsan_targets[@]}" "${tsan_targets[@]}" "${fuzz_names[@]}" \
    3>"$fifo" </dev/null >"$background_log" 2>&1 &
  background_pid=$!
  exec 4<"$fifo"
  rm -f "$fifo"
  echo "test.sh: the tsan and fuzz trees build in the background (output in $background_log)"
}

# Waits until the background builds are past the tsan tree (tsan) or done (fuzz).
wait_for_background_builds() {
  local line
  [[ -n $background_pid ]] || return 0
  if [[ $1 == tsan ]]; then
    while read -r -u 4 line && [[ $line != tsan ]]; do :; done
  else
    wait "$background_pid" || true
    background_pid=
  fi
}

stop_background_builds() {
  [[ -n $background_pid ]] || return 0
  kill -- -"$background_pid" 2>/dev/null || true
  wait "$background_pid" 2>/dev/null || true
  background_pid=
}

# run_ctest STAGE BUILD CTEST-ARGUMENTS...: ctest over the tree BUILD (started by the command in
# ctest_launcher when it holds one), then how many tests skipped and why (tools/skip_report.py,
# from ctest's JUnit file, which keeps each test's output: its head and its end, where the test
# executables name their skipped tests).
ctest_launcher=()
run_ctest() {
  local stage=$1 build=$2 results status=0
  shift 2
  results=$(realpath -m -- "$build")/ctest-results.xml
  rm -f "$results"
  "${ctest_launcher[@]}" ctest --test-dir "$build" --output-junit "$results" --test-output-size-passed 262144 \
    --test-output-truncation middle "$@" || status=$?
  if [[ -f $results ]]; then tools/skip_report.py "$results" "$stage" || true; fi
  return $status
}

#---------------------------------------------------------------------------------------------------
# The stages

asan_stage() {
  configure_asan
  # Root as sudo leaves it: in the groups of the machine's administrators and users.
  [[ $(id -u) -ne 0 ]] || ctest_launcher=(setpriv --groups=27,100 env GTEST_SHUFFLE=1)
  if [[ -z $filter ]]; then
    timed "asan build" cmake --build "$asan_build" -j "$jobs"
    start_background_builds
    timed "asan test" run_ctest asan "$asan_build" --output-on-failure -j "$jobs" -LE xvfb "${ctest_args[@]}"
  elif choose_tests "$asan_build" '!_xvfb'; then
    timed "asan build" cmake --build "$asan_build" -j "$jobs" --target "${targets[@]}"
    start_background_builds
    timed "asan test" run_ctest asan "$asan_build" --output-on-failure -j "$jobs" -LE xvfb "${selection[@]}" "${ctest_args[@]}"
  else
    echo "test.sh: no test of the sanitizer tree matches $filter"
  fi
  ctest_launcher=()
}

tsan_stage() {
  [[ -z $background_pid ]] || timed "tsan wait" wait_for_background_builds tsan
  configure_tsan
  if ! choose_tests "$tsan_build" ""; then
    echo "test.sh: no concurrency test matches ${filter:-anything}"
    return 0
  fi
  timed "tsan build" cmake --build "$tsan_build" -j "$jobs" --target "${targets[@]}"
  timed "tsan test" run_ctest tsan "$tsan_build" --output-on-failure -j "$jobs" -L concurrency "${selection[@]}" "${ctest_args[@]}"
}

fuzz_stage() {
  [[ -z $background_pid ]] || timed "fuzz wait" wait_for_background_builds fuzz
  choose_fuzz_targets
  if [[ -n $filter && ${#fuzz_names[@]} -eq 0 ]]; then
    echo "test.sh: no fuzz target matches $filter"
    return 0
  fi
  timed "fuzz build" tools/fuzz_check.sh -j "$jobs" --build-only "${fuzz_names[@]}"
  timed "fuzz run" tools/fuzz_check.sh -j "$jobs" "${fuzz_names[@]}"
}

xvfb_stage() {
  configure_asan
  if ! choose_tests "$asan_build" _xvfb; then
    echo "test.sh: no Xvfb test matches ${filter:-anything}"
    return 0
  fi
  timed "xvfb build" cmake --build "$asan_build" -j "$jobs" --target "${targets[@]}"
  # One X server for the stage; the tests share its focus and clipboard, so they run one at a time.
  ctest_launcher=(xvfb-run -a -s "-screen 0 1280x1024x24")
  timed "xvfb test" run_ctest xvfb "$asan_build" --output-on-failure -L xvfb "${selection[@]}" "${ctest_args[@]}"
  ctest_launcher=()
}

# The asan tree's tests as other accounts. ctest writes its records beside the tests it reads, so
# each run reads the tree through a folder of its own that includes it (an unprivileged account
# may not write the tree), in a scratch folder that the stage removes. Its path is kept short:
# what the tests write below TMPDIR (the manual's pictures, say) must keep within the system's
# limits on a path as it does below /tmp.
accounts_stage() {
  local scratch account=65534 status=0 selected=()
  if [[ $(id -u) -ne 0 ]]; then
    echo "test.sh: the accounts stage is left out: only root runs the tests as other accounts"
    return 0
  fi
  configure_asan
  if [[ -z $filter ]]; then
    timed "accounts build" cmake --build "$asan_build" -j "$jobs"
  elif choose_tests "$asan_build" '!_xvfb'; then
    selected=("${selection[@]}")
    timed "accounts build" cmake --build "$asan_build" -j "$jobs" --target "${targets[@]}"
  else
    echo "test.sh: no test of the sanitizer tree matches $filter"
    return 0
  fi
  if ! setpriv --reuid=$account --regid=$account --clear-groups test -r "$asan_build/CTestTestfile.cmake"; then
    echo "test.sh: the accounts stage fails: the account $account cannot read $asan_build (a folder above it is closed to other accounts)" >&2
    return 1
  fi
  # The interpreter the tree was configured with runs several tests (a pyenv shim in root's home, say).
  local python
  python=$(sed -n 's/^_Python3_EXECUTABLE:INTERNAL=//p' "$asan_build/CMakeCache.txt")
  if [[ -n $python ]] && ! setpriv --reuid=$account --regid=$account --clear-groups test -x "$python"; then
    echo "test.sh: the account $account cannot run the tree's Python interpreter $python: the tests that start it fail" \
      "as that account (configure with -DPython3_EXECUTABLE=/usr/bin/python3)" >&2
  fi
  scratch=$(mktemp -d /tmp/ka-XXXXXX)
  chmod 0755 "$scratch"
  mkdir -p "$scratch/n/ctest" "$scratch/n/home" "$scratch/n/tmp" "$scratch/n/root" "$scratch/n/cache"
  echo "subdirs([==[$(realpath -- "$asan_build")]==])" >"$scratch/n/ctest/CTestTestfile.cmake"
  chown -R $account:$account "$scratch/n"
  ctest_launcher=(setpriv --reuid=$account --regid=$account --clear-groups env GTEST_SHUFFLE=1 HOME="$scratch/n/home"
    TMPDIR="$scratch/n/tmp" KESTOWE_ROOT="$scratch/n/root" XDG_CACHE_HOME="$scratch/n/cache")
  timed "unprivileged" run_ctest accounts-unprivileged "$scratch/n/ctest" --output-on-failure -j "$jobs" -LE xvfb \
    "${selected[@]}" "${ctest_args[@]}" || status=1
  ctest_launcher=()
  rm -rf -- "$scratch"
  return $status
}

for stage in "${stages[@]}"; do
  if [[ ${wanted[$stage]:-yes} == yes ]]; then
    "${stage}_stage"
  fi
done
