/*
 * Checks top-level windows: where the mouse finds a resize border, how native windows are made,
 * how modal loops and owners end, and how windows are placed, moved and resized. The tests run
 * against the window system in MTestGUI, which records calls, keeps the native rectangle of each
 * window and plays queued actions and mouse scripts. DoModal returns only when its loop ends, so
 * whatever should happen during the loop is posted before the call. Mouse scripts use coordinates
 * relative to the window, while window positions are screen coordinates; rectangles include their
 * last pixel.
 */
#include "mwindows/core/MControl.h"

#include "mwindows/styles/MWindows.h"

#include "../support/MTestGUI.h"
#include "../support/MTestPrinters.h"
#include "MInteractionTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

//==============================================================================
// Top-level windows: making them, owners and modality, closing, placement, and the move and
// resize with the mouse (the core's own path, as on a display without a window manager).
//==============================================================================

namespace
{
/** A shown, resizable window of 300 x 200 at (100, 100) on a 1920 x 1080 screen. */
MControl& ResizableWindow(MTestGUI& gui, const char* id = "w")
{
    MControl& window = gui.MakeWindow(id, MVector2DT<int>(300, 200));
    // Automatic detection is off, so that the window stays resizable although it has no children
    // to suggest it, and moving is not limited to the caption, so that a press in the middle can
    // start a drag.
    window.WindowFlags.AutoDetectResizability = false;
    window.WindowFlags.MoveByCaption = false;
    window.MinimalClientSize = MVector2DT<int>(100, 50);
    gui.Show(window);
    // The position is set after showing, so the tests can count on (100, 100) whatever place the
    // window got when it opened.
    window.SetWindowPosition(MVector2DT<int>(100, 100));
    return window;
}

std::string Borders(std::uint8_t set)
{
    // The letters are added in the fixed order L, R, T, B, so a corner has one spelling: left and
    // top is "LT", right and bottom is "RB". No border gives "-".
    std::string text;
    if (set & MResizeBorder::Left)
        text += "L";
    if (set & MResizeBorder::Right)
        text += "R";
    if (set & MResizeBorder::Top)
        text += "T";
    if (set & MResizeBorder::Bottom)
        text += "B";
    return text.empty() ? "-" : text;
}

/** Counts the OnClose notifications of the windows it watches, in order. */
class CloseLog : public MEventTarget
{
public:
    // The IDs are appended in the order in which the notifications arrive, which is what the test
    // of the closing order compares.
    void OnClosed(MOnNotifyParams& params) { Closed.push_back(params.GetControl()->ID.GetSTDString()); }
    std::vector<std::string> Closed;
};
} // namespace

//==============================================================================
// Border hit tests

TEST(MControlWindowTest, ResizeBordersOfA300By200WindowWithBorder24)
{
    struct Case
    {
        MVector2DT<int> Point;
        const char* Borders;
    };
    const Case cases[] = {
        {{5, 100}, "L"},    // 100 from top and bottom: the border is a quarter, 6, and 5 < 6
        {{20, 100}, "-"},   // beyond the quarter border
        {{20, 20}, "LT"},   // near the corner the full 24 apply
        {{295, 100}, "R"},  // 300 - 6 < 295
        {{150, 195}, "B"},  //
        {{290, 190}, "RB"}, //
        {{150, 100}, "-"},  //
        {{23, 23}, "LT"},   // within 24 of the corner on both axes
        {{23, 24}, "L"},    // 24 is not below 24
        {{25, 20}, "-"},    // 25 from the left edge: the quarter border applies again
    };
    MTestGUI gui;
    MControl& window = ResizableWindow(gui);
    // The full border of 24 counts only near a corner; elsewhere it is 24 / 4 = 6. The limits show
    // in the last rows: at (23, 24) the left edge still gets the full width while the top does not
    // match, and at (25, 20) neither edge does, as 20 is beyond 6.
    for (const Case& test : cases)
        EXPECT_EQ(Borders(window.IsResizePoint(test.Point)), test.Borders) << test.Point;

    // The child covers x 0 to 9 and y 90 to 109, so it lies over the point (5, 100), which counted
    // as the left border a moment ago. The press belongs to the child then.
    MTestGUI::Place(window, "child", {0, 90, 9, 109});
    window.Initialize();
    EXPECT_EQ(Borders(window.IsResizePoint({5, 100})), "-") << "an enabled child under the point";

    gui.Style.ResizeFactor = 2.0;
    // The point (40, 40) lies beyond a border of 24 but within 24 * 2 = 48, so the answer depends
    // on the factor being applied.
    EXPECT_EQ(Borders(window.IsResizePoint({40, 40})), "LT") << "at factor 2 the border is 48";
    gui.Style.ResizeFactor = 1.0;

    window.WindowFlags.HasSystemParent = true;
    // The same point gave "LT" before. The bottom right corner stays usable in the next check,
    // because an embedded window can still change its size from there.
    EXPECT_EQ(Borders(window.IsResizePoint({20, 20})), "-") << "an embedded window has no left or top border";
    EXPECT_EQ(Borders(window.IsResizePoint({290, 190})), "RB");
    window.WindowFlags.HasSystemParent = false;

    window.Collapsed.Set(1);
    EXPECT_EQ(Borders(window.IsResizePoint({290, 190})), "-") << "a collapsed window";
}

