// Float array arithmetic kernels, written once and compiled by MArrayArithmetic.cpp (default
// build) and MArrayArithmetic_avx2.cpp.
#include "vector/MVectorLanes.inl"

#include "vector/MArrayArithmetic.h"

namespace
{
constexpr std::uintptr_t FloatBlockBytes = FloatBlock * sizeof(float);

/** Blocks for a kernel that writes `destination` and reads `source` only. */
MVECTOR_INLINE bool MayBlock(const float* destination, const float* source)
{
    return WritesBehind(destination, source, FloatBlockBytes);
}

/** Blocks for an accumulating kernel: none of its arrays may overlap another. */
MVECTOR_INLINE bool AllDisjoint(int count, const float* a, const float* b)
{
    const std::uintptr_t bytes = std::uintptr_t(count) * sizeof(float);
    return Disjoint(a, bytes, b, bytes);
}
MVECTOR_INLINE bool AllDisjoint(int count, const float* a, const float* b, const float* c)
{
    return AllDisjoint(count, a, b) && AllDisjoint(count, a, c) && AllDisjoint(count, b, c);
}
MVECTOR_INLINE bool AllDisjoint(int count, const float* a, const float* b, const float* c,
                                const float* d)
{
    return AllDisjoint(count, a, b, c) && AllDisjoint(count, a, d) && AllDisjoint(count, b, d) &&
           AllDisjoint(count, c, d);
}

//------------------------------------------------------------------------------
// De-interleaving and reversal of one vector
//------------------------------------------------------------------------------

/** Splits the frames from `source` (2 × lanes floats) into `first` and `second`. */
MVECTOR_INLINE void SplitFrames(MLaneTag<float>, float* first, float* second, const float* source)
{
    const float left = source[0];
    const float right = source[1];
    *first = left;
    *second = right;
}
MVECTOR_INLINE void SplitFrames(MLaneTag<MVec4F>, float* first, float* second, const float* source)
{
    const __m128 a = _mm_loadu_ps(source);
    const __m128 b = _mm_loadu_ps(source + 4);
    _mm_storeu_ps(first, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    _mm_storeu_ps(second, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
}
#if MDISPATCH_EIGHT_LANES
MVECTOR_INLINE void SplitFrames(MLaneTag<MVec8F>, float* first, float* second, const float* source)
{
    const __m256 a = _mm256_loadu_ps(source);
    const __m256 b = _mm256_loadu_ps(source + 8);
    // Within 128-bit halves the shuffle gives x0 x1 x4 x5 | x2 x3 x6 x7; the 64-bit
    // permutation puts the pairs in order.
    const __m256 even = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 odd = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
    _mm256_storeu_ps(first, _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(even), 0xD8)));
    _mm256_storeu_ps(second, _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(odd), 0xD8)));
}
#endif

