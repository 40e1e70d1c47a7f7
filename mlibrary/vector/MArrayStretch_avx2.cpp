// The AVX2 build of the cubic stretch (-mavx2 -mfma).
#define MDISPATCH_BUILD_AVX2
#include "vector/MArrayStretchKernels.inl"
