// The plugin tiles of the controller's window: how the catalogue becomes headers, grids and
// tiles, the title labels, the search, the selection buttons and the count, and the web button.

#include "StowbayWindowSupport.h"

#include "StowbayTestSupport.h"
#include "../common/MScopedEnvironment.h"

#include "app/MStowbayPluginItem.h"
#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MEdit.h"
#include "mwindows/layouts/MLayoutGrid.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

using namespace AppTest;

namespace
{
/** The catalogue of most tests: a hidden category last, as the demo has it. */
const char* const Catalogue = "<Definition><category name=\"Effects\" columns=\"3\">"
                              "<item name=\"Alpha\" namevisual=\"Alpha FX\" postfix=\"(new)\"/><item name=\"Big alpha\"/>"
                              "<item name=\"\xC3\x84ther\" free=\"1\"/></category>"
                              "<category name=\"Free effects\" columns=\"2\"><item name=\"Glimmer\"/></category>"
                              "<category name=\"Internal\" columns=\"2\" hidden=\"1\"><item name=\"Secret\"/></category></Definition>";

// Slot 0 of a control's tags carries a plain number in the form of a pointer, so the cast recovers
// an index and the result must not be dereferenced. The tests compare it with positions in
// `PluginItems`.
intptr_t TileIndex(const MControl& control)
{
    return reinterpret_cast<intptr_t>(control.Tags.GetPointer(0));
}

// Looks through direct children only and returns the first whose ID matches, or null when none
// does. Callers assert on the result before they hand it to a handler as sender.
MControl* FindChild(MControl& parent, const char* id)
{
    for (MControl* child : parent.SubControls)
        if (Std(child->ID) == id)
            return child;
    return nullptr;
}

// Adds nothing to the shared fixture; the separate type gives these tests a suite name of their
// own.
class StowbayTilesTest : public StowbayWindowFixture
{
};
} // namespace

// Of the six items, a2 is marked `msdonly` and gets no plugin item, and the indices close up over
// the gap: a3 takes index 1, not 2. Tile tags, `PluginItems` and the grid cells all have to agree
// on this shortened numbering.
TEST_F(StowbayTilesTest, TileIndicesFollowTheCatalogueWithoutTheDistributionServiceItems)
{
    Stowbay& controller = Build("<Definition><category name=\"First\" columns=\"2\"><item name=\"a1\"/><item name=\"a2\" msdonly=\"1\"/>"
                                "<item name=\"a3\" namevisual=\"Third\"/><item name=\"a4\"/></category>"
                                "<category name=\"Second\" columns=\"2\"><item name=\"b1\"/><item name=\"Glimmer\"/></category></Definition>");
    // Fatal on a wrong count, because the loop below indexes five entries.
    ASSERT_EQ(controller.PluginItems.Count, 5);
    const char* names[] = {"a1", "a3", "a4", "b1", "Glimmer"};
    for (int i = 0; i < 5; ++i)
    {
        MStowbayEngine::MPluginItem& plugin = *controller.PluginItems[i];
        EXPECT_EQ(Std(plugin.Name), names[i]);
        // Indices 0 to 2 are a1, a3 and a4 of the first category; 3 and 4 are b1 and Glimmer of
        // the second.
        EXPECT_EQ(plugin.CategoryIndex, i < 3 ? 0 : 1);
        ASSERT_NE(plugin.Tile, nullptr);
        EXPECT_EQ(TileIndex(*plugin.Tile), i);
        // The order of the children matters as well as their number: the checks below take index 2
        // as the status line and index 3 as the web button.
        ASSERT_EQ(plugin.Tile->SubControls.Count, 4) << "picture, title, status line and web button";
        // Each child carries the index of its tile, so a control inside the tile can be traced to
        // the plugin as well as the tile itself.
        for (MControl* child : plugin.Tile->SubControls)
            EXPECT_EQ(TileIndex(*child), i) << Std(child->ID);
        EXPECT_EQ(plugin.StatusLabel, plugin.Tile->SubControls[2]);
        EXPECT_TRUE(plugin.StatusLabel->Flags.MouseTransparent) << "a press on the status line is a press on the tile";
        EXPECT_FALSE(plugin.Tile->SubControls[3]->Flags.MouseTransparent) << "the web button keeps its presses";
        EXPECT_EQ(controller.GetPluginOfControl(plugin.Tile->SubControls[3]), &plugin);
    }
    // Item a3 has the display name "Third", which separates the two uses: the tile's ID comes from
    // the display name, the web page from the plain name.
    EXPECT_EQ(Std(controller.PluginItems[1]->Tile->ID), "Third") << "the display name names the tile";
    EXPECT_EQ(Std(controller.PluginItems[1]->WebPage), "https://www.brenmoor.com/a3") << "the page is the plugin's name";
    // Glimmer is a case where the page differs from the plugin's name.
    EXPECT_EQ(Std(controller.PluginItems[4]->WebPage), "https://www.brenmoor.com/Glimmerfold");

    ASSERT_EQ(controller.CategoryHeaders.Count, 2);
    EXPECT_EQ(Std(controller.CategoryHeaders[1]->Content.Data().Text), "Second");
    // The tile area may hold layouts of other kinds, so the cast keeps just the grids, in the
    // order of their categories.
    std::vector<MLayoutGrid*> grids;
    for (MLayout* layout : controller.TileArea->Layouts)
        if (auto* grid = dynamic_cast<MLayoutGrid*>(layout))
            grids.push_back(grid);
    ASSERT_EQ(grids.size(), 2u);
    // Three tiles in two columns fill one row and start a second, so a4, the tile with index 2,
    // lands in row 1, column 0.
    EXPECT_EQ(grids[0]->GetRowCount(), 2) << "three tiles in rows of two";
    EXPECT_EQ(grids[0]->GetCell(1, 0), controller.PluginItems[2]->Tile);
    EXPECT_EQ(grids[1]->GetRowCount(), 1);
    // Positions are meaningful here because `Build` has already shown the window at its fixed
    // size: a3 stands to the right of a1, and a4 below it.
    EXPECT_GT(controller.PluginItems[1]->Tile->WindowPosition.X, controller.PluginItems[0]->Tile->WindowPosition.X);
    EXPECT_GT(controller.PluginItems[2]->Tile->WindowPosition.Y, controller.PluginItems[0]->Tile->WindowPosition.Y);
}

