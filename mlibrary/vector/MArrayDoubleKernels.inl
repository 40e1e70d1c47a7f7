// Double-precision and 64-bit integer kernels, written once and compiled by MArrayDouble.cpp
// (default build) and MArrayDouble_avx2.cpp.
#include "vector/MVectorLanes.inl"

#include "vector/MArrayDouble.h"

namespace
{
constexpr std::uintptr_t DoubleBlockBytes = DoubleBlock * sizeof(double);

MVECTOR_INLINE bool MayBlock(const double* destination, const double* source)
{
    return WritesBehind(destination, source, DoubleBlockBytes);
}

//------------------------------------------------------------------------------
// Ramp
//------------------------------------------------------------------------------

MVECTOR_INLINE double RampSingly(double* destination, int count, double value, double step)
{
    for (int i = 0; i < count; ++i)
    {
        destination[i] = value;
        value += step;
    }
    return value;
}

MVECTOR_INLINE double Ramp(double* destination, int count, double start, double step)
{
    if (count < DoubleBlock)
        return RampSingly(destination, count, start, step);
    const int whole = count / DoubleBlock * DoubleBlock;
#if MDISPATCH_EIGHT_LANES
    // Four running sums starting at k × step + start (one rounding), advancing by 4 × step.
    MVec4D values = MulAdd(MVec4D(_mm256_setr_pd(0, 1, 2, 3)), MVec4D(step), MVec4D(start));
    const MVec4D advance(4.0 * step);
    for (int i = 0; i < whole; i += 4)
    {
        values.Store(destination + i);
        values = values + advance;
    }
#else
    // Two running sums, the even indices from start and the odd ones from start + step,
    // advancing by 2 × step.
    MVec2D values(_mm_setr_pd(start, start + step));
    const MVec2D advance(2.0 * step);
    for (int i = 0; i < whole; i += 2)
    {
        values.Store(destination + i);
        values = values + advance;
    }
#endif
    return RampSingly(destination + whole, count - whole, MulAdd(static_cast<double>(whole), step, start), step);
}

//------------------------------------------------------------------------------
// 2-D vectors
//------------------------------------------------------------------------------

constexpr double NormalizeFloor = 1e-10;

/** One vector singly: both squares and the sum rounded separately, in every build. */
MVECTOR_INLINE void NormalizeOne(double* destination, const double* source)
{
    const double x = source[0];
    const double y = source[1];
    double q = x * x + y * y;
    // Written so that a NaN fails the test and takes the floor.
    q = q > NormalizeFloor ? q : NormalizeFloor;
    const double s = 1.0 / Sqrt(q);
    destination[0] = x * s;
    destination[1] = y * s;
}

#if MDISPATCH_EIGHT_LANES
/** Four vectors: q = y × y + (x × x) with one rounding of the sum. */
MVECTOR_INLINE void NormalizeFour(double* destination, const double* source)
{
    const __m256d a = _mm256_loadu_pd(source);      // x0 y0 x1 y1
    const __m256d b = _mm256_loadu_pd(source + 4);  // x2 y2 x3 y3
    // Lanes in the order 0 2 1 3; the re-interleave below undoes it.
    const MVec4D x = _mm256_unpacklo_pd(a, b);
    const MVec4D y = _mm256_unpackhi_pd(a, b);
    // maxpd returns its second operand when the first is NaN.
    const MVec4D q = Max(MulAdd(y, y, x * x), MVec4D(NormalizeFloor));
    const MVec4D s = MVec4D(1.0) / Sqrt(q);
    const MVec4D nx = x * s;
    const MVec4D ny = y * s;
    _mm256_storeu_pd(destination, _mm256_unpacklo_pd(nx.V, ny.V));
    _mm256_storeu_pd(destination + 4, _mm256_unpackhi_pd(nx.V, ny.V));
}
#else
/** Two vectors, rounded as singly. */
MVECTOR_INLINE void NormalizeTwo(double* destination, const double* source)
{
    const __m128d a = _mm_loadu_pd(source);      // x0 y0
    const __m128d b = _mm_loadu_pd(source + 2);  // x1 y1
    const MVec2D x = _mm_unpacklo_pd(a, b);
    const MVec2D y = _mm_unpackhi_pd(a, b);
    const MVec2D q = Max(x * x + y * y, MVec2D(NormalizeFloor));
    const MVec2D s = MVec2D(1.0) / Sqrt(q);
    const MVec2D nx = x * s;
    const MVec2D ny = y * s;
    _mm_storeu_pd(destination, _mm_unpacklo_pd(nx.V, ny.V));
    _mm_storeu_pd(destination + 2, _mm_unpackhi_pd(nx.V, ny.V));
}
#endif

MVECTOR_INLINE void PerpendicularOne(double* destination, const double* source)
{
    const double x = source[0];
    const double y = source[1];
    destination[0] = DoubleFromBits(DoubleBits(y) ^ 0x8000000000000000ull);
    destination[1] = x;
}

MVECTOR_INLINE void PerpendicularTwo(double* destination, const double* source)
{
    const __m128d sign = _mm_castsi128_pd(_mm_set_epi64x(0, static_cast<long long>(0x8000000000000000ull)));
    const __m128d a = _mm_loadu_pd(source);
    const __m128d b = _mm_loadu_pd(source + 2);
    _mm_storeu_pd(destination, _mm_xor_pd(_mm_shuffle_pd(a, a, 1), sign));
    _mm_storeu_pd(destination + 2, _mm_xor_pd(_mm_shuffle_pd(b, b, 1), sign));
}
} // namespace

