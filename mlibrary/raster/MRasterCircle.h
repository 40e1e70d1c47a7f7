#pragma once

#include "graphics/MBitmap.h"
#include "raster/MColorOp.h"
#include "raster/MRasterTransform.h"
#include "raster/MShapePainter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

//==============================================================================
// Circles of the software raster: the anti-aliased one-pixel outline (MRaster::Circle) and
// the anti-aliased disc (MRaster::FillCircle) of an integer centre and radius, one instance
// per colour operation class, compiled in MRasterCircle.cpp. Both write only pixels inside
// the bitmap's clip rectangle, and what a pixel inside the clip becomes never depends on the
// clip, so a partial repaint matches a full one. Square roots and coverages are computed in
// single precision step by step (the raster is built without floating-point contraction).
//
// Outline: the four axis points at coverage 255, then for each column h of one octant the
//   exact height e of the circle splits the coverage between the pixel above it (outer) and
//   the one below (inner), mirrored into all eight octants, and the 45-degree seam once. No
//   pixel is visited twice; radius 0 draws the centre pixel once. A negative radius draws
//   the circle of its absolute value, but only when that circle's bounding box lies wholly
//   inside the clip rectangle. Radii beyond +-46340 draw nothing.
// Disc: rows from top to bottom; each row spans hw(i) pixels either side of the centre. The
//   top and bottom rows (offsets -r and r) give every pixel its own coverage by its distance
//   (255 up to r, 0 from r + 1); every other row gives its two end pixels their own coverage
//   and the pixels between 255. The row and each span are cut to the clip before drawing.
//   A radius of 0 or below draws nothing.
//==============================================================================

namespace MRasterCircle
{
using Wide = std::int64_t;

/** Largest radius of the outline: (r - h) * (r + h) stays a 32-bit product. */
inline constexpr int MaxOutlineRadius = 46340;

using MClip = MShapeClip;

/** Outer row g and outer coverage u of the outline's column h (radius r). */
struct MOctantColumn
{
    int Product;
    int G;
    int Coverage;

    MOctantColumn(int r, int h) noexcept : Product((r - h) * (r + h)), G(0), Coverage(0)
    {
        if (Product < 0)
            return;
        const float e = std::sqrt(static_cast<float>(Product));
        G = static_cast<int>(e + 1.0f);
        const float l = std::fabs(static_cast<float>(G) - e);
        Coverage = static_cast<int>(255.0f - l * 255.0f);
    }
};

/** The outline's visits in their order; see the header comment. */
template <class TPainter>
void OutlineWalk(const MRectT<int>& clipRect, const MVector2DT<int>& centre, int radius, TPainter& painter) noexcept
{
    const MClip clip(clipRect);
    if (clip.IsEmpty() || radius > MaxOutlineRadius || radius < -MaxOutlineRadius)
        return;
    const Wide cx = centre.X, cy = centre.Y, r = radius;
    if (cx - r > clip.Right || cx + r < clip.Left || cy - r > clip.Bottom || cy + r < clip.Top)
        return;
    const auto single = [&](Wide x, Wide y, unsigned coverage) {
        if (clip.Contains(x, y))
            painter.Visit(static_cast<int>(x), static_cast<int>(y), coverage);
    };
    if (r == 0)
    {
        // The four axis points coincide; one visit keeps a translucent colour single.
        single(cx, cy, 255);
        return;
    }
    single(cx, cy + r, 255);
    single(cx, cy - r, 255);
    single(cx + r, cy, 255);
    single(cx - r, cy, 255);

    // The eight mirror images of the column offset (h, v), in the walk's order.
    const auto octants = [&](Wide h, Wide v, unsigned coverage) {
        single(cx + h, cy + v, coverage);
        single(cx + h, cy - v, coverage);
        single(cx - h, cy + v, coverage);
        single(cx - h, cy - v, coverage);
        single(cx + v, cy + h, coverage);
        single(cx + v, cy - h, coverage);
        single(cx - v, cy + h, coverage);
        single(cx - v, cy - h, coverage);
    };
    const auto diagonal = [&](Wide h, Wide v, unsigned coverage) {
        single(cx + h, cy + v, coverage);
        single(cx + h, cy - v, coverage);
        single(cx - h, cy + v, coverage);
        single(cx - h, cy - v, coverage);
    };
    int h = 1;
    MOctantColumn column(radius, h);
    if (column.Product < 0)
        return;
    while (h + 1 < column.G)
    {
        const unsigned outer = static_cast<unsigned>(column.Coverage);
        octants(h, column.G, outer);
        octants(h, column.G - 1, 255 - outer);
        ++h;
        column = MOctantColumn(radius, h);
    }
    const unsigned outer = static_cast<unsigned>(column.Coverage);
    if (h < column.G)
    {
        octants(h, column.G, outer);
        diagonal(h, column.G - 1, 255 - outer);
    }
    else
        diagonal(h, column.G, outer);
}

/** Half-width hw(i) of the disc's row at offset i, or -1 when the row has no pixels. */
inline Wide DiscHalfWidth(double radiusSquared, Wide i) noexcept
{
    const double offset = static_cast<double>(static_cast<float>(i < 0 ? -i : i));
    const double p = radiusSquared - (offset - 0.5) * (offset - 0.5);
    if (p < 0.0)
        return -1;
    return static_cast<Wide>(std::sqrt(static_cast<float>(p)) + 0.5f);
}

/** Coverage of the pixel (j, i) from the centre: 255 up to distance r, 0 from r + 1. */
inline unsigned DiscCoverage(float radius, Wide j, Wide i) noexcept
{
    const float e = std::sqrt(static_cast<float>(i * i + j * j));
    float t = (radius - e) + 1.0f;
    t = std::min(t, 1.0f);
    if (t < 0.0f)
        return 0;
    return static_cast<unsigned>(std::lrint(t * 255.0f)) & 255u;
}

/** The disc's visits in their order; see the header comment. */
template <class TPainter>
void FillWalk(const MRectT<int>& clipRect, const MVector2DT<int>& centre, int radius, TPainter& painter) noexcept
{
    const MClip clip(clipRect);
    if (radius <= 0 || clip.IsEmpty())
        return;
    const Wide cx = centre.X, cy = centre.Y, r = radius;
    if (cx - r > clip.Right || cx + r < clip.Left || cy - r > clip.Bottom || cy + r < clip.Top)
        return;
    const Wide firstRow = std::max(clip.Top - cy, -r), lastRow = std::min(clip.Bottom - cy, r);
    const double radiusSquared = static_cast<double>(r * r);
    const float radiusF = static_cast<float>(r);
    for (Wide i = firstRow; i <= lastRow; ++i)
    {
        const Wide h = DiscHalfWidth(radiusSquared, i);
        if (h < 0)
            continue;
        const Wide j0 = std::max(-h, clip.Left - cx), j1 = std::min(h, clip.Right - cx);
        if (j0 > j1)
            continue;
        const int y = static_cast<int>(cy + i);
        // Whether a pixel gets its own coverage or 255 follows from the unclipped disc alone.
        if (i == -r || i == r)
        {
            for (Wide j = j0; j <= j1; ++j)
                painter.Visit(static_cast<int>(cx + j), y, DiscCoverage(radiusF, j, i));
            continue;
        }
        Wide first = j0, last = j1;
        if (first == -h)
        {
            painter.Visit(static_cast<int>(cx + first), y, DiscCoverage(radiusF, first, i));
            ++first;
        }
        const bool rightEnd = last == h && last >= first;
        if (rightEnd)
            --last;
        if (first <= last)
            painter.Span(y, static_cast<int>(cx + first), static_cast<int>(cx + last));
        if (rightEnd)
            painter.Visit(static_cast<int>(cx + h), y, DiscCoverage(radiusF, h, i));
    }
}
}

