#include "audio/MEnvelopeComputer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace
{
using Computer = MEnvelopeComputer;
using Point = MEnvelopeComputer::Point;

const Point A(0.25, 0.2);
const Point B(0.75, 0.9);

/** Relative closeness for values of order 1. */
void ExpectNear(double actual, double expected, const char* what)
{
    EXPECT_NEAR(actual, expected, 1e-12 * std::max(1.0, std::fabs(expected))) << what;
}

TEST(MEnvelopeComputerItemsTest, EveryCurvedKindPassesThroughItsEndPoints)
{
    const std::vector<std::pair<const char*, std::function<Computer::Item(double)>>> kinds = {
        {"Mode 1", [](double c) { return Computer::ItemQuadratic(A, B, c); }},
        {"Mode 2", [](double c) { return Computer::ItemFourthOrder(A, B, c); }},
        {"Mode 3", [](double c) { return Computer::ItemExponencial(A, B, c); }},
        {"Free 1", [](double c) { return Computer::ItemBezier(A, B, c, c); }},
        {"Free 1 with cx 0", [](double c) { return Computer::ItemBezier(A, B, 0.0, c); }},
        {"Free 1 with c 0", [](double c) { return Computer::ItemBezier(A, B, -c, 0.0); }},
        {"Double 1", [](double c) { return Computer::ItemDoubleFourthOrder(A, B, c); }},
        {"Double 2", [](double c) { return Computer::ItemDoubleExponential(A, B, c); }},
        {"cubic", [](double c) { return Computer::ItemCubic(A, std::fabs(c), B, 2 * std::fabs(c)); }},
    };
    for (const auto& [name, make] : kinds)
    {
        for (double c : {-1.0, -0.5, 0.5, 1.0})
        {
            SCOPED_TRACE(testing::Message() << name << " c = " << c);
            const Computer::Item item = make(c);
            EXPECT_EQ(item.XEnd, B.X);
            ExpectNear(item.Get(A.X), A.Y, "at A");
            ExpectNear(item.Get(B.X), B.Y, "at B");
            // Between the ends the curve stays within the segment's box.
            for (double t = 0.05; t < 1.0; t += 0.1)
            {
                const double y = item.Get(A.X + t * (B.X - A.X));
                EXPECT_GE(y, A.Y - 1e-12);
                EXPECT_LE(y, B.Y + 1e-12);
            }
        }
    }
}

TEST(MEnvelopeComputerItemsTest, CurvatureShapesTheCurvesAsDescribed)
{
    const double dx = B.X - A.X;
    const double dy = B.Y - A.Y;
    // "Mode 1": slope 0 at A and 2·dy/dx at B for c = 1, the reverse for c = −1.
    const Computer::Item soft = Computer::ItemQuadratic(A, B, 1.0);
    EXPECT_NEAR(soft.GetDerivativeRight(A.X), 0.0, 1e-12);
    EXPECT_NEAR(soft.GetDerivativeLeft(B.X), 2 * dy / dx, 1e-12);
    const Computer::Item hard = Computer::ItemQuadratic(A, B, -1.0);
    EXPECT_NEAR(hard.GetDerivativeRight(A.X), 2 * dy / dx, 1e-12);

    // "Mode 2": dy·t⁴ above A for c = 1; A.y + dy·(1 − (1 − t)⁴) for c = −1.
    for (double t : {0.1, 0.5, 0.9})
    {
        const double x = A.X + t * dx;
        EXPECT_NEAR(Computer::ItemFourthOrder(A, B, 1.0).Get(x), A.Y + dy * std::pow(t, 4), 1e-12);
        EXPECT_NEAR(Computer::ItemFourthOrder(A, B, -1.0).Get(x), A.Y + dy * (1 - std::pow(1 - t, 4)), 1e-12);
        EXPECT_NEAR(Computer::ItemFourthOrder(A, B, 1.0).GetDerivativeLeft(x), 4 * dy * std::pow(t, 3) / dx, 1e-9);
    }

    // "Mode 3": e³ keeps the level near A.y until close to B; e⁻³ reaches B.y almost at once.
    EXPECT_NEAR(Computer::ItemExponencial(A, B, 1.0).Record.Exponential.power, std::exp(3.0), 1e-12);
    EXPECT_LT(Computer::ItemExponencial(A, B, 1.0).Get(A.X + 0.7 * dx), A.Y + 0.01 * dy);
    EXPECT_GT(Computer::ItemExponencial(A, B, -1.0).Get(A.X + 0.3 * dx), B.Y - 0.01 * dy);

    // "Free 1": cx = 0 puts the control point halfway, so x is linear in t: a parabola in x.
    EXPECT_EQ(Computer::ItemBezier(A, B, 0.0, 0.5).Record.Bezier.linear, 1);
    const Computer::Item bent = Computer::ItemBezier(A, B, 1.0, 0.0);
    EXPECT_EQ(bent.Record.Bezier.linear, 0);
    EXPECT_NEAR(bent.GetDerivativeRight(A.X), 0.5 * dy / dx, 1e-6) << "control point above B.x, halfway up";

    // "Double 2" with c = 0 is a straight line.
    for (double t : {0.2, 0.5, 0.8})
        EXPECT_NEAR(Computer::ItemDoubleExponential(A, B, 0.0).Get(A.X + t * dx), A.Y + t * dy, 1e-12);
}

TEST(MEnvelopeComputerItemsTest, RepeatingKindsCountTheirRepetitions)
{
    const Point a(0.0, 0.0);
    const Point b(1.0, 1.0);
    // Stairs, n = 4: four levels, the last one rise short of B.y.
    const Computer::Item stairs = Computer::ItemStairs(a, b, 4.0);
    const double levels[] = {0.0, 0.25, 0.5, 0.75};
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ(stairs.Get(0.25 * k + 0.01), levels[k]);
        EXPECT_EQ(stairs.Get(0.25 * k + 0.24), levels[k]);
    }

    // Pulses, c = 0.25 (n = 4): 8 half-periods, starting at B's level.
    const Computer::Item pulses = Computer::ItemPulses(a, b, 4.0, 0.25);
    for (int half = 0; half < 8; ++half)
        EXPECT_EQ(pulses.Get((half + 0.5) / 8.0), half % 2 ? 0.0 : 1.0) << half;
    EXPECT_EQ(Computer::ItemPulses(a, b, 4.0, -0.25).Get(0.01), 0.0);

    // Saw, c = −0.5 (n = 16): climbs from B.y towards A.y in 16 teeth.
    const Computer::Item saw = Computer::ItemSaw(a, b, 16.0, -0.5);
    EXPECT_EQ(saw.Get(0.0), 1.0);
    EXPECT_NEAR(saw.Get(1.0 / 32), 0.5, 1e-12);
    EXPECT_NEAR(saw.Get(1.0 / 16 - 1e-9), 0.0, 1e-6);
    EXPECT_EQ(saw.Get(1.0 / 16), 1.0);

    // Triangles with a whole n start at the lower end and end at the upper one.
    const Computer::Item triangles = Computer::ItemTriangles(a, b, 3.0, 0.3);
    EXPECT_NEAR(triangles.Get(0.0), 0.0, 1e-12);
    EXPECT_NEAR(triangles.Get(1.0), 1.0, 1e-12);

    // Sines with n = 1 rise from lo to hi in half a period; reversed for c < 0.
    const Computer::Item sines = Computer::ItemSines(a, b, 1.0, 0.5);
    EXPECT_NEAR(sines.Get(0.0), 0.0, 1e-12);
    EXPECT_NEAR(sines.Get(0.5), 0.5, 1e-12);
    EXPECT_NEAR(sines.Get(1.0), 1.0, 1e-12);
    EXPECT_NEAR(Computer::ItemSines(a, b, 1.0, -0.5).Get(0.0), 1.0, 1e-12);

    // A bell of height 0.5 and width 4 around 0.5.
    const Computer::Item bell = Computer::ItemBell(0.5, 4.0, 0.5);
    EXPECT_EQ(bell.Get(0.5), 0.5);
    EXPECT_NEAR(bell.Get(0.75), 0.5 * std::exp(-1.0), 1e-15);
}

TEST(MEnvelopeComputerItemsTest, BlocksOfTheDoubleKindsSwitchHalvesAtTheSplit)
{
    for (double c : {-0.7, 0.4})
    {
        for (const Computer::Item& item : {Computer::Item(Computer::ItemDoubleFourthOrder(A, B, c)),
                                           Computer::Item(Computer::ItemDoubleExponential(A, B, c))})
        {
            // 0.5 is the split: it lands on a block position and must take the second half.
            double block[64];
            item.GetIncreasing(block, 0.25, 1.0 / 128, 64);
            float floats[64];
            item.GetIncreasing(floats, 0.25, 1.0 / 128, 64);
            for (int i = 0; i < 64; ++i)
            {
                const double x = 0.25 + i / 128.0;
                ASSERT_NEAR(block[i], item.Get(x), 1e-12) << i;
                ASSERT_NEAR(floats[i], item.Get(x), 1e-5) << i;
            }
        }
    }
}
} // namespace
