// Envelope segment shape kernels, written once and compiled by MEnvelopeShapes.cpp (default
// build) and MEnvelopeShapes_avx2.cpp.
#include "vector/MVectorLanes.inl"

#include "vector/MArrayArithmetic.h"
#include "vector/MArrayDouble.h"
#include "vector/MEnvelopeShapes.h"

#include <math.h>

namespace
{
#include "vector/MVectorMathLanes.inl"
#include "vector/MVectorMathPositions.inl"
#if MDISPATCH_EIGHT_LANES
#include "vector/MVectorMathApprox.inl"
#endif

//------------------------------------------------------------------------------
// Shape evaluators, in the precision E of the operation
//------------------------------------------------------------------------------

template <class E>
struct MStairsEvaluator
{
    using Element = E;
    E Start, Base, InverseWidth, Height;

    explicit MStairsEvaluator(const MEnvelopeComputerItemData& data)
        : Start(E(data.p0)), Base(E(data.p1)), InverseWidth(E(data.p3)), Height(E(data.p4))
    {
    }
    template <class V>
    MVECTOR_INLINE V operator()(V x) const
    {
        using L = MLane<V>;
        const V index = TruncatedThroughInt((x - L::Set(Start)) * L::Set(InverseWidth));
        return MulAdd(L::Set(Height), index, L::Set(Base));
    }
    MVECTOR_INLINE E Single(E x) const { return MulAdd(Height, TruncateScalar((x - Start) * InverseWidth), Base); }
};

template <class E>
struct MPulsesEvaluator
{
    using Element = E;
    E Start, First, Second, InverseHalfPeriod;

    explicit MPulsesEvaluator(const MEnvelopeComputerItemData& data)
        : Start(E(data.p0)), First(E(data.p1)), Second(E(data.p2)), InverseHalfPeriod(E(data.p4))
    {
    }
    template <class V>
    MVECTOR_INLINE V operator()(V x) const
    {
        using L = MLane<V>;
        return Select(OddMask((x - L::Set(Start)) * L::Set(InverseHalfPeriod)), L::Set(Second), L::Set(First));
    }
    MVECTOR_INLINE E Single(E x) const { return IsOddThroughInt((x - Start) * InverseHalfPeriod) ? Second : First; }
};

template <class E>
struct MSawEvaluator
{
    using Element = E;
    E Start, Base, Height, Teeth;

    explicit MSawEvaluator(const MEnvelopeComputerItemData& data)
        : Start(E(data.p0)), Base(E(data.p1)), Height(E(data.p2)), Teeth(E(data.p3))
    {
    }
    template <class V>
    MVECTOR_INLINE V operator()(V x) const
    {
        using L = MLane<V>;
        const V t = (x - L::Set(Start)) * L::Set(Teeth);
        return MulAdd(L::Set(Height), t - Floor(t), L::Set(Base));
    }
    MVECTOR_INLINE E Single(E x) const
    {
        const E t = (x - Start) * Teeth;
        return MulAdd(Height, t - FloorScalar(t), Base);
    }
};

template <class E>
struct MTrianglesEvaluator
{
    using Element = E;
    E Start, Base, Height, Frequency;

