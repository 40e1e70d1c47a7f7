// Complex spectrum and stereo kernels, written once and compiled by MArrayComplex.cpp (default
// build) and MArrayComplex_avx2.cpp.
#include "vector/MVectorLanes.inl"

#include "vector/MArrayComplex.h"

namespace
{
//------------------------------------------------------------------------------
// Bins in vectors: a 4-lane vector holds 2 bins, an 8-lane vector 4.
//------------------------------------------------------------------------------

/** Bins per block: two 4-lane vectors, or four 8-lane vectors. */
constexpr int BinBlock = FloatBlock / 2;

template <class Step>
MVECTOR_INLINE void RunBinBlocks(int bins, bool blocks, Step step)
{
    int k = 0;
    if (blocks && bins >= BinBlock)
    {
        for (; k + BinBlock <= bins; k += BinBlock)
        {
#if MDISPATCH_EIGHT_LANES
            step(MLaneTag<MVec8F>(), k);
            step(MLaneTag<MVec8F>(), k + 4);
            step(MLaneTag<MVec8F>(), k + 8);
            step(MLaneTag<MVec8F>(), k + 12);
#else
            step(MLaneTag<MVec4F>(), k);
            step(MLaneTag<MVec4F>(), k + 2);
#endif
        }
        for (; k + 2 <= bins; k += 2)
            step(MLaneTag<MVec4F>(), k);
    }
    for (; k < bins; ++k)
        step(MLaneTag<float>(), k);
}

/**
 * True when a destination of bins may be processed in blocks against a source: each bin is
 * read whole before it is written, so the same array is fine, as is a destination before the
 * source or at least a block after it.
 */
MVECTOR_INLINE bool BinsMayBlock(const float* destination, const float* source)
{
    return Address(destination) <= Address(source) ||
           Address(destination) >= Address(source) + BinBlock * 2 * sizeof(float);
}

// Lane permutations within each bin pair.
MVECTOR_INLINE MVec4F Reals(MVec4F v) { return _mm_shuffle_ps(v.V, v.V, _MM_SHUFFLE(2, 2, 0, 0)); }
MVECTOR_INLINE MVec4F Imaginaries(MVec4F v) { return _mm_shuffle_ps(v.V, v.V, _MM_SHUFFLE(3, 3, 1, 1)); }
MVECTOR_INLINE MVec4F Swapped(MVec4F v) { return _mm_shuffle_ps(v.V, v.V, _MM_SHUFFLE(2, 3, 0, 1)); }
#if MDISPATCH_EIGHT_LANES
MVECTOR_INLINE MVec8F Reals(MVec8F v) { return _mm256_shuffle_ps(v.V, v.V, _MM_SHUFFLE(2, 2, 0, 0)); }
MVECTOR_INLINE MVec8F Imaginaries(MVec8F v) { return _mm256_shuffle_ps(v.V, v.V, _MM_SHUFFLE(3, 3, 1, 1)); }
MVECTOR_INLINE MVec8F Swapped(MVec8F v) { return _mm256_shuffle_ps(v.V, v.V, _MM_SHUFFLE(2, 3, 0, 1)); }

// Even lanes a × b − c and odd lanes a × b + c, and the reverse, each with one rounding.
MVECTOR_INLINE MVec4F MulSubAdd(MVec4F a, MVec4F b, MVec4F c) { return _mm_fmaddsub_ps(a.V, b.V, c.V); }
MVECTOR_INLINE MVec8F MulSubAdd(MVec8F a, MVec8F b, MVec8F c) { return _mm256_fmaddsub_ps(a.V, b.V, c.V); }
MVECTOR_INLINE MVec4F MulAddSub(MVec4F a, MVec4F b, MVec4F c) { return _mm_fmsubadd_ps(a.V, b.V, c.V); }
MVECTOR_INLINE MVec8F MulAddSub(MVec8F a, MVec8F b, MVec8F c) { return _mm256_fmsubadd_ps(a.V, b.V, c.V); }
#else
MVECTOR_INLINE MVec4F EvenNegated(MVec4F v) { return v ^ MVec4F(_mm_castsi128_ps(_mm_setr_epi32(INT32_MIN, 0, INT32_MIN, 0))); }
MVECTOR_INLINE MVec4F OddNegated(MVec4F v) { return v ^ MVec4F(_mm_castsi128_ps(_mm_setr_epi32(0, INT32_MIN, 0, INT32_MIN))); }
#endif

/** Bins k… of a × b. */
template <class V>
MVECTOR_INLINE void ProductBins(MLaneTag<V>, float* destination, const float* a, const float* b)
{
    const V first = V::Load(a);
    const V second = V::Load(b);
    // (ai × bi, ai × br), rounded.
    const V crossed = Imaginaries(first) * Swapped(second);
#if MDISPATCH_EIGHT_LANES
    // real: br × ar − (ai × bi); imaginary: bi × ar + (ai × br)
    MulSubAdd(Reals(first), second, crossed).Store(destination);
#else
    (Reals(first) * second + EvenNegated(crossed)).Store(destination);
#endif
}
MVECTOR_INLINE void ProductBins(MLaneTag<float>, float* destination, const float* a, const float* b)
{
    const float ar = a[0], ai = a[1], br = b[0], bi = b[1];
#if MDISPATCH_EIGHT_LANES
    const float real = __builtin_fmaf(br, ar, -(ai * bi));
    const float imaginary = __builtin_fmaf(bi, ar, br * ai);
#else
    const float real = ar * br - ai * bi;
    const float imaginary = ar * bi + ai * br;
#endif
    destination[0] = real;
    destination[1] = imaginary;
}

/** Bins k… of a × conj(b). */
template <class V>
MVECTOR_INLINE void ConjugateProductBins(MLaneTag<V>, float* destination, const float* a, const float* b)
{
    const V first = V::Load(a);
    const V second = V::Load(b);
    // (ar × br, ar × bi), rounded.
    const V straight = Reals(first) * second;
#if MDISPATCH_EIGHT_LANES
    // real: bi × ai + (ar × br); imaginary: br × ai − (bi × ar)
    MulAddSub(Imaginaries(first), Swapped(second), straight).Store(destination);
#else
    (Imaginaries(first) * Swapped(second) + OddNegated(straight)).Store(destination);
#endif
}
MVECTOR_INLINE void ConjugateProductBins(MLaneTag<float>, float* destination, const float* a, const float* b)
{
    const float ar = a[0], ai = a[1], br = b[0], bi = b[1];
#if MDISPATCH_EIGHT_LANES
    const float real = __builtin_fmaf(bi, ai, ar * br);
    const float imaginary = __builtin_fmaf(br, ai, -(bi * ar));
#else
    const float real = ar * br + ai * bi;
    const float imaginary = ai * br - ar * bi;
#endif
    destination[0] = real;
    destination[1] = imaginary;
}

//------------------------------------------------------------------------------
// Magnitudes
//------------------------------------------------------------------------------

/** Real and imaginary parts of the next lanes-many bins. */
MVECTOR_INLINE void Parts(MLaneTag<MVec4F>, const float* spectrum, MVec4F& re, MVec4F& im)
{
    const __m128 a = _mm_loadu_ps(spectrum);
    const __m128 b = _mm_loadu_ps(spectrum + 4);
    re = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
    im = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
}
#if MDISPATCH_EIGHT_LANES
MVECTOR_INLINE void Parts(MLaneTag<MVec8F>, const float* spectrum, MVec8F& re, MVec8F& im)
{
    const __m256 a = _mm256_loadu_ps(spectrum);
    const __m256 b = _mm256_loadu_ps(spectrum + 8);
    re = _mm256_castpd_ps(_mm256_permute4x64_pd(
        _mm256_castps_pd(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))), 0xD8));
    im = _mm256_castpd_ps(_mm256_permute4x64_pd(
        _mm256_castps_pd(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))), 0xD8));
}
#endif

