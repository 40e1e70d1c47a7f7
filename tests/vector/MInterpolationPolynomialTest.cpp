/*
 * Checks the kernels that evaluate polynomial and quadratic Bézier curves at given or evenly
 * spaced positions, in float and double. Builder helpers turn points and curvatures into
 * coefficient records, and the Value functions recompute one element with the order of operations
 * and the fusing expected of a build, so most comparisons can demand equal bits. The remaining
 * tests check end points, the choice between two halves, overlapping buffers and counts that must
 * write nothing. Default kernels run everywhere, while direct calls of AVX2 or AVX512 kernels
 * depend on a check that the machine can run eight lanes.
 */
#include "vector/MInterpolationPolynomial.h"

#include "MVectorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using MVectorTest::Bits;
using MVectorTest::FirstBitDifference;

struct MPoint
{
    double x, y;
};

template <class E>
E MulAdd(E a, E b, E c, bool fused)
{
    // std::fma rounds once, the plain form rounds the product and then the sum. The two can differ
    // in the last bit, so each reference formula below takes the build's choice as a parameter.
    return fused ? std::fma(a, b, c) : a * b + c;
}

/** The envelope's parabola through P0 and P1 with curvature c. */
MInterpolation::Quadratic QuadraticFor(MPoint p0, MPoint p1, double c)
{
    const double dx = p1.x - p0.x, dy = p1.y - p0.y;
    // The slope at P0 is the chord's slope times 1 - c, and a2 then follows from the condition
    // that the curve reaches P1. From (0, 0) to (2, 4) with c = 0.5: s0 = 1, a2 = (4 - 2) / 4 =
    // 0.5, and at x = 2 the value is 0.5 × 4 + 2 = 4. c = 0 leaves a line. The points need
    // different x.
    const double s0 = (1 - c) * dy / dx;
    MInterpolation::Quadratic q;
    q.a2 = (dy - s0 * dx) / (dx * dx);
    q.a1 = s0 - 2 * q.a2 * p0.x;
    // a1 and a0 expand the parabola around P0 into powers of x itself, so evaluation needs no
    // offset. At p0.x the terms cancel to p0.y, apart from rounding.
    q.a0 = p0.y - (s0 - q.a2 * p0.x) * p0.x;
    return q;
}

/** The envelope's quartic for curvature k moved into the rectangle from P0 to P1. */
MInterpolation::FourthOrder FourthOrderFor(MPoint p0, MPoint p1, double k)
{
    MInterpolation::FourthOrder f;
    // On the unit square a positive k gives k·t^4 + (1 - k)·t, which starts slowly. The other
    // branch is that curve for -k turned about the centre: at t = 0.5, k = 0.5 gives 0.28125 and k
    // = -0.5 gives 0.71875. Both run from 0 to 1. Coefficients not assigned here must start at 0
    // for that to hold.
    if (k > 0)
    {
        f.a4 = k;
        f.a1 = 1 - k;
    }
    else
    {
        f.a4 = k;
        f.a3 = -4 * k;
        f.a2 = 6 * k;
        f.a1 = 1 - 3 * k;
    }
    // Comes last because the coefficients above describe the unit square; the move rewrites them
    // for the rectangle. Evaluation afterwards uses u = x + offset.
    f.MoveToRect(p0, p1);
    return f;
}

MInterpolation::DoubleFourthOrder DoubleFourthOrderFor(MPoint p0, MPoint p1, double k)
{
    const MPoint middle{(p0.x + p1.x) / 2, (p0.y + p1.y) / 2};
    // Opposite curvatures make an S. Both halves have the same width and height, so their slopes
    // agree at the middle too: the first ends at 1 + 3k times the chord's slope and the second
    // starts there. For k = 0.75 that factor is 3.25.
    return {FourthOrderFor(p0, middle, k), FourthOrderFor(middle, p1, -k), middle.x};
}