TEST_F(StowbayTilesTest, ASilentRunMakesNoTilesAndEveryPluginStillTakesPart)
{
    // A silent run shows no window: its plugins are items as the engine alone makes them.
    SilentInstall = true;
    // The switch has to be set before this call, since `Open` reads it right after constructing
    // the controller and then skips both showing and `Initialize`.
    Stowbay& controller = Build(Catalogue);
    ASSERT_EQ(controller.PluginItems.Count, 5);
    for (MStowbayEngine::MPluginItem* plugin : controller.PluginItems)
    {
        EXPECT_EQ(plugin->Tile, nullptr) << Std(plugin->Name);
        EXPECT_EQ(plugin->StatusLabel, nullptr) << Std(plugin->Name);
        // `HasTile` is true although the `Tile` pointer is null, so it cannot be used as a null
        // check before touching the tile.
        EXPECT_TRUE(controller.HasTile(*plugin)) << Std(plugin->Name);
    }
    EXPECT_EQ(controller.CategoryHeaders.Count, 0);
}

// The cases fix an order of precedence. A postfix of exactly (new), (alpha) or (beta), in either
// letter case, is coloured and wins even over a free plugin. Otherwise a free plugin shows FREE in
// place of its postfix, so "soon" disappears. Any other postfix is passed through unchanged.
TEST_F(StowbayTilesTest, TitleLabelsColourTheirPostfixOrMarkFreePlugins)
{
    Build("<Definition><category name=\"Effects\" columns=\"3\">"
          "<item name=\"New\" postfix=\"(new)\"/><item name=\"Shouting\" postfix=\"(NEW)\"/><item name=\"Alpha\" postfix=\"(alpha)\"/>"
          "<item name=\"Beta\" postfix=\"(Beta)\"/><item name=\"Blank\" postfix=\"(new) \"/><item name=\"FreeNew\" free=\"1\" postfix=\"(new)\"/>"
          "<item name=\"FreeOther\" free=\"1\" postfix=\"soon\"/><item name=\"Plain\"/><item name=\"Other\" postfix=\"v2\"/></category>"
          "<category name=\"FREE EFFECTS\" columns=\"1\"><item name=\"Gift\"/></category></Definition>");
    // "Blank" has a trailing space after (new), which is enough to lose the colour. "Gift" has no
    // `free` attribute; its mark comes from the category name, here in capitals.
    const std::pair<const char*, const char*> cases[] = {
        {"New", "<cgreen>(new)</cgreen>"},       {"Shouting", "<cgreen>(NEW)</cgreen>"}, {"Alpha", "<cblue>(alpha)</cblue>"},
        {"Beta", "<cblue>(Beta)</cblue>"},       {"Blank", "(new) "},                    {"FreeNew", "<cgreen>(new)</cgreen>"},
        {"FreeOther", "<cred>FREE</cred>"},      {"Plain", ""},                          {"Other", "v2"},
        {"Gift", "<cred>FREE</cred>"},
    };
    for (const auto& [name, markup] : cases)
        EXPECT_EQ(Std(Stowbay::GetTileLabelMarkup(Plugin(name))), markup) << name;
}

