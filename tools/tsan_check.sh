#!/usr/bin/env bash
# Builds the kernel and GUI libraries and their tests with ThreadSanitizer in build/tsan and runs
# the concurrency tests (locks, semaphores, threads, thread pools, events, pools, shared handles;
# the GUI's, the platform layer's and the audio library's *ConcurrencyTest.cpp files).
# Extra arguments go to the test executable.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${KESTOWE_TSAN_BUILD_DIR:-build/tsan}
flags="-fsanitize=thread -fno-omit-frame-pointer -O1 -g"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTOWE_SANITIZE=OFF -DKESTOWE_BENCHMARKS=OFF \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" >/dev/null
cmake --build "$build" -j "${KESTOWE_JOBS:-$(nproc)}" --target kernel_tests mwindows_tests platform_tests audio_tests

filter='*Concurrency*:MTemp*:MLock*:MRWLock*:MSemaphore*:MSignal*:MFastSemaphore*:MThread*:MEvent*:MKeyboardShortcut*:MMemoryPool*:MRefCounted*'
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
# Some kernels randomise mmap addresses more than ThreadSanitizer's memory layout allows; running
# without address randomisation avoids "unexpected memory mapping" aborts there.
runner=()
if command -v setarch >/dev/null 2>&1 && setarch "$(uname -m)" -R true 2>/dev/null; then
  runner=(setarch "$(uname -m)" -R)
fi
"${runner[@]}" "$build/tests/kernel/kernel_tests" --gtest_filter="$filter" "$@"
"${runner[@]}" "$build/tests/mwindows/mwindows_tests" --gtest_filter='*Concurrency*' "$@"
"${runner[@]}" "$build/tests/platform/platform_tests" --gtest_filter='*Concurrency*' "$@"
"${runner[@]}" "$build/tests/audio/audio_tests" --gtest_filter='*Concurrency*' "$@"
