// Catalogue building: package items from the definition, plugin items with their tiles and
// status, the links between them, and catalogue input that must not reach the file system.

#include "AppTestSupport.h"

#include "../mwindows/support/MTestGUI.h"

#include "mwindows/controls/MPanel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace AppTest;

namespace
{
/** An engine whose plugins get bare tiles in a window of the headless test GUI. */
class MTileEngine : public MRecordingEngine
{
public:
    // The area is held by reference and becomes the parent of each tile, so it must outlive the
    // engine.
    explicit MTileEngine(MControl& area) : Area(area) {}

    MContainerColored* CreatePluginTile(MPluginItem& plugin, int) override
    {
        auto* tile = new MContainerColored(Area, plugin.Name);
        // The callback captures nothing and counts in a static member, so calls from all tiles of
        // all engines add up in one number.
        tile->ToggleCallback = [](MContainerColored&, char) { ++ToggleCalls; };
        return tile;
    }

    MControl& Area;
    // Shared by every engine of the test program, which is why SetUp sets it back to 0 before each
    // test.
    static inline int ToggleCalls = 0;
};

class CatalogueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PrepareSettingsFolder();
        MTileEngine::ToggleCalls = 0;
    }
    // The tests write globals such as SilentInstall and SilentInstallList; left set, they would
    // turn the next test's run into a silent one.
    void TearDown() override { ResetRunSwitches(); }

    // Fills the four XML trees the engine builds from, each inside its root element, and has to
    // run before FillPackageItems and BuildPluginItems. The package settings start empty, so the
    // elements found there later were added by the building.
    void Load(MStowbayEngine& engine, const std::string& definition, const std::string& plugins = "", const std::string& database = "")
    {
        LoadText(engine.Definition, "<Definition>" + definition + "</Definition>");
        LoadText(engine.Database, "<KWINSTALLERDATABASE>" + database + "</KWINSTALLERDATABASE>");
        LoadText(engine.PackageSettings, "<StowbayPackagesSettings/>");
        LoadText(engine.PluginSettings, "<StowbayPluginsSettings>" + plugins + "</StowbayPluginsSettings>");
    }

    // Gives the names in the order of PackageItems, so a comparison checks the order and any
    // duplicates as well as the names.
    static std::vector<std::string> Names(const MStowbayEngine& engine)
    {
        std::vector<std::string> names;
        for (const MStowbayEngine::MPackageItem* package : engine.PackageItems)
            names.push_back(Std(package->Name));
        return names;
    }
};
} // namespace

// A name is the path without "KWPKG/" and with each further slash turned into an underscore:
// "KWPKG/Sub/Pack" becomes "Sub_Pack". A path that appears twice gives two items, so the four
// elements here make four packages but only three settings elements.
TEST_F(CatalogueTest, PackageNamesComeFromTheirPathsInDefinitionOrder)
{
    MRecordingEngine engine;
    Load(engine, "<files path=\"KWPKG/Sub/Pack\"/><files path=\"KWPKG/Effects/Foo\" flags=\"global\"/><files path=\"KWPKG/Fonts\"/>"
                 "<files path=\"KWPKG/Fonts\"/>");
    engine.FillPackageItems();
    EXPECT_EQ(Names(engine), (std::vector<std::string>{"Sub_Pack", "Effects_Foo", "Fonts", "Fonts"}));
    // Every package has its element in the package settings, and two of a name share the first.
    EXPECT_EQ(engine.PackageSettings.GetChildCount(), 3);
    EXPECT_EQ(&engine.PackageItems[2]->SettingsItem, &engine.PackageItems[3]->SettingsItem);
}

