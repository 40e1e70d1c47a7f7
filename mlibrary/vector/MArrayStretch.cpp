#include "vector/MArrayStretch.h"

// Pointers and dispatchers (baseline instructions only), then the default build of the kernels.
MVECTOR_DEFINE_OPERATIONS(MARRAY_STRETCH_OPERATIONS)

#include "vector/MArrayStretchKernels.inl"
