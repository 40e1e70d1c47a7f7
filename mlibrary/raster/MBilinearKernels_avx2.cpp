// The AVX2 build of the bilinear kernels (compiled with -mavx2 -mfma).
#define MDISPATCH_BUILD_AVX2
#include "raster/MBilinearKernels.inl"
