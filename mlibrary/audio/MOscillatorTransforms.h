#pragma once

#include "audio/MOscillatorInterpolator.h"
#include "kernel/MDispatch.h"

//==============================================================================
// Waveform transforms of the oscillator: each bends the reading of the wavetable
// (MOscillatorReads.h) by a transform amount per sample.
//
// Common arguments: the wavetable, `count` output samples `out`, the unwarped phase of every
// sample in `positions` (in [0, 1]), the amounts `params` (amount of sample i: params[i >> shift];
// one per sample with shift 0, one for the call with shift 30), and `cubic` (non-zero: the
// cubic read, else the linear read). out, positions and params do not overlap; the amounts lie
// in [0, 1] and are not clamped; `count` ≤ 0 writes nothing.
//
// The default build runs 4-lane blocks, the 8-lane build 8-lane blocks and one 4-lane block;
// both end with the same scalar tail of count mod 4 samples, computed alike in both. Lane blocks
// divide by the refined reciprocal estimate and fuse their multiply-adds in the 8-lane build.
// Powers, exponentials, sines and cosines: the default build calls the C library once per lane,
// the 8-lane build's lanes use the vector approximations (powers within a relative 1e-5 for
// these arguments, sines and cosines within 1e-7), and every scalar tail calls the C library
// (the windows' tails in double precision).
//
// Phase warps (the warped position is read in place):
//  MOscTransform_PWM          split p' = 0.01 + 0.98a: y = 0.5x/p' up to p', then
//                             0.5 + 0.5(x − p')/(1 − p')
//  MOscTransform_PWMPadded    p' = 0.01 + 0.99a: y = x/p' up to p', then 0 (sample 0)
//  MOscTransform_MirrorPWM    the PWM warp of |2x − 1|
//  MOscTransform_PWMSmooth    a power curve with exponent g = 2^(3|2a − 1|): y = x^g from
//                             a = 0.5 on, else max(1 − (1 − x)^g, 0)
//  MOscTransform_Bend         an S-curve with k = e^(8a − 4): 0.5(2x)^k up to 0.5, then
//                             min(1 − 0.5(2 − 2x)^k, 1)
//  MOscTransform_MirrorSmooth the cycle backward to the middle and forward again, y = |2x − 1|
//                             curved as in PWMSmooth (clamped to [0, 1])
//  MOscTransform_Sync         y = x(1 + 15a): the table read 1 to 16 times per cycle
//  MOscTransform_ASync        y = x + 15a·x²: the passes speed up through the cycle
//  MOscTransform_SyncWindow, MOscTransform_ASyncWindow  the sync read times the edge window
//                             of x (raised-cosine fades over the first and last quarter)
//  MOscTransform_SyncWindowFull, MOscTransform_ASyncWindowFull  times 0.5 − 0.5·cos(2πx)
//  MOscTransform_Reverse      y = x below a, else max(1 − x, 0)
//  MOscTransform_Phase        y = x + a (the read wraps whole cycles)
//  MOscTransform_MirrorDouble the cycle twice: split s = 0.98a + 0.01, y = x/s below s, then
//                             (x − 1)/(1 − s) + 1
//  MOscTransform_Quantize     a staircase: y = ⌊x · L⌋ / L with L = 100a² + 2 steps per cycle
// Several reads, or a read and a value change:
//  MOscTransform_ReverseBlend the read at x blended towards the read at max(1 − x, 0) by a
//                             (blocks of 256 samples on the stack)
//  MOscTransform_Invert       the read at x, negated (sign bit) unless a ≥ x
//  MOscTransform_InvertVertical the read s at x, flipped to 2a − s where s ≥ 2a − 1
//  MOscTransform_SyncAM       the read at x times sin(2π · x · (1 + 15a))
//  MOscTransform_SelfAM       W(x) · W(x + a) (blocks of 256 samples on the stack)
//  MOscTransform_ReversedAM   s + a(s·r − s), s = W(x), r = W(max(1 − x, 0)) (blocks of 256)
//  MOscTransform_Recurse1, MOscTransform_Recurse2  the read y fed back once or twice as the
//                             position clamp(0.5v + 0.5, 0, 1), the last read z blended as
//                             y + (z − y)a (blocks of 256 samples on the stack)
//  MOscTransform_RecurseSynced1, MOscTransform_RecurseSynced2  the read fed back once or twice
//                             as (clamp(v, −1, 1) + 1)(8a² + 0.5), resp. (2a² + 0.5); the last
//                             read is the output
//  MOscTransform_Maximize     the read s at x lifted onto the floor 2a − 1 (sample by sample)
//  MOscTransform_ZeroUnder    the read s at x, 0 where |s| < a (sample by sample)
//  MOscTransform_Power        the read s at x as sign(s) · |s|^n, n = 20^(2a − 1)
//==============================================================================

