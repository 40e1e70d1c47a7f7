/*
 * Drives MControl through scripts, direct events and direct calls, and checks where focus,
 * capture, hover, cursor, dragged text and dropped files end up. Small control classes stand in
 * for the participants: they answer with a fixed yes or no and write what reaches them to a log
 * owned by the test. Window coordinates are used for scripted input within one window, while
 * gui.System->Pointer supplies the pointer position for drags between windows and for dropped
 * files. Some settings outlive a single check, such as the forced cursor and tablet mode, so the
 * tests put them back.
 */
#include "mwindows/core/MControl.h"

#include "kernel/MStringList.h"
#include "mwindows/styles/MWindows.h"

#include "../support/MTestGUI.h"
#include "MInteractionTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

//==============================================================================
// Focus, capture, hover, cursors, text drags and dropped files.
//==============================================================================

namespace
{
/** A drop target (or source) that answers CanDrop with Accepts and logs the drag hooks. */
class DropControl : public MControl
{
public:
    // Log is kept as a reference to the caller's vector, so that vector has to be declared before
    // the windows and outlive them.
    DropControl(MControl& parent, const char* id, std::vector<std::string>& log, bool accepts)
        : MControl(parent, id), Log(log), Accepts(accepts)
    {
    }
    // The answer does not depend on source, text or position, so the cursor shown during a drag
    // follows from the control alone.
    bool CanDrop(MControl*, const MStringT<60>&, MVector2DT<int>) override { return Accepts; }
    // The entry is written before the answer is given, so a refused drop is logged too. The return
    // value decides whether the source hears "dropped" or "refused" afterwards.
    bool ProcessDrop(MControl* source, const MStringT<60>& text, MVector2DT<int> position) override
    {
        Log.push_back("drop " + ID.GetSTDString() + " from " + source->ID.GetSTDString() + " \"" +
                      text.GetSTDString() + "\" at (" + std::to_string(position.X) + "," +
                      std::to_string(position.Y) + ")");
        return Accepts;
    }
    // Called on the source when the drag is over. The other control may be null, which is logged
    // as "-".
    void AfterDragDrop(MControl* other, const MStringT<60>&, MVector2DT<int>, bool dropped) override
    {
        Log.push_back("after " + ID.GetSTDString() + " over " + (other != nullptr ? other->ID.GetSTDString() : "-") +
                      (dropped ? " dropped" : " refused"));
    }
    std::vector<std::string>& Log;
    bool Accepts;
};

/** A control that takes dropped files when Takes is set. */
class FileControl : public MControl
{
public:
    using MControl::MControl;
    // The number of paths is stored even when the files are refused, so Received tells whether the
    // control was asked at all.
    bool AcceptFiles(MStringList& paths) override
    {
        Received = paths.Count;
        return Takes;
    }
    bool Takes = true;
    int Received = 0;
};

// Despite the name it builds an event of whatever type is passed; the tests use it for releases as
// well.
MSystemEventParams Press(int type, MVector2DT<int> position)
{
    MSystemEventParams event;
    event.Type = type;
    event.Position = position;
    return event;
}

/** The value of the last cursor the window system was asked to show. */
std::string LastCursor(const MTestGUI& gui)
{
    // A logged call ends with the cursor value, as in "SetMouseCursor second 14", so the text
    // after the last space is "14". Without such a call the answer is "none", which no expected
    // value matches.
    const std::vector<std::string> cursors = gui.System->CallsOf("SetMouseCursor");
    return cursors.empty() ? std::string("none") : cursors.back().substr(cursors.back().rfind(' ') + 1);
}
} // namespace

//==============================================================================
// Focus

