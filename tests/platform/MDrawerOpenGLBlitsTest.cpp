/*
 * Draws bitmaps, masks and tiles on a Canvas, reads the canvas back as a bitmap and checks it
 * against the picture that was drawn. Pattern supplies pictures whose neighbouring pixels differ,
 * so a blit that is off by one texel shows as a mismatch. Rectangles include both their corners: 0
 * to 9 is ten pixels. Black stands for the untouched canvas, and the painted bounds and pixel
 * counts are measured against it.
 */
#include "platform/MDrawerOpenGL.h"

#include "GLTestCanvas.h"
#include "graphics/MAlphaMask.h"
#include "graphics/MFont.h"
#include "platform/MGLTexture.h"

#include <gtest/gtest.h>

#include <numbers>

//==============================================================================
// The OpenGL drawer's pictures, read back pixel by pixel: unscaled blits and masks are
// texel-exact, tiles repeat from the destination's corner, and the stretched, rotated and
// sector blits cover the pixels they should.
//==============================================================================

namespace
{
using GLTest::At;
using GLTest::Black;
using GLTest::Canvas;
using GLTest::Red;

/** Opaque pixels that differ from each other: (x * 7 + y, y * 5 + x, 3 * x + 11 * y). */
MBitmap Pattern(int width, int height)
{
    MBitmap bitmap(MVector2DT<int>(width, height));
    // The casts wrap modulo 256 in larger pictures: at (99, 49) red is 99 * 7 + 49 = 742, stored
    // as 230.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bitmap.Pixel(x, y) = MColor(static_cast<unsigned char>(x * 7 + y), static_cast<unsigned char>(y * 5 + x),
                                        static_cast<unsigned char>(3 * x + 11 * y), 255);
    return bitmap;
}
}

TEST(MDrawerOpenGLBlitsTest, UnscaledBlitsAreTexelExact)
{
    Canvas canvas(48, 40);
    MBitmap picture = Pattern(30, 20);
    canvas.Drawer.BitBlt(MRectT<int>(5, 6, 40, 35), picture, MVector2DT<int>(3, 2), 255, MColorOp::Copy);
    const MBitmap pixels = canvas.Read();
    // Only the 27 x 18 pixels the picture has from (3, 2) on are painted.
    EXPECT_EQ(GLTest::PaintedBounds(pixels, Black), MRectT<int>(5, 6, 31, 23));
    // Canvas pixel (5, 6) shows texel (3, 2), so the index takes off the target's corner and adds
    // the source offset. The last pixel, (31, 23), gives texel (29, 19), the picture's final one.
    for (int y = 6; y <= 23; ++y)
        for (int x = 5; x <= 31; ++x)
            ASSERT_EQ(At(pixels, x, y), picture.Pixel(x - 5 + 3, y - 6 + 2)) << x << "," << y;

    // Part of a larger bitmap: 100 x 50 from (90, 40) into (0, 0, 99, 99) paints (0, 0, 9, 9).
    Canvas second(120, 120);
    MBitmap large = Pattern(100, 50);
    second.Drawer.BitBlt(MRectT<int>(0, 0, 99, 99), large, MVector2DT<int>(90, 40), 255, MColorOp::Copy);
    const MBitmap corner = second.Read();
    EXPECT_EQ(GLTest::PaintedBounds(corner, Black), MRectT<int>(0, 0, 9, 9));
    // (90 + 9, 40 + 9) is (99, 49), the last pixel of the large bitmap.
    EXPECT_EQ(At(corner, 9, 9), large.Pixel(99, 49));
}

