#include "mwindows/controls/MValueButton.h"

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
