// The AVX-512-level build of the polynomial interpolation curve kernels: the 8-lane code of the
// AVX2 build, compiled again with the same options (-mavx2 -mfma).
#define MVECTOR_BUILD_AVX512
#include "vector/MInterpolationPolynomialKernels.inl"
