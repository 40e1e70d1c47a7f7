/*
 * Feeds a control tree with input in two ways and compares what comes out. Scripts go through the
 * queue of the test window system, while hand-built events go straight to EventDispatcher, whose
 * result of 1 or 0 tells whether the event was taken. Many tests share ClickFixture, which lays
 * out one window and records the clicks and presses that its controls report; the activation tests
 * build their own windows and run modal loops. The outcome is read from the recorder, from flags
 * of the controls, or from the logged calls to the window system and the services.
 */
#include "mwindows/core/MControl.h"

#include "mwindows/styles/MWindows.h"

#include "../support/MTestClock.h"
#include "../support/MTestGUI.h"
#include "MInteractionTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

//==============================================================================
// Event dispatch: which control an event reaches, the clicks it queues, the final rule of
// the dispatcher, raw-event handlers, deactivations and popup chains, keyboard shortcuts, default
// buttons, Escape, and the routes to help (F1, Command+H, the right-button "Help" menu).
//==============================================================================

namespace
{
// The defaults suit events where position, modifiers or key do not matter, so a key event can be
// written with {} as its position. Fields not named here keep the defaults of MSystemEventParams.
MSystemEventParams Event(int type, MVector2DT<int> position = MVector2DT<int>(0, 0), std::uint8_t flags = 0,
                         int keyCode = 0)
{
    MSystemEventParams event;
    event.Type = type;
    event.Position = position;
    event.Flags = flags;
    event.KeyCode = keyCode;
    return event;
}

/**
 * A shown window "w" of 200 x 100 with children: a (10..59, 10..59); b (100..149, 10..59),
 * which fires OnMouseDown; inert (60..99, 60..89) without AcceptsMouse; off (150..189,
 * 60..89), disabled; ghost (120..149, 30..59), mouse-transparent, over b. The recorder
 * watches every one of them.
 */
struct ClickFixture
{
    // The flags are set before the window is shown, and the recorder is emptied after that, so a
    // test sees just what its own input causes. Rectangles are given as left, top, right and
    // bottom with the last pixel included: {10, 10, 59, 59} is 50 x 50.
    ClickFixture()
        : Window(Gui.MakeWindow("w", MVector2DT<int>(200, 100))), A(MTestGUI::Place(Window, "a", {10, 10, 59, 59})),
          B(MTestGUI::Place(Window, "b", {100, 10, 149, 59})), Inert(MTestGUI::Place(Window, "inert", {60, 60, 99, 89})),
          Off(MTestGUI::Place(Window, "off", {150, 60, 189, 89})),
          Ghost(MTestGUI::Place(Window, "ghost", {120, 30, 149, 59}))
    {
        B.Flags.FireMouseDown = true;
        Inert.WindowFlags.AcceptsMouse = false;
        Off.Flags.Enabled = false;
        Ghost.Flags.MouseTransparent = true;
        // Watching attaches handlers to the control. A control that a test places later is not
        // watched, which matters where the presence of a click handler changes the result.
        for (MControl* control : {&Window, &A, &B, &Inert, &Off, &Ghost})
            Recorder.Watch(*control);
        Gui.Show(Window);
        Recorder.Take();
    }

    // Posting alone does nothing visible; RunQueue has to process the script before the recorder
    // is read. State such as focus, capture and pressed buttons stays in the fixture, so a press
    // in one Run can be released in the next.
    std::vector<std::string> Run(const std::string& script)
    {
        Gui.System->PostScript(Window, script);
        Gui.System->RunQueue();
        return Recorder.Take();
    }

