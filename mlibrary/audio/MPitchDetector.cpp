/*
 * Estimates a pitch in Hz from successive overlapping frames by refining a coarse FFT bin with the
 * phase change since the frame before. Actualise must run first, as it sizes the lists and derives
 * the ranges that the frame steps use. ProcessBeforeWindowing then leaves an autocorrelation guess
 * in FundamentalBin and UseAutocorrelation, and ProcessFFT fills Magnitudes and BinFrequency
 * before ProcessPitchDetector chooses a bin and hands it to UpdatePitch. PreviousPhase,
 * CandidateFrequency, HoldCounter and Pitch carry over between frames, so frames have to arrive in
 * order, and a rejected frame leaves Pitch as it was.
 */
#include "audio/MPitchDetector.h"

#include "audio/MAnalysisLists_p.h"
#include "kernel/MTemp.h"
#include "vector/MArrayArithmetic.h"
#include "vector/MArrayComplex.h"
#include "vector/MArrayReduce.h"

#include <cmath>
#include <cstring>

namespace
{
// Doubles from 1 until the value is reached: 2000 gives 2048, 2048 stays, and 1 or less gives 1.
int NextPowerOfTwo(int value)
{
    int power = 1;
    while (power < value)
        power <<= 1;
    return power;
}

/** Index of the largest value in [from, to) as an absolute index; from − 1 when the range is empty. */
int MaxIndexIn(const float* values, int from, int to)
{
    return to > from ? from + MArray_GetMaxIndex_FloatPtr(values + from, to - from) : from - 1;
}

int Clamp(int value, int low, int high) { return value < low ? low : value > high ? high : value; }
} // namespace

//==============================================================================
// Autocorrelation
//==============================================================================

template <>
int MSpectralUtils::GetFundamentalUsingAutoCorrelation<float>(int count, const float* frame, int& bin,
                                                               MFFT<float>& fft)
{
    bin = -1;
    const int n = count;
    if (n < 1)
        return -1;
    // The padding to at least 2n keeps the circular correlation of the transform from wrapping the
    // frame's end onto its start for lags below n; 1000 samples use a length of 2048.
    const int length = n < 2 ? 2 * n : NextPowerOfTwo(2 * n);
    MTemp temporary = MTemp::GetBuffer(static_cast<int>(sizeof(float)) * length);
    float* r = static_cast<float*>(temporary.GetData());
    std::memcpy(r, frame, sizeof(float) * static_cast<std::size_t>(n));
    std::memset(r + n, 0, sizeof(float) * static_cast<std::size_t>(length - n));

    fft.SetSize(length);
    fft.ForwardReal(r);
    // The first two floats are separate real values, not a complex pair, so they are squared on
    // their own. The remaining length / 2 − 1 pairs are multiplied by their own conjugates, which
    // leaves the power spectrum.
    r[0] *= r[0];
    r[1] *= r[1];
    MArray_MultiplyArraysComplexConjugate_FloatPtr(r + 2, r + 2, r + 2, length / 2 - 1);
    fft.InverseReal(r);

    if (r[0] <= 1e-5f)
        return -1;
    // Skips the lobe around lag 0, which would otherwise win the search. If r never goes negative
    // and back, start stays n and index is −1, which makes the lag n − 1.
    int start = n;
    int firstNegative = -1;
    for (int tau = 1; tau < n; ++tau)
        if (r[tau] < 0.0f)
        {
            firstNegative = tau;
            break;
        }
    if (firstNegative > 0)
        for (int tau = firstNegative; tau < n; ++tau)
            if (r[tau] > 0.0f)
            {
                start = tau < 3 ? 3 : tau;
                break;
            }
    const int index = start < n ? MArray_GetMaxAbsIndex_FloatPtr(r + start, n - start) : -1;
    const int lag = start + index;
    // A one-sample frame has no period (its lag would be 0).
    if (lag < 1)
        return -1;
    // Integer division rounds down: 2048 samples with a lag of 100 give bin 20.
    bin = n / lag;
    return lag;
}

//==============================================================================
// MPitchFFTBase
//==============================================================================

MPitchFFTBase::MPitchFFTBase() = default;

MPitchFFTBase::~MPitchFFTBase() = default;

