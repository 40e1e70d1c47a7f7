#include "mwindows/controls/MScroller.h"

#include "mwindows/controls/MPanel.h"
#include "mwindows/controls/MScrollBar.h"

#include "MControlFixture.h"

#include <gtest/gtest.h>

namespace
{
/** A scroller filling a window of 200 x 100 pixels, with content of a fixed minimal size. */
class MScrollerTest : public ::testing::Test
{
protected:
    explicit MScrollerTest(MOrientation::Set orientation = MOrientation::Set(3))
        : Fixture(MVector2DT<int>(200, 100)),
          Scroller(*new MScroller(Fixture.Window, "Scroller", orientation)),
          Content(*new MControl(*Scroller.Container, "Content"))
    {
        Fixture.Window.SetClientLayout(&Scroller);
        Scroller.LayoutPlacement = MAlignment::Fill;
        for (MScrollBar* bar : {Scroller.HScrollBar, Scroller.VScrollBar})
            bar->MinimalClientSize = MVector2DT<int>(10, 10);
        Content.Flags.AutoSize = false;
        Content.Position = MVector2DT<int>(0, 0);
    }

    void SetContentSize(int width, int height)
    {
        Content.Size = MVector2DT<int>(width, height);
        Content.MinimalClientSize = MVector2DT<int>(width, height);
    }

    MControlFixture Fixture;
    MScroller& Scroller;
    MControl& Content;
};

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
    EXPECT_EQ(Scroller.ClientRect.Bottom - Scroller.ClientRect.Top + 1, 100);
    EXPECT_EQ(bar.Minimum, 0);
    EXPECT_EQ(bar.Maximum, 300);
    EXPECT_EQ(bar.PageSize, 100);
    EXPECT_TRUE(bar.Flags.Enabled);
    EXPECT_EQ(Scroller.Container->Size.Y, 300);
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
    bar.SetPosition(100, 0);
    EXPECT_EQ(Scroller.Event(MakeWheel(-120)), 0) << "a plain wheel turn passes to the parent";
    EXPECT_EQ(bar.ScrollPosition, 100);
    EXPECT_EQ(Scroller.Event(MakeWheel(-120, MSystemEventFlags::Shift)), 1);
    const int step = bar.GetStep();
    EXPECT_EQ(bar.ScrollPosition, 100 + step);
    EXPECT_EQ(Scroller.Container->ScrollOffset.Y, -(100 + step)) << "the bar's change moved the content";

    MWindows::EnableScrollingWithoutCtrl = true;
    EXPECT_EQ(Scroller.Event(MakeWheel(-120)), 1);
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
    Scroller.VScrollBar->SetPosition(80, 1);
    ASSERT_EQ(Scroller.Container->ScrollOffset.Y, -80);
    Scroller.SetScrolling(false);
    Scroller.Initialize();
    EXPECT_FALSE(Scroller.VScrollBar->Flags.Visible);
    EXPECT_FALSE(Scroller.HScrollBar->Flags.Visible);
    EXPECT_EQ(Scroller.ClientLayoutControl, static_cast<MControl*>(Scroller.Container));
    EXPECT_EQ(Scroller.Container->ScrollOffset, MVector2DT<int>(0, 0));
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
    EXPECT_EQ(horizontal.PageSize, clientWidth);
    EXPECT_EQ(vertical.PageSize, clientHeight);
    horizontal.SetPosition(30, 1);
    EXPECT_EQ(Scroller.Container->ScrollOffset, MVector2DT<int>(-30, 0));
}
} // namespace
