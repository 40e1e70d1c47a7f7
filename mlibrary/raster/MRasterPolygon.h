#pragma once

#include "graphics/MBitmap.h"
#include "kernel/MList.h"
#include "raster/MShapePainter.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

//==============================================================================
// The scan-line polygon fill: one engine decides which pixels lie inside an outline and
// combines each of them once, at full coverage, with the colour operation. The polygon and
// triangle front ends turn corners into edge records and hand them over; a column graph (the
// outline of a graph painter's curve) is filled from its columns instead, with the engine's
// result, since walking its thousands of short edges row by row costs far more.
//
// Edges are walked row by row from the top. On each row the active edges are ordered by x,
// and inside spans are found by the non-zero winding rule, an edge counting half on its two
// end rows (so corners and horizontal runs between edge ends are painted). A pixel belongs
// to a span when its integer x lies between the span's left edge (rounded up) and right edge
// (rounded down), at least the one pixel where the left edge rounds up. Edge positions are
// 16.16 fixed point, the exact value from the end points on every row (carried from row to
// row as a quotient and remainder, which accumulates no error).
//==============================================================================

namespace MRaster
{
/** One non-horizontal edge of an outline to be filled. */
struct PolygonEdge
{
    /** x on the edge's first row in 16.16 fixed point: topX << 16. */
    std::int32_t fixedX;
    /** x and y of the end with the smaller y. */
    std::int32_t topX;
    std::int32_t topY;
    /** x and y of the end with the larger y (bottomY > topY). */
    std::int32_t bottomX;
    std::int32_t bottomY;
    /** +1 when the outline runs downwards along the edge, -1 when upwards. */
    std::int32_t direction;
};

/** The edge list that the front ends build and the engine sorts in place. */
using PolygonEdgeList = MStaticList<PolygonEdge, 0>;

/** The edge record from s to e, or false for a horizontal edge (which gets none). */
inline bool MakePolygonEdge(MVector2DT<int> s, MVector2DT<int> e, PolygonEdge& edge) noexcept
{
    if (s.Y == e.Y)
        return false;
    const bool down = s.Y < e.Y;
    const MVector2DT<int> top = down ? s : e, bottom = down ? e : s;
    // Shifted as an unsigned value: x beyond 16 bits wraps here but the engine does not use
    // this field for positions.
    edge.fixedX = static_cast<std::int32_t>(static_cast<std::uint32_t>(top.X) << 16);
    edge.topX = top.X;
    edge.topY = top.Y;
    edge.bottomX = bottom.X;
    edge.bottomY = bottom.Y;
    edge.direction = down ? 1 : -1;
    return true;
}

namespace PolygonDetail
{
/**
 * An active edge: its record and its 16.16 x on the current row (64 bits wide). x is topX
 * plus the quotient of (bottomX - topX) * 65536 * (row - topY) by dy = bottomY - topY, rounded
 * toward zero: the floor of the magnitudes' quotient, negated for an edge leaning left. That
 * quotient and its remainder move to the next row by the quotient and remainder of
 * |bottomX - topX| * 65536 by dy, without a division. Every quotient stays below 2^48 since
 * row - topY <= dy.
 */
struct ActiveEdge
{
    std::int64_t X;
    PolygonEdge Edge;
    std::int64_t Quotient, Remainder;
    std::int64_t QuotientStep, RemainderStep;

    /** x on row, from the end points. */
    void Place(std::int64_t row) noexcept
    {
        const std::int64_t dy = std::int64_t(Edge.bottomY) - Edge.topY;
        const std::int64_t dx = std::int64_t(Edge.bottomX) - Edge.topX;
        const std::int64_t amount = (dx < 0 ? -dx : dx) * 65536;
        const __int128 numerator = static_cast<__int128>(amount) * (row - Edge.topY);
        Quotient = static_cast<std::int64_t>(numerator / dy);
        Remainder = static_cast<std::int64_t>(numerator % dy);
        QuotientStep = amount / dy;
        RemainderStep = amount % dy;
        SetX();
    }