    explicit MTrianglesEvaluator(const MEnvelopeComputerItemData& data)
        : Start(E(data.p0)), Base(E(data.p1)), Height(E(data.p2)), Frequency(E(data.p4))
    {
    }
    template <class V>
    MVECTOR_INLINE V operator()(V x) const
    {
        using L = MLane<V>;
        const V t = (x - L::Set(Start)) * L::Set(Frequency);
        const V fraction = t - Floor(t);
        const V rise = L::Set(E(1)) - Magnitude((fraction + fraction) - L::Set(E(1)));
        return MulAdd(L::Set(Height), rise, L::Set(Base));
    }
    MVECTOR_INLINE E Single(E x) const
    {
        const E t = (x - Start) * Frequency;
        const E fraction = t - FloorScalar(t);
        return MulAdd(Height, E(1) - MagnitudeScalar((fraction + fraction) - E(1)), Base);
    }
};

MVECTOR_INLINE float HalfPi(float) { return 1.5707964f; }
MVECTOR_INLINE double HalfPi(double) { return 1.5707963267948966; }
MVECTOR_INLINE float CSine(float x) { return sinf(x); }
MVECTOR_INLINE double CSine(double x) { return sin(x); }

/**
 * Sines in the precision E; the vector lanes (8-lane builds) take the sine of the vector
 * sine-cosine, where an argument beyond the integer range of its reduction gives the midline.
 */
template <class E>
struct MSinesEvaluator
{
    using Element = E;
    E Start, Frequency, Midline, HalfSwing;

    explicit MSinesEvaluator(const MEnvelopeComputerItemData& data)
        : Start(E(data.p0)), Frequency(E(data.p4)), Midline(E(data.p1)), HalfSwing(E(data.p2))
    {
    }
#if MDISPATCH_EIGHT_LANES
    template <class V>
    MVECTOR_INLINE V operator()(V x) const
    {
        using L = MLane<V>;
        const V argument = Fma(x - L::Set(Start), L::Set(Frequency), L::Set(-HalfPi(E())));
        V sine, cosine;
        if constexpr (sizeof(E) == sizeof(float))
            SinCosFloat<true>(argument, sine, cosine);
        else
            SinCosDouble<true>(argument, sine, cosine);
        return Fma(sine, L::Set(HalfSwing), L::Set(Midline));
    }
#endif
    MVECTOR_INLINE E Single(E x) const
    {
        return MulAdd(CSine(MulAdd(x - Start, Frequency, -HalfPi(E()))), HalfSwing, Midline);
    }
};

#if MDISPATCH_EIGHT_LANES
/** The processor of the double Sines kernels: x0, angular frequency, midline, half swing. */
struct MDISPATCH_VARIANT_NAME(MEnvelope_ItemSines_Processor, double) : MSinesEvaluator<double>
{
    using MSinesEvaluator<double>::MSinesEvaluator;
};
#endif

/** Sines at the positions in `positions` (which may be `out` itself). */
template <class E>
MVECTOR_INLINE void SinesByIndices(const MEnvelopeComputerItemData& data, E* out, const E* positions, int count)
{
#if MDISPATCH_EIGHT_LANES
    if constexpr (sizeof(E) == sizeof(double))
    {
        const MDISPATCH_VARIANT_NAME(MEnvelope_ItemSines_Processor, double) processor(data);
        EvaluateByIndices(processor, out, positions, count);
    }
    else
        EvaluateByIndices(MSinesEvaluator<E>(data), out, positions, count);
#else
    const MSinesEvaluator<E> evaluator(data);
    for (int i = 0; i < count; ++i)
        out[i] = evaluator.Single(positions[i]);
#endif
}

//------------------------------------------------------------------------------
// Bell: one C library exp per element in every build, so a plain loop
//------------------------------------------------------------------------------

MVECTOR_INLINE double BellValue(const MEnvelopeComputerItemData& data, double x)
{
    const double u = (x + data.p0) * data.p1;
    return exp(-(u * u));
}
MVECTOR_INLINE void AddBell(const MEnvelopeComputerItemData& data, double& element, double x)
{
    element = MulAdd(BellValue(data, x), data.p2, element);
}
MVECTOR_INLINE void AddBell(const MEnvelopeComputerItemData& data, float& element, double x)
{
    element = element + static_cast<float>(BellValue(data, x) * data.p2);
}
} // namespace

//==============================================================================
// Linear
//==============================================================================