void MPitchFFTBase::InitializePitchDetector(double overlap, double sampleRate, int fftSize)
{
    const int size = fftSize;
    FFTSize = size;
    SampleRate = sampleRate;
    Overlap = overlap;
    FundamentalBin = -1;
    const double kept = std::floor(overlap * size);
    // At most size − 1 samples are kept, so the hop is at least one sample for a non-empty frame.
    // With 2048 samples and an overlap of 0.875, 1792 are kept, the hop is 256 and PhaseAdvance is
    // π/4.
    KeepCount = kept < size - 1 ? static_cast<int>(kept) : size - 1;
    if (KeepCount < 1)
        KeepCount = 0;
    KeepFraction = size > 0 ? static_cast<double>(KeepCount) / size : 0.0;
    HopFraction = 1.0 - overlap;
    PhaseAdvance = size > 0 ? 2.0 * M_PI - 2.0 * M_PI * KeepCount / size : 0.0;
    BinWidth = sampleRate / size;
    FrameDuration = size / sampleRate;

    const int half = size / 2;
    MAnalysisLists::Resize(Magnitudes, half);
    MAnalysisLists::Resize(Phases, half);
    MAnalysisLists::Resize(Work, half);
    MAnalysisLists::Resize(BinFrequency, half);
    MAnalysisLists::Resize(PreviousPhase, half);
    // A new stream: the first frame compares with zero phases and finds no earlier frequencies.
    std::memset(PreviousPhase.Items, 0, sizeof(double) * static_cast<std::size_t>(half));
    std::memset(BinFrequency.Items, 0, sizeof(double) * static_cast<std::size_t>(half));
    LastBin = -1;
    Pitch = -1.0;
    CandidateFrequency = 0.0;
    HoldCounter = 0;

    // Without a usable rate the hold, glide and bin range values below keep their earlier
    // contents.
    if (sampleRate < 1.0)
        return;
    const int hop = size - KeepCount;
    if (size != 0)
        HoldFrames = static_cast<int>(std::nearbyint(StabilityTime * sampleRate / hop));
    if (GlideSpeed + 1e-10 < 1.0)
    {
        const double speed2 = GlideSpeed * GlideSpeed;
        // The bracket is a speed in decades per second: GlideSpeed 0.5 gives 20 · 0.0625 + 0.01 =
        // 1.26, or 0.00672 per hop of 256 samples at 48000 Hz.
        MaxLogStep = hop * (20.0 * speed2 * speed2 + 0.01) / sampleRate;
        if (HoldFrames > 0)
            MaxLogStep *= HoldFrames;
        GlideLimited = true;
    }
    else
        GlideLimited = false;

    const int lastBin = half - 1 > 0 ? half - 1 : 0;
    // Rounds outward, so that the bins at both limits are included. For 2048 points at 48000 Hz,
    // 20 to 1000 Hz becomes the range 0 to 43, with 43 excluded.
    MinBin = Clamp(static_cast<int>(std::floor(MinFrequency * size / sampleRate)), 0, lastBin);
    const int upper = Clamp(static_cast<int>(std::ceil(size * MaxFrequency / sampleRate)), 0, lastBin);
    MaxBin = upper > MinBin ? upper : MinBin;
}

void MPitchFFTBase::ProcessFFTBinAnalysis(const float* spectrum, int from, int to)
{
    const int half = FFTSize / 2;
    float* phases = Phases.Items;
    float* magnitudes = Magnitudes.Items;
    double* previous = PreviousPhase.Items;
    double* frequencies = BinFrequency.Items;

    MArray_ComputePhases_FloatPtr(phases, spectrum, half);
    const int end = to < half ? to : half;
    for (int k = from < 0 ? 0 : from; k < end; ++k)
    {
        // The deviation of the measured phase from the one a tone exactly on bin k would have
        // reached after one hop.
        double d = phases[k] - (PhaseAdvance * k + previous[k]);
        previous[k] = phases[k];
        // m is the number of whole turns in d, and removing them brings d into −π to π. For d =
        // 3.5π, m is 2 and d becomes −0.5π.
        const double m = std::floor((std::floor(std::fabs(d) / M_PI) + 1.0) / 2.0);
        if (d > 0)
            d -= 2.0 * M_PI * m;
        else
            d += 2.0 * M_PI * m;
        // Converts the leftover phase to a fraction of a bin: with PhaseAdvance π/4, d = π/8 puts
        // bin 20 at 20.5 bin widths. Bins outside the requested range keep their old frequency and
        // previous phase.
        frequencies[k] = (k + d / PhaseAdvance) * BinWidth;
    }

    MArray_ComputeMagnitudes_FloatPtr(magnitudes, spectrum, half);
    // Taken before folding, so the gate in ProcessPitchDetector compares the level of the unfolded
    // spectrum.
    PeakLevel = MArray_GetMax_FloatPtr(magnitudes, half);

    if (SpectralFolds > 0)
    {
        float* work = Work.Items;
        // Each pass multiplies a bin by the two bins an octave above it, which favours bins with
        // harmonics, and halves the number of valid bins. The result is rescaled so that its
        // maximum is PeakLevel again; the 1e-10 floor prevents a division by zero in silence.
        for (int pass = 1; pass <= SpectralFolds; ++pass)
        {
            const int m = half >> pass;
            for (int j = 0; j < m; ++j)
                work[j] = (magnitudes[2 * j] + magnitudes[2 * j + 1]) * magnitudes[j];
            const float largest = std::fmax(MArray_GetMax_FloatPtr(work, m), 1e-10f);
            for (int j = 0; j < m; ++j)
                magnitudes[j] = work[j] * PeakLevel / largest;
        }
        // Entries from here up were not reached by the last pass and are cleared: 1024 bins folded
        // twice keep 256. The test against 31 avoids shifting by the full width of an int.
        const int kept = SpectralFolds < 31 ? half >> SpectralFolds : 0;
        for (int j = kept; j < half; ++j)
            magnitudes[j] = 0.0f;
    }
}

