#pragma once

#include "graphics/MBitmap.h"
#include "raster/MRasterLine.h"
#include "raster/MShapePainter.h"

#include <algorithm>

//==============================================================================
// The bitmap's line members, for every colour operation (and any processor with a
// ProcessShapePixel member, such as MCompoundProcessor). Include this header where they are
// called. They draw only inside ClipRect, draw nothing into an empty or palettised bitmap
// and do not set Changed.
//==============================================================================

template <class Op>
void MBitmap::VLine(int x, int y1, int y2, Op op) noexcept
{
    if (!MRaster::CanDraw(*this) || x < ClipRect.Left || x > ClipRect.Right)
        return;
    const int first = std::max(std::min(y1, y2), ClipRect.Top);
    const int last = std::min(std::max(y1, y2), ClipRect.Bottom);
    const MShapePainterT<Op> painter(*this, op);
    for (int y = first; y <= last; ++y)
        painter.Visit(x, y, 255);
}

template <class Op>
void MBitmap::Line(MVector2DT<int> from, MVector2DT<int> to, Op op) noexcept
{
    MRaster::Line(*this, from, to, op);
}

template <class Op>
void MBitmap::LineF(MVector2DT<double> from, MVector2DT<double> to, Op op) noexcept
{
    MRaster::LineF(*this, from, to, op);
}
