// The AVX2 build of the sine-cosine kernels (compiled with -mavx2 -mfma).
#define MDISPATCH_BUILD_AVX2
#include "vector/MArraySinCosKernels.inl"
