// Polynomial interpolation curve kernels, written once and compiled by
// MInterpolationPolynomial.cpp (default build) and MInterpolationPolynomial_avx2.cpp.
#include "vector/MVectorLanes.inl"

#include "vector/MInterpolationPolynomial.h"

namespace
{
#include "vector/MVectorMathLanes.inl"

/** (a2·x + a1)·x + a0 in the precision E. */
template <class E>
struct MQuadraticEvaluator
{
    using Element = E;
    E A2, A1, A0;

    explicit MQuadraticEvaluator(const MInterpolation::Quadratic& curve) : A2(E(curve.a2)), A1(E(curve.a1)), A0(E(curve.a0)) {}
    template <class V>
    MVECTOR_INLINE V operator()(V x) const
    {
        using L = MLane<V>;
        return MulAdd(MulAdd(L::Set(A2), x, L::Set(A1)), x, L::Set(A0));
    }
    MVECTOR_INLINE E Single(E x) const { return MulAdd(MulAdd(A2, x, A1), x, A0); }
};

struct MCubicEvaluator
{
    using Element = double;
    const MInterpolation::Cubic& Curve;

    template <class V>
    MVECTOR_INLINE V operator()(V x) const
    {
        using L = MLane<V>;
        return MulAdd(MulAdd(MulAdd(L::Set(Curve.a3), x, L::Set(Curve.a2)), x, L::Set(Curve.a1)), x, L::Set(Curve.a0));
    }
    MVECTOR_INLINE double Single(double x) const { return MulAdd(MulAdd(MulAdd(Curve.a3, x, Curve.a2), x, Curve.a1), x, Curve.a0); }
};

/**
 * The quartic at u (AddOffset false: the positions are u already; true: u = x + offset). The
 * 8-lane single elements round the bracket's terms and the linear part separately and fuse
 * only the final step; everything else follows the build's multiply-add rounding.
 */
template <bool AddOffset>
struct MFourthOrderEvaluator
{
    using Element = double;
    const MInterpolation::FourthOrder& Curve;

    template <class V>
    MVECTOR_INLINE V operator()(V x) const
    {
        using L = MLane<V>;
        const V u = AddOffset ? x + L::Set(Curve.offset) : x;
        const V u2 = u * u;
        const V linear = MulAdd(L::Set(Curve.a1), u, L::Set(Curve.a0));
        V bracket = MulAdd(L::Set(Curve.a3), u, L::Set(Curve.a2));
        bracket = MulAdd(L::Set(Curve.a4), u2, bracket);
        return MulAdd(u2, bracket, linear);
    }
    MVECTOR_INLINE double Single(double x) const
    {
        const double u = AddOffset ? x + Curve.offset : x;
        const double u2 = u * u;
        const double linear = Curve.a1 * u + Curve.a0;
        const double bracket = (Curve.a3 * u + Curve.a2) + Curve.a4 * u2;
        return MulAdd(u2, bracket, linear);
    }
};

struct MBezierQuadraticEvaluator
{
    using Element = double;
    const MInterpolation::BezierQuadratic& Curve;

    template <class V>
    MVECTOR_INLINE V operator()(V x) const
    {
        using L = MLane<V>;
        const V discriminant = Max(MulAdd(L::Set(Curve.xa2), x, L::Set(Curve.discBase)), L::Zero());
        const V t = MulAdd(SquareRoot(discriminant), L::Set(Curve.xa2Inverse), L::Set(Curve.tVertex));
        return MulAdd(MulAdd(L::Set(Curve.a2), t, L::Set(Curve.a1)), t, L::Set(Curve.a0));
    }
    MVECTOR_INLINE double Single(double x) const
    {
        double discriminant = MulAdd(Curve.xa2, x, Curve.discBase);
        // A discriminant a rounding below 0 at the segment's ends counts as 0 (no NaN).
        discriminant = discriminant > 0.0 ? discriminant : 0.0;
        const double t = MulAdd(Sqrt(discriminant), Curve.xa2Inverse, Curve.tVertex);
        return MulAdd(MulAdd(Curve.a2, t, Curve.a1), t, Curve.a0);
    }
};

/** `first` below splitX, `second` from it on, chosen per lane before one evaluation. */
struct MDoubleFourthOrderEvaluator
{
    using Element = double;
    const MInterpolation::DoubleFourthOrder& Curve;

    template <class V>
    MVECTOR_INLINE V operator()(V x) const
    {
        using L = MLane<V>;
        const MInterpolation::FourthOrder& a = Curve.first;
        const MInterpolation::FourthOrder& b = Curve.second;
        const V below = Lt(x, L::Set(Curve.splitX));
        const V u = x + Select(below, L::Set(a.offset), L::Set(b.offset));
        const V u2 = u * u;
        const V linear = MulAdd(Select(below, L::Set(a.a1), L::Set(b.a1)), u, Select(below, L::Set(a.a0), L::Set(b.a0)));
        V bracket = MulAdd(Select(below, L::Set(a.a3), L::Set(b.a3)), u, Select(below, L::Set(a.a2), L::Set(b.a2)));
        bracket = MulAdd(Select(below, L::Set(a.a4), L::Set(b.a4)), u2, bracket);
        return MulAdd(u2, bracket, linear);
    }
    MVECTOR_INLINE double Single(double x) const
    {
        const MInterpolation::FourthOrder& c = x < Curve.splitX ? Curve.first : Curve.second;
        const double u = x + c.offset;
        const double u2 = u * u;
        const double linear = MulAdd(c.a1, u, c.a0);
        double bracket = MulAdd(c.a3, u, c.a2);
        bracket = MulAdd(c.a4, u2, bracket);
        return MulAdd(u2, bracket, linear);
    }
};
} // namespace

