#include "mwindows/controls/MContainerWithTabSet.h"
#include "mwindows/controls/MPanel.h"
#include "mwindows/controls/MProgressBar.h"
#include "mwindows/controls/MScrollBar.h"
#include "mwindows/controls/MScroller.h"
#include "mwindows/controls/MStatic.h"
#include "mwindows/controls/MTabSet.h"
#include "mwindows/layouts/MLayoutCorner.h"
#include "mwindows/layouts/MLayoutGrid.h"
#include "mwindows/layouts/MLayoutSide.h"
#include "mwindows/styles/MTexturedStyle.h"

#include "../../common/GoldenImage.h"
#include "../core/MInteractionTestSupport.h"
#include "../styles/StylePackageSupport.h"

#include <gtest/gtest.h>

//==============================================================================
// Progress bars, scroll bars, tab sets and a scrolled tile area in the built-in package
// "Charcoal", painted by the textured style and drawn by the software drawer into windows of
// the headless window system. Goldens in tests/mwindows/data/golden, rewritten with
// KESTOWE_UPDATE_GOLDEN=1.
//==============================================================================

namespace
{
class MScrollingControlsGoldenTest : public stylepackage::FontFixture
{
protected:
    void SetUp() override
    {
        stylepackage::FontFixture::SetUp();
        stylepackage::InitializeBuiltIn(Style, Module, "1");
    }

    /** Paints the window as it stands and compares it with the golden of the name. */
    void ExpectGolden(MTestGUI& gui, MControl& window, const char* name)
    {
        window.Invalidate();
        gui.Windows.PerformQueuedInvalidations();
        gui.System->PaintPending();
        MBitmap shot;
        ASSERT_TRUE(gui.System->GetScreenshot(window, shot));
        const std::string difference = GoldenImage::Compare(shot, name);
        EXPECT_TRUE(difference.empty()) << difference;
    }

    MWindowsModule Module;
    MTexturedStyle Style;
};

/** A tab set of the given tabs placed at the rectangle. */
MTabSet& PlaceTabs(MControl& parent, MRectT<int> rect, int fitAll, std::initializer_list<const char*> names)
{
    MTabSet& tabs = PlaceControl<MTabSet>(parent, rect, "tabs", fitAll);
    for (const char* name : names)
        tabs.AddButton(MContent(name, MSet<char>(0x18)), nullptr);
    return tabs;
}
} // namespace

TEST_F(MScrollingControlsGoldenTest, ProgressBarsScrollBarsAndTabSetsInTheirStates)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(420, 250));
    window.Style = &Style;

    // Progress bars: empty, half, full, an empty range (shows 100%), disabled.
    const double values[] = {0, 50, 100, 7};
    for (int i = 0; i < 4; ++i)
    {
        MProgressBar& bar = PlaceControl<MProgressBar>(window, {8 + 102 * i, 8, 105 + 102 * i, 27}, "p", 0.0,
                                                       i == 3 ? 0.0 : 100.0);
        bar.SetAll(bar.GetMinimum(), bar.GetMaximum(), values[i], 0);
    }

    // Scroll bars: horizontal at the start, in the middle with a small page, at the end, disabled;
    // vertical ones beside them.
    const int positions[][3] = {{0, 20}, {45, 5}, {80, 20}, {0, 200}};
    for (int i = 0; i < 4; ++i)
    {
        MScrollBar& bar = PlaceControl<MScrollBar>(window, {8, 36 + 20 * i, 207, 51 + 20 * i}, "h",
                                                   MOrientation::Horizontal, 0, 99, 0, 10);
        bar.SetAll(0, 99, positions[i][0], positions[i][1], 0);
        MScrollBar& vertical = PlaceControl<MScrollBar>(window, {216 + 20 * i, 36, 231 + 20 * i, 115}, "v",
                                                        MOrientation::Vertical, 0, 99, 0, 10);
        vertical.SetAll(0, 99, positions[i][0], positions[i][1], 0);
    }

    // Tab sets: fit-all with the second tab selected and the third hovered; a tab switched off;
    // a scrolling tab set too narrow for its tabs.
    MTabSet& fitting = PlaceTabs(window, {8, 124, 311, 149}, 1, {"Plug-ins", "Add-ons", "Settings"});
    char enabled = 0;
    MTabSet& switched = PlaceTabs(window, {8, 156, 311, 181}, 1, {"Bass", "Drums", "Keys"});
    switched.GetTab(2).EnableFlag = &enabled;
    MTabSet& scrolling = PlaceTabs(window, {8, 188, 207, 213}, 0, {"Offline data", "Downloads", "History", "About"});

    gui.Show(window);
    fitting.SetSelected(MTypeStorage<int, int>(1), 0);
    fitting.HoverIndex = 2;
    scrolling.SetSelected(MTypeStorage<int, int>(2), 0);
    ExpectGolden(gui, window, "controls_scrolling_1x");
}