int MPitchFFTBase::GetFundamentalFromMagnitudes()
{
    const int half = FFTSize / 2;
    const float* magnitudes = Magnitudes.Items;
    float* work = Work.Items;
    // The product is built in a copy, because the harmonic factors below and UpdatePitch still
    // need the plain magnitudes.
    std::memcpy(work, magnitudes, sizeof(float) * static_cast<std::size_t>(half));
    if (MArray_GetMax_FloatPtr(work, half) < 1.0f || MaxBin <= MinBin)
        return -1;

    const int p = MaxIndexIn(work, MinBin, MaxBin);
    int start = MinBin;
    if (p > MinBin)
    {
        const float threshold = 0.01f * work[p];
        // Looks for a weaker partial under the strongest bin p, leaving out its direct neighbour p
        // − 1. If one reaches 1 % of the peak, weaker bins under p are cleared and the search
        // starts at the lowest bin that reaches it; otherwise it starts at MinBin.
        const float below = p - 1 > MinBin ? MArray_GetMax_FloatPtr(work + MinBin, p - 1 - MinBin) : 0.0f;
        if (below >= threshold)
        {
            for (int j = p - 1; j >= MinBin; --j)
                if (work[j] < threshold)
                    work[j] = 0.0f;
            for (int j = MinBin; j <= p; ++j)
                if (work[j] >= threshold)
                {
                    start = j;
                    break;
                }
        }
    }

    // A partial between bins j and j + 1 has its second harmonic in bins 2j to 2j + 1 and its
    // third in 3j to 3j + 2, hence the sums of two and three bins.
    for (int j = start; 2 * j < half - 2; ++j)
        work[j] *= magnitudes[2 * j] + magnitudes[2 * j + 1];
    int unmultiplied = start;
    for (int j = start; 3 * j < half - 3; ++j)
    {
        work[j] *= magnitudes[3 * j] + magnitudes[3 * j + 1] + magnitudes[3 * j + 2];
        unmultiplied = j + 1;
    }
    // Bins that lack the third factor are not comparable with the others and are cleared. With
    // 1024 bins the last full product is at 340, so clearing starts at 341.
    for (int j = unmultiplied; j < half; ++j)
        work[j] = 0.0f;

    if (start >= MaxBin)
        return -1;
    const int r = MaxIndexIn(work, start, MaxBin);
    if (r <= MinBin)
        return -1;

    int result = r;
    // Tests whether r is a harmonic of a lower fundamental. The break leaves just the candidate
    // loop, so the largest divisor that passes wins: for r = 40, if bins 20 and 10 both hold a
    // tenth of work[40], the result is 10. The minimum r per divisor keeps c at 2 or more, and so
    // c − 1 at 1 or more.
    if (r >= 4)
    {
        const double threshold = 0.1 * work[r];
        for (int divisor = 2; divisor <= 4; ++divisor)
        {
            if ((divisor == 3 && r < 6) || (divisor == 4 && r < 8))
                continue;
            const int c = r / divisor;
            for (int candidate : {c, c + 1, c - 1})
                if (work[candidate] >= threshold)
                {
                    result = candidate;
                    break;
                }
        }
    }
    FundamentalBin = result;
    return result;
}

