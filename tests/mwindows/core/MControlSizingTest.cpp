/*
 * Checks how a control arrives at its position, size and minimal size by setting fields directly,
 * calling a sizing method and comparing the result. Test controls feed known numbers into that
 * code through overridden virtual methods: a fixed client size, a text whose height follows from
 * its width, and a recorder of size reports. Each test builds its own GUI, so screens and windows
 * do not carry over; a static switch changed along the way is put back by hand. Rectangles include
 * their last pixel, so (0, 0, 999, 299) is 1000 x 300.
 */
#include "mwindows/core/MControl.h"
#include "kernel/MException.h"
#include "mwindows/layouts/MLayoutSide.h"
#include "mwindows/styles/MWindows.h"

#include "../support/MTestGUI.h"
#include "../support/MTestPrinters.h"

#include <gtest/gtest.h>

#include <cmath>

//==============================================================================
// Control sizing: placing a client-layout control, minimal-size detection, setting sizes,
// plastic proportions and DPI changes.
//==============================================================================

namespace
{
/** A control whose content needs a fixed client size. */
class Content : public MControl
{
public:
    Content(MControl& parent, const char* id, MVector2DT<int> need) : MControl(parent, id), Need(need) {}
    // Both values are replaced, whatever the caller passed in. Tests may change Need between two
    // detections to simulate content that grows.
    void GetMinimalClientAreaSize(int& width, int& height) override
    {
        width = Need.X;
        height = Need.Y;
    }
    MVector2DT<int> Need;
};

/** A wrapping text of a fixed area: the client height is Area / width and the reverse, rounded up. */
class WrappingText : public MControl
{
public:
    WrappingText(MControl& parent, const char* id) : MControl(parent, id) { Flags.Plastic = true; }
    // The first argument is ignored because the formula is the same in both directions. Adding the
    // divisor less one rounds up, so no part of the text is cut off: 20000 at width 339 gives
    // 20338 / 339 = 59, where plain division gives 58. A value of zero or less counts as 1, which
    // avoids a division by zero.
    int GetPlasticClientSize(std::uint8_t, int value) override { return (Area + std::max(value, 1) - 1) / std::max(value, 1); }
    void GetMinimalClientAreaSize(int& width, int& height) override
    {
        // The incoming values are only raised, never lowered: a width of 0 becomes 20, while 400
        // stays 400.
        width = std::max(width, 20);
        height = std::max(height, 0);
    }
    int Area = 20000;
};

/** Records the sizes a DPI change reports. */
class SizeWatcher : public MControl
{
public:
    using MControl::MControl;
    void AfterChangeSize(MVector2DT<int> previous, MVector2DT<int> current) override
    {
        Previous = previous;
        Current = current;
        // The count tells one report from several, which the last stored sizes alone cannot show.
        ++Calls;
    }
    MVector2DT<int> Previous, Current;
    int Calls = 0;
};
} // namespace

//==============================================================================
// Placing a client-layout control

TEST(MControlSizingTest, LayoutItselfKeepsTheMinimalProportionsWithBothSaveRatioBits)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(1000, 300));
    MControl control(window, "c");
    control.Flags.LayoutSaveRatioX = true;
    control.Flags.LayoutSaveRatioY = true;
    control.MinimalSize = MVector2DT<int>(200, 100);
    // The width would allow a factor of 1000 / 200 = 5, the height only 300 / 100 = 3. The smaller
    // factor applies to both axes, so the control becomes 600 x 300 and leaves 400 columns to
    // share between its two sides.
    control.LayoutItself(MRectT<int>(0, 0, 999, 299));
    EXPECT_EQ(control.Size, MVector2DT<int>(600, 300));
    EXPECT_EQ(control.Position, MVector2DT<int>(199, 0)) << "centred horizontally";
}

