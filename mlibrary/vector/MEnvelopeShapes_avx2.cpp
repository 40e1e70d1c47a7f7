// The AVX2 build of the envelope segment shape kernels (compiled with -mavx2 -mfma).
#define MDISPATCH_BUILD_AVX2
#include "vector/MEnvelopeShapesKernels.inl"
