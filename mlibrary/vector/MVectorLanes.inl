// Lane types and rounding helpers of one kernel build. Included first by every kernels file
// (never by a header); the build is named as kernel/MDispatchVariant.h describes (MDISPATCH_BUILD_AVX2
// in *_avx2.cpp, nothing in the default source file). Everything here lives in an anonymous
// namespace, so each build has its own copy and no AVX-encoded code can be shared with the
// default build.
#pragma once

#include "kernel/MDispatchVariant.h"

#include <immintrin.h>

#include <cstdint>

#define MVECTOR_INLINE [[gnu::always_inline]] inline

namespace
{
//==============================================================================
// 4 floats in one 128-bit register
//==============================================================================

struct MVec4F
{
    __m128 V;

    MVec4F() = default;
    MVECTOR_INLINE MVec4F(__m128 v) : V(v) {}
    /** Every lane set to `value`. */
    MVECTOR_INLINE MVec4F(float value) : V(_mm_set1_ps(value)) {}

    static constexpr int Lanes = 4;

    MVECTOR_INLINE static MVec4F Load(const float* p) { return _mm_loadu_ps(p); }
    MVECTOR_INLINE void Store(float* p) const { _mm_storeu_ps(p, V); }
    MVECTOR_INLINE static MVec4F FromBits(std::uint32_t bits)
    {
        return _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(bits)));
    }

    MVECTOR_INLINE friend MVec4F operator+(MVec4F a, MVec4F b) { return _mm_add_ps(a.V, b.V); }
    MVECTOR_INLINE friend MVec4F operator-(MVec4F a, MVec4F b) { return _mm_sub_ps(a.V, b.V); }
    MVECTOR_INLINE friend MVec4F operator*(MVec4F a, MVec4F b) { return _mm_mul_ps(a.V, b.V); }
    MVECTOR_INLINE friend MVec4F operator/(MVec4F a, MVec4F b) { return _mm_div_ps(a.V, b.V); }
    MVECTOR_INLINE friend MVec4F operator&(MVec4F a, MVec4F b) { return _mm_and_ps(a.V, b.V); }
    MVECTOR_INLINE friend MVec4F operator|(MVec4F a, MVec4F b) { return _mm_or_ps(a.V, b.V); }
    MVECTOR_INLINE friend MVec4F operator^(MVec4F a, MVec4F b) { return _mm_xor_ps(a.V, b.V); }
    /** Comparisons give lane masks (all bits set where true). */
    MVECTOR_INLINE friend MVec4F operator<(MVec4F a, MVec4F b) { return _mm_cmplt_ps(a.V, b.V); }
    MVECTOR_INLINE friend MVec4F operator>(MVec4F a, MVec4F b) { return _mm_cmpgt_ps(a.V, b.V); }
    MVECTOR_INLINE friend MVec4F operator>=(MVec4F a, MVec4F b) { return _mm_cmpge_ps(a.V, b.V); }
    MVECTOR_INLINE friend MVec4F operator==(MVec4F a, MVec4F b) { return _mm_cmpeq_ps(a.V, b.V); }
};

/** Lane minimum and maximum with the SSE rule: the second operand when either is NaN. */
MVECTOR_INLINE MVec4F Min(MVec4F a, MVec4F b) { return _mm_min_ps(a.V, b.V); }
MVECTOR_INLINE MVec4F Max(MVec4F a, MVec4F b) { return _mm_max_ps(a.V, b.V); }
/** `a & ~mask`. */
MVECTOR_INLINE MVec4F AndNot(MVec4F mask, MVec4F a) { return _mm_andnot_ps(mask.V, a.V); }
/** Lanes of `ifTrue` where `mask` is set, else of `ifFalse`. */
MVECTOR_INLINE MVec4F Select(MVec4F mask, MVec4F ifTrue, MVec4F ifFalse)
{
#if MDISPATCH_EIGHT_LANES
    return _mm_blendv_ps(ifFalse.V, ifTrue.V, mask.V);
#else
    return _mm_or_ps(_mm_and_ps(mask.V, ifTrue.V), _mm_andnot_ps(mask.V, ifFalse.V));
#endif
}
MVECTOR_INLINE bool AnyTrue(MVec4F mask) { return _mm_movemask_ps(mask.V) != 0; }
MVECTOR_INLINE MVec4F RsqrtEstimate(MVec4F a) { return _mm_rsqrt_ps(a.V); }
MVECTOR_INLINE MVec4F RcpEstimate(MVec4F a) { return _mm_rcp_ps(a.V); }
MVECTOR_INLINE float Lane0(MVec4F a) { return _mm_cvtss_f32(a.V); }

