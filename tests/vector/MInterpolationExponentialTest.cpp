/*
 * Checks the kernels that evaluate a one-piece or two-piece exponential curve at many positions,
 * in float and double and in several builds. The helpers build curve records and recompute single
 * values in scalar code, picking the power function and the last rounding that the tested build
 * uses, so results can be compared bit for bit. Other tests compare with fixed numbers, exact end
 * values or a second build. Before calling an AVX2 or AVX512 kernel directly, the tests ask
 * whether the machine can run eight lanes, because executing those instructions without support
 * would stop the process.
 */
#include "vector/MInterpolationExponential.h"

#include "MVectorMathReference.h"
#include "MVectorTestSupport.h"
#include "vector/MArrayArithmetic.h"
#include "vector/MArrayDouble.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
namespace Ref = MVectorMathReference;
using MVectorTest::Bits;
using MVectorTest::FirstBitDifference;

/** The envelope's single curve from (x0, y0) to (x1, y1) with curvature c. */
MInterpolation::Exponential SingleCurve(double x0, double y0, double x1, double y1, double c)
{
    // The record stands for y = y0 + (y1 - y0) × (1 - (1 - t^p)^(1/p)) with t = (x - x0) / (x1 -
    // x0) and p = e^(3c). c = 0 gives p = 1, a straight line; c > 0 gives a slow start, c < 0 a
    // fast one. x0 and x1 must differ, since their distance is a divisor.
    const double power = std::exp(c * 3);
    return {-x0, 1 / (x1 - x0), y0, y1 - y0, power, 1 / power};
}

// Gives the p for which h^p = 1/2, from p = ln 2 / ln(1/h). At t = h the curve then has b = 1/2
// and u = h, so a half passes through (h, 1 - h); h = 0.25 gives p = 0.5. The inner limit keeps h
// = 0 from dividing by zero, the outer one does so for h = 1, whose logarithm is 0, and p becomes
// about 6.9e9.
double HalfExponent(double h)
{
    return 0.6931471805599453 / std::max(std::log(1 / std::max(h, 1e-10)), 1e-10);
}

/** The envelope's double curve: two halves meeting at the middle. */
MInterpolation::DoubleExponential DoubleCurve(double x0, double y0, double x1, double y1, double c)
{
    const double xm = (x0 + x1) * 0.5, ym = (y0 + y1) * 0.5;
    // The two arguments add up to 1, so the halves bend in opposite ways: c = 0.5 gives 0.75 and
    // 0.25, hence powers of about 2.41 and 0.5. c = 0 gives 0.5 twice and a straight line. At c =
    // 1 and c = -1 the limits inside HalfExponent take effect.
    const double p1 = HalfExponent(c * 0.5 + 0.5), p2 = HalfExponent(0.5 - c * 0.5);
    return {{-x0, 1 / (xm - x0), y0, ym - y0, p1, 1 / p1}, {-xm, 1 / (x1 - xm), ym, y1 - ym, p2, 1 / p2}, xm};
}

/** The curve with the C library's powers (`fused`: the last step rounded once). */
template <class E>
E LibraryValue(E offset, E scale, E yStart, E yRange, E power, E inversePower, E x, bool fused)
{
    E t = (x + offset) * scale;
    // Before the start t is negative, and std::pow of a negative base with a fractional exponent
    // is NaN, so t is raised to 0 first. A NaN t also becomes 0, because the comparison is false
    // for it.
    t = t > 0 ? t : 0;
    // Past the end t^power exceeds 1 and this difference turns negative. Clamped to 0 it makes u =
    // 0, which holds the curve at yStart + yRange.
    E b = E(1) - std::pow(t, power);
    b = b > 0 ? b : 0;
    const E u = std::pow(b, inversePower);
    return fused ? std::fma(E(1) - u, yRange, yStart) : (E(1) - u) * yRange + yStart;
}