MInterpolation::BezierQuadratic BezierFor(MPoint p0, MPoint control, MPoint p1)
{
    MInterpolation::BezierQuadratic b;
    b.Initialize(p0, control, p1);
    return b;
}

MInterpolation::Cubic CubicFor(MPoint p0, double slope0, MPoint p1, double slope1)
{
    MInterpolation::Cubic c;
    c.InitializeByDerivatives(p0, slope0, p1, slope1);
    return c;
}

// Formulas of the records, with the build's rounding: `fused` the 8-lane builds, and for
// FourthOrder `single` an element after the last vector (bracket and linear part rounded
// separately, only the final step fused).
double Value(const MInterpolation::Quadratic& q, double x, bool fused) { return MulAdd(MulAdd(q.a2, x, q.a1, fused), x, q.a0, fused); }
float ValueFloat(const MInterpolation::Quadratic& q, float x, bool fused)
{
    // Coefficients are rounded to float first and the arithmetic stays in float. The other curves
    // have no such form: their float results are computed in double and rounded once at the end.
    return MulAdd(MulAdd(float(q.a2), x, float(q.a1), fused), x, float(q.a0), fused);
}
double Value(const MInterpolation::Cubic& c, double x, bool fused)
{
    return MulAdd(MulAdd(MulAdd(c.a3, x, c.a2, fused), x, c.a1, fused), x, c.a0, fused);
}
double ValueAtU(const MInterpolation::FourthOrder& f, double u, bool fused, bool single)
{
    const double u2 = u * u;
    // Same polynomial, other roundings: the bracket and the linear part use separate products and
    // sums, and only the last step is fused. Without fusing, this grouping and the one below round
    // alike, so `single` matters in the 8-lane builds only.
    if (fused && single)
        return std::fma(u2, (f.a3 * u + f.a2) + f.a4 * u2, f.a1 * u + f.a0);
    const double linear = MulAdd(f.a1, u, f.a0, fused);
    const double bracket = MulAdd(f.a4, u2, MulAdd(f.a3, u, f.a2, fused), fused);
    return MulAdd(u2, bracket, linear, fused);
}
double Value(const MInterpolation::FourthOrder& f, double x, bool fused, bool single)
{
    return ValueAtU(f, x + f.offset, fused, single);
}
double Value(const MInterpolation::BezierQuadratic& b, double x, bool fused)
{
    // Inverts x(t) = x. With xa2 as the factor of t² in x(t), d is the quarter discriminant and t
    // = tVertex + sqrt(d) / xa2. This divides by xa2, so the formula serves only records whose
    // x(t) is truly quadratic.
    double d = MulAdd(b.xa2, x, b.discBase, fused);
    // Rounding, or a position past the turn of x(t), can make d negative, and its square root
    // would be NaN. With d = 0 the result is the value at tVertex.
    d = d > 0 ? d : 0;
    const double t = MulAdd(std::sqrt(d), b.xa2Inverse, b.tVertex, fused);
    return MulAdd(MulAdd(b.a2, t, b.a1, fused), t, b.a0, fused);
}
double Value(const MInterpolation::DoubleFourthOrder& d, double x, bool fused)
{
    // Unlike the plain fourth-order curve, the two-part curve is expected to use one rounding for
    // all elements, those after the last vector included, so `single` is false throughout.
    return ValueAtU(x < d.splitX ? d.first : d.second, x + (x < d.splitX ? d.first : d.second).offset, fused, false);
}

template <class Record>
struct MCurveOps
{
    void (*IndicesFloat)(const Record&, float*, const float*, int);
    void (*IndicesDouble)(const Record&, double*, const double*, int);
};

// All four coordinates are binary fractions, so the middle used for the two-part curves, (1.5,
// 0.375), is exact.
const MPoint P0{0.25, -0.5}, P1{2.75, 1.25};
} // namespace