//==============================================================================
// Making windows

TEST(MControlWindowTest, MakeWindowMakesANativeWindowOwnedByTheOwnersWindow)
{
    MTestGUI gui;
    MControl& owner = gui.MakeWindow("owner", MVector2DT<int>(400, 300));
    gui.Show(owner);

    auto* dialog = new MControl(gui.Root(), "dialog");
    // The type starts as Panel to show that MakeWindow turns it into Window. The menu further down
    // keeps its type.
    dialog->ControlType = MControlType::Panel;
    dialog->MakeWindow(&owner, "Settings", true, MVector2DT<int>(10, 20), MVector2DT<int>(150, 100), false, false);
    EXPECT_TRUE(dialog->Flags.HasSystemWindow);
    EXPECT_FALSE(dialog->Flags.Visible) << "shown later";
    EXPECT_EQ(dialog->OwnerWindow, &owner);
    // The owner lists the dialog as soon as the window is made, although the dialog is neither
    // shown nor running a loop yet.
    EXPECT_EQ(owner.ModalChildren.Count, 1);
    EXPECT_EQ(dialog->ControlType, MControlType::Window);
    EXPECT_EQ(dialog->CaptionType, MCaptionType::Large);
    EXPECT_EQ(dialog->CaptionText.GetSTDString(), "Settings");
    EXPECT_FALSE(dialog->Flags.TabStop);
    EXPECT_EQ(dialog->Position, MVector2DT<int>(10, 20));
    EXPECT_EQ(dialog->Size, MVector2DT<int>(150, 100));

    gui.Style.ResizeFactor = 2.0;
    auto* scaled = new MControl(gui.Root(), "scaled");
    scaled->ControlType = MControlType::Menu;
    scaled->MakeWindow(nullptr, "", true, MVector2DT<int>(5, 5), MVector2DT<int>(150, 100), false, false);
    // The given 150 by 100 is multiplied by the factor of 2. Sizes that are already in pixels
    // would be scaled twice if they were passed here.
    EXPECT_EQ(scaled->Size, MVector2DT<int>(300, 200)) << "the size is in standard units";
    EXPECT_EQ(scaled->ControlType, MControlType::Menu);
    EXPECT_EQ(scaled->OwnerWindow, nullptr);

    auto* unplaced = new MControl(gui.Root(), "unplaced");
    unplaced->MakeWindow(nullptr, "", true, MVector2DT<int>(0, 0), MVector2DT<int>(150, 100), false, false);
    // With the position (0, 0) the given size of 150 by 100 is ignored too, so the control keeps
    // its size of 0 by 0. The native window still needs an area and gets 0 to 15 on both axes.
    EXPECT_EQ(unplaced->Size, MVector2DT<int>(0, 0)) << "a position of 0,0 keeps position and size";
    EXPECT_EQ(gui.System->CallsOf("CreateWindowControl").back(), "CreateWindowControl  (0,0,15,15)")
        << "a native window is at least 16 pixels on each side";
    gui.Style.ResizeFactor = 1.0;
}

