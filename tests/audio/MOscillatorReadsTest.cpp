/*
 * Checks the oscillator's wavetable reads, linear and cubic, against a reference model, for each
 * build the processor can run. One group takes an array of positions, the other a start and a step
 * that become a 32-bit phase ramp; a position generator links the two, since reading its output
 * must give the ramp read. The model is told whether a sample came from a vector lane or from the
 * scalar tail, because the two blend differently at the table's end. Output buffers are filled
 * with a sentinel and made longer than the count, so a write past the end shows up. Further tests
 * pin exact edge values and which builds share code.
 */
#include "audio/MOscillatorReads.h"

#include "OscillatorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
using MVectorTest::Bits;
using namespace OscillatorTest;

/** Positions in [0, 1] with the table's ends salted in, so that they fall into blocks and tails. */
std::vector<float> TestPositions(int count)
{
    // The eight extra positions make the caller's output buffer longer than the count, and a
    // negative count still yields a valid vector of eight.
    std::vector<float> positions = MVectorTest::RandomFloats(std::max(count, 0) + 8, 0.0f, 1.0f, 7);
    // Scaled by 8192, these land half-way into the last interval (8191.5), just before it
    // (8190.25), inside the first (0.3), and exactly on samples 0, 8192, 8191 and 4096.
    const float ends[] = {8191.5f / 8192, 8190.25f / 8192, 0.3f / 8192, 0.0f, 1.0f, 8191.0f / 8192, 0.5f};
    // A stride of 3 shares no factor with a block of 4 or 8, so the salted positions move through
    // all lanes instead of hitting the same one each time.
    for (std::size_t i = 0; i < positions.size(); i += 3)
        positions[i] = ends[(i / 3) % 7];
    return positions;
}

using ReadByPositions = void (*)(const MOscillatorInterpolator&, float*, const float*, int);
using ReadRamp = double (*)(const MOscillatorInterpolator&, float*, double, double, int);

TEST(MOscillatorReads, ReadsByPositionsFollowTheModelPerPath)
{
    const struct
    {
        const char* Name;
        bool Cubic;
        MVectorTest::Variants<ReadByPositions> Builds;
    } operations[] = {
        {"linear", false, MVECTOR_TEST_VARIANTS(MOsc_GetFrom01ByIndices)},
        {"cubic", true, MVECTOR_TEST_VARIANTS(MOsc_GetFrom01CubicByIndices)},
    };
    for (const Fill fill : {Fill::Periodic, Fill::Clamped})
    {
        const Wavetable table(fill);
        for (const auto& operation : operations)
            for (const int count : Counts)
            {
                const std::vector<float> positions = TestPositions(count);
                std::vector<std::vector<float>> results;
                for (const Variant& variant : RunnableVariants())
                {
                    const ReadByPositions read = variant.EightLanes ? operation.Builds.AVX2 : operation.Builds.Default;
                    std::vector<float> out(positions.size(), Sentinel);
                    read(table.Interpolator, out.data(), positions.data(), count);
                    // Both builds are held to the lane model for whole groups of four: with count
                    // 13, samples 0 to 11 are lanes and sample 12 is scalar. A count of zero or
                    // below has no lanes.
                    const int lanes = count > 0 ? count - count % 4 : 0;
                    for (int i = 0; i < static_cast<int>(out.size()); ++i)
                    {
                        const auto where = ::testing::Message() << operation.Name << " " << variant.Name << " count "
                                                                << count << " sample " << i << " position "
                                                                << positions[i] << (fill == Fill::Clamped ? " clamped" : "");
                        // For a count of zero or below this holds from sample 0, so the whole
                        // buffer must be untouched.
                        if (i >= count)
                        {
                            ASSERT_EQ(out[i], Sentinel) << where;
                            continue;
                        }
                        const Path path = i < lanes ? Path::Lane : Path::Scalar;
                        ASSERT_NEAR(out[i], ReferenceAtPosition(table, positions[i], operation.Cubic, path),
                                    Bound(operation.Cubic))
                            << where;
                    }
                    // In place: the same values.
                    std::vector<float> inPlace = positions;
                    // Source and destination are the same array here, so a build that stored a
                    // result before loading the positions it overwrites would fail the bit
                    // comparison.
                    read(table.Interpolator, inPlace.data(), inPlace.data(), count);
                    for (int i = 0; i < count; ++i)
                        ASSERT_EQ(Bits(inPlace[i]), Bits(out[i])) << operation.Name << " in place, sample " << i;
                    results.push_back(out);
                }
                // The scalar tail (the last count mod 4 samples) is the same bit for bit in both builds.
                if (results.size() == 2)
                {
                    for (int i = count - count % 4; i < count; ++i)
                        ASSERT_EQ(Bits(results[0][i]), Bits(results[1][i])) << operation.Name << " tail sample " << i;
                }
            }
    }
}

