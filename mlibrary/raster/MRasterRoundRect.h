#pragma once

#include "graphics/MBitmap.h"
#include "raster/MColorOp.h"
#include "raster/MRasterTransform.h"
#include "raster/MShapePainter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

//==============================================================================
// Rounded rectangles of the software raster: the one-pixel outline with anti-aliased corner
// arcs (MRaster::RoundRectangle) and the filled shape with anti-aliased corners
// (MRaster::FillRoundRectangle), one instance per colour operation class, compiled in
// MRasterRoundRect.cpp.
//
// Both take a normalised rectangle (left <= right, top <= bottom; inclusive), clamp the
// radius to r = min((right - left) / 2, (bottom - top) / 2, radius) and write only pixels
// inside the bitmap's clip rectangle; what a pixel inside the clip becomes never depends on
// the clip. A shape is an ordered list of visits (pixel, coverage), coverage-0 visits
// included, since Copy, Overlay and Average change a pixel even at weight 0. The corner
// geometry is computed in single precision, step by step (the raster is built without
// floating-point contraction), so the results are exact to the bit.
//
// Outline: straight runs at coverage 255, four single pixels at the arc ends, then per arc
//   step B the outer and inner pixel of both octants of all four corners, the pair sharing
//   the coverage by the distance of the exact arc. With r >= 1 no pixel is visited twice.
//   A radius of 0 or below draws the plain border, each pixel once. Clamped radii above
//   46340 are drawn as 46340.
// Fill: three bands at coverage 255, then the end rows and corner rows of the four corners,
//   the arc pixels at a coverage that falls linearly from distance r to r + 1 from the
//   corner's centre pixel. No pixel is visited twice. A radius of 0 or below fills the plain
//   rectangle, row by row. Clamped radii above 32767 are drawn as 32767.
//==============================================================================

namespace MRasterRound
{
using Wide = std::int64_t;

/** Largest clamped radius of the outline: (r + B) * (r - B) stays a 32-bit product. */
inline constexpr Wide MaxOutlineRadius = 46340;
/** Largest clamped radius of the fill: the corner's squared distances stay 32-bit. */
inline constexpr Wide MaxFillRadius = 32767;

using MClip = MShapeClip;

/** Visits of one clip rectangle: single pixels tested one by one, runs cut once. */
template <class TPainter>
struct MClippedVisits
{
    const MClip& Clip;
    TPainter& Painter;

    void Single(Wide x, Wide y, unsigned coverage) const noexcept
    {
        if (Clip.Contains(x, y))
            Painter.Visit(static_cast<int>(x), static_cast<int>(y), coverage);
    }
    /** Pixels x0..x1 of row y at coverage 255. */
    void Row(Wide y, Wide x0, Wide x1) const noexcept
    {
        if (y < Clip.Top || y > Clip.Bottom)
            return;
        x0 = std::max(x0, Clip.Left);
        x1 = std::min(x1, Clip.Right);
        if (x0 <= x1)
            Painter.Span(static_cast<int>(y), static_cast<int>(x0), static_cast<int>(x1));
    }
    /** Pixels y0..y1 of column x at coverage 255, top to bottom. */
    void Column(Wide x, Wide y0, Wide y1) const noexcept
    {
        if (x < Clip.Left || x > Clip.Right)
            return;
        y0 = std::max(y0, Clip.Top);
        y1 = std::min(y1, Clip.Bottom);
        for (Wide y = y0; y <= y1; ++y)
            Painter.Visit(static_cast<int>(x), static_cast<int>(y), 255);
    }
    /** Rows y0..y1, each the pixels x0..x1, at coverage 255. */
    void Band(Wide y0, Wide y1, Wide x0, Wide x1) const noexcept
    {
        y0 = std::max(y0, Clip.Top);
        y1 = std::min(y1, Clip.Bottom);
        x0 = std::max(x0, Clip.Left);
        x1 = std::min(x1, Clip.Right);
        if (x0 > x1)
            return;
        for (Wide y = y0; y <= y1; ++y)
            Painter.Span(static_cast<int>(y), static_cast<int>(x0), static_cast<int>(x1));
    }
};

/** The clamped radius of both shapes, before their own upper limits. */
inline Wide ClampRadius(const MRectT<int>& rect, int radius) noexcept
{
    const Wide halfWidth = (Wide(rect.Right) - rect.Left) / 2;
    const Wide halfHeight = (Wide(rect.Bottom) - rect.Top) / 2;
    return std::min({halfWidth, halfHeight, Wide(radius)});
}

/** Outer-pixel offset a and outer coverage c of the outline's arc step B (radius r). */
struct MArcStep
{
    int A;
    int Coverage;