//==============================================================================
// Modality and closing

TEST(MControlWindowTest, EndModalTwiceReturnsTheFirstValue)
{
    MTestGUI gui;
    MControl& owner = gui.MakeWindow("owner", MVector2DT<int>(400, 300));
    gui.Show(owner);
    MControl& dialog = gui.MakeWindow("dialog", MVector2DT<int>(100, 60));
    dialog.SetParentWindow(&owner);
    // The action is queued now and runs inside the loop that DoModal starts below. Called directly
    // at this point, EndModal would come before the loop and could not end it.
    gui.System->PostAction([&] {
        EXPECT_EQ(owner.GetTopLevelModalChild(), &dialog) << "the dialog is in front while its loop runs";
        dialog.EndModal(MModalValue::Ok);
        // The dialog already has a result when this call comes, so the later value must not
        // overwrite the first one.
        dialog.EndModal(MModalValue::Cancel);
    });
    EXPECT_EQ(dialog.DoModal(), MModalValue::Ok);
    // When DoModal returns, the dialog is hidden and no longer modal, and the owner has no modal
    // child left, so the owner can be used again.
    EXPECT_FALSE(dialog.Flags.Modal || dialog.Flags.Visible || dialog.WindowFlags.Shown);
    EXPECT_EQ(owner.GetTopLevelModalChild(), nullptr);
    EXPECT_EQ(gui.System->CallsOf("Activate").back(), "Activate owner") << "the owner comes back to the front";

    auto* plain = new MControl(gui.Root(), "plain");
    // Without MakeWindow there is nothing to show and nothing that could end a loop, so DoModal
    // has to return at once instead of waiting.
    EXPECT_EQ(plain->DoModal(), MModalValue::Cancel) << "no native window";
    delete plain;
}

TEST(MControlWindowTest, AnOwnerEndedWhileItsOwnedDialogRunsReturnsItsResult)
{
    MTestGUI gui;
    MControl& outer = gui.MakeWindow("outer", MVector2DT<int>(400, 300));
    MControl& inner = gui.MakeWindow("inner", MVector2DT<int>(100, 60));
    inner.SetParentWindow(&outer);
    // The steps are: the outer loop runs this action, which queues two more and enters the inner
    // loop. There the outer dialog gets Ok while the inner one is still running, then the inner
    // one gets Cancel. The inner loop returns first, and the outer loop has to find its Ok still
    // in place.
    gui.System->PostAction([&] {
        // Both run inside the inner dialog's loop: the outer dialog is ended first.
        gui.System->PostAction([&] { outer.EndModal(MModalValue::Ok); });
        gui.System->PostAction([&] { inner.EndModal(MModalValue::Cancel); });
        EXPECT_EQ(inner.DoModal(), MModalValue::Cancel);
        EXPECT_EQ(outer.ModalResult, MModalValue::Ok) << "the owner's result is kept while its loop runs";
    });
    EXPECT_EQ(outer.DoModal(), MModalValue::Ok);
    EXPECT_TRUE(gui.System->CallsOf("DoModal ran dry").empty()) << "each loop ended with its own result";

    // An owner outside any loop starts from no result again once a dialog it owns returns.
    outer.ModalResult = MModalValue::Yes;
    gui.System->PostAction([&] { inner.EndModal(MModalValue::No); });
    EXPECT_EQ(inner.DoModal(), MModalValue::No);
    EXPECT_EQ(outer.ModalResult, MModalValue::None);
}

