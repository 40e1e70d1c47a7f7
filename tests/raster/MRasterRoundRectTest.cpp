/*
 * Checks how round rectangles are drawn, both as an outline and as a fill. Most tests pass a
 * recording operation to the raster templates, which turns a drawing into a list of visits, each a
 * pixel with its coverage from 0 to 255, and compare that list in order or as a map keyed by
 * pixel. The others draw through MDrawerToMBitmap and look at the resulting pixels, which also
 * covers corner ordering, clipping and the choice of operation. Expected values come from tables
 * written out here, from geometric properties checked over seeded random cases, and from a golden
 * sheet.
 */
#include "raster/MRasterRoundRect.h"

#include "GoldenImage.h"
#include "RasterFixtures.h"
#include "RecordingOp.h"
#include "raster/MDrawerToMBitmap.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>


namespace
{
// The operation writes through a pointer to the local list, so the list has to outlive the drawing
// call; it is returned only afterwards. Clip edges are inclusive, so the default of 0 to 99 covers
// the whole 100 x 100 bitmap and leaves the shape uncut.
RecordedVisits RecordOutline(MRectT<int> rect, int radius, MRectT<int> clip = {0, 0, 99, 99})
{
    MBitmap bitmap(MVector2DT<int>(100, 100));
    bitmap.SetClipRect(clip);
    RecordedVisits visits;
    MRaster::RoundRectangle(bitmap, rect, radius, RecordingOp{&visits});
    return visits;
}

// Works like RecordOutline but runs the filling template, so both shapes can be compared through
// the same kind of visit list.
RecordedVisits RecordFill(MRectT<int> rect, int radius, MRectT<int> clip = {0, 0, 99, 99})
{
    MBitmap bitmap(MVector2DT<int>(100, 100));
    bitmap.SetClipRect(clip);
    RecordedVisits visits;
    MRaster::FillRoundRectangle(bitmap, rect, radius, RecordingOp{&visits});
    return visits;
}

/** The four mirror images of (dx, dy) about the corner centres, in the outline's order. */
void AppendMirrored(RecordedVisits& list, int cxL, int cxR, int cyT, int cyB, int dx, int dy, int coverage)
{
    // With centres 12 and 18 across and 12 and 16 down, the offset (1, 2) gives (19, 18), (19,
    // 10), (11, 18) and (11, 10). The order matters because the outline tests compare whole lists.
    // An offset of 0 would list the same pixel twice, so callers pass offsets of at least 1.
    list.push_back({cxR + dx, cyB + dy, coverage});
    list.push_back({cxR + dx, cyT - dy, coverage});
    list.push_back({cxL - dx, cyB + dy, coverage});
    list.push_back({cxL - dx, cyT - dy, coverage});
}

}

//==============================================================================
// Outline

TEST(MRasterRoundRectTest, OutlineRadiusTwoVisitsTheDocumentedList)
{
    RecordedVisits expected;
    // The corner centres lie at x 12 and 18 and at y 12 and 16. Each straight run stops one pixel
    // before the second centre, at 17 or 15, because the pixel level with that centre belongs to
    // the group of four added after the runs.
    for (int x = 12; x <= 17; ++x)
        expected.push_back({x, 10, 255});
    for (int x = 12; x <= 17; ++x)
        expected.push_back({x, 18, 255});
    for (int y = 12; y <= 15; ++y)
        expected.push_back({10, y, 255});
    for (int y = 12; y <= 15; ++y)
        expected.push_back({20, y, 255});
    // These four pixels close the runs: they sit level with the right or the bottom centre, where
    // each arc begins at full coverage.
    expected.insert(expected.end(), {{18, 18, 255}, {18, 10, 255}, {20, 16, 255}, {10, 16, 255}});
    // One column from the centre the circle has height sqrt(4 - 1) = 1.732. The fraction gives
    // 0.732 * 255 = 186 for the outer pixel, and the pixel inside it gets the remainder, 255 - 186
    // = 69. The inner pixel lies on the diagonal, so it has four images and not eight.
    expected.insert(expected.end(), {{19, 18, 186}, {19, 10, 186}, {11, 18, 186}, {11, 10, 186},
                                     {20, 17, 186}, {20, 11, 186}, {10, 17, 186}, {10, 11, 186},
                                     {19, 17, 69}, {19, 11, 69}, {11, 17, 69}, {11, 11, 69}});
    EXPECT_EQ(RecordOutline({10, 10, 20, 18}, 2), expected);
}

