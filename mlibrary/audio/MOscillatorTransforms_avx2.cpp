// The 8-lane build of the oscillator's waveform transforms (compiled with -mavx2 -mfma).
#define MDISPATCH_BUILD_AVX2
#include "audio/MOscillatorTransformsKernels.inl"