/** The curve with the vector powers exp(e × ln v) of the 8-lane builds. */
float VectorValue(float offset, float scale, float yStart, float yRange, float power, float inversePower, float x)
{
    const float t = std::max((x + offset) * scale, 0.0f);
    // Powers taken as exp(e × ln v) can differ from std::pow in the last bits, so the vector
    // elements need this reference of their own. Each step stays in float, the product inside the
    // exponential too; working in double would round differently.
    const float b = std::max(1.0f - Ref::ExpFloat(Ref::LnFloat(t) * power), 0.0f);
    const float u = Ref::ExpFloat(Ref::LnFloat(b) * inversePower);
    return std::fma(1.0f - u, yRange, yStart);
}
double VectorValue(double offset, double scale, double yStart, double yRange, double power, double inversePower, double x)
{
    const double t = std::max((x + offset) * scale, 0.0);
    const double b = std::max(1.0 - Ref::ExpDouble(Ref::LnDouble(t) * power), 0.0);
    const double u = Ref::ExpDouble(Ref::LnDouble(b) * inversePower);
    return std::fma(1.0 - u, yRange, yStart);
}

/** Element i of a count-element call in the given build (vector: inside the 8-lane vectors). */
float Expected(const MInterpolation::Exponential& c, float x, bool eightLane, bool vector)
{
    // The record holds doubles, but the float kernels are expected to compute with coefficients
    // rounded to float. Narrowing has to happen before the arithmetic; rounding only the result
    // would give other bits.
    const float o = float(c.offset), s = float(c.scale), y = float(c.yStart), r = float(c.yRange), p = float(c.power),
                q = float(c.inversePower);
    // Outside the 8-lane builds `vector` has no effect: library powers and a separately rounded
    // last step. In an 8-lane build, elements inside vectors use the vector powers, and those
    // after the last vector use library powers with a fused last step.
    return eightLane && vector ? VectorValue(o, s, y, r, p, q, x) : LibraryValue(o, s, y, r, p, q, x, eightLane);
}
double Expected(const MInterpolation::Exponential& c, double x, bool eightLane, bool vector)
{
    return eightLane && vector ? VectorValue(c.offset, c.scale, c.yStart, c.yRange, c.power, c.inversePower, x)
                               : LibraryValue(c.offset, c.scale, c.yStart, c.yRange, c.power, c.inversePower, x, eightLane);
}
double Expected(const MInterpolation::DoubleExponential& c, double x, bool eightLane, bool vector)
{
    // A position equal to splitX takes `second`, where its t is 0. Only double is offered here:
    // for the float kernel the caller widens x and rounds the returned value once.
    return Expected(x < c.splitX ? c.first : c.second, x, eightLane, vector);
}
} // namespace

TEST(MInterpolationExponentialTest, FirstCallStoresTheVariantOfTheLevel)
{
    MINTERPOLATION_EXPONENTIAL_OPERATIONS(MVECTOR_TEST_CHECK_DISPATCH)
}

