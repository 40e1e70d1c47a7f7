/*
 * Checks stretched blits, which spread a range of source positions evenly over the target
 * rectangle and sample the source in one of three modes. Targets start out in a plain grey so that
 * untouched pixels can be told apart, and labelled sources give each pixel a colour that names its
 * column and row. Results are compared with columns worked out by hand, with the bitmap's own
 * sampler, with the plain blit and with golden pictures. Some tests go through the drawer with
 * integer or double rectangles, others call the bitmap directly to choose fractional positions and
 * the mode.
 */
#include "raster/MRasterTransform.h"

#include "../common/GoldenImage.h"
#include "RasterFixtures.h"
#include "TransformTestSupport.h"
#include "raster/MBitmapBlit.h"
#include "raster/MDrawerToMBitmap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace TransformTestSupport;

namespace
{
constexpr MColor ScaleGrey{100, 100, 100, 255};
// Copies at full weight, so a target pixel shows the sampled source pixel itself and the tests can
// read the mapping from it.
const MColorOp::CopyOp ScaleOpaqueCopy{{MColorOp::BlitColour(255)}};

struct NearestCase
{
    const char* name;
    MRectT<int> source;
    MRectT<int> target;
    // The clip's last visible column, inclusive: 8 leaves the nine-pixel target fully open, 7
    // hides its last column.
    int clipRight;
    std::vector<int> columns;
};
}

// A source one pixel high goes nearest although the drawer asks for bilinear; the columns
// name the source pixel each target pixel shows (-1: untouched).
TEST(MRasterScale, NearestColumnsAndEdges)
{
    // In the first case the step is 3 / 6 = 0.5; the positions 0, 0.5, 1, 1.5, 2, 2.5 and 3 round
    // to 0, 0, 1, 2, 2, 2 and 3. With step 0.8 from -2, two columns are skipped and the span
    // restarts at position 0, so 0, 0.8, 1.6 and 2.4 give columns 0, 1, 2 and 2.
    const NearestCase cases[] = {
        {"enlargement, halves to even", {0, 0, 3, 0}, {0, 0, 6, 0}, 8, {0, 0, 1, 2, 2, 2, 3, -1, -1}},
        {"start left of the source, step 1", {-2, 0, 3, 0}, {0, 0, 5, 0}, 8, {-1, -1, 0, 1, 2, 3, -1, -1, -1}},
        {"start left of the source, step 0.8", {-2, 0, 2, 0}, {0, 0, 5, 0}, 8, {-1, -1, 0, 1, 2, 2, -1, -1, -1}},
        {"past the right end", {0, 0, 7, 0}, {0, 0, 7, 0}, 8, {0, 1, 2, 3, -1, -1, -1, -1, -1}},
        {"end between the last pixel and one past it", {0, 0, 4, 0}, {0, 0, 8, 0}, 7, {0, 0, 1, 2, 2, 2, 3, -1, -1}},
        {"start past the last column", {5, 0, 6, 0}, {0, 0, 3, 0}, 8, {-1, -1, -1, -1, -1, -1, -1, -1, -1}},
        {"start past the last column, target outside the clip", {5, 0, 6, 0}, {20, 0, 23, 0}, 8,
         {-1, -1, -1, -1, -1, -1, -1, -1, -1}},
        {"one-column target takes the left position", {2, 0, 3, 0}, {4, 0, 4, 0}, 8, {-1, -1, -1, -1, 2, -1, -1, -1, -1}},
        {"one-column target, negative left takes position 0", {-3, 0, 3, 0}, {4, 0, 4, 0}, 8,
         {-1, -1, -1, -1, 0, -1, -1, -1, -1}},
        // The shifted span restarts at position 0, so its last position (4) passes the last
        // column; it is held at the last column instead of reading past it.
        {"shifted span ending within one step of the end", {-1, 0, 3, 0}, {0, 0, 2, 0}, 8,
         {0, 2, 3, -1, -1, -1, -1, -1, -1}},
    };
    const MBitmap source = Labelled(4, 1);
    for (const NearestCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        MBitmap target = Filled(9, 1, ScaleGrey);
        target.SetClipRect({0, 0, c.clipRight, 0});
        MDrawerToMBitmap drawer(&target);
        drawer.StretchBlt(c.target, const_cast<MBitmap&>(source), c.source, 255, MColorOp::Copy);
        EXPECT_EQ(RowColumns(target, 0), c.columns);
    }
}