TEST(MControlWindowTest, APopupShownModelessEndsWithTheValueAndClosesAtOnce)
{
    MTestGUI gui;
    MControl& owner = gui.MakeWindow("owner", MVector2DT<int>(400, 300));
    gui.Show(owner);
    MControl& popup = gui.MakeWindow("popup", MVector2DT<int>(100, 60));
    popup.SetParentWindow(&owner);
    // Unlike DoModal this call returns at once, so the popup is modal for its owner while the test
    // goes on, and EndModal can be called directly instead of from a posted action.
    popup.ShowModal();
    EXPECT_TRUE(popup.Flags.Modal && popup.WindowFlags.Modeless);
    EXPECT_EQ(owner.GetModalChild(), &popup);
    popup.EndModal(MModalValue::Yes);
    EXPECT_EQ(popup.ModalResult, MModalValue::Yes);
    EXPECT_FALSE(popup.IsWindowVisible());

    // The same window is shown a second time after its end. The Yes of the first round must not
    // survive: closing without a value reports Cancel.
    popup.ShowModal();
    popup.Close();
    EXPECT_EQ(popup.ModalResult, MModalValue::Cancel) << "a closed popup reports cancel";
}

TEST(MControlWindowTest, AWindowShownModallyIsAnOpenPopupOfTheWindowSystemExactlyWhenItClosesOnDeactivation)
{
    // Showing holds the switch off, so the window system saw the window shown without it: it must
    // learn the switch once the window is open, or a popup never sees a press outside the program.
    struct Case
    {
        const char* Name;
        bool Loop;
        bool Closes;
    } cases[] = {{"shown modeless, closing", false, true}, {"shown modeless, staying", false, false},
                 {"in its modal loop, closing", true, true}, {"in its modal loop, staying", true, false}};
    for (const Case& c : cases)
    {
        MTestGUI gui;
        MControl& owner = gui.MakeWindow("owner", MVector2DT<int>(400, 300));
        gui.Show(owner);
        MControl& window = gui.MakeWindow("popup", MVector2DT<int>(100, 60));
        window.SetParentWindow(&owner);
        window.WindowFlags.CloseModalWindowsOnDeactivation = c.Closes;
        // The variable starts with the opposite of the expected value, so the check fails if the
        // posted action is never run and leaves it untouched.
        bool popup = !c.Closes;
        if (c.Loop)
        {
            gui.System->PostAction([&] {
                // The value has to be read inside the loop, while the window is open. After
                // DoModal returns the window is closed and its state as an open popup can no
                // longer be observed.
                popup = gui.System->Find(window)->Popup;
                window.EndModal(MModalValue::Ok);
            });
            EXPECT_EQ(window.DoModal(), MModalValue::Ok) << c.Name;
        }
        else
        {
            window.ShowModal();
            ASSERT_TRUE(window.IsWindowVisible()) << c.Name;
            popup = gui.System->Find(window)->Popup;
        }
        EXPECT_EQ(popup, c.Closes) << c.Name;
        // Showing switches the flag off for a while, so it has to come back with its old value.
        // That includes false: a window meant to stay must not gain the switch.
        EXPECT_EQ(window.WindowFlags.CloseModalWindowsOnDeactivation, c.Closes) << c.Name << ": the switch is back";
    }
}

TEST(MControlWindowTest, ClosingAWindowClosesTheWindowsItOwnsFirst)
{
    MTestGUI gui;
    CloseLog log;
    MControl& main = gui.MakeWindow("main", MVector2DT<int>(400, 300));
    MControl& tool = gui.MakeWindow("tool", MVector2DT<int>(100, 60));
    MControl& palette = gui.MakeWindow("palette", MVector2DT<int>(100, 60));
    // The windows form a chain, main owns tool and tool owns palette, so the closing has to go
    // down two levels before main itself is reported.
    tool.SetParentWindow(&main);
    palette.SetParentWindow(&tool);
    for (MControl* window : {&main, &tool, &palette})
    {
        window->OnClose.Add(&log, &CloseLog::OnClosed);
        gui.Show(*window);
    }
    main.Close();
    // The events still waiting in the global queue are run before the log is read, so that
    // notifications delivered from there are counted too.
    MEventProcessor::Global.ExecuteEvents();
    EXPECT_EQ(log.Closed, (std::vector<std::string>{"palette", "tool", "main"}));
}

