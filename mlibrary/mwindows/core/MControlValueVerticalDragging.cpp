/*
 * Turns mouse, wheel and key events into changes of the bound value. Event is the entry point: it
 * converts the pointer to local coordinates and picks a gesture by button and modifiers. StartDrag
 * records the origin and the starting ratio, moves run through MVerticalDrag, which turns distance
 * into whole steps, and FinishDragging ends the gesture. A press only decides what may follow:
 * when it leaves Dragging clear, the release is read as a tempo tap or a request for text entry.
 * Events that fit no gesture here go on to the base class.
 */
#include "mwindows/core/MControlValueVerticalDragging.h"

#include "kernel/MVariant.h"
#include "kernel/MXmlItem.h"
#include "platform/MWindowSystem.h"
#include "mwindows/core/MClock.h"
#include "mwindows/styles/MWindows.h"
#include "mwindows/values/MValue.h"

namespace
{
// Masking the flags with this lets a test demand an exact combination: Option together with Shift
// no longer equals Option, and the wheel can ask for no modifier at all.
constexpr std::uint8_t ModifierMask = MSystemEventFlags::Command | MSystemEventFlags::Option | MSystemEventFlags::Shift;

bool Has(const MSystemEventParams& event, std::uint8_t bit)
{
    return (event.Flags & bit) != 0;
}

// Adjacent literals without a comma join into one entry, so this holds seven hints. Their order
// matters: EditAsTextHint is an index into the array and must follow its hint when entries are
// inserted or moved.
const char* const UsageHints[] = {
    "<control>Click and drag using the left mouse button</control> to change the value.",
    "<control>Right mouse button</control> shows a menu with additional options. Hold <control>ctrl/cmd</control> "
    "to select the default value.",
    "<control>Mouse wheel</control>, <control>arrow keys</control> and vertical drag using <control>middle mouse "
    "button</control> or using <control>left mouse button while holding Ctrl</control> modifies the value more "
    "precisely.",
    "<control>Home key</control> configures the minimal possible value, conversely <control>end key</control> "
    "setups the maximal one.",
    "<control>Esc or Backspace keys</control> restore the original value when either one is pressed during "
    "dragging.",
    "<control>Shift + left mouse button</control> or <control>double-click using left mouse button</control> lets "
    "you edit the value as text. You can use the virtual keyboard or type on your computer keyboard. In some cases "
    "this shows a menu with all possible values instead.",
    "<control>Alt + press then release</control> measures the time between the press and the release and applies "
    "it as time/frequency tap. Usable only for certain values of course.",
};
/** The hint that only controls with text entry show. */
constexpr int EditAsTextHint = 5;
} // namespace

MControlValueVerticalDragging::MControlValueVerticalDragging(MControl& parent, const MStringT<60>& id, MValue* value,
                                                             bool ownsValue)
    : MControlValue(parent, id, value, ownsValue, nullptr, false)
{
    // A null value counts as having 0 available values. The result also serves EditValue, which
    // reads two or more units per step as the sign of a small value set.
    Drag.UnitsPerStep = MVerticalDrag::UnitsPerStepFor(value != nullptr ? value->GetAvailableValueCount() : 0);
}

MControlValueVerticalDragging::~MControlValueVerticalDragging() = default;

//==============================================================================
// Help and cursor

void MControlValueVerticalDragging::GetHelpInfo(MXmlItem& info)
{
    MControl::GetHelpInfo(info);
    // Without EditAsText the loop leaves out index 5, so six of the seven hints are added.
    for (int i = 0; i < static_cast<int>(std::size(UsageHints)); ++i)
        if (i != EditAsTextHint || HasValueFlag(MValueFlags::EditAsText))
            info.AddSubItem(HelpInfoControlItemElement)->SetValue(MVariant(MStringT<60>(UsageHints[i])));
}

bool MControlValueVerticalDragging::HasHelpInfo()
{
    return true;
}

MStdCursor::Enum MControlValueVerticalDragging::GetCursor(MVector2DT<int> position, MCursor**)
{
    // The text test comes before the dragging test, so the link cursor wins even during a drag.
    if (HasValueFlag(MValueFlags::EditAsText))
    {
        // The window and its HasSystemWindow flag are checked first, so the buttons are queried
        // only when a system window exists.
        const bool shift = Window != nullptr && Window->Flags.HasSystemWindow &&
                           (GetButtons() & MSystemEventFlags::Shift) != 0;
        if (shift || IsTextArea(position))
            return MStdCursor::Link;
    }
    return Dragging ? MStdCursor::Hollow : MStdCursor::ArrowUD;
}

