# One static library per folder of mlibrary/: every .cpp in the folder belongs to it, and with
# RECURSE also every .cpp in its sub-folders (a library that groups its subsystems in
# sub-folders, such as mwindows/). Headers are included by path below mlibrary/
# ("kernel/MString.h", "mwindows/core/MControl.h"), so mlibrary/ is the include root.
function(kestowe_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "RECURSE" "" "")
  if(arg_RECURSE)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  endif()
  if(NOT sources)
    # A folder that holds no source yet still gives a library that others can link.
    set(sources ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(CONFIGURE OUTPUT ${sources} CONTENT "")
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/mlibrary)
  set_property(GLOBAL APPEND PROPERTY KESTOWE_LIBRARIES ${name})
  if(KESTOWE_CHECKS)
    kestowe_header_check(${name} ${headers})
  endif()
  if(KESTOWE_BATCH_LIBRARIES)
    kestowe_unity_batches(${name} ${KESTOWE_UNITY_LIBRARIES} "${sources}")
  endif()
endfunction()

# The test executables of one test folder, from every *Test.cpp in it (with RECURSE also in its
# sub-folders, which mirror the library's); fixtures lie in the folder's data/
# (KESTOWE_TEST_DATA). The file name says where a test runs:
#   *XvfbTest.cpp         end-to-end tests that need an X server: built into `name`_xvfb, which
#                         only the Xvfb stage runs (ctest label "xvfb");
#   *ConcurrencyTest.cpp  tests that run code on more than one thread: part of `name` like any
#                         other test, and in a ThreadSanitizer tree (KESTOWE_TSAN) the only
#                         sources of `name` (ctest label "concurrency");
#   *Test.cpp             everything else, in `name`.
# The folder's own CMakeLists may add sources, libraries, definitions and dependencies to `name`;
# the Xvfb executable receives the same at the end of the folder. It may also set
# KESTOWE_UNITY_ALONE to the names of test files that cannot share a unity batch (see
# kestowe_unity_batches). In a ThreadSanitizer tree a folder without concurrency tests still
# defines `name`, as a placeholder that is never built.
function(kestowe_tests name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "RECURSE" "" "")
  if(arg_RECURSE)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  endif()
  set(xvfb_sources ${sources})
  list(FILTER xvfb_sources INCLUDE REGEX "XvfbTest\\.cpp$")
  list(FILTER sources EXCLUDE REGEX "XvfbTest\\.cpp$")
  set(libraries ${arg_UNPARSED_ARGUMENTS})

  if(KESTOWE_TSAN)
    list(FILTER sources INCLUDE REGEX "ConcurrencyTest\\.cpp$")
    if(sources)
      kestowe_test_executable(${name} concurrency "${sources}" "${libraries}")
    else()
      set(placeholder ${CMAKE_CURRENT_BINARY_DIR}/${name}_placeholder.cpp)
      file(CONFIGURE OUTPUT ${placeholder} CONTENT "int main() { return 0; }\n")
      add_executable(${name} EXCLUDE_FROM_ALL ${placeholder})
    endif()
    return()
  endif()

  if(sources)
    kestowe_test_executable(${name} "" "${sources}" "${libraries}")
  else()
    add_custom_target(${name})
  endif()
  if(xvfb_sources)
    kestowe_test_executable(${name}_xvfb xvfb "${xvfb_sources}" "${libraries}")
    cmake_language(EVAL CODE "
      cmake_language(DEFER CALL kestowe_copy_test_settings [[${name}]] [[${name}_xvfb]])")
  endif()
endfunction()

# The exit code of a test process whose every test skipped and that ended well otherwise (its main
# is tests/common/SkipReport.cpp's): ctest shows such an entry as skipped. A process that printed
# its skips and then failed (a leak reported at its exit) ends otherwise, and its entry fails.
set(KESTOWE_SKIPPED_EXIT 77)

# A GoogleTest executable whose tests ctest finds by listing them (with the ctest label `label`
# when not empty). Its sources are recorded for tools/select_tests.py.
function(kestowe_test_executable target label sources libraries)
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${libraries} GTest::gmock GTest::gtest kestowe_skip_report)
  # Every test file includes GoogleTest, which costs more to parse than most tests' own code:
  # it is precompiled once per executable.
  target_precompile_headers(${target} PRIVATE <gtest/gtest.h>)
  if(KESTOWE_UNITY_TESTS)
    # Test files compile in batches, and each batch parses the library headers once.
    kestowe_unity_batches(${target} ${KESTOWE_UNITY_TESTS} "${sources}")
  endif()
  target_compile_definitions(${target} PRIVATE KESTOWE_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data"
                                               KESTOWE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  # Optimising, GCC 12 follows std::string's own copies, once it has inlined a test's
  # concatenation ("w" + std::to_string(i)), into branches no string reaches, and reports accesses
  # of 2^63 bytes there as out of bounds, overflowing or overlapping (its bug 105329 and kin): on
  # some forty plain lines, which move as the unity batches change. Reads and writes past the
  # end of a test's array or string, and overlapping copies, are the asan stage's to find, in
  # every test, where they happen.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-array-bounds -Wno-stringop-overflow -Wno-restrict>)
  if(label STREQUAL "xvfb" OR KESTOWE_TEST_TIMEOUT)
    kestowe_test_per_process(${target} "${label}")
  else()
    kestowe_suite_per_process(${target} "${label}")
  endif()
  foreach(source ${sources})
    set_property(GLOBAL APPEND PROPERTY KESTOWE_TEST_MANIFEST "${target}\t${source}")
  endforeach()
endfunction()

# Compiles the sources of `target` in batches of `size` files in file-name order (a unity build).
# A file whose file-local helpers clash with those of another file of its batch (the same name in
# two anonymous namespaces, X11's macros) is named in the folder's KESTOWE_UNITY_ALONE and compiles
# on its own; it keeps its place in the numbering, so that naming one leaves every other batch as
# it was. Sources with compile options of their own (the instruction-set variants) always do.
function(kestowe_unity_batches target size sources)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  # GCC takes a batch's included files for headers and warns of every type in an anonymous
  # namespace that a class of another file uses; in a file of its own that is the usual form.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  set(index 0)
  foreach(source ${sources})
    get_filename_component(file ${source} NAME)
    if(file IN_LIST KESTOWE_UNITY_ALONE)
      set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    else()
      math(EXPR batch "${index} / ${size}")
      set_source_files_properties(${source} PROPERTIES UNITY_GROUP ${target}_${batch})
    endif()
    math(EXPR index "${index} + 1")
  endforeach()
endfunction()

# Tests that wait on other programs or on the X server (the Xvfb executables and folders that set
# KESTOWE_TEST_TIMEOUT) run one process per test, each with its own time limit: one that hangs
# ends alone, and no test sees what another left in the program or the X server.
function(kestowe_test_per_process target label)
  if(label STREQUAL "xvfb")
    # An end-to-end test waits on another program or the X server: one that hangs ends here
    # instead of holding up the stage. A folder whose tests start whole programs many times gives
    # a longer limit, which its tests on the X server need as much as the others.
    set(timeout 120)
    if(KESTOWE_TEST_TIMEOUT GREATER timeout)
      set(timeout ${KESTOWE_TEST_TIMEOUT})
    endif()
    kestowe_listed_tests(${target} "${label}" test ${timeout} "")
  else()
    # These are the longest tests: started first, they run beside the short ones instead of
    # holding up the end of the run.
    kestowe_listed_tests(${target} "${label}" test ${KESTOWE_TEST_TIMEOUT} 100)
  endif()
endfunction()

# Every other test executable runs one process per test suite: the ctest test "Suite.*" runs the
# suite's tests in the order they are written, as GoogleTest does. Starting a sanitized test
# process and checking it for leaks at its end costs a third to a whole CPU-second, several times
# what most unit tests take; per suite the tests still cannot see what another suite left in the
# process, a failure names its test, and the leak check at the end covers each test. Each suite
# has the time limit KESTOWE_SUITE_TIMEOUT, so that a suite that hangs ends alone instead of
# holding up its stage.
function(kestowe_suite_per_process target label)
  kestowe_listed_tests(${target} "${label}" suite ${KESTOWE_SUITE_TIMEOUT} "")
endfunction()

# The ctest tests of `target`, one a suite or one a test (`each`), with the time limit `timeout`
# and the cost `cost` (none when empty): listed after each build (cmake/KestoweSuiteTests.cmake);
# until the executable is built, ctest reports the test <target>_NOT_BUILT.
function(kestowe_listed_tests target label each timeout cost)
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_ctest.cmake)
  string(REPLACE ";" " " runner "${KESTOWE_TEST_RUNNER}")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D EXECUTABLE=$<TARGET_FILE:${target}> -D RUNNER=${runner}
            -D WORKING_DIRECTORY=${CMAKE_CURRENT_BINARY_DIR} -D LABELS=${label} -D EACH=${each} -D TIMEOUT=${timeout}
            -D COST=${cost} -D SKIPPED_EXIT=${KESTOWE_SKIPPED_EXIT}
            -D OUTPUT=${list_file} -P ${PROJECT_SOURCE_DIR}/cmake/KestoweSuiteTests.cmake
    BYPRODUCTS ${list_file} VERBATIM)
  # A change of the listing relinks the executable, which lists its tests again.
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/KestoweSuiteTests.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
  file(CONFIGURE OUTPUT ${include_file} CONTENT "if(EXISTS [==[${list_file}]==])
  include([==[${list_file}]==])
else()
  add_test([==[${target}_NOT_BUILT]==] [==[${target}_NOT_BUILT]==])
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# Gives `to` what the folder's CMakeLists added to `from` beyond the test sources.
function(kestowe_copy_test_settings from to)
  if(NOT TARGET ${from} OR NOT TARGET ${to})
    return()
  endif()
  get_target_property(type ${from} TYPE)
  if(NOT type STREQUAL "EXECUTABLE")
    return()
  endif()
  foreach(property LINK_LIBRARIES COMPILE_DEFINITIONS COMPILE_OPTIONS INCLUDE_DIRECTORIES)
    get_target_property(values ${from} ${property})
    if(values)
      set_property(TARGET ${to} APPEND PROPERTY ${property} ${values})
    endif()
  endforeach()
  get_target_property(extra_sources ${from} SOURCES)
  list(FILTER extra_sources EXCLUDE REGEX "Test\\.cpp$")
  if(extra_sources)
    target_sources(${to} PRIVATE ${extra_sources})
  endif()
  get_target_property(dependencies ${from} MANUALLY_ADDED_DEPENDENCIES)
  if(dependencies)
    add_dependencies(${to} ${dependencies})
  endif()
endfunction()

# Writes the manifest of test executables and their sources ("target<TAB>source" per line) that
# test.sh and the stage scripts read to build and run only what a filter selects.
function(kestowe_write_test_manifest)
  get_property(lines GLOBAL PROPERTY KESTOWE_TEST_MANIFEST)
  list(JOIN lines "\n" text)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/kestowe_tests.txt CONTENT "${text}\n")