//==============================================================================
// The operations
//==============================================================================

double MDISPATCH_VARIANT(MArray_CopyIncreasing_Double)(double* destination, int count, double start,
                                                     double step)
{
    return count <= 0 ? start : Ramp(destination, count, start, step);
}

void MDISPATCH_VARIANT(MArray_Multiply_Double)(double* destination, const double* source, int count,
                                             double factor)
{
    RunDoubleBlocks(count, MayBlock(destination, source), [=](auto lane, int i) {
        using V = typename decltype(lane)::Type;
        StoreTo(destination + i, LoadAs(lane, source + i) * V(factor));
    });
}

void MDISPATCH_VARIANT(MArray_MultiplyThenAdd_Double)(double* destination, const double* source,
                                                    int count, double factor, double offset)
{
    RunDoubleBlocks(count, MayBlock(destination, source), [=](auto lane, int i) {
        using V = typename decltype(lane)::Type;
        StoreTo(destination + i, MulAdd(LoadAs(lane, source + i), V(factor), V(offset)));
    });
}

void MDISPATCH_VARIANT(MArray_Normalize_Double)(double* destination, const double* source, int count)
{
    int i = 0;
    // Vectors are processed in groups only where a group cannot read what it writes itself.
#if MDISPATCH_EIGHT_LANES
    if (count >= 4 && WritesBehind(destination, source, 8 * sizeof(double)))
        for (; i + 4 <= count; i += 4)
            NormalizeFour(destination + 2 * i, source + 2 * i);
#else
    if (count >= 2 && WritesBehind(destination, source, 4 * sizeof(double)))
        for (; i + 2 <= count; i += 2)
            NormalizeTwo(destination + 2 * i, source + 2 * i);
#endif
    for (; i < count; ++i)
        NormalizeOne(destination + 2 * i, source + 2 * i);
}

void MDISPATCH_VARIANT(MArray_Perpendicular_Double)(double* destination, const double* source, int count)
{
    int i = 0;
    if (count >= 2 && WritesBehind(destination, source, 4 * sizeof(double)))
        for (; i + 2 <= count; i += 2)
            PerpendicularTwo(destination + 2 * i, source + 2 * i);
    for (; i < count; ++i)
        PerpendicularOne(destination + 2 * i, source + 2 * i);
}

void MDISPATCH_VARIANT(MArray_Sqr4_Double)(double* destination, const double* source, int count)
{
    RunDoubleBlocks(count, MayBlock(destination, source), [=](auto lane, int i) {
        const auto value = LoadAs(lane, source + i);
        const auto square = value * value;
        StoreTo(destination + i, square * square);
    });
}

void MDISPATCH_VARIANT(MArray_MultiplyArrays_Double)(double* destination, const double* firstSource,
                                                   const double* secondSource, int count)
{
    const bool blocks = MayBlock(destination, firstSource) && MayBlock(destination, secondSource);
    RunDoubleBlocks(count, blocks, [=](auto lane, int i) {
        StoreTo(destination + i, LoadAs(lane, firstSource + i) * LoadAs(lane, secondSource + i));
    });
}

long long MDISPATCH_VARIANT(MArray_CopyIncreasingMaxCntInt64_Int64)(long long* destination, int count,
                                                                  long long start, long long step,
                                                                  long long bound, int& usable)
{
    if (count <= 0)
    {
        usable = count;
        return start;
    }
    // Two's-complement additions: unsigned arithmetic wraps where signed would be undefined.
    std::uint64_t value = static_cast<std::uint64_t>(start);
    for (int k = 0;; ++k)
    {
        destination[k] = static_cast<long long>(value);
        value += static_cast<std::uint64_t>(step);
        if (static_cast<long long>(value) > bound)
        {
            usable = k;
            return static_cast<long long>(value);
        }
        if (k + 1 == count)
        {
            usable = count;
            return static_cast<long long>(value);
        }
    }
}
