# One static library per folder of mlibrary/: every .cpp in the folder belongs to it.
# Headers are included by folder ("kernel/MString.h"), so mlibrary/ is the include root.
function(kestowe_library name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/mlibrary)
  set_property(GLOBAL APPEND PROPERTY KESTOWE_LIBRARIES ${name})
  kestowe_header_check(${name})
endfunction()

# One GoogleTest executable per test folder, from every *Test.cpp in it; fixtures lie in
# the folder's data/ (KESTOWE_TEST_DATA).
function(kestowe_tests name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gmock GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE KESTOWE_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data"
                                             KESTOWE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
endfunction()

# Every public header of a library must compile on its own: one generated source per header,
# built as an object library beside the library itself.
function(kestowe_header_check name)
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  set(checks "")
  foreach(header ${headers})
    get_filename_component(base ${header} NAME_WE)
    set(check ${CMAKE_CURRENT_BINARY_DIR}/header_check/${base}.cpp)
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR}/mlibrary ${header})
    file(CONFIGURE OUTPUT ${check} CONTENT "#include \"${relative}\"\n")
    list(APPEND checks ${check})
  endforeach()
  if(checks)
    add_library(${name}_headers OBJECT ${checks})
    target_link_libraries(${name}_headers PRIVATE ${name})
  endif()
endfunction()
