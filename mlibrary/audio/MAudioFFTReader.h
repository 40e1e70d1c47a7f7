#pragma once

// Streaming FFT analysis: samples of any block length gathered into overlapping frames, each
// windowed, transformed and handed to hooks.

#include "audio/MFFT.h"
#include "audio/MSignalWindow.h"
#include "kernel/MList.h"

/**
 * Gathers a stream of samples into frames of FFTSize samples that overlap by the fraction
 * Overlap, and for each complete frame calls, in order, ProcessBeforeWindowing with the raw
 * frame, ProcessBeforeFFT with the frame multiplied by the window (Hann), and ProcessFFT with
 * its packed spectrum (MFFT.h, plain transform scaling). The hooks do nothing here; derived
 * analysers override them.
 *
 * Owners set FFTSize (a power of two) and Overlap, then call Actualise; Reset starts a new
 * stream. The hop between frame starts is FFTSize − KeepCount samples (512 for 4096 points at
 * the default overlap 0.875). One thread at a time. Not copyable.
 */
class MAudioFFTReader
{
public:
    MAudioFFTReader();
    virtual ~MAudioFFTReader();
    MAudioFFTReader(const MAudioFFTReader&) = delete;
    MAudioFFTReader& operator=(const MAudioFFTReader&) = delete;

    /**
     * Takes over FFTSize and Overlap: clips FillPosition to the frame, sets the window, the
     * samples kept from frame to frame (KeepCount = min(N − 1, ⌊Overlap · N⌋), 0 below 1) and
     * the fractions, and grows the frame lists.
     */
    virtual void Actualise();

    /** Starts a new stream: no samples gathered, both frame lists zero (nothing when FFTSize is 0). */
    virtual void Reset();

    /**
     * Feeds `count` samples; a block may complete several frames or none. Throws MException
     * (CodeInvalidArgument) when FFTSize is set to a length that is not a power of two; does
     * nothing while FFTSize is 0.
     */
    void Process(const float* samples, int count);

    /** Frame length N (0 at construction). */
    int FFTSize = 0;
    /** Fraction of a frame that the next frame shares (0.875 at construction). */
    double Overlap = 0.875;
    /** KeepCount / N and 1 − Overlap, as of the last Actualise. */
    double KeepFraction = 0.0;
    double HopFraction = 0.0;
    /** Samples carried over from one frame into the next. */
    int KeepCount = 0;
    /** The frame being filled (N samples after Actualise) and its number of valid samples. */
    MStaticList<float> Input;
    int FillPosition = 0;
    /** The windowed frame and then its spectrum (N values). */
    MStaticList<float> Work;
    /** The analysis window (Hann; its Attenuation 170 matters only to Kaiser windows). */
    MSignalWindowT<float> Window;
    /** The transform, with its construction defaults. */
    MFFT<float> FFT;

protected:
    /** The raw frame of `count` samples, before windowing. */
    virtual void ProcessBeforeWindowing(int count, float* frame);
    /** The windowed frame, before the transform. */
    virtual void ProcessBeforeFFT(int count, float* windowed);
    /** The frame's packed spectrum. */
    virtual void ProcessFFT(int count, float* spectrum);
};
