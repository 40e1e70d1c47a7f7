#pragma once

#include "vector/MInterpolation.h"
#include "vector/MVectorDispatch.h"

//==============================================================================
// Exponential interpolation curve kernels: the power curves of MInterpolation::Exponential and
// MInterpolation::DoubleExponential at a block of positions. For a position x and a record:
//   t = max((x + offset) × scale, 0); a = t^power; b = max(1 − a, 0); u = b^inversePower;
//   value = (1 − u) × yRange + yStart.
// The double curve takes `first` below splitX and `second` from it on.
//
//   MInterpolation_Exponential_GetIncreasing_<Type>(curve, out, double start, double step, int count)
//       the ramp start + i × step written into out (start everywhere when |step| < 1e-10),
//       then the curve evaluated in place;
//   MInterpolation_Exponential_GetByIndices_<Type>(curve, out, positions, int count)
//   MInterpolation_DoubleExponential_GetByIndices_<Type>(curve, out, positions, int count)
//
// The single curve's Float form rounds the record to float and computes in single precision;
// the double curve's Float form computes in double and rounds the value. The default variants
// call powf / pow twice per element; the 8-lane variants take the powers of whole vectors as
// exp(e × ln v) from the vector approximations (MVectorMathApprox.inl) and fuse the last step.
// A count of 0 or less writes nothing; `out` may be `positions` itself.
//==============================================================================

#define MINTERPOLATION_EXPONENTIAL_OPERATIONS(X)                                                  \
    X(void, MInterpolation_Exponential_GetIncreasing_Float,                                       \
      (const MInterpolation::Exponential& curve, float* out, double start, double step,          \
       int count),                                                                                \
      (curve, out, start, step, count))                                                           \
    X(void, MInterpolation_Exponential_GetIncreasing_Double,                                      \
      (const MInterpolation::Exponential& curve, double* out, double start, double step,         \
       int count),                                                                                \
      (curve, out, start, step, count))                                                           \
    X(void, MInterpolation_Exponential_GetByIndices_Float,                                        \
      (const MInterpolation::Exponential& curve, float* out, const float* positions, int count), \
      (curve, out, positions, count))                                                             \
    X(void, MInterpolation_Exponential_GetByIndices_Double,                                       \
      (const MInterpolation::Exponential& curve, double* out, const double* positions,           \
       int count),                                                                                \
      (curve, out, positions, count))                                                             \
    X(void, MInterpolation_DoubleExponential_GetByIndices_Float,                                  \
      (const MInterpolation::DoubleExponential& curve, float* out, const float* positions,       \
       int count),                                                                                \
      (curve, out, positions, count))                                                             \
    X(void, MInterpolation_DoubleExponential_GetByIndices_Double,                                 \
      (const MInterpolation::DoubleExponential& curve, double* out, const double* positions,     \
       int count),                                                                                \
      (curve, out, positions, count))

MDISPATCH_DECLARE_OPERATIONS(MINTERPOLATION_EXPONENTIAL_OPERATIONS)