TEST(MRasterRoundRectTest, OutlineRadiusOneVisitsTheCornersWithCoverageZero)
{
    const RecordedVisits visits = RecordOutline({10, 10, 20, 18}, 1);
    // Two runs of 8 across, two of 6 down, four closing pixels and four corners make 36, the whole
    // border of an 11 x 9 rectangle. The check must be fatal, since stepping back four from the
    // end of a shorter list is undefined.
    ASSERT_EQ(visits.size(), 8u + 8u + 6u + 6u + 4u + 4u);
    const RecordedVisits corners(visits.end() - 4, visits.end());
    // At offset 1 the height is sqrt(1 - 1) = 0, so the coverage is 0. The corners are visited all
    // the same, which matters for an operation like Copy that also writes at coverage 0.
    EXPECT_EQ(corners, (RecordedVisits{{20, 18, 0}, {20, 10, 0}, {10, 18, 0}, {10, 10, 0}}));
}

// Rebuilds the complete visit list for several radii from a small table of arc steps, so pixels,
// coverages and order are all fixed at once.
TEST(MRasterRoundRectTest, OutlineArcStepsMatchTheTable)
{
    struct Step
    {
        // B is the offset along one axis, A the outer pixel's offset along the other, and C the
        // outer coverage. The table fits A = floor(sqrt(r * r - B * B)) + 1, with C the fraction
        // times 255, cut to a whole number. For radius 10 and B = 4, sqrt(84) = 9.165 gives A = 10
        // and C = 42.
        int B, A, C;
    };
    struct Case
    {
        // Steps holds the entries whose mirror images across the diagonal are distinct pixels;
        // Last is the entry where the arc reaches the diagonal and needs its own rule.
        int Radius;
        std::vector<Step> Steps;
        Step Last;
    };
    const Case cases[] = {
        {1, {}, {1, 1, 0}},
        {2, {}, {1, 2, 186}},
        {3, {{1, 3, 211}}, {2, 3, 60}},
        {4, {{1, 4, 222}, {2, 4, 118}}, {3, 3, 164}},
        {5, {{1, 5, 229}, {2, 5, 148}, {3, 5, 0}}, {4, 4, 0}},
        {10, {{1, 10, 242}, {2, 10, 203}, {3, 10, 137}, {4, 10, 42}, {5, 9, 168}, {6, 9, 0}}, {7, 8, 36}},
    };
    // At 51 x 41 pixels the rectangle leaves room for straight runs on all four sides even at
    // radius 10, so none of the radii has to be reduced.
    const int left = 20, top = 20, right = 70, bottom = 60;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Radius);
        const int r = c.Radius, cxL = left + r, cxR = right - r, cyT = top + r, cyB = bottom - r;
        RecordedVisits expected;
        for (int x = cxL; x <= cxR - 1; ++x)
            expected.push_back({x, top, 255});
        for (int x = cxL; x <= cxR - 1; ++x)
            expected.push_back({x, bottom, 255});
        for (int y = cyT; y <= cyB - 1; ++y)
            expected.push_back({left, y, 255});
        for (int y = cyT; y <= cyB - 1; ++y)
            expected.push_back({right, y, 255});
        expected.insert(expected.end(), {{cxR, bottom, 255}, {cxR, top, 255}, {right, cyB, 255}, {left, cyB, 255}});
        // Each step adds sixteen visits: the outer pixel, its swap across the diagonal, then the
        // inner pixel and its swap with the remaining coverage. The two coverages of a pair always
        // add up to 255.
        for (const Step& s : c.Steps)
        {
            AppendMirrored(expected, cxL, cxR, cyT, cyB, s.B, s.A, s.C);
            AppendMirrored(expected, cxL, cxR, cyT, cyB, s.A, s.B, s.C);
            AppendMirrored(expected, cxL, cxR, cyT, cyB, s.B, s.A - 1, 255 - s.C);
            AppendMirrored(expected, cxL, cxR, cyT, cyB, s.A - 1, s.B, 255 - s.C);
        }
        AppendMirrored(expected, cxL, cxR, cyT, cyB, c.Last.B, c.Last.A, c.Last.C);
        // If A equals B the last outer pixel is on the diagonal and is its own swap, so four
        // visits finish the arc, as with {3, 3, 164}. If A is B + 1, as with {7, 8, 36}, the outer
        // pixel still has a swap, but the inner one, (7, 7), is on the diagonal and must be added
        // only once.
        if (c.Last.A == c.Last.B + 1)
        {
            AppendMirrored(expected, cxL, cxR, cyT, cyB, c.Last.A, c.Last.B, c.Last.C);
            AppendMirrored(expected, cxL, cxR, cyT, cyB, c.Last.B, c.Last.A - 1, 255 - c.Last.C);
        }
        EXPECT_EQ(RecordOutline({left, top, right, bottom}, r), expected);
    }
}

