/*
 * Checks a container that folds its content away and changes the size of its window while doing
 * so. Each test builds a ContainerFixture, which nests content in a container in a window, and
 * then toggles the container with Click or through its value, saved state or documentation hook.
 * Results are read from the visibility flags, the window size and the event log. Setting or
 * loading a value is separate from applying it, so the order of SetCollapsedValue, LoadState, Show
 * and Actualise decides what a test sees.
 */
#include "mwindows/controls/MCollapsableContainer.h"

#include "kernel/MXmlItem.h"
#include "mwindows/controls/MButton.h"
#include "mwindows/layouts/MLayoutSide.h"

#include "ControlsTestSupport.h"
#include "MControlFixture.h"

#include <gtest/gtest.h>

//==============================================================================
// The collapsible container: what shows in each state, how the window shrinks and grows with
// it, its saved state and its readiness for documentation screenshots.
//==============================================================================

namespace
{
/** A window holding, at its top, a container whose content needs 120 x 80 pixels. */
struct ContainerFixture
{
    explicit ContainerFixture(const char* caption = "Options", char textButtons = 0)
        : Fixture(MVector2DT<int>(60, 40))
    {
        // The window follows its minimal size as a real one does.
        Fixture.Window.Flags.AutoSize = true;
        Fixture.Window.WindowFlags.AutoDetectResizability = false;
        // The container is built inside the fixture's window and then added to a top layout, so
        // its size counts towards the window's minimal size.
        Container = new MCollapsableContainer(Fixture.Window, "Panel", MStringT<60>(caption), MSide::Left,
                                              MSide::Top, nullptr, nullptr, textButtons);
        (new MLayoutTop(Fixture.Window))->Add(*Container);
        // The content's parent is the inner container, not the container itself, so hiding the
        // inner container hides the content too.
        Content = new MControl(*Container->InnerContainer, "Content");
        Content->MinimalClientSize = MVector2DT<int>(120, 80);
        (new MLayoutTop(*Container->InnerContainer))->Add(*Content);
        Log.WatchChange(*Container);
    }

    // Calls the handler directly, without mouse input. The same call collapses an expanded
    // container and expands a collapsed one.
    void Click()
    {
        MOnClickParams params;
        Container->OnButtonClick(params);
    }

    // Declared first, hence destroyed last: the log and the two pointers refer to controls that
    // live in this fixture's window.
    MControlFixture Fixture;
    MCollapsableContainer* Container = nullptr;
    MControl* Content = nullptr;
    MEventLog Log;
};
} // namespace

// One click must switch the two buttons, the inner container and ClientLayoutControl together.
// ClientLayoutControl names the part that is showing, so the layout measures the expand button
// once the content is hidden.
TEST(MCollapsableContainerTest, ShowsTheCollapseButtonAndContentOrTheExpandButton)
{
    ContainerFixture fixture;
    fixture.Fixture.Show();
    MCollapsableContainer& container = *fixture.Container;
    EXPECT_FALSE(container.IsCollapsedNow()) << "a new container is expanded";
    EXPECT_TRUE(container.CollapseButton->Flags.Visible);
    EXPECT_TRUE(container.InnerContainer->Flags.Visible);
    EXPECT_FALSE(container.ExpandButton->Flags.Visible);
    EXPECT_EQ(container.ClientLayoutControl, container.InnerContainer);

    fixture.Click();
    EXPECT_TRUE(container.IsCollapsedNow());
    EXPECT_FALSE(container.CollapseButton->Flags.Visible);
    EXPECT_FALSE(container.InnerContainer->Flags.Visible);
    EXPECT_TRUE(container.ExpandButton->Flags.Visible);
    EXPECT_EQ(container.ClientLayoutControl, container.ExpandButton);
    EXPECT_EQ(fixture.Log.Take(), std::vector<std::string>{"change Panel"}) << "queued, one per click";
}

// Expanding records how far the window really grew, and the next collapse subtracts just that. If
// 100 x 40 grows to 120 x 80, the difference is 20 x 40; a window then enlarged to 150 x 100
// collapses to 130 x 60.
TEST(MCollapsableContainerTest, CollapsingAfterAnExpandShrinksByExactlyTheGrowth)
{
    ContainerFixture fixture;
    // Set before the window is shown, so the container starts collapsed and the first click
    // expands it.
    fixture.Container->SetCollapsedValue(true);
    fixture.Fixture.Show();
    MControl& window = fixture.Fixture.Window;
    // Wider than needed: expanding grows the window by less than its minimal size grows.
    window.SetSize(window.Size + MVector2DT<int>(40, 0));
    const MVector2DT<int> collapsed = window.Size;

    fixture.Click();
    const MVector2DT<int> expanded = window.Size;
    ASSERT_GE(expanded.X, 120) << "the window grew for the content";
    ASSERT_GE(expanded.Y, 80);
    EXPECT_EQ(fixture.Container->WindowSizeDifference, expanded - collapsed);

    // Stands for the user dragging the window larger between the two clicks.
    window.SetSize(expanded + MVector2DT<int>(30, 20));
    window.FirstInitialize();
    fixture.Click();
    EXPECT_EQ(window.Size, expanded + MVector2DT<int>(30, 20) - (expanded - collapsed))
        << "the user's enlargement is kept, the growth is taken back";
}

