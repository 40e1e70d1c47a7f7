/*
 * Pins the arithmetic that converts between toolkit pixels and platform points, using literal
 * inputs and no window or display. Rectangles have inclusive right and bottom edges while frames
 * have an origin and an extent, so a conversion between them has to add or drop one. The cases
 * differ in which factor applies and in how a fraction is resolved: halves to even, cut towards
 * zero, or widened to cover.
 */
#include "platform/MWindowGeometry.h"

#include <gtest/gtest.h>

namespace
{
TEST(MWindowGeometry, RoundsHalvesToEvenAndCutsTowardsZero)
{
    // A tie goes to the even neighbour, so 2.5 goes down and 3.5 goes up.
    EXPECT_EQ(MWindowGeometry::Round(2.5), 2);
    EXPECT_EQ(MWindowGeometry::Round(3.5), 4);
    EXPECT_EQ(MWindowGeometry::Round(-2.5), -2);
    EXPECT_EQ(MWindowGeometry::Round(2.6), 3);
    EXPECT_EQ(MWindowGeometry::Cut(2.9), 2);
    EXPECT_EQ(MWindowGeometry::Cut(-2.9), -2);
}

TEST(MWindowGeometry, WindowRectangleAtFactorTwoBecomesHalfSizedFrame)
{
    // (100, 50)-(499, 349) is 400 × 300 pixels: origin (50, 25), 200 × 150 points.
    EXPECT_EQ(MWindowGeometry::RectToPoints({100, 50, 499, 349}, 2.0, 2.0), (MPointFrame{50, 25, 200, 150}));
    // And back: the frame gives the same rectangle.
    EXPECT_EQ(MWindowGeometry::FrameToPixels({50, 25, 200, 150}, 2.0, 2.0), (MRectT<int>{100, 50, 499, 349}));
}

TEST(MWindowGeometry, OddExtentsRoundHalvesToEven)
{
    struct Case
    {
        int Width;
        int Points;
    };
    // A width of 5 is passed as the edges 0 to 4. Halved, 5 gives 2.5 and so 2, 7 gives 3.5 and so
    // 4, and a single pixel shrinks to 0 points.
    for (const Case& c : {Case{5, 2}, Case{7, 4}, Case{6, 3}, Case{1, 0}, Case{3, 2}})
        EXPECT_EQ(MWindowGeometry::RectToPoints({0, 0, c.Width - 1, c.Width - 1}, 2.0, 2.0).Width, c.Points) << c.Width;
}

TEST(MWindowGeometry, PositionsScaleWithTheSystemFactorExtentsWithTheWindowFactor)
{
    // A window at factor 1 on a system of factor 2: the origin halves, the extent stays.
    EXPECT_EQ(MWindowGeometry::RectToPoints({100, 50, 499, 349}, 2.0, 1.0), (MPointFrame{50, 25, 400, 300}));
    EXPECT_EQ(MWindowGeometry::FrameToPixels({50, 25, 400, 300}, 2.0, 1.0), (MRectT<int>{100, 50, 499, 349}));
    // 101 / 2 = 50.5 goes to 50 and 51 / 2 = 25.5 goes to 26.
    EXPECT_EQ(MWindowGeometry::PositionToPoints({101, 51}, 2.0), (MVector2DT<int>{50, 26}));
}

// The inclusive edge is formed before scaling: 1920 + 1920 - 1 = 3839, times 2 is 7678.
TEST(MWindowGeometry, ScreenFramesScaleEachEdge)
{
    // A 1920 × 1080 screen to the right of another, at factor 2.
    EXPECT_EQ(MWindowGeometry::ScreenFrameToPixels({1920, 0, 1920, 1080}, 2.0), (MRectT<int>{3840, 0, 7678, 2158}));
    EXPECT_EQ(MWindowGeometry::ScreenFrameToPixels({0, 0, 800, 600}, 1.0), (MRectT<int>{0, 0, 799, 599}));
}

TEST(MWindowGeometry, PointerPositionsAreCutThenScaled)
{
    // Cutting comes first: 10.9 becomes 10 and then 20, where scaling first would give 21.
    EXPECT_EQ(MWindowGeometry::PointToPixels(10.9, 20.2, 2.0), (MVector2DT<int>{20, 40}));
    EXPECT_EQ(MWindowGeometry::PointToPixels(10.9, 20.2, 1.5), (MVector2DT<int>{15, 30}));
}

TEST(MWindowGeometry, WheelStepsAre120AndSmallScrollsCutToZero)
{
    EXPECT_EQ(MWindowGeometry::WheelDelta(1.0), 120);
    EXPECT_EQ(MWindowGeometry::WheelDelta(-1.0), -120);
    EXPECT_EQ(MWindowGeometry::WheelDelta(0.004), 0);  // 0.48 is dropped
    EXPECT_EQ(MWindowGeometry::WheelDelta(-0.004), 0);
    EXPECT_EQ(MWindowGeometry::WheelDelta(0.5), 60);
    EXPECT_EQ(MWindowGeometry::WheelDelta(-2.51), -301);
}

TEST(MWindowGeometry, ScaledDirtyRectanglesCoverEveryTouchedPixel)
{
    // A single pixel at an odd position still covers the platform pixel that shows it.
    EXPECT_EQ(MWindowGeometry::CoverScaled({11, 11, 11, 11}, 2.0), (MRectT<int>{5, 5, 5, 5}));
    EXPECT_EQ(MWindowGeometry::CoverScaled({10, 10, 19, 19}, 2.0), (MRectT<int>{5, 5, 9, 9}));
    // Pixels 9 and 10 lie in different platform pixels, 4 and 5, so both are covered.
    EXPECT_EQ(MWindowGeometry::CoverScaled({9, 0, 10, 0}, 2.0), (MRectT<int>{4, 0, 5, 0}));
    EXPECT_EQ(MWindowGeometry::CoverScaled({3, 4, 5, 6}, 1.0), (MRectT<int>{3, 4, 5, 6}));
}
} // namespace
