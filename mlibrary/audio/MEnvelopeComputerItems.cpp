// The fifteen curve pieces of the envelope computer: how each is fitted to a segment, its value
// and slope at one position, and the vector kernels its blocks go to.

#include "audio/MEnvelopeComputer.h"

#include "vector/MInterpolationExponential.h"
#include "vector/MInterpolationPolynomial.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>
#include <type_traits>

namespace
{
using Item = MEnvelopeComputer::Item;
using Point = MEnvelopeComputer::Point;

/** The point type the MInterpolation set-ups read (members x and y). */
struct XY
{
    double x;
    double y;
};

XY ToXY(const Point& point) noexcept
{
    return {point.X, point.Y};
}

/** Calls the float or the double form of a kernel, by the element type T. */
#define MENVELOPE_KERNEL(T, Name, ...)                                                                                 \
    do                                                                                                                 \
    {                                                                                                                  \
        if constexpr (std::is_same_v<T, float>)                                                                        \
            Name##_FloatPtr(__VA_ARGS__);                                                                              \
        else                                                                                                           \
            Name##_DoublePtr(__VA_ARGS__);                                                                             \
    } while (false)

double FourthOrderValue(const MInterpolation::FourthOrder& curve, double x) noexcept
{
    const double u = x + curve.offset;
    const double u2 = u * u;
    // Equal to a4·u⁴ + a3·u³ + a2·u² + a1·u + a0, grouped around u².
    return (curve.a1 * u + curve.a0) + u2 * ((curve.a3 * u + curve.a2) + curve.a4 * u2);
}

double ExponentialValue(const MInterpolation::Exponential& curve, double x) noexcept
{
    // Computes 1 − (1 − t^p)^(1/p) for the fraction t of the segment: with p = 2 and t = 0.6 that
    // is 1 − √0.64 = 0.2. Both clamps keep a negative base out of pow, which would give NaN for a
    // fractional exponent. Positions before the start therefore yield the start level, and those
    // past the end yield the end level.
    const double t = std::max((x + curve.offset) * curve.scale, 0.0);
    const double b = std::max(1.0 - std::pow(t, curve.power), 0.0);
    return (1.0 - std::pow(b, curve.inversePower)) * curve.yRange + curve.yStart;
}

double QuadraticValue(double a2, double a1, double a0, double x) noexcept
{
    return (a2 * x + a1) * x + a0;
}

double BezierValue(const MInterpolation::BezierQuadratic& curve, double x) noexcept
{
    // When the flag is set the coefficients form a parabola in x itself; otherwise they are in the
    // curve parameter t.
    if (curve.linear)
        return QuadraticValue(curve.a2, curve.a1, curve.a0, x);
    // Solves the curve's x equation for t, then evaluates y at that t. Rounding at the edge can
    // push the discriminant slightly below zero, where sqrt would give NaN, so it counts as 0.
    const double discriminant = curve.discBase + curve.xa2 * x;
    const double t = curve.tVertex + (discriminant > 0.0 ? std::sqrt(discriminant) : 0.0) * curve.xa2Inverse;
    return (curve.a2 * t + curve.a1) * t + curve.a0;
}

/** trunc(v) as a 32-bit integer, −2^31 beyond its range (the pulse kernels' rule). */
int32_t TruncateToInt32(double v) noexcept
{
    // Casting a double outside the integer's range is undefined, hence the test first. The lower
    // bound lies one below the smallest integer because −2147483648.5 still truncates into range.
    // NaN fails the comparison and takes the same exit.
    if (!(v > -2147483649.0 && v < 2147483648.0))
        return INT_MIN;
    return static_cast<int32_t>(v);
}

/** The quartic record of "Mode 2" from a to b with curvature k. */
MInterpolation::FourthOrder FitFourthOrder(const Point& a, const Point& b, double k) noexcept
{
    MInterpolation::FourthOrder curve;
    curve.a4 = k;
    // In the unit square a positive k gives k·t⁴ + (1 − k)·t, and the other branch is that curve
    // for −k turned about the centre. Both pass through (0,0) and (1,1). At t = 0.5, k = 0.5 gives
    // 0.28125 and k = −0.5 gives 0.71875, which add up to 1. MoveToRect then places the curve
    // between a and b.
    if (k > 0.0)
        curve.a1 = 1.0 - k;
    else
    {
        curve.a3 = -4.0 * k;
        curve.a2 = 6.0 * k;
        curve.a1 = 1.0 - 3.0 * k;
    }
    curve.MoveToRect(ToXY(a), ToXY(b));
    return curve;
}

/** The power-curve record from a to b with the given exponent. */
MInterpolation::Exponential FitExponential(const Point& a, const Point& b, double power) noexcept
{
    // Needs a.X and b.X to differ and power to be non-zero. The exponents passed in come from exp
    // or HalfExponent, both positive here.
    MInterpolation::Exponential curve;
    curve.offset = -a.X;
    curve.scale = 1.0 / (b.X - a.X);
    curve.yStart = a.Y;
    curve.yRange = b.Y - a.Y;
    curve.power = power;
    curve.inversePower = 1.0 / power;
    return curve;
}

/** The exponent of a "Double 2" half: ln 2 / ln(1/h), h the half's share of the curvature. */
double HalfExponent(double h) noexcept
{
    // This exponent makes t^p equal 1/2 at t = h, so the curve passes through height 1 − h at
    // fraction h of its width. h = 0.5 gives exponent 1, a straight line; h = 0.25 gives 0.5. The
    // inner floor keeps the logarithm finite at h = 0, the outer one keeps the divisor positive at
    // h = 1.
    return 0.6931471805599453 / std::max(std::log(1.0 / std::max(h, 1e-10)), 1e-10);
}

/** Lower end and difference of the repeating kinds: from a.y to b.y, reversed when c < 0. */
void RepeatRange(const Point& a, const Point& b, double c, double& low, double& difference) noexcept
{
    // low is the level the shape starts from and need not be the smaller one; difference is
    // signed. From 2 to 5 with c = −0.5 the result is low 5 and difference −3.
    if (c < -1e-10)
    {
        low = b.Y;
        difference = a.Y - b.Y;
    }
    else
    {
        low = a.Y;
        difference = b.Y - a.Y;
    }
}

template <class T>
void FillValue(T* out, int count, double value) noexcept
{
    // A negative count would put the end before out.
    std::fill(out, out + std::max(count, 0), static_cast<T>(value));
}

//------------------------------------------------------------------------------
// Positions measured from the piece's start
//
// The float kernels of most kinds round positions and parameters to float and compute in single
// precision. Measured from 0, a piece 1e-4 wide at x = 4 keeps only a few bits of its own
// position, and a parabola written in absolute x cancels most of its digits. So the float forms
// hand those kernels positions measured from the piece's start (Item::Origin), computed in
// double, with the record rewritten for them. The Cubic record is kept that way for every form.

/** Where a block form measures its positions from: the piece's start, or 0 (absolute x). */
template <class T>
double BlockOrigin(const Item& item, bool byIndices) noexcept
{
    // Tested before the element type, because the cubic's coefficients are in x − Origin for
    // double blocks too.
    if (item.Type == Item::Cubic)
        return item.Origin;
    if constexpr (!std::is_same_v<T, float>)
        return 0.0;
    // A kind given an origin here must also have its record rewritten in Increasing and
    // ByPositions. Otherwise its kernel would combine shifted positions with parameters in
    // absolute x.
    switch (item.Type)
    {
    case Item::Linear:
    case Item::Quadratic:
    case Item::Exponencial:
    case Item::Stairs:
    case Item::Pulses:
    case Item::Saw:
    case Item::Triangles:
    case Item::Sines:
        return item.Origin;
    case Item::Bezier:
        // Just the parabola form has a rewriting for shifted positions; the true Bézier keeps
        // absolute x.
        return item.Record.Bezier.linear ? item.Origin : 0.0;
    case Item::DoubleExponential:
        // Its by-position kernel computes in double; the blocks go through the float single curve.
        return byIndices ? 0.0 : item.Origin;
    // Constants ignore the position; the quartic kinds and the bell hand their records over
    // unchanged, so they need absolute x.
    default:
        return 0.0;
    }
}

/** The line p1·x + p0 for positions measured from origin. */
MEnvelopeComputerItemData LinearFrom(const MEnvelopeComputerItemData& data, double origin) noexcept
{
    MEnvelopeComputerItemData moved = data;
    // The new constant term is the line's value at the origin. For 2·x − 7 and origin 4 it is 1,
    // so x = 4.5 becomes 0.5 and both forms give 2.
    moved.p0 = data.p1 * origin + data.p0;
    return moved;
}

/** A repeating shape (p0 its start) for positions measured from origin. */
MEnvelopeComputerItemData ShapeFrom(const MEnvelopeComputerItemData& data, double origin) noexcept
{
    MEnvelopeComputerItemData moved = data;
    // The fitted shapes have p0 equal to Origin, so with that origin the start becomes 0.
    moved.p0 = data.p0 - origin;
    return moved;
}

/** The parabola (a2·x + a1)·x + a0 for positions measured from origin. */
MInterpolation::Quadratic QuadraticFrom(double a2, double a1, double a0, double origin) noexcept
{
    // Expands a2·(u + origin)² + a1·(u + origin) + a0: the middle term is the slope at the origin
    // and the last the value there. For x² and origin 3 this gives 1, 6 and 9, and u = 1 yields
    // 16, the square of 4.
    return {a2, 2.0 * a2 * origin + a1, (a2 * origin + a1) * origin + a0};
}

MInterpolation::Exponential ExponentialFrom(const MInterpolation::Exponential& curve, double origin) noexcept
{
    MInterpolation::Exponential moved = curve;
    // The kernel adds offset to its position, so the amount taken off the positions is put back
    // here.
    moved.offset = curve.offset + origin;
    return moved;
}

/**
 * The Double kinds' blocks: the first half up to the split, the second from it on. The split is
 * found from the absolute start x; the kernel gets the start measured from origin.
 */
template <class T, class Curve, class Kernel>
void SplitIncreasing(const Curve& first, const Curve& second, double split, T* out, double x, double origin,
                     double step, int count, Kernel kernel) noexcept
{
    if (count < 1)
        return;
    if (split <= x)
    {
        kernel(second, out, x - origin, step, count);
        return;
    }
    // Counts the positions up to and including the split; step must be positive. From 0 in steps
    // of 0.4 with the split at 1 there are 3: 0, 0.4 and 0.8. A position exactly on the split goes
    // to the first half, whereas Get picks the second, but the halves are fitted to meet at that
    // point.
    const double firstPart = std::trunc((split - x) / step) + 1.0;
    // Compared as a double before the cast, so a tiny step cannot overflow the int.
    const int head = firstPart >= count ? count : static_cast<int>(firstPart);
    kernel(first, out, x - origin, step, head);
    // The second half starts from its absolute position, and the origin is taken off last.
    if (head < count)
        kernel(second, out + head, x + head * step - origin, step, count - head);
}

/** Fills out from the piece at x + i·step; the kernels see positions measured from origin. */
template <class T>
void Increasing(const Item& item, T* out, double x, double step, int count) noexcept
{
    // The record is a union, so the piece's type decides which member holds its parameters. With
    // origin 0 the rewriting helpers leave the record's values as they are, which lets the double
    // blocks share these calls.
    const Item::Records& r = item.Record;
    const double origin = BlockOrigin<T>(item, false);
    const double start = x - origin;
    switch (item.Type)
    {
    case Item::Constant:
        FillValue(out, count, r.Shape.p0);
        break;
    case Item::Linear:
        MENVELOPE_KERNEL(T, MEnvelope_ItemLinear_GetIncreasing, LinearFrom(r.Shape, origin), out, start, step, count);
        break;
    case Item::Stairs:
        MENVELOPE_KERNEL(T, MEnvelope_ItemStairs_GetIncreasing, ShapeFrom(r.Shape, origin), out, start, step, count);
        break;
    case Item::Pulses:
        MENVELOPE_KERNEL(T, MEnvelope_ItemPulses_GetIncreasing, ShapeFrom(r.Shape, origin), out, start, step, count);
        break;
    case Item::Saw:
        MENVELOPE_KERNEL(T, MEnvelope_ItemSaw_GetIncreasing, ShapeFrom(r.Shape, origin), out, start, step, count);
        break;
    case Item::Triangles:
        MENVELOPE_KERNEL(T, MEnvelope_ItemTriangles_GetIncreasing, ShapeFrom(r.Shape, origin), out, start, step,
                         count);
        break;
    case Item::Sines:
        MENVELOPE_KERNEL(T, MEnvelope_ItemSines_GetIncreasing, ShapeFrom(r.Shape, origin), out, start, step, count);
        break;
    // The bell's kernel adds to out instead of overwriting it, so out must already hold the line
    // or the earlier bells.
    case Item::Bell:
        MENVELOPE_KERNEL(T, MEnvelope_ItemBell_GetIncreasing, r.Shape, out, x, step, count);
        break;
    case Item::Quadratic:
        MENVELOPE_KERNEL(T, MInterpolation_Quadratic_GetIncreasing,
                         QuadraticFrom(r.Quadratic.a2, r.Quadratic.a1, r.Quadratic.a0, origin), out, start, step,
                         count);
        break;
    case Item::Bezier:
        if (r.Bezier.linear)
            MENVELOPE_KERNEL(T, MInterpolation_Quadratic_GetIncreasing,
                             QuadraticFrom(r.Bezier.a2, r.Bezier.a1, r.Bezier.a0, origin), out, start, step, count);
        else
            MENVELOPE_KERNEL(T, MInterpolation_BezierQuadratic_GetIncreasing, r.Bezier, out, x, step, count);
        break;
    case Item::Cubic:
        MENVELOPE_KERNEL(T, MInterpolation_Cubic_GetIncreasing, r.Cubic, out, start, step, count);
        break;
    case Item::FourthOrder:
        MENVELOPE_KERNEL(T, MInterpolation_FourthOrder_GetIncreasing, r.FourthOrder, out, x, step, count);
        break;
    case Item::Exponencial:
        MENVELOPE_KERNEL(T, MInterpolation_Exponential_GetIncreasing, ExponentialFrom(r.Exponential, origin), out,
                         start, step, count);
        break;
    case Item::DoubleFourthOrder:
        SplitIncreasing(r.DoubleFourthOrder.first, r.DoubleFourthOrder.second, r.DoubleFourthOrder.splitX, out, x,
                        0.0, step, count,
                        [](const MInterpolation::FourthOrder& curve, T* o, double at, double s, int n) {
                            MENVELOPE_KERNEL(T, MInterpolation_FourthOrder_GetIncreasing, curve, o, at, s, n);
                        });
        break;
    case Item::DoubleExponential:
        // The split is stored in absolute x, so the absolute start goes in along with the origin.
        // The lambda adjusts either half's offset to match the shifted positions.
        SplitIncreasing(r.DoubleExponential.first, r.DoubleExponential.second, r.DoubleExponential.splitX, out, x,
                        origin, step, count,
                        [origin](const MInterpolation::Exponential& curve, T* o, double at, double s, int n) {
                            MENVELOPE_KERNEL(T, MInterpolation_Exponential_GetIncreasing,
                                             ExponentialFrom(curve, origin), o, at, s, n);
                        });
        break;
    }
}

/** Fills out from the piece at positions already measured from origin. */
template <class T>
void ByPositions(const Item& item, T* out, const T* xs, int count, double origin) noexcept
{
    const Item::Records& r = item.Record;
    switch (item.Type)
    {
    case Item::Constant:
        FillValue(out, count, r.Shape.p0);
        break;
    case Item::Linear:
        MENVELOPE_KERNEL(T, MEnvelope_ItemLinear_GetByIndices, LinearFrom(r.Shape, origin), out, xs, count);
        break;
    case Item::Stairs:
        MENVELOPE_KERNEL(T, MEnvelope_ItemStairs_GetByIndices, ShapeFrom(r.Shape, origin), out, xs, count);
        break;
    case Item::Pulses:
        MENVELOPE_KERNEL(T, MEnvelope_ItemPulses_GetByIndices, ShapeFrom(r.Shape, origin), out, xs, count);
        break;
    case Item::Saw:
        MENVELOPE_KERNEL(T, MEnvelope_ItemSaw_GetByIndices, ShapeFrom(r.Shape, origin), out, xs, count);
        break;
    case Item::Triangles:
        MENVELOPE_KERNEL(T, MEnvelope_ItemTriangles_GetByIndices, ShapeFrom(r.Shape, origin), out, xs, count);
        break;
    case Item::Sines:
        MENVELOPE_KERNEL(T, MEnvelope_ItemSines_GetByIndices, ShapeFrom(r.Shape, origin), out, xs, count);
        break;
    case Item::Bell:
        MENVELOPE_KERNEL(T, MEnvelope_ItemBell_GetByIndices, r.Shape, out, xs, count);
        break;
    case Item::Quadratic:
        MENVELOPE_KERNEL(T, MInterpolation_Quadratic_GetByIndices,
                         QuadraticFrom(r.Quadratic.a2, r.Quadratic.a1, r.Quadratic.a0, origin), out, xs, count);
        break;
    case Item::Bezier:
        if (r.Bezier.linear)
            MENVELOPE_KERNEL(T, MInterpolation_Quadratic_GetByIndices,
                             QuadraticFrom(r.Bezier.a2, r.Bezier.a1, r.Bezier.a0, origin), out, xs, count);
        else
            MENVELOPE_KERNEL(T, MInterpolation_BezierQuadratic_GetByIndices, r.Bezier, out, xs, count);
        break;
    // Expects positions relative to Origin, which BlockOrigin supplies for both element types.
    case Item::Cubic:
        MENVELOPE_KERNEL(T, MInterpolation_Cubic_GetByIndices, r.Cubic, out, xs, count);
        break;
    case Item::FourthOrder:
        MENVELOPE_KERNEL(T, MInterpolation_FourthOrder_GetByIndices, r.FourthOrder, out, xs, count);
        break;
    case Item::Exponencial:
        MENVELOPE_KERNEL(T, MInterpolation_Exponential_GetByIndices, ExponentialFrom(r.Exponential, origin), out, xs,
                         count);
        break;
    // Both double kinds pass their whole record, split included, in absolute x. That holds because
    // BlockOrigin returns 0 for them when asked on behalf of ByIndices.
    case Item::DoubleFourthOrder:
        MENVELOPE_KERNEL(T, MInterpolation_DoubleFourthOrder_GetByIndices, r.DoubleFourthOrder, out, xs, count);
        break;
    case Item::DoubleExponential:
        MENVELOPE_KERNEL(T, MInterpolation_DoubleExponential_GetByIndices, r.DoubleExponential, out, xs, count);
        break;
    }
}

/** Fills out from the piece at xs[i]; out may be xs. */
template <class T>
void ByIndices(const Item& item, T* out, const T* xs, int count) noexcept
{
    const double origin = BlockOrigin<T>(item, true);
    // No shift means no copy: the positions go straight to the kernel.
    if (origin == 0.0)
    {
        ByPositions(item, out, xs, count, 0.0);
        return;
    }
    // Measured from the origin in double, a block at a time (read before out is written).
    constexpr int Block = 256;
    T moved[Block];
    for (int done = 0; done < count; done += Block)
    {
        // 600 positions go through as 256, 256 and 88, which keeps the buffer on the stack at a
        // fixed size.
        const int n = std::min(Block, count - done);
        // The difference is taken before rounding to T, because the origin is a double and would
        // lose digits if it were rounded first.
        for (int i = 0; i < n; ++i)
            moved[i] = static_cast<T>(static_cast<double>(xs[done + i]) - origin);
        ByPositions(item, out + done, moved, n, origin);
    }
}
} // namespace

