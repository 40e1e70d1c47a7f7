#include "raster/MPixelKernels.h"

// The pointers, the dispatchers and the default build of the mixing kernels.
MDISPATCH_DEFINE_OPERATIONS(MPIXEL_KERNEL_OPERATIONS)
MDISPATCH_DEFINE_WIDE_OPERATIONS(MPIXEL_HSV_KERNEL_OPERATIONS)

#include "raster/MPixelKernels.inl"
