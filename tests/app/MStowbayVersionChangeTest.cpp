// Switching a plugin between versions on a fixture catalogue: which versions are offered, the
// question asked, and what the run marks when the user agrees (and that nothing changes when the
// user declines or the version cannot be had).

#include "AppTestSupport.h"

#include "kernel/MFile.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace AppTest;

namespace
{
/** An engine that records its questions and answers them as told, and the packages it installs. */
class MAskingEngine : public MSequencingEngine
{
public:
    // The question is recorded before the answer is returned, so a test can check its text even
    // when the user declines. GreenYes keeps only the colour of the latest question.
    bool AskYesNo(const MStringT<60>& text, bool colour) override
    {
        Questions.push_back(Std(text));
        GreenYes = colour;
        return Answer;
    }
    // Only the on/off state is kept; the second argument is ignored. ControlsEnabled starts as
    // true, so a test that finds it false knows the engine has switched the controls off.
    void EnableInstallControls(bool enable, int) override { ControlsEnabled = enable; }

    std::vector<std::string> Questions;
    bool Answer = true;
    bool GreenYes = false;
    bool ControlsEnabled = true;
};

// Alpha's binaries exist for this system ("-mac") and another ("-pc"); its presets cannot be
// installed on this machine ("archenabled" 0); the fonts belong to every plugin; Beta has only a
// package of the other system.
const char* const VersionChangeDefinition =
    "<Definition><category name=\"E\" columns=\"2\"><item name=\"Alpha\"/><item name=\"Beta\"/><item name=\"Gamma\"/></category>"
    "<files path=\"KWPKG/Fonts\" flags=\"gbyplugcompany\"/>"
    "<files path=\"KWPKG/Alpha-presets\" flags=\"gbyplugfolder\" archenabled=\"0\"/>"
    "<files path=\"KWPKG/Alpha-mac\" flags=\"global\"/>"
    "<files path=\"KWPKG/Alpha-pc\" flags=\"global\" mac=\"0\"/>"
    "<files path=\"KWPKG/Beta-pc\" flags=\"global\" mac=\"0\"/>"
    "<files path=\"KWPKG/Gamma\" flags=\"global\"/></Definition>";

// Alpha-mac: 1.0, 1.1, a beta 1.5, an element without version, then 2.0 (the latest).
const char* const VersionChangeDatabase =
    "<KWINSTALLERDATABASE>"
    "<packages name=\"Fonts\"><v version=\"1.0\" size=\"10\" time=\"2023-01-01 10:00:00\"/></packages>"
    "<packages name=\"Alpha-presets\"><v version=\"1.0\" size=\"10\" time=\"2023-01-01 10:00:00\"/></packages>"
    "<packages name=\"Alpha-mac\"><v version=\"1.0\" size=\"10\" time=\"2023-01-01 10:00:00\"/>"
    "<v version=\"1.1\" size=\"10\" time=\"2023-02-01 10:00:00\"/><v version=\"1.5\" beta=\"1\" size=\"10\" time=\"2023-03-01 10:00:00\"/>"
    "<v size=\"10\" time=\"2023-03-02 10:00:00\"/><v version=\"2.0\" size=\"10\" time=\"2023-04-01 10:00:00\"/></packages>"
    "<packages name=\"Alpha-pc\"><v version=\"2.0\" size=\"10\" time=\"2023-04-01 10:00:00\"/></packages>"
    "<packages name=\"Gamma\"><v version=\"1.0\" size=\"10\" time=\"2023-01-01 10:00:00\"/>"
    "<v version=\"3.0\" size=\"10\" time=\"2023-05-01 10:00:00\"/><v version=\"3.1\" beta=\"1\" size=\"10\" time=\"2023-06-01 10:00:00\"/></packages>"
    "</KWINSTALLERDATABASE>";

// GoogleTest builds a new fixture object for each test, so the engine, its recorded questions and
// its package marks start afresh every time. The catalogue is loaded from the two texts above,
// without any download.
class VersionChangeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The folder comes before the log, because the tests later read log.txt from this same
        // folder.
        Settings = PrepareSettingsFolder();
        OpenApplicationLog(true);
        LoadText(Engine.Definition, VersionChangeDefinition);
        LoadText(Engine.Database, VersionChangeDatabase);
        LoadText(Engine.PackageSettings, "<StowbayPackagesSettings/>");
        LoadText(Engine.PluginSettings, "<StowbayPluginsSettings/>");
        // The order matters: the documents are loaded above, the packages and plugins are built
        // from them, and only then are the two connected. The loop below walks PackageItems, so it
        // has nothing to check before this call.
        Engine.FillPackageItems();
        Engine.BuildPluginItems();
        Engine.SetPluginInfoToPkgs();
        // As the start-up's update check does.
        for (MStowbayEngine::MPackageItem* package : Engine.PackageItems)
            package->CheckAvailableVersions(0);
    }
    void TearDown() override
    {
        CloseApplicationLog();
        // OfflineMode, which several tests change, is not a member of the fixture, so a new
        // fixture object alone would not bring it back for the next test.
        ResetRunSwitches();
    }

    // The index follows the order of the items in the definition: 0 is Alpha, 1 is Beta, 2 is
    // Gamma. There is no range check, so it must be one of these.
    MStowbayEngine::MPluginItem& Plugin(int index) { return *Engine.PluginItems[index]; }
    // The result of the search is dereferenced at once, so the name must be that of a package in
    // the loaded catalogue.
    MStowbayEngine::MPackageItem& Package(const char* name) { return *FindPackage(Engine, name); }

    // Joins the versions with commas in the order the engine lists them, so a comparison checks
    // the order as well as the content. No versions give an empty text.
    std::string Offered(int index)
    {
        MStringList list;
        Engine.GetPluginAvailableVersions(Plugin(index), list);
        return Std(list.GetString(MStringT<60>(",")));
    }

    /** The packages marked for download, "*" after the run's last one. */
    std::string Marked()
    {
        // Packages appear in the order of PackageItems and each entry ends with a space, hence
        // expected texts such as "Fonts Alpha-mac* ". A package that is downloaded without being
        // installed gets "(no install)", and an empty text means that nothing is marked.
        std::string text;
        for (const MStowbayEngine::MPackageItem* package : Engine.PackageItems)
            if (package->Download)
                text += Std(package->Name) + (package->Last ? "*" : "") + (package->Install ? "" : "(no install)") + " ";
        return text;
    }

    /** Puts a version's file (one byte "x") and its MD5 list into the package cache. */
    void Cache(const char* name, const char* version)
    {
        // The engine itself supplies the path, so the file lies exactly where the engine looks for
        // this version of the package.
        const std::string path = Std(Package(name).GetLocalPath(MStringT<60>(version)));
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        WriteFile(path, "x");
        // The hash belongs to the single byte written above: if that content changes, the hash has
        // to change with it.
        WriteFile(path + ".md5", "MD5LIST\n1\nBLOCKS 1048576\n9dd4e461268c8034f5c8564e155c67a6\n");
    }

    std::string Settings;
    MAskingEngine Engine;
};
} // namespace