//==============================================================================
// Values and slopes

double Item::Get(double x) const noexcept
{
    const MEnvelopeComputerItemData& d = Record.Shape;
    switch (Type)
    {
    case Constant:
        return d.p0;
    case Linear:
        return d.p1 * x + d.p0;
    case Quadratic:
        return QuadraticValue(Record.Quadratic.a2, Record.Quadratic.a1, Record.Quadratic.a0, x);
    case FourthOrder:
        return FourthOrderValue(Record.FourthOrder, x);
    case Exponencial:
        return ExponentialValue(Record.Exponential, x);
    case Bezier:
        return BezierValue(Record.Bezier, x);
    case DoubleFourthOrder:
    {
        const MInterpolation::DoubleFourthOrder& curve = Record.DoubleFourthOrder;
        // The split itself belongs to the second half.
        return FourthOrderValue(x >= curve.splitX ? curve.second : curve.first, x);
    }
    case DoubleExponential:
    {
        const MInterpolation::DoubleExponential& curve = Record.DoubleExponential;
        return ExponentialValue(x >= curve.splitX ? curve.second : curve.first, x);
    }
    case Cubic:
    {
        const MInterpolation::Cubic& curve = Record.Cubic;
        const double u = x - Origin;
        return ((curve.a3 * u + curve.a2) * u + curve.a1) * u + curve.a0;
    }
    case Stairs:
        // Four stairs from (0,0) to (8,8) have p3 = 0.5 and p4 = 2, so x = 5 gives trunc(2.5)·2 =
        // 4. Truncating towards zero keeps a position just before the start on the first stair.
        return d.p1 + std::trunc((x - d.p0) * d.p3) * d.p4;
    case Pulses:
        // Even half-periods take p1 and odd ones p2. With half-periods 1 wide from 0, x = 2.5
        // falls in number 2 and gives p1, x = 3.2 in number 3 and gives p2.
        return (TruncateToInt32((x - d.p0) * d.p4) & 1) == 0 ? d.p1 : d.p2;
    case Saw:
    {
        const double u = (x - d.p0) * d.p3;
        // The fraction of the tooth runs from 0 up to but excluding 1, so a tooth approaches p1 +
        // p2 and then drops back to p1. Two teeth over 0 to 4 give u = 1.5 at x = 3, half way up
        // the second.
        return d.p1 + (u - std::floor(u)) * d.p2;
    }
    case Triangles:
    {
        const double u = (x - d.p0) * d.p4;
        // Folds the fraction of a period into a rise and a fall: 0 gives 0, 0.25 gives 0.5, 0.5
        // gives 1 and 0.75 gives 0.5 again.
        return d.p1 + (1.0 - std::fabs(2.0 * (u - std::floor(u)) - 1.0)) * d.p2;
    }
    case Sines:
        // The quarter-turn shift puts the start at the bottom of the sine, where the value is p1 −
        // p2.
        return d.p1 + d.p2 * std::sin((x - d.p0) * d.p4 - std::numbers::pi / 2);
    case Bell:
    {
        // p0 holds the negated centre, hence the addition.
        const double u = (x + d.p0) * d.p1;
        return d.p2 * std::exp(-(u * u));
    }
    }
    return 0.0;
}

