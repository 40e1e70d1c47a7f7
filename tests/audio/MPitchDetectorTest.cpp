#include "audio/MPitchDetector.h"

#include "SpectralTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using SpectralTest::Sine;

/** A detector for frames of 4096 samples at 48 kHz overlapping by half (a hop of 2048). */
struct Detector
{
    MPitchDetectorFFT Pitch;
    /** The sine's phase in cycles, carried from call to call so the stream stays continuous. */
    double Phase = 0.0;

    explicit Detector(double maxFrequency = 1000.0, double stabilityTime = 0.0, double glideSpeed = 1.0)
    {
        Pitch.FFTSize = 4096;
        Pitch.Overlap = 0.5;
        Pitch.SampleRate = 48000;
        Pitch.MaxFrequency = maxFrequency;
        Pitch.StabilityTime = stabilityTime;
        Pitch.GlideSpeed = glideSpeed;
        Pitch.Actualise();
    }

    /** Feeds one hop (the first call: one whole frame) of a sine; returns the pitch after it. */
    double Feed(double frequency, int count = 2048)
    {
        std::vector<float> samples(static_cast<std::size_t>(count));
        for (float& sample : samples)
        {
            sample = static_cast<float>(0.5 * std::sin(2 * M_PI * Phase));
            Phase += frequency / 48000;
            Phase -= std::floor(Phase);
        }
        Pitch.Process(samples.data(), count);
        return Pitch.MPitchFFTBase::Pitch;
    }
};

TEST(MPitchDetector, SetUpForFramesOf4096At48kHz)
{
    Detector detector;
    const MPitchFFTBase& base = detector.Pitch;
    EXPECT_EQ(base.FFTSize, 4096);
    EXPECT_EQ(base.KeepCount, 2048);
    EXPECT_EQ(base.BinWidth, 11.71875);
    EXPECT_DOUBLE_EQ(base.PhaseAdvance, M_PI);
    EXPECT_EQ(base.MinBin, 1);    // ⌊20 · 4096 / 48000⌋
    EXPECT_EQ(base.MaxBin, 86);   // ⌈4096 · 1000 / 48000⌉
    EXPECT_EQ(base.Pitch, -1.0);
    EXPECT_EQ(base.Magnitudes.Count, 2048);
    EXPECT_EQ(base.PreviousPhase.Count, 2048);
    EXPECT_FALSE(base.GlideLimited);
    EXPECT_EQ(base.HoldFrames, 0);
}

TEST(MPitchDetector, AutocorrelationOfA440HzFrame)
{
    const std::vector<float> frame = Sine(4096, 440, 48000);
    MFFT<float> fft;
    int bin = 0;
    EXPECT_EQ(MSpectralUtils::GetFundamentalUsingAutoCorrelation(4096, frame.data(), bin, fft), 109);
    EXPECT_EQ(bin, 37);
    EXPECT_EQ(fft.GetSize(), 8192);

    // Never negative within the frame: the lag is n − 1 and the bin 1.
    const std::vector<float> constant(64, 0.5f);
    EXPECT_EQ(MSpectralUtils::GetFundamentalUsingAutoCorrelation(64, constant.data(), bin, fft), 63);
    EXPECT_EQ(bin, 1);

    // No energy, and a single sample: no lag.
    const std::vector<float> silence(64, 0.0f);
    EXPECT_EQ(MSpectralUtils::GetFundamentalUsingAutoCorrelation(64, silence.data(), bin, fft), -1);
    EXPECT_EQ(bin, -1);
    const float one = 1.0f;
    EXPECT_EQ(MSpectralUtils::GetFundamentalUsingAutoCorrelation(1, &one, bin, fft), -1);
    EXPECT_EQ(bin, -1);
}

TEST(MPitchDetector, Sine440HzAt48kHz)
{
    Detector detector;
    const double first = detector.Feed(440, 4096);
    // The autocorrelation's bin 37 climbs to the stronger bin 38.
    EXPECT_EQ(detector.Pitch.FundamentalBin, 38);
    EXPECT_EQ(detector.Pitch.LastBin, 38);
    EXPECT_NEAR(first, 440.0, 11.71875) << "the first frame rests on zero previous phases";
    for (int hop = 0; hop < 3; ++hop)
        EXPECT_NEAR(detector.Feed(440), 440.0, 0.05) << "hop " << hop;
}

TEST(MPitchDetector, SilenceLeavesNoPitch)
{
    Detector detector;
    const std::vector<float> silence(4096 * 3, 0.0f);
    detector.Pitch.Process(silence.data(), static_cast<int>(silence.size()));
    EXPECT_EQ(detector.Pitch.MPitchFFTBase::Pitch, -1.0);
}