TEST(MInterpolationPolynomialTest, FirstCallStoresTheVariantOfTheLevel)
{
    MINTERPOLATION_POLYNOMIAL_OPERATIONS(MVECTOR_TEST_CHECK_DISPATCH)
}

TEST(MInterpolationPolynomialTest, CountOfZeroOrLessWritesNothing)
{
    const MInterpolation::Cubic cubic = CubicFor(P0, 0.5, P1, -1.0);
    std::vector<float> out(4, 9.0f);
    std::vector<double> outDouble(4, 9.0);
    const std::vector<float> positions(4, 1.0f);
    // Both the empty and the negative count must leave the filler of 9 in place, in the ramp form
    // as well as in the form with positions.
    for (int count : {0, -1})
    {
        MInterpolation_Cubic_GetIncreasing_FloatPtr(cubic, out.data(), 0.0, 0.1, count);
        MInterpolation_Cubic_GetByIndices_FloatPtr(cubic, out.data(), positions.data(), count);
        MInterpolation_Cubic_GetIncreasing_DoublePtr(cubic, outDouble.data(), 0.0, 0.1, count);
    }
    EXPECT_EQ(out, std::vector<float>(4, 9.0f));
    EXPECT_EQ(outDouble, std::vector<double>(4, 9.0));
}

