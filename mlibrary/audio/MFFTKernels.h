#pragma once

#include "kernel/MDispatch.h"

//==============================================================================
// The kernels of the real FFT (audio/MFFT.h), in the per-operation dispatch of
// kernel/MDispatch.h: a default build and the AVX2 build of the same code. MFFT is their only
// caller; it prepares the tables once per length and calls `MFFTForwardRealPtr(...)` and
// `MFFTInverseRealPtr(...)`.
//
// A real transform of N points runs as one complex transform of T = N/2 points over
// z[n] = x[2n] + i·x[2n+1], kept as separate real and imaginary arrays, followed (forward) or
// preceded (inverse) by the split step that separates the even and odd samples' spectra. The
// complex transform is a self-sorting radix-4 sequence of passes (one radix-2 pass last when
// log2 T is odd): pass j reads the four quarters of its input contiguously and writes the four
// outputs of each butterfly a stride apart, so the spectrum comes out in natural order without
// a bit-reversal pass. The inverse complex transform is the forward one with the real and
// imaginary arrays exchanged on the way in and out.
//
// Both builds do the same operations in the same order (the audio library contracts no
// multiply-adds), so they give the same bits.
//==============================================================================

/** The twiddle tables of one length, made by MFFT and only read by the kernels. */
struct MFFTTables
{
    /**
     * The first pass (stride 1, butterflies p < T/4): six arrays of T/4 floats, the real and
     * imaginary parts of w^p, w^2p and w^3p with w = e^(−2πi/T).
     */
    const float* First = nullptr;
    /**
     * The second pass (stride 4), laid out as First with each butterfly's twiddles repeated for
     * its four columns (T/4 entries per array); used where a register holds eight floats.
     */
    const float* Second = nullptr;
    /**
     * Every pass of stride 4 and more in turn: for each butterfly p < m of a pass of length
     * 4m, the six values re w^p, im w^p, re w^2p, im w^2p, re w^3p, im w^3p (w = e^(−2πi/4m)).
     */
    const float* Passes = nullptr;
    /** W^k = e^(−2πik/N) for k < T: the T real parts, then the T imaginary parts. */
    const float* Split = nullptr;
};

/**
 * Floats between the kernels' four scratch arrays (real and imaginary parts, two buffers).
 * The four quarters a pass reads and the four it writes lie a power of two apart in each
 * array; with the arrays themselves a power of two apart as well, all sixteen streams would
 * share one set of the first-level cache and evict each other.
 */
constexpr int MFFTScratchGap = 16;

/** Floats of scratch the kernels need for `points` complex points. */
constexpr int MFFTScratchFloats(int points) noexcept
{
    return 4 * points + 3 * MFFTScratchGap;
}

// MFFTForwardReal: the packed spectrum of the N = 2 × points floats of data, in place.
// MFFTInverseReal: N times the signal of the packed spectrum in data, multiplied by scale, in
// place. Both need points a power of two of at least 32 and MFFTScratchFloats(points) floats
// of scratch; they do nothing when points is 0.
#define MFFT_KERNEL_OPERATIONS(X)                                                                         \
    X(void, MFFTForwardReal, (float* data, float* scratch, const MFFTTables* tables, int points),        \
      (data, scratch, tables, points))                                                                   \
    X(void, MFFTInverseReal,                                                                              \
      (float* data, float* scratch, const MFFTTables* tables, float scale, int points),                  \
      (data, scratch, tables, scale, points))

MDISPATCH_DECLARE_OPERATIONS(MFFT_KERNEL_OPERATIONS)
