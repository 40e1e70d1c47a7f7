#include "vector/MArrayReduce.h"

// Pointers and dispatchers (baseline instructions only), then the default build of the kernels.
MDISPATCH_DEFINE_OPERATIONS(MARRAY_REDUCE_OPERATIONS)

#include "vector/MArrayReduceKernels.inl"
