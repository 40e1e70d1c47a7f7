/*
 * Draws the small curve pictures into coverage masks. DrawCurvatureIcon clears a mask and puts its
 * pen at the lower left corner of the plot. Step shapes then go through DrawPolyLine as fixed
 * corners, the others through DrawCurve, which asks CurveValue for a height per column. Both end
 * in LineTo, and the pen position kept in the mask is what joins one segment to the next.
 */
#include "instruments/MCurvatureIcons.h"

#include "audio/MEnvelope.h"
#include "kernel/MException.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace
{
using Point = MVector2DT<double>;

constexpr MAlphaOp::Add FullStrength{255};
// Rows grow downwards, so a curve value v lands on row 45 - 42 * v: 0 gives row 45, 0.5 row 24 and
// 1 row 3.
constexpr double Left = 3.0, Bottom = 45.0, Span = 42.0;

double Fraction(double value) noexcept
{
    return value - std::trunc(value);
}

/** The curve value f(t) of a curve-drawn type at column x (t = (x - 3) / 42). */
double CurveValue(int type, double x) noexcept
{
    const double t = (x - 3.0) * 0.023809523809523808;
    switch (type)
    {
    case MEnvelopeItemType::Mode1:
        return t * t;
    case MEnvelopeItemType::Mode2:
        return t * t * t * t;
    // The curve is 1 - (1 - t^p)^(1/p) with p about 14.88. The max calls keep a negative base away
    // from pow, which would return NaN for it.
    case MEnvelopeItemType::Mode3:
    {
        const double g = std::pow(std::max(t, 0.0), 14.879731724872837);
        return 1.0 - std::pow(std::max(1.0 - g, 0.0), 0.06720551273974976);
    }
    case MEnvelopeItemType::Free1:
    {
        // The quadratic Bezier curve (0, 0), (1, 0.6), (1, 1) solved for its parameter at x = t.
        const double s = 1.0 - std::sqrt(1.0 - t);
        return 1.2 * s - 0.2 * s * s;
    }
    case MEnvelopeItemType::Double1:
        if (t < 0.5)
        {
            const double u = 2.0 * t;
            return 0.5 * (0.9 * u * u * u * u + 0.1 * u);
        }
        else
        {
            // The lower half turned by 180 degrees about the centre: with h(u) = 0.9u^4 + 0.1u the
            // bracket equals 1 - h(1 - u), so the halves meet at 0.5.
            const double u = 2.0 * t - 1.0;
            return 0.5 + 0.5 * (-0.9 * u * u * u * u + 3.6 * u * u * u - 5.4 * u * u + 3.7 * u);
        }
    case MEnvelopeItemType::Double2:
        if (t < 0.5)
        {
            const double g = std::pow(std::max(2.0 * t, 0.0), 6.578813478960581);
            return 0.5 * (1.0 - std::pow(std::max(1.0 - g, 0.0), 0.15200309344505006));
        }
        else
        {
            const double g = std::pow(std::max(2.0 * t - 1.0, 0.0), 0.30102999566398114);
            return 0.5 + 0.5 * (1.0 - std::pow(std::max(1.0 - g, 0.0), 3.321928094887363));
        }
    case MEnvelopeItemType::Smooth1:
    case MEnvelopeItemType::Smooth2:
        // The cubic through (0, 0) with slope 2 and (1, 1) with slope 3.
        return 3.0 * t * t * t - 4.0 * t * t + 2.0 * t;
    case MEnvelopeItemType::Saw:
        return Fraction((x - 3.0) * 0.07142857142857142);
    case MEnvelopeItemType::Triangles:
        // The 42 columns hold 2.5 periods of 16.8, so the wave starts at 0 and runs towards a peak
        // at the right edge; the sine below has the same period.
        return 1.0 - std::fabs(2.0 * Fraction((x - 3.0) * 0.05952380952380952) - 1.0);
    case MEnvelopeItemType::Sines:
        return 0.5 + 0.5 * std::sin((x - 3.0) * 0.3739991254273563 - 1.5707963267948966);
    default:
        return 0.0;
    }
}

/** Continues the mask's poly-line to point. */
void LineTo(MAlphaMask& mask, const Point& point) noexcept
{
    mask.LineF(mask.PenPositionF, point, FullStrength);
    mask.PenPositionF = point;
}

void DrawPolyLine(MAlphaMask& mask, std::initializer_list<Point> points) noexcept
{
    for (const Point& point : points)
        LineTo(mask, point);
}

/** The curve sampled at every column from 4 to 44; returns the row of column 24. */
double DrawCurve(MAlphaMask& mask, int type) noexcept
{
    double middleRow = Bottom;
    for (int column = 4; column <= 44; ++column)
    {
        const double x = column;
        const double y = Bottom - Span * CurveValue(type, x);
        // Column 24 is t = 21 / 42 = 0.5. For t * t the row is 45 - 42 * 0.25 = 34.5, which the
        // caller cuts to 34 for its dot.
        if (column == 24)
            middleRow = y;
        // Equal points would splat the same pixel twice.
        if (std::fabs(x - mask.PenPositionF.X) >= 1e-10 || std::fabs(y - mask.PenPositionF.Y) >= 1e-10)
            LineTo(mask, Point(x, y));
    }
    return middleRow;
}
}

void DrawCurvatureIcon(MAlphaMask& mask, int type)
{
    if (type < 0 || type >= CurvatureIconCount)
        throw MException::General("Invalid control point type.");
    mask.Create(MVector2DT<int>(CurvatureIconSize, CurvatureIconSize));
    // Lines are added onto what the mask holds, so it has to start at 0.
    mask.Fill(0);
    mask.PenPositionF = Point(Left, Bottom);
    switch (type)
    {
    case MEnvelopeItemType::Stairs:
        DrawPolyLine(mask, {{13.5, 45}, {13.5, 31.14}, {24, 31.14}, {24, 17.28}, {34.5, 17.28}, {34.5, 3}, {45, 3}});
        break;
    case MEnvelopeItemType::Pulses:
        DrawPolyLine(mask,
                     {{3, 3}, {13.5, 3}, {13.5, 45}, {24, 45}, {24, 3}, {34.5, 3}, {34.5, 45}, {45, 45}, {45, 3}});
        break;
    default:
    {
        const double middleRow = DrawCurve(mask, type);
        switch (type)
        {
        case MEnvelopeItemType::Mode3:
            // Sampling stops at column 44, where this curve has only reached about 0.08 (row
            // 41.7), so the steep rise to the corner needs a segment of its own.
            LineTo(mask, Point(45, 3));
            [[fallthrough]];
        case MEnvelopeItemType::Mode1:
        case MEnvelopeItemType::Mode2:
        case MEnvelopeItemType::Double1:
        case MEnvelopeItemType::Double2:
            // A dot at the middle column shows where the curvature handle sits.
            mask.FillCircle(MVector2DT<int>(24, static_cast<int>(middleRow)), 2, FullStrength);
            break;
        case MEnvelopeItemType::Free1:
            mask.FillCircle(MVector2DT<int>(45, 37), 2, FullStrength);
            break;
        default:
            break;
        }
        break;
    }
    }
}

void DrawCurvatureIcons(MCurvatureIcons& icons)
{
    if (icons[0].GetItems())
        return;
    for (int type = 0; type < CurvatureIconCount; ++type)
        DrawCurvatureIcon(icons[type], type);
}
