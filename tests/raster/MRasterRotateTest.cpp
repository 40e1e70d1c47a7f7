/*
 * Checks how RotatedBlt maps a source area onto a target rectangle, turned about the centre and
 * stretched to fit. Tests call it on the bitmap, with fractional source corners and an operation
 * object, or through MDrawerToMBitmap, with whole source corners, an alpha and an operation
 * number. Expected pixels come from the source itself, from GetItemf where a position falls
 * between pixels, or from a stored picture.
 */
#include "raster/MRasterTransform.h"

#include "../common/GoldenImage.h"
#include "RasterFixtures.h"
#include "TransformTestSupport.h"
#include "raster/MDrawerToMBitmap.h"

#include <gtest/gtest.h>

#include <numbers>

using namespace TransformTestSupport;

namespace
{
// Background of the targets, so that a pixel the blit left alone can be told from a drawn one.
constexpr MColor Grey{100, 100, 100, 255};
const MColorOp::CopyOp OpaqueCopy{{MColorOp::BlitColour(255)}};
constexpr float Pi = std::numbers::pi_v<float>;
}

TEST(MRasterRotate, AngleZeroSameSizeCopiesTheSource)
{
    // The source is a const object, so the const_cast below only fits the parameter type; writing
    // to the source through it would be undefined behaviour.
    const MBitmap source = RasterFixtures::Random(7, 5, 8);
    MBitmap target = Filled(12, 9, Grey);
    MDrawerToMBitmap(&target).RotatedBlt({3, 2, 9, 6}, const_cast<MBitmap&>(source), {0, 0, 6, 4}, 0.0f, 255,
                                         MColorOp::Copy);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 12; ++x)
        {
            // The target rectangle is 7 x 5 like the source, so target (3, 2) shows source (0, 0)
            // without any scaling.
            const bool inside = x >= 3 && x <= 9 && y >= 2 && y <= 6;
            ASSERT_EQ(target.Pixel(x, y), inside ? source.Pixel(x - 3, y - 2) : Grey) << x << ", " << y;
        }
}

TEST(MRasterRotate, AngleZeroDoubleWidthAlternatesPixelsAndMidpoints)
{
    const MBitmap source = RasterFixtures::Random(4, 1, 9);
    MBitmap target = Filled(7, 1, Grey);
    // Source positions 0 to 3 spread over seven pixels, a step of 3 / 6 = 0.5. Pixel 3 falls at
    // 1.5, halfway between source pixels 1 and 2.
    target.RotatedBlt({0, 0, 6, 0}, const_cast<MBitmap&>(source), 0.0f, 0.0f, 3.0f, 0.0f, 0.0f, OpaqueCopy);
    for (int x = 0; x < 7; ++x)
    {
        const MColor expected = x % 2 == 0 ? source.Pixel(x / 2, 0) : source.GetItemf(x * 0.5f, 0.0f);
        EXPECT_EQ(target.Pixel(x, 0), expected) << x;
    }
}

TEST(MRasterRotate, QuarterTurnShowsBelowCentreToTheRight)
{
    const MBitmap source = Labelled(5, 5);
    MBitmap target = Filled(5, 5, Grey);
    // An offset (dx, dy) from the centre (2, 2) reads the source at offset (-dy, dx): target (3,
    // 2) is (1, 0) away and reads (0, 1), which is source (2, 3).
    target.RotatedBlt({0, 0, 4, 4}, const_cast<MBitmap&>(source), 0.0f, 0.0f, 4.0f, 4.0f, Pi / 2, OpaqueCopy);
    EXPECT_EQ(target.Pixel(2, 2), source.Pixel(2, 2));
    EXPECT_EQ(target.Pixel(3, 2), source.Pixel(2, 3)) << Describe(target.Pixel(3, 2));
    EXPECT_EQ(target.Pixel(2, 1), source.Pixel(3, 2)) << "above the centre shows right of it";
}

TEST(MRasterRotate, EighthTurnLeavesTheCorners)
{
    const MBitmap source = Filled(9, 9, MColor(0, 0, 200, 255));
    MBitmap target = Filled(9, 9, Grey);
    target.RotatedBlt({0, 0, 8, 8}, const_cast<MBitmap&>(source), 0.0f, 0.0f, 8.0f, 8.0f, Pi / 4, OpaqueCopy);
    // A corner is 4 * sqrt(2), about 5.7, from the centre and turns onto an axis, beyond the
    // source's reach of 4. The middle of the top edge turns to about 2.8 on both axes and stays
    // inside.
    for (auto [x, y] : {std::pair{0, 0}, {8, 0}, {0, 8}, {8, 8}, {1, 0}, {0, 1}})
        EXPECT_EQ(target.Pixel(x, y), Grey) << x << ", " << y;
    EXPECT_EQ(target.Pixel(4, 4), MColor(0, 0, 200, 255));
    // Off the whole positions two equal pixels mix to (255 * 200) >> 8 = 199 and less.
    EXPECT_NE(target.Pixel(4, 0), Grey) << "the middle of the top edge is covered";
}

TEST(MRasterRotate, ClippingKeepsThePicture)
{
    const MBitmap source = RasterFixtures::Random(8, 6, 12);
    MBitmap whole = Filled(20, 16, Grey), clipped = Filled(20, 16, Grey);
    // The mapping must come from the full target rectangle, not from its visible part; otherwise
    // the clipped picture would shift or stretch against the whole one.
    clipped.SetClipRect({6, 3, 19, 11});
    for (MBitmap* target : {&whole, &clipped})
        MDrawerToMBitmap(target).RotatedBlt({1, 1, 17, 14}, const_cast<MBitmap&>(source), {0, 0, 7, 5}, 0.5f, 180,
                                            MColorOp::AlphaBlend);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 20; ++x)
        {
            // There is no upper limit for x because the clip ends at 19, the last column.
            const bool visible = x >= 6 && y >= 3 && y <= 11;
            ASSERT_EQ(clipped.Pixel(x, y), visible ? whole.Pixel(x, y) : Grey) << x << ", " << y;
        }
}

