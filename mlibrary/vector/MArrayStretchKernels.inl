// Cubic stretching, written once and compiled by MArrayStretch.cpp (default build) and
// MArrayStretch_avx2.cpp.
#include "vector/MVectorLanes.inl"

#include "vector/MArrayDouble.h"
#include "vector/MArrayStretch.h"

#define MArray_InterpolateByIndicesCubic_Processor MDISPATCH_VARIANT(MArray_InterpolateByIndicesCubic_Processor)

namespace
{
/**
 * Gathering block driver: for every k below count, out[k] becomes the processor's value for
 * position k, the processor reading what it needs from `in` itself. The default build runs
 * blocks of 4, the 8-lane builds blocks of 8 and then one block of 4 if at least 4 remain;
 * the rest is processed singly.
 */
template <class T, int Unroll, class Processor, class In, class Out>
MVECTOR_INLINE void MVectorizeManualto1(Processor& processor, Out* out, const In* in, int count)
{
    static_assert(sizeof(T) == sizeof(float), "float instances only");
    int k = 0;
#if MDISPATCH_EIGHT_LANES
    for (; k + 8 <= count; k += 8)
        processor.Evaluate(MLaneTag<MVec8F>(), in, k).Store(out + k);
    if (k + 4 <= count)
    {
        processor.Evaluate(MLaneTag<MVec4F>(), in, k).Store(out + k);
        k += 4;
    }
#else
    for (; k + 4 <= count; k += 4)
        processor.Evaluate(MLaneTag<MVec4F>(), in, k).Store(out + k);
#endif
    for (; k < count; ++k)
        out[k] = processor.Evaluate(MLaneTag<float>(), in, k);
}

constexpr float TwoToMinus32 = 2.3283064365386963e-10f;
constexpr float TwoToMinus33 = 1.1641532182693481e-10f;

/** The four samples around each lane's position and the lanes' fractions. */
template <class V>
struct Window
{
    V A, B, C, E;
    V Fraction;  // the fraction word as a float (0 … 2^32)
};

/**
 * The Catmull-Rom segment at given 32.32 positions (pairs of words: fraction, index). Reads
 * source[i − 1] … source[i + 2]; with `Contiguous` set, a block whose indices run
 * consecutively loads its samples as four contiguous vectors instead of lane by lane.
 */
struct MArray_InterpolateByIndicesCubic_Processor
{
    const float* Source;
    bool Contiguous;

    /** The fraction words of 4 positions, and their index words. */
    MVECTOR_INLINE static void Words(const int* in, __m128i& fractions, __m128i& indices)
    {
        const __m128 p0 = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)));
        const __m128 p1 = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4)));
        fractions = _mm_castps_si128(_mm_shuffle_ps(p0, p1, _MM_SHUFFLE(2, 0, 2, 0)));
        indices = _mm_castps_si128(_mm_shuffle_ps(p0, p1, _MM_SHUFFLE(3, 1, 3, 1)));
    }

    /** An unsigned 32-bit word as a float: the low 31 bits converted, then bit 31 added. */
    MVECTOR_INLINE static MVec4F UnsignedToFloat(__m128i words)
    {
        const __m128 low = _mm_cvtepi32_ps(_mm_and_si128(words, _mm_set1_epi32(0x7FFFFFFF)));
        const __m128 high = _mm_and_ps(_mm_castsi128_ps(_mm_srai_epi32(words, 31)), _mm_set1_ps(2147483648.0f));
        return _mm_add_ps(low, high);
    }

    /**
     * The windows of 4 lanes one by one: each lane's four samples are one unaligned load,
     * and a transposition turns the four windows into the a, b, c and e vectors. (Hardware
     * gathers are far slower on processors with the gather-sampling mitigation.)
     */
    MVECTOR_INLINE void Gather4(const int* index, MVec4F& a, MVec4F& b, MVec4F& c, MVec4F& e) const
    {
        __m128 w0 = _mm_loadu_ps(Source + index[0] - 1);
        __m128 w1 = _mm_loadu_ps(Source + index[1] - 1);
        __m128 w2 = _mm_loadu_ps(Source + index[2] - 1);
        __m128 w3 = _mm_loadu_ps(Source + index[3] - 1);
        _MM_TRANSPOSE4_PS(w0, w1, w2, w3);
        a = w0;
        b = w1;
        c = w2;
        e = w3;
    }

    MVECTOR_INLINE Window<MVec4F> Read(MLaneTag<MVec4F>, const int* in, int k) const
    {
        __m128i fractions, indices;
        Words(in + 2 * k, fractions, indices);
        Window<MVec4F> w;
        const int first = _mm_cvtsi128_si32(indices);
        const int last = _mm_cvtsi128_si32(_mm_shuffle_epi32(indices, _MM_SHUFFLE(3, 3, 3, 3)));
        if (Contiguous && last == first + 3)
        {
            const float* s = Source + first;
            w.A = MVec4F::Load(s - 1);
            w.B = MVec4F::Load(s);
            w.C = MVec4F::Load(s + 1);
            w.E = MVec4F::Load(s + 2);
        }
        else
        {
            alignas(16) int index[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(index), indices);
            Gather4(index, w.A, w.B, w.C, w.E);
        }
        w.Fraction = UnsignedToFloat(fractions);
        return w;
    }

