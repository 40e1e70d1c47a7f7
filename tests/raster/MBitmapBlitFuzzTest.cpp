/*
 * Draws random rectangles from a fixed seed through MDrawerToMBitmap and checks that pixels
 * outside the target's clip rectangle keep their values. A round builds a small target and a
 * source, which may be empty or the target itself, sets a clip, saves a copy and makes one BitBlt
 * or PatBltFromRect call. One generator feeds all these choices, so an added or removed draw
 * changes the rounds after it.
 */
#include "raster/MDrawerToMBitmap.h"

#include "RasterFixtures.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>

namespace
{
/** Coordinates around a small bitmap, with now and then one at the ends of the int range. */
int Coordinate(std::mt19937& generator)
{
    static constexpr int Extremes[] = {INT_MIN, INT_MIN + 1, -1000000000, 1000000000, INT_MAX - 1, INT_MAX};
    const unsigned pick = generator() % 64;
    if (pick == 0)
        return Extremes[generator() % 6];
    // Gives -30 to 59 around bitmaps of at most 24 by 24 pixels. The cast comes before the
    // subtraction because the generator's unsigned result would wrap below zero.
    return static_cast<int>(generator() % 90) - 30;
}

MRectT<int> Rectangle(std::mt19937& generator)
{
    // The edges are not sorted, so Left may exceed Right. C++ leaves the order of these four calls
    // open, so another compiler may build other rectangles from the same seed.
    return MRectT<int>(Coordinate(generator), Coordinate(generator), Coordinate(generator), Coordinate(generator));
}
}

TEST(MBitmapBlitFuzzTest, RandomRectanglesStayInsideEveryBitmap)
{
    // Run under AddressSanitizer: any read or write outside a bitmap's buffer stops the test.
    // The check here is that nothing outside the clip rectangle changes.
    std::mt19937 generator(0x5eed);
    for (int round = 0; round < 4000; ++round)
    {
        const int width = 1 + static_cast<int>(generator() % 24), height = 1 + static_cast<int>(generator() % 24);
        MBitmap target = RasterFixtures::Random(width, height, generator());
        const int sourceWidth = static_cast<int>(generator() % 20), sourceHeight = static_cast<int>(generator() % 20);
        MBitmap separate;
        if (sourceWidth > 0 && sourceHeight > 0)
            separate = RasterFixtures::Random(sourceWidth, sourceHeight, generator());
        const bool sameBitmap = generator() % 4 == 0;
        MBitmap& source = sameBitmap ? target : separate;

        target.SetClipRect(Rectangle(generator));
        const MRectT<int> clip = target.ClipRect;
        // Must be taken before drawing, since the source may be the target itself.
        const MBitmap before(target);
        const int op = static_cast<int>(generator() % 28);
        const auto alpha = static_cast<unsigned char>(generator());

        MDrawerToMBitmap drawer(&target);
        if (generator() % 2 == 0)
            drawer.BitBlt(Rectangle(generator), source, MVector2DT<int>(Coordinate(generator), Coordinate(generator)),
                          alpha, static_cast<MColorOp::Enum>(op));
        else
            drawer.PatBltFromRect(Rectangle(generator), source, Rectangle(generator), alpha,
                                  static_cast<MColorOp::Enum>(op));

        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                // The clip edges are inclusive. If Left exceeds Right, every pixel counts as
                // outside and the whole bitmap must stay unchanged.
                if (x < clip.Left || x > clip.Right || y < clip.Top || y > clip.Bottom)
                {
                    ASSERT_EQ(target.Pixel(x, y), before.Pixel(x, y))
                        << "round " << round << ": pixel " << x << ',' << y << " outside the clip changed";
                }
            }
    }
}