TEST(MInterpolationExponentialTest, FollowTheFormulas)
{
    // The powers, about 3.42 and 0.44, lie on both sides of 1, and the twin curve falls while the
    // single ones rise. Positions are drawn from 0 to 3.2 around curves that run from 0.2 to 2.9,
    // so both clamps can come into play.
    const MInterpolation::Exponential single = SingleCurve(0.2, -1.0, 2.9, 3.0, 0.41);
    const MInterpolation::Exponential flat = SingleCurve(0.2, -1.0, 2.9, 3.0, -0.27);
    const MInterpolation::DoubleExponential twin = DoubleCurve(0.2, 3.0, 2.9, -1.0, 0.63);
    for (bool eightLane : {false, true})
    {
        if (eightLane && !MVectorTest::CanRunEightLanes())
            continue;
        for (int count : {1, 3, 4, 5, 7, 8, 11, 13, 40})
        {
            const std::vector<float> x = MVectorTest::RandomFloats(count, 0.0f, 3.2f, 51);
            const std::vector<double> xd = MVectorTest::RandomDoubles(count, 0.0, 3.2, 52);
            std::vector<float> out(count);
            std::vector<double> outDouble(count);
            // Rounds count down to whole groups of four floats or two doubles. For count = 7,
            // float elements 0 to 3 and double elements 0 to 5 lie inside vectors. Expected
            // changes its formula at this border, so a wrong border shows up as last-bit
            // mismatches.
            const int floatVectors = count / 4 * 4, doubleVectors = count / 2 * 2;
            for (const MInterpolation::Exponential* curve : {&single, &flat})
            {
                (eightLane ? MInterpolation_Exponential_GetByIndices_Float_AVX2 : MInterpolation_Exponential_GetByIndices_Float_Default)(
                    *curve, out.data(), x.data(), count);
                (eightLane ? MInterpolation_Exponential_GetByIndices_Double_AVX2
                           : MInterpolation_Exponential_GetByIndices_Double_Default)(*curve, outDouble.data(), xd.data(), count);
                for (int i = 0; i < count; ++i)
                {
                    ASSERT_EQ(Bits(out[i]), Bits(Expected(*curve, x[i], eightLane, i < floatVectors)))
                        << x[i] << ", " << i << " of " << count;
                    ASSERT_EQ(Bits(outDouble[i]), Bits(Expected(*curve, xd[i], eightLane, i < doubleVectors)))
                        << xd[i] << ", " << i << " of " << count;
                }
            }
            (eightLane ? MInterpolation_DoubleExponential_GetByIndices_Float_AVX2
                       : MInterpolation_DoubleExponential_GetByIndices_Float_Default)(twin, out.data(), x.data(), count);
            (eightLane ? MInterpolation_DoubleExponential_GetByIndices_Double_AVX2
                       : MInterpolation_DoubleExponential_GetByIndices_Double_Default)(twin, outDouble.data(), xd.data(), count);
            for (int i = 0; i < count; ++i)
            {
                ASSERT_EQ(Bits(out[i]), Bits(float(Expected(twin, double(x[i]), eightLane, i < floatVectors)))) << i;
                ASSERT_EQ(Bits(outDouble[i]), Bits(Expected(twin, xd[i], eightLane, i < doubleVectors))) << i;
            }
        }
    }
}

// The segment from (0, 0) to (1, 1) with c = ±1/3, and the end-point shortfall of (0, 0)–(49, 1).
TEST(MInterpolationExponentialTest, SingleCurveAnchors)
{
    struct MAnchor
    {
        double c, x, value;
    };
    // With c = ±1/3 the power is e or 1/e. For c = 1/3 at x = 0.5: 0.5^e ≈ 0.15196, b ≈ 0.84804,
    // b^(1/e) ≈ 0.94117, and the value is about 0.05883.
    const MAnchor anchors[] = {{1.0 / 3, 0.25, 0.0085573}, {1.0 / 3, 0.5, 0.0588329}, {1.0 / 3, 0.75, 0.2014646},
                               {-1.0 / 3, 0.25, 0.9174334}, {-1.0 / 3, 0.5, 0.9826434}, {-1.0 / 3, 0.75, 0.9980648}};
    const auto floats = MVECTOR_TEST_VARIANTS(MInterpolation_Exponential_GetByIndices_Float);
    const auto doubles = MVECTOR_TEST_VARIANTS(MInterpolation_Exponential_GetByIndices_Double);
    for (const MAnchor& anchor : anchors)
    {
        const MInterpolation::Exponential curve = SingleCurve(0, 0, 1, 1, anchor.c);
        for (auto [kernel, kernelDouble, eightLane] : {std::tuple{floats.Default, doubles.Default, false},
                                                       std::tuple{floats.AVX2, doubles.AVX2, true},
                                                       std::tuple{floats.AVX512, doubles.AVX512, true}})
        {
            if (eightLane && !MVectorTest::CanRunEightLanes())
                continue;
            // Thirteen copies of one position put the same input through the vectors and through
            // the element left after them, so both paths of a build must meet the anchor.
            const std::vector<double> x(13, anchor.x);
            const std::vector<float> xf(13, float(anchor.x));
            std::vector<double> out(13);
            std::vector<float> outFloat(13);
            kernelDouble(curve, out.data(), x.data(), 13);
            kernel(curve, outFloat.data(), xf.data(), 13);
            for (int i = 0; i < 13; ++i)
            {
                EXPECT_NEAR(out[i], anchor.value, 5e-8) << anchor.c << " at " << anchor.x;
                EXPECT_NEAR(outFloat[i], anchor.value, 5e-7) << anchor.c << " at " << anchor.x;
            }
        }
    }
    const MInterpolation::Exponential end = SingleCurve(0, 0, 49, 1, 1.0 / 3);
    std::vector<double> at49(1, 49.0), value(1);
    MInterpolation_Exponential_GetByIndices_Double_Default(end, value.data(), at49.data(), 1);
    // 49 × (1/49) rounds to just below 1 in double, so b ends near 3.3e-16 instead of 0. Raised to
    // 1/e that grows to about 2.02e-6, the amount missing from 1. The tight tolerance means a
    // kernel that snapped the end to 1 would fail.
    EXPECT_NEAR(value[0], 0.9999979762, 1e-9);
}

