#pragma once

#include "vector/MVectorDispatch.h"

//==============================================================================
// Reductions and searches over arrays of 32-bit floats (only read).
//
// Sums are formed in doubles (floats and their products convert exactly), in per-lane partial
// sums whose order each build fixes, so the builds differ only in the last bits of a sum.
// A count of 0 or less gives 0.0 (both outputs of the range) and -1 for the index searches.
//
//  MArray_GetSumDouble_Float              the sum of the elements
//  MArray_GetSumOfMultipliesDouble_Float  the sum of first[i] × second[i] (the two may be one
//                                         array: the sum of squares)
//  MArray_GetMax_Float                    the largest element
//  MArray_GetRange_Float                  smallest and largest element
//  MArray_GetMaxAbs_Float                 the largest absolute value
//  MArray_GetMaxIndex_Float               the first index of the largest element
//  MArray_GetMaxAbsIndex_Float            the first index of the largest absolute value
//==============================================================================

#define MARRAY_REDUCE_OPERATIONS(X)                                                               \
    X(double, MArray_GetSumDouble_Float, (const float* source, int count), (source, count))      \
    X(double, MArray_GetSumOfMultipliesDouble_Float, (const float* firstSource,                  \
                                                      const float* secondSource, int count),     \
      (firstSource, secondSource, count))                                                        \
    X(float, MArray_GetMax_Float, (const float* source, int count), (source, count))             \
    X(void, MArray_GetRange_Float, (const float* source, int count, float& minimum,              \
                                    float& maximum),                                             \
      (source, count, minimum, maximum))                                                         \
    X(float, MArray_GetMaxAbs_Float, (const float* source, int count), (source, count))          \
    X(int, MArray_GetMaxIndex_Float, (const float* source, int count), (source, count))          \
    X(int, MArray_GetMaxAbsIndex_Float, (const float* source, int count), (source, count))

MDISPATCH_DECLARE_OPERATIONS(MARRAY_REDUCE_OPERATIONS)