TEST_F(StowbayTilesTest, TheSearchFoldsOnlyAsciiLettersAndClearingItShowsEverythingAgain)
{
    Stowbay& controller = Build(Catalogue);
    // Sets the text and then calls the handler itself, so the checks do not depend on the edit
    // sending a notification.
    const auto search = [&](const char* text) {
        controller.SearchEdit->SetText(Text(text));
        Call(&Stowbay::OnSearchPlugins, controller.SearchEdit);
    };
    // Joins the names of the visible tiles in catalogue order, so one string comparison covers
    // both which tiles are shown and which are not.
    const auto shown = [&] {
        std::string names;
        for (MStowbayEngine::MPluginItem* plugin : controller.PluginItems)
            if (plugin->Tile->Flags.Visible)
                names += (names.empty() ? "" : ",") + Std(plugin->Name);
        return names;
    };
    // One digit for each header in catalogue order: "100" means that only Effects is visible.
    const auto headers = [&] {
        std::string flags;
        for (MStatic* header : controller.CategoryHeaders)
            flags += header->Flags.Visible ? '1' : '0';
        return flags;
    };
    ASSERT_EQ(shown(), "Alpha,Big alpha,\xC3\x84ther,Glimmer,Secret") << "hidden categories are shown at first";

    // Matches inside the name and ignores ASCII case, so both "Alpha" and "Big alpha" are found.
    search("ALP");
    EXPECT_EQ(shown(), "Alpha,Big alpha");
    EXPECT_EQ(headers(), "100") << "the hidden category's header goes with its tiles";
    // The two letters differ in their second UTF-8 byte, A4 against 84, and bytes outside ASCII
    // are compared as they are.
    search("\xC3\xA4ther");
    EXPECT_EQ(shown(), "") << "a lower-case \xC3\xA4 does not match \xC3\x84";
    // The capitals THER fold to match "ther", while the first letter matches byte for byte.
    search("\xC3\x84THER");
    EXPECT_EQ(shown(), "\xC3\x84ther");
    // Only "Big alpha" has a blank directly before an "a"; trimming the search text would bring
    // "Alpha" back too.
    search(" a");
    EXPECT_EQ(shown(), "Big alpha") << "the blank is part of the text";
    search("glim");
    EXPECT_EQ(shown(), "Glimmer");
    EXPECT_EQ(headers(), "010");
    // A plugin of a hidden category can be found by searching, and its header appears with it.
    search("sec");
    EXPECT_EQ(shown(), "Secret");
    EXPECT_EQ(headers(), "001");

    Call(&Stowbay::OnClearSearchPlugins);
    EXPECT_EQ(Std(controller.SearchEdit->GetText()), "");
    EXPECT_EQ(shown(), "Alpha,Big alpha,\xC3\x84ther,Glimmer,Secret");
    EXPECT_EQ(headers(), "111") << "clearing the search shows every header again";
}