TEST(MRasterRotate, OneColumnShowsTheLeftColumnStretched)
{
    const MBitmap source = Labelled(3, 3);
    MBitmap target = Filled(3, 5, Grey);
    // A single column has no width to spread source columns 0 to 2 over, so it shows the left one.
    // The rows step by 2 / 4 = 0.5, which puts row 1 between two source rows.
    target.RotatedBlt({1, 0, 1, 4}, const_cast<MBitmap&>(source), 0.0f, 0.0f, 2.0f, 2.0f, 0.0f, OpaqueCopy);
    EXPECT_EQ(target.Pixel(1, 0), source.Pixel(0, 0));
    EXPECT_EQ(target.Pixel(1, 2), source.Pixel(0, 1));
    EXPECT_EQ(target.Pixel(1, 4), source.Pixel(0, 2));
    EXPECT_EQ(target.Pixel(1, 1), source.GetItemf(0.0f, 0.5f));
}

TEST(MRasterRotate, AlphaZeroAndInvalidInput)
{
    MBitmap source = Labelled(3, 3);
    MBitmap copied = Filled(3, 3, Grey);
    MDrawerToMBitmap(&copied).RotatedBlt({0, 0, 2, 2}, source, {0, 0, 2, 2}, 0.0f, 0, MColorOp::Copy);
    EXPECT_EQ(copied.Pixel(2, 1), MColor(21, 11, 7, 0)) << "Copy stores the sample with alpha 0";

    MBitmap empty;
    struct Case
    {
        const char* name;
        MBitmap* source;
        MRectT<int> target;
        MRectT<int> region;
        unsigned char alpha;
        // Held as an int so that the table can also carry 27, which is converted only at the call.
        int op;
    };
    // None of these cases may change the target. Reversed corners draw nothing here, unlike the
    // rectangle outlines and fills, which accept either order.
    const Case cases[] = {
        {"empty source", &empty, {0, 0, 2, 2}, {0, 0, 2, 2}, 255, MColorOp::Copy},
        {"op None", &source, {0, 0, 2, 2}, {0, 0, 2, 2}, 255, MColorOp::None},
        {"op 27", &source, {0, 0, 2, 2}, {0, 0, 2, 2}, 255, 27},
        {"inverted target", &source, {2, 0, 0, 2}, {0, 0, 2, 2}, 255, MColorOp::Copy},
        {"inverted source area", &source, {0, 0, 2, 2}, {2, 0, 1, 2}, 255, MColorOp::Copy},
        {"alpha 0 blends nothing", &source, {0, 0, 2, 2}, {0, 0, 2, 2}, 0, MColorOp::AlphaBlend},
    };
    for (const Case& c : cases)
    {
        MBitmap target = Filled(3, 3, Grey);
        MDrawerToMBitmap(&target).RotatedBlt(c.target, *c.source, c.region, 0.3f, c.alpha,
                                             static_cast<MColorOp::Enum>(c.op));
        EXPECT_TRUE(TransformTestSupport::SamePixels(target, Filled(3, 3, Grey))) << c.name;
    }
}

// A source area reaching outside the source keeps its mapping; only the part inside the
// source bitmap is drawn, and nothing outside the bitmap is read.
TEST(MRasterRotate, SourceAreaOutsideTheSourceDrawsOnlyWhatExists)
{
    const MBitmap source = Labelled(4, 4);
    MBitmap target = Filled(8, 8, Grey);
    // Eight source positions, -2 to 5, meet eight target pixels, so the scale stays 1 and source
    // (0, 0) lands on target (2, 2). Fitting the area to the source first would stretch the
    // picture instead.
    target.RotatedBlt({0, 0, 7, 7}, const_cast<MBitmap&>(source), -2.0f, -2.0f, 5.0f, 5.0f, 0.0f, OpaqueCopy);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
        {
            const bool inside = x >= 2 && x <= 5 && y >= 2 && y <= 5;
            ASSERT_EQ(target.Pixel(x, y), inside ? source.Pixel(x - 2, y - 2) : Grey) << x << ", " << y;
        }
}

// The same opaque picture turned by 0, pi/6, pi/2 and pi/4 into four 32 x 32 cells of an
// opaque background.
TEST(MRasterRotate, Golden)
{
    MBitmap source = RasterFixtures::Source(12, 9);
    source.SetAlpha(255);
    MBitmap sheet = RasterFixtures::Background(64, 64);
    sheet.SetAlpha(255);
    MDrawerToMBitmap drawer(&sheet);
    const float angles[] = {0.0f, Pi / 6, Pi / 2, Pi / 4};
    for (int i = 0; i < 4; ++i)
    {
        // Cells fill row by row: i = 3 gives left 32 and top 32, so its target rectangle runs from
        // (35, 37) to (60, 58). That cell blends with alpha 160, and i = 1 is the one that uses
        // Copy.
        const int left = (i % 2) * 32, top = (i / 2) * 32;
        drawer.RotatedBlt({left + 3, top + 5, left + 28, top + 26}, const_cast<MBitmap&>(source), {0, 0, 11, 8},
                          angles[i], i == 3 ? 160 : 255, i == 1 ? MColorOp::Copy : MColorOp::AlphaBlend);
    }
    EXPECT_EQ(GoldenImage::Compare(sheet, "rotate_angles"), "");
}