//==============================================================================
// 2 doubles in one 128-bit register
//==============================================================================

struct MVec2D
{
    __m128d V;

    MVec2D() = default;
    MVECTOR_INLINE MVec2D(__m128d v) : V(v) {}
    MVECTOR_INLINE MVec2D(double value) : V(_mm_set1_pd(value)) {}

    static constexpr int Lanes = 2;

    MVECTOR_INLINE static MVec2D Load(const double* p) { return _mm_loadu_pd(p); }
    MVECTOR_INLINE void Store(double* p) const { _mm_storeu_pd(p, V); }
    /** The lanes from the low 2 floats, converted exactly. */
    MVECTOR_INLINE static MVec2D FromLowFloats(MVec4F a) { return _mm_cvtps_pd(a.V); }

    MVECTOR_INLINE friend MVec2D operator+(MVec2D a, MVec2D b) { return _mm_add_pd(a.V, b.V); }
    MVECTOR_INLINE friend MVec2D operator-(MVec2D a, MVec2D b) { return _mm_sub_pd(a.V, b.V); }
    MVECTOR_INLINE friend MVec2D operator*(MVec2D a, MVec2D b) { return _mm_mul_pd(a.V, b.V); }
    MVECTOR_INLINE friend MVec2D operator/(MVec2D a, MVec2D b) { return _mm_div_pd(a.V, b.V); }
    MVECTOR_INLINE friend MVec2D operator^(MVec2D a, MVec2D b) { return _mm_xor_pd(a.V, b.V); }
};

MVECTOR_INLINE MVec2D Max(MVec2D a, MVec2D b) { return _mm_max_pd(a.V, b.V); }
MVECTOR_INLINE MVec2D Sqrt(MVec2D a) { return _mm_sqrt_pd(a.V); }

#if MDISPATCH_EIGHT_LANES
//==============================================================================
// 8 floats and 4 doubles in one 256-bit register (8-lane builds only)
//==============================================================================

struct MVec8F
{
    __m256 V;

    MVec8F() = default;
    MVECTOR_INLINE MVec8F(__m256 v) : V(v) {}
    MVECTOR_INLINE MVec8F(float value) : V(_mm256_set1_ps(value)) {}

    static constexpr int Lanes = 8;

