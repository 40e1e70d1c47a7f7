/*
 * Builds small control trees on a test GUI and compares what two logs hold: the calls that reach
 * the window system and the paint entries of the style. The painting tests mark areas with
 * Invalidate, run a frame through PaintFixture::Pass or Update, and match strings made of a
 * control's id and a rectangle. Paint entries use the control's own coordinates with inclusive
 * corners, while merged window-system rectangles are in window coordinates and reach one pixel
 * further. The initialisation tests show windows under special styles or flags and then look at
 * type, position, style and counters. Pass empties the paint log itself; the call log has to be
 * cleared by the test.
 */
#include "mwindows/core/MControl.h"
#include "kernel/MException.h"
#include "mwindows/core/MRenderer.h"
#include "mwindows/layouts/MLayoutSide.h"
#include "mwindows/styles/MWindows.h"

#include "../support/MTestGUI.h"
#include "../support/MTestPrinters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

//==============================================================================
// Invalidation and painting: rectangles merged per window and handed on once, the repaint
// walk, paint order, the painting guard and the initialisation sequence around them.
//==============================================================================

namespace
{
// Rectangles given to Place are relative to the parent and inclusive, so {10, 10, 29, 29} makes a
// control of 20 x 20 that paints itself as (0,0,19,19).
constexpr auto Place = &MTestGUI::Place;

/** A window of 200 x 100 with panel a (0..99) holding a1 (10..29, 10..29) and panel b (100..199), shown. */
struct PaintFixture
{
    PaintFixture()
        : Window(Gui.MakeWindow("w", MVector2DT<int>(200, 100))), A(Place(Window, "a", {0, 0, 99, 99})),
          A1(Place(A, "a1", {10, 10, 29, 29})), B(Place(Window, "b", {100, 0, 199, 99}))
    {
        Gui.Show(Window);
        // Uses up the repaint that showing the window leaves behind, so a test's next pass logs
        // only what the test itself invalidated.
        Pass();
    }

    /** One frame: queued invalidations, the window's rectangle to the window system, painting. */
    void Pass()
    {
        // Cleared on entry, so after the call the log holds this frame alone.
        Gui.Style.PaintLog.clear();
        Gui.Windows.PerformQueuedInvalidations();
        Gui.System->PaintPending();
    }

    // Members are initialised in declaration order: Gui has to exist before Window is made from
    // it, and A before A1 is placed inside it. Reordering these fields would bind references to
    // controls that do not exist yet.
    MTestGUI Gui;
    MControl& Window;
    MControl& A;
    MControl& A1;
    MControl& B;
};

// Throws a std::runtime_error from Paint on demand. Throw starts as false, so the control can be
// created and initialised normally before a test makes it fail.
class ThrowingControl : public MControl
{
public:
    using MControl::MControl;
    void Paint(MDrawer&) override
    {
        if (Throw)
            throw std::runtime_error("broken paint");
    }
    bool Throw = false;
};

// The observer is a plain function with nowhere to keep state, so the texts are collected in a
// global. A test has to clear it before it starts observing.
std::vector<std::string> FatalTexts;
void CollectFatal(const MStringT<60>& text)
{
    FatalTexts.push_back(text.GetSTDString());
}
} // namespace

//==============================================================================
// Invalidation

TEST(MControlPaintingTest, InvalidationsMergeIntoOneRectangleForTheWindowSystem)
{
    PaintFixture f;
    MControl& big = Place(f.Window, "big", {0, 0, 199, 99});
    // The window was already shown by the fixture, so a control placed afterwards needs this call
    // before its invalidations count; the pass then drains what the initialisation left pending.
    f.Window.InitializeAllControls();
    f.Pass();
    f.Gui.System->Calls.clear();

    // The control sits at the window's origin, so its coordinates are the window's too. 10..19 and
    // 30..39 merge into 10..39 on both axes, gap included, and the corner handed on is 39 + 1 =
    // 40.
    big.Invalidate(MRectT<int>(10, 10, 19, 19));
    big.Invalidate(MRectT<int>(30, 30, 39, 39));
    f.Window.PerformInvalidate();
    EXPECT_EQ(f.Gui.System->CallsOf("Invalidate"), std::vector<std::string>{"Invalidate w (10,10,40,40)"})
        << "one pixel beyond each rectangle's inclusive corner, handed on once";
    f.Window.PerformInvalidate();
    EXPECT_EQ(f.Gui.System->CallsOf("Invalidate").size(), 1u) << "the rectangle is empty afterwards";
}