namespace MRaster
{
/**
 * Draws the anti-aliased outline of the circle of radius about centre into bitmap through
 * op's shape rule (see the header comment); writes only inside the clip rectangle. Never fails.
 */
template <class Op>
void Circle(MBitmap& bitmap, const MVector2DT<int>& centre, int radius, Op op) noexcept
{
    if (bitmap.IsEmpty() || bitmap.Palettized)
        return;
    MShapePainterT<Op> painter(bitmap, op);
    if (painter.DrawsNothing())
        return;
    MRasterCircle::OutlineWalk(bitmap.ClipRect, centre, radius, painter);
}

/**
 * Fills the anti-aliased disc of radius about centre into bitmap through op's shape rule
 * (see the header comment); writes only inside the clip rectangle. Never fails.
 */
template <class Op>
void FillCircle(MBitmap& bitmap, const MVector2DT<int>& centre, int radius, Op op) noexcept
{
    if (bitmap.IsEmpty() || bitmap.Palettized)
        return;
    MShapePainterT<Op> painter(bitmap, op);
    if (painter.DrawsNothing())
        return;
    MRasterCircle::FillWalk(bitmap.ClipRect, centre, radius, painter);
}
}

#define MRASTER_CIRCLE_INSTANCES(Op)                                                                                 \
    template void MRaster::Circle<Op>(MBitmap&, const MVector2DT<int>&, int, Op) noexcept;                           \
    template void MRaster::FillCircle<Op>(MBitmap&, const MVector2DT<int>&, int, Op) noexcept;

#define MRASTER_EXTERN_CIRCLE_INSTANCES(Op)                                                                          \
    extern template void MRaster::Circle<Op>(MBitmap&, const MVector2DT<int>&, int, Op) noexcept;                    \
    extern template void MRaster::FillCircle<Op>(MBitmap&, const MVector2DT<int>&, int, Op) noexcept;

MRASTER_FOR_EACH_OP_CLASS(MRASTER_EXTERN_CIRCLE_INSTANCES)

#undef MRASTER_EXTERN_CIRCLE_INSTANCES