TEST(MControlFocusTest, TabAndShiftTabWalkTheFocusRingSkippingWhatCannotTakeTheFocus)
{
    struct Case
    {
        const char* Name;
        // One script command per line. The focus is noted after the lines that begin with "key",
        // so a "flags" line needs no entry in Focused.
        const char* Keys;
        std::vector<std::string> Focused;
    };
    // The ring is a, e, p1. Starting from a, four Tabs give e, p1, a and e; walking back gives p1,
    // e and a. Among the arrows 29 and 31 step forward and 28 and 30 step back, so they end at a
    // again.
    const Case cases[] = {
        {"Tab skips the disabled, the hidden and the non-tab-stop controls and wraps",
         "key 9\nkey 9\nkey 9\nkey 9",
         {"e", "p1", "a", "e"}},
        {"Shift+Tab walks back", "flags 64\nkey 9\nkey 9\nkey 9", {"p1", "e", "a"}},
        {"arrows walk as Tab does", "key 29\nkey 31\nkey 28\nkey 30", {"e", "p1", "e", "a"}},
    };
    for (const Case& test : cases)
    {
        MTestGUI gui;
        MControl& window = gui.MakeWindow("w", MVector2DT<int>(300, 100));
        // The window could otherwise be a stop in its own ring and appear among the results.
        window.Flags.TabStop = false;
        MTestGUI::Place(window, "a", {0, 0, 19, 19});
        MTestGUI::Place(window, "b", {20, 0, 39, 19}).Flags.Enabled = false;
        MTestGUI::Place(window, "c", {40, 0, 59, 19}).Flags.Visible = false;
        MTestGUI::Place(window, "d", {60, 0, 79, 19}).Flags.TabStop = false;
        MTestGUI::Place(window, "e", {80, 0, 99, 19});
        MControl& panel = MTestGUI::Place(window, "p", {100, 0, 199, 99});
        // The panel is no stop itself, but its child p1 still is: the walk goes down into children
        // of controls that it skips.
        panel.Flags.TabStop = false;
        MTestGUI::Place(panel, "p1", {0, 0, 19, 19});
        gui.Show(window);
        ASSERT_EQ(window.FocusedControl->ID.GetSTDString(), "a") << "the first focusable control takes the focus";

        std::vector<std::string> focused;
        std::string script = test.Keys;
        std::string::size_type start = 0;
        // The commands are run one at a time, since the focus has to be read after each key and
        // not just at the end of the script.
        while (start < script.size())
        {
            const std::string::size_type end = script.find('\n', start);
            // The last line has no line break after it; find then returns npos, and substr takes
            // the rest of the text.
            const std::string line = script.substr(start, end == std::string::npos ? std::string::npos : end - start);
            gui.System->PostScript(window, line);
            gui.System->RunQueue();
            if (line.rfind("key", 0) == 0)
                focused.push_back(window.FocusedControl->ID.GetSTDString());
            // Setting start to the size ends the loop after the last line; adding 1 to npos would
            // wrap around to 0 and start over.
            start = end == std::string::npos ? script.size() : end + 1;
        }
        EXPECT_EQ(focused, test.Focused) << test.Name;
    }
}

TEST(MControlFocusTest, FocusEventsGoToTheOldControlThenToTheNewOne)
{
    std::vector<std::string> log; // outlives the windows, which log while they close
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(200, 100));
    window.Flags.TabStop = false;
    auto& a = PlaceControl<MLoggedControl>(window, {0, 0, 19, 19}, "a", log);
    auto& b = PlaceControl<MLoggedControl>(window, {20, 0, 39, 19}, "b", log);
    // The kinds of event to log are chosen before the window is shown, because showing it already
    // gives a the focus and that event is expected below.
    a.Logged = b.Logged = {MSystemEventType::FocusGained, MSystemEventType::FocusLost};
    gui.Show(window);
    EXPECT_EQ(log, std::vector<std::string>{"a focus+"});

    log.clear();
    b.SetFocus();
    EXPECT_EQ(log, (std::vector<std::string>{"a focus-", "b focus+"}));
    // For a direct child of the window the path leads straight to the focused control itself.
    EXPECT_EQ(window.FocusPath, &b);

    log.clear();
    b.SetFocus();
    EXPECT_TRUE(log.empty()) << "the focused control taking the focus again sends nothing";
    // The flag is changed directly while a is without the focus, so nothing is logged by that. The
    // refused SetFocus must leave b focused and send it no loss event.
    a.Flags.Enabled = false;
    a.SetFocus();
    EXPECT_TRUE(log.empty()) << "a disabled control cannot take the focus";
    EXPECT_EQ(window.FocusedControl, &b);

    log.clear();
    // With a disabled and the window no tab stop, the search for the next control comes back to b.
    // That must not send a loss and a gain to the same control.
    b.FocusNextControl();
    EXPECT_TRUE(log.empty()) << "a lone focusable control keeps the focus";
    EXPECT_EQ(window.FocusedControl, &b);
}