TEST(MInterpolationExponentialTest, DoubleCurveAnchors)
{
    const MInterpolation::DoubleExponential curve = DoubleCurve(0, 0, 2, 2, 0.5);
    EXPECT_EQ(curve.splitX, 1.0);
    const std::vector<double> x = {0.5, 0.75, 1.0, 1.25, 1.5, 2.0};
    // For c = 0.5 the first half passes through t = 0.75, value 0.25, and the second through t =
    // 0.25, value 0.75. That gives 0.25 at x = 0.75 and 1 + 0.75 = 1.75 at x = 1.25.
    const std::vector<double> expected = {0.0829120, 0.25, 1.0, 1.75, 1.9142136, 2.0};
    const auto doubles = MVECTOR_TEST_VARIANTS(MInterpolation_DoubleExponential_GetByIndices_Double);
    for (auto kernel : {doubles.Default, doubles.AVX2, doubles.AVX512})
    {
        if (kernel != doubles.Default && !MVectorTest::CanRunEightLanes())
            continue;
        std::vector<double> out(6);
        kernel(curve, out.data(), x.data(), 6);
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(out[i], expected[i], 5e-8) << x[i];
        EXPECT_EQ(out[2], 1.0); // the middle value, from `second`
        EXPECT_EQ(out[5], 2.0);
    }

    // c = 1: a step at the middle; c = -1: the middle value almost everywhere.
    const MInterpolation::DoubleExponential step = DoubleCurve(0, 0, 2, 2, 1.0);
    const MInterpolation::DoubleExponential plateau = DoubleCurve(0, 0, 2, 2, -1.0);
    const std::vector<double> positions = {0.0, 0.3, 0.999, 1.0, 1.001, 1.7, 2.0, 0.001, 1.999};
    std::vector<double> stepValues(9), plateauValues(9);
    MInterpolation_DoubleExponential_GetByIndices_DoublePtr(step, stepValues.data(), positions.data(), 9);
    MInterpolation_DoubleExponential_GetByIndices_DoublePtr(plateau, plateauValues.data(), positions.data(), 9);
    // In the step, the first half has the huge power, so 0.999 still gives 0, and the second has a
    // power near 0.03, so 1.001 is already at 2. Position 1.0 is t = 0 of the second half and
    // gives 1. The plateau swaps the two powers, so it leaves 1 only at the outer ends.
    const std::vector<double> stepExpected = {0, 0, 0, 1, 2, 2, 2, 0, 2};
    const std::vector<double> plateauExpected = {0, 1, 1, 1, 1, 1, 2, 1, 1};
    for (int i = 0; i < 9; ++i)
    {
        EXPECT_NEAR(stepValues[i], stepExpected[i], 1e-6) << positions[i];
        EXPECT_NEAR(plateauValues[i], plateauExpected[i], 1e-6) << positions[i];
    }
}