template <class V>
MVECTOR_INLINE void MagnitudeStep(MLaneTag<V> lane, float* magnitudes, const float* spectrum)
{
    V re, im;
    Parts(lane, spectrum, re, im);
#if MDISPATCH_EIGHT_LANES
    const V squares = MulAdd(im, im, re * re);
#else
    const V squares = re * re + im * im;
#endif
    SqrtEstimate(squares).Store(magnitudes);
}
MVECTOR_INLINE void MagnitudeStep(MLaneTag<float>, float* magnitudes, const float* spectrum)
{
    const float re = spectrum[0];
    const float im = spectrum[1];
    *magnitudes = Sqrt(re * re + im * im);
}

//------------------------------------------------------------------------------
// Phases
//------------------------------------------------------------------------------

constexpr int PhaseBlock = 256;

#if MDISPATCH_EIGHT_LANES
/** lo / hi by the reciprocal estimate of hi and one correction: q − e × (hi × q − lo). */
template <class V>
MVECTOR_INLINE V DivideByEstimate(V numerator, V denominator)
{
    const V e = RcpEstimate(denominator);
    const V q = numerator * e;
    return NegMulAdd(e, MulSub(denominator, q, numerator), q);
}

/** atan2(y, x) per lane by an octant reduction and a polynomial in z². */
template <class V>
MVECTOR_INLINE V Atan2Lanes(V y, V x)
{
    const V ax = Abs(x);
    const V ay = Abs(y);
    const V t = DivideByEstimate(Min(ax, ay), Max(ay, ax));
    const V beyondEighth = t >= V(0.41421357f);
    const V z = DivideByEstimate(Select(beyondEighth, t - V(1.0f), t), Select(beyondEighth, t + V(1.0f), V(1.0f)));
    const V z2 = z * z;
    const V z4 = z2 * z2;
    const V p = MulAdd(z4, MulAdd(V(0.080537446f), z2, V(-0.13877685f)),
                       MulAdd(V(0.19977711f), z2, V(-0.3333295f)));
    V a = MulAdd(z2 * z, p, z) + (beyondEighth & V(0.7853982f));
    a = Select(ax < ay, V(1.5707964f) - a, a);
    a = Select(x < V(0.0f), V(3.1415927f) - a, a);
    a = AndNot((x == V(0.0f)) & (y == V(0.0f)), a);
    const V sign = V::FromBits(0x80000000u);
    return AndNot(sign, a) | (y & sign);
}
#endif