TEST(MControlFocusTest, OnlyTheLeftPressHonoursNoMouseCapture)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(200, 100));
    MControl& a = MTestGUI::Place(window, "a", {0, 0, 49, 49});
    a.WindowFlags.NoMouseCapture = true;
    gui.Show(window);

    // The left press still gives a the focus; NoMouseCapture holds back the capture alone.
    window.EventDispatcher(Press(MSystemEventType::LeftButtonDown, {10, 10}));
    EXPECT_EQ(window.FocusedControl, &a);
    EXPECT_EQ(window.CaptureChild, nullptr);
    window.EventDispatcher(Press(MSystemEventType::LeftButtonUp, {10, 10}));

    // The left button was released above, so the capture found now comes from the right press.
    window.EventDispatcher(Press(MSystemEventType::RightButtonDown, {10, 10}));
    EXPECT_EQ(window.CaptureChild, &a) << "a right press captures even so";
}

TEST(MControlFocusTest, ActivatingAWindowUnderAModalWindowActivatesTheModalOne)
{
    MTestGUI gui;
    MControl& owner = gui.MakeWindow("owner", MVector2DT<int>(300, 200));
    MControl& dialog = gui.MakeWindow("dialog", MVector2DT<int>(100, 50));
    dialog.SetParentWindow(&owner);
    gui.Show(owner);
    dialog.ShowModal();
    // Showing the windows has logged activations of its own. They are dropped so that the
    // comparison sees just the call under test.
    gui.System->Calls.clear();

    // The request for the owner is passed on to the modal window above it, so only the dialog is
    // activated.
    owner.Activate();
    EXPECT_EQ(gui.System->CallsOf("Activate"), std::vector<std::string>{"Activate dialog"});
    EXPECT_EQ(owner.GetTopLevelModalChild(), &dialog);

    // The exclusive window takes precedence over the modal order: the dialog's request now leads
    // to its own owner, the reverse of the case above.
    gui.Module.ExclusiveWindow = &owner;
    gui.System->Calls.clear();
    dialog.Activate();
    EXPECT_EQ(gui.System->CallsOf("Activate"), std::vector<std::string>{"Activate owner"})
        << "the exclusive window stays in front";
    EXPECT_EQ(dialog.GetTopLevelModalChild(), &owner);
    // Cleared while the owner still exists, so the module does not keep a pointer to a window that
    // is about to go.
    gui.Module.ExclusiveWindow = nullptr;
}

//==============================================================================
// Hover

TEST(MControlFocusTest, ThePointerEntersAndLeavesTheControlsItMovesOver)
{
    std::vector<std::string> log; // outlives the windows, which log while they close
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(200, 100));
    auto& x = PlaceControl<MLoggedControl>(window, {10, 10, 59, 59}, "x", log);
    auto& y = PlaceControl<MLoggedControl>(window, {100, 10, 149, 59}, "y", log);
    x.Logged = y.Logged = {MSystemEventType::MouseEnter, MSystemEventType::MouseLeave};
    gui.Show(window);

    // The first two points lie in x and give a single enter. The third lies in y, and x is left
    // before y is entered. The last lies in neither control but still in the window, so y is left
    // and nothing else is entered.
    gui.System->PostScript(window, "move 20 20\nmove 30 30\nmove 120 20\nmove 190 90");
    gui.System->RunQueue();
    EXPECT_EQ(log, (std::vector<std::string>{"x enter", "x leave", "y enter", "y leave"}));
    EXPECT_TRUE(window.WindowFlags.MouseInside);
    // Hovering over bare window area is expressed by a null child together with MouseInside on the
    // window.
    EXPECT_EQ(window.MouseOverChild, nullptr);
    EXPECT_FALSE(x.WindowFlags.MouseInside || y.WindowFlags.MouseInside);
}

