// Exponential, logarithm and power kernels, written once and compiled by MArrayExp.cpp (default
// build) and MArrayExp_avx2.cpp.
#include "vector/MVectorLanes.inl"

#include "vector/MArrayExp.h"

#include <math.h>

namespace
{
#include "vector/MVectorMathLanes.inl"
#if MDISPATCH_EIGHT_LANES
#include "vector/MVectorMathApprox.inl"
#endif

/** Every kernel handles its array in chunks of this many elements. */
constexpr int Chunk = 256;

MVECTOR_INLINE int ChunkLength(int done, int count) { return count - done < Chunk ? count - done : Chunk; }

/** The power kernel's fast path covers chunks whose elements all lie in (0, 1e30). */
MVECTOR_INLINE bool PowChunkInRange(const float* source, int count)
{
    const float high = 1e30f;
    bool inRange = true;
    for (int i = 0; i < count; ++i)
        inRange &= !(source[i] <= 0.0f) && !(source[i] >= high);
    return inRange;
}

#if MDISPATCH_EIGHT_LANES
//------------------------------------------------------------------------------
// Processors of the 8-lane builds
//------------------------------------------------------------------------------

struct MDISPATCH_VARIANT(MArray_Exp_Processorfloat)
{
    template <class V>
    MVECTOR_INLINE V operator()(V x) const
    {
        return ExpFloatHalfArgument(x);
    }
    MVECTOR_INLINE float Single(float x) const { return expf(x); }
};

struct MDISPATCH_VARIANT(MArray_Exp_Processordouble)
{
    template <class V>
    MVECTOR_INLINE V operator()(V x) const
    {
        return ExpDoubleHalfArgument(x);
    }
    MVECTOR_INLINE double Single(double x) const { return exp(x); }
};

struct MDISPATCH_VARIANT(MArray_Ln_Processorfloat)
{
    template <class V>
    MVECTOR_INLINE V operator()(V x) const
    {
        return LnFloat(x);
    }
    MVECTOR_INLINE float Single(float x) const { return logf(x); }
};

/** x^exponent as exp(exponent × ln x) in double lanes, rounded to float. */
struct MDISPATCH_VARIANT(MArray_Pow_Processorfloat)
{
    float Exponent;

    MVECTOR_INLINE MLaneD4 PowerOf(MLaneD4 x) const
    {
        return ExpDouble(LnDouble(x) * MLane<MLaneD4>::Set(static_cast<double>(Exponent)));
    }
    MVECTOR_INLINE MLaneF8 operator()(MLaneF8 x) const
    {
        return Join(Narrow(PowerOf(Widen(LowHalf(x)))), Narrow(PowerOf(Widen(HighHalf(x)))));
    }
    MVECTOR_INLINE MLaneF4 operator()(MLaneF4 x) const { return Narrow(PowerOf(Widen(x))); }
    MVECTOR_INLINE float Single(float x) const { return powf(x, Exponent); }
};
#endif
} // namespace

void MDISPATCH_VARIANT(MArray_Exp_Float)(float* destination, const float* source, int count)
{
    for (int done = 0; done < count; done += Chunk)
    {
        const int length = ChunkLength(done, count);
        float* out = destination + done;
        const float* in = source + done;
#if MDISPATCH_EIGHT_LANES
        MDISPATCH_VARIANT(MArray_Exp_Processorfloat) processor;
        MVectorize1to1<float, 16>(processor, out, in, length);
#else
        int i = 0;
        for (; i + 4 <= length; i += 4)
        {
            for (int lane = 0; lane < 4; ++lane)
            {
                const float x = in[i + lane];
                if (x > 87.0f)
                {
                    // The same half-argument rule as the 8-lane lanes, so both agree up to
                    // the float overflow.
                    const float half = expf(x * 0.5f);
                    out[i + lane] = half * half;
                }
                else
                    out[i + lane] = expf(x);
            }
        }
        for (; i < length; ++i)
            out[i] = expf(in[i]);
#endif
    }
}

void MDISPATCH_VARIANT(MArray_Ln_Float)(float* destination, const float* source, int count)
{
    for (int done = 0; done < count; done += Chunk)
    {
        const int length = ChunkLength(done, count);
#if MDISPATCH_EIGHT_LANES
        MDISPATCH_VARIANT(MArray_Ln_Processorfloat) processor;
        MVectorize1to1<float, 16>(processor, destination + done, source + done, length);
#else
        for (int i = 0; i < length; ++i)
            destination[done + i] = logf(source[done + i]);
#endif
    }
}

void MDISPATCH_VARIANT(MArray_Pow_Float)(float* destination, const float* source, int count, float exponent)
{
    for (int done = 0; done < count; done += Chunk)
    {
        const int length = ChunkLength(done, count);
        float* out = destination + done;
        const float* in = source + done;
        if (!PowChunkInRange(in, length))
        {
            for (int i = 0; i < length; ++i)
                out[i] = powf(in[i], exponent);
            continue;
        }
#if MDISPATCH_EIGHT_LANES
        MDISPATCH_VARIANT(MArray_Pow_Processorfloat) processor{exponent};
        MVectorize1to1<float, 16>(processor, out, in, length);
#else
        const double p = exponent;
        int i = 0;
        for (; i + 4 <= length; i += 4)
            for (int lane = 0; lane < 4; ++lane)
                out[i + lane] = static_cast<float>(exp(p * log(static_cast<double>(in[i + lane]))));
        for (; i < length; ++i)
            out[i] = powf(in[i], exponent);
#endif
    }
}

void MDISPATCH_VARIANT(MArray_Exp_Double)(double* destination, const double* source, int count)
{
    for (int done = 0; done < count; done += Chunk)
    {
        const int length = ChunkLength(done, count);
        double* out = destination + done;
        const double* in = source + done;
#if MDISPATCH_EIGHT_LANES
        MDISPATCH_VARIANT(MArray_Exp_Processordouble) processor;
        MVectorize1to1<double, 16>(processor, out, in, length);
#else
        int i = 0;
        for (; i + 2 <= length; i += 2)
        {
            for (int lane = 0; lane < 2; ++lane)
            {
                const double x = in[i + lane];
                if (x > 708.0)
                {
                    const double half = exp(x * 0.5);
                    out[i + lane] = half * half;
                }
                else
                    out[i + lane] = exp(x);
            }
        }
        for (; i < length; ++i)
            out[i] = exp(in[i]);
#endif
    }
}
