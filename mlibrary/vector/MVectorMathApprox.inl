// Vector approximations of e^x, ln x and sin/cos used by the 8-lane variants: the exponential,
// logarithm and power kernels, the sine-cosine kernels, the envelope sine shape and the
// exponential curves. Every step is written with the rounding the results depend on: each
// Fma/Fms/Fnma/Fnms is one fused operation, every other operator rounds.
//
// Included after MVectorMathLanes.inl, inside the namespace of an 8-lane variant file only.

//==============================================================================
// Bit-level helpers per vector type
//==============================================================================

/** 2^n for integral n, built from the bits of n + (2^23 + 127) shifted left by 23. */
MVECTOR_INLINE MLaneF4 PowerOfTwoFromBits(MLaneF4 n)
{
    const __m128i bits = _mm_castps_si128(_mm_add_ps(n.v, _mm_set1_ps(8388735.0f)));
    return {_mm_castsi128_ps(_mm_slli_epi32(bits, 23))};
}
MVECTOR_INLINE MLaneF8 PowerOfTwoFromBits(MLaneF8 n)
{
    const __m256i bits = _mm256_castps_si256(_mm256_add_ps(n.v, _mm256_set1_ps(8388735.0f)));
    return {_mm256_castsi256_ps(_mm256_slli_epi32(bits, 23))};
}
/** 2^n for integral n, built from the bits of n + (2^52 + 1023) shifted left by 52. */
MVECTOR_INLINE MLaneD2 PowerOfTwoFromBits(MLaneD2 n)
{
    const __m128i bits = _mm_castpd_si128(_mm_add_pd(n.v, _mm_set1_pd(4503599627371519.0)));
    return {_mm_castsi128_pd(_mm_slli_epi64(bits, 52))};
}
MVECTOR_INLINE MLaneD4 PowerOfTwoFromBits(MLaneD4 n)
{
    const __m256i bits = _mm256_castpd_si256(_mm256_add_pd(n.v, _mm256_set1_pd(4503599627371519.0)));
    return {_mm256_castsi256_pd(_mm256_slli_epi64(bits, 52))};
}

/** ((bits >> 23) & 0xFF) as a float. */
MVECTOR_INLINE MLaneF4 ExponentField(MLaneF4 x)
{
    const __m128i field = _mm_and_si128(_mm_srli_epi32(_mm_castps_si128(x.v), 23), _mm_set1_epi32(0xFF));
    return {_mm_cvtepi32_ps(field)};
}
MVECTOR_INLINE MLaneF8 ExponentField(MLaneF8 x)
{
    const __m256i field = _mm256_and_si256(_mm256_srli_epi32(_mm256_castps_si256(x.v), 23), _mm256_set1_epi32(0xFF));
    return {_mm256_cvtepi32_ps(field)};
}
// (bits >> 52) as a double: the field (below 2^12) is placed in the mantissa of 2^52 and 2^52
// subtracted again, since AVX2 has no 64-bit integer conversion.
MVECTOR_INLINE MLaneD2 ExponentField(MLaneD2 x)
{
    const __m128i field = _mm_srli_epi64(_mm_castpd_si128(x.v), 52);
    const __m128d biased = _mm_castsi128_pd(_mm_or_si128(field, _mm_set1_epi64x(0x4330000000000000LL)));
    return {_mm_sub_pd(biased, _mm_set1_pd(4503599627370496.0))};
}
MVECTOR_INLINE MLaneD4 ExponentField(MLaneD4 x)
{
    const __m256i field = _mm256_srli_epi64(_mm256_castpd_si256(x.v), 52);
    const __m256d biased = _mm256_castsi256_pd(_mm256_or_si256(field, _mm256_set1_epi64x(0x4330000000000000LL)));
    return {_mm256_sub_pd(biased, _mm256_set1_pd(4503599627370496.0))};
}