    MVECTOR_INLINE static MVec8F Load(const float* p) { return _mm256_loadu_ps(p); }
    MVECTOR_INLINE void Store(float* p) const { _mm256_storeu_ps(p, V); }
    MVECTOR_INLINE static MVec8F FromBits(std::uint32_t bits)
    {
        return _mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int>(bits)));
    }
    MVECTOR_INLINE MVec4F Low() const { return _mm256_castps256_ps128(V); }
    MVECTOR_INLINE MVec4F High() const { return _mm256_extractf128_ps(V, 1); }

    MVECTOR_INLINE friend MVec8F operator+(MVec8F a, MVec8F b) { return _mm256_add_ps(a.V, b.V); }
    MVECTOR_INLINE friend MVec8F operator-(MVec8F a, MVec8F b) { return _mm256_sub_ps(a.V, b.V); }
    MVECTOR_INLINE friend MVec8F operator*(MVec8F a, MVec8F b) { return _mm256_mul_ps(a.V, b.V); }
    MVECTOR_INLINE friend MVec8F operator/(MVec8F a, MVec8F b) { return _mm256_div_ps(a.V, b.V); }
    MVECTOR_INLINE friend MVec8F operator&(MVec8F a, MVec8F b) { return _mm256_and_ps(a.V, b.V); }
    MVECTOR_INLINE friend MVec8F operator|(MVec8F a, MVec8F b) { return _mm256_or_ps(a.V, b.V); }
    MVECTOR_INLINE friend MVec8F operator^(MVec8F a, MVec8F b) { return _mm256_xor_ps(a.V, b.V); }
    MVECTOR_INLINE friend MVec8F operator<(MVec8F a, MVec8F b)
    {
        return _mm256_cmp_ps(a.V, b.V, _CMP_LT_OS);
    }
    MVECTOR_INLINE friend MVec8F operator>(MVec8F a, MVec8F b)
    {
        return _mm256_cmp_ps(a.V, b.V, _CMP_GT_OS);
    }
    MVECTOR_INLINE friend MVec8F operator>=(MVec8F a, MVec8F b)
    {
        return _mm256_cmp_ps(a.V, b.V, _CMP_GE_OS);
    }
    MVECTOR_INLINE friend MVec8F operator==(MVec8F a, MVec8F b)
    {
        return _mm256_cmp_ps(a.V, b.V, _CMP_EQ_OQ);
    }
};

MVECTOR_INLINE MVec8F Min(MVec8F a, MVec8F b) { return _mm256_min_ps(a.V, b.V); }
MVECTOR_INLINE MVec8F Max(MVec8F a, MVec8F b) { return _mm256_max_ps(a.V, b.V); }
MVECTOR_INLINE MVec8F AndNot(MVec8F mask, MVec8F a) { return _mm256_andnot_ps(mask.V, a.V); }
MVECTOR_INLINE MVec8F Select(MVec8F mask, MVec8F ifTrue, MVec8F ifFalse)
{
    return _mm256_blendv_ps(ifFalse.V, ifTrue.V, mask.V);
}
MVECTOR_INLINE bool AnyTrue(MVec8F mask) { return _mm256_movemask_ps(mask.V) != 0; }
MVECTOR_INLINE MVec8F RsqrtEstimate(MVec8F a) { return _mm256_rsqrt_ps(a.V); }
MVECTOR_INLINE MVec8F RcpEstimate(MVec8F a) { return _mm256_rcp_ps(a.V); }

struct MVec4D
{
    __m256d V;

    MVec4D() = default;
    MVECTOR_INLINE MVec4D(__m256d v) : V(v) {}
    MVECTOR_INLINE MVec4D(double value) : V(_mm256_set1_pd(value)) {}

    static constexpr int Lanes = 4;

    MVECTOR_INLINE static MVec4D Load(const double* p) { return _mm256_loadu_pd(p); }
    MVECTOR_INLINE void Store(double* p) const { _mm256_storeu_pd(p, V); }
    MVECTOR_INLINE static MVec4D FromFloats(MVec4F a) { return _mm256_cvtps_pd(a.V); }

    MVECTOR_INLINE friend MVec4D operator+(MVec4D a, MVec4D b) { return _mm256_add_pd(a.V, b.V); }
    MVECTOR_INLINE friend MVec4D operator-(MVec4D a, MVec4D b) { return _mm256_sub_pd(a.V, b.V); }
    MVECTOR_INLINE friend MVec4D operator*(MVec4D a, MVec4D b) { return _mm256_mul_pd(a.V, b.V); }
    MVECTOR_INLINE friend MVec4D operator/(MVec4D a, MVec4D b) { return _mm256_div_pd(a.V, b.V); }
    MVECTOR_INLINE friend MVec4D operator^(MVec4D a, MVec4D b) { return _mm256_xor_pd(a.V, b.V); }
};