    // Members are initialised in the order of their declaration, so Gui has to stay first: the
    // window and its children are made from it. Recorder comes last and is therefore destroyed
    // first, while the controls it watches still exist.
    MTestGUI Gui;
    MControl& Window;
    MControl& A;
    MControl& B;
    MControl& Inert;
    MControl& Off;
    MControl& Ghost;
    MClickRecorder Recorder;
};

/** Logs the raw events its handler sees and takes those of one type. */
class SystemEventTaker : public MEventTarget
{
public:
    // The handler takes an event by overwriting its type with -1. The original type is logged
    // before that, so Seen also lists the events that were taken.
    void OnSystemEvent(MOnSystemEventParams& params)
    {
        Seen.push_back(params.Event->Type);
        if (params.Event->Type == TakeType)
            params.Event->Type = -1;
    }
    // The start value matches no event the tests send, so a new taker logs events and lets them
    // pass until a test chooses a type.
    int TakeType = -2;
    std::vector<int> Seen;
};

/** Counts the shortcut executions it receives. */
class ShortcutCounter : public MEventTarget
{
public:
    void OnShortcut(MOnKeyboardShortcutParams&) { ++Count; }
    int Count = 0;
};

// The phase in which the shortcut is tried is carried by Character: 1 puts it before the controls,
// 0 after them.
MKeyboardShortcut Shortcut(int keyCode, std::uint8_t modifiers, bool beforeControls)
{
    MKeyboardShortcut shortcut;
    shortcut.KeyCode = keyCode;
    shortcut.Modifiers = modifiers;
    shortcut.Character = beforeControls ? 1 : 0;
    return shortcut;
}
} // namespace

//==============================================================================
// Routing and clicks

TEST(MControlEventsTest, ClicksQueuedByEventScripts)
{
    struct Case
    {
        const char* Name;
        const char* Script;
        // The expected record in order of arrival; an empty list means that nothing may be
        // reported.
        std::vector<std::string> Clicks;
    };
    // The points are chosen from the fixture's layout. For example, (130,40) lies in both b and
    // ghost, and b gets the press because ghost is transparent to the mouse; (70,70) lies in inert
    // and (160,70) in off, and both go to the window. In the double-click case the window receives
    // the release click too, since it was the one that saw the double click after a.
    const Case cases[] = {
        {"a press and a release inside queue the click", "press 20 20\nrelease 25 25", {"click a (25,25)"}},
        {"a release outside the pressed control queues nothing", "press 20 20\nrelease 120 20", {}},
        {"a release without a press queues nothing", "release 20 20", {}},
        {"right and middle buttons queue their own clicks",
         "press 20 20 right\nrelease 20 20 right\npress 30 30 middle\nrelease 30 30 middle",
         {"rclick a (20,20)", "mclick a (30,30)"}},
        {"a double click that nobody takes goes on to the window, then the release with it",
         "double 20 20\nrelease 20 20",
         {"dclick a (20,20)", "dclick w (20,20)", "click a (20,20)", "click w (20,20)"}},
        {"a child without AcceptsMouse leaves the click to its parent", "press 70 70\nrelease 70 70",
         {"click w (70,70)"}},
        {"a disabled child leaves the click to its parent", "press 160 70\nrelease 160 70", {"click w (160,70)"}},
        {"a mouse-transparent child is never hit", "press 130 40\nrelease 130 40",
         {"down b (130,40)", "click b (130,40)"}},
    };
    for (const Case& test : cases)
    {
        // A new fixture for each case keeps a button left pressed, a capture or the focus of one
        // script from affecting the next.
        ClickFixture fixture;
        EXPECT_EQ(fixture.Run(test.Script), test.Clicks) << test.Name;
    }
}

TEST(MControlEventsTest, ThePressedControlHoldsTheCaptureUntilTheRelease)
{
    ClickFixture fixture;
    fixture.Run("press 20 20");
    EXPECT_EQ(fixture.Window.CaptureChild, &fixture.A);
    EXPECT_TRUE(fixture.A.Flags.LeftButtonDown);
    EXPECT_EQ(fixture.Window.FocusedControl, &fixture.A) << "the press gave a the focus";
    // The point (120,20) lies in b, so without the capture the move would go there and a could
    // lose its pressed state.
    fixture.Run("move 120 20");
    EXPECT_TRUE(fixture.A.Flags.LeftButtonDown) << "moves go to the capturing control";
    // The release still goes to a, although the pointer is over b. It clears both the capture and
    // the button flag.
    fixture.Run("release 120 20");
    EXPECT_EQ(fixture.Window.CaptureChild, nullptr);
    EXPECT_FALSE(fixture.A.Flags.LeftButtonDown);
    // Exactly two calls are expected: one to take the capture and one to give it back. The move in
    // between must not ask for it again.
    EXPECT_EQ(fixture.Gui.System->CallsOf("SetMouseCapture"),
              (std::vector<std::string>{"SetMouseCapture w 1", "SetMouseCapture w 0"}));
}

