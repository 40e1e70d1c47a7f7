// The AVX2 build of the double-precision and 64-bit integer kernels (-mavx2 -mfma).
#define MDISPATCH_BUILD_AVX2
#include "vector/MArrayDoubleKernels.inl"
