#pragma once

#include "graphics/MBitmap.h"
#include "raster/MColorOp.h"
#include "raster/MPixelRow.h"

#include <algorithm>
#include <type_traits>

//==============================================================================
// How the shape primitives (lines, outlines, spans, rectangle and polygon fills) hand one
// pixel or one run of a row to a colour operation. A shape is an ordered list of visits:
// each visit applies the operation's shape rule to one pixel with one coverage, coverage 0
// included (Overlay, Average and Copy change a pixel even at weight 0).
//
// Any class with a ProcessShapePixel(MBitmap&, x, y, coverage, 0) member can stand in for an
// operation class; runs then go pixel by pixel through that member, in order.
//==============================================================================

namespace MRaster
{
/** True for the operation classes of MColorOp, whose arithmetic the row kernels carry. */
template <class Op>
inline constexpr bool IsColourOp = requires(MColor& target, MColor s) { Op::Combine(target, s, 0u); };

/** True for operations that leave every pixel unchanged when the colour's alpha is 0. */
template <class Op>
constexpr bool SkipsAtZeroAlpha() noexcept
{
    if constexpr (IsColourOp<Op>)
        return Op::ZeroWeightKeepsTarget;
    else
        return false;
}

/** One visit of pixel (x, y), which the caller has clipped. */
template <class Op>
inline void Visit(MBitmap& bitmap, int x, int y, unsigned coverage, const Op& op) noexcept
{
    if constexpr (MColorOp::IsCopy<Op>)
        op.ShapePixel(bitmap.Pixel(x, y), coverage);
    else
        op.ProcessShapePixel(bitmap, x, y, static_cast<unsigned char>(coverage), 0);
}

/** Visits the pixels left..right of row y at full coverage, left to right (clipped by the caller). */
template <class Op>
inline void VisitRun(MBitmap& bitmap, int left, int right, int y, const Op& op) noexcept
{
    if constexpr (IsColourOp<Op>)
    {
        MColor* row = bitmap.Row(y) + left;
        const int count = right - left + 1;
        if constexpr (MColorOp::IsCopy<Op>)
        {
            const MColor c = op.Colour;
            std::fill_n(row, count, MColor(c.R, c.G, c.B, static_cast<unsigned char>(op.ShapeWeight(255))));
        }
        else if constexpr (std::is_same_v<Op, MColorOp::AddOp> || std::is_same_v<Op, MColorOp::SubtractOp>)
        {
            // One amount per channel for the whole run (0 for alpha, which stays): blocks of 16
            // pixels against a repeated pattern of amounts, a loop the compiler vectorises.
            const unsigned w = op.ShapeWeight(255);
            const MColor c = op.Colour;
            const unsigned char amounts[4] = {static_cast<unsigned char>(((c.R + 1u) * w) >> 8),
                                              static_cast<unsigned char>(((c.G + 1u) * w) >> 8),
                                              static_cast<unsigned char>(((c.B + 1u) * w) >> 8), 0};
            constexpr int block = 64;
            unsigned char pattern[block];
            for (int j = 0; j < block; ++j)
                pattern[j] = amounts[j & 3];
            auto* bytes = reinterpret_cast<unsigned char*>(row);
            const int total = count * 4;
            auto combine = [](unsigned p, unsigned k) {
                if constexpr (std::is_same_v<Op, MColorOp::AddOp>)
                    return static_cast<unsigned char>(p + k > 255 ? 255 : p + k);
                else
                    return static_cast<unsigned char>(p > k ? p - k : 0);
            };
            int i = 0;
            for (; i + block <= total; i += block)
                for (int j = 0; j < block; ++j)
                    bytes[i + j] = combine(bytes[i + j], pattern[j]);
            for (; i < total; ++i)
                bytes[i] = combine(bytes[i], pattern[i & 3]);
        }
        else if constexpr (std::is_same_v<Op, MColorOp::ModulateScreenOp> || std::is_same_v<Op, MColorOp::ScreenModulateOp>)
        {
            // These two have no inline row form; they go through their pixel routine.
            for (int x = left; x <= right; ++x)
                op.ProcessShapePixel(bitmap, x, y, 255, 0);
        }
        else
            MPixelRow::Shape(row, count, 255, op);
    }
    else
    {
        for (int x = left; x <= right; ++x)
            op.ProcessShapePixel(bitmap, x, y, 255, 0);
    }
}

/** True when the bitmap holds RGBA pixels that the primitives can draw into. */
inline bool CanDraw(const MBitmap& bitmap) noexcept
{
    return bitmap.Items != nullptr && !bitmap.Palettized;
}
}
