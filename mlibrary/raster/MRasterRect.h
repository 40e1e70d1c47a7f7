#pragma once

#include "graphics/MBitmap.h"
#include "raster/MShapePainter.h"

#include <algorithm>

//==============================================================================
// Axis-aligned rectangles and spans, for every colour operation, each pixel at full
// coverage (so the weight is the colour's own alpha):
//
//   HLine / VLine   one row or column between two ends given in either order
//   Rectangle       the one-pixel outline: top row, bottom row, then the left and right
//                   columns strictly between them
//   FillRectangle   every pixel, rows outer and columns inner
//
// Everything is cut to the bitmap's clip rectangle.
//==============================================================================

namespace MRaster
{
/** Row y from column x to column x2 (either order), left to right. */
template <class Op>
void HLine(MBitmap& bitmap, int x, int y, int x2, Op op) noexcept
{
    if (!CanDraw(bitmap))
        return;
    const MRectT<int>& clip = bitmap.ClipRect;
    if (y < clip.Top || y > clip.Bottom)
        return;
    const int left = std::max(std::min(x, x2), clip.Left), right = std::min(std::max(x, x2), clip.Right);
    if (left <= right)
        MShapePainterT<Op>(bitmap, op).Span(y, left, right);
}

/** Column x from row y to row y2 (either order), top to bottom. */
template <class Op>
void VLine(MBitmap& bitmap, int x, int y, int y2, Op op) noexcept
{
    if (!CanDraw(bitmap))
        return;
    const MRectT<int>& clip = bitmap.ClipRect;
    if (x < clip.Left || x > clip.Right)
        return;
    const int top = std::max(std::min(y, y2), clip.Top), bottom = std::min(std::max(y, y2), clip.Bottom);
    const MShapePainterT<Op> painter(bitmap, op);
    for (int row = top; row <= bottom; ++row)
        painter.Visit(x, row, 255);
}

/**
 * The outline of rect, which must be ordered (left <= right, top <= bottom). The top and
 * bottom rows own the corners; the sides are drawn only when there are rows between them, so
 * a one-row rectangle touches no other row (its row is combined twice, as top and bottom).
 * An edge whose row or column lies outside the clip rectangle is dropped whole.
 */
template <class Op>
void Rectangle(MBitmap& bitmap, const MRectT<int>& rect, Op op) noexcept
{
    HLine(bitmap, rect.Left, rect.Top, rect.Right, op);
    HLine(bitmap, rect.Left, rect.Bottom, rect.Right, op);
    if (rect.Bottom >= rect.Top + 2)
    {
        VLine(bitmap, rect.Left, rect.Top + 1, rect.Bottom - 1, op);
        VLine(bitmap, rect.Right, rect.Top + 1, rect.Bottom - 1, op);
    }
}

/** Fills rect (ordered) cut to the clip rectangle, through the operation's rule. */
template <class Op>
void FillRectangle(MBitmap& bitmap, MRectT<int> rect, Op op) noexcept
{
    if (!CanDraw(bitmap) || bitmap.ClipRectangle(rect))
        return;
    MShapePainterT<Op> painter(bitmap, op);
    if (painter.DrawsNothing())
        return;
    for (int y = rect.Top; y <= rect.Bottom; ++y)
        painter.Span(y, rect.Left, rect.Right);
}
}
