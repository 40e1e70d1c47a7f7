#include "vector/MArrayStretch.h"

// Pointers and dispatchers (baseline instructions only), then the default build of the kernels.
MDISPATCH_DEFINE_OPERATIONS(MARRAY_STRETCH_OPERATIONS)

#include "vector/MArrayStretchKernels.inl"
