// The AVX2 build of the complex spectrum and stereo kernels (-mavx2 -mfma).
#define MDISPATCH_BUILD_AVX2
#include "vector/MArrayComplexKernels.inl"
