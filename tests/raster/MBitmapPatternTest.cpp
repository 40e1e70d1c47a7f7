/*
 * Fills rectangles of a bitmap by repeating a region of another and checks which source pixel
 * lands where. The source colours encode their own column and row, so a pixel read back from the
 * target tells where it came from. Pattern runs each blit through a drawer made for that one call,
 * and the tests then read single pixels or compare the whole buffer with an untouched copy.
 * Rectangles and regions include their right and bottom edges.
 */
#include "raster/MBitmapPattern.h"

#include "RasterFixtures.h"
#include "raster/MDrawerToMBitmap.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Red holds the column and green the row, so (3, 2, 100) can only be column 3, row 2. The casts to
// bytes keep this unique up to 256 columns and rows.
MBitmap PatternNumbered(int width, int height, unsigned char alpha = 255)
{
    MBitmap bitmap(MVector2DT<int>(width, height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bitmap.Pixel(x, y) = MColor(static_cast<unsigned char>(x), static_cast<unsigned char>(y), 100, alpha);
    return bitmap;
}

MBitmap Blank(int width, int height)
{
    MBitmap bitmap(MVector2DT<int>(width, height));
    bitmap.Fill(MColor(0, 0, 0, 255));
    return bitmap;
}

void Pattern(MBitmap& target, MRectT<int> rect, MBitmap& source, MRectT<int> region, unsigned char alpha,
             MColorOp::Enum op)
{
    MDrawerToMBitmap drawer(&target);
    drawer.PatBltFromRect(rect, source, region, alpha, op);
}

// The sizes are compared first because memcmp reads a's byte count from both buffers, 4 bytes per
// pixel.
bool PatternSamePixels(const MBitmap& a, const MBitmap& b)
{
    return a.Size == b.Size &&
           std::memcmp(a.Items.get(), b.Items.get(), static_cast<std::size_t>(a.Size.X) * a.Size.Y * 4) == 0;
}
}

TEST(MBitmapPatternTest, RegionRepeatsFromTheRectanglesCorner)
{
    MBitmap source = PatternNumbered(10, 10);
    MBitmap target = Blank(20, 20);
    // Region columns 3..6, rows 2..4 (4 x 3), drawn one column wider and one row taller.
    Pattern(target, MRectT<int>(1, 1, 5, 4), source, MRectT<int>(3, 2, 6, 4), 255, MColorOp::AlphaBlend);
    // The offset from the corner (1, 1) is taken modulo 4 x 3: target (5, 1) is offset (4, 0),
    // which wraps to region column 3, and (2, 4) is offset (1, 3), which wraps to row 2.
    EXPECT_EQ(target.Pixel(1, 1), MColor(3, 2, 100, 255));
    EXPECT_EQ(target.Pixel(4, 3), MColor(6, 4, 100, 255));
    EXPECT_EQ(target.Pixel(5, 1), MColor(3, 2, 100, 255)) << "the left column repeats at the right";
    EXPECT_EQ(target.Pixel(2, 4), MColor(4, 2, 100, 255)) << "the top row repeats at the bottom";
    EXPECT_EQ(target.Pixel(6, 1), MColor(0, 0, 0, 255));

    MBitmap single = Blank(5, 5);
    Pattern(single, MRectT<int>(0, 0, 4, 4), source, MRectT<int>(7, 8, 7, 8), 255, MColorOp::Copy);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            ASSERT_EQ(single.Pixel(x, y), MColor(7, 8, 100, 255)) << "a 1 x 1 region fills everything";
}

TEST(MBitmapPatternTest, ClippingDoesNotShiftThePattern)
{
    MBitmap source = PatternNumbered(10, 10);
    MBitmap target = Blank(30, 30);
    // The pattern is counted from the rectangle's corner (10, 10), not from the clip's. Restarting
    // at the clip would put (0, 0) at pixel (13, 12) instead of (3, 2).
    target.SetClipRect(MRectT<int>(13, 12, 29, 29));
    Pattern(target, MRectT<int>(10, 10, 25, 25), source, MRectT<int>(0, 0, 3, 2), 255, MColorOp::AlphaBlend);
    EXPECT_EQ(target.Pixel(13, 12), MColor(3, 2, 100, 255)) << "column 13 shows region column 3, row 12 row 2";
    EXPECT_EQ(target.Pixel(14, 13), MColor(0, 0, 100, 255));
    EXPECT_EQ(target.Pixel(12, 12), MColor(0, 0, 0, 255));
}

TEST(MBitmapPatternTest, NothingIsDrawnForEmptyOrInvalidInput)
{
    MBitmap source = PatternNumbered(10, 10);
    MBitmap empty;
    const MBitmap untouched = Blank(8, 8);
    struct Case
    {
        const char* what;
        MRectT<int> rect;
        MBitmap* source;
        MRectT<int> region;
        MColorOp::Enum op;
    };
    // With inclusive edges a region from column 4 to 3 has width 0. A region partly outside the 10
    // x 10 source is refused whole, not trimmed to the part that exists.
    const Case cases[] = {
        {"rectangle outside the clip", {20, 20, 30, 30}, &source, {0, 0, 3, 3}, MColorOp::Copy},
        {"region one column too narrow", {0, 0, 7, 7}, &source, {4, 0, 3, 3}, MColorOp::Copy},
        {"region one row too low", {0, 0, 7, 7}, &source, {0, 4, 3, 3}, MColorOp::Copy},
        {"inverted region", {0, 0, 7, 7}, &source, {5, 0, 1, 3}, MColorOp::Copy},
        {"region reaching outside the source", {0, 0, 7, 7}, &source, {8, 8, 12, 12}, MColorOp::Copy},
        {"region left of the source", {0, 0, 7, 7}, &source, {-2, 0, 3, 3}, MColorOp::AlphaBlend},
        {"empty source", {0, 0, 7, 7}, &empty, {0, 0, 0, 0}, MColorOp::Copy},
        {"operation None", {0, 0, 7, 7}, &source, {0, 0, 3, 3}, MColorOp::None},
    };
    for (const Case& c : cases)
    {
        MBitmap target(untouched);
        Pattern(target, c.rect, *c.source, c.region, 255, c.op);
        EXPECT_TRUE(PatternSamePixels(target, untouched)) << c.what;
    }
}

TEST(MBitmapPatternTest, CopyScalesTheStoredAlpha)
{
    MBitmap source = PatternNumbered(4, 4, 255);
    source.Pixel(1, 0).A = 0;
    MBitmap target = Blank(4, 1);
    // The region is two columns wide, so target columns 0 and 2 both show source column 0. Its
    // alpha 255 scales as (255 + 1) * 128 >> 8 = 128 in the last pass.
    Pattern(target, MRectT<int>(0, 0, 3, 0), source, MRectT<int>(0, 0, 1, 0), 0, MColorOp::Copy);
    EXPECT_EQ(target.Pixel(0, 0), MColor(0, 0, 100, 0)) << "alpha 0 still overwrites";
    Pattern(target, MRectT<int>(0, 0, 3, 0), source, MRectT<int>(0, 0, 1, 0), 255, MColorOp::Copy);
    EXPECT_EQ(target.Pixel(0, 0), MColor(0, 0, 100, 255)) << "alpha 255 copies exactly";
    EXPECT_EQ(target.Pixel(1, 0), MColor(1, 0, 100, 0));
    Pattern(target, MRectT<int>(0, 0, 3, 0), source, MRectT<int>(0, 0, 1, 0), 128, MColorOp::Copy);
    EXPECT_EQ(target.Pixel(2, 0), MColor(0, 0, 100, 128)) << "an opaque pixel gets alpha 128";
}
