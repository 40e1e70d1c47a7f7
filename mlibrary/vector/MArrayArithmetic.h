#pragma once

#include "vector/MVectorDispatch.h"

//==============================================================================
// Element-wise kernels over arrays of 32-bit floats.
//
// Arrays are the caller's, of any alignment; a count of 0 or less writes nothing. Results are
// those of a loop over the elements in increasing index order that reads an element's inputs
// before writing its outputs, also when a destination is or overlaps a source (except
// `MArray_Reverse_Float`, see below). Where a product feeds a sum, the 8-lane variants round
// once (fused multiply-add) and the default variant rounds the product first. Call them
// through their pointers, e.g. `MArray_Multiply_FloatPtr(destination, source, count, factor)`.
//
//  MArray_NegI_Float             array[i] = -array[i] (sign bit flipped)
//  MArray_CopyIncreasing_Float   destination[i] = start + i × step, by running double
//                                additions; returns the running value after the last element
//  MArray_Limit_Float            max(min(source[i], high), low)
//  MArray_Split_Float            first[j] = source[2j], second[j] = source[2j + 1] for
//                                j < count / 2 (count counts the interleaved floats)
//  MArray_Multiply_Float         source[i] × factor
//  MArray_MultiplyAdd_Float      source[i] × factor + destination[i]
//  MArray_AddThenMultiply_Float  (source[i] + offset) × factor (never fused)
//  MArray_MultiplyThenAdd_Float  source[i] × factor + offset
//  MArray_Multiply2Dst_Float     p = source[i] × factor; second[i] = p; first[i] = p
//  MArray_Multiply2DstAdd_Float  p = source[i] × factor; first[i] += p; second[i] += p
//  MArray_MultiplyArrays2Dst_Float     p = a[i] × b[i]; second[i] = p; first[i] = p
//  MArray_MultiplyArrays2DstAdd_Float  p = a[i] × b[i]; first[i] += p; second[i] += p
//  MArray_Combine_Float          a[i] × wa + b[i] × wb (a[i] × wa rounded first)
//  MArray_AddValue_Float         source[i] + value
//  MArray_AddI_Float             array[i] += source[i]
//  MArray_MultiplyArraysI_Float  array[i] *= source[i]
//  MArray_MultiplyArrays_Float   a[i] × b[i]
//  MArray_MultiplyArraysAdd_Float      a[i] × b[i] + destination[i]
//  MArray_MaximizeValue_Float    source[i] if source[i] > floor, else floor
//  MArray_Sqrt_Float             √source[i]: vector lanes from the reciprocal-square-root
//                                estimate (0 below 2^-126), single elements correctly rounded
//  MArray_Reverse_Float          destination[i] = source[count - 1 - i]; the same array is
//                                reversed in place, other overlaps are not allowed
//  MArray_Sqr4_Float             t = source[i]²; t² (the square rounded first)
//==============================================================================

#define MARRAY_ARITHMETIC_OPERATIONS(X)                                                           \
    X(void, MArray_NegI_Float, (float* array, int count), (array, count))                        \
    X(double, MArray_CopyIncreasing_Float, (float* destination, int count, double start,         \
                                            double step),                                        \
      (destination, count, start, step))                                                         \
    X(void, MArray_Limit_Float, (float* destination, const float* source, int count, float low,  \
                                 float high),                                                    \
      (destination, source, count, low, high))                                                   \
    X(void, MArray_Split_Float, (float* first, float* second, const float* source, int count),   \
      (first, second, source, count))                                                            \
    X(void, MArray_Multiply_Float, (float* destination, const float* source, int count,          \
                                    float factor),                                               \
      (destination, source, count, factor))                                                      \
    X(void, MArray_MultiplyAdd_Float, (float* destination, const float* source, int count,       \
                                       float factor),                                            \
      (destination, source, count, factor))                                                      \
    X(void, MArray_AddThenMultiply_Float, (float* destination, const float* source, int count,   \
                                           float offset, float factor),                          \
      (destination, source, count, offset, factor))                                              \
    X(void, MArray_MultiplyThenAdd_Float, (float* destination, const float* source, int count,   \
                                           float factor, float offset),                          \
      (destination, source, count, factor, offset))                                              \
    X(void, MArray_Multiply2Dst_Float, (float* first, float* second, const float* source,        \
                                        int count, float factor),                                \
      (first, second, source, count, factor))                                                    \
    X(void, MArray_Multiply2DstAdd_Float, (float* first, float* second, const float* source,     \
                                           int count, float factor),                             \
      (first, second, source, count, factor))                                                    \
    X(void, MArray_MultiplyArrays2Dst_Float, (float* first, float* second,                       \
                                              const float* firstSource,                          \
                                              const float* secondSource, int count),             \
      (first, second, firstSource, secondSource, count))                                         \
    X(void, MArray_MultiplyArrays2DstAdd_Float, (float* first, float* second,                    \
                                                 const float* firstSource,                       \
                                                 const float* secondSource, int count),          \
      (first, second, firstSource, secondSource, count))                                         \
    X(void, MArray_Combine_Float, (float* destination, const float* firstSource,                 \
                                   const float* secondSource, int count, float firstWeight,      \
                                   float secondWeight),                                          \
      (destination, firstSource, secondSource, count, firstWeight, secondWeight))                \
    X(void, MArray_AddValue_Float, (float* destination, const float* source, int count,          \
                                    float value),                                                \
      (destination, source, count, value))                                                       \
    X(void, MArray_AddI_Float, (float* array, const float* source, int count),                   \
      (array, source, count))                                                                    \
    X(void, MArray_MultiplyArraysI_Float, (float* array, const float* source, int count),        \
      (array, source, count))                                                                    \
    X(void, MArray_MultiplyArrays_Float, (float* destination, const float* firstSource,          \
                                          const float* secondSource, int count),                 \
      (destination, firstSource, secondSource, count))                                           \
    X(void, MArray_MultiplyArraysAdd_Float, (float* destination, const float* firstSource,       \
                                             const float* secondSource, int count),              \
      (destination, firstSource, secondSource, count))                                           \
    X(void, MArray_MaximizeValue_Float, (float* destination, const float* source, int count,     \
                                         float floor),                                           \
      (destination, source, count, floor))                                                       \
    X(void, MArray_Sqrt_Float, (float* destination, const float* source, int count),             \
      (destination, source, count))                                                              \
    X(void, MArray_Reverse_Float, (float* destination, const float* source, int count),          \
      (destination, source, count))                                                              \
    X(void, MArray_Sqr4_Float, (float* destination, const float* source, int count),             \
      (destination, source, count))

MDISPATCH_DECLARE_OPERATIONS(MARRAY_ARITHMETIC_OPERATIONS)
