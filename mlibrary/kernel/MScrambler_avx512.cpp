// The AVX-512-level build of the stream scrambler: the same 8-lane code as the AVX2 build.
#define MSCRAMBLER_BUILD_AVX512
#include "kernel/MScramblerKernels.inl"
