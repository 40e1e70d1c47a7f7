/*
 * Checks the mapping of a linear FFT spectrum onto a logarithmic frequency axis. Initialize turns
 * each axis frequency into a fractional bin position, and ConvertMagnitudes then works in two
 * parts: points up to DenseCount lie at most one bin apart and are interpolated, while later
 * points combine the bins passed since the previous point by mean or maximum. Initialize has to
 * come first, as the conversion depends on its positions. Many inputs are ramps whose value equals
 * the bin number, so an output shows directly which bins it came from.
 */
#include "audio/MLogScaleConvertor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
TEST(MLogScaleFrequencyConvertor, LogarithmicAxisFromMinimumToMaximum)
{
    MLogScaleFrequencyConvertor<float> axis;
    EXPECT_TRUE(axis.Initialize(1024, 20, 20000));
    EXPECT_EQ(axis.Frequencies.Count, 1024);
    EXPECT_FLOAT_EQ(axis.Frequencies[0], 20.0f);
    EXPECT_FLOAT_EQ(axis.Frequencies[1023], 20000.0f);
    // 1024 points have 1023 equal steps between them, so neighbours differ by the factor
    // 1000^(1/1023), about 1.00678.
    EXPECT_NEAR(axis.Frequencies[511] / axis.Frequencies[510], std::pow(1000.0, 1.0 / 1023), 1e-6);
    EXPECT_DOUBLE_EQ(axis.PointsPerDecade, 1024.0 / 3.0);
    // The result tells whether the axis was computed anew. A change of 1e-11 counts as the same
    // minimum, one of 1e-9 does not; the latter would vanish in single precision, so the limits
    // have to be compared as doubles.
    EXPECT_FALSE(axis.Initialize(1024, 20 + 1e-11, 20000));
    EXPECT_TRUE(axis.Initialize(1024, 20 + 1e-9, 20000));

    // A single point has no step to divide the range by and takes the minimum.
    EXPECT_TRUE(axis.Initialize(1, 100, 1000));
    EXPECT_EQ(axis.Frequencies[0], 100.0f);
}

TEST(MLogScaleConvertor, BinPositionsAndDenseRun)
{
    MLogScaleConvertor<float> convertor;
    convertor.Initialize(4096, 1024, 48000, 20, 20000);
    EXPECT_NEAR(convertor.BinPositions[0], 20.0 * 4096 / 48000, 1e-5); // 1.7067
    EXPECT_EQ(convertor.Magnitudes.Count, 2048);
    // The dense run ends at the first step of more than one bin.
    const int dense = convertor.DenseCount;
    ASSERT_GT(dense, 1);
    ASSERT_LT(dense, 1024);
    EXPECT_GT(convertor.BinPositions[dense] - convertor.BinPositions[dense - 1], 1.0f);
    EXPECT_LE(convertor.BinPositions[dense - 1] - convertor.BinPositions[dense - 2], 1.0f);
    // This covers the bin below the position and the one above it: a position of 148.6 would need
    // bins 0 to 149, which makes 150.
    EXPECT_EQ(convertor.NeededBins, static_cast<int>(convertor.BinPositions[dense]) + 2);

    // A new point count recomputes the positions (also at the same length and rate).
    convertor.Initialize(4096, 2048, 48000, 20, 20000);
    EXPECT_EQ(convertor.BinPositions.Count, 2048);
}

TEST(MLogScaleConvertor, PointsAtTheNyquistHoldAreMeanThenZero)
{
    // 32 kHz, 2048 points: from 15999 Hz on every point is held at bin 1023.936.
    MLogScaleConvertor<float> convertor;
    convertor.Initialize(2048, 1024, 32000, 20, 20000);
    const float* positions = convertor.BinPositions.Items;
    // Looks for the first point at or above 15999 Hz; a bin is 32000 / 2048 = 15.625 Hz wide, and
    // 15999 / 15.625 = 1023.936.
    int held = -1;
    for (int i = 0; i < 1024; ++i)
        if (convertor.FrequencyConvertor.Frequencies[i] >= 15999.0f)
        {
            held = i;
            break;
        }
    ASSERT_GT(held, convertor.DenseCount);
    EXPECT_NEAR(positions[held], 1023.936, 1e-3);
    EXPECT_EQ(positions[1023], positions[held]);

    std::vector<float> magnitudes(1024);
    for (int k = 0; k < 1024; ++k)
        magnitudes[k] = static_cast<float>(k);
    std::vector<float> out(1024, -1.0f);
    convertor.ConvertMagnitudes(magnitudes.data(), out.data(), false, true);
    // A sparse point takes the bins from the whole part of the previous position up to, but not
    // including, that of its own, here 1023. The points held after it start and end at 1023, so
    // their range is empty and they give 0.
    const int low = static_cast<int>(positions[held - 1]);
    EXPECT_FLOAT_EQ(out[held], (low + 1022) / 2.0f) << "the mean of bins " << low << " … 1022";
    for (int i = held + 1; i < 1024; ++i)
        ASSERT_EQ(out[i], 0.0f) << i;

    convertor.ConvertMagnitudes(magnitudes.data(), out.data(), true, true);
    EXPECT_EQ(out[held], 1022.0f) << "the maximum";
}

