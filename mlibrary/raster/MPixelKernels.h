#pragma once

#include "kernel/MColor.h"
#include "kernel/MDispatch.h"

//==============================================================================
// The mixing kernels of the row functions (raster/MPixelRow.h), in the per-operation dispatch
// of kernel/MDispatch.h: a default build and the AVX2 build of the same integer code, and for
// the HSV runs an AVX-512 build as well. Callers use the pointers, `MPixelBlendRunPtr(...)` and
// so on.
//
// MPixelMixRun: R, G, B of each target pixel mixed with the matching pixel of results by
// that pixel's weight (0 keeps the target, 255 takes the result, otherwise the shift by 8);
// the target's alpha stays. MPixelMixRunConstant: the same with one weight for the run.
// MPixelBlendRun: the AlphaBlend blit rule, W = ((As + 1) * opAlpha) >> 8.
// MPixelHSVBlitRun and MPixelHSVShapeRun: the blit rule and the shape rule (at one weight,
// with one colour) of the HSV operations of raster/MColorOp.h, whose colour is rebuilt from
// the target and the source pixel by the rule MPixelHSVRule names, in the exact arithmetic of
// MColor::GetHSV and SetHSV.
// The arrays of one call do not overlap.
//==============================================================================

/** What an HSV operation takes from the source and from the target pixel. */
namespace MPixelHSVRule
{
enum Enum : int
{
    Hue = 0,                   // hue of the source; saturation and value of the target
    HueAndSaturation = 1,      // hue and saturation of the source; value of the target
    HueAndSaturationProduct = 2, // hue of the source, the product of both saturations, value of the target
};
}

#define MPIXEL_KERNEL_OPERATIONS(X)                                                                    \
    X(void, MPixelMixRun, (MColor * target, const MColor* results, const unsigned char* weights, int count), \
      (target, results, weights, count))                                                               \
    X(void, MPixelMixRunConstant, (MColor * target, const MColor* results, unsigned weight, int count),   \
      (target, results, weight, count))                                                                \
    X(void, MPixelBlendRun, (MColor * target, const MColor* source, int count, unsigned opAlpha),         \
      (target, source, count, opAlpha))

MDISPATCH_DECLARE_OPERATIONS(MPIXEL_KERNEL_OPERATIONS)

// The HSV runs are bound by arithmetic rather than memory, so they also have a 16-lane build.
#define MPIXEL_HSV_KERNEL_OPERATIONS(X)                                                                \
    X(void, MPixelHSVBlitRun,                                                                          \
      (MColor * target, const MColor* source, int count, unsigned opAlpha, MPixelHSVRule::Enum rule),       \
      (target, source, count, opAlpha, rule))                                                          \
    X(void, MPixelHSVShapeRun, (MColor * target, MColor colour, int count, unsigned weight, MPixelHSVRule::Enum rule), \
      (target, colour, count, weight, rule))

MDISPATCH_DECLARE_WIDE_OPERATIONS(MPIXEL_HSV_KERNEL_OPERATIONS)
