// The plugin menu of a tile on the controller: the items it offers for each state of the plugin,
// what choosing one starts, and the notices shown instead of a menu.

#include "StowbayTestSupport.h"

#include "app/MStowbayItems.h"
#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MMenuWithSections.h"
#include "mwindows/core/MWindowMenu.h"

#include <cstdint>

using namespace AppTest;

namespace
{
// Each test builds the controller, sets the plugin's state, asks for the menu, then reads it with
// Describe or acts on it with Choose. Menu looks the popup up afresh on every call, so nothing
// here keeps a pointer to a menu that has gone.
class ContextMenuTest : public ControllerTest
{
protected:
    /** The controller online, as after a connection test that passed. */
    Stowbay& BuildOnline()
    {
        Build();
        // Set after Build, so that the online state holds whatever Build leaves in the flag.
        OfflineMode = false;
        return *Controller;
    }

    // Null both when no popup is open and when the open one is of another type.
    MMenuWithSections* Menu() { return dynamic_cast<MMenuWithSections*>(Gui.Module.GetPopupMenu()); }

    /** The open menu: "Section: item [id] (* when switched on)" for every item, sections separated by " | ". */
    std::string Describe()
    {
        MMenuWithSections* menu = Menu();
        if (!menu)
            return "<no menu>";
        std::string text;
        for (MControl* section : menu->SubControls)
        {
            std::string items;
            // Children that are not buttons are passed over, and a section without any button
            // leaves no trace in the text.
            for (MControl* child : section->SubControls)
                if (auto* item = dynamic_cast<MButton*>(child))
                    items += (items.empty() ? "" : ", ") + Trimmed(TextOf(item->Content)) + " [" + std::to_string(Id(*item)) + "]" +
                             (item->IsSwitched() ? "*" : "");
            if (!items.empty())
                text += (text.empty() ? "" : " | ") + Std(section->ID) + ": " + items;
        }
        return text;
    }

    // Cuts newlines and spaces from the end only; "Help \n" becomes "Help", while leading blanks
    // stay and would show up in a comparison.
    static std::string Trimmed(std::string text)
    {
        while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
            text.pop_back();
        return text;
    }

    // The tag's pointer value is itself the number, so it is converted and must not be
    // dereferenced.
    static std::intptr_t Id(MControl& item) { return reinterpret_cast<std::intptr_t>(item.Tags.GetPointer(MWindowMenu::ItemIDTag)); }

    /** Clicks the open menu's item with the identifier, then lets the queued choice arrive. */
    void Choose(std::intptr_t id)
    {
        MMenuWithSections* menu = Menu();
        // Ends only this helper when no menu is open; the calling test goes on to its own checks.
        ASSERT_NE(menu, nullptr);
        for (MControl* section : menu->SubControls)
            for (MControl* child : section->SubControls)
                if (auto* item = dynamic_cast<MButton*>(child); item && Id(*item) == id)
                {
                    MOnClickParams click;
                    click.Sender = item;
                    item->OnClick.ExecuteImmediately(click);
                    // The click handler only queues the choice; without this call the checks after
                    // Choose would run before the controller has acted.
                    MEventProcessor::Global.ExecuteEvents();
                    // Leaves both loops at once, since the choice may have closed the menu they
                    // walk over.
                    return;
                }
        FAIL() << "no item " << id;
    }

    /** Alpha installed at `version` with the fixed version `manual` (empty: automatic). */
    void InstallAlpha(const char* version, const char* manual)
    {
        // The installed state lives in two records, the package with its version and the plugin
        // with its fixed version; both are set so that they agree.
        MStowbayEngine::MPackageItem* main = FindPackage(*Controller, "Alpha-mac");
        main->Installed = true;
        main->Version = version;
        Plugin(0).Installed = true;
        Plugin(0).ManualVersion = manual;
    }
};
} // namespace

