/*
 * Checks a mask of one byte per pixel through its public fields and calls: creation and clearing,
 * quarter turns, resampling, area averaging, an adding blit and conversion to a coloured bitmap.
 * Small masks are filled row by row from literal bytes, so each expected value can be worked out
 * by hand from the source pixels. Rectangles are inclusive at both ends throughout, so a mask 3
 * wide has 2 as its right edge. No state is shared between the tests.
 */
#include "graphics/MAlphaMask.h"

#include <gtest/gtest.h>

namespace
{
// Fills the mask in storage order, left to right and then down. The list must hold no more than
// width * height bytes, because nothing here stops the index at the end of Items.
void Make(MAlphaMask& mask, int width, int height, std::initializer_list<unsigned char> bytes)
{
    mask.Create(MVector2DT<int>(width, height));
    int i = 0;
    for (unsigned char byte : bytes)
        mask.Items[i++] = byte;
}
}

TEST(MAlphaMaskTest, CreateFillAndClear)
{
    MAlphaMask mask;
    // An empty inclusive rectangle has its right and bottom one below its left and top, hence -1
    // and not 0, which would mean one pixel.
    EXPECT_EQ(mask.ClipRect, MRectT<int>(0, 0, -1, -1));
    mask.Create(MVector2DT<int>(3, 2));
    EXPECT_EQ(mask.ClipRect, MRectT<int>(0, 0, 2, 1));
    mask.Fill(9);
    EXPECT_EQ(mask.Item(2, 1), 9);
    mask.Clear();
    EXPECT_EQ(mask.Items, nullptr);
    EXPECT_EQ(mask.Size, MVector2DT<int>(0, 0));
}

TEST(MAlphaMaskTest, Rotations)
{
    MAlphaMask mask;
    // The rows are 1 2 3 and 4 5 6. Turned left they become 3 6, 2 5, 1 4; turned right they
    // become 4 1, 5 2, 6 3. The two probed corners tell the turns apart from each other and from a
    // plain transpose.
    Make(mask, 3, 2, {1, 2, 3, 4, 5, 6});
    MAlphaMask left, right;
    mask.GetRotatedL(left);
    EXPECT_EQ(left.Size, MVector2DT<int>(2, 3));
    EXPECT_EQ(left.Item(0, 0), 3) << "top-left is the source's top-right";
    EXPECT_EQ(left.Item(1, 2), 4);
    mask.GetRotatedR(right);
    EXPECT_EQ(right.Size, MVector2DT<int>(2, 3));
    EXPECT_EQ(right.Item(0, 0), 4) << "top-left is the source's bottom-left";
    EXPECT_EQ(right.Item(1, 2), 3);
}

TEST(MAlphaMaskTest, ResamplingCopiesEnlargesAndPicks)
{
    MAlphaMask source;
    Make(source, 2, 2, {0, 255, 255, 0});
    MAlphaMask same;
    same.CreateSized(source, source.Size, 0);
    EXPECT_EQ(same.Item(1, 0), 255);
    EXPECT_EQ(same.Item(0, 0), 0);

    MAlphaMask larger;
    larger.CreateSized(source, MVector2DT<int>(3, 3), 0);
    // Quality 0 becomes bilinear when the width grows: the centre mixes all four pixels.
    EXPECT_EQ(larger.Item(0, 0), 0);
    EXPECT_EQ(larger.Item(2, 0), 255);
    // Halfway between 0 and 255 is 127.5, and the expected byte is 127. It goes through the same
    // operator on a zero target, so the test does not depend on how that operator rounds.
    EXPECT_EQ(larger.Item(1, 0), MAlphaOp::Set{255}(0, 127));
    EXPECT_EQ(larger.Item(1, 1), MAlphaOp::Set{255}(0, 127));

    MAlphaMask wide;
    Make(wide, 4, 1, {10, 20, 30, 40});
    MAlphaMask picked;
    picked.CreateSized(wide, MVector2DT<int>(2, 1), 0);
    // Shrinking at quality 0 picks pixels without mixing: from 10 20 30 40 the two results are the
    // first and the last, not the means 15 and 35.
    EXPECT_EQ(picked.Item(0, 0), MAlphaOp::Set{255}(0, 10));
    EXPECT_EQ(picked.Item(1, 0), MAlphaOp::Set{255}(0, 40));

    MAlphaMask changed;
    Make(changed, 2, 2, {1, 2, 3, 4});
    // Zeroed beforehand so that a flag set by the next call would show.
    changed.Flags = 0;
    changed.ChangeSize(MVector2DT<int>(2, 2), 1);
    EXPECT_EQ(changed.Flags, 0) << "the same size does nothing";
    changed.ChangeSize(MVector2DT<int>(4, 4), 1);
    EXPECT_EQ(changed.Size, MVector2DT<int>(4, 4));
    EXPECT_EQ(changed.Item(3, 3), MAlphaOp::Set{255}(0, 4));
}

