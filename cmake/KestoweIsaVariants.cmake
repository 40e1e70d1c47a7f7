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
endfunction()
