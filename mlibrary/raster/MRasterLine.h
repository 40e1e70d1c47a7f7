#pragma once

#include "graphics/MBitmap.h"
#include "raster/MGeometry2D.h"
#include "raster/MShapePainter.h"

#include <cmath>
#include <cstdint>

//==============================================================================
// Lines one pixel wide, for every colour operation.
//
// Line: between integer points, a Bresenham walk along the major axis whose error term also
// gives the distance of the ideal line from the main pixel's centre; that distance splits 255
// between the main pixel and its neighbour across the minor axis. Both ends get 255.
//
// LineF: between double-precision points, steps of exactly one unit along the segment, each
// point splatted bilinearly over the 2 x 2 pixels around it and combined at once (no
// coverage buffer, so overlapping splats combine a pixel several times).
//
// Both clip the segment to the bitmap's clip rectangle first (MGeometry2D::ClipLine) and walk
// the clipped segment; every visit is tested against the clip rectangle again.
//==============================================================================

namespace MRaster
{
/** Whether (x, y) lies inside the inclusive rectangle. */
inline bool Inside(const MRectT<int>& clip, int x, int y) noexcept
{
    return x >= clip.Left && x <= clip.Right && y >= clip.Top && y <= clip.Bottom;
}

/**
 * Draws the integer line from..to with the operation. A segment and its reverse give the same
 * visits; from == to visits that one pixel at 255. Draws nothing into an empty or palettised
 * bitmap.
 */
template <class Op>
void Line(MBitmap& bitmap, MVector2DT<int> from, MVector2DT<int> to, Op op) noexcept
{
    if (!CanDraw(bitmap))
        return;
    const MRectT<int> clip = bitmap.ClipRect;
    if (!MGeometry2D::ClipLine(clip, from, to))
        return;
    const MShapePainterT<Op> painter(bitmap, op);
    auto visit = [&](int x, int y, unsigned coverage) {
        if (Inside(clip, x, y))
            painter.Visit(x, y, coverage);
    };
    const int x0 = from.X, y0 = from.Y, x1 = to.X, y1 = to.Y;
    const int dx = x1 - x0, dy = y1 - y0;
    const int adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    const int sx = (dx > 0) - (dx < 0), sy = (dy > 0) - (dy < 0);
    if (dx != 0 || dy != 0)
    {
        // 64-bit terms: a clipped length times 256 need not fit in 32 bits on huge bitmaps.
        if (adx > ady)
        {
            int x = x0, y = y0;
            std::int64_t e = -adx;
            do
            {
                const int v = static_cast<int>((256 * (adx + e)) / (2 * std::int64_t(adx)));
                visit(x, y, static_cast<unsigned>(255 - (v < 0 ? -v : v)));
                if (v > 0)
                    visit(x, y + sy, static_cast<unsigned>(v));
                else if (v < 0)
                    visit(x, y - sy, static_cast<unsigned>(-v));
                e += 2 * std::int64_t(ady);
                x += sx;
                if (e >= 0)
                {
                    y += sy;
                    e -= 2 * std::int64_t(adx);
                }
            } while (x != x1);
        }
        else
        {
            int x = x0, y = y0;
            std::int64_t e = -ady;
            do
            {
                const int v = static_cast<int>((256 * (ady + e)) / (2 * std::int64_t(ady)));
                visit(x, y, static_cast<unsigned>(255 - (v < 0 ? -v : v)));
                if (v > 0)
                    visit(x + sx, y, static_cast<unsigned>(v));
                else if (v < 0)
                    visit(x - sx, y, static_cast<unsigned>(-v));
                e += 2 * std::int64_t(adx);
                if (e >= 0)
                {
                    x += sx;
                    e -= 2 * std::int64_t(ady);
                }
                y += sy;
            } while (y != y1);
        }
    }
    visit(x1, y1, 255);
}

/** The bilinear splat of the point (x, y) (both at least 0 after clipping). */
template <class Op>
inline void Splat(const MShapePainterT<Op>& painter, const MRectT<int>& clip, double x, double y) noexcept
{
    const int ix = static_cast<int>(x), iy = static_cast<int>(y);
    const int fx = static_cast<int>(255.0 * (x - ix)), fy = static_cast<int>(255.0 * (y - iy));
    auto visit = [&](int px, int py, int product) {
        const unsigned coverage = static_cast<unsigned>(product) >> 8;
        if (coverage != 0 && Inside(clip, px, py))
            painter.Visit(px, py, coverage);
    };
    visit(ix + 1, iy + 1, (fx + 1) * fy);
    visit(ix + 1, iy, (fx + 1) * (255 - fy));
    visit(ix, iy + 1, (256 - fx) * fy);
    visit(ix, iy, (256 - fx) * (255 - fy));
}

/**
 * Draws the anti-aliased line from..to with the operation. Points that are not finite draw
 * nothing (the walk could never reach its end). A clip rectangle of one column or one row
 * draws nothing.
 */
template <class Op>
void LineF(MBitmap& bitmap, MVector2DT<double> from, MVector2DT<double> to, Op op) noexcept
{
    if (!CanDraw(bitmap))
        return;
    if (!std::isfinite(from.X) || !std::isfinite(from.Y) || !std::isfinite(to.X) || !std::isfinite(to.Y))
        return;
    const MRectT<int> clip = bitmap.ClipRect;
    const MRectT<double> area(clip.Left, clip.Top, clip.Right, clip.Bottom);
    if (!MGeometry2D::ClipLine(area, from, to))
        return;
    const MShapePainterT<Op> painter(bitmap, op);
    // The single-precision 1.2e-38 widened: only matters for coordinates near 0.
    constexpr double epsilon = static_cast<double>(1.2e-38f);
    const double dx = to.X - from.X, dy = to.Y - from.Y;
    const double length = std::sqrt(dx * dx + dy * dy);
    double sx = 1.0, sy = 0.0;
    if (length != 0)
    {
        const double r = 1.0 / length;
        sx = r * dx;
        sy = r * dy;
    }
    if (length == 0 || std::fabs(sx) >= 0.001)
    {
        double x = from.X, y = from.Y;
        const double end = to.X + epsilon;
        do
        {
            Splat(painter, clip, x, y);
            x = x + sx;
            y = y + sy;
        } while (!(x > end));
    }
    else
    {
        // Near-vertical: walk from the upper end down, whichever end was given first.
        double x = from.X, y = from.Y, endY = to.Y;
        if (from.Y > to.Y)
        {
            x = to.X;
            y = to.Y;
            endY = from.Y;
            sx = -sx;
            sy = -sy;
        }
        const double end = endY + epsilon;
        do
        {
            Splat(painter, clip, x, y);
            x = x + sx;
            y = y + sy;
        } while (!(y > end));
    }
}
}
