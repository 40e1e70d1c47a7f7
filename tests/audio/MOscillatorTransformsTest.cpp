#include "audio/MOscillatorReads.h"
#include "audio/MOscillatorTransforms.h"

#include "OscillatorTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
using MVectorTest::Bits;
using namespace OscillatorTest;

using Transform = void (*)(const MOscillatorInterpolator&, float*, const float*, const float*, int, int, char);

/** A periodic, smooth wavetable: a warped position off by ε moves the read by at most Slope · ε. */
struct SmoothTable : Wavetable
{
    static constexpr double Slope = 0.5 * 2 * M_PI + 0.3 * 6 * M_PI;

    SmoothTable() : Wavetable(Fill::Periodic)
    {
        for (int i = 0; i < Length; ++i)
            W()[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * i / Length) + 0.3 * std::cos(6 * M_PI * i / Length));
        Guard(Fill::Periodic);
    }
};

/** The result of the model; Other is a second acceptable value where the model stands on a branch edge. */
struct Expected
{
    double Value;
    double Other;
    /** The warped position (phase warps), for the tolerance. */
    double Warped;
};

double Pwm(double x, double a)
{
    const double split = 0.01 + 0.98 * a;
    return x <= split ? 0.5 * x / split : 0.5 + 0.5 * (x - split) / (1 - split);
}

struct Operation
{
    const char* Name;
    MVectorTest::Variants<Transform> Builds;
    /** The warped position, or NaN for the transforms that change read values. */
    double (*Warp)(double x, double a);
};

const Operation Operations[] = {
    {"PWM", MVECTOR_TEST_VARIANTS(MOscTransform_PWM), [](double x, double a) { return Pwm(x, a); }},
    {"PWMPadded", MVECTOR_TEST_VARIANTS(MOscTransform_PWMPadded),
     [](double x, double a) {
         const double split = 0.01 + 0.99 * a;
         return x <= split ? x / split : 0.0;
     }},
    {"MirrorPWM", MVECTOR_TEST_VARIANTS(MOscTransform_MirrorPWM),
     [](double x, double a) { return Pwm(std::fabs(2 * x - 1), a); }},
    {"Sync", MVECTOR_TEST_VARIANTS(MOscTransform_Sync), [](double x, double a) { return x * (1 + 15 * a); }},
    {"ASync", MVECTOR_TEST_VARIANTS(MOscTransform_ASync), [](double x, double a) { return x + 15 * a * x * x; }},
    {"Reverse", MVECTOR_TEST_VARIANTS(MOscTransform_Reverse),
     [](double x, double a) { return x < a ? x : std::max(1 - x, 0.0); }},
    {"Phase", MVECTOR_TEST_VARIANTS(MOscTransform_Phase), [](double x, double a) { return x + a; }},
    {"MirrorDouble", MVECTOR_TEST_VARIANTS(MOscTransform_MirrorDouble),
     [](double x, double a) {
         const double split = 0.98 * a + 0.01;
         return x < split ? x / split : (x - 1) / (1 - split) + 1;
     }},
    {"ReverseBlend", MVECTOR_TEST_VARIANTS(MOscTransform_ReverseBlend), nullptr},
    {"Invert", MVECTOR_TEST_VARIANTS(MOscTransform_Invert), nullptr},
    {"InvertVertical", MVECTOR_TEST_VARIANTS(MOscTransform_InvertVertical), nullptr},
};

Expected Model(const Operation& operation, const Wavetable& table, float x, float a, bool cubic)
{
    auto read = [&](double position) { return ReferenceAtPosition(table, static_cast<float>(position), cubic, Path::Scalar); };
    auto readExact = [&](double position) {
        const double d = position * 8192.0;
        return ReferenceRead(table, static_cast<std::int64_t>(std::trunc(d)), d - std::trunc(d), cubic, Path::Scalar);
    };
    if (operation.Warp)
    {
        const double warped = operation.Warp(x, a);
        const double value = readExact(warped);
        return {value, value, warped};
    }
    const std::string name = operation.Name;
    const double s = read(x);
    if (name == "ReverseBlend")
    {
        const double v = read(std::max(1.0f - x, 0.0f));
        return {s + (v - s) * a, s + (v - s) * a, 0};
    }
    if (name == "Invert")
        return {a >= x ? s : -s, a >= x ? s : -s, 0};
    // InvertVertical: values within rounding of the level may fall on either side of it.
    const double level = 2.0 * a - 1.0;
    const double kept = s, flipped = 2.0 * a - s;
    if (std::fabs(s - level) < 1e-5)
        return {kept, flipped, 0};
    return {s < level ? kept : flipped, s < level ? kept : flipped, 0};
}

