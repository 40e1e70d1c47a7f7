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
  kestowe_header_check(${name} ${headers})
endfunction()

# One GoogleTest executable per test folder, from every *Test.cpp in it (with RECURSE also in
# its sub-folders, which mirror the library's); fixtures lie in the folder's data/
# (KESTOWE_TEST_DATA).
function(kestowe_tests name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "RECURSE" "" "")
  if(arg_RECURSE)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  endif()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${arg_UNPARSED_ARGUMENTS} GTest::gmock GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE KESTOWE_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data"
                                             KESTOWE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
endfunction()

# Every public header of a library must compile on its own: one generated source per header,
# built as an object library beside the library itself.
function(kestowe_header_check name)
  set(checks "")
  foreach(header ${ARGN})
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR}/mlibrary ${header})
    string(REGEX REPLACE "\\.h$" ".cpp" check_name "${relative}")
    set(check ${CMAKE_CURRENT_BINARY_DIR}/header_check/${check_name})
    file(CONFIGURE OUTPUT ${check} CONTENT "#include \"${relative}\"\n")
    list(APPEND checks ${check})
  endforeach()
  if(checks)
    add_library(${name}_headers OBJECT ${checks})
    target_link_libraries(${name}_headers PRIVATE ${name})
  endif()
endfunction()
