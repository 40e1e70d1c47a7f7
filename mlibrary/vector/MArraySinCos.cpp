#include "vector/MArraySinCos.h"

// Pointers and dispatchers (baseline instructions only), then the default build of the kernels.
MVECTOR_DEFINE_OPERATIONS(MARRAY_SINCOS_OPERATIONS)

#include "vector/MArraySinCosKernels.inl"