TEST(MPitchDetector, WithoutAutocorrelationTheHarmonicProductDecides)
{
    Detector detector(5001);
    detector.Feed(440, 4096);
    EXPECT_FALSE(detector.Pitch.UseAutocorrelation);
    EXPECT_NEAR(detector.Feed(440), 440.0, 0.05);
    // A frame half of each tone (440 and 660 Hz read as harmonics of a common 220 Hz), then one
    // whose previous phases still come from that mixture.
    detector.Feed(660);
    EXPECT_NEAR(detector.Feed(660), 660.0, 2.0);
    EXPECT_NEAR(detector.Feed(660), 660.0, 0.05);
}

TEST(MPitchDetector, StabilityHoldsThreeFrames)
{
    // 0.128 s at 48 kHz with a hop of 2048 is 3 frames.
    Detector detector(1000, 0.128);
    ASSERT_EQ(detector.Pitch.HoldFrames, 3);
    detector.Feed(440, 4096); // frame 1: a new candidate
    EXPECT_EQ(detector.Pitch.MPitchFFTBase::Pitch, -1.0);
    detector.Feed(440); // 2
    detector.Feed(440); // 3
    EXPECT_EQ(detector.Pitch.MPitchFFTBase::Pitch, -1.0);
    EXPECT_NEAR(detector.Feed(440), 440.0, 0.05) << "the fourth consistent frame";

    // A jump of more than 25 % restarts the count (the first frame after it holds both tones).
    detector.Feed(600);
    detector.Feed(600);
    EXPECT_NEAR(detector.Pitch.MPitchFFTBase::Pitch, 440.0, 0.05);
    EXPECT_EQ(detector.Pitch.HoldCounter, 3);
}

TEST(MPitchDetector, GlideLimitsEachUpdate)
{
    Detector detector(1000, 0.0, 0.0);
    ASSERT_TRUE(detector.Pitch.GlideLimited);
    EXPECT_NEAR(detector.Pitch.MaxLogStep, 2048 * 0.01 / 48000, 1e-15); // 0.000427
    detector.Feed(440, 4096);
    detector.Feed(440);
    const double before = detector.Feed(440);
    const double after = detector.Feed(660);
    EXPECT_GT(after, before);
    EXPECT_NEAR(after / before, std::pow(10.0, 2048 * 0.01 / 48000), 1e-12) << "about 0.098 %";
}

TEST(MPitchDetector, HarmonicConsensusTakesTheMedian)
{
    MPitchFFTBase base;
    base.HarmonicsToCheck = 3;
    base.InitializePitchDetector(0.5, 6400, 64); // 32 bins of 100 Hz
    for (int k = 0; k < 32; ++k)
        base.Magnitudes[k] = 10.0f;
    base.BinFrequency[3] = 300.0;
    base.BinFrequency[6] = 2 * 306.0;  // 1.02 f
    base.BinFrequency[9] = 3 * 291.0;  // 0.97 f
    base.BinFrequency[12] = 4 * 345.0; // 1.15 f: outside 10 %, left out
    base.UpdatePitch(3);
    // {291, 300, 306}: the median is the middle one.
    EXPECT_DOUBLE_EQ(base.Pitch, 300.0);
    EXPECT_EQ(base.LastBin, 3);

    base.BinFrequency[12] = 4 * 309.0;
    base.UpdatePitch(3);
    EXPECT_DOUBLE_EQ(base.Pitch, 306.0) << "{291, 300, 306, 309}: index 2";

    base.Magnitudes[9] = 0.5f; // below 10 % of the fundamental's magnitude
    base.UpdatePitch(3);
    EXPECT_DOUBLE_EQ(base.Pitch, 306.0) << "{300, 306, 309}";
}

TEST(MPitchDetector, HarmonicProductPicksTheFundamental)
{
    MPitchFFTBase base;
    base.InitializePitchDetector(0.5, 6400, 256); // 128 bins of 25 Hz
    base.MinBin = 1;
    base.MaxBin = 100;
    for (int k = 0; k < 128; ++k)
        base.Magnitudes[k] = 0.0f;
    EXPECT_EQ(base.GetFundamentalFromMagnitudes(), -1) << "everything below 1.0";

    // Harmonics 1 … 5 of bin 10, the second the strongest.
    const float levels[] = {5, 10, 8, 4, 2};
    for (int h = 0; h < 5; ++h)
        base.Magnitudes[10 * (h + 1)] = levels[h];
    EXPECT_EQ(base.GetFundamentalFromMagnitudes(), 10);
    EXPECT_EQ(base.FundamentalBin, 10);
}
} // namespace