    /** x on the row after the current one: the same value as Place(row + 1). */
    void Step() noexcept
    {
        // Without a branch: the carry goes either way about as often on a jagged outline.
        const std::int64_t dy = std::int64_t(Edge.bottomY) - Edge.topY;
        Remainder += RemainderStep;
        const std::int64_t carry = Remainder >= dy ? 1 : 0;
        Quotient += QuotientStep + carry;
        Remainder -= carry * dy;
        SetX();
    }

private:
    void SetX() noexcept
    {
        X = std::int64_t(Edge.topX) * 65536 + (Edge.bottomX < Edge.topX ? -Quotient : Quotient);
    }
};

/** Edge order: topY, then fixedX, bottomX, topX; equal records keep their order. */
struct EdgeOrder
{
    int Compare(const PolygonEdge& a, const PolygonEdge& b) const noexcept
    {
        if (a.topY != b.topY)
            return a.topY < b.topY ? -1 : 1;
        if (a.fixedX != b.fixedX)
            return a.fixedX < b.fixedX ? -1 : 1;
        if (a.bottomX != b.bottomX)
            return a.bottomX < b.bottomX ? -1 : 1;
        if (a.topX != b.topX)
            return a.topX < b.topX ? -1 : 1;
        return 0;
    }
};

/** Stable insertion sort by X of active[first, last). */
inline void InsertionSortByX(std::vector<ActiveEdge>& active, std::size_t first, std::size_t last) noexcept
{
    for (std::size_t i = first + 1; i < last; ++i)
    {
        if (active[i - 1].X <= active[i].X)
            continue;
        const ActiveEdge held = active[i];
        std::size_t hole = i;
        while (hole > first && active[hole - 1].X > held.X)
        {
            active[hole] = active[hole - 1];
            --hole;
        }
        active[hole] = held;
    }
}

/**
 * Stable sort by X of the edges kept from the row before (active[0, kept), nearly in order)
 * followed by the edges that joined on this row: each part sorted on its own and the two
 * merged, the kept ones first among equals. That is the one stable order of the whole list,
 * without moving each joining edge past all the kept ones. merged is working space.
 */
inline void SortByX(std::vector<ActiveEdge>& active, std::size_t kept, std::vector<ActiveEdge>& merged)
{
    InsertionSortByX(active, 0, kept);
    InsertionSortByX(active, kept, active.size());
    if (kept == 0 || kept == active.size() || active[kept - 1].X <= active[kept].X)
        return;
    merged.resize(active.size());
    std::merge(active.begin(), active.begin() + static_cast<std::ptrdiff_t>(kept),
               active.begin() + static_cast<std::ptrdiff_t>(kept), active.end(), merged.begin(),
               [](const ActiveEdge& a, const ActiveEdge& b) { return a.X < b.X; });
    active.swap(merged);
}

/** Rows above the clip rectangle further than this are skipped in one step. */
inline constexpr std::int64_t SkipRows = 65536;
}

/**
 * Fills the outlines of edges (sorted in place into the edge order) with the operation, cut
 * to the clip rectangle. Every row that some edge crosses is filled, also after an empty row
 * between two outlines. Where winding weights do not add up to zero on a row, the rest of
 * that row counts as outside.
 */
template <class Op>
void FillPolygonProcessing(MBitmap& bitmap, PolygonEdgeList& edges, Op op)
{
    using namespace PolygonDetail;
    const int n = edges.Count;
    if (n <= 0)
        return;
    edges.MergeSort(EdgeOrder{});
    if (!CanDraw(bitmap))
        return;
    const MRectT<int> clip = bitmap.ClipRect;
    const std::int64_t L = clip.Left, T = clip.Top, R = clip.Right, B = clip.Bottom;
    if (R < L || B < T)
        return;
    MShapePainterT<Op> painter(bitmap, op);
    if (painter.DrawsNothing())
        return;

    std::vector<ActiveEdge> active, merged;
    int j = 0;
    auto activate = [&](std::int64_t row) {
        // Records starting on or above row that are still crossing it join in list order.
        while (j < n && edges[j].topY <= row)
        {
            if (edges[j].bottomY >= row)
            {
                ActiveEdge joining{};
                joining.Edge = edges[j];
                joining.Place(row);
                active.push_back(joining);
            }
            ++j;
        }
    };
    auto weight = [](const PolygonEdge& edge, std::int64_t row) {
        return (row == edge.topY || row == edge.bottomY) ? edge.direction : 2 * edge.direction;
    };
    auto drawRow = [&](std::int64_t row) {
        std::int64_t bound = L;
        const std::size_t count = active.size();
        std::size_t k = 0;
        while (k < count)
        {
            std::int64_t xs = (active[k].X + 65535) >> 16;
            if (xs < bound)
                xs = bound;
            if (xs > R)
                return;
            int s = weight(active[k].Edge, row);
            std::size_t c = k + 1;
            for (; c < count; ++c)
            {
                s += weight(active[c].Edge, row);
                if (s == 0)
                    break;
            }
            if (c >= count)
                return; // an open outline: nothing closes the span
            const std::int64_t xr = active[c].X >> 16;
            if (xr < L)
                bound = xs;
            else
            {
                std::int64_t xe = xr < R ? xr : R;
                if (xe < xs)
                    xe = xs;
                painter.Span(static_cast<int>(row), static_cast<int>(xs), static_cast<int>(xe));
                bound = xe + 1;
            }
            k = c + 1;
        }
    };

    std::int64_t a = edges[0].topY;
    if (a > B)
        return;
    activate(a);
    SortByX(active, 0, merged);
    for (;;)
    {
        if (a >= T)
            drawRow(a);
        if (a >= B)
            break;
        std::int64_t next = a + 1;
        if (next < T && T - next > SkipRows)
            next = T; // positions are absolute, so rows far above the clip can be skipped
        std::size_t kept = 0;
        for (std::size_t i = 0; i < active.size(); ++i)
        {
            if (active[i].Edge.bottomY < next)
                continue;
            active[kept] = active[i];
            if (next == a + 1)
                active[kept].Step();
            else
                active[kept].Place(next);
            ++kept;
        }
        active.resize(kept);
        activate(next);
        // A further outline below an empty row is still filled.
        while (active.empty())
        {
            if (j >= n)
                return;
            next = edges[j].topY;
            if (next > B)
                return;
            if (next < T && T - next > SkipRows)
                next = T;
            activate(next);
        }
        SortByX(active, kept, merged);
        a = next;
    }
}

namespace PolygonDetail
{
/** A shifted integer coordinate, limited to the 32-bit range instead of overflowing. */
inline int ShiftedCoordinate(std::int64_t value) noexcept
{
    return static_cast<int>(value < INT32_MIN ? INT32_MIN : (value > INT32_MAX ? INT32_MAX : value));
}

/**
 * A shifted double coordinate truncated toward zero; false when it is not a number. Values
 * beyond the 32-bit range are limited to it.
 */
inline bool TruncatedCoordinate(double value, int& result) noexcept
{
    if (std::isnan(value))
        return false;
    if (value <= static_cast<double>(INT32_MIN))
        result = INT32_MIN;
    else if (value >= static_cast<double>(INT32_MAX))
        result = INT32_MAX;
    else
        result = static_cast<int>(value);
    return true;
}

/** Coordinates of a column graph stay within this, far from any overflow. */
inline constexpr int ColumnGraphLimit = 1 << 24;

/**
 * True when corners[0..count) is a column graph: curve points on the consecutive columns
 * x0, x0 + 1, ..., x0 + n - 1 (n >= 2), then (x0 + n - 1, base) and (x0, base), all within
 * ColumnGraphLimit, neighbouring curve rows at most 65536 apart (a steeper edge's 16.16
 * position can fall on a whole column, which the engine then counts in).
 */
inline bool IsColumnGraph(const std::vector<MVector2DT<int>>& corners) noexcept
{
    const std::size_t count = corners.size();
    if (count < 4)
        return false;
    const std::size_t n = count - 2;
    const MVector2DT<int> first = corners[0], right = corners[n], left = corners[n + 1];
    if (right.X != corners[n - 1].X || left.X != first.X || left.Y != right.Y)
        return false;
    auto near = [](int v) { return v > -ColumnGraphLimit && v < ColumnGraphLimit; };
    if (!near(first.X) || !near(right.Y))
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (corners[i].X != first.X + static_cast<int>(i) || !near(corners[i].Y) ||
            (i > 0 && std::abs(corners[i].Y - corners[i - 1].Y) > 65536))
            return false;
    return true;
}

/**
 * Fills a column graph (IsColumnGraph) with exactly the pixels, order and coverage of the
 * scan-line engine on its outline, without walking its edges: there column x of the graph
 * holds the rows from its curve row y to the base row, ends included; a column whose curve
 * row is the base row holds that one row when a neighbouring column's curve row differs, and
 * none otherwise. Rows are swept from the top, each column joining on its first row and
 * leaving after its last, and every row's runs of held columns are handed over left to right.
 */
template <class Op>
void FillColumnGraph(MBitmap& bitmap, const std::vector<MVector2DT<int>>& corners, Op op)
{
    if (!CanDraw(bitmap))
        return;
    const MRectT<int> clip = bitmap.ClipRect;
    if (clip.Right < clip.Left || clip.Bottom < clip.Top)
        return;
    MShapePainterT<Op> painter(bitmap, op);
    if (painter.DrawsNothing())
        return;
    const int n = static_cast<int>(corners.size()) - 2;
    const int x0 = corners[0].X, base = corners[n].Y;
    const int from = std::max(x0, clip.Left), to = std::min(x0 + n - 1, clip.Right);
    if (from > to)
        return;
    const int columns = to - from + 1;
    std::vector<int> top(static_cast<std::size_t>(columns)), bottom(static_cast<std::size_t>(columns));
    int highest = clip.Bottom + 1, lowest = clip.Top - 1;
    for (int k = 0; k < columns; ++k)
    {
        const int i = from - x0 + k, y = corners[static_cast<std::size_t>(i)].Y;
        int a = std::min(y, base), b = std::max(y, base);
        if (y == base && !((i > 0 && corners[static_cast<std::size_t>(i - 1)].Y != base) ||
                           (i + 1 < n && corners[static_cast<std::size_t>(i + 1)].Y != base)))
            b = a - 1;
        a = std::max(a, clip.Top);
        b = std::min(b, clip.Bottom);
        top[static_cast<std::size_t>(k)] = a;
        bottom[static_cast<std::size_t>(k)] = b;
        if (a <= b)
        {
            highest = std::min(highest, a);
            lowest = std::max(lowest, b);
        }
    }
    if (highest > lowest)
        return;
    // Columns listed by the row they join on and the row after their last.
    const int rows = lowest - highest + 1;
    std::vector<int> joinHead(static_cast<std::size_t>(rows) + 1, -1), leaveHead(static_cast<std::size_t>(rows) + 1, -1);
    std::vector<int> joinNext(static_cast<std::size_t>(columns)), leaveNext(static_cast<std::size_t>(columns));
    for (int k = 0; k < columns; ++k)
    {
        const int a = top[static_cast<std::size_t>(k)], b = bottom[static_cast<std::size_t>(k)];
        if (a > b)
            continue;
        const std::size_t join = static_cast<std::size_t>(a - highest), leave = static_cast<std::size_t>(b + 1 - highest);
        joinNext[static_cast<std::size_t>(k)] = joinHead[join];
        joinHead[join] = k;
        leaveNext[static_cast<std::size_t>(k)] = leaveHead[leave];
        leaveHead[leave] = k;
    }
    // One bit per column; bit `columns` and the rest of its word stay clear, so that every
    // run ends, and the first bit of the extra last word is set, so that every search ends.
    const std::size_t words = static_cast<std::size_t>(columns) / 64 + 1;
    std::vector<std::uint64_t> held(words + 1, 0);
    held[words] = 1;
    auto next = [&](std::size_t k, bool set) {
        std::size_t w = k / 64;
        std::uint64_t bits = (set ? held[w] : ~held[w]) & (~std::uint64_t(0) << (k % 64));
        while (bits == 0)
            bits = set ? held[++w] : ~held[++w];
        return w * 64 + static_cast<std::size_t>(__builtin_ctzll(bits));
    };
    for (int r = 0; r < rows; ++r)
    {
        for (int k = leaveHead[static_cast<std::size_t>(r)]; k >= 0; k = leaveNext[static_cast<std::size_t>(k)])
            held[static_cast<std::size_t>(k) / 64] &= ~(std::uint64_t(1) << (k % 64));
        for (int k = joinHead[static_cast<std::size_t>(r)]; k >= 0; k = joinNext[static_cast<std::size_t>(k)])
            held[static_cast<std::size_t>(k) / 64] |= std::uint64_t(1) << (k % 64);
        for (std::size_t k = next(0, true); k < static_cast<std::size_t>(columns); )
        {
            const std::size_t end = next(k, false);
            painter.Span(highest + r, from + static_cast<int>(k), from + static_cast<int>(end) - 1);
            k = next(end, true);
        }
    }
}

/**
 * Fills the closed outline points[0..count): a column graph through FillColumnGraph, any
 * other outline through its edges (closing edge first) and the scan-line engine. A point
 * that is not a number draws nothing.
 */
template <class Op, class TPoint>
void FillOutline(MBitmap& bitmap, int count, TPoint point, Op op)
{
    std::vector<MVector2DT<int>> corners(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i)
        if (!point(i, corners[static_cast<std::size_t>(i)]))
            return;
    if (count >= 4 && IsColumnGraph(corners))
    {
        FillColumnGraph(bitmap, corners, op);
        return;
    }
    PolygonEdgeList edges;
    if (count > 0)
    {
        MVector2DT<int> s = corners.back();
        for (const MVector2DT<int>& e : corners)
        {
            PolygonEdge edge;
            if (MakePolygonEdge(s, e, edge))
                edges.Add(edge);
            s = e;
        }
    }
    FillPolygonProcessing(bitmap, edges, op);
}
}

/** Fills the closed polygon of integer points, each shifted by offset. */
template <class Op>
void FillPolygon(MBitmap& bitmap, const MPolygonT<MVector2DT<int>>& points, const MVector2DT<int>& offset, Op op)
{
    PolygonDetail::FillOutline(bitmap, points.Count,
                               [&](int i, MVector2DT<int>& p) {
                                   p.X = PolygonDetail::ShiftedCoordinate(std::int64_t(points[i].X) + offset.X);
                                   p.Y = PolygonDetail::ShiftedCoordinate(std::int64_t(points[i].Y) + offset.Y);
                                   return true;
                               },
                               op);
}

/**
 * Fills the closed polygon of double points: each point is shifted by offset and then
 * truncated toward zero. A point that is not a number draws nothing.
 */
template <class Op>
void FillPolygon(MBitmap& bitmap, const MPolygonT<MVector2DT<double>>& points, const MVector2DT<int>& offset,
                 Op op)
{
    PolygonDetail::FillOutline(bitmap, points.Count,
                               [&](int i, MVector2DT<int>& p) {
                                   return PolygonDetail::TruncatedCoordinate(points[i].X + static_cast<double>(offset.X), p.X) &&
                                          PolygonDetail::TruncatedCoordinate(points[i].Y + static_cast<double>(offset.Y), p.Y);
                               },
                               op);
}

/** Fills the triangle of the three corners. */
template <class Op>
void FillPolygon(MBitmap& bitmap, const MArray<MVector2DT<int>, 3, 0>& corners, Op op)
{
    PolygonDetail::FillOutline(bitmap, 3,
                               [&](int i, MVector2DT<int>& p) {
                                   p = corners[i];
                                   return true;
                               },
                               op);
}
}
