/*
 * Checks the harmonic mode of MOscillator from both sides: RenderHarmonics, which turns a set of
 * magnitudes and phases into one cycle, and HarmonicGenerator, which fills such a set from a seed
 * or an analysed sample. Each test takes its own oscillator from Make, changes settings before the
 * call, and compares the result with values worked out by hand or by formula. The last tests go
 * through the oscillator's own edited set, for randomizing, conversion from a shape and
 * regeneration. Where draws come from MRand::Global, its state is set first, since it is shared
 * beyond the single oscillator.
 */
#include "OscillatorTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

using namespace OscillatorTest;

namespace
{
// Hands the caller's own set to the renderer, not a copy, so a test can change one field and
// render the same set again.
std::vector<float> Render(MOscillator& oscillator, MOscillator::ParameterSetHarmonics& set)
{
    std::vector<float> out(N);
    oscillator.RenderHarmonics(out.data(), set, false);
    return out;
}
} // namespace

TEST(MOscillatorHarmonicsTest, DefaultSetIsASineOfPeakOne)
{
    // A lone harmonic of magnitude 1 already peaks at 1, so normalising has nothing to change and
    // both settings share one expected curve.
    for (bool normalize : {true, false})
    {
        SCOPED_TRACE(normalize);
        auto oscillator = Make();
        oscillator->Normalize = normalize;
        MOscillator::ParameterSetHarmonics set;
        const std::vector<float> out = Render(*oscillator, set);
        for (int k = 0; k < N; k += 3)
            ASSERT_NEAR(out[k], std::sin(2 * Pi * k / N), 1e-6) << k;
        // Phases count in cycles: 0.25 is a quarter turn, so sample 0 takes the sine's value at 90
        // degrees, which is 1.
        set.Phases[0] = 0.25f;
        const std::vector<float> shifted = Render(*oscillator, set);
        EXPECT_NEAR(shifted[0], 1.0f, 1e-6);
    }
    Drain();
}

TEST(MOscillatorHarmonicsTest, WithoutNormalizeMagnitudesAreSquaredAmplitudes)
{
    auto oscillator = Make();
    oscillator->Normalize = false;
    MOscillator::ParameterSetHarmonics set;
    set.Magnitudes[0] = 0.5f;
    set.Magnitudes[1] = 0.5f;
    const std::vector<float> out = Render(*oscillator, set);
    // Each magnitude of 0.5 becomes an amplitude of 0.5 * 0.5 = 0.25. The sum stays below 0.5, so
    // the limit on the peak does not come into play here.
    for (int k = 0; k < N; k += 5)
        ASSERT_NEAR(out[k], 0.25 * std::sin(2 * Pi * k / N) + 0.25 * std::sin(4 * Pi * k / N), 1e-6) << k;
    // A sum that would pass a peak of 1 is scaled to peak 1.
    set.Magnitudes[0] = 1.0f;
    // The amplitudes are now 1 and 0.25, whose sum would peak at about 1.10.
    const std::vector<float> loud = Render(*oscillator, set);
    float peak = 0.0f;
    for (float v : loud)
        peak = std::max(peak, std::fabs(v));
    EXPECT_NEAR(peak, 1.0f, 1e-6);
    Drain();
}

TEST(MOscillatorHarmonicsTest, NoHarmonicsIsSilence)
{
    auto oscillator = Make();
    // The set still holds its default first harmonic, so silence has to come from the count. The
    // exact comparison with 0 also fails on a NaN.
    oscillator->Harmonics.HarmonicsCount = 0;
    MOscillator::ParameterSetHarmonics set;
    for (float v : Render(*oscillator, set))
        ASSERT_EQ(v, 0.0f);
    Drain();
}

TEST(MOscillatorHarmonicsTest, FixedSeedGivesTheReviewedHarmonics)
{
    // Computed independently from the generator's definition (seed 12345, default settings).
    const float magnitudes[8] = {1.0f, 0.324705124f, 0.0f, 0.983380973f, 0.147213787f, 0.572213411f, 0.0f, 0.0f};
    const float phases[4] = {0.0f, 0.818738043f, 0.597959697f, 0.53598094f};
    auto oscillator = Make();
    oscillator->Harmonics.Seed = 12345;
    MOscillator::ParameterSetHarmonics set;
    oscillator->HarmonicGenerator(set);
    // Magnitudes may differ by a few units in the last place, while the phases below must match
    // exactly.
    for (int k = 0; k < 8; ++k)
        EXPECT_LE(UlpDistance(set.Magnitudes[k], magnitudes[k]), 4) << k << " " << set.Magnitudes[k];
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(set.Phases[k], phases[k]) << k;
    // A second run must restart from Harmonics.Seed instead of going on where the first one ended.
    // The comparison covers the whole object, beyond the few harmonics listed above.
    MOscillator::ParameterSetHarmonics again;
    oscillator->HarmonicGenerator(again);
    EXPECT_EQ(std::memcmp(&set, &again, sizeof set), 0);
    Drain();
}

