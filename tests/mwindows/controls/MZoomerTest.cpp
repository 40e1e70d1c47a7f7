/*
 * Checks how a zoomer keeps a page and a position within a range and passes them to its scroll bar
 * and buttons. The tests create zoomers through Make, set a view with SetAll, act on it and
 * compare both the numbers and the child controls. The bar works in whole units, so positions are
 * converted in both directions. Several zoomers can share one view, or a number can be bound to an
 * owner's variable. Later tests cover who keeps the values when a sharer is deleted, and what
 * definitions and saved states may contain.
 */
#include "mwindows/controls/MZoomer.h"

#include "kernel/MException.h"
#include "kernel/MVariant.h"
#include "kernel/MXmlItem.h"
#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MScrollBar.h"
#include "mwindows/core/MControlXmlLoader.h"

#include "../core/MInteractionTestSupport.h"
#include "MControlFixture.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

//==============================================================================
// The zoomer: how its view of the range shows on the scroll bar and the buttons, zooming and
// scrolling, the lock, owners' storages, synchronised zoomers, definitions and saved state.
//==============================================================================

namespace
{
using ValueTestSupport::ParseElement;

constexpr int AllButtons = MZoomer::AllButtons;

class MZoomerTest : public ::testing::Test
{
protected:
    /**
     * A horizontal zoomer over minimum … maximum with all buttons, at (10, top) in the window. The
     * test style has no icons: the buttons are given a size of their own.
     */
    MZoomer& Make(double minimum, double maximum, double minimalPage, int top = 10)
    {
        // The edges are inclusive, so 10 to 249 and top to top + 19 make 240 x 20 pixels. The
        // zoomer is handed out by reference, and a test may delete it before the window goes.
        auto& zoomer = PlaceControl<MZoomer>(Fixture.Window, {10, top, 249, top + 19}, "zoomer",
                                            MOrientation::Horizontal, minimum, maximum, MSet<char>(AllButtons),
                                            minimalPage);
        for (MButton* button :
             {zoomer.ZoomInButton, zoomer.ZoomOutButton, zoomer.ZoomDefaultButton, zoomer.ZoomLockButton})
            button->MinimalClientSize = MVector2DT<int>(12, 12);
        return zoomer;
    }

    /** Whether the repaint the window collected covers the control's rectangle. */
    bool IsRepaintPending(MControl& control)
    {
        // The collected rectangle is read under the painting lock, so both its edges and the
        // pending flag belong to one moment.
        MLockerT<1> locker(MControl::MPaintingInfo::Lock);
        const MRectT<int>& dirty = Fixture.Window.WindowInvalidRect;
        const MVector2DT<int> at = control.WindowPosition;
        // Right and bottom are inclusive, hence the - 1: a zoomer of 240 x 20 at (10, 40) needs
        // the repaint to reach 249 and 59.
        return Fixture.Window.WindowInvalidPending && dirty.Left <= at.X && dirty.Top <= at.Y &&
               dirty.Right >= at.X + control.Size.X - 1 && dirty.Bottom >= at.Y + control.Size.Y - 1;
    }

    /** Hands the collected repaint to the window system, so that IsRepaintPending starts afresh. */
    void Repainted() { Fixture.Window.PerformInvalidate(); }

    MControlFixture Fixture;
};
} // namespace

TEST_F(MZoomerTest, TheBarStandsForTheRangeInTwoToTheThirtyUnits)
{
    MZoomer& zoomer = Make(0, 100, 1);
    // A page of 25 in a range of 100 is 2^30 / 4 = 268435456 units. The position 10 gives
    // 107374182.4, which loses its fraction. The last unit is 2^30 - 1 because counting starts at
    // 0.
    zoomer.SetAll(0, 100, 10, 25, false);
    const MScrollBar& bar = *zoomer.ScrollBar;
    EXPECT_EQ(bar.Minimum, 0);
    EXPECT_EQ(bar.Maximum, 1073741823);
    EXPECT_EQ(bar.PageSize, 268435456) << "a quarter of 2^30, rounded";
    EXPECT_EQ(bar.ScrollPosition, 107374182) << "the position truncated";
    EXPECT_TRUE(bar.Flags.Enabled);

    // A move of the bar moves the view: 2^29 units are half the range.
    MChangeCounter changes(zoomer);
    // 536870912 / 2^30 × 100 = 50, and a page of 25 still fits behind that position.
    zoomer.ScrollBar->SetPosition(536870912, 1);
    EXPECT_DOUBLE_EQ(zoomer.GetPosition(), 50);
    EXPECT_EQ(changes.Count, 1);
}

