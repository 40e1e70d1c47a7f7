// The oscillator's waveform transforms, compiled once per build (see MOscillatorTransforms.h).

#include "audio/MOscillatorLanes.inl"
#include "audio/MOscillatorTransforms.h"
#include "vector/MArrayArithmetic.h"

namespace
{
//==============================================================================
// Single samples: plain operators, so both builds compute the scalar tail alike
//==============================================================================

MVECTOR_INLINE float PwmScalar(float x, float a)
{
    const float split = 0.01f + 0.98f * a;
    if (x <= split)
        return 0.5f * x / split;
    return 0.5f + 0.5f * (x - split) / (0.99f - 0.98f * a);
}

//==============================================================================
// Processors: Lanes(x, a) for a block, Scalar(x, a) for one sample
//==============================================================================

/** Lanes of the PWM warp: the split as a multiply-add, both branches by reciprocal division. */
template <class V>
MVECTOR_INLINE V PwmLanes(V x, V a)
{
    const V split = MulAdd(V(0.98f), a, V(0.01f));
    const V lower = OscDivide(V(0.5f) * x, split);
    const V upper = MulAdd(V(0.5f), OscDivide(x - split, V(1.0f) - split), V(0.5f));
    return Select(split >= x, lower, upper);
}

struct MDISPATCH_VARIANT_NAME(MOscTransform_PWM_Processor, )
{
    template <class V>
    MVECTOR_INLINE V Lanes(V x, V a) const
    {
        return PwmLanes(x, a);
    }
    MVECTOR_INLINE float Scalar(float x, float a) const { return PwmScalar(x, a); }
};

struct MDISPATCH_VARIANT_NAME(MOscTransform_PWMPadded_Processor, )
{
    template <class V>
    MVECTOR_INLINE V Lanes(V x, V a) const
    {
        const V split = MulAdd(V(0.99f), a, V(0.01f));
        return Select(split >= x, OscDivide(x, split), V(0.0f));
    }
    MVECTOR_INLINE float Scalar(float x, float a) const
    {
        const float split = 0.01f + 0.99f * a;
        return x <= split ? x / split : 0.0f;
    }
};

struct MDISPATCH_VARIANT_NAME(MOscTransform_MirrorPWM_Processor, )
{
    template <class V>
    MVECTOR_INLINE V Lanes(V x, V a) const
    {
        return PwmLanes(Abs(MulSub(x, V(2.0f), V(1.0f))), a);
    }
    MVECTOR_INLINE float Scalar(float x, float a) const { return PwmScalar(Abs(x * 2.0f - 1.0f), a); }
};

struct MDISPATCH_VARIANT_NAME(MOscTransform_Sync_Processor, )
{
    template <class V>
    MVECTOR_INLINE V Lanes(V x, V a) const
    {
#if MDISPATCH_EIGHT_LANES
        return MulAdd(x, V(15.0f) * a, x);
#else
        return (a * V(15.0f) + V(1.0f)) * x;
#endif
    }
    MVECTOR_INLINE float Scalar(float x, float a) const { return (a * 15.0f + 1.0f) * x; }
};

struct MDISPATCH_VARIANT_NAME(MOscTransform_ASync_Processor, )
{
    template <class V>
    MVECTOR_INLINE V Lanes(V x, V a) const
    {
#if MDISPATCH_EIGHT_LANES
        return MulAdd(V(15.0f) * a * x, x, x);
#else
        return x * x * V(15.0f) * a + x;
#endif
    }
    MVECTOR_INLINE float Scalar(float x, float a) const { return x * x * 15.0f * a + x; }
};

struct MDISPATCH_VARIANT_NAME(MOscTransform_Reverse_Processor, )
{
    template <class V>
    MVECTOR_INLINE V Lanes(V x, V a) const
    {
        return Select(x >= a, Max(V(1.0f) - x, V(0.0f)), x);
    }
    MVECTOR_INLINE float Scalar(float x, float a) const { return x < a ? x : Max(1.0f - x, 0.0f); }
};

struct MDISPATCH_VARIANT_NAME(MOscTransform_Phase_Processor, )
{
    template <class V>
    MVECTOR_INLINE V Lanes(V x, V a) const
    {
        return a + x;
    }
    MVECTOR_INLINE float Scalar(float x, float a) const { return a + x; }
};

struct MDISPATCH_VARIANT_NAME(MOscTransform_MirrorDouble_Processor, )
{
    template <class V>
    MVECTOR_INLINE V Lanes(V x, V a) const
    {
        const V split = MulAdd(V(0.98f), a, V(0.01f));
        const V first = OscDivide(x, split);
        const V second = OscDivide(x - V(1.0f), V(1.0f) - split) + V(1.0f);
        return Select(x < split, first, second);
    }
    MVECTOR_INLINE float Scalar(float x, float a) const
    {
        const float split = 0.98f * a + 0.01f;
        return x < split ? x / split : (x - 1.0f) / (0.99f - 0.98f * a) + 1.0f;
    }
};

//==============================================================================
// Power-curve warps: the default build calls the C library per lane, the 8-lane build uses the
// lane exponential, logarithm and power; every scalar tail calls the C library
//==============================================================================

/** 2^(3c) per lane. */
template <class V>
MVECTOR_INLINE V Pow2Times3Lanes(V c)
{
#if MDISPATCH_EIGHT_LANES
    return OscLanePow2(c, 3.0f, 2.0794415f);
#else
    return OscPerLane(V(3.0f) * c, [](float v) { return exp2f(v); });
#endif
}

/** base^exponent per lane. */
template <class V>
MVECTOR_INLINE V PowLanes(V base, V exponent)
{
#if MDISPATCH_EIGHT_LANES
    return OscLanePow(base, exponent);
#else
    return OscPerLane(base, exponent, [](float b, float e) { return powf(b, e); });
#endif
}

/** The curve steepness c of the smooth warps: 2a − 1 from a = 0.5 on, 1 − 2a below. */
template <class V>
MVECTOR_INLINE V Steepness(V a, V upper)
{
    const V twice = a + a;
    return Select(upper, twice - V(1.0f), V(1.0f) - twice);
}

struct MDISPATCH_VARIANT_NAME(MOscTransform_PWMSmooth_Processor, )
{
    template <class V>
    MVECTOR_INLINE V Lanes(V x, V a) const
    {
        const V upper = a >= V(0.5f);
        const V power = PowLanes(Select(upper, x, V(1.0f) - x), Pow2Times3Lanes(Steepness(a, upper)));
        const V falling = V(1.0f) - power;
        return Select(upper, power, Select(falling > V(0.0f), falling, V(0.0f)));
    }
    MVECTOR_INLINE float Scalar(float x, float a) const
    {
        if (a < 0.5f)
        {
            const float y = 1.0f - powf(1.0f - x, exp2f(3.0f - 6.0f * a));
            return y > 0.0f ? y : 0.0f;
        }
        return powf(x, exp2f(6.0f * a - 3.0f));
    }
};

struct MDISPATCH_VARIANT_NAME(MOscTransform_Bend_Processor, )
{
    template <class V>
    MVECTOR_INLINE V Lanes(V x, V a) const
    {
#if MDISPATCH_EIGHT_LANES
        const V exponent = OscLaneExp(MulSub(V(8.0f), a, V(4.0f)));
#else
        const V exponent = OscPerLane(V(8.0f) * a - V(4.0f), [](float v) { return expf(v); });
#endif
        const V lower = V(0.5f) >= x;
        const V twice = x + x;
        const V power = PowLanes(Select(lower, twice, V(2.0f) - twice), exponent);
        return Select(lower, V(0.5f) * power, Min(NegMulAdd(V(0.5f), power, V(1.0f)), V(1.0f)));
    }
    MVECTOR_INLINE float Scalar(float x, float a) const
    {
        const float exponent = expf(8.0f * a - 4.0f);
        if (x <= 0.5f)
            return 0.5f * powf(2.0f * x, exponent);
        return Min(1.0f - 0.5f * powf(2.0f - 2.0f * x, exponent), 1.0f);
    }
};

struct MDISPATCH_VARIANT_NAME(MOscTransform_MirrorSmooth_Processor, )
{
    template <class V>
    MVECTOR_INLINE V Lanes(V x, V a) const
    {
        const V upper = a >= V(0.5f);
        const V y = Abs(MulSub(x, V(2.0f), V(1.0f)));
        const V power = PowLanes(Select(upper, y, V(1.0f) - y), Pow2Times3Lanes(Steepness(a, upper)));
        return Select(upper, Min(power, V(1.0f)), Max(V(1.0f) - power, V(0.0f)));
    }
    MVECTOR_INLINE float Scalar(float x, float a) const
    {
        const float y = Abs(x * 2.0f - 1.0f);
        if (a >= 0.5f)
            return Min(powf(y, exp2f(6.0f * a - 3.0f)), 1.0f);
        return Max(1.0f - powf(1.0f - y, exp2f(3.0f - 6.0f * a)), 0.0f);
    }
};

/** The power of Power on read values s: sign(s) · |s|^(20^(2a − 1)). */
struct MDISPATCH_VARIANT_NAME(MOscTransform_Power_Processor, )
{
    template <class V>
    MVECTOR_INLINE V Lanes(V s, V a) const
    {
#if MDISPATCH_EIGHT_LANES
        const V exponent = OscLanePow2(MulSub(a, V(2.0f), V(1.0f)), 4.321928f, 2.9957323f);
        const V power = OscLanePow(Abs(s), exponent);
        return Select(s >= V(0.0f), power, FlipSign(power));
#else
        const V exponent = OscPerLane(((a + a) - V(1.0f)) * V(4.321928f), [](float v) { return exp2f(v); });
        const V negative = V(0.0f) - s;
        const V power = PowLanes(Max(negative, s), exponent);
        return Select(s >= negative, power, FlipSign(power));
#endif
    }
    MVECTOR_INLINE float Scalar(float s, float a) const
    {
        const float exponent = exp2f(a * 8.643856f - 4.321928f);
        return s < 0.0f ? -powf(-s, exponent) : powf(s, exponent);
    }
};

struct MDISPATCH_VARIANT_NAME(MOscTransform_Quantize_Processor, )
{
    template <class V>
    MVECTOR_INLINE V Lanes(V x, V a) const
    {
        const V steps = MulAdd(a * a, V(100.0f), V(2.0f));
        return OscDivide(MOscLanes<V>::Floor(x * steps), steps);
    }
    MVECTOR_INLINE float Scalar(float x, float a) const
    {
        const float steps = a * a * 100.0f + 2.0f;
        return __builtin_floorf(x * steps) / steps;
    }
};

//==============================================================================
// Windows and the synced modulator: the default build calls the C library per lane, the 8-lane
// build uses the lane sine and cosine; every scalar tail calls the C library
//==============================================================================

template <class V>
MVECTOR_INLINE V CosLanes(V t)
{
#if MDISPATCH_EIGHT_LANES
    return OscLaneCos(t);
#else
    return OscPerLane(t, [](float v) { return cosf(v); });
#endif
}

template <class V>
MVECTOR_INLINE V SinLanes(V t)
{
#if MDISPATCH_EIGHT_LANES
    return OscLaneSin(t);
#else
    return OscPerLane(t, [](float v) { return sinf(v); });
#endif
}

/** The edge window: a raised-cosine fade over the first and the last quarter of the cycle, 1 between. */
struct MDISPATCH_VARIANT_NAME(MOscTransform_Window_Processor, )
{
    template <class V>
    MVECTOR_INLINE V Lanes(V x) const
    {
        const V half(0.5f);
        const V angle = Select(x < half, x, x - half) * V(12.566371f);
        const V edge = Abs(x - half) > V(0.25f);
        return Select(edge, NegMulAdd(half, CosLanes(angle), half), V(1.0f));
    }
    MVECTOR_INLINE float Scalar(float x) const
    {
        const double position = x;
        if (position < 0.25)
            return static_cast<float>(0.5 - __builtin_cos(position * (4 * M_PI)) * 0.5);
        if (position > 0.75)
            return static_cast<float>(0.5 - __builtin_cos(position * (4 * M_PI) - 2 * M_PI) * 0.5);
        return 1.0f;
    }
};

/** The full window: a raised cosine over the whole cycle. */
struct MDISPATCH_VARIANT_NAME(MOscTransform_WindowFull_Processor, )
{
    template <class V>
    MVECTOR_INLINE V Lanes(V x) const
    {
        const V half(0.5f);
        return NegMulAdd(half, CosLanes(x * V(6.2831855f)), half);
    }
    MVECTOR_INLINE float Scalar(float x) const
    {
        return static_cast<float>(0.5 - __builtin_cos(static_cast<double>(x) * (2 * M_PI)) * 0.5);
    }
};

/** out[i] *= window(positions[i]), in the blocks of the build. */
template <class Window>
MVECTOR_INLINE void ApplyWindow(float* out, const float* positions, int count)
{
    const Window window;
    int i = 0;
#if MDISPATCH_EIGHT_LANES
    for (; i + 8 <= count; i += 8)
        (MVec8F::Load(out + i) * window.Lanes(MVec8F::Load(positions + i))).Store(out + i);
#endif
    for (; i + 4 <= count; i += 4)
        (MVec4F::Load(out + i) * window.Lanes(MVec4F::Load(positions + i))).Store(out + i);
    for (; i < count; ++i)
        out[i] = out[i] * window.Scalar(positions[i]);
}

/** The synced modulator sin(2π · x · (1 + 15a)) of SyncAM, applied to read values. */
struct MDISPATCH_VARIANT_NAME(MOscTransform_SyncAM_Processor, )
{
    template <class V>
    MVECTOR_INLINE V Lanes(V x, V a) const
    {
#if MDISPATCH_EIGHT_LANES
        const V turn = V(6.2831855f) * x;
        return SinLanes(MulAdd(turn, V(15.0f) * a, turn));
#else
        return SinLanes((x * V(6.2831855f)) * (a * V(15.0f) + V(1.0f)));
#endif
    }
    MVECTOR_INLINE float Scalar(float x, float a) const { return sinf((a * 15.0f + 1.0f) * (x * 6.2831855f)); }
};

/** The blend of ReversedAM on read values s with the backward reads r of the block. */
struct MDISPATCH_VARIANT_NAME(MOscTransform_ReversedAM_Processor2, )
{
    const float* Backward;

