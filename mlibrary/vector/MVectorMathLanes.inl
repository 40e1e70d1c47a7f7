// Lane types and helpers of the transcendental, envelope and curve kernel families.
//
// Included by a kernels file right after "vector/MVectorLanes.inl", inside an anonymous
// namespace: every function here is then a separate copy per build, so the linker can never
// hand the AVX-compiled copy to the default build. The default build uses SSE2 only; the
// 8-lane builds (MDISPATCH_EIGHT_LANES) add the 256-bit types and the fused operations.
//
// These wrappers cover what these kernels need beyond the common lane types (double masks and
// comparisons, integer conversions, floor and rounding). They only name instructions; which
// products are fused is decided by the kernels, which call Fma/Fms/Fnma/Fnms explicitly (the
// files are built with -ffp-contract=off).

//==============================================================================
// 4 floats, 2 doubles, 4 int32 in 128-bit registers
//==============================================================================

struct MLaneF4
{
    __m128 v;
};
struct MLaneD2
{
    __m128d v;
};
struct MLaneI4
{
    __m128i v;
};

MVECTOR_INLINE MLaneF4 operator+(MLaneF4 a, MLaneF4 b) { return {_mm_add_ps(a.v, b.v)}; }
MVECTOR_INLINE MLaneF4 operator-(MLaneF4 a, MLaneF4 b) { return {_mm_sub_ps(a.v, b.v)}; }
MVECTOR_INLINE MLaneF4 operator*(MLaneF4 a, MLaneF4 b) { return {_mm_mul_ps(a.v, b.v)}; }
MVECTOR_INLINE MLaneF4 operator/(MLaneF4 a, MLaneF4 b) { return {_mm_div_ps(a.v, b.v)}; }
MVECTOR_INLINE MLaneF4 operator&(MLaneF4 a, MLaneF4 b) { return {_mm_and_ps(a.v, b.v)}; }
MVECTOR_INLINE MLaneF4 operator|(MLaneF4 a, MLaneF4 b) { return {_mm_or_ps(a.v, b.v)}; }
MVECTOR_INLINE MLaneF4 operator^(MLaneF4 a, MLaneF4 b) { return {_mm_xor_ps(a.v, b.v)}; }
MVECTOR_INLINE MLaneD2 operator+(MLaneD2 a, MLaneD2 b) { return {_mm_add_pd(a.v, b.v)}; }
MVECTOR_INLINE MLaneD2 operator-(MLaneD2 a, MLaneD2 b) { return {_mm_sub_pd(a.v, b.v)}; }
MVECTOR_INLINE MLaneD2 operator*(MLaneD2 a, MLaneD2 b) { return {_mm_mul_pd(a.v, b.v)}; }
MVECTOR_INLINE MLaneD2 operator/(MLaneD2 a, MLaneD2 b) { return {_mm_div_pd(a.v, b.v)}; }
MVECTOR_INLINE MLaneD2 operator&(MLaneD2 a, MLaneD2 b) { return {_mm_and_pd(a.v, b.v)}; }
MVECTOR_INLINE MLaneD2 operator|(MLaneD2 a, MLaneD2 b) { return {_mm_or_pd(a.v, b.v)}; }
MVECTOR_INLINE MLaneD2 operator^(MLaneD2 a, MLaneD2 b) { return {_mm_xor_pd(a.v, b.v)}; }

/** Per-vector-type constants and memory access; T is the element type, Width the lane count. */
template <class V>
struct MLane;

template <>
struct MLane<MLaneF4>
{
    using T = float;
    static constexpr int Width = 4;
    MVECTOR_INLINE static MLaneF4 Set(float x) { return {_mm_set1_ps(x)}; }
    MVECTOR_INLINE static MLaneF4 Zero() { return {_mm_setzero_ps()}; }
    MVECTOR_INLINE static MLaneF4 Ramp() { return {_mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f)}; }
    MVECTOR_INLINE static MLaneF4 Load(const float* p) { return {_mm_loadu_ps(p)}; }
    MVECTOR_INLINE static void Store(float* p, MLaneF4 a) { _mm_storeu_ps(p, a.v); }
    MVECTOR_INLINE static MLaneF4 Bits(std::uint32_t bits) { return {_mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(bits)))}; }
};

template <>
struct MLane<MLaneD2>
{
    using T = double;
    static constexpr int Width = 2;
    MVECTOR_INLINE static MLaneD2 Set(double x) { return {_mm_set1_pd(x)}; }
    MVECTOR_INLINE static MLaneD2 Zero() { return {_mm_setzero_pd()}; }
    MVECTOR_INLINE static MLaneD2 Ramp() { return {_mm_setr_pd(0.0, 1.0)}; }
    MVECTOR_INLINE static MLaneD2 Load(const double* p) { return {_mm_loadu_pd(p)}; }
    MVECTOR_INLINE static void Store(double* p, MLaneD2 a) { _mm_storeu_pd(p, a.v); }
    MVECTOR_INLINE static MLaneD2 Bits(std::uint64_t bits) { return {_mm_castsi128_pd(_mm_set1_epi64x(static_cast<long long>(bits)))}; }
};