TEST_F(StowbayTilesTest, SelectionButtonsSelectShownEnabledTilesAndCountOnce)
{
    Stowbay& controller = Build(Catalogue);
    // The counts that follow rely on being offline, which the fixture arranges with a server
    // address where nothing answers.
    ASSERT_TRUE(OfflineMode);
    EXPECT_EQ(CountLabel(), "0");
    // The database written by `Build` has no versions, so offline data is granted by hand to this
    // one plugin.
    Plugin("Alpha").OfflineData = true;

    // Offline only plugins with offline data are selected by "Select all"; "Select free" does not ask.
    Call(&Stowbay::OnSelectAllBundles);
    EXPECT_EQ(CountLabel(), "1");
    EXPECT_TRUE(Plugin("Alpha").Tile->Selected);
    // A selected tile is green at alpha 55; an unselected one goes back to the `Shape` colour at
    // alpha 16, as checked after "Select none".
    EXPECT_EQ(Plugin("Alpha").Tile->BackgroundStdColor, MStdColor::Green);
    EXPECT_EQ(Plugin("Alpha").Tile->BackgroundAlpha, 55);
    Call(&Stowbay::OnSelectFreePlugins);
    EXPECT_EQ(CountLabel(), "2");
    // This plugin has no offline data and is selected all the same.
    EXPECT_TRUE(Plugin("\xC3\x84ther").Tile->Selected);

    Plugin("Glimmer").Tile->SetEnabled(false);
    Call(&Stowbay::OnSelectNoneBundles);
    EXPECT_EQ(CountLabel(), "0");
    EXPECT_EQ(Plugin("Alpha").Tile->BackgroundStdColor, MStdColor::Shape);
    EXPECT_EQ(Plugin("Alpha").Tile->BackgroundAlpha, 16);

    // Online, offline data no longer limits the choice: five tiles less the disabled Glimmer leave
    // four.
    OfflineMode = false;
    Call(&Stowbay::OnSelectAllBundles);
    EXPECT_EQ(CountLabel(), "4") << "every shown, enabled tile, the hidden category's too";
    EXPECT_FALSE(Plugin("Glimmer").Tile->Selected) << "a disabled tile is left alone";
    // Enabled again so that visibility alone decides the next count.
    Plugin("Glimmer").Tile->SetEnabled(true);

    // Starts from an empty selection; otherwise tiles selected earlier and now hidden by the
    // search could blur the count.
    Call(&Stowbay::OnSelectNoneBundles);
    controller.SearchEdit->SetText(Text("alpha"));
    Call(&Stowbay::OnSearchPlugins);
    Call(&Stowbay::OnSelectAllBundles);
    EXPECT_EQ(CountLabel(), "2") << "tiles the search hides are not selected";

    // A press on a tile counts at once.
    Plugin("Alpha").Tile->Click(0);
    // Alpha was one of the two selected tiles, so the press switches it off and the count falls
    // from 2 to 1 without the test calling a handler.
    EXPECT_EQ(CountLabel(), "1");
    EXPECT_EQ(controller.SelectedPluginCount, 1);
}

TEST_F(StowbayTilesTest, SelectAllWithCtrlAltShiftRevealsHiddenPluginsInstead)
{
    Stowbay& controller = Build(Catalogue);
    // Offline, no plugin here would have data to install, and the count of 2 below could not be
    // reached.
    OfflineMode = false;
    controller.SearchEdit->SetText(Text("alpha"));
    Call(&Stowbay::OnSearchPlugins);
    // The search hid this tile, not its category's `hidden` attribute, since such tiles are
    // visible at first.
    ASSERT_FALSE(Plugin("Secret").Tile->Flags.Visible);
    ASSERT_FALSE(controller.CategoryHeaders[2]->Flags.Visible);

    Gui.System->Buttons = MSystemEventFlags::Command | MSystemEventFlags::Option;
    Call(&Stowbay::OnSelectAllBundles);
    EXPECT_EQ(CountLabel(), "2") << "Ctrl and Alt alone select";

    // Brings the count back to 0, so that the final check can show that the full key combination
    // selected nothing.
    Call(&Stowbay::OnSelectNoneBundles);
    Gui.System->Buttons = MSystemEventFlags::Command | MSystemEventFlags::Option | MSystemEventFlags::Shift;
    Call(&Stowbay::OnSelectAllBundles);
    // Secret appears although "alpha" is still in the search box. Glimmer was hidden by the same
    // search but belongs to an ordinary category, so it stays hidden.
    EXPECT_TRUE(Plugin("Secret").Tile->Flags.Visible);
    EXPECT_TRUE(controller.CategoryHeaders[2]->Flags.Visible);
    EXPECT_FALSE(Plugin("Glimmer").Tile->Flags.Visible) << "only hidden plugins are revealed";
    EXPECT_EQ(CountLabel(), "0") << "nothing is selected";
}

