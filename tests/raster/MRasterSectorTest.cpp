/*
 * Checks StretchBltArc, which stretches a source region into a target rectangle but paints only
 * the pixels whose direction from the rectangle's centre lies between two angles. The geometry
 * tests draw once on a fresh grey target from a source whose colours tell which pixel was read,
 * then read the target back as rows of marks or column numbers. Later tests compare a clipped
 * drawing with an unclipped one, check that unusable input leaves the target alone, and hold four
 * wedges against a golden image.
 */
#include "raster/MRasterTransform.h"

#include "../common/GoldenImage.h"
#include "RasterFixtures.h"
#include "TransformTestSupport.h"
#include "raster/MDrawerToMBitmap.h"

#include <gtest/gtest.h>

#include <limits>
#include <numbers>
#include <string>
#include <vector>

using namespace TransformTestSupport;

namespace
{
constexpr MColor Grey{100, 100, 100, 255};
constexpr double Pi = std::numbers::pi;

/** Rows of 'D' (drawn) and '.' (untouched) of a 5 x 5 target after a wedge of a same-size source. */
std::vector<std::string> Wedge(double angle1, double angle2)
{
    // Source, target and both rectangles have the same size, so the stretch is one to one and
    // target pixel (x, y) can be compared directly with source pixel (x, y).
    MBitmap source = Labelled(5, 5);
    MBitmap target = Filled(5, 5, Grey);
    MDrawerToMBitmap(&target).StretchBltArc({0, 0, 4, 4}, source, {0, 0, 4, 4}, angle1, angle2, 255, MColorOp::Copy);
    std::vector<std::string> rows;
    for (int y = 0; y < 5; ++y)
    {
        std::string row;
        for (int x = 0; x < 5; ++x)
        {
            const MColor pixel = target.Pixel(x, y);
            // A '?' marks a pixel painted in the wrong colour. No expected row holds one, so a
            // misplaced read fails a case just as a wrong wedge does.
            row += pixel == Grey ? '.' : (pixel == source.Pixel(x, y) ? 'D' : '?');
        }
        rows.push_back(row);
    }
    return rows;
}
}