TEST(MControlPaintingTest, HiddenEmptyOrUninitialisedControlsRecordNothing)
{
    PaintFixture f;
    f.Gui.System->Calls.clear();

    f.A.Flags.Visible = false;
    f.A1.Invalidate(); // hidden through its parent
    f.A.Flags.Visible = true;
    // Corners are inclusive, so the width is 49 - 50 + 1 = 0 although the height is 11.
    MControl& thin = Place(f.Window, "thin", {50, 50, 49, 60}); // width 0
    f.Window.InitializeAllControls();
    f.Gui.System->Calls.clear();
    thin.Invalidate();
    f.Window.PerformInvalidate();
    EXPECT_TRUE(f.Gui.System->CallsOf("Invalidate").empty());
    EXPECT_FALSE(f.A1.InvalidPending);

    // Made but never shown, so the window stays uninitialised while it already has a child.
    MControl& other = f.Gui.MakeWindow("other", MVector2DT<int>(50, 50));
    MControl& inside = Place(other, "inside", {0, 0, 9, 9});
    inside.Invalidate(); // its window is not initialised
    EXPECT_FALSE(other.WindowInvalidPending);
    inside.Update(); // nothing to paint, and no failure
    EXPECT_TRUE(f.Gui.System->CallsOf("Update").empty());
}

TEST(MControlPaintingTest, AnOpenGLWindowAlwaysHandsOnTheWholeWindow)
{
    PaintFixture f;
    f.Window.InitializeOpenGL(*f.Gui.System->GetDrawer(f.Window));
    EXPECT_NE(dynamic_cast<MRenderer_ToWindow*>(f.Window.Renderer.get()), nullptr);
    f.Gui.System->Calls.clear();
    // Merged in the usual way this would be (10,10,12,12), since a1 starts at 10,10 in the window.
    // With this renderer the area is ignored and the full window goes out, with inclusive corners
    // and no extra pixel.
    f.A1.Invalidate(MRectT<int>(0, 0, 1, 1));
    f.Window.PerformInvalidate();
    EXPECT_EQ(f.Gui.System->CallsOf("Invalidate"), std::vector<std::string>{"Invalidate w (0,0,199,99)"});
}

TEST(MControlPaintingTest, AQueuedControlThatIsDestroyedIsNotInvalidated)
{
    PaintFixture f;
    MControl& doomed = Place(f.Window, "doomed", {0, 0, 9, 9});
    f.Window.InitializeAllControls();
    f.Pass();
    f.Gui.Windows.QueueInvalidation(doomed);
    f.Gui.Windows.QueueInvalidation(f.B);
    f.Gui.Windows.QueueInvalidation(doomed); // queued once
    // Deleted while still queued: the destructor has to take the control out of the queue, or the
    // next pass would work on a dead object. The expected log also shows that b, queued between
    // the two requests, is still served.
    delete &doomed;
    f.Pass();
    // The window keeps no bitmap (it paints into its drawer's): it repaints under b first.
    EXPECT_EQ(f.Gui.Style.PaintLog, (std::vector<std::string>{"w (100,0,199,99)", "b (0,0,99,99)"}));
}

//==============================================================================
// Painting

TEST(MControlPaintingTest, ParentsPaintBeforeChildrenAndOnlyWhatMeetsTheDirtyArea)
{
    PaintFixture f;
    f.Window.Invalidate();
    f.Pass();
    EXPECT_EQ(f.Gui.Style.PaintLog,
              (std::vector<std::string>{"w (0,0,199,99)", "a (0,0,99,99)", "a1 (0,0,19,19)", "b (0,0,99,99)"}));

    // Panel a starts at the window's origin and gets the same 0..49. The control a1 covers 10..29,
    // lies wholly inside, and is painted in full as 0..19 in its own coordinates.
    f.Window.Invalidate(MRectT<int>(0, 0, 49, 49));
    f.Pass();
    EXPECT_EQ(f.Gui.Style.PaintLog, (std::vector<std::string>{"w (0,0,49,49)", "a (0,0,49,49)", "a1 (0,0,19,19)"}))
        << "b lies outside the dirty area and is neither prepared nor painted";

    f.A1.Invalidate(MRectT<int>(5, 5, 6, 6));
    f.Pass();
    EXPECT_EQ(f.Gui.Style.PaintLog, std::vector<std::string>{"a1 (5,5,6,6)"}) << "a child repaints alone over its parent's bitmap";
}

