// Lane helpers of the oscillator kernels: wavetable reads in lanes and singly, the phase
// accumulator, and the block templates. Included once per build by each oscillator kernel
// source, after vector/MVectorLanes.inl; everything lives in an anonymous namespace (see
// kernel/MDispatch.h). Single-sample code uses plain operators only, so both builds compute a
// scalar sample bit for bit alike (the library compiles without contraction).

#pragma once

#include "audio/MOscillatorInterpolator.h"
#include "vector/MVectorLanes.inl"

#include <cstdint>
#include <math.h>

#if MDISPATCH_EIGHT_LANES
namespace
{
// The single-precision exponential and logarithm approximations of the vector library (8-lane
// build only; the default build calls the C library per lane), in a namespace of their own
// beside the lane types and block templates of this folder.
namespace OscMath
{
#include "vector/MVectorMathLanes.inl"
#include "vector/MVectorMathApprox.inl"
} // namespace OscMath

MVECTOR_INLINE OscMath::MLaneF4 AsMathLane(MVec4F v) { return {v.V}; }
MVECTOR_INLINE OscMath::MLaneF8 AsMathLane(MVec8F v) { return {v.V}; }
MVECTOR_INLINE MVec4F FromMathLane(OscMath::MLaneF4 v) { return v.v; }
MVECTOR_INLINE MVec8F FromMathLane(OscMath::MLaneF8 v) { return v.v; }

/** e^x per lane: n = round(x · log2 e), Cephes reduction and polynomial, ±87.3 range check. */
template <class V>
MVECTOR_INLINE V OscLaneExp(V x)
{
    return FromMathLane(OscMath::ExpFloat(AsMathLane(x)));
}

/** ln w per lane; 0 and subnormals give −∞, negative lanes a quiet NaN. */
template <class V>
MVECTOR_INLINE V OscLaneLn(V w)
{
    return FromMathLane(OscMath::LnFloat(AsMathLane(w)));
}

/** 2^(k·v) per lane: the exponential of v · (k ln 2) with n = round(k·v). */
template <class V>
MVECTOR_INLINE V OscLanePow2(V v, float k, float kLn2)
{
    using Lane = decltype(AsMathLane(v));
    const Lane lane = AsMathLane(v);
    const Lane x = lane * OscMath::MLane<Lane>::Set(kLn2);
    const Lane n = OscMath::RoundNearest(lane * OscMath::MLane<Lane>::Set(k));
    return FromMathLane(OscMath::ExpFloatLimits(x, OscMath::ExpFloatCore(x, n)));
}

/** cos t per lane (Cephes, octants of π/4); arguments too large for the reduction, and NaN, give 1. */
template <class V>
MVECTOR_INLINE V OscLaneCos(V t)
{
    decltype(AsMathLane(t)) sine, cosine;
    OscMath::SinCosFloat<true>(AsMathLane(t), sine, cosine);
    return FromMathLane(cosine);
}

/** sin t per lane; arguments too large for the reduction, and NaN, give ±0. */
template <class V>
MVECTOR_INLINE V OscLaneSin(V t)
{
    decltype(AsMathLane(t)) sine, cosine;
    OscMath::SinCosFloat<true>(AsMathLane(t), sine, cosine);
    return FromMathLane(sine);
}

/** w^y per lane as e^(y · ln w); a base of 0 with a positive exponent gives 0. */
template <class V>
MVECTOR_INLINE V OscLanePow(V w, V y)
{
    return OscLaneExp(OscLaneLn(w) * y);
}
} // namespace
#endif

namespace
{
/** f(lane) for each lane through a C library function (the default build's transcendental lanes). */
template <class V, class Function>
MVECTOR_INLINE V OscPerLane(V v, Function function)
{
    alignas(32) float lanes[V::Lanes];
    v.Store(lanes);
    for (int k = 0; k < V::Lanes; ++k)
        lanes[k] = function(lanes[k]);
    return V::Load(lanes);
}

/** f(a, b) for each pair of lanes through a C library function. */
template <class V, class Function>
MVECTOR_INLINE V OscPerLane(V a, V b, Function function)
{
    alignas(32) float first[V::Lanes], second[V::Lanes];
    a.Store(first);
    b.Store(second);
    for (int k = 0; k < V::Lanes; ++k)
        first[k] = function(first[k], second[k]);
    return V::Load(first);
}

constexpr int OscTableMask = MOscillatorInterpolator::TableLength - 1;

//==============================================================================
// Integer lanes beside the float lanes
//==============================================================================

template <class V>
struct MOscLanes;

template <>
struct MOscLanes<MVec4F>
{
    using Int = __m128i;