/** Positions in [0, 1] with 0, 1, 0.5 and the amount-like values salted in. */
std::vector<float> Positions(int count)
{
    std::vector<float> positions = MVectorTest::RandomFloats(std::max(count, 0) + 8, 0.0f, 1.0f, 21);
    const float edges[] = {0.0f, 1.0f, 0.5f, 0.25f, 0.75f, 0.01f, 0.99f};
    for (std::size_t i = 0; i < positions.size(); i += 5)
        positions[i] = edges[(i / 5) % 7];
    return positions;
}

std::vector<float> Amounts(int count, std::uint32_t salt)
{
    std::vector<float> amounts = MVectorTest::RandomFloats(std::max(count, 1), 0.0f, 1.0f, salt);
    const float edges[] = {0.0f, 0.5f, 1.0f, 0.25f};
    for (std::size_t i = 0; i < amounts.size(); i += 5)
        amounts[i] = edges[(i / 5) % 4];
    return amounts;
}

TEST(MOscillatorTransforms, EveryTransformFollowsTheModelInEveryBuild)
{
    const SmoothTable table;
    for (const Operation& operation : Operations)
        for (const int shift : {0, 2, 30})
            for (const bool cubic : {false, true})
                for (const int count : Counts)
                {
                    const std::vector<float> positions = Positions(count);
                    const std::vector<float> params = Amounts(count, 31 + shift);
                    std::vector<std::vector<float>> results;
                    for (const Variant& variant : RunnableVariants())
                    {
                        const Transform transform = variant.EightLanes ? operation.Builds.AVX2 : operation.Builds.Default;
                        std::vector<float> out(positions.size(), Sentinel);
                        transform(table.Interpolator, out.data(), positions.data(), params.data(), shift, count, cubic);
                        for (int i = 0; i < static_cast<int>(out.size()); ++i)
                        {
                            const auto where = ::testing::Message()
                                               << operation.Name << " " << variant.Name << " shift " << shift
                                               << (cubic ? " cubic" : " linear") << " count " << count << " sample "
                                               << i << " x " << positions[i];
                            if (i >= count)
                            {
                                ASSERT_EQ(out[i], Sentinel) << where;
                                continue;
                            }
                            const float a = params[i >> shift];
                            const Expected expected = Model(operation, table, positions[i], a, cubic);
                            // Lane division and fused steps move the warped position by a few units in
                            // its last place; the reads add their own rounding.
                            const double bound = SmoothTable::Slope * 8 * std::ldexp(std::max(1.0, std::fabs(expected.Warped)), -23) +
                                                 2 * Bound(cubic);
                            const double error = std::min(std::fabs(out[i] - expected.Value), std::fabs(out[i] - expected.Other));
                            ASSERT_LE(error, bound) << where << " a " << a << " got " << out[i] << " expected "
                                                    << expected.Value;
                        }
                        results.push_back(out);
                    }
                    // The scalar tail (the last count mod 4 samples) is the same bit for bit in both builds.
                    if (results.size() == 2)
                    {
                        for (int i = std::max(count - count % 4, 0); i < count; ++i)
                            ASSERT_EQ(Bits(results[0][i]), Bits(results[1][i]))
                                << operation.Name << " shift " << shift << " count " << count << " tail sample " << i;
                    }
                }
}

/** Runs a transform with one amount for the call (shift 30). */
std::vector<float> Apply(Transform transform, const Wavetable& table, std::vector<float> positions, float amount,
                         char cubic = 0)
{
    std::vector<float> out(positions.size());
    transform(table.Interpolator, out.data(), positions.data(), &amount, 30, static_cast<int>(positions.size()), cubic);
    return out;
}

/** The plain linear read of the same build. */
std::vector<float> Plain(const Wavetable& table, const std::vector<float>& positions, bool eightLanes = false)
{
    std::vector<float> out(positions.size());
    (eightLanes ? MOsc_GetFrom01ByIndices_AVX2 : MOsc_GetFrom01ByIndices_Default)(
        table.Interpolator, out.data(), positions.data(), static_cast<int>(positions.size()));
    return out;
}