TEST(MControlPaintingTest, AControlWhoseAncestorIsHiddenLosesItsPendingInvalidation)
{
    PaintFixture f;
    f.A1.Invalidate();
    ASSERT_TRUE(f.A1.InvalidPending);
    // Hidden only after a1 was marked, so the mark now belongs to a control that cannot be
    // painted. The pass has to drop it rather than leave it set.
    f.A.Flags.Visible = false;
    f.Window.Invalidate(); // the pass runs for the window
    f.Pass();
    EXPECT_FALSE(f.A1.InvalidPending);
    EXPECT_EQ(f.Gui.Style.PaintLog, (std::vector<std::string>{"w (0,0,199,99)", "b (0,0,99,99)"}));
    f.A.Flags.Visible = true;
}

/** The controls of the tree that lead to a pending repaint. */
int CountMarked(const MControl& control)
{
    // The control itself counts as well, so one marked leaf three levels below the window gives 4.
    int count = control.SubtreeInvalidPending ? 1 : 0;
    for (const MControl* child : control.SubControls)
        count += CountMarked(*child);
    return count;
}

TEST(MControlPaintingTest, AOneControlPassMarksAndVisitsOnlyTheBranchLeadingToIt)
{
    PaintFixture f;
    // 40 rows of 25 cells of 4 x 2 pixels under a: over a thousand controls.
    std::vector<MControl*> cells;
    // The rows fill 40 * 2 = 80 pixels of a's height and the cells 25 * 4 = 100 pixels, its whole
    // width, so no cell is clipped away.
    for (int row = 0; row < 40; ++row)
    {
        MControl& line = Place(f.A, "row", {0, row * 2, 99, row * 2 + 1});
        for (int column = 0; column < 25; ++column)
            cells.push_back(&Place(line, "cell", {column * 4, 0, column * 4 + 3, 1}));
    }
    // A full repaint first, so that no marks are left and the count below comes from the single
    // cell.
    f.Window.InitializeAllControls();
    f.Window.Invalidate();
    f.Pass();
    ASSERT_EQ(CountMarked(f.Window), 0);

    // Index 517 is row 20, column 17 (20 * 25 + 17). It covers 68..71, 40..41 within a, clear of
    // a1 at 10..29, so no other control has to repaint with it.
    cells[517]->Invalidate();
    EXPECT_EQ(CountMarked(f.Window), 4) << "the cell, its row, a and the window";
    f.Pass();
    EXPECT_EQ(f.Gui.Style.PaintLog, std::vector<std::string>{"cell (0,0,3,1)"});
    EXPECT_EQ(CountMarked(f.Window), 0) << "the pass clears the marks it followed";
}

TEST(MControlPaintingTest, PendingControlsInSeveralBranchesRepaintInTreeOrder)
{
    PaintFixture f;
    // Marked b first, then a1: painting still follows the tree, so a sibling placed later
    // stays on top where siblings overlap.
    MControl& over = Place(f.Window, "over", {20, 20, 39, 39});
    f.Window.InitializeAllControls();
    f.Pass();
    f.B.Invalidate(MRectT<int>(0, 0, 1, 1));
    over.Invalidate(MRectT<int>(0, 0, 1, 1));
    // This lands on window pixels 20..21, the same ones that the rectangle of "over" covers. Were
    // a1 painted after "over", it would show through on top of it.
    f.A1.Invalidate(MRectT<int>(10, 10, 11, 11));
    f.Pass();
    // The window keeps no bitmap: it repaints under each child of its own just before it.
    EXPECT_EQ(f.Gui.Style.PaintLog, (std::vector<std::string>{"a1 (10,10,11,11)", "w (100,0,101,1)", "b (0,0,1,1)",
                                                              "w (20,20,21,21)", "over (0,0,1,1)"}));
}

