// Exponential interpolation curve kernels, written once and compiled by
// MInterpolationExponential.cpp (default build) and MInterpolationExponential_avx2.cpp.
#include "vector/MVectorLanes.inl"

#include "vector/MArrayArithmetic.h"
#include "vector/MArrayDouble.h"
#include "vector/MInterpolationExponential.h"

#include <math.h>

namespace
{
#include "vector/MVectorMathLanes.inl"
#include "vector/MVectorMathPositions.inl"
#if MDISPATCH_EIGHT_LANES
#include "vector/MVectorMathApprox.inl"
#endif

MVECTOR_INLINE float CPower(float base, float exponent) { return powf(base, exponent); }
MVECTOR_INLINE double CPower(double base, double exponent) { return pow(base, exponent); }

/** The C library's power function for single elements: both powers of one element. */
template <class E>
MVECTOR_INLINE E CurveValue(E offset, E scale, E yStart, E yRange, E power, E inversePower, E x)
{
    E t = (x + offset) * scale;
    t = t > E(0) ? t : E(0);
    E b = E(1) - CPower(t, power);
    b = b > E(0) ? b : E(0);
    const E u = CPower(b, inversePower);
    return MulAdd(E(1) - u, yRange, yStart);
}

#if MDISPATCH_EIGHT_LANES
/** v^e as exp(e × ln v) in vector lanes (v ≥ 0; 0 gives 0), without the half-argument rule. */
MVECTOR_INLINE MLaneF4 VectorPower(MLaneF4 v, MLaneF4 e) { return ExpFloat(LnFloat(v) * e); }
MVECTOR_INLINE MLaneF8 VectorPower(MLaneF8 v, MLaneF8 e) { return ExpFloat(LnFloat(v) * e); }
MVECTOR_INLINE MLaneD2 VectorPower(MLaneD2 v, MLaneD2 e) { return ExpDouble(LnDouble(v) * e); }
MVECTOR_INLINE MLaneD4 VectorPower(MLaneD4 v, MLaneD4 e) { return ExpDouble(LnDouble(v) * e); }

template <class V>
MVECTOR_INLINE V VectorCurveValue(V offset, V scale, V yStart, V yRange, V power, V inversePower, V x)
{
    using L = MLane<V>;
    const V one = L::Set(typename L::T(1));
    const V t = Max((x + offset) * scale, L::Zero());
    const V b = Max(one - VectorPower(t, power), L::Zero());
    const V u = VectorPower(b, inversePower);
    return Fma(one - u, yRange, yStart);
}
#endif

/** The single curve with its six fields in the precision E. */
template <class E>
struct MExponentialEvaluator
{
    using Element = E;
    E Offset, Scale, YStart, YRange, Power, InversePower;

