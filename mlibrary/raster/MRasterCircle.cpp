/*
 * Draws circle outlines and discs into the drawer's target bitmap, turning the runtime colour
 * operation into a type that selects the matching raster template.
 */
#include "raster/MRasterCircle.h"

#include "kernel/MException.h"
#include "raster/MDrawerToMBitmap.h"

// Defines the instances the header declares extern; without them callers would not link.
MRASTER_FOR_EACH_OP_CLASS(MRASTER_CIRCLE_INSTANCES)

void MDrawerToMBitmap::Circle(MVector2DT<int> centre, int radius, MColor color, MColorOp::Enum op)
{
    MCatchAllGuard("MDrawerToMBitmap::Circle", [&] {
        // The raster function is noexcept, so the guard can only see exceptions raised outside it.
        MColorOp::Dispatch(op, color, [&](auto operation) { MRaster::Circle(*TargetBitmap, centre, radius, operation); });
    });
}

void MDrawerToMBitmap::FillCircle(MVector2DT<int> centre, int radius, MColor color, MColorOp::Enum op)
{
    MCatchAllGuard("MDrawerToMBitmap::FillCircle", [&] {
        MColorOp::Dispatch(op, color,
                           [&](auto operation) { MRaster::FillCircle(*TargetBitmap, centre, radius, operation); });
    });
}
