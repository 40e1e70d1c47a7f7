// Normal mode: a position among the basic shapes cross-faded with the drawn shape, the step
// sequence and the custom sample, then a fixed chain of operations.

#include "instruments/MOscillator.h"

#include "audio/MEnvelopeComputer.h"
#include "kernel/MTemp.h"
#include "vector/MArrayArithmetic.h"
#include "vector/MArrayComplex.h"
#include "vector/MArrayReduce.h"
#include "vector/MInterpolation.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>
#include <cstring>

namespace
{
constexpr int N = MOscillator::TableLength;
// Wraps an index into the cycle with a bitwise and, which works only because the table length is a
// power of two.
constexpr int Mask = N - 1;
// Depths below Off count as absent and those from Full on as complete, which saves the blend. Zero
// is the limit below which the other settings count as 0.
constexpr double Off = 1e-5;
constexpr double Full = 0.99999;
constexpr double Zero = 1e-10;

/** dst[k] = src read linearly at p, where p is in 0 … 8191 (the next sample wraps). */
inline float ReadAt(const float* src, double p)
{
    // The clamp keeps the index in the table when rounding pushes p slightly past an end. At p =
    // 8191 the second sample is src[0] with weight 0.
    int i = static_cast<int>(p);
    i = std::clamp(i, 0, Mask);
    const float a = src[i];
    const float b = src[(i + 1) & Mask];
    return static_cast<float>(a + (b - a) * (p - i));
}

void Copy(float* dst, const float* src)
{
    std::memcpy(dst, src, sizeof(float) * N);
}
} // namespace

void MOscillator::RenderStepSequencer(const ParameterSetNormal& set, float* out, double amount)
{
    // Loaded values are limited on the way in; a count set directly stays within the tables too.
    assert(Normal.StepItemCount >= 1 && Normal.StepItemCount <= StepCount);
    const int count = std::clamp(Normal.StepItemCount, 1, static_cast<int>(StepCount));
    const double inverse = 1.0 / count;
    int start = 0;
    for (int i = 0; i < count; ++i)
    {
        // Each end is worked out from the start of the cycle, so rounding does not add up over the
        // steps. Three steps end at 2730, 5461 and 8192.
        const int end = static_cast<int>((i + 1) * static_cast<double>(N) * inverse);
        const int length = end - start;
        const double level = set.StepValues[i] * amount;
        const int type = std::clamp(Normal.StepTypes[i], 0, StepCurveCount - 1);
        float* step = out + start;
        if (type == 0)
            std::fill(step, step + length, static_cast<float>(level));
        else
        {
            const float* curve = StepSequencerShapes + type * StepCurveLength;
            for (int j = 0; j < length; ++j)
            {
                // Stretches or shrinks the curve to the step's length by picking entries without
                // interpolation; as j stays below length, the index stays inside this curve's row.
                const double c = curve[(StepCurveLength * j) / length];
                // With StepBaseLowest the curve climbs from −1 to the level, otherwise from 0 to
                // the level. At level 0.5, a curve value of 0 gives −1 or 0, and 1 gives 0.5
                // either way.
                step[j] = static_cast<float>(Normal.StepBaseLowest ? c * (level + 1.0) - 1.0 : c * level);
            }
        }
        start = end;
    }
}

