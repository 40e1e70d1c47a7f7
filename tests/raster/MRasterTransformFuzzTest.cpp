/*
 * Feeds random and then extreme geometry to the bitmap blits and to the drawer calls built on
 * them, looking for stray memory access instead of comparing pictures. In the random test each
 * round builds a source, a background and a clipped copy of it, runs all the drawing calls on that
 * one copy, then compares the pixels outside the clip with the background. The second test passes
 * NaN, infinities and integer limits and has no pixel checks, so it relies on the calls returning
 * and on sanitizers.
 */
#include "raster/MRasterTransform.h"

#include "RasterFixtures.h"
#include "TransformTestSupport.h"
#include "raster/MDrawerToMBitmap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace TransformTestSupport;

// Random rectangles, regions, clips, angles and operations over small bitmaps. Sources are
// at most 5 pixels a side, so a read past any edge soon falls outside the pixel buffer,
// where AddressSanitizer stops the test; writes are checked against the clip rectangle.
TEST(MRasterTransformFuzz, NoAccessOutsideAnyBitmap)
{
    // The fixed seed repeats the same rounds on every run with the same standard library, so a
    // round number in a failure can be reproduced.
    std::mt19937 generator(0x1234);
    auto between = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(generator); };
    auto coordinate = [&](float low, float high) {
        // Whole numbers half of the time: they hit the exact edge cases.
        const float value = std::uniform_real_distribution<float>(low, high)(generator);
        return between(0, 1) == 0 ? std::round(value) : value;
    };
    // Lives across the rounds, so Create also has to cope with a mask that already holds another
    // size.
    MAlphaMask mask;
    for (int round = 0; round < 20000; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        const MBitmap source = RasterFixtures::Random(between(1, 5), between(1, 5), round);
        const int width = between(1, 14), height = between(1, 14);
        // Background seeds start at 50000 while source seeds stay below 20000, so the two never
        // share a seed.
        const MBitmap background = RasterFixtures::Random(width, height, 50000 + round);
        MBitmap target = background;
        target.SetClipRect({between(-3, width), between(-3, height), between(-1, width + 3), between(-1, height + 3)});
        // Read back after SetClipRect, so the check uses the clip the bitmap kept, not the one
        // requested.
        const MRectT<int> clip = target.ClipRect;
        const MRectT<int> rect{between(-8, 18), between(-8, 18), between(-8, 22), between(-8, 22)};
        const float left = coordinate(-7, 8), top = coordinate(-7, 8);
        // One time in six the source span has no width; otherwise right may also fall slightly
        // left of left, giving a reversed span.
        const float right = between(0, 5) == 0 ? left : coordinate(left - 1, 10);
        const float bottom = between(0, 5) == 0 ? top : coordinate(top - 1, 10);
        // floor rather than a plain cast, which would round towards zero: -0.5 must give column
        // -1, not 0.
        const MRectT<int> region{static_cast<int>(std::floor(left)), static_cast<int>(std::floor(top)),
                                 static_cast<int>(std::floor(right)), static_cast<int>(std::floor(bottom))};
        // One angle in five is a multiple of an eighth turn, up to 8 * 0.7853982, a full turn.
        const float angle = between(0, 4) == 0 ? between(0, 8) * 0.7853982f : coordinate(-7, 7);
        const double angle1 = coordinate(-1, 7), angle2 = coordinate(-1, 7);
        const unsigned char alpha = static_cast<unsigned char>(between(0, 2) == 0 ? 255 : between(0, 255));
        const int op = between(1, 26);
        MColorOp::Dispatch(op, MColorOp::BlitColour(alpha), [&](auto operation) {
            target.StretchBlt(rect, source, left, top, right, bottom, operation, between(0, 3));
            // The one-axis blits take fractions along the stretched axis only, so the other axis
            // gets the whole rows or columns of region.
            target.StretchBltH(rect, const_cast<MBitmap&>(source), left, region.Top, right, region.Bottom, operation);
            target.StretchBltV(rect, const_cast<MBitmap&>(source), region.Left, top, region.Right, bottom, operation);
            target.RotatedBlt(rect, const_cast<MBitmap&>(source), left, top, right, bottom, angle, operation);
            target.StretchBltArc(rect, const_cast<MBitmap&>(source), left, top, right, bottom, angle1, angle2,
                                 operation);
        });
        // Either side may be 0, so empty masks are painted too.
        mask.Create(MVector2DT<int>(between(0, 5), between(0, 5)));
        mask.Fill(static_cast<unsigned char>(between(0, 255)));
        MDrawerToMBitmap drawer(&target);
        drawer.AlphaMask(rect, mask, {between(-6, 6), between(-6, 6)}, MColor(10, 200, 30, alpha),
                         static_cast<MColorOp::Enum>(op));
        drawer.StretchBltF({left * 1.7, top * 1.3, right * 2.1, bottom * 1.9}, const_cast<MBitmap&>(source), region,
                           alpha, static_cast<MColorOp::Enum>(op));

        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                // The clip edges are inclusive. With Left 5 and Right 2 every x counts as outside,
                // so an empty clip demands an untouched target.
                const bool outside = x < clip.Left || x > clip.Right || y < clip.Top || y > clip.Bottom;
                ASSERT_TRUE(!outside || target.Pixel(x, y) == background.Pixel(x, y))
                    << "written outside the clip at " << x << ", " << y;
            }
    }
}