TEST(MControlFocusTest, AControlThatLeavesItsWindowTakesNoFocusCaptureOrHoverChainAlong)
{
    // It leaves by a new parent or by being deleted, while focused, capturing and hovered.
    for (const bool deleted : {false, true})
    {
        MTestGUI gui;
        MControl& window = gui.MakeWindow("w", MVector2DT<int>(200, 100));
        MControl& panel = MTestGUI::Place(window, "panel", {0, 0, 99, 99});
        MControl& inner = MTestGUI::Place(panel, "inner", {10, 10, 59, 59});
        MControl& other = MTestGUI::Place(window, "other", {100, 0, 149, 49});
        inner.Flags.TabStop = other.Flags.TabStop = true;
        gui.Show(window);
        // The move sets the hover chain and the press sets focus and capture, so the window holds
        // all three kinds of reference into the panel.
        gui.System->PostScript(window, "move 20 20\npress 20 20");
        gui.System->RunQueue();
        ASSERT_EQ(window.FocusedControl, &inner);
        // The focus names the innermost control, while capture and hover name the window's direct
        // child on the way to it. Removing the panel therefore has to clear a focus that lies
        // deeper than the panel itself.
        ASSERT_EQ(window.CaptureChild, &panel);
        ASSERT_EQ(window.MouseOverChild, &panel);

        // Deleting the panel also ends inner, so neither reference may be used after this point in
        // that round.
        if (deleted)
            delete &panel;
        else
            panel.SetParent(nullptr);
        EXPECT_EQ(window.FocusedControl, nullptr);
        EXPECT_EQ(window.FocusPath, nullptr);
        EXPECT_EQ(window.CaptureChild, nullptr);
        EXPECT_EQ(window.MouseOverChild, nullptr);
        // A panel without a parent belongs to nobody else, so the test deletes it. In the other
        // round it is already gone.
        if (!deleted)
            delete &panel;
        // Before the window is laid out again, Tab goes round the controls that stayed.
        other.SetFocus();
        // The release and the move hit the place where the panel used to be and must not follow
        // old pointers to it. The two Tabs then have just one control to visit, so the focus stays
        // on other.
        gui.System->PostScript(window, "release 20 20\nmove 30 30\nkey 9\nkey 9");
        gui.System->RunQueue();
        EXPECT_EQ(window.FocusedControl, &other) << (deleted ? "deleted" : "moved");
    }
}

//==============================================================================
// Cursors

TEST(MControlFocusTest, CursorsAtTheBordersOverControlsAndWhenForced)
{
    struct Case
    {
        const char* Name;
        MVector2DT<int> Position;
        std::string Cursor;
    };
    // In a window of 300 x 200 the last pixel is (299,199), which is the corner. The label starts
    // at (50,0) within link, so at (100,50) in the window, and (110,60) falls on it; the cursor
    // expected there is the 4 of link.
    const Case cases[] = {
        {"the bottom-right corner", {299, 199}, "10"},
        {"the left border", {2, 100}, "12"},
        {"the top border", {150, 2}, "11"},
        {"inside", {150, 100}, "0"},
        {"a control that fires on the press", {60, 60}, "4"},
        {"a passive control shows its parent's cursor", {110, 60}, "4"},
    };
    for (const Case& test : cases)
    {
        MTestGUI gui;
        MControl& window = gui.MakeWindow("w", MVector2DT<int>(300, 200));
        window.WindowFlags.AutoDetectResizability = false;
        MControl& link = MTestGUI::Place(window, "link", {50, 50, 149, 149});
        link.Flags.FireMouseDown = true;
        MControl& label = MTestGUI::Place(link, "label", {50, 0, 89, 29});
        label.Flags.NoFocusRepaint = true;
        gui.Show(window);
        gui.System->PostScript(window, "move " + std::to_string(test.Position.X) + " " + std::to_string(test.Position.Y));
        gui.System->RunQueue();
        EXPECT_EQ(LastCursor(gui), test.Cursor) << test.Name;
    }

    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(300, 200));
    gui.Show(window);
    // The position is the corner that shows "10" in the table above, yet the forced cursor is the
    // one expected.
    MWindows::Instance->ForcedCursor = MStdCursor::Wait;
    window.UpdateCursor(MVector2DT<int>(299, 199));
    EXPECT_EQ(LastCursor(gui), "1") << "a forced cursor wins";
    // The forced cursor has to be taken back first, as it would hide the effect of the inactive
    // window.
    MWindows::Instance->ForcedCursor = MStdCursor::NoOpinion;
    window.Flags.Active = false;
    window.UpdateCursor(MVector2DT<int>(299, 199));
    EXPECT_EQ(LastCursor(gui), "0") << "an inactive window shows the arrow";
}

