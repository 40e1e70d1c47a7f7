/*
 * Checks line drawing with integer and with fractional end points. Recorded visit lists, written
 * as text, fix the exact pixels, weights and order for chosen segments and clips. Further tests
 * run real colour operations over the same segments, where pixels hit by several splats make the
 * order matter. The drawer tests follow the state that links successive points, namely the two pen
 * positions and the point count, through drawing, skipped points and finishing. A random test
 * finally compares blended lines with their recorded visits blended one at a time.
 */
#include "raster/MRasterLine.h"

#include "RasterFixtures.h"
#include "RecordingOp.h"
#include "kernel/MList.h"
#include "raster/MColorOp.h"
#include "raster/MDrawerToMBitmap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdint>
#include <limits>
#include <random>

namespace
{
// Clip bounds are inclusive, so the default covers the whole bitmap. Only the visits are of
// interest, so the bitmap is discarded.
RecordedVisits LineVisits(MVector2DT<int> from, MVector2DT<int> to, MRectT<int> clip = MRectT<int>(0, 0, 99, 99))
{
    MBitmap bitmap(MVector2DT<int>(100, 100));
    bitmap.SetClipRect(clip);
    RecordedVisits visits;
    MRaster::Line(bitmap, from, to, RecordingOp{&visits});
    return visits;
}

RecordedVisits LineFVisits(MVector2DT<double> from, MVector2DT<double> to, MRectT<int> clip = MRectT<int>(0, 0, 99, 99))
{
    MBitmap bitmap(MVector2DT<int>(100, 100));
    bitmap.SetClipRect(clip);
    RecordedVisits visits;
    MRaster::LineF(bitmap, from, to, RecordingOp{&visits});
    return visits;
}

// The sizes are compared first because the byte count is taken from the first bitmap alone. The
// count assumes four bytes per pixel and is computed in size_t to keep the product out of int
// range.
bool LineSamePixels(const MBitmap& a, const MBitmap& b)
{
    return a.Size == b.Size && std::memcmp(a.Items.get(), b.Items.get(), std::size_t(a.Size.X) * a.Size.Y * 4) == 0;
}

MLineParams Params(MColor colour, MColorOp::Enum op, int width = 1)
{
    MLineParams params;
    params.Color = colour;
    params.Op = op;
    params.Width = width;
    return params;
}
}