    MArcStep(int r, int b) noexcept
    {
        const float s = std::sqrt(static_cast<float>((r + b) * (r - b)));
        A = static_cast<int>(s + 1.0f);
        const float f = std::fabs(static_cast<float>(A) - s);
        Coverage = static_cast<int>(255.0f - f * 255.0f);
    }
};

/** The outline's visits in their order; see the header comment. */
template <class TPainter>
void OutlineWalk(const MRectT<int>& clipRect, const MRectT<int>& rect, int radius, TPainter& painter) noexcept
{
    const MClip clip(clipRect);
    if (clip.IsEmpty())
        return;
    const MClippedVisits<TPainter> visits{clip, painter};
    const Wide left = rect.Left, top = rect.Top, right = rect.Right, bottom = rect.Bottom;
    // A negative radius would send the runs past the rectangle; it draws square corners.
    const Wide r = std::clamp(ClampRadius(rect, radius), Wide(0), MaxOutlineRadius);

    if (r == 0)
    {
        // The plain border with every pixel once, in the order of first visits of the runs
        // and corner pixels; repeated visits would apply a translucent colour twice.
        visits.Row(top, left, right - 1);
        if (bottom != top)
            visits.Row(bottom, left, right - 1);
        visits.Column(left, left < right ? top + 1 : top, bottom - 1);
        if (right != left)
            visits.Column(right, top, bottom - 1);
        visits.Single(right, bottom, 255);
        return;
    }

    const Wide cxL = left + r, cxR = right - r, cyT = top + r, cyB = bottom - r;
    // The runs stop one short of cxR and cyB: those pixels come from the single pixels.
    visits.Row(top, cxL, cxR - 1);
    visits.Row(bottom, cxL, cxR - 1);
    visits.Column(left, cyT, cyB - 1);
    visits.Column(right, cyT, cyB - 1);
    visits.Single(cxR, bottom, 255);
    visits.Single(cxR, top, 255);
    visits.Single(right, cyB, 255);
    visits.Single(left, cyB, 255);

    // The four mirror images of an offset: bottom-right, top-right, bottom-left, top-left.
    const auto mirrored = [&](Wide dx, Wide dy, unsigned coverage) {
        visits.Single(cxR + dx, cyB + dy, coverage);
        visits.Single(cxR + dx, cyT - dy, coverage);
        visits.Single(cxL - dx, cyB + dy, coverage);
        visits.Single(cxL - dx, cyT - dy, coverage);
    };
    const int radius32 = static_cast<int>(r);
    for (int b = 1;; ++b)
    {
        const MArcStep step(radius32, b);
        const int a = step.A;
        const unsigned outer = static_cast<unsigned>(step.Coverage), inner = 255 - outer;
        if (b + 1 >= a)
        {
            // The diagonal: (a - 1, B) would repeat (B, a - 1) when a = B + 1.
            mirrored(b, a, outer);
            if (a == b + 1)
            {
                mirrored(a, b, outer);
                mirrored(b, a - 1, inner);
            }
            return;
        }
        mirrored(b, a, outer);
        mirrored(a, b, outer);
        mirrored(b, a - 1, inner);
        mirrored(a - 1, b, inner);
    }
}

/** Half-width n(d) of the fill's row d rows from its corner centre row (radius r). */
inline Wide FillHalfWidth(float radiusSquared, Wide d) noexcept
{
    const float t = static_cast<float>(d) - 0.5f;
    const float u = radiusSquared - t * t;
    return static_cast<Wide>(std::sqrt(u) + 0.99f);
}

/** Coverage of the pixel (dx, dy) from a corner centre: 255 up to distance r, 0 from r + 1. */
inline unsigned DistanceCoverage(float radius, Wide dx, Wide dy) noexcept
{
    const float e = std::sqrt(static_cast<float>(dx * dx + dy * dy));
    float v = (radius - e) + 1.0f;
    v = std::min(v, 1.0f);
    if (v < 0.0f)
        return 0;
    return static_cast<unsigned>(std::lrint(v * 255.0f)) & 255u;
}

/** The fill's visits in their order; see the header comment. */
template <class TPainter>
void FillWalk(const MRectT<int>& clipRect, const MRectT<int>& rect, int radius, TPainter& painter) noexcept
{
    const MClip clip(clipRect);
    if (clip.IsEmpty())
        return;
    const MClippedVisits<TPainter> visits{clip, painter};
    const Wide left = rect.Left, top = rect.Top, right = rect.Right, bottom = rect.Bottom;
    const Wide r = std::min(ClampRadius(rect, radius), MaxFillRadius);
    if (r <= 0)
    {
        visits.Band(top, bottom, left, right);
        return;
    }

    const Wide cxL = left + r, cxR = right - r, cyT = top + r, cyB = bottom - r;
    visits.Band(top, cyT - 1, cxL, cxR - 1);
    visits.Band(cyB, bottom, cxL, cxR - 1);
    visits.Band(cyT, cyB - 1, left, right);

    const float radiusSquared = static_cast<float>(r * r);
    const float radiusF = static_cast<float>(r);
    const Wide endHalfWidth = FillHalfWidth(radiusSquared, r);

    // First or last row: every pixel beyond the bands has its own coverage.
    const auto endRow = [&](Wide y) {
        if (y < clip.Top || y > clip.Bottom)
            return;
        for (Wide x = std::max(cxL - endHalfWidth, clip.Left); x <= std::min(cxL - 1, clip.Right); ++x)
            painter.Visit(static_cast<int>(x), static_cast<int>(y), DistanceCoverage(radiusF, x - cxL, r));
        for (Wide x = std::max(cxR, clip.Left); x <= std::min(cxR + endHalfWidth, clip.Right); ++x)
            painter.Visit(static_cast<int>(x), static_cast<int>(y), DistanceCoverage(radiusF, x - cxR, r));
    };
    // Corner row d rows from the centre row: an edge pixel at each end, full coverage between.
    const auto cornerRow = [&](Wide y, Wide d) {
        const Wide n = FillHalfWidth(radiusSquared, d);
        const unsigned edge = DistanceCoverage(radiusF, n, d);
        visits.Single(cxL - n, y, edge);
        visits.Row(y, cxL - n + 1, cxL - 1);
        visits.Row(y, cxR, cxR + n - 1);
        visits.Single(cxR + n, y, edge);
    };

    endRow(top);
    for (Wide y = std::max(top + 1, clip.Top); y <= std::min(cyT - 1, clip.Bottom); ++y)
        cornerRow(y, cyT - y);
    for (Wide y = std::max(cyB, clip.Top); y <= std::min(bottom - 1, clip.Bottom); ++y)
        cornerRow(y, y - cyB);
    endRow(bottom);
}
}

