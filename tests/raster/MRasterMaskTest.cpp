/*
 * Draws alpha masks into small bitmaps and compares every pixel with a value worked out by hand,
 * computed from the mask, or stored as a golden image. The first test calls the bitmap's own
 * AlphaMask with a ready operation object. The others go through MDrawerToMBitmap, which takes a
 * colour and an operation number and paints into whatever TargetBitmap points to. Between them
 * they pin down which mask byte lands on which pixel, how coverage and colour alpha combine into
 * one weight, and what happens at weight 0 and for numbers that are no operation.
 */
#include "raster/MRasterTransform.h"

#include "../common/GoldenImage.h"
#include "RasterFixtures.h"
#include "TransformTestSupport.h"
#include "raster/MDrawerToMBitmap.h"

#include <gtest/gtest.h>

using namespace TransformTestSupport;

namespace
{
constexpr MColor Grey{100, 100, 100, 255};
constexpr MColor Red{255, 0, 0, 255};

/** A width x height mask whose byte (x, y) is 10 * y + x + 1 (never 0). */
void CountingMask(MAlphaMask& mask, int width, int height)
{
    // Bytes stay distinct only while the width is at most 10; the 5 x 5 mask used here holds 1 to
    // 45, so no byte can be mistaken for another or for zero coverage.
    mask.Create(MVector2DT<int>(width, height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            mask.Item(x, y) = static_cast<unsigned char>(10 * y + x + 1);
}
}

// Copy stores (colour R, G, B, coverage) when the colour is opaque, so each painted pixel's
// alpha names the mask byte it took.
TEST(MRasterMask, BlockClipsToMaskAndPosition)
{
    struct Case
    {
        const char* name;
        MRectT<int> rect;
        MVector2DT<int> position;
        MRectT<int> clip;
        MRectT<int> painted;
        // The mask coordinate expected at the top left painted pixel; the other pixels follow from
        // it one to one, as the mask is not scaled.
        MVector2DT<int> maskAtPaintedCorner;
    };
    // Pixel x takes mask column x - rect.Left + position.X, and rows work alike. With left edge 10
    // and position -3, column 0 falls on x = 13, and the mask's last column 4 on x = 17. All
    // rectangles include their right and bottom edges, so {0, 0, -1, -1} matches no pixel and
    // stands for nothing painted.
    const Case cases[] = {
        {"negative position moves the left edge", {10, 10, 20, 20}, {-3, 0}, {0, 0, 31, 31}, {13, 10, 17, 14}, {0, 0}},
        {"mask larger than the rectangle", {2, 3, 4, 4}, {1, 2}, {0, 0, 31, 31}, {2, 3, 4, 4}, {1, 2}},
        {"rectangle cut at the mask's last column and row", {0, 0, 20, 20}, {2, 1}, {0, 0, 31, 31}, {0, 0, 2, 3}, {2, 1}},
        {"left part outside the clip keeps the mapping", {4, 4, 8, 8}, {0, 0}, {6, 5, 31, 31}, {6, 5, 8, 8}, {2, 1}},
        {"position at the mask's width", {0, 0, 5, 5}, {5, 0}, {0, 0, 31, 31}, {0, 0, -1, -1}, {0, 0}},
        {"rectangle outside the clip", {0, 0, 5, 5}, {0, 0}, {10, 10, 31, 31}, {0, 0, -1, -1}, {0, 0}},
        {"inverted rectangle", {5, 5, 4, 8}, {0, 0}, {0, 0, 31, 31}, {0, 0, -1, -1}, {0, 0}},
    };
    MAlphaMask mask;
    CountingMask(mask, 5, 5);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MBitmap target = Filled(32, 32, Grey);
        target.SetClipRect(c.clip);
        target.AlphaMask(c.rect, mask, c.position, MColorOp::CopyOp{{Red}});
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
            {
                const bool inside = x >= c.painted.Left && x <= c.painted.Right && y >= c.painted.Top &&
                                    y <= c.painted.Bottom;
                const MColor expected =
                    inside ? MColor(255, 0, 0,
                                    mask.Item(c.maskAtPaintedCorner.X + x - c.painted.Left,
                                              c.maskAtPaintedCorner.Y + y - c.painted.Top))
                           : Grey;
                ASSERT_EQ(target.Pixel(x, y), expected) << "at " << x << ", " << y;
            }
    }
}

// The two ends of the weight range do not follow the mix formula. At weight 0 it would turn 100
// into 25500 >> 8 = 99, yet the pixel must stay 100; at 255 it would give 254 for red, yet 255 is
// expected. In between it holds: at 128, red is (100 * 127 + 255 * 128) >> 8 = 177 and green 12700
// >> 8 = 49.
TEST(MRasterMask, CoverageIsTheShapeWeight)
{
    struct Case
    {
        const char* name;
        MColor colour;
        int coverage;
        MColor expected;
    };
    // AlphaBlend of red over grey: channel mix (d * (255 - W) + r * W) >> 8.
    const Case cases[] = {
        {"opaque, full coverage", {255, 0, 0, 255}, 255, {255, 0, 0, 255}},
        {"opaque, coverage 128 weighs 128", {255, 0, 0, 255}, 128, {177, 49, 49, 255}},
        {"coverage 0 leaves the pixel", {255, 0, 0, 255}, 0, {100, 100, 100, 255}},
        {"alpha 200, full coverage weighs 200", {255, 0, 0, 200}, 255, {220, 21, 21, 255}},
        {"alpha 0 leaves the pixel", {255, 0, 0, 0}, 255, {100, 100, 100, 255}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MAlphaMask mask;
        MakeMask(mask, 1, 1, {c.coverage});
        MBitmap target = Filled(1, 1, Grey);
        MDrawerToMBitmap drawer(&target);
        drawer.AlphaMask({0, 0, 0, 0}, mask, {0, 0}, c.colour, MColorOp::AlphaBlend);
        EXPECT_EQ(target.Pixel(0, 0), c.expected) << Describe(target.Pixel(0, 0));
    }
}

TEST(MRasterMask, ZeroCoverageAndZeroAlphaStillReachTheRule)
{
    MAlphaMask mask;
    MakeMask(mask, 2, 1, {0, 255});
    // Built without a bitmap, so TargetBitmap has to be set before each of the draws below.
    MDrawerToMBitmap drawer;

    MBitmap copied = Filled(2, 1, Grey);
    drawer.TargetBitmap = &copied;
    drawer.AlphaMask({0, 0, 1, 0}, mask, {0, 0}, MColor(10, 20, 30, 255), MColorOp::Copy);
    EXPECT_EQ(copied.Pixel(0, 0), MColor(10, 20, 30, 0)) << "Copy punches the byte-0 pixel";
    EXPECT_EQ(copied.Pixel(1, 0), MColor(10, 20, 30, 255));

    // With a fully transparent colour the coverage makes no difference: both pixels take the
    // colour with alpha 0, where a blend would have left them grey.
    MBitmap transparentCopy = Filled(2, 1, Grey);
    drawer.TargetBitmap = &transparentCopy;
    drawer.AlphaMask({0, 0, 1, 0}, mask, {0, 0}, MColor(10, 20, 30, 0), MColorOp::Copy);
    EXPECT_EQ(transparentCopy.Pixel(0, 0), MColor(10, 20, 30, 0));
    EXPECT_EQ(transparentCopy.Pixel(1, 0), MColor(10, 20, 30, 0));

    MBitmap overlaid = Filled(2, 1, MColor(1, 2, 3, 0));
    drawer.TargetBitmap = &overlaid;
    drawer.AlphaMask({0, 0, 1, 0}, mask, {0, 0}, MColor(10, 20, 30, 255), MColorOp::Overlay);
    EXPECT_EQ(overlaid.Pixel(0, 0), MColor(10, 20, 30, 0)) << "Overlay replaces transparent pixels at weight 0";
}

TEST(MRasterMask, InvalidOperationsDrawNothing)
{
    MAlphaMask mask;
    MakeMask(mask, 2, 2, {255, 255, 255, 255});
    // Valid operations run from 1 to 26, so 0 and 27 are the nearest values on either side.
    for (int op : {0, 27, -1, 1000})
    {
        MBitmap target = Filled(4, 4, Grey);
        MDrawerToMBitmap drawer(&target);
        drawer.AlphaMask({0, 0, 3, 3}, mask, {0, 0}, Red, static_cast<MColorOp::Enum>(op));
        EXPECT_TRUE(TransformTestSupport::SamePixels(target, Filled(4, 4, Grey))) << "op " << op;
    }
}

// The 26 operations in a 6 x 5 grid of cells over the standard background, each painting a
// mask with a coverage ramp in a translucent colour.
TEST(MRasterMask, Golden)
{
    MBitmap sheet = RasterFixtures::Background(64, 64);
    MAlphaMask mask;
    mask.Create(MVector2DT<int>(10, 12));
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 10; ++x)
            mask.Item(x, y) = static_cast<unsigned char>(x == 0 ? 0 : (x * 28 + y * 3 > 255 ? 255 : x * 28 + y * 3));
    MDrawerToMBitmap drawer(&sheet);
    for (int op = 1; op <= 26; ++op)
    {
        // Operation 26 has column 25 % 6 = 1 and row 25 / 6 = 4, which puts its cell at (12, 50)
        // to (21, 61), still inside the 64 x 64 sheet.
        const int left = 2 + ((op - 1) % 6) * 10, top = 2 + ((op - 1) / 6) * 12;
        drawer.AlphaMask({left, top, left + 9, top + 11}, mask, {0, 0}, MColor(230, 120, 40, 200),
                         static_cast<MColorOp::Enum>(op));
    }
    EXPECT_EQ(GoldenImage::Compare(sheet, "mask_operations"), "");
}
