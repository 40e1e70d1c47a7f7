// The AVX-512-level build of the pixel mixing kernels (the same code, compiled with -mavx2 -mfma).
#define MPIXEL_BUILD_AVX512
#include "raster/MPixelKernels.inl"
