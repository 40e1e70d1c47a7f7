# Lists the tests of a GoogleTest executable and writes its ctest tests: with EACH "suite" one per
# suite, named "Suite.*" and running that suite's tests in one process; with EACH "test" one per
# test, named "Suite.Test" and running it alone. Run after the executable is built:
#   cmake -D EXECUTABLE=… -D RUNNER=… -D WORKING_DIRECTORY=… -D LABELS=… -D EACH=… -D TIMEOUT=… -D COST=…
#         -D SKIPPED_EXIT=… -D OUTPUT=… -P this file
# RUNNER (a command that starts the executable, such as setarch), LABELS and COST may be empty.
# TIMEOUT is each test's time limit in seconds. A test whose every test skipped (none failed)
# shows as skipped: its process then ends with SKIPPED_EXIT (tests/common/SkipReport.cpp), and
# with another code when anything fails after its last test. Nothing of its output decides that.

cmake_minimum_required(VERSION 3.25)

separate_arguments(RUNNER UNIX_COMMAND "${RUNNER}")
execute_process(COMMAND ${RUNNER} ${EXECUTABLE} --gtest_list_tests
                WORKING_DIRECTORY ${WORKING_DIRECTORY}
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 60)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${EXECUTABLE} could not list its tests (${result}):\n${listing}${errors}")
endif()
if(NOT EACH STREQUAL "suite" AND NOT EACH STREQUAL "test")
  message(FATAL_ERROR "EACH must be suite or test, not \"${EACH}\"")
endif()

# The listing has a line per suite ("Suite." or "Prefix/Suite/0.", perhaps with a comment after
# it) and, indented, a line per test ("Test" or "Test/Param", perhaps with a comment after it).
# Disabled tests, and the suites whose tests are all disabled, are left out, as the executable
# would run none of them.
set(names "")
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
    set(suite "${CMAKE_MATCH_1}")
  elseif(suite AND line MATCHES "^  ([^ ]+)")
    set(test "${CMAKE_MATCH_1}")
    if(NOT test MATCHES "^DISABLED_" AND NOT suite MATCHES "(^|/)DISABLED_")
      if(EACH STREQUAL "suite")
        set(name "${suite}.*")
      else()
        set(name "${suite}.${test}")
      endif()
      if(NOT name IN_LIST names)
        list(APPEND names "${name}")
      endif()
    endif()
  endif()
endforeach()
if(NOT names)
  message(FATAL_ERROR "${EXECUTABLE} lists no test")
endif()

string(REPLACE ";" " " runner "${RUNNER}")
set(script "")
foreach(name IN LISTS names)
  string(APPEND script "add_test([==[${name}]==] ${runner} [==[${EXECUTABLE}]==] [==[--gtest_filter=${name}]==])\n"
                       "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==]"
                       " TIMEOUT ${TIMEOUT} SKIP_RETURN_CODE ${SKIPPED_EXIT}")
  if(LABELS)
    string(APPEND script " LABELS [==[${LABELS}]==]")
  endif()
  if(COST)
    string(APPEND script " COST ${COST}")
  endif()
  string(APPEND script ")\n")
endforeach()
file(WRITE ${OUTPUT} "${script}")