    /** Truncation towards zero; NaN and out-of-range values give the most negative integer. */
    MVECTOR_INLINE static Int Truncate(MVec4F v) { return _mm_cvttps_epi32(v.V); }
    MVECTOR_INLINE static MVec4F ToFloat(Int k) { return _mm_cvtepi32_ps(k); }
    MVECTOR_INLINE static Int Add(Int k, int n) { return _mm_add_epi32(k, _mm_set1_epi32(n)); }
    MVECTOR_INLINE static Int Wrap(Int k) { return _mm_and_si128(k, _mm_set1_epi32(OscTableMask)); }
    MVECTOR_INLINE static Int Broadcast(std::uint32_t value) { return _mm_set1_epi32(static_cast<int>(value)); }
    /** φ, φ + Δ, φ + 2Δ, φ + 3Δ modulo 2^32. */
    MVECTOR_INLINE static Int Ramp(std::uint32_t phase, std::uint32_t delta)
    {
        return _mm_setr_epi32(static_cast<int>(phase), static_cast<int>(phase + delta),
                              static_cast<int>(phase + 2 * delta), static_cast<int>(phase + 3 * delta));
    }
    MVECTOR_INLINE static Int ShiftRight(Int k, int bits) { return _mm_srli_epi32(k, bits); }
    MVECTOR_INLINE static Int And(Int k, std::uint32_t mask) { return _mm_and_si128(k, Broadcast(mask)); }
    /** Rounding down (exact below 2^31 in magnitude; the baseline has no rounding instruction). */
    MVECTOR_INLINE static MVec4F Floor(MVec4F v)
    {
#if MDISPATCH_EIGHT_LANES
        return _mm_floor_ps(v.V);
#else
        const __m128 truncated = _mm_cvtepi32_ps(_mm_cvttps_epi32(v.V));
        return _mm_sub_ps(truncated, _mm_and_ps(_mm_cmpgt_ps(truncated, v.V), _mm_set1_ps(1.0f)));
#endif
    }

    /** w[j] for each lane (indices inside the table). */
    MVECTOR_INLINE static MVec4F Gather(const float* w, Int j)
    {
#if MDISPATCH_EIGHT_LANES
        return _mm_i32gather_ps(w, j, 4);
#else
        // Four separate loads: the baseline instructions have no gather.
        alignas(16) std::int32_t index[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(index), j);
        return _mm_setr_ps(w[index[0]], w[index[1]], w[index[2]], w[index[3]]);
#endif
    }
};

#if MDISPATCH_EIGHT_LANES
template <>
struct MOscLanes<MVec8F>
{
    using Int = __m256i;