// Compares maps and not lists, so it fixes which pixels are visited and with what coverage but
// leaves their order open.
TEST(MRasterRoundRectTest, OutlineRadiusZeroVisitsEachBorderPixelOnce)
{
    // Radius 0, negative radii and rectangles under 3 pixels draw the plain border; the corners
    // are not visited twice (the runs and the corner pixels would meet there).
    const MRectT<int> rects[] = {{10, 10, 20, 18}, {10, 10, 11, 18}, {10, 10, 20, 11}, {5, 2, 5, 9},
                                 {5, 2, 9, 2},     {7, 7, 7, 7},     {3, 4, 4, 5}};
    for (const MRectT<int>& rect : rects)
        for (int radius : {0, -1, -7})
        {
            SCOPED_TRACE(testing::Message() << rect.Left << "," << rect.Top << "," << rect.Right << ","
                                            << rect.Bottom << " r " << radius);
            std::map<std::pair<int, int>, int> map;
            const RecordedVisits visits = RecordOutline(rect, radius);
            ASSERT_TRUE(ToMap(visits, map));
            // Built by testing every pixel of the rectangle against its four edges. This also
            // holds for degenerate shapes: the rectangle from (7, 7) to (7, 7) yields a single
            // entry although all four edge conditions are true there.
            std::map<std::pair<int, int>, int> border;
            for (int y = rect.Top; y <= rect.Bottom; ++y)
                for (int x = rect.Left; x <= rect.Right; ++x)
                    if (x == rect.Left || x == rect.Right || y == rect.Top || y == rect.Bottom)
                        border[{x, y}] = 255;
            EXPECT_EQ(map, border);
        }
}

TEST(MRasterRoundRectTest, OutlineRadiusZeroAppliesATranslucentColourOnce)
{
    // Overlay of (50, 60, 70, 100) on transparent pixels: each border pixel once, so the corners
    // end as the rest of the border and not as a second overlay, (49, 59, 69, 200).
    MBitmap bitmap(MVector2DT<int>(16, 16));
    // A new bitmap starts opaque white, so it has to be cleared first; over a white background the
    // overlay would not leave the plain colour in the pixels.
    bitmap.Fill(MColor(0, 0, 0, 0));
    MDrawerToMBitmap drawer(&bitmap);
    drawer.RoundRectangle({2, 3, 12, 9}, 0, MColor(50, 60, 70, 100), MColorOp::Overlay);
    // The four corners come first, then one pixel of the top run and one of the left run as the
    // reference the corners must equal.
    for (const MVector2DT<int> p : {MVector2DT<int>(2, 3), MVector2DT<int>(12, 3), MVector2DT<int>(2, 9),
                                    MVector2DT<int>(12, 9), MVector2DT<int>(7, 3), MVector2DT<int>(2, 6)})
        EXPECT_EQ(bitmap.Pixel(p.X, p.Y), MColor(50, 60, 70, 100)) << p.X << "," << p.Y;
    EXPECT_EQ(bitmap.Pixel(7, 6), MColor(0, 0, 0, 0));

    // Invert with an opaque colour inverts the corners like every other border pixel.
    bitmap.Fill(MColor(10, 20, 30, 255));
    // Each channel becomes 255 minus its value, 10 to 245 for example. A second visit would invert
    // it back to 10, so this catches a corner drawn twice even with an opaque colour.
    drawer.RoundRectangle({2, 3, 12, 9}, 0, MColor(0, 0, 0, 255), MColorOp::Invert);
    EXPECT_EQ(bitmap.Pixel(2, 3), MColor(245, 235, 225, 255));
    EXPECT_EQ(bitmap.Pixel(12, 9), MColor(245, 235, 225, 255));
}

