// The AVX512 build of the cubic stretch (-mavx2 -mfma).
#define MVECTOR_BUILD_AVX512
#include "vector/MArrayStretchKernels.inl"