// This container has never been expanded by a click, so no growth is recorded. The shrink has to
// come from the fall in the window's minimal size.
TEST(MCollapsableContainerTest, FirstCollapseShrinksByTheLostMinimalSizeNeverBelowZero)
{
    ContainerFixture fixture;
    fixture.Fixture.Show();
    MControl& window = fixture.Fixture.Window;
    // Read while the content still shows; after the click this value can no longer be measured.
    const MVector2DT<int> minimalBefore = window.MinimalSize;
    window.SetSize(window.MinimalSize + MVector2DT<int>(5, 7));
    window.FirstInitialize();
    const MVector2DT<int> before = window.Size;
    fixture.Click();
    // Measures the minimal size again for the collapsed container, so the difference is what the
    // content had required.
    window.DetectMinimalSize();
    const MVector2DT<int> lost = minimalBefore - window.MinimalSize;
    ASSERT_GT(lost.Y, 0);
    // If the window took the requested size exactly, before is the old minimum plus (5, 7), and
    // the result is the new minimum plus (5, 7). The width has a lower bound at the new minimum.
    EXPECT_EQ(window.Size, MVector2DT<int>(std::max(before.X - lost.X, window.MinimalSize.X), before.Y - lost.Y));
    EXPECT_GE(window.Size.X, 0);
    EXPECT_GE(window.Size.Y, 0);
}

// LoadState changes only the stored value; Actualise brings the controls into line with it. An
// expanded container saves 0, and loading an item without the attribute collapses.
TEST(MCollapsableContainerTest, StateLoadsBackAndAMissingOneMeansCollapsed)
{
    ContainerFixture fixture;
    fixture.Fixture.Show();
    MXmlItem saved(MStringT<60>("Panel"));
    fixture.Container->SaveState(saved);
    EXPECT_EQ(saved.GetExistingAttribute("CollapsedState").GetInt32(), 0);

    MXmlItem missing(MStringT<60>("Panel"));
    fixture.Container->LoadState(missing);
    EXPECT_TRUE(fixture.Container->IsCollapsedNow()) << "stored at once";
    EXPECT_TRUE(fixture.Container->InnerContainer->Flags.Visible) << "applied only later";
    fixture.Container->Actualise();
    EXPECT_FALSE(fixture.Container->InnerContainer->Flags.Visible);

    // The saved 0 is loaded into a container that is collapsed by now, so the return to expanded
    // is a visible change.
    fixture.Container->LoadState(saved);
    fixture.Container->Actualise();
    EXPECT_FALSE(fixture.Container->IsCollapsedNow());
    EXPECT_TRUE(fixture.Container->InnerContainer->Flags.Visible);
}

// The flag is changed behind the container's back. Applying the expanded state again would make
// the inner container visible, so a flag that is still false proves that Actualise returned early.
TEST(MCollapsableContainerTest, ActualiseWithAnUnchangedValueChangesNothing)
{
    ContainerFixture fixture;
    fixture.Fixture.Show();
    fixture.Container->InnerContainer->Flags.Visible = false;
    fixture.Container->Actualise();
    EXPECT_FALSE(fixture.Container->InnerContainer->Flags.Visible) << "nothing was applied again";
}

// Unlike LoadState, this applies the new state at once: the flags are checked without a call to
// Actualise.
TEST(MCollapsableContainerTest, PrepareGenerateDocExpands)
{
    ContainerFixture fixture;
    fixture.Container->SetCollapsedValue(true);
    fixture.Fixture.Show();
    fixture.Container->PrepareGenerateDoc();
    EXPECT_FALSE(fixture.Container->IsCollapsedNow());
    EXPECT_TRUE(fixture.Container->CollapsedValue.HasValue());
    EXPECT_TRUE(fixture.Container->InnerContainer->Flags.Visible);
    EXPECT_FALSE(fixture.Container->ExpandButton->Flags.Visible);
}

TEST(MCollapsableContainerTest, ButtonsShowTheCaptionOrTheIcon)
{
    {
        // The inner block destroys the first fixture before the second one is built. Both buttons
        // carry the caption, since either may be the one showing.
        ContainerFixture captioned("Options", 1);
        EXPECT_EQ(captioned.Container->CollapseButton->Content.GetText().GetSTDString(), "Options");
        EXPECT_EQ(captioned.Container->ExpandButton->Content.GetText().GetSTDString(), "Options");
    }
    ContainerFixture captionless("", 1);
    EXPECT_TRUE(captionless.Container->ExpandButton->Content.GetText().IsEmpty()) << "the icon";
}