MVECTOR_INLINE void PhasesOfBlock(float* phases, const float* re, const float* im, int n)
{
    int j = 0;
#if MDISPATCH_EIGHT_LANES
    for (; j + 8 <= n; j += 8)
        Atan2Lanes(MVec8F::Load(im + j), MVec8F::Load(re + j)).Store(phases + j);
    for (; j + 4 <= n; j += 4)
        Atan2Lanes(MVec4F::Load(im + j), MVec4F::Load(re + j)).Store(phases + j);
#endif
    for (; j < n; ++j)
        phases[j] = __builtin_atan2f(im[j], re[j]);
}

//------------------------------------------------------------------------------
// Stereo width, pan and gain
//------------------------------------------------------------------------------

struct StereoMatrix
{
    float LL, RL, LR, RR;  // left from left, left from right, right from left, right from right
};

MVECTOR_INLINE StereoMatrix MakeStereoMatrix(float gain, float pan, float width)
{
    const float w2 = width * width;
    const float g = MulAdd(w2, 0.5f, 0.5f);
    const float r = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(g)));
    // 0.5 / √g: one Newton step on the estimate r.
    const float s = ((r * -0.5f) * 0.5f) * MulSub(g * r, r, 3.0f);
#if MDISPATCH_EIGHT_LANES
    const float a = __builtin_fmaf(s, width, s);
    const float b = __builtin_fmaf(-s, width, s);
#else
    const float a = (1.0f + width) * s;
    const float b = (1.0f - width) * s;
#endif
    float keepLeft, keepRight, fromRight, fromLeft;
    if (pan >= 0.0f)
    {
        keepLeft = (1.0f - pan) * gain;
        keepRight = gain;
        fromRight = 0.0f;
        fromLeft = pan * gain;
    }
    else
    {
        keepLeft = gain;
        keepRight = (1.0f + pan) * gain;
        fromRight = -pan * gain;
        fromLeft = 0.0f;
    }
    return {MulAdd(keepLeft, a, fromRight * b), MulAdd(keepLeft, b, fromRight * a),
            MulAdd(fromLeft, a, keepRight * b), MulAdd(fromLeft, b, keepRight * a)};
}

