/*
 * Checks the drawer's two one-axis stretches: StretchBltH stretches along x and repeats the source
 * rows down the target, and StretchBltV does the same with the axes exchanged. The horizontal one
 * is pinned down case by case, by reading from coloured labels which source pixel a target pixel
 * shows. The vertical one is then checked against it: bitmaps, rectangles and clip are turned
 * about the diagonal, drawn with the other call and turned back. Tests of unusable input and a
 * golden image complete the set.
 */
#include "raster/MRasterTransform.h"

#include "../common/GoldenImage.h"
#include "RasterFixtures.h"
#include "TransformTestSupport.h"
#include "raster/MDrawerToMBitmap.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace TransformTestSupport;

namespace
{
constexpr MColor StretchGrey{100, 100, 100, 255};
const MColorOp::CopyOp OpaqueCopy{{MColorOp::BlitColour(255)}};

/** The bitmap turned about its main diagonal (rows become columns), clip included. */
MBitmap Transposed(const MBitmap& bitmap)
{
    MBitmap result(MVector2DT<int>(bitmap.Size.Y, bitmap.Size.X));
    for (int y = 0; y < bitmap.Size.Y; ++y)
        for (int x = 0; x < bitmap.Size.X; ++x)
            result.Pixel(y, x) = bitmap.Pixel(x, y);
    // The clip has to turn with the pixels, otherwise the two drawings compared later would be cut
    // differently.
    const MRectT<int> clip = bitmap.ClipRect;
    result.SetClipRect({clip.Top, clip.Left, clip.Bottom, clip.Right});
    return result;
}

// Edges are exchanged without being sorted or limited, so an inverted rectangle stays inverted and
// the random test can pass such rectangles to both stretches.
MRectT<int> Transposed(MRectT<int> rect)
{
    return {rect.Top, rect.Left, rect.Bottom, rect.Right};
}
}

TEST(MRasterStretch, RepetitionStaysAnchoredAtTheTargetTop)
{
    const MBitmap source = Labelled(2, 3);
    MBitmap target = Filled(4, 18, StretchGrey);
    target.SetClipRect({0, 12, 3, 17});
    // The target starts at row 10 and the source has 3 rows, so row y shows source row (y - 10) %
    // 3 even though the clip hides rows 10 and 11: row 12 shows 2 and row 13 shows 0. Counting
    // from the clip edge would put source row 0 in row 12.
    MDrawerToMBitmap(&target).StretchBltH({0, 10, 3, 16}, const_cast<MBitmap&>(source), {0, 0, 1, 2}, 255,
                                          MColorOp::Copy);
    const int expectedRows[] = {2, 0, 1, 2, 0};
    for (int y = 12; y <= 16; ++y)
        EXPECT_EQ(LabelRow(target.Pixel(0, y)), expectedRows[y - 12]) << y;
    // Row 11 is in the target but outside the clip; row 17 is in the clip but below the target.
    EXPECT_EQ(target.Pixel(0, 11), StretchGrey);
    EXPECT_EQ(target.Pixel(0, 17), StretchGrey);
}

