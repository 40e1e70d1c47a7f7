#pragma once

#include "vector/MVectorDispatch.h"

//==============================================================================
// Cubic stretching: resampling a float array at evenly spaced positions.
//
// MArrayStretch_CubicFast(destination, destinationLength, source, sourceLength, start, step)
// reads the source at start, start + step, … (in samples; 32.32 fixed point, so the k-th
// position is start + k × step without accumulated rounding) with four-point Catmull-Rom
// interpolation, the value at index i and fraction t reading source[i − 1] … source[i + 2].
// Outputs whose next position would pass sourceLength are 0. The caller keeps the reads in
// readable memory: with a positive step, from index −1 (when start is below 1) up to index
// sourceLength + 1. Destinations longer than 1024 allocate their positions on the heap (the
// allocation's exception propagates, nothing written).
//==============================================================================

#define MARRAY_STRETCH_OPERATIONS(X)                                                              \
    X(void, MArrayStretch_CubicFast, (float* destination, int destinationLength,                 \
                                      const float* source, int sourceLength, double start,       \
                                      double step),                                              \
      (destination, destinationLength, source, sourceLength, start, step))

MDISPATCH_DECLARE_OPERATIONS(MARRAY_STRETCH_OPERATIONS)