// Positions at or before the start give exactly yStart, t of 1 or more exactly the end.
TEST(MInterpolationExponentialTest, EndsAreExactInEveryBuild)
{
    const MInterpolation::Exponential curve = SingleCurve(1.0, 0.3, 3.0, 1.7, 0.55);
    // The first eight elements fill whole vectors and the last three follow them. Both groups hold
    // positions on either side of the curve, so clamping is checked in each path.
    const std::vector<float> x = {-4.0f, 1.0f, 3.0f, 9.0f, 0.5f, 1.0f, 3.5f, 3.0f, -1.0f, 5.0f, 1.0f};
    const auto floats = MVECTOR_TEST_VARIANTS(MInterpolation_Exponential_GetByIndices_Float);
    for (auto kernel : {floats.Default, floats.AVX2, floats.AVX512})
    {
        if (kernel != floats.Default && !MVectorTest::CanRunEightLanes())
            continue;
        std::vector<float> out(x.size());
        kernel(curve, out.data(), x.data(), static_cast<int>(x.size()));
        for (std::size_t i = 0; i < x.size(); ++i)
        {
            if (x[i] <= 1.0f)
            {
                // t = 0 makes u = 1 and the factor 1 - u = 0, so yStart comes back unrounded. The
                // vector powers must therefore give 1 here, not merely a value close to it.
                EXPECT_EQ(out[i], 0.3f) << x[i];
            }
            else if (x[i] > 3.0f)
            {
                // With u = 0 the product 1 × 1.4f is exact, so the fused and the plain last step
                // give the same sum.
                EXPECT_EQ(out[i], 0.3f + 1.4f) << x[i];
            }
        }
    }
}

TEST(MInterpolationExponentialTest, IncreasingWritesTheRampThenTheCurve)
{
    const MInterpolation::Exponential curve = SingleCurve(0, 0, 1, 1, 0.2);
    for (double step : {0.01, 5e-11, 0.0})
    {
        std::vector<float> out(37), positions(37);
        MInterpolation_Exponential_GetIncreasing_FloatPtr(curve, out.data(), 0.3, step, 37);
        // Steps below 1e-10 count as no step: every position is then the start, also for 5e-11.
        // For larger steps the expected positions come from the library's own ramp, because a
        // separately computed start + i × step could round differently and break the bit
        // comparison.
        if (step >= 1e-10)
            MArray_CopyIncreasing_FloatPtr(positions.data(), 37, 0.3, step);
        else
            positions.assign(37, 0.3f);
        std::vector<float> expected(37);
        MInterpolation_Exponential_GetByIndices_FloatPtr(curve, expected.data(), positions.data(), 37);
        EXPECT_EQ(FirstBitDifference(out, expected), -1) << step;
        std::vector<double> outDouble(37), positionsDouble(37), expectedDouble(37);
        MInterpolation_Exponential_GetIncreasing_DoublePtr(curve, outDouble.data(), 0.3, step, 37);
        if (step >= 1e-10)
            MArray_CopyIncreasing_DoublePtr(positionsDouble.data(), 37, 0.3, step);
        else
            positionsDouble.assign(37, 0.3);
        MInterpolation_Exponential_GetByIndices_DoublePtr(curve, expectedDouble.data(), positionsDouble.data(), 37);
        EXPECT_EQ(FirstBitDifference(outDouble, expectedDouble), -1) << step;
    }
}

