#pragma once

// Analysis windows: the coefficients of one window type and length with their sums.

#include "kernel/MList.h"

/** The window types; the values are stored by owners and must not change. */
struct MSignalWindowType
{
    enum Enum
    {
        /** 1 everywhere. */
        Rectangular = 0,
        /** 0.53836 − 0.46164 · cos(2πi/(N−1)). */
        Hamming = 1,
        /** 0.5 − 0.5 · cos(2πi/(N−1)); all ones below 3 points. */
        Hann = 2,
        /** 0.42 − 0.5 · cos(2πi/(N−1)) + 0.08 · cos(4πi/(N−1)); all ones below 3 points. */
        Blackman = 3,
        /** sin(πi/(N−1)). */
        Sine = 4,
        /** sin(x)/x with x = 2i/(N−1) − 1 (the edges are sin 1). */
        Sinc = 5,
        /** The triangle 0 … 1 … 0; all ones below 3 points. */
        Bartlett = 6,
        /** A Gaussian with its edges 2.5 standard deviations from the centre. */
        Gaussian = 7,
        /** Kaiser, centred on N/2, β from the side-lobe attenuation. */
        Kaiser = 8,
    };
};

template <class T>
class MSignalWindowT;

/**
 * The coefficients of one analysis window, computed in double precision and stored as float,
 * with their sum and sum of squares. Rebuilt only when the type or the length changes
 * (Actualise) or on request (Initialize). Windows of one point are 1 for every type except
 * Kaiser (1/I0(β)). One owner, one thread at a time; copyable.
 */
template <>
class MSignalWindowT<float>
{
public:
    MSignalWindowT() noexcept = default;

    /**
     * Rebuilds for `count` points of `type`. With `complementary` the first ⌊N/2⌋ coefficients
     * become 1 − the coefficient ⌊N/2⌋ further on, so that two copies shifted by half the
     * length add up to 1 (for even N). A count below 1 leaves an empty window with Sum 0.
     * Throws MException "Unknown signal window type." (code 0) for a type outside 0 … 8 and a
     * count of at least 1; the window is then left as it was.
     */
    void Initialize(int count, MSignalWindowType::Enum type, bool complementary);

    /**
     * Initialize when `type` or `count` differs from the current ones; a change of
     * `complementary` alone keeps the coefficients.
     */
    void Actualise(int count, MSignalWindowType::Enum type, bool complementary);

    /** The modified Bessel function of the first kind and order 0, by its power series. */
    static double GetBesselForKaiser(double x) noexcept;

    /** The N coefficients. */
    MStaticList<float> Coefficients;
    /** Type and length of the current coefficients. */
    int Type = MSignalWindowType::Hann;
    int Length = 0;
    /** Σ w[i] and Σ w[i]², summed in double precision. */
    float Sum = 0.0f;
    float SumOfSquares = 0.0f;
    /** Side-lobe attenuation of the Kaiser window in dB (β is 0 below 20 dB). */
    double Attenuation = 170.0;
};