TEST_F(CatalogueTest, PackagePathsThatCouldLeaveThePackageCacheAreLeftOut)
{
    // The list covers parent and current folder steps, a leading, doubled or trailing slash, the
    // bare prefix, another or lower-case root, and characters such as a space, backslash, tilde or
    // semicolon.
    const char* const hostile[] = {"KWPKG/../../../Documents", "KWPKG/a/../../x", "/KWPKG/Foo", "KWPKG//Foo", "KWPKG/Foo/",
                                   "KWPKG/", "Other/Foo", "KWPKG/F oo", "KWPKG/Fo\\o", "KWPKG/./Foo", "KWPKG/..", "kwpkg/Foo",
                                   "KWPKG/~/Foo", "KWPKG/Foo;rm -rf"};
    for (const char* path : hostile)
    {
        MRecordingEngine engine;
        // The good path after the bad one shows that a refused path is skipped and the building
        // goes on. Its name also fixes what must stay allowed: letters, digits, hyphen, dot and
        // underscore.
        Load(engine, std::string("<files path=\"") + path + "\"/><files path=\"KWPKG/Good-1.0_x\"/>");
        engine.FillPackageItems();
        EXPECT_EQ(Names(engine), (std::vector<std::string>{"Good-1.0_x"})) << path;
        EXPECT_FALSE(MStowbayEngine::IsValidPackagePath(Text(path))) << path;
    }
}

// A missing path is handled differently from a refused one: it throws and ends the building. The
// packages before it stay in the list and those after it are never reached.
TEST_F(CatalogueTest, AFilesElementWithoutPathStopsTheBuilding)
{
    MRecordingEngine engine;
    Load(engine, "<files path=\"KWPKG/First\"/><files flags=\"global\"/><files path=\"KWPKG/Later\"/>");
    try
    {
        engine.FillPackageItems();
        FAIL() << "no exception";
    }
    catch (MException& exception)
    {
        EXPECT_EQ(Std(exception.GetMessage()), "Could not find required attribute (path).");
    }
    EXPECT_EQ(Names(engine), (std::vector<std::string>{"First"}));
}

// The suffixes "-presets", "-mac" and "-pc" are dropped before the comparison, also two in a row:
// "Foo-presets-mac" belongs to "Foo". The three calls depend on their order, since the linking
// needs both lists built.
TEST_F(CatalogueTest, PackagesLinkToThePluginOfTheirBaseName)
{
    MRecordingEngine engine;
    Load(engine,
         "<category name=\"c\" columns=\"2\"><item name=\"Foo\"/><item name=\"Bar\"/><item name=\"foo\"/></category>"
         "<files path=\"KWPKG/Foo\"/><files path=\"KWPKG/Foo-presets\"/><files path=\"KWPKG/Foo-mac\"/><files path=\"KWPKG/Foo-pc\"/>"
         "<files path=\"KWPKG/Foo-presets-mac\"/><files path=\"KWPKG/Bar-mac\"/><files path=\"KWPKG/Fonts\"/><files path=\"KWPKG/Baz\"/>");
    engine.FillPackageItems();
    engine.BuildPluginItems();
    engine.SetPluginInfoToPkgs();
    // Both numbers are indexes in definition order; a Plugin of -1 stands for a package without a
    // link.
    struct Case
    {
        int Package;
        int Plugin;
        const char* PluginName;
    };
    // "Foo" and "foo" are both plugins and names are compared without regard to case, so the later
    // one, index 2, gets the link, while PluginName still reads "Foo".
    const Case cases[] = {{0, 2, "Foo"}, {1, 2, "Foo"}, {2, 2, "Foo"}, {3, 2, "Foo"}, {4, 2, "Foo"}, {5, 1, "Bar"}, {6, -1, ""}, {7, -1, ""}};
    for (const Case& test : cases)
    {
        const MStowbayEngine::MPackageItem* package = engine.PackageItems[test.Package];
        EXPECT_EQ(package->Plugin, test.Plugin < 0 ? nullptr : engine.PluginItems[test.Plugin]) << Std(package->Name);
        EXPECT_EQ(Std(package->PluginName), test.PluginName) << Std(package->Name);
    }
    EXPECT_EQ(Std(engine.GetPluginNamesList().GetString(",")), "Foo,Bar,foo");
}