double Item::GetDerivativeLeft(double x) const noexcept
{
    switch (Type)
    {
    case Constant:
    // Stairs and pulses count as flat: their jumps are left out of the slope, so a curve joined to
    // them starts or ends level.
    case Stairs:
    case Pulses:
        return 0.0;
    case Linear:
        return Record.Shape.p1;
    case Quadratic:
        return 2.0 * Record.Quadratic.a2 * x + Record.Quadratic.a1;
    case Cubic:
    {
        // The derivative is taken in the same shifted variable as the value; shifting x does not
        // change a slope.
        const double u = x - Origin;
        return (3.0 * Record.Cubic.a3 * u + 2.0 * Record.Cubic.a2) * u + Record.Cubic.a1;
    }
    case FourthOrder:
    {
        const MInterpolation::FourthOrder& curve = Record.FourthOrder;
        const double u = x + curve.offset;
        return ((4.0 * curve.a4 * u + 3.0 * curve.a3) * u + 2.0 * curve.a2) * u + curve.a1;
    }
    default:
        // Steps backwards, so that at the end of a piece the second sample still lies inside it.
        // BuildSmoothSegments asks for the left slope just there.
        return (Get(x) - Get(x - 1e-10)) * 1e10;
    }
}

double Item::GetDerivativeRight(double x) const noexcept
{
    switch (Type)
    {
    case Constant:
    case Stairs:
    case Pulses:
    case Linear:
    case Quadratic:
    case Cubic:
    case FourthOrder:
        // These kinds have one formula across the piece, or count as flat, so both sides agree.
        return GetDerivativeLeft(x);
    default:
        // Steps forwards, the counterpart for a piece's start, where its left neighbour's formula
        // would no longer apply.
        return (Get(x + 1e-10) - Get(x)) * 1e10;
    }
}