TEST(MControlPaintingTest, ARepaintPendingInAMovedControlIsPaintedUnderItsNewParent)
{
    PaintFixture f;
    f.A1.Invalidate(MRectT<int>(1, 1, 2, 2));
    // A pass reaches pending controls by following marks down from the window. The move therefore
    // has to mark b's branch, or the repaint still pending in a1 would not be found there.
    f.A1.SetParent(&f.B);
    f.Window.InitializeAllControls();
    f.Pass();
    // Searches the log instead of comparing all of it, because the move may cause further
    // repaints; the one that matters is a1 with its old rectangle intact.
    EXPECT_NE(std::find(f.Gui.Style.PaintLog.begin(), f.Gui.Style.PaintLog.end(), "a1 (1,1,2,2)"),
              f.Gui.Style.PaintLog.end())
        << testing::PrintToString(f.Gui.Style.PaintLog);
}

TEST(MControlPaintingTest, AnExceptionOfAnotherKindInPaintingIsReportedOnceAndPaintingStops)
{
    PaintFixture f;
    auto* broken = new ThrowingControl(f.Window, "broken");
    // Size is set by hand here, so automatic sizing is switched off to keep the 20 x 20.
    broken->Flags.AutoSize = false;
    broken->Size = MVector2DT<int>(20, 20);
    f.Window.InitializeAllControls();
    // Switched on only after initialisation, so the exception comes from the pass below.
    broken->Throw = true;
    FatalTexts.clear();
    const auto previous = MFatalExceptionSeam::SetObserver(&CollectFatal);
    f.Window.Invalidate();
    f.Pass();
    // Put back before any check runs, so later tests do not report into this collector.
    MFatalExceptionSeam::SetObserver(previous);
    EXPECT_EQ(FatalTexts, std::vector<std::string>{"SYSTEM EXCEPTION! MControl::PerformPaintDispatch"});
    broken->Throw = false;
    f.Window.Invalidate();
    EXPECT_NO_THROW(f.Pass()) << "the window stays usable";
}

TEST(MControlPaintingTest, UpdatePaintsTheInvalidAreaAtOnce)
{
    PaintFixture f;
    // Update is expected to do the work of a whole frame without Pass, so both logs are cleared by
    // hand.
    f.Gui.System->Calls.clear();
    f.Gui.Style.PaintLog.clear();
    f.B.Invalidate();
    f.B.Update();
    // b covers 100..199, 0..99 of the window, which becomes (100,0,200,100) with the extra pixel.
    // The paint log below shows the same area with inclusive corners.
    EXPECT_EQ(f.Gui.System->CallsOf("Invalidate"), std::vector<std::string>{"Invalidate w (100,0,200,100)"});
    EXPECT_EQ(f.Gui.System->CallsOf("Paint"), std::vector<std::string>{"Paint w (100,0,200,100)"});
    EXPECT_EQ(f.Gui.Style.PaintLog, (std::vector<std::string>{"w (100,0,199,99)", "b (0,0,99,99)"}))
        << "the window, which keeps no bitmap, under b first";
}

//==============================================================================
// First initialisation

namespace
{
/** A style that re-enters the window's first initialisation from InitControl. */
class ReenteringStyle : public MTestStyle
{
public:
    void InitControl(MControl& control) override
    {
        MTestStyle::InitControl(control);
        // Limited to the window, whose initialisation is the one in progress. Reenter stays true,
        // so if the inner call did not return at once, the two would call each other without end.
        if (Reenter && control.IsTopLevel())
        {
            ++Reentries;
            control.FirstInitialize();
        }
    }
    bool Reenter = true;
    int Reentries = 0;
};

/** A style that hands windows over to another style after its first answers (a DPI-specific copy). */
class SwitchingStyle : public MTestStyle
{
public:
    MStyle* GetStyleForWindow(MControl& window) override
    {
        MTestStyle::GetStyleForWindow(window);
        // The counter rises before the comparison: with SwitchAfter at 3, answers 1 to 3 return
        // this style and the fourth returns Other. Other has to be set by then, or the window
        // receives a null style.
        return ++Answers > SwitchAfter ? Other : this;
    }
    MStyle* Other = nullptr;
    int Answers = 0;
    int SwitchAfter = 3;
};
} // namespace

