/*
 * Sends mouse, wheel and key events to value controls and checks how far the value moves. The
 * events enter through the window's dispatcher, so focus and dragging behave as in real use; a few
 * tests call the control's own handler to see whether it reports an event as handled. The bound
 * value counts the steps asked of it, which makes small movements visible that would not yet
 * change the number. Drags are measured as a press, a move and a release inside one button, and
 * the requests for menus or text entry are read from the recording services.
 */
#include "mwindows/core/MControlValueVerticalDragging.h"

#include "kernel/MVariant.h"
#include "kernel/MXmlItem.h"
#include "mwindows/controls/MValueButton.h"
#include "mwindows/core/MHelpPage.h"
#include "mwindows/styles/MWindows.h"
#include "mwindows/values/MValueUnits.h"

#include "ValueControlTestSupport.h"

#include <gtest/gtest.h>

//==============================================================================
// Value controls edited by dragging: the drag arithmetic through real events on the headless
// window system, the wheel, keys, resets, text entry, tap tempo, cursors and usage help.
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

// Keys and the wheel carry a position inside the button that Make places, so an event that is
// directed by position also reaches it.
MSystemEventParams Key(int keyCode, std::uint8_t flags = 0)
{
    MSystemEventParams event = Event(MSystemEventType::KeyDown, MVector2DT<int>(60, 60), flags);
    event.KeyCode = keyCode;
    return event;
}

MSystemEventParams Wheel(int delta, std::uint8_t flags = 0)
{
    MSystemEventParams event = Event(MSystemEventType::Wheel, MVector2DT<int>(60, 60), flags);
    event.WheelDelta = delta;
    return event;
}

/** A value button at (10, 10) - (109, 109) of the shown window. */
class MControlValueVerticalDraggingTest : public ::testing::Test, public ValueControlFixture
{
protected:
    // The window is shown after the button has been placed, since the events are sent to a shown
    // window.
    MValueButton& Make(MValue* value)
    {
        auto& button = Placed(*new MValueButton(Window, "knob", value, true), MRectT<int>(10, 10, 109, 109));
        MTestGUI::Show(Window);
        return button;
    }

    // Goes through the window, which decides who receives the event. Calling Event on the button
    // skips that decision and gives the button's own answer.
    int Send(const MSystemEventParams& event) { return Window.EventDispatcher(event); }

    MValueButton& Make(int number, int lower, int upper) { return Make(new MStepCountingValue(number, lower, upper)); }

    /** Presses with the button (left, or middle), moves up by pixels in one move, releases; the steps asked for. */
    long long DragUp(MValueButton& button, int pixels, std::uint8_t flags = 0, bool middle = false)
    {
        // The count of steps runs on over several drags, so the result is a difference. Upward
        // movement lowers the y coordinate, and a negative number of pixels drags down.
        const long long before = StepsOf(button);
        Send(Event(middle ? MSystemEventType::OtherButtonDown : MSystemEventType::LeftButtonDown, {60, 60}, flags));
        Send(Event(MSystemEventType::MouseMove, {60, 60 - pixels}, flags));
        Send(Event(middle ? MSystemEventType::OtherButtonUp : MSystemEventType::LeftButtonUp, {60, 60 - pixels}, flags));
        return StepsOf(button) - before;
    }

    // The cast is unchecked: it is valid for buttons made from three numbers, but not for one with
    // another kind of value, such as a time.
    static long long StepsOf(MValueButton& button) { return static_cast<MStepCountingValue*>(button.Value)->Steps; }
    static int IntOf(MValue* value) { return static_cast<MIntValue*>(value)->GetValue(); }
};

