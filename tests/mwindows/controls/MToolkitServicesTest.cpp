/*
 * Opens the toolkit's popup menus through the services that MWindows registers with
 * MControlServices, and plays mouse scripts on them. The fixture swaps those services in for its
 * lifetime and then puts the earlier ones back. Each menu test places a control, makes it open its
 * menu, finds that menu through the GUI's module and chooses an item, then reads the result from
 * the control or the menu. The first test checks the registration itself, without the fixture.
 */
#include "mwindows/controls/MCheckBox.h"
#include "mwindows/controls/MMenu.h"
#include "mwindows/controls/MTabSet.h"
#include "mwindows/styles/MWindows.h"

#include "ListTestSupport.h"

#include <gtest/gtest.h>

//==============================================================================
// The control menus on the toolkit's own services: the right-click help menu, the check box's
// menu and the tab set's menu open as real popup menus, and a choice reaches the control.
//==============================================================================

namespace
{
/** A shown window with the toolkit's services in place of the recording ones. */
struct ServicesFixture : MListFixture
{
    // Set returns the services it replaces, which is how Previous gets its value. The base class
    // is built first, so Gui already exists when its toolkit services are asked for.
    ServicesFixture() : Previous(MControlServices::Set(Gui.Windows.GetToolkitServices())) { Show(); }
    ~ServicesFixture() { MControlServices::Set(Previous); }

    MMenu& PopupMenu()
    {
        auto* menu = dynamic_cast<MMenu*>(Gui.Module.GetPopupMenu());
        EXPECT_NE(menu, nullptr);
        return *menu;
    }
    /** Clicks the item of the open popup menu. */
    void Choose(int index)
    {
        // The menu is looked up anew on each call, so a test can reopen it and choose again. The
        // click lands 5 pixels inside the left edge and halfway down: an item from 20 to 39 is hit
        // at y 29.
        MMenu& menu = PopupMenu();
        const MRectT<int> item = menu.GetItemRect(index);
        const std::string at = std::to_string(item.Left + 5) + " " + std::to_string((item.Top + item.Bottom) / 2);
        Gui.System->PostScript(menu, "move " + at + "\npress " + at + "\nrelease " + at);
        Gui.System->RunQueue();
        RunQueued();
    }
    static std::string TextOf(MMenuItem& item) { return item.Content.GetText().GetSTDString(); }

    MControlServices* Previous;
};
} // namespace

TEST(MToolkitServicesTest, TheSingletonRegistersItsServicesWhileItLives)
{
    // Starting from null shows that the services found below come from the MWindows constructor,
    // and the null after the block from its destructor.
    MControlServices* before = MControlServices::Set(nullptr);
    {
        MWindows windows;
        EXPECT_EQ(MControlServices::Get(), windows.GetToolkitServices());
        EXPECT_NE(MControlServices::Get(), nullptr);
    }
    EXPECT_EQ(MControlServices::Get(), nullptr);
    MControlServices::Set(before);
}

TEST(MToolkitServicesTest, ARightClickOpensTheHelpMenu)
{
    ServicesFixture fixture;
    MControl& helped = MTestGUI::Place(fixture.Window, "helped", {160, 10, 189, 50});
    helped.HelpText = "Explains the control.";
    fixture.Window.Initialize();
    fixture.Run("press 170 20 right\nrelease 170 20 right");
    MMenu& menu = fixture.PopupMenu();
    ASSERT_EQ(menu.GetCount(), 1);
    EXPECT_EQ(menu.GetItems()[0]->ID, 2);
    EXPECT_TRUE(menu.IsWindowVisible());
    EXPECT_EQ(menu.OwnerWindow, &fixture.Window);
    EXPECT_EQ(menu.OnMenu.GetHandlerCount(), 1) << "the choice goes to the control";
    // The menu is still read after the choice has closed it, so closing must hide the object and
    // not destroy it.
    fixture.Choose(0);
    EXPECT_EQ(menu.ChosenID, 2);
    EXPECT_FALSE(menu.IsWindowVisible());
}

TEST(MToolkitServicesTest, TheCheckBoxMenuResetsTheBox)
{
    ServicesFixture fixture;
    auto& box = PlaceControl<MCheckBox>(fixture.Window, {10, 70, 109, 89}, "box", MContent("Mono"));
    fixture.Window.Initialize();
    box.SetCheck(MTypeStorage<char, char>(1));
    // The counter starts after SetCheck, so the one change it reports is the menu's reset from 1
    // to 0.
    MChangeCounter changes(box);
    box.DefaultMenu();
    MMenu& menu = fixture.PopupMenu();
    ASSERT_EQ(menu.GetCount(), 1);
    fixture.Choose(0);
    EXPECT_EQ(box.GetCheck(), 0);
    EXPECT_EQ(changes.Count, 1);
}

TEST(MToolkitServicesTest, TheTabSetMenuShowsTheTabsAndAChoiceAlwaysNotifies)
{
    ServicesFixture fixture;
    auto& tabs = PlaceControl<MTabSet>(fixture.Window, {0, 100, 199, 119}, "Tabs", 0);
    for (const char* text : {"One", "Two", "Three"})
        tabs.AddButton(MContent(text), nullptr);
    fixture.Window.Initialize();
    MChangeCounter changes(tabs);
    tabs.ContextMenu();
    MMenu& menu = fixture.PopupMenu();
    ASSERT_EQ(menu.GetCount(), 3);
    EXPECT_EQ(ServicesFixture::TextOf(*menu.GetItems()[1]), "Two") << "the item shows the tab's content";
    fixture.Choose(2);
    EXPECT_EQ(tabs.GetSelected(), 2);
    EXPECT_EQ(changes.Count, 1);
    tabs.ContextMenu();
    fixture.Choose(2);
    EXPECT_EQ(changes.Count, 2) << "choosing the selected tab still notifies";
}
