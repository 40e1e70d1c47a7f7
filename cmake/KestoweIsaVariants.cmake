# Builds of vectorised kernels: in the folder of `target`, files named *_avx2.cpp (the 8-lane
# build; the AVX-512-level build is mostly a second name of it) are compiled with the AVX2 and
# FMA options, files named *_avx512.cpp with the AVX-512 options as well; nothing else of the
# target gets ISA options, so dispatchers and default builds run on the baseline processor. See
# kernel/MDispatch.h.
function(kestowe_isa_variants target)
  get_target_property(folder ${target} SOURCE_DIR)
  file(GLOB variant_sources CONFIGURE_DEPENDS ${folder}/*_avx2.cpp)
  set_source_files_properties(${variant_sources} TARGET_DIRECTORY ${target}
                              PROPERTIES COMPILE_OPTIONS "-mavx2;-mfma")
  # *_avx512.cpp: the 16-lane builds of the few operations that have one (their dispatchers
  # check the processor for these instructions).
  file(GLOB wide_sources CONFIGURE_DEPENDS ${folder}/*_avx512.cpp)
  set_source_files_properties(${wide_sources} TARGET_DIRECTORY ${target}
                              PROPERTIES COMPILE_OPTIONS
                              "-mavx2;-mfma;-mavx512f;-mavx512dq;-mavx512bw;-mavx512vl;-mprefer-vector-width=512")
  # In the fuzz tree every build of the kernels (the variants and the default build beside them,
  # NAME.cpp) keeps its edge coverage but traces no comparisons: a kernel's comparisons are loop
  # bounds over lengths the caller chose, which give the fuzzer nothing to solve, and tracing
  # them took a third of the time of the target of the oscillator's sample analysis.
  if(KESTOWE_FUZZ)
    set(kernel_sources ${variant_sources} ${wide_sources})
    foreach(source ${variant_sources} ${wide_sources})
      string(REGEX REPLACE "_avx(2|512)\\.cpp$" ".cpp" default_build ${source})
      if(EXISTS ${default_build})
        list(APPEND kernel_sources ${default_build})
      endif()
    endforeach()
    list(REMOVE_DUPLICATES kernel_sources)
    set_property(SOURCE ${kernel_sources} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS
                 -fno-sanitize-coverage=trace-cmp)
  endif()
endfunction()