TEST_F(MControlValueVerticalDraggingTest, DragsMoveTheValueByUnitsOfAQuarterPixel)
{
    struct Case
    {
        const char* Name;
        int Lower, Upper, Start;
        int Pixels;
        std::uint8_t Flags;
        bool Middle;
        int Change;
    };
    // A pixel counts as four units, so 10 pixels are 40 units. A continuous value takes four steps
    // for each unit, 160 in total, and with Command or the middle button one step, 40. With five
    // values a step needs 200 units, which is 50 pixels; 30 pixels give 120 units and no step.
    const Case cases[] = {
        {"continuous, 10 px up", 0, 3999, 2000, 10, 0, false, 160},
        {"continuous, 10 px down", 0, 3999, 2000, -10, 0, false, -160},
        {"continuous with Command", 0, 3999, 2000, 10, MSystemEventFlags::Command, false, 40},
        {"continuous with the middle button", 0, 3999, 2000, 10, 0, true, 40},
        {"2000 values move like continuous ones", 0, 1999, 1000, 10, 0, false, 160},
        {"five values: 50 px a step", 0, 4, 0, 50, 0, false, 1},
        {"five values with Command", 0, 4, 0, 50, MSystemEventFlags::Command, false, 1},
        {"five values: 30 px make no step", 0, 4, 0, 30, 0, false, 0},
    };
    for (const Case& test : cases)
    {
        MValueButton& button = Make(test.Start, test.Lower, test.Upper);
        EXPECT_EQ(DragUp(button, test.Pixels, test.Flags, test.Middle), test.Change) << test.Name;
        // Removes the button before the next one is placed on the same rectangle, so the events
        // cannot reach an earlier one.
        delete &button;
    }

    MValueButton& five = Make(0, 0, 4);
    EXPECT_EQ(five.Drag.UnitsPerStep, 200);
    Send(Event(MSystemEventType::LeftButtonDown, {60, 60}));
    Send(Event(MSystemEventType::MouseMove, {60, 30}));
    EXPECT_EQ(five.Drag.DragRemainder, 120) << "the units short of a step are kept";
    // The second move covers 20 pixels, from 30 to 10, or 80 units. Together with the 120 kept
    // before they make exactly the 200 of one step. If the remainder were dropped, slow drags in
    // small moves would never change the value.
    Send(Event(MSystemEventType::MouseMove, {60, 10}));
    EXPECT_EQ(StepsOf(five), 1) << "and count with the next move";
    Send(Event(MSystemEventType::LeftButtonUp, {60, 10}));
}

TEST_F(MControlValueVerticalDraggingTest, DragsFollowTheScreensScaleAndThePointerIsKeptInPlace)
{
    MValueButton& button = Make(2000, 0, 3999);
    // At a factor of 2 the 10 pixels of the event become 5, which are 20 units and thus 80 steps.
    Gui.System->Find(Window)->DPIFactor = 2.0;
    Gui.System->Calls.clear();
    EXPECT_EQ(DragUp(button, 10), 80) << "10 device pixels are 5 logical ones";
    // The pointer is sent back to where the button was pressed, once for the single move.
    EXPECT_EQ(Gui.System->CallsOf("SetWindowMouseCursorPos"),
              std::vector<std::string>{"SetWindowMouseCursorPos w (60,60)"});

    // The window system moved the pointer back: the move it made is no drag of the user's.
    Gui.System->WarpAnswers = {true};
    Send(Event(MSystemEventType::LeftButtonDown, {60, 60}));
    Send(Event(MSystemEventType::MouseMove, {60, 50}));
    // The 80 steps are those of the drag before, so this move added none. Measuring goes on from
    // the origin of the drag, as the next check shows.
    EXPECT_EQ(StepsOf(button), 80);
    EXPECT_EQ(button.LastDragPos, button.DragOrigin);
    Send(Event(MSystemEventType::LeftButtonUp, {60, 50}));

    // This switch is static, so it is turned off again at the end for whatever runs next.
    MWindows::EnableTabletMode = true;
    Gui.System->Calls.clear();
    DragUp(button, 10);
    EXPECT_TRUE(Gui.System->CallsOf("SetWindowMouseCursorPos").empty()) << "tablet mode leaves the pointer alone";
    MWindows::EnableTabletMode = false;
}