TEST_F(ContextMenuTest, ThreeReleasesGiveTheLatestThenTheOlderVersionsAndChoosingOneInstallsIt)
{
    BuildOnline();
    Controller->ShowPluginContextMenu(Plugin(0));
    // Alpha is not installed, so no item is switched on and Reinstall is missing. The older
    // versions count up from 5, newest first: 1.1 is 5 and 1.0 is 6.
    EXPECT_EQ(Describe(), "Version: Latest (2.0) [2], Version 1.1 [5], Version 1.0 [6] | Plugin: Help [3]");
    EXPECT_EQ(Controller->ContextMenuPlugin, 0);
    EXPECT_NE(ReadFile(Folder + "/log.txt").find("Plugin context menu requested for Alpha"), std::string::npos);

    // The answer must be ready before the choice, because the question comes up inside Choose.
    // Answer 0 accepts it, as the started run shows.
    Dialogs.Answer(0);
    Choose(6);
    ASSERT_EQ(Dialogs.Shown.size(), 1u);
    EXPECT_EQ(Dialogs.Shown[0].Caption, "Question");
    // Finding the text at position 0 means that it starts with this sentence; what follows is left
    // open.
    EXPECT_EQ(Dialogs.Shown[0].Text.rfind("You are about to change the Alpha plugin to version 1.0.", 0), 0u) << Dialogs.Shown[0].Text;
    EXPECT_EQ(Controller->ContextMenuPlugin, -1);
    EXPECT_EQ(Std(Plugin(0).ManualVersion), "1.0");
    MStowbayEngine::MPackageItem* main = FindPackage(*Controller, "Alpha-mac");
    EXPECT_EQ(Std(main->Version), "1.0");
    EXPECT_TRUE(main->Download && main->Install && main->Last);
    // The change brings in Fonts along with Alpha but leaves the unrelated Beta alone.
    EXPECT_TRUE(FindPackage(*Controller, "Fonts")->Download);
    EXPECT_FALSE(FindPackage(*Controller, "Beta")->Download);
    EXPECT_EQ(Controller->RunMode.load(), MRunMode::InstallChange);
    EXPECT_FALSE(Controller->InstallButton->IsEnabled()) << "the commands wait for the run";

    Controller->ShowPluginContextMenu(Plugin(0));
    EXPECT_EQ(Describe(), "Version: Latest (2.0) [2], Version 1.1 [5], Version 1.0 [6] | Plugin: Help [3]")
        << "the earlier menu stays, no new one opens while the run works";
    // No answer was prepared for the notice: Shown still holds just the question, while Modals
    // counts both.
    ASSERT_EQ(Dialogs.Shown.size(), 1u);
    EXPECT_EQ(Dialogs.Modals(), 2) << "the notice that the run works";
}

TEST_F(ContextMenuTest, AnInstalledPluginShowsItsVersionSwitchedOnAndCanBeReinstalled)
{
    BuildOnline();
    InstallAlpha("1.1", "1.1");
    Controller->ShowPluginContextMenu(Plugin(0));
    EXPECT_EQ(Describe(), "Version: Latest (2.0) [2], Version 1.1 [5]*, Version 1.0 [6] | Plugin: Reinstall plugin [1], Help [3]");

    // The version it is fixed to already: nothing to do, nothing asked.
    Choose(5);
    EXPECT_EQ(Dialogs.Modals(), 0);
    EXPECT_EQ(Controller->RunMode.load(), MRunMode::Idle);

    Controller->ShowPluginContextMenu(Plugin(0));
    Dialogs.Answer(0);
    Choose(1);
    ASSERT_EQ(Dialogs.Shown.size(), 1u);
    EXPECT_EQ(Dialogs.Shown[0].Text.rfind("Do you want to reinstall the Alpha plugin, version 1.1?", 0), 0u) << Dialogs.Shown[0].Text;
    // Reinstalling keeps the plugin fixed to 1.1 and does not move it to the latest version.
    EXPECT_EQ(Std(Plugin(0).ManualVersion), "1.1");
    EXPECT_EQ(Controller->RunMode.load(), MRunMode::InstallChange);
}

