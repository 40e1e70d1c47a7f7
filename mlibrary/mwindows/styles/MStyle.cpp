/*
 * Supplies the neutral fallbacks a style inherits for operations it need not override: queries
 * answer with fixed or unchanged values, and the painting and configuration hooks do nothing.
 * Duplicate is the exception and throws. Of the style's own state, only Initialize changes
 * anything.
 */
#include "mwindows/styles/MStyle.h"

#include "kernel/MException.h"
#include "kernel/MModule.h"

MStyle::MStyle() = default;

MStyle::~MStyle() = default;

MStyle* MStyle::GetStyleForWindow(MControl&)
{
    return this;
}

MStringT<60> MStyle::GetResourcePath()
{
    if (!ResourcePath.IsEmpty())
        return ResourcePath;
    return MModule::GetDataPath_Global("MStyles");
}

void MStyle::GetResourceList(MStringList&) {}

void MStyle::LoadConfiguration(MXmlItem&) {}

void MStyle::SaveConfiguration(MXmlItem&) {}

// A style that overrides LoadConfiguration but not this reports a change even for the settings it
// already has.
bool MStyle::IsSameConfiguration(MXmlItem&)
{
    return false;
}

MStyle* MStyle::Duplicate()
{
    throw MException::NotImplemented("Clone style");
}

// An override has to call this, as MBaseStyle::Initialize does first, or Module stays null.
void MStyle::Initialize(MWindowsModule& module)
{
    Module = &module;
}

MControl* MStyle::ShowConfiguration(MControl&)
{
    return nullptr;
}

MColor MStyle::GetInactiveColor(MControl*)
{
    return MColor(0, 0, 0, 0);
}

MColor MStyle::AdjustColor(MColor color, MControl*, MControlState::Set)
{
    return color;
}

int MStyle::GetTextShadowAlpha(MControl&)
{
    return 255;
}

MVector2DT<int> MStyle::GetDefaultLayoutBorder(MControl&)
{
    return MVector2DT<int>(0, 0);
}

// A length of 16 stays 16, matching the factor 1.0 of GetResizeFactor.
int MStyle::ConvertStandardX(int value)
{
    return value;
}

int MStyle::ConvertStandardY(int value)
{
    return value;
}

double MStyle::GetResizeFactor()
{
    return 1.0;
}

void MStyle::PreparePainting(MControl&) {}

void MStyle::CreateWindowBorderAlphaMask(MControl&, MAlphaMask&) {}

// Overwrites what the caller passed in: a width of 40 comes back as 0.
void MStyle::GetKnobMinimalClientAreaSize(MKnob&, int& width, int& height)
{
    width = 0;
    height = 0;
}

MColor MStyle::GetValueButtonColor(MControlValue&)
{
    return MColor(0, 0, 0, 0);
}

MColor MStyle::GetSelectorColor(MSelector&)
{
    return MColor(0, 0, 0, 0);
}

MColor MStyle::GetBarMeterColor(MBarMeter&)
{
    return MColor(0, 0, 0, 0);
}