/** Quadrant data of the sine-cosine: y = j rounded up to even, and the lane masks it gives. */
template <class V>
struct MSinCosQuadrant
{
    V y;        // q as a real number
    V swap;     // all bits set where q & 2: sine and cosine polynomials change places
    V sineSign; // bit 2 of q moved to the sign bit
    V cosineSign; // bit 2 of q + 2 moved to the sign bit
    V overflow; // all bits set where q is negative (|x| × 4/π reached 2^31, or x is NaN)
};

MVECTOR_INLINE MSinCosQuadrant<MLaneF4> SinCosQuadrant(MLaneF4 a)
{
    const __m128i j = _mm_cvttps_epi32(_mm_mul_ps(a.v, _mm_set1_ps(1.2732395f)));
    const __m128i q = _mm_and_si128(_mm_add_epi32(j, _mm_set1_epi32(1)), _mm_set1_epi32(~1));
    const __m128i zero = _mm_setzero_si128();
    const __m128i swap = _mm_xor_si128(_mm_cmpeq_epi32(_mm_and_si128(q, _mm_set1_epi32(2)), zero), _mm_set1_epi32(-1));
    const __m128i sineSign = _mm_slli_epi32(_mm_and_si128(q, _mm_set1_epi32(4)), 29);
    const __m128i cosineSign = _mm_slli_epi32(_mm_and_si128(_mm_add_epi32(q, _mm_set1_epi32(2)), _mm_set1_epi32(4)), 29);
    const __m128i overflow = _mm_cmplt_epi32(q, zero);
    return {{_mm_cvtepi32_ps(q)}, {_mm_castsi128_ps(swap)}, {_mm_castsi128_ps(sineSign)}, {_mm_castsi128_ps(cosineSign)},
            {_mm_castsi128_ps(overflow)}};
}
MVECTOR_INLINE MSinCosQuadrant<MLaneF8> SinCosQuadrant(MLaneF8 a)
{
    const __m256i j = _mm256_cvttps_epi32(_mm256_mul_ps(a.v, _mm256_set1_ps(1.2732395f)));
    const __m256i q = _mm256_and_si256(_mm256_add_epi32(j, _mm256_set1_epi32(1)), _mm256_set1_epi32(~1));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i swap = _mm256_xor_si256(_mm256_cmpeq_epi32(_mm256_and_si256(q, _mm256_set1_epi32(2)), zero), _mm256_set1_epi32(-1));
    const __m256i sineSign = _mm256_slli_epi32(_mm256_and_si256(q, _mm256_set1_epi32(4)), 29);
    const __m256i cosineSign = _mm256_slli_epi32(_mm256_and_si256(_mm256_add_epi32(q, _mm256_set1_epi32(2)), _mm256_set1_epi32(4)), 29);
    const __m256i overflow = _mm256_cmpgt_epi32(zero, q);
    return {{_mm256_cvtepi32_ps(q)}, {_mm256_castsi256_ps(swap)}, {_mm256_castsi256_ps(sineSign)}, {_mm256_castsi256_ps(cosineSign)},
            {_mm256_castsi256_ps(overflow)}};
}
// The double forms keep q as a 32-bit integer (as the float forms do) and widen it to 64-bit
// lanes only for the masks.
MVECTOR_INLINE MSinCosQuadrant<MLaneD2> SinCosQuadrant(MLaneD2 a)
{
    const __m128i j = _mm_cvttpd_epi32(_mm_mul_pd(a.v, _mm_set1_pd(1.2732395447351628)));
    const __m128i q = _mm_and_si128(_mm_add_epi32(j, _mm_set1_epi32(1)), _mm_set1_epi32(~1));
    const __m128i q64 = _mm_cvtepi32_epi64(q);
    const __m128i swap = _mm_xor_si128(_mm_cmpeq_epi64(_mm_and_si128(q64, _mm_set1_epi64x(2)), _mm_setzero_si128()), _mm_set1_epi64x(-1));
    const __m128i sineSign = _mm_slli_epi64(_mm_and_si128(q64, _mm_set1_epi64x(4)), 61);
    const __m128i cosineSign = _mm_slli_epi64(_mm_and_si128(_mm_add_epi64(q64, _mm_set1_epi64x(2)), _mm_set1_epi64x(4)), 61);
    const __m128i overflow = _mm_cmpgt_epi64(_mm_setzero_si128(), q64);
    return {{_mm_cvtepi32_pd(q)}, {_mm_castsi128_pd(swap)}, {_mm_castsi128_pd(sineSign)}, {_mm_castsi128_pd(cosineSign)},
            {_mm_castsi128_pd(overflow)}};
}
MVECTOR_INLINE MSinCosQuadrant<MLaneD4> SinCosQuadrant(MLaneD4 a)
{
    const __m128i j = _mm256_cvttpd_epi32(_mm256_mul_pd(a.v, _mm256_set1_pd(1.2732395447351628)));
    const __m128i q = _mm_and_si128(_mm_add_epi32(j, _mm_set1_epi32(1)), _mm_set1_epi32(~1));
    const __m256i q64 = _mm256_cvtepi32_epi64(q);
    const __m256i swap = _mm256_xor_si256(_mm256_cmpeq_epi64(_mm256_and_si256(q64, _mm256_set1_epi64x(2)), _mm256_setzero_si256()), _mm256_set1_epi64x(-1));
    const __m256i sineSign = _mm256_slli_epi64(_mm256_and_si256(q64, _mm256_set1_epi64x(4)), 61);
    const __m256i cosineSign = _mm256_slli_epi64(_mm256_and_si256(_mm256_add_epi64(q64, _mm256_set1_epi64x(2)), _mm256_set1_epi64x(4)), 61);
    const __m256i overflow = _mm256_cmpgt_epi64(_mm256_setzero_si256(), q64);
    return {{_mm256_cvtepi32_pd(q)}, {_mm256_castsi256_pd(swap)}, {_mm256_castsi256_pd(sineSign)}, {_mm256_castsi256_pd(cosineSign)},
            {_mm256_castsi256_pd(overflow)}};
}