TEST_F(MControlValueVerticalDraggingTest, WheelAndKeysStepTheValue)
{
    MValueButton& button = Make(500, 0, 3999);
    struct Case
    {
        const char* Name;
        MSystemEventParams Event;
        long long Steps;
    };
    // A notch of the wheel is a delta of 120 and gives four steps. A turn of 30 still counts as a
    // full notch, while 180 is cut down to one. Arrow keys ask for ten steps, or for one with
    // Command.
    const Case cases[] = {
        {"a small turn up", Wheel(30), 4},
        {"two notches down", Wheel(-240), -8},
        {"a notch and a half", Wheel(-180), -4},
        {"Shift leaves the wheel to others", Wheel(120, MSystemEventFlags::Shift), 0},
        {"Up", Key(MKeyCode::Up), 10},
        {"Right with Command", Key(MKeyCode::Right, MSystemEventFlags::Command), 1},
        {"Left with Command", Key(MKeyCode::Left, MSystemEventFlags::Command), -1},
        {"Down", Key(MKeyCode::Down), -10},
    };
    for (const Case& test : cases)
    {
        // Keys go to the focused control, so the focus is set again before each event.
        button.SetFocus();
        const long long before = StepsOf(button);
        Send(test.Event);
        EXPECT_EQ(StepsOf(button) - before, test.Steps) << test.Name;
    }
    Send(Key(MKeyCode::End));
    EXPECT_EQ(IntOf(button.Value), 3999);
    Send(Key(MKeyCode::Home));
    EXPECT_EQ(IntOf(button.Value), 0);
    // Asks the button directly, since its result tells whether it used the event: 0 leaves a Shift
    // wheel to others, 1 means handled.
    EXPECT_EQ(button.Event(Wheel(120, MSystemEventFlags::Shift)), 0) << "default handling";
    EXPECT_EQ(button.Event(Wheel(120)), 1);
}

TEST_F(MControlValueVerticalDraggingTest, EscapeRestoresTheStartingValueDuringADragOnly)
{
    MValueButton& button = Make(2000, 0, 3999);
    Send(Event(MSystemEventType::LeftButtonDown, {60, 60}));
    Send(Event(MSystemEventType::MouseMove, {60, 50}));
    EXPECT_EQ(IntOf(button.Value), 2040) << "160 steps of a quarter";
    // Escape puts back the value from the time of the press but does not end the drag.
    EXPECT_EQ(button.Event(Key(MKeyCode::Escape)), 1);
    EXPECT_EQ(IntOf(button.Value), 2000);
    EXPECT_TRUE(button.Dragging) << "the drag goes on";
    // This move covers the 10 pixels from 50 to 40, not the 20 since the press. It therefore adds
    // 40 to the restored 2000.
    Send(Event(MSystemEventType::MouseMove, {60, 40}));
    EXPECT_EQ(IntOf(button.Value), 2040);
    Send(Event(MSystemEventType::LeftButtonUp, {60, 40}));
    EXPECT_FALSE(button.Dragging);

    // Without a drag Escape goes to the default handling, which closes the window.
    button.SetFocus();
    Send(Key(MKeyCode::Escape));
    EXPECT_EQ(IntOf(button.Value), 2040);
    EXPECT_FALSE(Window.IsWindowVisible());
}

TEST_F(MControlValueVerticalDraggingTest, ShiftClickEditsTheValueAndNeverDrags)
{
    struct Case
    {
        const char* Name;
        int Lower, Upper;
        const char* Call;
    };
    // The number of values decides the editor: with five a menu can list them, with 4000 a text
    // has to be typed.
    const Case cases[] = {
        {"a continuous value opens the text entry", 0, 3999, "ShowEditText knob \"Enter new value\" \"3\" customize"},
        {"five values open their menu", 0, 4, "ShowValueSetMenu knob menu entries 5 columns 1"},
    };
    for (const Case& test : cases)
    {
        MValueButton& button = Make(3, test.Lower, test.Upper);
        Gui.Services.Calls.clear();
        Send(Event(MSystemEventType::LeftButtonDown, {60, 60}, MSystemEventFlags::Shift));
        // Moves 50 pixels with Shift held, enough for a step even with five values. The number
        // must stay at 3, and the release must not produce a second request.
        Send(Event(MSystemEventType::MouseMove, {60, 10}, MSystemEventFlags::Shift));
        EXPECT_EQ(IntOf(button.Value), 3) << test.Name;
        Send(Event(MSystemEventType::LeftButtonUp, {60, 10}, MSystemEventFlags::Shift));
        EXPECT_EQ(Gui.Services.Calls, std::vector<std::string>{test.Call}) << test.Name;
        delete &button;
    }

    MValueButton& button = Make(3, 0, 3999);
    Gui.Services.Calls.clear();
    Send(Event(MSystemEventType::LeftDoubleClick, {60, 60}));
    EXPECT_EQ(Gui.Services.CallsOf("ShowEditText").size(), 1u) << "a double click edits too";

    // With text entry switched off Shift has no special meaning for the press, and 10 pixels give
    // the usual 160 steps.
    button.SetValueFlag(MValueFlags::EditAsText, false);
    Send(Event(MSystemEventType::LeftButtonDown, {60, 60}, MSystemEventFlags::Shift));
    Send(Event(MSystemEventType::MouseMove, {60, 50}, MSystemEventFlags::Shift));
    EXPECT_EQ(StepsOf(button), 160) << "without text entry Shift+drag drags";
    Send(Event(MSystemEventType::LeftButtonUp, {60, 50}, MSystemEventFlags::Shift));
}