TEST_F(MScrollingControlsGoldenTest, InstallerPanelWithTabsTilesAScrollerAndProgress)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(420, 260));
    window.Style = &Style;

    // Tabs over pages: the first page holds a scrolled area of plugin tiles.
    MContainerWithTabSet& sections = PlaceControl<MContainerWithTabSet>(window, {8, 8, 411, 211}, "Sections");
    MPanel& products = *new MPanel(*sections.PageContainer, "Products");
    MPanel& extras = *new MPanel(*sections.PageContainer, "Extras");
    sections.PageLayout->Add(products);
    sections.PageLayout->Add(extras);
    sections.TabSet->AddButton(MContent("Products", MSet<char>(0x18)), &products);
    sections.TabSet->AddButton(MContent("Add-ons", MSet<char>(0x18)), &extras);

    MScroller& scroller = *new MScroller(products, "AddOns", MOrientation::Set(MOrientation::Vertical));
    products.SetClientLayout(&scroller);
    scroller.LayoutPlacement = MAlignment::Fill;
    auto* grid = new MLayoutGrid(*scroller.Container, 3);
    const char* names[] = {"Bass",  "Drums", "Keys",       "Strings", "Brass", "Choir",
                           "Pads",  "Leads", "Percussion", "Organ",   "Harp",  "Voices"};
    for (int i = 0; i < 12; ++i)
    {
        auto& tile = *new MContainerColored(*scroller.Container, "tile");
        tile.CornerSize = 6;
        tile.BackgroundAlpha = 16;
        tile.MinimalClientSize = MVector2DT<int>(96, 48);
        if (i == 1)
        {
            tile.Flags.ShowPressed = true;
            tile.Click(1);
        }
        grid->Add(tile);
        auto& name = *new MStatic(tile, "n", MContent(names[i], MSet<char>(0x18)), 0);
        (new MLayoutTop(tile))->Add(name);
    }

    // The status line: a text and the download's progress.
    auto& status = PlaceControl<MStatic>(window, {8, 220, 203, 243}, "status",
                                         MContent("Downloading Drums 2 of 5", MSet<char>(0x18)), char(0));
    (void)status;
    MProgressBar& progress = PlaceControl<MProgressBar>(window, {212, 222, 411, 241}, "progress", 0.0, 5.0);
    progress.SetAll(0, 5, 2, 0);

    gui.Show(window);
    scroller.VScrollBar->SetPosition(30, 1);
    ExpectGolden(gui, window, "controls_installer_panel_1x");
}

TEST_F(MScrollingControlsGoldenTest, ThePackagesArrowLengthDrivesTheScrollBarsMouse)
{
    MTestGUI gui;
    MControl& window = gui.MakeWindow("w", MVector2DT<int>(200, 100));
    window.Style = &Style;
    MScrollBar& bar = PlaceControl<MScrollBar>(window, {0, 0, 199, 15}, "h", MOrientation::Horizontal, 0, 99, 50, 10);
    gui.Show(window);
    const int arrow = Style.HScrollBar.ArrowSize.X;
    ASSERT_GT(arrow, 2);
    MSystemEventParams press;
    press.Type = MSystemEventType::LeftButtonDown;
    press.Position = MVector2DT<int>(arrow - 1, 8);
    Style.MTexturedStyle::ProcessScrollBarMouseEvent(bar, press);
    EXPECT_EQ(bar.ScrollPosition, 49) << "a press inside the package's arrow steps back";
    EXPECT_EQ(Style.MTexturedStyle::GetScrollBarCursor(bar, MVector2DT<int>(arrow - 1, 8), nullptr), MStdCursor::Link);
    EXPECT_EQ(Style.MTexturedStyle::GetScrollBarCursor(bar, MVector2DT<int>(arrow + 1, 8), nullptr), MStdCursor::Arrow);
}
