/*
 * Checks the circle outline and the filled disc at two levels. The raster functions are run with a
 * recording operation, which turns a shape into an ordered list of pixels and coverages, and the
 * drawer is run with real colour operations, whose resulting pixels are compared. Small radii are
 * pinned to exact tables. Larger radii, random clips and extreme coordinates are tested for
 * properties instead: no pixel twice, mirror symmetry, the same result with and without a clip.
 * The recorded lists also serve as the reference for the colour results, so a change in visit
 * order or coverage can show up in several tests.
 */
#include "raster/MRasterCircle.h"

#include "GoldenImage.h"
#include "RasterFixtures.h"
#include "RecordingOp.h"
#include "kernel/MException.h"
#include "raster/MDrawerToMBitmap.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using PixelMap = std::map<std::pair<int, int>, int>;

namespace
{
// The clip bounds are inclusive, so the default 0 to 99 covers the whole 100 x 100 bitmap. The
// clip has to be set before the shape is drawn. The operation holds only a pointer to the local
// list, which is filled by the time it is returned.
RecordedVisits RecordCircle(MVector2DT<int> centre, int radius, MRectT<int> clip = {0, 0, 99, 99},
                               int size = 100)
{
    MBitmap bitmap(MVector2DT<int>(size, size));
    bitmap.SetClipRect(clip);
    RecordedVisits visits;
    MRaster::Circle(bitmap, centre, radius, RecordingOp{&visits});
    return visits;
}

RecordedVisits RecordDisc(MVector2DT<int> centre, int radius, MRectT<int> clip = {0, 0, 99, 99},
                               int size = 100)
{
    MBitmap bitmap(MVector2DT<int>(size, size));
    bitmap.SetClipRect(clip);
    RecordedVisits visits;
    MRaster::FillCircle(bitmap, centre, radius, RecordingOp{&visits});
    return visits;
}

/** Coverage by offset from the centre; fails the test on a pixel visited twice. */
PixelMap Offsets(const RecordedVisits& visits, MVector2DT<int> centre)
{
    // Subtracting the centre lets one table serve any position. A second visit leaves the first
    // coverage in the map and is reported through EXPECT_TRUE, since the ASSERT macros cannot be
    // used in a function that returns a value.
    PixelMap map;
    for (const RecordedVisit& v : visits)
        EXPECT_TRUE(map.emplace(std::make_pair(v.X - centre.X, v.Y - centre.Y), v.Coverage).second)
            << "visited twice: " << v.X << "," << v.Y;
    return map;
}

/** All eight (or four) images of (a, b) with the coverage. */
void AddSymmetric(PixelMap& map, int a, int b, int coverage)
{
    for (int sa : {-1, 1})
        for (int sb : {-1, 1})
        {
            // Coinciding images collapse in the map: (1, 0) is written eight times but leaves four
            // keys, while (1, 2) leaves eight. The tables can therefore list axis and diagonal
            // points like any other point.
            map[{sa * a, sb * b}] = coverage;
            map[{sb * b, sa * a}] = coverage;
        }
}

}

//==============================================================================
// Outline

TEST(MRasterCircleTest, OutlineCoveragesForSmallRadii)
{
    struct Entry
    {
        int A, B, Coverage;
    };
    // The two pixels of a column share 255 according to where the true circle passes. For radius 3
    // and column 1 the height is sqrt(9 - 1) = 2.828, so (1, 3) gets 0.828 * 255 = 211 and (1, 2)
    // the remaining 44. Radius 5 meets (3, 4) exactly, which gives 255 there and 0 at (3, 5).
    // Entries with coverage 0 belong in the table because the pixel is still visited.
    const std::pair<int, std::vector<Entry>> cases[] = {
        {1, {{1, 0, 255}, {1, 1, 0}}},
        {2, {{2, 0, 255}, {1, 2, 186}, {1, 1, 69}}},
        {3, {{3, 0, 255}, {1, 3, 211}, {1, 2, 44}, {2, 3, 60}, {2, 2, 195}}},
        {5, {{5, 0, 255}, {1, 5, 229}, {1, 4, 26}, {2, 5, 148}, {2, 4, 107}, {3, 5, 0}, {3, 4, 255}, {4, 4, 0}}},
    };
    const MVector2DT<int> centre(40, 50);
    for (const auto& [radius, entries] : cases)
    {
        PixelMap expected;
        for (const Entry& e : entries)
            AddSymmetric(expected, e.A, e.B, e.Coverage);
        // Comparing whole maps catches surplus pixels as well as missing ones.
        EXPECT_EQ(Offsets(RecordCircle(centre, radius), centre), expected) << radius;
    }
}