//==============================================================================
// Dragging

void MControlValueVerticalDragging::SetCustomDragPixels(int pixels)
{
    Drag.SetCustomDragPixels(pixels < 1 ? 1 : pixels);
}

bool MControlValueVerticalDragging::IsTextArea(const MVector2DT<int>&)
{
    // With this answer a single click opens text entry only with Shift. A derived control that
    // draws its text in a known place overrides it, and the cursor, press and release then all
    // follow.
    return false;
}

void MControlValueVerticalDragging::FinishDragging()
{
    // Event also calls this when no drag is running, for example on every right press or loss of
    // focus, so an override must cope with Dragging already being false. The value reached so far
    // is kept.
    Dragging = false;
}

void MControlValueVerticalDragging::StartDrag(MVector2DT<int> position, bool setOrigin)
{
    // With setOrigin false, as after a double-click, DragOrigin keeps the position of the earlier
    // press while LastDragPos takes the new one. Clearing the remainder stops a fraction left by
    // the previous drag from counting towards the first step of this one.
    Dragging = true;
    if (setOrigin)
        DragOrigin = position;
    LastDragPos = position;
    Drag.DragRemainder = 0;
    // Escape and Backspace return to this ratio during the drag.
    if (Value != nullptr)
        DragStartRatio = Value->GetRatio();
}

void MControlValueVerticalDragging::ApplySteps(int steps)
{
    // The display is rebuilt only when the value really moved, but OnChange runs regardless, even
    // at the end of the range. Callers therefore filter out empty input first: a move checks for
    // zero steps, the wheel for a zero delta.
    if (Value != nullptr && Value->Increase(steps))
        Actualise();
    ExecuteOnChangeImmediately();
}

void MControlValueVerticalDragging::EditValue()
{
    // The menu needs all of these at once: coarse steps, a single value without a maximum, a
    // discrete set and the ValueMenu flag. If one is missing, text entry opens instead.
    if (Drag.UnitsPerStep >= 2 && Value != nullptr && MaxValue == nullptr && Value->IsValueSet() &&
        HasValueFlag(MValueFlags::ValueMenu))
        ShowValueSetMenu();
    else
        ShowEditText(false);
}

int MControlValueVerticalDragging::OnMouseMove(const MSystemEventParams& event, MVector2DT<int> position)
{
    MWindowSystem* windowSystem = MWindows::Instance != nullptr ? MWindows::Instance->GetWindowSystem() : nullptr;
    // Without a window or window system the distance is taken unscaled, with factor 1.
    const double factor = windowSystem != nullptr && Window != nullptr ? windowSystem->GetDPIFactor(*Window) : 1.0;
    // Y grows downwards, so the subtraction makes upward movement positive: going from Y 100 to Y
    // 90 gives a distance of 10 before scaling.
    const int units = MVerticalDrag::Units(LastDragPos.Y - position.Y, factor);
    const int steps = Drag.Move(units, Has(event, MSystemEventFlags::Command), Flags.MiddleButtonDown);
    if (position.X != LastDragPos.X || position.Y != LastDragPos.Y)
    {
        // The pointer goes back to where the drag started so that it never runs into the
        // screen's edge; a move the window system made is not a drag of the user's.
        if (!MWindows::EnableTabletMode && Window != nullptr && Window->Flags.HasSystemWindow && windowSystem != nullptr &&
            windowSystem->SetWindowMouseCursorPos(*Window, WindowPosition + LastDragPos))
        {
            LastDragPos = DragOrigin;
            return 1;
        }
        LastDragPos = position;
    }
    if (steps != 0)
        ApplySteps(steps);
    return 1;
}

int MControlValueVerticalDragging::OnKeyDown(const MSystemEventParams& event)
{
    // Command makes the arrows finer: one step instead of ten.
    const bool command = Has(event, MSystemEventFlags::Command);
    switch (event.KeyCode)
    {
        case MKeyCode::Home:
            SetRatio(0.0, false);
            return 1;
        case MKeyCode::End:
            SetRatio(1.0, false);
            return 1;
        case MKeyCode::Backspace:
        case MKeyCode::Escape:
            // Outside a drag there is nothing to restore, so the key is left to the base class.
            if (!Dragging)
                return MControlValue::Event(event);
            // This sets the value directly instead of going through the control's SetRatio, which
            // is why the announcement and the redisplay follow here. Dragging stays set, so the
            // drag can go on from the restored value.
            if (Value != nullptr)
                Value->SetRatio(DragStartRatio);
            ExecuteOnChangeImmediately();
            Actualise();
            return 1;
        case MKeyCode::Left:
        case MKeyCode::Down:
            Increase(command ? -1 : -10, false);
            return 1;
        case MKeyCode::Right:
        case MKeyCode::Up:
            Increase(command ? 1 : 10, false);
            return 1;
        default:
            return MControlValue::Event(event);
    }
}