    MVECTOR_INLINE static Int Truncate(MVec8F v) { return _mm256_cvttps_epi32(v.V); }
    MVECTOR_INLINE static MVec8F ToFloat(Int k) { return _mm256_cvtepi32_ps(k); }
    MVECTOR_INLINE static Int Add(Int k, int n) { return _mm256_add_epi32(k, _mm256_set1_epi32(n)); }
    MVECTOR_INLINE static Int Wrap(Int k) { return _mm256_and_si256(k, _mm256_set1_epi32(OscTableMask)); }
    MVECTOR_INLINE static Int Broadcast(std::uint32_t value) { return _mm256_set1_epi32(static_cast<int>(value)); }
    MVECTOR_INLINE static Int Ramp(std::uint32_t phase, std::uint32_t delta)
    {
        return _mm256_setr_epi32(static_cast<int>(phase), static_cast<int>(phase + delta),
                                 static_cast<int>(phase + 2 * delta), static_cast<int>(phase + 3 * delta),
                                 static_cast<int>(phase + 4 * delta), static_cast<int>(phase + 5 * delta),
                                 static_cast<int>(phase + 6 * delta), static_cast<int>(phase + 7 * delta));
    }
    MVECTOR_INLINE static Int ShiftRight(Int k, int bits) { return _mm256_srli_epi32(k, bits); }
    MVECTOR_INLINE static Int And(Int k, std::uint32_t mask) { return _mm256_and_si256(k, Broadcast(mask)); }
    MVECTOR_INLINE static MVec8F Floor(MVec8F v) { return _mm256_floor_ps(v.V); }
    MVECTOR_INLINE static MVec8F Gather(const float* w, Int j) { return _mm256_i32gather_ps(w, j, 4); }
};
#endif

//==============================================================================
// The cubic kernel (four-point, Catmull-Rom form) over x_m, x0, x1, x2 at fraction f
//==============================================================================

/** Lanes: the Horner steps and the inner products as multiply-adds (fused in the 8-lane build). */
template <class V>
MVECTOR_INLINE V OscCubic(V xm, V x0, V x1, V x2, V f)
{
    const V c1 = V(0.5f) * (x1 - xm);
    const V c2 = MulAdd(V(2.0f), x1, xm) - V(0.5f) * MulAdd(V(5.0f), x0, x2);
    const V c3 = V(0.5f) * (MulAdd(V(3.0f), x0 - x1, x2) - xm);
    return MulAdd(MulAdd(MulAdd(c3, f, c2), f, c1), f, x0);
}

/** A single sample: every product and sum rounded on its own. */
MVECTOR_INLINE float OscCubicScalar(float xm, float x0, float x1, float x2, float f)
{
    const float c1 = 0.5f * (x1 - xm);
    const float c2 = 2.0f * x1 + xm - 0.5f * (5.0f * x0 + x2);
    const float c3 = 0.5f * (3.0f * (x0 - x1) + x2 - xm);
    return ((c3 * f + c2) * f + c1) * f + x0;
}

//==============================================================================
// Reads at positions
//==============================================================================

/** Lane linear read: indices wrap modulo 8192 (no guard sample is read). */
template <class V>
MVECTOR_INLINE V OscReadLinear(const float* w, V p)
{
    using L = MOscLanes<V>;
    const V v = p * V(8192.0f);
    const typename L::Int k = L::Truncate(v);
    const V f = v - L::ToFloat(k);
    const V y0 = L::Gather(w, L::Wrap(k));
    const V y1 = L::Gather(w, L::Wrap(L::Add(k, 1)));
    return MulAdd(y1 - y0, f, y0);
}

/** Lane cubic read: indices wrap modulo 8192. */
template <class V>
MVECTOR_INLINE V OscReadCubic(const float* w, V p)
{
    using L = MOscLanes<V>;
    const V v = p * V(8192.0f);
    const typename L::Int k = L::Truncate(v);
    const V f = v - L::ToFloat(k);
    return OscCubic(L::Gather(w, L::Wrap(L::Add(k, -1))), L::Gather(w, L::Wrap(k)), L::Gather(w, L::Wrap(L::Add(k, 1))),
                    L::Gather(w, L::Wrap(L::Add(k, 2))), f);
}

/**
 * Index and fraction of a single sample: k = trunc(p · 8192) in double (NaN and out-of-range
 * give the most negative integer, so sample 0), j = k rem 8192 with the sign of k, f = the
 * fractional part rounded to float.
 */
MVECTOR_INLINE int OscScalarIndex(float p, float& fraction)
{
    const double d = static_cast<double>(p) * 8192.0;
    const int k = _mm_cvttsd_si32(_mm_set_sd(d));
    fraction = static_cast<float>(d - __builtin_trunc(d));
    return k % MOscillatorInterpolator::TableLength;
}

/** Scalar linear read: the neighbour beyond the end is the guard sample w[8192]. */
MVECTOR_INLINE float OscReadLinear(const float* w, float p)
{
    float f;
    const int j = OscScalarIndex(p, f);
    return w[j] + (w[j + 1] - w[j]) * f;
}

/** Scalar cubic read with the guard samples w[−1], w[8192] and w[8193]. */
MVECTOR_INLINE float OscReadCubic(const float* w, float p)
{
    float f;
    const int j = OscScalarIndex(p, f);
    return OscCubicScalar(w[j - 1], w[j], w[j + 1], w[j + 2], f);
}

//==============================================================================
// The phase accumulator
//==============================================================================

/** A phase or step in cycles as 32-bit phase units (one cycle is 2^32 − 1 on the way in). */
MVECTOR_INLINE std::uint32_t OscPhaseUnits(double cycles)
{
    const double fraction = cycles - __builtin_trunc(cycles);
    // NaN gives the most negative 64-bit integer, whose low 32 bits are 0.
    return static_cast<std::uint32_t>(_mm_cvttsd_si64(_mm_set_sd(fraction * 4294967295.0)));
}

/** The phase after the last sample in cycles, as the reads return it. */
MVECTOR_INLINE double OscPhaseCycles(std::uint32_t phase) { return static_cast<double>(phase) * 2.3283064370807974e-10; }

/** The fraction of a phase: its lower 19 bits as a float in [0, 1). */
MVECTOR_INLINE float OscPhaseFraction(std::uint32_t phase)
{
    return static_cast<float>(static_cast<int>(phase & 0x7FFFFu)) * 1.9073486328125e-6f;
}

//==============================================================================
// Block templates
//
// Processors carry the per-sample operation: `Lanes(V)` for a 4- or 8-lane block, `Scalar(float)`
// for a single sample (two arguments for the two-input templates). The default build runs
// 4-lane blocks from sample 0 while 4 samples remain; the 8-lane build runs 8-lane blocks while
// 8 remain, then one 4-lane block if 4 remain; both end with a scalar tail of count mod 4.
// The unroll constant is kept for the instances' shape and changes nothing.
//==============================================================================

/** Lane reciprocal division a / b: the estimate of 1/b refined once, q + r · (a − b · q). */
template <class V>
MVECTOR_INLINE V OscDivide(V a, V b)
{
    const V r = RcpEstimate(b);
    const V q = a * r;
    return MulAdd(r, NegMulAdd(b, q, a), q);
}

/** The amounts of the lane block from sample i: second[(index + i + k) >> shift] for lane k. */
template <class V>
MVECTOR_INLINE V OscAmounts(const float* second, int index, int shift, int i)
{
    if (shift == 0)
        return V::Load(second + index + i);
    alignas(32) float amounts[V::Lanes];
    for (int k = 0; k < V::Lanes; ++k)
        amounts[k] = second[(index + i + k) >> (shift & 31)];
    return V::Load(amounts);
}

/** out[i] = op(in[i]). */
template <class T, int Unroll, class Processor, class In, class Out>
MVECTOR_INLINE void MVectorize1to1(Processor& processor, Out* out, const In* in, int count)
{
    int i = 0;
#if MDISPATCH_EIGHT_LANES
    for (; i + 8 <= count; i += 8)
        processor.Lanes(MVec8F::Load(in + i)).Store(out + i);
#endif
    for (; i + 4 <= count; i += 4)
        processor.Lanes(MVec4F::Load(in + i)).Store(out + i);
    for (; i < count; ++i)
        out[i] = processor.Scalar(in[i]);
}

/** out[i] = op(in[i], second[(index + i) >> shift]); contiguous amounts when shift is 0. */
template <class T, int Unroll, class Processor, class In, class Out>
MVECTOR_INLINE void MVectorize2Sto1(Processor& processor, Out* out, const In* in, const float* second, int index,
                                    int shift, int count)
{
    int i = 0;
#if MDISPATCH_EIGHT_LANES
    for (; i + 8 <= count; i += 8)
        processor.Lanes(MVec8F::Load(in + i), OscAmounts<MVec8F>(second, index, shift, i)).Store(out + i);
#endif
    for (; i + 4 <= count; i += 4)
        processor.Lanes(MVec4F::Load(in + i), OscAmounts<MVec4F>(second, index, shift, i)).Store(out + i);
    for (; i < count; ++i)
        out[i] = processor.Scalar(in[i], second[(index + i) >> (shift & 31)]);
}

//==============================================================================
// The reads by positions, shared by the read kernels and the transforms' reads in place
//==============================================================================

/** The cubic read: lane blocks read through Table, single samples through the interpolator. */
struct MDISPATCH_VARIANT_NAME(MOsc_GetFrom01CubicByIndices_Processor, )
{
    const float* Table;
    const MOscillatorInterpolator* Interpolator;