TEST(MRasterCircleTest, OutlineRadiusOneOrder)
{
    // This list is compared as a sequence, so it fixes the order too: the four axis points come
    // first, then the diagonals with coverage 0.
    const RecordedVisits expected = {{10, 11, 255}, {10, 9, 255}, {11, 10, 255}, {9, 10, 255},
                                          {11, 11, 0},   {11, 9, 0},   {9, 11, 0},    {9, 9, 0}};
    EXPECT_EQ(RecordCircle({10, 10}, 1), expected);
    // A negative radius draws the same pixels (axis points in the mirrored order) when its
    // whole box lies inside the clip, and nothing otherwise.
    const RecordedVisits negative = RecordCircle({10, 10}, -1);
    // Compared by offset, because the order differs from that of the positive radius; the next
    // check pins the first visit, which is now above the centre instead of below it.
    EXPECT_EQ(Offsets(negative, {10, 10}), Offsets(expected, {10, 10}));
    EXPECT_EQ(negative.front(), (RecordedVisit{10, 9, 255}));
    // The box of radius 3 reaches x = 13, one column past the clip's right edge at 12. That is
    // enough to suppress the negative radius completely, while the positive one is merely cut.
    EXPECT_TRUE(RecordCircle({10, 10}, -3, {0, 0, 12, 99}).empty());
    EXPECT_FALSE(RecordCircle({10, 10}, 3, {0, 0, 12, 99}).empty());
}

TEST(MRasterCircleTest, OutlineNeverVisitsAPixelTwice)
{
    // Each radius up to 60 is tested, then steps of 17 keep the run short.
    for (int radius = 1; radius <= 300; radius += radius < 60 ? 1 : 17)
    {
        // With the centre at radius + 1 the shape spans 1 to 2 * radius + 1, which leaves a free
        // pixel on each side, so no part of the outline is lost at the border.
        const int size = 2 * radius + 3;
        PixelMap map;
        ASSERT_TRUE(ToMap(RecordCircle({radius + 1, radius + 1}, radius, {0, 0, size, size}, size), map))
            << radius;
    }
}

TEST(MRasterCircleTest, RadiusZeroDrawsTheCentreOnce)
{
    // Four coincident axis points would add, subtract and average four times; the documented
    // four-fold values are what the rule gives when applied four times.
    struct Case
    {
        MColorOp::Enum Op;
        MColor Colour, Pixel, Once, FourTimes;
    };
    // Each row needs different values for one and four applications, or it could not tell them
    // apart. Average of 200 over 0 runs 100, 150, 175, 187 in the red channel; Subtract of 10 from
    // 255 gives 245 once and 215 after four times.
    const Case cases[] = {
        {MColorOp::Add, {10, 20, 30, 255}, {0, 0, 0, 255}, {10, 20, 30, 255}, {40, 80, 120, 255}},
        {MColorOp::Subtract, {10, 20, 30, 255}, {255, 255, 255, 255}, {245, 235, 225, 255}, {215, 175, 135, 255}},
        {MColorOp::Average, {200, 100, 50, 255}, {0, 0, 0, 255}, {100, 50, 25, 255}, {187, 93, 46, 255}},
        {MColorOp::Min, {0, 0, 0, 127}, {255, 255, 255, 255}, {127, 127, 127, 255}, {15, 15, 15, 255}},
    };
    for (const Case& c : cases)
    {
        MBitmap bitmap(MVector2DT<int>(5, 5));
        bitmap.Fill(c.Pixel);
        MDrawerToMBitmap drawer(&bitmap);
        drawer.Circle({2, 2}, 0, c.Colour, c.Op);
        EXPECT_EQ(bitmap.Pixel(2, 2), c.Once) << c.Op;
        EXPECT_EQ(bitmap.Pixel(1, 2), c.Pixel);

        // Applies the rule four times to a plain colour, without any drawing, to prove that the
        // FourTimes column is what repeated visits would produce. The lambda must capture by
        // reference for the result to reach this variable.
        MColor fourTimes = c.Pixel;
        MColorOp::Dispatch(c.Op, c.Colour, [&](auto op) {
            for (int i = 0; i < 4; ++i)
                op.ShapePixel(fourTimes, 255);
        });
        EXPECT_EQ(fourTimes, c.FourTimes) << c.Op;
    }
    EXPECT_EQ(RecordCircle({3, 3}, 0), (RecordedVisits{{3, 3, 255}}));
    // The clip starts at 4, one pixel past the centre at 3, so even the single point is dropped.
    EXPECT_TRUE(RecordCircle({3, 3}, 0, {4, 4, 9, 9}).empty());
}

