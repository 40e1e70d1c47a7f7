// The icons of the signal generator editor's four shape buttons: one cycle of the wave as a
// solid outline over a faint fill that reaches down (or up) to the centre line.

#include "Artwork.h"

#include <algorithm>
#include <cmath>

namespace artwork
{
namespace
{
constexpr double Pi = 3.14159265358979323846;
/** Coverage of the fill between the curve and the centre line (about 40 %). */
constexpr int FillCoverage = 100;

/** The wave's level at t (0 … 1 of the cycle), −1 … 1; the rectangle jumps at t = 0.5, the saw falls from 1 to −1. */
double Wave(int shape, double t)
{
    switch (shape)
    {
    case OscShapeSineIndex:
        return std::sin(2 * Pi * t);
    case OscShapeTriangleIndex:
        return t < 0.25 ? 4 * t : (t < 0.75 ? 2 - 4 * t : 4 * t - 4);
    case OscShapeRectIndex:
        return t < 0.5 ? 1.0 : -1.0;
    default:
        return 1 - 2 * t;
    }
}
} // namespace

std::vector<std::uint8_t> DrawOscillatorShape(int shape)
{
    constexpr double left = 2.5, right = OscShapeWidth - 2.5, middle = OscShapeHeight / 2.0, amplitude = 8.5;
    constexpr int steps = 64;
    std::vector<Point> curve;
    for (int i = 0; i <= steps; ++i)
    {
        const double t = static_cast<double>(i) / steps;
        const double x = left + (right - left) * t;
        // A jump is drawn as a vertical edge: both levels at the same x.
        if (i > 0 && std::fabs(Wave(shape, t) - Wave(shape, t - 1e-9)) > 1.0)
            curve.push_back(Point{x, middle - amplitude * Wave(shape, t - 1e-9)});
        curve.push_back(Point{x, middle - amplitude * Wave(shape, t)});
    }

    Canvas fill(OscShapeWidth, OscShapeHeight, 1.0);
    std::vector<Point> area = curve;
    area.push_back(Point{right, middle});
    area.push_back(Point{left, middle});
    fill.Polygon(area);

    Canvas outline(OscShapeWidth, OscShapeHeight, 1.0);
    for (size_t i = 1; i < curve.size(); ++i)
        outline.Line(curve[i - 1], curve[i], 1.3);

    std::vector<std::uint8_t> coverage = outline.GetCoverage();
    const std::vector<std::uint8_t> inner = fill.GetCoverage();
    for (size_t i = 0; i < coverage.size(); ++i)
        coverage[i] = static_cast<std::uint8_t>(std::max<int>(coverage[i], inner[i] * FillCoverage / 255));
    return coverage;
}
} // namespace artwork