TEST(MControlWindowTest, ClosingTheLastVisibleWindowEndsTheGUIWhenAskedTo)
{
    MTestGUI gui;
    MControl& first = gui.MakeWindow("first", MVector2DT<int>(100, 60));
    MControl& second = gui.MakeWindow("second", MVector2DT<int>(100, 60));
    gui.Show(first);
    gui.Show(second);
    gui.Windows.EndOnLastWindow = true;
    first.CloseWindow();
    // The second window is still visible, so closing the first one must not end the GUI. Only the
    // change from one visible window to none does, and it does so once.
    EXPECT_TRUE(gui.System->CallsOf("EndMWindows").empty());
    second.CloseWindow();
    EXPECT_EQ(gui.System->CallsOf("EndMWindows").size(), 1u);
}

TEST(MControlWindowTest, ConfirmCloseAsksTheUser)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(100, 60));
    // Without ConfirmClose the window may close and no question is asked, which the empty list of
    // service calls proves.
    EXPECT_TRUE(window.CanClose());
    EXPECT_TRUE(gui.Services.Calls.empty());

    window.WindowFlags.ConfirmClose = true;
    // The answers are used in order, one for each question: the first CanClose gets no, the second
    // yes.
    gui.Services.YesNoAnswers = {false, true};
    EXPECT_FALSE(window.CanClose());
    EXPECT_TRUE(window.CanClose());
    EXPECT_EQ(gui.Services.CallsOf("ShowYesNo").front(),
              "ShowYesNo w \"Are you sure you want to close the application?\" 24 1 \"\" 0");

    MControlServices::Set(nullptr);
    // ConfirmClose is still set here. With no way to ask, the answer is the one that loses
    // nothing: the window is not closed.
    EXPECT_FALSE(window.CanClose()) << "nobody can be asked: the window stays open";
    MControlServices::Set(&gui.Services);
}

//==============================================================================
// Placement

TEST(MControlWindowTest, APopupPlacedOverAControlAtTheScreensRightEdgeIsMovedOntoTheScreen)
{
    MTestGUI gui;
    gui.System->Screens = {MRectT<int>(0, 0, 999, 799)};
    MControl& main = gui.MakeWindow("main", MVector2DT<int>(400, 300));
    MControl& anchor = MTestGUI::Place(main, "anchor", {350, 20, 399, 39});
    gui.Show(main);
    main.SetWindowPosition(MVector2DT<int>(600, 100));
    gui.System->Pointer = MVector2DT<int>(610, 110);

    MControl& popup = gui.MakeWindow("popup", MVector2DT<int>(600, 50));
    popup.MinimalClientSize = MVector2DT<int>(600, 50);
    // The anchor spans x 950 to 999 on the screen, as the main window starts at 600. A popup of
    // 600 starting at 675 would end at 1274, which is 275 too far, so it moves to 400. Its y is
    // 100 + 39 + 1 = 140, the first row below the anchor.
    popup.PlaceWindowOverControl(anchor, true);
    EXPECT_EQ(popup.Position, MVector2DT<int>(400, 140)) << "x 675 - 300 moved left to end at 999; below the anchor";
    EXPECT_EQ(popup.Size, MVector2DT<int>(600, 50));
    EXPECT_EQ(gui.System->Find(popup)->Rect, MRectT<int>(400, 140, 999, 189));
}

TEST(MControlWindowTest, AMenuPositionNearTheBottomRightCornerStaysOnTheScreen)
{
    MTestGUI gui;
    gui.System->Screens = {MRectT<int>(0, 0, 999, 799)};
    MControl& menu = gui.MakeWindow("menu", MVector2DT<int>(200, 100));
    // From (950, 780) the menu would reach 1149 and 879. It is pushed back until its last pixel is
    // the last one of the screen: 1000 - 200 = 800 and 800 - 100 = 700.
    menu.SetMenuPosition(MVector2DT<int>(950, 780));
    EXPECT_EQ(gui.System->Find(menu)->Rect, MRectT<int>(800, 700, 999, 799));
    menu.MoveToScreenCenter();
    // The left edge of 399 is half of 999 - 200 = 799, rounded down, and the top of 349 is half of
    // 799 - 100 = 699. The window is therefore half a pixel off the exact centre.
    EXPECT_EQ(gui.System->Find(menu)->Rect, MRectT<int>(399, 349, 598, 448));
}

