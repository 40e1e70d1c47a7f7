# One static library per folder of mlibrary/: every .cpp in the folder belongs to it.
# Headers are included by folder ("kernel/MString.h"), so mlibrary/ is the include root.
function(kestowe_library name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/mlibrary)
  set_property(GLOBAL APPEND PROPERTY KESTOWE_LIBRARIES ${name})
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