namespace MRaster
{
/**
 * Outlines the rounded rectangle rect (normalised, inclusive) with corner arcs of radius
 * (clamped as described above) into bitmap through op's shape rule; writes only inside the
 * bitmap's clip rectangle. Never fails.
 */
template <class Op>
void RoundRectangle(MBitmap& bitmap, MRectT<int> rect, int radius, Op op) noexcept
{
    if (bitmap.IsEmpty() || bitmap.Palettized)
        return;
    MShapePainterT<Op> painter(bitmap, op);
    if (painter.DrawsNothing())
        return;
    MRasterRound::OutlineWalk(bitmap.ClipRect, rect, radius, painter);
}

/**
 * Fills the rounded rectangle rect (normalised, inclusive) with corners of radius (clamped
 * as described above) into bitmap through op's shape rule; writes only inside the bitmap's
 * clip rectangle. Never fails.
 */
template <class Op>
void FillRoundRectangle(MBitmap& bitmap, MRectT<int> rect, int radius, Op op) noexcept
{
    if (bitmap.IsEmpty() || bitmap.Palettized)
        return;
    MShapePainterT<Op> painter(bitmap, op);
    if (painter.DrawsNothing())
        return;
    MRasterRound::FillWalk(bitmap.ClipRect, rect, radius, painter);
}
}

#define MRASTER_ROUND_RECTANGLE_INSTANCES(Op)                                                                        \
    template void MRaster::RoundRectangle<Op>(MBitmap&, MRectT<int>, int, Op) noexcept;                              \
    template void MRaster::FillRoundRectangle<Op>(MBitmap&, MRectT<int>, int, Op) noexcept;

#define MRASTER_EXTERN_ROUND_RECTANGLE_INSTANCES(Op)                                                                 \
    extern template void MRaster::RoundRectangle<Op>(MBitmap&, MRectT<int>, int, Op) noexcept;                       \
    extern template void MRaster::FillRoundRectangle<Op>(MBitmap&, MRectT<int>, int, Op) noexcept;

MRASTER_FOR_EACH_OP_CLASS(MRASTER_EXTERN_ROUND_RECTANGLE_INSTANCES)

#undef MRASTER_EXTERN_ROUND_RECTANGLE_INSTANCES