void MOscillator::RenderNormal(float* out, ParameterSetNormal& set, bool final)
{
    // One buffer holds three cycles: a is the cycle being worked on, b mostly the unchanged copy
    // an operation reads from, and c the step sequence and later the phase curve. The set is not
    // read-only either: Shape and CustomSampleDepth are corrected in place.
    MTemp temp = MTemp::GetBuffer(3 * N * static_cast<int>(sizeof(float)));
    float* const a = static_cast<float*>(temp.GetData());
    float* const b = a + N;
    float* const c = b + N;

    // 1. Shape position and the two neighbouring basic shapes.
    double x = std::min(set.Shape, 15.0);
    // Written as a negated comparison so that a NaN also becomes 0.
    if (!(x >= 0.0))
        x = 0.0;
    set.Shape = x;
    // Position 15 is expressed as shapes 14 and 15 with a blend of 1, so lowerIndex + 1 never
    // passes the last shape. Position 2.25 gives shape 2 with a blend of 0.25.
    int lowerIndex = 14;
    double f = 1.0;
    if (x < 15.0)
    {
        lowerIndex = static_cast<int>(std::floor(x));
        f = x - lowerIndex;
    }
    ShapeBlend = f;
    // In high-frequency mode the rectangle comes from its own table; the other shapes use the
    // common ones.
    auto shapeTable = [this](int index) -> const float* {
        if (HighFrequencyMode && index == static_cast<int>(Rectangle))
            return EssentialsRectangleHFO;
        return Essentials + index * N;
    };

    // 2. Custom sample.
    const bool sampleLoaded = Normal.CustomSampleLoaded;
    if (!sampleLoaded)
        set.CustomSampleDepth = 0.0;
    const double sampleDepth = set.CustomSampleDepth;
    const bool fullSample = sampleLoaded && sampleDepth >= Full;
    const bool partialSample = sampleLoaded && !fullSample && sampleDepth >= Off;

    // At full depth the sample would cover everything beneath it, so shapes, drawn shape and steps
    // are not computed.
    if (fullSample)
        Copy(a, Normal.CustomSample);
    else
    {
        // 3. Step sequence.
        const double stepDepth = set.StepDepth;
        const bool steps = stepDepth >= Off;
        // Steps at full depth hide the shapes, so they are rendered straight into a. A partial
        // sample rules this shortcut out, because it is mixed in at the end of the branch it would
        // skip.
        const bool stepsReplace = stepDepth >= Full && !partialSample;
        if (steps)
            RenderStepSequencer(set, stepsReplace ? a : c, stepDepth);

        // 4. Cross-fades.
        if (!stepsReplace)
        {
            // Each later layer is faded over the result of the earlier ones, so the order matters:
            // with the drawn shape and the steps both at depth 0.5, the weights are a quarter
            // shape, a quarter drawn shape and half steps.
            MArray_Combine_FloatPtr(a, shapeTable(lowerIndex), shapeTable(lowerIndex + 1), N, static_cast<float>(1.0 - f),
                                    static_cast<float>(f));
            const double envelopeDepth = set.EnvelopeDepth;
            if (envelopeDepth >= Off)
            {
                MEnvelopeComputer computer(Normal.CustomShape);
                computer.Initialize(Normal.CustomShape, false, false);
                // Steps of 1 / N stop one step short of 1, since that point is the start of the
                // next cycle.
                computer.GetIncreasing(b, 0.0, 1.0 / N, N);
                if (envelopeDepth >= Full)
                    Copy(a, b);
                else
                    MArray_Combine_FloatPtr(a, b, a, N, static_cast<float>(envelopeDepth),
                                            static_cast<float>(1.0 - envelopeDepth));
            }
            // Full depth gets here only when a partial sample still has to be mixed in; otherwise
            // the steps are already in a.
            if (stepDepth >= Full)
                Copy(a, c);
            else if (steps)
                MArray_Combine_FloatPtr(a, c, a, N, static_cast<float>(stepDepth), static_cast<float>(1.0 - stepDepth));
            if (partialSample)
                MArray_Combine_FloatPtr(a, Normal.CustomSample, a, N, static_cast<float>(sampleDepth),
                                        static_cast<float>(1.0 - sampleDepth));
        }
    }

    // 5. Phase: only shifts of less than a whole cycle rotate the cycle (|Phase| >= 1 does nothing).
    if (std::fabs(set.Phase) >= Zero && std::fabs(set.Phase) < 1.0)
    {
        // A positive phase moves the cycle to later samples: 0.25 is a shift of 2048, so the old
        // first sample lands there. −0.25 becomes 6144. A shift that rounds to 0 or to the whole
        // length leaves the cycle alone.
        long shift = std::lround(set.Phase * N);
        if (shift < 0)
            shift += N;
        if (shift >= 1 && shift <= N - 1)
        {
            Copy(b, a);
            std::memcpy(a + shift, b, sizeof(float) * (N - shift));
            std::memcpy(a, b + N - shift, sizeof(float) * shift);
        }
    }

    // 6. Skew: the cubic through (0, 0) and (1, 1) with slope 3^Skew at both ends. Outside −1 … 1
    // the cubic would leave the cycle; loading limits the value and the render does too.
    assert(!(std::fabs(set.Skew) > 1.0));
    const double skew = std::clamp(set.Skew, -1.0, 1.0);
    if (std::fabs(skew) >= Zero)
    {
        // 2^(Skew · log2 3) is 3^Skew. At Skew 1 the curve is 3t − 6t² + 4t³, just flat in the
        // middle, so the reading position never runs backwards within the allowed range.
        const double slope = std::pow(2.0, skew * 1.584962500721156);
        struct Point
        {
            double x, y;
        };
        MInterpolation::Cubic cubic;
        cubic.InitializeByDerivatives(Point{0.0, 0.0}, slope, Point{1.0, 1.0}, slope);
        Copy(b, a);
        for (int k = 0; k < N; ++k)
        {
            const double t = k / 8191.0;
            const double y = ((cubic.a3 * t + cubic.a2) * t + cubic.a1) * t + cubic.a0;
            a[k] = ReadAt(b, static_cast<double>(static_cast<float>(y)) * 8191.0);
        }
    }

    // 7. FullSkew: a power warp towards either end.
    if (std::fabs(set.FullSkew) >= Zero)
    {
        Copy(b, a);
        if (set.FullSkew > 0.0)
        {
            // At FullSkew 1 the exponent is 10, so the middle of the output reads near sample 8:
            // the start of the cycle is stretched over most of it.
            const double g = std::pow(10.0, set.FullSkew);
            for (int k = 0; k < N; ++k)
                a[k] = ReadAt(b, std::pow(k / 8191.0, g) * 8191.0);
        }
        else
        {
            // The mirror image of the case above, stretching the end of the cycle instead.
            const double g = std::pow(10.0, -set.FullSkew);
            for (int k = 0; k < N; ++k)
                a[k] = ReadAt(b, 8191.0 - std::pow(1.0 - k / 8191.0, g) * 8191.0);
        }
    }

    // 8. Halve: the middle of the cycle moves from 4096 to 4096 + o. With |Halve| <= 1,
    // |o| <= 4094, so both halves keep at least one sample and every index stays in the cycle.
    assert(!(std::fabs(set.Halve) > 1.0));
    const double halve = std::clamp(set.Halve, -1.0, 1.0);
    if (std::fabs(halve) >= Zero)
    {
        // Halve 0.5 gives o = 2047: the first half is stretched to 6143 samples and the second
        // squeezed into 2049. A tiny Halve that truncates to 0 changes nothing.
        const int o = static_cast<int>(halve * 4094.0);
        if (o != 0)
        {
            Copy(b, a);
            a[0] = b[0];
            // Scales positions so that the last p stays below 4095, and b[i + 1] therefore never
            // reads from the other half.
            const double left = 4095.0 / (4095 + o);
            for (int k = 1; k <= 4094 + o; ++k)
            {
                const double p = k * left;
                const int i = static_cast<int>(p);
                a[k] = static_cast<float>(b[i] + (b[i + 1] - b[i]) * (p - i));
            }
            // Both samples at the middle are copied exactly, as are the first and last of the
            // cycle. No value is interpolated across the middle, so a jump there stays sharp.
            a[4095 + o] = b[4095];
            a[4096 + o] = b[4096];
            const double right = 4095.0 / (4095 - o);
            for (int k = 1; k <= 4094 - o; ++k)
            {
                const double p = k * right;
                const int i = static_cast<int>(p);
                a[4096 + o + k] = static_cast<float>(b[4096 + i] + (b[4097 + i] - b[4096 + i]) * (p - i));
            }
            a[N - 1] = b[N - 1];
        }
    }

    // 9. Harmonics 2 to 8: the cycle played h times faster, shifted by its phase.
    bool anyHarmonic = false;
    for (double amplitude : set.HarmonicAmplitude)
        anyHarmonic = anyHarmonic || std::fabs(amplitude) >= Zero;
    if (anyHarmonic)
    {
        Copy(b, a);
        // Reached only when at least one added harmonic is active; without any, Fundamental has no
        // effect. b keeps the unscaled cycle, so the harmonics do not depend on it.
        if (std::fabs(Normal.Fundamental - 1.0) >= Zero)
            MArray_Multiply_FloatPtr(a, a, N, static_cast<float>(Normal.Fundamental));
        for (int j = 0; j < 7; ++j)
        {
            const double amplitude = set.HarmonicAmplitude[j];
            if (!(std::fabs(amplitude) >= Zero))
                continue;
            const int h = j + 2;
            // Whole turns are dropped, since they make no difference to a repeating cycle.
            const double phase = set.HarmonicPhase[j] - std::trunc(set.HarmonicPhase[j]);
            if (std::fabs(phase) >= Zero)
            {
                const double q = phase * N;
                const int i0 = static_cast<int>(q);
                const double r = q - i0;
                for (int k = 0; k < N; ++k)
                {
                    // The mask starts the cycle again each time it runs out: for h = 2, k = 4096
                    // reads index 8192, which wraps to 0.
                    const int i = (i0 + h * k) & Mask;
                    a[k] += static_cast<float>((b[i] + (b[(i + 1) & Mask] - b[i]) * r) * amplitude);
                }
            }
            else
            {
                const float gain = static_cast<float>(amplitude);
                for (int k = 0; k < N; ++k)
                    a[k] += gain * b[(h * k) & Mask];
            }
        }
    }

    // 10. Phase transfer curve.
    if (Normal.TransformEnable)
    {
        Copy(b, a);
        MEnvelopeComputer computer(Normal.Transform);
        computer.Initialize(Normal.Transform, false, false);
        // The curve gives, for each output sample, the position to read from. Steps of 1 / 8191
        // make the last sample fall exactly on the curve's end, unlike the drawn shape above.
        computer.GetIncreasing(c, 0.0, 1.0 / 8191.0, N);
        MArray_Limit_FloatPtr(c, c, N, 0.0f, 1.0f);
        for (int k = 0; k < N; ++k)
        {
            const float p = c[k] * static_cast<float>(N);
            const int i = static_cast<int>(p);
            // A curve value of 1 gives index 8192, which the mask turns into the first sample.
            const float first = b[i & Mask];
            a[k] = static_cast<float>(first + (b[(i + 1) & Mask] - first) * (p - i));
        }
    }

    // 11. Smoothness.
    if (set.Smoothness > Zero)
    {
        // The smoother is a member that is set up anew for each cycle, so the lock must span both
        // calls.
        MLockerT<1> locker(SmootherLock);
        // Smoothness 0.25 gives 64; anything under 1 / 256 is raised to 1.
        Smoother.Initialize(std::clamp(set.Smoothness * 256.0, 1.0, 256.0), 0.0);
        Smoother.ProcessWrapped(a, a, N, true);
    }

    // 12. Normalisation: never amplified by more than 10.
    if (Normalize)
    {
        // The floor of 0.1 sets that limit: a cycle with a peak of 0.05 only reaches 0.5.
        const float peak = std::max(MArray_GetMaxAbs_FloatPtr(a, N), 0.1f);
        MArray_Multiply_FloatPtr(out, a, N, static_cast<float>(1.0 / peak));
    }
    else
        Copy(out, a);

    // 13. Amplitude transfer curve.
    if (Normal.AmplitudeTransformEnable)
    {
        MEnvelopeComputer computer(Normal.AmplitudeTransform);
        computer.Initialize(Normal.AmplitudeTransform, false, false);
        computer.GetByIndices(out, out, N);
    }

    // 14. Post scaling, then folding or clipping into −1 … 1.
    if (set.PostEnable)
    {
        // The offset grows with the scale, so PostAdd 1 lifts even a sample of −1 to 1. With
        // PostScale 2 and PostAdd 0.5, a sample of 1 becomes 3.5.
        MArray_MultiplyThenAdd_FloatPtr(out, out, N, static_cast<float>(set.PostScale),
                                        static_cast<float>((set.PostScale + 1.0) * set.PostAdd));
        if (set.PostWrap)
        {
            // Subtracts the nearest multiple of 2, so 3.5 comes back as −0.5, where clipping would
            // give 1.
            for (int k = 0; k < N; ++k)
                out[k] = out[k] - 2.0f * std::nearbyint(out[k] / 2.0f);
        }
        else
            MArray_Limit_FloatPtr(out, out, N, -1.0f, 1.0f);
    }

    // 15. Band-limit analysis of the wavetable's cycle.
    if (final)
    {
        // Without band limiting, the highest harmonic is set so large that no harmonic lies above
        // it.
        if (BandLimitEnabled)
            AnalyseBandLimit(out);
        else
            HighestHarmonic = INT_MAX;
    }

    // 16. Inversion.
    if (Invert)
        MArray_NegI_FloatPtr(out, N);
}

void MOscillator::AnalyseBandLimit(const float* cycle)
{
    // The transform works in place, so it runs on the Spectrum member; the cycle stays as it is
    // and its spectrum remains there afterwards.
    Copy(Spectrum, cycle);
    {
        MOscillatorFFTTemp scratch;
        FFT.ForwardReal(Spectrum, scratch.Get());
    }
    MTemp temp = MTemp::GetBuffer(N / 2 * static_cast<int>(sizeof(float)));
    float* magnitudes = static_cast<float*>(temp.GetData());
    MArray_ComputeMagnitudes_FloatPtr(magnitudes, Spectrum, N / 2);
    // The threshold is relative, so the loudness of the cycle does not matter. In a silent cycle
    // no magnitude is above 0, and the result stays 1.
    const float threshold = MArray_GetMax_FloatPtr(magnitudes, N / 2) * 1e-6f;
    HighestHarmonic = 1;
    for (int k = N / 2 - 1; k >= 1; --k)
        if (magnitudes[k] > threshold)
        {
            HighestHarmonic = k + 1;
            break;
        }
}