    explicit MExponentialEvaluator(const MInterpolation::Exponential& curve)
        : Offset(E(curve.offset)), Scale(E(curve.scale)), YStart(E(curve.yStart)), YRange(E(curve.yRange)),
          Power(E(curve.power)), InversePower(E(curve.inversePower))
    {
    }
#if MDISPATCH_EIGHT_LANES
    template <class V>
    MVECTOR_INLINE V operator()(V x) const
    {
        using L = MLane<V>;
        return VectorCurveValue(L::Set(Offset), L::Set(Scale), L::Set(YStart), L::Set(YRange), L::Set(Power),
                                L::Set(InversePower), x);
    }
#endif
    MVECTOR_INLINE E Single(E x) const { return CurveValue(Offset, Scale, YStart, YRange, Power, InversePower, x); }
};

/** The double curve in double precision: each lane takes the half its position lies in. */
struct MDoubleExponentialEvaluator
{
    using Element = double;
    MInterpolation::DoubleExponential Curve;

#if MDISPATCH_EIGHT_LANES
    template <class V>
    MVECTOR_INLINE V operator()(V x) const
    {
        using L = MLane<V>;
        const MInterpolation::Exponential& a = Curve.first;
        const MInterpolation::Exponential& b = Curve.second;
        const V below = Lt(x, L::Set(Curve.splitX));
        auto field = [&below](double first, double second) { return Select(below, L::Set(first), L::Set(second)); };
        return VectorCurveValue(field(a.offset, b.offset), field(a.scale, b.scale), field(a.yStart, b.yStart),
                                field(a.yRange, b.yRange), field(a.power, b.power),
                                field(a.inversePower, b.inversePower), x);
    }
#endif
    MVECTOR_INLINE double Single(double x) const
    {
        const MInterpolation::Exponential& c = x < Curve.splitX ? Curve.first : Curve.second;
        return CurveValue(c.offset, c.scale, c.yStart, c.yRange, c.power, c.inversePower, x);
    }
};

#if MDISPATCH_EIGHT_LANES
using MDISPATCH_VARIANT_NAME(MInterpolation_Exponential_Processor, float) = MExponentialEvaluator<float>;
using MDISPATCH_VARIANT_NAME(MInterpolation_Exponential_Processor, double) = MExponentialEvaluator<double>;
using MDISPATCH_VARIANT_NAME(MInterpolation_DoubleExponential_Processor, float) = MDoubleExponentialEvaluator;
using MDISPATCH_VARIANT_NAME(MInterpolation_DoubleExponential_Processor, double) = MDoubleExponentialEvaluator;
#else
using MDISPATCH_VARIANT_NAME(MInterpolation_DoubleExponential_Processor, float) = MDoubleExponentialEvaluator;
#endif

/**
 * The curve at every position. The default build calls the C library for every element, so
 * it needs no vectors; the 8-lane builds run vectors and call it for the rest.
 */
template <class Evaluator, class T>
MVECTOR_INLINE void CurveByIndices(const Evaluator& evaluator, T* out, const T* positions, int count)
{
#if MDISPATCH_EIGHT_LANES
    EvaluateByIndices(evaluator, out, positions, count);
#else
    using E = typename Evaluator::Element;
    for (int i = 0; i < count; ++i)
        out[i] = static_cast<T>(evaluator.Single(static_cast<E>(positions[i])));
#endif
}

} // namespace

void MDISPATCH_VARIANT(MInterpolation_Exponential_GetIncreasing_Float)(const MInterpolation::Exponential& curve,
                                                                     float* out, double start, double step,
                                                                     int count)
{
    if (count <= 0)
        return;
    WritePositions(out, start, step, count);
    CurveByIndices(MExponentialEvaluator<float>(curve), out, out, count);
}

void MDISPATCH_VARIANT(MInterpolation_Exponential_GetIncreasing_Double)(const MInterpolation::Exponential& curve,
                                                                      double* out, double start, double step,
                                                                      int count)
{
    if (count <= 0)
        return;
    WritePositions(out, start, step, count);
    CurveByIndices(MExponentialEvaluator<double>(curve), out, out, count);
}

void MDISPATCH_VARIANT(MInterpolation_Exponential_GetByIndices_Float)(const MInterpolation::Exponential& curve,
                                                                    float* out, const float* positions,
                                                                    int count)
{
    if (count > 0)
        CurveByIndices(MExponentialEvaluator<float>(curve), out, positions, count);
}

void MDISPATCH_VARIANT(MInterpolation_Exponential_GetByIndices_Double)(const MInterpolation::Exponential& curve,
                                                                     double* out, const double* positions,
                                                                     int count)
{
    if (count > 0)
        CurveByIndices(MExponentialEvaluator<double>(curve), out, positions, count);
}

void MDISPATCH_VARIANT(MInterpolation_DoubleExponential_GetByIndices_Float)(
    const MInterpolation::DoubleExponential& curve, float* out, const float* positions, int count)
{
    if (count > 0)
        CurveByIndices(MDISPATCH_VARIANT_NAME(MInterpolation_DoubleExponential_Processor, float){curve}, out,
                       positions, count);
}

void MDISPATCH_VARIANT(MInterpolation_DoubleExponential_GetByIndices_Double)(
    const MInterpolation::DoubleExponential& curve, double* out, const double* positions, int count)
{
    if (count > 0)
        CurveByIndices(MDoubleExponentialEvaluator{curve}, out, positions, count);
}
