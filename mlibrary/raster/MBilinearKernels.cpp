#include "raster/MBilinearKernels.h"

// The pointers, the dispatchers and the default build of the bilinear kernels.
MDISPATCH_DEFINE_OPERATIONS(MBILINEAR_KERNEL_OPERATIONS)

#include "raster/MBilinearKernels.inl"