TEST(MOscillatorReads, RampReadsFollowTheModelPerPath)
{
    const struct
    {
        const char* Name;
        bool Cubic;
        MVectorTest::Variants<ReadRamp> Builds;
        // Samples per vector block in the default build; 0 means that the build reads every sample
        // on the scalar path.
        int DefaultLanes;
    } operations[] = {
        {"linear", false, MVECTOR_TEST_VARIANTS(MOsc_GetFrom01), 0},
        {"cubic", true, MVECTOR_TEST_VARIANTS(MOsc_GetFrom01Cubic), 4},
    };
    // Ramps that cross the table's end forwards and backwards, and a fast one.
    const struct
    {
        // Both are in cycles. A step of 0.7 / 8192 advances 0.7 table samples per output sample,
        // and the negative start checks the wrap into [0, 1).
        double Start, Step;
    } ramps[] = {{0.99, 0.7 / 8192}, {0.01, -0.37 / 8192}, {0.123, 0.0123456}, {-0.25, 1.5 / 8192}};
    for (const Fill fill : {Fill::Periodic, Fill::Clamped})
    {
        const Wavetable table(fill, 3);
        for (const auto& operation : operations)
            for (const auto& ramp : ramps)
                for (const int count : Counts)
                {
                    // Whole cycles are dropped, then the fraction is scaled to 2^32 − 1. The
                    // detour through a signed 64-bit integer matters for negative values, as
                    // converting a negative double straight to unsigned is undefined. For −0.25 it
                    // truncates to −1073741823, which wraps to 3221225473.
                    const std::uint32_t start = static_cast<std::uint32_t>(
                        static_cast<std::int64_t>((ramp.Start - std::trunc(ramp.Start)) * 4294967295.0));
                    // A negative step becomes a large unsigned number, and adding it modulo 2^32
                    // moves the phase backwards: −0.37 / 8192 gives 2^32 − 193986.
                    const std::uint32_t delta = static_cast<std::uint32_t>(
                        static_cast<std::int64_t>((ramp.Step - std::trunc(ramp.Step)) * 4294967295.0));
                    std::vector<std::vector<float>> results;
                    for (const Variant& variant : RunnableVariants())
                    {
                        const ReadRamp read = variant.EightLanes ? operation.Builds.AVX2 : operation.Builds.Default;
                        const int lanesPerBlock = variant.EightLanes ? 8 : operation.DefaultLanes;
                        // Unlike the reads by positions, what is left after whole blocks is all
                        // scalar. With count 13 the eight-lane build has 8 lane samples and 5
                        // scalar ones, the default cubic build 12 and 1, and the default linear
                        // build 0 and 13.
                        const int lanes = count > 0 && lanesPerBlock > 0 ? count - count % lanesPerBlock : 0;
                        std::vector<float> out(static_cast<std::size_t>(std::max(count, 0)) + 4, Sentinel);
                        const double end = read(table.Interpolator, out.data(), ramp.Start, ramp.Step, count);
                        // The phase after the last sample, one step beyond the last one read, so a
                        // caller can continue from it. The unsigned product wraps just as repeated
                        // addition would.
                        const std::uint32_t last = start + delta * static_cast<std::uint32_t>(std::max(count, 0));
                        // The factor is 1 / (2^32 − 1), the inverse of the scaling above, so the
                        // highest phase maps to 1.0. The comparison is exact because both sides
                        // should do the same single multiplication.
                        ASSERT_EQ(end, last * 2.3283064370807974e-10) << operation.Name << " count " << count;
                        for (int n = 0; n < static_cast<int>(out.size()); ++n)
                        {
                            if (n >= count)
                            {
                                ASSERT_EQ(out[n], Sentinel);
                                continue;
                            }
                            // The phase is computed from n directly, which equals stepwise
                            // accumulation because integer addition modulo 2^32 has no rounding.
                            const std::uint32_t phase = start + delta * static_cast<std::uint32_t>(n);
                            const Path path = n < lanes ? Path::Lane : Path::Scalar;
                            ASSERT_NEAR(out[n],
                                        ReferenceRead(table, phase >> 19, (phase & 0x7FFFF) / 524288.0,
                                                      operation.Cubic, path),
                                        Bound(operation.Cubic))
                                << operation.Name << " " << variant.Name << " count " << count << " sample " << n
                                << " start " << ramp.Start << (fill == Fill::Clamped ? " clamped" : "");
                        }
                        results.push_back(out);
                    }
                    // The last count mod 4 samples are scalar in both builds.
                    if (results.size() == 2)
                    {
                        // Only count mod 4 samples are compared, although the eight-lane build may
                        // have up to 7 scalar ones: the default cubic build reads the earlier ones
                        // in a lane block.
                        for (int n = count - count % 4; n < count; ++n)
                            ASSERT_EQ(Bits(results[0][n]), Bits(results[1][n])) << operation.Name << " tail " << n;
                    }
                }
    }
}