TEST(MRasterCircleTest, OutlineOperationExamples)
{
    // Lighten with opaque white over black: each visited pixel becomes the grey of its coverage.
    MBitmap bitmap(MVector2DT<int>(9, 9));
    bitmap.Fill(MColor(0, 0, 0, 255));
    MDrawerToMBitmap drawer(&bitmap);
    drawer.Circle({4, 4}, 3, MColor(255, 255, 255, 255), MColorOp::Lighten);
    // Recorded on the larger default bitmap, yet comparable: radius 3 around (4, 4) spans 1 to 7,
    // so the 9 x 9 bitmap does not cut the circle either.
    const RecordedVisits visits = RecordCircle({4, 4}, 3);
    PixelMap map;
    ASSERT_TRUE(ToMap(visits, map));
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x)
        {
            const auto it = map.find({x, y});
            // Unvisited pixels and pixels visited with coverage 0 both have to stay black here, so
            // this part cannot distinguish them; the Average part below can.
            const unsigned char grey = static_cast<unsigned char>(it == map.end() ? 0 : it->second);
            EXPECT_EQ(bitmap.Pixel(x, y), MColor(grey, grey, grey, 255)) << x << "," << y;
        }

    // Average with radius 1 over transparent black: axis pixels opaque, diagonals alpha 0.
    MBitmap clear(MVector2DT<int>(5, 5));
    clear.Fill(MColor(0, 0, 0, 0));
    MDrawerToMBitmap clearDrawer(&clear);
    clearDrawer.Circle({2, 2}, 1, MColor(200, 100, 50, 255), MColorOp::Average);
    EXPECT_EQ(clear.Pixel(2, 1), MColor(200, 100, 50, 255));
    // The diagonal has coverage 0 but is visited, so it takes on the colour with alpha 0. The
    // centre is not visited and keeps its zero colour.
    EXPECT_EQ(clear.Pixel(1, 1), MColor(200, 100, 50, 0));
    EXPECT_EQ(clear.Pixel(2, 2), MColor(0, 0, 0, 0));
}

//==============================================================================
// Disc

TEST(MRasterCircleTest, DiscCoveragesForSmallRadii)
{
    const MVector2DT<int> centre(30, 30);
    // The partial values match 255 * (radius + 1 - distance), rounded: for radius 3 the pixel (2,
    // -3) is 3.606 away, and 0.394 * 255 gives 101. The formula does not decide which pixels are
    // visited, though: the corner (2, 2) of radius 2 is 2.828 away and is still left out.
    const std::pair<int, std::vector<std::vector<int>>> cases[] = {
        // Rows from the top row to the centre row; -1: not visited.
        {1, {{149, 255, 149}, {255, 255, 255}}},
        {2, {{-1, 195, 255, 195, -1}, {195, 255, 255, 255, 195}, {255, 255, 255, 255, 255}}},
        {3,
         {{-1, 101, 214, 255, 214, 101, -1},
          {101, 255, 255, 255, 255, 255, 101},
          {214, 255, 255, 255, 255, 255, 214},
          {255, 255, 255, 255, 255, 255, 255}}},
    };
    for (const auto& [radius, rows] : cases)
    {
        const PixelMap map = Offsets(RecordDisc(centre, radius), centre);
        // Runs one pixel beyond the radius on each side so that a stray visit just outside the
        // disc is noticed.
        for (int i = -radius - 1; i <= radius + 1; ++i)
            for (int j = -radius - 1; j <= radius + 1; ++j)
            {
                const int row = radius - (i < 0 ? -i : i);
                // The range tests come before the table access and protect it: at i = -radius - 1
                // the row is -1. The table holds only the upper half, and the absolute value above
                // maps the lower rows onto it; radius 2 with i = 1, j = -2 reads row 1, column 0,
                // which is 195.
                const int want = row < 0 || j < -radius || j > radius ? -1 : rows[row][j + radius];
                const auto it = map.find({j, i});
                EXPECT_EQ(it == map.end() ? -1 : it->second, want) << "r " << radius << " at " << j << "," << i;
            }
    }
    const PixelMap eight = Offsets(RecordDisc(centre, 8), centre);
    // The offset (4, 7) is 8.06 from the centre, slightly outside the radius, and still counts as
    // a full pixel. at() throws if the pixel was not visited, which fails the test as well.
    for (int sx : {-1, 1})
        for (int sy : {-1, 1})
            EXPECT_EQ(eight.at({4 * sx, 7 * sy}), 255);
    // Unlike the outline, which draws a point for radius 0 and may draw for a negative radius, the
    // disc draws nothing for either.
    EXPECT_TRUE(RecordDisc(centre, 0).empty());
    EXPECT_TRUE(RecordDisc(centre, -4).empty());
}

