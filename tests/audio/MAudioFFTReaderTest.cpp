/*
 * Checks that MAudioFFTReader cuts a stream of arbitrary block sizes into overlapping frames and
 * passes each through its hooks as raw samples, windowed samples and spectrum. A recording
 * subclass copies what the hooks receive, and ramps serve as input, so that the first value of a
 * frame tells where in the stream it began. Settings take effect through Actualise, and
 * FillPosition carries the samples still waiting from one Process call to the next.
 */
#include "audio/MAudioFFTReader.h"

#include "SpectralTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
/** Records what reaches each hook. */
class MRecordingReader : public MAudioFFTReader
{
public:
    // The same index in the three lists belongs to the same frame. The hooks store copies, so
    // later frames cannot change what was recorded.
    std::vector<std::vector<float>> RawFrames, WindowedFrames, Spectra;

protected:
    void ProcessBeforeWindowing(int count, float* frame) override { RawFrames.emplace_back(frame, frame + count); }
    void ProcessBeforeFFT(int count, float* windowed) override
    {
        WindowedFrames.emplace_back(windowed, windowed + count);
    }
    void ProcessFFT(int count, float* spectrum) override { Spectra.emplace_back(spectrum, spectrum + count); }
};

// Counts up in steps of one. Small whole numbers are exact in float, so frames can be compared for
// equality.
std::vector<float> Ramp(int count, float start)
{
    std::vector<float> values(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        values[i] = start + static_cast<float>(i);
    return values;
}

TEST(MAudioFFTReader, ConstructionAndActualise)
{
    MAudioFFTReader reader;
    EXPECT_EQ(reader.FFTSize, 0);
    EXPECT_EQ(reader.Overlap, 0.875);
    EXPECT_EQ(reader.Window.Type, MSignalWindowType::Hann);
    EXPECT_EQ(reader.Window.Attenuation, 170.0);
    EXPECT_TRUE(reader.FFT.NormalizeInverse);

    reader.FFTSize = 4096;
    reader.Actualise();
    EXPECT_EQ(reader.KeepCount, 3584) << "a hop of 512";
    EXPECT_EQ(reader.KeepFraction, 0.875);
    EXPECT_EQ(reader.HopFraction, 0.125);
    EXPECT_EQ(reader.Input.Count, 4096);
    EXPECT_EQ(reader.Work.Count, 4096);
    EXPECT_EQ(reader.Window.Length, 4096);

    // Full overlap is held at 4095 of 4096 samples, which leaves a hop of one; keeping all 4096
    // would make no progress. An overlap of 0.0001 asks for 0.41 samples and keeps none.
    const struct
    {
        double Overlap;
        int Keep;
    } keeps[] = {{0.0, 0}, {1.0, 4095}, {0.5, 2048}, {0.0001, 0}};
    for (const auto& k : keeps)
    {
        reader.Overlap = k.Overlap;
        reader.Actualise();
        EXPECT_EQ(reader.KeepCount, k.Keep) << k.Overlap;
    }
}

TEST(MAudioFFTReader, FramesOverlapAndCarryTheirTail)
{
    MRecordingReader reader;
    reader.FFTSize = 8;
    reader.Overlap = 0.5;
    reader.Actualise();
    reader.Reset();

    const std::vector<float> first = Ramp(7, 1);
    reader.Process(first.data(), 7);
    EXPECT_TRUE(reader.RawFrames.empty());
    EXPECT_EQ(reader.FillPosition, 7);

    // Exactly the missing sample completes one frame and leaves the kept half.
    const float one = 8;
    reader.Process(&one, 1);
    ASSERT_EQ(reader.RawFrames.size(), 1u);
    EXPECT_EQ(reader.RawFrames[0], Ramp(8, 1));
    EXPECT_EQ(reader.FillPosition, reader.KeepCount);
    EXPECT_EQ(reader.FillPosition, 4);

    // A block shorter than the hop completes nothing; a long block completes several frames.
    const std::vector<float> more = Ramp(3, 9);
    reader.Process(more.data(), 3);
    EXPECT_EQ(reader.RawFrames.size(), 1u);
    const std::vector<float> longer = Ramp(8, 12);
    // With 5 to 11 waiting, sample 12 completes the frame 5 to 12. Its kept half and 13 to 16 give
    // the frame 9 to 16, and 17 to 19 wait behind the kept 13 to 16.
    reader.Process(longer.data(), 8);
    ASSERT_EQ(reader.RawFrames.size(), 3u);
    EXPECT_EQ(reader.RawFrames[1], Ramp(8, 5));
    EXPECT_EQ(reader.RawFrames[2], Ramp(8, 9));
    EXPECT_EQ(reader.FillPosition, 7) << "the kept 4 and the last 3 samples";

    // The windowed frame is the raw frame times the Hann window, and its spectrum the plain FFT.
    for (std::size_t f = 0; f < reader.RawFrames.size(); ++f)
    {
        std::vector<float> windowed(8);
        for (int i = 0; i < 8; ++i)
            windowed[i] = reader.RawFrames[f][i] * reader.Window.Coefficients[i];
        // Compare before the transform: ForwardReal works in place and replaces the windowed
        // samples with their spectrum.
        EXPECT_EQ(reader.WindowedFrames[f], windowed);
        MFFT<float> fft;
        fft.SetSize(8);
        fft.ForwardReal(windowed.data());
        EXPECT_EQ(reader.Spectra[f], windowed);
    }

    const float nothing = 0;
    // One sample is missing from the next frame at this point, so an empty block must not complete
    // it.
    reader.Process(&nothing, 0);
    EXPECT_EQ(reader.RawFrames.size(), 3u);

    reader.Reset();
    EXPECT_EQ(reader.FillPosition, 0);
    for (float value : reader.Input)
        EXPECT_EQ(value, 0.0f);
}

TEST(MAudioFFTReader, WithoutOverlapFramesFollowEachOther)
{
    MRecordingReader reader;
    reader.FFTSize = 4;
    reader.Overlap = 0.0;
    reader.Actualise();
    const std::vector<float> samples = Ramp(10, 0);
    // Nothing is kept between frames: 0 to 3 and 4 to 7 are complete, and 8 and 9 wait.
    reader.Process(samples.data(), 10);
    ASSERT_EQ(reader.RawFrames.size(), 2u);
    EXPECT_EQ(reader.RawFrames[1], Ramp(4, 4));
    EXPECT_EQ(reader.FillPosition, 2);
}

TEST(MAudioFFTReader, SizeChangedWithoutActualiseIsTakenOver)
{
    MRecordingReader reader;
    reader.FFTSize = 4;
    reader.Overlap = 0.5;
    reader.Actualise();
    reader.FFTSize = 16; // no Actualise: the frame lists must not be overrun
    const std::vector<float> samples = Ramp(16, 0);
    // Process has to adopt the size 16 and its hop of 8 by itself. With the old size 4 and hop 2,
    // these 16 samples would give seven frames instead of one.
    reader.Process(samples.data(), 16);
    ASSERT_EQ(reader.RawFrames.size(), 1u);
    EXPECT_EQ(reader.RawFrames[0], samples);
    EXPECT_EQ(reader.KeepCount, 8);
}

TEST(MAudioFFTReader, InertWithoutSize)
{
    MRecordingReader reader;
    // FFTSize is still 0 here, so there is no frame to fill, and both Process and Reset must
    // return without effect.
    const std::vector<float> samples = Ramp(16, 0);
    reader.Process(samples.data(), 16);
    reader.Reset();
    EXPECT_TRUE(reader.RawFrames.empty());
    EXPECT_EQ(reader.FillPosition, 0);
}
} // namespace
