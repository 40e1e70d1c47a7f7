#pragma once

#include "vector/MVectorDispatch.h"

//==============================================================================
// Exponential, logarithm and power over arrays.
//
// The default variants call the C library for every element. The 8-lane variants evaluate
// polynomial approximations in vector lanes (float and double exponential, float and double
// logarithm; see MVectorMathApprox.inl) and call the C library only for the 0 to 3 elements
// (0 or 1 double) after the last vector. Every kernel works through its array in chunks of 256
// elements. The destination may be the source itself; no other overlap is allowed.
//
//  MArray_Exp_Float     e^x; an x above 87 in a vector (default: in a group of 4) is computed
//                       as (e^(x/2))², which keeps results finite up to the float overflow
//  MArray_Ln_Float      ln x; the vector lanes give -inf for 0 and subnormals and the quiet
//                       NaN 0x7FC00101 for negative numbers
//  MArray_Pow_Float     x^exponent: a chunk holding an x <= 0 or >= 1e30 is computed entirely
//                       by powf; other chunks as exp(exponent × ln x) in double precision,
//                       rounded to float
//  MArray_Exp_Double    e^x; an x above 708 in a vector (default: in a pair) is computed as
//                       (e^(x/2))²
//==============================================================================

#define MARRAY_EXP_OPERATIONS(X)                                                                  \
    X(void, MArray_Exp_Float, (float* destination, const float* source, int count),             \
      (destination, source, count))                                                              \
    X(void, MArray_Ln_Float, (float* destination, const float* source, int count),              \
      (destination, source, count))                                                              \
    X(void, MArray_Pow_Float, (float* destination, const float* source, int count,              \
                               float exponent),                                                  \
      (destination, source, count, exponent))                                                    \
    X(void, MArray_Exp_Double, (double* destination, const double* source, int count),          \
      (destination, source, count))

MDISPATCH_DECLARE_OPERATIONS(MARRAY_EXP_OPERATIONS)
