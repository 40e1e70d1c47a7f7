/*
 * Draws lines, outlines, fills and graph areas by normalising the arguments, letting
 * MColorOp::Dispatch choose the colour operation and handing the pixels to the MRaster routines.
 * Chained lines share state in two places: the pens PenPosition and PenPositionF live in the
 * target bitmap, while LinePointCount lives in the drawer. LineTo and LineToF read and move both,
 * and the poly-lines move the pens but leave the count alone. The graph painters build a closed
 * outline from their curves and pass it on to FillPolygonF.
 */
#include "raster/MDrawerToMBitmap.h"

#include "kernel/MException.h"
#include "kernel/MList.h"
#include "raster/MColorOp.h"
#include "raster/MGraphColors.h"
#include "raster/MRasterLine.h"
#include "raster/MRasterPolygon.h"
#include "raster/MRasterRect.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

//==============================================================================
// The software drawer's lines, rectangles, gradients, polygons, triangles, poly-lines and
// graph painters: each operation picks the raster routine's instance for its colour
// operation (MColorOp::Dispatch) inside the drawer's exception guard.
//==============================================================================

namespace
{
// Sorts each axis separately, so corners given in any order work: (10, 2, 4, 8) becomes (4, 2, 10,
// 8). Rectangle relies on Top <= Bottom when it decides whether there are side rows to draw.
MRectT<int> Ordered(const MRectT<int>& rect) noexcept
{
    return MRectT<int>(std::min(rect.Left, rect.Right), std::min(rect.Top, rect.Bottom),
                       std::max(rect.Left, rect.Right), std::max(rect.Top, rect.Bottom));
}

MVector2DT<int> Shifted(const MVector2DT<int>& point, const MVector2DT<int>& offset) noexcept
{
    // The sum is formed in 64 bits because int addition could overflow: 2147483647 + 1 is still
    // 2147483648 when ShiftedCoordinate receives it.
    return MVector2DT<int>(MRaster::PolygonDetail::ShiftedCoordinate(std::int64_t(point.X) + offset.X),
                           MRaster::PolygonDetail::ShiftedCoordinate(std::int64_t(point.Y) + offset.Y));
}

MVector2DT<double> Shifted(const MVector2DT<double>& point, const MVector2DT<int>& offset) noexcept
{
    return MVector2DT<double>(point.X + static_cast<double>(offset.X), point.Y + static_cast<double>(offset.Y));
}

/** Double points closer than this on both axes count as one point. */
bool SamePoint(const MVector2DT<double>& a, const MVector2DT<double>& b) noexcept
{
    // Both comparisons are strict, so a difference of 1e-10 or more on either axis makes two
    // points. A NaN coordinate compares false and therefore counts as different.
    return std::fabs(a.X - b.X) < 1e-10 && std::fabs(a.Y - b.Y) < 1e-10;
}

}

// Extends a chain of integer lines. The first point after LineFinish only places the pen; later
// ones draw from the pen to the point and then move it. An exception in the raster routine leaves
// both pen and count as they were.
void MDrawerToMBitmap::LineTo(const MVector2DT<int>& point, const MLineParams& params)
{
    MCatchAllGuard("MDrawerToMBitmap::LineTo", [&] {
        MBitmap& bitmap = *TargetBitmap;
        if (LinePointCount <= 0)
            bitmap.PenPosition = point;
        else if (point != bitmap.PenPosition)
        {
            // Dispatch returns false when the operation draws nothing, and the pen then stays
            // behind. With points (0,0), (5,0) and (5,5), where the second is given with None, the
            // third call draws from (0,0) to (5,5).
            const bool drawn = MColorOp::Dispatch(params.Op, params.Color, [&](auto op) {
                MRaster::Line(bitmap, bitmap.PenPosition, point, op);
            });
            if (drawn)
                bitmap.PenPosition = point;
        }
        // Counts repeated points and undrawn ones too, so the chain goes on after them.
        ++LinePointCount;
    });
}

// Independent of the chain: neither the pen nor LinePointCount is read or changed, and equal end
// points still go to the raster routine.
void MDrawerToMBitmap::Line(const MVector2DT<int>& from, const MVector2DT<int>& to, const MLineParams& params)
{
    MCatchAllGuard("MDrawerToMBitmap::Line", [&] {
        MColorOp::Dispatch(params.Op, params.Color, [&](auto op) { MRaster::Line(*TargetBitmap, from, to, op); });
    });
}

// Works as LineTo does, but with PenPositionF. The count is shared between the two while the pens
// are separate, so a chain has to stay with one of them: after a first LineTo, a LineToF would
// draw from whatever PenPositionF last held.
void MDrawerToMBitmap::LineToF(const MVector2DT<double>& point, const MLineParams& params)
{
    MCatchAllGuard("MDrawerToMBitmap::LineToF", [&] {
        MBitmap& bitmap = *TargetBitmap;
        // A point that SamePoint matches leaves the pen where it is, so very small steps add up
        // against the old position until they are large enough to draw.
        if (LinePointCount <= 0)
            bitmap.PenPositionF = point;
        else if (!SamePoint(bitmap.PenPositionF, point))
        {
            const bool drawn = MColorOp::Dispatch(params.Op, params.Color, [&](auto op) {
                MRaster::LineF(bitmap, bitmap.PenPositionF, point, op);
            });
            if (drawn)
                bitmap.PenPositionF = point;
        }
        ++LinePointCount;
    });
}