endfunction()

# Every public header of a library must compile on its own: one generated source per header,
# checked for syntax only (no code is generated, so sanitizers and optimisation cost nothing
# here), in an object library beside the library itself. The target "header_checks" builds
# the checks of every library.
# Headers are included by their path below the include root: mlibrary/, or KESTOWE_HEADER_ROOT
# when the calling folder sets it (the application's headers are "app/…" below the source root).
# A header whose source beside it (MFoo.h, MFoo.cpp) includes it before anything else needs no
# check of its own when that source compiles on its own: compiling it, which the library does
# anyway, already proves that the header compiles alone. In the ordinary trees every library
# source does; where the library sources are batched (KESTOWE_BATCH_LIBRARIES) only those named in
# the folder's KESTOWE_UNITY_ALONE do, and every other header has a check of its own. No library
# source is compiled with a precompiled header.
function(kestowe_header_check name)
  set(checks "")
  set(root ${PROJECT_SOURCE_DIR}/mlibrary)
  if(KESTOWE_HEADER_ROOT)
    set(root ${KESTOWE_HEADER_ROOT})
  endif()
  foreach(header ${ARGN})
    file(RELATIVE_PATH relative ${root} ${header})
    kestowe_included_first(${header} "${relative}" proven)
    if(proven AND KESTOWE_BATCH_LIBRARIES)
      get_filename_component(source ${header} NAME_WE)
      if(NOT "${source}.cpp" IN_LIST KESTOWE_UNITY_ALONE)
        set(proven FALSE)
      endif()
    endif()
    if(proven)
      continue()
    endif()
    string(REGEX REPLACE "\\.h$" ".cpp" check_name "${relative}")
    set(check ${CMAKE_CURRENT_BINARY_DIR}/header_check/${check_name})
    file(CONFIGURE OUTPUT ${check} CONTENT "#include \"${relative}\"\n")
    list(APPEND checks ${check})
  endforeach()
  if(checks)
    add_library(${name}_headers OBJECT ${checks})
    target_link_libraries(${name}_headers PRIVATE ${name})
    kestowe_syntax_only(${name}_headers)
    if(NOT TARGET header_checks)
      add_custom_target(header_checks ALL)
    endif()
    add_dependencies(header_checks ${name}_headers)
  endif()
