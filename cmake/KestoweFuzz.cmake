# Fuzz mode (-DKESTOWE_FUZZ=ON, with clang): the libraries the fuzz targets link are built with
# the fuzzer's coverage instrumentation and AddressSanitizer + UBSan; fuzz/CMakeLists.txt then
# turns every fuzz/<Name>Fuzz.cpp into a libFuzzer executable. Tests and benchmarks are left out.
# tools/fuzz_check.sh configures this mode in build/fuzz and runs the targets.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "KESTOWE_FUZZ needs clang (libFuzzer): configure with -DCMAKE_CXX_COMPILER=clang++")
endif()
if(KESTOWE_SANITIZE)
  message(FATAL_ERROR "KESTOWE_FUZZ brings its own sanitizers: configure with -DKESTOWE_SANITIZE=OFF")
endif()

# Only these library folders are configured in fuzz mode, and every fuzz target links all of
# them: a target that needs a higher folder adds it here.
set(KESTOWE_FUZZ_LIBRARY_FOLDERS kernel vector graphics raster audio platform mwindows CACHE STRING "Library folders built for the fuzz targets")

add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                    -fno-omit-frame-pointer -g -O1)
add_link_options(-fsanitize=address,undefined)
