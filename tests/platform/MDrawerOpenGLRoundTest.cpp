#include "platform/MDrawerOpenGL.h"

#include "GLTestCanvas.h"
#include "platform/MGLTexture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

//==============================================================================
// The OpenGL drawer's round shapes: the quarter-circle tables, the coverage masks built once
// per radius, the small-radius and degenerate cases, and the large-radius path.
//==============================================================================

namespace
{
using GLTest::At;
using GLTest::Black;
using GLTest::Canvas;
using GLTest::Red;

}

TEST(MDrawerOpenGLRoundTest, QuarterCircleTables)
{
    MDrawerOpenGL drawer;
    drawer.ComputeTempSinCos(10.0, 3, 1);
    ASSERT_EQ(drawer.SineTable.size(), 3u);
    // Angles of 22.5, 45 and 67.5 degrees; inverted: radius - radius cos, radius - radius sin.
    for (int i = 0; i < 3; ++i)
    {
        const double angle = (i + 1) * std::numbers::pi / 8;
        EXPECT_NEAR(drawer.SineTable[i], 10.0 - 10.0 * std::cos(angle), 1e-12);
        EXPECT_NEAR(drawer.CosineTable[i], 10.0 - 10.0 * std::sin(angle), 1e-12);
    }
    drawer.ComputeTempSinCos(2.0, 1, 0);
    EXPECT_NEAR(drawer.SineTable[0], std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(drawer.CosineTable[0], std::sqrt(2.0), 1e-12);
}

TEST(MDrawerOpenGLRoundTest, SmallDiscsComeFromCachedMasks)
{
    Canvas canvas(160, 160);
    MDrawerOpenGL& d = canvas.Drawer;
    d.FillCircle(MVector2DT<int>(5, 5), 1, Red, MColorOp::AlphaBlend);
    const MAlphaMask& one = d.CircleMasks[0];
    ASSERT_EQ(one.GetWidth(), 3);
    ASSERT_EQ(one.GetHeight(), 3);
    // 255 in the middle row and column, (2 - sqrt 2) * 255 rounded in the corners.
    const unsigned char expected[3][3] = {{149, 255, 149}, {255, 255, 255}, {149, 255, 149}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(one.Item(x, y), expected[y][x]) << x << "," << y;
    const MBitmap pixels = canvas.Read();
    EXPECT_EQ(GLTest::PaintedBounds(pixels, Black), MRectT<int>(4, 4, 6, 6));
    EXPECT_NEAR(At(pixels, 4, 4).R, 149, 1);

    d.FillCircle(MVector2DT<int>(80, 80), 64, Red, MColorOp::AlphaBlend);
    EXPECT_EQ(d.CircleMasks[63].GetWidth(), 129);
    // Above radius 64 the disc is drawn from triangles with a rim fading from 64.5 to 65.5.
    Canvas large(160, 160);
    large.Drawer.FillCircle(MVector2DT<int>(80, 80), 65, Red, MColorOp::AlphaBlend);
    const MBitmap disc = large.Read();
    EXPECT_EQ(At(disc, 80, 80), Red);
    EXPECT_EQ(At(disc, 80 + 63, 80), Red);
    EXPECT_GT(At(disc, 80 + 65, 80).R, 40);
    EXPECT_LT(At(disc, 80 + 65, 80).R, 220);
    EXPECT_EQ(At(disc, 80 + 67, 80), Black);
    for (const MAlphaMask& mask : large.Drawer.CircleMasks.Items)
        EXPECT_EQ(mask.GetWidth(), 0);
}

TEST(MDrawerOpenGLRoundTest, CornerMaskIsBuiltOncePerRadius)
{
    Canvas canvas(64, 64);
    MDrawerOpenGL& d = canvas.Drawer;
    d.FillRoundRectangle(MRectT<int>(2, 2, 41, 41), 10, Red, MColorOp::AlphaBlend);
    MAlphaMask& mask = d.CornerMasks[9];
    ASSERT_GT(mask.GetWidth(), 0);
    const unsigned char* items = mask.GetItems();
    const MOpenGLTexture* texture = mask.Texture.get();
    ASSERT_NE(texture, nullptr);
    const int live = MGLTexture::GetLiveCount();

    d.FillRoundRectangle(MRectT<int>(42, 2, 63, 61), 10, MColor(0, 255, 0, 255), MColorOp::AlphaBlend);
    EXPECT_EQ(mask.GetItems(), items) << "the mask is not drawn again";
    EXPECT_EQ(mask.Texture.get(), texture) << "nor uploaded again";
    EXPECT_EQ(mask.Flags & MBaseBitmap::Changed, 0);
    EXPECT_EQ(MGLTexture::GetLiveCount(), live);
    for (int radius = 1; radius <= 64; ++radius)
    {
        if (radius == 10)
            continue;
        EXPECT_EQ(d.CornerMasks[radius - 1].GetWidth(), 0) << radius;
    }

    const MBitmap pixels = canvas.Read();
    EXPECT_EQ(At(pixels, 2, 2), Black) << "the corner is cut";
    EXPECT_EQ(At(pixels, 21, 2), Red);
    EXPECT_EQ(At(pixels, 2, 21), Red);
    EXPECT_EQ(At(pixels, 52, 30), MColor(0, 255, 0));
}

TEST(MDrawerOpenGLRoundTest, RadiusLimitsAndDegenerateShapes)
{
    const auto paint = [](auto draw) {
        Canvas canvas(32, 32);
        draw(canvas.Drawer);
        return canvas.Read();
    };
    // A 10 x 4 rectangle with radius 5 uses radius 1: only the corner pixels are faded.
    MBitmap pixels = paint([](MDrawerOpenGL& d) { d.FillRoundRectangle(MRectT<int>(2, 2, 11, 5), 5, Red, MColorOp::AlphaBlend); });
    EXPECT_EQ(GLTest::PaintedBounds(pixels, Black), MRectT<int>(2, 2, 11, 5));
    EXPECT_LT(At(pixels, 2, 2).R, 255);
    EXPECT_EQ(At(pixels, 3, 2), Red);
    EXPECT_EQ(At(pixels, 2, 3), Red);

    // Radius 0, or a rectangle one pixel high, fills the plain rectangle.
    for (const MRectT<int>& rect : {MRectT<int>(2, 2, 11, 5), MRectT<int>(2, 2, 11, 2)})
    {
        const int radius = rect.Bottom == rect.Top ? 6 : 0;
        pixels = paint([&](MDrawerOpenGL& d) { d.FillRoundRectangle(rect, radius, Red, MColorOp::AlphaBlend); });
        EXPECT_EQ(GLTest::CountDiffering(pixels, Black), (rect.Right - rect.Left + 1) * (rect.Bottom - rect.Top + 1));
        EXPECT_EQ(At(pixels, rect.Left, rect.Top), Red);
    }

    // Circles of radius 0 or below are the single centre pixel, blended whatever the operation.
    for (int radius : {0, -3})
    {
        pixels = paint([&](MDrawerOpenGL& d) {
            d.Circle(MVector2DT<int>(7, 8), radius, MColor(255, 0, 0, 128), MColorOp::Copy);
            d.FillCircle(MVector2DT<int>(20, 8), radius, MColor(255, 0, 0, 128), MColorOp::Copy);
        });
        EXPECT_EQ(GLTest::CountDiffering(pixels, Black), 2);
        EXPECT_NEAR(At(pixels, 7, 8).R, 128, 1);
        EXPECT_NEAR(At(pixels, 20, 8).R, 128, 1);
    }

    // A round outline of radius 0 is the plain outline.
    const MBitmap outline = paint([](MDrawerOpenGL& d) { d.RoundRectangle(MRectT<int>(4, 4, 20, 14), 0, Red, MColorOp::AlphaBlend); });
    const MBitmap plain = paint([](MDrawerOpenGL& d) { d.Rectangle(MRectT<int>(4, 4, 20, 14), Red, MColorOp::AlphaBlend); });
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_EQ(outline.Pixel(x, y), plain.Pixel(x, y)) << x << "," << y;
}

TEST(MDrawerOpenGLRoundTest, OutlinesFollowTheArcs)
{
    Canvas canvas(64, 64);
    canvas.Drawer.Circle(MVector2DT<int>(32, 32), 20, Red, MColorOp::AlphaBlend);
    canvas.Drawer.RoundRectangle(MRectT<int>(20, 20, 44, 44), 100, Red, MColorOp::AlphaBlend);
    const MBitmap pixels = canvas.Read();
    EXPECT_GT(At(pixels, 52, 32).R, 100);
    EXPECT_GT(At(pixels, 32, 12).R, 100);
    EXPECT_EQ(At(pixels, 32, 32), Black);
    // A radius beyond half the rectangle folds the loop over itself; it is drawn as given.
    EXPECT_GT(GLTest::CountDiffering(pixels, Black), 0);
}