// Every element against the formula, with the rounding of its build, over counts that leave
// every kind of remainder.
TEST(MInterpolationPolynomialTest, ByIndicesFollowTheFormulas)
{
    const MInterpolation::Quadratic quadratic = QuadraticFor(P0, P1, 0.37);
    const MInterpolation::Cubic cubic = CubicFor(P0, 2.5, P1, -0.5);
    const MInterpolation::FourthOrder fourth = FourthOrderFor(P0, P1, -0.6);
    const MInterpolation::BezierQuadratic bezier = BezierFor(P0, {0.9, 2.0}, P1);
    const MInterpolation::DoubleFourthOrder doubleFourth = DoubleFourthOrderFor(P0, P1, 0.8);
    // Value for this record has no branch for a linear x(t), so a control point that made the
    // record linear would invalidate the reference. Keep that in mind when changing the point.
    ASSERT_EQ(bezier.linear, 0);
    for (bool eightLane : {false, true})
    {
        if (eightLane && !MVectorTest::CanRunEightLanes())
            continue;
        for (int count : {1, 3, 4, 5, 7, 8, 9, 31, 33})
        {
            const std::vector<float> x = MVectorTest::RandomFloats(count, 0.0f, 3.0f, 41);
            const std::vector<double> xd = MVectorTest::RandomDoubles(count, 0.0, 3.0, 42);
            std::vector<float> out(count);
            std::vector<double> outDouble(count);
            // Elements from these borders on are the single ones: for count = 7 that is float
            // elements 4 to 6 and double element 6. Only the plain fourth-order curve uses the
            // borders, because the other references round alike on both sides.
            const int floatVectors = count / 4 * 4, doubleVectors = eightLane ? count / 2 * 2 : count / 2 * 2;

            (eightLane ? MInterpolation_Quadratic_GetByIndices_Float_AVX2 : MInterpolation_Quadratic_GetByIndices_Float_Default)(
                quadratic, out.data(), x.data(), count);
            (eightLane ? MInterpolation_Quadratic_GetByIndices_Double_AVX2 : MInterpolation_Quadratic_GetByIndices_Double_Default)(
                quadratic, outDouble.data(), xd.data(), count);
            for (int i = 0; i < count; ++i)
            {
                ASSERT_EQ(Bits(out[i]), Bits(ValueFloat(quadratic, x[i], eightLane))) << "quadratic " << i;
                ASSERT_EQ(Bits(outDouble[i]), Bits(Value(quadratic, xd[i], eightLane))) << "quadratic " << i;
            }

            (eightLane ? MInterpolation_Cubic_GetByIndices_Float_AVX2 : MInterpolation_Cubic_GetByIndices_Float_Default)(
                cubic, out.data(), x.data(), count);
            (eightLane ? MInterpolation_Cubic_GetByIndices_Double_AVX2 : MInterpolation_Cubic_GetByIndices_Double_Default)(
                cubic, outDouble.data(), xd.data(), count);
            for (int i = 0; i < count; ++i)
            {
                // The position is widened, the cubic evaluated in double and the result rounded
                // once. Evaluating in float would differ in the last bits.
                ASSERT_EQ(Bits(out[i]), Bits(float(Value(cubic, double(x[i]), eightLane)))) << "cubic " << i;
                ASSERT_EQ(Bits(outDouble[i]), Bits(Value(cubic, xd[i], eightLane))) << "cubic " << i;
            }

            (eightLane ? MInterpolation_FourthOrder_GetByIndices_Float_AVX2 : MInterpolation_FourthOrder_GetByIndices_Float_Default)(
                fourth, out.data(), x.data(), count);
            (eightLane ? MInterpolation_FourthOrder_GetByIndices_Double_AVX2
                       : MInterpolation_FourthOrder_GetByIndices_Double_Default)(fourth, outDouble.data(), xd.data(), count);
            for (int i = 0; i < count; ++i)
            {
                ASSERT_EQ(Bits(out[i]), Bits(float(Value(fourth, double(x[i]), eightLane, i >= floatVectors))))
                    << "fourth " << i << " of " << count;
                ASSERT_EQ(Bits(outDouble[i]), Bits(Value(fourth, xd[i], eightLane, i >= doubleVectors)))
                    << "fourth " << i << " of " << count;
            }

            (eightLane ? MInterpolation_BezierQuadratic_GetByIndices_Float_AVX2
                       : MInterpolation_BezierQuadratic_GetByIndices_Float_Default)(bezier, out.data(), x.data(), count);
            (eightLane ? MInterpolation_BezierQuadratic_GetByIndices_Double_AVX2
                       : MInterpolation_BezierQuadratic_GetByIndices_Double_Default)(bezier, outDouble.data(), xd.data(), count);
            for (int i = 0; i < count; ++i)
            {
                ASSERT_EQ(Bits(out[i]), Bits(float(Value(bezier, double(x[i]), eightLane)))) << "bezier " << i;
                ASSERT_EQ(Bits(outDouble[i]), Bits(Value(bezier, xd[i], eightLane))) << "bezier " << i;
            }

            (eightLane ? MInterpolation_DoubleFourthOrder_GetByIndices_Float_AVX2
                       : MInterpolation_DoubleFourthOrder_GetByIndices_Float_Default)(doubleFourth, out.data(), x.data(), count);
            (eightLane ? MInterpolation_DoubleFourthOrder_GetByIndices_Double_AVX2
                       : MInterpolation_DoubleFourthOrder_GetByIndices_Double_Default)(doubleFourth, outDouble.data(), xd.data(), count);
            for (int i = 0; i < count; ++i)
            {
                ASSERT_EQ(Bits(out[i]), Bits(float(Value(doubleFourth, double(x[i]), eightLane)))) << "double fourth " << i;
                ASSERT_EQ(Bits(outDouble[i]), Bits(Value(doubleFourth, xd[i], eightLane))) << "double fourth " << i;
            }
        }
    }
}