//==============================================================================
// Single precision (V = MLaneF4 or MLaneF8)
//==============================================================================

/** Reduction and polynomial of the float exponential for a given n (steps 2 to 5). */
template <class V>
MVECTOR_INLINE V ExpFloatCore(V x, V n)
{
    using L = MLane<V>;
    const V s = Fms(n, L::Set(0.693359375f), x);
    const V r = Fms(n, L::Set(2.1219444e-4f), s);
    const V r2 = r * r;
    const V r4 = r2 * r2;
    // The Taylor coefficients 1/k!, each rounded to the nearest float.
    const V a = Fma(L::Set(float(1.0 / 6)), r, L::Set(0.5f));
    const V b = Fma(L::Set(float(1.0 / 5040)), r, L::Set(float(1.0 / 720)));
    const V c = Fma(L::Set(float(1.0 / 120)), r, L::Set(float(1.0 / 24)));
    V sum = Fma(r4, b, a);
    sum = Fma(r2, c, sum);
    const V q = Fma(sum, r2, r);
    const V power = PowerOfTwoFromBits(n);
    return Fma(power, q, power);
}

/** Step 6: NaN stays, |x| >= limit or infinite gives +0 (negative x) or +inf. */
template <class V>
MVECTOR_INLINE V ExpFloatLimits(V x, V e)
{
    using L = MLane<V>;
    const V absolute = AndNot(L::Set(-0.0f), x);
    const V outside = Ge(absolute, L::Set(87.3f));
    if (!Any(outside | Unordered(x)))
        return e;
    const V saturated = Select(Lt(x, L::Zero()), L::Zero(), L::Set(__builtin_inff()));
    e = Select(outside, saturated, e);
    return Select(Unordered(x), x, e);
}

/** e^x in single precision, without the half-argument rule. */
template <class V>
MVECTOR_INLINE V ExpFloat(V x)
{
    using L = MLane<V>;
    const V n = RoundNearest(x * L::Set(1.442695f));
    return ExpFloatLimits(x, ExpFloatCore(x, n));
}