    template <class V>
    MVECTOR_INLINE V Lanes(V s, V a, int k) const
    {
        const V r = V::Load(Backward + k);
#if MDISPATCH_EIGHT_LANES
        return NegMulAdd(a, NegMulAdd(s, r, s), s);
#else
        return (r * s - s) * a + s;
#endif
    }
    MVECTOR_INLINE float Scalar(float s, float a, int k) const { return (Backward[k] * s - s) * a + s; }
};

/** The flip of InvertVertical on read values s: lanes (1 − s) + t where t ≤ s, the tail 2a − s. */
struct MDISPATCH_VARIANT_NAME(MOscTransform_InvertVertical_Processor, )
{
    template <class V>
    MVECTOR_INLINE V Lanes(V s, V a) const
    {
        const V level = MulSub(a, V(2.0f), V(1.0f));
        return Select(s >= level, (V(1.0f) - s) + level, s);
    }
    MVECTOR_INLINE float Scalar(float s, float a) const { return s < 2.0f * a - 1.0f ? s : 2.0f * a - s; }
};

/** A phase warp into out, then the read in place. */
template <class Processor>
MVECTOR_INLINE void PhaseWarp(const MOscillatorInterpolator& interpolator, float* out, const float* positions,
                              const float* params, int shift, int count, char cubic)
{
    if (count <= 0)
        return;
    Processor processor;
    MVectorize2Sto1<float, 16>(processor, out, positions, params, 0, shift, count);
    OscReadByPositions(interpolator, out, out, count, cubic);
}

/** Samples of one ReverseBlend block, on the stack. */
constexpr int BlendBlock = 256;

/** out[i] += (backward[i] − out[i]) · a for the block of n samples from sample `first` of the call. */
MVECTOR_INLINE void BlendBlockTowards(float* out, const float* backward, const float* params, int first, int shift, int n)
{
    int i = 0;
#if MDISPATCH_EIGHT_LANES
    for (; i + 8 <= n; i += 8)
    {
        const MVec8F o = MVec8F::Load(out + i);
        MulAdd(MVec8F::Load(backward + i) - o, OscAmounts<MVec8F>(params, first, shift, i), o).Store(out + i);
    }
#endif
    for (; i + 4 <= n; i += 4)
    {
        const MVec4F o = MVec4F::Load(out + i);
        MulAdd(MVec4F::Load(backward + i) - o, OscAmounts<MVec4F>(params, first, shift, i), o).Store(out + i);
    }
    for (; i < n; ++i)
        out[i] = (backward[i] - out[i]) * params[(first + i) >> (shift & 31)] + out[i];
}
} // namespace

