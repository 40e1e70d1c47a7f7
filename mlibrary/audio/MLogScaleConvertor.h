#pragma once

// A magnitude spectrum on the linear bin axis mapped onto points of a logarithmic frequency
// axis.

#include "kernel/MList.h"

template <class T>
class MLogScaleFrequencyConvertor;

/** `Count` frequencies spaced logarithmically from MinFrequency to MaxFrequency. Copyable. */
template <>
class MLogScaleFrequencyConvertor<float>
{
public:
    /**
     * Recomputes the frequencies when `count` changed or either frequency moved by 1e-10 or
     * more; frequency i is 10^(log10 min + i · (log10 max − log10 min)/(count − 1)), so the first
     * is `minFrequency` and the last `maxFrequency` (one point: `minFrequency`). Returns whether
     * it recomputed.
     */
    bool Initialize(int count, double minFrequency, double maxFrequency);

    /** The frequencies in Hz. */
    MStaticList<float> Frequencies;
    int Count = 0;
    double MinFrequency = 0.0;
    double MaxFrequency = 0.0;
    /** log10 of the range ends. */
    double LogMin = 0.0;
    double LogMax = 0.0;
    /** Count / (LogMax − LogMin). */
    double PointsPerDecade = 0.0;
};

template <class T>
class MLogScaleConvertor;

/**
 * Maps magnitudes of bins 0 … N/2 − 1 onto the points of a logarithmic frequency axis: points
 * that lie closer than one bin to their predecessor (the dense points at the low end) are
 * interpolated between bins, the others (sparse) take the mean or the maximum of the bins
 * between their predecessor's position and their own. One thread at a time; copyable.
 */
template <>
class MLogScaleConvertor<float>
{
public:
    /**
     * Sets the axis (`count` points, at least 1, from `minFrequency` to `maxFrequency` in Hz)
     * for transforms of `fftSize` points at `sampleRate`, recomputing the bin positions when any
     * of them changed. A frequency within 1 Hz of the Nyquist frequency or above it is held at
     * R/2 − 1 Hz. Grows Magnitudes to fftSize/2 floats.
     */
    void Initialize(int fftSize, int count, double sampleRate, double minFrequency, double maxFrequency);

    /**
     * Writes Count points to `out` from `magnitudes` (bins 0 … fftSize/2 − 1). `maximum` takes the
     * maximum instead of the mean for the sparse points; `linear` false interpolates the dense
     * points on the logarithm of the magnitudes (ln(v + 1e-15)), so a zero spectrum gives about
     * 1e-15 there. Sparse points always read the raw magnitudes; once two neighbouring positions
     * fall into one bin (at the held Nyquist limit) that point and all later points are 0.
     */
    void ConvertMagnitudes(const float* magnitudes, float* out, bool maximum, bool linear);

    /** The target axis. */
    MLogScaleFrequencyConvertor<float> FrequencyConvertor;
    /** fftSize/2 floats where the caller may compute the magnitude spectrum it converts. */
    MStaticList<float> Magnitudes;
    /** The fractional bin position of every point. */
    MStaticList<float> BinPositions;
    /** The leading points that are interpolated, and the bins they read. */
    int DenseCount = 0;
    int NeededBins = 0;
    /** Scratch of NeededBins floats. */
    MStaticList<float> Work;
    /** The transform length and sample rate of the current positions. */
    int CachedFftSize = 0;
    double CachedSampleRate = 0.0;
};
