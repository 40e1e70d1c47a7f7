#pragma once

#include "graphics/MRect.h"

//==============================================================================
// MGeometry2D: segment clipping against inclusive rectangles, shared by the line
// primitives of the software raster.
//==============================================================================

namespace MGeometry2D
{
/**
 * Clips the integer segment p0-p1 to the inclusive rectangle, changing the points in place.
 * Afterwards p0 has the smaller or equal x, and an end point that lay outside sits on the
 * crossing with the rectangle's edge (integer division truncating toward zero). Returns
 * false when the rectangle is empty or the segment misses it; on true both points lie inside.
 * The products are formed in 64 bits, so far-away points do not overflow.
 */
bool ClipLine(const MRectT<int>& rect, MVector2DT<int>& p0, MVector2DT<int>& p1) noexcept;

/**
 * The same for double-precision points. Returns false at once when the rectangle is no more
 * than 1e-10 wide or high. Points must be finite: a non-finite coordinate can come out as
 * not-a-number with the result true.
 */
bool ClipLine(const MRectT<double>& rect, MVector2DT<double>& p0, MVector2DT<double>& p1) noexcept;
}