/** The mix loop, one instance per combination of the two switches so that none is tested per sample. */
template <bool WithGains, bool Accumulate>
MVECTOR_INLINE void MixStereo(const StereoMatrix& m, float* leftOutput, float* rightOutput,
                              const float* leftInput, const float* rightInput, int count,
                              const float* gains)
{
    RunFloatBlocks(count, true, [=](auto lane, int k) {
        using V = typename decltype(lane)::Type;
        auto l = LoadAs(lane, leftInput + k);
        auto r = LoadAs(lane, rightInput + k);
        if constexpr (WithGains)
        {
            const auto g = LoadAs(lane, gains + k);
            l = l * g;
            r = r * g;
        }
        if constexpr (Accumulate)
        {
#if MDISPATCH_EIGHT_LANES
            StoreTo(leftOutput + k, MulAdd(V(m.RL), r, MulAdd(V(m.LL), l, LoadAs(lane, leftOutput + k))));
            StoreTo(rightOutput + k, MulAdd(V(m.RR), r, MulAdd(V(m.LR), l, LoadAs(lane, rightOutput + k))));
#else
            StoreTo(leftOutput + k, LoadAs(lane, leftOutput + k) + (V(m.LL) * l + V(m.RL) * r));
            StoreTo(rightOutput + k, LoadAs(lane, rightOutput + k) + (V(m.LR) * l + V(m.RR) * r));
#endif
        }
        else
        {
            StoreTo(leftOutput + k, MulAdd(V(m.RL), r, V(m.LL) * l));
            StoreTo(rightOutput + k, MulAdd(V(m.RR), r, V(m.LR) * l));
        }
    });
}
} // namespace

//==============================================================================
// The operations
//==============================================================================

void MDISPATCH_VARIANT(MArray_MultiplyArraysComplex_Float)(float* destination, const float* firstSource,
                                                         const float* secondSource, int count)
{
    const bool blocks = BinsMayBlock(destination, firstSource) && BinsMayBlock(destination, secondSource);
    RunBinBlocks(count, blocks, [=](auto lane, int k) {
        ProductBins(lane, destination + 2 * k, firstSource + 2 * k, secondSource + 2 * k);
    });
}

void MDISPATCH_VARIANT(MArray_MultiplyArraysComplexConjugate_Float)(float* destination,
                                                                  const float* firstSource,
                                                                  const float* secondSource, int count)
{
    const bool blocks = BinsMayBlock(destination, firstSource) && BinsMayBlock(destination, secondSource);
    RunBinBlocks(count, blocks, [=](auto lane, int k) {
        ConjugateProductBins(lane, destination + 2 * k, firstSource + 2 * k, secondSource + 2 * k);
    });
}

void MDISPATCH_VARIANT(MArray_ComputeMagnitudes_Float)(float* magnitudes, const float* spectrum, int count)
{
    // Magnitudes written over the spectrum are all computed singly.
    const std::uintptr_t bins = count < 0 ? 0 : std::uintptr_t(count);
    const bool blocks = Disjoint(magnitudes, bins * sizeof(float), spectrum, 2 * bins * sizeof(float));
    RunFloatBlocks(count, blocks, [=](auto lane, int k) {
        MagnitudeStep(lane, magnitudes + k, spectrum + 2 * k);
    });
}

void MDISPATCH_VARIANT(MArray_ComputePhases_Float)(float* phases, const float* spectrum, int count)
{
    // Each block is split into the two stack arrays before any phase of it is written, so the
    // phases may overwrite the spectrum.
    float re[PhaseBlock];
    float im[PhaseBlock];
    for (int start = 0; start < count; start += PhaseBlock)
    {
        const int n = count - start < PhaseBlock ? count - start : PhaseBlock;
        const float* bins = spectrum + 2 * start;
        for (int j = 0; j < n; ++j)
        {
            re[j] = bins[2 * j];
            im[j] = bins[2 * j + 1];
        }
        PhasesOfBlock(phases + start, re, im, n);
    }
}

void MDISPATCH_VARIANT(MArray_PanoramaWidening_Float)(float* leftOutput, float* rightOutput,
                                                    const float* leftInput, const float* rightInput,
                                                    int count, float gain, float pan, float width,
                                                    char accumulate, const float* gains)
{
    if (count <= 0)
        return;
    const StereoMatrix m = MakeStereoMatrix(gain, pan, width);
    // The outputs never overlap the inputs, so blocks are always safe.
    if (gains)
    {
        if (accumulate)
            MixStereo<true, true>(m, leftOutput, rightOutput, leftInput, rightInput, count, gains);
        else
            MixStereo<true, false>(m, leftOutput, rightOutput, leftInput, rightInput, count, gains);
    }
    else if (accumulate)
        MixStereo<false, true>(m, leftOutput, rightOutput, leftInput, rightInput, count, gains);
    else
        MixStereo<false, false>(m, leftOutput, rightOutput, leftInput, rightInput, count, gains);
}