TEST_F(StowbayTilesTest, TheWebButtonHandsTheEncodedPageToTheBrowserAsOneArgument)
{
    const std::string home = std::getenv("HOME");
    std::filesystem::create_directories(home + "/bin");
    const std::string opener = home + "/bin/xdg-open";
    WriteFile(opener, "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> \"$HOME/opened\"\ntouch \"$HOME/opened.done\"\n");
    chmod(opener.c_str(), 0755);
    const MScopedEnvironment path("PATH", (home + "/bin:" + std::getenv("PATH")).c_str());

    // The name holds a quote, blanks, a command substitution and a question mark, characters that
    // a shell or a URL would otherwise interpret.
    Stowbay& controller = Build("<Definition><category name=\"Effects\" columns=\"1\">"
                                "<item name=\"It's a $(touch pwned) test?\"/></category></Definition>");
    MControl* www = FindChild(*controller.PluginItems[0]->Tile, "www");
    ASSERT_NE(www, nullptr);
    Call(&Stowbay::OnExecutePluginWWW, www);
    // The opener may still be running when the handler returns, so the test polls for up to 1000 ×
    // 5 ms, about five seconds.
    for (int i = 0; i < 1000 && !std::filesystem::exists(home + "/opened.done"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The leading "1" shows that the whole address arrived as a single argument, blanks and all,
    // with each special character percent-encoded: the quote as %27, the dollar sign as %24.
    EXPECT_EQ(ReadFile(home + "/opened"), "1|https://www.brenmoor.com/It%27s%20a%20%24%28touch%20pwned%29%20test%3F\n");
    // Had the substitution been run, the file would appear in the working directory of whichever
    // process ran it, so both likely places are checked.
    EXPECT_FALSE(std::filesystem::exists("pwned"));
    EXPECT_FALSE(std::filesystem::exists(home + "/pwned"));
}

TEST_F(StowbayTilesTest, TheWebButtonWithoutAnOpenerSaysSoInABoxAndTheLog)
{
    Stowbay& controller = Build("<Definition><category name=\"Effects\" columns=\"1\"><item name=\"Alpha\"/></category></Definition>");
    MControl* www = FindChild(*controller.PluginItems[0]->Tile, "www");
    ASSERT_NE(www, nullptr);
    DialogAnswers dialogs(Gui);
    // The answer is supplied beforehand because the box opens and is answered within the handler
    // call.
    dialogs.Answer(0);
    {
        // No xdg-open on the search path.
        const MScopedEnvironment path("PATH", (std::string(std::getenv("HOME")) + "/no-programs").c_str());
        Call(&Stowbay::OnExecutePluginWWW, www);
    }
    const std::string message = "The web page https://www.brenmoor.com/Alpha cannot be opened: the program xdg-open, which hands it to the web "
                                "browser, could not be started. Install it (the package xdg-utils) or open the page in a browser yourself.";
    ASSERT_EQ(dialogs.Shown.size(), 1u);
    EXPECT_EQ(dialogs.Shown[0].Caption, "Error");
    EXPECT_EQ(dialogs.Shown[0].Text, message);
    EXPECT_NE(LogText().find(message), std::string::npos) << LogText();
}

// The accepted range is 1 to 1000 columns: 2147483647 becomes 1000 and -7 becomes 1.
TEST_F(StowbayTilesTest, ColumnCountsOutsideTheirBoundsAreBroughtWithinThem)
{
    Stowbay& controller = Build("<Definition><category name=\"Wide\" columns=\"2147483647\"><item name=\"a\"/><item name=\"b\"/></category>"
                                "<category name=\"None\" columns=\"-7\"><item name=\"c\"/><item name=\"d\"/></category></Definition>");
    std::vector<int> columns;
    for (MLayout* layout : controller.TileArea->Layouts)
        if (auto* grid = dynamic_cast<MLayoutGrid*>(layout))
            columns.push_back(grid->Columns);
    EXPECT_EQ(columns, (std::vector<int>{1000, 1}));
    EXPECT_EQ(Plugin("d").Tile->WindowPosition.X, Plugin("c").Tile->WindowPosition.X) << "one column: one tile per row";
}

TEST_F(StowbayTilesTest, DecliningTheRemovalOfEveryPluginSelectsItsTileInLookToo)
{
    // Plugin and package are both recorded as installed, which is why the tile starts out
    // selected.
    Stowbay& controller =
        Build("<Definition><category name=\"Effects\" columns=\"2\"><item name=\"Alpha\"/></category>"
              "<files path=\"KWPKG/Alpha-mac\" flags=\"global\"/></Definition>",
              "<StowbayPluginsSettings><item name=\"Alpha\" Installed=\"1\" Version=\"1.0\"/></StowbayPluginsSettings>",
              "<StowbayPackagesSettings><item name=\"Alpha-mac\" Installed=\"1\" Version=\"1.0\"/></StowbayPackagesSettings>");
    MContainerColored& tile = *Plugin("Alpha").Tile;
    ASSERT_TRUE(tile.Selected);
    // Deselects the only installed plugin, and applying an empty selection means removing
    // everything.
    tile.Click(0);
    ASSERT_FALSE(tile.Selected);
    EXPECT_EQ(CountLabel(), "0");

    DialogAnswers dialogs(Gui);
    dialogs.Answer(1);
    controller.InstallChangeSelectedPlugins(false, false);
    ASSERT_EQ(dialogs.Shown.size(), 1u);
    EXPECT_EQ(dialogs.Shown[0].Text, "No plugin is selected, so all 1 installed plugins will be uninstalled.\n\nDo you want to continue?");
    // Declining starts no run; the selection is then put back to match what is installed, in flag,
    // colour and count alike.
    EXPECT_EQ(controller.RunMode.load(), MRunMode::Idle);
    EXPECT_TRUE(tile.Selected);
    EXPECT_EQ(tile.BackgroundStdColor, MStdColor::Green) << "selected in look as well";
    EXPECT_EQ(tile.BackgroundAlpha, 55);
    EXPECT_EQ(CountLabel(), "1");
}

TEST_F(StowbayTilesTest, APluginThatCannotBeInstalledIsReportedAndItsTileKeepsItsState)
{
    // Nothing of Beta is released; the fonts it would share are.
    WriteCatalogue(Folder);
    // `Open` rather than `Build`, since the files are already in the folder and `Build` would
    // write its own.
    Stowbay& controller = Open();
    // The fonts package does have a release, so a run that went ahead for Beta would have
    // something to fetch; that makes the `Idle` check below meaningful.
    ASSERT_EQ(Std(FindPackage(controller, "Fonts")->Version), "1.0");
    MStowbayEngine::MPluginItem& beta = Plugin("Beta");
    // Chosen as online, where every tile can be.
    beta.Tile->Flags.ShowPressed = true;
    beta.Tile->Click(1);
    // Kept to show later that the refused run leaves the tile's status text untouched.
    const std::string before = Std(beta.StatusLabel->Content.Data().Text);

    DialogAnswers dialogs(Gui);
    dialogs.Answer(0);
    controller.InstallChangeSelectedPlugins(false, false);
    ASSERT_EQ(dialogs.Shown.size(), 1u);
    EXPECT_EQ(dialogs.Shown[0].Caption, "Error");
    EXPECT_EQ(dialogs.Shown[0].Text,
              "Nothing was installed.\n\nPlugin Beta has nothing to install on this computer. Its package has no released version.");
    EXPECT_EQ(controller.RunMode.load(), MRunMode::Idle) << "the fonts are not fetched for it";
    EXPECT_FALSE(beta.Installed);
    // The request to install is dropped while the tile stays selected: `Install` belongs to the
    // run, `Selected` to the user.
    EXPECT_FALSE(beta.Install);
    EXPECT_EQ(Std(beta.StatusLabel->Content.Data().Text), before);
    EXPECT_TRUE(beta.Tile->Selected) << "still the user's choice";
    EXPECT_EQ(Std(beta.SettingsItem.GetAttribute(MStringT<60>("Installed"), MStringT<60>())), "0");
    EXPECT_TRUE(LogText().find("Error: Plugin Beta has nothing to install on this computer.") != std::string::npos) << LogText();
    // The box is closed: the status line, at the window's next tick, still tells how the run ended.
    controller.UpdateDownloadInfo();
    // The same message as in the box, with the blank line after the first sentence reduced to a
    // single space to fit one line.
    EXPECT_EQ(StatusLine(), "Nothing was installed. Plugin Beta has nothing to install on this computer. Its package has no released version.");
}
