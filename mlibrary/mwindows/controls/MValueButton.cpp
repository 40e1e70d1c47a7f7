/*
 * Sets up a value control that is dragged vertically and draws a horizontal bar: the constructor
 * hands the value to the dragging base class and then only adjusts flags, style metrics and
 * layout, so reading and changing the value stay with the base.
 */
#include "mwindows/controls/MValueButton.h"

#include "kernel/MVariant.h"
#include "kernel/MXmlItem.h"

MValueButton::MValueButton(MControl& parent, const MStringT<60>& id, MValue* value, bool ownsValue)
    : MControlValueVerticalDragging(parent, id, value, ownsValue)
{
    SetValueFlag(MValueFlags::HorizontalBar, true);
    ControlType = MControlType::Value;
    Flags.TrackHover = true;
    LayoutRatio.Y = 0;
    ButtonAlpha = -1;
    AlphaMetric = MStyleMetrics::UnitAlphaValueButton;
    ColorizeMetric = MStyleMetrics::UnitColorizeValueButton;
    ContentAlpha = 180;
}

MValueButton::~MValueButton() = default;

std::uint8_t MValueButton::DetectResizability()
{
    return 1;
}

void MValueButton::GetHelpInfo(MXmlItem& info)
{
    // The base fills info first, so the control description and name set below are added on top of
    // its usage hints.
    MControlValueVerticalDragging::GetHelpInfo(info);
    info.SetAttribute("control",
                      MStringT<60>("Value button is an alternative to the knobs and its main advantage is that it is very "
                                   "small. In some cases the button simply serves as a clickable item and a menu is "
                                   "shown when clicked. However the mouse wheel and other controls still do work."));
    info.SetAttribute("controlname", MStringT<60>("Value button"));
}