TEST(MControlFocusTest, SetCursorPosMovesThePointerOnlyWhenAllowedAndAnswered)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(200, 100));
    MControl& knob = MTestGUI::Place(window, "knob", {50, 20, 89, 59});
    gui.Show(window);
    const MVector2DT<int> target(5, 5);
    const MVector2DT<int> current(30, 30);

    // One answer is queued, and the first call uses it up. The second call finds none and
    // therefore reports the current position instead of the target.
    gui.System->WarpAnswers = {true};
    EXPECT_EQ(knob.SetCursorPos(target, current, false), target);
    // The target is relative to knob, which starts at (50,20): (5,5) becomes (55,25) in the
    // window.
    EXPECT_EQ(gui.System->CallsOf("SetWindowMouseCursorPos"), std::vector<std::string>{"SetWindowMouseCursorPos w (55,25)"});
    EXPECT_EQ(knob.SetCursorPos(target, current, false), current) << "the window system did not move it";
    EXPECT_EQ(knob.SetCursorPos(target, current, true), current) << "asked to keep the pointer";

    MWindows::EnableTabletMode = true;
    // An answer is ready this time, so the unchanged position is the effect of tablet mode and not
    // of a window system that declines.
    gui.System->WarpAnswers = {true};
    EXPECT_EQ(knob.SetCursorPos(target, current, false), current) << "tablet mode";
    // The setting is static and would otherwise carry over into the tests that follow.
    MWindows::EnableTabletMode = false;
}

//==============================================================================
// Dragging text

TEST(MControlFocusTest, ADragShowsWhetherTheControlUnderThePointerTakesTheText)
{
    std::vector<std::string> log; // outlives the windows, which log while they close
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(300, 100));
    auto& source = PlaceControl<DropControl>(window, {0, 0, 49, 49}, "source", log, false);
    PlaceControl<DropControl>(window, {100, 0, 149, 49}, "refuses", log, false);
    PlaceControl<DropControl>(window, {200, 0, 249, 49}, "takes", log, true);
    gui.Show(window);

    // The press gives source the capture and sets its button flag, the state in which a drag
    // normally begins. Starting the drag must release the capture, or the moves would keep going
    // to the source.
    gui.System->PostScript(window, "press 10 10");
    gui.System->RunQueue();
    source.StartDragDrop("dragged");
    EXPECT_EQ(window.CaptureChild, nullptr) << "the drag releases the capture";

    gui.System->PostScript(window, "move 220 20");
    gui.System->RunQueue();
    EXPECT_EQ(LastCursor(gui), "14") << "over a control that takes the text";
    gui.System->PostScript(window, "move 120 20");
    gui.System->RunQueue();
    EXPECT_EQ(LastCursor(gui), "15") << "over a control that refuses it";

    // The point (120,20) lies in refuses, which starts at (100,0), so the drop is reported at
    // (20,20) in that control.
    gui.System->PostScript(window, "release 120 20");
    gui.System->RunQueue();
    // The control under the pointer is asked first and the source is told the outcome after that.
    // ProcessDrop is called even though CanDrop has said no.
    EXPECT_EQ(log, (std::vector<std::string>{"drop refuses from source \"dragged\" at (20,20)",
                                             "after source over refuses refused"}));
    EXPECT_EQ(MWindows::Instance->DragControl, nullptr);
    // The release went to the drag, yet the source's pressed state from the first press has to be
    // cleared too.
    EXPECT_FALSE(source.Flags.LeftButtonDown);
}