MVECTOR_INLINE MLaneF4 Min(MLaneF4 a, MLaneF4 b) { return {_mm_min_ps(a.v, b.v)}; }
MVECTOR_INLINE MLaneF4 Max(MLaneF4 a, MLaneF4 b) { return {_mm_max_ps(a.v, b.v)}; }
MVECTOR_INLINE MLaneF4 AndNot(MLaneF4 a, MLaneF4 b) { return {_mm_andnot_ps(a.v, b.v)}; }
MVECTOR_INLINE MLaneF4 Lt(MLaneF4 a, MLaneF4 b) { return {_mm_cmplt_ps(a.v, b.v)}; }
MVECTOR_INLINE MLaneF4 Le(MLaneF4 a, MLaneF4 b) { return {_mm_cmple_ps(a.v, b.v)}; }
MVECTOR_INLINE MLaneF4 Gt(MLaneF4 a, MLaneF4 b) { return {_mm_cmpgt_ps(a.v, b.v)}; }
MVECTOR_INLINE MLaneF4 Ge(MLaneF4 a, MLaneF4 b) { return {_mm_cmpge_ps(a.v, b.v)}; }
MVECTOR_INLINE MLaneF4 Eq(MLaneF4 a, MLaneF4 b) { return {_mm_cmpeq_ps(a.v, b.v)}; }
MVECTOR_INLINE MLaneF4 Unordered(MLaneF4 a) { return {_mm_cmpunord_ps(a.v, a.v)}; }
MVECTOR_INLINE bool Any(MLaneF4 mask) { return _mm_movemask_ps(mask.v) != 0; }
MVECTOR_INLINE bool All(MLaneF4 mask) { return _mm_movemask_ps(mask.v) == 0xF; }
/** Lanes of mask set take a, the others b. */
MVECTOR_INLINE MLaneF4 Select(MLaneF4 mask, MLaneF4 a, MLaneF4 b)
{
#if MDISPATCH_EIGHT_LANES
    return {_mm_blendv_ps(b.v, a.v, mask.v)};
#else
    return {_mm_or_ps(_mm_and_ps(mask.v, a.v), _mm_andnot_ps(mask.v, b.v))};
#endif
}

MVECTOR_INLINE MLaneD2 Min(MLaneD2 a, MLaneD2 b) { return {_mm_min_pd(a.v, b.v)}; }
MVECTOR_INLINE MLaneD2 Max(MLaneD2 a, MLaneD2 b) { return {_mm_max_pd(a.v, b.v)}; }
MVECTOR_INLINE MLaneD2 AndNot(MLaneD2 a, MLaneD2 b) { return {_mm_andnot_pd(a.v, b.v)}; }
MVECTOR_INLINE MLaneD2 Lt(MLaneD2 a, MLaneD2 b) { return {_mm_cmplt_pd(a.v, b.v)}; }
MVECTOR_INLINE MLaneD2 Le(MLaneD2 a, MLaneD2 b) { return {_mm_cmple_pd(a.v, b.v)}; }
MVECTOR_INLINE MLaneD2 Gt(MLaneD2 a, MLaneD2 b) { return {_mm_cmpgt_pd(a.v, b.v)}; }
MVECTOR_INLINE MLaneD2 Ge(MLaneD2 a, MLaneD2 b) { return {_mm_cmpge_pd(a.v, b.v)}; }
MVECTOR_INLINE MLaneD2 Eq(MLaneD2 a, MLaneD2 b) { return {_mm_cmpeq_pd(a.v, b.v)}; }
MVECTOR_INLINE MLaneD2 Unordered(MLaneD2 a) { return {_mm_cmpunord_pd(a.v, a.v)}; }
MVECTOR_INLINE bool Any(MLaneD2 mask) { return _mm_movemask_pd(mask.v) != 0; }
MVECTOR_INLINE bool All(MLaneD2 mask) { return _mm_movemask_pd(mask.v) == 0x3; }
MVECTOR_INLINE MLaneD2 Select(MLaneD2 mask, MLaneD2 a, MLaneD2 b)
{
#if MDISPATCH_EIGHT_LANES
    return {_mm_blendv_pd(b.v, a.v, mask.v)};
#else
    return {_mm_or_pd(_mm_and_pd(mask.v, a.v), _mm_andnot_pd(mask.v, b.v))};
#endif
}