TEST(MControlEventsTest, CircularHitArea)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(100, 100));
    // The rectangle is 20 x 10 pixels, so the centre is (10,5) and the shorter side gives a radius
    // of 5. The point (16,5) is inside the rectangle but 6 away from the centre and misses; (15,5)
    // is exactly 5 away and still counts as a hit.
    MControl& round = MTestGUI::Place(window, "round", {0, 0, 19, 9});
    round.Flags.CircularHitArea = true;
    gui.Show(window);
    EXPECT_EQ(window.ControlAtPos(MVector2DT<int>(10, 5), true), &round) << "the centre";
    EXPECT_EQ(window.ControlAtPos(MVector2DT<int>(16, 5), true), nullptr) << "6 from the centre, radius 5";
    EXPECT_EQ(window.ControlAtPos(MVector2DT<int>(15, 5), true), &round) << "on the circle";
}

TEST(MControlEventsTest, TheFinalRuleTakesPressesThatNobodyTook)
{
    ClickFixture fixture;
    MControl& a = fixture.A;
    // The event goes directly to a, which has no interest of its own in the press. The result of 1
    // comes from the rule applied at the end of the dispatch, while the window has MoveByCaption
    // set.
    EXPECT_EQ(a.EventDispatcher(Event(MSystemEventType::LeftButtonDown, {20, 20})), 1)
        << "a left press in a window moved by its caption";
    // The release ends the pressed state, so the next press starts from the same conditions.
    a.EventDispatcher(Event(MSystemEventType::LeftButtonUp, {20, 20}));
    EXPECT_EQ(a.EventDispatcher(Event(MSystemEventType::RightButtonDown, {20, 20})), 1);
    a.EventDispatcher(Event(MSystemEventType::RightButtonUp, {20, 20}));
    EXPECT_EQ(a.EventDispatcher(Event(MSystemEventType::MouseMove, {20, 20})), 0) << "other events keep their result";

    // With MoveByCaption off, the same left press is left untaken and the dispatcher returns 0.
    fixture.Window.WindowFlags.MoveByCaption = false;
    EXPECT_EQ(a.EventDispatcher(Event(MSystemEventType::LeftButtonDown, {20, 20})), 0);
    a.EventDispatcher(Event(MSystemEventType::LeftButtonUp, {20, 20}));
    // MoveByCaption is restored first, so that the 0 expected below can be put down to
    // FillRemainder alone.
    fixture.Window.WindowFlags.MoveByCaption = true;
    a.Flags.FillRemainder = true;
    EXPECT_EQ(a.EventDispatcher(Event(MSystemEventType::RightButtonDown, {20, 20})), 0)
        << "a control that fills the remainder passes the press on";
}

TEST(MControlEventsTest, ARawEventHandlerStopsAPressAtOnceAndAReleaseOnlyAfterIt)
{
    ClickFixture fixture;
    SystemEventTaker taker;
    // The handler is attached to a itself and therefore sees the events dispatched to it before
    // the test looks at the control's state.
    fixture.A.OnSystemEvent.Add(&taker, &SystemEventTaker::OnSystemEvent);
    // Taking the press ends its processing on the spot: the dispatcher reports 1, yet a does not
    // get as far as setting LeftButtonDown.
    taker.TakeType = MSystemEventType::LeftButtonDown;
    EXPECT_EQ(fixture.A.EventDispatcher(Event(MSystemEventType::LeftButtonDown, {20, 20})), 1);
    EXPECT_FALSE(fixture.A.Flags.LeftButtonDown) << "the press never reached the control";

    // Now the press has to pass, because a release makes a click only after a press that the
    // control has seen. The release is reported as taken as well, but its click is already
    // recorded by then.
    taker.TakeType = MSystemEventType::LeftButtonUp;
    fixture.A.EventDispatcher(Event(MSystemEventType::LeftButtonDown, {20, 20}));
    EXPECT_EQ(fixture.A.EventDispatcher(Event(MSystemEventType::LeftButtonUp, {20, 20})), 1);
    EXPECT_EQ(fixture.Recorder.Take(), std::vector<std::string>{"click a (20,20)"}) << "the release was processed first";
}

