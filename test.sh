#!/usr/bin/env bash
# Builds every library, test and benchmark with AddressSanitizer and UBSan, then runs all
# tests through ctest. On a fresh Debian machine, run as root, it first installs the Debian
# packages the build and the tests need.
set -euo pipefail
cd "$(dirname "$0")"

packages=(
  cmake ninja-build g++ binutils python3 pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libssl-dev libpng-dev zlib1g-dev libzstd-dev libbz2-dev
  libcurl4-openssl-dev libjpeg62-turbo-dev libfreetype-dev
  # clang's libFuzzer builds the fuzz targets.
  clang libclang-rt-14-dev
  # Reference implementations the tests and benchmarks compare against.
  libpixman-1-dev libcairo2-dev libxml2-utils zstd bzip2 gzip coreutils
  curl nginx-light openssl libpugixml-dev libjpeg-turbo-progs pngcheck imagemagick
  fonts-dejavu-core fonts-roboto-unhinted
  # The expression benchmark measures against muparser.
  libmuparser-dev
  # The window system and the OpenGL drawer: SDL2 windows and contexts, Xlib, Mesa's
  # fixed-function OpenGL and GLU; for their end-to-end tests an X display with input,
  # clipboard and window-inspection tools.
  libsdl2-dev libx11-dev libgl-dev libglu1-mesa-dev xvfb xauth xdotool xclip x11-utils
  # The audio library's real FFT runs on kissfft; its benchmark measures against FFTW (never linked into the program).
  libkissfft-dev libfftw3-dev
  # Audio files: libFLAC, libmpg123 and libsndfile are built in; sox, flac, lame and mpg123 make
  # and check the test files; libsamplerate and soxr are the resampling benchmark's peers.
  libflac-dev libmpg123-dev libsndfile1-dev sox flac lame mpg123 libsamplerate0-dev libsoxr-dev
)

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

build=${KESTOWE_BUILD_DIR:-build/test}
jobs=$(nproc)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTOWE_SANITIZE=ON
cmake --build "$build" -j "$jobs"

# The concurrency tests once more under ThreadSanitizer (kernel only, its own build folder).
tools/tsan_check.sh --gtest_brief=1

# Every fuzz target briefly over its seed corpus (clang with libFuzzer, its own build folder).
tools/fuzz_check.sh

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$build"
ctest --output-on-failure -j "$jobs" "$@"

# The end-to-end GUI tests (test names containing "Xvfb") once more on an X server of their own
# with no window manager, one at a time: they share the server's pointer, focus and clipboard.
xvfb-run -a ctest --output-on-failure -R Xvfb -j 1
