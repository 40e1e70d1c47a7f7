/*
 * Prints rectangles as (left,top,right,bottom) and points as (x,y), so a failed GoogleTest
 * comparison shows coordinates instead of raw bytes. The last two rectangle numbers are edges, not
 * a size.
 */
#pragma once

#include "graphics/MRect.h"

#include <ostream>

//==============================================================================
// Readable rectangles and points in test failure messages.
//==============================================================================

inline std::ostream& operator<<(std::ostream& out, const MRectT<int>& r)
{
    return out << "(" << r.Left << "," << r.Top << "," << r.Right << "," << r.Bottom << ")";
}

inline std::ostream& operator<<(std::ostream& out, const MVector2DT<int>& p)
{
    return out << "(" << p.X << "," << p.Y << ")";
}