TEST_F(ContextMenuTest, LatestOnAPluginThatFollowsItAlreadyDoesNothingAndOtherwiseReturnsToAutomatic)
{
    BuildOnline();
    // An empty fixed version means automatic, so the mark sits on Latest and choosing it changes
    // nothing.
    InstallAlpha("2.0", "");
    Controller->ShowPluginContextMenu(Plugin(0));
    EXPECT_EQ(Describe(), "Version: Latest (2.0) [2]*, Version 1.1 [5], Version 1.0 [6] | Plugin: Reinstall plugin [1], Help [3]");
    Choose(2);
    EXPECT_EQ(Dialogs.Modals(), 0);
    EXPECT_EQ(Controller->RunMode.load(), MRunMode::Idle);

    // Now fixed to 1.0, the same item has work to do: it empties the fixed version and takes the
    // package from 1.0 to 2.0.
    InstallAlpha("1.0", "1.0");
    Controller->ShowPluginContextMenu(Plugin(0));
    Dialogs.Answer(0);
    Choose(2);
    EXPECT_EQ(Std(Plugin(0).ManualVersion), "");
    EXPECT_EQ(Std(FindPackage(*Controller, "Alpha-mac")->Version), "2.0");
    EXPECT_EQ(Controller->RunMode.load(), MRunMode::InstallChange);
}

TEST_F(ContextMenuTest, NoticesTakeThePlaceOfTheMenu)
{
    struct Case
    {
        const char* Name;
        bool Offline;
        // Index of the plugin: 0 is Alpha, 1 is Beta.
        int Plugin;
        std::uint8_t RunMode;
        const char* Notice;
    };
    const Case cases[] = {
        {"a run works", false, 0, MRunMode::UninstallAll, "Please wait until the current installation is finished."},
        {"nothing released", false, 1, MRunMode::Idle, "No installation packages are available for the Beta plugin on this platform."},
        {"nothing in the offline data", true, 0, MRunMode::Idle,
         "The loaded offline installation data contain no version of the Alpha plugin."},
    };
    // One controller serves all the cases, so each round sets the mode and the run state again and
    // clears the dialogs shown; otherwise the count of one would fail from the second case on.
    Build();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        OfflineMode = c.Offline;
        Controller->RunMode = c.RunMode;
        Dialogs.Shown.clear();
        Dialogs.Answer(0);
        Controller->ShowPluginContextMenu(Plugin(c.Plugin));
        ASSERT_EQ(Dialogs.Shown.size(), 1u);
        EXPECT_EQ(Dialogs.Shown[0].Text, c.Notice);
        EXPECT_EQ(Menu(), nullptr);
        EXPECT_EQ(Controller->ContextMenuPlugin, -1);
    }
}

TEST_F(ContextMenuTest, AnInstalledPluginWithoutVersionsStillOffersReinstallAndHelp)
{
    BuildOnline();
    Plugin(1).Installed = true;
    Controller->ShowPluginContextMenu(Plugin(1));
    // Beta has no released version, which gave a notice while it was not installed. Installed, it
    // gets a menu whose Version section is absent altogether.
    EXPECT_EQ(Describe(), "Plugin: Reinstall plugin [1], Help [3]");
    Choose(3);
    EXPECT_EQ(Gui.Services.CallsOf("ShowDetails").size(), 1u) << "the tile's help";
    EXPECT_EQ(Controller->RunMode.load(), MRunMode::Idle);
}

TEST_F(ContextMenuTest, ADisabledTileTellsThatItsPluginHasNoOfflineData)
{
    Build();
    Dialogs.Answer(0);
    // Called directly with the plugin's name; no menu is requested and no plugin state is set up.
    Stowbay::ShowInfoAboutIncompatibilityStatic(MStringT<60>("Alpha"));
    ASSERT_EQ(Dialogs.Shown.size(), 1u);
    EXPECT_EQ(Dialogs.Shown[0].Text, "The Alpha plugin  has no available offline installation data.\nTo install this plugin in offline "
                                     "mode, load offline installation data for this plugin.");
}

TEST_F(ContextMenuTest, ASilentRunOpensNoMenu)
{
    Build();
    SilentInstall = true;
    Controller->ShowPluginContextMenu(Plugin(0));
    EXPECT_EQ(Menu(), nullptr);
    // Silence covers notices too: the request ends without a menu and without a dialog.
    EXPECT_EQ(Dialogs.Modals(), 0);
    // The flag outlives the controller's call, so it is put back by hand. The checks above are
    // EXPECTs, which do not leave the test early; a failing ASSERT would skip this line.
    SilentInstall = false;
}
