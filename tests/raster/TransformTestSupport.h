#pragma once

#include "graphics/MAlphaMask.h"
#include "graphics/MBitmap.h"
#include "raster/MColorOp.h"

#include <initializer_list>
#include <string>
#include <vector>

//==============================================================================
// Small helpers for the tests of mask painting and of the scaled, one-axis, rotated and
// sector blits.
//==============================================================================

namespace TransformTestSupport
{
/** A bitmap of the size with every pixel set to colour. */
inline MBitmap Filled(int width, int height, MColor colour)
{
    MBitmap bitmap(MVector2DT<int>(width, height));
    bitmap.Fill(colour);
    return bitmap;
}

/**
 * A source whose pixel (x, y) names itself: R = 10 * x + 1, G = 10 * y + 1, B = 7, A = 255,
 * so a written pixel tells which source pixel it shows (for sizes up to 25).
 */
inline MBitmap Labelled(int width, int height)
{
    MBitmap bitmap(MVector2DT<int>(width, height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bitmap.Pixel(x, y) = MColor(static_cast<unsigned char>(10 * x + 1), static_cast<unsigned char>(10 * y + 1), 7);
    return bitmap;
}

/** The source column that a pixel of a Labelled source came from; -1 when it is no such pixel. */
inline int LabelColumn(MColor pixel)
{
    return pixel.B == 7 && pixel.A == 255 && pixel.R % 10 == 1 ? pixel.R / 10 : -1;
}

/** The source row that a pixel of a Labelled source came from; -1 when it is no such pixel. */
inline int LabelRow(MColor pixel)
{
    return pixel.B == 7 && pixel.A == 255 && pixel.G % 10 == 1 ? pixel.G / 10 : -1;
}

/** A mask of the size with the given bytes, row after row. */
inline void MakeMask(MAlphaMask& mask, int width, int height, std::initializer_list<int> bytes)
{
    mask.Create(MVector2DT<int>(width, height));
    int i = 0;
    for (int value : bytes)
        mask.GetItems()[i++] = static_cast<unsigned char>(value);
}

/** The columns of row y that a Labelled source's pixels came from (-1 where none did). */
inline std::vector<int> RowColumns(const MBitmap& bitmap, int y)
{
    std::vector<int> columns;
    for (int x = 0; x < bitmap.Size.X; ++x)
        columns.push_back(LabelColumn(bitmap.Pixel(x, y)));
    return columns;
}

/** True when both bitmaps have the same size and bytes. */
inline bool SamePixels(const MBitmap& a, const MBitmap& b)
{
    if (a.Size != b.Size)
        return false;
    for (int y = 0; y < a.Size.Y; ++y)
        for (int x = 0; x < a.Size.X; ++x)
            if (!(a.Pixel(x, y) == b.Pixel(x, y)))
                return false;
    return true;
}

/** The pixel as "(R, G, B, A)" for failure messages. */
inline std::string Describe(MColor c)
{
    return "(" + std::to_string(c.R) + ", " + std::to_string(c.G) + ", " + std::to_string(c.B) + ", " +
           std::to_string(c.A) + ")";
}

/** Calls function(op) with the operation object of each value 1 to 26 holding colour. */
template <class TFunction>
void ForEachOperation(MColor colour, TFunction&& function)
{
    for (int value = 1; value <= 26; ++value)
        MColorOp::Dispatch(value, colour, function);
}
}
