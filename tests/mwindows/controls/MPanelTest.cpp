/*
 * Builds panels, containers, spacers and coloured tiles in a test GUI and checks their fields, the
 * events they send and what they draw. A tile reports in two ways: plain function callbacks append
 * to the shared Calls list, while control events go to the fixture's log. RunAll plays a pointer
 * script and joins both into one list, so the tile tests compare whole sequences, including what
 * must not appear. Event handlers are watched only from the point where a test adds them, so the
 * order of scripts and WatchClick calls matters.
 */
#include "mwindows/controls/MPanel.h"

#include "mwindows/controls/MButton.h"

#include "../../common/MRecordingDrawer.h"
#include "../values/ValueTestSupport.h"
#include "ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

//==============================================================================
// Panels, containers, spacers and the coloured tile: settings, definitions, the change event
// of collapsing, and the tile's clicks, toggling, colours and help button.
//==============================================================================

namespace
{
using ValueTestSupport::ParseElement;

// Global because the tile's callbacks are plain function pointers with no object to log into. It
// outlives each fixture, so TileFixture empties it on construction.
std::vector<std::string> Calls;

void RecordClick(MStringT<60> text)
{
    Calls.push_back("click " + text.GetSTDString());
}

void RecordToggle(MContainerColored& container, char select)
{
    // std::to_string turns the char into its number, so a select of 0 is logged as "0" and not as
    // a null character.
    Calls.push_back("toggle " + container.ID.GetSTDString() + " " + std::to_string(select));
}

/** A shown window with a tile "tile" at (10,10)-(109,59), logging its click events. */
struct TileFixture : MControlsFixture
{
    TileFixture() : Tile(PlaceControl<MContainerColored>(Window, {10, 10, 109, 59}, "tile"))
    {
        Tile.Text = "Bass";
        Tile.ClickCallback = &RecordClick;
        Tile.ToggleCallback = &RecordToggle;
        Calls.clear();
    }

    /** The log of the click events and of the callbacks together. */
    std::vector<std::string> RunAll(const std::string& script)
    {
        // The script has to run first, since it is what fills Calls. The callback lines then go in
        // front of the event lines, so the result shows the order within each group but not the
        // order in time between the two.
        std::vector<std::string> lines = Run(script);
        lines.insert(lines.begin(), Calls.begin(), Calls.end());
        Calls.clear();
        return lines;
    }

    MContainerColored& Tile;
};
} // namespace

//==============================================================================
// Panels, containers, spacers

TEST(MPanelTest, BackgroundDecidesTypeAndHelp)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(100, 100));
    MPanel& panel = *new MPanel(window, "panel");
    MContainer& container = *new MContainer(window, "container");
    EXPECT_EQ(panel.ControlType, MControlType::Panel);
    EXPECT_FALSE(panel.Flags.UseParentHelp);
    EXPECT_EQ(container.ControlType, MControlType::Empty);
    EXPECT_TRUE(container.Flags.UseParentHelp);
    EXPECT_TRUE(container.Flags.HelpRoot);
    // The casts give the list one element type; the two different pointer types could not be
    // deduced together.
    for (MControl* control : {static_cast<MControl*>(&panel), static_cast<MControl*>(&container)})
    {
        EXPECT_FALSE(control->Flags.TabStop);
        EXPECT_TRUE(control->Flags.NoFocusRepaint);
    }
    // Without its background the panel has a container's type but still differs from one:
    // UseParentHelp stays false, where the container has true.
    panel.SetShowBackground(0);
    EXPECT_EQ(panel.ControlType, MControlType::Empty);
    EXPECT_FALSE(panel.Flags.UseParentHelp) << "only the type switches";

    MSpacer& spacer = *new MSpacer(window, "spacer", 8, 1);
    EXPECT_EQ(spacer.ControlType, MControlType::Empty);
    EXPECT_EQ(spacer.MinimalClientSize, MVector2DT<int>(8, 1));
    EXPECT_EQ(spacer.LayoutRatio, MVector2DT<int>(0, 0));
    EXPECT_FALSE(spacer.Flags.TabStop) << "a gap is no place for the keys";
}