//==============================================================================
// Activation

TEST(MControlEventsTest, ADeactivationRightAfterTheActivationIsActedOn)
{
    // The window system tells which focus changes are its own echoes; every deactivation it
    // passes on counts, however soon after the activation.
    MTestClock clock(1000000);
    // The clock stands at a fixed time, so showing the window and deactivating it fall in the same
    // millisecond. A rule that ignored deactivations for a short while after the activation would
    // fail here.
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(100, 100));
    gui.Show(window);
    ASSERT_TRUE(window.Flags.Active);

    gui.System->PostScript(window, "activate 0");
    gui.System->RunQueue();
    EXPECT_FALSE(window.Flags.Active) << "at the same millisecond as the activation";

    MControl& popup = gui.MakeWindow("popup", MVector2DT<int>(100, 50));
    popup.SetParentWindow(&window);
    popup.WindowFlags.CloseModalWindowsOnDeactivation = true;
    // The script is posted before DoModal because that call returns only when its loop ends. The
    // deactivation is thus waiting when the popup opens, and it is what ends the loop with Cancel.
    gui.System->PostScript(popup, "activate 0");
    EXPECT_EQ(popup.DoModal(), MModalValue::Cancel) << "a popup deactivated as it opens closes";
}

TEST(MControlEventsTest, ADeactivatedPopupThatClosesOnDeactivationEndsWithCancel)
{
    MTestClock clock;
    MTestGUI gui;
    MControl& owner = gui.MakeWindow("owner", MVector2DT<int>(300, 200));
    gui.Show(owner);
    MControl& popup = gui.MakeWindow("popup", MVector2DT<int>(100, 50));
    popup.SetParentWindow(&owner);
    popup.WindowFlags.CloseModalWindowsOnDeactivation = true;
    // The posted action runs inside the modal loop ahead of the script, so 200 ms lie between the
    // opening and the deactivation. This is the counterpart to the test above, where no time
    // passes.
    gui.System->PostAction([&] { clock.Advance(200); });
    gui.System->PostScript(popup, "activate 0");
    EXPECT_EQ(popup.DoModal(), MModalValue::Cancel);
    // The log would hold this entry if the loop had stopped for lack of queued work. Its absence
    // shows that the Cancel came from the deactivation.
    EXPECT_EQ(gui.System->CallsOf("DoModal ran dry").size(), 0u) << "the deactivation ended the loop";
}