// For Foo, package 0 is not global, package 1 is excluded by mac="0", and package 2 is taken
// although its flag is written "Global". Package 3 would fit too but comes later.
TEST_F(CatalogueTest, APluginsMainPackageIsItsFirstGlobalPackageForThisPlatform)
{
    MRecordingEngine engine;
    Load(engine, "<category name=\"c\" columns=\"2\"><item name=\"Foo\"/><item name=\"Bar\"/><item name=\"Baz\"/></category>"
                 "<files path=\"KWPKG/Foo-presets\" flags=\"gbyplugfolder\"/><files path=\"KWPKG/Foo-pc\" flags=\"global\" mac=\"0\"/>"
                 "<files path=\"KWPKG/Foo-mac\" flags=\"Global\"/><files path=\"KWPKG/Foo\" flags=\"global\"/>"
                 "<files path=\"KWPKG/Bar-pc\" flags=\"global\" mac=\"0\"/><files path=\"KWPKG/Baz\" flags=\"gbyplugcompany\"/>");
    engine.FillPackageItems();
    engine.BuildPluginItems();
    engine.SetPluginInfoToPkgs();
    EXPECT_EQ(engine.GetMainPackage(*engine.PluginItems[0]), engine.PackageItems[2]);
    EXPECT_EQ(engine.GetMainPackage(*engine.PluginItems[1]), nullptr) << "only a package of the other platform";
    EXPECT_EQ(engine.GetMainPackage(*engine.PluginItems[2]), nullptr) << "no global package";
}

// With no category element the plugin list stays empty, and the linking has to cope with that and
// leave the package's pointer null.
TEST_F(CatalogueTest, WithoutPluginsNothingIsLinked)
{
    MRecordingEngine engine;
    Load(engine, "<files path=\"KWPKG/Foo\"/>");
    engine.FillPackageItems();
    engine.BuildPluginItems();
    engine.SetPluginInfoToPkgs();
    EXPECT_EQ(engine.GetPluginNamesList().Count, 0);
    EXPECT_EQ(engine.PackageItems[0]->Plugin, nullptr);
}

TEST_F(CatalogueTest, PluginsOfTheDistributionServiceOnlyAreLeftOutOfRunsWithAWindow)
{
    // Of 256 the low 8 bits are 0, so Wide counts as an ordinary plugin, while Delta with 1 does
    // not.
    const std::string definition = "<category name=\"Effects\" columns=\"3\"><item name=\"Alpha\"/><item name=\"Delta\" msdonly=\"1\"/>"
                                   "<item name=\"Wide\" msdonly=\"256\"/></category>"
                                   "<category name=\"Internal\" columns=\"1\" hidden=\"\"><item name=\"Secret\"/></category>";
    {
        MRecordingEngine engine;
        Load(engine, definition);
        engine.BuildPluginItems();
        EXPECT_EQ(Std(engine.GetPluginNamesList().GetString(",")), "Alpha,Wide,Secret") << "only the low 8 bits of msdonly count";
        // Index 2 is Secret, because Delta was left out and takes no index. Its category is hidden
        // by the mere presence of the attribute, whose value is empty.
        EXPECT_EQ(engine.PluginItems[2]->CategoryIndex, 1);
        EXPECT_TRUE(engine.PluginItems[2]->Hidden);
        EXPECT_FALSE(engine.PluginItems[0]->Hidden);
        EXPECT_EQ(SilentInstallList.Count, 0);
    }
    // Both switches must be set before BuildPluginItems, which fills SilentInstallList while it
    // builds. The list then includes Delta and the plugin of the hidden category too.
    SilentInstall = true;
    SilentProcessAll = true;
    MRecordingEngine engine;
    Load(engine, definition);
    engine.BuildPluginItems();
    EXPECT_EQ(Std(SilentInstallList.GetString(",")), "Alpha,Delta,Wide,Secret") << "a silent run for all plugins names them all";
}

TEST_F(CatalogueTest, CategoriesAndItemsNeedTheirRequiredAttributes)
{
    // Each definition lacks just one attribute: the category's name, its columns, or the item's
    // name, for which namevisual is no substitute.
    const char* const broken[] = {"<category columns=\"1\"><item name=\"A\"/></category>",
                                  "<category name=\"c\"><item name=\"A\"/></category>",
                                  "<category name=\"c\" columns=\"1\"><item namevisual=\"A\"/></category>"};
    for (const char* definition : broken)
    {
        MRecordingEngine engine;
        Load(engine, definition);
        EXPECT_THROW(engine.BuildPluginItems(), MException) << definition;
    }
}

