/*
 * Implements the horizontal slider, with one value or with a bottom and a top limit, and the
 * vertical slider. MTracker::Event turns the pointer position into local coordinates and hands
 * each press, move and key to a helper; the helpers share FineAdjusting, Dragging, Anchor and the
 * saved ratios. A press decides which gesture runs, moves feed it, and the release ends it or
 * opens the text entry. SaveRatios has to run before a gesture changes a value, because Escape and
 * Backspace read what it stored. Track geometry comes from the style, while MVTracker leaves its
 * dragging to its base class and adds settings, help and a hit test.
 */
#include "mwindows/controls/MTracker.h"

#include "kernel/MStringAndHash.h"
#include "kernel/MVariant.h"
#include "kernel/MXmlItem.h"
#include "platform/MWindowSystem.h"
#include "mwindows/core/MVerticalDrag.h"
#include "mwindows/styles/MStyle.h"
#include "mwindows/styles/MWindows.h"
#include "mwindows/values/MValue.h"

#include <iterator>

namespace
{
// The modifiers that count when a gesture needs Option alone: comparing the masked flags with
// Option rejects Option+Shift but ignores any other bits in Flags.
constexpr std::uint8_t ModifierMask = MSystemEventFlags::Command | MSystemEventFlags::Option | MSystemEventFlags::Shift;

bool Has(const MSystemEventParams& event, std::uint8_t bit)
{
    return (event.Flags & bit) != 0;
}

// All four edges belong to the rectangle, so Left 10 and Right 20 accept 11 values of X. A
// rectangle with Right below Left contains nothing.
bool Contains(const MRectT<int>& rect, MVector2DT<int> point)
{
    return point.X >= rect.Left && point.X <= rect.Right && point.Y >= rect.Top && point.Y <= rect.Bottom;
}

/** A help line and whether only controls with text entry show it. */
struct HelpLine
{
    const char* Text;
    bool EditAsTextOnly;
};

const char* const TrackerDescription =
    "Slider is an alternative to knob control, which is used by dragging the handle horizontally. This way it is "
    "quicker to set the value roughly, but fine tuning is needed to get higher accuracy.";

// GetHelpInfo adds these lines in table order and leaves out those marked true when the value
// cannot be edited as text.
const HelpLine TrackerHelp[] = {
    {"<control>Click and drag using the left mouse button</control> to change the value.", false},
    {"<control>Right mouse button</control> shows a menu with additional options. Hold <control>ctrl/cmd</control> "
     "to select the default value.",
     false},
    {"<control>Mouse wheel</control>, <control>arrow keys</control> and vertical drag using <control>middle mouse "
     "button</control> or using <control>left mouse button while holding Ctrl</control> modifies the value more "
     "precisely.",
     false},
    {"<control>Home key</control> configures the minimal possible value, conversely <control>end key</control> "
     "setups the maximal one.",
     false},
    {"<control>Esc or Backspace keys</control> restore the original value when either one is pressed during "
     "dragging.",
     false},
    {"<control>Shift + left mouse button or double-click</control> lets you edit the value as text. You can use "
     "the virtual keyboard or type on your computer keyboard.",
     true},
    {"<control>Alt + press then release</control> measures the time between the press and the release and applies "
     "it as a time/frequency tap. Usable only for certain values of course.",
     false},
};

const HelpLine IntervalTrackerHelp[] = {
    {"<control>Click and drag using the left mouse button</control> to change the bottom limit.", false},
    {"<control>Shift + left mouse button or double-click</control> lets you edit the bottom value as text. You can "
     "use the virtual keyboard or type on your computer keyboard.",
     true},
    {"<control>Click and drag using the right mouse button</control> to change the top limit.", false},
    {"<control>Shift + right mouse button or double-click</control> lets you edit the top value as text. You can "
     "use the virtual keyboard or type on your computer keyboard.",
     true},
    {"<control>Mouse wheel</control>, <control>arrow keys</control> and vertical drag using <control>middle mouse "
     "button</control> or using <control>left mouse button while holding Ctrl</control> modifies the bottom limit "
     "more precisely.",
     false},
    {"<control>Esc or Backspace keys</control> restore the original value when either one is pressed during "
     "dragging.",
     false},
    {"<control>Home key</control> configures the minimal possible value, conversely <control>End key</control> "
     "sets the maximal one to the bottom limit. Hold <control>Alt key</control> to apply remarked tasks to the top "
     "limit.",
     false},
    {"<control>Alt + press then release</control> measures the time between the press and the release and applies "
     "it as time/frequency tap. Usable only for certain values of course.",
     false},
};

const char* const VTrackerDescription =
    "Vertical slider is used in special cases, where the value has vertical meaning. It's operated the same way as "
    "knobs and value buttons, mainly using vertical dragging.";

void SetHelpText(MXmlItem& info, const char* attribute, const char* text)
{
    info.SetAttribute(MStringAndHashT<24>(MStringT<60>::FromStaticText(attribute)), MVariant(MStringT<60>(text)));
}
} // namespace

