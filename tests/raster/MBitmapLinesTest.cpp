/*
 * Checks segment clipping and the bitmap's Line, LineF and VLine against cases worked out by hand.
 * Most line tests pass a RecordingOp in place of a colour operation, so they compare the visited
 * pixels, their coverages and their order; the others draw with real operations and read the
 * pixels back. The expected lists fix the order of visits too, so a change in walking direction or
 * in which neighbour comes first fails them even if the picture is the same.
 */
#include "graphics/MBitmap.h"

#include "raster/MBitmapLines.h"
#include "raster/MColorOp.h"
#include "raster/MCompoundProcessor.h"
#include "raster/MGeometry2D.h"
#include "RecordingOp.h"

#include <gtest/gtest.h>

// The bitmap's line members and segment clipping, on the worked cases of their rules.

namespace
{
using AverageMax = MCompoundProcessor<MColorOp::AverageOp, MAlphaOp::Max>;

/** The visits a member makes, in order. */
template <class TDraw>
RecordedVisits Visits(TDraw draw)
{
    // The operation carries a pointer to the log, so copies of it made while drawing still write
    // to this one list.
    RecordedVisits log;
    draw(RecordingOp{&log});
    return log;
}
}

TEST(MBitmapLinesTest, ClipLineCases)
{
    struct Case
    {
        MVector2DT<int> P0, P1;
        bool Kept;
        MVector2DT<int> Q0, Q1;
    };
    const MRectT<int> rect(0, 0, 9, 9);
    // The rectangle includes its edges, so a clipped end lies on 0 or 9. In the last case x + y
    // stays 8 along the segment, which therefore enters at (0, 8) and leaves at (8, 0).
    const Case cases[] = {
        {{-10, 5}, {10, 5}, true, {0, 5}, {9, 5}},
        {{-5, -5}, {-1, 20}, false, {}, {}},
        {{10, 5}, {-10, 5}, true, {0, 5}, {9, 5}},       // end points come back swapped
        {{2, -10}, {2, 30}, true, {2, 0}, {2, 9}},       // top and bottom
        {{0, 0}, {20, 10}, true, {0, 0}, {9, 5}},        // 10 - 10 * 11 / 20 truncated
        {{3, 3}, {4, 4}, true, {3, 3}, {4, 4}},          // inside: unchanged
        {{-4, 12}, {12, -4}, true, {0, 8}, {8, 0}},
    };
    for (const Case& test : cases)
    {
        // ClipLine changes its points in place, so it works on copies and the case stays intact
        // for the failure message. For a rejected segment the points are not compared.
        MVector2DT<int> p0 = test.P0, p1 = test.P1;
        EXPECT_EQ(MGeometry2D::ClipLine(rect, p0, p1), test.Kept) << test.P0.X << "," << test.P0.Y;
        if (test.Kept)
        {
            EXPECT_EQ(p0, test.Q0);
            EXPECT_EQ(p1, test.Q1);
        }
    }
    MVector2DT<int> a(1, 1), b(2, 2);
    EXPECT_FALSE(MGeometry2D::ClipLine(MRectT<int>(5, 0, 4, 9), a, b)) << "an empty rectangle";

    const MRectT<double> area(0, 0, 9, 9);
    MVector2DT<double> d0(-10, 5), d1(10, 5);
    ASSERT_TRUE(MGeometry2D::ClipLine(area, d0, d1));
    EXPECT_EQ(d0, MVector2DT<double>(0, 5));
    EXPECT_EQ(d1, MVector2DT<double>(9, 5));
    MVector2DT<double> e0(9, 0), e1(9, 9);
    EXPECT_TRUE(MGeometry2D::ClipLine(area, e0, e1)) << "a point on the border counts as inside";
    MVector2DT<double> f0(1, 1), f1(2, 2);
    EXPECT_FALSE(MGeometry2D::ClipLine(MRectT<double>(0, 0, 1e-11, 9), f0, f1));
}

