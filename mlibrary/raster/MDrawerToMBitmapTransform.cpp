#include "raster/MDrawerToMBitmap.h"

#include "kernel/MException.h"
#include "raster/MColorOp.h"
#include "raster/MRasterTransform.h"

#include <climits>
#include <cmath>

//==============================================================================
// The software drawer's mask painting and its scaled, one-axis, rotated and sector blits:
// each picks the instance of the bitmap routine for its operation (MRasterTransform.h).
//==============================================================================

namespace
{
/** value (a number) rounded to the nearest integer, halves to the even neighbour, limited to the int range. */
int RoundCoordinate(double value) noexcept
{
    const double rounded = std::nearbyint(value);
    if (rounded <= static_cast<double>(INT_MIN))
        return INT_MIN;
    if (rounded >= static_cast<double>(INT_MAX))
        return INT_MAX;
    return static_cast<int>(rounded);
}

bool HasPixels(const MBitmap& source) noexcept
{
    return source.Size.X > 0 && source.Size.Y > 0;
}
}

void MDrawerToMBitmap::AlphaMask(MRectT<int> rect, MAlphaMask& mask, MVector2DT<int> position, MColor color,
                                 MColorOp::Enum op)
{
    MCatchAllGuard("MDrawerToMBitmap::AlphaMask", [&] {
        MColorOp::Dispatch(op, color,
                           [&](auto operation) { TargetBitmap->AlphaMask(rect, mask, position, operation); });
    });
}

void MDrawerToMBitmap::StretchBlt(MRectT<int> rect, MBitmap& source, MRectT<int> sourceRegion, unsigned char alpha,
                                  MColorOp::Enum op)
{
    MCatchAllGuard("MDrawerToMBitmap::StretchBlt", [&] {
        // The drawer always samples bilinear; the routine falls back to nearest for sources
        // under 2 pixels wide or high.
        MColorOp::Dispatch(op, MColorOp::BlitColour(alpha), [&](auto operation) {
            TargetBitmap->StretchBlt(rect, source, static_cast<float>(sourceRegion.Left),
                                     static_cast<float>(sourceRegion.Top), static_cast<float>(sourceRegion.Right),
                                     static_cast<float>(sourceRegion.Bottom), operation, 1);
        });
    });
}

void MDrawerToMBitmap::StretchBltF(MRectT<double> rect, MBitmap& source, MRectT<int> sourceRegion,
                                   unsigned char alpha, MColorOp::Enum op)
{
    // No guard of its own: the virtual StretchBlt (a derived drawer's, if any) guards itself.
    if (std::isnan(rect.Left) || std::isnan(rect.Top) || std::isnan(rect.Right) || std::isnan(rect.Bottom))
        return;
    StretchBlt(MRectT<int>(RoundCoordinate(rect.Left), RoundCoordinate(rect.Top), RoundCoordinate(rect.Right),
                           RoundCoordinate(rect.Bottom)),
               source, sourceRegion, alpha, op);
}

void MDrawerToMBitmap::StretchBltH(MRectT<int> rect, MBitmap& source, MRectT<int> sourceRegion,
                                   unsigned char alpha, MColorOp::Enum op)
{
    MCatchAllGuard("MDrawerToMBitmap::StretchBltH", [&] {
        if (!HasPixels(source))
            return;
        MColorOp::Dispatch(op, MColorOp::BlitColour(alpha), [&](auto operation) {
            TargetBitmap->StretchBltH(rect, source, static_cast<float>(sourceRegion.Left), sourceRegion.Top,
                                      static_cast<float>(sourceRegion.Right), sourceRegion.Bottom, operation);
        });
    });
}

void MDrawerToMBitmap::StretchBltV(MRectT<int> rect, MBitmap& source, MRectT<int> sourceRegion,
                                   unsigned char alpha, MColorOp::Enum op)
{
    MCatchAllGuard("MDrawerToMBitmap::StretchBltV", [&] {
        if (!HasPixels(source))
            return;
        MColorOp::Dispatch(op, MColorOp::BlitColour(alpha), [&](auto operation) {
            TargetBitmap->StretchBltV(rect, source, sourceRegion.Left, static_cast<float>(sourceRegion.Top),
                                      sourceRegion.Right, static_cast<float>(sourceRegion.Bottom), operation);
        });
    });
}

void MDrawerToMBitmap::RotatedBlt(MRectT<int> rect, MBitmap& source, MRectT<int> sourceRegion, float angle,
                                  unsigned char alpha, MColorOp::Enum op)
{
    MCatchAllGuard("MDrawerToMBitmap::RotatedBlt", [&] {
        if (!HasPixels(source))
            return;
        MColorOp::Dispatch(op, MColorOp::BlitColour(alpha), [&](auto operation) {
            TargetBitmap->RotatedBlt(rect, source, static_cast<float>(sourceRegion.Left),
                                     static_cast<float>(sourceRegion.Top), static_cast<float>(sourceRegion.Right),
                                     static_cast<float>(sourceRegion.Bottom), angle, operation);
        });
    });
}

void MDrawerToMBitmap::StretchBltArc(MRectT<int> rect, MBitmap& source, MRectT<int> sourceRegion, double angle1,
                                     double angle2, unsigned char alpha, MColorOp::Enum op)
{
    MCatchAllGuard("MDrawerToMBitmap::StretchBltArc", [&] {
        if (!HasPixels(source))
            return;
        MColorOp::Dispatch(op, MColorOp::BlitColour(alpha), [&](auto operation) {
            TargetBitmap->StretchBltArc(rect, source, static_cast<float>(sourceRegion.Left),
                                        static_cast<float>(sourceRegion.Top), static_cast<float>(sourceRegion.Right),
                                        static_cast<float>(sourceRegion.Bottom), angle1, angle2, operation);
        });
    });
}
