/*
 * Checks how MSampleLevelAnalyser::Generate turns a portion of a sample into envelope points, one
 * for the peak of each window of frames. The real-file tests write a sine with sox and load it
 * back, while the others fill a buffer in memory. The tests check the window size, the number of
 * points, their places between 0 and 1 and their heights. They also fix when Generate replaces the
 * points of the envelope it is given and when it refuses and leaves them alone.
 */
#include "instruments/MSampleLevelAnalyser.h"

#include "../audio/AudioTestSupport.h"
#include "../common/MScratchFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

using namespace AudioTest;

namespace
{
constexpr int NoLimit = 2147483647;

/** A sox-made sine file in the scratch folder's temporary folder. */
std::string MakeSine(const std::string& name, int rate, double seconds)
{
    // TMPDIR must be set by now, because a std::string cannot be built from a null pointer; both
    // callers construct an MScratchFolder first.
    const std::string path = std::string(std::getenv("TMPDIR")) + "/" + name;
    // Starts at a failing value, so a run that never reports a status does not pass for success.
    int status = -1;
    RunTool("sox -n -r " + std::to_string(rate) + " -c 1 " + path + " synth " + std::to_string(seconds) + " sine 440",
            &status);
    EXPECT_EQ(status, 0);
    return path;
}
} // namespace

TEST(MSampleLevelAnalyserTest, OneSecondAtADetailOfTenMillisecondsGivesTheWindowPeaksOfNumpy)
{
    MScratchFolder scratch;
    const std::string path = MakeSine("t.wav", 48000, 2);
    MAudioBuffer sample;
    sample.Load(PathOf(path));
    ASSERT_EQ(sample.Length, 96000);

    MEnvelope envelope;
    // The file lasts two seconds but only the first is analysed: 0.01 s at 48000 Hz is a window of
    // 480 frames, and 48000 / 480 gives 100 points.
    const auto result = MSampleLevelAnalyser::Generate(envelope, sample, 0.0, 1.0, 0.01, 0, NoLimit);
    EXPECT_TRUE(result.Applied);
    EXPECT_EQ(result.WindowFrames, 480);
    ASSERT_EQ(envelope.GetCount(), 100);

    // The windows of 480 frames start at 0, 480, ..., 47520; numpy takes the same maxima of the
    // file's integers, scaled by the loudest window.
    const std::string output = RunTool(
        "sox " + path + " -t s32 - | /usr/bin/python3 -c 'import sys, numpy\n"
        "a = numpy.abs(numpy.frombuffer(sys.stdin.buffer.read(), dtype=numpy.int32).astype(numpy.int64))\n"
        "levels = [a[u:u + 480].max() for u in range(0, 48000, 480)]\n"
        "print(len(levels))\n"
        "for level in levels: print(repr(level / max(levels)))'");
    std::istringstream lines(output);
    int count = 0;
    ASSERT_TRUE(lines >> count) << output;
    ASSERT_EQ(count, 100);
    double loudest = 0.0;
    for (int k = 0; k < 100; ++k)
    {
        double wanted = 0.0;
        ASSERT_TRUE(lines >> wanted);
        const MEnvelopeItem& point = envelope.GetPoint(k);
        EXPECT_EQ(point.x, k * 480 * 1.0 / 48000.0) << k;
        EXPECT_NEAR(point.y, wanted, 1e-6) << k;
        loudest = std::max(loudest, point.y);
    }
    EXPECT_EQ(loudest, envelope.MaxY);
}

TEST(MSampleLevelAnalyserTest, ALowRateAtTheSmallestDetailUsesOneFrameWindowsAndEnds)
{
    MScratchFolder scratch;
    MAudioBuffer sample;
    sample.Load(PathOf(MakeSine("low.wav", 4000, 2)));
    MEnvelope envelope;
    // 0.0001 s at 4000 Hz is only 0.4 frames, so the window has to be held at one frame; a window
    // of zero frames would never advance.
    const auto result = MSampleLevelAnalyser::Generate(envelope, sample, 0.0, 1.0, 0.0001, 0, NoLimit);
    EXPECT_TRUE(result.Applied);
    EXPECT_EQ(result.WindowFrames, 1);
    EXPECT_EQ(envelope.GetCount(), 4000);
}

