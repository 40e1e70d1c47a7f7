#include "audio/MOscillatorReads.h"
#include "audio/MOscillatorTransforms.h"
#include "vector/MArrayExp.h"

#include "OscillatorTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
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
    /** The warped position, or null for the transforms that change read values. */
    double (*Warp)(double x, double a);
    /** Relative error of the warped position: a few units in the last place, or the lane power's 1e-5. */
    double WarpError = 8 * 0x1p-23;
    /** Absolute error added for the transforms that change read values. */
    double ValueError = 0.0;
    /** The window that multiplies a warped read, or null. */
    double (*Window)(double x) = nullptr;
};

double EdgeWindow(double x)
{
    if (x < 0.25)
        return 0.5 - 0.5 * std::cos(4 * M_PI * x);
    if (x > 0.75)
        return 0.5 - 0.5 * std::cos(4 * M_PI * x - 2 * M_PI);
    return 1.0;
}

double FullWindow(double x) { return 0.5 - 0.5 * std::cos(2 * M_PI * x); }

double SyncWarp(double x, double a) { return x * (1 + 15 * a); }
double ASyncWarp(double x, double a) { return x + 15 * a * x * x; }

constexpr double PowerError = 2e-5;

/** The power curve of the smooth warps: exponent 2^(3|2a − 1|), upwards from a = 0.5. */
double SmoothCurve(double y, double a)
{
    const double exponent = std::exp2(3 * std::fabs(2 * a - 1));
    return a >= 0.5 ? std::pow(y, exponent) : std::max(1 - std::pow(1 - y, exponent), 0.0);
}

