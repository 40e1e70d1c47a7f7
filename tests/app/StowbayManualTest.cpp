// The installer's manual: the page the documentation generator writes of the controller's window
// in the built-in package "Charcoal", as the help window's "Display in web browser" asks for it.

#include "StowbayWindowSupport.h"

#include "graphics/MBitmap.h"
#include "platform/MWindowSystem.h"
#include "mwindows/controls/MContainerWithTabSet.h"
#include "mwindows/controls/MPanel.h"
#include "mwindows/controls/MScrollBar.h"
#include "mwindows/controls/MScroller.h"
#include "mwindows/controls/MTabSet.h"
#include "mwindows/styles/MWindows.h"
#include "app/MStowbayPluginItem.h"

#include "../common/GoldenImage.h"

#include <filesystem>
#include <string>

using namespace AppTest;

namespace
{
namespace fs = std::filesystem;

std::size_t ManualCount(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

class StowbayManualTest : public StowbayWindowFixture
{
protected:
    void TearDown() override
    {
        MWindows::EnableDocumentation = 0;
        StowbayWindowFixture::TearDown();
    }
};
} // namespace

TEST_F(StowbayManualTest, TheManualHasBothTabsEachCaptionButtonOnceAndTilesBelowTheViewAsTheyLook)
{
    UseCharcoal();
    std::string items;
    for (int i = 1; i <= 30; ++i)
        items += "<item name=\"P" + std::to_string(i) + "\"/>";
    Stowbay& controller = Build("<Definition><category name=\"Effects\" columns=\"3\">" + items + "</category></Definition>");
    MTabSet& tabs = *controller.TabContainer->TabSet;
    ASSERT_EQ(tabs.GetCount(), 2);
    ASSERT_EQ(tabs.GetSelected(), 0);
    MContainerColored& last = *controller.PluginItems[29]->Tile;
    ASSERT_GT(last.WindowPosition.Y + last.Size.Y, controller.TileScroller->WindowPosition.Y + controller.TileScroller->Size.Y)
        << "the last tile lies below the tile area's view";

    MWindows::EnableDocumentation = 1;
    const fs::path page = Std(controller.GenerateDoc(0));
    const std::string text = ReadFile(page.string());
    ASSERT_EQ(text.substr(text.size() - 8), "</body>\n");

    // Both pages of the tab set, and the page the user had stays in front.
    EXPECT_EQ(ManualCount(text, "<span class=\"name\">AAX</span> installs the AAX versions"), 1u);
    EXPECT_EQ(ManualCount(text, "<span class=\"name\">Search</span> filters"), 1u);
    EXPECT_EQ(tabs.GetSelected(), 0);
    EXPECT_TRUE(controller.PluginPage->IsVisible());

    // The caption buttons once each, with the window's caption.
    EXPECT_EQ(ManualCount(text, "Scale down</span> button makes the whole window smaller."), 1u);
    EXPECT_EQ(ManualCount(text, "Scale up</span> button makes the whole window larger."), 1u);

    // The last tile's picture is the tile as it looks once scrolled into view, not what lies
    // where it is scrolled to; and the view is back at the top.
    EXPECT_EQ(controller.TileScroller->VScrollBar->ScrollPosition, 0);
    fs::path picturePath;
    for (const fs::directory_entry& entry : fs::directory_iterator(page.parent_path() / "images"))
    {
        const std::string name = entry.path().filename().string();
        if (name.size() > 8 && name.compare(name.size() - 8, 8, "_P30.png") == 0 && name.rfind("CONTROLS_", 0) != 0)
            picturePath = entry.path();
    }
    ASSERT_FALSE(picturePath.empty());
    MBitmap picture;
    ASSERT_TRUE(GoldenImage::LoadPng(picture, picturePath.string()));

    MScrollBar& bar = *controller.TileScroller->VScrollBar;
    ASSERT_TRUE(bar.SetPosition(bar.Maximum, 1)) << "scrolled to the end, where the last tile shows";
    MBitmap window;
    ASSERT_TRUE(Gui.System->GetScreenshot(controller, window));
    ASSERT_EQ(picture.GetWidth(), last.Size.X);
    ASSERT_EQ(picture.GetHeight(), last.Size.Y);
    int differing = 0;
    for (int y = 0; y < last.Size.Y; ++y)
        for (int x = 0; x < last.Size.X; ++x)
        {
            const MColor a = picture.Pixel(x, y);
            const MColor b = window.Pixel(last.WindowPosition.X + x, last.WindowPosition.Y + y);
            differing += a.R != b.R || a.G != b.G || a.B != b.B ? 1 : 0;
        }
    EXPECT_EQ(differing, 0) << picturePath;
}