TEST(MOscillatorTransforms, EdgeValues)
{
    const Wavetable table(Fill::Periodic, 41);
    for (const Variant& variant : RunnableVariants())
    {
        auto build = [&](const MVectorTest::Variants<Transform>& builds) {
            return variant.EightLanes ? builds.AVX2 : builds.Default;
        };
        const Transform pwm = build(MVECTOR_TEST_VARIANTS(MOscTransform_PWM));
        const Transform padded = build(MVECTOR_TEST_VARIANTS(MOscTransform_PWMPadded));
        const Transform mirror = build(MVECTOR_TEST_VARIANTS(MOscTransform_MirrorPWM));
        const Transform sync = build(MVECTOR_TEST_VARIANTS(MOscTransform_Sync));
        const Transform async = build(MVECTOR_TEST_VARIANTS(MOscTransform_ASync));
        const Transform reverse = build(MVECTOR_TEST_VARIANTS(MOscTransform_Reverse));
        const Transform blend = build(MVECTOR_TEST_VARIANTS(MOscTransform_ReverseBlend));
        const Transform invert = build(MVECTOR_TEST_VARIANTS(MOscTransform_Invert));
        const char* name = variant.Name;
        auto plain = [&](const std::vector<float>& positions) { return Plain(table, positions, variant.EightLanes); };

        // PWM at 0.5 is the identity: exact in the scalar tail (count 3).
        const std::vector<float> three = {0.1f, 0.6f, 0.93f};
        EXPECT_EQ(Apply(pwm, table, three, 0.5f), plain(three)) << name;
        // PWM at 0: 0.01 reaches the middle, 0.505 three quarters; at 1 the split is 0.99.
        std::vector<float> out = Apply(pwm, table, {0.01f, 0.505f, 0.99f}, 0.0f);
        EXPECT_EQ(out[0], table[4096]) << name;
        EXPECT_NEAR(out[1], table[6144], 1e-3) << name;
        EXPECT_EQ(Apply(pwm, table, {0.99f}, 1.0f)[0], table[4096]) << name;
        // PWMPadded at 0: the table within the first 1 %, then w[0].
        out = Apply(padded, table, {0.005f, 0.02f, 0.5f, 0.9f, 1.0f}, 0.0f);
        EXPECT_EQ(out[0], table[4096]) << name;
        for (int i = 1; i < 5; ++i)
            EXPECT_EQ(out[i], table[0]) << name << " sample " << i;
        // MirrorPWM at 0.5: 0, 0.25, 0.5, 0.75 read 1, 0.5, 0, 0.5; in a lane block the division
        // by the split leaves the middle within a unit in the last place (a table step is up to 2).
        const std::vector<float> quarters = {0.0f, 0.25f, 0.5f, 0.75f};
        const float mirrored[] = {table[0], table[4096], table[0], table[4096]};
        out = Apply(mirror, table, quarters, 0.5f);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(out[i], mirrored[i], 2 * 8192 * 6e-8) << name << " lane " << i;
        out = Apply(mirror, table, std::vector<float>(quarters.begin(), quarters.begin() + 3), 0.5f);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(out[i], mirrored[i]) << name << " tail " << i;
        // Sync at 1: 0.5 warps to 8 and 1 to 16, both w[0]; at 0 the plain read.
        out = Apply(sync, table, {0.5f, 1.0f}, 1.0f);
        EXPECT_EQ(out, (std::vector<float>{table[0], table[0]})) << name;
        const std::vector<float> many = MVectorTest::RandomFloats(13, 0.0f, 1.0f, 2);
        EXPECT_EQ(Apply(sync, table, many, 0.0f), plain(many)) << name;
        // ASync: 0 stays, 0.5 at 1 warps to 4.25 (w[2048]), 1 to 16.
        out = Apply(async, table, {0.0f, 0.5f, 1.0f}, 1.0f);
        EXPECT_EQ(out, (std::vector<float>{table[0], table[2048], table[0]})) << name;
        EXPECT_EQ(Apply(async, table, many, 0.0f), plain(many)) << name;
        // Reverse at 0 reads at 1 − x; at 1 the plain read; at 0.5 exactly the backward branch.
        out = Apply(reverse, table, {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}, 0.0f);
        EXPECT_EQ(out, (std::vector<float>{table[0], table[6144], table[4096], table[2048], table[0]})) << name;
        EXPECT_EQ(Apply(reverse, table, many, 1.0f), plain(many)) << name;
        // Phase at 0 is the plain read; at 0.5, x = 0.75 reads as 0.25.
        const Transform phase = build(MVECTOR_TEST_VARIANTS(MOscTransform_Phase));
        EXPECT_EQ(Apply(phase, table, many, 0.0f), plain(many)) << name;
        EXPECT_EQ(Apply(phase, table, {0.75f}, 0.5f)[0], table[2048]) << name;
        // MirrorDouble at 0.5: twice at double speed, x = s on the second pass's start.
        const Transform mirrorDouble = build(MVECTOR_TEST_VARIANTS(MOscTransform_MirrorDouble));
        out = Apply(mirrorDouble, table, {0.125f, 0.5f, 0.625f}, 0.5f);
        EXPECT_EQ(out, (std::vector<float>{table[2048], table[0], table[2048]})) << name;
        // ReverseBlend at 0 is the plain read exactly.
        EXPECT_EQ(Apply(blend, table, many, 0.0f), plain(many)) << name;
        // Invert at 1 changes nothing; at 0 everything but position 0 changes sign; x = a keeps it.
        EXPECT_EQ(Apply(invert, table, many, 1.0f), plain(many)) << name;
        out = Apply(invert, table, {0.0f, 0.25f, 0.5f}, 0.0f);
        EXPECT_EQ(out, (std::vector<float>{table[0], -table[2048], -table[4096]})) << name;
        EXPECT_EQ(Apply(invert, table, {0.25f}, 0.25f)[0], table[2048]) << name;
    }

    // InvertVertical on a table of chosen values (read exactly at their samples).
    Wavetable levels(Fill::Periodic);
    const float values[] = {0.0f, 1.0f, -0.5f, 1.2f, 0.9f, -1.0f, 0.25f, 0.75f};
    for (int i = 0; i < Length; ++i)
        levels.W()[i] = values[i % 8];
    levels.Guard(Fill::Periodic);
    std::vector<float> at;
    for (int i = 0; i < 8; ++i)
        at.push_back(static_cast<float>(i) / Length);
    for (const Variant& variant : RunnableVariants())
    {
        const Transform vertical = variant.EightLanes ? MOscTransform_InvertVertical_AVX2 : MOscTransform_InvertVertical_Default;
        for (const int count : {8, 3}) // lanes, then the scalar tail
        {
            const std::vector<float> positions(at.begin(), at.begin() + count);
            // Amount 0.5 (level 0): 0 → 1, 1 → 0, negatives stay.
            std::vector<float> out = Apply(vertical, levels, positions, 0.5f);
            EXPECT_EQ(out[0], 1.0f);
            EXPECT_EQ(out[1], 0.0f);
            EXPECT_EQ(out[2], -0.5f);
            // Amount 1 (level 1): only 1 and above change, 1 stays 1 and 1.2 becomes 0.8.
            out = Apply(vertical, levels, positions, 1.0f);
            EXPECT_EQ(out[1], 1.0f);
            if (count > 3)
            {
                EXPECT_NEAR(out[3], 0.8f, 1e-7);
                EXPECT_EQ(out[4], 0.9f);
            }
            // Amount 0 (level −1): every value in [−1, 1] is negated.
            out = Apply(vertical, levels, positions, 0.0f);
            for (int i = 0; i < count; ++i)
            {
                if (values[i] > 1.0f)
                    continue;
                EXPECT_EQ(out[i], -values[i]) << variant.Name << " value " << values[i];
            }
        }
    }
}

