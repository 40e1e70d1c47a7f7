/*
 * Checks block transfers between bitmaps: which source pixel lands where after clipping, how the
 * alpha factor and transparent pixels act under several operations, and what happens when source
 * and target are one bitmap. Expected values are either worked out by hand from sources whose
 * pixels carry their own coordinates, or produced by pixman on a copy of the same target. The Blit
 * helper sends the tests' BitBlt calls through a fresh MDrawerToMBitmap, while the last test calls
 * the bitmap's fast fill and copy directly. Rectangles include their right and bottom edges, so
 * pixman's widths and heights are one more than the difference of the edges.
 */
#include "raster/MBitmapBlit.h"

#include "RasterFixtures.h"
#include "raster/MDrawerToMBitmap.h"

#include <gtest/gtest.h>
#include <pixman.h>

#include <cstring>

namespace
{
MBitmap Solid(int width, int height, MColor colour)
{
    MBitmap bitmap(MVector2DT<int>(width, height));
    bitmap.Fill(colour);
    return bitmap;
}

/** Source whose pixel (x, y) is (x, y, 100, 255): every drawn pixel tells where it came from. */
MBitmap Numbered(int width, int height, unsigned char alpha = 255)
{
    // Coordinates are stored as bytes, so they stay distinct up to 255 and would repeat from 256
    // on.
    MBitmap bitmap(MVector2DT<int>(width, height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bitmap.Pixel(x, y) = MColor(static_cast<unsigned char>(x), static_cast<unsigned char>(y), 100, alpha);
    return bitmap;
}

void Blit(MBitmap& target, MRectT<int> rect, MBitmap& source, MVector2DT<int> position, unsigned char alpha,
          MColorOp::Enum op)
{
    MDrawerToMBitmap drawer(&target);
    drawer.BitBlt(rect, source, position, alpha, op);
}

// The image uses the bitmap's own memory without copying or owning it, so the bitmap must outlive
// it and pixman's drawing lands directly in Items. The caller releases the image with
// pixman_image_unref, which leaves the pixels alone. The stride here is in bytes.
pixman_image_t* Wrap(MBitmap& bitmap)
{
    // MColor bytes R, G, B, A are the little-endian word A B G R: pixman's a8b8g8r8.
    return pixman_image_create_bits(PIXMAN_a8b8g8r8, bitmap.Size.X, bitmap.Size.Y,
                                    reinterpret_cast<uint32_t*>(bitmap.Items.get()), bitmap.Size.X * 4);
}

bool SamePixels(const MBitmap& a, const MBitmap& b)
{
    // The size comparison comes first so that memcmp cannot run past the smaller buffer.
    return a.Size == b.Size &&
           std::memcmp(a.Items.get(), b.Items.get(), static_cast<std::size_t>(a.Size.X) * a.Size.Y * 4) == 0;
}
}

TEST(MBitmapBlitTest, ClippingKeepsTheSourceCorrespondence)
{
    for (MColorOp::Enum op : {MColorOp::AlphaBlend, MColorOp::Copy})
    {
        MBitmap source = Numbered(10, 10);
        // The target alpha is 255 because AlphaBlend keeps the target's alpha while Copy takes the
        // source's; with both at 255 the two operations share the same expected pixels.
        MBitmap target = Solid(20, 20, MColor(0, 0, 0, 255));
        target.SetClipRect(MRectT<int>(5, 6, 19, 19));
        // Target (2, 3) pairs with source (1, 1), so target (x, y) takes source (x - 1, y - 2).
        // The clip moves the first drawn pixel to (5, 6), which must then show source (4, 4), and
        // the last one, (8, 9), shows (7, 7).
        Blit(target, MRectT<int>(2, 3, 8, 9), source, MVector2DT<int>(1, 1), 255, op);
        EXPECT_EQ(target.Pixel(4, 6), MColor(0, 0, 0, 255)) << "left of the clip";
        EXPECT_EQ(target.Pixel(5, 6), MColor(4, 4, 100, 255)) << "cut columns are skipped in the source";
        EXPECT_EQ(target.Pixel(8, 9), MColor(7, 7, 100, 255));
        EXPECT_EQ(target.Pixel(9, 9), MColor(0, 0, 0, 255));

        MBitmap negative = Solid(20, 1, MColor(0, 0, 0, 255));
        // Target column x takes source column x - 13, so columns 10 to 12 would need source
        // columns -3 to -1.
        Blit(negative, MRectT<int>(10, 0, 19, 0), source, MVector2DT<int>(-3, 0), 255, op);
        EXPECT_EQ(negative.Pixel(12, 0), MColor(0, 0, 0, 255)) << "the first 3 columns are not drawn";
        EXPECT_EQ(negative.Pixel(13, 0), MColor(0, 0, 100, 255)) << "the fourth takes source column 0";

        MBitmap wide = Solid(30, 1, MColor(0, 0, 0, 255));
        // Target column x takes source column x + 4, so column 5 gets the last one, 9, and the
        // rest of the 30 columns have no source.
        Blit(wide, MRectT<int>(0, 0, 29, 0), source, MVector2DT<int>(4, 0), 255, op);
        EXPECT_EQ(wide.Pixel(5, 0), MColor(9, 0, 100, 255)) << "ends at the source's last column";
        EXPECT_EQ(wide.Pixel(6, 0), MColor(0, 0, 0, 255));

        MBitmap beyond = Solid(4, 4, MColor(1, 1, 1, 1));
        Blit(beyond, MRectT<int>(0, 0, 3, 3), source, MVector2DT<int>(10, 0), 255, op);
        EXPECT_TRUE(SamePixels(beyond, Solid(4, 4, MColor(1, 1, 1, 1)))) << "position at the source width";
    }
}

TEST(MBitmapBlitTest, AlphaFactorAndTransparency)
{
    MBitmap source = Solid(2, 1, MColor(200, 100, 50, 255));
    // The second pixel has alpha 0: AlphaBlend leaves the target as it was there, while Copy still
    // moves all four bytes.
    source.Pixel(1, 0) = MColor(9, 9, 9, 0);
    // The alpha of 180 differs from the source's 255 and 0, so a kept target alpha can be told
    // from a copied one.
    const MBitmap opaque = Solid(2, 1, MColor(10, 20, 30, 180));
    const MBitmap clear = Solid(2, 1, MColor(10, 20, 30, 0));
    struct Case
    {
        const char* what;
        MColorOp::Enum op;
        unsigned char alpha;
        // A reference to one of the two bitmaps above, which the loop copies before drawing so
        // that the cases do not affect one another.
        const MBitmap& target;
        MColor first;
        MColor second;
    };
    const Case cases[] = {
        {"alpha 0 AlphaBlend changes nothing", MColorOp::AlphaBlend, 0, opaque, {10, 20, 30, 180}, {10, 20, 30, 180}},
        {"Copy ignores the alpha", MColorOp::Copy, 0, opaque, {200, 100, 50, 255}, {9, 9, 9, 0}},
        {"Overlay onto transparent takes the source with alpha 0", MColorOp::Overlay, 0, clear, {200, 100, 50, 0}, {9, 9, 9, 0}},
        {"Average onto transparent likewise", MColorOp::Average, 0, clear, {200, 100, 50, 0}, {9, 9, 9, 0}},
        {"AlphaBlend at 255 keeps the target alpha", MColorOp::AlphaBlend, 255, opaque, {200, 100, 50, 180}, {10, 20, 30, 180}},
        {"Copy takes the source alpha", MColorOp::Copy, 255, opaque, {200, 100, 50, 255}, {9, 9, 9, 0}},
    };
    for (const Case& c : cases)
    {
        MBitmap target(c.target);
        Blit(target, MRectT<int>(0, 0, 1, 0), source, MVector2DT<int>(0, 0), c.alpha, c.op);
        EXPECT_EQ(target.Pixel(0, 0), c.first) << c.what;
        EXPECT_EQ(target.Pixel(1, 0), c.second) << c.what;
    }
}

TEST(MBitmapBlitTest, BlitsWithinOneBitmap)
{
    // Blending: each source pixel is read just before its target is written, so a shift to
    // the right smears the first pixel along the row.
    MBitmap row = Numbered(6, 1);
    // Target column x reads column x - 1, which the previous step has just overwritten, so the
    // value of column 0 travels to column 4. Column 5 lies past the rectangle and keeps its own
    // value.
    Blit(row, MRectT<int>(1, 0, 4, 0), row, MVector2DT<int>(0, 0), 255, MColorOp::AlphaBlend);
    for (int x = 0; x <= 4; ++x)
        EXPECT_EQ(row.Pixel(x, 0), MColor(0, 0, 100, 255)) << x;
    EXPECT_EQ(row.Pixel(5, 0), MColor(5, 0, 100, 255));

    // Copy: the block arrives as it was, in every direction.
    for (const MVector2DT<int> shift : {MVector2DT<int>(1, 0), MVector2DT<int>(-1, 0), MVector2DT<int>(0, 2),
                                        MVector2DT<int>(0, -2), MVector2DT<int>(3, 3), MVector2DT<int>(-3, -1)})
    {
        // The 6 by 6 block starts at (5, 5) and moves by at most 3, so it overlaps its old place
        // and stays within 2 to 13 of the 16 pixels. The expected values need a second bitmap
        // because the move overwrites part of the block's source.
        MBitmap bitmap = Numbered(16, 16);
        const MBitmap original = Numbered(16, 16);
        Blit(bitmap, MRectT<int>(5 + shift.X, 5 + shift.Y, 10 + shift.X, 10 + shift.Y), bitmap, MVector2DT<int>(5, 5),
             0, MColorOp::Copy);
        for (int y = 5; y <= 10; ++y)
            for (int x = 5; x <= 10; ++x)
                ASSERT_EQ(bitmap.Pixel(x + shift.X, y + shift.Y), original.Pixel(x, y)) << shift.X << ',' << shift.Y;
    }
}

TEST(MBitmapBlitTest, CopyAndOpaqueBlendEqualPixman)
{
    MBitmap source = RasterFixtures::Random(37, 23, 7);
    // The first rectangle fits both bitmaps, the second hangs over the left, top and right edges,
    // and the third is a single pixel. In the second, cutting 5 columns and 4 rows moves the
    // source start from (2, 1) to (7, 5), and the source's 37 columns end the copy at target
    // column 29.
    for (const MRectT<int> rect : {MRectT<int>(3, 2, 30, 19), MRectT<int>(-5, -4, 60, 9), MRectT<int>(10, 10, 10, 10)})
    {
        MBitmap ours = RasterFixtures::Random(41, 29, 11);
        MBitmap reference(ours);
        Blit(ours, rect, source, MVector2DT<int>(2, 1), 255, MColorOp::Copy);

        MRectT<int> clipped = rect;
        MVector2DT<int> position(2, 1);
        // Trims the rectangle and the source position in place, and returns false here because
        // something is left to draw. It has to run first, since pixman_blt does no clipping of its
        // own.
        ASSERT_FALSE(reference.ClipBlockTransfer(clipped, source, position));
        // Strides are counted in 32-bit words here, not in bytes as in Wrap.
        pixman_blt(reinterpret_cast<uint32_t*>(source.Items.get()), reinterpret_cast<uint32_t*>(reference.Items.get()),
                   source.Size.X, reference.Size.X, 32, 32, position.X, position.Y, clipped.Left, clipped.Top,
                   clipped.Right - clipped.Left + 1, clipped.Bottom - clipped.Top + 1);
        EXPECT_TRUE(SamePixels(ours, reference)) << "BitBlt Copy differs from pixman_blt";
    }

    // An opaque source blended at alpha 255 replaces R, G, B; over an opaque target that is
    // pixman's SRC composite.
    MBitmap opaqueSource = RasterFixtures::Random(20, 20, 3);
    opaqueSource.SetAlpha(255);
    MBitmap ours = RasterFixtures::Random(20, 20, 4);
    // SRC copies the source's alpha while AlphaBlend keeps the target's, so the alpha bytes agree
    // because both bitmaps are set to 255.
    ours.SetAlpha(255);
    MBitmap reference(ours);
    Blit(ours, MRectT<int>(2, 3, 17, 15), opaqueSource, MVector2DT<int>(1, 1), 255, MColorOp::AlphaBlend);
    pixman_image_t* from = Wrap(opaqueSource);
    pixman_image_t* to = Wrap(reference);
    // Source start (1, 1), mask start (0, 0), target start (2, 3), then the size: 17 - 2 + 1 = 16
    // by 15 - 3 + 1 = 13.
    pixman_image_composite32(PIXMAN_OP_SRC, from, nullptr, to, 1, 1, 0, 0, 2, 3, 16, 13);
    pixman_image_unref(from);
    pixman_image_unref(to);
    EXPECT_TRUE(SamePixels(ours, reference)) << "opaque AlphaBlend differs from pixman SRC";
}

TEST(MBitmapBlitTest, FastFillAndCopyEqualPixman)
{
    MBitmap ours = RasterFixtures::Random(33, 17, 21);
    MBitmap reference(ours);
    ours.FillRectangleFast(MRectT<int>(3, 4, 28, 12), MColor(12, 34, 56, 78));
    // Columns 3 to 28 and rows 4 to 12 make 26 by 9 pixels.
    pixman_fill(reinterpret_cast<uint32_t*>(reference.Items.get()), reference.Size.X, 32, 3, 4, 26, 9,
                MColor(12, 34, 56, 78).GetWord());
    EXPECT_TRUE(SamePixels(ours, reference));

    MBitmap source = RasterFixtures::Random(16, 16, 22);
    MBitmap copied = RasterFixtures::Random(33, 17, 23);
    MBitmap expected(copied);
    // The rectangle is exactly the source's 16 by 16 and ends on the target's last row, 16, so
    // nothing needs clipping.
    copied.BitBltFast(MRectT<int>(7, 1, 22, 16), source, MVector2DT<int>(0, 0));
    pixman_image_t* from = Wrap(source);
    pixman_image_t* to = Wrap(expected);
    pixman_image_composite32(PIXMAN_OP_SRC, from, nullptr, to, 0, 0, 0, 0, 7, 1, 16, 16);
    pixman_image_unref(from);
    pixman_image_unref(to);
    EXPECT_TRUE(SamePixels(copied, expected));
}
