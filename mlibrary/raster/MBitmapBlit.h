#pragma once

#include "graphics/MBitmap.h"
#include "raster/MColorOp.h"
#include "raster/MPixelRow.h"

//==============================================================================
// MBitmap::BitBlt: a block of a source bitmap drawn at its own size through the blit rule
// of one colour operation. Copy goes to MBitmap::BitBltFast instead (the drawer decides).
//==============================================================================

template <class Op, class TSource>
void MBitmap::BitBlt(MRectT<int> rect, TSource& source, MVector2DT<int> position, Op op) noexcept
{
    if (!Items || !source.Items || Palettized || source.Palettized)
        return;
    if (ClipBlockTransfer(rect, source, position))
        return;
    if (rect.Top > rect.Bottom || rect.Left > rect.Right)
        return;
    if constexpr (Op::ZeroWeightKeepsTarget)
        if (op.Colour.A == 0)
            return;
    const int width = rect.Right - rect.Left + 1;
    // Within one bitmap each source pixel is read just before its target pixel is written, so
    // pixels written earlier in the pass are read again where the blocks overlap: only the
    // pixel-by-pixel loop keeps that order.
    const bool sameBitmap = static_cast<const void*>(&source) == static_cast<const void*>(this);
    for (int y = rect.Top; y <= rect.Bottom; ++y)
    {
        MColor* target = Row(y) + rect.Left;
        const MColor* from = source.Row(position.Y + (y - rect.Top)) + position.X;
        if (sameBitmap)
            MPixelRow::BlitOrdered(target, from, width, op);
        else
            MPixelRow::Blit(target, from, width, op);
    }
}