TEST(MRasterSector, WedgesOfAFiveByFiveTarget)
{
    struct Case
    {
        const char* name;
        double angle1;
        double angle2;
        std::vector<std::string> rows;
    };
    // The centre is pixel (2, 2). Angles run clockwise on the screen from straight down: left is
    // pi/2, up is pi, right is 3 pi/2, and straight down counts as 2 pi, not 0. That is why 0 to
    // pi paints column 2 above the centre but not below it, and why -1 to 0 paints nothing. Both
    // ends are inclusive, as the cases with two equal angles show.
    const Case cases[] = {
        {"whole circle", 0.0, 2 * Pi, {"DDDDD", "DDDDD", "DDDDD", "DDDDD", "DDDDD"}},
        {"angle above 2 pi acts as 2 pi", 0.0, 9.0, {"DDDDD", "DDDDD", "DDDDD", "DDDDD", "DDDDD"}},
        {"left half: above the centre (pi) drawn, below (2 pi) and the centre (3 pi/2) not", 0.0, Pi,
         {"DDD..", "DDD..", "DD...", "DD...", "DD..."}},
        {"angles swapped", Pi, 0.0, {"DDD..", "DDD..", "DD...", "DD...", "DD..."}},
        {"upper-left quarter with straight left and straight up", Pi / 2, Pi,
         {"DDD..", "DDD..", "DD...", ".....", "....."}},
        {"one angle: the column straight above", Pi, Pi, {"..D..", "..D..", ".....", ".....", "....."}},
        {"the centre alone lies at 3 pi/2 with the row to its right", 3 * Pi / 2, 3 * Pi / 2,
         {".....", ".....", "..DDD", ".....", "....."}},
        {"lower end above 2 pi", 6.3, 8.0, {".....", ".....", ".....", ".....", "....."}},
        {"upper end at 0", -1.0, 0.0, {".....", ".....", ".....", ".....", "....."}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Wedge(c.angle1, c.angle2), c.rows) << c.name;
}

// The columns name the source pixel each target pixel of a one-row target shows (-1:
// untouched), over the whole circle.
TEST(MRasterSector, TruncatingStretchAndSourceLimits)
{
    struct Case
    {
        const char* name;
        MRectT<int> region;
        MRectT<int> target;
        int clipRight;
        std::vector<int> columns;
    };
    // The step is (region width - 1) / (target width - 1), and positions are cut to whole columns:
    // four columns over seven pixels step by 0.5, so position 2.5 reads column 2. A region that
    // begins two whole steps left of the source leaves two target pixels untouched.
    const Case cases[] = {
        {"enlargement truncates", {0, 0, 3, 0}, {0, 0, 6, 0}, 9, {0, 0, 1, 1, 2, 2, 3, -1, -1, -1}},
        {"past the right edge", {0, 0, 7, 0}, {0, 0, 7, 0}, 9, {0, 1, 2, 3, -1, -1, -1, -1, -1, -1}},
        {"starting left of the source", {-2, 0, 5, 0}, {0, 0, 7, 0}, 9, {-1, -1, 0, 1, 2, 3, -1, -1, -1, -1}},
        {"starting past the source", {4, 0, 6, 0}, {0, 0, 7, 0}, 9, {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
        {"one-column target reads the left column", {2, 0, 3, 0}, {5, 0, 5, 0}, 9, {-1, -1, -1, -1, -1, 2, -1, -1, -1, -1}},
        {"clip cuts the span", {0, 0, 3, 0}, {0, 0, 6, 0}, 4, {0, 0, 1, 1, 2, -1, -1, -1, -1, -1}},
        // Restarted at 0, the span's last position (4) passes the last column by less than a
        // step: it is held at the last column instead of reading past it.
        {"shifted span ending within one step of the end", {-1, 0, 3, 0}, {0, 0, 2, 0}, 9,
         {0, 2, 3, -1, -1, -1, -1, -1, -1, -1}},
    };
    MBitmap source = Labelled(4, 1);
    for (const Case& c : cases)
    {
        MBitmap target = Filled(10, 1, Grey);
        target.SetClipRect({0, 0, c.clipRight, 0});
        MDrawerToMBitmap(&target).StretchBltArc(c.target, source, c.region, 0.0, 2 * Pi, 255, MColorOp::Copy);
        EXPECT_EQ(RowColumns(target, 0), c.columns) << c.name;
    }
}

TEST(MRasterSector, InclusiveEdgesMeet)
{
    MBitmap source(MVector2DT<int>(100, 1));
    for (int x = 0; x < 100; ++x)
        source.Pixel(x, 0) = MColor(static_cast<unsigned char>(x), 0, 0, 255);
    MBitmap target = Filled(50, 1, Grey);
    // First and last pixels of both rectangles are matched, so the step is 99 / 49 and the last
    // pixel lands on column 99. A step of 100 / 50 would end on column 98.
    MDrawerToMBitmap(&target).StretchBltArc({0, 0, 49, 0}, source, {0, 0, 99, 0}, 0.0, 2 * Pi, 255, MColorOp::Copy);
    EXPECT_EQ(target.Pixel(0, 0).R, 0);
    EXPECT_EQ(target.Pixel(49, 0).R, 99);
}

TEST(MRasterSector, OnePixelTargetReadsTheCornerAndLiesOnTheCentre)
{
    MBitmap source = Labelled(4, 4);
    MBitmap target = Filled(3, 3, Grey);
    MDrawerToMBitmap drawer(&target);
    // A single target pixel is its own centre and counts as lying at 3 pi/2, so the first call
    // must miss it and the second must hit it. With no span to step over, it shows the top-left
    // corner of the region, source pixel (2, 3).
    drawer.StretchBltArc({1, 1, 1, 1}, source, {2, 3, 3, 3}, 0.0, Pi, 255, MColorOp::Copy);
    EXPECT_EQ(target.Pixel(1, 1), Grey) << "3 pi/2 lies outside 0 to pi";
    drawer.StretchBltArc({1, 1, 1, 1}, source, {2, 3, 3, 3}, Pi, 2 * Pi, 255, MColorOp::Copy);
    EXPECT_EQ(target.Pixel(1, 1), source.Pixel(2, 3));
}

TEST(MRasterSector, ClippingKeepsTheWedge)
{
    const MBitmap source = RasterFixtures::Random(6, 5, 31);
    MBitmap whole = Filled(21, 17, Grey), clipped = Filled(21, 17, Grey);
    // If the wedge centre (10, 8) or the stretch step were worked out from the clipped rectangle,
    // the visible pixels would differ from the unclipped drawing.
    clipped.SetClipRect({9, 2, 20, 12});
    for (MBitmap* target : {&whole, &clipped})
        MDrawerToMBitmap(target).StretchBltArc({0, 0, 20, 16}, const_cast<MBitmap&>(source), {0, 0, 5, 4}, 0.7, 4.1,
                                               230, MColorOp::Screen);
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 21; ++x)
        {
            const bool visible = x >= 9 && y >= 2 && y <= 12;
            ASSERT_EQ(clipped.Pixel(x, y), visible ? whole.Pixel(x, y) : Grey) << x << ", " << y;
        }
}

TEST(MRasterSector, AlphaZeroAndInvalidInput)
{
    MBitmap source = Labelled(5, 5);
    MBitmap copied = Filled(5, 5, Grey);
    MDrawerToMBitmap(&copied).StretchBltArc({0, 0, 4, 4}, source, {0, 0, 4, 4}, 0.0, Pi, 0, MColorOp::Copy);
    // Pixel (0, 4) lies between 0 and pi/2, pixel (4, 4) beyond 3 pi/2. Copy writes even at alpha
    // 0, so the two tell inside from outside.
    EXPECT_EQ(copied.Pixel(0, 4), MColor(1, 41, 7, 0)) << "inside the wedge: the source with alpha 0";
    EXPECT_EQ(copied.Pixel(4, 4), Grey) << "outside the wedge";

    MBitmap empty;
    struct Case
    {
        const char* name;
        MBitmap* source;
        MRectT<int> target;
        MRectT<int> region;
        double angle1;
        // Held as int so that the table can list 27, which the call then casts to the enum.
        int op;
    };
    const Case cases[] = {
        {"empty source", &empty, {0, 0, 4, 4}, {0, 0, 4, 4}, 0.0, MColorOp::Copy},
        {"op None", &source, {0, 0, 4, 4}, {0, 0, 4, 4}, 0.0, MColorOp::None},
        {"op 27", &source, {0, 0, 4, 4}, {0, 0, 4, 4}, 0.0, 27},
        {"inverted target", &source, {4, 0, 0, 4}, {0, 0, 4, 4}, 0.0, MColorOp::Copy},
        {"inverted region", &source, {0, 0, 4, 4}, {0, 4, 4, 0}, 0.0, MColorOp::Copy},
        {"angle not a number", &source, {0, 0, 4, 4}, {0, 0, 4, 4}, std::numeric_limits<double>::quiet_NaN(),
         MColorOp::Copy},
    };
    for (const Case& c : cases)
    {
        MBitmap target = Filled(5, 5, Grey);
        MDrawerToMBitmap(&target).StretchBltArc(c.target, *c.source, c.region, c.angle1, 2 * Pi, 255,
                                                static_cast<MColorOp::Enum>(c.op));
        EXPECT_TRUE(SamePixels(target, Filled(5, 5, Grey))) << c.name;
    }
}

// Four wedges of a stretched picture: a value gauge at a third, the lower half, a wedge
// across the top and a thin sliver, through different operations.
TEST(MRasterSector, Golden)
{
    MBitmap source = RasterFixtures::Source(9, 9);
    source.SetAlpha(255);
    MBitmap sheet = RasterFixtures::Background(64, 64);
    sheet.SetAlpha(255);
    MDrawerToMBitmap drawer(&sheet);
    struct Wedge
    {
        double angle1, angle2;
        MColorOp::Enum op;
    };
    const Wedge wedges[] = {{0.0, 2 * Pi / 3, MColorOp::AlphaBlend},
                            {3 * Pi / 2, Pi / 2, MColorOp::Copy},
                            {Pi * 0.75, Pi * 1.25, MColorOp::Screen},
                            {1.0, 1.3, MColorOp::Invert}};
    for (int i = 0; i < 4; ++i)
    {
        // Cells of 32 pixels form two rows of two, so the last wedge starts from (32, 32). A
        // margin of two pixels on each side leaves 28 x 28 targets that cannot touch.
        const int left = (i % 2) * 32, top = (i / 2) * 32;
        drawer.StretchBltArc({left + 2, top + 2, left + 29, top + 29}, const_cast<MBitmap&>(source), {0, 0, 8, 8},
                             wedges[i].angle1, wedges[i].angle2, 230, wedges[i].op);
    }
    EXPECT_EQ(GoldenImage::Compare(sheet, "sector_wedges"), "");
}
