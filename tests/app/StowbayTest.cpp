// The controller built in the test process on the headless test window system: what its
// construction leaves behind and what its destruction writes back.

#include "app/Stowbay.h"

#include "AppTestSupport.h"

#include "app/MAddonInstallers.h"
#include "kernel/MSystemPath.h"

#include "../mwindows/support/MTestGUI.h"

#include "mwindows/controls/MPanel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace AppTest;

namespace
{
// Prepares a settings folder with a small catalogue, a release database and two settings files,
// then lets each test construct the controller over it and look at its state, the log and the
// files. Everything the constructor reads, including the silent switches, has to be in place
// before construction. The destructor saves the settings, so tests that check what it wrote
// destroy the controller first. Unlike ControllerTest, this fixture does not stop the download
// thread, because starting it is part of what is tested.
class StowbayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Folder = PrepareSettingsFolder();
        // Nothing answers at these local addresses, so the controller falls back to the catalogue
        // stored below and starts in offline mode.
        MainServer = "https://127.0.0.1:1";
        Server = "https://127.0.0.1:1";
        MXmlItem definition;
        // Delta is marked msdonly, which makes the tile count depend on the run: two plugins with
        // a window, three in a silent run. Alpha has a separate visual name, so the tests can tell
        // which of the two is used.
        LoadText(definition, "<Definition><category name=\"Effects\" columns=\"2\"><item name=\"Alpha\" namevisual=\"Alpha FX\"/>"
                             "<item name=\"Beta\"/><item name=\"Delta\" msdonly=\"1\"/></category>"
                             "<files path=\"KWPKG/Alpha-mac\" flags=\"global\"/><files path=\"KWPKG/Beta\" flags=\"global\"/></Definition>");
        definition.SaveMBX(Text(Folder + "/KWInstallerDefinition.mbx"), true);
        MXmlItem database;
        LoadText(database, "<KWINSTALLERDATABASE><packages name=\"Alpha-mac\"><v version=\"1.0\"/></packages></KWINSTALLERDATABASE>");
        database.SaveMBX(Text(Folder + "/KWINSTALLERDATABASE.mbx"), true);
        // Beta is installed and still carries an Install mark, as a run that was cut short would
        // leave it; start-up must drop the second and keep the first.
        WriteFile(Folder + "/SettingsPlugins.xml", "<StowbayPluginsSettings><item name=\"Beta\" Installed=\"1\" Install=\"1\"/></StowbayPluginsSettings>");
        WriteFile(Folder + "/SettingsPackage.xml", "<StowbayPackagesSettings CheckAAX=\"0\" Scale=\"1.5\">"
                                                   "<item name=\"Alpha-mac\" Download=\"1\" Install=\"1\"/></StowbayPackagesSettings>");
        // Opened before any controller exists, because the tests look for lines that its
        // constructor writes.
        OpenApplicationLog(true);
    }
    void TearDown() override
    {
        // Needed even though a destroyed controller closes the log itself: after a failed
        // construction it is still open.
        CloseApplicationLog();
        // The silent switches are not part of the fixture, so a value set by one test would
        // otherwise reach the next.
        ResetRunSwitches();
    }

    std::string Folder;
    MTestGUI Gui;
};
} // namespace