TEST(MControlSizingTest, LayoutItselfFillsOrPlacesByRatiosAndPlacement)
{
    struct Case
    {
        const char* Name;
        MVector2DT<int> Ratio;
        int Placement;
        // Goes into LayoutSaveRatioX alone. Keeping the proportions takes both bits, so a single
        // one must not change the outcome.
        bool SaveX;
        MVector2DT<int> Position;
        MVector2DT<int> Size;
    };
    // Area (10, 20, 109, 69): 100 x 50; border (2, 3); the control is 30 x 10.
    const Case cases[] = {
        {"fill placement", {0, 0}, MAlignment::Fill, false, {12, 23}, {96, 44}},
        {"one save-ratio bit fills", {0, 0}, MAlignment::LeftCenter, true, {12, 23}, {96, 44}},
        {"ratios fill both axes", {100, 100}, MAlignment::LeftCenter, false, {12, 23}, {96, 44}},
        {"left, centre", {0, 0}, MAlignment::LeftCenter, false, {12, 40}, {30, 10}},
        {"right, bottom", {0, 0}, MAlignment::RightBottom, false, {78, 57}, {30, 10}},
        {"centre, top", {0, 0}, MAlignment::CenterTop, false, {45, 23}, {30, 10}},
    };
    // The border comes off every side: filling starts at 10 + 2 = 12 and 20 + 3 = 23 and leaves
    // 100 - 4 = 96 by 50 - 6 = 44. Right and bottom placement end on the last pixels inside the
    // border, 107 and 66, so a 30 x 10 control begins at 78 and 57.
    for (const Case& c : cases)
    {
        MTestGUI gui;
        MControl& window = gui.MakeWindow("w", MVector2DT<int>(200, 100));
        MControl control(window, "c");
        control.Size = MVector2DT<int>(30, 10);
        control.LayoutBorderActual = MVector2DT<int>(2, 3);
        control.LayoutRatio = c.Ratio;
        control.LayoutPlacement = static_cast<std::uint8_t>(c.Placement);
        control.Flags.LayoutSaveRatioX = c.SaveX;
        control.LayoutItself(MRectT<int>(10, 20, 109, 69));
        EXPECT_EQ(control.Position, c.Position) << c.Name;
        EXPECT_EQ(control.Size, c.Size) << c.Name;
    }
}

//==============================================================================
// Minimal sizes

TEST(MControlSizingTest, MinimalSizeComesFromLayoutsClientLayoutAndFreeChildren)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(10, 10), true);
    auto* top = new MLayoutTop(window);
    auto* header = new Content(window, "header", MVector2DT<int>(50, 20));
    top->Add(*header);
    auto* body = new Content(window, "body", MVector2DT<int>(80, 40));
    window.SetClientLayout(body);
    auto* free = new MControl(window, "free");
    free->Position = MVector2DT<int>(100, 5);
    free->Size = MVector2DT<int>(10, 10);
    // Without AutoSize the 10 x 10 set by hand survives the detection, and the sum below can rely
    // on it.
    free->Flags.AutoSize = false;

    window.DetectMinimalSize();
    // Header strip 20 + 1; inside: the body (80 x 40) and the free child reaching x = 110.
    EXPECT_EQ(header->MinimalSize, MVector2DT<int>(50, 20));
    // The width is the largest single demand: 50 for the header, 80 for the body, 100 + 10 for the
    // free child. The height is 20 + 1 + 40 = 61; the free child ends at 5 + 10 = 15 below the
    // strip, so the body outweighs it.
    EXPECT_EQ(window.MinimalSize, MVector2DT<int>(110, 61));
    EXPECT_EQ(window.Size, MVector2DT<int>(110, 61)) << "AutoSize sets the size too";
}

TEST(MControlSizingTest, TrailingSpacingIsDroppedOnlyWhenNothingIsInside)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(10, 10), true);
    auto* top = new MLayoutTop(window);
    top->Add(*new Content(window, "header", MVector2DT<int>(50, 20)));
    window.DetectMinimalSize();
    EXPECT_EQ(window.MinimalSize.Y, 20) << "no spacing below a strip with nothing under it";

    auto* body = new Content(window, "body", MVector2DT<int>(10, 10));
    window.SetClientLayout(body);
    // Now the strip, its spacing and the body add up: 20 + 1 + 10 = 31.
    window.DetectMinimalSize();
    EXPECT_EQ(window.MinimalSize.Y, 31) << "the strip keeps its spacing toward the client-layout control";
}

