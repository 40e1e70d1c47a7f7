# Lists the test suites of a GoogleTest executable and writes one ctest test per suite, named
# "Suite.*" and running that suite's tests in one process. Run after the executable is built:
#   cmake -D EXECUTABLE=… -D RUNNER=… -D WORKING_DIRECTORY=… -D LABELS=… -D TIMEOUT=… -D SKIPPED_EXIT=… -D OUTPUT=… -P this file
# RUNNER (a command that starts the executable, such as setarch) and LABELS may be empty.
# TIMEOUT is each suite's time limit in seconds. A suite whose every test skipped (none failed)
# shows as skipped: its process then ends with SKIPPED_EXIT (tests/common/SkipReport.cpp), and
# with another code when anything fails after its last test.

cmake_minimum_required(VERSION 3.25)

separate_arguments(RUNNER UNIX_COMMAND "${RUNNER}")
execute_process(COMMAND ${RUNNER} ${EXECUTABLE} --gtest_list_tests
                WORKING_DIRECTORY ${WORKING_DIRECTORY}
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 60)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${EXECUTABLE} could not list its tests (${result}):\n${listing}${errors}")
endif()

# The listing has a line per suite ("Suite." or "Prefix/Suite/0.", perhaps with a comment after
# it) and, indented, a line per test. A suite whose tests are all disabled is left out, as the
# executable would run none of them.
set(suites "")
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
    set(suite "${CMAKE_MATCH_1}")
  elseif(suite AND line MATCHES "^  ([^ ]+)" AND NOT CMAKE_MATCH_1 MATCHES "^DISABLED_"
         AND NOT suite MATCHES "(^|/)DISABLED_")
    if(NOT suite IN_LIST suites)
      list(APPEND suites "${suite}")
    endif()
  endif()
endforeach()
if(NOT suites)
  message(FATAL_ERROR "${EXECUTABLE} lists no test")
endif()

string(REPLACE ";" " " runner "${RUNNER}")
set(script "")
foreach(suite IN LISTS suites)
  string(APPEND script "add_test([==[${suite}.*]==] ${runner} [==[${EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
                       "set_tests_properties([==[${suite}.*]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==]"
                       " TIMEOUT ${TIMEOUT} SKIP_RETURN_CODE ${SKIPPED_EXIT}")
  if(LABELS)
    string(APPEND script " LABELS [==[${LABELS}]==]")
  endif()
  string(APPEND script ")\n")
endforeach()
file(WRITE ${OUTPUT} "${script}")