const Operation Operations[] = {
    {"PWM", MVECTOR_TEST_VARIANTS(MOscTransform_PWM), [](double x, double a) { return Pwm(x, a); }},
    {"PWMPadded", MVECTOR_TEST_VARIANTS(MOscTransform_PWMPadded),
     [](double x, double a) {
         const double split = 0.01 + 0.99 * a;
         return x <= split ? x / split : 0.0;
     }},
    {"MirrorPWM", MVECTOR_TEST_VARIANTS(MOscTransform_MirrorPWM),
     [](double x, double a) { return Pwm(std::fabs(2 * x - 1), a); }},
    {"PWMSmooth", MVECTOR_TEST_VARIANTS(MOscTransform_PWMSmooth), SmoothCurve, PowerError},
    {"Bend", MVECTOR_TEST_VARIANTS(MOscTransform_Bend),
     [](double x, double a) {
         const double k = std::exp(8 * a - 4);
         return x <= 0.5 ? 0.5 * std::pow(2 * x, k) : std::min(1 - 0.5 * std::pow(2 - 2 * x, k), 1.0);
     },
     PowerError},
    {"MirrorSmooth", MVECTOR_TEST_VARIANTS(MOscTransform_MirrorSmooth),
     [](double x, double a) { return std::min(SmoothCurve(std::fabs(2 * x - 1), a), 1.0); }, PowerError},
    {"Sync", MVECTOR_TEST_VARIANTS(MOscTransform_Sync), SyncWarp},
    {"ASync", MVECTOR_TEST_VARIANTS(MOscTransform_ASync), ASyncWarp},
    {"SyncWindow", MVECTOR_TEST_VARIANTS(MOscTransform_SyncWindow), SyncWarp, 8 * 0x1p-23, 1e-6, EdgeWindow},
    {"SyncWindowFull", MVECTOR_TEST_VARIANTS(MOscTransform_SyncWindowFull), SyncWarp, 8 * 0x1p-23, 1e-6, FullWindow},
    {"ASyncWindow", MVECTOR_TEST_VARIANTS(MOscTransform_ASyncWindow), ASyncWarp, 8 * 0x1p-23, 1e-6, EdgeWindow},
    {"ASyncWindowFull", MVECTOR_TEST_VARIANTS(MOscTransform_ASyncWindowFull), ASyncWarp, 8 * 0x1p-23, 1e-6,
     FullWindow},
    // The angle reaches 32π, where a float is good to about 4e-6.
    {"SyncAM", MVECTOR_TEST_VARIANTS(MOscTransform_SyncAM), nullptr, 0.0, 3e-5},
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
    {"Maximize", MVECTOR_TEST_VARIANTS(MOscTransform_Maximize), nullptr},
    // Each recursive read turns the previous read's error into a position error (times the slope).
    {"Recurse1", MVECTOR_TEST_VARIANTS(MOscTransform_Recurse1), nullptr, 0.0, 1e-4},
    {"Recurse2", MVECTOR_TEST_VARIANTS(MOscTransform_Recurse2), nullptr, 0.0, 1e-3},
    {"RecurseSynced1", MVECTOR_TEST_VARIANTS(MOscTransform_RecurseSynced1), nullptr, 0.0, 1e-3},
    {"RecurseSynced2", MVECTOR_TEST_VARIANTS(MOscTransform_RecurseSynced2), nullptr, 0.0, 1e-3},
    {"SelfAM", MVECTOR_TEST_VARIANTS(MOscTransform_SelfAM), nullptr, 0.0, 2e-6},
    {"ReversedAM", MVECTOR_TEST_VARIANTS(MOscTransform_ReversedAM), nullptr, 0.0, 2e-6},
    {"ZeroUnder", MVECTOR_TEST_VARIANTS(MOscTransform_ZeroUnder), nullptr},
    // The read's error grows with the exponent (up to 20) and the lane power adds its 1e-5.
    {"Power", MVECTOR_TEST_VARIANTS(MOscTransform_Power), nullptr, 0.0, 1e-4},
    {"Quantize", MVECTOR_TEST_VARIANTS(MOscTransform_Quantize), nullptr},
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
        const double value = readExact(warped) * (operation.Window ? operation.Window(x) : 1.0);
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
    if (name == "SyncAM")
    {
        const double value = s * std::sin(2 * M_PI * x * (1 + 15.0 * a));
        return {value, value, 0};
    }
    if (name == "SelfAM")
    {
        const double value = s * read(static_cast<float>(a + x));
        return {value, value, 0};
    }
    if (name == "ReversedAM")
    {
        const double r = read(std::max(1.0f - x, 0.0f));
        return {s + a * (s * r - s), s + a * (s * r - s), 0};
    }
    if (name == "Recurse1" || name == "Recurse2")
    {
        double z = s;
        for (int pass = 0; pass < (name == "Recurse1" ? 1 : 2); ++pass)
            z = readExact(std::clamp(0.5 * z + 0.5, 0.0, 1.0));
        return {s + (z - s) * a, s + (z - s) * a, 0};
    }
    if (name == "RecurseSynced1" || name == "RecurseSynced2")
    {
        const bool once = name == "RecurseSynced1";
        const double factor = (once ? 8.0 : 2.0) * a * a + 0.5;
        double z = s;
        for (int pass = 0; pass < (once ? 1 : 2); ++pass)
            z = readExact((std::clamp(z, -1.0, 1.0) + 1) * factor);
        return {z, z, 0};
    }
    if (name == "Maximize")
        return {std::max(s, 2.0 * a - 1), std::max(s, 2.0 * a - 1), 0};
    if (name == "ZeroUnder")
    {
        // Magnitudes within rounding of the amount may fall on either side.
        const double value = std::fabs(s) >= a ? s : 0.0;
        return {value, std::fabs(std::fabs(s) - a) < 1e-5 ? (value == 0.0 ? s : 0.0) : value, 0};
    }
    if (name == "Power")
    {
        const double power = std::pow(std::fabs(s), std::pow(20.0, 2.0 * a - 1));
        return {s < 0 ? -power : power, s < 0 ? -power : power, 0};
    }
    if (name == "Quantize")
    {
        // A position within rounding of a step edge may land on either step.
        const double steps = 100.0 * a * a + 2;
        const double scaled = x * steps;
        const double low = std::floor(scaled), nearest = std::round(scaled);
        const double other =
            std::fabs(scaled - nearest) < 1e-4 ? (nearest == low ? std::max(low - 1, 0.0) : nearest) : low;
        return {read(low / steps), read(other / steps), 1};
    }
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
    // Phases come from a 32-bit ramp, so no position is subnormal (the lane logarithm takes
    // subnormals as 0, which moves the power curves there).
    for (float& position : positions)
        if (position != 0.0f && std::fabs(position) < FLT_MIN)
            position = FLT_MIN;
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
                            const double bound =
                                SmoothTable::Slope * operation.WarpError * std::max(1.0, std::fabs(expected.Warped)) +
                                2 * Bound(cubic) + operation.ValueError;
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
        // PWMSmooth and Bend at 0.5 are the identity: exact in the scalar tail.
        const Transform smooth = build(MVECTOR_TEST_VARIANTS(MOscTransform_PWMSmooth));
        const Transform bend = build(MVECTOR_TEST_VARIANTS(MOscTransform_Bend));
        const Transform mirrorSmooth = build(MVECTOR_TEST_VARIANTS(MOscTransform_MirrorSmooth));
        EXPECT_EQ(Apply(smooth, table, three, 0.5f), plain(three)) << name;
        EXPECT_EQ(Apply(bend, table, three, 0.5f), plain(three)) << name;
        // PWMSmooth at 1 is x^8 and at 0 is 1 − (1 − x)^8: 0.5 warps to 1/256 and 255/256.
        EXPECT_EQ(Apply(smooth, table, {0.5f}, 1.0f), plain({0.00390625f})) << name;
        EXPECT_EQ(Apply(smooth, table, {0.5f}, 0.0f), plain({0.99609375f})) << name;
        // Bend keeps 0 and 0.5 for every amount; MirrorSmooth turns at 0.5 (position 0) and
        // starts at 1 (sample 0).
        for (const float amount : {0.0f, 0.3f, 1.0f})
        {
            EXPECT_EQ(Apply(bend, table, {0.0f, 0.5f}, amount), plain({0.0f, 0.5f})) << name << " at " << amount;
            EXPECT_EQ(Apply(mirrorSmooth, table, {0.0f, 0.5f}, amount), plain({0.0f, 0.0f})) << name << " at " << amount;
        }
        // The windows are 0 at positions 0 and 1 and exactly 1 at 0.25, 0.5 and 0.75 (edge); SyncAM
        // is 0 at position 0.
        for (const auto& builds : {MVECTOR_TEST_VARIANTS(MOscTransform_SyncWindow), MVECTOR_TEST_VARIANTS(MOscTransform_ASyncWindow)})
        {
            const std::vector<float> edges = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
            const std::vector<float> read = Apply(build(builds), table, edges, 0.0f);
            const std::vector<float> expected = plain(edges);
            EXPECT_EQ(read[0], 0.0f) << name;
            EXPECT_NEAR(read[4], 0.0f, 1e-6) << name;
            for (int i = 1; i < 4; ++i)
                EXPECT_EQ(read[i], expected[i]) << name << " at " << edges[i];
        }
        EXPECT_EQ(Apply(build(MVECTOR_TEST_VARIANTS(MOscTransform_SyncAM)), table, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, 0.7f),
                  std::vector<float>(5, 0.0f))
            << name;
        // SelfAM at 0 squares the read; ReversedAM at 0 is the read, at 1 the product with the
        // backward read (at x = 0: sample 0 squared).
        const std::vector<float> squares = Apply(build(MVECTOR_TEST_VARIANTS(MOscTransform_SelfAM)), table, many, 0.0f);
        const std::vector<float> reads = plain(many);
        for (std::size_t i = 0; i < many.size(); ++i)
            EXPECT_EQ(squares[i], reads[i] * reads[i]) << name;
        const Transform reversedAM = build(MVECTOR_TEST_VARIANTS(MOscTransform_ReversedAM));
        EXPECT_EQ(Apply(reversedAM, table, many, 0.0f), reads) << name;
        EXPECT_NEAR(Apply(reversedAM, table, {0.0f}, 1.0f)[0], table[0] * table[0], 1e-6) << name;
        // The plain recursions at 0 are the read.
        EXPECT_EQ(Apply(build(MVECTOR_TEST_VARIANTS(MOscTransform_Recurse1)), table, many, 0.0f), reads) << name;
        EXPECT_EQ(Apply(build(MVECTOR_TEST_VARIANTS(MOscTransform_Recurse2)), table, many, 0.0f), reads) << name;
        // Maximize at 0 changes nothing, at 1 lifts everything to 1; ZeroUnder at 0 changes nothing.
        const Transform maximize = build(MVECTOR_TEST_VARIANTS(MOscTransform_Maximize));
        const Transform zeroUnder = build(MVECTOR_TEST_VARIANTS(MOscTransform_ZeroUnder));
        const Transform power = build(MVECTOR_TEST_VARIANTS(MOscTransform_Power));
        const Transform quantize = build(MVECTOR_TEST_VARIANTS(MOscTransform_Quantize));
        EXPECT_EQ(Apply(maximize, table, many, 0.0f), plain(many)) << name;
        EXPECT_EQ(Apply(maximize, table, many, 1.0f), std::vector<float>(many.size(), 1.0f)) << name;
        EXPECT_EQ(Apply(zeroUnder, table, many, 0.0f), plain(many)) << name;
        // Power at 0.5 is exact in the scalar tail.
        EXPECT_EQ(Apply(power, table, three, 0.5f), plain(three)) << name;
        // Quantize at 0: positions below 0.5 read 0, the others 0.5 (exactly in the tail).
        EXPECT_EQ(Apply(quantize, table, {0.3f, 0.7f, 0.0f}, 0.0f), plain({0.0f, 0.5f, 0.0f})) << name;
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

TEST(MOscillatorTransforms, RecursionOfAConstantTableIsTheConstant)
{
    Wavetable constant(Fill::Periodic);
    for (int i = 0; i < Length; ++i)
        constant.W()[i] = 0.3f;
    constant.Guard(Fill::Periodic);
    const std::vector<float> positions = Positions(13);
    for (const Variant& variant : RunnableVariants())
        for (const auto& builds :
             {MVECTOR_TEST_VARIANTS(MOscTransform_Recurse1), MVECTOR_TEST_VARIANTS(MOscTransform_Recurse2),
              MVECTOR_TEST_VARIANTS(MOscTransform_RecurseSynced1), MVECTOR_TEST_VARIANTS(MOscTransform_RecurseSynced2)})
            for (const float amount : {0.0f, 0.6f, 1.0f})
            {
                const Transform transform = variant.EightLanes ? builds.AVX2 : builds.Default;
                for (const float value : Apply(transform, constant, positions, amount))
                    ASSERT_NEAR(value, 0.3f, 1e-7) << variant.Name << " amount " << amount;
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

namespace
{
/**
 * The lane exponential, step by step: n = round(x · log2 e), the reduction r in two fused steps,
 * the polynomial in pairs of fused steps, 2^n from the bits of n + 2^23 + 127, 2^n · s + 2^n
 * fused, and the range check at ±87.3.
 */
float LaneExpModel(float x)
{
    if (std::isnan(x))
        return x;
    if (std::fabs(x) >= 87.3f)
        return x < 0 ? 0.0f : INFINITY;
    const float n = std::nearbyint(x * 1.442695f);
    const float s = std::fma(n, 0.693359375f, -x);
    const float r = std::fma(n, 2.1219444e-4f, -s);
    const float r2 = r * r, r4 = r2 * r2;
    // The Taylor coefficients 1/k!, each rounded to the nearest float.
    const float a = std::fma(float(1.0 / 6), r, 0.5f);
    const float b = std::fma(float(1.0 / 5040), r, float(1.0 / 720));
    const float c = std::fma(float(1.0 / 120), r, float(1.0 / 24));
    const float q = std::fma(std::fma(r2, c, std::fma(r4, b, a)), r2, r);
    const float sum = n + 8388735.0f;
    std::uint32_t bits;
    std::memcpy(&bits, &sum, 4);
    bits <<= 23;
    float power;
    std::memcpy(&power, &bits, 4);
    return std::fma(power, q, power);
}

/** The lane logarithm, step by step (mantissa in [0.5, 1), the split at √½, the polynomial in pairs). */
float LaneLnModel(float w)
{
    std::uint32_t bits;
    std::memcpy(&bits, &w, 4);
    if (std::isnan(w) || w == INFINITY)
        return w;
    if (std::fabs(w) < FLT_MIN)
        return -INFINITY;
    if (w < FLT_MIN)
        return std::bit_cast<float>(0x7FC00101u);
    const float m = std::bit_cast<float>((bits & 0x007FFFFFu) | 0x3F000000u);
    const bool upper = m > 0.70710677f;
    const float k = static_cast<float>((bits >> 23) & 0xFF) - 127.0f + (upper ? 1.0f : 0.0f);
    const float t = upper ? m - 1.0f : (m - 1.0f) + m;
    const float t2 = t * t, t4 = t2 * t2, t8 = t4 * t4;
    const float p01 = std::fma(-0.24999994f, t, 0.3333333f);
    const float p23 = std::fma(-0.16668057f, t, 0.20000714f);
    const float p45 = std::fma(-0.12420141f, t, 0.14249323f);
    const float p67 = std::fma(-0.1151461f, t, 0.116769984f);
    float p = std::fma(0.070376836f, t8, p01);
    p = std::fma(t2, p23, p);
    p = std::fma(t4, std::fma(t2, p67, p45), p);
    const float y = (t2 * t) * p;
    const float halfSquareMinusT = std::fma(t2, 0.5f, -t);
    const float correction = std::fma(k, 2.1219444e-4f, -y);
    return std::fma(k, 0.693359375f, -(halfSquareMinusT + correction));
}

// The 8-lane transforms' exponential and logarithm are the vector library's approximations
// (reached here through its 8-lane array kernels, whose vectors run the same inline code): bit
// for bit the steps above, over a sweep of every 1021st float bit pattern.
TEST(MOscillatorLaneMath, ExponentialAndLogarithmFollowTheStepsOverTheFloatRange)
{
    MVECTOR_SKIP_WITHOUT_EIGHT_LANES();
    MVectorTest::MxcsrScope mode(false, false);
    constexpr int Block = 4096; // whole vectors: no element goes to the C library
    std::vector<float> x(Block), exp(Block), ln(Block);
    std::uint64_t bits = 0;
    int checked = 0;
    while (bits < (1ull << 32))
    {
        for (int i = 0; i < Block; ++i, bits += 1021)
            x[i] = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
        MArray_Exp_Float_AVX2(exp.data(), x.data(), Block);
        MArray_Ln_Float_AVX2(ln.data(), x.data(), Block);
        for (int i = 0; i < Block; ++i)
        {
            // Above 87 the array kernel squares the exponential of x/2 (its own range rule).
            const bool ownRange = x[i] > 87.0f;
            ASSERT_TRUE(ownRange || Bits(exp[i]) == Bits(LaneExpModel(x[i])))
                << "exp " << x[i] << ": " << exp[i] << " against " << LaneExpModel(x[i]);
            ASSERT_EQ(Bits(ln[i]), Bits(LaneLnModel(x[i]))) << "ln " << x[i];
            ++checked;
        }
    }
    EXPECT_GT(checked, 1000000);
}
} // namespace

namespace
{
// The lane sine and cosine, seen through SyncAM and the full window on a wavetable of ones
// (whose reads are exactly 1): within 1e-7 of the exact functions of the lane's own angle, for
// angles up to 32π.
TEST(MOscillatorLaneMath, SineAndCosineAgainstTheExactFunctions)
{
    Wavetable ones(Fill::Periodic);
    for (int i = 0; i < Length; ++i)
        ones.W()[i] = 1.0f;
    ones.Guard(Fill::Periodic);
    constexpr int Count = 4096;
    std::vector<float> positions(Count), params(Count), out(Count);
    for (int i = 0; i < Count; ++i)
    {
        positions[i] = static_cast<float>(i) / (Count - 1);
        params[i] = static_cast<float>((i * 7919) % Count) / (Count - 1);
    }
    positions[1] = static_cast<float>(M_PI / 2 / 6.2831855); // about a quarter turn at amount 0
    params[1] = 0.0f;
    for (const Variant& variant : RunnableVariants())
    {
        const Transform am = variant.EightLanes ? MOscTransform_SyncAM_AVX2 : MOscTransform_SyncAM_Default;
        am(ones.Interpolator, out.data(), positions.data(), params.data(), 0, Count, 0);
        for (int i = 0; i < Count; ++i)
        {
            const float x = positions[i], a = params[i];
            // The angle as each build forms it.
            const float turn = 6.2831855f * x;
            const float angle = variant.EightLanes ? std::fma(turn, 15.0f * a, turn) : (x * 6.2831855f) * (a * 15.0f + 1.0f);
            ASSERT_NEAR(out[i], std::sin(static_cast<double>(angle)), 1.2e-7) << variant.Name << " angle " << angle;
        }
        const Transform full = variant.EightLanes ? MOscTransform_SyncWindowFull_AVX2 : MOscTransform_SyncWindowFull_Default;
        std::fill(params.begin(), params.end(), 0.0f);
        full(ones.Interpolator, out.data(), positions.data(), params.data(), 0, Count, 0);
        for (int i = 0; i < Count - Count % 4; ++i)
        {
            const double angle = 6.2831855f * positions[i];
            ASSERT_NEAR(out[i], 0.5 - 0.5 * std::cos(angle), 1e-7) << variant.Name << " angle " << angle;
        }
    }
}
} // namespace
