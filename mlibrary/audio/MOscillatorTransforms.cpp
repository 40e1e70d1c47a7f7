#include "audio/MOscillatorTransforms.h"

// Pointers and dispatchers (baseline instructions only), then the default build of the kernels.
MDISPATCH_DEFINE_OPERATIONS(MOSC_TRANSFORM_OPERATIONS)

#include "audio/MOscillatorTransformsKernels.inl"
