#!/usr/bin/env bash
# Builds the installer and runs it against the demo download server on this machine.
#
#   ./run.sh [--build DIR] [--scratch DIR] [--fresh] [--demo-update | --no-server] [--many-files]
#            [--throttle RATE] [--access-log FILE] [--silent ARGUMENT...]
#
# On a fresh Debian machine, run as root, it first installs the Debian packages it needs (those
# of test.sh). It builds the Release program with CMake and Ninja in build/release (KESTOWE_JOBS
# parallel jobs, as test.sh), or uses the build folder --build names as it stands (one that
# test.sh built, say), and makes the demo server's files there from resources/demo.
# tools/demo_server.sh serves them over HTTPS on 127.0.0.1 while the program runs.
#
# The program runs with KESTOWE_ROOT, HOME, TMPDIR and XDG_RUNTIME_DIR in a scratch folder
# (DIR/run-scratch of the build folder, or --scratch), which is kept between runs; --fresh empties
# it first, and only when this script made the folder (it leaves a marker file there). Nothing
# else is written, apart from the server's private folder, which goes with it.
#
#   (no option)        opens the window on the demo (needs a display)
#   --silent ARGS      runs "/silent ARGS" (e.g. --silent Alpha, --silent /uninstall Alpha) and
#                      exits with the program's exit code; every later argument belongs to ARGS
#   --demo-update      the server publishes newer versions of some packages
#   --no-server        no server answers
#   --many-files       Glimmer's packages also bring a folder of 1,500 small files (a long
#                      installation, to see what stopping it in the middle leaves)
#   --throttle RATE    package files are sent at RATE bytes per second ("4m": 4 MiB/s)
#   --access-log FILE  the server appends its access log to FILE (for tests)
set -euo pipefail
source=$(dirname "$(realpath -e -- "$0")")

usage() {
  sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'
}
fail() {
  echo "run.sh: $*" >&2
  exit 2
}

build=
scratch=
fresh=0
state=1
variant=
server=1
server_options=()
silent=0
while (($#)); do
  case $1 in
    --build) (($# >= 2)) || fail "--build takes a folder"; build=$(realpath -m -- "$2"); shift ;;
    --scratch) (($# >= 2)) || fail "--scratch takes a folder"; scratch=$(realpath -m -- "$2"); shift ;;
    --fresh) fresh=1 ;;
    --demo-update) state=2 ;;
    --no-server) server=0 ;;
    --many-files) variant=many-files ;;
    --throttle) (($# >= 2)) || fail "--throttle takes a rate"; server_options+=(--throttle "$2"); shift ;;
    --access-log) (($# >= 2)) || fail "--access-log takes a file"; server_options+=(--access-log "$(realpath -m -- "$2")"); shift ;;
    --silent) silent=1; shift; break ;;
    -h|--help) usage; exit 0 ;;
    *) usage >&2; fail "unknown argument $1" ;;
  esac
  shift
done
if ((!silent)) && [[ -z ${DISPLAY:-} ]]; then
  echo "run.sh: there is no display (DISPLAY is not set) to open the window on; run it on a desktop" \
    "or under xvfb-run, or run the program without a window: ./run.sh --silent Alpha" >&2
  exit 2
fi
cd "$source"

#---------------------------------------------------------------------------------------------------
# Debian packages: test.sh's list when this script builds (configuring needs nearly all of them),
# only the server's when it is given a build folder.

if [[ -z $build ]]; then
  mapfile -t packages < <(sed -n '/^packages=(/,/^)/{/^packages=(/d;/^)/d;s/#.*//;p}' test.sh | tr -s ' \t' '\n' | sed '/^$/d')
else
  packages=(nginx-light openssl util-linux)
fi
mapfile -t missing < <(dpkg-query -W -f='${Status} ${Package}\n' "${packages[@]}" 2>/dev/null |
  awk '$1 == "install" && $2 == "ok" && $3 == "installed" { print $4 }' | sort -u |
  comm -13 - <(printf '%s\n' "${packages[@]}" | sort -u))