TEST(MOscillatorReads, EdgeValuesOfThePositionReads)
{
    for (const Variant& variant : RunnableVariants())
    {
        const auto linear = variant.EightLanes ? MOsc_GetFrom01ByIndices_AVX2 : MOsc_GetFrom01ByIndices_Default;
        const auto cubic = variant.EightLanes ? MOsc_GetFrom01CubicByIndices_AVX2 : MOsc_GetFrom01CubicByIndices_Default;
        // Count 1 reads on the scalar path, count 4 in one lane block.
        auto readBoth = [&](auto read, const Wavetable& table, float position, float& scalar, float& lane) {
            const float four[4] = {position, position, position, position};
            float out[4];
            read(table.Interpolator, out, four, 1);
            scalar = out[0];
            read(table.Interpolator, out, four, 4);
            // All four lanes hold the same position, so the last one stands for the block.
            lane = out[3];
        };
        for (const Fill fill : {Fill::Periodic, Fill::Clamped})
        {
            const Wavetable table(fill, 11);
            const struct
            {
                float Position;
                // Expected values are exact because each position falls on a sample, leaving a
                // fraction of 0. Positions above 1 wrap: 1.25 · 8192 = 10240, which is index 2048
                // after taking off 8192.
                float Expected;
            } exact[] = {{0.0f, table[0]}, {1.0f, table[0]}, {0.5f, table[4096]}, {3.0f, table[0]}, {1.25f, table[2048]}};
            for (const auto& c : exact)
            {
                float scalar, lane;
                readBoth(linear, table, c.Position, scalar, lane);
                EXPECT_EQ(scalar, c.Expected) << variant.Name << " linear at " << c.Position;
                EXPECT_EQ(lane, c.Expected) << variant.Name << " linear at " << c.Position;
                readBoth(cubic, table, c.Position, scalar, lane);
                EXPECT_EQ(scalar, c.Expected) << variant.Name << " cubic at " << c.Position;
                EXPECT_EQ(lane, c.Expected) << variant.Name << " cubic at " << c.Position;
            }
            // Half-way through the last interval: the lanes blend towards w[0], the scalar path
            // towards the guard w[8192] (w[0] periodic, w[8191] clamped).
            float scalar, lane;
            readBoth(linear, table, 8191.5f / 8192, scalar, lane);
            // Where the guard repeats w[8191], the scalar blend runs between two equal values and
            // so stays at w[8191]; that is why the clamped case expects a different scalar result.
            const float wrapped = table[8191] + (table[0] - table[8191]) * 0.5f;
            EXPECT_NEAR(lane, wrapped, 1e-7) << variant.Name;
            EXPECT_NEAR(scalar, fill == Fill::Periodic ? wrapped : table[8191], 1e-7) << variant.Name;
        }

        // The cubic read of a constant is the constant, of a straight ramp the ramp.
        Wavetable table(Fill::Periodic);
        for (int i = 0; i < Length; ++i)
            table.W()[i] = 0.625f;
        // The guard has to be set after the fill, since its values come from the samples; a stale
        // one would spoil constant reads near the end.
        table.Guard(Fill::Periodic);
        const std::vector<float> positions = MVectorTest::RandomFloats(64, 0.0f, 1.0f, 5);
        std::vector<float> out(64);
        cubic(table.Interpolator, out.data(), positions.data(), 64);
        for (int i = 0; i < 64; ++i)
            EXPECT_EQ(out[i], 0.625f) << variant.Name << " sample " << i;
        for (int i = 0; i < Length; ++i)
            table.W()[i] = static_cast<float>(i) / Length;
        // The ramp jumps from almost 1 back to 0 at the table's end, and the guard still holds
        // 0.625. Positions from 0.1 to 0.9 stay within samples 819 to 7373, so no cubic neighbour
        // reaches either.
        const std::vector<float> inner = MVectorTest::RandomFloats(64, 0.1f, 0.9f, 6);
        cubic(table.Interpolator, out.data(), inner.data(), 64);
        for (int i = 0; i < 64; ++i)
            EXPECT_NEAR(out[i], inner[i], 1e-6) << variant.Name << " sample " << i;
    }
}

