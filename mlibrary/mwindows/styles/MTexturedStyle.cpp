#include "mwindows/styles/MTexturedStyle.h"

#include "mwindows/core/MControl.h"
#include "mwindows/styles/MTexturedCaptionInstance.h"

#include <algorithm>

//==============================================================================
// The textured style's geometry, inversion and control attachment.
//==============================================================================

namespace
{
bool IsKind(int type) noexcept
{
    return type >= 0 && type < MControlType::Count;
}

MTexturedStyle::ControlCaptionInstance* FindInstance(MControl& control)
{
    return dynamic_cast<MTexturedStyle::ControlCaptionInstance*>(control.Tags.GetObject(MTexturedStyle::CaptionInstanceTag));
}

bool IsEmptyRect(const MRectT<int>& rect) noexcept
{
    return rect.Right < rect.Left || rect.Bottom < rect.Top;
}

void Move(MRectT<int>& rect, MVector2DT<int> offset) noexcept
{
    rect.Left += offset.X;
    rect.Right += offset.X;
    rect.Top += offset.Y;
    rect.Bottom += offset.Y;
}
} // namespace

MTexturedStyle::MTexturedStyle()
{
    for (int i = 0; i < RotatorVariantCount; ++i)
        RotatorsInUse[i] = i < KnobInControl ? &Rotator : &Knob;
}

MTexturedStyle::~MTexturedStyle() = default;

//==============================================================================
// Geometry and inversion

bool MTexturedStyle::IsInverted(MControl& control, MControlState::Set state)
{
    const bool inverted = MBaseStyle::IsInverted(control, state);
    if (state.Has(MControlState::StatePressed) && IsKind(control.ControlType) && Kinds[control.ControlType].InvertClicked)
        return !inverted;
    return inverted;
}

MVector2DT<int> MTexturedStyle::GetBorderSize(MControlType::Enum type, bool)
{
    return IsKind(type) ? Kinds[type].Border : MVector2DT<int>(0, 0);
}

MTexturedStyle::ButtonDescriptor* MTexturedStyle::GetButtonDescriptor(MControlType::Enum type) noexcept
{
    if (type == MControlType::Button)
        return &Button;
    if (type == MControlType::CaptionButton)
        return &CaptionButton;
    return nullptr;
}

void MTexturedStyle::SetupControlClientArea(MControl& control, MRectT<int>& outer, MRectT<int>& inner)
{
    const MControlType::Enum type = control.ControlType;
    const MVector2DT<int> contentOffset = IsKind(type) ? Kinds[type].ContentOffset : MVector2DT<int>(0, 0);
    bool special = false;
    if (type == MControlType::Tracker || type == MControlType::VTracker)
    {
        // A tracker's value text lives in its value button. The tracker's value-button flag
        // comes with the tracker control; until then a tracker counts as showing it when its
        // descriptor enables one.
        TrackerDescriptor& descriptor = type == MControlType::Tracker ? Tracker : VTracker;
        if (descriptor.EnableValueButton)
        {
            const MRectT<int> button = GetTrackerButtonAreaOf(control, type == MControlType::VTracker, true);
            if (!IsEmptyRect(button))
            {
                inner = outer = button;
                special = true;
            }
        }
    }
    else if (type == MControlType::Rotator || type == MControlType::Knob)
    {
        inner = outer = (type == MControlType::Rotator ? Rotator : Knob).GetClientRect(*this, control);
        special = true;
    }
    if (special)
    {
        Move(outer, contentOffset);
        Move(inner, contentOffset);
        return;
    }
    MBaseStyle::SetupControlClientArea(control, outer, inner);
    MVector2DT<int> offset = contentOffset;
    if (ButtonDescriptor* button = GetButtonDescriptor(type);
        button != nullptr && control.GetControlState().Has(MControlState::StatePressed))
        offset = offset + MVector2DT<int>(button->ContentMoveX, button->ContentMoveY);
    Move(outer, offset);
    Move(inner, offset);
}

