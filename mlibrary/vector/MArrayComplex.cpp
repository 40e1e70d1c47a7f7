#include "vector/MArrayComplex.h"

// Pointers and dispatchers (baseline instructions only), then the default build of the kernels.
MDISPATCH_DEFINE_OPERATIONS(MARRAY_COMPLEX_OPERATIONS)

#include "vector/MArrayComplexKernels.inl"