//==============================================================================
// MTracker

MTracker::MTracker(MControl& parent, const MStringT<60>& id, MValue* value, bool ownsValue, MValue* maxValue,
                   bool ownsMaxValue)
    : MControlValue(parent, id, value, ownsValue, maxValue, ownsMaxValue)
{
    ControlType = MControlType::Tracker;
    Flags.TrackHover = true;
    LayoutRatio.Y = 0;
    AlphaMetric = MStyleMetrics::UnitAlphaTracker;
    ColorizeMetric = MStyleMetrics::UnitColorizeTracker;
}

MTracker::~MTracker() = default;

std::uint8_t MTracker::DetectResizability()
{
    return 1;
}

bool MTracker::HasHelpInfo()
{
    return true;
}

// Runs the base help first, then sets the slider's own texts. MaxValue selects the interval table,
// and text-entry lines are dropped without EditAsText: the plain table then gives 6 of its 7
// lines, the interval table 6 of its 8.
void MTracker::GetHelpInfo(MXmlItem& info)
{
    MControl::GetHelpInfo(info);
    SetHelpText(info, HelpInfoControlAttribute, TrackerDescription);
    const bool interval = MaxValue != nullptr;
    SetHelpText(info, HelpInfoControlName, interval ? "Interval tracker" : "Tracker");
    const HelpLine* lines = interval ? IntervalTrackerHelp : TrackerHelp;
    // Must follow the same condition as lines, since the pointer no longer carries its table's
    // length and the tables differ in size.
    const std::size_t count = interval ? std::size(IntervalTrackerHelp) : std::size(TrackerHelp);
    const bool editAsText = HasValueFlag(MValueFlags::EditAsText);
    for (std::size_t i = 0; i < count; ++i)
        if (!lines[i].EditAsTextOnly || editAsText)
            info.AddSubItem(HelpInfoControlItemElement)->SetValue(MVariant(MStringT<60>(lines[i].Text)));
}

// With the control at X 100, an event at X 130 gives 30. The result is negative or beyond the
// control's size when a drag leaves it, so callers must not assume a position inside.
MVector2DT<int> MTracker::LocalPosition(const MSystemEventParams& event) const noexcept
{
    return MVector2DT<int>(event.Position.X - WindowPosition.X, event.Position.Y - WindowPosition.Y);
}

bool MTracker::IsOnHandle(MVector2DT<int> position)
{
    MStyle* style = GetStyle();
    return style != nullptr && Contains(style->GetTrackerButtonArea(*this), position);
}

// Uses X alone, so vertical movement during a drag does not change the ratio. Without a style,
// starting or continuing a drag sets ratio 0.
double MTracker::RatioAt(MVector2DT<int> position)
{
    MStyle* style = GetStyle();
    return style != nullptr ? style->GetTrackerRatio(*this, position.X) : 0.0;
}