TEST_F(MZoomerTest, ZoomingKeepsTheCentreOrTheGivenPoint)
{
    MZoomer& zoomer = Make(0, 100, 1);
    MChangeCounter changes(zoomer);
    zoomer.SetAll(0, 100, 0, 10, false);
    // The first argument asks for notification, the second forces the zoom through a lock. With
    // the factor 0.8 the page goes from 10 to 8, and half the difference moves the position from 0
    // to 1, so the centre stays at 5.
    zoomer.ZoomIn(true, false);
    EXPECT_NEAR(zoomer.GetPageSize(), 8, 1e-12);
    EXPECT_NEAR(zoomer.GetPosition(), 1, 1e-12);
    zoomer.ZoomOut(true, false);
    EXPECT_NEAR(zoomer.GetPageSize(), 10, 1e-12);
    EXPECT_NEAR(zoomer.GetPosition(), 0, 1e-12);
    EXPECT_EQ(changes.Count, 2);

    // The point 50 stays half-way through the view, zoomed in and out again.
    zoomer.SetAll(0, 100, 40, 20, false);
    // The page becomes 20 × 0.8 = 16 and the position 42, so 50 is still (50 - 42) / 16 = 0.5 of
    // the way through the view.
    zoomer.ZoomInAtPos(50, true, false);
    EXPECT_NEAR(zoomer.GetPageSize(), 16, 1e-12);
    EXPECT_NEAR((50 - zoomer.GetPosition()) / zoomer.GetPageSize(), 0.5, 1e-12);
    zoomer.ZoomOutAtPos(50, false, false);
    EXPECT_NEAR(zoomer.GetPageSize(), 20, 1e-12);
    EXPECT_NEAR(zoomer.GetPosition(), 40, 1e-12);
    EXPECT_EQ(changes.Count, 3) << "the last call did not notify";
}

TEST_F(MZoomerTest, ButtonsFollowWhatZoomingCanStillDo)
{
    MZoomer& zoomer = Make(0, 100, 5);
    zoomer.SetAll(0, 100, 0, 100, false);
    EXPECT_FALSE(zoomer.ScrollBar->Flags.Enabled) << "the whole range shows: nothing to scroll";
    EXPECT_FALSE(zoomer.ZoomOutButton->Flags.Enabled);
    EXPECT_FALSE(zoomer.ZoomDefaultButton->Flags.Enabled);
    EXPECT_TRUE(zoomer.ZoomInButton->Flags.Enabled);

    // Thirteen steps bring 100 down to about 5.5, and the fourteenth would give 4.4, so the limit
    // of 5 takes over. The remaining steps must change nothing.
    for (int i = 0; i < 40; ++i)
        zoomer.ZoomIn(true, false);
    EXPECT_DOUBLE_EQ(zoomer.GetPageSize(), 5) << "zooming in stops at the minimal page";
    EXPECT_FALSE(zoomer.ZoomInButton->Flags.Enabled);
    EXPECT_TRUE(zoomer.ZoomOutButton->Flags.Enabled);
    EXPECT_TRUE(zoomer.ZoomDefaultButton->Flags.Enabled);
    EXPECT_TRUE(zoomer.ScrollBar->Flags.Enabled);

    MOnNotifyParams params;
    zoomer.OnZoomDefaultHandler(params);
    EXPECT_DOUBLE_EQ(zoomer.GetPageSize(), 100);
    EXPECT_DOUBLE_EQ(zoomer.GetPosition(), 0);

    // Out of reach: a page above the range and a position beyond its end are brought back.
    zoomer.SetAll(0, 100, 95, 300, false);
    // The page is cut to the range first. A page of 100 leaves 0 as the only possible position,
    // whatever was asked for.
    EXPECT_DOUBLE_EQ(zoomer.GetPageSize(), 100);
    EXPECT_DOUBLE_EQ(zoomer.GetPosition(), 0);
    zoomer.SetAll(0, 100, 95, 20, false);
    // The last position is the range's end less the page: 100 - 20 = 80.
    EXPECT_DOUBLE_EQ(zoomer.GetPosition(), 80);
}

