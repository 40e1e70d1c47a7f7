// Float reductions and searches, written once and compiled by MArrayReduce.cpp (default build)
// and MArrayReduce_avx2.cpp.
#include "vector/MVectorLanes.inl"

#include "vector/MArrayReduce.h"

namespace
{
#if MDISPATCH_EIGHT_LANES
using WideF = MVec8F;
#else
using WideF = MVec4F;
#endif

//------------------------------------------------------------------------------
// Sums in double
//------------------------------------------------------------------------------

/** The four floats of a vector as two pairs of doubles (lanes 0-1 and 2-3), exactly. */
MVECTOR_INLINE void Widen(MVec4F v, MVec2D& low, MVec2D& high)
{
    low = MVec2D::FromLowFloats(v);
    high = MVec2D::FromLowFloats(_mm_movehl_ps(v.V, v.V));
}

/** Terms of a sum: the elements, or the products of two arrays' elements. */
struct Elements
{
    const float* Source;
    MVECTOR_INLINE double One(int i) const { return static_cast<double>(Source[i]); }
    MVECTOR_INLINE void Pairs(int i, MVec2D& low, MVec2D& high) const
    {
        Widen(MVec4F::Load(Source + i), low, high);
    }
#if MDISPATCH_EIGHT_LANES
    MVECTOR_INLINE MVec4D Four(int i) const { return MVec4D::FromFloats(MVec4F::Load(Source + i)); }
    MVECTOR_INLINE MVec4D AddFour(int i, MVec4D sum) const { return sum + Four(i); }
#endif
};

struct Products
{
    const float* First;
    const float* Second;
    MVECTOR_INLINE double One(int i) const
    {
        return static_cast<double>(First[i]) * static_cast<double>(Second[i]);
    }
    MVECTOR_INLINE void Pairs(int i, MVec2D& low, MVec2D& high) const
    {
        MVec2D a0, a1, b0, b1;
        Widen(MVec4F::Load(First + i), a0, a1);
        Widen(MVec4F::Load(Second + i), b0, b1);
        low = a0 * b0;
        high = a1 * b1;
    }
#if MDISPATCH_EIGHT_LANES
    // The products are exact in double, so fusing them into the sums changes nothing.
    MVECTOR_INLINE MVec4D AddFour(int i, MVec4D sum) const
    {
        return MulAdd(MVec4D::FromFloats(MVec4F::Load(First + i)),
                      MVec4D::FromFloats(MVec4F::Load(Second + i)), sum);
    }
#endif
};

#if MDISPATCH_EIGHT_LANES
/** (v0 + v2) + (v1 + v3). */
MVECTOR_INLINE double Combine(MVec4D v)
{
    const __m128d pair = _mm_add_pd(_mm256_castpd256_pd128(v.V), _mm256_extractf128_pd(v.V, 1));
    return _mm_cvtsd_f64(pair) + _mm_cvtsd_f64(_mm_unpackhi_pd(pair, pair));
}
#endif

/**
 * The sum in the order of the build: the default build keeps four partial sums (one per lane
 * of a 4-float vector); the 8-lane builds keep sixteen over blocks of 16 terms and carry the
 * combined value into four partial sums for the remaining groups of four. The last 0-3 terms
 * are added one by one. `pairedTotal` combines the sixteen sums as (P0 + P1) + (P2 + P3) per
 * lane, the plain sum as ((P0 + P1) + P2) + P3.
 */
template <class Terms>
MVECTOR_INLINE double Sum(const Terms& terms, int count, bool pairedTotal)
{
    if (count <= 0)
        return 0.0;
    double total = 0.0;
    int i = 0;
    if (count >= 4)
    {
        const int whole = count / 4 * 4;
#if MDISPATCH_EIGHT_LANES
        MVec4D carry(_mm256_setzero_pd());
        if (count >= 16)
        {
            MVec4D p0(_mm256_setzero_pd()), p1 = p0, p2 = p0, p3 = p0;
            for (; i + 16 <= count; i += 16)
            {
                p0 = terms.AddFour(i, p0);
                p1 = terms.AddFour(i + 4, p1);
                p2 = terms.AddFour(i + 8, p2);
                p3 = terms.AddFour(i + 12, p3);
            }
            const MVec4D t = pairedTotal ? (p0 + p1) + (p2 + p3) : ((p0 + p1) + p2) + p3;
            carry = MVec4D(_mm256_setr_pd(Combine(t), 0.0, 0.0, 0.0));
            if (i + 4 > whole)
                total = _mm256_cvtsd_f64(carry.V);
        }
        if (i + 4 <= whole)
        {
            for (; i < whole; i += 4)
                carry = terms.AddFour(i, carry);
            total = Combine(carry);
        }
#else
        (void)pairedTotal;
        MVec2D low(0.0), high(0.0);
        for (; i < whole; i += 4)
        {
            MVec2D a, b;
            terms.Pairs(i, a, b);
            low = low + a;    // s0, s1
            high = high + b;  // s2, s3
        }
        // (s1 + s3) + (s0 + s2)
        const MVec2D pair = low + high;
        total = _mm_cvtsd_f64(_mm_unpackhi_pd(pair.V, pair.V)) + _mm_cvtsd_f64(pair.V);
#endif
    }
    for (; i < count; ++i)
        total += terms.One(i);
    return total;
}

//------------------------------------------------------------------------------
// Extremes
//------------------------------------------------------------------------------

MVECTOR_INLINE float HorizontalMax(MVec4F v)
{
    const MVec4F a = Max(v, MVec4F(_mm_movehl_ps(v.V, v.V)));
    return Lane0(Max(a, MVec4F(_mm_shuffle_ps(a.V, a.V, 1))));
}
MVECTOR_INLINE float HorizontalMin(MVec4F v)
{
    const MVec4F a = Min(v, MVec4F(_mm_movehl_ps(v.V, v.V)));
    return Lane0(Min(a, MVec4F(_mm_shuffle_ps(a.V, a.V, 1))));
}
#if MDISPATCH_EIGHT_LANES
MVECTOR_INLINE float HorizontalMax(MVec8F v) { return HorizontalMax(Max(v.Low(), v.High())); }
MVECTOR_INLINE float HorizontalMin(MVec8F v) { return HorizontalMin(Min(v.Low(), v.High())); }
#endif

/** The identity transform and the absolute value, for the plain and the magnitude searches. */
struct Plain
{
    template <class V>
    MVECTOR_INLINE V operator()(V v) const
    {
        return v;
    }
};
struct Magnitude
{
    template <class V>
    MVECTOR_INLINE V operator()(V v) const
    {
        return Abs(v);
    }
};

/**
 * The largest transformed element, starting from `initial`, with four independent running
 * maxima per block so that the comparisons overlap.
 */
template <class Transform>
MVECTOR_INLINE float Largest(const float* source, int count, float initial, Transform transform)
{
    constexpr int L = WideF::Lanes;
    int i = 0;
    float best = initial;
    if (count >= 4 * L)
    {
        WideF m0(initial), m1 = m0, m2 = m0, m3 = m0;
        for (; i + 4 * L <= count; i += 4 * L)
        {
            m0 = Max(m0, transform(WideF::Load(source + i)));
            m1 = Max(m1, transform(WideF::Load(source + i + L)));
            m2 = Max(m2, transform(WideF::Load(source + i + 2 * L)));
            m3 = Max(m3, transform(WideF::Load(source + i + 3 * L)));
        }
        best = HorizontalMax(Max(Max(m0, m1), Max(m2, m3)));
    }
    if (i + 4 <= count)
    {
        MVec4F m(best);
        for (; i + 4 <= count; i += 4)
            m = Max(m, transform(MVec4F::Load(source + i)));
        best = HorizontalMax(m);
    }
    for (; i < count; ++i)
        best = Max(best, transform(source[i]));
    return best;
}

MVECTOR_INLINE void Range(const float* source, int count, float& minimum, float& maximum)
{
    constexpr int L = WideF::Lanes;
    int i = 0;
    float low = source[0], high = source[0];
    if (count >= 2 * L)
    {
        WideF l0(low), l1 = l0, h0 = l0, h1 = l0;
        for (; i + 2 * L <= count; i += 2 * L)
        {
            const WideF a = WideF::Load(source + i);
            const WideF b = WideF::Load(source + i + L);
            l0 = Min(l0, a);
            h0 = Max(h0, a);
            l1 = Min(l1, b);
            h1 = Max(h1, b);
        }
        low = HorizontalMin(Min(l0, l1));
        high = HorizontalMax(Max(h0, h1));
    }
    if (i + 4 <= count)
    {
        MVec4F l(low), h(high);
        for (; i + 4 <= count; i += 4)
        {
            const MVec4F a = MVec4F::Load(source + i);
            l = Min(l, a);
            h = Max(h, a);
        }
        low = HorizontalMin(l);
        high = HorizontalMax(h);
    }
    for (; i < count; ++i)
    {
        low = Min(low, source[i]);
        high = Max(high, source[i]);
    }
    minimum = low;
    maximum = high;
}

constexpr int SearchBlock = 128;

/**
 * The first index whose transformed element equals `target`: blocks of 128 are first tested
 * as a whole (in vector lanes as far as whole vectors reach, the rest singly), and only the
 * block that holds the target is scanned element by element. -1 when none does.
 */
template <class Transform>
MVECTOR_INLINE int FirstEqual(const float* source, int count, float target, Transform transform)
{
    constexpr int L = WideF::Lanes;
    const WideF wideTarget(target);
    for (int start = 0; start < count; start += SearchBlock)
    {
        const int end = count - start < SearchBlock ? count : start + SearchBlock;
        bool found = false;
        int i = start;
        for (; i + L <= end && !found; i += L)
            found = AnyTrue(transform(WideF::Load(source + i)) == wideTarget);
        for (; i < end && !found; ++i)
            found = transform(source[i]) == target;
        if (!found)
            continue;
        for (i = start; i < end; ++i)
            if (transform(source[i]) == target)
                return i;
    }
    return -1;
}

template <class Transform>
MVECTOR_INLINE int IndexOfLargest(const float* source, int count, float initial, Transform transform)
{
    if (count <= 0)
        return -1;
    const float largest = Largest(source, count, initial, transform);
    const int index = FirstEqual(source, count, largest, transform);
    if (index >= 0)
        return index;
    // Only data that no finite maximum matches (NaNs) get here: a comparison scan that keeps
    // the first of equal elements.
    int best = 0;
    for (int i = 1; i < count; ++i)
        if (!(transform(source[best]) >= transform(source[i])))
            best = i;
    return best;
}
} // namespace

