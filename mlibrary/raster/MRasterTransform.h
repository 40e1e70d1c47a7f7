#pragma once

#include "graphics/MAlphaMask.h"
#include "graphics/MBitmap.h"
#include "raster/MColorOp.h"

//==============================================================================
// The instances of the bitmap's mask painting and of its scaled, one-axis, rotated and
// sector blits, one per colour operation class, each compiled once in this folder:
//
//   MBitmap::AlphaMask<Op>                  MRasterMask.cpp
//   MBitmap::StretchBlt<Op, MBitmap>        MRasterScale.cpp
//   MBitmap::StretchBltH<Op, MBitmap>       MRasterStretch.cpp
//   MBitmap::StretchBltV<Op, MBitmap>       MRasterStretch.cpp
//   MBitmap::RotatedBlt<Op, MBitmap>        MRasterRotate.cpp
//   MBitmap::StretchBltArc<Op, MBitmap>     MRasterSector.cpp
//
// Include this header where the drawer (or bitmap resizing) calls them; the declarations
// below keep every caller from instantiating its own copy.
//
// Common contract: the target rectangle is inclusive and may reach outside the bitmap; every
// pixel written lies inside the target's ClipRect, and clipping decides only which pixels
// are written, never which source position a pixel shows. Source reads never leave the
// source bitmap, whatever the source rectangle. Empty or palettised bitmaps, inverted
// rectangles and non-finite source coordinates draw nothing. The operation object is passed
// by value: for the blits it holds white with the caller's alpha (MColorOp::BlitColour), for
// the mask the drawn colour. Each written pixel goes through the operation's blit rule (mask:
// shape rule), Copy included. None of the routines allocates, throws or sets Changed.
//
// Positions are pixel indices (position k is pixel k itself) in single precision: the first
// and last target pixel of an axis show the source area's first and last position, and each
// position is recomputed from its pixel's offset (offset * step + start).
//
// AlphaMask(rect, mask, position, op): the block of the mask starting at position, clipped
//   like a block transfer; each mask byte is the coverage of its pixel.
// StretchBlt(rect, source, left, top, right, bottom, op, mode): both axes scaled; mode 0
//   nearest (halves to even), 1 bilinear (GetItemf), 2 bicubic (GetItemfCubic), any other
//   draws nothing; a source under 2 pixels wide or high is always sampled nearest. Target
//   pixels whose position lies left of or above the source stay untouched, and the span
//   restarts at position 0; the span ends at the last position inside the source, and a
//   restarted span's last positions are held at the source's last column or row.
// StretchBltH(rect, source, left, top, right, bottom, op): columns scaled as StretchBlt
//   (two-neighbour along the row), the rows top..bottom (cut to the source) repeated down
//   the target, the pattern anchored at rect.Top. StretchBltV is its transpose.
// RotatedBlt(rect, source, left, top, right, bottom, angle, op): the source area stretched
//   onto rect and turned by angle (radians; counter-clockwise on the screen) about both
//   centres, sampled bilinear; pixels mapping outside the source area, or outside the
//   source bitmap, keep their values.
// StretchBltArc(rect, source, left, top, right, bottom, angle1, angle2, op): a truncating
//   nearest stretch drawn only where the pixel's angle about the centre of the whole rect
//   (clockwise from straight down, in (0, 2 pi]) lies between the smaller and the larger
//   angle, both included; an angle that is not a number draws nothing.
//==============================================================================

/** Calls X(class) for each of the 26 operation classes, in the order of their values. */
#define MRASTER_FOR_EACH_OP_CLASS(X)                                                                                 \
    X(MColorOp::AlphaBlendOp)                                                                                        \
    X(MColorOp::CombineOp)                                                                                           \
    X(MColorOp::ModulateOp)                                                                                          \
    X(MColorOp::ScreenOp)                                                                                            \
    X(MColorOp::ModulateScreenOp)                                                                                    \
    X(MColorOp::ScreenModulateOp)                                                                                    \
    X(MColorOp::ColorOp)                                                                                             \
    X(MColorOp::ColorWithSaturationOp)                                                                               \
    X(MColorOp::ColorMulSaturationOp)                                                                                \
    X(MColorOp::CopySOp)                                                                                             \
    X(MColorOp::CopyVOp)                                                                                             \
    X(MColorOp::CopyOp)                                                                                              \
    X(MColorOp::OverlayOp)                                                                                           \
    X(MColorOp::InvertOp)                                                                                            \
    X(MColorOp::AddOp)                                                                                               \
    X(MColorOp::SubtractOp)                                                                                          \
    X(MColorOp::AverageOp)                                                                                           \
    X(MColorOp::MinOp)                                                                                               \
    X(MColorOp::MaxOp)                                                                                               \
    X(MColorOp::LightenOp)                                                                                           \
    X(MColorOp::DarkenOp)                                                                                            \
    X(MColorOp::DifferenceOp)                                                                                        \
    X(MColorOp::IncContrastOp)                                                                                       \
    X(MColorOp::DecContrastOp)                                                                                       \
    X(MColorOp::LightenByContrastOp)                                                                                 \
    X(MColorOp::DarkenByContrastOp)

#define MRASTER_ALPHA_MASK_INSTANCE(Op)                                                                              \
    template void MBitmap::AlphaMask<Op>(MRectT<int>, MAlphaMask&, MVector2DT<int>, Op) noexcept;
#define MRASTER_STRETCH_BLT_INSTANCE(Op)                                                                             \
    template void MBitmap::StretchBlt<Op, MBitmap>(MRectT<int>, const MBitmap&, float, float, float, float, Op,    \
                                                   int) noexcept;
#define MRASTER_STRETCH_BLT_H_INSTANCE(Op)                                                                           \
    template void MBitmap::StretchBltH<Op, MBitmap>(MRectT<int>, MBitmap&, float, int, float, int, Op) noexcept;
#define MRASTER_STRETCH_BLT_V_INSTANCE(Op)                                                                           \
    template void MBitmap::StretchBltV<Op, MBitmap>(MRectT<int>, MBitmap&, int, float, int, float, Op) noexcept;
#define MRASTER_ROTATED_BLT_INSTANCE(Op)                                                                             \
    template void MBitmap::RotatedBlt<Op, MBitmap>(MRectT<int>, MBitmap&, float, float, float, float, float,       \
                                                   Op) noexcept;
#define MRASTER_STRETCH_BLT_ARC_INSTANCE(Op)                                                                         \
    template void MBitmap::StretchBltArc<Op, MBitmap>(MRectT<int>, MBitmap&, float, float, float, float, double,   \
                                                      double, Op) noexcept;

#define MRASTER_EXTERN_TRANSFORM_INSTANCES(Op)                                                                       \
    extern MRASTER_ALPHA_MASK_INSTANCE(Op) extern MRASTER_STRETCH_BLT_INSTANCE(Op)                                   \
        extern MRASTER_STRETCH_BLT_H_INSTANCE(Op) extern MRASTER_STRETCH_BLT_V_INSTANCE(Op)                          \
            extern MRASTER_ROTATED_BLT_INSTANCE(Op) extern MRASTER_STRETCH_BLT_ARC_INSTANCE(Op)

MRASTER_FOR_EACH_OP_CLASS(MRASTER_EXTERN_TRANSFORM_INSTANCES)

#undef MRASTER_EXTERN_TRANSFORM_INSTANCES
