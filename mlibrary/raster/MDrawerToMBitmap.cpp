/*
 * Answers size and clip queries from the target bitmap and carries out block blits, pattern fills
 * and single pixel writes on it. Blits turn their alpha into a colour first, so MColorOp::Dispatch
 * can choose the operation just as it does for shapes. The queries, the clip setter and SetPixel
 * run outside the exception guard.
 */
#include "raster/MDrawerToMBitmap.h"

#include "kernel/MException.h"
#include "raster/MBitmapBlit.h"
#include "raster/MBitmapPattern.h"
#include "raster/MColorOp.h"

MDrawerToMBitmap::~MDrawerToMBitmap() = default;

int MDrawerToMBitmap::GetWidth()
{
    return TargetBitmap->Size.X;
}

int MDrawerToMBitmap::GetHeight()
{
    return TargetBitmap->Size.Y;
}

MRectT<int> MDrawerToMBitmap::GetClipRect() const
{
    return TargetBitmap->ClipRect;
}

void MDrawerToMBitmap::SetClipRect(const MRectT<int>& rect)
{
    TargetBitmap->SetClipRect(rect);
}

void MDrawerToMBitmap::PatBltFromRect(MRectT<int> rect, MBitmap& source, MRectT<int> sourceRegion,
                                      unsigned char alpha, MColorOp::Enum op)
{
    MCatchAllGuard("MDrawerToMBitmap::PatBlt", [&] {
        if (source.Size.X <= 0 || source.Size.Y <= 0)
            return;
        MColorOp::Dispatch(op, MColorOp::BlitColour(alpha), [&](auto operation) {
            TargetBitmap->PatBltFromRect(rect, source, sourceRegion, operation, rect.Left, rect.Top);
        });
    });
}

void MDrawerToMBitmap::BitBlt(MRectT<int> rect, MBitmap& source, MVector2DT<int> position, unsigned char alpha,
                              MColorOp::Enum op)
{
    MCatchAllGuard("MDrawerToMBitmap::BitBlt", [&] {
        MColorOp::Dispatch(op, MColorOp::BlitColour(alpha), [&](auto operation) {
            using Op = decltype(operation);
            // Decided at compile time for each operation type: the Copy branch takes no operation
            // object, so alpha has no effect there.
            if constexpr (MColorOp::IsCopy<Op>)
                TargetBitmap->BitBltFast(rect, source, position);
            else
                TargetBitmap->BitBlt(rect, source, position, operation);
        });
    });
}

void MDrawerToMBitmap::LineFinish()
{
    // The bitmap's pens keep their positions; a count of 0 makes the next point overwrite its pen
    // instead of drawing from it.
    LinePointCount = 0;
}

void MDrawerToMBitmap::PaintHorizontalPolyLine(MPolygonT<MVector2DT<double>>& points, const MLineParams& params,
                                               const MVector2DT<int>& offset)
{
    PolyLineF(points, params, offset);
}

void MDrawerToMBitmap::SetPixel(const MVector2DT<int>& point, MColor color)
{
    const MRectT<int>& clip = TargetBitmap->ClipRect;
    // Both clip edges are inclusive: with Left 0 and Right 9, X = 9 is written and X = 10 is
    // dropped.
    if (point.X >= clip.Left && point.X <= clip.Right && point.Y >= clip.Top && point.Y <= clip.Bottom)
        TargetBitmap->Pixel(point.X, point.Y) = color;
}