TEST(MRasterCircleTest, DiscCoverageDoesNotDependOnTheClip)
{
    // With r = 20 the pixel at (7, -19) is an inner pixel of its row; a clip through it keeps
    // that, so a partial repaint gives it the same 255 as the full drawing.
    const MVector2DT<int> centre(50, 50);
    const PixelMap whole = Offsets(RecordDisc(centre, 20), centre);
    EXPECT_EQ(whole.at({7, -19}), 255);
    // Both clips put the pixel right on their border: x = 57 is the last column of the first, y =
    // 31 the first row of the second.
    for (const MRectT<int> clip : {MRectT<int>(0, 0, 57, 99), MRectT<int>(0, 31, 99, 99)})
        EXPECT_EQ(Offsets(RecordDisc(centre, 20, clip), centre).at({7, -19}), 255);
    const RecordedVisits lower = RecordDisc(centre, 20, {0, 53, 99, 99});
    ASSERT_FALSE(lower.empty());
    // Row 53 is offset 3 from the centre. Its left end, offset -20, is 20.224 away and gets 0.776
    // * 255 = 198. The list starts at the clip's first row, from the left.
    EXPECT_EQ(lower[0], (RecordedVisit{30, 53, 198}));
    EXPECT_EQ(lower[1], (RecordedVisit{31, 53, 255}));
}

TEST(MRasterCircleTest, DiscOperationExamples)
{
    // In the checks below, (4, 4) is the centre with coverage 255, (2, 1) is the offset (-2, -3)
    // with coverage 101, and (0, 0) lies outside the disc.
    const auto drawDisc = [](MColor pixel, MColor colour, MColorOp::Enum op) {
        MBitmap bitmap(MVector2DT<int>(9, 9));
        bitmap.Fill(pixel);
        MDrawerToMBitmap drawer(&bitmap);
        drawer.FillCircle({4, 4}, 3, colour, op);
        return bitmap;
    };
    MBitmap add = drawDisc({50, 50, 50, 255}, {100, 0, 255, 255}, MColorOp::Add);
    EXPECT_EQ(add.Pixel(4, 4), MColor(150, 50, 255, 255));
    // Coverage scales the colour before it is added: 100 * 101 / 255 is 39, giving 89, and 255
    // becomes 101, giving 151.
    EXPECT_EQ(add.Pixel(2, 1), MColor(89, 50, 151, 255));
    MBitmap subtract = drawDisc({50, 50, 50, 255}, {100, 0, 255, 255}, MColorOp::Subtract);
    EXPECT_EQ(subtract.Pixel(4, 4), MColor(0, 50, 0, 255));
    EXPECT_EQ(subtract.Pixel(2, 1), MColor(11, 50, 0, 255));
    MBitmap overlay = drawDisc({10, 20, 30, 100}, {100, 150, 200, 180}, MColorOp::Overlay);
    EXPECT_EQ(overlay.Pixel(4, 4), MColor(73, 111, 149, 255));
    MBitmap clear = drawDisc({0, 0, 0, 0}, {100, 150, 200, 180}, MColorOp::Overlay);
    // On a fully transparent pixel the coverage goes into alpha alone, 180 * 101 / 255 = 71, and
    // the colour is stored unscaled.
    EXPECT_EQ(clear.Pixel(2, 1), MColor(100, 150, 200, 71));
    EXPECT_EQ(clear.Pixel(0, 0), MColor(0, 0, 0, 0));
    MBitmap lighten = drawDisc({40, 20, 10, 255}, {200, 100, 50, 255}, MColorOp::Lighten);
    EXPECT_EQ(lighten.Pixel(4, 4), MColor(240, 120, 60, 255));
    EXPECT_EQ(lighten.Pixel(2, 1), MColor(119, 59, 29, 255));
    MBitmap darken = drawDisc({200, 100, 50, 255}, {100, 60, 20, 255}, MColorOp::Darken);
    EXPECT_EQ(darken.Pixel(4, 4), MColor(45, 22, 11, 255));
    EXPECT_EQ(darken.Pixel(2, 1), MColor(139, 69, 34, 255));
    MBitmap dec = drawDisc({255, 255, 255, 255}, {128, 128, 128, 255}, MColorOp::DecContrast);
    EXPECT_EQ(dec.Pixel(4, 4), MColor(191, 191, 191, 255));
}