void Item::GetIncreasing(double* out, double x, double step, int count) const noexcept
{
    Increasing(*this, out, x, step, count);
}

void Item::GetIncreasing(float* out, double x, double step, int count) const noexcept
{
    Increasing(*this, out, x, step, count);
}

void Item::GetByIndices(double* out, const double* xs, int count) const noexcept
{
    ByIndices(*this, out, xs, count);
}

void Item::GetByIndices(float* out, const float* xs, int count) const noexcept
{
    ByIndices(*this, out, xs, count);
}

//==============================================================================
// Fitting

MEnvelopeComputer::ItemConstant::ItemConstant(double value, double xEnd) noexcept : Item(Constant, xEnd)
{
    Record.Shape.p0 = value;
}

MEnvelopeComputer::ItemLinear::ItemLinear(const Point& a, const Point& b) noexcept : Item(Linear, b.X)
{
    Origin = a.X;
    // The ends must differ in x. From (4,1) to (6,5) the slope is 2 and p0, the line's value at x
    // = 0, is −7.
    const double slope = (b.Y - a.Y) / (b.X - a.X);
    Record.Shape.p1 = slope;
    Record.Shape.p0 = a.Y - slope * a.X;
}

MEnvelopeComputer::ItemQuadratic::ItemQuadratic(const Point& a, const Point& b, double c) noexcept
    : Item(Quadratic, b.X)
{
    Origin = a.X;
    const double dx = b.X - a.X;
    const double dy = b.Y - a.Y;
    // From (0,0) to (2,4) with c = 0.5 the start slope is 1 and a2 is (4 − 2)/4 = 0.5, so the end
    // slope is 3: half and one and a half times the mean slope of 2.
    const double startSlope = (1.0 - c) * dy / dx;
    MInterpolation::Quadratic& curve = Record.Quadratic;
    curve.a2 = (dy - startSlope * dx) / (dx * dx);
    // The parabola was found relative to a; these two lines restate it in absolute x, keeping its
    // slope and value at a.X.
    curve.a1 = startSlope - 2.0 * curve.a2 * a.X;
    curve.a0 = a.Y - (startSlope - curve.a2 * a.X) * a.X;
}

