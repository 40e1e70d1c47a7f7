# Fuzz mode (-DKESTOWE_FUZZ=ON, with clang): the libraries the fuzz targets link are built with
# the fuzzer's coverage instrumentation and AddressSanitizer + UBSan; fuzz/CMakeLists.txt then
# turns every fuzz/<Name>Fuzz.cpp into a libFuzzer executable. Every library folder is
# configured, but only what the fuzz targets link is built. Tests and benchmarks are left out.
# tools/fuzz_check.sh configures this mode in build/fuzz and runs the targets.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "KESTOWE_FUZZ needs clang (libFuzzer): configure with -DCMAKE_CXX_COMPILER=clang++")
endif()
if(KESTOWE_SANITIZE)
  message(FATAL_ERROR "KESTOWE_FUZZ brings its own sanitizers: configure with -DKESTOWE_SANITIZE=OFF")
endif()

add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                    -fno-omit-frame-pointer -O1)
add_link_options(-fsanitize=address,undefined)