TEST(MControlEventsTest, AWindowOpenedFromAPopupClosesWithItsChainWhenTheActivationLeavesTheChain)
{
    // A help box opened from a popup menu runs its own modal loop; the activation goes to none of
    // the program's windows (a click on the desktop), to the main window, or to a window opened
    // from the help box, which stays within the chain.
    struct Case
    {
        const char* Name;
        // Also the index into the targets array below, so the two have to keep the same order.
        int Target;  // 0: none, 1: the main window, 2: a window opened from the help box
        bool Closes;
    } cases[] = {{"to no window of the program", 0, true}, {"to the main window", 1, true}, {"within the chain", 2, false}};
    for (const Case& c : cases)
    {
        MTestClock clock;
        MTestGUI gui;
        MControl& main = gui.MakeWindow("main", MVector2DT<int>(400, 300));
        gui.Show(main);
        MControl& popup = gui.MakeWindow("popup", MVector2DT<int>(100, 60));
        popup.SetParentWindow(&main);
        popup.WindowFlags.CloseModalWindowsOnDeactivation = true;
        // ShowModal returns with the popup open, unlike DoModal, so the help box can be opened on
        // top of it and run the loop.
        popup.ShowModal();
        MControl& help = gui.MakeWindow("help", MVector2DT<int>(200, 100));
        help.SetParentWindow(&popup);
        MControl& detail = gui.MakeWindow("detail", MVector2DT<int>(100, 50));
        // The parent windows now form the chain main, popup, help, detail. Whether the popup
        // closes depends on whether the newly activated window belongs to the part that starts at
        // the popup.
        detail.SetParentWindow(&help);
        MControl* const targets[] = {nullptr, &main, &detail};
        // The action runs within help.DoModal below. It may capture by reference because the
        // windows and the case outlive that call.
        gui.System->PostAction([&] {
            MSystemEventParams lost;
            lost.Control = &help;
            lost.Type = MSystemEventType::Activate;
            lost.Active = 0;
            // Names the window that receives the activation; null stands for none of the program's
            // windows.
            lost.Activated = targets[c.Target];
            help.EventDispatcher(lost);
            // Within the chain nothing closes the help box, so the action ends its loop itself.
            // The Ok also tells this exit from the Cancel of the other cases.
            if (!c.Closes)
                help.EndModal(MModalValue::Ok);
        });
        EXPECT_EQ(help.DoModal(), c.Closes ? MModalValue::Cancel : MModalValue::Ok) << c.Name;
        EXPECT_EQ(popup.IsWindowVisible(), !c.Closes) << c.Name;
        // A popup that stays open keeps None, the value of a modal window that has not ended yet.
        EXPECT_EQ(popup.ModalResult, c.Closes ? MModalValue::Cancel : MModalValue::None) << c.Name;
        // The closed popup is not activated again when the help box's loop returns; the window
        // it was opened from is.
        EXPECT_EQ(gui.System->CallsOf("Activate").back(), c.Closes ? "Activate main" : "Activate popup") << c.Name;
        // In the third case the popup is still open and is closed before the windows go out of
        // scope.
        if (!c.Closes)
            popup.Close();
    }
}

//==============================================================================
// Keys

TEST(MControlEventsTest, KeyboardShortcutsBeforeAndAfterTheControls)
{
    ClickFixture fixture;
    // With the focus on a, a Tab that reaches the controls shows up as a change of FocusedControl,
    // and one taken by a shortcut does not.
    fixture.A.SetFocus();
    ShortcutCounter before;
    ShortcutCounter after;
    fixture.Window.OnKeyboardShortcut.Add(&before, &ShortcutCounter::OnShortcut,
                                          Shortcut(MKeyCode::Tab, MSystemEventFlags::Command, true));
    fixture.Window.OnKeyboardShortcut.Add(&after, &ShortcutCounter::OnShortcut, Shortcut('S', 0, false));
    // This shortcut shares its counter with S. If plain Tab got past the controls, the final count
    // would be 2 instead of 1.
    fixture.Window.OnKeyboardShortcut.Add(&after, &ShortcutCounter::OnShortcut, Shortcut(MKeyCode::Tab, 0, false));

    // The flags hold a further bit besides Command, and the shortcut, registered with Command
    // alone, must match all the same.
    EXPECT_EQ(fixture.Window.EventDispatcher(Event(MSystemEventType::KeyDown, {}, MSystemEventFlags::Command | 1,
                                                   MKeyCode::Tab)),
              1);
    EXPECT_EQ(fixture.Window.FocusedControl, &fixture.A) << "the shortcut took the key before the focused control";
    EXPECT_EQ(fixture.Window.EventDispatcher(Event(MSystemEventType::KeyUp, {}, MSystemEventFlags::Command,
                                                   MKeyCode::Tab)),
              1)
        << "the release of a shortcut key is swallowed";

    EXPECT_EQ(fixture.Window.EventDispatcher(Event(MSystemEventType::KeyDown, {}, 0, 'S')), 1)
        << "an unused key reaches the shortcuts on the way back";
    fixture.Window.EventDispatcher(Event(MSystemEventType::KeyDown, {}, 0, MKeyCode::Tab));
    EXPECT_EQ(fixture.Window.FocusedControl, &fixture.B) << "Tab is the control's own: it moved the focus";
    // The counters are read after the queued events have been executed, because the dispatcher's
    // result says only that the key was taken.
    MEventProcessor::Global.ExecuteEvents();
    EXPECT_EQ(before.Count, 1);
    EXPECT_EQ(after.Count, 1) << "only S reached the shortcuts after the controls";
}