// Reads both neighbours of k, so low must be at least 0 and high at most the last bin. A tie
// between the neighbours goes left, a plateau stops the climb, and a k outside the range is just
// clamped.
int MPitchFFTBase::ClimbToPeak(int k, int low, int high) const
{
    const float* magnitudes = Magnitudes.Items;
    // Every move goes to a strictly larger magnitude; the bound only guards against NaN.
    for (int steps = 0; low < k && k < high && steps < FFTSize; ++steps)
    {
        const float a = magnitudes[k - 1];
        const float c = magnitudes[k];
        const float b = magnitudes[k + 1];
        const bool leftLarger = a >= b;
        if (c >= (leftLarger ? a : b))
            break;
        k += leftLarger ? -1 : 1;
    }
    return Clamp(k, low, high);
}

int MPitchFFTBase::PostProcessFundamentalUsingAutoCorrelation(int low, int high)
{
    const int half = FFTSize / 2;
    const int top = high < half - 1 ? high : half - 1;
    const float* magnitudes = Magnitudes.Items;
    const double* frequencies = BinFrequency.Items;

    int k = ClimbToPeak(FundamentalBin, low, top);

    // If the bin an octave up is more than about 31 times stronger, the estimate is taken to be an
    // octave too low. The limit of FFTSize / 4 keeps 2k inside the list.
    if (k < FFTSize / 4 && frequencies[k] >= 500.0 && magnitudes[k] < 0.0316f * magnitudes[2 * k])
        k = ClimbToPeak(2 * k, low, top);

    // For high estimates, checks whether the spectrum is a single peak: from the strongest bin it
    // walks down both slopes to their feet at v and w, and requires the feet and everything beyond
    // them to be under the threshold. Then that peak replaces the estimate.
    if (frequencies[k] >= 2000.0)
    {
        const int p = MArray_GetMaxIndex_FloatPtr(magnitudes, half);
        int v = p;
        while (v > 0 && !(magnitudes[v - 1] > magnitudes[v]))
            --v;
        int w = p;
        while (w < half - 1 && !(magnitudes[w + 1] > magnitudes[w]))
            ++w;
        const float threshold = 0.0316f * magnitudes[p];
        bool single = magnitudes[v] < threshold && magnitudes[w] < threshold;
        for (int j = 0; single && j < v; ++j)
            single = magnitudes[j] < threshold;
        for (int j = w + 1; single && j < half; ++j)
            single = magnitudes[j] < threshold;
        if (single)
            k = p;
    }

    FundamentalBin = k;
    // The peak p comes from the whole spectrum and may lie outside the permitted range, so the
    // returned bin is clamped while FundamentalBin keeps the unclamped one.
    return Clamp(k, low, top);
}

void MPitchFFTBase::UpdatePitch(int bin)
{
    const int half = FFTSize / 2;
    const double* frequencies = BinFrequency.Items;
    const float* magnitudes = Magnitudes.Items;
    double f = frequencies[bin];

    if (f >= 1.0 && HarmonicsToCheck > 0)
    {
        // At most 1 + HarmonicsToCheck estimates, kept in ascending order by insertion (stable;
        // values closer than 1e-10 count as equal).
        double estimates[64];
        int count = 0;
        estimates[count++] = f;
        for (int n = 2; n <= HarmonicsToCheck + 1 && count < 64; ++n)
        {
            // Widened to 64 bits so that the product cannot overflow before the range test.
            const long long i = static_cast<long long>(n) * bin;
            if (i + 4 >= half)
                break;
            const double g = frequencies[i] / n;
            // A harmonic counts if it has at least a tenth of the fundamental's magnitude and,
            // divided by n, lies within 10 % of f.
            if (magnitudes[i] >= 0.1f * magnitudes[bin] && std::fabs(g / f - 1.0) < 0.1)
            {
                int at = count;
                while (at > 0 && estimates[at - 1] - g >= 1e-10)
                {
                    estimates[at] = estimates[at - 1];
                    --at;
                }
                estimates[at] = g;
                ++count;
            }
        }
        // Takes the median, which a single stray harmonic cannot pull far: 100.0, 100.4 and 109.0
        // give 100.4. An even count uses the upper of the two middle values.
        if (count > 2)
            f = estimates[count / 2];
    }

    LastBin = bin;
    // Limits the change in log10, so the same musical interval is permitted up and down. With a
    // MaxLogStep of 0.01, a jump from 100 to 200 Hz moves to about 102.3 Hz. The first pitch of a
    // stream has nothing to glide from and is taken as it is.
    if (GlideLimited && Pitch >= 1.0)
    {
        if (f < 1.0)
            return;
        const double current = std::log10(Pitch);
        const double wanted = std::log10(f);
        const double limited = wanted < current - MaxLogStep   ? current - MaxLogStep
                               : wanted > current + MaxLogStep ? current + MaxLogStep
                                                               : wanted;
        f = std::pow(10.0, limited);
    }
    Pitch = f;
}

