/*
 * Converts positions, frames, pointer coordinates and wheel steps between toolkit pixels and
 * platform units. The functions keep no state; most conversions go through Round, while
 * CoverScaled rounds outwards instead. Factors used as divisors must be nonzero, and results must
 * fit an int for the casts to be defined.
 */
#include "platform/MWindowGeometry.h"

#include <cmath>

namespace MWindowGeometry
{
int Round(double value) noexcept
{
    // nearbyint follows the current rounding mode, which the program never changes from
    // round-to-nearest-even.
    return static_cast<int>(std::nearbyint(value));
}

int Cut(double value) noexcept
{
    return static_cast<int>(std::trunc(value));
}

MVector2DT<int> PositionToPoints(MVector2DT<int> position, double systemFactor) noexcept
{
    // A division by a factor is a multiplication by its reciprocal throughout, so that results
    // agree to the last bit wherever a value is converted.
    const double inverse = 1.0 / systemFactor;
    return {Round(position.X * inverse), Round(position.Y * inverse)};
}

MPointFrame RectToPoints(MRectT<int> rect, double systemFactor, double windowFactor) noexcept
{
    const double inverseSystem = 1.0 / systemFactor;
    const double inverseWindow = 1.0 / windowFactor;
    MPointFrame frame;
    frame.X = Round(rect.Left * inverseSystem);
    frame.Y = Round(rect.Top * inverseSystem);
    // Inclusive edges need the + 1; subtracting in double keeps a very wide rectangle from
    // overflowing int.
    frame.Width = Round((static_cast<double>(rect.Right) - rect.Left + 1) * inverseWindow);
    frame.Height = Round((static_cast<double>(rect.Bottom) - rect.Top + 1) * inverseWindow);
    return frame;
}

MRectT<int> FrameToPixels(MPointFrame frame, double systemFactor, double windowFactor) noexcept
{
    MRectT<int> rect;
    rect.Left = Round(frame.X * systemFactor);
    rect.Top = Round(frame.Y * systemFactor);
    // Built on the rounded Left, so the pixel width depends on the frame's width alone, wherever
    // the window lies.
    rect.Right = rect.Left + Round(frame.Width * windowFactor) - 1;
    rect.Bottom = rect.Top + Round(frame.Height * windowFactor) - 1;
    return rect;
}

MRectT<int> ScreenFrameToPixels(MPointFrame frame, double systemFactor) noexcept
{
    // Right and Bottom scale the last point inside the frame: X 0 and Width 100 at factor 2 give
    // Right 198.
    return {Round(frame.X * systemFactor), Round(frame.Y * systemFactor),
            Round((static_cast<double>(frame.X) + frame.Width - 1) * systemFactor),
            Round((static_cast<double>(frame.Y) + frame.Height - 1) * systemFactor)};
}

MVector2DT<int> PointToPixels(double x, double y, double factor) noexcept
{
    // Cutting comes first, so 10.7 at factor 2 gives 20, not 21.
    return {Round(std::trunc(x) * factor), Round(std::trunc(y) * factor)};
}

int WheelDelta(double steps) noexcept
{
    // Less than 1/120 of a notch gives 0, which a Wheel event must not carry.
    return Cut(steps * 120.0);
}

MRectT<int> CoverScaled(MRectT<int> rect, double factor) noexcept
{
    const double inverse = 1.0 / factor;
    // Right + 1 is the exclusive edge: Left 3 and Right 4 at factor 2 give 1 and 2.
    return {static_cast<int>(std::floor(rect.Left * inverse)), static_cast<int>(std::floor(rect.Top * inverse)),
            static_cast<int>(std::ceil((rect.Right + 1.0) * inverse)) - 1,
            static_cast<int>(std::ceil((rect.Bottom + 1.0) * inverse)) - 1};
}
} // namespace MWindowGeometry
