#include "AudioTestSupport.h"

#include "audio/MEnvelopeComputer.h"
#include "audio/MFFT.h"
#include "audio/MWAVReader.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using namespace AudioTest;

namespace
{
void FillSine(MAudioBuffer& buffer, double cyclesPerBuffer, float amplitude = 0.5f)
{
    for (int c = 0; c < buffer.Samples.Count; ++c)
        for (int i = 0; i < buffer.Length; ++i)
            buffer.Samples[c][i] =
                amplitude * static_cast<float>(std::sin(2.0 * M_PI * cyclesPerBuffer * i / buffer.Length + c));
}

/** Four-point Catmull-Rom interpolation of a channel at a position (0.0 outside the samples). */
double Cubic(const float* samples, int length, double position)
{
    const int k = static_cast<int>(std::floor(position));
    const double t = position - k;
    auto at = [&](int i) { return i >= 0 && i < length ? static_cast<double>(samples[i]) : 0.0; };
    const double c = at(k - 1);
    const double e = at(k);
    const double f = at(k + 1);
    const double g = at(k + 2);
    return e + t * (f - c) / 2 + t * t * (c - 2.5 * e + 2 * f - 0.5 * g) + t * t * t * (1.5 * (e - f) + 0.5 * (g - c));
}

TEST(MAudioResampleTest, ResamplingToTheSameLengthChangesNothing)
{
    MAudioBuffer buffer;
    buffer.Create(1, 44100.0, 100, 1);
    buffer.Name = "same";
    const float* block = buffer.Samples[0];
    buffer.ResampleToLength(100, 1, 1);
    EXPECT_EQ(buffer.Samples[0], block);
    EXPECT_EQ(buffer.Name, "same");
}

TEST(MAudioResampleTest, SincResamplingKeepsShapeRateAndCyclesAndDropsTheNameAndChunks)
{
    MAudioBuffer buffer;
    buffer.Create(2, 44100.0, 44100, 0);
    FillSine(buffer, 100.0);
    buffer.Name = "sample.wav";
    buffer.BitDepth = 24;
    buffer.CustomChunks = std::make_unique<MWAVCustomChunks>();

    buffer.ResampleToLength(8192, 1, 0);
    EXPECT_EQ(buffer.Length, 8192);
    EXPECT_EQ(buffer.Samples.Count, 2);
    EXPECT_EQ(buffer.ChannelCount, 2);
    EXPECT_EQ(buffer.SampleRate, 44100.0);
    EXPECT_EQ(buffer.BitDepth, 24);
    EXPECT_TRUE(buffer.Name.IsEmpty());
    EXPECT_EQ(buffer.CustomChunks, nullptr);
    EXPECT_FALSE(buffer.Attached);
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ(PeakFrequency(buffer.Samples[c], 8192, 8192.0, 90.0, 110.0, 1.0), 100.0);
    EXPECT_EQ(buffer.Samples[0][8192], 0.0f) << "guard samples of the new blocks";

    // Away from the ends the resampled sine keeps its level and its phase: output t lies at
    // input t × 44100 / 8192.
    for (int c = 0; c < 2; ++c)
        for (int t = 1000; t < 7000; t += 311)
            EXPECT_NEAR(buffer.Samples[c][t], 0.5 * std::sin(2.0 * M_PI * 100.0 * t / 8192.0 + c), 1e-5) << t;
}

//==============================================================================
// Band limits

/** Kaiser window of β = 20 (side lobes far below anything measured here). */
std::vector<double> AnalysisWindow(int size)
{
    auto besselI0 = [](double x) {
        double sum = 1.0;
        double term = 1.0;
        for (int k = 1; k < 500 && term > 1e-17 * sum; ++k)
        {
            term *= (x / (2.0 * k)) * (x / (2.0 * k));
            sum += term;
        }
        return sum;
    };
    std::vector<double> window(static_cast<size_t>(size));
    for (int i = 0; i < size; ++i)
    {
        const double r = 2.0 * i / (size - 1) - 1.0;
        window[i] = besselI0(20.0 * std::sqrt(1.0 - r * r)) / besselI0(20.0);
    }
    return window;
}

/** The middle `size` samples of channel 0. */
const float* Middle(const MAudioBuffer& buffer, int size)
{
    return buffer.Samples[0] + (buffer.Length - size) / 2;
}

/** The largest power of two not above half the length. */
int AnalysisSize(int length)
{
    int size = 1;
    while (size * 4 <= length)
        size *= 2;
    return size;
}

/** Amplitude (1 = full scale) of the component at `cycles` per sample in the middle of the channel. */
double ToneAmplitude(const MAudioBuffer& buffer, double cycles)
{
    const int size = AnalysisSize(buffer.Length);
    const float* samples = Middle(buffer, size);
    const std::vector<double> window = AnalysisWindow(size);
    double re = 0.0, im = 0.0, sum = 0.0;
    for (int i = 0; i < size; ++i)
    {
        re += window[i] * samples[i] * std::cos(2.0 * M_PI * cycles * i);
        im += window[i] * samples[i] * std::sin(2.0 * M_PI * cycles * i);
        sum += window[i];
    }
    return 2.0 * std::hypot(re, im) / sum;
}

/** The strongest component (1 = full scale) of the middle of the channel at or above `fromCycles` per sample. */
double StrongestComponentAbove(const MAudioBuffer& buffer, double fromCycles)
{
    const int size = AnalysisSize(buffer.Length);
    const float* samples = Middle(buffer, size);
    const std::vector<double> window = AnalysisWindow(size);
    std::vector<float> data(static_cast<size_t>(size));
    double sum = 0.0;
    for (int i = 0; i < size; ++i)
    {
        data[i] = static_cast<float>(window[i] * samples[i]);
        sum += window[i];
    }
    MFFT<float> fft;
    fft.SetSize(size);
    fft.ForwardReal(data.data());
    double strongest = 0.0;
    for (int k = static_cast<int>(std::ceil(fromCycles * size)); k <= size / 2; ++k)
    {
        const double magnitude = k == size / 2 ? std::fabs(data[1]) / 2 : std::hypot(data[2 * k], data[2 * k + 1]);
        strongest = std::max(strongest, 2.0 * magnitude / sum);
    }
    return strongest;
}

/** One second of a full-scale tone at `frequency`, faded in and out over its first and last tenth. */
void FillTone(MAudioBuffer& buffer, int rate, double frequency)
{
    buffer.Create(1, rate, rate, 0);
    const int fade = rate / 10;
    for (int i = 0; i < rate; ++i)
    {
        const double edge = std::min(1.0, std::min(i, rate - 1 - i) / static_cast<double>(fade));
        buffer.Samples[0][i] =
            static_cast<float>(std::sin(2.0 * M_PI * frequency * i / rate) * (0.5 - 0.5 * std::cos(M_PI * edge)));
    }
}

TEST(MAudioResampleTest, SincResamplingIsBandLimitedToTheLowerNyquistFrequency)
{
    // Each case is one second of input brought to `Output` samples, so frequencies stay in Hz.
    const struct
    {
        const char* Name;
        int Input;
        int Output;
        std::vector<double> Rejected;
    } cases[] = {
        {"44.1 kHz to 8192 samples", 44100, 8192, {4200.0, 6000.0, 10000.0, 15000.0, 21500.0}},
        {"48 kHz to 44.1 kHz", 48000, 44100, {22300.0, 23000.0, 23900.0}},
        {"44.1 kHz to 48 kHz", 44100, 48000, {}},
        {"1 kHz to 48 kHz", 1000, 48000, {}},
    };
    const double limit = std::pow(10.0, -90.0 / 20.0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Name);
        const int lower = std::min(c.Input, c.Output);
        // Tones in the pass band keep their level; nothing appears above the lower Nyquist
        // frequency (images of the tones when the length grows).
        for (double share : {0.02, 0.2, 0.35, 0.45})
        {
            const double frequency = share * lower;
            MAudioBuffer buffer;
            FillTone(buffer, c.Input, frequency);
            buffer.ResampleToLength(c.Output, 1, 0);
            ASSERT_EQ(buffer.Length, c.Output);
            EXPECT_NEAR(20.0 * std::log10(ToneAmplitude(buffer, frequency / c.Output)), 0.0, 0.1) << frequency;
            EXPECT_LT(StrongestComponentAbove(buffer, 0.5 * lower / c.Output), limit) << frequency;
        }
        // Tones above the output's Nyquist frequency leave nothing behind when the length shrinks.
        for (double frequency : c.Rejected)
        {
            MAudioBuffer buffer;
            FillTone(buffer, c.Input, frequency);
            buffer.ResampleToLength(c.Output, 1, 0);
            EXPECT_LT(StrongestComponentAbove(buffer, 0.0), limit) << frequency;
        }
    }
}