#if MDISPATCH_EIGHT_LANES
    MVECTOR_INLINE Window<MVec8F> Read(MLaneTag<MVec8F>, const int* in, int k) const
    {
        __m128i f0, i0, f1, i1;
        Words(in + 2 * k, f0, i0);
        Words(in + 2 * k + 8, f1, i1);
        Window<MVec8F> w;
        const int first = _mm_cvtsi128_si32(i0);
        const int last = _mm_cvtsi128_si32(_mm_shuffle_epi32(i1, _MM_SHUFFLE(3, 3, 3, 3)));
        if (Contiguous && last == first + 7)
        {
            const float* s = Source + first;
            w.A = MVec8F::Load(s - 1);
            w.B = MVec8F::Load(s);
            w.C = MVec8F::Load(s + 1);
            w.E = MVec8F::Load(s + 2);
        }
        else
        {
            alignas(16) int index[8];
            _mm_store_si128(reinterpret_cast<__m128i*>(index), i0);
            _mm_store_si128(reinterpret_cast<__m128i*>(index + 4), i1);
            MVec4F a0, b0, c0, e0, a1, b1, c1, e1;
            Gather4(index, a0, b0, c0, e0);
            Gather4(index + 4, a1, b1, c1, e1);
            w.A = _mm256_set_m128(a1.V, a0.V);
            w.B = _mm256_set_m128(b1.V, b0.V);
            w.C = _mm256_set_m128(c1.V, c0.V);
            w.E = _mm256_set_m128(e1.V, e0.V);
        }
        w.Fraction = _mm256_set_m128(UnsignedToFloat(f1).V, UnsignedToFloat(f0).V);
        return w;
    }
#endif

    template <class V>
    MVECTOR_INLINE V Evaluate(MLaneTag<V> lane, const int* in, int k) const
    {
        const Window<V> w = Read(lane, in, k);
        const V t = w.Fraction * V(TwoToMinus32);
        const V halfT = w.Fraction * V(TwoToMinus33);
        const V a = w.A, b = w.B, c = w.C, e = w.E;
        const V a1 = (c - a) * V(0.5f);
#if MDISPATCH_EIGHT_LANES
        const V a3 = MulAdd(V(3.0f), b - c, e - a);
        const V a2 = MulAdd(MulAdd(V(5.0f), b, e), V(-0.5f), MulAdd(V(2.0f), c, a));
        return MulAdd(MulAdd(MulAdd(halfT, a3, a2), t, a1), t, b);
#else
        const V a3 = (e - a) + V(3.0f) * (b - c);
        const V inner = (halfT * a3 + (V(2.0f) * c + a)) + (V(5.0f) * b + e) * V(-0.5f);
        return (inner * t + a1) * t + b;
#endif
    }

    MVECTOR_INLINE float Evaluate(MLaneTag<float>, const int* in, int k) const
    {
        // The position's words are read bytewise: the array holds 64-bit integers.
        unsigned fraction;
        int index;
        __builtin_memcpy(&fraction, in + 2 * k, sizeof fraction);
        __builtin_memcpy(&index, in + 2 * k + 1, sizeof index);
        const float t = _mm_cvtss_f32(_mm_cvtsi64_ss(_mm_setzero_ps(), static_cast<long long>(fraction))) * TwoToMinus32;
        const float* s = Source + index;
        const float a = s[-1], b = s[0], c = s[1], e = s[2];
        const float a1 = (c - a) * 0.5f;
#if MDISPATCH_EIGHT_LANES
        const float a3 = __builtin_fmaf(3.0f, b - c, e - a);
        const float a2 = __builtin_fmaf(__builtin_fmaf(5.0f, b, e), -0.5f, __builtin_fmaf(2.0f, c, a));
        return __builtin_fmaf(__builtin_fmaf(__builtin_fmaf(t * 0.5f, a3, a2), t, a1), t, b);
#else
        const float a3 = (e - a) + 3.0f * (b - c);
        const float inner = (2.0f * c + a) + (t * a3 - (e + 5.0f * b)) * 0.5f;
        return (inner * t + a1) * t + b;
#endif
    }
};

/** Positions for at most this many outputs live on the stack. */
constexpr int StackPositions = 1024;

/** A heap position array, released when the stretch returns or unwinds. */
struct HeapPositions
{
    long long* Positions = nullptr;
    HeapPositions() = default;
    HeapPositions(const HeapPositions&) = delete;
    HeapPositions& operator=(const HeapPositions&) = delete;
    ~HeapPositions() { delete[] Positions; }
};

/** x × 2^32 truncated toward zero; out of range gives the integer indefinite value. */
MVECTOR_INLINE long long FixedPoint(double x)
{
    return _mm_cvttsd_si64(_mm_set_sd(x * 4294967296.0));
}
} // namespace

void MDISPATCH_VARIANT(MArrayStretch_CubicFast)(float* destination, int destinationLength,
                                              const float* source, int sourceLength, double start,
                                              double step)
{
    if (destinationLength <= 0)
        return;
    alignas(32) long long stackPositions[StackPositions];
    HeapPositions heap;
    long long* positions = stackPositions;
    if (destinationLength > StackPositions)
    {
        heap.Positions = new long long[static_cast<unsigned>(destinationLength)];
        positions = heap.Positions;
    }
    int usable = 0;
    MArray_CopyIncreasingMaxCntInt64_Int64Ptr(positions, destinationLength, FixedPoint(start),
                                              FixedPoint(step),
                                              FixedPoint(static_cast<double>(sourceLength)), usable);
    MArray_InterpolateByIndicesCubic_Processor processor{source, true};
    MVectorizeManualto1<float, 8>(processor, destination, reinterpret_cast<const int*>(positions), usable);
    if (usable < destinationLength)
        __builtin_memset(destination + usable, 0, sizeof(float) * static_cast<unsigned>(destinationLength - usable));
}

#undef MArray_InterpolateByIndicesCubic_Processor