// Each case draws one row through StretchBltH; the columns name the source pixel each target
// pixel shows (-1: untouched). Sources are Labelled, 2 rows high unless the case says 1.
TEST(MRasterStretch, ColumnsAndEdges)
{
    struct Case
    {
        const char* name;
        int sourceWidth;
        int sourceHeight;
        MRectT<int> region;
        MRectT<int> target;
        int clipLeft;
        int clipRight;
        // Here -1 also stands for a blended pixel, such as the one at position 1.5 in the
        // overshoot case.
        std::vector<int> columns;
    };
    // The step is (region width - 1) / (target width - 1). When the region begins left of column
    // 0, target pixels for whole steps outside the source are skipped and the span restarts at
    // position 0: starting at -2 with step 1 skips two pixels, while starting at -1 with step 1.5
    // skips none and gives 0, 1.5 and 3. At fractions, a source two rows high blends neighbours,
    // but one a single row high takes the nearest column, so 0.5 gives 0 and 1.5 gives 2.
    const Case cases[] = {
        {"clip on the left keeps the positions", 10, 2, {0, 0, 9, 0}, {10, 0, 19, 0}, 13, 21,
         {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 3, 4, 5, 6, 7, 8, 9, -1, -1}},
        {"region starting left of the source", 8, 2, {-2, 0, 5, 0}, {0, 0, 7, 0}, 0, 21,
         {-1, -1, 0, 1, 2, 3, 4, 5, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
        {"overshoot smaller than one step: positions 0, 1.5 and 3", 4, 2, {-1, 0, 2, 0}, {0, 0, 2, 0}, 0, 21,
         {0, -1, 3, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
        {"region past the right end", 4, 2, {0, 0, 7, 0}, {0, 0, 7, 0}, 0, 21,
         {0, 1, 2, 3, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
        {"region wholly past the last column", 3, 2, {5, 0, 5, 0}, {0, 0, 7, 0}, 0, 21,
         {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
        {"nearest on a source one pixel high, halves to even", 5, 1, {0, 0, 4, 0}, {0, 0, 8, 0}, 0, 21,
         {0, 0, 1, 2, 2, 2, 3, 4, 4, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
        {"one-column target takes the left coordinate", 5, 2, {3, 0, 4, 0}, {6, 0, 6, 0}, 0, 21,
         {-1, -1, -1, -1, -1, -1, 3, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
        {"one-column target, negative left takes 0", 5, 2, {-4, 0, 4, 0}, {6, 0, 6, 0}, 0, 21,
         {-1, -1, -1, -1, -1, -1, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
        {"one-column region repeats across the row", 5, 2, {2, 0, 2, 0}, {0, 0, 3, 0}, 0, 21,
         {2, 2, 2, 2, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
        {"full region of 11 columns into 8, last from position 10", 11, 2, {0, 0, 10, 0}, {0, 0, 7, 0}, 0, 21,
         {0, -1, -1, -1, -1, -1, -1, 10, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
        {"one-column target outside the clip, region past the source", 4, 2, {0, 0, 8, 0}, {20, 0, 20, 0}, 0, 10,
         {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
        // Restarted at position 0, the span's last position (4) passes the last column by
        // less than a step: it is held at the last column instead of reading past it.
        {"shifted span ending within one step of the end", 4, 1, {-1, 0, 3, 0}, {0, 0, 2, 0}, 0, 21,
         {0, 2, 3, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MBitmap source = Labelled(c.sourceWidth, c.sourceHeight);
        MBitmap target = Filled(22, 1, StretchGrey);
        target.SetClipRect({c.clipLeft, 0, c.clipRight, 0});
        MDrawerToMBitmap(&target).StretchBltH(c.target, source, c.region, 255, MColorOp::Copy);
        // Whole positions of a two-row source blend nothing; blended pixels name no column.
        EXPECT_EQ(RowColumns(target, 0), c.columns);
    }
}

TEST(MRasterStretch, TwoNeighbourBlending)
{
    MBitmap source(MVector2DT<int>(4, 2));
    for (int y = 0; y < 2; ++y)
    {
        source.Pixel(0, y) = MColor(0, 0, 0, 255);
        source.Pixel(1, y) = MColor(255, 255, 255, 255);
        source.Pixel(2, y) = MColor(255, 255, 255, 255);
        source.Pixel(3, y) = MColor(10, 20, 30, 255);
    }
    MBitmap target = Filled(7, 1, StretchGrey);
    // Step 0.5: positions 0, 0.5, 1, 1.5, 2, 2.5, 3.
    target.StretchBltH({0, 0, 6, 0}, source, 0.0f, 0, 3.0f, 0, OpaqueCopy);
    EXPECT_EQ(target.Pixel(1, 0), MColor(127, 127, 127, 254)) << "halfway between 0 and 255";
    // The expected 254 fits halves that are cut to whole numbers before they are added, 127 + 127.
    // A change in the rounding of the blend shows up here even between equal neighbours.
    EXPECT_EQ(target.Pixel(3, 0), MColor(254, 254, 254, 254)) << "halfway between two 255s";
    EXPECT_EQ(target.Pixel(2, 0), MColor(255, 255, 255, 255)) << "whole positions come through";
    // Position 3 is the last column, so there is no column 4 to blend with and the pixel must come
    // through unchanged.
    EXPECT_EQ(target.Pixel(6, 0), MColor(10, 20, 30, 255)) << "the last column is reached exactly";
}

TEST(MRasterStretch, StretchBltVIsTheTransposeOfStretchBltH)
{
    std::mt19937 generator(99);
    auto between = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(generator); };
    for (int round = 0; round < 300; ++round)
    {
        const MBitmap source = RasterFixtures::Random(between(1, 7), between(1, 7), round);
        const MBitmap background = RasterFixtures::Random(between(1, 16), between(1, 16), 1000 + round);
        // The four edges are drawn independently, so inverted rectangles and ones off the bitmap
        // occur. The test does not say what they should paint, only that both stretches treat them
        // alike.
        const MRectT<int> target{between(-4, 12), between(-4, 12), between(-4, 18), between(-4, 18)};
        const MRectT<int> region{between(-3, 8), between(-3, 8), between(-3, 9), between(-3, 9)};
        const MRectT<int> clip{between(-2, 8), between(-2, 8), between(0, 16), between(0, 16)};
        const int op = between(1, 26);
        const unsigned char alpha = static_cast<unsigned char>(between(0, 3) == 0 ? 255 : between(0, 255));
        SCOPED_TRACE("round " + std::to_string(round));

        MBitmap horizontal = background;
        horizontal.SetClipRect(clip);
        // Made after the clip is set, so that the turned copy carries the same clip.
        MBitmap vertical = Transposed(horizontal);
        MBitmap transposedSource = Transposed(source);
        MDrawerToMBitmap(&horizontal).StretchBltH(target, const_cast<MBitmap&>(source), region, alpha,
                                                  static_cast<MColorOp::Enum>(op));
        MDrawerToMBitmap(&vertical).StretchBltV(Transposed(target), transposedSource, Transposed(region), alpha,
                                                static_cast<MColorOp::Enum>(op));
        ASSERT_TRUE(SamePixels(Transposed(vertical), horizontal)) << "op " << op;
    }
}

// Long rows go through the row kernels in runs: a narrow pattern laid out across the row, a
// pattern wider than the row, and one wider than a run (4,500 columns). Each must match the
// pixel-by-pixel transpose for every operation, clipped so the pattern starts mid-period.
TEST(MRasterStretch, LongRowsOfStretchBltVMatchTheTranspose)
{
    struct Case
    {
        const char* name;
        int sourceWidth;
        int targetWidth;
        int clipLeft;
    };
    // The pattern is anchored at the target's left edge, x = -2, so column x shows source column
    // (x + 2) % width. In the second case the first visible column, 5, shows source column 1; in
    // the last case the pattern of 4,500 columns starts again at x = 4498.
    const Case cases[] = {
        {"one-column pattern", 1, 300, 0},
        {"three-column pattern, clipped mid-period", 3, 700, 5},
        {"pattern wider than the row", 900, 333, 17},
        {"pattern wider than one run", 4500, 4600, 3},
    };
    std::mt19937 generator(7);
    for (const Case& c : cases)
    {
        const MBitmap source = RasterFixtures::Random(c.sourceWidth, 3, c.sourceWidth);
        const MBitmap background = RasterFixtures::Random(c.targetWidth, 5, 77);
        for (int op = 1; op <= 26; ++op)
        {
            SCOPED_TRACE(std::string(c.name) + ", op " + std::to_string(op));
            const auto alpha = static_cast<unsigned char>(op % 3 == 0 ? 255 : generator() % 256);
            const MRectT<int> target{-2, 0, c.targetWidth - 1, 4};
            // Three source rows over five target rows give a step of 0.5, so every second row is a
            // blend of two source rows and not a plain copy.
            const MRectT<int> region{0, 0, c.sourceWidth - 1, 2};
            MBitmap vertical = background;
            vertical.SetClipRect({c.clipLeft, 0, c.targetWidth - 1, 4});
            MBitmap horizontal = Transposed(vertical);
            MBitmap transposedSource = Transposed(source);
            MDrawerToMBitmap(&horizontal).StretchBltH(Transposed(target), transposedSource, Transposed(region), alpha,
                                                      static_cast<MColorOp::Enum>(op));
            MDrawerToMBitmap(&vertical).StretchBltV(target, const_cast<MBitmap&>(source), region, alpha,
                                                    static_cast<MColorOp::Enum>(op));
            ASSERT_TRUE(SamePixels(Transposed(horizontal), vertical));
        }
    }
}

TEST(MRasterStretch, AlphaZeroAndInvalidInput)
{
    MBitmap source = Labelled(3, 2);
    MBitmap copied = Filled(4, 2, StretchGrey);
    MDrawerToMBitmap(&copied).StretchBltV({0, 0, 3, 1}, source, {0, 0, 2, 1}, 0, MColorOp::Copy);
    // Column 3 lies past the three source columns and shows column 0 again, so this is the label
    // of source pixel (0, 1) with its alpha replaced by 0.
    EXPECT_EQ(copied.Pixel(3, 1), MColor(1, 11, 7, 0)) << "Copy stores the samples with alpha 0";

    MBitmap empty;
    // The values 0 and 27 lie just outside operations 1 to 26. All four calls share one target, so
    // a stray pixel from a bad operation or from the empty source fails the check.
    for (int op : {0, 27})
    {
        MBitmap target = Filled(4, 2, StretchGrey);
        MDrawerToMBitmap(&target).StretchBltH({0, 0, 3, 1}, source, {0, 0, 2, 1}, 255, static_cast<MColorOp::Enum>(op));
        MDrawerToMBitmap(&target).StretchBltV({0, 0, 3, 1}, source, {0, 0, 2, 1}, 255, static_cast<MColorOp::Enum>(op));
        MDrawerToMBitmap(&target).StretchBltH({0, 0, 3, 1}, empty, {0, 0, 2, 1}, 255, MColorOp::Copy);
        MDrawerToMBitmap(&target).StretchBltV({0, 0, 3, 1}, empty, {0, 0, 2, 1}, 255, MColorOp::Copy);
        EXPECT_TRUE(SamePixels(target, Filled(4, 2, StretchGrey))) << op;
    }
}

// Both one-axis stretches of a frame-edge strip over the standard background: H stretches
// 6 columns over 60 and repeats 4 rows; V the transpose; a translucent AlphaBlend and Add.
TEST(MRasterStretch, Golden)
{
    MBitmap source = RasterFixtures::Source(6, 4);
    source.SetAlpha(255);
    MBitmap sheet = RasterFixtures::Background(64, 64);
    sheet.SetAlpha(255);
    // The five target rectangles do not overlap, so each stretch is drawn on the plain background
    // and their order does not matter.
    MDrawerToMBitmap drawer(&sheet);
    drawer.StretchBltH({2, 2, 61, 13}, source, {0, 0, 5, 3}, 200, MColorOp::AlphaBlend);
    // The target starts 5 pixels left of the sheet, and the region leaves out the first column and
    // the outer rows, so only source rows 1 and 2 repeat over the 9 target rows.
    drawer.StretchBltH({-5, 16, 40, 24}, source, {1, 1, 5, 2}, 255, MColorOp::Add);
    drawer.StretchBltV({2, 28, 13, 61}, source, {0, 0, 5, 3}, 200, MColorOp::AlphaBlend);
    // The target runs to row 70 of a 64-row sheet, and the region begins two columns left of the
    // source on the axis that repeats.
    drawer.StretchBltV({20, 28, 31, 70}, source, {-2, 1, 3, 3}, 255, MColorOp::Copy);
    drawer.StretchBltV({36, 30, 61, 50}, source, {0, 0, 5, 3}, 255, MColorOp::Difference);
    EXPECT_EQ(GoldenImage::Compare(sheet, "stretch_one_axis"), "");
}