TEST_F(MZoomerTest, TheLockHoldsTheZoomUnlessForced)
{
    MZoomer& zoomer = Make(0, 100, 1);
    Fixture.Show();
    zoomer.SetAll(0, 100, 20, 40, false);
    MChangeCounter changes(zoomer);
    // Locking notifies once. The refused zooms below must leave the page at 40 and the position at
    // 20.
    zoomer.SetLocked(MTypeStorage<char, char>(1), true);
    EXPECT_TRUE(zoomer.IsLocked());
    EXPECT_EQ(changes.Count, 1);
    EXPECT_TRUE(zoomer.ZoomLockButton->IsSwitched()) << "the lock button shows the lock";
    for (MButton* button : {zoomer.ZoomInButton, zoomer.ZoomOutButton, zoomer.ZoomDefaultButton})
        EXPECT_FALSE(button->Flags.Enabled) << button->ID.GetSTDString();

    MOnNotifyParams params;
    zoomer.ZoomIn(true, false);
    zoomer.ZoomOut(true, false);
    zoomer.ZoomInAtPos(30, true, false);
    zoomer.OnZoomDefaultHandler(params);
    EXPECT_DOUBLE_EQ(zoomer.GetPageSize(), 40);
    EXPECT_DOUBLE_EQ(zoomer.GetPosition(), 20);
    // The second argument overrides the lock, so the page becomes 40 × 0.8 = 32 while the zoomer
    // stays locked.
    zoomer.ZoomIn(true, true);
    EXPECT_DOUBLE_EQ(zoomer.GetPageSize(), 32) << "a forced zoom still zooms";

    // A click on the lock button unlocks, and the buttons come back.
    const MVector2DT<int> at = zoomer.ZoomLockButton->WindowPosition;
    // Two pixels in from the corner is inside the button, which Make gave a minimal size of 12 x
    // 12.
    const std::string point = std::to_string(at.X + 2) + " " + std::to_string(at.Y + 2);
    Fixture.Gui.System->PostScript(Fixture.Window, "press " + point + "\nrelease " + point);
    Fixture.Gui.System->RunQueue();
    MControlFixture::RunQueued();
    EXPECT_FALSE(zoomer.IsLocked());
    EXPECT_TRUE(zoomer.ZoomInButton->Flags.Enabled);
    EXPECT_TRUE(zoomer.ZoomOutButton->Flags.Enabled);
}

TEST_F(MZoomerTest, AnEmptyRangeScalesByTheWholeBarWithoutDividing)
{
    struct Case
    {
        double MinimalPage;
        double Page;
        int BarPage;
    };
    const Case cases[] = {
        {0.1, 0.1, 107374182}, // the minimal page wins over the empty range, scaled by 1073741823
        {0, 0, 1},             // a page of nothing is one bar unit
    };
    for (const Case& test : cases)
    {
        MZoomer& zoomer = Make(5, 5, test.MinimalPage);
        // The position 7 and the page 3 lie outside the range from 5 to 5. The position falls back
        // to 5 and the page to the minimal page. With a width of 0 there is nothing to divide by,
        // so 0.1 × 1073741823 gives a bar page of 107374182.
        zoomer.SetAll(5, 5, 7, 3, false);
        EXPECT_DOUBLE_EQ(zoomer.GetPageSize(), test.Page) << test.MinimalPage;
        EXPECT_DOUBLE_EQ(zoomer.GetPosition(), 5) << test.MinimalPage;
        EXPECT_EQ(zoomer.ScrollBar->PageSize, test.BarPage) << test.MinimalPage;
        EXPECT_EQ(zoomer.ScrollBar->ScrollPosition, 0) << test.MinimalPage;
        zoomer.ScrollBar->SetPosition(12345, 1);
        EXPECT_DOUBLE_EQ(zoomer.GetPosition(), 5) << test.MinimalPage << ": a bar move stays in the empty range";
        // Takes the zoomer out of the window before the next case makes its own at the same place.
        delete &zoomer;
    }
}

