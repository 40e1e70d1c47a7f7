// The AVX2 build of the FFT kernels (compiled with -mavx2 -mfma).
#define MDISPATCH_BUILD_AVX2
#include "audio/MFFTKernels.inl"