MVECTOR_INLINE MVec4F Reversed(MVec4F a) { return _mm_shuffle_ps(a.V, a.V, _MM_SHUFFLE(0, 1, 2, 3)); }
#if MDISPATCH_EIGHT_LANES
MVECTOR_INLINE MVec8F Reversed(MVec8F a)
{
    return _mm256_permutevar8x32_ps(a.V, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
}
using WideF = MVec8F;
#else
using WideF = MVec4F;
#endif

//------------------------------------------------------------------------------
// Ramp
//------------------------------------------------------------------------------

/** Elements from `value` on, each adding `step`; returns the running value after the last. */
MVECTOR_INLINE double RampSingly(float* destination, int count, double value, double step)
{
    for (int i = 0; i < count; ++i)
    {
        destination[i] = static_cast<float>(value);
        value += step;
    }
    return value;
}

MVECTOR_INLINE double Ramp(float* destination, int count, double start, double step)
{
    if (count < FloatBlock)
        return RampSingly(destination, count, start, step);
    const int whole = count / FloatBlock * FloatBlock;
#if MDISPATCH_EIGHT_LANES
    // Eight running sums, one per position within a group of eight, each starting at
    // k × step + start with one rounding.
    MVec4D low = MulAdd(MVec4D(_mm256_setr_pd(0, 1, 2, 3)), MVec4D(step), MVec4D(start));
    MVec4D high = MulAdd(MVec4D(_mm256_setr_pd(4, 5, 6, 7)), MVec4D(step), MVec4D(start));
    const MVec4D advance(8.0 * step);
    for (int i = 0; i < whole; i += 8)
    {
        const __m256 values = _mm256_set_m128(_mm256_cvtpd_ps(high.V), _mm256_cvtpd_ps(low.V));
        _mm256_storeu_ps(destination + i, values);
        low = low + advance;
        high = high + advance;
    }
#else
    // Four running sums, one per position within a group of four, each starting at
    // k × step + start with the product rounded first.
    MVec2D low = MulAdd(MVec2D(_mm_setr_pd(0, 1)), MVec2D(step), MVec2D(start));
    MVec2D high = MulAdd(MVec2D(_mm_setr_pd(2, 3)), MVec2D(step), MVec2D(start));
    const MVec2D advance(4.0 * step);
    for (int i = 0; i < whole; i += 4)
    {
        _mm_storeu_ps(destination + i, _mm_movelh_ps(_mm_cvtpd_ps(low.V), _mm_cvtpd_ps(high.V)));
        low = low + advance;
        high = high + advance;
    }
#endif
    const double rest = MulAdd(static_cast<double>(whole), step, start);
    return RampSingly(destination + whole, count - whole, rest, step);
}

//------------------------------------------------------------------------------
// Reversal
//------------------------------------------------------------------------------

MVECTOR_INLINE void ReverseInPlace(float* array, int count)
{
    int low = 0;
    int high = count;
    // Swap whole vectors from both ends while they do not meet.
    while (high - low >= 2 * WideF::Lanes)
    {
        const WideF front = WideF::Load(array + low);
        const WideF back = WideF::Load(array + high - WideF::Lanes);
        Reversed(back).Store(array + low);
        Reversed(front).Store(array + high - WideF::Lanes);
        low += WideF::Lanes;
        high -= WideF::Lanes;
    }
    for (--high; low < high; ++low, --high)
    {
        const float value = array[low];
        array[low] = array[high];
        array[high] = value;
    }
}

MVECTOR_INLINE void ReverseCopy(float* destination, const float* source, int count)
{
    int i = 0;
    for (; i + WideF::Lanes <= count; i += WideF::Lanes)
        Reversed(WideF::Load(source + count - i - WideF::Lanes)).Store(destination + i);
    for (; i < count; ++i)
        destination[i] = source[count - 1 - i];
}
} // namespace

//==============================================================================
// The operations
//==============================================================================

void MDISPATCH_VARIANT(MArray_NegI_Float)(float* array, int count)
{
    // Reads and writes the same element only, so blocks are always safe.
    RunFloatBlocks(count, true, [=](auto lane, int i) {
        StoreTo(array + i, FlipSign(LoadAs(lane, array + i)));
    });
}

double MDISPATCH_VARIANT(MArray_CopyIncreasing_Float)(float* destination, int count, double start,
                                                    double step)
{
    return count <= 0 ? start : Ramp(destination, count, start, step);
}

void MDISPATCH_VARIANT(MArray_Limit_Float)(float* destination, const float* source, int count,
                                         float low, float high)
{
    RunFloatBlocks(count, MayBlock(destination, source), [=](auto lane, int i) {
        using V = typename decltype(lane)::Type;
        StoreTo(destination + i, Max(Min(LoadAs(lane, source + i), V(high)), V(low)));
    });
}

void MDISPATCH_VARIANT(MArray_Split_Float)(float* first, float* second, const float* source, int count)
{
    const int frames = count / 2;
    // Frame j writes element j of a destination and reads elements 2j and 2j + 1, so a
    // destination that starts after the source is overwritten ahead of the reads at any
    // distance: blocks only when it starts at or before the source or lies past its end.
    const std::uintptr_t sourceBytes = std::uintptr_t(count) * sizeof(float);
    auto apart = [=](const float* destination) {
        return Address(destination) <= Address(source) ||
               Address(destination) >= Address(source) + sourceBytes;
    };
    const bool blocks = apart(first) && apart(second);
    RunFloatBlocks(frames, blocks, [=](auto lane, int j) {
        SplitFrames(lane, first + j, second + j, source + 2 * j);
    });
}