void MDrawerToMBitmap::LineF(const MVector2DT<double>& from, const MVector2DT<double>& to, const MLineParams& params)
{
    MCatchAllGuard("MDrawerToMBitmap::Line", [&] {
        MColorOp::Dispatch(params.Op, params.Color, [&](auto op) { MRaster::LineF(*TargetBitmap, from, to, op); });
    });
}

void MDrawerToMBitmap::Rectangle(MRectT<int> rect, MColor color, MColorOp::Enum op)
{
    MCatchAllGuard("MDrawerToMBitmap::Rectangle", [&] {
        const MRectT<int> r = Ordered(rect);
        MColorOp::Dispatch(op, color, [&](auto operation) {
            using Op = decltype(operation);
            // The operation's type is known at compile time, so only one of the two branches is
            // built for each instance.
            if constexpr (std::is_same_v<Op, MColorOp::DecContrastOp>)
            {
                // DecContrast outlines are drawn from spans, edge by edge as the outline does.
                MRaster::HLine(*TargetBitmap, r.Left, r.Top, r.Right, operation);
                MRaster::HLine(*TargetBitmap, r.Left, r.Bottom, r.Right, operation);
                // The horizontal edges already cover the corners, so the sides run from Top + 1 to
                // Bottom - 1 and need at least one row between. Top 4 and Bottom 6 leave row 5;
                // Top 4 and Bottom 5 leave none.
                if (r.Bottom >= r.Top + 2)
                {
                    MRaster::VLine(*TargetBitmap, r.Left, r.Top + 1, r.Bottom - 1, operation);
                    MRaster::VLine(*TargetBitmap, r.Right, r.Top + 1, r.Bottom - 1, operation);
                }
            }
            else
                MRaster::Rectangle(*TargetBitmap, r, operation);
        });
    });
}

void MDrawerToMBitmap::FillRectangle(MRectT<int> rect, MColor color, MColorOp::Enum op)
{
    MCatchAllGuard("MDrawerToMBitmap::FillRectangle", [&] {
        const MRectT<int> r = Ordered(rect);
        // Copy and opaque AlphaBlend store whole pixels (alpha included) through the bulk fill.
        if (op == MColorOp::Copy || (op == MColorOp::AlphaBlend && color.A == 255))
        {
            TargetBitmap->FillRectangleFast(r, color);
            // Without this return the dispatch below would combine the same pixels a second time.
            // An AlphaBlend colour with alpha 254 does not come here and is blended.
            return;
        }
        MColorOp::Dispatch(op, color, [&](auto operation) { MRaster::FillRectangle(*TargetBitmap, r, operation); });
    });
}

void MDrawerToMBitmap::FillRectangleGradient(MRectT<int> rect, MColor first, MColor second,
                                             MOrientation::Enum orientation, MColorOp::Enum op)
{
    // Only the corners are put in order; first and second are not exchanged, so a rectangle given
    // from right to left gets the same gradient as one given from left to right.
    MCatchAllGuard("MDrawerToMBitmap::FillRectangleGradient",
                   [&] { FillRectangleGradientDefault(Ordered(rect), first, second, orientation, op); });
}

void MDrawerToMBitmap::FillTriangle(MVector2DT<int> a, MVector2DT<int> b, MVector2DT<int> c, MColor color,
                                    MColorOp::Enum op)
{
    MCatchAllGuard("MDrawerToMBitmap::FillTriangle", [&] {
        // A fixed array of three corners serves as the polygon, through the FillPolygon overload
        // that takes no offset.
        MArray<MVector2DT<int>, 3, 0> corners;
        corners[0] = a;
        corners[1] = b;
        corners[2] = c;
        MColorOp::Dispatch(op, color, [&](auto operation) { MRaster::FillPolygon(*TargetBitmap, corners, operation); });
    });
}

// Draws the segments between successive shifted points and skips repeated ones. With fewer than
// two points, or an operation that draws nothing, the pen is not touched.
void MDrawerToMBitmap::PolyLine(MPolygonT<MVector2DT<int>>& points, const MLineParams& params,
                                const MVector2DT<int>& offset)
{
    MCatchAllGuard("MDrawerToMBitmap::PolyLine", [&] {
        MColorOp::Dispatch(params.Op, params.Color, [&](auto op) {
            if (points.Count < 2)
                return;
            MBitmap& bitmap = *TargetBitmap;
            MVector2DT<int> previous = Shifted(points[0], offset);
            bitmap.PenPosition = previous;
            for (int i = 1; i < points.Count; ++i)
            {
                const MVector2DT<int> point = Shifted(points[i], offset);
                if (point == previous)
                    continue;
                MRaster::Line(bitmap, previous, point, op);
                // Moved after each finished segment, so if a later one throws, the pen marks the
                // end of the last line drawn.
                bitmap.PenPosition = point;
                previous = point;
            }
        });
    });
}

