#pragma once

#include "graphics/MBitmap.h"

#include <algorithm>
#include <climits>
#include <cstdint>

//==============================================================================
// Helpers shared by the scaled, one-axis, rotated and sector blits of this folder: float to
// integer conversions that cannot overflow, the exact two-neighbour (bilinear) sampler and
// the clipping of one stretched axis. Private to mlibrary/raster.
//==============================================================================

namespace MRasterSampling
{
/** A 64-bit value brought into the int range. */
inline int SaturateToInt(long long value) noexcept
{
    return value < INT_MIN ? INT_MIN : (value > INT_MAX ? INT_MAX : static_cast<int>(value));
}

/**
 * value truncated towards zero, limited to +-2^40 so that sums of a few such values stay
 * far inside 64 bits; only absurd rectangles ever reach the limit. Not a number gives 0.
 */
inline long long TruncSaturated(float value) noexcept
{
    constexpr float limit = 1099511627776.0f;
    if (!(value > -limit))
        return value != value ? 0 : -static_cast<long long>(limit);
    if (value > limit)
        return static_cast<long long>(limit);
    return static_cast<long long>(value);
}

/**
 * A value of 0 or more rounded to the nearest integer, halves to the even neighbour (the
 * default rounding mode). Adding 2^23 leaves no fraction bits, so the addition itself
 * rounds; this stays inline where lrint would be a library call per pixel.
 */
inline int RoundHalfEven(float value) noexcept
{
    constexpr float wholeOnly = 8388608.0f;
    return value < wholeOnly ? static_cast<int>((value + wholeOnly) - wholeOnly) : static_cast<int>(value);
}

/** True when both bitmaps hold plain RGBA pixels. Palettised bitmaps are not drawn. */
inline bool AreRgba(const MBitmap& target, const MBitmap& source) noexcept
{
    return !target.IsEmpty() && !target.Palettized && !source.IsEmpty() && !source.Palettized &&
           source.Size.X > 0 && source.Size.Y > 0;
}

//==============================================================================
// Two-neighbour sampling

/** One axis of a bilinear cell: the lower index and the weight (0 to 255) of index + 1. */
struct MBilinearAxis
{
    int Index = 0;
    unsigned Weight = 0;
};

/**
 * The cell of position along an axis of size pixels: the index truncated (0 when
 * negative), lowered to size - 2 when it is size - 1 or more on an axis of 2 or more
 * pixels; the weight 255 * (position - index) in single precision, halves to even. An axis
 * of one pixel has weight 0. position must lie within 0 to size - 1.
 */
inline MBilinearAxis BilinearCell(float position, int size) noexcept
{
    MBilinearAxis cell;
    if (size < 2)
        return cell;
    int index = position > 0.0f ? static_cast<int>(position) : 0;
    if (index >= size - 1)
        index = size - 2;
    cell.Index = index;
    cell.Weight = static_cast<unsigned>(RoundHalfEven(255.0f * (position - static_cast<float>(index))));
    return cell;
}

/**
 * a mixed with b by weight on R, G, B and A alike: a at 0, b at 255, otherwise
 * (b * w + a * (255 - w)) >> 8. Two channels share one 32-bit lane product: each product
 * pair sums to at most 255 * 255, so the lanes never carry into each other.
 */
inline MColor MixPixels(MColor a, MColor b, unsigned weight) noexcept
{
    const std::uint32_t wa = a.GetWord(), wb = b.GetWord();
    const std::uint32_t inverse = 255 - weight;
    const std::uint32_t even = (((wa & 0x00FF00FFu) * inverse + (wb & 0x00FF00FFu) * weight) >> 8) & 0x00FF00FFu;
    const std::uint32_t odd = (((wa >> 8) & 0x00FF00FFu) * inverse + ((wb >> 8) & 0x00FF00FFu) * weight) & 0xFF00FF00u;
    // Selected after the arithmetic rather than branched around it: scaled positions give
    // irregular runs of whole weights, which a branch would mispredict.
    std::uint32_t mixed = weight == 255 ? wb : (even | odd);
    mixed = weight == 0 ? wa : mixed;
    return MColor::FromWord(mixed);
}

/** The bilinear sample of row pointers upper and lower (lower unused at weight 0). */
inline MColor SampleCell(const MColor* upper, const MColor* lower, MBilinearAxis column, unsigned rowWeight,
                         bool twoColumns) noexcept
{
    const int x = column.Index;
    const MColor top = twoColumns ? MixPixels(upper[x], upper[x + 1], column.Weight) : upper[x];
    if (rowWeight == 0)
        return top;
    const MColor bottom = twoColumns ? MixPixels(lower[x], lower[x + 1], column.Weight) : lower[x];
    return MixPixels(top, bottom, rowWeight);
}

/**
 * The two-neighbour sample of source at (x, y), bit for bit that of MBitmap::GetItemf for
 * positions inside the bitmap (0 <= x <= width - 1, 0 <= y <= height - 1). Callers clamp
 * their positions first, so no pixel outside the bitmap is read.
 */
inline MColor SampleBilinear(const MBitmap& source, float x, float y) noexcept
{
    const MBilinearAxis column = BilinearCell(x, source.Size.X);
    const MBilinearAxis row = BilinearCell(y, source.Size.Y);
    const MColor* upper = source.Row(row.Index);
    const MColor* lower = source.Size.Y >= 2 ? upper + source.Size.X : upper;
    return SampleCell(upper, lower, column, row.Weight, source.Size.X >= 2);
}

//==============================================================================
// Clipping of one stretched axis

/**
 * The visible span of one axis of a scaled blit: target indices First to Last, index First
 * sampling position Start and each later one following at Step. Limit is the last position
 * that may be read (source size - 1).
 */
struct MStretchSpan
{
    int First = 0;
    int Last = -1;
    float Start = 0.0f;
    float Step = 0.0f;
    float Limit = 0.0f;