//==============================================================================
// Quadratic
//==============================================================================

void MDISPATCH_VARIANT(MInterpolation_Quadratic_GetIncreasing_Float)(const MInterpolation::Quadratic& curve,
                                                                   float* out, double start, double step,
                                                                   int count)
{
    if (count > 0)
        EvaluateIncreasing(MQuadraticEvaluator<float>(curve), out, start, step, count);
}
void MDISPATCH_VARIANT(MInterpolation_Quadratic_GetIncreasing_Double)(const MInterpolation::Quadratic& curve,
                                                                    double* out, double start, double step,
                                                                    int count)
{
    if (count > 0)
        EvaluateIncreasing(MQuadraticEvaluator<double>(curve), out, start, step, count);
}
void MDISPATCH_VARIANT(MInterpolation_Quadratic_GetByIndices_Float)(const MInterpolation::Quadratic& curve,
                                                                  float* out, const float* positions, int count)
{
    if (count > 0)
        EvaluateByIndices(MQuadraticEvaluator<float>(curve), out, positions, count);
}
void MDISPATCH_VARIANT(MInterpolation_Quadratic_GetByIndices_Double)(const MInterpolation::Quadratic& curve,
                                                                   double* out, const double* positions,
                                                                   int count)
{
    if (count > 0)
        EvaluateByIndices(MQuadraticEvaluator<double>(curve), out, positions, count);
}

//==============================================================================
// BezierQuadratic, Cubic: double evaluation for both forms
//==============================================================================

#define MINTERPOLATION_DEFINE_DOUBLE_CURVE(Curve)                                                 \
    void MDISPATCH_VARIANT(MInterpolation_##Curve##_GetIncreasing_Float)(                           \
        const MInterpolation::Curve& curve, float* out, double start, double step, int count)    \
    {                                                                                             \
        if (count > 0)                                                                            \
            EvaluateIncreasing(M##Curve##Evaluator{curve}, out, start, step, count);             \
    }                                                                                             \
    void MDISPATCH_VARIANT(MInterpolation_##Curve##_GetIncreasing_Double)(                          \
        const MInterpolation::Curve& curve, double* out, double start, double step, int count)   \
    {                                                                                             \
        if (count > 0)                                                                            \
            EvaluateIncreasing(M##Curve##Evaluator{curve}, out, start, step, count);             \
    }                                                                                             \
    void MDISPATCH_VARIANT(MInterpolation_##Curve##_GetByIndices_Float)(                            \
        const MInterpolation::Curve& curve, float* out, const float* positions, int count)       \
    {                                                                                             \
        if (count > 0)                                                                            \
            EvaluateByIndices(M##Curve##Evaluator{curve}, out, positions, count);                \
    }                                                                                             \
    void MDISPATCH_VARIANT(MInterpolation_##Curve##_GetByIndices_Double)(                           \
        const MInterpolation::Curve& curve, double* out, const double* positions, int count)     \
    {                                                                                             \
        if (count > 0)                                                                            \
            EvaluateByIndices(M##Curve##Evaluator{curve}, out, positions, count);                \
    }

MINTERPOLATION_DEFINE_DOUBLE_CURVE(BezierQuadratic)
MINTERPOLATION_DEFINE_DOUBLE_CURVE(Cubic)

#undef MINTERPOLATION_DEFINE_DOUBLE_CURVE

//==============================================================================
// FourthOrder: GetIncreasing steps u from start + offset
//==============================================================================

void MDISPATCH_VARIANT(MInterpolation_FourthOrder_GetIncreasing_Float)(const MInterpolation::FourthOrder& curve,
                                                                     float* out, double start, double step,
                                                                     int count)
{
    if (count > 0)
        EvaluateIncreasing(MFourthOrderEvaluator<false>{curve}, out, start + curve.offset, step, count);
}
void MDISPATCH_VARIANT(MInterpolation_FourthOrder_GetIncreasing_Double)(const MInterpolation::FourthOrder& curve,
                                                                      double* out, double start, double step,
                                                                      int count)
{
    if (count > 0)
        EvaluateIncreasing(MFourthOrderEvaluator<false>{curve}, out, start + curve.offset, step, count);
}
void MDISPATCH_VARIANT(MInterpolation_FourthOrder_GetByIndices_Float)(const MInterpolation::FourthOrder& curve,
                                                                    float* out, const float* positions,
                                                                    int count)
{
    if (count > 0)
        EvaluateByIndices(MFourthOrderEvaluator<true>{curve}, out, positions, count);
}
void MDISPATCH_VARIANT(MInterpolation_FourthOrder_GetByIndices_Double)(const MInterpolation::FourthOrder& curve,
                                                                     double* out, const double* positions,
                                                                     int count)
{
    if (count > 0)
        EvaluateByIndices(MFourthOrderEvaluator<true>{curve}, out, positions, count);
}

//==============================================================================
// DoubleFourthOrder
//==============================================================================

void MDISPATCH_VARIANT(MInterpolation_DoubleFourthOrder_GetByIndices_Float)(
    const MInterpolation::DoubleFourthOrder& curve, float* out, const float* positions, int count)
{
    if (count > 0)
        EvaluateByIndices(MDoubleFourthOrderEvaluator{curve}, out, positions, count);
}
void MDISPATCH_VARIANT(MInterpolation_DoubleFourthOrder_GetByIndices_Double)(
    const MInterpolation::DoubleFourthOrder& curve, double* out, const double* positions, int count)
{
    if (count > 0)
        EvaluateByIndices(MDoubleFourthOrderEvaluator{curve}, out, positions, count);
}
