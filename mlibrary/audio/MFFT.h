#pragma once

// The library's real FFT. Every spectrum of the audio library is a packed float array of the
// signal's own length N (a power of two):
//
//   index 0        X[0], the DC value (real)
//   index 1        X[N/2], the Nyquist value (real)
//   index 2k, 2k+1 Re X[k], Im X[k] for k = 1 … N/2 − 1
//
// with X[k] = Σ x[n]·e^(−2πi·k·n/N), the plain discrete Fourier transform without a factor.

#include <memory>

/**
 * Scratch memory for one transform at a time: a thread that shares an MFFT with others passes
 * one of these of its own. It grows on demand and keeps its memory between transforms. Movable,
 * not copyable.
 */
class MFFTScratch
{
public:
    MFFTScratch() noexcept = default;
    MFFTScratch(MFFTScratch&&) noexcept = default;
    MFFTScratch& operator=(MFFTScratch&&) noexcept = default;
    MFFTScratch(const MFFTScratch&) = delete;
    MFFTScratch& operator=(const MFFTScratch&) = delete;

    /** At least `count` floats (not initialised); reallocates only when it holds fewer. */
    float* Get(int count);

    /** Frees the memory. */
    void Release() noexcept;

private:
    std::unique_ptr<float[]> Data;
    int Capacity = 0;
};

template <class T>
class MFFT;

/**
 * The real FFT of one power-of-two length, in place in the packed layout above.
 *
 * `ForwardReal` gives the plain transform; `InverseReal` gives N times the signal, multiplied by
 * InverseScale × (NormalizeInverse ? 1/N : 1), so that with the defaults a forward step
 * followed by an inverse step returns the input.
 *
 * The setup (twiddle tables) is made by SetSize and only read by the transforms; the setup of a
 * length up to 65536 points is made once per process and shared by every MFFT of that length.
 * The forms that take an MFFTScratch are const: any number of threads may run them on one MFFT
 * at once, each with its own scratch, while nobody calls SetSize or Clear. The forms without a scratch use the
 * object's own and serve one thread at a time. Not copyable.
 */
template <>
class MFFT<float>
{
public:
    MFFT() noexcept;
    ~MFFT();
    MFFT(const MFFT&) = delete;
    MFFT& operator=(const MFFT&) = delete;

    /**
     * Prepares the transform for `size` points (a power of two from 2 to 2^28, so that the
     * scratch of about 2 × size floats is counted in an int); nothing when the size is already
     * set up. A new size discards the setup and the own scratch. Throws
     * MException (CodeInvalidArgument) for any other size, leaving the object as it was.
     */
    void SetSize(int size);

    /** Forward transform of Size floats in place (signal in, packed spectrum out). */
    void ForwardReal(float* data);
    void ForwardReal(float* data, MFFTScratch& scratch) const;

    /** Inverse transform of Size floats in place (packed spectrum in, signal out). */
    void InverseReal(float* data);
    void InverseReal(float* data, MFFTScratch& scratch) const;

    /**
     * Releases the setup and the own scratch and sets the size back to 0, so the next SetSize
     * builds a new setup; until then the transforms do nothing.
     */
    void Clear() noexcept;

    /** The transform length N (0 before SetSize and after Clear). */
    int GetSize() const noexcept { return Size; }

    /** ⌊log2 N⌋. */
    int GetLog2Size() const noexcept { return Log2Size; }

    /** 1/N, computed in double precision (0 while there is no size). */
    float GetInvSize() const noexcept { return InvSize; }

    /** The inverse result is multiplied by 1/N (true at construction). */
    bool NormalizeInverse = true;

    /** A further factor on the inverse result (1 at construction). */
    float InverseScale = 1.0f;

private:
    struct Setup;

    int Size = 0;
    int Log2Size = 0;
    float InvSize = 0.0f;
    /** The shared setup of `size` points (made on first use), or one of its own above 65536 points. */
    static std::shared_ptr<const Setup> GetSetup(int size);
    static std::shared_ptr<const Setup> MakeSetup(int size);

    std::shared_ptr<const Setup> Tables;
    MFFTScratch OwnScratch;
};
