// Sine-cosine kernels, written once and compiled by MArraySinCos.cpp (default build) and
// MArraySinCos_avx2.cpp.
#include "vector/MVectorLanes.inl"

#include "vector/MArraySinCos.h"

#include <math.h>

namespace
{
#include "vector/MVectorMathLanes.inl"
#if MDISPATCH_EIGHT_LANES
#include "vector/MVectorMathApprox.inl"
#endif

constexpr int Chunk = 256;

/** The C library's sine and cosine of each element; the argument is read before either store. */
MVECTOR_INLINE void SinCosSingly(float* sine, float* cosine, const float* source, int count)
{
    for (int i = 0; i < count; ++i)
    {
        float s, c;
        sincosf(source[i], &s, &c);
        sine[i] = s;
        cosine[i] = c;
    }
}
MVECTOR_INLINE void SinCosSingly(double* sine, double* cosine, const double* source, int count)
{
    for (int i = 0; i < count; ++i)
    {
        double s, c;
        sincos(source[i], &s, &c);
        sine[i] = s;
        cosine[i] = c;
    }
}

#if MDISPATCH_EIGHT_LANES
/**
 * One chunk of the 8-lane variants: vectors where the chunk is long enough and its arguments
 * small enough for the reduction, the C library otherwise and for the rest after the vectors.
 */
template <class T, class V>
MVECTOR_INLINE void SinCosChunk(T* sine, T* cosine, const T* source, int count, T limit)
{
    using L = MLane<V>;
    constexpr int width = L::Width;
    bool vectors = count >= width;
    if (vectors)
    {
        const V signBit = L::Set(T(-0.0));
        V tooLarge = L::Zero();
        int i = 0;
        for (; i + width <= count; i += width)
            tooLarge = tooLarge | Gt(AndNot(signBit, L::Load(source + i)), L::Set(limit));
        for (; i < count; ++i)
            vectors &= !(__builtin_fabs(static_cast<double>(source[i])) > static_cast<double>(limit));
        vectors &= !Any(tooLarge);
    }
    if (!vectors)
    {
        SinCosSingly(sine, cosine, source, count);
        return;
    }
    int i = 0;
    for (; i + width <= count; i += width)
    {
        V s, c;
        if constexpr (sizeof(T) == sizeof(float))
            SinCosFloat<false>(L::Load(source + i), s, c);
        else
            SinCosDouble<false>(L::Load(source + i), s, c);
        L::Store(sine + i, s);
        L::Store(cosine + i, c);
    }
    SinCosSingly(sine + i, cosine + i, source + i, count - i);
}
#endif
} // namespace

void MDISPATCH_VARIANT(MArray_SinCos_Float)(float* sine, float* cosine, const float* source, int count)
{
#if MDISPATCH_EIGHT_LANES
    for (int done = 0; done < count; done += Chunk)
        SinCosChunk<float, MLaneF8>(sine + done, cosine + done, source + done,
                                    count - done < Chunk ? count - done : Chunk, 8192.0f);
#else
    SinCosSingly(sine, cosine, source, count);
#endif
}

void MDISPATCH_VARIANT(MArray_SinCos_Double)(double* sine, double* cosine, const double* source, int count)
{
#if MDISPATCH_EIGHT_LANES
    for (int done = 0; done < count; done += Chunk)
        SinCosChunk<double, MLaneD4>(sine + done, cosine + done, source + done,
                                     count - done < Chunk ? count - done : Chunk, 1e6);
#else
    SinCosSingly(sine, cosine, source, count);
#endif
}