    /** The position of target index i, recomputed from the offset, at most Limit. */
    float PositionAt(int i) const noexcept
    {
        return std::min(static_cast<float>(i - First) * Step + Start, Limit);
    }
};

/**
 * Clips one axis of a stretched blit: target edges targetFirst..targetLast (inclusive),
 * clip edges clipFirst..clipLast, source positions sourceFirst..sourceLast, source size
 * sourceSize. Returns false when nothing is visible.
 *
 * The first visible index samples sourceFirst plus its offset times the step. A position
 * left of 0 moves the start right by the whole steps that lie left of the source and
 * restarts the positions at 0 there. When the end position passes sourceSize - 1 the span
 * is cut at the last index whose position does not pass it. The positions of a shifted
 * span can still pass sourceSize - 1 by less than one step; PositionAt limits them.
 */
inline bool ClipStretchSpan(int targetFirst, int targetLast, int clipFirst, int clipLast, float sourceFirst,
                            float sourceLast, int sourceSize, MStretchSpan& span) noexcept
{
    const float step = targetLast == targetFirst
                           ? 0.0f
                           : (sourceLast - sourceFirst) / static_cast<float>(static_cast<long long>(targetLast) - targetFirst);
    const float reciprocal = step == 0.0f ? 0.0f : 1.0f / step;
    const float limit = static_cast<float>(sourceSize - 1);

    const long long first = std::max(targetFirst, clipFirst);
    const float visibleStart =
        clipFirst > targetFirst
            ? sourceFirst + static_cast<float>(static_cast<long long>(clipFirst) - targetFirst) * step
            : sourceFirst;
    long long start = first;
    float position = visibleStart;
    if (visibleStart < 0.0f)
    {
        start = first - TruncSaturated(visibleStart * reciprocal);
        position = 0.0f;
    }

    long long last = std::min(targetLast, clipLast);
    const float visibleEnd =
        targetLast > clipLast
            ? sourceLast - static_cast<float>(static_cast<long long>(targetLast) - clipLast) * step
            : sourceLast;
    if (visibleEnd > limit)
    {
        if (position > limit)
            return false;
        last = std::min(last, start + TruncSaturated((limit - position) * reciprocal));
    }
    if (last < start)
        return false;

    // first <= start <= last and last is at most an int coordinate, so both fit.
    span.First = static_cast<int>(start);
    span.Last = static_cast<int>(last);
    span.Start = position;
    span.Step = step;
    span.Limit = limit;
    return true;
}
}