// Floor; without SSE4.1 (default build): below 2^23 (2^52) in magnitude, adding and subtracting that power with
// the value's sign rounds to an integer, which is lowered by one where it lies above the value;
// larger values are integers already.
MVECTOR_INLINE MLaneF4 Floor(MLaneF4 a)
{
#if MDISPATCH_EIGHT_LANES
    return {_mm_floor_ps(a.v)};
#else
    const MLaneF4 signBit{_mm_set1_ps(-0.0f)};
    const MLaneF4 magic = MLaneF4{_mm_set1_ps(8388608.0f)} | (a & signBit);
    MLaneF4 rounded = (a + magic) - magic;
    rounded = rounded - (Gt(rounded, a) & MLaneF4{_mm_set1_ps(1.0f)});
    return Select(Lt(AndNot(signBit, a), MLaneF4{_mm_set1_ps(8388608.0f)}), rounded, a);
#endif
}
MVECTOR_INLINE MLaneD2 Floor(MLaneD2 a)
{
#if MDISPATCH_EIGHT_LANES
    return {_mm_floor_pd(a.v)};
#else
    const MLaneD2 signBit{_mm_set1_pd(-0.0)};
    const MLaneD2 magic = MLaneD2{_mm_set1_pd(4503599627370496.0)} | (a & signBit);
    MLaneD2 rounded = (a + magic) - magic;
    rounded = rounded - (Gt(rounded, a) & MLaneD2{_mm_set1_pd(1.0)});
    return Select(Lt(AndNot(signBit, a), MLaneD2{_mm_set1_pd(4503599627370496.0)}), rounded, a);
#endif
}

#if MDISPATCH_EIGHT_LANES
MVECTOR_INLINE MLaneF4 RoundNearest(MLaneF4 a) { return {_mm_round_ps(a.v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC)}; }
MVECTOR_INLINE MLaneD2 RoundNearest(MLaneD2 a) { return {_mm_round_pd(a.v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC)}; }
#endif

/** Truncates toward zero to int32; out of range (and NaN) gives INT_MIN, as the hardware does. */
MVECTOR_INLINE MLaneI4 TruncateToInt(MLaneF4 a) { return {_mm_cvttps_epi32(a.v)}; }
MVECTOR_INLINE MLaneF4 IntToFloat(MLaneI4 a) { return {_mm_cvtepi32_ps(a.v)}; }
/** Two doubles truncated to int32 in the low two lanes (INT_MIN when out of range). */
MVECTOR_INLINE MLaneI4 TruncateToInt(MLaneD2 a) { return {_mm_cvttpd_epi32(a.v)}; }
MVECTOR_INLINE MLaneD2 IntToDouble2(MLaneI4 a) { return {_mm_cvtepi32_pd(a.v)}; }

/** Two of four floats widened: the low pair. */
MVECTOR_INLINE MLaneD2 WidenLow(MLaneF4 a) { return {_mm_cvtps_pd(a.v)}; }
MVECTOR_INLINE MLaneD2 WidenHigh(MLaneF4 a) { return {_mm_cvtps_pd(_mm_movehl_ps(a.v, a.v))}; }
/** Two pairs of doubles rounded to four floats. */
MVECTOR_INLINE MLaneF4 Narrow(MLaneD2 low, MLaneD2 high) { return {_mm_movelh_ps(_mm_cvtpd_ps(low.v), _mm_cvtpd_ps(high.v))}; }

//==============================================================================
// 8 floats, 4 doubles (AVX2 and FMA files only)
//==============================================================================

#if MDISPATCH_EIGHT_LANES

struct MLaneF8
{
    __m256 v;
};
struct MLaneD4
{
    __m256d v;
};

MVECTOR_INLINE MLaneF8 operator+(MLaneF8 a, MLaneF8 b) { return {_mm256_add_ps(a.v, b.v)}; }
MVECTOR_INLINE MLaneF8 operator-(MLaneF8 a, MLaneF8 b) { return {_mm256_sub_ps(a.v, b.v)}; }
MVECTOR_INLINE MLaneF8 operator*(MLaneF8 a, MLaneF8 b) { return {_mm256_mul_ps(a.v, b.v)}; }
MVECTOR_INLINE MLaneF8 operator/(MLaneF8 a, MLaneF8 b) { return {_mm256_div_ps(a.v, b.v)}; }
MVECTOR_INLINE MLaneF8 operator&(MLaneF8 a, MLaneF8 b) { return {_mm256_and_ps(a.v, b.v)}; }
MVECTOR_INLINE MLaneF8 operator|(MLaneF8 a, MLaneF8 b) { return {_mm256_or_ps(a.v, b.v)}; }
MVECTOR_INLINE MLaneF8 operator^(MLaneF8 a, MLaneF8 b) { return {_mm256_xor_ps(a.v, b.v)}; }
MVECTOR_INLINE MLaneD4 operator+(MLaneD4 a, MLaneD4 b) { return {_mm256_add_pd(a.v, b.v)}; }
MVECTOR_INLINE MLaneD4 operator-(MLaneD4 a, MLaneD4 b) { return {_mm256_sub_pd(a.v, b.v)}; }
MVECTOR_INLINE MLaneD4 operator*(MLaneD4 a, MLaneD4 b) { return {_mm256_mul_pd(a.v, b.v)}; }
MVECTOR_INLINE MLaneD4 operator/(MLaneD4 a, MLaneD4 b) { return {_mm256_div_pd(a.v, b.v)}; }
MVECTOR_INLINE MLaneD4 operator&(MLaneD4 a, MLaneD4 b) { return {_mm256_and_pd(a.v, b.v)}; }
MVECTOR_INLINE MLaneD4 operator|(MLaneD4 a, MLaneD4 b) { return {_mm256_or_pd(a.v, b.v)}; }
MVECTOR_INLINE MLaneD4 operator^(MLaneD4 a, MLaneD4 b) { return {_mm256_xor_pd(a.v, b.v)}; }

