#include "vector/MArrayDouble.h"

// Pointers and dispatchers (baseline instructions only), then the default build of the kernels.
MDISPATCH_DEFINE_OPERATIONS(MARRAY_DOUBLE_OPERATIONS)

#include "vector/MArrayDoubleKernels.inl"
