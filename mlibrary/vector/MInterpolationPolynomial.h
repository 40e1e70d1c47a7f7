#pragma once

#include "vector/MInterpolation.h"
#include "vector/MVectorDispatch.h"

//==============================================================================
// Polynomial interpolation curve kernels: one curve segment evaluated at a block of positions.
//
//   MInterpolation_<Curve>_GetIncreasing_<Type>(curve, out, double start, double step, int count)
//       out[i] = value at start + i × step (positions by running double additions), for the
//       curves Quadratic, BezierQuadratic, Cubic and FourthOrder (whose u = x + offset starts at
//       start + offset and steps by step);
//   MInterpolation_<Curve>_GetByIndices_<Type>(curve, out, positions, int count)
//       out[i] = value at positions[i], for those four curves and DoubleFourthOrder;
// Type Float (float arrays) or Double (double arrays). The values are those of the records in
// MInterpolation.h; positions are not clamped. The Float form of Quadratic rounds the
// coefficients and the positions to float and computes in single precision; the other Float
// forms compute in double and round only the value. The 8-lane variants fuse every
// multiply-add pair (the FourthOrder elements after the last vector only the final step); the
// default variant rounds each product. A count of 0 or less writes nothing; `out` may be
// `positions` or overlap it (the result is that of the loop in increasing index order).
//==============================================================================

#define MINTERPOLATION_INCREASING_ROWS(X, Curve)                                                  \
    X(void, MInterpolation_##Curve##_GetIncreasing_Float,                                         \
      (const MInterpolation::Curve& curve, float* out, double start, double step, int count),    \
      (curve, out, start, step, count))                                                           \
    X(void, MInterpolation_##Curve##_GetIncreasing_Double,                                        \
      (const MInterpolation::Curve& curve, double* out, double start, double step, int count),   \
      (curve, out, start, step, count))

#define MINTERPOLATION_BY_INDICES_ROWS(X, Curve)                                                  \
    X(void, MInterpolation_##Curve##_GetByIndices_Float,                                          \
      (const MInterpolation::Curve& curve, float* out, const float* positions, int count),       \
      (curve, out, positions, count))                                                             \
    X(void, MInterpolation_##Curve##_GetByIndices_Double,                                         \
      (const MInterpolation::Curve& curve, double* out, const double* positions, int count),     \
      (curve, out, positions, count))

#define MINTERPOLATION_POLYNOMIAL_OPERATIONS(X)                                                   \
    MINTERPOLATION_INCREASING_ROWS(X, Quadratic)                                                  \
    MINTERPOLATION_BY_INDICES_ROWS(X, Quadratic)                                                  \
    MINTERPOLATION_INCREASING_ROWS(X, BezierQuadratic)                                            \
    MINTERPOLATION_BY_INDICES_ROWS(X, BezierQuadratic)                                            \
    MINTERPOLATION_INCREASING_ROWS(X, Cubic)                                                      \
    MINTERPOLATION_BY_INDICES_ROWS(X, Cubic)                                                      \
    MINTERPOLATION_INCREASING_ROWS(X, FourthOrder)                                                \
    MINTERPOLATION_BY_INDICES_ROWS(X, FourthOrder)                                                \
    MINTERPOLATION_BY_INDICES_ROWS(X, DoubleFourthOrder)

MDISPATCH_DECLARE_OPERATIONS(MINTERPOLATION_POLYNOMIAL_OPERATIONS)