TEST(MAudioResampleTest, ExtremeLengthRatiosFinishWithTheBandLimitedCurve)
{
    // One sample grown to a million (a ratio that no single filter design of the resampler
    // finishes): the band-limited pulse, sin(πt)/(πt) give or take the filter's transition band.
    MAudioBuffer pulse;
    pulse.Create(1, 48000.0, 1, 0);
    pulse.Samples[0][0] = 1.0f;
    pulse.ResampleToLength(1000000, 1, 0);
    ASSERT_EQ(pulse.Length, 1000000);
    for (const double t : {0.0, 0.25, 0.5, 0.75})
    {
        const double expected = t == 0.0 ? 1.0 : std::sin(M_PI * t) / (M_PI * t);
        EXPECT_NEAR(pulse.Samples[0][static_cast<int>(t * 1000000)], expected, 0.15) << t;
    }

    // A million samples of a constant brought to 99: the middle keeps the level (the cut ends of
    // the constant ring a little into the first and last few samples).
    MAudioBuffer constant;
    constant.Create(1, 48000.0, 1000000, 0);
    std::fill(constant.Samples[0], constant.Samples[0] + 1000000, 0.25f);
    constant.ResampleToLength(99, 1, 0);
    ASSERT_EQ(constant.Length, 99);
    EXPECT_NEAR(constant.Samples[0][49], 0.25f, 0.0025);
}