    template <class V>
    MVECTOR_INLINE V Lanes(V positions) const
    {
        return OscReadCubic(Table, positions);
    }
    MVECTOR_INLINE float Scalar(float position) const { return OscReadCubic(Interpolator->Table, position); }
};

/** The linear read by positions; each block loads its positions before it stores, so out may be positions. */
MVECTOR_INLINE void OscReadLinearByPositions(const float* w, float* out, const float* positions, int count)
{
    int i = 0;
#if MDISPATCH_EIGHT_LANES
    for (; i + 8 <= count; i += 8)
        OscReadLinear(w, MVec8F::Load(positions + i)).Store(out + i);
#endif
    for (; i + 4 <= count; i += 4)
        OscReadLinear(w, MVec4F::Load(positions + i)).Store(out + i);
    for (; i < count; ++i)
        out[i] = OscReadLinear(w, positions[i]);
}

/** The cubic read by positions. */
MVECTOR_INLINE void OscReadCubicByPositions(const MOscillatorInterpolator& interpolator, float* out,
                                            const float* positions, int count)
{
    MDISPATCH_VARIANT_NAME(MOsc_GetFrom01CubicByIndices_Processor, ) processor{interpolator.Table, &interpolator};
    MVectorize1to1<float, 16>(processor, out, positions, count);
}

/** The read by positions that a transform selects: cubic when `cubic` is non-zero, else linear. */
MVECTOR_INLINE void OscReadByPositions(const MOscillatorInterpolator& interpolator, float* out, const float* positions,
                                       int count, char cubic)
{
    if (cubic)
        OscReadCubicByPositions(interpolator, out, positions, count);
    else
        OscReadLinearByPositions(interpolator.Table, out, positions, count);
}
} // namespace