TEST(MControlSizingTest, CapsFixedMinimalSizesAndExactSizes)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(10, 10));

    Content capped(window, "capped", MVector2DT<int>(300, 200));
    // Only the height has a cap, so the needed 200 becomes 120 and the width stays at 300.
    capped.MaximalSize = MVector2DT<int>(2147483647, 120);
    capped.DetectMinimalSize();
    EXPECT_EQ(capped.MinimalSize, MVector2DT<int>(300, 120)) << "2147483647 means no cap on that axis";

    Content fixed(window, "fixed", MVector2DT<int>(300, 200));
    fixed.Flags.FixedMinimalSize = true;
    // The content still asks for 300 x 200. The flag turns MinimalSize from a result into an
    // input, so detection has to leave it alone.
    fixed.MinimalSize = MVector2DT<int>(40, 30);
    fixed.DetectMinimalSize();
    EXPECT_EQ(fixed.MinimalSize, MVector2DT<int>(40, 30));
    EXPECT_EQ(fixed.Size, MVector2DT<int>(40, 30)) << "AutoSize uses the stored minimal size";

    Content wide(window, "wide", MVector2DT<int>(50, 20));
    // Too wide and too low at once, so one call shows both rules: the height grows from 10 to 20,
    // the width stays at 90.
    wide.Size = MVector2DT<int>(90, 10);
    wide.DetectMinimalSize();
    EXPECT_EQ(wide.Size, MVector2DT<int>(90, 20)) << "a control wider than its minimum keeps its width";
    wide.Flags.ExactMinimalWidth = true;
    wide.DetectMinimalSize();
    EXPECT_EQ(wide.Size, MVector2DT<int>(50, 20)) << "with ExactMinimalWidth it shrinks to the minimum";
}

TEST(MControlSizingTest, AWindowThatCannotGrowOnAnAxisGetsExactlyItsMinimalSizeThere)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(500, 400), true);
    auto* content = new Content(window, "content", MVector2DT<int>(120, 80));
    window.SetClientLayout(content);
    // The window starts at 500 x 400, far above its need, so the expected size can only come from
    // shrinking on both axes.
    window.DetectMinimalSize();
    EXPECT_EQ(window.Size, MVector2DT<int>(120, 80)) << "nothing in the window can grow";

    // With this flag a window above its minimum is left as it is. The size has to be set again
    // first, because the previous detection shrank it.
    window.Flags.IgnoreResizability = true;
    window.Size = MVector2DT<int>(500, 400);
    window.DetectMinimalSize();
    EXPECT_EQ(window.Size, MVector2DT<int>(500, 400));
}

TEST(MControlSizingTest, APlasticControlWithoutPlasticSizesFailsWithTheServiceMessage)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(10, 10));
    auto* plastic = new MControl(window, "plastic");
    // The base class has no plastic size to offer, so a control with this flag must override
    // GetPlasticClientSize as WrappingText does. Detection on the window reaches the client-layout
    // control, and the exception passes up to the caller.
    plastic->Flags.Plastic = true;
    window.SetClientLayout(plastic);
    try
    {
        window.DetectMinimalSize();
        // Reached only if nothing was thrown; without it the test would pass silently in that
        // case.
        FAIL() << "no exception";
    }
    catch (MException& e)
    {
        EXPECT_EQ(e.GetMessage().GetSTDString(), "Service \"compute plastic control size\" is not implemented.");
        EXPECT_EQ(e.GetCode(), 1);
    }
}

TEST(MControlSizingTest, PlasticAdaptSizeNarrowsTheBoundsTowardTheScreensProportions)
{
    // A text of 20000 square pixels, at least 20 wide, on a 1600 x 900 screen: target ratio
    // 1 (the shorter side over the height). Bounds (20, 1000) and (870, 23); the candidates
    // (500, 40), (31, 646), (339, 59) replace them in turn, and the upper bound (339, 59) ends
    // closer to the target than the lower one.
    MTestGUI gui;
    gui.System->Screens = {MRectT<int>(0, 0, 1599, 899)};
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(10, 10));
    WrappingText text(window, "text");
    // The two variables are input as well as output: they hold the least size wanted. Zero leaves
    // the choice entirely to the search.
    int width = 0, height = 0;
    text.PlasticAdaptSize(width, height);
    EXPECT_EQ(width, 339);
    EXPECT_EQ(height, 59);
    // 339 x 59 = 20001 just holds the text; one row fewer would give 19662.
    EXPECT_GE(width * height, 20000);
    EXPECT_FALSE(text.Flags.Plastic) << "the flag is cleared when the call ends";

    width = 400;
    height = 70;
    text.PlasticAdaptSize(width, height);
    EXPECT_EQ(width, 400) << "the given sizes are kept when larger";
    EXPECT_EQ(height, 70);
}