template <>
struct MLane<MLaneF8>
{
    using T = float;
    static constexpr int Width = 8;
    MVECTOR_INLINE static MLaneF8 Set(float x) { return {_mm256_set1_ps(x)}; }
    MVECTOR_INLINE static MLaneF8 Zero() { return {_mm256_setzero_ps()}; }
    MVECTOR_INLINE static MLaneF8 Ramp() { return {_mm256_setr_ps(0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f)}; }
    MVECTOR_INLINE static MLaneF8 Load(const float* p) { return {_mm256_loadu_ps(p)}; }
    MVECTOR_INLINE static void Store(float* p, MLaneF8 a) { _mm256_storeu_ps(p, a.v); }
    MVECTOR_INLINE static MLaneF8 Bits(std::uint32_t bits) { return {_mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int>(bits)))}; }
};

template <>
struct MLane<MLaneD4>
{
    using T = double;
    static constexpr int Width = 4;
    MVECTOR_INLINE static MLaneD4 Set(double x) { return {_mm256_set1_pd(x)}; }
    MVECTOR_INLINE static MLaneD4 Zero() { return {_mm256_setzero_pd()}; }
    MVECTOR_INLINE static MLaneD4 Ramp() { return {_mm256_setr_pd(0.0, 1.0, 2.0, 3.0)}; }
    MVECTOR_INLINE static MLaneD4 Load(const double* p) { return {_mm256_loadu_pd(p)}; }
    MVECTOR_INLINE static void Store(double* p, MLaneD4 a) { _mm256_storeu_pd(p, a.v); }
    MVECTOR_INLINE static MLaneD4 Bits(std::uint64_t bits) { return {_mm256_castsi256_pd(_mm256_set1_epi64x(static_cast<long long>(bits)))}; }
};

MVECTOR_INLINE MLaneF8 Min(MLaneF8 a, MLaneF8 b) { return {_mm256_min_ps(a.v, b.v)}; }
MVECTOR_INLINE MLaneF8 Max(MLaneF8 a, MLaneF8 b) { return {_mm256_max_ps(a.v, b.v)}; }
MVECTOR_INLINE MLaneF8 AndNot(MLaneF8 a, MLaneF8 b) { return {_mm256_andnot_ps(a.v, b.v)}; }
MVECTOR_INLINE MLaneF8 Lt(MLaneF8 a, MLaneF8 b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_LT_OQ)}; }
MVECTOR_INLINE MLaneF8 Le(MLaneF8 a, MLaneF8 b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_LE_OQ)}; }
MVECTOR_INLINE MLaneF8 Gt(MLaneF8 a, MLaneF8 b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_GT_OQ)}; }
MVECTOR_INLINE MLaneF8 Ge(MLaneF8 a, MLaneF8 b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_GE_OQ)}; }
MVECTOR_INLINE MLaneF8 Eq(MLaneF8 a, MLaneF8 b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_EQ_OQ)}; }
MVECTOR_INLINE MLaneF8 Unordered(MLaneF8 a) { return {_mm256_cmp_ps(a.v, a.v, _CMP_UNORD_Q)}; }
MVECTOR_INLINE bool Any(MLaneF8 mask) { return _mm256_movemask_ps(mask.v) != 0; }
MVECTOR_INLINE bool All(MLaneF8 mask) { return _mm256_movemask_ps(mask.v) == 0xFF; }
MVECTOR_INLINE MLaneF8 Select(MLaneF8 mask, MLaneF8 a, MLaneF8 b) { return {_mm256_blendv_ps(b.v, a.v, mask.v)}; }
MVECTOR_INLINE MLaneF8 RoundNearest(MLaneF8 a) { return {_mm256_round_ps(a.v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC)}; }
MVECTOR_INLINE MLaneF8 Floor(MLaneF8 a) { return {_mm256_floor_ps(a.v)}; }

