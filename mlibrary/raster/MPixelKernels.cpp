#include "raster/MPixelKernels.h"

// The pointers, the dispatchers and the default build of the mixing kernels.
MDISPATCH_DEFINE_OPERATIONS(MPIXEL_KERNEL_OPERATIONS)

#include "raster/MPixelKernels.inl"
