/*
 * Computes e^x, ln x and sine with cosine one value at a time, as expected results for bitwise
 * comparison. The exponentials and logarithms settle NaN, infinities and out-of-range input first,
 * then reduce the argument to a small remainder and evaluate a polynomial or a ratio of two. Sine
 * and cosine have no such early exit and take a negative quadrant for input beyond the int32
 * range. The order of fused and plain operations fixes the rounding, so a regrouping that is equal
 * on paper can change the last bit.
 */
#pragma once

// Scalar models of the vector approximations of e^x, ln x and sin/cos, one element at a time
// with std::fma where the kernels fuse: the 8-lane vector lanes must match them bit for bit.
// Written from the algorithm's description, independently of the lane code (frexp and ldexp
// instead of bit fields, plain integers instead of lane masks).

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace MVectorMathReference
{
inline float FloatFromBits(std::uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}
inline double DoubleFromBits(std::uint64_t bits)
{
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

//------------------------------------------------------------------------------
// Single precision
//------------------------------------------------------------------------------

inline float ExpFloatReduced(float x, float n)
{
    // Computes r = x - n·ln 2 with ln 2 split into 0.693359375 - 2.1219444e-4. The first part has
    // few significant bits, so little is lost when n times it cancels against x.
    const float s = std::fma(n, 0.693359375f, -x);
    const float r = std::fma(n, 2.1219444e-4f, -s);
    const float r2 = r * r;
    const float r4 = r2 * r2;
    const float c2 = 0.5f, c3 = float(1.0 / 6), c4 = float(1.0 / 24), c5 = float(1.0 / 120),
                c6 = float(1.0 / 720), c7 = float(1.0 / 5040);
    const float a = std::fma(c3, r, c2);
    const float b = std::fma(c7, r, c6);
    const float c = std::fma(c5, r, c4);
    // The sum gathers the coefficients of r^2 to r^7, so q below is e^r - 1.
    float sum = std::fma(r4, b, a);
    sum = std::fma(r2, c, sum);
    const float q = std::fma(sum, r2, r);
    // Callers keep |x| under 87.3, so n stays within ±126 and 2^n is a normal float.
    const float power = std::ldexp(1.0f, static_cast<int>(n));
    // Adding power inside the fused step gives 2^n·(1 + q) with one rounding.
    return std::fma(power, q, power);
}

inline float ExpFloatLimited(float x, float value)
{
    if (std::isnan(x))
        return x;
    if (std::fabs(x) >= 87.3f)
        return x < 0 ? 0.0f : INFINITY;
    return value;
}

/** E(x); with halfArgument, the rule for x > 87 (the caller decides whether it applies). */
inline float ExpFloat(float x, bool halfArgument = false)
{
    // Squares e^(x/2) to reach results the plain path cuts off: x = 88 gives h = 44 and a finite
    // square, while without halfArgument 88 is past 87.3 and gives infinity.
    if (halfArgument && x > 87.0f)
    {
        const float h = x * 0.5f;
        if (!(std::fabs(h) < 87.3f))
            return ExpFloatLimited(h, 0.0f) * ExpFloatLimited(h, 0.0f);
        const float e = ExpFloatReduced(h, std::nearbyint(x * 0.7213475f));
        return e * e;
    }
    // The negated comparison is also true for NaN, which ExpFloatLimited then returns unchanged.
    if (!(std::fabs(x) < 87.3f))
        return ExpFloatLimited(x, 0.0f);
    return ExpFloatReduced(x, std::nearbyint(x * 1.442695f));
}

inline float LnFloat(float x)
{
    if (std::isnan(x) || x == INFINITY)
        return x;
    // Zeros and subnormals of either sign give minus infinity; other negative values give a NaN
    // with fixed bits, since the comparison is bitwise.
    if (x < FLT_MIN)
        return std::fabs(x) < FLT_MIN ? -INFINITY : FloatFromBits(0x7FC00101u);
    int exponent;
    float m = std::frexp(x, &exponent); // x = m · 2^exponent, 0.5 <= m < 1
    // Moves the mantissa to about 0.707 to 1.414, so that t stays near 0. For x = 3, m = 0.75 and
    // exponent = 2 give k = 2, t = -0.25; for x = 5, m = 0.625 and exponent = 3 give k = 2, t =
    // 0.25.
    const bool upper = m > 0.70710677f;
    const float k = static_cast<float>(exponent - 1 + (upper ? 1 : 0));
    const float t = upper ? m - 1.0f : (m - 1.0f) + m;
    const float t2 = t * t, t4 = t2 * t2, t8 = t4 * t4;
    const float p01 = std::fma(-0.24999994f, t, 0.3333333f);
    const float p23 = std::fma(-0.16668057f, t, 0.20000714f);
    const float p45 = std::fma(-0.12420141f, t, 0.14249323f);
    const float p67 = std::fma(-0.1151461f, t, 0.116769984f);
    float p = std::fma(0.070376836f, t8, p01);
    p = std::fma(t2, p23, p);
    p = std::fma(t4, std::fma(t2, p67, p45), p);
    const float t3p = (t2 * t) * p;
    // The result is k·ln 2 + t - t²/2 + t³·p; h holds t²/2 - t, and w joins the small part of ln 2
    // to the cubic term.
    const float h = std::fma(t2, 0.5f, -t);
    const float w = std::fma(k, 2.1219444e-4f, -t3p);
    return std::fma(k, 0.693359375f, -(h + w));
}

/** The quadrant q of the reduction (j rounded up to even), as the kernels form it. */
inline std::int32_t SinCosQuadrant(double product)
{
    // Truncation to int32 with INT_MIN beyond its range, as the hardware conversion gives.
    const std::int32_t j = (std::isnan(product) || product >= 2147483648.0 || product <= -2147483649.0)
                               ? INT_MIN
                               : static_cast<std::int32_t>(product);
    // Rounds odd j up: 1 becomes 2, 2 stays 2, 3 becomes 4. The addition is unsigned because
    // INT_MAX + 1 would overflow a signed integer; INT_MIN stays INT_MIN.
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(j) + 1u) & ~1u);
}

