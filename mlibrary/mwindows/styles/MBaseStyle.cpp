#include "mwindows/styles/MBaseStyle.h"

#include "mwindows/core/MControl.h"

#include <cmath>

MBaseStyle::MBaseStyle() = default;

MBaseStyle::~MBaseStyle() = default;

MControl* MBaseStyle::ShowConfiguration(MControl&)
{
    return nullptr;
}

MColor MBaseStyle::GetInactiveColor(MControl*)
{
    MColor color = MainColors[1];
    color.A = static_cast<unsigned char>((color.A * 128 + 128) >> 8);
    return color;
}

int MBaseStyle::GetTextShadowAlpha(MControl& control)
{
    const int type = control.ControlType;
    return type >= 0 && type < MControlType::Count ? ContentRendering[type].TextShadowAlpha : 0;
}

MControl* MBaseStyle::GetCaptionButtonControl(MControl&, MCaptionButton&)
{
    return nullptr;
}

int MBaseStyle::ConvertStandardX(int value)
{
    if (std::fabs(ResizeFactor - 1.0) < 0.01)
        return value;
    // nearbyint rounds halfway cases to even in the default rounding mode.
    return static_cast<int>(std::nearbyint(value * ResizeFactor));
}

int MBaseStyle::ConvertStandardY(int value)
{
    return ConvertStandardX(value);
}

double MBaseStyle::GetResizeFactor()
{
    return ResizeFactor;
}