TEST(MControlEventsTest, DefaultButtonsSeeWhatTheWindowLeftBeforeTheWindowDoes)
{
    ClickFixture fixture;
    // Both buttons are created as children of the window. AddDefaultButton registers them
    // separately, and the order of those calls is the order in which they are asked.
    auto& first = *new MTestButton(fixture.Window, MButtonFace{}, MModalValue::Ok);
    auto& second = *new MTestButton(fixture.Window, MButtonFace{}, MModalValue::Cancel);
    fixture.Window.AddDefaultButton(first);
    fixture.Window.AddDefaultButton(second);
    // The first button declines the key with 0, so it goes on to the second, which takes it with
    // 1. Both logs therefore hold one KeyDown, and the dispatcher returns the 1 of the second
    // button.
    first.PostEventResult = 0;
    second.PostEventResult = 1;
    EXPECT_EQ(fixture.Window.EventDispatcher(Event(MSystemEventType::KeyDown, {}, 0, MKeyCode::Return)), 1);
    EXPECT_EQ(first.PostEvents, std::vector<int>{MSystemEventType::KeyDown});
    EXPECT_EQ(second.PostEvents, std::vector<int>{MSystemEventType::KeyDown});
    EXPECT_EQ(first.Font, MStdFont::Bold);
}

TEST(MControlEventsTest, EscapeClosesAWindowThatClosesOnEscapeUnlessADragIsCancelled)
{
    ClickFixture fixture;
    fixture.A.SetFocus();
    // While a drag is running, Escape is used up by cancelling it. CloseOnEscape has not been
    // changed at this point, so the window staying open is due to the drag.
    fixture.A.StartDragDrop("text");
    fixture.Window.EventDispatcher(Event(MSystemEventType::KeyDown, {}, 0, MKeyCode::Escape));
    EXPECT_EQ(MWindows::Instance->DragControl, nullptr) << "Escape cancelled the drag";
    EXPECT_TRUE(fixture.Window.IsWindowVisible()) << "and did not close the window";

    // No drag is left now, so the flag alone decides: when it is off, the key is not taken and the
    // result is 0.
    fixture.Window.Flags.CloseOnEscape = false;
    EXPECT_EQ(fixture.Window.EventDispatcher(Event(MSystemEventType::KeyDown, {}, 0, MKeyCode::Escape)), 0);
    EXPECT_TRUE(fixture.Window.IsWindowVisible());

    fixture.Window.Flags.CloseOnEscape = true;
    fixture.Window.EventDispatcher(Event(MSystemEventType::KeyDown, {}, 0, MKeyCode::Escape));
    EXPECT_FALSE(fixture.Window.IsWindowVisible());
    EXPECT_FALSE(fixture.Window.Flags.Visible);
}

//==============================================================================
// Help

