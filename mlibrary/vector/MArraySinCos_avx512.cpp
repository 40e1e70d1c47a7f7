// The AVX-512-level build of the sine-cosine kernels: the 8-lane code of the AVX2 build,
// compiled again with the same options (-mavx2 -mfma).
#define MVECTOR_BUILD_AVX512
#include "vector/MArraySinCosKernels.inl"