// Looks at pixels whose coverage is exactly 0. Copy scales the alpha it stores by the coverage, so
// such a pixel takes the colour with alpha 0 and does not keep its white background.
TEST(MRasterRoundRectTest, OutlineRadiusFiveCopyStoresTransparentOuterPixels)
{
    MBitmap bitmap(MVector2DT<int>(40, 40));
    MDrawerToMBitmap drawer(&bitmap);
    drawer.RoundRectangle({5, 5, 30, 30}, 5, MColor(10, 20, 30, 255), MColorOp::Copy);
    const int cxR = 25, cyB = 25;
    // The offsets come from the radius 5 table: step {3, 5, 0} puts coverage 0 at (3, 5) and (5,
    // 3) and the remaining 255 at (3, 4) and (4, 3), and the last entry puts 0 at (4, 4).
    EXPECT_EQ(bitmap.Pixel(cxR + 3, cyB + 5), MColor(10, 20, 30, 0));
    EXPECT_EQ(bitmap.Pixel(cxR + 5, cyB + 3), MColor(10, 20, 30, 0));
    EXPECT_EQ(bitmap.Pixel(cxR + 4, cyB + 4), MColor(10, 20, 30, 0));
    EXPECT_EQ(bitmap.Pixel(cxR + 3, cyB + 4), MColor(10, 20, 30, 255));
    EXPECT_EQ(bitmap.Pixel(cxR + 4, cyB + 3), MColor(10, 20, 30, 255));
}

//==============================================================================
// Fill

TEST(MRasterRoundRectTest, FillRowsMatchTheHalfWidthAndCoverageTable)
{
    struct Case
    {
        int Radius;
        // Coverages along the top and bottom rows, going outwards from the corner centre's column;
        // the entry count therefore also fixes where those rows end.
        std::vector<int> End;                        // c(0, r), c(1, r), ... c(n(r), r)
        // The first number is how far the row reaches beyond the corner centre, the second the
        // coverage of its last pixel. For radius 5 and d = 4 the row ends 4 pixels out with
        // coverage 88.
        std::vector<std::pair<int, int>> CornerRows; // (n, e) for d = r - 1 .. 1
    };
    const Case cases[] = {
        {1, {255, 149}, {}},
        {2, {255, 195, 44}, {{2, 195}}},
        {3, {255, 214, 101}, {{3, 101}, {3, 214}}},
        {4, {255, 224, 135}, {{4, 0}, {4, 135}, {4, 224}}},
        {5, {255, 230, 157, 43}, {{4, 88}, {5, 43}, {5, 157}, {5, 230}}},
        {10, {255, 242, 205, 143, 59}, {{6, 47}, {7, 94}, {8, 94}, {9, 47}, {9, 180}, {10, 59}, {10, 143}, {10, 205}, {10, 242}}},
    };
    const int left = 10, top = 10, right = 60, bottom = 50;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Radius);
        const int r = c.Radius, cxL = left + r, cxR = right - r, cyT = top + r, cyB = bottom - r;
        std::map<std::pair<int, int>, int> map;
        ASSERT_TRUE(ToMap(RecordFill({left, top, right, bottom}, r), map));
        const int n = static_cast<int>(c.End.size()) - 1;
        for (int y : {top, bottom})
        {
            for (int k = 0; k <= n; ++k)
            {
                // Lookups use at(), which throws when a pixel was not visited, so a missing pixel
                // fails the test and cannot pass as coverage 0.
                EXPECT_EQ(map.at({cxR + k, y}), c.End[k]) << k;
                if (k > 0)
                {
                    EXPECT_EQ(map.at({cxL - k, y}), c.End[k]) << k;
                }
            }
            // The pixel beyond the row's end must be absent from the map, which is stricter than
            // being visited with coverage 0.
            EXPECT_EQ(map.count({cxL - n - 1, y}), 0u);
            EXPECT_EQ(map.count({cxR + n + 1, y}), 0u);
        }
        for (int d = r - 1; d >= 1; --d)
        {
            // Entry 0 belongs to d = r - 1, so for radius 10 the row d = 5 uses entry 4, {9, 180}.
            // Radius 1 has no such rows: the loop starts at 0, does not run, and the empty list is
            // never indexed.
            const auto [rowHalf, edge] = c.CornerRows[r - 1 - d];
            for (int y : {cyT - d, cyB + d})
            {
                EXPECT_EQ(map.at({cxL - rowHalf, y}), edge) << d;
                EXPECT_EQ(map.at({cxR + rowHalf, y}), edge) << d;
                // Only one pixel at each end of these rows is partly covered; its inner neighbour
                // is already full.
                EXPECT_EQ(map.at({cxL - rowHalf + 1, y}), 255);
                EXPECT_EQ(map.count({cxL - rowHalf - 1, y}), 0u);
            }
        }
    }
}