MVECTOR_INLINE MLaneD4 Min(MLaneD4 a, MLaneD4 b) { return {_mm256_min_pd(a.v, b.v)}; }
MVECTOR_INLINE MLaneD4 Max(MLaneD4 a, MLaneD4 b) { return {_mm256_max_pd(a.v, b.v)}; }
MVECTOR_INLINE MLaneD4 AndNot(MLaneD4 a, MLaneD4 b) { return {_mm256_andnot_pd(a.v, b.v)}; }
MVECTOR_INLINE MLaneD4 Lt(MLaneD4 a, MLaneD4 b) { return {_mm256_cmp_pd(a.v, b.v, _CMP_LT_OQ)}; }
MVECTOR_INLINE MLaneD4 Le(MLaneD4 a, MLaneD4 b) { return {_mm256_cmp_pd(a.v, b.v, _CMP_LE_OQ)}; }
MVECTOR_INLINE MLaneD4 Gt(MLaneD4 a, MLaneD4 b) { return {_mm256_cmp_pd(a.v, b.v, _CMP_GT_OQ)}; }
MVECTOR_INLINE MLaneD4 Ge(MLaneD4 a, MLaneD4 b) { return {_mm256_cmp_pd(a.v, b.v, _CMP_GE_OQ)}; }
MVECTOR_INLINE MLaneD4 Eq(MLaneD4 a, MLaneD4 b) { return {_mm256_cmp_pd(a.v, b.v, _CMP_EQ_OQ)}; }
MVECTOR_INLINE MLaneD4 Unordered(MLaneD4 a) { return {_mm256_cmp_pd(a.v, a.v, _CMP_UNORD_Q)}; }
MVECTOR_INLINE bool Any(MLaneD4 mask) { return _mm256_movemask_pd(mask.v) != 0; }
MVECTOR_INLINE bool All(MLaneD4 mask) { return _mm256_movemask_pd(mask.v) == 0xF; }
MVECTOR_INLINE MLaneD4 Select(MLaneD4 mask, MLaneD4 a, MLaneD4 b) { return {_mm256_blendv_pd(b.v, a.v, mask.v)}; }
MVECTOR_INLINE MLaneD4 RoundNearest(MLaneD4 a) { return {_mm256_round_pd(a.v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC)}; }
MVECTOR_INLINE MLaneD4 Floor(MLaneD4 a) { return {_mm256_floor_pd(a.v)}; }

MVECTOR_INLINE MLaneI4 TruncateToInt(MLaneD4 a) { return {_mm256_cvttpd_epi32(a.v)}; }
MVECTOR_INLINE MLaneD4 IntToDouble4(MLaneI4 a) { return {_mm256_cvtepi32_pd(a.v)}; }
MVECTOR_INLINE MLaneD4 Widen(MLaneF4 a) { return {_mm256_cvtps_pd(a.v)}; }
MVECTOR_INLINE MLaneF4 Narrow(MLaneD4 a) { return {_mm256_cvtpd_ps(a.v)}; }
MVECTOR_INLINE MLaneF4 LowHalf(MLaneF8 a) { return {_mm256_castps256_ps128(a.v)}; }
MVECTOR_INLINE MLaneF4 HighHalf(MLaneF8 a) { return {_mm256_extractf128_ps(a.v, 1)}; }
MVECTOR_INLINE MLaneF8 Join(MLaneF4 low, MLaneF4 high) { return {_mm256_insertf128_ps(_mm256_castps128_ps256(low.v), high.v, 1)}; }

// Fused multiply-adds, one rounding each: Fma a*b+c, Fms a*b-c, Fnma c-a*b, Fnms -(a*b)-c.
MVECTOR_INLINE MLaneF4 Fma(MLaneF4 a, MLaneF4 b, MLaneF4 c) { return {_mm_fmadd_ps(a.v, b.v, c.v)}; }
MVECTOR_INLINE MLaneF4 Fms(MLaneF4 a, MLaneF4 b, MLaneF4 c) { return {_mm_fmsub_ps(a.v, b.v, c.v)}; }
MVECTOR_INLINE MLaneF4 Fnma(MLaneF4 a, MLaneF4 b, MLaneF4 c) { return {_mm_fnmadd_ps(a.v, b.v, c.v)}; }
MVECTOR_INLINE MLaneF4 Fnms(MLaneF4 a, MLaneF4 b, MLaneF4 c) { return {_mm_fnmsub_ps(a.v, b.v, c.v)}; }
MVECTOR_INLINE MLaneD2 Fma(MLaneD2 a, MLaneD2 b, MLaneD2 c) { return {_mm_fmadd_pd(a.v, b.v, c.v)}; }
MVECTOR_INLINE MLaneD2 Fms(MLaneD2 a, MLaneD2 b, MLaneD2 c) { return {_mm_fmsub_pd(a.v, b.v, c.v)}; }
MVECTOR_INLINE MLaneD2 Fnma(MLaneD2 a, MLaneD2 b, MLaneD2 c) { return {_mm_fnmadd_pd(a.v, b.v, c.v)}; }
MVECTOR_INLINE MLaneD2 Fnms(MLaneD2 a, MLaneD2 b, MLaneD2 c) { return {_mm_fnmsub_pd(a.v, b.v, c.v)}; }
MVECTOR_INLINE MLaneF8 Fma(MLaneF8 a, MLaneF8 b, MLaneF8 c) { return {_mm256_fmadd_ps(a.v, b.v, c.v)}; }
MVECTOR_INLINE MLaneF8 Fms(MLaneF8 a, MLaneF8 b, MLaneF8 c) { return {_mm256_fmsub_ps(a.v, b.v, c.v)}; }
MVECTOR_INLINE MLaneF8 Fnma(MLaneF8 a, MLaneF8 b, MLaneF8 c) { return {_mm256_fnmadd_ps(a.v, b.v, c.v)}; }
MVECTOR_INLINE MLaneF8 Fnms(MLaneF8 a, MLaneF8 b, MLaneF8 c) { return {_mm256_fnmsub_ps(a.v, b.v, c.v)}; }
MVECTOR_INLINE MLaneD4 Fma(MLaneD4 a, MLaneD4 b, MLaneD4 c) { return {_mm256_fmadd_pd(a.v, b.v, c.v)}; }
MVECTOR_INLINE MLaneD4 Fms(MLaneD4 a, MLaneD4 b, MLaneD4 c) { return {_mm256_fmsub_pd(a.v, b.v, c.v)}; }
MVECTOR_INLINE MLaneD4 Fnma(MLaneD4 a, MLaneD4 b, MLaneD4 c) { return {_mm256_fnmadd_pd(a.v, b.v, c.v)}; }
MVECTOR_INLINE MLaneD4 Fnms(MLaneD4 a, MLaneD4 b, MLaneD4 c) { return {_mm256_fnmsub_pd(a.v, b.v, c.v)}; }

