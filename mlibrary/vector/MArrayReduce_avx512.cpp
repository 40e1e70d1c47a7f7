// The AVX512 build of the float reductions and searches (-mavx2 -mfma).
#define MVECTOR_BUILD_AVX512
#include "vector/MArrayReduceKernels.inl"