TEST(MControlInitializationTest, FirstInitializeEnteredAgainFromInsideReturnsAtOnce)
{
    ReenteringStyle style; // outlives the windows
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(100, 100));
    // Assigned before the window is shown, so its first initialisation already runs through this
    // style.
    window.Style = &style;
    new MControl(window, "child");
    gui.Show(window);
    EXPECT_GE(style.Reentries, 1);
    EXPECT_TRUE(window.Flags.Initialized);
    EXPECT_FALSE(window.Flags.InFirstInitialize);
}

TEST(MControlInitializationTest, AStyleSwitchDuringFirstInitializeRestartsIt)
{
    MTestStyle other; // both outlive the windows
    SwitchingStyle style;
    MTestGUI gui;
    style.Other = &other;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(100, 100));
    window.Style = &style;
    MControl* child = new MControl(window, "child");
    gui.Show(window);
    EXPECT_TRUE(window.Flags.Initialized);
    // InitCount is kept per control, so a count for the child shows that the restart reached the
    // children and not just the window.
    EXPECT_GT(other.InitCount[child], 0) << "the restarted initialisation attached the child to the new style";
    EXPECT_EQ(window.GetStyle(), &other);
}

TEST(MControlInitializationTest, AWindowsControlTypeBecomesWindowUnlessMenuOrNoBackground)
{
    struct Case
    {
        MControlType::Enum Given;
        MControlType::Enum Expected;
    };
    for (const Case& c : {Case{MControlType::Panel, MControlType::Window}, Case{MControlType::Menu, MControlType::Menu},
                          Case{MControlType::NoBackground, MControlType::NoBackground},
                          Case{MControlType::Button, MControlType::Window}})
    {
        // A new GUI for each case, because the type is settled when a window is first shown.
        MTestGUI gui;
        MControl& window = gui.MakeWindow("w", MVector2DT<int>(10, 10));
        window.ControlType = c.Given;
        gui.Show(window);
        EXPECT_EQ(window.ControlType, c.Expected) << c.Given;
    }
}

TEST(MControlInitializationTest, AWindowIsCentredOnceAndNotWhenItsStateRestoredItsPlace)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(200, 100));
    window.WindowFlags.MoveToScreenCenter = true;
    gui.Show(window);
    // A fixed result that depends on the window size and on the screen the test GUI provides;
    // changing either moves it.
    EXPECT_EQ(window.Position, MVector2DT<int>(859, 489));
    EXPECT_FALSE(window.WindowFlags.MoveToScreenCenter);
    window.SetWindowPosition(MVector2DT<int>(5, 6));
    // Initialising again must not undo the move: the centring request was cleared the first time.
    window.FirstInitialize();
    EXPECT_EQ(window.Position, MVector2DT<int>(5, 6)) << "centring happens once";

    MControl& restored = gui.MakeWindow("restored", MVector2DT<int>(200, 100));
    // Centring is requested here too, but the restored state takes precedence and the window stays
    // at (7, 8).
    restored.WindowFlags.MoveToScreenCenter = true;
    restored.WindowFlags.AutoSaveState = true;
    restored.WindowFlags.StateRestored = true; // as the state file would set it
    restored.SetWindowPosition(MVector2DT<int>(7, 8)); // where the state file put the native window
    gui.Show(restored);
    EXPECT_EQ(restored.Position, MVector2DT<int>(7, 8));
    EXPECT_TRUE(restored.WindowFlags.StateLoaded);
}

TEST(MControlInitializationTest, SetStyleWithTheStyleInUseChangesNothing)
{
    MTestStyle other; // outlives the windows
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(100, 100));
    MControl* child = new MControl(window, "child");
    gui.Show(window);
    // Taken as a baseline, so the checks measure what SetStyle adds, whatever the count was
    // before. Detaching and attaching the same style again would raise it.
    const int destroyed = gui.Style.DestroyCount[child];
    window.SetStyle(&gui.Style);
    EXPECT_EQ(gui.Style.DestroyCount[child], destroyed);

    window.SetStyle(&other);
    EXPECT_EQ(gui.Style.DestroyCount[child], destroyed + 1) << "the old style lets go of every control";
    EXPECT_GT(other.InitCount[child], 0) << "and the new one takes them on";
}