TEST(MRasterRoundRectTest, FillNineByNineRadiusFour)
{
    // Holds the upper five rows; the lower four mirror them. Here -1 means not visited and 0 means
    // visited with coverage 0, as at (0, 1), a difference that decides whether Copy changes the
    // pixel.
    const std::vector<std::vector<int>> expected = {
        {-1, -1, 135, 224, 255, 224, 135, -1, -1}, {0, 255, 255, 255, 255, 255, 255, 255, 0},
        {135, 255, 255, 255, 255, 255, 255, 255, 135}, {224, 255, 255, 255, 255, 255, 255, 255, 224},
        {255, 255, 255, 255, 255, 255, 255, 255, 255},
    };
    // A 9 x 9 square has its centre 4 pixels from each edge, so radius 100 has to be reduced to 4
    // and give the same picture.
    for (int radius : {4, 100})
    {
        std::map<std::pair<int, int>, int> map;
        ASSERT_TRUE(ToMap(RecordFill({0, 0, 8, 8}, radius), map));
        for (int y = 0; y <= 8; ++y)
            for (int x = 0; x <= 8; ++x)
            {
                // Rows below the middle are read from their mirror image: row 6 takes table row 2.
                const int want = expected[y <= 4 ? y : 8 - y][x];
                const auto it = map.find({x, y});
                EXPECT_EQ(it == map.end() ? -1 : it->second, want) << x << "," << y << " r " << radius;
            }
    }

    // Copy with alpha 128: the weight is the alpha of each stored pixel.
    MBitmap bitmap(MVector2DT<int>(9, 9));
    MDrawerToMBitmap drawer(&bitmap);
    // The corners are passed in reverse, so this also relies on the drawer putting them in order.
    // Pixel (2, 0) has coverage 135, and 128 * 135 / 255 = 67.8 is stored as 68. Pixel (0, 0) is
    // not visited and stays white.
    drawer.FillRoundRectangle({8, 8, 0, 0}, 4, MColor(1, 2, 3, 128), MColorOp::Copy);
    EXPECT_EQ(bitmap.Pixel(4, 4), MColor(1, 2, 3, 128));
    EXPECT_EQ(bitmap.Pixel(0, 1), MColor(1, 2, 3, 0));
    EXPECT_EQ(bitmap.Pixel(8, 7), MColor(1, 2, 3, 0));
    EXPECT_EQ(bitmap.Pixel(2, 0), MColor(1, 2, 3, 68));
    EXPECT_EQ(bitmap.Pixel(0, 0), MColor(255, 255, 255, 255));
}