/** Vector sine-cosine of one float; clampOverflow as the envelope sine uses it. */
inline void SinCosFloat(float x, float& sine, float& cosine, bool clampOverflow = false)
{
    const float a = std::fabs(x);
    const std::int32_t q = SinCosQuadrant(static_cast<double>(a * 1.2732395f));
    const float y = static_cast<float>(q);
    // Subtracts q·π/4 from a in three parts of falling size, leaving r within about ±π/4 for
    // moderate x. For x = 2, q = 2 and r = 0.4292.
    float w = std::fma(y, 0.78515625f, -a);
    w = std::fma(y, 2.4187565e-4f, w);
    const float r = std::fma(-y, 3.774895e-8f, -w);
    const float z = r * r, z2 = z * z;
    float u = std::fma(z, 0.008332161f, -0.16666655f);
    u = std::fma(z2, -1.9515296e-4f, u);
    float s = std::fma(z * r, u, r);
    float v = std::fma(z, -0.0013887316f, 0.041666646f);
    v = std::fma(z2, 2.4433157e-5f, v);
    float c = std::fma(z2, v, std::fma(z, -0.5f, 1.0f));
    // A negative q marks input whose product was NaN or beyond int32. The clamp then gives a zero
    // sine with the sign of x and a cosine of 1.
    if (clampOverflow && q < 0)
    {
        s = 0.0f;
        c = 1.0f;
    }
    // An odd multiple of π/2 exchanges the two functions: for x = 2, sine takes cos(0.4292) =
    // 0.909.
    const bool swap = (q & 2) != 0;
    sine = swap ? c : s;
    cosine = swap ? s : c;
    // Testing the sign bit instead of x < 0 makes the sine of -0.0 come out as -0.0.
    if (((q & 4) != 0) != std::signbit(x))
        sine = -sine;
    // Cosine is negative where q modulo 8 is 2 or 4.
    if (((q + 2) & 4) != 0)
        cosine = -cosine;
}

//------------------------------------------------------------------------------
// Double precision
//------------------------------------------------------------------------------

inline double ExpDoubleReduced(double x, double n)
{
    // Here both parts of ln 2 are subtracted, the larger first, so their sum is ln 2 itself.
    const double r = std::fma(-n, 1.4286068203094173e-6, std::fma(-n, 0.693145751953125, x));
    const double r2 = r * r, r4 = r2 * r2, r8 = r4 * r4;
    double c[14];
    double factorial = 1;
    for (int k = 1; k < 14; ++k)
    {
        factorial *= k;
        c[k] = 1.0 / factorial; // exact factorials up to 13!, so each is the rounded 1/k!
    }
    const double p23 = std::fma(c[3], r, c[2]);
    const double p45 = std::fma(c[5], r, c[4]);
    const double p67 = std::fma(c[7], r, c[6]);
    const double p89 = std::fma(c[9], r, c[8]);
    const double p1011 = std::fma(c[11], r, c[10]);
    const double p1213 = std::fma(c[13], r, c[12]);
    const double t4 = std::fma(r2, p67, p45);
    double t8 = std::fma(r2, p1011, p89);
    t8 = std::fma(r4, p1213, t8);
    // Joins the pairs by powers of r into e^r - 1, up to the r^13 term.
    const double q = std::fma(r8, t8, std::fma(r4, t4, std::fma(r2, p23, r)));
    const double power = std::ldexp(1.0, static_cast<int>(n));
    return std::fma(power, q, power);
}