TEST_F(MZoomerTest, ScrollMovesTheBarByItsStepsTowardsTheStartForPositiveSteps)
{
    MZoomer& zoomer = Make(0, 100, 1);
    zoomer.SetAll(0, 100, 50, 10, false);
    MChangeCounter changes(zoomer);
    const int step = zoomer.ScrollBar->GetStep();
    const int start = zoomer.ScrollBar->ScrollPosition;
    zoomer.Scroll(2, true);
    // A position on its way between the bar and the range can lose a fraction, so two units of
    // difference are allowed.
    EXPECT_NEAR(zoomer.ScrollBar->ScrollPosition, start - 2 * step, 2);
    EXPECT_EQ(changes.Count, 2) << "one change per bar move";
    EXPECT_LT(zoomer.GetPosition(), 50);

    const double position = zoomer.GetPosition();
    // So many steps times the bar's step can exceed a 32-bit integer. The move must still end at
    // the last position, 2^30 less the page, and not wrap round.
    zoomer.Scroll(-2000000000, false);
    EXPECT_EQ(zoomer.ScrollBar->ScrollPosition, 1073741824 - zoomer.ScrollBar->PageSize) << "stops at the end";
    EXPECT_DOUBLE_EQ(zoomer.GetPosition(), position) << "without notification only the bar moves";
    EXPECT_EQ(changes.Count, 2);
}

TEST_F(MZoomerTest, OwnersZoomThroughTheRequestEvents)
{
    struct Owner : MEventTarget
    {
        void Halve(MOnNotifyParams&) { Page /= 2; ++Requests; }
        double Page = 40;
        int Requests = 0;
    } owner;
    MZoomer& zoomer = Make(0, 100, 1);
    // The page is bound to the owner's variable, so whatever the owner writes there is the
    // zoomer's page at once. The position is an ordinary value held by the zoomer.
    zoomer.SetPageSize(MTypeStorage<double, double>::Bind(owner.Page), false);
    zoomer.SetPosition(MTypeStorage<double, double>(20.0), false);
    zoomer.ZoomByEvents = true;
    zoomer.OnZoomInRequest.Add(&owner, &Owner::Halve);

    // The zoomer raises the request and the owner halves the page from 40 to 20. Afterwards the
    // zoomer moves its position by (40 - 20) / 2 = 10, from 20 to 30.
    zoomer.ZoomIn(true, false);
    EXPECT_EQ(owner.Requests, 1);
    EXPECT_DOUBLE_EQ(owner.Page, 20);
    EXPECT_DOUBLE_EQ(zoomer.GetPosition(), 30) << "moved by half the change: the centre stays at 40";

    // The page is halved again to 10, but the position stays where it was, so keeping the point in
    // place is left to the handler.
    zoomer.ZoomInAtPos(35, true, false);
    EXPECT_EQ(owner.Requests, 2);
    EXPECT_DOUBLE_EQ(zoomer.GetPosition(), 30) << "at a point only the request runs";
}

TEST_F(MZoomerTest, SynchronisedZoomersShowAndRepaintOneView)
{
    // Tops of 10 and 40 keep the two 20-pixel zoomers apart, so a repaint of one does not cover
    // the other by accident.
    MZoomer& first = Make(0, 100, 1, 10);
    MZoomer& second = Make(0, 100, 1, 40);
    Fixture.Show();
    second.Synchronize(first);
    first.SetAll(0, 100, 10, 50, false);
    // Clears what showing and setting the view had collected. Otherwise the checks below could
    // pass on an old repaint.
    Repainted();

    first.ZoomIn(true, false);
    EXPECT_DOUBLE_EQ(second.GetPageSize(), first.GetPageSize());
    EXPECT_DOUBLE_EQ(second.GetPosition(), first.GetPosition());
    EXPECT_EQ(second.ScrollBar->PageSize, first.ScrollBar->PageSize) << "the other bar shows the new view";
    EXPECT_TRUE(IsRepaintPending(second));
    Repainted();

    second.Scroll(-3, true);
    EXPECT_DOUBLE_EQ(first.GetPosition(), second.GetPosition());
    EXPECT_EQ(first.ScrollBar->ScrollPosition, second.ScrollBar->ScrollPosition);
    EXPECT_TRUE(IsRepaintPending(first));

    // The lock is shared like the page and the position, and the other zoomer's buttons follow
    // without a call of their own.
    first.SetLocked(MTypeStorage<char, char>(1), true);
    EXPECT_TRUE(second.IsLocked()) << "one lock";
    EXPECT_TRUE(second.ZoomLockButton->IsSwitched());
    EXPECT_FALSE(second.ZoomInButton->Flags.Enabled);
}