void MDISPATCH_VARIANT(MEnvelope_ItemLinear_GetIncreasing_Float)(const MEnvelopeComputerItemData& data,
                                                               float* destination, double start,
                                                               double step, int count)
{
    if (count <= 0)
        return;
    EvaluateIncreasing(MIdentityEvaluator(), destination, MulAdd(data.p1, start, data.p0), step * data.p1, count);
}

void MDISPATCH_VARIANT(MEnvelope_ItemLinear_GetIncreasing_Double)(const MEnvelopeComputerItemData& data,
                                                                double* destination, double start,
                                                                double step, int count)
{
    if (count <= 0)
        return;
    EvaluateIncreasing(MIdentityEvaluator(), destination, MulAdd(data.p1, start, data.p0), step * data.p1, count);
}

void MDISPATCH_VARIANT(MEnvelope_ItemLinear_GetByIndices_Float)(const MEnvelopeComputerItemData& data,
                                                              float* destination, const float* positions,
                                                              int count)
{
    if (count <= 0)
        return;
    MArray_MultiplyThenAdd_FloatPtr(destination, positions, count, static_cast<float>(data.p1),
                                    static_cast<float>(data.p0));
}

void MDISPATCH_VARIANT(MEnvelope_ItemLinear_GetByIndices_Double)(const MEnvelopeComputerItemData& data,
                                                               double* destination, const double* positions,
                                                               int count)
{
    if (count <= 0)
        return;
    MArray_MultiplyThenAdd_DoublePtr(destination, positions, count, data.p1, data.p0);
}

//==============================================================================
// Stairs and Sines: positions from the ramp kernel, then the shape in place
//==============================================================================

void MDISPATCH_VARIANT(MEnvelope_ItemStairs_GetIncreasing_Float)(const MEnvelopeComputerItemData& data,
                                                               float* destination, double start,
                                                               double step, int count)
{
    if (count <= 0)
        return;
    WritePositions(destination, start, step, count);
    EvaluateByIndices(MStairsEvaluator<float>(data), destination, destination, count);
}

void MDISPATCH_VARIANT(MEnvelope_ItemStairs_GetIncreasing_Double)(const MEnvelopeComputerItemData& data,
                                                                double* destination, double start,
                                                                double step, int count)
{
    if (count <= 0)
        return;
    WritePositions(destination, start, step, count);
    EvaluateByIndices(MStairsEvaluator<double>(data), destination, destination, count);
}

void MDISPATCH_VARIANT(MEnvelope_ItemStairs_GetByIndices_Float)(const MEnvelopeComputerItemData& data,
                                                              float* destination, const float* positions,
                                                              int count)
{
    if (count > 0)
        EvaluateByIndices(MStairsEvaluator<float>(data), destination, positions, count);
}

void MDISPATCH_VARIANT(MEnvelope_ItemStairs_GetByIndices_Double)(const MEnvelopeComputerItemData& data,
                                                               double* destination, const double* positions,
                                                               int count)
{
    if (count > 0)
        EvaluateByIndices(MStairsEvaluator<double>(data), destination, positions, count);
}

void MDISPATCH_VARIANT(MEnvelope_ItemSines_GetIncreasing_Float)(const MEnvelopeComputerItemData& data,
                                                              float* destination, double start,
                                                              double step, int count)
{
    if (count <= 0)
        return;
    WritePositions(destination, start, step, count);
    SinesByIndices(data, destination, destination, count);
}

void MDISPATCH_VARIANT(MEnvelope_ItemSines_GetIncreasing_Double)(const MEnvelopeComputerItemData& data,
                                                               double* destination, double start,
                                                               double step, int count)
{
    if (count <= 0)
        return;
    WritePositions(destination, start, step, count);
    SinesByIndices(data, destination, destination, count);
}

void MDISPATCH_VARIANT(MEnvelope_ItemSines_GetByIndices_Float)(const MEnvelopeComputerItemData& data,
                                                             float* destination, const float* positions,
                                                             int count)
{
    if (count > 0)
        SinesByIndices(data, destination, positions, count);
}

