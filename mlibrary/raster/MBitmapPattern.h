#pragma once

#include "graphics/MBitmap.h"
#include "raster/MColorOp.h"
#include "raster/MPixelRow.h"

#include <algorithm>

//==============================================================================
// MBitmap::PatBltFromRect: a rectangle filled with a source region repeated in both
// directions, a copy of the region's top-left pixel at (originX, originY).
//==============================================================================

template <class Op, class TSource>
void MBitmap::PatBltFromRect(MRectT<int> rect, TSource& source, MRectT<int> sourceRegion, Op op, int originX,
                             int originY) noexcept
{
    if (!Items || !source.Items || Palettized || source.Palettized)
        return;
    // The region comes from style data: one that is inverted or reaches outside the source
    // bitmap draws nothing rather than reading outside the source.
    if (sourceRegion.IsEmpty() || sourceRegion.Left < 0 || sourceRegion.Top < 0 ||
        sourceRegion.Right >= source.Size.X || sourceRegion.Bottom >= source.Size.Y)
        return;
    if (ClipRectangle(rect))
        return;
    const int periodX = sourceRegion.Right - sourceRegion.Left + 1;
    const int periodY = sourceRegion.Bottom - sourceRegion.Top + 1;
    // The phase as a true modulo in 64 bits: any origin gives a column inside the region.
    const auto phase = [](long long offset, int period) noexcept {
        const long long remainder = offset % period;
        return static_cast<int>(remainder < 0 ? remainder + period : remainder);
    };
    const int startX = sourceRegion.Left + phase(static_cast<long long>(rect.Left) - originX, periodX);
    int sourceY = sourceRegion.Top + phase(static_cast<long long>(rect.Top) - originY, periodY);
    const int width = rect.Right - rect.Left + 1;
    for (int y = rect.Top; y <= rect.Bottom; ++y)
    {
        if (sourceY > sourceRegion.Bottom)
            sourceY = sourceRegion.Top;
        MColor* target = Row(y) + rect.Left;
        const MColor* sourceRow = source.Row(sourceY);
        // Whole periods first, each a plain block blit, then the remaining part of the period.
        int x = 0;
        int sourceX = startX;
        const bool sameBitmap = static_cast<const void*>(&source) == static_cast<const void*>(this);
        while (x < width)
        {
            const int run = std::min(width - x, sourceRegion.Right - sourceX + 1);
            if (sameBitmap)
                MPixelRow::BlitOrdered(target + x, sourceRow + sourceX, run, op);
            else
                MPixelRow::Blit(target + x, sourceRow + sourceX, run, op);
            x += run;
            sourceX = sourceRegion.Left;
        }
        ++sourceY;
    }
}
