/*
 * Turns clicks, wheel turns and arrow keys into steps of the bound value. Event and the two arrow
 * handlers lead to Step or Increase, which ask the value to move and call Changed only when it
 * reports a change. Changed then refreshes the display and runs the change event. Input that the
 * switcher does not claim goes on to MControl::Event.
 */
#include "mwindows/controls/MSwitcher.h"

#include "kernel/MStringAndHash.h"
#include "kernel/MVariant.h"
#include "kernel/MXmlItem.h"
#include "platform/MWindowSystem.h"
#include "mwindows/controls/MButtonVariants.h"
#include "mwindows/layouts/MLayoutSide.h"
#include "mwindows/values/MValue.h"

#include <cstdlib>

namespace
{
constexpr std::uint8_t ModifierMask = MSystemEventFlags::Command | MSystemEventFlags::Option | MSystemEventFlags::Shift;

// All four edges count as inside: a rectangle from 0 to 10 accepts both 0 and 10.
bool Contains(const MRectT<int>& rect, MVector2DT<int> point) noexcept
{
    return point.X >= rect.Left && point.X <= rect.Right && point.Y >= rect.Top && point.Y <= rect.Bottom;
}

const char* const HelpDescription =
    "Switcher is an alternative to a tracker or knob control, but it has a limited set of values.";

const char* const HelpItems[] = {
    ("<control>Left mouse button</control> shows a menu with list of all possible values. This function might be "
     "unavailable in certain cases when the number of possible values is too high."),
    ("<control>Right mouse button</control> shows a menu with additional options. Hold <control>ctrl/cmd</control> "
     "to select the default value."),
    ("<control>Up</control> and <control>Down</control> arrow keys, <control>buttons</control> in the control and "
     "<control>mouse-wheel</control> increase or decrease the value."),
};

/** An arrow button docked at the switcher's right end. */
MRepeaterButton* CreateArrow(MSwitcher& switcher, const char* id, MStdIcon::Enum icon,
                             void (MSwitcher::*handler)(MOnNotifyParams&))
{
    auto* button = new MRepeaterButton(switcher, id, MContent(icon));
    (new MLayoutRight(switcher))->Add(*button);
    button->ControlType = MControlType::NoBackground;
    // Help asked for over an arrow is the switcher's own, so the arrows need no help text.
    button->Flags.UseParentHelp = true;
    button->OnClick.Add(&switcher, handler);
    return button;
}
} // namespace

MSwitcher::MSwitcher(MControl& parent, const MStringT<60>& id, MValue* value, bool ownsValue, bool withButtons)
    : MControlValue(parent, id, value, ownsValue, nullptr, false)
{
    ControlType = MControlType::Switcher;
    Flags.TabStop = true;
    LayoutRatio.Y = 0;
    AlphaMetric = MStyleMetrics::UnitAlphaSwitcher;
    ColorizeMetric = MStyleMetrics::UnitColorizeSwitcher;
    // Without buttons both pointers stay null, so code that uses them has to test them first, as
    // LeavesLeftButton does.
    if (withButtons)
    {
        RightButton = CreateArrow(*this, "Right", MStdIcon::RightTriangle, &MSwitcher::OnUpButtonClick);
        LeftButton = CreateArrow(*this, "Left", MStdIcon::LeftTriangle, &MSwitcher::OnDownButtonClick);
    }
}

MSwitcher::~MSwitcher() = default;

std::uint8_t MSwitcher::DetectResizability()
{
    return 1;
}

bool MSwitcher::HasHelpInfo()
{
    return true;
}

void MSwitcher::GetHelpInfo(MXmlItem& info)
{
    // The base fills its entries first, so the ones set below are added on top of them.
    MControl::GetHelpInfo(info);
    info.SetAttribute(MStringAndHashT<24>(MStringT<60>::FromStaticText(HelpInfoControlName)),
                      MVariant(MStringT<60>("Switcher")));
    info.SetAttribute(MStringAndHashT<24>(MStringT<60>::FromStaticText(HelpInfoControlAttribute)),
                      MVariant(MStringT<60>(HelpDescription)));
    for (const char* item : HelpItems)
        info.AddSubItem(HelpInfoControlItemElement)->SetValue(MVariant(MStringT<60>(item)));
}

