// The AVX2 build of the pixel mixing kernels (compiled with -mavx2 -mfma).
#define MDISPATCH_BUILD_AVX2
#include "raster/MPixelKernels.inl"