/** e^x in single precision with the half-argument rule for x > 87. */
template <class V>
MVECTOR_INLINE V ExpFloatHalfArgument(V x)
{
    using L = MLane<V>;
    const V e = ExpFloat(x);
    const V large = Gt(x, L::Set(87.0f));
    if (!Any(large))
        return e;
    const V h = x * L::Set(0.5f);
    const V n = RoundNearest(x * L::Set(0.7213475f));
    const V eh = ExpFloatLimits(h, ExpFloatCore(h, n));
    return Select(large, eh * eh, e);
}

/** ln x in single precision, with the replacements for x below 2^-126 and non-finite x. */
template <class V>
MVECTOR_INLINE V LnFloat(V x)
{
    using L = MLane<V>;
    V m = (x & L::Bits(0x007FFFFFu)) | L::Bits(0x3F000000u);
    const V upper = Gt(m, L::Set(0.70710677f));
    const V k = ExponentField(x) - L::Set(127.0f) + (upper & L::Set(1.0f));
    const V mMinusOne = m - L::Set(1.0f);
    const V t = Select(upper, mMinusOne, mMinusOne + m);

    const V t2 = t * t;
    const V t4 = t2 * t2;
    const V t8 = t4 * t4;
    const V p01 = Fma(L::Set(-0.24999994f), t, L::Set(0.3333333f));
    const V p23 = Fma(L::Set(-0.16668057f), t, L::Set(0.20000714f));
    const V p45 = Fma(L::Set(-0.12420141f), t, L::Set(0.14249323f));
    const V p67 = Fma(L::Set(-0.1151461f), t, L::Set(0.116769984f));
    const V p4567 = Fma(t2, p67, p45);
    V p = Fma(L::Set(0.070376836f), t8, p01);
    p = Fma(t2, p23, p);
    p = Fma(t4, p4567, p);

    const V t3p = (t2 * t) * p;
    const V halfSquareMinusT = Fms(t2, L::Set(0.5f), t);
    const V correction = Fms(k, L::Set(2.1219444e-4f), t3p);
    V result = Fms(k, L::Set(0.693359375f), halfSquareMinusT + correction);

    const V smallestNormal = L::Set(1.17549435e-38f);
    if (!Any(Lt(x, smallestNormal) | Unordered(x) | Eq(x, L::Set(__builtin_inff()))))
        return result;
    const V nan = L::Bits(0x7FC00101u);
    const V negativeInfinity = L::Set(-__builtin_inff());
    result = Select(Lt(x, smallestNormal), nan, result);
    result = Select(Lt(AndNot(L::Set(-0.0f), x), smallestNormal), negativeInfinity, result);
    result = Select(Eq(x, L::Set(__builtin_inff())) | Unordered(x), x, result);
    return Select(Eq(x, negativeInfinity), nan, result);
}

/**
 * sin x and cos x in single precision. With `ClampOverflow`, a lane whose q overflowed takes
 * the sine polynomial as 0 and the cosine polynomial as 1 (its sine becomes ±0); without, such
 * lanes (NaN among them) give what the polynomials give, NaN for a NaN argument.
 */
template <bool ClampOverflow, class V>
MVECTOR_INLINE void SinCosFloat(V x, V& sine, V& cosine)
{
    using L = MLane<V>;
    const V signBit = L::Set(-0.0f);
    const V a = AndNot(signBit, x);
    const MSinCosQuadrant<V> quadrant = SinCosQuadrant(a);
    const V y = quadrant.y;
    V w = Fms(y, L::Set(0.78515625f), a);
    w = Fma(y, L::Set(2.4187565e-4f), w);
    const V r = Fnms(y, L::Set(3.774895e-8f), w);

    const V z = r * r;
    const V z2 = z * z;
    V u = Fma(z, L::Set(0.008332161f), L::Set(-0.16666655f));
    u = Fma(z2, L::Set(-1.9515296e-4f), u);
    V s = Fma(z * r, u, r);
    V v = Fma(z, L::Set(-0.0013887316f), L::Set(0.041666646f));
    v = Fma(z2, L::Set(2.4433157e-5f), v);
    V c = Fma(z2, v, Fma(z, L::Set(-0.5f), L::Set(1.0f)));
    if constexpr (ClampOverflow)
    {
        s = Select(quadrant.overflow, L::Zero(), s);
        c = Select(quadrant.overflow, L::Set(1.0f), c);
    }

    sine = Select(quadrant.swap, c, s) ^ (quadrant.sineSign ^ (x & signBit));
    cosine = Select(quadrant.swap, s, c) ^ quadrant.cosineSign;
}