void MDISPATCH_VARIANT(MArray_Multiply_Float)(float* destination, const float* source, int count,
                                            float factor)
{
    RunFloatBlocks(count, MayBlock(destination, source), [=](auto lane, int i) {
        using V = typename decltype(lane)::Type;
        StoreTo(destination + i, LoadAs(lane, source + i) * V(factor));
    });
}

void MDISPATCH_VARIANT(MArray_MultiplyAdd_Float)(float* destination, const float* source, int count,
                                               float factor)
{
    RunFloatBlocks(count, AllDisjoint(count, destination, source), [=](auto lane, int i) {
        using V = typename decltype(lane)::Type;
        StoreTo(destination + i,
                MulAdd(LoadAs(lane, source + i), V(factor), LoadAs(lane, destination + i)));
    });
}

void MDISPATCH_VARIANT(MArray_AddThenMultiply_Float)(float* destination, const float* source,
                                                   int count, float offset, float factor)
{
    RunFloatBlocks(count, MayBlock(destination, source), [=](auto lane, int i) {
        using V = typename decltype(lane)::Type;
        StoreTo(destination + i, (LoadAs(lane, source + i) + V(offset)) * V(factor));
    });
}

void MDISPATCH_VARIANT(MArray_MultiplyThenAdd_Float)(float* destination, const float* source,
                                                   int count, float factor, float offset)
{
    RunFloatBlocks(count, MayBlock(destination, source), [=](auto lane, int i) {
        using V = typename decltype(lane)::Type;
        StoreTo(destination + i, MulAdd(LoadAs(lane, source + i), V(factor), V(offset)));
    });
}

void MDISPATCH_VARIANT(MArray_Multiply2Dst_Float)(float* first, float* second, const float* source,
                                                int count, float factor)
{
    const bool blocks = MayBlock(first, source) && MayBlock(second, source);
    RunFloatBlocks(count, blocks, [=](auto lane, int i) {
        using V = typename decltype(lane)::Type;
        const auto product = LoadAs(lane, source + i) * V(factor);
        StoreTo(second + i, product);
        StoreTo(first + i, product);
    });
}

void MDISPATCH_VARIANT(MArray_Multiply2DstAdd_Float)(float* first, float* second,
                                                   const float* source, int count, float factor)
{
    // The product is rounded once and added to both destinations.
    RunFloatBlocks(count, AllDisjoint(count, first, second, source), [=](auto lane, int i) {
        using V = typename decltype(lane)::Type;
        const auto product = LoadAs(lane, source + i) * V(factor);
        StoreTo(first + i, LoadAs(lane, first + i) + product);
        StoreTo(second + i, LoadAs(lane, second + i) + product);
    });
}

void MDISPATCH_VARIANT(MArray_MultiplyArrays2Dst_Float)(float* first, float* second,
                                                      const float* firstSource,
                                                      const float* secondSource, int count)
{
    const bool blocks = MayBlock(first, firstSource) && MayBlock(first, secondSource) &&
                        MayBlock(second, firstSource) && MayBlock(second, secondSource);
    RunFloatBlocks(count, blocks, [=](auto lane, int i) {
        const auto product = LoadAs(lane, firstSource + i) * LoadAs(lane, secondSource + i);
        StoreTo(second + i, product);
        StoreTo(first + i, product);
    });
}

void MDISPATCH_VARIANT(MArray_MultiplyArrays2DstAdd_Float)(float* first, float* second,
                                                         const float* firstSource,
                                                         const float* secondSource, int count)
{
    const bool blocks = AllDisjoint(count, first, second, firstSource, secondSource);
    RunFloatBlocks(count, blocks, [=](auto lane, int i) {
        const auto product = LoadAs(lane, firstSource + i) * LoadAs(lane, secondSource + i);
        StoreTo(first + i, LoadAs(lane, first + i) + product);
        StoreTo(second + i, LoadAs(lane, second + i) + product);
    });
}