endfunction()

# Sets `result` true when the source beside `header` (same name, .cpp) starts, after comments and
# blank lines, with #include "`relative`".
function(kestowe_included_first header relative result)
  set(${result} FALSE PARENT_SCOPE)
  string(REGEX REPLACE "\\.h$" ".cpp" source "${header}")
  if(NOT EXISTS ${source})
    return()
  endif()
  file(STRINGS ${source} lines LIMIT_COUNT 60)
  set(in_comment FALSE)
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(in_comment)
      if(line MATCHES "\\*/")
        set(in_comment FALSE)
      endif()
      continue()
    endif()
    if(line STREQUAL "" OR line MATCHES "^//")
      continue()
    endif()
    if(line MATCHES "^/\\*")
      if(NOT line MATCHES "\\*/")
        set(in_comment TRUE)
      endif()
      continue()
    endif()
    if(line STREQUAL "#include \"${relative}\"")
      set(${result} TRUE PARENT_SCOPE)
    endif()
    return()
  endforeach()
endfunction()

# Compiles the sources of `target` for syntax only: the compiler runs with -fsyntax-only and an
# empty object file stands for its result, so the target still builds like any other.
function(kestowe_syntax_only target)
  set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER ${PROJECT_SOURCE_DIR}/cmake/kestowe-syntax-only)
endfunction()