// The order of the tests sets the priority: the text-entry cursor comes before the gesture
// cursors, and fine adjustment before dragging. The base decides when none applies.
MStdCursor::Enum MTracker::GetCursor(MVector2DT<int> position, MCursor** cursor)
{
    if (HasValueFlag(MValueFlags::EditAsText))
    {
        // The window tests come first, so that GetButtons is asked only when there is a system
        // window.
        const bool shift =
            Window != nullptr && Window->Flags.HasSystemWindow && (GetButtons() & MSystemEventFlags::Shift) != 0;
        if (shift || IsOnHandle(position))
            return MStdCursor::Link;
    }
    if (FineAdjusting)
        return MStdCursor::Hollow;
    if (Dragging)
        return MStdCursor::Arrow;
    return MControl::GetCursor(position, cursor);
}

//==============================================================================
// Gestures

void MTracker::SaveRatios() noexcept
{
    // Both values: Escape puts back whichever one the gesture (or Option at that moment) moves.
    if (Value != nullptr)
        SavedRatio = Value->GetRatio();
    // Without a maximum SavedMaxRatio keeps its old content; this does no harm, because OnKeyDown
    // reads it only when MaxValue exists.
    if (MaxValue != nullptr)
        SavedMaxRatio = MaxValue->GetRatio();
}

// Stores no ratios itself: both callers run SaveRatios just before it, and a new caller must do
// the same for Escape to work.
void MTracker::StartFineAdjustment(MVector2DT<int> position) noexcept
{
    FineAdjusting = true;
    Anchor = position;
}

// Sets the ratio at once, so a press without any movement already brings the value to the pointer.
// The ratios must therefore be saved before this call.
void MTracker::StartDragging(MVector2DT<int> position, bool max)
{
    Dragging = true;
    SetRatio(RatioAt(position), max);
}

// Starts a tap, a fine adjustment or a drag, in that order of priority, so Option together with
// Command is a tap. With textEntry and no Command neither gesture flag is set, which is how the
// release knows that it may open the text entry. A fine adjustment still running from another
// button ends here.
int MTracker::OnLeftPress(const MSystemEventParams& event, MVector2DT<int> position, bool textEntry)
{
    FineAdjusting = false;
    if (Has(event, MSystemEventFlags::Option))
    {
        ProcessTempoTap(true, false);
        return 1;
    }
    SaveRatios();
    if (Has(event, MSystemEventFlags::Command))
        StartFineAdjustment(position);
    // On the value button the release opens the text entry.
    else if (!textEntry)
        StartDragging(position, false);
    return 1;
}

// Option must be the only modifier for a tap here. A drag with this button needs a top limit;
// without one the press goes to Default, along with the event.
int MTracker::OnRightPress(const MSystemEventParams& event, MVector2DT<int> position, bool textEntry)
{
    FineAdjusting = false;
    if ((event.Flags & ModifierMask) == MSystemEventFlags::Option)
    {
        ProcessTempoTap(true, true);
        return 1;
    }
    if (textEntry)
        return 1;
    if (MaxValue == nullptr)
    {
        Default(&event);
        return 1;
    }
    SaveRatios();
    StartDragging(position, true);
    return 1;
}

// Option is read again at each move, so one gesture can switch between the limits; without a
// maximum it is ignored and Value moves. Screen Y grows downwards, hence anchor minus position:
// anchor 50 and pointer 47 give +3, an increase.
void MTracker::FineAdjust(const MSystemEventParams& event, MVector2DT<int> position)
{
    MWindowSystem* windowSystem = MWindows::Instance != nullptr ? MWindows::Instance->GetWindowSystem() : nullptr;
    const double factor = windowSystem != nullptr && Window != nullptr ? windowSystem->GetDPIFactor(*Window) : 1.0;
    const bool max = Has(event, MSystemEventFlags::Option) && MaxValue != nullptr;
    Increase(MVerticalDrag::Units(Anchor.Y - position.Y, factor), max);
    // Putting the pointer back can itself produce a move event at the anchor; leaving here keeps
    // that event from moving the pointer again.
    if (position.X == Anchor.X && position.Y == Anchor.Y)
        return;
    // The pointer goes back to the anchor so that it never runs into the screen's edge; where
    // it cannot be moved, the next step counts from where it is.
    const bool returned = !MWindows::EnableTabletMode && Window != nullptr && Window->Flags.HasSystemWindow &&
                          windowSystem != nullptr &&
                          windowSystem->SetWindowMouseCursorPos(*Window, WindowPosition + Anchor);
    // Without this the same distance would count twice: from anchor 50, moves to 47 and then 45
    // must give 3 and 2, not 3 and 5.
    if (!returned)
        Anchor = position;
}

