// The AVX512 build of the double-precision and 64-bit integer kernels (-mavx2 -mfma).
#define MVECTOR_BUILD_AVX512
#include "vector/MArrayDoubleKernels.inl"
