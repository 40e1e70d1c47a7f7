#pragma once

#include "kernel/MColor.h"
#include "kernel/MDispatch.h"

//==============================================================================
// The two passes of bilinear scaling, in the per-operation dispatch of kernel/MDispatch.h: a
// default build and the AVX2 build of the same integer code. Callers use the pointers,
// `MBilinearMixColumnsPtr(...)` and `MBilinearMixRowsPtr(...)`.
//
// Both mix whole pixels (R, G, B and A alike) the way the two-neighbour sampler does: a at
// weight 0, b at weight 255, otherwise (a * (255 - w) + b * w) >> 8 per channel.
//
// MBilinearMixColumns: mixed[i] = mix(row[indices[i]], row[indices[i] + 1], weights[i]); every
// indices[i] + 1 must lie inside the row. MBilinearMixRows: mixed[i] = mix(upper[i], lower[i],
// weight). The output does not overlap the inputs.
//==============================================================================

#define MBILINEAR_KERNEL_OPERATIONS(X)                                                                    \
    X(void, MBilinearMixColumns,                                                                          \
      (MColor * mixed, const MColor* row, const int* indices, const unsigned char* weights, int count),   \
      (mixed, row, indices, weights, count))                                                              \
    X(void, MBilinearMixRows, (MColor * mixed, const MColor* upper, const MColor* lower, unsigned weight, int count), \
      (mixed, upper, lower, weight, count))

MDISPATCH_DECLARE_OPERATIONS(MBILINEAR_KERNEL_OPERATIONS)
