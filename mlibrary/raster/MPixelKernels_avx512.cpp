// The AVX-512 build of the HSV runs (compiled with the AVX-512 options on top of -mavx2 -mfma).
#define MDISPATCH_BUILD_AVX512
#include "raster/MPixelKernels.inl"
