// The scroll container and the tab set end to end on a real X server (Xvfb, no window manager):
// a real SDL window through the GUI singleton, xdotool's pointer and wheel as the user's hand.
// The wheel over the tile area scrolls it, a click on a tab selects it and shows its page. Each
// step waits for the window or the state it needs, with a deadline; none sleeps for a fixed time.

#include "mwindows/controls/MPanel.h"
#include "mwindows/controls/MScrollBar.h"
#include "mwindows/controls/MScroller.h"
#include "mwindows/controls/MTabSet.h"
#include "mwindows/layouts/MLayoutSide.h"

#include "../core/MInteractionTestSupport.h"
#include "../support/MSDLTestFixture.h"

#include <string>

namespace
{
using MScrollingControlsXvfbTest = MSDLTestFixture;
} // namespace

TEST_F(MScrollingControlsXvfbTest, TheWheelScrollsTheTilesAndAClickSwitchesTheTab)
{
    auto* main = new MWindow(*Module.GetRootControl(), "Main");
    main->Flags.AutoSize = false;
    main->WindowFlags.AutoSaveState = false;
    main->Size = MVector2DT<int>(300, 200);
    main->MakeWindow(nullptr, "Kestowe scrolling", false, MVector2DT<int>(0, 0), main->Size, false, false);

    MTabSet& tabs = *new MTabSet(*main, "Tabs", 1);
    tabs.MinimalClientSize = MVector2DT<int>(0, 24);
    (new MLayoutTop(*main))->Add(tabs);
    MScroller& scroller = *new MScroller(*main, "AddOns", MOrientation::Set(MOrientation::Vertical));
    scroller.Settings |= MScroller::WheelWithoutModifier;
    MPanel& other = *new MPanel(*main, "Other");
    main->SetClientLayout(&scroller);
    scroller.LayoutPlacement = MAlignment::Fill;
    scroller.VScrollBar->MinimalClientSize = MVector2DT<int>(12, 12);
    auto& content = *new MControl(*scroller.Container, "Tiles");
    content.Flags.AutoSize = false;
    content.Size = content.MinimalClientSize = MVector2DT<int>(200, 600);
    tabs.AddButton(MContent("Add-ons", MSet<char>(0x18)), &scroller);
    tabs.AddButton(MContent("Other", MSet<char>(0x18)), &other);

    main->Show();
    Windows->GetWindowSystem()->FlushMessages(*main);
    const std::string found = RunCommand("timeout 10 xdotool search --sync --onlyvisible --name '^Kestowe scrolling$'");
    ASSERT_FALSE(found.empty()) << "the window appears";
    MScrollBar& bar = *scroller.VScrollBar;
    ASSERT_TRUE(bar.Flags.Enabled) << "600 pixels of tiles in a smaller area";

    // Wheel down over the tiles (button 5): the bar moves on and the tiles move up.
    PointerAt(*main, MVector2DT<int>(100, 120), "click 5");
    ASSERT_TRUE(PumpUntil([&] { return bar.ScrollPosition > 0; }));
    EXPECT_EQ(scroller.Container->ScrollOffset.Y, -bar.ScrollPosition);
    const int scrolled = bar.ScrollPosition;
    // The pointer stays where it is (a synchronous move to the same place would wait for nothing).
    RunCommand("xdotool click 4 2>&1");
    ASSERT_TRUE(PumpUntil([&] { return bar.ScrollPosition < scrolled; })) << "and back up";

    // A click on the second tab selects it and shows its page instead of the tiles.
    const MRectT<int> second = tabs.GetButtonRect(1);
    PointerAt(*main,
              MVector2DT<int>(tabs.WindowPosition.X + (second.Left + second.Right) / 2,
                              tabs.WindowPosition.Y + (second.Top + second.Bottom) / 2),
              "click 1");
    ASSERT_TRUE(PumpUntil([&] { return tabs.GetSelected() == 1; }));
    EXPECT_TRUE(other.Flags.Visible);
    EXPECT_FALSE(scroller.Flags.Visible);
}
