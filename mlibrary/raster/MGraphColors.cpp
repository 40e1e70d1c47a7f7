/*
 * Implements the graph colour source that ignores position and scales its stored alphas in place.
 */
#include "raster/MGraphColors.h"

namespace
{
// The limits come before the cast because converting an out-of-range float is undefined.
unsigned char ScaledAlpha(unsigned char alpha, float factor) noexcept
{
    const float product = alpha * factor;
    // Not-a-number compares false both ways and ends as 0.
    if (!(product > 0.0f))
        return 0;
    if (product >= 255.0f)
        return 255;
    return static_cast<unsigned char>(product);
}
}

MGraphColors::~MGraphColors() = default;

bool MGraphColorsConstant::IsConstant() const
{
    return Color == ColorBase;
}

MColor MGraphColorsConstant::GetColor(float) const
{
    return Color;
}

MColor MGraphColorsConstant::GetColorBase(float) const
{
    return ColorBase;
}

// Calls compound: factor 0.5 twice takes 255 to 127, then 63.
void MGraphColorsConstant::SetAlpha(float factor)
{
    Color.A = ScaledAlpha(Color.A, factor);
    ColorBase.A = ScaledAlpha(ColorBase.A, factor);
}
