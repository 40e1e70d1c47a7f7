#include "vector/MEnvelopeShapes.h"

// Pointers and dispatchers (baseline instructions only), then the default build of the kernels.
MDISPATCH_DEFINE_OPERATIONS(MENVELOPE_SHAPE_OPERATIONS)

#include "vector/MEnvelopeShapesKernels.inl"