TEST_F(StowbayTest, ConstructionLoadsTheCatalogueBuildsTilesAndStartsItsTimerAndThread)
{
    // Held by pointer so that the test can destroy it midway and then read what the destructor
    // saved.
    auto controller = std::make_unique<Stowbay>(Gui.Root());
    EXPECT_EQ(Std(controller->ID), "Kestowe");
    EXPECT_TRUE(controller->IsTopLevel());
    EXPECT_EQ(Stowbay::StowbayStaticPtr, controller.get());
    EXPECT_TRUE(OfflineMode);
    EXPECT_TRUE(controller->UpToDate);
    EXPECT_EQ(controller->PackageItems.Count, 2);
    ASSERT_EQ(controller->PluginItems.Count, 2) << "the distribution service's plugin has no tile in a run with a window";
    for (int i = 0; i < controller->PluginItems.Count; ++i)
    {
        MContainerColored* tile = controller->PluginItems[i]->Tile;
        ASSERT_NE(tile, nullptr);
        // The index is stored as the pointer value itself, so it is converted back and never
        // dereferenced: the second tile holds the value 1.
        EXPECT_EQ(reinterpret_cast<intptr_t>(tile->Tags.GetPointer(0)), i) << "the tile carries its plugin's index";
        // Offline, a plugin without a presets package can be chosen only when it is installed.
        EXPECT_EQ(static_cast<bool>(tile->Flags.ShowPressed), controller->PluginItems[i]->Installed) << i;
    }
    EXPECT_TRUE(controller->PluginItems[1]->Installed);
    EXPECT_EQ(Std(controller->PluginItems[0]->Tile->ID), "Alpha FX");
    EXPECT_EQ(controller->PackageItems[0]->Plugin, controller->PluginItems[0]);
    EXPECT_TRUE(controller->IsRunning()) << "the timer";
    EXPECT_EQ(controller->DownloadThread.Owner, controller.get());
    EXPECT_EQ(controller->Scale, 1.5);
    EXPECT_FALSE(controller->Options.Aax);
    std::vector<std::string> dialogs = Gui.System->CallsOf("DoModal");
    // Entries with "ran dry" are left out, as in DialogAnswers::Modals, so that what remains
    // counts the dialogs opened.
    std::erase_if(dialogs, [](const std::string& call) { return call.find("ran dry") != std::string::npos; });
    EXPECT_EQ(dialogs.size(), 1u) << "the notice of the offline mode, and no other box";
    EXPECT_EQ(Std(controller->PathMacroNames[1]), "{data}");
    EXPECT_EQ(Std(controller->UninstallFolder), Folder + "/Uninstall");

    // Marks of an interrupted run are dropped at start and both files saved.
    EXPECT_FALSE(controller->PackageItems[0]->Download || controller->PackageItems[0]->Install);
    EXPECT_FALSE(controller->PluginItems[1]->Install);
    EXPECT_TRUE(controller->PluginItems[1]->Installed);
    EXPECT_EQ(controller->SelectedPluginCount, 1) << "the installed plugin's tile is selected";
    const std::string log = ReadFile(Folder + "/log.txt");
    // A leading line feed in a search text requires the message to start a line of the log.
    for (const char* line : {"\nStowbay()", "Stowbay is in OFFLINE mode.", "\nStowbay up to date: 1", "\nStarting download thread ...",
                             "Download thread started.", "\nStowbay GUI created successfully."})
        EXPECT_NE(log.find(line), std::string::npos) << line;

    // Set without touching the box, so CheckVST3="0" in the saved file shows that the options are
    // what gets written.
    controller->Options.Vst3 = false;
    controller.reset();
    const std::string packages = ReadFile(Folder + "/SettingsPackage.xml");
    for (const char* option : {"CheckVST=\"1\"", "CheckVST3=\"0\"", "CheckAAX=\"0\"", "CheckOffInstallerMac=\"1\""})
        EXPECT_NE(packages.find(option), std::string::npos) << option;
    // Scale was not changed by the test; it has to survive the load and the save as 1.5.
    EXPECT_NE(packages.find("Scale=\"1.5\""), std::string::npos);
    EXPECT_NE(ReadFile(Folder + "/SettingsPlugins.xml").find("<item name=\"Beta\" Installed=\"1\" Install=\"0\""), std::string::npos);
    EXPECT_EQ(Stowbay::StowbayStaticPtr, nullptr);
    EXPECT_FALSE(Log.IsOpen()) << "the controller closes the log";
}

