#include "vector/MArraySinCos.h"

// Pointers and dispatchers (baseline instructions only), then the default build of the kernels.
MDISPATCH_DEFINE_OPERATIONS(MARRAY_SINCOS_OPERATIONS)

#include "vector/MArraySinCosKernels.inl"
