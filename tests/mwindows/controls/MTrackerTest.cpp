/*
 * Feeds made-up mouse, wheel and key events to MTracker and MVTracker and checks the value, the
 * announced changes, the calls to the services and the pointer moves that follow. Events go either
 * through the window's dispatcher (Send and At) or straight to the control's Event, where a result
 * of 1 means consumed and 0 leaves the event to others. A press starts a gesture that the tracker
 * remembers in Dragging or FineAdjusting, so tests send the matching release before they begin
 * another one. Counting values record increments, which shows steps too small to change the
 * integer.
 */
#include "mwindows/controls/MTracker.h"

#include "kernel/MStringAndHash.h"
#include "kernel/MVariant.h"
#include "kernel/MXmlItem.h"
#include "mwindows/core/MControlXmlLoader.h"
#include "mwindows/styles/MWindows.h"
#include "mwindows/values/MValueUnits.h"

#include "../core/ValueControlTestSupport.h"
#include "../values/ValueTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

//==============================================================================
// Horizontal and vertical trackers through real events on the headless window system: dragging
// to the pointer's ratio, the interval tracker's two buttons, fine adjustment with the pointer
// returned to its anchor, the wheel, keys and their releases, Escape, text entry on the value
// button, tap tempo, resets, cursors, help and definitions. The test style places ratio 0 at
// x 0 and ratio 1 at x 100 of the tracker, so an integer value of 0 to 100 follows the pointer.
//==============================================================================

namespace
{
MSystemEventParams Event(int type, MVector2DT<int> position, std::uint8_t flags = 0)
{
    MSystemEventParams event;
    event.Type = type;
    event.Position = position;
    event.Flags = flags;
    return event;
}

// Window (60, 20) is local (50, 10), a point on the tracker that Make places. The type defaults to
// a press; tests pass KeyUp to send the matching release.
MSystemEventParams Key(int keyCode, std::uint8_t flags = 0, int type = MSystemEventType::KeyDown)
{
    MSystemEventParams event = Event(type, MVector2DT<int>(60, 20), flags);
    event.KeyCode = keyCode;
    return event;
}

// A delta of 120 is one notch, and a positive delta raises the value.
MSystemEventParams Wheel(int delta, std::uint8_t flags = 0)
{
    MSystemEventParams event = Event(MSystemEventType::Wheel, MVector2DT<int>(60, 20), flags);
    event.WheelDelta = delta;
    return event;
}

std::string TextOf(MControlContent& control)
{
    return control.GetContent(nullptr, MVector2DT<int>(0, 0)).GetText().GetSTDString();
}

/** The help record's attribute, "" when it has none. */
std::string HelpAttribute(const MXmlItem& info, const char* key)
{
    return info.GetAttribute(MStringAndHashT<24>(MStringT<60>(key)), MStringT<60>()).GetSTDString();
}

/** The help record's "controlname" and its "controlitem" lines. */
std::pair<std::string, std::vector<std::string>> HelpOf(MControl& control)
{
    // The lines keep the order of the record's children, because the help test picks them by
    // index.
    MXmlItem info;
    control.GetHelpInfo(info);
    std::vector<std::string> items;
    for (const MXmlItem* item = info.GetFirstChild(); item != nullptr; item = item->GetNext())
        items.push_back(item->GetValue().GetString().GetSTDString());
    return {HelpAttribute(info, "controlname"), items};
}

constexpr std::uint8_t Command = MSystemEventFlags::Command;
constexpr std::uint8_t Option = MSystemEventFlags::Option;
constexpr std::uint8_t Shift = MSystemEventFlags::Shift;

/** Trackers at (10, 10) - (129, 29) of the shown window: local x = window x - 10. */
class MTrackerTest : public ::testing::Test, public ValueControlFixture
{
protected:
    // Passing a second value makes an interval tracker. Each tracker gets the same rectangle, so a
    // test that sends mouse events to several of them in turn deletes the old one before it makes
    // the next.
    MTracker& Make(MValue* value, MValue* maxValue = nullptr)
    {
        auto& tracker = Placed(*new MTracker(Window, "tracker", value, true, maxValue, true), MRectT<int>(10, 10, 129, 29));
        MTestGUI::Show(Window);
        return tracker;
    }

    // This is the overload that supplies a counting value, which StepsOf relies on.
    MTracker& Make(int number) { return Make(new MStepCountingValue(number, 0, 100)); }
    MTracker& MakeInterval(int bottom, int top) { return Make(NewInt(bottom, 0, 100), NewInt(top, 0, 100)); }

