#include "vector/MInterpolationExponential.h"

// Pointers and dispatchers (baseline instructions only), then the default build of the kernels.
MDISPATCH_DEFINE_OPERATIONS(MINTERPOLATION_EXPONENTIAL_OPERATIONS)

#include "vector/MInterpolationExponentialKernels.inl"