//==============================================================================
// Setting sizes

TEST(MControlSizingTest, SetSizeWithTheCurrentSizeDoesNothing)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(200, 100));
    auto* child = new MControl(window, "child");
    child->Size = MVector2DT<int>(50, 50);
    child->Flags.AutoSize = false;
    gui.Show(window);
    // Painting and invalidation left over from showing the window are worked off before the log is
    // cleared. Otherwise they could be counted as effects of the SetSize calls below.
    gui.System->PaintPending();
    window.PerformInvalidate();
    gui.System->Calls.clear();

    child->SetSize(MVector2DT<int>(50, 50));
    window.PerformInvalidate();
    EXPECT_TRUE(gui.System->CallsOf("Invalidate").empty());

    // The counterpart to the empty log above: a change on one axis is enough to invalidate, so the
    // earlier silence was due to the equal size.
    child->SetSize(MVector2DT<int>(60, 50));
    window.PerformInvalidate();
    EXPECT_EQ(gui.System->CallsOf("Invalidate").size(), 1u);
}

TEST(MControlSizingTest, AWindowIsNeverLargerThanItsScreenUnlessAllowed)
{
    MTestGUI gui;
    gui.System->Screens = {MRectT<int>(0, 0, 799, 599)};
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(200, 100));
    window.SetSize(MVector2DT<int>(1000, 700));
    EXPECT_EQ(window.Size, MVector2DT<int>(800, 600));

    // The switch is static and would affect later tests, so it is reset right after the call and
    // before the check.
    MWindows::AllowWindowsBiggerThanScreen = true;
    window.SetSize(MVector2DT<int>(1000, 700));
    MWindows::AllowWindowsBiggerThanScreen = false;
    EXPECT_EQ(window.Size, MVector2DT<int>(1000, 700));
}

TEST(MControlSizingTest, RedetectionKeepsTheLargerSizeAndRestoresTheWindowsState)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(300, 200));
    auto* content = new Content(window, "content", MVector2DT<int>(120, 80));
    window.SetClientLayout(content);
    gui.Show(window);
    // If the flag were off at this point, finding it set after the call would prove nothing about
    // restoring it.
    ASSERT_TRUE(window.Flags.Initialized);
    content->Need = MVector2DT<int>(150, 90);
    content->RedetectMinimalSizeAndSetSizeToMinimum(true);
    EXPECT_EQ(content->MinimalSize, MVector2DT<int>(150, 90));
    EXPECT_TRUE(window.Flags.Initialized) << "the window's state comes back after the call";
}

//==============================================================================
// DPI

TEST(MControlSizingTest, ADPIChangeScalesTheSizeAndReportsBothSizes)
{
    MTestGUI gui;
    auto& window = gui.MakeWindow<SizeWatcher>("w", MVector2DT<int>(201, 101));
    gui.Show(window);
    gui.System->ChangeDPI(window, 2.0);
    EXPECT_EQ(window.Size, MVector2DT<int>(402, 202));
    // The count includes the time since the window was made, so showing it must not add a report
    // of its own.
    EXPECT_EQ(window.Calls, 1);
    EXPECT_EQ(window.Previous, MVector2DT<int>(201, 101));
    EXPECT_EQ(window.Current, MVector2DT<int>(402, 202));
    EXPECT_DOUBLE_EQ(window.DPIFactor, 2.0);

    // The step is relative to the current factor: 1.5 / 2.0 = 0.75. The size 402 x 202 becomes
    // 301.5 x 151.5, and the fractions are dropped.
    gui.System->ChangeDPI(window, 1.5);
    EXPECT_EQ(window.Size, MVector2DT<int>(301, 151)) << "scaled by 0.75 and truncated";
}

TEST(MControlSizingTest, ScreenSizeInDPIIndependentUnits)
{
    MTestGUI gui;
    gui.System->Screens = {MRectT<int>(0, 0, 2879, 1799)};
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(100, 100));
    // The factor is set in the control and in the GUI's entry for the window so that both agree.
    // The screen is 2880 x 1800 pixels, and halving each axis gives 1440 x 900.
    window.DPIFactor = 2.0;
    gui.System->Find(window)->DPIFactor = 2.0;
    EXPECT_EQ(window.GetScreenSizeDPI(), MVector2DT<int>(1440, 900));
}