void MDISPATCH_VARIANT(MOscTransform_PWM)(const MOscillatorInterpolator& interpolator, float* out,
                                          const float* positions, const float* params, int shift, int count,
                                          char cubic)
{
    PhaseWarp<MDISPATCH_VARIANT_NAME(MOscTransform_PWM_Processor, )>(interpolator, out, positions, params, shift,
                                                                      count, cubic);
}

void MDISPATCH_VARIANT(MOscTransform_PWMPadded)(const MOscillatorInterpolator& interpolator, float* out,
                                                const float* positions, const float* params, int shift, int count,
                                                char cubic)
{
    PhaseWarp<MDISPATCH_VARIANT_NAME(MOscTransform_PWMPadded_Processor, )>(interpolator, out, positions, params,
                                                                            shift, count, cubic);
}

void MDISPATCH_VARIANT(MOscTransform_MirrorPWM)(const MOscillatorInterpolator& interpolator, float* out,
                                                const float* positions, const float* params, int shift, int count,
                                                char cubic)
{
    PhaseWarp<MDISPATCH_VARIANT_NAME(MOscTransform_MirrorPWM_Processor, )>(interpolator, out, positions, params,
                                                                            shift, count, cubic);
}

void MDISPATCH_VARIANT(MOscTransform_Sync)(const MOscillatorInterpolator& interpolator, float* out,
                                           const float* positions, const float* params, int shift, int count,
                                           char cubic)
{
    PhaseWarp<MDISPATCH_VARIANT_NAME(MOscTransform_Sync_Processor, )>(interpolator, out, positions, params, shift,
                                                                       count, cubic);
}