TEST(MOscillatorReads, EdgeValuesOfThePhaseRamp)
{
    Wavetable table(Fill::Periodic);
    // Each sample holds its own index, so a linear read returns the position in table samples and
    // the expected values can be written as indices.
    for (int i = 0; i < Length; ++i)
        table.W()[i] = static_cast<float>(i);
    table.Guard(Fill::Clamped); // w[8192] = 8191: the ramp reaches past the end without a jump
    for (const Variant& variant : RunnableVariants())
    {
        const auto linear = variant.EightLanes ? MOsc_GetFrom01_AVX2 : MOsc_GetFrom01_Default;
        const auto cubic = variant.EightLanes ? MOsc_GetFrom01Cubic_AVX2 : MOsc_GetFrom01Cubic_Default;
        const auto positions = variant.EightLanes ? MOsc_GeneratePositions_AVX2 : MOsc_GeneratePositions_Default;
        std::vector<float> out(Length + 1);

        // Step 0: one sample over and over; the start phase comes back.
        EXPECT_NEAR(linear(table.Interpolator, out.data(), 0.3, 0.0, 13), 0.3, 1e-9);
        // Thirteen samples span a block of eight and a scalar rest in the eight-lane build, so
        // both paths must give the identical value.
        for (int n = 0; n < 13; ++n)
            EXPECT_EQ(out[n], out[0]);

        // A step of exactly one sample is one phase unit short: sample n reads index n − 1 with
        // fraction 1 − n · 2^−19.
        linear(table.Interpolator, out.data(), 0.0, 1.0 / 8192, Length);
        // (2^32 − 1) / 8192 truncates to 524287, one less than the 524288 units of a table sample.
        // Sample n thus has phase n · 524287 = (n − 1) · 524288 + (524288 − n).
        for (int n = 1; n < Length; ++n)
            ASSERT_NEAR(out[n], (n - 1) + (1.0 - n / 524288.0), 1e-3) << variant.Name << " sample " << n;

        // Starts and steps count modulo one cycle.
        float a[16], b[16];
        linear(table.Interpolator, a, 1.25, 0.001, 16);
        linear(table.Interpolator, b, 0.25, 0.001, 16);
        EXPECT_EQ(std::vector<float>(a, a + 16), std::vector<float>(b, b + 16));
        // −0.25 lands two phase units above 0.75 (the truncation runs towards zero).
        linear(table.Interpolator, a, -0.25, 0.001, 16);
        linear(table.Interpolator, b, 0.75, 0.001, 16);
        // Two phase units are only about 4e-6 of a table sample; the wider tolerance leaves room
        // for float rounding at values around 6144.
        for (int n = 0; n < 16; ++n)
            EXPECT_NEAR(a[n], b[n], 1e-2) << variant.Name << " sample " << n;
        linear(table.Interpolator, a, 0.4, 1.0, 16);
        for (int n = 0; n < 16; ++n)
            EXPECT_EQ(a[n], a[0]) << "a step of one cycle stands still";

        // Quarter steps: positions 0, 0.25, 0.5, 0.75; the end phase after 3 and 4 samples.
        float quarter[4];
        EXPECT_EQ(positions(quarter, 0.0, 0.25, 3), 0.75);
        EXPECT_EQ(positions(quarter, 0.0, 0.25, 4), 1.0);
        EXPECT_EQ(std::vector<float>(quarter, quarter + 4), (std::vector<float>{0.0f, 0.25f, 0.5f, 0.75f}));
        // The ramp reads return a quantised end: 0.25 becomes 1073741823 units, four steps make
        // 4294967292, and dividing by 4294967295 falls 3 units short of 1. The generator above
        // returns exactly 1.0 instead.
        EXPECT_NEAR(linear(table.Interpolator, out.data(), 0.0, 0.25, 4), 0.9999999993, 1e-10);
        EXPECT_NEAR(cubic(table.Interpolator, out.data(), 0.0, 0.25, 4), 0.9999999993, 1e-10);

        // The phase just short of a whole cycle gives the position 1.0.
        float last;
        // Floats just below 1 are about 6e-8 apart, so 1 − 1e-12 rounds up to 1.0. The reads by
        // positions must therefore accept 1.0 as input.
        positions(&last, 1.0 - 1e-12, 0.0, 1);
        EXPECT_EQ(last, 1.0f);

        // Count 0 and below: nothing written, the start comes back.
        out[0] = Sentinel;
        // The ramp reads send the start through the 32-bit phase, so 0.5 comes back about 1e-10
        // low and needs a tolerance; the generator returns it exactly.
        EXPECT_NEAR(linear(table.Interpolator, out.data(), 0.5, 0.1, 0), 0.5, 1e-9);
        EXPECT_NEAR(cubic(table.Interpolator, out.data(), 0.5, 0.1, -1), 0.5, 1e-9);
        EXPECT_EQ(positions(out.data(), 0.5, 0.1, 0), 0.5);
        EXPECT_EQ(out[0], Sentinel);
    }
}