TEST(MRasterScale, RowsStepIndependently)
{
    // A one-column target has step 0 across while its rows still step: positions 0, 0.5, 1,
    // 1.5 and 2 take rows 0, 0, 1, 2, 2.
    const MBitmap source = Labelled(4, 3);
    MBitmap target = Filled(4, 5, ScaleGrey);
    // Across, the range 1 to 3 has just one target column to fill, so its left position 1 is
    // taken. Mode 0 is the nearest mode, used here directly.
    target.StretchBlt({2, 0, 2, 4}, source, 1.0f, 0.0f, 3.0f, 2.0f, ScaleOpaqueCopy, 0);
    const int expectedRows[] = {0, 0, 1, 2, 2};
    for (int y = 0; y < 5; ++y)
    {
        EXPECT_EQ(LabelColumn(target.Pixel(2, y)), 1) << y;
        EXPECT_EQ(LabelRow(target.Pixel(2, y)), expectedRows[y]) << y;
        EXPECT_EQ(target.Pixel(1, y), ScaleGrey);
    }
}

TEST(MRasterScale, BilinearEnlargement)
{
    MBitmap source(MVector2DT<int>(2, 2));
    // The source is two equal rows high because a source of one row would be sampled nearest, and
    // the middle pixel would then not be a blend.
    source.Pixel(0, 0) = source.Pixel(0, 1) = MColor(0, 0, 0, 255);
    source.Pixel(1, 0) = source.Pixel(1, 1) = MColor(255, 255, 255, 255);
    MBitmap target = Filled(3, 1, ScaleGrey);
    MDrawerToMBitmap drawer(&target);
    drawer.StretchBlt({0, 0, 2, 0}, source, {0, 0, 1, 1}, 255, MColorOp::Copy);
    EXPECT_EQ(target.Pixel(0, 0), MColor(0, 0, 0, 255));
    // Halfway between 0 and 255 lies 127.5, stored as 127. The alpha comes out as 254 although
    // both neighbours have 255, so the expected value includes the rounding loss of the blend.
    EXPECT_EQ(target.Pixel(1, 0), MColor(127, 127, 127, 254));
    EXPECT_EQ(target.Pixel(2, 0), MColor(255, 255, 255, 255));
}

// A one-pixel target at a source area of one point samples exactly that point, so the
// bilinear mode must agree with the bitmap's own sampler everywhere inside the source.
TEST(MRasterScale, BilinearSampleEqualsGetItemf)
{
    const MBitmap source = RasterFixtures::Random(7, 5, 11);
    std::mt19937 generator(1234);
    std::uniform_real_distribution<float> xs(0.0f, 6.0f), ys(0.0f, 4.0f);
    // The distributions exclude their upper ends, so the last column 6 and last row 4 are listed
    // by hand; at those positions there is no further neighbour to blend with. Half positions are
    // listed too.
    std::vector<MVector2DT<float>> positions = {{0, 0}, {6, 4}, {6, 0}, {0, 4}, {5.5f, 3.5f}, {0.5f, 0.5f}, {2.5f, 1.5f}};
    for (int i = 0; i < 2000; ++i)
        positions.push_back({xs(generator), ys(generator)});
    for (const auto& p : positions)
    {
        MBitmap target = Filled(1, 1, ScaleGrey);
        target.StretchBlt({0, 0, 0, 0}, source, p.X, p.Y, p.X, p.Y, ScaleOpaqueCopy, 1);
        ASSERT_EQ(target.Pixel(0, 0), source.GetItemf(p.X, p.Y)) << p.X << ", " << p.Y;
    }
}