TEST(MRasterRoundRectTest, FillWithoutCornersVisitsEveryPixelOnceInRowOrder)
{
    // Radius 0 or below (negative radii follow the plain-rectangle rule in all 26 operations)
    // and sides of 1 or 2 pixels: every pixel once at 255, rows top to bottom.
    struct Case
    {
        MRectT<int> Rect;
        int Radius;
    };
    // The first two cases have sides too short for any rounding, whatever the radius asks for.
    // INT_MIN is included because negating it overflows an int, so the radius must be handled
    // without taking its absolute value.
    const Case cases[] = {{{5, 2, 5, 9}, 3}, {{0, 0, 1, 1}, 5}, {{3, 3, 12, 8}, 0}, {{3, 3, 12, 8}, -3},
                          {{3, 3, 12, 8}, INT_MIN}};
    for (const Case& c : cases)
    {
        RecordedVisits expected;
        for (int y = c.Rect.Top; y <= c.Rect.Bottom; ++y)
            for (int x = c.Rect.Left; x <= c.Rect.Right; ++x)
                expected.push_back({x, y, 255});
        // Comparing lists and not maps also checks the order, rows downwards and pixels from left
        // to right.
        EXPECT_EQ(RecordFill(c.Rect, c.Radius), expected) << c.Radius;
    }

    MBitmap bitmap(MVector2DT<int>(12, 12));
    bitmap.Fill(MColor(0, 0, 0, 255));
    MDrawerToMBitmap drawer(&bitmap);
    // Adding to black gives the colour itself, so the full value at (1, 1) shows a square corner.
    // The two other pixels lie in the one-pixel margin around the rectangle and must stay black.
    drawer.FillRoundRectangle({1, 1, 10, 10}, -4, MColor(10, 20, 30, 255), MColorOp::Add);
    EXPECT_EQ(bitmap.Pixel(1, 1), MColor(10, 20, 30, 255));
    EXPECT_EQ(bitmap.Pixel(0, 5), MColor(0, 0, 0, 255));
    EXPECT_EQ(bitmap.Pixel(11, 11), MColor(0, 0, 0, 255));
}

TEST(MRasterRoundRectTest, FillRadiusOneCornersHaveCoverage149)
{
    // With radius 1 the partly covered stretch is a single pixel at each corner, so all 6 x 4
    // pixels are visited and just four of them fall short of 255.
    std::map<std::pair<int, int>, int> map;
    ASSERT_TRUE(ToMap(RecordFill({4, 4, 9, 7}, 1), map));
    EXPECT_EQ(map.size(), 6u * 4u);
    for (const auto& [pixel, coverage] : map)
    {
        const bool corner = (pixel.first == 4 || pixel.first == 9) && (pixel.second == 4 || pixel.second == 7);
        EXPECT_EQ(coverage, corner ? 149 : 255) << pixel.first << "," << pixel.second;
    }
}

//==============================================================================
// Properties of both shapes

TEST(MRasterRoundRectTest, NoPixelTwiceAndMirrorSymmetry)
{
    // The fixed seed repeats the same cases on every run, and the trace below names the size and
    // radius of a failing one.
    std::mt19937 generator(0x1234);
    for (int i = 0; i < 400; ++i)
    {
        const int width = 1 + static_cast<int>(generator() % 60), height = 1 + static_cast<int>(generator() % 60);
        const int radius = static_cast<int>(generator() % 40);
        // Starting at 20 with sides up to 60, the rectangle ends at 79 or earlier. The margin
        // inside the 100 x 100 bitmap lets a visit outside the rectangle be recorded and caught,
        // where clipping would otherwise hide it. Radii up to 39 often exceed half a side.
        const MRectT<int> rect(20, 20, 20 + width - 1, 20 + height - 1);
        SCOPED_TRACE(testing::Message() << width << "x" << height << " r " << radius);
        for (bool fill : {false, true})
        {
            std::map<std::pair<int, int>, int> map;
            ASSERT_TRUE(ToMap(fill ? RecordFill(rect, radius) : RecordOutline(rect, radius), map));
            for (const auto& [pixel, coverage] : map)
            {
                ASSERT_TRUE(pixel.first >= rect.Left && pixel.first <= rect.Right && pixel.second >= rect.Top &&
                            pixel.second <= rect.Bottom);
                if (!fill)
                    continue;
                // Left + Right - x reflects a column: in a rectangle from 20 to 24, column 21 maps
                // to 23. This check applies to the fill alone; for the outline only the bounds are
                // tested.
                const int mx = rect.Left + rect.Right - pixel.first, my = rect.Top + rect.Bottom - pixel.second;
                ASSERT_EQ(map.at({mx, pixel.second}), coverage);
                ASSERT_EQ(map.at({pixel.first, my}), coverage);
            }
        }
    }
}