TEST(MAudioResampleTest, GainScalingFollowsTheLengthRatio)
{
    for (char sinc : {1, 0})
    {
        MAudioBuffer buffer;
        buffer.Create(1, 48000.0, 2000, 0);
        std::fill(buffer.Samples[0], buffer.Samples[0] + 2000, 0.25f);
        buffer.ResampleToLength(1000, sinc, 1);
        EXPECT_EQ(buffer.Length, 1000);
        EXPECT_NEAR(buffer.Samples[0][500], 0.5f, 1e-4) << "sinc " << int(sinc);
    }
    // The cubic path keeps a sine's cycles too.
    MAudioBuffer buffer;
    buffer.Create(1, 48000.0, 3000, 0);
    FillSine(buffer, 20.0);
    buffer.ResampleToLength(4410, 0, 0);
    EXPECT_EQ(PeakFrequency(buffer.Samples[0], 4410, 4410.0, 10.0, 30.0, 1.0), 20.0);
}

TEST(MAudioResampleTest, TransferStretchRendersTheSourceAtItsPositions)
{
    MAudioBuffer source;
    source.Create(1, 48000.0, 5000, 0);
    std::mt19937 generator(7);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (int i = 0; i < 5000; ++i)
        source.Samples[0][i] = noise(generator);

    // 3000 samples in pieces of 1024, 1024 and 952 with continuous positions.
    MAudioBuffer target;
    target.Create(1, 48000.0, 3000, 1);
    const double end = target.TransferStretch(0, 3000, source, 10.25, 1.3, 0.5f, 0.0f, 1.0f, nullptr, 0);
    EXPECT_DOUBLE_EQ(end, 10.25 + 3000 * 1.3);
    for (int i = 0; i < 3000; i += 7)
        ASSERT_NEAR(target.Samples[0][i], 0.5 * Cubic(source.Samples[0], 5000, 10.25 + i * 1.3), 2e-6) << i;

    // A negative start position: three zeros first, then the source from 0.5.
    std::fill(target.Samples[0], target.Samples[0] + 3000, 9.0f);
    target.TransferStretch(0, 10, source, -2.5, 1.0, 1.0f, 0.0f, 1.0f, nullptr, 0);
    EXPECT_EQ(target.Samples[0][0], 0.0f);
    EXPECT_EQ(target.Samples[0][2], 0.0f);
    EXPECT_NEAR(target.Samples[0][3], Cubic(source.Samples[0], 5000, 0.5), 2e-6);
    EXPECT_EQ(target.Samples[0][10], 9.0f) << "nothing written past count";
}