MStdCursor::Enum MSwitcher::GetCursor(MVector2DT<int> position, MCursor** cursor)
{
    return Value != nullptr ? MStdCursor::Link : MControl::GetCursor(position, cursor);
}

//==============================================================================
// Stepping

void MSwitcher::Changed()
{
    // The display is refreshed before the event runs, so handlers find the switcher already
    // showing the new value.
    Actualise();
    ExecuteOnChangeImmediately();
}

void MSwitcher::Step(int direction)
{
    if (Value != nullptr && Value->UpDown(direction, 0))
        Changed();
}

void MSwitcher::Increase(int steps)
{
    // Zero steps never reach the value. A wheel event with delta 0 ends here.
    if (Value != nullptr && steps != 0 && Value->Increase(steps))
        Changed();
}

void MSwitcher::OnUpButtonClick(MOnNotifyParams&)
{
    Step(1);
}

void MSwitcher::OnDownButtonClick(MOnNotifyParams&)
{
    Step(-1);
}

//==============================================================================
// Events

bool MSwitcher::LeavesLeftButton() const
{
    // A switcher without arrows claims the left button even when it has no value.
    return RightButton != nullptr && RightButton->Flags.Visible && Value == nullptr;
}

int MSwitcher::Event(const MSystemEventParams& event)
{
    // Subtracting WindowPosition brings the pointer into the coordinates of ClientRect. Only the
    // mouse button cases use the result; the wheel and the keys work wherever the pointer is.
    const bool inside = Contains(ClientRect, event.Position - WindowPosition);
    switch (event.Type)
    {
        case MSystemEventType::LeftButtonDown:
        case MSystemEventType::LeftDoubleClick:
            // The press is only claimed here; the menu waits for the release. The second press of
            // a double click arrives as its own event type and is handled the same way.
            if (inside && !LeavesLeftButton())
                return 1;
            break;
        case MSystemEventType::LeftButtonUp:
            if (inside && !LeavesLeftButton())
            {
                ShowValueSetMenu();
                return 1;
            }
            break;
        case MSystemEventType::RightButtonUp:
            if (inside && Value != nullptr)
            {
                // Default receives the event itself, so the modifier keys held during the click
                // are available to it.
                Default(&event);
                return 1;
            }
            break;
        case MSystemEventType::Wheel:
            // A wheel turn with Command, Option or Shift held is left to the control core.
            if ((event.Flags & ModifierMask) == 0 && Value != nullptr)
            {
                const int delta = event.WheelDelta;
                // Whole notches of 120 count as one step each and the rest is dropped: 240 gives
                // 2, -120 gives -1, 300 gives 2. A smaller turn still moves one step by its sign,
                // so 30 gives 1 and -30 gives -1.
                Increase(std::abs(delta) >= 120 ? delta / 120 : (delta > 0) - (delta < 0));
                // Claimed even when the value did not move, so the same turn is not also handled
                // by the control core.
                return 1;
            }
            break;
        case MSystemEventType::KeyDown:
            if (Value == nullptr)
                break;
            if (event.KeyCode == MKeyCode::Return)
            {
                ShowValueSetMenu();
                return 1;
            }
            if (event.KeyCode == MKeyCode::Up || event.KeyCode == MKeyCode::Down)
            {
                Step(event.KeyCode == MKeyCode::Up ? 1 : -1);
                return 1;
            }
            break;
        case MSystemEventType::KeyUp:
            if (event.KeyCode == MKeyCode::Up || event.KeyCode == MKeyCode::Down)
                return 1;
            // The release of Return is claimed under the same condition as its press.
            if (event.KeyCode == MKeyCode::Return && Value != nullptr)
                return 1;
            break;
        default: break;
    }
    // Reached by every case that broke out above, so unclaimed input keeps the core's behaviour.
    return MControl::Event(event);
}
