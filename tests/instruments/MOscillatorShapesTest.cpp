/*
 * Compares the oscillator's precomputed wave shapes and step curves with closed formulas,
 * symmetries and a few exact samples. The tables are static and shared by the whole process, and
 * InitializeEssentialShapes fills them on its first call only. The helpers call it before handing
 * out a pointer, so each test also works when run alone. Because of the sharing, a test that
 * writes to a table has to put the old value back.
 */
#include "OscillatorTestSupport.h"

#include <gtest/gtest.h>

using namespace OscillatorTest;

namespace
{
// The shapes lie back to back, N floats each, so shape 5 starts at 5 * N. The index is not
// checked.
const float* ShapeTable(int index)
{
    MOscillator::InitializeEssentialShapes();
    return MOscillator::Essentials + index * N;
}

// Works like ShapeTable with StepCurveLength as the stride; the tests below read 1024 points per
// curve.
const float* Curve(int index)
{
    MOscillator::InitializeEssentialShapes();
    return MOscillator::StepSequencerShapes + index * MOscillator::StepCurveLength;
}
} // namespace

TEST(MOscillatorShapesTest, ExactValues)
{
    struct Case
    {
        int ShapeIndex;
        int Sample;
        float Value;
    } cases[] = {
        {5, 2048, 1.0f},   {5, 0, 0.0f},     {5, 4096, 0.0f},  {5, 6144, -1.0f}, {11, 15, 1.0f},
        {11, 4095, 0.0f},  {11, 4111, -1.0f}, {11, 8191, 0.0f}, {11, 16, 1.0f},   {11, 4112, -1.0f},
        {1, 2048, 1.0f},   {13, 0, 1.0f},    {13, 4096, 0.0f}, {12, 2048, 1.0f}, {12, 6144, -1.0f},
        {14, 0, static_cast<float>(76.0 / 32767.0 - 1.0)},
    };
    // Exact comparison is intended: zero crossings and peaks must hold the precise value, not one
    // a rounding error away.
    for (const Case& c : cases)
        EXPECT_EQ(ShapeTable(c.ShapeIndex)[c.Sample], c.Value) << "shape " << c.ShapeIndex << " sample " << c.Sample;
    // m = 0xCCDD1122 at x = 0: 3437039906 mod 1000000 = 39906.
    EXPECT_EQ(ShapeTable(15)[0], static_cast<float>(39906 * 2e-6 - 1.0));
    // At x = 1 another constant is combined with m by exclusive or. The remainder below a million
    // is again scaled to the range from -1 to 1.
    EXPECT_EQ(ShapeTable(15)[1], static_cast<float>(((0x4246859Au ^ 0xCCDD1122u) % 1000000u) * 2e-6 - 1.0));
    // This rectangle jumps straight from 1 to -1, while shape 11 has a 0 at sample 4095.
    EXPECT_EQ(MOscillator::EssentialsRectangleHFO[4095], 1.0f);
    EXPECT_EQ(MOscillator::EssentialsRectangleHFO[4096], -1.0f);
}

TEST(MOscillatorShapesTest, SineIsOneCycleWithinAFewUlps)
{
    const float* sine = ShapeTable(5);
    for (int x = 0; x < N; ++x)
    {
        const float expected = static_cast<float>(std::sin(2.0 * Pi * x / N));
        // Only x = 0 and x = 4096 come here, as the next smallest value is about 0.00077. The
        // library sine of a rounded pi is around 1e-16 instead of 0, which is tiny in absolute
        // terms but a huge distance in ulps.
        if (std::fabs(expected) < 1e-6f)
            EXPECT_NEAR(sine[x], 0.0f, 1e-7) << x;
        else
            EXPECT_LE(UlpDistance(sine[x], expected), 2) << x;
    }
}

TEST(MOscillatorShapesTest, SymmetricShapesMirrorTheirHalfWave)
{
    for (int index : {0, 1, 2, 3, 4, 5, 9, 10})
    {
        const float* w = ShapeTable(index);
        // The three mirrored positions together cover every sample except 0 and 4096. At k = 2048
        // the first comparison is of the peak with itself.
        for (int k = 1; k <= 2048; ++k)
        {
            ASSERT_EQ(w[k], w[4096 - k]) << index << " " << k;
            ASSERT_EQ(w[4096 + k], -w[k]) << index << " " << k;
            ASSERT_EQ(w[8192 - k], -w[k]) << index << " " << k;
        }
    }
    // Shape 10 takes the fifth root of the sine, not the fourth.
    EXPECT_NEAR(ShapeTable(10)[1], std::pow(std::sin(Pi / 4096), 0.2), 1e-6);
}