MEnvelopeComputer::ItemFourthOrder::ItemFourthOrder(const Point& a, const Point& b, double c) noexcept
    : Item(FourthOrder, b.X)
{
    Origin = a.X;
    Record.FourthOrder = FitFourthOrder(a, b, c);
}

MEnvelopeComputer::ItemExponencial::ItemExponencial(const Point& a, const Point& b, double c) noexcept
    : Item(Exponencial, b.X)
{
    Origin = a.X;
    // The exponential keeps the power positive for either sign of c; c = 0 gives 1, the straight
    // line, and c = 1 about 20.
    Record.Exponential = FitExponential(a, b, std::exp(c * 3.0));
}

// cx and c place the control point within the segment's box: −1 is the side of a, 0 the middle and
// 1 the side of b. From (0,0) to (4,2) with cx = 0.5 and c = −0.5 it lies at (3, 0.5).
MEnvelopeComputer::ItemBezier::ItemBezier(const Point& a, const Point& b, double cx, double c) noexcept
    : ItemBezier(a, Point(a.X + (b.X - a.X) * (cx + 1.0) / 2.0, a.Y + (b.Y - a.Y) * (c + 1.0) / 2.0), b)
{
}

MEnvelopeComputer::ItemBezier::ItemBezier(const Point& a, const Point& control, const Point& b) noexcept
    : Item(Bezier, b.X)
{
    Origin = a.X;
    Record.Bezier.Initialize(ToXY(a), ToXY(control), ToXY(b));
}