// Fine adjustment takes precedence over dragging, and a drag goes on only while its button is
// recorded as down. With both buttons down the left one wins and moves the bottom limit. Other
// moves go to the base.
int MTracker::OnMouseMove(const MSystemEventParams& event, MVector2DT<int> position)
{
    if (FineAdjusting)
    {
        FineAdjust(event, position);
        return 1;
    }
    if (Dragging && Flags.LeftButtonDown)
    {
        SetRatio(RatioAt(position), false);
        return 1;
    }
    if (Dragging && Flags.RightButtonDown && MaxValue != nullptr)
    {
        SetRatio(RatioAt(position), true);
        return 1;
    }
    return MControlValue::Event(event);
}

int MTracker::OnKeyDown(const MSystemEventParams& event)
{
    const bool max = Has(event, MSystemEventFlags::Option) && MaxValue != nullptr;
    // Command makes the arrow keys fine: Up passes 10 to Increase, Command+Up passes 1, and Left
    // and Down pass the same amounts negated.
    const int step = Has(event, MSystemEventFlags::Command) ? 1 : 10;
    switch (event.KeyCode)
    {
        case MKeyCode::Home:
            SetRatio(0.0, max);
            return 1;
        case MKeyCode::End:
            SetRatio(1.0, max);
            return 1;
        case MKeyCode::Backspace:
        case MKeyCode::Escape:
            // Outside a gesture the saved ratios are stale, or still 0 if none has begun, so the
            // key goes to the base instead of restoring them.
            if (!Dragging && !FineAdjusting)
                return MControlValue::Event(event);
            // Writes to the value directly and not through this control's SetRatio, so the two
            // calls below follow explicitly. The gesture flags stay set, and further movement goes
            // on changing the value.
            if (MValue* target = max ? MaxValue : Value)
                target->SetRatio(max ? SavedMaxRatio : SavedRatio);
            ExecuteOnChangeImmediately();
            Actualise();
            return 1;
        case MKeyCode::Left:
        case MKeyCode::Down:
            Increase(-step, max);
            return 1;
        case MKeyCode::Right:
        case MKeyCode::Up:
            Increase(step, max);
            return 1;
        default:
            return MControlValue::Event(event);
    }
}