if ((${#missing[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    fail "missing Debian packages: ${missing[*]} (run as root to install them)"
  fi
  echo "run.sh: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

#---------------------------------------------------------------------------------------------------
# The program and the demo

if [[ -z $build ]]; then
  build=$source/build/release
  # Two runs that build the same tree at once would run two Ninjas over one folder: the second
  # waits for the first.
  mkdir -p "$build"
  exec 8>"$build/.run-build.lock"
  flock 8
  [[ -f $build/build.ninja ]] ||
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTOWE_TESTS=OFF -DKESTOWE_BENCHMARKS=OFF >/dev/null
  cmake --build "$build" -j "${KESTOWE_JOBS:-$(nproc)}" --target kestowe kestowe-demo
  flock -u 8
  exec 8>&-
fi
program=$build/app/Kestowe.app/Contents/MacOS/kestowe
demo_tool=$build/tools/kestowe-demo/kestowe-demo
for file in "$program" "$demo_tool"; do
  [[ -x $file ]] || fail "$file is missing: build the targets kestowe and kestowe-demo in $build first"
done

# The server tree of each state (and of the variant asked for), made again when the tool or the
# demo sources changed. Runs that share the build folder (tests) take turns.
demo=$build/demo
mkdir -p "$demo"
exec 9>"$demo/.lock"
flock 9
trees=(state-1 state-2)
[[ -z $variant ]] || trees+=("state-$state-$variant")
for tree in "${trees[@]}"; do
  options=(--state "${tree:6:1}")
  [[ $tree != *-many-files ]] || options+=(--many-files)
  if [[ ! -e $demo/$tree.made ]] || [[ -n $(find "$demo_tool" resources/demo -newer "$demo/$tree.made" -print -quit) ]]; then
    rm -rf -- "$demo/$tree" "$demo/$tree.new" "$demo/$tree.made"
    "$demo_tool" server resources/demo "$demo/$tree.new" "${options[@]}" >/dev/null
    mv -- "$demo/$tree.new" "$demo/$tree"
    touch "$demo/$tree.made"
  fi
done
flock -u 9
exec 9>&-
served=$demo/state-$state${variant:+-$variant}

#---------------------------------------------------------------------------------------------------
# The run

scratch=${scratch:-$build/run-scratch}
# A scratch folder this script made carries a marker; --fresh empties no other folder, so a
# mistyped --scratch can never take a real folder's contents with it.
marker=$scratch/.kestowe-run-scratch
if [[ ! -e $scratch ]]; then
  mkdir -p "$scratch"
  : >"$marker"
fi
if ((fresh)); then
  [[ -f $marker && ! -L $marker ]] ||
    fail "--fresh empties only a scratch folder that run.sh made; $scratch has no $(basename "$marker") (remove it yourself if it is one)"
  rm -rf -- "${scratch:?}"/{root,home,tmp,run}
fi
mkdir -p "$scratch/root" "$scratch/home" "$scratch/tmp" "$scratch/run"
chmod 700 "$scratch/run"
# X clients find the display's key through HOME unless XAUTHORITY names it.
if [[ -z ${XAUTHORITY:-} && -f ${HOME:-/nonexistent}/.Xauthority ]]; then
  export XAUTHORITY=$HOME/.Xauthority
fi

arguments=()
((!silent)) || arguments=(/silent "$@")
command=(env KESTOWE_ROOT="$scratch/root" HOME="$scratch/home" TMPDIR="$scratch/tmp" XDG_RUNTIME_DIR="$scratch/run"
  "$program" "${arguments[@]}")
if ((server)); then
  # The server's private folder lies in the caller's TMPDIR, not in the scratch folder.
  exec "$source/tools/demo_server.sh" "${server_options[@]}" "$served" "${command[@]}"
fi
# Nothing listens on port 1: every connection is refused.
exec env -u KESTOWE_CA_FILE KESTOWE_SERVER=https://127.0.0.1:1 "${command[@]}"
