// The AVX2 build of the float reductions and searches (-mavx2 -mfma).
#define MDISPATCH_BUILD_AVX2
#include "vector/MArrayReduceKernels.inl"