TEST(MControlFocusTest, ADragEndsOverTheWindowThePointerIsOverOnTheScreen)
{
    std::vector<std::string> log; // outlives the windows, which log while they close
    MTestGUI gui;
    MControl& first = gui.MakeWindow("first", MVector2DT<int>(200, 100));
    auto& source = PlaceControl<DropControl>(first, {0, 0, 49, 49}, "source", log, false);
    MControl& second = gui.MakeWindow("second", MVector2DT<int>(200, 100));
    PlaceControl<DropControl>(second, {0, 0, 99, 99}, "target", log, true);
    gui.Show(first);
    gui.Show(second);
    // Moves the second window away from the first one, so that the pointer position set below
    // falls on the second alone.
    second.SetWindowPosition(MVector2DT<int>(500, 300));

    source.StartDragDrop("text");
    // The platform keeps reporting to the first window; the pointer is over the second one.
    gui.System->Pointer = MVector2DT<int>(530, 340);
    gui.System->PostScript(first, "move 530 340");
    gui.System->RunQueue();
    // The cursor is set on the window under the pointer, although the move was delivered to the
    // first one.
    EXPECT_EQ(gui.System->CallsOf("SetMouseCursor").back(), "SetMouseCursor second 14");
    gui.System->PostScript(first, "release 530 340");
    gui.System->RunQueue();
    EXPECT_EQ(log, (std::vector<std::string>{"drop target from source \"text\" at (30,40)",
                                             "after source over target dropped"}));
}

TEST(MControlFocusTest, DestroyingTheDragSourceEndsTheDrag)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(200, 100));
    // Held as a pointer because the test deletes the control in the middle of the drag.
    MControl* source = &MTestGUI::Place(window, "source", {0, 0, 49, 49});
    gui.Show(window);
    source->StartDragDrop("text");
    delete source;
    EXPECT_EQ(MWindows::Instance->DragControl, nullptr);
    // A release that arrives after the source has gone must be handled as an ordinary one, without
    // reaching for the deleted control.
    window.EventDispatcher(Press(MSystemEventType::LeftButtonUp, {120, 20}));
}

//==============================================================================
// Dropped files

TEST(MControlFocusTest, DroppedFilesGoToTheFirstAcceptingControlUnderThePointer)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(200, 100));
    auto& area = PlaceControl<FileControl>(window, {0, 0, 99, 99}, "area");
    area.WindowFlags.AcceptsFiles = true;
    // This control does not accept files and covers the pointer position used first, so the search
    // has to climb to its parent.
    MTestGUI::Place(area, "inner", {10, 10, 49, 49});
    gui.Show(window);
    MStringList paths;
    paths.Add(MStringT<60>("/tmp/a.wav"));
    paths.Add(MStringT<60>("/tmp/b.wav"));

    gui.System->Pointer = MVector2DT<int>(20, 20);
    EXPECT_EQ(window.PerformAcceptFiles(paths), 1) << "the ancestor of the control under the pointer takes them";
    // Both paths arrive in one call.
    EXPECT_EQ(area.Received, 2);

    // The point lies to the right of area, over the bare window, which does not accept files
    // either.
    gui.System->Pointer = MVector2DT<int>(150, 20);
    EXPECT_EQ(window.PerformAcceptFiles(paths), 0) << "no control up to the window accepts files";

    MControl& dialog = gui.MakeWindow("dialog", MVector2DT<int>(100, 50));
    dialog.SetParentWindow(&window);
    dialog.ShowModal();
    // This position was accepted before the dialog opened, so the refusal comes from the modal
    // window.
    gui.System->Pointer = MVector2DT<int>(20, 20);
    EXPECT_EQ(window.PerformAcceptFiles(paths), 0) << "a window under a modal window refuses drops";
}