    int Send(const MSystemEventParams& event) { return Window.EventDispatcher(event); }

    /** A press, release or move at local x (window y 20). */
    int At(int type, int x, std::uint8_t flags = 0) { return Send(Event(type, {10 + x, 20}, flags)); }

    // Both casts are unchecked. IntOf suits the integer values, counting ones included, but not
    // the time values of the tap test; StepsOf needs a tracker from Make(int) or another one
    // holding a counting value.
    static int IntOf(MValue* value) { return static_cast<MIntValue*>(value)->GetValue(); }
    static long long StepsOf(MTracker& tracker) { return static_cast<MStepCountingValue*>(tracker.Value)->Steps; }
};

TEST_F(MTrackerTest, TheHandleFollowsTheLeftButton)
{
    MTracker& tracker = Make(10);
    // Local x equals the value, so the press at 50 takes the handle from 10 straight to 50.
    At(MSystemEventType::LeftButtonDown, 50);
    EXPECT_TRUE(tracker.Dragging);
    EXPECT_EQ(IntOf(tracker.Value), 50) << "the press already moves the handle";
    At(MSystemEventType::MouseMove, 75);
    EXPECT_EQ(IntOf(tracker.Value), 75);
    At(MSystemEventType::MouseMove, 300);
    EXPECT_EQ(IntOf(tracker.Value), 100) << "beyond the track's end: clamped";
    At(MSystemEventType::LeftButtonUp, 300);
    EXPECT_FALSE(tracker.Dragging);
    // The three changes are 10 to 50, 50 to 75 and 75 to 100; the release adds none.
    EXPECT_EQ(Counter.Changes, 3);

    At(MSystemEventType::MouseMove, 20);
    EXPECT_EQ(IntOf(tracker.Value), 100) << "a move without the button changes nothing";
    EXPECT_EQ(TextOf(tracker), "100");
}

TEST_F(MTrackerTest, TheWheelStepsFourIncrementsANotch)
{
    // One tracker serves all the cases, so each compares the step total with the one before its
    // own event.
    MTracker& tracker = Make(50);
    struct Case
    {
        const char* Name;
        MSystemEventParams Event;
        int Result;
        long long Steps;
    };
    // The turn is cut to whole notches, raised to at least one, and multiplied by four. A delta of
    // -180 is one and a half notches, cut to one, giving -4; 60 is cut to none, raised to one,
    // giving 4. A delta of zero adds nothing but is still consumed, whereas each of the three
    // modifiers makes the tracker decline the event.
    const Case cases[] = {
        {"half a notch", Wheel(60), 1, 4},
        {"two notches", Wheel(240), 1, 8},
        {"three notches down", Wheel(-360), 1, -12},
        {"a notch and a half down", Wheel(-180), 1, -4},
        {"a small turn down", Wheel(-1), 1, -4},
        {"no turn", Wheel(0), 1, 0},
        {"Shift leaves it to others", Wheel(120, Shift), 0, 0},
        {"Command leaves it to others", Wheel(120, Command), 0, 0},
        {"Option leaves it to others", Wheel(120, Option), 0, 0},
    };
    for (const Case& test : cases)
    {
        const long long before = StepsOf(tracker);
        EXPECT_EQ(tracker.Event(test.Event), test.Result) << test.Name;
        EXPECT_EQ(StepsOf(tracker) - before, test.Steps) << test.Name;
    }
}

TEST_F(MTrackerTest, KeysStepAndJumpAndTheirReleasesAreConsumed)
{
    MTracker& tracker = Make(50);
    struct Case
    {
        const char* Name;
        int Key;
        std::uint8_t Flags;
        long long Steps;
    };
    // A plain arrow key moves ten increments and Command reduces that to one; Left and Down lower
    // the value, Right and Up raise it.
    const Case cases[] = {
        {"Left", MKeyCode::Left, 0, -10},       {"Left with Command", MKeyCode::Left, Command, -1},
        {"Down", MKeyCode::Down, 0, -10},       {"Right", MKeyCode::Right, 0, 10},
        {"Up with Command", MKeyCode::Up, Command, 1},
    };
    for (const Case& test : cases)
    {
        const long long before = StepsOf(tracker);
        EXPECT_EQ(tracker.Event(Key(test.Key, test.Flags)), 1) << test.Name;
        EXPECT_EQ(StepsOf(tracker) - before, test.Steps) << test.Name;
        EXPECT_EQ(tracker.Event(Key(test.Key, test.Flags, MSystemEventType::KeyUp)), 1) << test.Name;
    }
    // Home and End jump to the ends of the range, whatever the value was.
    EXPECT_EQ(tracker.Event(Key(MKeyCode::End)), 1);
    EXPECT_EQ(IntOf(tracker.Value), 100);
    EXPECT_EQ(tracker.Event(Key(MKeyCode::Home)), 1);
    EXPECT_EQ(IntOf(tracker.Value), 0);
    EXPECT_EQ(tracker.Event(Key(MKeyCode::End, 0, MSystemEventType::KeyUp)), 1);
    EXPECT_EQ(tracker.Event(Key(MKeyCode::Home, 0, MSystemEventType::KeyUp)), 1);
    EXPECT_EQ(tracker.Event(Key(MKeyCode::Backspace, 0, MSystemEventType::KeyUp)), 0) << "not adjusting: default";
    EXPECT_EQ(tracker.Event(Key('A', 0, MSystemEventType::KeyUp)), 0);
    // The middle button starts fine adjustment. While it is held, the releases of Escape and
    // Backspace are consumed too, since those keys cancel the gesture; just above, the Backspace
    // release came back as 0.
    At(MSystemEventType::OtherButtonDown, 50);
    EXPECT_EQ(tracker.Event(Key(MKeyCode::Escape, 0, MSystemEventType::KeyUp)), 1);
    EXPECT_EQ(tracker.Event(Key(MKeyCode::Backspace, 0, MSystemEventType::KeyUp)), 1);
    At(MSystemEventType::OtherButtonUp, 50);
}

TEST_F(MTrackerTest, EscapeRestoresTheValueTheGestureStartedFrom)
{
    MTracker& tracker = Make(30);
    // The keys in this test go through the window's dispatcher, not straight to the tracker, so
    // the tracker takes the focus first.
    tracker.SetFocus();
    At(MSystemEventType::LeftButtonDown, 70);
    At(MSystemEventType::MouseMove, 90);
    // The count is taken after the press and the move, so that only the change made by Escape is
    // measured: 90 back to 30, the value from before the press.
    const int changes = Counter.Changes;
    EXPECT_EQ(Send(Key(MKeyCode::Escape)), 1);
    EXPECT_EQ(IntOf(tracker.Value), 30);
    EXPECT_EQ(Counter.Changes, changes + 1) << "the restore is announced";
    EXPECT_EQ(TextOf(tracker), "30");
    At(MSystemEventType::LeftButtonUp, 90);

    // Fine adjustment with the middle button: Backspace goes back to where it began, not to an
    // older left press.
    tracker.Value->SetRatio(0.6);
    // The gesture starts at 60, the ratio just set. Moving from y 20 to y 15 is five points at
    // four increments each, 20 in all. The total starts from zero here because the left drag
    // before it sets the ratio and counts no increments.
    At(MSystemEventType::OtherButtonDown, 50);
    Send(Event(MSystemEventType::MouseMove, {60, 15}));
    EXPECT_EQ(StepsOf(tracker), 20) << "five points up";
    Send(Key(MKeyCode::Backspace));
    EXPECT_EQ(IntOf(tracker.Value), 60);
    At(MSystemEventType::OtherButtonUp, 50);

    // Without a gesture Escape is the window's: it closes.
    Send(Key(MKeyCode::Escape));
    EXPECT_EQ(IntOf(tracker.Value), 60);
    EXPECT_FALSE(Window.IsWindowVisible());
}

TEST_F(MTrackerTest, FineAdjustmentStepsByPointsAndReturnsThePointerToTheAnchor)
{
    MTracker& tracker = Make(50);
    // At factor 2 a pixel is worth two increments instead of four, so the totals below are half of
    // what the same moves give at factor 1.
    Gui.System->Find(Window)->DPIFactor = 2.0;
    Gui.System->Calls.clear();
    // Two answers let the first two attempts to move the pointer back succeed; the third attempt
    // finds none left and fails.
    Gui.System->WarpAnswers = {true, true};
    At(MSystemEventType::LeftButtonDown, 50, Command);
    EXPECT_TRUE(tracker.FineAdjusting);
    EXPECT_FALSE(tracker.Dragging);
    EXPECT_EQ(IntOf(tracker.Value), 50) << "a Command press does not move the handle";
    // One pixel up adds 2. The pointer is then put back at window (60, 20), which is the anchor at
    // local (50, 10).
    Send(Event(MSystemEventType::MouseMove, {60, 19}, Command));
    EXPECT_EQ(StepsOf(tracker), 2) << "one point up at factor 2";
    EXPECT_EQ(Gui.System->CallsOf("SetWindowMouseCursorPos"),
              std::vector<std::string>{"SetWindowMouseCursorPos w (60,20)"});
    EXPECT_EQ(tracker.Anchor, MVector2DT<int>(50, 10));
    // Two pixels below the anchor take off 4, and 2 - 4 = -2. Counting from the last position, y
    // 19, would have taken off 6. The sideways move of three pixels has no effect.
    Send(Event(MSystemEventType::MouseMove, {63, 22}, Command));
    EXPECT_EQ(StepsOf(tracker), -2) << "counted from the anchor again";
    // This is the move event that putting the pointer back would cause. It must neither step nor
    // ask for another move, otherwise each correction would undo the step or trigger the next one.
    Send(Event(MSystemEventType::MouseMove, {60, 20}, Command));
    EXPECT_EQ(StepsOf(tracker), -2) << "the pointer arriving at the anchor moves nothing";
    EXPECT_EQ(Gui.System->CallsOf("SetWindowMouseCursorPos").size(), 2u);

    // The pointer could not be moved back: the next step counts from where it is.
    Send(Event(MSystemEventType::MouseMove, {60, 16}, Command));
    // Four pixels up add 8, and -2 + 8 = 6. As the pointer stayed at window y 16, the anchor moves
    // there, to local y 6.
    EXPECT_EQ(StepsOf(tracker), 6);
    EXPECT_EQ(tracker.Anchor, MVector2DT<int>(50, 6));
    At(MSystemEventType::LeftButtonUp, 50, Command);
    EXPECT_FALSE(tracker.FineAdjusting);

    // In tablet mode the anchor follows the pointer in place of the pointer returning to it. Ten
    // pixels up add 20 to the 6 from before. The setting is global, so it is switched off again at
    // the end for later tests.
    MWindows::EnableTabletMode = true;
    Gui.System->Calls.clear();
    At(MSystemEventType::OtherButtonDown, 50);
    Send(Event(MSystemEventType::MouseMove, {60, 10}));
    EXPECT_EQ(StepsOf(tracker), 26) << "ten points up with the middle button";
    EXPECT_TRUE(Gui.System->CallsOf("SetWindowMouseCursorPos").empty()) << "tablet mode leaves the pointer alone";
    EXPECT_EQ(tracker.Anchor, MVector2DT<int>(50, 0));
    At(MSystemEventType::OtherButtonUp, 50);
    MWindows::EnableTabletMode = false;
}

TEST_F(MTrackerTest, TextEntryOpensOnTheReleaseOverTheValueButtonOrWithShift)
{
    // The button covers local x 100 to 119 with both edges included, which is why 100 edits in the
    // cases below and 99 does not.
    Style.TrackerButton = MRectT<int>(100, 0, 119, 19);
    MTracker& tracker = Make(20);
    struct Case
    {
        const char* Name;
        int X;
        std::uint8_t Flags;
        bool EditAsText;
        int Value;
        size_t Edits;
    };
    // A press that will not edit drags at once: x 99 gives 99, and x 105 is clamped to 100 when
    // text entry is off. A press that will edit leaves the value at 20.
    const Case cases[] = {
        {"on the button", 105, 0, true, 20, 1},
        {"on the button's left edge", 100, 0, true, 20, 1},
        {"with Shift off the button", 40, Shift, true, 20, 1},
        {"beside the button", 99, 0, true, 99, 0},
        {"on the button without text entry", 105, 0, false, 100, 0},
    };
    for (const Case& test : cases)
    {
        // Each case starts again from 20, since the dragging ones leave the value elsewhere.
        tracker.Value->SetRatio(0.2);
        tracker.SetValueFlag(MValueFlags::EditAsText, test.EditAsText);
        Gui.Services.Calls.clear();
        At(MSystemEventType::LeftButtonDown, test.X, test.Flags);
        EXPECT_EQ(IntOf(tracker.Value), test.Value) << test.Name;
        EXPECT_TRUE(Gui.Services.CallsOf("ShowEditText").empty()) << test.Name << ": not on the press";
        At(MSystemEventType::LeftButtonUp, test.X, test.Flags);
        EXPECT_EQ(Gui.Services.CallsOf("ShowEditText").size(), test.Edits) << test.Name;
    }

    tracker.SetValueFlag(MValueFlags::EditAsText, true);
    Gui.Services.Calls.clear();
    // The handle stays where the last case left it: the prompt offers 100, not the 40 under the
    // pointer. Here the edit opens on the double click itself, without waiting for the release.
    At(MSystemEventType::LeftDoubleClick, 40);
    EXPECT_EQ(Gui.Services.CallsOf("ShowEditText"),
              std::vector<std::string>{"ShowEditText tracker \"Enter new value\" \"100\" customize"})
        << "a double click anywhere edits";
    At(MSystemEventType::LeftButtonUp, 40);
}

TEST_F(MTrackerTest, ARightClickWithoutMaximumResetsOrShowsTheMenuOnce)
{
    struct Case
    {
        const char* Name;
        bool RightClickDefault;
        std::uint8_t Flags;
        bool Resets;
    };
    // A right click resets when exactly one of the two holds, the setting or the Command key. If
    // both or neither hold, it shows the menu.
    const Case cases[] = {
        {"off, no modifier", false, 0, false},
        {"off, Command alone", false, Command, true},
        {"on, no modifier", true, 0, true},
        {"on, Command alone", true, Command, false},
    };
    for (const Case& test : cases)
    {
        MWindows::RightClickDefault = test.RightClickDefault;
        // 7 is the value's default. The ratio is then set to 50, so a reset shows as 7 and an
        // untouched value as 50, while a drag to x 80 would show as 80.
        MTracker& tracker = Make(NewInt(7, 0, 100));
        tracker.HelpText = "Sets the gain.";
        tracker.Value->SetRatio(0.5);
        Gui.Services.Calls.clear();
        At(MSystemEventType::RightButtonDown, 20, test.Flags);
        At(MSystemEventType::MouseMove, 80, test.Flags);
        At(MSystemEventType::RightButtonUp, 80, test.Flags);
        EXPECT_EQ(IntOf(tracker.Value), test.Resets ? 7 : 50) << test.Name << ": the right button never drags";
        EXPECT_EQ(Gui.Services.CallsOf("ShowControlMenu").size(), test.Resets ? 0u : 1u)
            << test.Name << ": the release adds no second menu";
        // The next round places its tracker in the same rectangle, so this one has to go first.
        delete &tracker;
    }
}

TEST_F(MTrackerTest, TheIntervalTrackersRightButtonAndOptionWorkOnTheTopLimit)
{
    MTracker& tracker = MakeInterval(20, 60);
    // Each limit stays where the gesture put it, even below the other.
    tracker.SetValueFlag(MValueFlags::KeepRangeOrder, true);
    // On an interval tracker the right button drags the top limit, in place of the reset or menu
    // that a single value gets.
    At(MSystemEventType::RightButtonDown, 70);
    EXPECT_EQ(IntOf(tracker.MaxValue), 70);
    At(MSystemEventType::MouseMove, 85);
    EXPECT_EQ(IntOf(tracker.MaxValue), 85);
    EXPECT_EQ(IntOf(tracker.Value), 20);
    At(MSystemEventType::RightButtonUp, 85);
    EXPECT_FALSE(tracker.Dragging);
    EXPECT_EQ(TextOf(tracker), "20 .. 85");

    // The left button still moves the bottom limit alone; the top one keeps its 85.
    At(MSystemEventType::LeftButtonDown, 30);
    At(MSystemEventType::MouseMove, 35);
    At(MSystemEventType::LeftButtonUp, 35);
    EXPECT_EQ(IntOf(tracker.Value), 35);
    EXPECT_EQ(IntOf(tracker.MaxValue), 85);

    // Option sends the key to the top limit. Ten quarter steps are 2.5, and 85 - 2.5 = 82.5, which
    // reads as 83.
    tracker.Event(Key(MKeyCode::Left, Option));
    EXPECT_EQ(IntOf(tracker.MaxValue), 83) << "ten increments of a quarter step";
    // The top limit goes to 0, below the bottom limit's 35, which the flag set at the start
    // allows.
    tracker.Event(Key(MKeyCode::Home, Option));
    EXPECT_EQ(IntOf(tracker.MaxValue), 0);
    EXPECT_EQ(IntOf(tracker.Value), 35);
    tracker.Event(Key(MKeyCode::End, Option));
    EXPECT_EQ(IntOf(tracker.MaxValue), 100);

    // Escape with Option during a drag of the top limit restores the top limit's own start.
    At(MSystemEventType::RightButtonDown, 50);
    EXPECT_EQ(IntOf(tracker.MaxValue), 50);
    // The drag began with the top limit at 100, set by End, so that is what comes back; the bottom
    // limit is left out of it.
    tracker.Event(Key(MKeyCode::Escape, Option));
    EXPECT_EQ(IntOf(tracker.MaxValue), 100);
    EXPECT_EQ(IntOf(tracker.Value), 35);
    At(MSystemEventType::RightButtonUp, 50);

    // Fine adjustment with Option moves the top limit.
    At(MSystemEventType::OtherButtonDown, 50, Option);
    // The top limit is already at its maximum, so the step up is clamped, but the anchor still
    // moves to y 19.
    Send(Event(MSystemEventType::MouseMove, {60, 19}, Option));
    EXPECT_EQ(IntOf(tracker.MaxValue), 100);
    tracker.MaxValue->SetRatio(0.5);
    // One point from y 19 to y 18 is four quarter steps, so 50 becomes 51. Counted from the press
    // at y 20 it would have been 52.
    Send(Event(MSystemEventType::MouseMove, {60, 18}, Option));
    EXPECT_EQ(IntOf(tracker.MaxValue), 51) << "one point up from where the pointer stayed";
    At(MSystemEventType::OtherButtonUp, 50, Option);

    // Text entry for the top limit: a Shift right click or a right double click.
    Gui.Services.Calls.clear();
    // Shift keeps the press from dragging the limit to 10. The prompt opens on the release, and
    // the double click opens the second one, hence two equal calls, both offering 51.
    At(MSystemEventType::RightButtonDown, 10, Shift);
    EXPECT_EQ(IntOf(tracker.MaxValue), 51);
    At(MSystemEventType::RightButtonUp, 10, Shift);
    At(MSystemEventType::RightDoubleClick, 10);
    EXPECT_EQ(Gui.Services.CallsOf("ShowEditText"),
              (std::vector<std::string>{"ShowEditText tracker \"Enter new maximum value\" \"51\"",
                                        "ShowEditText tracker \"Enter new maximum value\" \"51\""}));
    At(MSystemEventType::RightButtonUp, 10);
}

TEST_F(MTrackerTest, OptionPressAndReleaseTapATempoOnEitherLimit)
{
    // Both start at 1 second: the bottom limit is tapped first so that the two never cross.
    MTracker& tracker = Make(new MValueTimeMS(), new MValueTimeMS());
    At(MSystemEventType::LeftButtonDown, 50, Option);
    EXPECT_FALSE(tracker.Dragging);
    // The time between press and release becomes the value: 250 milliseconds are stored as 0.25
    // seconds, and the 400 below as 0.4. The left button taps the bottom limit and the right
    // button the top one.
    Clock.Advance(250);
    At(MSystemEventType::LeftButtonUp, 50, Option);
    EXPECT_DOUBLE_EQ(static_cast<MValueTimeMS*>(tracker.Value)->GetValue(), 0.25);

    At(MSystemEventType::RightButtonDown, 50, Option);
    EXPECT_FALSE(tracker.Dragging);
    Clock.Advance(400);
    At(MSystemEventType::RightButtonUp, 50, Option);
    EXPECT_DOUBLE_EQ(static_cast<MValueTimeMS*>(tracker.MaxValue)->GetValue(), 0.4);
    EXPECT_DOUBLE_EQ(static_cast<MValueTimeMS*>(tracker.Value)->GetValue(), 0.25);

    // Without a maximum an Option right press taps nothing and resets nothing.
    delete &tracker;
    MTracker& single = Make(NewInt(7, 0, 100));
    single.Value->SetRatio(0.5);
    // Zeroing the shared tap time first makes a tap visible, because any recorded time would
    // replace the zero. The value is at 50 with a default of 7, so a reset would show as well.
    MControlValue::TempoTapLast = 0;
    Send(Event(MSystemEventType::RightButtonDown, {60, 20}, Option));
    EXPECT_EQ(MControlValue::TempoTapLast, 0);
    EXPECT_EQ(IntOf(single.Value), 50);
    Send(Event(MSystemEventType::RightButtonUp, {60, 20}, Option));
}

TEST_F(MTrackerTest, CursorsTellEditingFineAdjustmentAndDragging)
{
    Style.TrackerButton = MRectT<int>(100, 0, 119, 19);
    MTracker& tracker = Make(50);
    EXPECT_EQ(tracker.GetCursor({110, 5}, nullptr), MStdCursor::Link);
    EXPECT_EQ(tracker.GetCursor({119, 19}, nullptr), MStdCursor::Link) << "edges included";
    const MStdCursor::Enum plain = tracker.GetCursor({20, 5}, nullptr);
    EXPECT_NE(plain, MStdCursor::Link);
    // Shift is read from the window system's current state, as GetCursor gets no event to take
    // flags from. It turns the whole tracker into a text entry area, not just the button.
    Gui.System->Buttons = Shift;
    EXPECT_EQ(tracker.GetCursor({20, 5}, nullptr), MStdCursor::Link);
    Gui.System->Buttons = 0;
    // The gesture flags are set by hand, one at a time, so that each cursor is seen on its own.
    tracker.FineAdjusting = true;
    EXPECT_EQ(tracker.GetCursor({20, 5}, nullptr), MStdCursor::Hollow);
    tracker.FineAdjusting = false;
    tracker.Dragging = true;
    EXPECT_EQ(tracker.GetCursor({20, 5}, nullptr), MStdCursor::Arrow);
    // Dragging is still set, so with text entry off the button shows the drag's arrow like the
    // rest of the track.
    tracker.SetValueFlag(MValueFlags::EditAsText, false);
    EXPECT_EQ(tracker.GetCursor({110, 5}, nullptr), MStdCursor::Arrow) << "no text entry, no link";
}

TEST_F(MTrackerTest, HelpDescribesTheSliderOrTheInterval)
{
    MTracker& tracker = Make(50);
    EXPECT_TRUE(tracker.HasHelpInfo());
    const auto itemsOf = HelpOf;
    MXmlItem info;
    tracker.GetHelpInfo(info);
    EXPECT_EQ(HelpAttribute(info, "control"),
              "Slider is an alternative to knob control, which is used by dragging the handle horizontally. This way "
              "it is quicker to set the value roughly, but fine tuning is needed to get higher accuracy.");
    auto [name, items] = itemsOf(tracker);
    EXPECT_EQ(name, "Tracker");
    // The text entry line is one of the seven, at index 5; switching text entry off leaves six.
    ASSERT_EQ(items.size(), 7u);
    EXPECT_EQ(items[5], "<control>Shift + left mouse button or double-click</control> lets you edit the value as "
                        "text. You can use the virtual keyboard or type on your computer keyboard.");
    EXPECT_EQ(items[6], "<control>Alt + press then release</control> measures the time between the press and the "
                        "release and applies it as a time/frequency tap. Usable only for certain values of course.");
    tracker.SetValueFlag(MValueFlags::EditAsText, false);
    EXPECT_EQ(itemsOf(tracker).second.size(), 6u);

    // The second value alone turns the help into the interval's, whatever the limits are. The
    // first tracker may stay in the same place since no mouse events follow.
    MTracker& interval = MakeInterval(1, 2);
    std::tie(name, items) = itemsOf(interval);
    EXPECT_EQ(name, "Interval tracker");
    ASSERT_EQ(items.size(), 8u);
    EXPECT_EQ(items[2], "<control>Click and drag using the right mouse button</control> to change the top limit.");
    EXPECT_EQ(items[6], "<control>Home key</control> configures the minimal possible value, conversely "
                        "<control>End key</control> sets the maximal one to the bottom limit. Hold <control>Alt "
                        "key</control> to apply remarked tasks to the top limit.");
    EXPECT_EQ(items[7], "<control>Alt + press then release</control> measures the time between the press and the "
                        "release and applies it as time/frequency tap. Usable only for certain values of course.");
    interval.SetValueFlag(MValueFlags::EditAsText, false);
    // An interval tracker has a text entry line for each limit, so eight lines drop by two.
    EXPECT_EQ(itemsOf(interval).second.size(), 6u);
}

TEST_F(MTrackerTest, AVerticalTrackerDragsLikeAKnobAndEditsOnItsValueButton)
{
    Style.TrackerButton = MRectT<int>(0, 60, 19, 79);
    // The control is 20 wide and 80 high, and its value button takes local y 60 to 79, the bottom
    // quarter.
    auto& vertical = Placed(*new MVTracker(Window, "v", new MStepCountingValue(500, 0, 1000), true),
                            MRectT<int>(200, 10, 219, 89));
    MTestGUI::Show(Window);
    EXPECT_EQ(vertical.ControlType, MControlType::VTracker);
    // The ratio across the track is zero: X for a vertical tracker, Y for the horizontal one in
    // the definitions test.
    EXPECT_EQ(vertical.LayoutRatio.X, 0);
    EXPECT_EQ(vertical.MinimalClientSize.Y, 80);
    EXPECT_EQ(vertical.DetectResizability(), 1);
    EXPECT_TRUE(vertical.IsTextArea({0, 60}));
    EXPECT_TRUE(vertical.IsTextArea({19, 79}));
    EXPECT_FALSE(vertical.IsTextArea({10, 59}));

    // One pixel a step.
    Send(Event(MSystemEventType::LeftButtonDown, {210, 30}));
    Send(Event(MSystemEventType::MouseMove, {210, 20}));
    Send(Event(MSystemEventType::LeftButtonUp, {210, 20}));
    EXPECT_EQ(static_cast<MStepCountingValue*>(vertical.Value)->Steps, 40);

    Gui.Services.Calls.clear();
    // Window y 80 is local y 70, inside the button, so press and release without a move open the
    // text entry.
    Send(Event(MSystemEventType::LeftButtonDown, {210, 80}));
    Send(Event(MSystemEventType::LeftButtonUp, {210, 80}));
    EXPECT_EQ(Gui.Services.CallsOf("ShowEditText").size(), 1u) << "a click on the value button edits";

    MXmlItem info;
    vertical.GetHelpInfo(info);
    EXPECT_EQ(HelpAttribute(info, "control"),
              "Vertical slider is used in special cases, where the value has vertical meaning. It's operated the same "
              "way as knobs and value buttons, mainly using vertical dragging.");
    EXPECT_EQ(HelpAttribute(info, "controlname"), "Vertical slider");
    EXPECT_EQ(info.GetChildCount(), 7) << "the dragging controls' usage help";
}

TEST_F(MTrackerTest, DefinitionsMakeTrackersWithTheirValues)
{
    auto element = ValueTestSupport::ParseElement(
        "<control><tracker id=\"range\"><value type=\"int\" min=\"0\" max=\"10\" value=\"2\"/>"
        "<maxvalue type=\"int\" min=\"0\" max=\"10\" value=\"6\"/></tracker>"
        "<vtracker id=\"level\"><value type=\"int\" min=\"0\" max=\"10\" value=\"3\"/></vtracker>"
        "<tracker id=\"none\"/></control>");
    // The children are created in the order of the definition, so the indexes below follow the
    // text. A maxvalue element makes the first tracker an interval, which its text "2 .. 6"
    // confirms.
    MControlXmlLoader::CreateChildren(Window, *element, 0);
    ASSERT_EQ(Window.SubControls.Count, 3);
    auto* range = dynamic_cast<MTracker*>(Window.SubControls[0]);
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(range->ControlType, MControlType::Tracker);
    EXPECT_EQ(range->LayoutRatio.Y, 0);
    EXPECT_EQ(range->AlphaMetric, MStyleMetrics::UnitAlphaTracker);
    EXPECT_EQ(range->ColorizeMetric, MStyleMetrics::UnitColorizeTracker);
    EXPECT_EQ(TextOf(*range), "2 .. 6");
    auto* level = dynamic_cast<MVTracker*>(Window.SubControls[1]);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(TextOf(*level), "3");
    auto* none = dynamic_cast<MTracker*>(Window.SubControls[2]);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->Value, nullptr);
    EXPECT_EQ(none->DetectResizability(), 1);

    // A tracker without values takes every gesture and changes nothing.
    MTestGUI::Show(Window);
    // The events are still consumed, so the missing value does not let them through to other
    // controls. The press is aimed at the tracker's own corner, as the definition gives no
    // position.
    EXPECT_EQ(none->Event(Wheel(120)), 1);
    EXPECT_EQ(none->Event(Key(MKeyCode::End)), 1);
    EXPECT_EQ(none->Event(Event(MSystemEventType::LeftButtonDown, none->WindowPosition)), 1);
}
} // namespace