TEST(MDrawerOpenGLBlitsTest, DrawingWithoutAPictureAfterOneShowsNoneOfIt)
{
    // A picture's texture stays bound from one picture to the next; fills, shapes and single
    // pixels between pictures are drawn without it, in their plain colour.
    Canvas canvas(60, 20);
    MBitmap picture = Pattern(10, 10);
    canvas.Drawer.BitBlt(MRectT<int>(0, 0, 9, 9), picture, MVector2DT<int>(0, 0), 255, MColorOp::Copy);
    canvas.Drawer.FillRectangle(MRectT<int>(12, 0, 21, 9), Red, MColorOp::Copy);
    canvas.Drawer.BitBlt(MRectT<int>(24, 0, 33, 9), picture, MVector2DT<int>(0, 0), 255, MColorOp::Copy);
    // The second of two pictures in a row, with no plain shape in between.
    canvas.Drawer.BitBlt(MRectT<int>(36, 0, 45, 9), picture, MVector2DT<int>(0, 0), 255, MColorOp::Copy);
    canvas.Drawer.SetPixel(MVector2DT<int>(50, 5), Red);
    // Puts a picture between the single pixel and the last fill, so that this fill too comes
    // straight after a textured draw.
    canvas.Drawer.BitBlt(MRectT<int>(0, 10, 9, 19), picture, MVector2DT<int>(0, 0), 255, MColorOp::Copy);
    canvas.Drawer.FillRectangle(MRectT<int>(12, 10, 21, 19), Red, MColorOp::Copy);
    const MBitmap pixels = canvas.Read();
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
        {
            ASSERT_EQ(At(pixels, x, y), picture.Pixel(x, y)) << x << "," << y;
            ASSERT_EQ(At(pixels, 12 + x, y), Red) << x << "," << y;
            ASSERT_EQ(At(pixels, 24 + x, y), picture.Pixel(x, y)) << x << "," << y;
            ASSERT_EQ(At(pixels, 36 + x, y), picture.Pixel(x, y)) << x << "," << y;
            ASSERT_EQ(At(pixels, 12 + x, 10 + y), Red) << x << "," << 10 + y;
        }
    EXPECT_EQ(At(pixels, 50, 5), Red);
}

TEST(MDrawerOpenGLBlitsTest, MasksPaintTheirCoverageInTheColour)
{
    Canvas canvas(40, 20);
    MAlphaMask mask;
    mask.Create(MVector2DT<int>(32, 8));
    // Over 32 columns and 8 rows, x * 8 + y takes each value from 0 to 255 once: (0, 0) is 0 and
    // (31, 7) is 248 + 7 = 255. No value wraps.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 32; ++x)
            mask.Item(x, y) = static_cast<unsigned char>(x * 8 + y);
    canvas.Drawer.AlphaMask(MRectT<int>(4, 4, 35, 11), mask, MVector2DT<int>(0, 0), MColor(255, 255, 255, 255),
                            MColorOp::AlphaBlend);
    const MBitmap pixels = canvas.Read();
    // Opaque white blended over black leaves the coverage itself in the red channel. The tolerance
    // of 1 allows for rounding in the blend.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_NEAR(At(pixels, x + 4, y + 4).R, mask.Item(x, y), 1) << x << "," << y;

    // A mask wholly outside the clip is neither drawn nor uploaded.
    MAlphaMask outside;
    outside.Create(MVector2DT<int>(4, 4));
    outside.Fill(255);
    canvas.Drawer.SetClipRect(MRectT<int>(0, 0, 9, 9));
    canvas.Drawer.AlphaMask(MRectT<int>(20, 12, 23, 15), outside, MVector2DT<int>(0, 0), MColor(255, 0, 0, 255),
                            MColorOp::AlphaBlend);
    // The pixels alone could not show an upload that painted nothing, so the mask's texture
    // pointer is checked: it must still be null.
    EXPECT_EQ(outside.Texture, nullptr);
}

TEST(MDrawerOpenGLBlitsTest, TilesRepeatFromTheDestinationCorner)
{
    Canvas canvas(48, 48);
    MBitmap sheet = Pattern(40, 30);
    // The tile is 16 x 16 texels inside a larger sheet. OpenGL's own repeat mode wraps the whole
    // texture, so it would bring in texels from outside the tile. With the wrap done per tile,
    // canvas pixel (41, 22) shows sheet pixel (8 + 39 % 16, 4 + 19 % 16) = (15, 7).
    const MRectT<int> tile(8, 4, 23, 19);
    canvas.Drawer.PatBltFromRect(MRectT<int>(2, 3, 41, 22), sheet, tile, 255, MColorOp::Copy);
    const MBitmap pixels = canvas.Read();
    EXPECT_EQ(GLTest::PaintedBounds(pixels, Black), MRectT<int>(2, 3, 41, 22));
    // 2.5 tiles across and 1.25 down, a whole tile at the top-left corner.
    for (int y = 3; y <= 22; ++y)
        for (int x = 2; x <= 41; ++x)
            ASSERT_EQ(At(pixels, x, y), sheet.Pixel(8 + (x - 2) % 16, 4 + (y - 3) % 16)) << x << "," << y;
}