void MDISPATCH_VARIANT(MOscTransform_ASync)(const MOscillatorInterpolator& interpolator, float* out,
                                            const float* positions, const float* params, int shift, int count,
                                            char cubic)
{
    PhaseWarp<MDISPATCH_VARIANT_NAME(MOscTransform_ASync_Processor, )>(interpolator, out, positions, params, shift,
                                                                        count, cubic);
}

void MDISPATCH_VARIANT(MOscTransform_Reverse)(const MOscillatorInterpolator& interpolator, float* out,
                                              const float* positions, const float* params, int shift, int count,
                                              char cubic)
{
    PhaseWarp<MDISPATCH_VARIANT_NAME(MOscTransform_Reverse_Processor, )>(interpolator, out, positions, params, shift,
                                                                          count, cubic);
}

void MDISPATCH_VARIANT(MOscTransform_Phase)(const MOscillatorInterpolator& interpolator, float* out,
                                            const float* positions, const float* params, int shift, int count,
                                            char cubic)
{
    PhaseWarp<MDISPATCH_VARIANT_NAME(MOscTransform_Phase_Processor, )>(interpolator, out, positions, params, shift,
                                                                        count, cubic);
}

void MDISPATCH_VARIANT(MOscTransform_MirrorDouble)(const MOscillatorInterpolator& interpolator, float* out,
                                                   const float* positions, const float* params, int shift, int count,
                                                   char cubic)
{
    PhaseWarp<MDISPATCH_VARIANT_NAME(MOscTransform_MirrorDouble_Processor, )>(interpolator, out, positions, params,
                                                                               shift, count, cubic);
}

