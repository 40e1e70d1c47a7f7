/*
 * Clips segments by classifying both end points against the rectangle's edges, then sliding
 * outside points along the line onto an edge. Both overloads cut left and right first, classify
 * again, then cut top and bottom. Points change in place, so after a false result they may already
 * be swapped or partly clipped.
 */
#include "raster/MGeometry2D.h"

#include <cstdint>
#include <utility>

namespace
{
// Sets one bit per edge the point lies beyond: 1 left, 2 right, 4 top, 8 bottom. A point on an
// edge gets 0. A bit shared by two points puts the whole segment beyond that edge.
template <class T>
int OutCode(const MRectT<T>& rect, const MVector2DT<T>& point) noexcept
{
    int code = 0;
    if (point.X < rect.Left)
        code |= 1;
    if (point.X > rect.Right)
        code |= 2;
    if (point.Y < rect.Top)
        code |= 4;
    if (point.Y > rect.Bottom)
        code |= 8;
    return code;
}
}

bool MGeometry2D::ClipLine(const MRectT<int>& rect, MVector2DT<int>& p0, MVector2DT<int>& p1) noexcept
{
    if (rect.Right < rect.Left || rect.Bottom < rect.Top)
        return false;
    // With x ordered, only p0 can need the left cut and only p1 the right one.
    if (p0.X > p1.X)
        std::swap(p0, p1);
    int code0 = OutCode(rect, p0), code1 = OutCode(rect, p1);
    if (code0 & code1)
        return false;
    int both = code0 | code1;
    // Differences in 64 bits: points far outside the rectangle must not overflow.
    using I = std::int64_t;
    // The shared-bit test has ruled out p1 being left too, so the divisor is positive. From (-5,0)
    // to (10,10) with Left 0, y becomes 10 * 5 / 15 = 3.
    if (both & 1)
    {
        p0.Y = static_cast<int>(p0.Y + I(p1.Y - I(p0.Y)) * (rect.Left - I(p0.X)) / (p1.X - I(p0.X)));
        p0.X = rect.Left;
    }
    if (both & 2)
    {
        p1.Y = static_cast<int>(p1.Y - (p1.Y - I(p0.Y)) * (p1.X - I(rect.Right)) / (p1.X - I(p0.X)));
        p1.X = rect.Right;
    }
    // A segment can pass outside a corner: (-10,5) to (5,20) against 0..10 now starts at (0,15),
    // wholly below.
    code0 = OutCode(rect, p0);
    code1 = OutCode(rect, p1);
    if (code0 & code1)
        return false;
    both = code0 | code1;
    if (both & 4)
    {
        // The points are not ordered by y, so either may be the one above.
        if (p0.Y < rect.Top)
        {
            p0.X = static_cast<int>(p0.X + (p1.X - I(p0.X)) * (rect.Top - I(p0.Y)) / (p1.Y - I(p0.Y)));
            p0.Y = rect.Top;
        }
        else
        {
            p1.X = static_cast<int>(p1.X + (p1.X - I(p0.X)) * (rect.Top - I(p1.Y)) / (p1.Y - I(p0.Y)));
            p1.Y = rect.Top;
        }
    }
    if (both & 8)
    {
        if (p0.Y > rect.Bottom)
        {
            p0.X = static_cast<int>(p0.X - (p1.X - I(p0.X)) * (p0.Y - I(rect.Bottom)) / (p1.Y - I(p0.Y)));
            p0.Y = rect.Bottom;
        }
        else
        {
            p1.X = static_cast<int>(p1.X - (p1.X - I(p0.X)) * (p1.Y - I(rect.Bottom)) / (p1.Y - I(p0.Y)));
            p1.Y = rect.Bottom;
        }
    }
    return true;
}

bool MGeometry2D::ClipLine(const MRectT<double>& rect, MVector2DT<double>& p0, MVector2DT<double>& p1) noexcept
{
    if (rect.Right <= rect.Left + 1e-10 || rect.Bottom <= rect.Top + 1e-10)
        return false;
    if (p0.X > p1.X)
        std::swap(p0, p1);
    int code0 = OutCode(rect, p0), code1 = OutCode(rect, p1);
    if (code0 & code1)
        return false;
    int both = code0 | code1;
    if (both & 1)
    {
        p0.Y = p0.Y + (p1.Y - p0.Y) * (rect.Left - p0.X) / (p1.X - p0.X);
        p0.X = rect.Left;
    }
    if (both & 2)
    {
        p1.Y = p1.Y + (p0.Y - p1.Y) * (p1.X - rect.Right) / (p1.X - p0.X);
        p1.X = rect.Right;
    }
    code0 = OutCode(rect, p0);
    code1 = OutCode(rect, p1);
    if (code0 & code1)
        return false;
    both = code0 | code1;
    if (both & 4)
    {
        if (p0.Y < rect.Top)
        {
            p0.X = p0.X + (p1.X - p0.X) * (rect.Top - p0.Y) / (p1.Y - p0.Y);
            p0.Y = rect.Top;
        }
        else
        {
            p1.X = p1.X + (p1.X - p0.X) * (rect.Top - p1.Y) / (p1.Y - p0.Y);
            p1.Y = rect.Top;
        }
    }
    if (both & 8)
    {
        if (p0.Y > rect.Bottom)
        {
            p0.X = p0.X + (p1.X - p0.X) * (p0.Y - rect.Bottom) / (p0.Y - p1.Y);
            p0.Y = rect.Bottom;
        }
        else
        {
            p1.X = p1.X + (p1.X - p0.X) * (p1.Y - rect.Bottom) / (p0.Y - p1.Y);
            p1.Y = rect.Bottom;
        }
    }
    return true;
}