MEnvelopeComputer::ItemDoubleFourthOrder::ItemDoubleFourthOrder(const Point& a, const Point& b, double c) noexcept
    : Item(DoubleFourthOrder, b.X)
{
    Origin = a.X;
    const Point middle((a.X + b.X) / 2.0, (a.Y + b.Y) / 2.0);
    Record.DoubleFourthOrder.first = FitFourthOrder(a, middle, c);
    // The opposite sign makes the slopes agree where the halves meet: relative to the mean slope
    // both are 1 + 3c for positive c and 1 + c for negative c. With c = 0.5 the curve is 2.5 times
    // as steep in the middle and half as steep at its ends.
    Record.DoubleFourthOrder.second = FitFourthOrder(middle, b, -c);
    Record.DoubleFourthOrder.splitX = middle.X;
}

MEnvelopeComputer::ItemDoubleExponential::ItemDoubleExponential(const Point& a, const Point& b, double c) noexcept
    : Item(DoubleExponential, b.X)
{
    Origin = a.X;
    const Point middle((a.X + b.X) * 0.5, (a.Y + b.Y) * 0.5);
    // The two shares add up to 1, which bends the halves in opposite ways. For c = 0.5 they are
    // 0.75 and 0.25: the first half is at a quarter of its height after three quarters of its
    // width, the second at three quarters of its height after one quarter.
    Record.DoubleExponential.first = FitExponential(a, middle, HalfExponent(c * 0.5 + 0.5));
    Record.DoubleExponential.second = FitExponential(middle, b, HalfExponent(0.5 - c * 0.5));
    Record.DoubleExponential.splitX = middle.X;
}

