/*
 * Turns pointer and wheel movement into value steps: Units converts pixels to drag units, and Move
 * divides those by the step size in force, keeping what is left over in DragRemainder for the next
 * call.
 */
#include "mwindows/core/MVerticalDrag.h"

#include <climits>
#include <cmath>

int MVerticalDrag::UnitsPerStepFor(int availableValues) noexcept
{
    return availableValues >= 1 && availableValues <= 1000 ? 1000 / availableValues : 1;
}

int MVerticalDrag::WheelSteps(int delta) noexcept
{
    if (delta == 0)
        return 0;
    if (delta > -120 && delta < 120)
        return delta > 0 ? 4 : -4;
    // Only whole notches count here: a delta of 300 is 2 notches, so 8 steps.
    return delta / 120 * 4;
}

int MVerticalDrag::Units(int pixels, double dpiFactor) noexcept
{
    const double units = 4.0 * pixels / (dpiFactor > 0 ? dpiFactor : 1.0);
    // Far beyond any screen; keeps the conversion defined for absurd factors.
    if (!(units > INT_MIN / 2 && units < INT_MAX / 2))
        return units > 0 ? INT_MAX / 2 : INT_MIN / 2;
    return static_cast<int>(std::nearbyint(units));
}

void MVerticalDrag::SetCustomDragPixels(int pixels) noexcept
{
    UnitsPerStep = pixels;
    CustomDragPixels = pixels;
    DragRemainder = 0;
}

int MVerticalDrag::Move(int units, bool command, bool middleButton) noexcept
{
    const bool custom = CustomDragPixels > 0;
    long long divisor = custom ? CustomDragPixels : UnitsPerStep;
    if (custom && command)
        divisor *= 4;
    if (divisor < 1)
        divisor = 1;
    const long long total = static_cast<long long>(units) + DragRemainder;
    long long steps = total / divisor;
    // The division truncates toward zero, so the remainder keeps the sign of the movement: 25
    // units at 10 per step give 2 steps and carry 5, while -25 give -2 and carry -5.
    DragRemainder = static_cast<std::int32_t>(total - steps * divisor);
    if (!custom && !command && divisor < 2 && !middleButton)
        steps *= 4;
    if (steps > INT_MAX)
        return INT_MAX;
    if (steps < INT_MIN)
        return INT_MIN;
    return static_cast<int>(steps);
}