TEST(MRasterRoundRectTest, ClippedDrawingEqualsUnclippedInsideTheClip)
{
    std::mt19937 generator(77);
    const MBitmap background = RasterFixtures::Random(48, 40, 5);
    for (int i = 0; i < 300; ++i)
    {
        // Corners fall between -15 and 54 across and -15 and 44 down on a 48 x 40 bitmap, in any
        // order, so many shapes cross the bitmap's edge as well as the clip. Radii run from -3 to
        // 26.
        const int x1 = static_cast<int>(generator() % 70) - 15, y1 = static_cast<int>(generator() % 60) - 15;
        const int x2 = static_cast<int>(generator() % 70) - 15, y2 = static_cast<int>(generator() % 60) - 15;
        const int radius = static_cast<int>(generator() % 30) - 3;
        const MRectT<int> clip(static_cast<int>(generator() % 48), static_cast<int>(generator() % 40),
                               static_cast<int>(generator() % 48), static_cast<int>(generator() % 40));
        const int op = 1 + static_cast<int>(generator() % 26);
        const MColor colour(static_cast<unsigned char>(generator()), static_cast<unsigned char>(generator()),
                            static_cast<unsigned char>(generator()), static_cast<unsigned char>(generator()));
        for (bool fill : {false, true})
        {
            const MRectT<int> rect(x1, y1, x2, y2);
            // A fatal assertion inside the helper only leaves the helper, so this wrapper is
            // needed to stop the loop at the first failing case.
            ASSERT_NO_FATAL_FAILURE(ExpectClippedDrawingEqualsUnclippedInsideTheClip(
                background, clip,
                [&](MDrawerToMBitmap& drawer) {
                    if (fill)
                        drawer.FillRoundRectangle(rect, radius, colour, static_cast<MColorOp::Enum>(op));
                    else
                        drawer.RoundRectangle(rect, radius, colour, static_cast<MColorOp::Enum>(op));
                },
                "case " + std::to_string(i) + " fill " + std::to_string(fill)));
        }
    }
}

TEST(MRasterRoundRectTest, ExtremeCoordinatesStayInsideTheBitmap)
{
    // Under the address sanitizer any write outside the 20 x 20 pixels fails the test.
    std::mt19937 generator(99);
    // The list has 11 entries, and the index below is taken modulo 11; the two must change
    // together. Spans such as INT_MIN to INT_MAX make a plain int width overflow.
    const int values[] = {INT_MIN, INT_MIN + 1, -100000, -1, 0, 5, 19, 20, 100000, INT_MAX - 1, INT_MAX};
    MBitmap bitmap(MVector2DT<int>(20, 20));
    MDrawerToMBitmap drawer(&bitmap);
    for (int i = 0; i < 600; ++i)
    {
        // About half of the picks are extreme values and the rest lie between -10 and 29, so
        // extreme and ordinary edges get mixed in one rectangle.
        const auto pick = [&] { return generator() % 2 ? values[generator() % 11] : static_cast<int>(generator() % 40) - 10; };
        const MRectT<int> rect(pick(), pick(), pick(), pick());
        const int radius = pick();
        // The bitmap is reused and its contents are never compared, since only the place of the
        // writes matters here.
        drawer.RoundRectangle(rect, radius, MColor(9, 8, 7, 200), MColorOp::Add);
        drawer.FillRoundRectangle(rect, radius, MColor(9, 8, 7, 200), MColorOp::Subtract);
    }
    SUCCEED();
}

