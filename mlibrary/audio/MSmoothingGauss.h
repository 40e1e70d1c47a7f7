#pragma once

// Circular Gaussian smoothing of one period of a signal.

#include "audio/MFFT.h"
#include "kernel/MList.h"

template <class T>
class MSmoothingGauss;

/**
 * Smooths a periodic signal (one cycle of a waveform) by circular convolution with a normalised
 * Gaussian kernel of 2r + 1 taps, r = ⌈width⌉, optionally blended towards a flat (moving
 * average) kernel. Kernels of radius 32 or more are applied through the FFT when the caller
 * allows it, others directly; both give the same result within float rounding.
 *
 * The kernel and its spectrum persist between calls. One thread at a time (its transform uses
 * its own scratch). Not copyable.
 */
template <>
class MSmoothingGauss<float>
{
public:
    /** An empty smoother, then Initialize(width, 0). */
    explicit MSmoothingGauss(int width);
    ~MSmoothingGauss();
    MSmoothingGauss(const MSmoothingGauss&) = delete;
    MSmoothingGauss& operator=(const MSmoothingGauss&) = delete;

    /**
     * Builds the kernel: centre tap 1, side taps e^(−(2j/width)²) (the exponent in double
     * precision, exponentiated in float), side taps blended as tap · (1 − flatness) + flatness
     * when |flatness| ≥ 1e-10, all divided by their sum. Nothing happens when both values are
     * within 1e-10 of the stored ones; a width whose ceiling is 0 or less stores the values and
     * the radius but keeps the kernel.
     */
    void Initialize(double width, double flatness);

    /**
     * Prepares the working length for an input of `length` samples and returns it: 2r + length,
     * rounded up to a power of two with `useFFT`; with `useFFT` the kernel spectrum is prepared
     * for that length when it is not already.
     */
    int InitializeFFT(int length, bool useFFT);

    /**
     * Smooths `count` samples of `src`, taken as one period, into `dst` (which may be `src`).
     * Radius 1 or less copies. A radius above `count` wraps the period as often as needed.
     */
    void ProcessWrapped(float* dst, const float* src, int count, bool allowFFT);

    /** The three steps of ProcessWrapped: the wrapped input of n samples, then either path. */
    void ProcessWrapped_InitTemp(const float* src, float* temp, int count, int n);
    void ProcessWrapped_Direct(float* dst, const float* temp, int count);
    void ProcessWrapped_FFT(float* dst, float* temp, int count, int n);

    /** r = ⌈Width⌉; the kernel has 2r + 1 taps. */
    int Radius = 0;
    /** Kernel width in samples and blend towards a flat kernel, as last given to Initialize. */
    double Width = 0.0;
    double Flatness = 0.0;
    /** The taps, symmetric, summing to 1. */
    MStaticList<float> Kernel;
    /** The wrapped input (on the FFT path also its spectrum). */
    MStaticList<float> Temp;
    /** The transform length KernelSpectrum was prepared for; 0 = none. */
    int PreparedFftSize = 0;
    MFFT<float> FFT;
    /** Packed spectrum of the kernel placed at index 0 and padded to PreparedFftSize. */
    MStaticList<float> KernelSpectrum;
    /** Sum of the taps before normalisation (2 × side sum + 1). */
    double KernelSum = 0.0;
};
