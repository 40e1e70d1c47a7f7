#include "vector/MArrayExp.h"

// Pointers and dispatchers (baseline instructions only), then the default build of the kernels.
MDISPATCH_DEFINE_OPERATIONS(MARRAY_EXP_OPERATIONS)

#include "vector/MArrayExpKernels.inl"
