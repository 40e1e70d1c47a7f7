// The AVX2 build of the exponential, logarithm and power kernels (compiled with -mavx2 -mfma).
#define MDISPATCH_BUILD_AVX2
#include "vector/MArrayExpKernels.inl"