TEST(MOscillatorTransforms, ReverseBlendAmountsFollowTheWholeCall)
{
    // 600 samples in blocks of 256, 256 and 88; with shift 2 sample 300 takes amount 75.
    const SmoothTable table;
    const std::vector<float> positions = Positions(600);
    std::vector<float> params(150, 0.0f);
    params[75] = 1.0f;
    for (const Variant& variant : RunnableVariants())
    {
        const Transform blend = variant.EightLanes ? MOscTransform_ReverseBlend_AVX2 : MOscTransform_ReverseBlend_Default;
        std::vector<float> out(600);
        blend(table.Interpolator, out.data(), positions.data(), params.data(), 2, 600, 0);
        const std::vector<float> forward = Plain(table, positions, variant.EightLanes);
        for (int i = 0; i < 600; ++i)
        {
            if (i >> 2 == 75)
                EXPECT_NEAR(out[i], ReferenceAtPosition(table, std::max(1.0f - positions[i], 0.0f), false, Path::Scalar), 1e-6)
                    << variant.Name << " sample " << i;
            else
                EXPECT_EQ(out[i], forward[i]) << variant.Name << " sample " << i;
        }
    }
}

TEST(MOscillatorTransforms, EightLaneBuildsAtBothLevelsAreOneCode)
{
    for (const Operation& operation : Operations)
        EXPECT_EQ(operation.Builds.AVX512, operation.Builds.AVX2) << operation.Name;
}

TEST(MOscillatorTransforms, FirstCallChoosesTheBuildOfTheLevel)
{
    MOSC_TRANSFORM_OPERATIONS(MVECTOR_TEST_CHECK_DISPATCH)
}
} // namespace