void MDISPATCH_VARIANT(MEnvelope_ItemSines_GetByIndices_Double)(const MEnvelopeComputerItemData& data,
                                                              double* destination, const double* positions,
                                                              int count)
{
    if (count > 0)
        SinesByIndices(data, destination, positions, count);
}

//==============================================================================
// Pulses, Saw, Triangles: positions formed inside the kernel
//==============================================================================

#define MENVELOPE_DEFINE_EVALUATED_SHAPE(Shape)                                                   \
    void MDISPATCH_VARIANT(MEnvelope_Item##Shape##_GetIncreasing_Float)(                            \
        const MEnvelopeComputerItemData& data, float* destination, double start, double step,    \
        int count)                                                                                \
    {                                                                                             \
        if (count > 0)                                                                            \
            EvaluateIncreasing(M##Shape##Evaluator<float>(data), destination, start, step, count); \
    }                                                                                             \
    void MDISPATCH_VARIANT(MEnvelope_Item##Shape##_GetIncreasing_Double)(                           \
        const MEnvelopeComputerItemData& data, double* destination, double start, double step,   \
        int count)                                                                                \
    {                                                                                             \
        if (count > 0)                                                                            \
            EvaluateIncreasing(M##Shape##Evaluator<double>(data), destination, start, step,      \
                               count);                                                            \
    }                                                                                             \
    void MDISPATCH_VARIANT(MEnvelope_Item##Shape##_GetByIndices_Float)(                             \
        const MEnvelopeComputerItemData& data, float* destination, const float* positions,       \
        int count)                                                                                \
    {                                                                                             \
        if (count > 0)                                                                            \
            EvaluateByIndices(M##Shape##Evaluator<float>(data), destination, positions, count);  \
    }                                                                                             \
    void MDISPATCH_VARIANT(MEnvelope_Item##Shape##_GetByIndices_Double)(                            \
        const MEnvelopeComputerItemData& data, double* destination, const double* positions,     \
        int count)                                                                                \
    {                                                                                             \
        if (count > 0)                                                                            \
            EvaluateByIndices(M##Shape##Evaluator<double>(data), destination, positions, count); \
    }

MENVELOPE_DEFINE_EVALUATED_SHAPE(Pulses)
MENVELOPE_DEFINE_EVALUATED_SHAPE(Saw)
MENVELOPE_DEFINE_EVALUATED_SHAPE(Triangles)

#undef MENVELOPE_DEFINE_EVALUATED_SHAPE

//==============================================================================
// Bell: adds its curve to the destination
//==============================================================================

void MDISPATCH_VARIANT(MEnvelope_ItemBell_GetIncreasing_Float)(const MEnvelopeComputerItemData& data,
                                                             float* destination, double start,
                                                             double step, int count)
{
    double x = start;
    for (int i = 0; i < count; ++i)
    {
        AddBell(data, destination[i], x);
        x += step;
    }
}

void MDISPATCH_VARIANT(MEnvelope_ItemBell_GetIncreasing_Double)(const MEnvelopeComputerItemData& data,
                                                              double* destination, double start,
                                                              double step, int count)
{
    double x = start;
    for (int i = 0; i < count; ++i)
    {
        AddBell(data, destination[i], x);
        x += step;
    }
}

void MDISPATCH_VARIANT(MEnvelope_ItemBell_GetByIndices_Float)(const MEnvelopeComputerItemData& data,
                                                            float* destination, const float* positions,
                                                            int count)
{
    for (int i = 0; i < count; ++i)
        AddBell(data, destination[i], static_cast<double>(positions[i]));
}

void MDISPATCH_VARIANT(MEnvelope_ItemBell_GetByIndices_Double)(const MEnvelopeComputerItemData& data,
                                                             double* destination, const double* positions,
                                                             int count)
{
    for (int i = 0; i < count; ++i)
        AddBell(data, destination[i], positions[i]);
}