TEST(MOscillatorReads, GeneratedPositionsAreTheSameInBothBuildsAndMatchTheRampReads)
{
    // The eight-lane builds are called by name below, not through the list of runnable variants,
    // so the check has to come first.
    if (!MVectorTest::CanRunEightLanes())
        GTEST_SKIP() << "processor lacks AVX2 or FMA";
    // A smooth table: a position rounded to float moves the read by its slope times 2^−24 cycles.
    Wavetable table(Fill::Periodic);
    for (int i = 0; i < Length; ++i)
        table.W()[i] = static_cast<float>(std::sin(2 * M_PI * i / Length));
    table.Guard(Fill::Periodic);
    for (const int count : Counts)
    {
        // The size must stay above the largest of the counts. Both buffers are compared whole, so
        // a stray write by one build past the count also shows as a difference.
        std::vector<float> first(601, Sentinel), second(601, Sentinel);
        const double endFirst = MOsc_GeneratePositions_Default(first.data(), 0.377, -0.00123, count);
        const double endSecond = MOsc_GeneratePositions_AVX2(second.data(), 0.377, -0.00123, count);
        EXPECT_EQ(endFirst, endSecond);
        ASSERT_EQ(MVectorTest::FirstBitDifference(first, second), -1) << "count " << count;
        // Reading the positions gives the ramp read (the default linear builds: all scalar).
        if (count <= 0)
            continue;
        std::vector<float> byPositions(static_cast<std::size_t>(count)), byRamp(static_cast<std::size_t>(count));
        MOsc_GetFrom01ByIndices_Default(table.Interpolator, byPositions.data(), first.data(), count);
        MOsc_GetFrom01_Default(table.Interpolator, byRamp.data(), 0.377, -0.00123, count);
        // With a slope of 2π per cycle, the rounded position accounts for about 3.7e-7 of the
        // tolerance; the rest covers the rounding of the reads.
        for (int n = 0; n < count; ++n)
            ASSERT_NEAR(byPositions[n], byRamp[n], 2e-6) << "count " << count << " sample " << n;
    }
}

TEST(MOscillatorReads, EightLaneBuildsAtBothLevelsAreOneCode)
{
    // Equal addresses mean that the AVX512 name runs the very same function, so the checks of the
    // AVX2 builds hold for it too.
    EXPECT_EQ(&MOsc_GetFrom01ByIndices_AVX512, &MOsc_GetFrom01ByIndices_AVX2);
    EXPECT_EQ(&MOsc_GetFrom01CubicByIndices_AVX512, &MOsc_GetFrom01CubicByIndices_AVX2);
    EXPECT_EQ(&MOsc_GeneratePositions_AVX512, &MOsc_GeneratePositions_AVX2);
    EXPECT_EQ(&MOsc_GetFrom01_AVX512, &MOsc_GetFrom01_AVX2);
    EXPECT_EQ(&MOsc_GetFrom01Cubic_AVX512, &MOsc_GetFrom01Cubic_AVX2);
}

TEST(MOscillatorReads, FirstCallChoosesTheBuildOfTheLevel)
{
    MOSC_READ_OPERATIONS(MVECTOR_TEST_CHECK_DISPATCH)
}
} // namespace