void MDISPATCH_VARIANT(MOscTransform_PWMSmooth)(const MOscillatorInterpolator& interpolator, float* out,
                                                const float* positions, const float* params, int shift, int count,
                                                char cubic)
{
    PhaseWarp<MDISPATCH_VARIANT_NAME(MOscTransform_PWMSmooth_Processor, )>(interpolator, out, positions, params,
                                                                            shift, count, cubic);
}

void MDISPATCH_VARIANT(MOscTransform_Bend)(const MOscillatorInterpolator& interpolator, float* out,
                                           const float* positions, const float* params, int shift, int count,
                                           char cubic)
{
    PhaseWarp<MDISPATCH_VARIANT_NAME(MOscTransform_Bend_Processor, )>(interpolator, out, positions, params, shift,
                                                                       count, cubic);
}

void MDISPATCH_VARIANT(MOscTransform_MirrorSmooth)(const MOscillatorInterpolator& interpolator, float* out,
                                                   const float* positions, const float* params, int shift, int count,
                                                   char cubic)
{
    PhaseWarp<MDISPATCH_VARIANT_NAME(MOscTransform_MirrorSmooth_Processor, )>(interpolator, out, positions, params,
                                                                               shift, count, cubic);
}

void MDISPATCH_VARIANT(MOscTransform_Quantize)(const MOscillatorInterpolator& interpolator, float* out,
                                               const float* positions, const float* params, int shift, int count,
                                               char cubic)
{
    PhaseWarp<MDISPATCH_VARIANT_NAME(MOscTransform_Quantize_Processor, )>(interpolator, out, positions, params, shift,
                                                                           count, cubic);
}

