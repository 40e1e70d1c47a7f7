#pragma once

#include "vector/MVectorDispatch.h"

//==============================================================================
// Envelope segment shape kernels: fill runs of samples of one envelope segment.
//
// The envelope computer keeps one item per segment; the item holds the segment's record and
// hands each block of samples to the kernel of its shape through the kernel's pointer. For each
// shape (Linear, Stairs, Pulses, Saw, Triangles, Sines, Bell) there are four operations:
//   MEnvelope_Item<Shape>_GetIncreasing_Float   (record, float* out, double start, double step, int count)
//   MEnvelope_Item<Shape>_GetIncreasing_Double  (record, double* out, double start, double step, int count)
//   MEnvelope_Item<Shape>_GetByIndices_Float    (record, float* out, const float* positions, int count)
//   MEnvelope_Item<Shape>_GetByIndices_Double   (record, double* out, const double* positions, int count)
// GetIncreasing evaluates at start + i × step (positions formed by running double additions),
// GetByIndices at positions[i]. Every shape overwrites out[i] with f(x), except Bell, which adds
// its value to out[i]. A count of 0 or less reads and writes nothing.
//
// Shape functions (frac(t) = t − ⌊t⌋, trunc toward zero):
//   Linear     p1·x + p0
//   Stairs     trunc((x − p0)·p3)·p4 + p1
//   Pulses     p1 when trunc((x − p0)·p4) as a 32-bit integer (−2^31 beyond its range) is even,
//              else p2
//   Saw        frac((x − p0)·p3)·p2 + p1
//   Triangles  (1 − |2·frac((x − p0)·p4) − 1|)·p2 + p1
//   Sines      sin((x − p0)·p4 − π/2)·p2 + p1
//   Bell       exp(−((x + p0)·p1)²)·p2, added to out[i]
//
// The Float forms of Stairs, Pulses, Saw, Triangles and Sines compute in single precision from
// the parameters rounded to float and the position rounded to float; Linear GetIncreasing and
// Bell compute in double and round the value. The default variant calls the C library's sinf /
// sin for every Sines element; the 8-lane variants take the sines of whole vectors from the
// vector sine (MVectorMathApprox.inl) and fuse the final multiply-adds. Bell calls exp for every
// element in all variants.
//==============================================================================

/**
 * The parameters of one envelope segment shape: six doubles that the envelope computer fills
 * when it builds its items and the kernels only read. `xEnd` is the x at which the segment ends
 * (read by the envelope computer only); `p0` to `p4` are the shape's parameters (see above).
 */
struct MEnvelopeComputerItemData
{
    double xEnd = 0.0;
    double p0 = 0.0;
    double p1 = 0.0;
    double p2 = 0.0;
    double p3 = 0.0;
    double p4 = 0.0;
};

#define MENVELOPE_SHAPE_ROWS(X, Shape)                                                            \
    X(void, MEnvelope_Item##Shape##_GetIncreasing_Float,                                          \
      (const MEnvelopeComputerItemData& data, float* destination, double start, double step,     \
       int count),                                                                                \
      (data, destination, start, step, count))                                                    \
    X(void, MEnvelope_Item##Shape##_GetIncreasing_Double,                                         \
      (const MEnvelopeComputerItemData& data, double* destination, double start, double step,    \
       int count),                                                                                \
      (data, destination, start, step, count))                                                    \
    X(void, MEnvelope_Item##Shape##_GetByIndices_Float,                                           \
      (const MEnvelopeComputerItemData& data, float* destination, const float* positions,        \
       int count),                                                                                \
      (data, destination, positions, count))                                                      \
    X(void, MEnvelope_Item##Shape##_GetByIndices_Double,                                          \
      (const MEnvelopeComputerItemData& data, double* destination, const double* positions,      \
       int count),                                                                                \
      (data, destination, positions, count))

#define MENVELOPE_SHAPE_OPERATIONS(X)                                                             \
    MENVELOPE_SHAPE_ROWS(X, Linear)                                                               \
    MENVELOPE_SHAPE_ROWS(X, Stairs)                                                               \
    MENVELOPE_SHAPE_ROWS(X, Pulses)                                                               \
    MENVELOPE_SHAPE_ROWS(X, Saw)                                                                  \
    MENVELOPE_SHAPE_ROWS(X, Triangles)                                                            \
    MENVELOPE_SHAPE_ROWS(X, Sines)                                                                \
    MENVELOPE_SHAPE_ROWS(X, Bell)

MDISPATCH_DECLARE_OPERATIONS(MENVELOPE_SHAPE_OPERATIONS)