TEST_F(MZoomerTest, AZoomerOutlivesTheZoomerItWasSynchronisedWith)
{
    // The second borrows the first's numbers, the third the same numbers through the second.
    MZoomer& first = Make(0, 100, 1, 10);
    MZoomer& second = Make(0, 100, 1, 40);
    MZoomer& third = Make(0, 100, 1, 70);
    second.Synchronize(first);
    third.Synchronize(second);
    first.SetAll(0, 100, 10, 20, false);
    second.SetPosition(MTypeStorage<double, double>(30.0), false);
    EXPECT_DOUBLE_EQ(first.GetPosition(), 30) << "a value set on the second goes into the shared position";
    // The lender of the numbers goes first. The borrowers must then hold values of their own
    // instead of pointing into the deleted zoomer.
    delete &first;
    EXPECT_DOUBLE_EQ(second.GetPosition(), 30) << "the shown numbers are kept";
    EXPECT_DOUBLE_EQ(third.GetPageSize(), 20);
    // The sharing has ended: the second's page becomes 20 × 0.8 = 16 and its position 32, while
    // the third stays at 20 and 30.
    second.ZoomIn(true, false);
    third.SetLocked(MTypeStorage<char, char>(1), true);
    EXPECT_TRUE(third.ZoomLockButton->IsSwitched());
    EXPECT_DOUBLE_EQ(third.GetPageSize(), 20);

    // A borrower that goes first leaves its lender nothing to look after.
    MZoomer& fourth = Make(0, 100, 1, 100);
    fourth.Synchronize(second);
    delete &fourth;
    delete &second;
    // The third's position is untouched both by the second's later zoom and by its deletion.
    EXPECT_DOUBLE_EQ(third.GetPosition(), 30);
}

TEST_F(MZoomerTest, DefinitionsMakeTheBarAndAllFourButtons)
{
    auto element = ParseElement(R"(<control><zoomer id="time" vertical="0" mmin="-50" mmax="150" minpagesize="2" )"
                                R"(pagesize="40" position="10"/><zoomer id="plain"/></control>)");
    MControlXmlLoader::CreateChildren(Fixture.Window, *element, 0);
    ASSERT_EQ(Fixture.Window.SubControls.Count, 2);
    auto* time = dynamic_cast<MZoomer*>(Fixture.Window.SubControls[0]);
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->ScrollBar->ControlType, MControlType::HScrollBar);
    EXPECT_EQ(time->ClientLayoutControl, time->ScrollBar);
    EXPECT_EQ(time->ScrollBar->ID.GetSTDString(), "ScrollBar");
    std::string ids;
    // The order of the children is part of the check, with the bar first and then the four
    // buttons.
    for (MControl* child : time->SubControls)
        ids += child->ID.GetSTDString() + " ";
    EXPECT_EQ(ids, "ScrollBar ZoomDefault ZoomOut ZoomIn ZoomLock ");
    EXPECT_DOUBLE_EQ(time->RangeMinimum, -50);
    EXPECT_DOUBLE_EQ(time->RangeMaximum, 150);
    EXPECT_DOUBLE_EQ(time->MinimalPageSize, 2);
    EXPECT_DOUBLE_EQ(time->GetPageSize(), 40);
    EXPECT_DOUBLE_EQ(time->GetPosition(), 10);
    EXPECT_EQ(time->ControlType, MControlType::Empty);
    EXPECT_FALSE(time->Flags.TabStop);

    auto* plain = dynamic_cast<MZoomer*>(Fixture.Window.SubControls[1]);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->ScrollBar->ControlType, MControlType::VScrollBar) << "vertical unless said otherwise";
    EXPECT_DOUBLE_EQ(plain->GetPageSize(), 1);
    EXPECT_DOUBLE_EQ(plain->MinimalPageSize, 0.1);
    EXPECT_DOUBLE_EQ(plain->ZoomFactor, 0.8);
}