MVECTOR_INLINE MVec4D Max(MVec4D a, MVec4D b) { return _mm256_max_pd(a.V, b.V); }
MVECTOR_INLINE MVec4D Sqrt(MVec4D a) { return _mm256_sqrt_pd(a.V); }
#endif

//==============================================================================
// Rounding of a product that feeds a sum: one rounding (fused) in the 8-lane builds, for
// vectors and single elements alike; the product rounded first in the default build.
//==============================================================================

/** a × b + c. */
MVECTOR_INLINE float MulAdd(float a, float b, float c)
{
#if MDISPATCH_EIGHT_LANES
    return __builtin_fmaf(a, b, c);
#else
    return a * b + c;
#endif
}
MVECTOR_INLINE double MulAdd(double a, double b, double c)
{
#if MDISPATCH_EIGHT_LANES
    return __builtin_fma(a, b, c);
#else
    return a * b + c;
#endif
}
MVECTOR_INLINE MVec4F MulAdd(MVec4F a, MVec4F b, MVec4F c)
{
#if MDISPATCH_EIGHT_LANES
    return _mm_fmadd_ps(a.V, b.V, c.V);
#else
    return a * b + c;
#endif
}
MVECTOR_INLINE MVec2D MulAdd(MVec2D a, MVec2D b, MVec2D c)
{
#if MDISPATCH_EIGHT_LANES
    return _mm_fmadd_pd(a.V, b.V, c.V);
#else
    return a * b + c;
#endif
}
#if MDISPATCH_EIGHT_LANES
MVECTOR_INLINE MVec8F MulAdd(MVec8F a, MVec8F b, MVec8F c) { return _mm256_fmadd_ps(a.V, b.V, c.V); }
MVECTOR_INLINE MVec4D MulAdd(MVec4D a, MVec4D b, MVec4D c) { return _mm256_fmadd_pd(a.V, b.V, c.V); }
#endif

/** a × b − c. */
MVECTOR_INLINE float MulSub(float a, float b, float c)
{
#if MDISPATCH_EIGHT_LANES
    return __builtin_fmaf(a, b, -c);
#else
    return a * b - c;
#endif
}
MVECTOR_INLINE MVec4F MulSub(MVec4F a, MVec4F b, MVec4F c)
{
#if MDISPATCH_EIGHT_LANES
    return _mm_fmsub_ps(a.V, b.V, c.V);
#else
    return a * b - c;
#endif
}
#if MDISPATCH_EIGHT_LANES
MVECTOR_INLINE MVec8F MulSub(MVec8F a, MVec8F b, MVec8F c) { return _mm256_fmsub_ps(a.V, b.V, c.V); }
#endif

/** c − a × b. */
MVECTOR_INLINE float NegMulAdd(float a, float b, float c)
{
#if MDISPATCH_EIGHT_LANES
    return __builtin_fmaf(-a, b, c);
#else
    return c - a * b;
#endif
}
MVECTOR_INLINE MVec4F NegMulAdd(MVec4F a, MVec4F b, MVec4F c)
{
#if MDISPATCH_EIGHT_LANES
    return _mm_fnmadd_ps(a.V, b.V, c.V);
#else
    return c - a * b;
#endif
}
#if MDISPATCH_EIGHT_LANES
MVECTOR_INLINE MVec8F NegMulAdd(MVec8F a, MVec8F b, MVec8F c) { return _mm256_fnmadd_ps(a.V, b.V, c.V); }
#endif

//==============================================================================
// Scalar helpers (builtins only: no <cmath> wrappers, see the file comment)
//==============================================================================