MEnvelopeComputer::ItemCubic::ItemCubic(const Point& a, double slopeA, const Point& b, double slopeB) noexcept
    : Item(Cubic, b.X)
{
    // Written around a.x: in absolute x the terms of a narrow cubic far from 0 cancel.
    Origin = a.X;
    // x is given relative to a while y stays absolute, so whoever reads this record must subtract
    // Origin from x but must not add a level.
    Record.Cubic.InitializeByDerivatives(XY{0.0, a.Y}, slopeA, XY{b.X - a.X, b.Y}, slopeB);
}

MEnvelopeComputer::ItemStairs::ItemStairs(const Point& a, const Point& b, double n) noexcept : Item(Stairs, b.X)
{
    Origin = a.X;
    MEnvelopeComputerItemData& d = Record.Shape;
    d.p0 = a.X;
    d.p1 = a.Y;
    // p2 is the width of a stair, p3 its inverse for counting stairs without a division, and p4
    // the signed rise.
    d.p2 = (b.X - a.X) / n;
    d.p3 = 1.0 / d.p2;
    d.p4 = (b.Y - a.Y) / n;
}

MEnvelopeComputer::ItemPulses::ItemPulses(const Point& a, const Point& b, double n, double c) noexcept
    : Item(Pulses, b.X)
{
    Origin = a.X;
    MEnvelopeComputerItemData& d = Record.Shape;
    d.p0 = a.X;
    // Values of c within 1e-10 of zero count as zero and leave the start level first.
    d.p1 = c > 1e-10 ? b.Y : a.Y;
    d.p2 = c > 1e-10 ? a.Y : b.Y;
    // Two pulses over a width of 4 give half-periods of 1, so the levels run p1, p2, p1, p2.
    d.p3 = (b.X - a.X) / (2.0 * n);
    d.p4 = 1.0 / d.p3;
}

