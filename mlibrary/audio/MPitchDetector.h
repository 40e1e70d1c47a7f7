#pragma once

// Pitch detection of a monophonic signal from overlapping FFT frames.

#include "audio/MAudioFFTReader.h"
#include "audio/MFFT.h"
#include "kernel/MList.h"

namespace MSpectralUtils
{
/**
 * The period of `frame` (`count` samples) from its autocorrelation, computed through `fft` as
 * the inverse transform of the power spectrum of the frame zero-padded to the next power of two
 * of at least 2·count: the lag of the largest |r[τ]| from the first rise after the first
 * negative value (at least 3) to the end of the frame, or count − 1 when r never turns negative
 * and back. Returns the lag and writes ⌊count / lag⌋, the fundamental's bin in a transform of
 * `count` points, to `bin`; −1 in both when the frame has no energy (r[0] ≤ 1e-5) or no lag.
 */
template <class T>
int GetFundamentalUsingAutoCorrelation(int count, const T* frame, int& bin, MFFT<T>& fft);
} // namespace MSpectralUtils

/**
 * The settings, per-bin analysis lists and result of the FFT pitch detector. For every frame it
 * takes per bin the magnitude and a phase-corrected frequency (the phase advance between
 * successive frames), picks the fundamental bin (the autocorrelation refined on the spectrum,
 * a harmonic product of the magnitudes, or the strongest bin) with octave checks, and accepts
 * the bin's frequency as the new Pitch after optional stability, harmonic-consensus and
 * glide-limiting steps. A Pitch below 1 means none yet. One thread at a time; not copyable.
 */
class MPitchFFTBase
{
public:
    MPitchFFTBase();
    virtual ~MPitchFFTBase();
    MPitchFFTBase(const MPitchFFTBase&) = delete;
    MPitchFFTBase& operator=(const MPitchFFTBase&) = delete;

    /**
     * Starts a new stream for frames of `fftSize` samples at `sampleRate` Hz overlapping by
     * `overlap`: no pitch, no stability candidate, zero previous phases; derives the hop, the
     * bin width, the hold frames, the glide limit and the analysed bin range from the settings.
     */
    void InitializePitchDetector(double overlap, double sampleRate, int fftSize);

    /** Phases, phase-corrected frequencies (bins from … to − 1) and magnitudes of one frame. */
    void ProcessFFTBinAnalysis(const float* spectrum, int from, int to);

    /** The harmonic-product picker: the fundamental bin, or −1. */
    int GetFundamentalFromMagnitudes();

    /** Refines FundamentalBin from the autocorrelation on the spectrum; returns it clamped to [low, high']. */
    int PostProcessFundamentalUsingAutoCorrelation(int low, int high);

    /** Takes bin `bin`'s frequency as the new pitch (consensus and glide limit included). */
    void UpdatePitch(int bin);

    /** The decision of one frame, from the lists that the bin analysis filled. */
    void ProcessPitchDetector(const float* spectrum);

    //==============================================================================
    // Frame geometry (as of the last InitializePitchDetector)

    int FFTSize = 0;
    double Overlap = 0.875;
    double KeepFraction = 0.0;
    double HopFraction = 0.0;
    /** Samples shared by successive frames; the hop is FFTSize − KeepCount. */
    int KeepCount = 0;
    /** R in Hz. */
    double SampleRate = 0.0;
    /** The analysed bin range [MinBin, MaxBin). */
    int MinBin = 0;
    int MaxBin = 0;
    /** 2π · (1 − KeepCount/N): the expected phase advance of bin 1 per hop. */
    double PhaseAdvance = 0.0;
    /** R/N in Hz and N/R in seconds. */
    double BinWidth = 0.0;
    double FrameDuration = 0.0;

    //==============================================================================
    // Per-frame analysis

    /** The bin of the current estimate. */
    int FundamentalBin = -1;
    /** The transform of the autocorrelation. */
    MFFT<float> FFT;
    /** Whether this frame's autocorrelation found a period (set per frame). */
    bool UseAutocorrelation = false;
    /** N/2 entries each: magnitudes, phases, scratch, frequencies in Hz, previous phases. */
    MStaticList<float> Magnitudes;
    MStaticList<float> Phases;
    MStaticList<float> Work;
    MStaticList<double> BinFrequency;
    MStaticList<double> PreviousPhase;
    /** The largest magnitude of the current frame. */
    float PeakLevel = 0.0f;

    //==============================================================================
    // Settings and result

    /** Frequency of the last frame accepted by the stability check. */
    double CandidateFrequency = 0.0;
    /** Seconds an estimate must stay stable before it is taken, and that time in frames. */
    double StabilityTime = 0.0;
    int HoldFrames = 0;
    int HoldCounter = 0;
    /** 0 … 1: the speed limit of pitch changes; 1 or more is no limit. */
    double GlideSpeed = 1.0;
    /** The largest change of log10(pitch) per update, applied when GlideLimited. */
    double MaxLogStep = 0.0;
    bool GlideLimited = false;
    /** The fundamental picker: 0 automatic, 1 harmonic product, 2 strongest bin. */
    int Mode = 0;
    /** Frames whose PeakLevel is below GateLevel · N/2 are ignored; off at 1e-20 or below. */
    double GateLevel = -1.0;
    /** The accepted pitch range in Hz. */
    double MinFrequency = 20.0;
    double MaxFrequency = 1000.0;
    /** The bin of the last update. */
    int LastBin = -1;
    /** The result in Hz; below 1 while there is none. */
    double Pitch = -1.0;
    /** Harmonics used for the consensus step. */
    int HarmonicsToCheck = 0;
    /** Spectral folding passes. */
    int SpectralFolds = 0;

private:
    /** k moved bin by bin towards its larger neighbour while low < k < high. */
    int ClimbToPeak(int k, int low, int high) const;
};

/**
 * The streaming pitch detector: an MAudioFFTReader whose frames feed an MPitchFFTBase. Set
 * FFTSize and Overlap (the analyser's), SampleRate, the settings, then Actualise; feed samples
 * with Process and read Pitch.
 */
class MPitchDetectorFFT : public MAudioFFTReader, public MPitchFFTBase
{
public:
    // The frame settings that owners set are the analyser's.
    using MAudioFFTReader::FFT;
    using MAudioFFTReader::FFTSize;
    using MAudioFFTReader::HopFraction;
    using MAudioFFTReader::KeepCount;
    using MAudioFFTReader::KeepFraction;
    using MAudioFFTReader::Overlap;

    MPitchDetectorFFT();
    ~MPitchDetectorFFT() override;

    /** The analyser's Actualise; then, when SampleRate is at least 1, a new stream and Reset. */
    void Actualise() override;

protected:
    /** Runs the autocorrelation on the raw frame while MaxFrequency is below 5001 Hz. */
    void ProcessBeforeWindowing(int count, float* frame) override;
    /** The bin analysis and the decision. */
    void ProcessFFT(int count, float* spectrum) override;
};
