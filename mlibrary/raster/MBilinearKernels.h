#pragma once

#include "kernel/MColor.h"
#include "kernel/MDispatch.h"

//==============================================================================
// The kernels of bilinear scaling, in the per-operation dispatch of kernel/MDispatch.h: a
// default build and the AVX2 build of the same integer code. Callers use the pointers,
// `MBilinearMixColumnsPtr(...)` and so on.
//
// All mix whole pixels (R, G, B and A alike) the way the two-neighbour sampler does: a at
// weight 0, b at weight 255, otherwise (a * (255 - w) + b * w) >> 8 per channel.
//
// MBilinearMixColumns: mixed[i] = mix(row[indices[i]], row[indices[i] + 1], weights[i]); every
// indices[i] + 1 must lie inside the row. MBilinearMixRows: mixed[i] = mix(upper[i], lower[i],
// weight). MBilinearSampleRow: both passes in one, samples[i] = mix(the column mix of upper,
// the column mix of lower, rowWeight), for target rows that share no source row with their
// neighbours. MBilinearBlendRow: the same samples put into target by the AlphaBlend blit rule
// (R, G, B mixed by W = ((As + 1) * opAlpha) >> 8, the target's alpha kept). The output does
// not overlap the inputs.
//==============================================================================

#define MBILINEAR_KERNEL_OPERATIONS(X)                                                                    \
    X(void, MBilinearMixColumns,                                                                          \
      (MColor * mixed, const MColor* row, const int* indices, const unsigned char* weights, int count),   \
      (mixed, row, indices, weights, count))                                                              \
    X(void, MBilinearMixRows, (MColor * mixed, const MColor* upper, const MColor* lower, unsigned weight, int count), \
      (mixed, upper, lower, weight, count))                                                               \
    X(void, MBilinearSampleRow,                                                                           \
      (MColor * samples, const MColor* upper, const MColor* lower, const int* indices,                    \
       const unsigned char* weights, unsigned rowWeight, int count),                                      \
      (samples, upper, lower, indices, weights, rowWeight, count))                                        \
    X(void, MBilinearBlendRow,                                                                            \
      (MColor * target, const MColor* upper, const MColor* lower, const int* indices,                     \
       const unsigned char* weights, unsigned rowWeight, unsigned opAlpha, int count),                    \
      (target, upper, lower, indices, weights, rowWeight, opAlpha, count))

MDISPATCH_DECLARE_OPERATIONS(MBILINEAR_KERNEL_OPERATIONS)
