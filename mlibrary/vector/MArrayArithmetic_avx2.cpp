// The AVX2 build of the float array arithmetic kernels (compiled with -mavx2 -mfma).
#define MDISPATCH_BUILD_AVX2
#include "vector/MArrayArithmeticKernels.inl"