MVECTOR_INLINE float Fma(float a, float b, float c) { return __builtin_fmaf(a, b, c); }
MVECTOR_INLINE double Fma(double a, double b, double c) { return __builtin_fma(a, b, c); }

#endif

//==============================================================================
// Rounding policy: the 8-lane variants fuse a product into the following addition
//==============================================================================

/** a*b + c with one rounding in the 8-lane builds, two in the default build (these lane types). */
template <class V>
MVECTOR_INLINE V MulAdd(V a, V b, V c)
{
#if MDISPATCH_EIGHT_LANES
    return Fma(a, b, c);
#else
    return a * b + c;
#endif
}

//==============================================================================
// The one-source block template
//==============================================================================

/** The vector types a one-source kernel runs over, per element type and build. */
template <class T>
struct MLaneSet;

template <>
struct MLaneSet<float>
{
#if MDISPATCH_EIGHT_LANES
    using Full = MLaneF8;
    static constexpr bool HasHalf = true;
#else
    using Full = MLaneF4;
    static constexpr bool HasHalf = false;
#endif
    using Half = MLaneF4;
};

template <>
struct MLaneSet<double>
{
#if MDISPATCH_EIGHT_LANES
    using Full = MLaneD4;
    static constexpr bool HasHalf = true;
#else
    using Full = MLaneD2;
    static constexpr bool HasHalf = false;
#endif
    using Half = MLaneD2;
};

/**
 * out[i] = the processor's value of in[i] for i below count. Default build: vectors of 4 floats
 * (2 doubles) while they fill, then single elements. 8-lane builds: vectors of 8 floats
 * (4 doubles) while they fill, then one vector of 4 (2) if that many remain, then single
 * elements. `processor(V)` evaluates a vector, `processor.Single(x)` one element. Each vector is
 * read whole before it is written, so `out` may be `in` itself. The unroll argument does not
 * change the block sequence.
 */
template <class T, int Unroll, class Processor, class In, class Out>
MVECTOR_INLINE void MVectorize1to1(Processor& processor, Out* out, const In* in, int count)
{
    using Full = typename MLaneSet<T>::Full;
    using Half = typename MLaneSet<T>::Half;
    constexpr int fullWidth = MLane<Full>::Width;
    constexpr int halfWidth = MLane<Half>::Width;
    int i = 0;
    for (; i + fullWidth <= count; i += fullWidth)
        MLane<Full>::Store(out + i, processor(MLane<Full>::Load(in + i)));
    if constexpr (MLaneSet<T>::HasHalf)
    {
        if (i + halfWidth <= count)
        {
            MLane<Half>::Store(out + i, processor(MLane<Half>::Load(in + i)));
            i += halfWidth;
        }
    }
    for (; i < count; ++i)
        out[i] = processor.Single(in[i]);
}

//==============================================================================
// Element-type generic helpers of the shape and curve evaluators
//==============================================================================

/** The value truncated toward zero through a 32-bit integer (INT_MIN beyond its range). */
MVECTOR_INLINE MLaneF4 TruncatedThroughInt(MLaneF4 a) { return IntToFloat(TruncateToInt(a)); }
MVECTOR_INLINE MLaneD2 TruncatedThroughInt(MLaneD2 a) { return IntToDouble2(TruncateToInt(a)); }

/** All bits set in the lanes whose value, truncated to a 32-bit integer, is odd. */
MVECTOR_INLINE MLaneF4 OddMask(MLaneF4 a)
{
    const __m128i one = _mm_set1_epi32(1);
    return {_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(_mm_cvttps_epi32(a.v), one), one))};
}
MVECTOR_INLINE MLaneD2 OddMask(MLaneD2 a)
{
    const __m128i one = _mm_set1_epi32(1);
    const __m128i odd = _mm_cmpeq_epi32(_mm_and_si128(_mm_cvttpd_epi32(a.v), one), one);
    return {_mm_castsi128_pd(_mm_unpacklo_epi32(odd, odd))};
}
MVECTOR_INLINE bool IsOddThroughInt(float a) { return (_mm_cvttss_si32(_mm_set_ss(a)) & 1) != 0; }
MVECTOR_INLINE bool IsOddThroughInt(double a) { return (_mm_cvttsd_si32(_mm_set_sd(a)) & 1) != 0; }