TEST(MBitmapLinesTest, IntegerLineVisits)
{
    MBitmap bitmap(MVector2DT<int>(12, 12));
    const RecordedVisits flat = Visits([&](RecordingOp op) { bitmap.Line({0, 0}, {10, 0}, op); });
    ASSERT_EQ(flat.size(), 11u) << "eleven pixels at full coverage";
    for (int x = 0; x <= 10; ++x)
        EXPECT_EQ(flat[static_cast<std::size_t>(x)], (RecordedVisit{x, 0, 255}));

    EXPECT_EQ(Visits([&](RecordingOp op) { bitmap.Line({4, 4}, {4, 4}, op); }),
              (RecordedVisits{{4, 4, 255}}));

    // (0, 0) to (4, 1): e starts at -4, w = ((4 + e) * 256) / 8.
    const RecordedVisits shallow = Visits([&](RecordingOp op) { bitmap.Line({4, 1}, {0, 0}, op); });
    const RecordedVisits expected = {{0, 0, 255}, {1, 0, 191}, {1, 1, 64}, {2, 1, 127}, {2, 0, 128},
                                     {3, 1, 191}, {3, 0, 64}, {4, 1, 255}};
    EXPECT_EQ(shallow, expected);

    bitmap.SetClipRect(MRectT<int>(2, 2, 5, 5));
    // The segment starts and ends outside the clip, and a sloping line touches two rows in a
    // column, so each visit is tested rather than just the ends.
    for (const RecordedVisit& visit :
         Visits([&](RecordingOp op) { bitmap.Line({0, 3}, {11, 4}, op); }))
        EXPECT_TRUE(visit.X >= 2 && visit.X <= 5 && visit.Y >= 2 && visit.Y <= 5) << visit;
}

TEST(MBitmapLinesTest, AverageWithAlphaMax)
{
    MBitmap bitmap(MVector2DT<int>(3, 1));
    bitmap.Pixel(0, 0) = MColor(100, 100, 100, 200);
    bitmap.Pixel(1, 0) = MColor(7, 7, 7, 0);
    bitmap.Pixel(2, 0) = MColor(100, 100, 100, 10);
    bitmap.Line({0, 0}, {2, 0}, AverageMax(MColor(200, 0, 50, 255), 250));
    // Red is the average of 100 and 200, green of 100 and 0, blue of 100 and 50; alpha is the
    // larger of 200 and 250.
    EXPECT_EQ(bitmap.Pixel(0, 0), MColor(150, 50, 75, 250)) << "average, alpha raised to the processor's";
    EXPECT_EQ(bitmap.Pixel(1, 0), MColor(200, 0, 50, 255)) << "a transparent target takes the colour";

    MBitmap half(MVector2DT<int>(1, 1));
    half.Pixel(0, 0) = MColor(100, 100, 100, 240);
    AverageMax(MColor(200, 0, 50, 127), 99).ProcessShapePixel(half, 0, 0, 255, 0);
    // e = 127: (100 * 128 + 150 * 127) >> 8 = 124; alpha max(240, 99) stays.
    EXPECT_EQ(half.Pixel(0, 0), MColor(124, 74, 87, 240));
}

