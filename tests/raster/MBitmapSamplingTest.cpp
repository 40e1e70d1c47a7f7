/*
 * Compares the bitmap's two samplers with a slow reference and with values worked out by hand.
 * ReferenceBilinear treats one channel at a time and must agree exactly, not nearly, at whole,
 * half-way and random positions. The bitmaps include ones a single pixel wide or high, which have
 * no second neighbour to blend with. The remaining tests cover positions outside the bitmap and
 * cubic values beyond the byte range.
 */
#include "graphics/MBitmap.h"

#include "RasterFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
/** The two-neighbour sample written out channel by channel, as the bitmap's contract states it. */
MColor ReferenceBilinear(const MBitmap& bitmap, float x, float y)
{
    const int width = bitmap.Size.X, height = bitmap.Size.Y;
    // Picks the first of the two neighbours. The last column uses the pair before it with full
    // weight: width 7 at x = 6 gives index 5 and weight 255. The reference holds only for
    // positions inside the bitmap, since farther out the weight would exceed 255.
    auto cell = [](float position, int size) {
        int index = position < 0 ? 0 : static_cast<int>(position);
        if (size >= 2 && index >= size - 1)
            index = size - 2;
        return index;
    };
    const int ix = cell(x, width), iy = cell(y, height);
    const int wx = static_cast<int>(std::nearbyint(255.0f * (x - static_cast<float>(ix))));
    const int wy = static_cast<int>(std::nearbyint(255.0f * (y - static_cast<float>(iy))));
    // Weights 0 and 255 return a pixel unchanged; going through the shift would turn 255 into 254.
    auto mix = [](int a, int b, int w) { return w == 0 ? a : (w == 255 ? b : (b * w + a * (255 - w)) >> 8); };
    auto channel = [&](int column, int row, int c) {
        const MColor p = bitmap.Pixel(column, row);
        return c == 0 ? p.R : (c == 1 ? p.G : (c == 2 ? p.B : p.A));
    };
    int result[4];
    for (int c = 0; c < 4; ++c)
    {
        // Rows are mixed and truncated before the vertical mix, and the order affects the low
        // bits. A single column or row is returned as it is, because blending it with itself would
        // lose one.
        auto rowValue = [&](int row) {
            return width >= 2 ? mix(channel(ix, row, c), channel(ix + 1, row, c), wx) : channel(ix, row, c);
        };
        result[c] = height >= 2 ? mix(rowValue(iy), rowValue(iy + 1), wy) : rowValue(iy);
    }
    return MColor(static_cast<unsigned char>(result[0]), static_cast<unsigned char>(result[1]),
                  static_cast<unsigned char>(result[2]), static_cast<unsigned char>(result[3]));
}
}

TEST(MBitmapSampling, BilinearMatchesTheChannelFormula)
{
    std::mt19937 generator(0x1234);
    for (auto [width, height] : {std::pair{7, 5}, {1, 4}, {5, 1}, {2, 2}, {1, 1}})
    {
        const MBitmap bitmap = RasterFixtures::Random(width, height, width * 10 + height);
        // For a width of 1 both limits are 0, so x is 0 before the half-way shift below.
        std::uniform_real_distribution<float> xs(0.0f, static_cast<float>(width - 1));
        std::uniform_real_distribution<float> ys(0.0f, static_cast<float>(height - 1));
        std::vector<std::pair<float, float>> positions;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                positions.push_back({static_cast<float>(x), static_cast<float>(y)});
        for (int i = 0; i < 3000; ++i)
        {
            // Half-way points hit the halves-to-even rounding of the weight.
            const float x = xs(generator), y = ys(generator);
            positions.push_back(i % 3 == 0 ? std::pair{std::floor(x) + 0.5f, y} : std::pair{x, y});
        }
        for (auto [x, y] : positions)
        {
            // The shift to a half-way point can pass the last column: with width 1, x becomes 0.5
            // and is brought back to 0.
            if (x > static_cast<float>(width - 1))
                x = static_cast<float>(width - 1);
            ASSERT_EQ(bitmap.GetItemf(x, y), ReferenceBilinear(bitmap, x, y)) << width << "x" << height << " at " << x
                                                                               << ", " << y;
        }
    }
}

TEST(MBitmapSampling, BilinearEdgeValues)
{
    MBitmap bitmap(MVector2DT<int>(2, 1));
    bitmap.Pixel(0, 0) = MColor(0, 255, 255, 255);
    bitmap.Pixel(1, 0) = MColor(255, 255, 0, 255);
    // (255 * 128 + 0 * 127) >> 8 = 127 for red, and 255 * 127 >> 8 = 126 for blue, which falls
    // instead of rising.
    EXPECT_EQ(bitmap.GetItemf(0.5f, 0.0f), MColor(127, 254, 126, 254)) << "weight 127.5 rounds to 128";
    EXPECT_EQ(bitmap.GetItemf(1.0f, 0.0f), bitmap.Pixel(1, 0)) << "the last column whole";
    // Outside the bitmap the edge serves; nothing outside is read.
    EXPECT_EQ(bitmap.GetItemf(-3.0f, 0.0f), bitmap.Pixel(0, 0));
    EXPECT_EQ(bitmap.GetItemf(9.0f, 5.0f), bitmap.Pixel(1, 0));
}

TEST(MBitmapSampling, BicubicWholePositionsAndLimits)
{
    const MBitmap picture = RasterFixtures::Random(6, 5, 3);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            ASSERT_EQ(picture.GetItemfCubic(static_cast<float>(x), static_cast<float>(y)), picture.Pixel(x, y));
    // Repeating edge pixels is not enough here. Between rows -1 and 0 the four rows would be -2 to
    // 1, and row 1 would leak in, so the position or its fraction has to be limited too.
    EXPECT_EQ(picture.GetItemfCubic(-4.5f, -0.5f), picture.Pixel(0, 0)) << "edge pixels repeat outwards";
    EXPECT_EQ(picture.GetItemfCubic(40.0f, 1e9f), picture.Pixel(5, 4));

    // Rows 0, 255, 255, 255: the curve overshoots above 255 near the second pixel and is
    // limited there; 0, 0, 255, 255 halfway gives 127.5, truncated.
    MBitmap steps(MVector2DT<int>(4, 2));
    const unsigned char overshoot[] = {0, 255, 255, 255}, ramp[] = {0, 0, 255, 255};
    for (int x = 0; x < 4; ++x)
    {
        steps.Pixel(x, 0) = MColor(overshoot[x], ramp[x], 0, 255);
        steps.Pixel(x, 1) = steps.Pixel(x, 0);
    }
    // At t = 0.25 the curve through 0, 255, 255, 255 reaches about 272.9 before it is limited.
    EXPECT_EQ(steps.GetItemfCubic(1.25f, 0.0f).R, 255);
    EXPECT_EQ(steps.GetItemfCubic(1.5f, 0.0f).G, 127);
}