#if MDISPATCH_EIGHT_LANES
MVECTOR_INLINE MLaneF8 TruncatedThroughInt(MLaneF8 a) { return {_mm256_cvtepi32_ps(_mm256_cvttps_epi32(a.v))}; }
MVECTOR_INLINE MLaneD4 TruncatedThroughInt(MLaneD4 a) { return IntToDouble4(TruncateToInt(a)); }
MVECTOR_INLINE MLaneF8 OddMask(MLaneF8 a)
{
    const __m256i one = _mm256_set1_epi32(1);
    return {_mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_and_si256(_mm256_cvttps_epi32(a.v), one), one))};
}
MVECTOR_INLINE MLaneD4 OddMask(MLaneD4 a)
{
    const __m128i one = _mm_set1_epi32(1);
    const __m128i odd = _mm_cmpeq_epi32(_mm_and_si128(_mm256_cvttpd_epi32(a.v), one), one);
    return {_mm256_castsi256_pd(_mm256_cvtepi32_epi64(odd))};
}
#endif

/** The value with its sign bit cleared. */
template <class V>
MVECTOR_INLINE V Magnitude(V a)
{
    return AndNot(MLane<V>::Set(typename MLane<V>::T(-0.0)), a);
}

MVECTOR_INLINE float TruncateScalar(float a) { return __builtin_truncf(a); }
MVECTOR_INLINE double TruncateScalar(double a) { return __builtin_trunc(a); }
MVECTOR_INLINE float FloorScalar(float a) { return __builtin_floorf(a); }
MVECTOR_INLINE double FloorScalar(double a) { return __builtin_floor(a); }
MVECTOR_INLINE float MagnitudeScalar(float a) { return __builtin_fabsf(a); }
MVECTOR_INLINE double MagnitudeScalar(double a) { return __builtin_fabs(a); }

//==============================================================================
// Drivers of the shape and curve kernels
//
// An evaluator has `using Element = float` or `double` (the precision it computes in),
// `operator()(V)` for the lane types of that element and `Single(Element)` for one element.
//==============================================================================

/** An evaluator that returns its positions (used to store running values as they are). */
struct MIdentityEvaluator
{
    using Element = double;
    template <class V>
    MVECTOR_INLINE V operator()(V x) const
    {
        return x;
    }
    MVECTOR_INLINE double Single(double x) const { return x; }
};

template <class E>
constexpr bool EvaluatesInDouble = sizeof(typename E::Element) == sizeof(double);

/** The evaluator's values at four (8-lane builds: eight) float positions given as doubles. */
template <class E>
MVECTOR_INLINE MLaneF4 EvaluateToFloat(const E& evaluator, MLaneD2 low, MLaneD2 high)
{
    if constexpr (EvaluatesInDouble<E>)
        return Narrow(evaluator(low), evaluator(high));
    else
        return evaluator(Narrow(low, high));
}
#if MDISPATCH_EIGHT_LANES
template <class E>
MVECTOR_INLINE MLaneF4 EvaluateToFloat(const E& evaluator, MLaneD4 positions)
{
    if constexpr (EvaluatesInDouble<E>)
        return Narrow(evaluator(positions));
    else
        return evaluator(Narrow(positions));
}
template <class E>
MVECTOR_INLINE MLaneF8 EvaluateToFloat(const E& evaluator, MLaneD4 low, MLaneD4 high)
{
    if constexpr (EvaluatesInDouble<E>)
        return Join(Narrow(evaluator(low)), Narrow(evaluator(high)));
    else
        return evaluator(Join(Narrow(low), Narrow(high)));
}
#endif
template <class E>
MVECTOR_INLINE float EvaluateToFloat(const E& evaluator, double position)
{
    if constexpr (EvaluatesInDouble<E>)
        return static_cast<float>(evaluator.Single(position));
    else
        return evaluator.Single(static_cast<float>(position));
}

/**
 * out[i] = the evaluator's value at start + i × step for i below count, stored as float. The
 * positions are running double sums: each stage (the widest vectors, one narrower vector, the
 * single elements) starts at k × step + start for its first index k (one rounding in the
 * 8-lane builds) and then adds the vector width times step, or step, per pass.
 */