// At scale 1 with whole positions every mode hands each target pixel its source pixel, so
// every operation gives what the plain blit gives.
TEST(MRasterScale, SameSizeEqualsBitBlt)
{
    const MBitmap source = RasterFixtures::Random(9, 7, 5);
    const MBitmap background = RasterFixtures::Random(16, 12, 6);
    for (int mode = 0; mode <= 2; ++mode)
        ForEachOperation(MColorOp::BlitColour(200), [&](auto op) {
            // The operation is a different type on each call, so its number is read from the type;
            // the label then names the failing mode and operation.
            SCOPED_TRACE("mode " + std::to_string(mode) + ", op " + std::to_string(decltype(op)::Value));
            MBitmap scaled = background, blitted = background;
            // The clip cuts off the target's first column, so both calls must begin at source
            // column 1 and still agree.
            scaled.SetClipRect({4, 0, 15, 9});
            blitted.SetClipRect({4, 0, 15, 9});
            // Nine columns over positions 0 to 8 and seven rows over 0 to 6 make both steps
            // exactly 1, which leaves no fraction for any mode to blend.
            scaled.StretchBlt({3, 2, 11, 8}, source, 0.0f, 0.0f, 8.0f, 6.0f, op, mode);
            blitted.BitBlt({3, 2, 11, 8}, const_cast<MBitmap&>(source), {0, 0}, op);
            EXPECT_TRUE(TransformTestSupport::SamePixels(scaled, blitted));
        });
}

TEST(MRasterScale, ClippingKeepsTheMapping)
{
    const MBitmap source = RasterFixtures::Random(6, 5, 21);
    MBitmap whole = Filled(24, 20, ScaleGrey);
    MBitmap clipped = Filled(24, 20, ScaleGrey);
    clipped.SetClipRect({5, 7, 17, 14});
    // Positions must be counted from the target's own left edge and not from the clip. Column 5 is
    // 8 steps from -3, at 0.5 + 8 * 4.5 / 22, about 2.14, whether or not a clip is set. Restarting
    // at the clip's edge would shift the picture.
    for (MBitmap* target : {&whole, &clipped})
        target->StretchBlt({-3, 2, 19, 18}, source, 0.5f, 0.0f, 5.0f, 4.0f, ScaleOpaqueCopy, 1);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 24; ++x)
        {
            const bool visible = x >= 5 && x <= 17 && y >= 7 && y <= 14;
            ASSERT_EQ(clipped.Pixel(x, y), visible ? whole.Pixel(x, y) : ScaleGrey) << x << ", " << y;
        }
}

TEST(MRasterScale, StretchBltFRoundsHalvesToEven)
{
    const MBitmap source = RasterFixtures::Random(4, 4, 3);
    MBitmap viaDoubles = Filled(6, 6, ScaleGrey), viaInts = Filled(6, 6, ScaleGrey);
    // The edges 0.5, 1.5, 2.5 and 3.5 become 0, 2, 2 and 4. Rounding halves upwards would give 1,
    // 2, 3 and 4, a different rectangle.
    MDrawerToMBitmap(&viaDoubles).StretchBltF({0.5, 1.5, 2.5, 3.5}, const_cast<MBitmap&>(source), {0, 0, 3, 3}, 255,
                                              MColorOp::AlphaBlend);
    MDrawerToMBitmap(&viaInts).StretchBlt({0, 2, 2, 4}, const_cast<MBitmap&>(source), {0, 0, 3, 3}, 255,
                                          MColorOp::AlphaBlend);
    EXPECT_TRUE(TransformTestSupport::SamePixels(viaDoubles, viaInts));
    // Without this check the test would also pass if neither call drew anything.
    EXPECT_FALSE(TransformTestSupport::SamePixels(viaDoubles, Filled(6, 6, ScaleGrey)));
}