void MDrawerToMBitmap::PolyLineF(MPolygonT<MVector2DT<double>>& points, const MLineParams& params,
                                 const MVector2DT<int>& offset)
{
    MCatchAllGuard("MDrawerToMBitmap::PolyLine", [&] {
        MColorOp::Dispatch(params.Op, params.Color, [&](auto op) {
            if (points.Count < 2)
                return;
            MBitmap& bitmap = *TargetBitmap;
            MVector2DT<double> previous = Shifted(points[0], offset);
            bitmap.PenPositionF = previous;
            for (int i = 1; i < points.Count; ++i)
            {
                const MVector2DT<double> point = Shifted(points[i], offset);
                // Compared with the last point kept, not the last one read. For X values 0, 6e-11
                // and 1.2e-10 at equal Y, the second is skipped and the third is drawn from 0.
                if (SamePoint(previous, point))
                    continue;
                MRaster::LineF(bitmap, previous, point, op);
                bitmap.PenPositionF = point;
                previous = point;
            }
        });
    });
}

void MDrawerToMBitmap::FillPolygon(MPolygonT<MVector2DT<int>>& points, MColor color, MColorOp::Enum op,
                                   const MVector2DT<int>& offset)
{
    MCatchAllGuard("MDrawerToMBitmap::FillPolygon", [&] {
        // The offset goes to the raster routine as it is; the caller's points are neither copied
        // nor changed.
        MColorOp::Dispatch(op, color, [&](auto operation) { MRaster::FillPolygon(*TargetBitmap, points, offset, operation); });
    });
}

void MDrawerToMBitmap::FillPolygonF(MPolygonT<MVector2DT<double>>& points, MColor color, MColorOp::Enum op,
                                    const MVector2DT<int>& offset)
{
    MCatchAllGuard("MDrawerToMBitmap::FillPolygon", [&] {
        MColorOp::Dispatch(op, color, [&](auto operation) { MRaster::FillPolygon(*TargetBitmap, points, offset, operation); });
    });
}

void MDrawerToMBitmap::PaintHorizontalGraph(MPolygonT<MVector2DT<double>>& points, int baseline, MGraphColors& colors,
                                            MColorOp::Enum op, const MVector2DT<int>& offset)
{
    MCatchAllGuard("MDrawerToMBitmap::PaintHorizontalGraph", [&] {
        // Also protects the reads of points[0] and points[points.Count - 1] below, which need a
        // point to exist.
        if (points.Count < 2)
            return;
        // The closed outline is built in a list of its own: the caller's curve stays as it is,
        // also when the fill fails part-way.
        MPolygonT<MVector2DT<double>> outline;
        outline.AllocateSpecific(points.Count + 2);
        for (int i = 0; i < points.Count; ++i)
            outline.Add(points[i]);
        // Drops from the curve's end to the baseline and runs back under its start. Points (0,5)
        // and (10,3) with baseline 20 give (0,5), (10,3), (10,20), (0,20). The offset is applied
        // later to the whole outline, so it moves the baseline as well.
        outline.Add(MVector2DT<double>(points[points.Count - 1].X, baseline));
        outline.Add(MVector2DT<double>(points[0].X, baseline));
        // Only colour 0 of colors is used. FillPolygonF has a guard of its own, so an exception in
        // the fill is handled there and does not reach this one.
        FillPolygonF(outline, colors.GetColorBase(0), op, offset);
    });
}

// Fills the area between two curves. Only upper needs two points; lower may have a different
// number, and when it is empty the band consists of upper's points alone.
void MDrawerToMBitmap::PaintHorizontalIntervalGraph(MPolygonT<MVector2DT<double>>& upper,
                                                    MPolygonT<MVector2DT<double>>& lower, MColor color,
                                                    MColorOp::Enum op, const MVector2DT<int>& offset)
{
    MCatchAllGuard("MDrawerToMBitmap::PaintHorizontalIntervalGraph", [&] {
        if (upper.Count < 2)
            return;
        // Along the first curve, then back along the second, in a list of its own.
        MPolygonT<MVector2DT<double>> band;
        band.AllocateSpecific(upper.Count + lower.Count);
        for (int i = 0; i < upper.Count; ++i)
            band.Add(upper[i]);
        // Going backwards keeps the outline from crossing itself between the curves: upper (0,1),
        // (10,2) and lower (0,8), (10,9) give (0,1), (10,2), (10,9), (0,8).
        for (int i = lower.Count - 1; i >= 0; --i)
            band.Add(lower[i]);
        FillPolygonF(band, color, op, offset);
    });
}