//==============================================================================
// Properties of both shapes

TEST(MRasterCircleTest, DiscNeverVisitsTwiceAndIsMirrorSymmetric)
{
    for (int radius = 1; radius <= 120; radius += radius < 40 ? 1 : 13)
    {
        // The centre is exactly far / 2, so far - x is the mirror image of x. For radius 1 the
        // size is 5, the centre 2, and column 1 pairs with column 3.
        const int size = 2 * radius + 3, far = size - 1;
        PixelMap map;
        ASSERT_TRUE(ToMap(RecordDisc({radius + 1, radius + 1}, radius, {0, 0, far, far}, size), map))
            << radius;
        for (const auto& [pixel, coverage] : map)
        {
            ASSERT_EQ(map.at({far - pixel.first, pixel.second}), coverage) << radius;
            ASSERT_EQ(map.at({pixel.first, far - pixel.second}), coverage) << radius;
        }
    }
}

TEST(MRasterCircleTest, ClippedDrawingEqualsUnclippedInsideTheClip)
{
    // The fixed seed makes a reported case number reproducible in the same build. Adding or
    // removing a draw from the generator changes the cases after it.
    std::mt19937 generator(4242);
    const MBitmap background = RasterFixtures::Random(48, 40, 11);
    for (int i = 0; i < 400; ++i)
    {
        // The generator returns unsigned values, so the cast has to come before the subtraction.
        // Centres run from -16 to 63 and -15 to 54, partly outside the 48 x 40 background.
        const MVector2DT<int> centre(static_cast<int>(generator() % 80) - 16, static_cast<int>(generator() % 70) - 15);
        const int radius = static_cast<int>(generator() % 40) - 2;
        // The corners are drawn independently, so left may exceed right or top exceed bottom; such
        // inverted clips are part of the test.
        const MRectT<int> clip(static_cast<int>(generator() % 48), static_cast<int>(generator() % 40),
                               static_cast<int>(generator() % 48), static_cast<int>(generator() % 40));
        const auto op = static_cast<MColorOp::Enum>(1 + generator() % 26);
        const MColor colour(static_cast<unsigned char>(generator()), static_cast<unsigned char>(generator()),
                            static_cast<unsigned char>(generator()), static_cast<unsigned char>(generator()));
        for (bool fill : {false, true})
        {
            if (!fill && radius < 0)
                continue; // a negative radius depends on the clip by definition
            // A fatal failure inside a helper function only leaves that helper; this wrapper also
            // ends the test at the first bad case.
            ASSERT_NO_FATAL_FAILURE(ExpectClippedDrawingEqualsUnclippedInsideTheClip(
                background, clip,
                [&](MDrawerToMBitmap& drawer) {
                    if (fill)
                        drawer.FillCircle(centre, radius, colour, op);
                    else
                        drawer.Circle(centre, radius, colour, op);
                },
                "case " + std::to_string(i) + " fill " + std::to_string(fill)));
        }
    }
}

