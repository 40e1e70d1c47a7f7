/*
 * Feeds synthetic signals to the oscillator's sample analysis and checks the harmonics, status
 * text and mode it leaves behind, then does the same for custom samples and the buffer resizing
 * beneath them. An analysis test takes a new oscillator from Make, fills its sample, sets
 * position, averaging or detection mode, and only then runs HarmonicGeneratorAnalyzeSample. The
 * averaged period comes back stretched to N samples, so Harmonic can measure its partials
 * directly. Tests that build an oscillator end with Drain, and the listener count is read only
 * after it.
 */
#include "OscillatorTestSupport.h"

#include "../audio/AudioTestSupport.h"
#include "vector/MInterpolation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

using namespace OscillatorTest;
using AudioTest::RunTool;
using AudioTest::Thrown;

namespace
{
/** The analysis sample: `length` samples at `rate` Hz of f(n). */
void SetSample(MOscillator& oscillator, int length, double rate, const std::function<double(int)>& f)
{
    // Written in place through the reference, so the other analysis settings of the oscillator
    // stay as they were.
    MAudioBuffer& sample = oscillator.Harmonics.Sample;
    sample.Create(1, rate, length, true);
    for (int n = 0; n < length; ++n)
        sample.Samples[0][n] = static_cast<float>(f(n));
}

// The analysis reports success and failure through this text, so the tests compare it instead of a
// return value.
std::string Status(const MOscillator& oscillator)
{
    return oscillator.Harmonics.Status.GetSTDString();
}

/** The sine and cosine coefficients of harmonic h of a cycle. */
double Harmonic(const float* cycle, int h)
{
    // Correlates the cycle with both a sine and a cosine, so the result does not depend on phase.
    // Over N samples a unit sine sums to N / 2, which the factor 2 / N turns back into 1.0. The
    // scale holds for h from 1 to below N / 2.
    double s = 0.0, c = 0.0;
    for (int k = 0; k < N; ++k)
    {
        s += cycle[k] * std::sin(2 * Pi * h * k / N);
        c += cycle[k] * std::cos(2 * Pi * h * k / N);
    }
    return std::hypot(s, c) * 2.0 / N;
}
} // namespace

TEST(MOscillatorSampleTest, SineFromSoxIsAnalysed)
{
    const char* folder = std::getenv("TMPDIR");
    const std::string path = std::string(folder ? folder : "/tmp") + "/sine.wav";
    // Starts as a failure, so the assertion below passes only once RunTool has stored a zero
    // status.
    int status = -1;
    RunTool("sox -n -r 44100 -c 1 -b 16 " + path + " synth 2 sine 440 2>&1", &status);
    ASSERT_EQ(status, 0);
    auto oscillator = Make();
    oscillator->Harmonics.Sample.Load(MStringT<60>(path.c_str()));
    // Two seconds at 44100 Hz give 88200 samples.
    ASSERT_EQ(oscillator->Harmonics.Sample.Length, 88200);
    oscillator->Harmonics.SamplePosition = 0.2;
    oscillator->Harmonics.SampleAveraging = 1.0;
    oscillator->HarmonicGeneratorAnalyzeSample();
    const std::string text = Status(*oscillator);
    // 44100 / 440 is about 100.2 samples per period. Matching only the beginnings "44" and "10"
    // leaves room for a small detection error.
    EXPECT_EQ(text.rfind("Sample was analyzed successfully.\nDetected pitch 44", 0), 0u) << text;
    EXPECT_NE(text.find("length of a period 10"), std::string::npos) << text;
    EXPECT_TRUE(oscillator->Harmonics.SampleAvailable);
    EXPECT_EQ(oscillator->Mode, MOscillatorMode::Harmonics);
    EXPECT_EQ(oscillator->Harmonics.HarmonicsCount, 256);
    EXPECT_EQ(oscillator->Harmonics.SamplePeriod.Length, N);
    // Entry 0 is the fundamental, not a constant offset, so a pure sine has 1 here and little in
    // the entries above it.
    EXPECT_NEAR(oscillator->Harmonics.SampleMagnitudes[0], 1.0f, 1e-6);
    for (int k = 1; k < 256; ++k)
        ASSERT_LT(oscillator->Harmonics.SampleMagnitudes[k], 0.1f) << k;
    EXPECT_NEAR(Harmonic(oscillator->Harmonics.SamplePeriod.Samples[0], 1), 1.0, 0.01);
    Drain();
}