// With dyadic start and step the positions are exact, so GetIncreasing equals the formula at
// start + i × step bit for bit.
TEST(MInterpolationPolynomialTest, IncreasingFollowTheFormulasAtExactPositions)
{
    const MInterpolation::Quadratic quadratic = QuadraticFor(P0, P1, -0.4);
    const MInterpolation::Cubic cubic = CubicFor(P0, 1.5, P1, 0.5);
    MInterpolation::FourthOrder fourth = FourthOrderFor(P0, P1, 0.7);
    fourth.offset = -0.25; // dyadic, so u = x + offset is exact as well
    const MInterpolation::BezierQuadratic bezier = BezierFor(P0, {2.0, -1.0}, P1);
    // Both are powers of two, so start + i × step is exact for every i used, in float as well. At
    // i = 32 the position is 1.125. Other values would bring in the rounding of the ramp, which
    // the references below do not model.
    const double start = 0.125, step = 0.03125;
    for (bool eightLane : {false, true})
    {
        if (eightLane && !MVectorTest::CanRunEightLanes())
            continue;
        for (int count : {1, 3, 4, 5, 7, 8, 13, 33})
        {
            std::vector<float> out(count);
            std::vector<double> outDouble(count);
            const int floatVectors = count / 4 * 4, doubleVectors = count / 2 * 2;
            (eightLane ? MInterpolation_Quadratic_GetIncreasing_Float_AVX2 : MInterpolation_Quadratic_GetIncreasing_Float_Default)(
                quadratic, out.data(), start, step, count);
            (eightLane ? MInterpolation_Cubic_GetIncreasing_Double_AVX2 : MInterpolation_Cubic_GetIncreasing_Double_Default)(
                cubic, outDouble.data(), start, step, count);
            for (int i = 0; i < count; ++i)
            {
                ASSERT_EQ(Bits(out[i]), Bits(ValueFloat(quadratic, float(start + i * step), eightLane))) << i;
                ASSERT_EQ(Bits(outDouble[i]), Bits(Value(cubic, start + i * step, eightLane))) << i;
            }
            (eightLane ? MInterpolation_FourthOrder_GetIncreasing_Float_AVX2
                       : MInterpolation_FourthOrder_GetIncreasing_Float_Default)(fourth, out.data(), start, step, count);
            (eightLane ? MInterpolation_BezierQuadratic_GetIncreasing_Double_AVX2
                       : MInterpolation_BezierQuadratic_GetIncreasing_Double_Default)(bezier, outDouble.data(), start, step, count);
            for (int i = 0; i < count; ++i)
            {
                ASSERT_EQ(Bits(out[i]), Bits(float(Value(fourth, start + i * step, eightLane, i >= floatVectors)))) << i;
                ASSERT_EQ(Bits(outDouble[i]), Bits(Value(bezier, start + i * step, eightLane))) << i;
            }
            (void)doubleVectors;
        }
    }
}