TEST(MLogScaleConvertor, DenseInterpolationLinearAndLogarithmic)
{
    MLogScaleConvertor<float> convertor;
    convertor.Initialize(4096, 1024, 48000, 20, 20000);
    const float* positions = convertor.BinPositions.Items;
    const int dense = convertor.DenseCount;

    // A rising ramp has no peaks: every dense point is the straight interpolation, its position.
    std::vector<float> ramp(2048);
    for (int k = 0; k < 2048; ++k)
        ramp[k] = static_cast<float>(k);
    std::vector<float> out(1024);
    convertor.ConvertMagnitudes(ramp.data(), out.data(), false, true);
    for (int i = 0; i < dense; ++i)
        ASSERT_NEAR(out[i], positions[i], 1e-4) << i;

    // e^(k/100) interpolated on its logarithm gives e^(position/100).
    std::vector<float> exponential(2048);
    for (int k = 0; k < 2048; ++k)
        exponential[k] = static_cast<float>(std::exp(k / 100.0));
    convertor.ConvertMagnitudes(exponential.data(), out.data(), false, false);
    for (int i = 0; i < dense; ++i)
        ASSERT_NEAR(out[i] / std::exp(positions[i] / 100.0), 1.0, 1e-5) << i;

    // A single peak bin between the points around it takes the Catmull-Rom value.
    std::vector<float> peak(2048, 1.0f);
    // Bin j lies at or just below the chosen point, so a is the peak, b the bin after it, and q0
    // and q3 the outer neighbours.
    const int j = static_cast<int>(positions[dense / 2]);
    peak[j] = 5.0f;
    convertor.ConvertMagnitudes(peak.data(), out.data(), false, true);
    const float f = positions[dense / 2] - static_cast<float>(j);
    const float a = 5, b = 1, q0 = 1, q3 = 1;
    // With these values the cubic is 5 − 10f² + 6f³. At f = 0.5 that would be 3.25, where a
    // straight line gives 3.
    const float cubic =
        a + f * (0.5f * (b - q0) + f * (q0 - 2.5f * a + 2.0f * b - 0.5f * q3 + 0.5f * f * (3 * a - 3 * b - q0 + q3)));
    EXPECT_FLOAT_EQ(out[dense / 2], cubic);
    EXPECT_NE(cubic, a + f * (b - a));
}

TEST(MLogScaleConvertor, SilenceConvertsToZeroOrTheLogFloor)
{
    MLogScaleConvertor<float> convertor;
    convertor.Initialize(4096, 1024, 48000, 20, 20000);
    const std::vector<float> silence(2048, 0.0f);
    std::vector<float> out(1024, -1.0f);
    convertor.ConvertMagnitudes(silence.data(), out.data(), false, true);
    for (float value : out)
        ASSERT_EQ(value, 0.0f);
    convertor.ConvertMagnitudes(silence.data(), out.data(), false, false);
    // The logarithm of 0 is not finite, so the dense part works from a floor of 1e-15, and that
    // floor comes back as the output.
    for (int i = 0; i < convertor.DenseCount; ++i)
        ASSERT_NEAR(out[i], 1e-15, 1e-19) << i;
    for (int i = convertor.DenseCount; i < 1024; ++i)
        ASSERT_EQ(out[i], 0.0f) << "sparse points read the raw magnitudes";
}

TEST(MLogScaleConvertor, SmallTransformsStayInsideTheSpectrum)
{
    // 64 points up to 20 kHz at 22050 Hz: every point is dense and the last ones are held just
    // below the top bin; the bin after it counts as silent.
    MLogScaleConvertor<float> convertor;
    convertor.Initialize(64, 1024, 22050, 20, 20000);
    // No step is longer than one bin here, so the dense part covers the whole axis and no bins are
    // combined.
    EXPECT_EQ(convertor.DenseCount, 1024);
    EXPECT_LT(convertor.BinPositions[1023], 32.0f);
    std::vector<float> magnitudes(32, 1.0f);
    std::vector<float> out(1024);
    convertor.ConvertMagnitudes(magnitudes.data(), out.data(), false, true);
    for (float value : out)
    {
        ASSERT_GE(value, 0.0f);
        // Interpolating between the top bin's 1 and the silent bin after it has to stay between 0
        // and 1.
        ASSERT_LE(value, 1.0f);
    }
}
} // namespace