MVector2DT<int> MTexturedStyle::GetCollapsedControlSize(MControl& control)
{
    const MVector2DT<int> border = GetBorderSize(control.ControlType, false);
    const CaptionDescriptor* descriptor = GetCaptionDescriptor(control.ControlType, control.CaptionType);
    if (descriptor == nullptr)
        return MVector2DT<int>(0, 2 * border.Y);
    const int height = descriptor->CaptionHeight + (descriptor->BackgroundUnderCaption ? 0 : border.Y);
    int width = 0;
    if (ControlCaptionInstance* instance = FindInstance(control); instance != nullptr && instance->CaptionPanel != nullptr)
    {
        instance->CaptionPanel->DetectMinimalSize();
        width = instance->CaptionPanel->MinimalSize.X;
    }
    return MVector2DT<int>(width, height);
}

MVector2DT<int> MTexturedStyle::ClientAreaSizeToSize(MControl& control, MVector2DT<int> clientSize, int borderSelector)
{
    switch (control.ControlType)
    {
        case MControlType::Rotator:
        case MControlType::Knob:
        {
            const RotatorDescriptor& descriptor = control.ControlType == MControlType::Rotator ? Rotator : Knob;
            const int size = descriptor.GetKnobSize(*this);
            const MVector2DT<int> border = GetBorderSize(control.ControlType, false);
            const int bx = ConvertStandardX(border.X), by = ConvertStandardY(border.Y);
            const int height = std::max(size, clientSize.Y + 2 * by);
            // In the value-button layout the texts stand beside the knob, otherwise over it.
            const int width = descriptor.EnableValueButton ? size + clientSize.X + 2 * bx
                                                           : std::max(size, clientSize.X + 2 * bx);
            return MVector2DT<int>(width, height);
        }
        case MControlType::HScrollBar:
        case MControlType::VScrollBar:
        {
            const ScrollBarDescriptor& descriptor = control.ControlType == MControlType::HScrollBar ? HScrollBar : VScrollBar;
            const Painter& image = descriptor.Image.GetNormal();
            const int w = image.Width;
            const int h = image.Value != nullptr ? image.Width : image.Height;
            return MVector2DT<int>(std::max({w, descriptor.ScrollBarSize, clientSize.X}),
                                   std::max({h, descriptor.ScrollBarSize, clientSize.Y}));
        }
        case MControlType::ProgressBar:
        {
            MVector2DT<int> size = MBaseStyle::ClientAreaSizeToSize(control, clientSize, borderSelector);
            const Painter& image = ProgressBar.Image.GetNormal();
            size.X = std::max(size.X, image.Width);
            size.Y = std::max(size.Y, image.Value != nullptr ? image.Width : image.Height);
            return size;
        }
        default:
            return MBaseStyle::ClientAreaSizeToSize(control, clientSize, borderSelector);
    }
}

//==============================================================================
// Control attachment

void MTexturedStyle::InitControl(MControl& control)
{
    ControlCaptionInstance* instance = FindInstance(control);
    if (instance == nullptr)
    {
        CaptionDescriptor* descriptor = GetCaptionDescriptor(control.ControlType, control.CaptionType);
        if (descriptor == nullptr)
            return;
        auto created = std::make_unique<ControlCaptionInstance>(control, descriptor);
        instance = created.get();
        control.Tags.SetObject(CaptionInstanceTag, std::move(created));
    }
    // Without a descriptor the update hides what the caption no longer asks for.
    instance->Update(*this, control);
}

void MTexturedStyle::DestroyControl(MControl& control)
{
    ControlCaptionInstance* instance = FindInstance(control);
    if (instance == nullptr)
        return;
    if (instance->CaptionPanel != nullptr)
    {
        delete instance->CaptionPanel;
        instance->CaptionPanel = nullptr;
    }
    control.Tags.Remove(CaptionInstanceTag);
}

bool MTexturedStyle::Event(MControl&, const MSystemEventParams&)
{
    return false;
}
