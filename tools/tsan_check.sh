#!/usr/bin/env bash
# The ThreadSanitizer stage of test.sh alone: builds the concurrency tests (*ConcurrencyTest.cpp
# of every test folder, one small executable per library) with ThreadSanitizer in build/tsan and
# runs them.   tools/tsan_check.sh [-j N] [FILTER] [-- CTEST-ARGUMENTS]
exec "$(dirname "$0")/../test.sh" --only-tsan "$@"