MVECTOR_INLINE std::uint32_t FloatBits(float value)
{
    std::uint32_t bits;
    __builtin_memcpy(&bits, &value, sizeof bits);
    return bits;
}
MVECTOR_INLINE float FloatFromBits(std::uint32_t bits)
{
    float value;
    __builtin_memcpy(&value, &bits, sizeof value);
    return value;
}
MVECTOR_INLINE std::uint64_t DoubleBits(double value)
{
    std::uint64_t bits;
    __builtin_memcpy(&bits, &value, sizeof bits);
    return bits;
}
MVECTOR_INLINE double DoubleFromBits(std::uint64_t bits)
{
    double value;
    __builtin_memcpy(&value, &bits, sizeof value);
    return value;
}

/** The SSE minimum and maximum for single elements, the same rule as the vector lanes. */
MVECTOR_INLINE float Min(float a, float b) { return a < b ? a : b; }
MVECTOR_INLINE float Max(float a, float b) { return a > b ? a : b; }

/** Correctly rounded square roots of single elements. */
MVECTOR_INLINE float Sqrt(float a) { return _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(a))); }
MVECTOR_INLINE double Sqrt(double a) { return _mm_cvtsd_f64(_mm_sqrt_sd(_mm_setzero_pd(), _mm_set_sd(a))); }

//==============================================================================
// Block rules
//==============================================================================

/** Floats in one block of the element-wise kernels: 8 (two 4-lane vectors) or 32 (four 8-lane). */
constexpr int FloatBlock = MDISPATCH_EIGHT_LANES ? 32 : 8;
/** Doubles in one block: 4 (two 2-lane vectors) or 16 (four 4-lane). */
constexpr int DoubleBlock = MDISPATCH_EIGHT_LANES ? 16 : 4;

MVECTOR_INLINE std::uintptr_t Address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

/**
 * True when a kernel that writes `destination` and reads `source` may use blocks of
 * `blockBytes`: the destination starts before the source or at least one block after it, so a
 * block never reads an element that an earlier element of the same block writes.
 */
MVECTOR_INLINE bool WritesBehind(const void* destination, const void* source, std::uintptr_t blockBytes)
{
    return Address(destination) < Address(source) || Address(destination) >= Address(source) + blockBytes;
}

/** True when the byte ranges [a, a + aBytes) and [b, b + bBytes) share no byte. */
MVECTOR_INLINE bool Disjoint(const void* a, std::uintptr_t aBytes, const void* b, std::uintptr_t bBytes)
{
    return Address(a) + aBytes <= Address(b) || Address(b) + bBytes <= Address(a);
}

//==============================================================================
// Block drivers of the element-wise kernels
//
// A kernel passes a step functor `step(lane, i)` that processes the elements from i on with
// the lane type `typename decltype(lane)::Type` (an `MVec…` type, or `float` / `double` for a
// single element). The driver runs whole blocks (two 4-lane or four 8-lane vectors), then
// 4-lane (2-lane for doubles) vectors, then single elements; without `blocks`, or when the
// count is below one block, every element is processed singly.
//==============================================================================

template <class T>
struct MLaneTag
{
    using Type = T;
};

template <class Step>
MVECTOR_INLINE void RunFloatBlocks(int count, bool blocks, Step step)
{
    int i = 0;
    if (blocks && count >= FloatBlock)
    {
        for (; i + FloatBlock <= count; i += FloatBlock)
        {
#if MDISPATCH_EIGHT_LANES
            step(MLaneTag<MVec8F>(), i);
            step(MLaneTag<MVec8F>(), i + 8);
            step(MLaneTag<MVec8F>(), i + 16);
            step(MLaneTag<MVec8F>(), i + 24);
#else
            step(MLaneTag<MVec4F>(), i);
            step(MLaneTag<MVec4F>(), i + 4);
#endif
        }
        for (; i + 4 <= count; i += 4)
            step(MLaneTag<MVec4F>(), i);
    }
    for (; i < count; ++i)
        step(MLaneTag<float>(), i);
}