void MDISPATCH_VARIANT(MOscTransform_Maximize)(const MOscillatorInterpolator& interpolator, float* out,
                                               const float* positions, const float* params, int shift, int count,
                                               char cubic)
{
    if (count <= 0)
        return;
    OscReadByPositions(interpolator, out, positions, count, cubic);
    for (int i = 0; i < count; ++i)
    {
        const float a = params[i >> (shift & 31)];
        const float level = (a + a) - 1.0f;
        if (level > out[i])
            out[i] = level;
    }
}

void MDISPATCH_VARIANT(MOscTransform_ZeroUnder)(const MOscillatorInterpolator& interpolator, float* out,
                                                const float* positions, const float* params, int shift, int count,
                                                char cubic)
{
    if (count <= 0)
        return;
    OscReadByPositions(interpolator, out, positions, count, cubic);
    for (int i = 0; i < count; ++i)
        if (!(Abs(out[i]) >= params[i >> (shift & 31)]))
            out[i] = 0.0f;
}

void MDISPATCH_VARIANT(MOscTransform_Power)(const MOscillatorInterpolator& interpolator, float* out,
                                            const float* positions, const float* params, int shift, int count,
                                            char cubic)
{
    if (count <= 0)
        return;
    OscReadByPositions(interpolator, out, positions, count, cubic);
    MDISPATCH_VARIANT_NAME(MOscTransform_Power_Processor, ) processor;
    MVectorize2Sto1<float, 16>(processor, out, out, params, 0, shift, count);
}

void MDISPATCH_VARIANT(MOscTransform_SyncWindow)(const MOscillatorInterpolator& interpolator, float* out,
                                                 const float* positions, const float* params, int shift, int count,
                                                 char cubic)
{
    PhaseWarp<MDISPATCH_VARIANT_NAME(MOscTransform_Sync_Processor, )>(interpolator, out, positions, params, shift,
                                                                       count, cubic);
    ApplyWindow<MDISPATCH_VARIANT_NAME(MOscTransform_Window_Processor, )>(out, positions, count);
}

void MDISPATCH_VARIANT(MOscTransform_SyncWindowFull)(const MOscillatorInterpolator& interpolator, float* out,
                                                     const float* positions, const float* params, int shift,
                                                     int count, char cubic)
{
    PhaseWarp<MDISPATCH_VARIANT_NAME(MOscTransform_Sync_Processor, )>(interpolator, out, positions, params, shift,
                                                                       count, cubic);
    ApplyWindow<MDISPATCH_VARIANT_NAME(MOscTransform_WindowFull_Processor, )>(out, positions, count);
}

void MDISPATCH_VARIANT(MOscTransform_ASyncWindow)(const MOscillatorInterpolator& interpolator, float* out,
                                                  const float* positions, const float* params, int shift, int count,
                                                  char cubic)
{
    PhaseWarp<MDISPATCH_VARIANT_NAME(MOscTransform_ASync_Processor, )>(interpolator, out, positions, params, shift,
                                                                        count, cubic);
    ApplyWindow<MDISPATCH_VARIANT_NAME(MOscTransform_Window_Processor, )>(out, positions, count);
}

void MDISPATCH_VARIANT(MOscTransform_ASyncWindowFull)(const MOscillatorInterpolator& interpolator, float* out,
                                                      const float* positions, const float* params, int shift,
                                                      int count, char cubic)
{
    PhaseWarp<MDISPATCH_VARIANT_NAME(MOscTransform_ASync_Processor, )>(interpolator, out, positions, params, shift,
                                                                        count, cubic);
    ApplyWindow<MDISPATCH_VARIANT_NAME(MOscTransform_WindowFull_Processor, )>(out, positions, count);
}

