// The AVX2 build of the exponential interpolation curve kernels (compiled with -mavx2 -mfma).
#define MDISPATCH_BUILD_AVX2
#include "vector/MInterpolationExponentialKernels.inl"
