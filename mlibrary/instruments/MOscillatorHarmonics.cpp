// Harmonics mode: a cycle from up to 256 harmonic magnitudes and phases by one inverse FFT, the
// seeded harmonics generator with its post-processing, the conversion of a cycle into harmonics
// and the randomisation of the generator's settings.

#include "instruments/MOscillator.h"

#include "kernel/MRand.h"
#include "kernel/MTemp.h"
#include "vector/MArrayArithmetic.h"
#include "vector/MArrayComplex.h"
#include "vector/MArrayExp.h"
#include "vector/MArrayReduce.h"
#include "vector/MArraySinCos.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

namespace
{
constexpr int N = MOscillator::TableLength;
constexpr int H = MOscillator::HarmonicCount;
constexpr double Pi = 3.14159265358979323846;

/** Consonance of each pitch class above the fundamental, in semitones 0 to 11. */
constexpr double SemitoneHarmonicity[12] = {1.0, 0.1, 0.6, 0.3, 0.3, 0.5, 0.15, 0.8, 0.15, 0.4, 0.45, 0.2};

/** The generator's own random numbers: a 64-bit linear congruence, values in 0 … 1. */
class GeneratorRandom
{
public:
    // The arithmetic wraps modulo 2^64 on purpose. The same seed always gives the same sequence;
    // seed 0 gives state 0, so its first value is only about 1.4e-13.
    explicit GeneratorRandom(uint64_t seed) noexcept : State(seed * (seed * 0xABCDEF12ull + 0xABCDEF12ull)) {}

    double Next() noexcept
    {
        State = State * 214013ull + 2531011ull;
        // The all-ones state reads as 0. States just below it still round to 1.0 as a double, so
        // callers must accept both ends of the range.
        const uint64_t value = State == ~0ull ? 0 : State;
        return static_cast<double>(value) * 0x1p-64;
    }

private:
    uint64_t State;
};

/** A draw of the process-wide generator as U (0 … 1) and V (−1 … 1). */
struct GlobalDraw
{
    // Bits 0 gives U = 0 and V = −1; the largest Bits gives 1 for both. U and V of one draw are
    // tied together, so independent values need separate calls of Draw.
    uint32_t Bits;
    double U() const noexcept { return Bits * (0x1p-32 + 0x1p-64); }
    double V() const noexcept { return Bits * 2.0 / 4294967295.0 - 1.0; }
};

GlobalDraw Draw()
{
    return GlobalDraw{MRand::Global.Draw()};
}

/** The consonance weight of harmonic number `number` under `harmonicity`. */
double Consonance(int number, double harmonicity)
{
    // Turns the frequency ratio into semitones above the fundamental, as the factor is 12 / ln 2.
    // Number 3 gives about 19.02: nearest semitone 19, pitch class 7, table value 0.8.
    const double q = std::log(static_cast<double>(number)) * 17.31234049066756;
    const double nearest = std::nearbyint(q);
    const double d = q - nearest;
    const int pitchClass = static_cast<int>(nearest) % 12;
    // The further the harmonic lies from a tempered semitone, the more is taken off, up to 1
    // halfway between two. Number 3 keeps about 0.798, while number 11, 0.49 of a semitone off,
    // drops to 0.
    const double h = std::max(SemitoneHarmonicity[pitchClass] - (2.0 * d) * (2.0 * d), 0.0);
    const double x = harmonicity;
    // The four pieces meet without jumps: h at 0.5, 1 at 0 and 1 − h at −0.5. Positive values
    // favour consonant harmonics, negative ones dissonant harmonics, and 0 treats all alike. At
    // the ends the weights are h and 1 − h to the fifth power.
    if (x >= 0.5)
        return std::pow(h, 8.0 * x - 3.0);
    if (x >= 0.0)
        return h * 2.0 * x + (1.0 - 2.0 * x);
    if (x > -0.5)
        return h * 2.0 * x + 1.0;
    return std::pow(1.0 - h, -3.0 - 8.0 * x);
}
} // namespace

//==============================================================================
// Render