inline double ExpDoubleLimited(double x, double value)
{
    if (std::isnan(x))
        return x;
    if (std::fabs(x) >= 708.39)
        return x < 0 ? 0.0 : INFINITY;
    return value;
}

inline double ExpDouble(double x, bool halfArgument = false)
{
    // For x = 709 the plain path gives infinity, while h = 354.5 has a finite square.
    if (halfArgument && x > 708.0)
    {
        const double h = x * 0.5;
        if (!(std::fabs(h) < 708.39))
            return ExpDoubleLimited(h, 0.0) * ExpDoubleLimited(h, 0.0);
        const double e = ExpDoubleReduced(h, std::nearbyint(x * 0.7213475204444817));
        return e * e;
    }
    if (!(std::fabs(x) < 708.39))
        return ExpDoubleLimited(x, 0.0);
    return ExpDoubleReduced(x, std::nearbyint(x * 1.4426950408889634));
}

inline double LnDouble(double x)
{
    if (std::isnan(x) || x == INFINITY)
        return x;
    if (x < DBL_MIN)
        return std::fabs(x) < DBL_MIN ? -INFINITY : DoubleFromBits(0x7FF8000000000101ull);
    int exponent;
    const double m = std::frexp(x, &exponent);
    const bool upper = m > 0.7071067811865476;
    const double k = exponent - 1 + (upper ? 1 : 0);
    const double t = upper ? m - 1.0 : (m - 1.0) + m;
    const double t2 = t * t, t4 = t2 * t2;
    // Unlike LnFloat, the cubic term's factor is a ratio of two fifth-degree polynomials; the
    // leading coefficient of q is 1, hence the bare t.
    const double p = std::fma(t4, std::fma(1.0187566380458093e-4, t, 0.497494994976747),
                              std::fma(t2, std::fma(4.705791198788817, t, 14.498922534161093),
                                       std::fma(17.936867850781983, t, 7.708387337558854)));
    const double q = std::fma(t4, t + 11.287358718916746,
                              std::fma(t2, std::fma(45.227914583753225, t, 82.98752669127767),
                                       std::fma(71.15447506185639, t, 23.125162012676533)));
    const double ratio = ((t2 * t) * p) / q;
    const double h = std::fma(t2, 0.5, -t);
    const double w = std::fma(k, 2.1219444005469057e-4, -ratio);
    return std::fma(k, 0.693359375, -(h + w));
}

inline void SinCosDouble(double x, double& sine, double& cosine, bool clampOverflow = false)
{
    const double a = std::fabs(x);
    // The product is formed in double here, whereas SinCosFloat rounds it to float before
    // widening.
    const std::int32_t q = SinCosQuadrant(a * 1.2732395447351628);
    const double y = q;
    double w = std::fma(y, 0.7853981554508209, -a);
    w = std::fma(y, 7.946627356147928e-9, w);
    const double r = std::fma(-y, 3.061616997868383e-17, -w);
    const double z = r * r, z2 = z * z, z4 = z2 * z2;
    const double u = std::fma(z4, std::fma(1.5896230157654656e-10, z, -2.5050747762857807e-8),
                              std::fma(z2, std::fma(2.7557313621385722e-6, z, -1.984126982958954e-4),
                                       std::fma(0.008333333333322118, z, -0.1666666666666663)));
    double s = std::fma(z * r, u, r);
    const double v = std::fma(z4, std::fma(-1.1358536521387682e-11, z, 2.087570084197473e-9),
                              std::fma(z2, std::fma(-2.755731417929674e-7, z, 2.4801587288851704e-5),
                                       std::fma(-0.0013888888888873056, z, 0.041666666666666595)));
    double c = std::fma(z2, v, -std::fma(z, 0.5, -1.0));
    // Same rule as in SinCosFloat: q is negative for products that are NaN or beyond int32.
    if (clampOverflow && q < 0)
    {
        s = 0.0;
        c = 1.0;
    }
    const bool swap = (q & 2) != 0;
    sine = swap ? c : s;
    cosine = swap ? s : c;
    if (((q & 4) != 0) != std::signbit(x))
        sine = -sine;
    if (((q + 2) & 4) != 0)
        cosine = -cosine;
}
} // namespace MVectorMathReference