TEST(MRasterCircleTest, ExtremeCentresAndRadiiStayInsideTheBitmap)
{
    // Under the address sanitizer any write outside the 16 x 16 pixels fails the test.
    std::mt19937 generator(7);
    // 46340 is the largest integer whose square fits in 32 signed bits, so the values on either
    // side of that limit probe the squaring of radii and distances. The number 12 in pick below
    // must follow the length of this list.
    const int values[] = {INT_MIN, INT_MIN + 1, -46341, -46340, -1, 0, 8, 15, 16, 46340, 46341, INT_MAX};
    MBitmap bitmap(MVector2DT<int>(16, 16));
    MDrawerToMBitmap drawer(&bitmap);
    for (int i = 0; i < 400; ++i)
    {
        const auto pick = [&] { return generator() % 2 ? values[generator() % 12] : static_cast<int>(generator() % 40) - 12; };
        const MVector2DT<int> centre(pick(), pick());
        const int radius = pick();
        drawer.Circle(centre, radius, MColor(9, 8, 7, 200), MColorOp::Add);
        drawer.FillCircle(centre, radius, MColor(9, 8, 7, 200), MColorOp::Subtract);
    }
    SUCCEED();
}

TEST(MRasterCircleTest, DrawerIgnoresUnknownOperationsAndGuards)
{
    const MBitmap background = RasterFixtures::Background(20, 20);
    // The valid operations are 1 to 26; these are the neighbours at both ends and a negative
    // value.
    for (int op : {0, -1, 27})
    {
        MBitmap bitmap(background);
        MDrawerToMBitmap drawer(&bitmap);
        drawer.Circle({10, 10}, 5, MColor(1, 2, 3, 255), static_cast<MColorOp::Enum>(op));
        drawer.FillCircle({10, 10}, 5, MColor(1, 2, 3, 255), static_cast<MColorOp::Enum>(op));
        EXPECT_TRUE(SameBytes(bitmap, background)) << op;
    }
}

//==============================================================================
// Golden contact sheet: one cell per operation, a disc and an outline

TEST(MRasterCircleTest, GoldenContactSheet)
{
    constexpr int Cell = 24;
    MBitmap sheet = RasterFixtures::Background(6 * Cell, 5 * Cell);
    MDrawerToMBitmap drawer(&sheet);
    for (int op = 1; op <= 26; ++op)
    {
        // Six cells per row: operation 8 lands in column 1, row 1, with its corner at (24, 24).
        // The 26 operations leave the last four of the 30 cells as plain background.
        const int left = ((op - 1) % 6) * Cell, top = ((op - 1) / 6) * Cell;
        drawer.SetClipRect({left, top, left + Cell - 1, top + Cell - 1});
        // The disc spans 2 to 16 and the outline 6 to 22 within the cell, so they overlap without
        // being cut. The disc must come first, as the outline then combines with pixels the same
        // operation has already changed.
        drawer.FillCircle({left + 9, top + 9}, 7, MColor(230, 120, 40, 200), static_cast<MColorOp::Enum>(op));
        drawer.Circle({left + 14, top + 14}, 8, MColor(40, 90, 220, 255), static_cast<MColorOp::Enum>(op));
    }
    EXPECT_EQ(GoldenImage::Compare(sheet, "circle_sheet"), "");
}

TEST(MRasterCircleTest, EveryOperationAppliesItsRuleOncePerRecordedVisit)
{
    const MVector2DT<int> centre(40, 38);
    // The first callback draws with the real operation, the second records the visits of the same
    // shape. Centre and radius must stay equal in both, or the expected result belongs to another
    // circle. Radius 33 spans 7 to 73 and 5 to 71, inside the 80 x 80 bitmap.
    ExpectEveryOperationAppliesItsRuleOncePerVisit(
        RasterFixtures::Random(80, 80, 8), MColor(30, 200, 90),
        [&](MDrawerToMBitmap& drawer, bool fill, MColor colour, MColorOp::Enum op) {
            if (fill)
                drawer.FillCircle(centre, 33, colour, op);
            else
                drawer.Circle(centre, 33, colour, op);
        },
        [&](MBitmap& bitmap, bool fill, RecordingOp recorder) {
            if (fill)
                MRaster::FillCircle(bitmap, centre, 33, recorder);
            else
                MRaster::Circle(bitmap, centre, 33, recorder);
        });
}
