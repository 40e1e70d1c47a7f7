/*
 * Holds the one compiled copy of the rounded-rectangle templates for each colour operation class,
 * and the MDrawerToMBitmap calls that order the rectangle's edges, turn the run-time operation
 * into a class and draw on TargetBitmap.
 */
#include "raster/MRasterRoundRect.h"

#include "kernel/MException.h"
#include "raster/MDrawerToMBitmap.h"

#include <algorithm>

// The header declares these same instances extern, so files including it link to the ones
// generated here.
MRASTER_FOR_EACH_OP_CLASS(MRASTER_ROUND_RECTANGLE_INSTANCES)

namespace
{
MRectT<int> Normalised(const MRectT<int>& rect) noexcept
{
    return MRectT<int>(std::min(rect.Left, rect.Right), std::min(rect.Top, rect.Bottom),
                       std::max(rect.Left, rect.Right), std::max(rect.Top, rect.Bottom));
}
}

void MDrawerToMBitmap::RoundRectangle(MRectT<int> rect, int radius, MColor color, MColorOp::Enum op)
{
    MCatchAllGuard("MDrawerToMBitmap::RoundRectangle", [&] {
        const MRectT<int> normalised = Normalised(rect);
        MColorOp::Dispatch(op, color, [&](auto operation) {
            // The radius goes in unclamped: OutlineWalk limits it itself, and zero or less gives
            // square corners.
            MRaster::RoundRectangle(*TargetBitmap, normalised, radius, operation);
        });
    });
}

void MDrawerToMBitmap::FillRoundRectangle(MRectT<int> rect, int radius, MColor color, MColorOp::Enum op)
{
    MCatchAllGuard("MDrawerToMBitmap::FillRoundRectangle", [&] {
        // Ordering must come before the clamp: Left 10 and Right 4 would give a half width of -3,
        // which ClampRadius would return as the radius.
        const MRectT<int> normalised = Normalised(rect);
        // The routine clamps the same way; clamping here keeps the value it receives small.
        const int clamped = static_cast<int>(MRasterRound::ClampRadius(normalised, radius));
        MColorOp::Dispatch(op, color, [&](auto operation) {
            MRaster::FillRoundRectangle(*TargetBitmap, normalised, clamped, operation);
        });
    });
}