//==============================================================================
// The operations
//==============================================================================

double MDISPATCH_VARIANT(MArray_GetSumDouble_Float)(const float* source, int count)
{
    return Sum(Elements{source}, count, false);
}

double MDISPATCH_VARIANT(MArray_GetSumOfMultipliesDouble_Float)(const float* firstSource,
                                                              const float* secondSource, int count)
{
    return Sum(Products{firstSource, secondSource}, count, true);
}

float MDISPATCH_VARIANT(MArray_GetMax_Float)(const float* source, int count)
{
    return count <= 0 ? 0.0f : Largest(source, count, source[0], Plain());
}

void MDISPATCH_VARIANT(MArray_GetRange_Float)(const float* source, int count, float& minimum,
                                            float& maximum)
{
    if (count <= 0)
    {
        minimum = 0.0f;
        maximum = 0.0f;
        return;
    }
    Range(source, count, minimum, maximum);
}

float MDISPATCH_VARIANT(MArray_GetMaxAbs_Float)(const float* source, int count)
{
    return count <= 0 ? 0.0f : Largest(source, count, 0.0f, Magnitude());
}

int MDISPATCH_VARIANT(MArray_GetMaxIndex_Float)(const float* source, int count)
{
    return count <= 0 ? -1 : IndexOfLargest(source, count, source[0], Plain());
}

int MDISPATCH_VARIANT(MArray_GetMaxAbsIndex_Float)(const float* source, int count)
{
    return IndexOfLargest(source, count, 0.0f, Magnitude());
}