//==============================================================================
// Double precision (V = MLaneD2 or MLaneD4)
//==============================================================================

template <class V>
MVECTOR_INLINE V ExpDoubleCore(V x, V n)
{
    using L = MLane<V>;
    const V r = Fnma(n, L::Set(1.4286068203094173e-6), Fnma(n, L::Set(0.693145751953125), x));
    const V r2 = r * r;
    const V r4 = r2 * r2;
    const V r8 = r4 * r4;
    const V p23 = Fma(L::Set(0.16666666666666666), r, L::Set(0.5));
    const V p45 = Fma(L::Set(0.008333333333333333), r, L::Set(0.041666666666666664));
    const V p67 = Fma(L::Set(0.0001984126984126984), r, L::Set(0.001388888888888889));
    const V p89 = Fma(L::Set(2.7557319223985893e-06), r, L::Set(2.48015873015873e-05));
    const V p1011 = Fma(L::Set(2.505210838544172e-08), r, L::Set(2.755731922398589e-07));
    const V p1213 = Fma(L::Set(1.6059043836821613e-10), r, L::Set(2.08767569878681e-09));
    const V t4 = Fma(r2, p67, p45);
    V t8 = Fma(r2, p1011, p89);
    t8 = Fma(r4, p1213, t8);
    const V q = Fma(r8, t8, Fma(r4, t4, Fma(r2, p23, r)));
    const V power = PowerOfTwoFromBits(n);
    return Fma(power, q, power);
}

template <class V>
MVECTOR_INLINE V ExpDoubleLimits(V x, V e)
{
    using L = MLane<V>;
    const V absolute = AndNot(L::Set(-0.0), x);
    const V outside = Ge(absolute, L::Set(708.39));
    if (!Any(outside | Unordered(x)))
        return e;
    const V saturated = Select(Lt(x, L::Zero()), L::Zero(), L::Set(__builtin_inf()));
    e = Select(outside, saturated, e);
    return Select(Unordered(x), x, e);
}

/** e^x in double precision, without the half-argument rule. */
template <class V>
MVECTOR_INLINE V ExpDouble(V x)
{
    using L = MLane<V>;
    const V n = RoundNearest(x * L::Set(1.4426950408889634));
    return ExpDoubleLimits(x, ExpDoubleCore(x, n));
}

/** e^x in double precision with the half-argument rule for x > 708. */
template <class V>
MVECTOR_INLINE V ExpDoubleHalfArgument(V x)
{
    using L = MLane<V>;
    const V e = ExpDouble(x);
    const V large = Gt(x, L::Set(708.0));
    if (!Any(large))
        return e;
    const V h = x * L::Set(0.5);
    const V n = RoundNearest(x * L::Set(0.7213475204444817));
    const V eh = ExpDoubleLimits(h, ExpDoubleCore(h, n));
    return Select(large, eh * eh, e);
}