void MDISPATCH_VARIANT(MOscTransform_SyncAM)(const MOscillatorInterpolator& interpolator, float* out,
                                             const float* positions, const float* params, int shift, int count,
                                             char cubic)
{
    if (count <= 0)
        return;
    OscReadByPositions(interpolator, out, positions, count, cubic);
    // The modulator of each sample, then the product with the read sample.
    alignas(32) float modulator[BlendBlock];
    MDISPATCH_VARIANT_NAME(MOscTransform_SyncAM_Processor, ) processor;
    for (int first = 0; first < count; first += BlendBlock)
    {
        const int n = count - first < BlendBlock ? count - first : BlendBlock;
        MVectorize2Sto1<float, 16>(processor, modulator, positions + first, params, first, shift, n);
        for (int k = 0; k < n; ++k)
            out[first + k] = out[first + k] * modulator[k];
    }
}

void MDISPATCH_VARIANT(MOscTransform_SelfAM)(const MOscillatorInterpolator& interpolator, float* out,
                                             const float* positions, const float* params, int shift, int count,
                                             char cubic)
{
    alignas(64) float ahead[BlendBlock];
    alignas(64) float second[BlendBlock];
    for (int first = 0; first < count; first += BlendBlock)
    {
        const int n = count - first < BlendBlock ? count - first : BlendBlock;
        for (int k = 0; k < n; ++k)
            ahead[k] = params[(first + k) >> (shift & 31)] + positions[first + k];
        OscReadByPositions(interpolator, out + first, positions + first, n, cubic);
        OscReadByPositions(interpolator, second, ahead, n, cubic);
        MArray_MultiplyArraysI_FloatPtr(out + first, second, n);
    }
}

void MDISPATCH_VARIANT(MOscTransform_ReversedAM)(const MOscillatorInterpolator& interpolator, float* out,
                                                 const float* positions, const float* params, int shift, int count,
                                                 char cubic)
{
    alignas(64) float reversed[BlendBlock];
    alignas(64) float backward[BlendBlock];
    const MDISPATCH_VARIANT_NAME(MOscTransform_ReversedAM_Processor2, ) blend{backward};
    for (int first = 0; first < count; first += BlendBlock)
    {
        const int n = count - first < BlendBlock ? count - first : BlendBlock;
        for (int k = 0; k < n; ++k)
            reversed[k] = Max(1.0f - positions[first + k], 0.0f);
        OscReadByPositions(interpolator, out + first, positions + first, n, cubic);
        OscReadByPositions(interpolator, backward, reversed, n, cubic);
        float* block = out + first;
        int k = 0;
#if MDISPATCH_EIGHT_LANES
        for (; k + 8 <= n; k += 8)
            blend.Lanes(MVec8F::Load(block + k), OscAmounts<MVec8F>(params, first, shift, k), k).Store(block + k);
#endif
        for (; k + 4 <= n; k += 4)
            blend.Lanes(MVec4F::Load(block + k), OscAmounts<MVec4F>(params, first, shift, k), k).Store(block + k);
        for (; k < n; ++k)
            block[k] = blend.Scalar(block[k], params[(first + k) >> (shift & 31)], k);
    }
}