TEST_F(VersionChangeTest, TheNewestListedVersionComesFirstAndBetasAndNamelessVersionsAreNeverOffered)
{
    EXPECT_EQ(Std(Package("Alpha-mac").LatestVersion), "2.0");
    // The catalogue lists Alpha-mac from oldest to newest, and the offer comes out the other way
    // round. The beta 1.5 and the element without a version are left out.
    EXPECT_EQ(Offered(0), "2.0,1.1,1.0");
    EXPECT_EQ(Offered(1), "") << "a plugin whose packages are all for another system offers nothing";
    // Gamma's newest entry is the beta 3.1, so the offer starts with 3.0, the newest version that
    // is not a beta.
    EXPECT_EQ(Offered(2), "3.0,1.0");
}

TEST_F(VersionChangeTest, OfflineOnlyTheVersionsInThePackageCacheAreOffered)
{
    OfflineMode = true;
    EXPECT_EQ(Offered(0), "");
    Cache("Alpha-mac", "1.1");
    Cache("Alpha-mac", "2.0");
    // The versions were cached oldest first but are offered newest first. Fonts is not in the
    // cache at all, and this does not keep Alpha's versions from being offered.
    EXPECT_EQ(Offered(0), "2.0,1.1");
}

TEST_F(VersionChangeTest, AFixedVersionIsConfirmedThenMarksThePluginsAndCompanyPackagesAndStartsARun)
{
    Engine.ChangePluginVersion(0, MStringT<60>("1.1"), false);
    // An assertion that ends the test, because the next line reads element 0 and would go out of
    // bounds if no question had been asked.
    ASSERT_EQ(Engine.Questions.size(), 1u);
    EXPECT_EQ(Engine.Questions[0], "You are about to change the Alpha plugin to version 1.1.\n\nThis is a manual version. It will "
                                   "remain fixed (manual) until you change it again.\n\nThis will download the missing packages "
                                   "and install the plugin. Are you sure you want to proceed?");
    EXPECT_TRUE(Engine.GreenYes);
    EXPECT_EQ(Std(Plugin(0).ManualVersion), "1.1");
    // The package already carries the chosen version although nothing is installed yet: the call
    // only prepares the run, and this test never calls ProcessOne to carry it out.
    EXPECT_EQ(Std(Package("Alpha-mac").Version), "1.1");
    EXPECT_EQ(Std(Plugin(0).Version), "1.1");
    EXPECT_TRUE(Plugin(0).Install);
    // Not the other system's package, not the presets this machine cannot take, not Gamma's.
    EXPECT_EQ(Marked(), "Fonts Alpha-mac* ");
    EXPECT_EQ(Engine.RunMode.load(), MRunMode::InstallChange);
    EXPECT_FALSE(Engine.ControlsEnabled);
    EXPECT_NE(ReadFile(Settings + "/log.txt").find("Plugin Alpha set to version 1.1, manual version: '1.1'"), std::string::npos);
    EXPECT_NE(ReadFile(Settings + "/log.txt").find("Plugin version change: VST64 folder OK"), std::string::npos);
    // The member checked above lives in memory only; this reads the attribute of the plugin's
    // settings element, which has to agree with it.
    EXPECT_EQ(Std(Plugin(0).SettingsItem.GetAttribute("ManualVersion", MStringT<60>())), "1.1") << "kept in the plugin settings";
}