// Returns 1 for what the slider handles itself and otherwise the base's result. Releases depend on
// the state left by the press, so Dragging and FineAdjusting must still be intact when they
// arrive.
int MTracker::Event(const MSystemEventParams& event)
{
    const MVector2DT<int> position = LocalPosition(event);
    const bool option = Has(event, MSystemEventFlags::Option);
    const bool optionAlone = (event.Flags & ModifierMask) == MSystemEventFlags::Option;
    const bool editAsText = HasValueFlag(MValueFlags::EditAsText);
    // Only pointer events ask the style where the value button is.
    const auto textEntry = [&] { return editAsText && (Has(event, MSystemEventFlags::Shift) || IsOnHandle(position)); };
    switch (event.Type)
    {
        case MSystemEventType::LeftButtonDown:
            return OnLeftPress(event, position, textEntry());

        case MSystemEventType::RightButtonDown:
            return OnRightPress(event, position, textEntry());

        case MSystemEventType::OtherButtonDown:
            SaveRatios();
            StartFineAdjustment(position);
            return 1;

        case MSystemEventType::LeftButtonUp:
        {
            if (!Flags.LeftButtonDown)
                return MControlValue::Event(event);
            // Kept before the flag is cleared: otherwise releasing a Command press over the value
            // button would open the text entry after a fine adjustment. Testing Dragging first
            // likewise keeps a drag that ends on the button from opening it.
            const bool wasAdjusting = FineAdjusting;
            FineAdjusting = false;
            if (Dragging)
                Dragging = false;
            else if (!wasAdjusting && textEntry())
                ShowEditText(false);
            else if (option)
                ProcessTempoTap(false, false);
            return 1;
        }

        case MSystemEventType::RightButtonUp:
            if (!Flags.RightButtonDown)
                return MControlValue::Event(event);
            FineAdjusting = false;
            // Without a maximum the press has already run the reset gesture; the release adds nothing.
            if (MaxValue == nullptr)
                return 1;
            if (Dragging)
                Dragging = false;
            else if (optionAlone)
                ProcessTempoTap(false, true);
            else if (textEntry())
                ShowEditText(true);
            return 1;

        case MSystemEventType::OtherButtonUp:
            FineAdjusting = false;
            return 1;

        case MSystemEventType::LeftDoubleClick:
            if (option)
            {
                FineAdjusting = false;
                ProcessTempoTap(true, false);
                return 1;
            }
            if (editAsText)
            {
                FineAdjusting = false;
                ShowEditText(false);
                return 1;
            }
            // A double click that edits no text counts as another press, so quick repeated clicks
            // still start a drag. The false is exact, since textEntry needs editAsText, which is
            // off here.
            return OnLeftPress(event, position, false);

        case MSystemEventType::RightDoubleClick:
            if (optionAlone)
            {
                FineAdjusting = false;
                ProcessTempoTap(true, true);
                return 1;
            }
            if (editAsText)
            {
                FineAdjusting = false;
                ShowEditText(true);
                return 1;
            }
            return OnRightPress(event, position, false);

        case MSystemEventType::MouseMove:
            return OnMouseMove(event, position);

        case MSystemEventType::Wheel:
            // A wheel turn with Command, Option or Shift held is left to the base. The plain wheel
            // steps Value, even on an interval slider.
            if ((event.Flags & ModifierMask) != 0)
                return MControlValue::Event(event);
            Increase(MVerticalDrag::WheelSteps(event.WheelDelta), false);
            return 1;

        case MSystemEventType::KeyDown:
            return OnKeyDown(event);

        case MSystemEventType::KeyUp:
            return OnValueKeyUp(event, FineAdjusting);

        default:
            return MControlValue::Event(event);
    }
}

//==============================================================================
// MVTracker

MVTracker::MVTracker(MControl& parent, const MStringT<60>& id, MValue* value, bool ownsValue)
    : MControlValueVerticalDragging(parent, id, value, ownsValue)
{
    ControlType = MControlType::VTracker;
    SetCustomDragPixels(1);
    Flags.TrackHover = true;
    LayoutRatio.X = 0;
    // A minimum height, the counterpart of the free horizontal size of MTracker, keeps room for
    // the vertical track.
    MinimalClientSize.Y = 80;
}

MVTracker::~MVTracker() = default;

std::uint8_t MVTracker::DetectResizability()
{
    return 1;
}

// The usage lines come from the base, which runs first so that the description and name set here
// are the last written to their attributes.
void MVTracker::GetHelpInfo(MXmlItem& info)
{
    MControlValueVerticalDragging::GetHelpInfo(info);
    SetHelpText(info, HelpInfoControlAttribute, VTrackerDescription);
    SetHelpText(info, HelpInfoControlName, "Vertical slider");
}

// Without a style there is no value button, so no position counts as text area.
bool MVTracker::IsTextArea(const MVector2DT<int>& position)
{
    MStyle* style = GetStyle();
    return style != nullptr && Contains(style->GetVTrackerButtonArea(*this), position);
}