TEST(MControlWindowTest, AWindowLargerThanTheScreenIsClippedUnlessAllowed)
{
    MTestGUI gui;
    gui.System->Screens = {MRectT<int>(0, 0, 799, 599)};
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(300, 200));
    window.WindowFlags.AutoDetectResizability = false;
    gui.Show(window);
    // The rectangle is 1000 by 700 on a screen of 800 by 600 and also starts outside it, so
    // position and size both have to be corrected.
    window.SetWindowPositionAndSize(MRectT<int>(-10, -10, 989, 689));
    EXPECT_EQ(gui.System->Find(window)->Rect, MRectT<int>(0, 0, 799, 599));
    EXPECT_EQ(window.Size, MVector2DT<int>(800, 600));
    EXPECT_EQ(window.Position, MVector2DT<int>(0, 0)) << "the window follows its native window";

    MWindows::AllowWindowsBiggerThanScreen = true;
    window.SetWindowPositionAndSize(MRectT<int>(-10, -10, 989, 689));
    // The switch is static and shared by all windows, so it is turned off right after the call. A
    // failing expectation below then cannot leave it on for later tests.
    MWindows::AllowWindowsBiggerThanScreen = false;
    EXPECT_EQ(gui.System->Find(window)->Rect, MRectT<int>(-10, -10, 989, 689));
}

//==============================================================================
// Move and resize with the mouse

TEST(MControlWindowTest, MovingByDraggingTakesTheWindowAlongWithThePointer)
{
    MTestGUI gui;
    MControl& window = ResizableWindow(gui);
    // The pointer is kept in screen coordinates and has to match the script: the window starts at
    // (100, 100), so (150, 100) inside it is (250, 200) on the screen.
    gui.System->Pointer = MVector2DT<int>(250, 200);
    gui.System->PostScript(window, "press 150 100");
    gui.System->RunQueue();
    EXPECT_TRUE(window.WindowFlags.MoveMode && window.WindowFlags.Moving);

    // The pointer moves by (50, 60), and the window has to move by the same amount, from (100,
    // 100) to (150, 160).
    gui.System->Pointer = MVector2DT<int>(300, 260);
    gui.System->PostScript(window, "move 200 160");
    gui.System->RunQueue();
    EXPECT_EQ(window.Position, MVector2DT<int>(150, 160));
    // The release names the point of the press again, because the window has come along: 300 - 150
    // = 150 and 260 - 160 = 100.
    gui.System->PostScript(window, "release 150 100");
    gui.System->RunQueue();
    EXPECT_FALSE(window.WindowFlags.MoveMode || window.WindowFlags.Moving);
    // The last capture call must switch the capture off, otherwise the window would go on
    // receiving the mouse after the drag.
    EXPECT_EQ(gui.System->CallsOf("SetMouseCapture").back(), "SetMouseCapture w 0");
}

TEST(MControlWindowTest, ResizingLiveAtTheBottomRightCorner)
{
    MTestGUI gui;
    MControl& window = ResizableWindow(gui);
    // The press at (298, 198) is within 6 pixels of the right and the bottom edge, so both follow
    // the pointer. It travels 50 on each axis, which makes 350 by 250 and a native right edge of
    // 100 + 350 - 1 = 449.
    gui.System->PostScript(window, "press 298 198\nmove 348 248\nrelease 348 248");
    gui.System->RunQueue();
    EXPECT_EQ(window.Size, MVector2DT<int>(350, 250));
    EXPECT_EQ(window.Position, MVector2DT<int>(100, 100));
    EXPECT_EQ(gui.System->Find(window)->Rect, MRectT<int>(100, 100, 449, 349));
    EXPECT_EQ(window.ResizeMode, 0);
}