TEST(MAudioResampleTest, TransferStretchStopsAtTheSourceEndAndAddsOnRequest)
{
    MAudioBuffer source;
    source.Create(1, 48000.0, 100, 0);
    std::fill(source.Samples[0], source.Samples[0] + 100, 0.5f);
    MAudioBuffer target;
    target.Create(1, 48000.0, 200, 0);
    std::fill(target.Samples[0], target.Samples[0] + 200, 9.0f);
    EXPECT_EQ(target.TransferStretch(0, 200, source, 0.0, 1.0, 1.0f, 0.0f, 1.0f, nullptr, 0), 99.0);
    EXPECT_EQ(target.Samples[0][97], 0.5f);
    EXPECT_EQ(target.Samples[0][98], 0.0f) << "the cubic reader's last sample";
    for (int i = 99; i < 200; ++i)
        ASSERT_EQ(target.Samples[0][i], 0.0f) << i;

    target.TransferStretch(0, 200, source, 0.0, 1.0, 2.0f, 0.0f, 1.0f, nullptr, 1);
    EXPECT_EQ(target.Samples[0][50], 1.5f);
    EXPECT_EQ(target.Samples[0][150], 0.0f);

    // A step of 0 renders nothing: silence without add.
    target.TransferStretch(0, 200, source, 0.0, 0.0, 1.0f, 0.0f, 1.0f, nullptr, 0);
    EXPECT_EQ(target.Samples[0][50], 0.0f);
}

TEST(MAudioResampleTest, PanAndWidthRouteTheChannels)
{
    MAudioBuffer stereo;
    stereo.Create(2, 48000.0, 64, 0);
    std::fill(stereo.Samples[0], stereo.Samples[0] + 64, 0.5f);
    std::fill(stereo.Samples[1], stereo.Samples[1] + 64, 0.25f);
    MAudioBuffer mono;
    mono.Create(1, 48000.0, 64, 0);
    std::fill(mono.Samples[0], mono.Samples[0] + 64, 0.5f);

    const struct
    {
        const char* Name;
        MAudioBuffer* Source;
        float Pan;
        float Width;
        float Left;
        float Right;
        float Tolerance;
    } cases[] = {
        {"pan right, full width", &stereo, 1.0f, 1.0f, 0.0f, 0.75f, 1e-6f},
        {"centre, no width", &stereo, 0.0f, 0.0f, 0.70710678f * 0.75f, 0.70710678f * 0.75f, 1e-3f},
        {"mono, a hair off centre", &mono, 0.001f, 1.0f, 0.70710678f * 1.0f * 0.999f, 0.70710678f * 1.0f, 2e-3f},
        {"mono, plain", &mono, 0.0f, 1.0f, 0.5f, 0.5f, 0.0f},
        {"stereo, plain", &stereo, 0.0f, 1.0f, 0.5f, 0.25f, 0.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Name);
        MAudioBuffer target;
        target.Create(2, 48000.0, 32, 1);
        target.TransferStretch(0, 32, *c.Source, 4.0, 1.0, 1.0f, c.Pan, c.Width, nullptr, 0);
        EXPECT_NEAR(target.Samples[0][10], c.Left, c.Tolerance);
        EXPECT_NEAR(target.Samples[1][10], c.Right, c.Tolerance);
    }
}

TEST(MAudioResampleTest, AnEnvelopeShapesTheGain)
{
    MEnvelope envelope;
    envelope.MaxX = 100.0;
    envelope.AddEnvelopePoints(0.0, 1.0);
    MEnvelopeComputer computer(envelope);

    MAudioBuffer source;
    source.Create(1, 48000.0, 200, 0);
    std::fill(source.Samples[0], source.Samples[0] + 200, 0.5f);
    MAudioBuffer target;
    target.Create(1, 48000.0, 100, 1);
    target.TransferStretch(0, 100, source, 0.0, 1.0, 2.0f, 0.0f, 1.0f, &computer, 0);
    for (int i = 0; i < 100; i += 9)
        EXPECT_NEAR(target.Samples[0][i], 0.5 * 2.0 * i / 100.0, 1e-6) << i;
}
} // namespace