TEST(MDrawerOpenGLBlitsTest, WrappingFollowsEachDraw)
{
    // The same whole bitmap drawn clamped, then tiled, then clamped again.
    Canvas canvas(40, 8);
    MBitmap picture = Pattern(4, 4);
    MDrawerOpenGL& d = canvas.Drawer;
    d.StretchBlt(MRectT<int>(0, 0, 3, 3), picture, MRectT<int>(0, 0, 3, 3), 255, MColorOp::Copy);
    // Twelve columns for a tile of four: three whole repeats, so the texture must wrap here
    // although the draw before it was clamped.
    d.PatBltFromRect(MRectT<int>(4, 0, 15, 3), picture, MRectT<int>(0, 0, 3, 3), 255, MColorOp::Copy);
    // Each texel spreads over six columns, so the centre of column 16 lies 0.5 / 6 = 0.08 texels
    // from the edge, outside the first texel's centre at 0.5. If the repeat mode of the tiled draw
    // were still on, linear filtering would mix in the opposite edge there.
    d.StretchBlt(MRectT<int>(16, 0, 39, 3), picture, MRectT<int>(0, 0, 3, 3), 255, MColorOp::Copy);
    const MBitmap pixels = canvas.Read();
    for (int x = 4; x <= 15; ++x)
        EXPECT_EQ(At(pixels, x, 1), picture.Pixel((x - 4) % 4, 1)) << "tiled column " << x;
    // Stretched six times, clamped: the first and last columns hold the edge pixels.
    EXPECT_EQ(At(pixels, 16, 1), picture.Pixel(0, 1));
    EXPECT_EQ(At(pixels, 39, 1), picture.Pixel(3, 1));
}

TEST(MDrawerOpenGLBlitsTest, StretchedBlitsScaleOneWayAndRepeatTheOther)
{
    Canvas canvas(80, 48);
    MBitmap sheet = Pattern(32, 32);
    const MRectT<int> source(0, 0, 15, 15);
    canvas.Drawer.StretchBltH(MRectT<int>(0, 0, 63, 39), sheet, source, 255, MColorOp::Copy);
    const MBitmap pixels = canvas.Read();
    // Stretched across to 64 columns, repeated downwards every 16 rows.
    for (int y = 0; y + 16 <= 39; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ(At(pixels, x, y), At(pixels, x, y + 16)) << x << "," << y;
    // Column 1 has its centre at 1.5 / 4 = 0.375 texels, before the centre of texel 0 at 0.5, so
    // no colour of texel 1 is blended in and the comparison can be exact.
    EXPECT_EQ(At(pixels, 1, 5), sheet.Pixel(0, 5)) << "the first texel spans the first four columns";

    Canvas vertical(48, 80);
    // The same source with the directions swapped: 16 rows stretch to 64, and the columns repeat
    // every 16.
    vertical.Drawer.StretchBltV(MRectT<int>(0, 0, 39, 63), sheet, source, 255, MColorOp::Copy);
    const MBitmap columns = vertical.Read();
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x + 16 <= 39; ++x)
            ASSERT_EQ(At(columns, x, y), At(columns, x + 16, y)) << x << "," << y;
}