TEST(MRasterRoundRectTest, DrawerIgnoresUnknownOperationsAndOrdersCorners)
{
    const MBitmap background = RasterFixtures::Background(24, 24);
    // Valid operations are 1 to 26, so these values sit just outside both ends. Each one starts
    // from a fresh copy of the background, and no byte may change.
    for (int op : {0, -1, 27})
    {
        MBitmap bitmap(background);
        MDrawerToMBitmap drawer(&bitmap);
        drawer.RoundRectangle({2, 2, 20, 20}, 4, MColor(1, 2, 3, 255), static_cast<MColorOp::Enum>(op));
        drawer.FillRoundRectangle({2, 2, 20, 20}, 4, MColor(1, 2, 3, 255), static_cast<MColorOp::Enum>(op));
        EXPECT_TRUE(SameBytes(bitmap, background)) << op;
    }
    MBitmap a(background), b(background);
    MDrawerToMBitmap drawerA(&a), drawerB(&b);
    // Drawer B gets the same shapes with opposite corners exchanged. Blending and inverting both
    // depend on what is already in the bitmap, so the two calls must come in the same order on
    // both sides.
    drawerA.FillRoundRectangle({10, 10, 20, 18}, 3, MColor(200, 10, 10, 180), MColorOp::AlphaBlend);
    drawerB.FillRoundRectangle({20, 18, 10, 10}, 3, MColor(200, 10, 10, 180), MColorOp::AlphaBlend);
    drawerA.RoundRectangle({3, 3, 9, 22}, 2, MColor(0, 90, 10, 255), MColorOp::Invert);
    drawerB.RoundRectangle({9, 22, 3, 3}, 2, MColor(0, 90, 10, 255), MColorOp::Invert);
    EXPECT_TRUE(SameBytes(a, b));
}

//==============================================================================
// Golden contact sheet: one cell per operation, a filled round rectangle and an outline

TEST(MRasterRoundRectTest, GoldenContactSheet)
{
    constexpr int Cell = 24;
    // Six columns and five rows give 30 cells for 26 operations. Operation 26 lands in column 25 %
    // 6 = 1 and row 25 / 6 = 4, and the last four cells show bare background.
    MBitmap sheet = RasterFixtures::Background(6 * Cell, 5 * Cell);
    MDrawerToMBitmap drawer(&sheet);
    for (int op = 1; op <= 26; ++op)
    {
        const int left = ((op - 1) % 6) * Cell, top = ((op - 1) / 6) * Cell;
        drawer.SetClipRect({left, top, left + Cell - 1, top + Cell - 1});
        drawer.FillRoundRectangle({left + 2, top + 2, left + 21, top + 14}, 5, MColor(230, 120, 40, 200),
                                  static_cast<MColorOp::Enum>(op));
        // The outline is drawn after the fill and overlaps it in rows 8 to 14 of the cell, so the
        // picture depends on this order and shows each operation on background and on already
        // drawn pixels.
        drawer.RoundRectangle({left + 5, top + 8, left + 22, top + 22}, 4, MColor(40, 90, 220, 255),
                              static_cast<MColorOp::Enum>(op));
    }
    EXPECT_EQ(GoldenImage::Compare(sheet, "round_rectangle_sheet"), "");
}

TEST(MRasterRoundRectTest, EveryOperationAppliesItsRuleOncePerRecordedVisit)
{
    // At 88 x 59 pixels, radius 17 fits without being reduced, and the shape lies wholly inside
    // the 96 x 64 bitmap. Both callbacks must use this rectangle and radius, because the visits
    // recorded by the second predict what the drawer changes in the first.
    const MRectT<int> rect(3, 2, 90, 60);
    ExpectEveryOperationAppliesItsRuleOncePerVisit(
        RasterFixtures::Random(96, 64, 3), MColor(200, 90, 30),
        [&](MDrawerToMBitmap& drawer, bool fill, MColor colour, MColorOp::Enum op) {
            if (fill)
                drawer.FillRoundRectangle(rect, 17, colour, op);
            else
                drawer.RoundRectangle(rect, 17, colour, op);
        },
        [&](MBitmap& bitmap, bool fill, RecordingOp recorder) {
            if (fill)
                MRaster::FillRoundRectangle(bitmap, rect, 17, recorder);
            else
                MRaster::RoundRectangle(bitmap, rect, 17, recorder);
        });
}