#define MOSC_TRANSFORM_ROW(X, Name)                                                               \
    X(void, Name, (const MOscillatorInterpolator& interpolator, float* out, const float* positions, \
                   const float* params, int shift, int count, char cubic),                        \
      (interpolator, out, positions, params, shift, count, cubic))

// In the order of the oscillator's transformation type numbers 1 to 29.
#define MOSC_TRANSFORM_OPERATIONS(X)                                                              \
    MOSC_TRANSFORM_ROW(X, MOscTransform_PWM)                                                      \
    MOSC_TRANSFORM_ROW(X, MOscTransform_PWMSmooth)                                                \
    MOSC_TRANSFORM_ROW(X, MOscTransform_PWMPadded)                                                \
    MOSC_TRANSFORM_ROW(X, MOscTransform_Sync)                                                     \
    MOSC_TRANSFORM_ROW(X, MOscTransform_SyncWindow)                                               \
    MOSC_TRANSFORM_ROW(X, MOscTransform_SyncWindowFull)                                           \
    MOSC_TRANSFORM_ROW(X, MOscTransform_SyncAM)                                                   \
    MOSC_TRANSFORM_ROW(X, MOscTransform_ASync)                                                    \
    MOSC_TRANSFORM_ROW(X, MOscTransform_ASyncWindow)                                              \
    MOSC_TRANSFORM_ROW(X, MOscTransform_ASyncWindowFull)                                          \
    MOSC_TRANSFORM_ROW(X, MOscTransform_Bend)                                                     \
    MOSC_TRANSFORM_ROW(X, MOscTransform_Phase)                                                    \
    MOSC_TRANSFORM_ROW(X, MOscTransform_MirrorDouble)                                             \
    MOSC_TRANSFORM_ROW(X, MOscTransform_MirrorPWM)                                                \
    MOSC_TRANSFORM_ROW(X, MOscTransform_MirrorSmooth)                                             \
    MOSC_TRANSFORM_ROW(X, MOscTransform_Reverse)                                                  \
    MOSC_TRANSFORM_ROW(X, MOscTransform_ReverseBlend)                                             \
    MOSC_TRANSFORM_ROW(X, MOscTransform_Invert)                                                   \
    MOSC_TRANSFORM_ROW(X, MOscTransform_InvertVertical)                                           \
    MOSC_TRANSFORM_ROW(X, MOscTransform_Maximize)                                                 \
    MOSC_TRANSFORM_ROW(X, MOscTransform_ZeroUnder)                                                \
    MOSC_TRANSFORM_ROW(X, MOscTransform_Power)                                                    \
    MOSC_TRANSFORM_ROW(X, MOscTransform_Quantize)                                                 \
    MOSC_TRANSFORM_ROW(X, MOscTransform_SelfAM)                                                   \
    MOSC_TRANSFORM_ROW(X, MOscTransform_ReversedAM)                                               \
    MOSC_TRANSFORM_ROW(X, MOscTransform_Recurse1)                                                 \
    MOSC_TRANSFORM_ROW(X, MOscTransform_Recurse2)                                                 \
    MOSC_TRANSFORM_ROW(X, MOscTransform_RecurseSynced1)                                           \
    MOSC_TRANSFORM_ROW(X, MOscTransform_RecurseSynced2)

MDISPATCH_DECLARE_OPERATIONS(MOSC_TRANSFORM_OPERATIONS)