TEST(MOscillatorHarmonicsTest, AnalysedSampleAtFullRatioIsTakenWithoutDraws)
{
    auto oscillator = Make();
    oscillator->Harmonics.SampleAvailable = true;
    for (int k = 0; k < 256; ++k)
    {
        oscillator->Harmonics.SampleMagnitudes[k] = k < 4 ? 0.5f / (k + 1) : 0.0f;
        oscillator->Harmonics.SamplePhases[k] = k / 512.0f;
    }
    MOscillator::ParameterSetHarmonics set;
    set.SampleRatio = 1.0;
    oscillator->HarmonicGenerator(set);
    // The largest sample magnitude, 0.5, is scaled to 1 and the others with it: 0.25 becomes 0.5
    // and 0.125 becomes 0.25.
    EXPECT_EQ(set.Magnitudes[0], 1.0f);
    EXPECT_EQ(set.Magnitudes[1], 0.5f);
    EXPECT_EQ(set.Magnitudes[3], 0.25f);
    for (int k = 0; k < 256; ++k)
        ASSERT_EQ(set.Phases[k], k / 512.0f);
    Drain();
}

TEST(MOscillatorHarmonicsTest, PostProcessing)
{
    struct Case
    {
        const char* Name;
        // A pointer to member lets each row name the one setting it changes; the others keep their
        // defaults.
        double MOscillator::ParameterSetHarmonics::*Setting;
        double Value;
        float In;
        float Out;
    } cases[] = {
        {"clean removes", &MOscillator::ParameterSetHarmonics::Clean, 0.5, 0.44f, 0.0f},
        {"clean lowers", &MOscillator::ParameterSetHarmonics::Clean, 0.5, 0.48f, (0.48f - 0.45f) * 9.999998f},
        {"clean keeps", &MOscillator::ParameterSetHarmonics::Clean, 0.5, 0.6f, 0.6f},
        {"compress raises", &MOscillator::ParameterSetHarmonics::Compress, 1.0, 0.0005f, 0.4995f},
        {"compress above the knee", &MOscillator::ParameterSetHarmonics::Compress, 1.0, 0.5f, 0.9995f},
        {"sharpen", &MOscillator::ParameterSetHarmonics::Sharpen, 0.5, 0.5f, 0.25f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        auto oscillator = Make();
        oscillator->Harmonics.SampleAvailable = true;
        // Harmonic 1 holds the maximum at 1, so scaling by the largest magnitude leaves c.In as
        // written and only the setting acts on it.
        oscillator->Harmonics.SampleMagnitudes[0] = 1.0f;
        oscillator->Harmonics.SampleMagnitudes[1] = c.In;
        MOscillator::ParameterSetHarmonics set;
        set.*c.Setting = c.Value;
        oscillator->HarmonicGenerator(set);
        // With Clean at 0.5, 0.44 drops to 0, 0.48 falls to about 0.3 and 0.6 passes unchanged.
        // Compress lifts quiet harmonics most: 0.0005 goes to 0.4995, but 0.5 only to 0.9995.
        EXPECT_NEAR(set.Magnitudes[1], c.Out, 2e-4);
    }
    Drain();
}

TEST(MOscillatorHarmonicsTest, HarmonizeFeedsTheOctaves)
{
    auto oscillator = Make();
    oscillator->Harmonics.SampleAvailable = true;
    oscillator->Harmonics.SampleMagnitudes[0] = 1.0f;
    MOscillator::ParameterSetHarmonics set;
    set.Harmonize = 0.5;
    oscillator->HarmonicGenerator(set);
    // Each octave gets half of the one below it: harmonic 2 has 0.5, harmonic 4 has 0.25, and
    // harmonic 256, eight octaves up, has 0.5 to the power of 8. Harmonic 3 is no octave of the
    // first and stays at 0.
    EXPECT_EQ(set.Magnitudes[1], 0.5f);
    EXPECT_EQ(set.Magnitudes[3], 0.25f);
    EXPECT_EQ(set.Magnitudes[255], 0.00390625f);
    EXPECT_EQ(set.Magnitudes[2], 0.0f);
    Drain();
}

TEST(MOscillatorHarmonicsTest, RandomizingByZeroAdvancesTheGeneratorTenDraws)
{
    auto oscillator = Make();
    const MOscillator::ParameterSetHarmonics before = oscillator->EditedHarmonics;
    const uint64_t seed = oscillator->Harmonics.Seed;
    const uint64_t state = 0x123456789ABCull;
    // Nothing else may draw between this line and GetState below, or the count of ten would be
    // off.
    MRand::Global.SetState(state);
    oscillator->RandomizeHarmonicGenerator(0.0);
    EXPECT_EQ(std::memcmp(&before, &oscillator->EditedHarmonics, sizeof before), 0);
    EXPECT_EQ(oscillator->Harmonics.Seed, seed);

    // glibc's jrand48 steps the same 48-bit generator.
    unsigned short reference[3] = {static_cast<unsigned short>(state), static_cast<unsigned short>(state >> 16),
                                   static_cast<unsigned short>(state >> 32)};
    for (int i = 0; i < 10; ++i)
        jrand48(reference);
    // jrand48 keeps its state in three 16-bit words, lowest first, so they are joined in the order
    // in which they were split.
    const uint64_t expected = reference[0] | (uint64_t(reference[1]) << 16) | (uint64_t(reference[2]) << 32);
    EXPECT_EQ(MRand::Global.GetState(), expected);
}

TEST(MOscillatorHarmonicsTest, FullRandomizationStaysInRange)
{
    auto oscillator = Make();
    MRand::Global.SetState(99);
    for (int i = 0; i < 50; ++i)
    {
        // Each round starts from the settings the previous one left, so the ranges must also hold
        // when changes build up.
        oscillator->RandomizeHarmonicGenerator(1.0);
        const MOscillator::ParameterSetHarmonics& set = oscillator->EditedHarmonics;
        ASSERT_GE(set.Harmonicity, -1.0);
        ASSERT_LE(set.Harmonicity, 1.0);
        ASSERT_GE(set.Slope, -1.0);
        ASSERT_LE(set.Fullness, 1.0);
        ASSERT_GE(set.FundamentalMinimum, 0.0);
        ASSERT_LE(set.SampleRatio, 1.0);
        ASSERT_GE(set.Sharpen, -1.0);
    }
    Drain();
}

TEST(MOscillatorHarmonicsTest, ConvertingTheSineGivesHarmonicOne)
{
    auto oscillator = Make();
    oscillator->Normalize = false;
    oscillator->InitializeByEdited();
    oscillator->Initialize();
    oscillator->ConvertShapeToHarmonics();
    EXPECT_EQ(oscillator->Mode, MOscillatorMode::Harmonics);
    EXPECT_EQ(oscillator->Harmonics.HarmonicsCount, 256);
    EXPECT_NEAR(oscillator->EditedHarmonics.Magnitudes[0], 1.0f, 1e-6);
    EXPECT_EQ(oscillator->EditedHarmonics.Phases[0], 0.0f);
    // Magnitudes are square roots of amplitudes here, so a bound of 2e-3 allows a stray amplitude
    // of only 4e-6.
    for (int k = 1; k < 256; ++k)
        ASSERT_LT(oscillator->EditedHarmonics.Magnitudes[k], 2e-3f) << k;
    for (int k = 0; k < N; k += 7)
        ASSERT_NEAR(oscillator->GetWavetable()[k], std::sin(2 * Pi * k / N), 1e-4) << k;
    Drain();
}

TEST(MOscillatorHarmonicsTest, RegenerationBeforeTheRender)
{
    auto oscillator = Make();
    oscillator->Mode = MOscillatorMode::Harmonics;
    oscillator->Harmonics.Seed = 12345;
    oscillator->RegenerateHarmonics = true;
    oscillator->Initialize();
    // The flag is cleared once used, and the rendered set holds the same fourth magnitude that
    // seed 12345 gives in the direct generator test.
    EXPECT_FALSE(oscillator->RegenerateHarmonics);
    EXPECT_LE(UlpDistance(oscillator->RenderedHarmonics.Magnitudes[3], 0.983380973f), 4);
    Drain();
}
