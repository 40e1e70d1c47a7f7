// The AVX512 build of the float array arithmetic kernels (compiled with -mavx2 -mfma).
#define MVECTOR_BUILD_AVX512
#include "vector/MArrayArithmeticKernels.inl"
