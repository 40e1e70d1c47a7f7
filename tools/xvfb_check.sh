#!/usr/bin/env bash
# The Xvfb stage of test.sh alone: builds the end-to-end tests (*XvfbTest.cpp) in the sanitizer
# tree and runs them on a virtual X server.   tools/xvfb_check.sh [-j N] [FILTER] [-- CTEST-ARGUMENTS]
exec "$(dirname "$0")/../test.sh" --only-xvfb "$@"