/** ln x in double precision, with the replacements for x below 2^-1022 and non-finite x. */
template <class V>
MVECTOR_INLINE V LnDouble(V x)
{
    using L = MLane<V>;
    const V m = (x & L::Bits(0x000FFFFFFFFFFFFFull)) | L::Bits(0x3FE0000000000000ull);
    const V upper = Gt(m, L::Set(0.7071067811865476));
    const V k = ExponentField(x) - L::Set(1023.0) + (upper & L::Set(1.0));
    const V mMinusOne = m - L::Set(1.0);
    const V t = Select(upper, mMinusOne, mMinusOne + m);

    const V t2 = t * t;
    const V t4 = t2 * t2;
    const V p01 = Fma(L::Set(17.936867850781983), t, L::Set(7.708387337558854));
    const V p23 = Fma(L::Set(4.705791198788817), t, L::Set(14.498922534161093));
    const V p45 = Fma(L::Set(1.0187566380458093e-4), t, L::Set(0.497494994976747));
    const V p = Fma(t4, p45, Fma(t2, p23, p01));
    const V q01 = Fma(L::Set(71.15447506185639), t, L::Set(23.125162012676533));
    const V q23 = Fma(L::Set(45.227914583753225), t, L::Set(82.98752669127767));
    const V q4 = t + L::Set(11.287358718916746);
    const V q = Fma(t4, q4, Fma(t2, q23, q01));
    const V ratio = ((t2 * t) * p) / q;

    const V halfSquareMinusT = Fms(t2, L::Set(0.5), t);
    const V correction = Fms(k, L::Set(2.1219444005469057e-4), ratio);
    V result = Fms(k, L::Set(0.693359375), halfSquareMinusT + correction);

    const V smallestNormal = L::Set(2.2250738585072014e-308);
    if (!Any(Lt(x, smallestNormal) | Unordered(x) | Eq(x, L::Set(__builtin_inf()))))
        return result;
    const V nan = L::Bits(0x7FF8000000000101ull);
    const V negativeInfinity = L::Set(-__builtin_inf());
    result = Select(Lt(x, smallestNormal), nan, result);
    result = Select(Lt(AndNot(L::Set(-0.0), x), smallestNormal), negativeInfinity, result);
    result = Select(Eq(x, L::Set(__builtin_inf())) | Unordered(x), x, result);
    return Select(Eq(x, negativeInfinity), nan, result);
}

/**
 * sin x and cos x in double precision. With `ClampOverflow`, a lane whose q overflowed takes
 * the sine polynomial as 0 and the cosine polynomial as 1 (its sine becomes ±0); without, such
 * lanes (NaN among them) give what the polynomials give, NaN for a NaN argument.
 */
template <bool ClampOverflow, class V>
MVECTOR_INLINE void SinCosDouble(V x, V& sine, V& cosine)
{
    using L = MLane<V>;
    const V signBit = L::Set(-0.0);
    const V a = AndNot(signBit, x);
    const MSinCosQuadrant<V> quadrant = SinCosQuadrant(a);
    const V y = quadrant.y;
    V w = Fms(y, L::Set(0.7853981554508209), a);
    w = Fma(y, L::Set(7.946627356147928e-9), w);
    const V r = Fnms(y, L::Set(3.061616997868383e-17), w);

    const V z = r * r;
    const V z2 = z * z;
    const V z4 = z2 * z2;
    const V s01 = Fma(L::Set(0.008333333333322118), z, L::Set(-0.1666666666666663));
    const V s23 = Fma(L::Set(2.7557313621385722e-6), z, L::Set(-1.984126982958954e-4));
    const V s45 = Fma(L::Set(1.5896230157654656e-10), z, L::Set(-2.5050747762857807e-8));
    const V u = Fma(z4, s45, Fma(z2, s23, s01));
    V s = Fma(z * r, u, r);
    const V c01 = Fma(L::Set(-0.0013888888888873056), z, L::Set(0.041666666666666595));
    const V c23 = Fma(L::Set(-2.755731417929674e-7), z, L::Set(2.4801587288851704e-5));
    const V c45 = Fma(L::Set(-1.1358536521387682e-11), z, L::Set(2.087570084197473e-9));
    const V v = Fma(z4, c45, Fma(z2, c23, c01));
    V c = Fms(z2, v, Fms(z, L::Set(0.5), L::Set(1.0)));
    if constexpr (ClampOverflow)
    {
        s = Select(quadrant.overflow, L::Zero(), s);
        c = Select(quadrant.overflow, L::Set(1.0), c);
    }

    sine = Select(quadrant.swap, c, s) ^ (quadrant.sineSign ^ (x & signBit));
    cosine = Select(quadrant.swap, s, c) ^ quadrant.cosineSign;
}
