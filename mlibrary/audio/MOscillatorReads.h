#pragma once

#include "audio/MOscillatorInterpolator.h"
#include "kernel/MDispatch.h"

//==============================================================================
// Reads of the oscillator's wavetable (MOscillatorInterpolator.h), linear or with a four-point
// cubic, at given positions or along a constant-speed phase ramp, and the ramp written out as
// positions.
//
// A position is a phase in table cycles (1/8192 is sample 1); only its fractional part counts,
// from just above −1/8192 to below 2^18. The ramp runs in a 32-bit phase accumulator: a phase
// s in cycles becomes the low 32 bits of trunc(frac(s) · 4294967295), and sample n reads index
// φn >> 19 with the fraction of the lower 19 bits.
//
// Lane blocks wrap neighbour indices modulo 8192; the scalar samples take them from the guard
// samples, so the two agree for a periodic fill and differ at the table ends for a clamped one.
// The 8-lane build fuses the multiply-adds of its lane blocks; every scalar sample is computed
// alike by both builds. `count` ≤ 0 writes nothing.
//
//  MOsc_GetFrom01ByIndices       out[i] = linear read at positions[i] (in place allowed)
//  MOsc_GetFrom01CubicByIndices  out[i] = cubic read at positions[i] (in place allowed)
//  MOsc_GeneratePositions        positions[n] = phase of sample n; returns the end phase
//                                (single precision, cycle 2^32)
//  MOsc_GetFrom01                out[n] = linear read at phase start + n · step; returns the
//                                phase of sample `count` in cycles
//  MOsc_GetFrom01Cubic           the same with the cubic read
//==============================================================================

#define MOSC_READ_OPERATIONS(X)                                                                   \
    X(void, MOsc_GetFrom01ByIndices, (const MOscillatorInterpolator& interpolator, float* out,   \
                                      const float* positions, int count),                        \
      (interpolator, out, positions, count))                                                     \
    X(void, MOsc_GetFrom01CubicByIndices, (const MOscillatorInterpolator& interpolator,          \
                                           float* out, const float* positions, int count),      \
      (interpolator, out, positions, count))                                                     \
    X(double, MOsc_GeneratePositions, (float* positions, double start, double step, int count), \
      (positions, start, step, count))                                                           \
    X(double, MOsc_GetFrom01, (const MOscillatorInterpolator& interpolator, float* out,         \
                               double start, double step, int count),                           \
      (interpolator, out, start, step, count))                                                   \
    X(double, MOsc_GetFrom01Cubic, (const MOscillatorInterpolator& interpolator, float* out,    \
                                    double start, double step, int count),                      \
      (interpolator, out, start, step, count))

MDISPATCH_DECLARE_OPERATIONS(MOSC_READ_OPERATIONS)
