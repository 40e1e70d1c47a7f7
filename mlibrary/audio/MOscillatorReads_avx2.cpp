// The 8-lane build of the wavetable reads (compiled with -mavx2 -mfma).
#define MDISPATCH_BUILD_AVX2
#include "audio/MOscillatorReadsKernels.inl"
