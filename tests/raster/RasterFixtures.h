#pragma once

#include "graphics/MBitmap.h"

#include <cstdint>
#include <random>

//==============================================================================
// Deterministic pictures for the raster tests.
//==============================================================================

namespace RasterFixtures
{
/**
 * A background that exercises the operation rules: R rises to the right, G downwards, B
 * diagonally; alpha falls from 255 at the top to 0, with a fully transparent band in the
 * bottom quarter (where Copy, Overlay and Average behave differently).
 */
inline MBitmap Background(int width, int height)
{
    MBitmap bitmap(MVector2DT<int>(width, height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const int alpha = y >= height * 3 / 4 ? 0 : 255 - (y * 255) / (height * 3 / 4);
            bitmap.Pixel(x, y) = MColor(static_cast<unsigned char>((x * 255) / (width - 1)),
                                        static_cast<unsigned char>((y * 255) / (height - 1)),
                                        static_cast<unsigned char>(((x + y) * 255) / (width + height - 2)),
                                        static_cast<unsigned char>(alpha));
        }
    return bitmap;
}

/** A source picture: colour bands across, alpha rising from 0 at the left to 255 at the right. */
inline MBitmap Source(int width, int height)
{
    static constexpr MColor Bands[] = {{255, 0, 0}, {0, 200, 0}, {0, 0, 255}, {255, 255, 255}, {40, 40, 40}, {250, 160, 20}};
    MBitmap bitmap(MVector2DT<int>(width, height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            MColor colour = Bands[(y * 6) / height];
            colour.A = static_cast<unsigned char>((x * 255) / (width - 1));
            bitmap.Pixel(x, y) = colour;
        }
    return bitmap;
}

/** Random pixels salted with the edge values 0, 1, 127, 128, 254 and 255. */
inline MBitmap Random(int width, int height, std::uint32_t seed)
{
    static constexpr unsigned char Edges[] = {0, 1, 127, 128, 254, 255};
    std::mt19937 generator(seed);
    MBitmap bitmap(MVector2DT<int>(width, height));
    auto* bytes = bitmap.Items.get();
    for (int i = 0; i < width * height * 4; ++i)
    {
        const std::uint32_t r = generator();
        bytes[i] = (r & 3) == 0 ? Edges[(r >> 2) % 6] : static_cast<unsigned char>(r >> 8);
    }
    return bitmap;
}
}