TEST(MOscillatorSampleTest, Failures)
{
    // The signal repeats every 100 samples whatever the rate, so the rate alone decides the last
    // two cases. The length 8191 is one below N, and length 0 leaves the sample untouched.
    struct Case
    {
        const char* Name;
        int Length;
        double Rate;
        const char* Status;
    } cases[] = {
        {"one sample short", 8191, 44100, "Sample was not loaded or is too short."},
        {"no sample", 0, 44100, "Sample was not loaded or is too short."},
        {"rate below 1", 20000, 0.5, "Unable to detect the sample pitch."},
        {"frames shorter than two samples", 20000, 10.0, "Unable to detect the sample pitch."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        auto oscillator = Make();
        // Both values are planted before the run: a failed analysis must withdraw the flag but
        // leave the old magnitudes alone.
        oscillator->Harmonics.SampleAvailable = true;
        oscillator->Harmonics.SampleMagnitudes[5] = 0.5f;
        if (c.Length > 0)
            SetSample(*oscillator, c.Length, c.Rate, [](int n) { return std::sin(2 * Pi * n / 100.0); });
        oscillator->HarmonicGeneratorAnalyzeSample();
        EXPECT_EQ(Status(*oscillator), c.Status);
        EXPECT_FALSE(oscillator->Harmonics.SampleAvailable);
        EXPECT_EQ(oscillator->Harmonics.SampleMagnitudes[5], 0.5f);
        // Success switches the mode to Harmonics, so Normal shows that the failure returned before
        // that.
        EXPECT_EQ(oscillator->Mode, MOscillatorMode::Normal);
    }
    Drain();
}

TEST(MOscillatorSampleTest, AveragingWeighsWholePeriodsAndTheRest)
{
    // Periods of exactly 100 samples; only the third one holds a second harmonic of level h, so
    // its share of the average tells the weights apart.
    const double h = 0.5;
    // The half sample offset keeps every sample off zero, so the first upward crossing lies
    // between 99 and 100. Counted from there the periods are 100 to 199, 200 to 299 and 300 to
    // 399, which makes 300 the start of the third.
    auto signal = [h](int n) {
        const double base = std::sin(2 * Pi * (n + 0.5) / 100.0);
        return n >= 300 && n < 400 ? base + h * std::sin(4 * Pi * (n + 0.5) / 100.0) : base;
    };
    struct Case
    {
        double Averaging;
        // The weight of the third period times h, divided by the sum of weights. An averaging of
        // 2.5 weighs the periods 1, 1 and 0.5, giving 0.5 * 0.5 / 2.5 = 0.1; with 3.0 it is 0.5 /
        // 3, about 0.167.
        double Share;
        // One period is 100 / 44100 s, about 2.27 ms. A partly weighted period counts in full, so
        // 2.5 reports the same 6.8 ms as 3.0.
        const char* Analysed;
    } cases[] = {
        {1.0, 0.0, "analyzed 2.3 ms"},
        {2.0, 0.0, "analyzed 4.5 ms"},
        {2.5, 0.5 * h / 2.5, "analyzed 6.8 ms"},
        {3.0, h / 3.0, "analyzed 6.8 ms"},
    };
    // The linear stretch of 100 samples leaves a small second harmonic of its own.
    double leak = -1.0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Averaging);
        auto oscillator = Make();
        SetSample(*oscillator, 44100, 44100, signal);
        oscillator->Harmonics.SamplePosition = 0.0;
        oscillator->Harmonics.SampleAveraging = c.Averaging;
        oscillator->Harmonics.DetectionMode = MOscillator::MHarmonicDetectionMode::Quick;
        oscillator->HarmonicGeneratorAnalyzeSample();
        const std::string text = Status(*oscillator);
        EXPECT_NE(text.find("length of a period 100 samples"), std::string::npos) << text;
        EXPECT_NE(text.find(c.Analysed), std::string::npos) << text;
        const float* period = oscillator->Harmonics.SamplePeriod.Samples[0];
        // The ratio to the fundamental cancels any common scaling of the averaged period.
        const double share = Harmonic(period, 2) / Harmonic(period, 1);
        if (leak < 0.0)
            leak = share;
        // The first case sets the leak and so compares zero with zero. It has to stay a case
        // without any of the third period, or the later differences would be wrong.
        EXPECT_NEAR(share - leak, c.Share, 0.003);
    }
    Drain();
}