TEST_F(CatalogueTest, PluginStatusTextsShowTheStateAndVersion)
{
    MRecordingEngine engine;
    Load(engine, "<category name=\"c\" columns=\"1\"><item name=\"A\"/></category>");
    engine.BuildPluginItems();
    MStowbayEngine::MPluginItem& plugin = *engine.PluginItems[0];
    struct Case
    {
        bool Installed;
        const char* Version;
        const char* Manual;
        bool Offline;
        bool OfflineData;
        const char* Text;
    };
    // For an installed plugin the version is shown, with "(manual)" added when a manual version is
    // set, and being offline changes nothing. For one not installed the version is ignored, and
    // only an offline run without offline data says so; otherwise the text is blank.
    const Case cases[] = {
        {true, "16.04", "16.04", false, false, "      Installed v16.04 (manual)"},
        {true, "16.04", "", true, false, "      Installed v16.04"},
        {true, "", "", false, false, "      Installed v"},
        {false, "16.04", "", false, false, "        "},
        {false, "", "", true, false, "        No inst. data"},
        {false, "", "", true, true, "        "},
    };
    for (const Case& test : cases)
    {
        plugin.Installed = test.Installed;
        plugin.Version = test.Version;
        plugin.ManualVersion = test.Manual;
        plugin.OfflineData = test.OfflineData;
        OfflineMode = test.Offline;
        EXPECT_EQ(Std(plugin.GetStatusText()), test.Text);
    }
}

TEST_F(CatalogueTest, PluginVersionsKeepTheirFirstTwoParts)
{
    MRecordingEngine engine;
    Load(engine, "<category name=\"c\" columns=\"1\"><item name=\"A\"/></category>");
    engine.BuildPluginItems();
    MStowbayEngine::MPluginItem& plugin = *engine.PluginItems[0];
    // The cut is made at the second dot: "16.04.1" keeps "16.04", whereas "7." has only one dot
    // and stays whole.
    const std::pair<const char*, const char*> cases[] = {{"16.04.1", "16.04"}, {"3", "3"}, {"1.2.3.4", "1.2"}, {"", ""}, {"7.", "7."}};
    for (const auto& [version, kept] : cases)
    {
        plugin.SetVersion(version);
        EXPECT_EQ(Std(plugin.Version), kept) << version;
        // The default "x" would come back if the attribute were missing, so the empty version is
        // shown to be stored as an empty value. SetVersion therefore has to update the settings
        // along with the field.
        EXPECT_EQ(Std(plugin.SettingsItem.GetAttribute("Version", "x")), kept);
    }
}

TEST_F(CatalogueTest, PluginsNeedTheirOwnPackagesAndTheCompanyOnes)
{
    MRecordingEngine engine;
    Load(engine,
         "<category name=\"c\" columns=\"1\"><item name=\"Foo\"/></category>"
         "<files path=\"KWPKG/Foo-mac\" flags=\"GLOBAL\"/><files path=\"KWPKG/Foo-presets\" flags=\"gbyplugfolder\"/>"
         "<files path=\"KWPKG/Bar-mac\" flags=\"global\"/><files path=\"KWPKG/Fonts\" flags=\"gbyplugcompany\"/>"
         "<files path=\"KWPKG/Foo-extra\" flags=\"other\"/>");
    engine.FillPackageItems();
    engine.BuildPluginItems();
    engine.SetPluginInfoToPkgs();
    const MStowbayEngine::MPluginItem& plugin = *engine.PluginItems[0];
    // In order: Foo's own global package, its own plugin folder package, another plugin's global
    // package, the company package that is linked to no plugin, and a package whose flag is none
    // of these.
    const bool expected[] = {true, true, false, true, false};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(plugin.NeedsPackage(*engine.PackageItems[i]), expected[i]) << Std(engine.PackageItems[i]->Name);
    // Once installed, a package is no longer needed. A silent run lifts that for the plugin's own
    // packages, but not for the company package.
    for (MStowbayEngine::MPackageItem* package : engine.PackageItems)
        package->Installed = true;
    EXPECT_FALSE(plugin.NeedsPackage(*engine.PackageItems[0]));
    EXPECT_FALSE(plugin.NeedsPackage(*engine.PackageItems[3]));
    SilentInstall = true;
    EXPECT_TRUE(plugin.NeedsPackage(*engine.PackageItems[0])) << "a silent run installs a plugin's own packages again";
    EXPECT_FALSE(plugin.NeedsPackage(*engine.PackageItems[3]));
}