template <class Step>
MVECTOR_INLINE void RunDoubleBlocks(int count, bool blocks, Step step)
{
    int i = 0;
    if (blocks && count >= DoubleBlock)
    {
        for (; i + DoubleBlock <= count; i += DoubleBlock)
        {
#if MDISPATCH_EIGHT_LANES
            step(MLaneTag<MVec4D>(), i);
            step(MLaneTag<MVec4D>(), i + 4);
            step(MLaneTag<MVec4D>(), i + 8);
            step(MLaneTag<MVec4D>(), i + 12);
#else
            step(MLaneTag<MVec2D>(), i);
            step(MLaneTag<MVec2D>(), i + 2);
#endif
        }
        for (; i + 2 <= count; i += 2)
            step(MLaneTag<MVec2D>(), i);
    }
    for (; i < count; ++i)
        step(MLaneTag<double>(), i);
}

/** Loads and stores for every lane type, single elements included. */
MVECTOR_INLINE float LoadAs(MLaneTag<float>, const float* p) { return *p; }
MVECTOR_INLINE MVec4F LoadAs(MLaneTag<MVec4F>, const float* p) { return MVec4F::Load(p); }
MVECTOR_INLINE double LoadAs(MLaneTag<double>, const double* p) { return *p; }
MVECTOR_INLINE MVec2D LoadAs(MLaneTag<MVec2D>, const double* p) { return MVec2D::Load(p); }
MVECTOR_INLINE void StoreTo(float* p, float value) { *p = value; }
MVECTOR_INLINE void StoreTo(float* p, MVec4F value) { value.Store(p); }
MVECTOR_INLINE void StoreTo(double* p, double value) { *p = value; }
MVECTOR_INLINE void StoreTo(double* p, MVec2D value) { value.Store(p); }
#if MDISPATCH_EIGHT_LANES
MVECTOR_INLINE MVec8F LoadAs(MLaneTag<MVec8F>, const float* p) { return MVec8F::Load(p); }
MVECTOR_INLINE MVec4D LoadAs(MLaneTag<MVec4D>, const double* p) { return MVec4D::Load(p); }
MVECTOR_INLINE void StoreTo(float* p, MVec8F value) { value.Store(p); }
MVECTOR_INLINE void StoreTo(double* p, MVec4D value) { value.Store(p); }
#endif

/** The value with its sign bit flipped (+0 becomes -0). */
MVECTOR_INLINE float FlipSign(float a) { return FloatFromBits(FloatBits(a) ^ 0x80000000u); }
MVECTOR_INLINE MVec4F FlipSign(MVec4F a) { return a ^ MVec4F::FromBits(0x80000000u); }
/** The value with its sign bit cleared. */
MVECTOR_INLINE float Abs(float a) { return FloatFromBits(FloatBits(a) & 0x7FFFFFFFu); }
MVECTOR_INLINE MVec4F Abs(MVec4F a) { return a & MVec4F::FromBits(0x7FFFFFFFu); }
#if MDISPATCH_EIGHT_LANES
MVECTOR_INLINE MVec8F FlipSign(MVec8F a) { return a ^ MVec8F::FromBits(0x80000000u); }
MVECTOR_INLINE MVec8F Abs(MVec8F a) { return a & MVec8F::FromBits(0x7FFFFFFFu); }
#endif

/**
 * Square root of a vector lane from the reciprocal-square-root estimate r with one Newton
 * step, (x·r)·(−0.5)·(x·r·r − 3), the last factor rounded once in the 8-lane builds; lanes
 * whose |x| is below the smallest normal float give 0. Single elements: correctly rounded.
 */
template <class V>
MVECTOR_INLINE V SqrtEstimate(V x)
{
    const V r = RsqrtEstimate(x);
    const V xr = x * r;
    const V root = (xr * V(-0.5f)) * MulSub(xr, r, V(3.0f));
    return AndNot(Abs(x) < V(1.17549435e-38f), root);
}
MVECTOR_INLINE float SqrtEstimate(float x) { return Sqrt(x); }

} // namespace