void MOscillator::RenderHarmonics(float* out, ParameterSetHarmonics& set, bool final)
{
    // Loaded counts are limited on the way in; the render keeps within the arrays too.
    assert(Harmonics.HarmonicsCount >= 0 && Harmonics.HarmonicsCount <= H);
    const int count = std::clamp(Harmonics.HarmonicsCount, 0, H);
    MTemp temp = MTemp::GetBuffer(2 * N * static_cast<int>(sizeof(float)));
    float* const sines = static_cast<float*>(temp.GetData());
    float* const cosines = sines + N;
    // The angles sit H floats into the cosines' half. This works because count never exceeds H, so
    // the two ranges cannot overlap.
    float* const angles = cosines + H;

    // Clears the constant term and all harmonics above count, which the loop below does not write.
    std::memset(out, 0, sizeof(float) * N);
    for (int k = 0; k < count; ++k)
        angles[k] = set.Phases[k] * 6.2831855f;
    MArray_SinCos_FloatPtr(sines, cosines, angles, count);
    for (int k = 0; k < count; ++k)
    {
        // Levels are squared here; ConvertBufferToHarmonics takes the square root to match.
        const float power = set.Magnitudes[k] * set.Magnitudes[k];
        // Harmonic k + 1 goes into pair k + 1, so the first one lands in out[2] and out[3]. The
        // pair's angle is the phase minus a quarter turn, which ConvertBufferToHarmonics adds
        // back.
        out[2 * k + 2] = power * sines[k];
        out[2 * k + 3] = -power * cosines[k];
    }

    if (final && BandLimitEnabled)
    {
        // Must happen before the inverse transform, which overwrites out with the cycle.
        std::memcpy(Spectrum, out, sizeof Spectrum);
        float largest = 0.0f;
        for (int k = 0; k < count; ++k)
            largest = std::max(largest, set.Magnitudes[k]);
        const float threshold = largest * 1e-6f;
        // Stays 0 without harmonics and 1 when nothing above the first passes the threshold. The
        // search runs downwards, so it stops at the highest harmonic louder than a millionth of
        // the loudest.
        HighestHarmonic = count <= 0 ? count : 1;
        for (int j = count; j >= 2; --j)
            if (set.Magnitudes[j - 1] > threshold)
            {
                HighestHarmonic = j;
                break;
            }
    }

    {
        MOscillatorFFTTemp scratch;
        FFT.InverseReal(out, scratch.Get());
    }

    const float peak = MArray_GetMaxAbs_FloatPtr(out, N);
    float gain = 1.0f;
    bool scale = true;
    // Normalising brings the peak to 1 and leaves a practically silent cycle unscaled, which
    // avoids a huge gain. Otherwise the gain is a fixed 4096 unless that would pass 1: a peak of
    // 0.0001 becomes 0.4096, but 0.001 is brought to exactly 1.
    if (Normalize)
    {
        if (peak > 1e-10f)
            gain = 1.0f / peak;
        else
            scale = false;
    }
    else
        gain = peak * 4096.0f <= 1.0f ? 4096.0f : 1.0f / peak;
    if (scale)
    {
        MArray_Multiply_FloatPtr(out, out, N, gain);
        if (HighFrequencyMode)
            MArray_Multiply_FloatPtr(Spectrum, Spectrum, N, gain);
    }
    if (Invert)
    {
        MArray_NegI_FloatPtr(out, N);
        if (HighFrequencyMode)
            MArray_NegI_FloatPtr(Spectrum, N);
    }
}

//==============================================================================
// Generator

