// The AVX2 build of the stream scrambler (compiled with -mavx2 -mfma).
#define MDISPATCH_BUILD_AVX2
#include "kernel/MScramblerKernels.inl"
