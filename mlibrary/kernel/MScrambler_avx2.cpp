// The AVX2 build of the stream scrambler (compiled with -mavx2 -mfma).
#include "kernel/MScramblerKernels.inl"