TEST(MPanelTest, CollapsingQueuesTheChangeEvent)
{
    MControlsFixture fixture;
    MPanel& panel = PlaceControl<MPanel>(fixture.Window, {0, 0, 99, 49}, "panel");
    fixture.Log.WatchChange(panel);
    fixture.Show();
    panel.OnCollapsedChanged();
    // The count has to be read before Take, which is what brings the queued event into the log.
    EXPECT_EQ(panel.OnChange.GetPendingCount(), 1) << "queued, not run";
    EXPECT_EQ(fixture.Log.Take(), std::vector<std::string>{"change panel"});
}

TEST(MPanelTest, TheXmlLoaderMakesPanelsAndContainers)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(100, 100));
    window.LoadDefinition(*ParseElement(R"(<window><panel id="p"><container id="c"/></panel></window>)"));
    // The ASSERT checks stop the test here, before an empty list is indexed or a null pointer is
    // used.
    ASSERT_EQ(window.SubControls.Count, 1);
    auto* panel = dynamic_cast<MPanel*>(window.SubControls[0]);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->ControlType, MControlType::Panel);
    ASSERT_EQ(panel->SubControls.Count, 1);
    EXPECT_NE(dynamic_cast<MContainer*>(panel->SubControls[0]), nullptr);
}

//==============================================================================
// Coloured tile

TEST(MContainerColoredTest, APressCallsTheClickCallbackWithTheText)
{
    TileFixture fixture;
    fixture.Show();
    EXPECT_EQ(fixture.RunAll("press 20 20\nrelease 20 20"), std::vector<std::string>{"click Bass"});
    EXPECT_FALSE(fixture.Tile.GetControlState().Has(MControlState::StatePressed)) << "a tile never shows pressed";
    EXPECT_EQ(fixture.Tile.Selected, 0);
}

TEST(MContainerColoredTest, APressableTileTogglesAndChangesColour)
{
    TileFixture fixture;
    fixture.Tile.Flags.ShowPressed = true;
    fixture.Show();
    // With ShowPressed set, the toggle callback replaces the click callback. The logged 0 is not
    // the new state, which is 1: a pointer press passes 0 and flips Selected, while Click(1) below
    // passes 1 and sets it.
    EXPECT_EQ(fixture.RunAll("press 20 20\nrelease 20 20"), std::vector<std::string>{"toggle tile 0"});
    EXPECT_EQ(fixture.Tile.Selected, 1);
    EXPECT_EQ(fixture.Tile.BackgroundStdColor, MStdColor::Green);
    EXPECT_EQ(fixture.Tile.BackgroundAlpha, 55);
    // The returned lines are dropped on purpose, but the call also empties Calls, so the check at
    // the end sees just the two direct clicks.
    fixture.RunAll("press 20 20\nrelease 20 20");
    EXPECT_EQ(fixture.Tile.Selected, 0);
    EXPECT_EQ(fixture.Tile.BackgroundStdColor, MStdColor::Shape);
    EXPECT_EQ(fixture.Tile.BackgroundAlpha, 16);

    fixture.Tile.Click(1);
    // A second call is needed to tell selecting from flipping: a flip would bring Selected back to
    // 0.
    fixture.Tile.Click(1);
    EXPECT_EQ(fixture.Tile.Selected, 1) << "Click(true) always selects";
    EXPECT_EQ(Calls, (std::vector<std::string>{"toggle tile 1", "toggle tile 1"}));
}