int MControlValueVerticalDragging::Event(const MSystemEventParams& event)
{
    // Event positions are relative to the window, the drag fields to the control: an event at
    // (110, 60) in a control at (100, 40) becomes (10, 20).
    const MVector2DT<int> position(event.Position.X - WindowPosition.X, event.Position.Y - WindowPosition.Y);
    const bool option = Has(event, MSystemEventFlags::Option);
    const bool shift = Has(event, MSystemEventFlags::Shift);
    const bool editAsText = HasValueFlag(MValueFlags::EditAsText);
    switch (event.Type)
    {
        case MSystemEventType::LeftButtonDown:
            Dragging = false;
            // Option is tested before text entry and dragging. The press stores the time and
            // leaves Dragging false, which lets the release reach ProcessTempoTap.
            if (option)
            {
                if (Value != nullptr)
                    TempoTapLast = MGUIClock::Milliseconds();
                return 1;
            }
            // The press is consumed without starting a drag; the release repeats this test and
            // opens the editor.
            if (editAsText && (shift || IsTextArea(position)))
                return 1;
            StartDrag(position, true);
            return 1;

        case MSystemEventType::LeftButtonUp:
            if (!Flags.LeftButtonDown)
                return 1;
            // Dragging is checked first, so pressing Option or Shift in the middle of a drag does
            // not turn its release into a tap or a text entry.
            if (Dragging)
                FinishDragging();
            else if (option)
                ProcessTempoTap(false, false);
            else if (editAsText && (shift || IsTextArea(position)))
                EditValue();
            return 1;

        case MSystemEventType::LeftDoubleClick:
            FinishDragging();
            if (option)
            {
                if (Value != nullptr)
                    TempoTapLast = MGUIClock::Milliseconds();
            }
            else if (editAsText)
                EditValue();
            else
                StartDrag(position, false);
            return 1;

        case MSystemEventType::OtherButtonDown:
            StartDrag(position, true);
            return 1;

        case MSystemEventType::OtherButtonUp:
            FinishDragging();
            return 1;

        case MSystemEventType::RightButtonDown:
        case MSystemEventType::RightDoubleClick:
            FinishDragging();
            // Only Option on its own starts a tap for the maximum; other combinations, and no
            // modifier, go to the base class.
            if ((event.Flags & ModifierMask) != MSystemEventFlags::Option)
                return MControlValue::Event(event);
            if (MaxValue != nullptr)
                TempoTapLast = MGUIClock::Milliseconds();
            return 1;

        case MSystemEventType::RightButtonUp:
            if (option)
            {
                // Zero means that no first tap is pending, so a release without a remembered press
                // measures nothing.
                if (MaxValue != nullptr && TempoTapLast > 0)
                    ProcessTempoTap(false, true);
                return 1;
            }
            // Option is handled above, so "Command alone" is the reset gesture's Command only.
            Default(&event);
            return 1;

        case MSystemEventType::MouseMove:
            return Dragging ? OnMouseMove(event, position) : MControlValue::Event(event);

        case MSystemEventType::Wheel:
            // A wheel turn with a modifier held is not used here and passes to the base class.
            if ((event.Flags & ModifierMask) != 0)
                return MControlValue::Event(event);
            if (event.WheelDelta != 0)
                ApplySteps(MVerticalDrag::WheelSteps(event.WheelDelta));
            return 1;

        case MSystemEventType::KeyDown:
            return OnKeyDown(event);

        case MSystemEventType::KeyUp:
            // Escape leaves Dragging set, so the release of that key is still recognised as part
            // of the gesture.
            return OnValueKeyUp(event, Dragging);

        case MSystemEventType::MouseLeave:
        case MSystemEventType::FocusLost:
            // The button release may never arrive here after this, so the drag ends now; the base
            // class still gets the event.
            FinishDragging();
            return MControlValue::Event(event);

        default:
            return MControlValue::Event(event);
    }
}