TEST_F(MControlValueVerticalDraggingTest, ALeftReleaseWithoutItsPressDoesNothing)
{
    MValueButton& button = Make(3, 0, 3999);
    // The same release would end a Shift click if a press had come before. The button still
    // reports it as handled, but it opens no editor and announces no change.
    EXPECT_EQ(button.Event(Event(MSystemEventType::LeftButtonUp, {60, 60}, MSystemEventFlags::Shift)), 1);
    EXPECT_TRUE(Gui.Services.Calls.empty());
    EXPECT_EQ(Counter.Changes, 0);
}

TEST_F(MControlValueVerticalDraggingTest, ARightReleaseResetsOrShowsTheMenu)
{
    struct Case
    {
        const char* Name;
        bool RightClickDefault;
        std::uint8_t Flags;
        bool Resets;
    };
    // The same rule as for Default called directly, this time reached through a press and a
    // release of the right button.
    const Case cases[] = {
        {"off, no modifier", false, 0, false},
        {"off, Command alone", false, MSystemEventFlags::Command, true},
        {"off, Command and Shift", false, MSystemEventFlags::Command | MSystemEventFlags::Shift, false},
        {"on, no modifier", true, 0, true},
        {"on, Shift", true, MSystemEventFlags::Shift, true},
        {"on, Command alone", true, MSystemEventFlags::Command, false},
    };
    for (const Case& test : cases)
    {
        MWindows::RightClickDefault = test.RightClickDefault;
        MValueButton& button = Make(3, 0, 3999);
        // Moves the value away from its default of 3, so that 3 afterwards proves a reset and 50 a
        // menu.
        button.Value->SetText_("50");
        Gui.Services.Calls.clear();
        Send(Event(MSystemEventType::RightButtonDown, {60, 60}, test.Flags));
        Send(Event(MSystemEventType::RightButtonUp, {60, 60}, test.Flags));
        EXPECT_EQ(IntOf(button.Value), test.Resets ? 3 : 50) << test.Name;
        EXPECT_EQ(Gui.Services.CallsOf("ShowControlMenu").size(), test.Resets ? 0u : 1u) << test.Name;
        delete &button;
    }
}

TEST_F(MControlValueVerticalDraggingTest, OptionPressAndReleaseTapATempo)
{
    // Made without the helper, because a tempo tap needs a time value instead of the one that
    // counts steps.
    MValueButton& button = Placed(*new MValueButton(Window, "time", new MValueTimeMS(), true), MRectT<int>(10, 10, 109, 109));
    MTestGUI::Show(Window);
    // With Option the press is the first tap and the release the second. The 400 milliseconds
    // between them become 0.4, and no drag is started.
    Send(Event(MSystemEventType::LeftButtonDown, {60, 60}, MSystemEventFlags::Option));
    Clock.Advance(400);
    Send(Event(MSystemEventType::LeftButtonUp, {60, 60}, MSystemEventFlags::Option));
    EXPECT_DOUBLE_EQ(static_cast<MValueTimeMS*>(button.Value)->GetValue(), 0.4);
    EXPECT_FALSE(button.Dragging);

    // Option with the right button is meant for the maximum. This button has none, so no tap may
    // stay pending.
    Send(Event(MSystemEventType::RightButtonDown, {60, 60}, MSystemEventFlags::Option));
    EXPECT_EQ(MControlValue::TempoTapLast, 0) << "no maximum to tap";
}