TEST(MInterpolationExponentialTest, EightLaneBuildsAreIdentical)
{
    MVECTOR_SKIP_WITHOUT_EIGHT_LANES();
    const MInterpolation::Exponential single = SingleCurve(-1, 2, 4, -3, 0.8);
    const MInterpolation::DoubleExponential twin = DoubleCurve(-1, 2, 4, -3, -0.35);
    // The counts cover a call shorter than one group of four floats, one with a single element
    // left over, and one with none. Positions reach past both ends of the curves, and with 100
    // elements the ramp from -1.3 does so as well.
    for (int count : {3, 13, 100})
    {
        const std::vector<float> x = MVectorTest::RandomFloats(count, -2.0f, 5.0f, 53);
        const std::vector<double> xd = MVectorTest::RandomDoubles(count, -2.0, 5.0, 54);
        std::vector<float> a(count), b(count);
        std::vector<double> ad(count), bd(count);
        MInterpolation_Exponential_GetByIndices_Float_AVX2(single, a.data(), x.data(), count);
        MInterpolation_Exponential_GetByIndices_Float_AVX512(single, b.data(), x.data(), count);
        EXPECT_EQ(FirstBitDifference(a, b), -1);
        MInterpolation_DoubleExponential_GetByIndices_Float_AVX2(twin, a.data(), x.data(), count);
        MInterpolation_DoubleExponential_GetByIndices_Float_AVX512(twin, b.data(), x.data(), count);
        EXPECT_EQ(FirstBitDifference(a, b), -1);
        MInterpolation_Exponential_GetIncreasing_Float_AVX2(single, a.data(), -1.3, 0.071, count);
        MInterpolation_Exponential_GetIncreasing_Float_AVX512(single, b.data(), -1.3, 0.071, count);
        EXPECT_EQ(FirstBitDifference(a, b), -1);
        MInterpolation_Exponential_GetByIndices_Double_AVX2(single, ad.data(), xd.data(), count);
        MInterpolation_Exponential_GetByIndices_Double_AVX512(single, bd.data(), xd.data(), count);
        EXPECT_EQ(FirstBitDifference(ad, bd), -1);
        MInterpolation_DoubleExponential_GetByIndices_Double_AVX2(twin, ad.data(), xd.data(), count);
        MInterpolation_DoubleExponential_GetByIndices_Double_AVX512(twin, bd.data(), xd.data(), count);
        EXPECT_EQ(FirstBitDifference(ad, bd), -1);
        MInterpolation_Exponential_GetIncreasing_Double_AVX2(single, ad.data(), -1.3, 0.071, count);
        MInterpolation_Exponential_GetIncreasing_Double_AVX512(single, bd.data(), -1.3, 0.071, count);
        EXPECT_EQ(FirstBitDifference(ad, bd), -1);
    }
}

TEST(MInterpolationExponentialTest, InPlaceAndEmptyCalls)
{
    const MInterpolation::DoubleExponential twin = DoubleCurve(0, 0, 1, 1, 0.4);
    const std::vector<float> x = MVectorTest::RandomFloats(29, 0.0f, 1.0f, 55);
    std::vector<float> separate(29), inPlace = x;
    MInterpolation_DoubleExponential_GetByIndices_FloatPtr(twin, separate.data(), x.data(), 29);
    // The expected result was computed from x, which stays unchanged, since this call overwrites
    // its own positions as it goes.
    MInterpolation_DoubleExponential_GetByIndices_FloatPtr(twin, inPlace.data(), inPlace.data(), 29);
    EXPECT_EQ(FirstBitDifference(inPlace, separate), -1);
    std::vector<float> untouched(4, 6.0f);
    MInterpolation_DoubleExponential_GetByIndices_FloatPtr(twin, untouched.data(), x.data(), 0);
    // A negative count must write nothing, just like 0. All four guard values have to survive both
    // calls.
    MInterpolation_Exponential_GetIncreasing_FloatPtr(twin.first, untouched.data(), 0.0, 0.1, -1);
    EXPECT_EQ(untouched, std::vector<float>(4, 6.0f));
}
