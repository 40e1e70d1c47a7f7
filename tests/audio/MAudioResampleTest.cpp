#include "AudioTestSupport.h"

#include "audio/MEnvelopeComputer.h"
#include "audio/MWAVReader.h"

#include <cmath>
#include <random>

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

TEST(MAudioResampleTest, TheSincKernelHasItsTellingRows)
{
    const double* table = MAudioBuffer::GetSincCoefficients();
    EXPECT_EQ(table[0], 0.8314723729548406);
    EXPECT_NEAR(table[128], 0.1586992324220288, 2e-6);
    EXPECT_NEAR(table[256], -0.13174368939679199, 2e-6);
    EXPECT_NEAR(table[1024], 0.014894145069194628, 2e-6);
    EXPECT_NEAR(table[2304], 4.721331043794107e-06, 2e-6);
    EXPECT_EQ(table[2463], 0.0);
    double sum = table[0];
    for (int k = 1; k <= 18; ++k)
        sum += 2 * table[128 * k];
    EXPECT_NEAR(sum, 1.0, 2e-5);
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
    std::vector<float> input = Channel(buffer, 0);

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

    // The first output is the kernel's centre row against the first 19 inputs.
    double first = input[0] * 0.8314723729548406;
    for (int k = 1; k <= 18; ++k)
        first += input[k] * MAudioBuffer::GetSincCoefficients()[128 * k];
    EXPECT_EQ(buffer.Samples[0][0], static_cast<float>(first));
    // Away from the ends the resampled sine keeps its level.
    for (int t = 1000; t < 7000; t += 311)
        EXPECT_NEAR(buffer.Samples[0][t], 0.5 * std::sin(2.0 * M_PI * 100.0 * t / 8192.0), 2e-3) << t;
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