TEST(MAlphaMaskTest, AreaAveragingKeepsThinStrokesAndTheMeanCoverage)
{
    // A frame one pixel thin round a 13 x 13 mask, as a list item's check box: shrunk to 8 x 8,
    // each edge of the result still carries the frame, and the coverage is conserved.
    MAlphaMask frame;
    frame.Create(MVector2DT<int>(13, 13));
    long long total = 0;
    for (int y = 0; y < 13; ++y)
        for (int x = 0; x < 13; ++x)
        {
            frame.Item(x, y) = x == 0 || x == 12 || y == 0 || y == 12 ? 255 : 0;
            total += frame.Item(x, y);
        }
    MAlphaMask shrunk;
    // Each result pixel spans 13 / 8 = 1.625 source pixels. An edge pixel holds one full row of
    // frame, so about 255 / 1.625 = 157, which is why 150 is the lower bound below. Corners hold
    // more.
    shrunk.CreateAreaAveraged(frame, MRectT<int>(0, 0, 12, 12), MVector2DT<int>(8, 8));
    ASSERT_EQ(shrunk.Size, MVector2DT<int>(8, 8));
    long long shrunkTotal = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            shrunkTotal += shrunk.Item(x, y);
    // Every pixel of the result covers (13 / 8)^2 source pixels; rounding costs half a unit each.
    EXPECT_NEAR(static_cast<double>(shrunkTotal) * 169 / 64, static_cast<double>(total), 64 * 0.5 * 169 / 64);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_GE(shrunk.Item(i, 0), 150) << i;
        EXPECT_GE(shrunk.Item(0, i), 150) << i;
        EXPECT_GE(shrunk.Item(i, 7), 150) << i;
        EXPECT_GE(shrunk.Item(7, i), 150) << i;
    }
    // Pixel 3 spans 4.875 to 6.5 in the source, well away from the frame at 0 and 12.
    EXPECT_EQ(shrunk.Item(3, 3), 0) << "the inside stays clear";

    // A region of the source, halved: each byte the mean of its 2 x 2 block, rounded.
    MAlphaMask source;
    Make(source, 4, 3, {9, 9, 9, 9, 10, 20, 30, 40, 0, 1, 2, 4});
    MAlphaMask half;
    // The region starts at row 1, so the nines must not count. The blocks give (10 + 20 + 0 + 1) /
    // 4 = 7.75, rounded to 8, and (30 + 40 + 2 + 4) / 4 = 19.
    half.CreateAreaAveraged(source, MRectT<int>(0, 1, 3, 2), MVector2DT<int>(2, 1));
    ASSERT_EQ(half.Size, MVector2DT<int>(2, 1));
    EXPECT_EQ(half.Item(0, 0), 8);
    EXPECT_EQ(half.Item(1, 0), 19);

    // Growing is not what it does: the mask stays empty.
    MAlphaMask grown;
    // Only the width grows here, from 4 to 5, while the height shrinks from 3 to 2; one growing
    // side is enough to refuse.
    grown.CreateAreaAveraged(source, MRectT<int>(0, 0, 3, 2), MVector2DT<int>(5, 2));
    EXPECT_EQ(grown.Items, nullptr);
}

TEST(MAlphaMaskTest, AddingBlit)
{
    MAlphaMask target;
    Make(target, 2, 1, {200, 0});
    MAlphaMask source;
    Make(source, 2, 1, {255, 128});
    // 200 + 255 must stop at 255 and not wrap to 199.
    target.AlphaMask(MRectT<int>(0, 0, 1, 0), source, MVector2DT<int>(0, 0), MAlphaOp::Add{255}, 0);
    EXPECT_EQ(target.Item(0, 0), 255);
    EXPECT_EQ(target.Item(1, 0), 128);

    MAlphaMask inverted;
    Make(inverted, 1, 1, {10});
    MAlphaMask full;
    Make(full, 1, 1, {255});
    inverted.AlphaMask(MRectT<int>(0, 0, 0, 0), full, MVector2DT<int>(0, 0), MAlphaOp::Add{255}, 1);
    EXPECT_EQ(inverted.Item(0, 0), 10) << "with invert a source byte 255 adds nothing";

    MAlphaMask clipped;
    Make(clipped, 3, 1, {0, 0, 0});
    // The rectangle begins one pixel left of the target, so source pixel 0 is cut off and pixel 1,
    // the 128, lands at x = 0. The source has nothing left for x = 1.
    clipped.AlphaMask(MRectT<int>(-1, 0, 5, 0), source, MVector2DT<int>(0, 0), MAlphaOp::Add{255}, 0);
    EXPECT_EQ(clipped.Item(0, 0), 128) << "cut on the left moves the source";
    EXPECT_EQ(clipped.Item(1, 0), 0) << "the block ends with the source";
}

TEST(MAlphaMaskTest, ColouredBitmapIsCachedPerColour)
{
    MAlphaMask mask;
    Make(mask, 2, 1, {255, 128});
    MBitmap* first = mask.GetBitmap(MColor(10, 20, 30, 255));
    EXPECT_EQ(first->Pixel(0, 0), MColor(10, 20, 30, 255));
    EXPECT_EQ(first->Pixel(1, 0), MColor(10, 20, 30, 128));
    EXPECT_EQ(mask.GetBitmap(MColor(10, 20, 30, 255)), first);
    // The mask byte scales the colour's own alpha: 255 keeps 127. The mask's field then holds the
    // bitmap of the last colour asked for, so the first pointer is not used after this call.
    MBitmap* second = mask.GetBitmap(MColor(10, 20, 30, 127));
    EXPECT_EQ(second->Pixel(0, 0).A, 127);
    EXPECT_EQ(mask.ColoredBitmap.get(), second);
}