void MOscillator::HarmonicGenerator(ParameterSetHarmonics& set)
{
    MLockerT<1> locker(Lock);
    float* const magnitudes = set.Magnitudes;
    double generated = 1.0;
    // With a sample loaded, the set starts from the sample's harmonics and only the rest is
    // generated: a SampleRatio of 0.25 leaves a generated share of 0.75. Without one the share is
    // 1.
    if (Harmonics.SampleAvailable)
    {
        std::memcpy(set.Magnitudes, Harmonics.SampleMagnitudes, sizeof set.Magnitudes);
        std::memcpy(set.Phases, Harmonics.SamplePhases, sizeof set.Phases);
        generated = 1.0 - set.SampleRatio;
    }

    // Restarted from the stored seed on each call, so equal settings give equal harmonics.
    GeneratorRandom random(Harmonics.Seed);
    if (!Harmonics.SampleAvailable || std::fabs(generated) >= 1e-10)
    {
        const double c = generated;
        // Fullness 1 gives 0, making presence a plain random value. Fullness 0 gives 1, so only
        // draws above about 0.83 leave a harmonic at all; at 0.5 the limit is near 0.45.
        const double rarity = std::pow(1.0 - set.Fullness, 10.0);
        float values[H];
        // The fundamental is drawn between its minimum and 1 and skips the slope, presence and
        // consonance weights.
        values[0] = static_cast<float>(set.FundamentalMinimum + (1.0 - set.FundamentalMinimum) * random.Next());
        set.Phases[0] = static_cast<float>(set.Phases[0] * (1.0 - c));
        for (int i = 1; i < H; ++i)
        {
            // The phase takes its random number before the presence does. Swapping these draws, or
            // adding one, would change the result of every seed.
            set.Phases[i] = static_cast<float>(set.Phases[i] * (1.0 - c) + random.Next() * c);
            const double consonance = Consonance(i + 1, set.Harmonicity);
            const double presence =
                std::clamp(random.Next() * (1.0 + 1200.0 * rarity) - 1000.0 * rarity, 0.0, 1.0);
            // Slope 0 gives the factor 1 everywhere. Negative values favour low harmonics,
            // positive ones high harmonics: Slope −0.5 at i = 128 gives 0.5^2.5, about 0.18.
            const double position = i / 256.0;
            const double slope =
                std::pow(set.Slope < 0.0 ? 1.0 - position : position, 10.0 * set.Slope * set.Slope);
            values[i] = static_cast<float>(slope * presence * consonance);
        }
        // A share below 1 blends the generated values with the sample's magnitudes; a full share
        // simply replaces whatever the set held.
        if (std::fabs(c - 1.0) >= 1e-10)
        {
            MArray_Multiply_FloatPtr(magnitudes, magnitudes, H, static_cast<float>(1.0 - c));
            MArray_MultiplyAdd_FloatPtr(magnitudes, values, H, static_cast<float>(c));
        }
        else
            std::memcpy(magnitudes, values, sizeof values);
    }

    // Brings the loudest harmonic to 1, so the thresholds below relate to it. An all-zero set is
    // left alone to avoid dividing by zero.
    const float largest = MArray_GetMax_FloatPtr(magnitudes, H);
    if (largest > 1e-10f)
        for (int i = 0; i < H; ++i)
            magnitudes[i] /= largest;

    bool processed = false;
    if (std::fabs(set.Sharpen) >= 1e-10)
    {
        // The exponent runs from 0.25 at Sharpen −1 to 4 at 1: a level of 0.5 becomes about 0.84
        // or 0.0625.
        MArray_Pow_FloatPtr(magnitudes, magnitudes, H, static_cast<float>(std::pow(2.0, 2.0 * set.Sharpen)));
        processed = true;
    }
    if (set.Noise > 1e-5)
    {
        // Starts at 1, so noise never alters the fundamental.
        for (int i = 1; i < H; ++i)
            magnitudes[i] = static_cast<float>(
                std::clamp(magnitudes[i] + (2.0 * random.Next() - 1.0) * set.Noise, 0.0, 1.0));
        processed = true;
    }
    if (set.Clean > 1e-5)
    {
        // Levels under 0.9 of Clean vanish, and the band up to Clean is stretched so there is no
        // jump at its top. With Clean 0.5, 0.44 becomes 0, 0.475 becomes about 0.25 and 0.5 stays.
        const float high = static_cast<float>(set.Clean);
        const float low = static_cast<float>(0.9 * set.Clean);
        for (float& m : set.Magnitudes)
            if (m < low)
                m = 0.0f;
            else if (m < high)
                m = (m - low) * 9.999998f;
        processed = true;
    }
    if (set.Compress > 1e-5)
    {
        // Two straight lines through (knee, 1 − knee) that keep 0 and 1 in place. With Compress 1
        // the knee is 0.001, so a level of 0.001 rises to 0.999; near Compress 0 the knee is 0.5
        // and nothing changes.
        const float knee = static_cast<float>(0.5 - 0.499 * set.Compress);
        for (float& m : set.Magnitudes)
            m = m < knee ? m * (1.0f - knee) / knee : (m - knee) * knee / (1.0f - knee) + (1.0f - knee);
        processed = true;
    }
    if (set.Harmonize > 1e-5)
    {
        // Adds fading copies at the octaves above each harmonic. Going downwards means a harmonic
        // is read before lower ones add to it, so copies are not copied again. With Harmonize 0.5,
        // harmonic 3 at 0.8 adds 0.4 to 6, 0.2 to 12 and so on.
        for (int i = 127; i >= 0; --i)
        {
            double level = magnitudes[i];
            if (!(level >= 1e-5))
                continue;
            int j = 2 * (i + 1);
            for (;;)
            {
                level *= set.Harmonize;
                magnitudes[j - 1] += static_cast<float>(level);
                // Doubling a number above 128 would pass harmonic 256, the last in the array.
                if (j > 128)
                    break;
                j *= 2;
                if (!(level >= 1e-5))
                    break;
            }
        }
        processed = true;
    }
    if (processed)
        MArray_Limit_FloatPtr(magnitudes, magnitudes, H, 0.0f, 1.0f);
}

//==============================================================================
// Conversion of a cycle