// With no period added the total weight is zero. The analysis must still give magnitudes of
// exactly 0, which a division by that weight would turn into NaN.
TEST(MOscillatorSampleTest, AveragingOfAtMostOneTenthAddsNothing)
{
    auto oscillator = Make();
    SetSample(*oscillator, 44100, 44100, [](int n) { return std::sin(2 * Pi * (n + 0.5) / 100.0); });
    oscillator->Harmonics.SampleAveraging = 0.1;
    oscillator->HarmonicGeneratorAnalyzeSample();
    EXPECT_NE(Status(*oscillator).find("length of a period 0 samples"), std::string::npos) << Status(*oscillator);
    for (float m : oscillator->Harmonics.SampleMagnitudes)
        ASSERT_EQ(m, 0.0f);
    Drain();
}

TEST(MOscillatorSampleTest, LongPeriodsStayWithinTheBuffers)
{
    // A clear 100 Hz pitch at 48 kHz, but the first upward zero crossing jumps to 5, and the next
    // crossing of that level comes 20000 samples later: longer than one stretched period holds.
    for (int mode : {0, 1, 2})
    {
        SCOPED_TRACE(mode);
        auto oscillator = Make();
        // The sine peaks at 0.5 and cannot reach the level 5 by itself, so only the second spike
        // ends the period. The pitch suggests 480 samples, while the crossings are far more than N
        // apart.
        SetSample(*oscillator, 96000, 48000, [](int n) {
            if (n == 0 || n == 19999)
                return -1.0;
            if (n == 1 || n == 20000)
                return 5.0;
            return 0.5 * std::sin(2 * Pi * 100 * n / 48000.0);
        });
        oscillator->Harmonics.SamplePosition = 0.0;
        oscillator->Harmonics.SampleAveraging = 3.0;
        oscillator->Harmonics.DetectionMode = mode;
        oscillator->HarmonicGeneratorAnalyzeSample();
        EXPECT_TRUE(oscillator->Harmonics.SampleAvailable) << Status(*oscillator);
        // Only finite values are required, since no particular spectrum is meaningful for such a
        // signal.
        for (float m : oscillator->Harmonics.SampleMagnitudes)
            ASSERT_TRUE(std::isfinite(m));
    }
    Drain();
}

TEST(MOscillatorSampleTest, CustomSampleKeepsQuietLevelsAndLimitsLoudOnes)
{
    struct Case
    {
        // A peak of 0.5 must come back as 0.5, without being raised to full level, while 2.0 must
        // come down to 1.0.
        double Peak;
        float Expected;
    } cases[] = {{0.5, 0.5f}, {2.0, 1.0f}};
    for (const Case& c : cases)
    {
        auto oscillator = Make();
        // Declared after the oscillator, so it is destroyed before it.
        struct Listener : MEventTarget
        {
            int Calls = 0;
            void On(MOnNotifyParams&) { ++Calls; }
        } listener;
        oscillator->OnEditedChange.Add(&listener, &Listener::On);
        MAudioBuffer buffer;
        buffer.Create(1, 44100, N, true);
        for (int k = 0; k < N; ++k)
            buffer.Samples[0][k] = static_cast<float>(c.Peak * std::sin(2 * Pi * k / N));
        oscillator->LoadCustomSample(buffer);
        EXPECT_TRUE(oscillator->Normal.CustomSampleLoaded);
        EXPECT_TRUE(oscillator->EditedChanged);
        // Sample 2048 is a quarter of the cycle, where the sine reaches its peak.
        EXPECT_NEAR(oscillator->Normal.CustomSample[2048], c.Expected, 1e-3);
        // Neither renders: the owner or editor publishes and renders.
        EXPECT_EQ(oscillator->GetWavetable()[2048], 1.0f);
        // Clearing only drops the flag; the sample data stays in place, as the check after it
        // shows.
        oscillator->ClearCustomSample();
        EXPECT_FALSE(oscillator->Normal.CustomSampleLoaded);
        EXPECT_NEAR(oscillator->Normal.CustomSample[2048], c.Expected, 1e-3);
        Drain();
        // Loading and clearing together give one call, not one for each.
        EXPECT_EQ(listener.Calls, 1);
    }
}

// The refusal must come before any state changes, so both flags are still false after the
// exception.
TEST(MOscillatorSampleTest, EmptyCustomSampleIsRefused)
{
    auto oscillator = Make();
    MAudioBuffer empty;
    const MException error = Thrown([&] { oscillator->LoadCustomSample(empty); });
    EXPECT_EQ(error.GetMessage().GetSTDString(), "The specified sample is empty.");
    EXPECT_TRUE(error.GetTitle().IsEmpty());
    EXPECT_FALSE(oscillator->Normal.CustomSampleLoaded);
    EXPECT_FALSE(oscillator->EditedChanged);
    Drain();
}