void MPitchFFTBase::ProcessPitchDetector(const float*)
{
    const int half = FFTSize / 2;
    if (GateLevel > 1e-20 && GateLevel * half > PeakLevel)
        return;

    int b;
    switch (Mode)
    {
    case 0:
        b = UseAutocorrelation ? PostProcessFundamentalUsingAutoCorrelation(MinBin, MaxBin)
                               : GetFundamentalFromMagnitudes();
        break;
    case 1:
        b = GetFundamentalFromMagnitudes();
        break;
    case 2:
        b = MaxBin > MinBin ? MaxIndexIn(Magnitudes.Items, MinBin, MaxBin) : -1;
        break;
    default:
        return;
    }
    if (b < 1 || b >= half)
        return;

    const double f = BinFrequency[b];
    // The corrected frequency can lie outside the limits even if its bin is inside. Written as a
    // negation, the test also rejects NaN.
    if (!(MinFrequency <= f && f <= MaxFrequency))
        return;

    if (HoldFrames <= 0)
    {
        UpdatePitch(b);
        return;
    }
    // The bounds are reciprocal, 0.8 = 1 / 1.25, so the tolerance is the same ratio both ways. A
    // larger jump restarts the hold without touching Pitch.
    if (f < 0.8 * CandidateFrequency || f > 1.25 * CandidateFrequency)
    {
        CandidateFrequency = f;
        HoldCounter = HoldFrames;
        return;
    }
    // With HoldFrames 3, the first frame sets the candidate and the third matching frame after it
    // updates the pitch. The candidate follows every match, so a slow drift does not break the
    // hold. Frames rejected above leave the counter alone.
    const int before = HoldCounter--;
    if (before > 1)
        CandidateFrequency = f;
    else
    {
        UpdatePitch(b);
        CandidateFrequency = f;
        HoldCounter = HoldFrames;
    }
}

//==============================================================================
// MPitchDetectorFFT
//==============================================================================

MPitchDetectorFFT::MPitchDetectorFFT() = default;

MPitchDetectorFFT::~MPitchDetectorFFT() = default;

void MPitchDetectorFFT::Actualise()
{
    // The reader is set up first; its frame settings are then copied into the detector base, which
    // has fields of the same names, hence the qualification.
    MAudioFFTReader::Actualise();
    if (SampleRate >= 1.0)
    {
        InitializePitchDetector(MAudioFFTReader::Overlap, SampleRate, MAudioFFTReader::FFTSize);
        Reset();
    }
}

void MPitchDetectorFFT::ProcessBeforeWindowing(int count, float* frame)
{
    UseAutocorrelation = MaxFrequency < 5001.0;
    if (!UseAutocorrelation)
        return;
    // Uses the detector base's own transform, since the call resizes it to at least twice the
    // frame length.
    const int lag = MSpectralUtils::GetFundamentalUsingAutoCorrelation(count, frame, FundamentalBin, MPitchFFTBase::FFT);
    // BinFrequency still holds the values of the last ProcessFFT call here. From 500 Hz up the
    // autocorrelation guess is dropped, and Mode 0 falls back to the harmonic product.
    if (FundamentalBin >= 1 && FundamentalBin < BinFrequency.Count && BinFrequency[FundamentalBin] >= 500.0)
    {
        UseAutocorrelation = false;
        FundamentalBin = -1;
    }
    else
        UseAutocorrelation = lag > 0;
}

void MPitchDetectorFFT::ProcessFFT(int count, float* spectrum)
{
    // UpdatePitch needs three estimates for its median, so with fewer than two harmonics to check
    // the frequencies above MaxBin would not change the result.
    const int to = MPitchFFTBase::HarmonicsToCheck < 2 ? MaxBin : count / 2;
    ProcessFFTBinAnalysis(spectrum, MinBin, to);
    ProcessPitchDetector(spectrum);
}