TEST_F(VersionChangeTest, TheLatestVersionClearsTheFixedOneOfAnInstalledPlugin)
{
    // Builds by hand the state of an Alpha installed and fixed at 1.0. Plugin and package both
    // have to say so, since each keeps its own installed flag and version.
    Plugin(0).Installed = true;
    Plugin(0).ManualVersion = "1.0";
    Package("Alpha-mac").Installed = true;
    Package("Alpha-mac").Version = "1.0";
    // Switched off before the change, so that the run takes no VST format and the log lacks the
    // folder line that the test above expects.
    Engine.Options.Vst = false;
    // An empty version without the reinstall flag asks for the latest one: 2.0 is taken from the
    // catalogue, and the fixed 1.0 is cleared rather than replaced by "2.0".
    Engine.ChangePluginVersion(0, MStringT<60>(), false);
    ASSERT_EQ(Engine.Questions.size(), 1u);
    EXPECT_EQ(Engine.Questions[0], "You are about to change the Alpha plugin to version 2.0.\n\nThis is automatic mode. The plugin "
                                   "will be updated whenever a newer version is released.\n\nThis will download the missing "
                                   "packages and re-install the plugin. Are you sure you want to proceed?");
    EXPECT_EQ(Std(Plugin(0).ManualVersion), "");
    EXPECT_EQ(Std(Package("Alpha-mac").Version), "2.0");
    EXPECT_EQ(Marked(), "Fonts Alpha-mac* ");
    EXPECT_FALSE(Engine.InstallProcessing.FormatVST) << "the formats of the run are the boxes'";
    EXPECT_EQ(ReadFile(Settings + "/log.txt").find("VST64 folder OK"), std::string::npos);
}

TEST_F(VersionChangeTest, AReinstallKeepsTheFixedVersionAndAsksWithTheInstalledOne)
{
    Plugin(0).Installed = true;
    Plugin(0).ManualVersion = "1.1";
    Package("Alpha-mac").Installed = true;
    Package("Alpha-mac").Version = "1.1";
    // The same empty version, now with the reinstall flag set, resolves to the fixed 1.1 and not
    // to the latest 2.0.
    Engine.ChangePluginVersion(0, MStringT<60>(), true);
    ASSERT_EQ(Engine.Questions.size(), 1u);
    EXPECT_EQ(Engine.Questions[0], "Do you want to reinstall the Alpha plugin, version 1.1?\n\nUse this if some of its files were "
                                   "deleted or damaged. No other plugin is touched.");
    EXPECT_EQ(Std(Plugin(0).ManualVersion), "1.1");
    EXPECT_EQ(Std(Package("Alpha-mac").Version), "1.1");
    // Alpha-mac is marked although its version 1.1 already counts as installed; otherwise a
    // reinstall would have nothing to do.
    EXPECT_EQ(Marked(), "Fonts Alpha-mac* ");
}