TEST(MOscillatorSampleTest, ResizeBuffer)
{
    // The filler 9 lies outside the expected range, so an entry the resize did not write shows up.
    std::vector<float> data(N, 9.0f);
    data[0] = -1.0f;
    data[1] = 1.0f;
    // Stretches two samples in place over N. The ends map to the ends, so output k reads position
    // k / 8191, not k / 8192.
    MInterpolation::ResizeBuffer(data.data(), 2, 0);
    for (int k = 0; k < N; k += 13)
        ASSERT_NEAR(data[k], -1.0 + 2.0 * k / 8191.0, 1e-6) << k;
    EXPECT_EQ(data[N - 1], 1.0f);

    std::fill(data.begin(), data.end(), 9.0f);
    data[0] = 0.25f;
    // A single sample has no neighbour to interpolate with and fills the whole buffer.
    MInterpolation::ResizeBuffer(data.data(), 1, 0);
    for (float v : data)
        ASSERT_EQ(v, 0.25f);

    // Each value equals its index, so an output directly shows the position it was read from:
    // entry 4096 reads about 10000.72.
    std::vector<float> longer(20000);
    for (int k = 0; k < 20000; ++k)
        longer[k] = static_cast<float>(k);
    MInterpolation::ResizeBuffer(longer.data(), 20000, 0);
    EXPECT_EQ(longer[0], 0.0f);
    EXPECT_EQ(longer[N - 1], 19999.0f);
    EXPECT_NEAR(longer[4096], 4096 * 19999.0 / 8191.0, 1e-2);
}

TEST(MOscillatorSampleTest, ResizeBufferPeriodicReproducesTheSource)
{
    const int n = 100;
    std::vector<float> source(n);
    for (int k = 0; k < n; ++k)
        source[k] = static_cast<float>(std::sin(k * 0.37) + 0.1 * k);
    std::vector<float> out(N);
    // The step is n / 8192 without the minus one, because the sample after the last is the first
    // again. Outputs 0, 2048, 4096 and 6144 land on source samples 0, 25, 50 and 75, where no
    // interpolation may alter the value.
    MInterpolation::ResizeBufferPeriodic(source.data(), n, out.data(), N, n / 8192.0, 0);
    for (int j = 0; j < N; j += 8192 / 4)
        EXPECT_EQ(out[j], source[j * n / 8192]) << j;
    // A step that is not finite reads the start instead of an index out of range.
    MInterpolation::ResizeBufferPeriodic(source.data(), n, out.data(), N, INFINITY, 0);
    EXPECT_EQ(out[5], source[0]);
}

TEST(MOscillatorSampleTest, ResizeBufferPeriodicWrapsShortPeriods)
{
    // Every read of a neighbour wraps around the period, also for periods of one to three samples
    // where one read wraps more than once: the Catmull-Rom cubic through the periodic sequence.
    const float source[] = {0.25f, -1.0f, 2.0f};
    std::vector<float> out(N);
    for (int length = 1; length <= 3; ++length)
        for (const double step : {0.5, 0.75, 1.25})
        {
            // These steps are exact in binary, so j * step carries no rounding error into the
            // expected position.
            MInterpolation::ResizeBufferPeriodic(source, length, out.data(), N, step, 0);
            for (int j = 0; j < 24; ++j)
            {
                const double position = j * step;
                const long long index = static_cast<long long>(position) % length;
                const double u = position - std::floor(position);
                // The remainder of a negative number is negative in C++, hence the added length
                // and second remainder. With length 3 and index 0, offset -1 gives -1, then 2.
                auto at = [&](long long offset) -> double { return source[((index + offset) % length + length) % length]; };
                const double p0 = at(-1), p1 = at(0), p2 = at(1), p3 = at(2);
                // At u = 0 this is p1, and towards u = 1 it approaches p2.
                const double expected = p1 + u * (0.5 * (p2 - p0) + u * (p0 - 2.5 * p1 + 2.0 * p2 - 0.5 * p3 + u * 0.5 * (3.0 * (p1 - p2) - p0 + p3)));
                // Compared exactly, so regrouping the terms on either side can fail the test
                // through rounding alone.
                EXPECT_EQ(out[j], static_cast<float>(expected)) << "length " << length << ", step " << step << ", j " << j;
            }
        }
}
