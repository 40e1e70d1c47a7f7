#pragma once

#include "kernel/MColor.h"
#include "kernel/MDispatch.h"

//==============================================================================
// The mixing kernels of the row functions (raster/MPixelRow.h), in the per-operation dispatch
// of kernel/MDispatch.h: a default build and the AVX2 build of the same integer code. Callers use the pointers, `MPixelBlendRunPtr(...)` and so on.
//
// MPixelMixRun: R, G, B of each target pixel mixed with the matching pixel of results by
// that pixel's weight (0 keeps the target, 255 takes the result, otherwise the shift by 8);
// the target's alpha stays. MPixelMixRunConstant: the same with one weight for the run.
// MPixelBlendRun: the AlphaBlend blit rule, W = ((As + 1) * opAlpha) >> 8. The arrays of one
// call do not overlap.
//==============================================================================

#define MPIXEL_KERNEL_OPERATIONS(X)                                                                    \
    X(void, MPixelMixRun, (MColor * target, const MColor* results, const unsigned char* weights, int count), \
      (target, results, weights, count))                                                               \
    X(void, MPixelMixRunConstant, (MColor * target, const MColor* results, unsigned weight, int count),   \
      (target, results, weight, count))                                                                \
    X(void, MPixelBlendRun, (MColor * target, const MColor* source, int count, unsigned opAlpha),         \
      (target, source, count, opAlpha))

MDISPATCH_DECLARE_OPERATIONS(MPIXEL_KERNEL_OPERATIONS)