template <class E>
MVECTOR_INLINE void EvaluateIncreasing(const E& evaluator, float* out, double start, double step, int count)
{
    int i = 0;
#if MDISPATCH_EIGHT_LANES
    using LD = MLane<MLaneD4>;
    const MLaneD4 startLanes = LD::Set(start);
    const MLaneD4 stepLanes = LD::Set(step);
    if (count >= 8)
    {
        MLaneD4 low = MulAdd(LD::Ramp(), stepLanes, startLanes);
        MLaneD4 high = MulAdd(LD::Ramp() + LD::Set(4.0), stepLanes, startLanes);
        const MLaneD4 advance = LD::Set(8.0 * step);
        for (; i + 8 <= count; i += 8)
        {
            MLane<MLaneF8>::Store(out + i, EvaluateToFloat(evaluator, low, high));
            low = low + advance;
            high = high + advance;
        }
    }
    if (i + 4 <= count)
    {
        const MLaneD4 positions = MulAdd(LD::Ramp() + LD::Set(static_cast<double>(i)), stepLanes, startLanes);
        MLane<MLaneF4>::Store(out + i, EvaluateToFloat(evaluator, positions));
        i += 4;
    }
#else
    using LD = MLane<MLaneD2>;
    if (count >= 4)
    {
        const MLaneD2 startLanes = LD::Set(start);
        const MLaneD2 stepLanes = LD::Set(step);
        MLaneD2 low = MulAdd(LD::Ramp(), stepLanes, startLanes);
        MLaneD2 high = MulAdd(LD::Ramp() + LD::Set(2.0), stepLanes, startLanes);
        const MLaneD2 advance = LD::Set(4.0 * step);
        for (; i + 4 <= count; i += 4)
        {
            MLane<MLaneF4>::Store(out + i, EvaluateToFloat(evaluator, low, high));
            low = low + advance;
            high = high + advance;
        }
    }
#endif
    if (i < count)
    {
        double position = MulAdd(static_cast<double>(i), step, start);
        for (; i < count; ++i)
        {
            out[i] = EvaluateToFloat(evaluator, position);
            position += step;
        }
    }
}

/** The same for a double destination (the evaluator computes in double). */
template <class E>
MVECTOR_INLINE void EvaluateIncreasing(const E& evaluator, double* out, double start, double step, int count)
{
    using Full = MLaneSet<double>::Full;
    using LF = MLane<Full>;
    constexpr int width = LF::Width;
    int i = 0;
    if (count >= width)
    {
        Full positions = MulAdd(LF::Ramp(), LF::Set(step), LF::Set(start));
        const Full advance = LF::Set(width * step);
        for (; i + width <= count; i += width)
        {
            LF::Store(out + i, evaluator(positions));
            positions = positions + advance;
        }
    }
#if MDISPATCH_EIGHT_LANES
    if (i + 2 <= count)
    {
        using LH = MLane<MLaneD2>;
        const MLaneD2 positions = MulAdd(LH::Ramp() + LH::Set(static_cast<double>(i)), LH::Set(step), LH::Set(start));
        LH::Store(out + i, evaluator(positions));
        i += 2;
    }
#endif
    if (i < count)
    {
        double position = MulAdd(static_cast<double>(i), step, start);
        for (; i < count; ++i)
        {
            out[i] = evaluator.Single(position);
            position += step;
        }
    }
}

/** Runs a double evaluator over float lanes: positions widened, values rounded to float. */
template <class E>
struct MWidenedEvaluator
{
    const E& Inner;

    MVECTOR_INLINE MLaneF4 operator()(MLaneF4 x) const
    {
#if MDISPATCH_EIGHT_LANES
        return Narrow(Inner(Widen(x)));
#else
        return Narrow(Inner(WidenLow(x)), Inner(WidenHigh(x)));
#endif
    }
#if MDISPATCH_EIGHT_LANES
    MVECTOR_INLINE MLaneF8 operator()(MLaneF8 x) const
    {
        return Join(Narrow(Inner(Widen(LowHalf(x)))), Narrow(Inner(Widen(HighHalf(x)))));
    }
#endif
    MVECTOR_INLINE float Single(float x) const { return static_cast<float>(Inner.Single(static_cast<double>(x))); }
};

/**
 * out[i] = the evaluator's value at positions[i] for i below count, with the result of the
 * loop in increasing index order: where `out` starts after `positions` but within one vector,
 * every element is processed singly. `out` equal to `positions` keeps the vectors (each vector
 * is read before it is written), so an in-place call gives the values of separate arrays.
 */
template <class E, class T>
MVECTOR_INLINE void EvaluateByIndices(const E& evaluator, T* out, const T* positions, int count)
{
    constexpr int widest = MLane<typename MLaneSet<T>::Full>::Width;
    if (out != positions && !WritesBehind(out, positions, widest * sizeof(T)))
    {
        for (int i = 0; i < count; ++i)
        {
            if constexpr (sizeof(T) == sizeof(float) && EvaluatesInDouble<E>)
                out[i] = static_cast<float>(evaluator.Single(static_cast<double>(positions[i])));
            else
                out[i] = evaluator.Single(positions[i]);
        }
        return;
    }
    if constexpr (sizeof(T) == sizeof(float) && EvaluatesInDouble<E>)
    {
        const MWidenedEvaluator<E> widened{evaluator};
        MVectorize1to1<float, 16>(widened, out, positions, count);
    }
    else
        MVectorize1to1<T, 16>(evaluator, out, positions, count);
}

/** Correctly rounded square roots of double lanes. */
MVECTOR_INLINE MLaneD2 SquareRoot(MLaneD2 a) { return {_mm_sqrt_pd(a.v)}; }
#if MDISPATCH_EIGHT_LANES
MVECTOR_INLINE MLaneD4 SquareRoot(MLaneD4 a) { return {_mm256_sqrt_pd(a.v)}; }
#endif
