#pragma once

#include "vector/MVectorDispatch.h"

//==============================================================================
// Sine and cosine of every element of an array, in one pass (arguments in radians).
//
// The default variants call the C library's combined sine and cosine for every element. The
// 8-lane variants work in chunks of 256 elements: a chunk shorter than one vector (8 floats,
// 4 doubles) or holding an |x| above 8192 (float) or 1e6 (double) is computed by the C library;
// the others by the vector sine-cosine (see MVectorMathApprox.inl) in whole vectors, and their
// last 0 to 7 floats (0 to 3 doubles) by the C library.
//
// The two destinations must be different arrays; the source may be either destination.
//==============================================================================

#define MARRAY_SINCOS_OPERATIONS(X)                                                               \
    X(void, MArray_SinCos_Float, (float* sine, float* cosine, const float* source, int count),  \
      (sine, cosine, source, count))                                                             \
    X(void, MArray_SinCos_Double, (double* sine, double* cosine, const double* source,          \
                                   int count),                                                   \
      (sine, cosine, source, count))

MDISPATCH_DECLARE_OPERATIONS(MARRAY_SINCOS_OPERATIONS)
