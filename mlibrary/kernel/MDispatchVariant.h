#pragma once

//==============================================================================
// The build that a kernel source compiles (see kernel/MDispatch.h). Included by the kernel
// sources of every dispatched family, never by a public header. A source file of the 8-lane
// build, named *_avx2.cpp so that CMake compiles it with -mavx2 -mfma, defines
//     #define MDISPATCH_BUILD_AVX2
// before its first include; the default build defines nothing. This header then gives:
//
//   MDISPATCH_VARIANT(Name)               Name_AVX2 or Name_Default: the function of this build
//   MDISPATCH_VARIANT_NAME(Prefix, Suffix) Prefix_AVX2Suffix or Prefix_DefaultSuffix, for other
//                                         names that carry the build
//   MDISPATCH_EIGHT_LANES                 1 in the 8-lane build (256-bit registers, fused
//                                         multiply-add), 0 in the default build
//
// The AVX-512-level build is mostly the 8-lane code under a second name (MDispatch.h). The
// operations with a 16-lane build of their own compile it from a file named *_avx512.cpp
// (-mavx512f -mavx512dq -mavx512bw -mavx512vl on top of the 8-lane options) that defines
//     #define MDISPATCH_BUILD_AVX512
// which gives MDISPATCH_VARIANT(Name) Name_AVX512, MDISPATCH_EIGHT_LANES 1 (its instructions
// include the 8-lane ones) and MDISPATCH_SIXTEEN_LANES 1 (0 in the other builds).
//==============================================================================

#if defined(MDISPATCH_BUILD_AVX512)
#if !defined(__AVX512F__) || !defined(__AVX512DQ__) || !defined(__AVX512BW__) || !defined(__AVX512VL__) || \
    !defined(__AVX2__) || !defined(__FMA__)
#error "16-lane kernel builds need the AVX-512 F, DQ, BW and VL options (the file name must end in _avx512.cpp)"
#endif
#define MDISPATCH_EIGHT_LANES 1
#define MDISPATCH_SIXTEEN_LANES 1
#define MDISPATCH_VARIANT(Name) Name##_AVX512
#define MDISPATCH_VARIANT_NAME(Prefix, Suffix) Prefix##_AVX512##Suffix
#elif defined(MDISPATCH_BUILD_AVX2)
#if !defined(__AVX2__) || !defined(__FMA__)
#error "8-lane kernel builds need -mavx2 -mfma (the file name must end in _avx2.cpp)"
#endif
#define MDISPATCH_EIGHT_LANES 1
#define MDISPATCH_SIXTEEN_LANES 0
#define MDISPATCH_VARIANT(Name) Name##_AVX2
#define MDISPATCH_VARIANT_NAME(Prefix, Suffix) Prefix##_AVX2##Suffix
#else
#if defined(__AVX__)
#error "the default kernel build must use the baseline instructions only"
#endif
#define MDISPATCH_EIGHT_LANES 0
#define MDISPATCH_SIXTEEN_LANES 0
#define MDISPATCH_VARIANT(Name) Name##_Default
#define MDISPATCH_VARIANT_NAME(Prefix, Suffix) Prefix##_Default##Suffix
#endif