namespace
{
/** The plain recursion: the read, then per block `depth` reads at clamp(0.5v + 0.5, 0, 1), blended by a. */
MVECTOR_INLINE void Recurse(const MOscillatorInterpolator& interpolator, float* out, const float* positions,
                            const float* params, int shift, int count, char cubic, int depth)
{
    if (count <= 0)
        return;
    OscReadByPositions(interpolator, out, positions, count, cubic);
    alignas(64) float recursive[BlendBlock];
    alignas(64) float read[BlendBlock];
    for (int first = 0; first < count; first += BlendBlock)
    {
        const int n = count - first < BlendBlock ? count - first : BlendBlock;
        const float* source = out + first;
        for (int pass = 0; pass < depth; ++pass, source = read)
        {
            for (int k = 0; k < n; ++k)
                recursive[k] = Max(Min(source[k] * 0.5f + 0.5f, 1.0f), 0.0f);
            OscReadByPositions(interpolator, read, recursive, n, cubic);
        }
        // Sample by sample, rounded alike in both builds.
        for (int k = 0; k < n; ++k)
        {
            const float y = out[first + k];
            out[first + k] = (read[k] - y) * params[(first + k) >> (shift & 31)] + y;
        }
    }
}

/** The synced recursion: `depth` times, out = (clamp(out, −1, 1) + 1) · (scale · a² + 0.5), read in place. */
MVECTOR_INLINE void RecurseSynced(const MOscillatorInterpolator& interpolator, float* out, const float* positions,
                                  const float* params, int shift, int count, char cubic, int depth, float scale)
{
    if (count <= 0)
        return;
    OscReadByPositions(interpolator, out, positions, count, cubic);
    for (int pass = 0; pass < depth; ++pass)
    {
        for (int i = 0; i < count; ++i)
        {
            const float a = params[i >> (shift & 31)];
            const float factor = (a * a) * scale + 0.5f;
            out[i] = (Max(Min(out[i], 1.0f), -1.0f) + 1.0f) * factor;
        }
        OscReadByPositions(interpolator, out, out, count, cubic);
    }
}
} // namespace

void MDISPATCH_VARIANT(MOscTransform_Recurse1)(const MOscillatorInterpolator& interpolator, float* out,
                                               const float* positions, const float* params, int shift, int count,
                                               char cubic)
{
    Recurse(interpolator, out, positions, params, shift, count, cubic, 1);
}

void MDISPATCH_VARIANT(MOscTransform_Recurse2)(const MOscillatorInterpolator& interpolator, float* out,
                                               const float* positions, const float* params, int shift, int count,
                                               char cubic)
{
    Recurse(interpolator, out, positions, params, shift, count, cubic, 2);
}

void MDISPATCH_VARIANT(MOscTransform_RecurseSynced1)(const MOscillatorInterpolator& interpolator, float* out,
                                                     const float* positions, const float* params, int shift,
                                                     int count, char cubic)
{
    RecurseSynced(interpolator, out, positions, params, shift, count, cubic, 1, 8.0f);
}

void MDISPATCH_VARIANT(MOscTransform_RecurseSynced2)(const MOscillatorInterpolator& interpolator, float* out,
                                                     const float* positions, const float* params, int shift,
                                                     int count, char cubic)
{
    RecurseSynced(interpolator, out, positions, params, shift, count, cubic, 2, 2.0f);
}

void MDISPATCH_VARIANT(MOscTransform_ReverseBlend)(const MOscillatorInterpolator& interpolator, float* out,
                                                   const float* positions, const float* params, int shift, int count,
                                                   char cubic)
{
    alignas(32) float reversed[BlendBlock];
    alignas(32) float backward[BlendBlock];
    for (int first = 0; first < count; first += BlendBlock)
    {
        const int n = count - first < BlendBlock ? count - first : BlendBlock;
        for (int k = 0; k < n; ++k)
            reversed[k] = Max(1.0f - positions[first + k], 0.0f);
        OscReadByPositions(interpolator, out + first, positions + first, n, cubic);
        OscReadByPositions(interpolator, backward, reversed, n, cubic);
        BlendBlockTowards(out + first, backward, params, first, shift, n);
    }
}

void MDISPATCH_VARIANT(MOscTransform_Invert)(const MOscillatorInterpolator& interpolator, float* out,
                                             const float* positions, const float* params, int shift, int count,
                                             char cubic)
{
    if (count <= 0)
        return;
    OscReadByPositions(interpolator, out, positions, count, cubic);
    // Sample by sample: the sign bit flips unless a ≥ x (so also for an amount that is not a number).
    for (int i = 0; i < count; ++i)
        if (!(params[i >> (shift & 31)] >= positions[i]))
            out[i] = FlipSign(out[i]);
}

void MDISPATCH_VARIANT(MOscTransform_InvertVertical)(const MOscillatorInterpolator& interpolator, float* out,
                                                     const float* positions, const float* params, int shift,
                                                     int count, char cubic)
{
    if (count <= 0)
        return;
    OscReadByPositions(interpolator, out, positions, count, cubic);
    MDISPATCH_VARIANT_NAME(MOscTransform_InvertVertical_Processor, ) processor;
    MVectorize2Sto1<float, 16>(processor, out, out, params, 0, shift, count);
}
