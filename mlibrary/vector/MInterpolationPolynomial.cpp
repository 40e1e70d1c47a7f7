#include "vector/MInterpolationPolynomial.h"

// Pointers and dispatchers (baseline instructions only), then the default build of the kernels.
MDISPATCH_DEFINE_OPERATIONS(MINTERPOLATION_POLYNOMIAL_OPERATIONS)

#include "vector/MInterpolationPolynomialKernels.inl"