TEST(MInterpolationPolynomialTest, EightLaneBuildsAreIdentical)
{
    MVECTOR_SKIP_WITHOUT_EIGHT_LANES();
    const MInterpolation::Quadratic quadratic = QuadraticFor(P0, P1, 0.9);
    const MInterpolation::Cubic cubic = CubicFor(P0, -3, P1, 2);
    const MInterpolation::FourthOrder fourth = FourthOrderFor(P0, P1, 0.3);
    const MInterpolation::BezierQuadratic bezier = BezierFor(P0, {0.3, 3.0}, P1);
    const MInterpolation::DoubleFourthOrder doubleFourth = DoubleFourthOrderFor(P0, P1, -0.45);
    // The counts give a call below one group of four floats and two with one element left over.
    // Positions go beyond the end points on both sides, where polynomials simply continue.
    for (int count : {3, 13, 101})
    {
        const std::vector<float> x = MVectorTest::RandomFloats(count, -1.0f, 4.0f, 43);
        const std::vector<double> xd = MVectorTest::RandomDoubles(count, -1.0, 4.0, 44);
        // Runs two kernels on the same record and positions and reports whether every bit agrees.
        // The element type of the positions chooses the type of both output buffers, so one lambda
        // serves float and double.
        auto same = [&](auto a, auto b, const auto& record, const auto& positions) {
            using T = std::decay_t<decltype(positions[0])>;
            std::vector<T> outA(count), outB(count);
            a(record, outA.data(), positions.data(), count);
            b(record, outB.data(), positions.data(), count);
            return FirstBitDifference(outA, outB) == -1;
        };
        // There is no position array to take the element type from, so the last argument is a null
        // pointer used for its type alone and never read. Start and step are not binary fractions,
        // so the two builds must also round their positions alike.
        auto sameIncreasing = [&](auto a, auto b, const auto& record, auto* type) {
            using T = std::remove_pointer_t<decltype(type)>;
            std::vector<T> outA(count), outB(count);
            a(record, outA.data(), -0.713, 0.0379, count);
            b(record, outB.data(), -0.713, 0.0379, count);
            return FirstBitDifference(outA, outB) == -1;
        };
// Token pasting builds the kernel names from the curve's name, so `Curve` has to match the
// spelling in the function names exactly. The macro also relies on `same`, `x` and `xd` of the
// enclosing loop body.
#define MCURVE_SAME(Curve, record)                                                                \
    EXPECT_TRUE(same(MInterpolation_##Curve##_GetByIndices_Float_AVX2,                            \
                     MInterpolation_##Curve##_GetByIndices_Float_AVX512, record, x));             \
    EXPECT_TRUE(same(MInterpolation_##Curve##_GetByIndices_Double_AVX2,                           \
                     MInterpolation_##Curve##_GetByIndices_Double_AVX512, record, xd));
#define MCURVE_SAME_INCREASING(Curve, record)                                                     \
    EXPECT_TRUE(sameIncreasing(MInterpolation_##Curve##_GetIncreasing_Float_AVX2,                 \
                               MInterpolation_##Curve##_GetIncreasing_Float_AVX512, record,       \
                               static_cast<float*>(nullptr)));                                    \
    EXPECT_TRUE(sameIncreasing(MInterpolation_##Curve##_GetIncreasing_Double_AVX2,                \
                               MInterpolation_##Curve##_GetIncreasing_Double_AVX512, record,      \
                               static_cast<double*>(nullptr)));
        MCURVE_SAME(Quadratic, quadratic)
        MCURVE_SAME(Cubic, cubic)
        MCURVE_SAME(FourthOrder, fourth)
        MCURVE_SAME(BezierQuadratic, bezier)
        MCURVE_SAME(DoubleFourthOrder, doubleFourth)
        MCURVE_SAME_INCREASING(Quadratic, quadratic)
        MCURVE_SAME_INCREASING(Cubic, cubic)
        MCURVE_SAME_INCREASING(FourthOrder, fourth)
        MCURVE_SAME_INCREASING(BezierQuadratic, bezier)
#undef MCURVE_SAME
#undef MCURVE_SAME_INCREASING
    }
}

// The records meet their end points; a Bézier whose control point shares an end's x has a
// discriminant a rounding below 0 there, which counts as 0 (no NaN); positions past the turn
// of x(t) give the value at tVertex.
TEST(MInterpolationPolynomialTest, EndPointsAndDiscriminantClamp)
{
    // The first two control points share an x with P0 or P1, which puts the turn of x(t) right at
    // that end, where the discriminant is 0 up to rounding. The third is an ordinary case.
    for (MPoint control : {MPoint{0.25, 2.0}, MPoint{2.75, -2.0}, MPoint{1.0, 0.3}})
    {
        const MInterpolation::BezierQuadratic bezier = BezierFor(P0, control, P1);
        std::vector<double> out(9);
        const std::vector<double> ends = {P0.x, P1.x, P0.x, P1.x, P0.x, P1.x, P0.x, P1.x, P0.x};
        MInterpolation_BezierQuadratic_GetByIndices_DoublePtr(bezier, out.data(), ends.data(), 9);
        for (int i = 0; i < 9; ++i)
        {
            ASSERT_FALSE(std::isnan(out[i]));
            // Even elements hold P0.x and odd ones P1.x. Nine of them leave one element after the
            // pairs, so the clamp is checked outside the vectors too.
            EXPECT_NEAR(out[i], i % 2 ? P1.y : P0.y, 1e-12);
        }
    }
    // Here x(t) = 0.25 + 6.5t - 4t², which turns at t = 0.8125 with x = 2.890625. Positions 10 and
    // 50 are never reached, their discriminants are negative, and each must return the y at t =
    // 0.8125.
    const MInterpolation::BezierQuadratic bezier = BezierFor(P0, {3.5, 0.0}, P1); // x(t) turns inside
    const double turn = bezier.tVertex;
    const double atVertex = (bezier.a2 * turn + bezier.a1) * turn + bezier.a0;
    std::vector<double> beyond = {10.0, 50.0, 10.0, 50.0, 10.0}, out(5);
    MInterpolation_BezierQuadratic_GetByIndices_DoublePtr(bezier, out.data(), beyond.data(), 5);
    for (double value : out)
        EXPECT_NEAR(value, atVertex, 1e-12);

    const MInterpolation::Quadratic quadratic = QuadraticFor(P0, P1, 0.6);
    const MInterpolation::FourthOrder fourth = FourthOrderFor(P0, P1, -0.9);
    const MInterpolation::Cubic cubic = CubicFor(P0, 4.0, P1, -4.0);
    const std::vector<double> ends = {P0.x, P1.x, P0.x, P1.x, P0.x};
    std::vector<double> q(5), f(5), c(5);
    MInterpolation_Quadratic_GetByIndices_DoublePtr(quadratic, q.data(), ends.data(), 5);
    MInterpolation_FourthOrder_GetByIndices_DoublePtr(fourth, f.data(), ends.data(), 5);
    MInterpolation_Cubic_GetByIndices_DoublePtr(cubic, c.data(), ends.data(), 5);
    for (int i = 0; i < 5; ++i)
    {
        const double y = i % 2 ? P1.y : P0.y;
        EXPECT_NEAR(q[i], y, 1e-12);
        EXPECT_NEAR(f[i], y, 1e-12);
        EXPECT_NEAR(c[i], y, 1e-12);
    }
}

TEST(MInterpolationPolynomialTest, DoubleFourthOrderSplitsAtItsMiddle)
{
    // Halves told apart by their constant terms: a position equal to splitX takes `second`.
    MInterpolation::DoubleFourthOrder marked;
    marked.first.a0 = 10;
    marked.second.a0 = 20;
    marked.splitX = 1.5;
    // The nearest double below the split must still take `first`. A kernel that compared after
    // rounding positions to float would see 1.5 and choose `second`.
    const double below = std::nextafter(1.5, 0.0);
    const std::vector<double> x = {1.5, below, 1.5, below, 1.5};
    const std::vector<float> xf = {1.5f, std::nextafter(1.5f, 0.0f), 1.5f, 1.5f, 1.5f};
    for (auto [kernel, kernelFloat] :
         {std::pair{&MInterpolation_DoubleFourthOrder_GetByIndices_Double_Default, &MInterpolation_DoubleFourthOrder_GetByIndices_Float_Default},
          std::pair{&MInterpolation_DoubleFourthOrder_GetByIndices_Double_AVX2, &MInterpolation_DoubleFourthOrder_GetByIndices_Float_AVX2}})
    {
        // The double kernel's address tells which build the pair belongs to, so each pair has to
        // hold two kernels of the same build.
        if (kernel != &MInterpolation_DoubleFourthOrder_GetByIndices_Double_Default && !MVectorTest::CanRunEightLanes())
            continue;
        std::vector<double> out(5);
        kernel(marked, out.data(), x.data(), 5);
        EXPECT_EQ(out, (std::vector<double>{20, 10, 20, 10, 20}));
        std::vector<float> outFloat(5);
        kernelFloat(marked, outFloat.data(), xf.data(), 5);
        // Element 3 is 1.5f here, while the double input has the value just below the split at
        // that place. That is why the two expected lists differ.
        EXPECT_EQ(outFloat, (std::vector<float>{20, 10, 20, 20, 20}));
    }

    // The envelope's S-curve joins continuously at its middle.
    const MInterpolation::DoubleFourthOrder curve = DoubleFourthOrderFor(P0, P1, 0.75);
    const std::vector<double> around = {std::nextafter(curve.splitX, 0.0), curve.splitX};
    std::vector<double> values(2);
    MInterpolation_DoubleFourthOrder_GetByIndices_DoublePtr(curve, values.data(), around.data(), 2);
    EXPECT_NEAR(values[1], (P0.y + P1.y) / 2, 1e-12);
    // The first value comes from the end of one half and the second from the start of the other,
    // so a gap between the halves would show here. The tiny distance between the positions adds
    // far less than the tolerance.
    EXPECT_NEAR(values[0], values[1], 1e-9);
}

// Float Quadratic rounds the coefficients first; the other Float forms only the value.
TEST(MInterpolationPolynomialTest, FloatFormsRoundWhereStated)
{
    MInterpolation::Quadratic quadratic{0.1, 1.0 / 3.0, 1e-9};
    const std::vector<float> x(9, 0.7f);
    std::vector<float> out(9);
    MInterpolation_Quadratic_GetByIndices_FloatPtr(quadratic, out.data(), x.data(), 9);
    const float a2 = 0.1f, a1 = float(1.0 / 3.0), a0 = 1e-9f;
    // A tolerance is used because the chosen build may or may not fuse its steps, and this test
    // does not ask which.
    EXPECT_NEAR(out[0], (a2 * 0.7f + a1) * 0.7f + a0, 1e-7f);

    const MInterpolation::Cubic cubic = CubicFor(P0, 0.3, P1, 0.1);
    std::vector<double> outDouble(9);
    // Widens 0.7f instead of writing 0.7, which is a different double. Both kernels then see the
    // same position, and the float result must equal the double result rounded once.
    const std::vector<double> xd(9, double(0.7f));
    MInterpolation_Cubic_GetByIndices_FloatPtr(cubic, out.data(), x.data(), 9);
    MInterpolation_Cubic_GetByIndices_DoublePtr(cubic, outDouble.data(), xd.data(), 9);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(out[i], float(outDouble[i]));
}

// out one element after positions: each value is the curve at the previous value.
TEST(MInterpolationPolynomialTest, OverlapGivesTheSequentialLoop)
{
    const MInterpolation::Quadratic quadratic{-0.5, 0.9, 0.3};
    for (auto kernel : {&MInterpolation_Quadratic_GetByIndices_Double_Default, &MInterpolation_Quadratic_GetByIndices_Double_AVX2})
    {
        // The AVX2 kernel is the only other one in the list, so any kernel but the default is
        // compared with fused steps.
        const bool fused = kernel != &MInterpolation_Quadratic_GetByIndices_Double_Default;
        if (fused && !MVectorTest::CanRunEightLanes())
            continue;
        std::vector<double> buffer(18, 0.0);
        buffer[0] = 0.4;
        // Each output is the next input: 0.4 gives 0.58, which gives 0.6538, and so on. A kernel
        // that loaded several positions before storing would read the initial zeros and return 0.3
        // instead, so overlapping buffers must be handled one element after another.
        kernel(quadratic, buffer.data() + 1, buffer.data(), 17);
        double x = 0.4;
        for (int i = 1; i < 18; ++i)
        {
            x = Value(quadratic, x, fused);
            ASSERT_EQ(Bits(buffer[i]), Bits(x)) << i;
        }
        std::vector<double> inPlace = MVectorTest::RandomDoubles(17, -1, 1, 45), separate(17);
        kernel(quadratic, separate.data(), inPlace.data(), 17);
        // Full overlap, where each element is replaced by its own value. The separate result has
        // to be computed first, because this call destroys the positions.
        kernel(quadratic, inPlace.data(), inPlace.data(), 17);
        EXPECT_EQ(FirstBitDifference(inPlace, separate), -1);
    }
}