void MOscillator::ConvertBufferToHarmonics(const float* cycle, float* magnitudes, float* phases)
{
    MTemp temp = MTemp::GetBuffer((N + 2 * H) * static_cast<int>(sizeof(float)));
    float* const spectrum = static_cast<float*>(temp.GetData());
    float* const levels = spectrum + N;
    float* const angles = levels + H;
    {
        // The lock covers only the copy and the transform and is released before the cycle is
        // rendered again below.
        MLockerT<1> locker(Lock);
        std::memcpy(spectrum, cycle, sizeof(float) * N);
        MOscillatorFFTTemp scratch;
        FFT.ForwardReal(spectrum, scratch.Get());
    }
    // Skipping two floats leaves out the constant term, so levels[0] belongs to the fundamental.
    MArray_ComputeMagnitudes_FloatPtr(levels, spectrum + 2, H);
    MArray_ComputePhases_FloatPtr(angles, spectrum + 2, H);
    // Normalising stretches the levels over 0 to 1, unless they are practically equal, where the
    // division would blow up. Otherwise 1 / 4096 undoes the fixed gain of RenderHarmonics.
    if (Normalize)
    {
        float low = 0.0f;
        float high = 0.0f;
        MArray_GetRange_FloatPtr(levels, H, low, high);
        if (std::fabs(high - low) >= 1e-10f)
            MArray_AddThenMultiply_FloatPtr(levels, levels, H, -low, 1.0f / (high - low));
    }
    else
    {
        MArray_Multiply_FloatPtr(levels, levels, H, 1.0f / 4096.0f);
        MArray_Limit_FloatPtr(levels, levels, H, 0.0f, 1.0f);
    }
    MArray_Sqrt_FloatPtr(levels, levels, H);
    for (int k = 0; k < H; ++k)
    {
        magnitudes[k] = levels[k];
        phases[k] = 0.0f;
        // The angle of a nearly silent harmonic is mostly rounding noise, so its phase stays 0.
        if (levels[k] > 0.001f)
        {
            // Adds back the quarter turn of RenderHarmonics plus one whole turn, which keeps the
            // fmod argument positive. An angle of −Pi / 2 gives phase 0; a result just short of a
            // full turn is also set to 0.
            const double turn = std::fmod(angles[k] + 2.5 * Pi, 2.0 * Pi) / (2.0 * Pi);
            phases[k] = turn < 0.99999 ? static_cast<float>(turn) : 0.0f;
        }
    }
    Mode = MOscillatorMode::Harmonics;
    Harmonics.HarmonicsCount = H;
    InitializeByEdited();
    Initialize();
}

void MOscillator::ConvertShapeToHarmonics()
{
    // ConvertBufferToHarmonics leaves the mode at Harmonics, so calling this a second time changes
    // nothing.
    if (Mode != MOscillatorMode::Normal)
        return;
    ConvertBufferToHarmonics(GetWavetable(), EditedHarmonics.Magnitudes, EditedHarmonics.Phases);
    InitializeByEdited();
    Mode = MOscillatorMode::Harmonics;
    InitializeByEdited();
    Initialize();
}

//==============================================================================
// Randomisation

void MOscillator::RandomizeHarmonicGenerator(double amount)
{
    // An amount of practically 1 draws everything anew, including the seed. Smaller amounts shift
    // the present settings and keep the seed, so the result stays related to the old one.
    ParameterSetHarmonics& set = EditedHarmonics;
    if (amount >= 0.9999999999)
    {
        // The square root favours high values: three quarters of the draws end up above 0. Slope
        // does the opposite with a square, so about 71 % of its draws are negative and favour low
        // harmonics.
        set.Harmonicity = 2.0 * std::sqrt(Draw().U()) - 1.0;
        const double slope = Draw().U();
        set.Slope = 2.0 * slope * slope - 1.0;
        set.Fullness = Draw().U();
        set.FundamentalMinimum = std::sqrt(Draw().U());
        Harmonics.Seed = Draw().Bits;
        set.Sharpen = Draw().U() > 0.5 ? -1.0 : 2.0 * Draw().U() - 1.0;
        // Each of these is switched off in half of the cases, so a random result seldom uses all
        // the effects together.
        for (double* setting : {&set.Noise, &set.Clean, &set.Compress, &set.Harmonize, &set.SampleRatio})
            *setting = Draw().U() > 0.5 ? 0.0 : Draw().U();
        return;
    }
    // Moves a setting by at most amount in either direction and stops at its limits: 0.95 moved by
    // 0.1 ends at 1.
    auto move = [amount](double& setting, double low, double high) {
        setting = std::clamp(setting + amount * Draw().V(), low, high);
    };
    move(set.Harmonicity, -1.0, 1.0);
    move(set.Slope, -1.0, 1.0);
    move(set.Fullness, 0.0, 1.0);
    move(set.FundamentalMinimum, 0.0, 1.0);
    move(set.Sharpen, -1.0, 1.0);
    move(set.Noise, 0.0, 1.0);
    move(set.Clean, 0.0, 1.0);
    move(set.Compress, 0.0, 1.0);
    move(set.Harmonize, 0.0, 1.0);
    move(set.SampleRatio, 0.0, 1.0);
}