TEST(MSampleLevelAnalyserTest, PortionEdgeCases)
{
    MAudioBuffer sample;
    sample.Create(1, 48000.0, 24000, 1);
    for (int i = 0; i < sample.Length; ++i)
        sample.Samples.Items[0][i] = static_cast<float>(std::sin(i * 0.05) * (i < 12000 ? 0.25 : 0.5));

    // Start, end and detail are the input in seconds; points and lastX are the expected result,
    // and lastX is not checked when no points are expected.
    struct Case
    {
        const char* name;
        double start, end, detail;
        int points;
        double lastX;
    };
    // The x of a point is its window's first frame divided by the portion's length. From -3.0 to
    // 0.1 the start is held at 0, leaving 4800 frames and 10 windows, the last at 9 * 480 / 4800 =
    // 0.9. A NaN start counts as 0 and a NaN detail as one-frame windows; an infinite detail gives
    // a single window.
    const Case cases[] = {
        // A sample shorter than the End marker is analysed to its last frame (23999).
        {"short sample", 0.0, 1.0, 0.01, 50, 49 * 480.0 / 23999.0},
        {"start after end", 0.4, 0.2, 0.01, 0, 0.0},
        {"start at end", 0.2, 0.2, 0.01, 0, 0.0},
        {"start beyond the sample", 5.0, 9.0, 0.01, 0, 0.0},
        {"negative start", -3.0, 0.1, 0.01, 10, 0.9},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), 0.1, std::numeric_limits<double>::quiet_NaN(), 4800, 4799 / 4800.0},
        {"infinite detail", 0.0, 0.1, std::numeric_limits<double>::infinity(), 1, 0.0},
    };
    for (const Case& c : cases)
    {
        MEnvelope envelope;
        // An old point is planted so the cases expecting 0 points prove that Generate clears the
        // envelope.
        envelope.Points.Add(new MEnvelopeItem(0.5, 0.5));
        const auto result = MSampleLevelAnalyser::Generate(envelope, sample, c.start, c.end, c.detail, 0, NoLimit);
        EXPECT_TRUE(result.Applied) << c.name;
        ASSERT_EQ(envelope.GetCount(), c.points) << c.name;
        if (c.points > 0)
        {
            EXPECT_EQ(envelope.GetPoint(0).x, 0.0) << c.name;
            EXPECT_NEAR(envelope.GetPoint(c.points - 1).x, c.lastX, 1e-12) << c.name;
        }
        for (int i = 0; i < envelope.GetCount(); ++i)
        {
            ASSERT_TRUE(std::isfinite(envelope.GetPoint(i).y)) << c.name;
            ASSERT_LE(envelope.GetPoint(i).y, 1.0) << c.name;
        }
    }
}

TEST(MSampleLevelAnalyserTest, SilenceGivesEveryPointAtMinY)
{
    MAudioBuffer sample;
    sample.Create(1, 48000.0, 4800, 1);
    MEnvelope envelope;
    // With no peak to scale by, the points must still be finite; a minimum other than 0 shows that
    // they really come from MinY.
    envelope.MinY = -0.5;
    MSampleLevelAnalyser::Generate(envelope, sample, 0.0, 1.0, 0.01, 0, NoLimit);
    ASSERT_EQ(envelope.GetCount(), 10);
    for (int i = 0; i < envelope.GetCount(); ++i)
        EXPECT_EQ(envelope.GetPoint(i).y, -0.5);
}

TEST(MSampleLevelAnalyserTest, ThePointLimitsHold)
{
    MAudioBuffer sample;
    sample.Create(1, 48000.0, 48000, 1);
    MEnvelope envelope;
    // The detail asks for 100 points but at most 30 are allowed, so the window grows from 480 to
    // 48000 / 30 = 1600 frames and Cut reports it.
    const auto cut = MSampleLevelAnalyser::Generate(envelope, sample, 0.0, 1.0, 0.01, 0, 30);
    EXPECT_TRUE(cut.Applied);
    EXPECT_TRUE(cut.Cut);
    EXPECT_EQ(cut.WindowFrames, 1600);
    EXPECT_EQ(envelope.GetCount(), 30);

    // An empty portion yields 0 points, below the minimum of 2, so the call is refused and the 30
    // earlier points stay. With a minimum of 0 the same kind of portion is applied and clears the
    // envelope.
    const auto refused = MSampleLevelAnalyser::Generate(envelope, sample, 0.5, 0.4, 0.01, 2, NoLimit);
    EXPECT_FALSE(refused.Applied);
    EXPECT_EQ(envelope.GetCount(), 30);

    MAudioBuffer empty;
    EXPECT_FALSE(MSampleLevelAnalyser::Generate(envelope, empty, 0.0, 1.0, 0.01, 0, NoLimit).Applied);
    EXPECT_EQ(envelope.GetCount(), 30);
}
