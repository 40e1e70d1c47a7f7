#include "audio/MOscillatorReads.h"

// Pointers and dispatchers (baseline instructions only), then the default build of the kernels.
MDISPATCH_DEFINE_OPERATIONS(MOSC_READ_OPERATIONS)

#include "audio/MOscillatorReadsKernels.inl"
