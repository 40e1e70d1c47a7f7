#include "vector/MArrayReduce.h"

// Pointers and dispatchers (baseline instructions only), then the default build of the kernels.
MVECTOR_DEFINE_OPERATIONS(MARRAY_REDUCE_OPERATIONS)

#include "vector/MArrayReduceKernels.inl"
