// The AVX512 build of the complex spectrum and stereo kernels (-mavx2 -mfma).
#define MVECTOR_BUILD_AVX512
#include "vector/MArrayComplexKernels.inl"