TEST(MRasterLineTest, IntegerLinesVisitTheWorkedLists)
{
    struct Case
    {
        MVector2DT<int> From, To;
        MRectT<int> Clip;
        // One visit is written as position and weight. The order counts, since the parsed list is
        // compared as a sequence.
        const char* Visits;
    };
    const MRectT<int> all(0, 0, 99, 99);
    // The two pixels of a step share 255 by the line's distance from them: from (2, 3) to (10, 6)
    // the height at x = 3 is 3.375, so (3, 4) gets 0.375 * 255, about 96, and (3, 3) gets 159.
    // Swapping the ends must give the same list. The line from (-5, 0) to (14, 3) is expected as
    // the line between its clipped ends (0, 0) and (9, 2): at x = 1 the weight is 2 / 9 * 255 =
    // 56.
    const Case cases[] = {
        {{2, 3}, {10, 6}, all,
         "(2, 3) 255; (3, 3) 159, (3, 4) 96; (4, 4) 191, (4, 3) 64; (5, 4) 223, (5, 5) 32; (6, 5) 127, (6, 4) 128; "
         "(7, 5) 223, (7, 4) 32; (8, 5) 191, (8, 6) 64; (9, 6) 159, (9, 5) 96; (10, 6) 255"},
        {{10, 6}, {2, 3}, all,
         "(2, 3) 255; (3, 3) 159, (3, 4) 96; (4, 4) 191, (4, 3) 64; (5, 4) 223, (5, 5) 32; (6, 5) 127, (6, 4) 128; "
         "(7, 5) 223, (7, 4) 32; (8, 5) 191, (8, 6) 64; (9, 6) 159, (9, 5) 96; (10, 6) 255"},
        {{0, 0}, {4, 1}, all, "(0, 0) 255; (1, 0) 191, (1, 1) 64; (2, 1) 127, (2, 0) 128; (3, 1) 191, (3, 0) 64; (4, 1) 255"},
        {{0, 0}, {1, 3}, all, "(0, 0) 255; (0, 1) 170, (1, 1) 85; (1, 2) 170, (0, 2) 85; (1, 3) 255"},
        {{0, 0}, {3, 3}, all, "(0, 0) 255; (1, 1) 255; (2, 2) 255; (3, 3) 255"},
        {{0, 0}, {5, 0}, all, "(0, 0) 255; (1, 0) 255; (2, 0) 255; (3, 0) 255; (4, 0) 255; (5, 0) 255"},
        {{3, 0}, {3, 5}, all, "(3, 0) 255; (3, 1) 255; (3, 2) 255; (3, 3) 255; (3, 4) 255; (3, 5) 255"},
        {{7, 7}, {7, 7}, all, "(7, 7) 255"},
        {{-5, 0}, {14, 3}, MRectT<int>(0, 0, 9, 9),
         "(0, 0) 255; (1, 0) 199, (1, 1) 56; (2, 0) 142, (2, 1) 113; (3, 1) 170, (3, 0) 85; (4, 1) 227, (4, 0) 28; "
         "(5, 1) 227, (5, 2) 28; (6, 1) 170, (6, 2) 85; (7, 2) 142, (7, 1) 113; (8, 2) 199, (8, 1) 56; (9, 2) 255"},
        // The clipping stops at the geometric crossing of the edge.
        {{0, 0}, {4, 1}, MRectT<int>(0, 0, 9, 0), "(0, 0) 255"},
        {{0, 0}, {4, 1}, MRectT<int>(5, 5, 4, 4), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LineVisits(c.From, c.To, c.Clip), ParseVisits(c.Visits)) << c.Visits;
}

TEST(MRasterLineTest, AntiAliasedLinesVisitTheWorkedLists)
{
    struct Case
    {
        MVector2DT<double> From, To;
        MRectT<int> Clip;
        const char* Visits;
    };
    const MRectT<int> all(0, 0, 99, 99);
    // Built by a loop because each step repeats one pattern. The slight slant gives the
    // neighbouring pixels a weight of 1, so rows 0 to 9 of column 5 appear twice, once with 254
    // and once with 1.
    std::string nearVertical = "(6, 0) 1; (5, 0) 254;";
    for (int k = 1; k <= 10; ++k)
        nearVertical += " (5, " + std::to_string(k) + ") 254; (5, " + std::to_string(k - 1) + ") 1;";
    // Splats are spaced one unit along the line, each spread over up to 2 x 2 pixels. From (0, 0)
    // to (3, 3) the length is 4.24, which gives five splats 0.707 apart on each axis; the second
    // puts 0.707 * 0.707 * 255 = 127 into (1, 1). Clipping moves the start: the line from x = -2.5
    // begins at x = 0 and steps to 1, 2 and 3. The table keeps pointers into nearVertical, so that
    // string must not change from here on.
    const Case cases[] = {
        {{2, 3}, {6, 3}, all, "(2, 3) 255; (3, 3) 255; (4, 3) 255; (5, 3) 255; (6, 3) 255"},
        {{6, 3}, {2, 3}, all, "(2, 3) 255; (3, 3) 255; (4, 3) 255; (5, 3) 255; (6, 3) 255"},
        {{5, 2}, {5, 6}, all, "(5, 2) 255; (5, 3) 255; (5, 4) 255; (5, 5) 255; (5, 6) 255"},
        {{5, 6}, {5, 2}, all, "(5, 2) 255; (5, 3) 255; (5, 4) 255; (5, 5) 255; (5, 6) 255"},
        {{2.5, 3}, {5.5, 3}, all, "(3, 3) 127; (2, 3) 128; (4, 3) 127; (3, 3) 128; (5, 3) 127; (4, 3) 128; (6, 3) 127; (5, 3) 128"},
        {{4.25, 2.5}, {4.25, 2.5}, all, "(5, 3) 31; (5, 2) 32; (4, 3) 95; (4, 2) 96"},
        {{0.5, 0.5}, {0.5, 0.5}, all, "(1, 1) 63; (1, 0) 64; (0, 1) 63; (0, 0) 64"},
        {{0, 0}, {3, 3}, all,
         "(0, 0) 255; (1, 1) 127; (1, 0) 53; (0, 1) 53; (0, 0) 22; (2, 2) 43; (2, 1) 62; (1, 2) 61; (1, 1) 88; (3, 3) 3; "
         "(3, 2) 27; (2, 3) 26; (2, 2) 198; (3, 3) 174; (3, 2) 36; (2, 3) 37; (2, 2) 7"},
        {{1, 1}, {4, 2}, all,
         "(1, 1) 255; (2, 2) 75; (2, 1) 165; (1, 2) 4; (1, 1) 10; (3, 2) 144; (3, 1) 84; (2, 2) 17; (2, 1) 10; (4, 2) 203; "
         "(4, 1) 11; (3, 2) 38; (3, 1) 2"},
        {{5, 10}, {5.004, 0}, all, nearVertical.c_str()},
        {{5.004, 0}, {5, 10}, all, nearVertical.c_str()},
        {{-2.5, 4.25}, {3.5, 4.25}, MRectT<int>(0, 0, 99, 99),
         "(0, 5) 63; (0, 4) 192; (1, 5) 63; (1, 4) 192; (2, 5) 63; (2, 4) 192; (3, 5) 63; (3, 4) 192"},
        // One column or one row of clip draws nothing, also for a segment inside it.
        {{3, 1}, {3, 8}, MRectT<int>(3, 0, 3, 99), ""},
        {{1, 3}, {8, 3}, MRectT<int>(0, 3, 99, 3), ""},
        // Splats on the clip's right and bottom edges do not reach beyond them.
        {{8.5, 9}, {9, 9}, MRectT<int>(0, 0, 9, 9), "(9, 9) 127; (8, 9) 128"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LineFVisits(c.From, c.To, c.Clip), ParseVisits(c.Visits)) << c.Visits;
}

TEST(MRasterLineTest, NonFiniteCoordinatesDrawNothingAndReturn)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // Each bad point is used as the start and as the end, so neither position may slip through.
    const MVector2DT<double> bad[] = {{nan, 3}, {3, nan}, {inf, 3}, {-inf, 3}, {3, inf}};
    for (const MVector2DT<double>& point : bad)
    {
        EXPECT_TRUE(LineFVisits(point, {5, 5}).empty());
        EXPECT_TRUE(LineFVisits({5, 5}, point).empty());
    }
    MBitmap bitmap(MVector2DT<int>(16, 16));
    MDrawerToMBitmap drawer(&bitmap);
    const MLineParams params = Params(MColor(0, 0, 0, 255), MColorOp::AlphaBlend);
    drawer.LineToF({1, 1}, params);
    // The bad points sit between finite ones, so the drawer is asked both to go to them and to
    // carry on afterwards. What matters is that these calls return, so no pixels are checked.
    drawer.LineToF({nan, 4}, params);
    drawer.LineToF({inf, inf}, params);
    drawer.LineToF({6, 6}, params);
    drawer.LineFinish();
    MPolygonT<MVector2DT<double>> points;
    points.Add({1, 1});
    points.Add({nan, nan});
    points.Add({4, 4});
    drawer.PolyLineF(points, params, {0, 0});
    SUCCEED();
}

TEST(MRasterLineTest, OperationsCombineEachVisit)
{
    // AlphaBlend of opaque white over opaque black along (2.5, 3)-(5.5, 3).
    MBitmap bitmap(MVector2DT<int>(10, 6));
    bitmap.Fill(MColor(0, 0, 0, 255));
    MRaster::LineF(bitmap, {2.5, 3}, {5.5, 3}, MColorOp::AlphaBlendOp{{MColor(255, 255, 255, 255)}});
    // The splats lie at 2.5, 3.5, 4.5 and 5.5, so the end pixels are hit once and the inner ones
    // twice. Pixel 3 first gets weight 127, about half white, then 128, which covers half of the
    // rest and leads to 190. The ends differ by one because their weights are 128 and 127.
    const int expected[] = {127, 190, 190, 190, 126};
    for (int x = 2; x <= 6; ++x)
        EXPECT_EQ(bitmap.Pixel(x, 3).R, expected[x - 2]) << x;

    // Copy stores the colour with the coverage of the last visit as alpha.
    bitmap.Fill(MColor(0, 0, 0, 255));
    MRaster::LineF(bitmap, {2.5, 3}, {5.5, 3}, MColorOp::CopyOp{{MColor(9, 8, 7, 255)}});
    // Pixels 3 to 5 receive 127 first and 128 from the next splat, and the later value replaces
    // the earlier one. Pixel 6 is reached by the last splat alone and keeps 127.
    for (int x = 2; x <= 6; ++x)
        EXPECT_EQ(bitmap.Pixel(x, 3), MColor(9, 8, 7, x == 6 ? 127 : 128)) << x;

    // Copy with alpha 0 overwrites every visited pixel of an integer line.
    bitmap.Fill(MColor(0, 0, 0, 255));
    MRaster::Line(bitmap, {0, 0}, {4, 1}, MColorOp::CopyOp{{MColor(9, 8, 7, 0)}});
    // The recorded visits say which pixels to look at, so the check follows the line without a
    // second list.
    for (const RecordedVisit& v : LineVisits({0, 0}, {4, 1}))
        EXPECT_EQ(bitmap.Pixel(v.X, v.Y), MColor(9, 8, 7, 0));

    // AlphaBlend with alpha 0 changes nothing.
    MBitmap before = RasterFixtures::Random(10, 6, 3);
    MBitmap after = before;
    MRaster::Line(after, {0, 0}, {9, 5}, MColorOp::AlphaBlendOp{{MColor(9, 8, 7, 0)}});
    MRaster::LineF(after, {0, 0}, {9, 5}, MColorOp::AlphaBlendOp{{MColor(9, 8, 7, 0)}});
    EXPECT_TRUE(LineSamePixels(before, after));
}

TEST(MRasterLineTest, DrawerPolylinesMoveThePensAndCount)
{
    MBitmap bitmap(MVector2DT<int>(12, 12));
    bitmap.Fill(MColor(0, 0, 0, 255));
    MDrawerToMBitmap drawer(&bitmap);
    const MLineParams invert = Params(MColor(255, 255, 255, 255), MColorOp::Invert, 5);

    // (0,0), (5,2), (9,2) with Invert: the joint is inverted twice and ends as it was.
    drawer.LineTo({0, 0}, invert);
    // The first point after a start draws nothing and only places the pen, which is why the pixel
    // is still black.
    EXPECT_EQ(bitmap.PenPosition, MVector2DT<int>(0, 0));
    EXPECT_EQ(bitmap.Pixel(0, 0), MColor(0, 0, 0, 255));
    drawer.LineTo({5, 2}, invert);
    drawer.LineTo({5, 2}, invert); // repeated: nothing drawn, still counted
    drawer.LineTo({9, 2}, invert);
    // Each LineTo call counts, including the first point and the repeated one.
    EXPECT_EQ(drawer.LinePointCount, 4);
    EXPECT_EQ(bitmap.PenPosition, MVector2DT<int>(9, 2));
    EXPECT_EQ(bitmap.Pixel(5, 2), MColor(0, 0, 0, 255));
    EXPECT_EQ(bitmap.Pixel(7, 2), MColor(255, 255, 255, 255));
    // The start belongs to one segment only, so it is inverted once, unlike the joint at (5, 2).
    EXPECT_EQ(bitmap.Pixel(0, 0), MColor(255, 255, 255, 255));

    // An invalid operation draws nothing, keeps the pen and counts.
    MBitmap snapshot = bitmap;
    // Four points have been given, so this call would draw a segment; with an invalid operation it
    // adds to the count but leaves the pen at (9, 2). The Line call after it takes both ends from
    // its arguments and does not count, hence 5 and not 6 below.
    drawer.LineTo({0, 11}, Params(MColor(255, 255, 255, 255), static_cast<MColorOp::Enum>(27)));
    drawer.Line({0, 0}, {11, 11}, Params(MColor(255, 255, 255, 255), MColorOp::None));
    EXPECT_TRUE(LineSamePixels(snapshot, bitmap));
    EXPECT_EQ(bitmap.PenPosition, MVector2DT<int>(9, 2));
    EXPECT_EQ(drawer.LinePointCount, 5);

    // LineFinish: the next point only places the pen, whatever the operation.
    drawer.LineFinish();
    EXPECT_EQ(drawer.LinePointCount, 0);
    // The count is 0 again, so this is a first point: the pen moves even with an operation that
    // was refused as a segment above.
    drawer.LineTo({3, 9}, Params(MColor(), MColorOp::None));
    EXPECT_EQ(bitmap.PenPosition, MVector2DT<int>(3, 9));
    EXPECT_TRUE(LineSamePixels(snapshot, bitmap));

    // LineToF: (0,0), (4,0), (4,3) with Invert leaves (4,0) as it was and inverts its neighbours.
    drawer.LineFinish();
    bitmap.Fill(MColor(0, 0, 0, 255));
    drawer.LineToF({0, 0}, invert);
    drawer.LineToF({4, 0}, invert);
    drawer.LineToF({4 + 1e-11, 1e-11}, invert); // within 1e-10: skipped, pen stays
    EXPECT_EQ(bitmap.PenPositionF, MVector2DT<double>(4, 0));
    drawer.LineToF({4, 3}, invert);
    EXPECT_EQ(drawer.LinePointCount, 4);
    // This pixel ends the first segment and begins the second, so it is inverted twice and returns
    // to black. The skipped point in between must not add a third inversion.
    EXPECT_EQ(bitmap.Pixel(4, 0), MColor(0, 0, 0, 255));
    EXPECT_EQ(bitmap.Pixel(3, 0), MColor(255, 255, 255, 255));
    EXPECT_EQ(bitmap.Pixel(4, 1), MColor(255, 255, 255, 255));

    // A difference of 1e-10 on one axis draws one splat and moves the pen.
    drawer.LineToF({4, 3 + 1e-10}, invert);
    EXPECT_EQ(bitmap.PenPositionF, MVector2DT<double>(4, 3 + 1e-10));

    // Width has no effect; LineF and Line leave pens and count alone.
    MBitmap wide(MVector2DT<int>(12, 12)), narrow(MVector2DT<int>(12, 12));
    MDrawerToMBitmap wideDrawer(&wide), narrowDrawer(&narrow);
    wideDrawer.LineF({1.5, 1}, {9, 7.25}, Params(MColor(200, 0, 0, 180), MColorOp::AlphaBlend, 5));
    narrowDrawer.LineF({1.5, 1}, {9, 7.25}, Params(MColor(200, 0, 0, 180), MColorOp::AlphaBlend, 1));
    wideDrawer.Line({1, 9}, {9, 1}, Params(MColor(0, 200, 0, 180), MColorOp::Add, 5));
    narrowDrawer.Line({1, 9}, {9, 1}, Params(MColor(0, 200, 0, 180), MColorOp::Add, 1));
    EXPECT_TRUE(LineSamePixels(wide, narrow));
    EXPECT_EQ(wideDrawer.LinePointCount, 0);
}

TEST(MRasterLineTest, AlphaBlendLinesEqualTheirVisitsBlendedOneByOne)
{
    // Whole 2 x 2 splats and splats cut by the clip rectangle, over weights 0 to 255.
    std::mt19937 random(5);
    // Multiples of 1/64 are exact in a double and give varied splat weights. With limit 48 the
    // range is -4 to just under 44, so ends fall outside the 40 pixel width on both sides.
    auto coordinate = [&](int limit) { return static_cast<double>(random() % (limit * 64)) / 64.0 - 4.0; };
    const unsigned char alphas[] = {0, 1, 100, 200, 254, 255};
    for (int round = 0; round < 400; ++round)
    {
        const MBitmap before = RasterFixtures::Random(40, 30, static_cast<std::uint32_t>(round));
        MBitmap drawn = before, expected = before;
        // Odd rounds use the full bitmap. Even rounds take left and top from 0 to 9, right from 20
        // to 39 and bottom from 15 to 29, so the clip is never inverted and stays inside.
        const MRectT<int> clip = round % 2 ? MRectT<int>(0, 0, 39, 29)
                                           : MRectT<int>(static_cast<int>(random() % 10), static_cast<int>(random() % 10),
                                                         20 + static_cast<int>(random() % 20), 15 + static_cast<int>(random() % 15));
        drawn.SetClipRect(clip);
        const MVector2DT<double> from(coordinate(48), coordinate(38)), to(coordinate(48), coordinate(38));
        const MColor colour(static_cast<unsigned char>(random()), static_cast<unsigned char>(random()),
                            static_cast<unsigned char>(random()), alphas[round % 6]);
        MRaster::LineF(drawn, from, to, MColorOp::AlphaBlendOp{{colour}});

        RecordedVisits visits;
        // The recording bitmap needs the same size and clip as the drawn one; otherwise the visits
        // would belong to a differently cut line.
        MBitmap recorder(before.Size);
        recorder.SetClipRect(clip);
        MRaster::LineF(recorder, from, to, RecordingOp{&visits});
        // The visits are replayed in recorded order, because neighbouring splats share pixels and
        // a blend depends on what the previous one left. Pixels without a visit keep their
        // original bytes, so the comparison also catches writes outside the clip.
        for (const RecordedVisit& v : visits)
            MColorOp::AlphaBlendOp{{colour}}.ShapePixel(expected.Pixel(v.X, v.Y), static_cast<unsigned>(v.Coverage));
        ASSERT_TRUE(LineSamePixels(drawn, expected)) << round << ": (" << from.X << ", " << from.Y << ") - (" << to.X << ", "
                                                 << to.Y << ")";
    }
}