TEST(MBitmapLinesTest, FractionalLine)
{
    MBitmap bitmap(MVector2DT<int>(6, 6));
    bitmap.Fill(MColor(0, 0, 0, 255));
    const MColorOp::AddOp add{{MColor(255, 255, 255, 255)}};
    // Whole coordinates leave no fraction, so the point falls on one pixel instead of being spread
    // over four.
    bitmap.LineF({2.0, 3.0}, {2.0, 3.0}, add);
    int lit = 0;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            lit += bitmap.Pixel(x, y).R != 0;
    EXPECT_EQ(lit, 1) << "a zero-length segment plots one point";
    EXPECT_EQ(bitmap.Pixel(2, 3), MColor(255, 255, 255, 255));

    // A point at (1.5, 0.25): fx = 127, fy = 63; four coverages.
    const RecordedVisits splat =
        Visits([&](RecordingOp op) { bitmap.LineF({1.5, 0.25}, {1.5, 0.25}, op); });
    // The fractions are scaled by 255 and cut: 0.5 gives 127 and 0.25 gives 63. The column factors
    // are fx + 1 = 128 on the right and 255 - fx + 1 = 129 on the left, the row factors 63 below
    // and 192 above. The coverages come to 31, 96, 31 and 96, a total of 254 because of the
    // shifts.
    const RecordedVisits expected = {{2, 1, (128 * 63) >> 8}, {2, 0, (128 * 192) >> 8}, {1, 1, (129 * 63) >> 8},
                                     {1, 0, (129 * 192) >> 8}};
    EXPECT_EQ(splat, expected);

    // A horizontal segment steps one unit at a time.
    const RecordedVisits run = Visits([&](RecordingOp op) { bitmap.LineF({0.0, 1.0}, {3.0, 1.0}, op); });
    EXPECT_EQ(run, (RecordedVisits{{0, 1, 255}, {1, 1, 255}, {2, 1, 255}, {3, 1, 255}}));
}

TEST(MBitmapLinesTest, NearlyVerticalFractionalLineKeepsItsSlant)
{
    // dx / length = 0.0005: the walk goes by y from the upper end, and x starts at that end's
    // x (2.004, so fx = 1), not at the left end's, which would mirror the slant.
    MBitmap bitmap(MVector2DT<int>(6, 10));
    const RecordedVisits down = Visits([&](RecordingOp op) { bitmap.LineF({2.0, 8.0}, {2.004, 0.0}, op); });
    const RecordedVisits up = Visits([&](RecordingOp op) { bitmap.LineF({2.004, 0.0}, {2.0, 8.0}, op); });
    // Both calls describe the same segment, so swapping its ends must change neither the visits
    // nor their order.
    EXPECT_EQ(down, up);
    ASSERT_GE(down.size(), 2u);
    // With fx = 1 and fy = 0 the right pixel gets (2 * 255) >> 8 = 1 and the left one (255 * 255)
    // >> 8 = 254. A walk that started from x = 2.0 would have no fraction to give column 3.
    EXPECT_EQ(down[0], (RecordedVisit{3, 0, 1})) << "the top point lies right of x = 2";
    EXPECT_EQ(down[1], (RecordedVisit{2, 0, 254}));
    for (const RecordedVisit& visit : down)
        EXPECT_LE(visit.X, 3) << visit;
}

TEST(MBitmapLinesTest, VerticalLine)
{
    MBitmap bitmap(MVector2DT<int>(4, 8));
    bitmap.SetClipRect(MRectT<int>(0, 2, 3, 5));
    // The ends come bottom first, and the visits still run downwards, cut to the clip's rows 2 to
    // 5.
    EXPECT_EQ(Visits([&](RecordingOp op) { bitmap.VLine(1, 7, 0, op); }),
              (RecordedVisits{{1, 2, 255}, {1, 3, 255}, {1, 4, 255}, {1, 5, 255}}));
    // Column 4 is just past the last column, 3, so nothing is visited.
    EXPECT_TRUE(Visits([&](RecordingOp op) { bitmap.VLine(4, 0, 7, op); }).empty());

    bitmap.Fill(MColor(0, 0, 0, 0));
    bitmap.Pixel(2, 3) = MColor(0, 0, 0, 100);
    // The clip set above still holds, and rows 3 and 4 lie inside it. Row 3 starts with alpha 100,
    // so it ends with 100 + 128 = 228 and about half the colour, while row 4 starts with alpha 0.
    bitmap.VLine(2, 3, 4, MColorOp::OverlayOp{{MColor(200, 100, 0, 128)}});
    EXPECT_EQ(bitmap.Pixel(2, 4), MColor(200, 100, 0, 128)) << "a transparent pixel takes the colour";
    EXPECT_EQ(bitmap.Pixel(2, 3), MColor(100, 50, 0, 228)) << "others mix and add the opacity";
}
