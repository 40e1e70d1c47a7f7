/*
 * Ties together the parts of a scroller: the size of the content sets each bar's range and page, a
 * bar's position becomes a negative offset of the container, and that offset moves the content on
 * screen. The fixture tests set the content size first and then show the window or ask for the
 * minimal size, because the size setter only writes fields. The wheel and documentation tests also
 * switch process-wide settings of MWindows and put them back themselves. The documentation test
 * builds its own window and checks the pictures written to disk.
 */
#include "mwindows/controls/MScroller.h"

#include "mwindows/controls/MPanel.h"
#include "mwindows/controls/MScrollBar.h"

#include "graphics/MBitmap.h"
#include "mwindows/core/MDocumentation.h"
#include "mwindows/styles/MWindows.h"

#include "../../common/GoldenImage.h"
#include "../../common/MScratchFolder.h"
#include "MControlFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace
{
/** A scroller filling a window of 200 x 100 pixels, with content of a fixed minimal size. */
class MScrollerTest : public ::testing::Test
{
protected:
    // The default of 3 gives a scroller that can show both bars; the derived fixture narrows it to
    // one direction.
    explicit MScrollerTest(MOrientation::Set orientation = MOrientation::Set(3))
        : Fixture(MVector2DT<int>(200, 100)),
          Scroller(*new MScroller(Fixture.Window, "Scroller", orientation)),
          Content(*new MControl(*Scroller.Container, "Content"))
    {
        Fixture.Window.SetClientLayout(&Scroller);
        Scroller.LayoutPlacement = MAlignment::Fill;
        // Both bars exist whatever the orientation, so the loop needs no null check even in the
        // vertical fixture.
        for (MScrollBar* bar : {Scroller.HScrollBar, Scroller.VScrollBar})
            bar->MinimalClientSize = MVector2DT<int>(10, 10);
        Content.Flags.AutoSize = false;
        Content.Position = MVector2DT<int>(0, 0);
    }

    // Sets the current and the minimal size together, so the content has no smaller size to fall
    // back to. It triggers no layout, so call it before the window is shown.
    void SetContentSize(int width, int height)
    {
        Content.Size = MVector2DT<int>(width, height);
        Content.MinimalClientSize = MVector2DT<int>(width, height);
    }

    // The order of these members matters: the scroller is built in the fixture's window and the
    // content in the scroller's container, so each needs the one above it.
    MControlFixture Fixture;
    MScroller& Scroller;
    MControl& Content;
};

// Scrolls vertically only, so no horizontal bar takes height and the client area keeps the full
// 100 pixels of the window.
class MVerticalScrollerTest : public MScrollerTest
{
protected:
    MVerticalScrollerTest() : MScrollerTest(MOrientation::Set(MOrientation::Vertical)) {}
};

TEST_F(MVerticalScrollerTest, TallContentGivesTheBarItsRangeAndPage)
{
    SetContentSize(50, 300);
    Fixture.Show();
    MScrollBar& bar = *Scroller.VScrollBar;
    EXPECT_FALSE(Scroller.HScrollBar->Flags.Visible) << "a vertical scroller never shows the horizontal bar";
    ASSERT_TRUE(bar.Flags.Visible);
    // Rectangle edges are inclusive, hence the + 1.
    EXPECT_EQ(Scroller.ClientRect.Bottom - Scroller.ClientRect.Top + 1, 100);
    EXPECT_EQ(bar.Minimum, 0);
    // The maximum is the whole content height, not the last reachable position; with a page of 100
    // the view can move by 300 - 100 = 200.
    EXPECT_EQ(bar.Maximum, 300);
    EXPECT_EQ(bar.PageSize, 100);
    EXPECT_TRUE(bar.Flags.Enabled);
    EXPECT_EQ(Scroller.Container->Size.Y, 300);
    // Read before the move, so the check below holds wherever the content starts.
    const int top = Content.WindowPosition.Y;

    bar.SetPosition(50, 1);
    EXPECT_EQ(Scroller.Container->ScrollOffset.Y, -50);
    EXPECT_EQ(Content.WindowPosition.Y, top - 50) << "the content moved up by 50 pixels";
}

TEST_F(MVerticalScrollerTest, SmallContentLeavesTheBarDisabled)
{
    SetContentSize(50, 60);
    Fixture.Show();
    MScrollBar& bar = *Scroller.VScrollBar;
    // Content of 60 pixels is shorter than the view, so the maximum is raised to the view's 100.
    // Range and page are then equal, which leaves nothing to scroll.
    EXPECT_EQ(bar.Maximum, 100);
    EXPECT_EQ(bar.PageSize, 100);
    EXPECT_FALSE(bar.Flags.Enabled);
    EXPECT_EQ(Scroller.Container->ScrollOffset.Y, 0);
    EXPECT_EQ(Scroller.Container->Size.Y, 100) << "the container fills the client height";
}

TEST_F(MVerticalScrollerTest, ReportsTheContentWidthOnlyInTheDirectionItDoesNotScroll)
{
    SetContentSize(150, 300);
    Scroller.Container->DetectMinimalSize();
    // No size is negative, so a -1 that survives the call shows that the height was not written.
    int width = -1, height = -1;
    Scroller.GetMinimalClientAreaSize(width, height);
    EXPECT_EQ(width, 150);
    EXPECT_EQ(height, -1) << "the scrolled direction is left as passed in";
}

TEST_F(MScrollerTest, WheelNeedsAModifierUnlessAllowed)
{
    SetContentSize(400, 300);
    Fixture.Show();
    MScrollBar& bar = *Scroller.VScrollBar;
    ASSERT_TRUE(bar.Flags.Enabled);
    // Starting at 100 leaves room on both sides: the last position is a little over 200, as the
    // page is below 100 here.
    bar.SetPosition(100, 0);
    EXPECT_EQ(Scroller.Event(MakeWheel(-120)), 0) << "a plain wheel turn passes to the parent";
    EXPECT_EQ(bar.ScrollPosition, 100);
    EXPECT_EQ(Scroller.Event(MakeWheel(-120, MSystemEventFlags::Shift)), 1);
    // Taken from the bar, so the expectations do not depend on the size of a step. Three accepted
    // turns follow from 100: with Shift, with the global switch and with the scroller's own
    // setting.
    const int step = bar.GetStep();
    EXPECT_EQ(bar.ScrollPosition, 100 + step);
    EXPECT_EQ(Scroller.Container->ScrollOffset.Y, -(100 + step)) << "the bar's change moved the content";

    MWindows::EnableScrollingWithoutCtrl = true;
    EXPECT_EQ(Scroller.Event(MakeWheel(-120)), 1);
    // Switched off before the scroller's own setting is tried, so the last turn is accepted
    // because of that setting alone. The flag is static and would otherwise carry over into later
    // tests.
    MWindows::EnableScrollingWithoutCtrl = false;
    Scroller.Settings |= MScroller::WheelWithoutModifier;
    EXPECT_EQ(Scroller.Event(MakeWheel(-120)), 1);
    EXPECT_EQ(bar.ScrollPosition, 100 + 3 * step);
    EXPECT_EQ(Scroller.HScrollBar->ScrollPosition, 0) << "the vertical bar takes the wheel first";
}

TEST_F(MScrollerTest, WithoutScrollingTheContainerFillsTheClientArea)
{
    SetContentSize(400, 300);
    Fixture.Show();
    // Scrolled away first, so the return of the offset to 0 below is a visible change.
    Scroller.VScrollBar->SetPosition(80, 1);
    ASSERT_EQ(Scroller.Container->ScrollOffset.Y, -80);
    Scroller.SetScrolling(false);
    Scroller.Initialize();
    EXPECT_FALSE(Scroller.VScrollBar->Flags.Visible);
    EXPECT_FALSE(Scroller.HScrollBar->Flags.Visible);
    EXPECT_EQ(Scroller.ClientLayoutControl, static_cast<MControl*>(Scroller.Container));
    EXPECT_EQ(Scroller.Container->ScrollOffset, MVector2DT<int>(0, 0));
    // The same turn with Shift is consumed while scrolling is on; here it is refused.
    EXPECT_EQ(Scroller.Event(MakeWheel(-120, MSystemEventFlags::Shift)), 0);
}

TEST_F(MScrollerTest, BothBarsShareTheCornerAndEachScrollsItsDirection)
{
    SetContentSize(400, 300);
    Fixture.Show();
    MScrollBar& horizontal = *Scroller.HScrollBar;
    MScrollBar& vertical = *Scroller.VScrollBar;
    ASSERT_TRUE(horizontal.Flags.Visible);
    ASSERT_TRUE(vertical.Flags.Visible);
    const int clientWidth = Scroller.ClientRect.Right - Scroller.ClientRect.Left + 1;
    const int clientHeight = Scroller.ClientRect.Bottom - Scroller.ClientRect.Top + 1;
    EXPECT_LT(clientWidth, 200) << "the vertical bar takes its width";
    EXPECT_LT(clientHeight, 100) << "the horizontal bar takes its height";
    EXPECT_EQ(horizontal.Maximum, 400);
    // Each bar's page is the client size left over by the other bar, so it is below the window's
    // 200 or 100 pixels.
    EXPECT_EQ(horizontal.PageSize, clientWidth);
    EXPECT_EQ(vertical.PageSize, clientHeight);
    horizontal.SetPosition(30, 1);
    EXPECT_EQ(Scroller.Container->ScrollOffset, MVector2DT<int>(-30, 0));
}

TEST(MScrollerDocumentationTest, APictureOfAControlScrolledOutOfViewShowsTheControlAndTheViewStays)
{
    MScratchFolder scratch;
    MControlFixture fixture(MVector2DT<int>(200, 200));
    MControl& window = fixture.Window;
    // A scroller over the upper half and a row of buttons below it, where the content scrolled
    // out at the bottom would lie.
    auto& scroller = *new MScroller(window, "Scroller", MOrientation::Set(MOrientation::Vertical));
    scroller.Flags.AutoSize = false;
    scroller.Size = MVector2DT<int>(200, 100);
    // Covers y 100 to 199 of the window, exactly where the second tile (y 100 to 159) would lie if
    // the scroller did not clip it.
    MControl& row = MTestGUI::Place(window, "Row", {0, 100, 199, 199});
    row.ControlType = MControlType::Panel;
    fixture.Style.Fills["Row"] = MColor(200, 40, 40, 255);
    for (int i = 0; i < 3; ++i)
    {
        const std::string id = "Tile" + std::to_string(i);
        MControl& tile = MTestGUI::Place(*scroller.Container, id.c_str(), {10, i * 100, 109, i * 100 + 59});
        tile.ControlType = MControlType::Panel;
        tile.HelpText = MStringT<60>(("<name>Tile</name> number " + std::to_string(i) + ".").c_str());
        // The green part is 80, 140 or 200, so a picture of the wrong tile fails as well as one of
        // the red row.
        fixture.Style.Fills[id] = MColor(40, static_cast<unsigned char>(80 + 60 * i), 200, 255);
    }
    fixture.Show();
    ASSERT_TRUE(scroller.VScrollBar->Flags.Visible);
    ASSERT_GT(scroller.Container->SubControls[2]->WindowPosition.Y, 100) << "the last tile lies below the view";

    MDocumentationContext context;
    context.ImagesFolder = MScratchFolder::Library(scratch.Home("images"));
    // The folder is made before the pictures are generated into it.
    std::filesystem::create_directories(scratch.Home("images"));
    MWindows::EnableDocumentation = 1;
    window.GenerateDoc(context, MStringT<60>(), 0, 0);
    MWindows::EnableDocumentation = 0;

    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        MBitmap picture;
        // The name joins the ids from the window down to the tile with underscores.
        const std::string file = scratch.Home("images/Main_Scroller_ScrollerContainer_Tile" + std::to_string(i) + ".png");
        ASSERT_TRUE(GoldenImage::LoadPng(picture, file)) << file;
        // The tile spans x 10 to 109 with both edges included, which makes 100 pixels, and 60 in
        // height by the same count.
        ASSERT_EQ(picture.GetWidth(), 100);
        ASSERT_EQ(picture.GetHeight(), 60);
        const MColor fill = fixture.Style.Fills["Tile" + std::to_string(i)];
        const MColor middle = picture.Pixel(50, 30);
        // Compared as integers so that a failure prints numbers rather than characters; alpha is
        // left out.
        EXPECT_EQ(std::vector<int>({middle.R, middle.G, middle.B}), std::vector<int>({fill.R, fill.G, fill.B}))
            << "the tile, not what lies at its place";
    }
    EXPECT_EQ(scroller.VScrollBar->ScrollPosition, 0) << "the view is back where the user left it";
    // The third tile is back at 2 x 100 = 200, its place with no scrolling.
    EXPECT_EQ(scroller.Container->SubControls[2]->WindowPosition.Y, 200);
}
} // namespace