TEST(MRasterTransformFuzz, ExtremeCoordinatesDrawSafely)
{
    const MBitmap source = RasterFixtures::Random(3, 2, 4);
    MBitmap target = RasterFixtures::Random(6, 5, 5);
    const MBitmap before = target;
    constexpr int big = std::numeric_limits<int>::max(), small = std::numeric_limits<int>::min();
    constexpr float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const MColorOp::AlphaBlendOp op{{MColorOp::BlitColour(255)}};
    const MRectT<int> rects[] = {{small, small, big, big}, {small, 0, small, 4}, {big, 0, big, 4}, {0, 0, big, 4}};
    // 3e9 exceeds the largest int, 2147483647, and -1e-30f floors to -1 although a cast gives 0.
    const float positions[][4] = {{nan, 0, 1, 1}, {0, 0, inf, 1}, {-inf, 0, 1, 1}, {-3e9f, -3e9f, 3e9f, 3e9f},
                                  {-1e-30f, 0, 2, 1}, {0, 0, 1e30f, 1}};
    for (const MRectT<int>& rect : rects)
        for (const auto& p : positions)
        {
            target.StretchBlt(rect, source, p[0], p[1], p[2], p[3], op, 1);
            target.StretchBltH(rect, const_cast<MBitmap&>(source), p[0], small, p[2], big, op);
            target.StretchBltV(rect, const_cast<MBitmap&>(source), small, p[1], big, p[3], op);
            // The right edge doubles as the angle, so infinite and huge angles are covered as
            // well.
            target.RotatedBlt(rect, const_cast<MBitmap&>(source), p[0], p[1], p[2], p[3], p[2], op);
            // At 1e300 subtracting a full turn leaves a double unchanged, so an angle reduced by
            // repeated subtraction would never finish.
            target.StretchBltArc(rect, const_cast<MBitmap&>(source), p[0], p[1], p[2], p[3], -1e300, 1e300, op);
        }
    MDrawerToMBitmap drawer(&target);
    const double dnan = std::numeric_limits<double>::quiet_NaN();
    drawer.StretchBltF({dnan, 0, 3, 3}, const_cast<MBitmap&>(source), {0, 0, 2, 1}, 255, MColorOp::Copy);
    // These edges lie beyond the range of float as well as int.
    drawer.StretchBltF({-1e300, -1e300, 1e300, 1e300}, const_cast<MBitmap&>(source), {0, 0, 2, 1}, 255,
                       MColorOp::Copy);
    SUCCEED() << "no sanitizer report";
}