// The partials at 1.1 to 1.4 times the base frequency do not complete whole cycles in N samples,
// so the end reaches zero only through the fade.
TEST(MOscillatorShapesTest, DisharmonicsFadesInAndOut)
{
    const float* w = ShapeTable(8);
    EXPECT_EQ(w[0], 0.0f);
    EXPECT_EQ(w[8191], 0.0f);
    const double x = 4000;
    const double omega = 2 * Pi / N;
    // The plain sum without a fade factor: sample 4000 must lie outside both fades.
    const double value = 0.3 * std::sin(omega * x) +
                         0.2 * (std::sin(1.1 * omega * x) + std::sin(1.2 * omega * x) + std::sin(1.3 * omega * x)) +
                         0.1 * std::sin(1.4 * omega * x);
    EXPECT_LE(UlpDistance(w[4000], static_cast<float>(value)), 2);
}

TEST(MOscillatorShapesTest, StepCurves)
{
    EXPECT_EQ(Curve(15)[511], 0.0f);
    EXPECT_EQ(Curve(15)[512], 1.0f);
    EXPECT_EQ(Curve(16)[511], 1.0f);
    EXPECT_EQ(Curve(16)[512], 0.0f);
    for (int i = 0; i < 1024; ++i)
        ASSERT_EQ(Curve(13)[i], Curve(14)[i]) << i;
    EXPECT_EQ(Curve(13)[0], 1.0f / 256.0f);
    EXPECT_EQ(Curve(13)[1023], 1.0f / 256.0f);
    // The peak falls between the two middle samples, so both stay just below 1.
    EXPECT_LT(Curve(13)[511], 1.0f);
    EXPECT_LT(Curve(13)[512], 1.0f);
    EXPECT_GT(Curve(13)[511], 0.9999f);
    EXPECT_EQ(Curve(1)[1023], 1.0f);
    EXPECT_EQ(Curve(2)[0], 1.0f);
    EXPECT_EQ(Curve(17)[0], 0.0f);
    EXPECT_NEAR(Curve(17)[511], 1.0f, 1e-3);
    // Curves 29 to 36 are 21 to 28 read backwards: point i equals point 1023 - i of the curve
    // eight places earlier. The first and last pair are checked.
    EXPECT_EQ(Curve(29)[0], Curve(21)[1023]);
    EXPECT_EQ(Curve(36)[5], Curve(28)[1018]);
    // Point 600 is in the upper half, where the base of the power is positive: 0.173 to the power
    // 1.6, times 0.917, is about 0.055.
    EXPECT_NEAR(Curve(22)[600], std::pow(2 * 600 / 1023.0 - 1, 1.6) * (0.8 + 0.2 * 600 / 1023.0), 1e-6);
}

TEST(MOscillatorShapesTest, NamesAndPositions)
{
    MOscillator::InitializeEssentialShapes();
    EXPECT_STREQ(MOscillator::TypeNames[5], "Sine");
    EXPECT_STREQ(MOscillator::TypeNames[15], "Mess");
    EXPECT_STREQ(MOscillator::StepSequencerTypeNames[0], "Default");
    EXPECT_STREQ(MOscillator::StepSequencerTypeNames[25], "Wobble 1");
    EXPECT_STREQ(MOscillator::StepSequencerTypeNames[36], "Wobble 4 mirror");
    // A position is the table index as a floating point number, so these must change together with
    // the order of the shapes.
    EXPECT_EQ(MOscillator::Triangle, 1.0);
    EXPECT_EQ(MOscillator::Sine, 5.0);
    EXPECT_EQ(MOscillator::Default, 5.0);
    EXPECT_EQ(MOscillator::Rectangle, 11.0);
    EXPECT_EQ(MOscillator::Saw, 13.0);
    EXPECT_EQ(MOscillator::PrecomputationDone, 1);
    EXPECT_EQ(MOscillator::FFT.GetSize(), N);
}

TEST(MOscillatorShapesTest, SecondCallChangesNothing)
{
    MOscillator::InitializeEssentialShapes();
    const float before = MOscillator::Essentials[3 * N + 100];
    MOscillator::Essentials[3 * N + 100] = 42.0f;
    MOscillator::InitializeEssentialShapes();
    // This must not be a fatal assertion, since the restore below has to run even when the check
    // fails.
    EXPECT_EQ(MOscillator::Essentials[3 * N + 100], 42.0f);
    MOscillator::Essentials[3 * N + 100] = before;
}