TEST_F(VersionChangeTest, NothingChangesWhenTheUserDeclinesOrTheVersionCannotBeHad)
{
    // Error is the exact message expected, and an empty text means that no message may appear.
    // Declining is such a case: the user's own choice is not reported as an error.
    struct Case
    {
        const char* Name;
        int Plugin;
        const char* Version;
        bool Offline;
        bool Answer;
        const char* Error;
    };
    const Case cases[] = {
        {"declined", 0, "1.0", false, false, ""},
        {"no package for this system", 1, "", false, true, "The Beta plugin is not available for this platform."},
        {"offline without the version", 0, "1.0", true, true,
         "Version 1.0 of the Alpha plugin is not part of the loaded offline installation data.\nLoad offline installation data "
         "containing this version first."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        // All cases share one engine, so the switch, the answer and the message list are set anew
        // each time. A change left behind by one case would also show up in the checks of the
        // next.
        OfflineMode = c.Offline;
        Engine.Answer = c.Answer;
        Engine.Messages.clear();
        Engine.ChangePluginVersion(c.Plugin, MStringT<60>(c.Version), false);
        EXPECT_EQ(Std(Plugin(c.Plugin).ManualVersion), "");
        EXPECT_EQ(Marked(), "");
        EXPECT_EQ(Engine.RunMode.load(), MRunMode::Idle);
        EXPECT_TRUE(Engine.ControlsEnabled);
        if (*c.Error)
        {
            ASSERT_EQ(Engine.Messages.size(), 1u);
            EXPECT_EQ(Engine.Messages[0].first, MStowbayMessage::Error);
            EXPECT_EQ(Engine.Messages[0].second, c.Error);
        }
        else
            EXPECT_TRUE(Engine.Messages.empty());
    }
    // The last case left its error in the list, which would otherwise be taken for one caused by
    // the call below.
    Engine.Messages.clear();
    Engine.ChangePluginVersion(7, MStringT<60>("1.0"), false);
    EXPECT_TRUE(Engine.Messages.empty()) << "an index outside the list does nothing";
}

TEST_F(VersionChangeTest, TheChosenVersionIsWhatTheRunInstalls)
{
    // Offline data in the package cache: the run takes the files from there.
    OfflineMode = true;
    // Only packages the run will mark are needed here, so the presets are not cached. Alpha-mac
    // gets all three versions, so that 1.1 is installed because it was chosen and not because it
    // was the only one there.
    Cache("Fonts", "1.0");
    for (const char* version : {"1.0", "1.1", "2.0"})
        Cache("Alpha-mac", version);
    EXPECT_EQ(Offered(0), "2.0,1.1,1.0");
    Engine.ChangePluginVersion(0, MStringT<60>("1.1"), false);
    ASSERT_EQ(Engine.RunMode.load(), MRunMode::InstallChange);
    // The test drives the run itself, one piece of work and one timer call at a time. The limit of
    // ten steps keeps a run that never finishes from hanging the test; the check for Idle after
    // the loop then fails.
    for (int step = 0; step < 10 && Engine.RunMode.load() != MRunMode::Idle; ++step)
    {
        Engine.ProcessOne();
        Engine.ServeTimer();
    }
    EXPECT_EQ(Engine.RunMode.load(), MRunMode::Idle);
    // The joined calls show the order too: the shared fonts are installed before the plugin's own
    // package, and each of them once.
    EXPECT_EQ(Std(Engine.InstallPackageCalls.GetString(MStringT<60>("; "))), "install Fonts; install Alpha-mac");
    EXPECT_TRUE(Package("Alpha-mac").Installed);
    EXPECT_EQ(Std(Package("Alpha-mac").Version), "1.1");
    EXPECT_TRUE(Plugin(0).Installed);
    EXPECT_EQ(Std(Plugin(0).Version), "1.1");
    EXPECT_EQ(Std(Plugin(0).ManualVersion), "1.1");
}