TEST(MRasterScale, NothingDrawnForInvalidInput)
{
    MBitmap source = RasterFixtures::Random(4, 4, 3);
    MBitmap empty;
    struct Case
    {
        const char* name;
        MBitmap* source;
        MRectT<int> target;
        MRectT<int> region;
        int op;
    };
    // Each case has one invalid or invisible part and is otherwise drawable, so a change in the
    // target points to that part. The inverted rectangles show that a stretched blit does not
    // exchange its corners, unlike the drawer's round rectangles.
    const Case cases[] = {
        {"empty source", &empty, {0, 0, 3, 3}, {0, 0, 3, 3}, MColorOp::Copy},
        {"op None", &source, {0, 0, 3, 3}, {0, 0, 3, 3}, MColorOp::None},
        {"op 27", &source, {0, 0, 3, 3}, {0, 0, 3, 3}, 27},
        {"inverted target", &source, {3, 0, 2, 3}, {0, 0, 3, 3}, MColorOp::Copy},
        {"inverted source", &source, {0, 0, 3, 3}, {0, 3, 3, 2}, MColorOp::Copy},
        {"target outside the clip", &source, {10, 10, 13, 13}, {0, 0, 3, 3}, MColorOp::Copy},
    };
    for (const Case& c : cases)
    {
        MBitmap target = Filled(6, 6, ScaleGrey);
        MDrawerToMBitmap(&target).StretchBlt(c.target, *c.source, c.region, 255, static_cast<MColorOp::Enum>(c.op));
        EXPECT_TRUE(TransformTestSupport::SamePixels(target, Filled(6, 6, ScaleGrey))) << c.name;
    }
    MBitmap target = Filled(6, 6, ScaleGrey);
    // Modes 0 to 2 exist, so 3 is the first value past them. The target is still plain grey
    // afterwards and can serve the next check.
    target.StretchBlt({0, 0, 3, 3}, source, 0.0f, 0.0f, 3.0f, 3.0f, ScaleOpaqueCopy, 3);
    EXPECT_TRUE(TransformTestSupport::SamePixels(target, Filled(6, 6, ScaleGrey))) << "sampling mode 3";
    // Converting a NaN to int is undefined in C++, so the edge has to be rejected before it is
    // rounded.
    MDrawerToMBitmap(&target).StretchBltF({std::nan(""), 0.0, 3.0, 3.0}, source, {0, 0, 3, 3}, 255, MColorOp::Copy);
    EXPECT_TRUE(TransformTestSupport::SamePixels(target, Filled(6, 6, ScaleGrey))) << "target edge not a number";
}

TEST(MRasterScale, AlphaZeroCopyStillWrites)
{
    const MBitmap source = Labelled(3, 3);
    MBitmap target = Filled(3, 3, ScaleGrey);
    MDrawerToMBitmap(&target).StretchBlt({0, 0, 2, 2}, const_cast<MBitmap&>(source), {0, 0, 2, 2}, 0, MColorOp::Copy);
    // The label colour of column 1, row 2 arrives with alpha 0, so Copy has written the pixel.
    // AlphaBlend with the same alpha leaves the grey alone, which means that zero alpha may not be
    // used as a shortcut for all operations.
    EXPECT_EQ(target.Pixel(1, 2), MColor(11, 21, 7, 0));
    MBitmap blended = Filled(3, 3, ScaleGrey);
    MDrawerToMBitmap(&blended).StretchBlt({0, 0, 2, 2}, const_cast<MBitmap&>(source), {0, 0, 2, 2}, 0,
                                          MColorOp::AlphaBlend);
    EXPECT_TRUE(TransformTestSupport::SamePixels(blended, Filled(3, 3, ScaleGrey)));
}

// The 26 operations scaled bilinearly (a 5 x 4 source into 10 x 12 cells), and the three
// sampling modes of one enlargement side by side.
TEST(MRasterScale, Golden)
{
    const MBitmap source = RasterFixtures::Source(5, 4);
    MBitmap sheet = RasterFixtures::Background(64, 64);
    MDrawerToMBitmap drawer(&sheet);
    for (int op = 1; op <= 26; ++op)
    {
        // Cells are 10 x 12 with a margin of 2. Operation 26 starts at (12, 50) and ends in row
        // 61, inside the 64 x 64 sheet.
        const int left = 2 + ((op - 1) % 6) * 10, top = 2 + ((op - 1) / 6) * 12;
        drawer.StretchBlt({left, top, left + 9, top + 11}, const_cast<MBitmap&>(source), {0, 0, 4, 3}, 220,
                          static_cast<MColorOp::Enum>(op));
    }
    EXPECT_EQ(GoldenImage::Compare(sheet, "stretch_operations"), "");

    MBitmap picture = RasterFixtures::Random(6, 6, 77);
    picture.SetAlpha(255);
    MBitmap modes = Filled(64, 24, MColor(0, 0, 0, 0));
    // The three pictures cover columns 1 to 20, 22 to 41 and 43 to 62, which leaves one
    // transparent column between neighbours.
    for (int mode = 0; mode <= 2; ++mode)
        modes.StretchBlt({1 + mode * 21, 1, 20 + mode * 21, 22}, picture, 0.0f, 0.0f, 5.0f, 5.0f, ScaleOpaqueCopy, mode);
    EXPECT_EQ(GoldenImage::Compare(modes, "stretch_modes"), "");
}