void MDISPATCH_VARIANT(MArray_Combine_Float)(float* destination, const float* firstSource,
                                           const float* secondSource, int count, float firstWeight,
                                           float secondWeight)
{
    const bool blocks = MayBlock(destination, firstSource) && MayBlock(destination, secondSource);
    RunFloatBlocks(count, blocks, [=](auto lane, int i) {
        using V = typename decltype(lane)::Type;
        const auto firstPart = LoadAs(lane, firstSource + i) * V(firstWeight);
        StoreTo(destination + i, MulAdd(LoadAs(lane, secondSource + i), V(secondWeight), firstPart));
    });
}

void MDISPATCH_VARIANT(MArray_AddValue_Float)(float* destination, const float* source, int count,
                                            float value)
{
    RunFloatBlocks(count, MayBlock(destination, source), [=](auto lane, int i) {
        using V = typename decltype(lane)::Type;
        StoreTo(destination + i, LoadAs(lane, source + i) + V(value));
    });
}

void MDISPATCH_VARIANT(MArray_AddI_Float)(float* array, const float* source, int count)
{
    RunFloatBlocks(count, AllDisjoint(count, array, source), [=](auto lane, int i) {
        StoreTo(array + i, LoadAs(lane, array + i) + LoadAs(lane, source + i));
    });
}

void MDISPATCH_VARIANT(MArray_MultiplyArraysI_Float)(float* array, const float* source, int count)
{
    RunFloatBlocks(count, AllDisjoint(count, array, source), [=](auto lane, int i) {
        StoreTo(array + i, LoadAs(lane, array + i) * LoadAs(lane, source + i));
    });
}

void MDISPATCH_VARIANT(MArray_MultiplyArrays_Float)(float* destination, const float* firstSource,
                                                  const float* secondSource, int count)
{
    const bool blocks = MayBlock(destination, firstSource) && MayBlock(destination, secondSource);
    RunFloatBlocks(count, blocks, [=](auto lane, int i) {
        StoreTo(destination + i, LoadAs(lane, firstSource + i) * LoadAs(lane, secondSource + i));
    });
}

void MDISPATCH_VARIANT(MArray_MultiplyArraysAdd_Float)(float* destination, const float* firstSource,
                                                     const float* secondSource, int count)
{
    const bool blocks = AllDisjoint(count, destination, firstSource, secondSource);
    RunFloatBlocks(count, blocks, [=](auto lane, int i) {
        StoreTo(destination + i, MulAdd(LoadAs(lane, firstSource + i),
                                        LoadAs(lane, secondSource + i),
                                        LoadAs(lane, destination + i)));
    });
}

void MDISPATCH_VARIANT(MArray_MaximizeValue_Float)(float* destination, const float* source, int count,
                                                 float floor)
{
    RunFloatBlocks(count, MayBlock(destination, source), [=](auto lane, int i) {
        using V = typename decltype(lane)::Type;
        StoreTo(destination + i, Max(LoadAs(lane, source + i), V(floor)));
    });
}

void MDISPATCH_VARIANT(MArray_Sqrt_Float)(float* destination, const float* source, int count)
{
    RunFloatBlocks(count, MayBlock(destination, source), [=](auto lane, int i) {
        StoreTo(destination + i, SqrtEstimate(LoadAs(lane, source + i)));
    });
}

void MDISPATCH_VARIANT(MArray_Reverse_Float)(float* destination, const float* source, int count)
{
    if (count <= 0)
        return;
    if (destination == source)
        ReverseInPlace(destination, count);
    else
        ReverseCopy(destination, source, count);
}

void MDISPATCH_VARIANT(MArray_Sqr4_Float)(float* destination, const float* source, int count)
{
    RunFloatBlocks(count, MayBlock(destination, source), [=](auto lane, int i) {
        const auto value = LoadAs(lane, source + i);
        const auto square = value * value;
        StoreTo(destination + i, square * square);
    });
}
