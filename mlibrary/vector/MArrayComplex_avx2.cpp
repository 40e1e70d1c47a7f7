// The AVX2 build of the complex spectrum and stereo kernels (-mavx2 -mfma).
#define MVECTOR_BUILD_AVX2
#include "vector/MArrayComplexKernels.inl"