TEST_F(StowbayTest, ASilentRunWithoutServerBuildsTheControlsButStartsNoThread)
{
    // Both switches are read during construction, so they are set before the controller exists.
    SilentInstall = true;
    SilentProcessAll = true;
    Stowbay controller(Gui.Root());
    // The constructor alone sets the code and logs the closing line; no further call is made on
    // the controller.
    EXPECT_EQ(SilentReturnErrCode, 2);
    EXPECT_EQ(controller.PluginItems.Count, 3) << "a silent run keeps the distribution service's plugin";
    // The list holds the plugin names and not the visual ones: "Alpha", where the tile says "Alpha
    // FX".
    EXPECT_EQ(Std(SilentInstallList.GetString(",")), "Alpha,Beta,Delta");
    EXPECT_EQ(controller.DownloadThread.GetState(), MThread::StateIdle);
    const std::string log = ReadFile(Folder + "/log.txt");
    EXPECT_NE(log.find("All Stowbay controls were created successfully."), std::string::npos);
    EXPECT_NE(log.find("\nClosing Stowbay, error code: 2"), std::string::npos);
    EXPECT_EQ(log.find("Starting download thread"), std::string::npos);
    EXPECT_TRUE(Gui.System->CallsOf("DoModal").empty()) << "a silent run shows no dialog";
}

TEST_F(StowbayTest, ADefinitionWithoutPackagePathFailsTheConstruction)
{
    MXmlItem definition;
    LoadText(definition, "<Definition><files flags=\"global\"/></Definition>");
    // Replaces the definition from SetUp; its single files entry has no path attribute.
    definition.SaveMBX(Text(Folder + "/KWInstallerDefinition.mbx"), true);
    EXPECT_THROW(Stowbay controller(Gui.Root()), MException);
    // C++ runs no destructor for an object whose constructor threw, so the step that normally
    // closes the log does not happen.
    EXPECT_TRUE(Log.IsOpen()) << "a failed construction leaves the log to Main's report";
}

TEST_F(StowbayTest, AFailedSaveAtTheEndLosesNeitherTheOtherSaveNorTheProcess)
{
    auto controller = std::make_unique<Stowbay>(Gui.Root());
    // A value that is not in the file from SetUp, so finding it afterwards proves that the plugin
    // settings were saved by this controller.
    controller->PluginItems[0]->ManualVersion = "0.9";
    controller->PluginItems[0]->UpdateStatus();
    // A folder where the package settings belong: that save cannot replace it.
    std::filesystem::remove(Folder + "/SettingsPackage.xml");
    std::filesystem::create_directory(Folder + "/SettingsPackage.xml");
    // Both saves happen in here. An exception leaving the destructor would end the process, so the
    // failure must be contained and must not keep the plugin settings from being written.
    controller.reset();
    EXPECT_TRUE(std::filesystem::is_directory(Folder + "/SettingsPackage.xml"));
    EXPECT_NE(ReadFile(Folder + "/SettingsPlugins.xml").find("ManualVersion=\"0.9\""), std::string::npos);
}

TEST_F(StowbayTest, StartUpKeepsTheDrumFactoryFolderAndNeverStoresTheDiskRoot)
{
    const std::string config = Std(MAddonInstallers::GetTobriskConfigPath());
    {
        auto controller = std::make_unique<Stowbay>(Gui.Root());
        EXPECT_EQ(Std(controller->TobriskFactoryPath), Std(MAddonInstallers::GetTobriskFactoryPath()));
    }
    // With no folder chosen by the user, the stored path is the Tobrisk folder in the documents
    // folder.
    EXPECT_NE(ReadFile(config).find("Path=\"" + Std(MFile::SystemPath::Get(MFile::SystemPath::Documents)) + "/Tobrisk\""), std::string::npos)
        << ReadFile(config);
    WriteFile(config, "<TobriskConfig Path=\"/data/kits\"/>");
    auto controller = std::make_unique<Stowbay>(Gui.Root());
    EXPECT_EQ(Std(controller->TobriskFactoryPath), "/data/kits");
    // Read while the second controller is alive, so it shows that start-up itself left the user's
    // folder in the file.
    EXPECT_NE(ReadFile(config).find("Path=\"/data/kits\""), std::string::npos);
}