TEST_F(MControlValueVerticalDraggingTest, CursorsTellDraggingFromEditing)
{
    MValueButton& button = Make(3, 0, 3999);
    EXPECT_EQ(button.GetCursor({5, 5}, nullptr), MStdCursor::ArrowUD);
    // The cursor depends on the modifiers held at the moment of asking, taken from the window
    // system and not from an event. The state of dragging is set by hand below, so no press is
    // needed.
    Gui.System->Buttons = MSystemEventFlags::Shift;
    EXPECT_EQ(button.GetCursor({5, 5}, nullptr), MStdCursor::Link);
    Gui.System->Buttons = 0;
    button.Dragging = true;
    EXPECT_EQ(button.GetCursor({5, 5}, nullptr), MStdCursor::Hollow);
}

TEST_F(MControlValueVerticalDraggingTest, UsageHelpListsTheGestures)
{
    // The base's usage help alone (derived controls put their description before it).
    auto& button = Placed(*new MControlValueVerticalDragging(Window, "knob", NewInt(3, 0, 3999), true),
                          MRectT<int>(10, 10, 109, 109));
    MTestGUI::Show(Window);
    EXPECT_TRUE(button.HasHelpInfo());
    // The control has no description of its own, so the argument decides: usage help counts as
    // help with true and does not with false.
    EXPECT_TRUE(button.IsHelpAvailable(true));
    EXPECT_FALSE(button.IsHelpAvailable(false));

    MXmlItem info;
    button.GetHelpInfo(info);
    EXPECT_EQ(info.GetChildCount(), 7);
    EXPECT_FALSE(info.HasAttribute("info"));
    // Without text entry the entry about it disappears, which leaves six. The flag stays off for
    // the page built below, so its list has six items too.
    button.SetValueFlag(MValueFlags::EditAsText, false);
    MXmlItem withoutText;
    button.GetHelpInfo(withoutText);
    EXPECT_EQ(withoutText.GetChildCount(), 6);

    // Usage help alone: no "Control meaning" banner and no gap before the usage section.
    const MHelpPage page = MHelpPage::Build(Gui.Module, MHelpReason::KeyOrMenu, button);
    const std::string markup = page.Markup.GetSTDString();
    EXPECT_EQ(markup.find("Control meaning"), std::string::npos);
    // The page must begin with the template itself. The rest is then compared in full, so any
    // banner or gap in between would show up as a difference.
    EXPECT_EQ(markup.find(MControl::HelpInfoTemplate), 0u);
    EXPECT_EQ(markup.substr(std::string(MControl::HelpInfoTemplate).size()),
              "<center invert=1 singleline=1><l2>General control usage</l2></center><tr><td><left>"
              "<li><control>Click and drag using the left mouse button</control> to change the value.</li>"
              "<li><control>Right mouse button</control> shows a menu with additional options. Hold "
              "<control>ctrl/cmd</control> to select the default value.</li>"
              "<li><control>Mouse wheel</control>, <control>arrow keys</control> and vertical drag using "
              "<control>middle mouse button</control> or using <control>left mouse button while holding "
              "Ctrl</control> modifies the value more precisely.</li>"
              "<li><control>Home key</control> configures the minimal possible value, conversely <control>end "
              "key</control> setups the maximal one.</li>"
              "<li><control>Esc or Backspace keys</control> restore the original value when either one is pressed "
              "during dragging.</li>"
              "<li><control>Alt + press then release</control> measures the time between the press and the release "
              "and applies it as time/frequency tap. Usable only for certain values of course.</li></td></tr>");

    // The distance is raised to 1, which keeps a step from having no length at all.
    button.SetCustomDragPixels(0);
    EXPECT_EQ(button.Drag.UnitsPerStep, 1) << "a distance below 1 counts as 1";
}

TEST_F(MControlValueVerticalDraggingTest, CustomDragDistances)
{
    MValueButton& button = Make(2000, 0, 3999);
    // Replaces the distance that the control would derive from its number of values, here by 20
    // units for a step.
    button.SetCustomDragPixels(20);
    EXPECT_EQ(DragUp(button, 10), 2) << "40 units, 20 a step";
    // 20 pixels are 80 units. Command makes a step four times as long, from 20 to 80 units, so one
    // step results where four would come without it.
    EXPECT_EQ(DragUp(button, 20, MSystemEventFlags::Command), 1) << "80 units, 80 a step with Command";
}
} // namespace