TEST_F(CatalogueTest, TilesShowTheMarksOfTheirPlugins)
{
    MTestGUI gui;
    // The window is declared before the engine, so the engine is destroyed first and its Area
    // reference stays valid for its whole life.
    MWindow& window = gui.MakeWindow("Tiles", MVector2DT<int>(400, 300));
    MTileEngine engine(window);
    Load(engine, "<category name=\"c\" columns=\"2\"><item name=\"Installed\"/><item name=\"Marked\"/><item name=\"Leaving\"/>"
                 "<item name=\"Plain\"/></category>",
         "<item name=\"Installed\" Installed=\"1\"/><item name=\"Marked\" Install=\"1\"/>"
         "<item name=\"Leaving\" Installed=\"1\" Uninstall=\"1\"/>");
    // The marks are read from the plugin settings while the items are built, so the tiles already
    // have their look when this returns.
    engine.BuildPluginItems();
    const auto tile = [&](int i) -> MContainerColored& { return *engine.PluginItems[i]->Tile; };
    EXPECT_TRUE(tile(0).Selected);
    EXPECT_EQ(tile(0).BackgroundStdColor, MStdColor::Green);
    EXPECT_EQ(tile(0).BackgroundAlpha, 55);
    EXPECT_TRUE(tile(1).Selected);
    // Leaving has both marks, and the uninstall mark wins: the tile gets the plain shape colour
    // with alpha 16 in place of the green with 55 that Installed has.
    EXPECT_FALSE(tile(2).Selected) << "installed and leaving ends unselected";
    EXPECT_EQ(tile(2).BackgroundStdColor, MStdColor::Shape);
    EXPECT_EQ(tile(2).BackgroundAlpha, 16);
    // Installed, Marked and Leaving give one call each; Plain has no marks and gives none.
    EXPECT_EQ(MTileEngine::ToggleCalls, 3) << "once for each tile whose look the marks set";

    // A tile the user selected keeps its selection while its plugin has no marks.
    tile(3).Selected = 1;
    // Updating must only touch the selection when a mark calls for it, or each refresh would undo
    // the user's choice.
    engine.PluginItems[3]->UpdateStatus();
    EXPECT_TRUE(tile(3).Selected);
}

TEST_F(CatalogueTest, TheDistributionServiceDropsFixedVersionsOfTheListedPlugins)
{
    const std::string definition = "<category name=\"c\" columns=\"1\"><item name=\"Alpha\"/><item name=\"Beta\"/></category>";
    const std::string plugins = "<item name=\"Alpha\" ManualVersion=\"1.0\"/><item name=\"Beta\" ManualVersion=\"2.0\"/>";
    for (bool mossdeck : {false, true})
    {
        // Without the reset the second pass would start with the first pass's entry still in
        // SilentInstallList.
        ResetRunSwitches();
        SilentInstall = true;
        MossdeckSilent = mossdeck;
        // Written in capitals to show that the list is matched against plugin names without regard
        // to case.
        SilentInstallList.Add(MStringT<60>("ALPHA"));
        MRecordingEngine engine;
        Load(engine, definition, plugins);
        engine.BuildPluginItems();
        // Has to follow BuildPluginItems, which reads the manual versions from the settings. In
        // the first pass MossdeckSilent is false and the call must leave everything as it is.
        engine.DropManualVersionsForMossdeck();
        EXPECT_EQ(engine.PluginItems[0]->ManualVersion.IsEmpty(), mossdeck);
        EXPECT_EQ(Std(engine.PluginItems[1]->ManualVersion), "2.0") << "an unlisted plugin keeps its version";
        // The settings must lose the version too, or the next load would bring it back. The
        // attribute is emptied, not removed, since a missing one would give "x".
        EXPECT_EQ(Std(engine.PluginItems[0]->SettingsItem.GetAttribute("ManualVersion", "x")), mossdeck ? "" : "1.0");
    }
}