TEST(MContainerColoredTest, ReleasesOutsideFireTheClickEventsOnlyWithAHandler)
{
    TileFixture fixture;
    fixture.Show();
    // The tile ends at (109,59), so (150,80) is outside it. "click Bass" still appears because the
    // callback fires on the press, wherever the button is let go.
    EXPECT_EQ(fixture.RunAll("press 20 20\nrelease 150 80"), std::vector<std::string>{"click Bass"})
        << "without handlers the base handling applies: no click event";
    // Both events are logged in the same form, "click tile (x,y)", with the position in the
    // script's own coordinates and not relative to the tile.
    fixture.Log.WatchClick(fixture.Tile.OnClick);
    fixture.Log.WatchClick(fixture.Tile.OnRightClick);
    EXPECT_EQ(fixture.RunAll("press 20 20\nrelease 150 80"), (std::vector<std::string>{"click Bass", "click tile (150,80)"}))
        << "released outside";
    EXPECT_EQ(fixture.Tile.CaptureChild, nullptr);
    EXPECT_EQ(fixture.Window.CaptureChild, nullptr) << "the capture is released";
    EXPECT_EQ(fixture.RunAll("press 20 20\nrelease 30 30"), (std::vector<std::string>{"click Bass", "click tile (30,30)"}))
        << "released inside: once";
    // No "click Bass" here: the right button raises its event without calling ClickCallback.
    EXPECT_EQ(fixture.RunAll("press 20 20 right\nrelease 160 90 right"), std::vector<std::string>{"click tile (160,90)"});
}

TEST(MContainerColoredTest, TheFillIsAFlatTintOfShapeByDefault)
{
    TileFixture fixture;
    fixture.Show();
    MRecordingDrawer drawer;
    // The alpha of 200 is C8 in hex, so the expected "#505C63C8" means the style's colour reaches
    // the fill unchanged.
    drawer.StyleColor = MColor(0x50, 0x5C, 0x63, 200);
    fixture.Tile.Paint(drawer);
    const std::string all = drawer.Joined();
    EXPECT_NE(all.find("#505C63C8"), std::string::npos) << all;
    EXPECT_EQ(all.find("Line"), std::string::npos) << "no border at border opacity 0\n" << all;

    // Forgets the first painting, so the next search can match only what the second one draws.
    drawer.Reset();
    fixture.Tile.BackgroundColor = MColor(0, 200, 0, 255);
    fixture.Tile.BackgroundAlpha = 128;
    // The explicit green 0, 200, 0 gives "00C800". For the alpha, 129 * 200 = 25800, and 25800 >>
    // 8 = 100, which is 64 in hex.
    fixture.Tile.Paint(drawer);
    // ((255 + 1) * 128 >> 8) + 1 = 129 of the explicit colour, scaled by the state's 200.
    EXPECT_NE(drawer.Joined().find("#00C80064"), std::string::npos) << drawer.Joined();
}

TEST(MContainerColoredTest, AHelpButtonOpensTheTilesHelp)
{
    MControlsFixture fixture;
    // The help button is asked for by the last constructor argument, so this test places its own
    // tile instead of using TileFixture, whose tile is made without that argument.
    MContainerColored& tile = PlaceControl<MContainerColored>(fixture.Window, {10, 10, 109, 59}, "tile", char(1));
    ASSERT_NE(tile.HelpButton, nullptr);
    EXPECT_EQ(tile.HelpButton->ID, "Help");
    EXPECT_EQ(tile.HelpButton->ControlType, MControlType::NoBackground);
    EXPECT_EQ(tile.HelpButton->LayoutRatio.X, 0);
    EXPECT_EQ(tile.HelpButton->Content.Data().Image.Index, MStdIcon::Help);
    EXPECT_TRUE(tile.HelpButton->Content.GetText().IsEmpty());
    EXPECT_FALSE(tile.Flags.UseParentHelp);
    EXPECT_EQ(tile.Layouts.Count, 1);
    fixture.Show();
    tile.HelpButton->Click(MVector2DT<int>(0, 0));
    // Runs the queued events, so that the click's handling is done before the calls to the
    // services are counted.
    MEventProcessor::Global.ExecuteEvents();
    EXPECT_EQ(fixture.Gui.Services.CallsOf("ShowDetails").size(), 1u) << "the tile's help window opens";

    MContainerColored& plain = *new MContainerColored(fixture.Window, "plain");
    EXPECT_EQ(plain.HelpButton, nullptr);
    EXPECT_TRUE(plain.Flags.UseParentHelp);
    EXPECT_EQ(plain.LayoutBorder, MVector2DT<int>(4, 4));
    EXPECT_EQ(plain.ControlType, MControlType::NoBackground);
}
