#include "vector/MArrayArithmetic.h"

// Pointers and dispatchers (baseline instructions only), then the default build of the kernels.
MDISPATCH_DEFINE_OPERATIONS(MARRAY_ARITHMETIC_OPERATIONS)

#include "vector/MArrayArithmeticKernels.inl"