MEnvelopeComputer::ItemSaw::ItemSaw(const Point& a, const Point& b, double n, double c) noexcept : Item(Saw, b.X)
{
    Origin = a.X;
    MEnvelopeComputerItemData& d = Record.Shape;
    d.p0 = a.X;
    RepeatRange(a, b, c, d.p1, d.p2);
    // Teeth per unit of x: two teeth over a width of 4 give 0.5.
    d.p3 = n / (b.X - a.X);
}

MEnvelopeComputer::ItemTriangles::ItemTriangles(const Point& a, const Point& b, double n, double c) noexcept
    : Item(Triangles, b.X)
{
    Origin = a.X;
    MEnvelopeComputerItemData& d = Record.Shape;
    d.p0 = a.X;
    RepeatRange(a, b, c, d.p1, d.p2);
    // The missing half period makes a whole n end on a peak: n = 2 over a width of 3 gives 0.5
    // periods per unit and u = 1.5 at the end.
    d.p4 = (n - 0.5) / (b.X - a.X);
}

MEnvelopeComputer::ItemSines::ItemSines(const Point& a, const Point& b, double n, double c) noexcept
    : Item(Sines, b.X)
{
    Origin = a.X;
    MEnvelopeComputerItemData& d = Record.Shape;
    d.p0 = a.X;
    d.p1 = (a.Y + b.Y) / 2.0;
    // Swapping the sign of the amplitude turns the sine upside down, so a negative c starts at b's
    // level and, for a whole n, ends at a's.
    d.p2 = c < -1e-10 ? (a.Y - b.Y) / 2.0 : (b.Y - a.Y) / 2.0;
    // The phase covers 2πn − π in all, an odd number of half turns for a whole n, which leads from
    // one extreme to the other.
    d.p4 = (2.0 * n * std::numbers::pi - std::numbers::pi) / (b.X - a.X);
}

// The end of 0 has no effect, since Bells mode sums its pieces without looking them up by x.
// Origin stays 0 as well, in keeping with the absolute positions the bell's kernel receives.
MEnvelopeComputer::ItemBell::ItemBell(double centre, double width, double height) noexcept : Item(Bell, 0.0)
{
    MEnvelopeComputerItemData& d = Record.Shape;
    d.p0 = -centre;
    d.p1 = width;
    d.p2 = height;
}