TEST_F(MZoomerTest, DefinitionsWithNumbersNoViewCanHoldAreRefused)
{
    // Each limit in the last entry is a finite double, but their distance of 2e308 is not, so
    // checking the numbers one by one would not be enough.
    for (const char* attributes : {R"(mmin="nan")", R"(position="inf")", R"(mmin="-1e308" mmax="1e308")"})
    {
        auto element = ParseElement(std::string("<zoomer ") + attributes + "/>");
        MZoomer zoomer(Fixture.Window, "z");
        EXPECT_THROW(zoomer.LoadDefinition(*element), MException) << attributes;
        // The numbers must be checked before any child is made, so that a refused definition
        // leaves no half-built zoomer.
        EXPECT_EQ(zoomer.ScrollBar, nullptr) << attributes << ": nothing made";
    }
}

TEST_F(MZoomerTest, SavedStateLoadsBack)
{
    MZoomer& zoomer = Make(0, 100, 1);
    zoomer.SetAll(-20, 80, 12.5, 33.25, false);
    MXmlItem saved("zoomer");
    EXPECT_TRUE(zoomer.SaveState(saved));

    // Range and minimal page differ from those of the first zoomer, so the matching numbers below
    // can only come from the saved state.
    MZoomer& other = Make(0, 1, 0.01, 40);
    MChangeCounter changes(other);
    other.LoadState(saved);
    EXPECT_DOUBLE_EQ(other.RangeMinimum, -20);
    EXPECT_DOUBLE_EQ(other.RangeMaximum, 80);
    EXPECT_DOUBLE_EQ(other.GetPosition(), 12.5);
    EXPECT_DOUBLE_EQ(other.GetPageSize(), 33.25);
    EXPECT_EQ(other.ScrollBar->PageSize, zoomer.ScrollBar->PageSize);
    EXPECT_EQ(changes.Count, 0) << "loading state does not notify";

    // A damaged state keeps the numbers it cannot give.
    MXmlItem damaged("zoomer");
    // NaN is no position, and the two limits are again too far apart for their distance to be a
    // double. The page is missing altogether.
    damaged.SetAttribute("pos", MVariant(std::numeric_limits<double>::quiet_NaN()));
    damaged.SetAttribute("mmin", MVariant(-1e308));
    damaged.SetAttribute("mmax", MVariant(1e308));
    other.LoadState(damaged);
    EXPECT_DOUBLE_EQ(other.GetPosition(), 12.5);
    EXPECT_DOUBLE_EQ(other.RangeMinimum, -20);
}

TEST_F(MZoomerTest, HelpDescribesTheButtons)
{
    MZoomer& zoomer = Make(0, 1, 0.1);
    EXPECT_TRUE(zoomer.HasHelpInfo());
    MXmlItem help("help");
    zoomer.GetHelpInfo(help);
    // GetAttribute takes no name here and returns the attribute the HasAttribute call just found,
    // so each pair must stay together in this order.
    ASSERT_TRUE(help.HasAttribute("controlname"));
    EXPECT_EQ(help.GetAttribute().GetString().GetSTDString(), "Zoomer");
    ASSERT_TRUE(help.HasAttribute("control"));
    EXPECT_EQ(help.GetAttribute().GetString().GetSTDString(),
              "Zoomer provides a simple way to zoom and move in an enlargeable view. ");
    EXPECT_EQ(help.GetChildCount(), 4);
    EXPECT_TRUE(zoomer.ZoomInButton->Flags.UseParentHelp);
    EXPECT_TRUE(zoomer.ScrollBar->Flags.UseParentHelp);
}
