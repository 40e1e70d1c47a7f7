#pragma once

#include "vector/MVectorDispatch.h"

//==============================================================================
// Element-wise kernels over arrays of 64-bit doubles and one 64-bit integer ramp.
//
// Arrays are the caller's, of any alignment; a count of 0 or less writes nothing. Every
// destination may be the same array as any source; results are those of the loop over the
// elements (or 2-D vectors) in increasing order. A 2-D vector is two consecutive doubles, x
// then y (the layout of `MVector2DT<double>`); for the vector kernels the count counts vectors.
//
//  MArray_CopyIncreasing_Double   destination[i] = start + i × step by running additions;
//                                 returns the running value after the last element
//  MArray_Multiply_Double         source[i] × factor
//  MArray_MultiplyThenAdd_Double  source[i] × factor + offset (fused in the 8-lane variants)
//  MArray_Normalize_Double        (x, y) × 1 / √max(x² + y², 1e-10) (NaN counts as below)
//  MArray_Perpendicular_Double    (x, y) becomes (−y, x), the sign bit flipped
//  MArray_Sqr4_Double             (source[i]²)², the square rounded first
//  MArray_MultiplyArrays_Double   first[i] × second[i]
//  MArray_CopyIncreasingMaxCntInt64_Int64
//      writes start, start + step, … (two's-complement additions) until the count is reached or
//      the successor of a written value exceeds bound (signed); usable = the number of leading
//      values whose successor does not exceed bound (count itself when count ≤ 0); returns the
//      value after the last one written (start when count ≤ 0). May write one element more
//      than usable, never more than count.
//==============================================================================

#define MARRAY_DOUBLE_OPERATIONS(X)                                                               \
    X(double, MArray_CopyIncreasing_Double, (double* destination, int count, double start,       \
                                             double step),                                       \
      (destination, count, start, step))                                                         \
    X(void, MArray_Multiply_Double, (double* destination, const double* source, int count,       \
                                     double factor),                                             \
      (destination, source, count, factor))                                                      \
    X(void, MArray_MultiplyThenAdd_Double, (double* destination, const double* source,           \
                                            int count, double factor, double offset),            \
      (destination, source, count, factor, offset))                                              \
    X(void, MArray_Normalize_Double, (double* destination, const double* source, int count),     \
      (destination, source, count))                                                              \
    X(void, MArray_Perpendicular_Double, (double* destination, const double* source, int count), \
      (destination, source, count))                                                              \
    X(void, MArray_Sqr4_Double, (double* destination, const double* source, int count),          \
      (destination, source, count))                                                              \
    X(void, MArray_MultiplyArrays_Double, (double* destination, const double* firstSource,       \
                                           const double* secondSource, int count),               \
      (destination, firstSource, secondSource, count))                                           \
    X(long long, MArray_CopyIncreasingMaxCntInt64_Int64, (long long* destination, int count,     \
                                                          long long start, long long step,       \
                                                          long long bound, int& usable),         \
      (destination, count, start, step, bound, usable))

MDISPATCH_DECLARE_OPERATIONS(MARRAY_DOUBLE_OPERATIONS)