TEST(MControlEventsTest, F1AndCommandHOpenHelpForTheControlUnderThePointerEnabledOrNot)
{
    struct Case
    {
        const char* Name;
        int KeyCode;
        std::uint8_t Flags;
        MVector2DT<int> Position;
        std::vector<std::string> Calls;
    };
    // The pointer position selects the subject: (160,70) lies in the disabled control, which
    // clicks pass over but help does not; (90,5) lies above the children, which start at y = 10,
    // and means the window; (110,20) is in b, left of ghost.
    const Case cases[] = {
        {"F1 over a", MKeyCode::F1, 0, {20, 20}, {"GenerateDoc a"}},
        {"F1 over the disabled control", MKeyCode::F1, 0, {160, 70}, {"GenerateDoc off"}},
        {"F1 over the window", MKeyCode::F1, 0, {90, 5}, {"GenerateDoc w"}},
        {"Command+H over b", 'H', MSystemEventFlags::Command, {110, 20}, {"GenerateDoc b"}},
        {"H alone is no help key", 'H', 0, {110, 20}, {}},
    };
    for (const Case& test : cases)
    {
        ClickFixture fixture;
        // Every control has help; the page's subject is the one whose documentation is asked for.
        fixture.Window.HelpText = "Help of the window.";
        // The ID serves as help text, so a control has some text of its own and none is passed
        // over for lack of it.
        for (MControl* child : fixture.Window.SubControls)
            child->HelpText = child->ID;
        fixture.Gui.Services.DetailsAnswer = true;
        fixture.Window.EventDispatcher(Event(MSystemEventType::KeyDown, test.Position, test.Flags, test.KeyCode));
        EXPECT_EQ(fixture.Gui.Services.CallsOf("GenerateDoc"), test.Calls) << test.Name;
    }

    // The point lies in a, where the first case opens help, so the missing calls can be put down
    // to HelpKeys.
    ClickFixture noHelpKeys;
    noHelpKeys.Window.Flags.HelpKeys = false;
    noHelpKeys.Window.EventDispatcher(Event(MSystemEventType::KeyDown, {20, 20}, 0, MKeyCode::F1));
    EXPECT_TRUE(noHelpKeys.Gui.Services.Calls.empty()) << "a window without help keys";
}

TEST(MControlEventsTest, ARightClickOnAControlWithHelpShowsTheHelpMenu)
{
    ClickFixture fixture;
    // The control is placed after the fixture has set up its recorder, so it has no right-click
    // handler that would keep the help menu from appearing. Its rectangle ends at y = 50, above
    // off, and is clear of b.
    MControl& helped = MTestGUI::Place(fixture.Window, "helped", {160, 10, 189, 50});
    helped.HelpText = "Explains the control.";
    fixture.Window.Initialize();
    fixture.Run("press 170 20 right\nrelease 170 20 right");
    // The last field of the menu entry is its number, 2, which is the one chosen further down.
    EXPECT_EQ(fixture.Gui.Services.Calls,
              std::vector<std::string>{"ShowControlMenu helped Menu [Help|Displays information about the control.|30|2]"});

    fixture.Gui.Services.DetailsAnswer = true;
    // Choosing a number other than that of the Help entry must leave the services without a
    // ShowDetails call.
    fixture.Gui.Services.ChooseMenuItem(1);
    EXPECT_TRUE(fixture.Gui.Services.CallsOf("ShowDetails").empty()) << "only item 2 opens help";
    fixture.Gui.Services.ChooseMenuItem(2);
    EXPECT_EQ(fixture.Gui.Services.CallsOf("ShowDetails"),
              std::vector<std::string>{"ShowDetails w \"Help\" generate 1 stml"});
    EXPECT_EQ(fixture.Gui.Services.CallsOf("GenerateDoc"), std::vector<std::string>{"GenerateDoc helped"});
}

TEST(MControlEventsTest, NoHelpMenuWithoutHelpTextOrWithARightClickHandler)
{
    ClickFixture fixture;
    fixture.Run("press 20 20 right\nrelease 20 20 right");
    EXPECT_TRUE(fixture.Gui.Services.CallsOf("ShowControlMenu").empty()) << "a control without help text";

    // Now b has help text, but the recorder listens to its right clicks. The click is reported to
    // that handler and the menu stays away.
    fixture.B.HelpText = "Explains b.";
    EXPECT_EQ(fixture.Run("press 105 20 right\nrelease 105 20 right"), std::vector<std::string>{"rclick b (105,20)"});
    EXPECT_TRUE(fixture.Gui.Services.CallsOf("ShowControlMenu").empty()) << "b handles its right clicks itself";
}
