#include "audio/MFFTKernels.h"

// The pointers, the dispatchers and the default build of the FFT kernels.
MDISPATCH_DEFINE_OPERATIONS(MFFT_KERNEL_OPERATIONS)

#include "audio/MFFTKernels.inl"