TEST(MDrawerOpenGLBlitsTest, RotatedAndSectorBlitsCoverTheirShapes)
{
    MBitmap picture(MVector2DT<int>(16, 16));
    picture.Fill(MColor(0, 0, 255, 255));
    // Only the top row is red, so the side on which red appears tells how the picture was turned.
    for (int x = 0; x < 16; ++x)
        picture.Pixel(x, 0) = MColor(255, 0, 0, 255);
    const MRectT<int> whole(0, 0, 15, 15), target(4, 4, 35, 35);

    // Angle 0 is the stretched blit.
    const auto paint = [&](auto draw) {
        // A new canvas for each call keeps the shapes of one draw out of the counts and bounds of
        // the next.
        Canvas canvas(40, 40);
        draw(canvas.Drawer);
        return canvas.Read();
    };
    const MBitmap a = paint([&](MDrawer& d) { d.RotatedBlt(target, picture, whole, 0.0f, 255, MColorOp::Copy); });
    const MBitmap b = paint([&](MDrawer& d) { d.StretchBlt(target, picture, whole, 255, MColorOp::Copy); });
    EXPECT_EQ(GLTest::PaintedBounds(a, Black), target);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(At(a, x, y), At(b, x, y)) << x << "," << y;

    // A quarter turn anticlockwise on the screen: the top edge runs up the left side.
    const MBitmap c = paint([&](MDrawer& d) {
        d.RotatedBlt(target, picture, whole, static_cast<float>(std::numbers::pi / 2), 255, MColorOp::Copy);
    });
    // Looks at the middle of the left, right and top sides. Red must be on the left only; the
    // limits of 200 and 50 leave room for filtering along the edges.
    EXPECT_GT(At(c, 4, 20).R, 200);
    EXPECT_LT(At(c, 35, 20).R, 50);
    EXPECT_LT(At(c, 20, 4).R, 50);

    // Sectors: the whole turn covers everything, equal angles nothing, 0 to pi the left half.
    const auto sector = [&](double from, double to) {
        return paint([&](MDrawer& d) { d.StretchBltArc(target, picture, whole, from, to, 255, MColorOp::Copy); });
    };
    // The exact count allows no gap where the sector's start and end meet.
    EXPECT_EQ(GLTest::CountDiffering(sector(0.0, 2 * std::numbers::pi), Black), 32 * 32);
    // A span of 1e-11 must paint nothing; it must not be taken for a whole turn.
    EXPECT_EQ(GLTest::CountDiffering(sector(1.0, 1.0 + 1e-11), Black), 0);
    const MBitmap half = sector(0.0, std::numbers::pi);
    const MRectT<int> bounds = GLTest::PaintedBounds(half, Black);
    EXPECT_EQ(bounds.Left, 4);
    EXPECT_EQ(bounds.Top, 4);
    EXPECT_EQ(bounds.Bottom, 35);
    EXPECT_NEAR(bounds.Right, 19, 1) << "bounded by the line from the bottom middle to the top middle";
    // The left half is columns 4 to 19, 16 of the 32, by 32 rows. The tolerance of 32 pixels is
    // one column, the same leeway as for the right bound.
    EXPECT_NEAR(GLTest::CountDiffering(half, Black), 16 * 32, 32);
}

TEST(MDrawerOpenGLBlitsTest, PixelatedBitmapsEnlargeWithTheNearestTexel)
{
    MBitmap picture(MVector2DT<int>(2, 2));
    // A black and white chequerboard: a pixel that is neither 0 nor 255 after stretching must be a
    // blend of two texels.
    picture.Pixel(0, 0) = picture.Pixel(1, 1) = MColor(255, 255, 255, 255);
    picture.Pixel(1, 0) = picture.Pixel(0, 1) = MColor(0, 0, 0, 255);
    picture.Flags |= MBaseBitmap::PixelatedWhenEnlarged;
    // Counts the blended pixels inside the target. Red alone is enough, since the picture holds
    // only greys.
    const auto greys = [&](const MRectT<int>& target) {
        Canvas canvas(16, 16);
        canvas.Drawer.StretchBlt(target, picture, MRectT<int>(0, 0, 1, 1), 255, MColorOp::Copy);
        const MBitmap pixels = canvas.Read();
        int count = 0;
        for (int y = target.Top; y <= target.Bottom; ++y)
            for (int x = target.Left; x <= target.Right; ++x)
                count += pixels.Pixel(x, y).R != 0 && pixels.Pixel(x, y).R != 255;
        return count;
    };
    EXPECT_EQ(greys(MRectT<int>(0, 0, 7, 7)), 0) << "enlarged both ways: nearest texel";
    // The width grows from 2 to 8 but the height stays 2, so the flag has no effect and grey
    // pixels appear between the columns.
    EXPECT_GT(greys(MRectT<int>(0, 0, 7, 1)), 0) << "enlarged one way only: linear";
}

TEST(MDrawerOpenGLBlitsTest, TextWithoutAFontProcessorDrawsNothing)
{
    Canvas canvas(32, 16);
    MFont unloaded;
    // The font was made without loading anything, so the call must return and leave the canvas as
    // it was.
    canvas.Drawer.AlignedTextOutCore(unloaded, MRectT<int>(0, 0, 31, 15), "Abc", MSet<char>(0), MColor(255, 0, 0, 255),
                                     MColorOp::AlphaBlend);
    EXPECT_EQ(GLTest::CountDiffering(canvas.Read(), Black), 0);
}