TEST(MControlWindowTest, ResizingFromTheLeftPastTheMinimalWidthKeepsTheRightEdge)
{
    MTestGUI gui;
    MControl& window = ResizableWindow(gui);
    ASSERT_EQ(window.MinimalSize, MVector2DT<int>(100, 50));
    // The pointer goes 245 to the right, which would leave a width of 300 - 245 = 55. The minimum
    // of 100 holds, and the left edge stops at 400 - 100 = 300 instead of following to 345.
    gui.System->PostScript(window, "press 5 100\nmove 250 100\nrelease 250 100");
    gui.System->RunQueue();
    EXPECT_EQ(window.Position, MVector2DT<int>(300, 100));
    EXPECT_EQ(window.Size, MVector2DT<int>(100, 200));
    EXPECT_EQ(gui.System->Find(window)->Rect.Right, 399) << "the right edge stayed";
}

TEST(MControlWindowTest, WithoutLiveResizeAnOutlineFollowsThePointerAndTheSizeComesAtTheRelease)
{
    MTestGUI gui;
    // The capabilities are replaced by this single one before the window is made, which takes away
    // live resizing and leads to the outline.
    gui.System->Capabilities = MWindowSystem::ReportsEnterLeave;
    MControl& window = ResizableWindow(gui);
    gui.System->PostScript(window, "press 298 198\nmove 348 248");
    gui.System->RunQueue();
    EXPECT_EQ(window.Size, MVector2DT<int>(300, 200)) << "nothing changes while dragging";
    gui.System->PostScript(window, "release 348 248");
    gui.System->RunQueue();
    EXPECT_EQ(window.Size, MVector2DT<int>(350, 250));
    // An outline is drawn with 1 and taken away with 0 before the next one appears. The first has
    // the unchanged size, 100 to 399 by 100 to 299; the second is 50 larger on both axes and goes
    // at the release.
    EXPECT_EQ(gui.System->CallsOf("DrawResizeRect"),
              (std::vector<std::string>{"DrawResizeRect w (100,100,399,299) 1", "DrawResizeRect w (100,100,399,299) 0",
                                        "DrawResizeRect w (100,100,449,349) 1",
                                        "DrawResizeRect w (100,100,449,349) 0"}));
}

TEST(MControlWindowTest, AnEmbeddedWindowCannotBeMovedByDragging)
{
    MTestGUI gui;
    MControl& window = ResizableWindow(gui);
    // A parent that is not null makes the window an embedded one. The press that follows is the
    // same one that starts a move in the dragging test, so the difference comes from the parent
    // alone. Passing null clears the state again.
    window.SetSystemParent(reinterpret_cast<void*>(1), nullptr);
    gui.System->PostScript(window, "press 150 100");
    gui.System->RunQueue();
    EXPECT_FALSE(window.WindowFlags.MoveMode);
    window.SetSystemParent(nullptr, nullptr);
    EXPECT_FALSE(window.WindowFlags.HasSystemParent);
}

TEST(MControlWindowTest, MaximisingAndMinimisingGoThroughTheWindowSystem)
{
    MTestGUI gui;
    MControl& owner = ResizableWindow(gui, "owner");
    MControl& dialog = gui.MakeWindow("dialog", MVector2DT<int>(100, 60));
    dialog.SetParentWindow(&owner);
    gui.Show(dialog);
    // The flag is set directly, as ShowModal or DoModal would bring in more than this test needs.
    // It is what makes the minimising reach the owner as well.
    dialog.Flags.Modal = true;
    MOnNotifyParams params;
    dialog.OnMinimizeHandler(params);
    EXPECT_TRUE(gui.System->Find(dialog)->Minimized && gui.System->Find(owner)->Minimized)
        << "a modal window goes down with its owner";

    owner.OnMaximizeHandler(params);
    EXPECT_TRUE(owner.IsMaximized());
    // The same handler serves both directions: the first call maximises the window, the second
    // brings it back.
    owner.OnMaximizeHandler(params);
    EXPECT_FALSE(owner.IsMaximized());

    owner.WindowFlags.HasSystemParent = true;
    // The dialog is not embedded itself. Minimising it would have to take its owner down too, and
    // the embedded owner rules that out.
    EXPECT_FALSE(dialog.IsMinimizable()) << "its modal owner is embedded";
}
