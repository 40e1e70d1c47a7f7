#include "audio/MLogScaleConvertor.h"

#include "audio/MAnalysisLists_p.h"
#include "vector/MArrayArithmetic.h"
#include "vector/MArrayExp.h"
#include "vector/MArrayReduce.h"

#include <cmath>
#include <cstring>

//==============================================================================
// MLogScaleFrequencyConvertor
//==============================================================================

bool MLogScaleFrequencyConvertor<float>::Initialize(int count, double minFrequency, double maxFrequency)
{
    if (count == Count && std::fabs(minFrequency - MinFrequency) < 1e-10 &&
        std::fabs(maxFrequency - MaxFrequency) < 1e-10)
        return false;
    Count = count;
    MinFrequency = minFrequency;
    MaxFrequency = maxFrequency;
    LogMin = std::log10(minFrequency);
    LogMax = std::log10(maxFrequency);
    PointsPerDecade = count / (LogMax - LogMin);
    MAnalysisLists::Resize(Frequencies, count);
    const double step = count > 1 ? (LogMax - LogMin) / (count - 1) : 0.0;
    for (int i = 0; i < count; ++i)
        Frequencies[i] = static_cast<float>(std::pow(10.0, LogMin + i * step));
    return true;
}

//==============================================================================
// MLogScaleConvertor
//==============================================================================

void MLogScaleConvertor<float>::Initialize(int fftSize, int count, double sampleRate, double minFrequency,
                                           double maxFrequency)
{
    // The positions follow the axis too: with a new point count they would otherwise be too
    // few for ConvertMagnitudes.
    const bool axisChanged = FrequencyConvertor.Initialize(count, minFrequency, maxFrequency);
    if (!axisChanged && fftSize == CachedFftSize && std::fabs(sampleRate - CachedSampleRate) < 1e-10 &&
        BinPositions.Count == count)
        return;
    CachedFftSize = fftSize;
    CachedSampleRate = sampleRate;

    const int half = fftSize / 2;
    const double held = sampleRate / 2.0 - 1.0;
    const double binsPerHertz = 2.0 * half / sampleRate;
    MAnalysisLists::Resize(BinPositions, count);
    float* positions = BinPositions.Items;
    // The hold keeps every position below bin N/2; positions are also kept at or above 0 (a
    // frequency that is not positive, or not a number, would otherwise index outside the bins).
    for (int i = 0; i < count; ++i)
    {
        const double frequency = std::fmin(FrequencyConvertor.Frequencies[i], held);
        float position = static_cast<float>(std::fmax(frequency * binsPerHertz, 0.0));
        if (!(position < static_cast<float>(half)))
            position = half > 0 ? static_cast<float>(half - 1) : 0.0f;
        positions[i] = position;
    }

    DenseCount = count;
    for (int i = 1; i < count; ++i)
        if (positions[i] - positions[i - 1] > 1.0f)
        {
            DenseCount = i;
            break;
        }
    // The highest position of the dense points and the one after them (for a rising axis simply
    // the position at DenseCount).
    float highest = 0.0f;
    const int last = DenseCount < count ? DenseCount : count - 1;
    for (int i = 0; i <= last; ++i)
        highest = std::fmax(highest, positions[i]);
    NeededBins = static_cast<int>(highest) + 2;
    MAnalysisLists::Resize(Work, NeededBins);
    MAnalysisLists::Grow(Magnitudes, half);
}

void MLogScaleConvertor<float>::ConvertMagnitudes(const float* magnitudes, float* out, bool maximum, bool linear)
{
    const int count = BinPositions.Count;
    const int needed = NeededBins;
    const float* positions = BinPositions.Items;
    float* work = Work.Items;

    // The bin after the last one of the spectrum (reached when the dense points run up to the
    // held Nyquist limit) counts as silent.
    const int half = CachedFftSize / 2;
    const int available = needed < half ? needed : half;
    std::memcpy(work, magnitudes, sizeof(float) * static_cast<std::size_t>(available));
    for (int j = available; j < needed; ++j)
        work[j] = 0.0f;
    if (!linear)
    {
        MArray_AddValue_FloatPtr(work, work, needed, 1e-15f);
        MArray_Ln_FloatPtr(work, work, needed);
    }

    const int dense = DenseCount;
    for (int i = 0; i < dense; ++i)
    {
        const float p = positions[i];
        const int j = static_cast<int>(p);
        const float f = p - static_cast<float>(j);
        const float a = work[j];
        const float b = work[j + 1];
        const bool inside = j > 0 && j < needed - 2;
        if (inside && ((a > work[j - 1] && a > b) || (a < b && b > work[j + 2])))
        {
            // Catmull-Rom through the four bins around a local peak.
            const float q0 = work[j - 1];
            const float q3 = work[j + 2];
            out[i] = a + f * (0.5f * (b - q0) +
                              f * (q0 - 2.5f * a + 2.0f * b - 0.5f * q3 + 0.5f * f * (3.0f * a - 3.0f * b - q0 + q3)));
        }
        else
            out[i] = a + f * (b - a);
    }
    if (!linear)
        MArray_Exp_FloatPtr(out, out, dense);

    for (int i = dense; i < count; ++i)
    {
        const int low = static_cast<int>(positions[i - 1]);
        const int high = static_cast<int>(positions[i]);
        if (high <= low)
        {
            for (int k = i; k < count; ++k)
                out[k] = 0.0f;
            return;
        }
        if (maximum)
            out[i] = MArray_GetMax_FloatPtr(magnitudes + low, high - low);
        else
            out[i] = static_cast<float>(MArray_GetSumDouble_FloatPtr(magnitudes + low, high - low) / (high - low));
    }
}
