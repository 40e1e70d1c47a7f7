// Offline installation data: the commands that choose and fetch them, the writer that copies the
// package cache into the offline folder, and the loading of such a folder into another settings
// folder, against the demo catalogue served by nginx on the loopback address (tests/net's
// fixtures) and against small catalogues made here.

#include "AppProcess.h"

#include "app/Stowbay.h"

#include "../common/MScopedEnvironment.h"
#include "../mwindows/support/MTestGUI.h"
#include "../net/MNetTestEnvironment.h"

#include "kernel/MFile.h"
#include "kernel/MMemoryStream.h"
#include "mwindows/controls/MDirectoryDialog.h"
#include "mwindows/controls/MDirectoryTreeControl.h"
#include "mwindows/controls/MListSelectionWindow.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace AppTest;
namespace fs = std::filesystem;

namespace
{
// The search is case-sensitive, and an empty part is found in every text, so an expected part has
// to hold something for the check to mean anything.
bool OfflineTextContains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Serialises the item into memory and copies the bytes out. Comparing these texts compares two
// catalogues by content, where comparing the .mbx files would compare their stored bytes.
std::string OfflineTreeText(const MXmlItem& item)
{
    MMemoryStream stream;
    item.SaveXML(stream, false, true);
    return std::string(reinterpret_cast<const char*>(stream.GetData()), static_cast<size_t>(stream.GetSize()));
}

/** The files below a folder, relative and sorted, one per line. */
std::string Listing(const std::string& folder)
{
    // A folder that does not exist gives the same empty text as one without files. A test that
    // must tell the two apart has to ask fs::exists itself.
    if (!fs::exists(folder))
        return std::string();
    // Only regular files are printed: empty folders, links and pipes do not show. Each line starts
    // with "./", since find runs from inside the folder.
    return MNetTest::Capture("cd " + MNetTest::Quote(folder) + " && find . -type f | sort");
}

// The word is echoed only when diff ends with 0, so a difference and a missing folder both give
// false. Extra files on either side count as differences too, which a comparison file by file from
// one side would not notice.
bool SameTree(const std::string& a, const std::string& b)
{
    return MNetTest::Capture("diff -r " + MNetTest::Quote(a) + " " + MNetTest::Quote(b) + " >/dev/null 2>&1 && echo same") == "same\n";
}

/** The demo server's files, made once per test process by tools/kestowe-demo. */
const std::string& OfflineDemoFiles()
{
    // The initialiser of a static local runs once, at the first call. Later calls get the same
    // folder, so a test that wants to serve or change the files works on a copy of its own.
    static const std::string folder = [] {
        const std::string out = MNetTest::MakeTempFolder("kestowe-demo-") + "/files";
        MNetTest::Run(MNetTest::Quote(KESTOWE_DEMO_TOOL) + " server " + MNetTest::Quote(std::string(KESTOWE_SOURCE_DIR) + "/resources/demo") +
                      " " + MNetTest::Quote(out) + " >/dev/null");
        return out;
    }();
    return folder;
}

/** An engine that answers and records what a user would see, and chooses as the test says. */
class MOfflineEngine : public MRecordingEngine
{
public:
    // The offer is recorded before the outcome is decided, so Offered counts every opening of the
    // window, even one closed without OK. In that case the ticks are not handed over at all.
    bool ChooseOfflinePlugins(const MStringList& plugins, MStringList& ticked) override
    {
        Offered.push_back(Std(plugins.GetString(MStringT<60>(","))));
        if (!CloseWithOk)
            return false;
        for (const std::string& name : Ticks)
            ticked.Add(Text(name));
        return true;
    }
    // An empty FolderToLoad plays the part of a dialog closed without a choice; the folder passed
    // in is then left as it was.
    bool ChooseOfflineDataFolder(MStringT<60>& folder) override
    {
        if (FolderToLoad.empty())
            return false;
        folder = Text(FolderToLoad);
        return true;
    }
    // Every question gets the same Answer, so a test that needs different answers changes the
    // field between the commands. The question is recorded first and can be checked after a no as
    // well.
    bool AskYesNo(const MStringT<60>& text, bool) override
    {
        Questions.push_back(Std(text));
        return Answer;
    }
    // Only the message is kept. The return value is fixed at 1, so code that asks through this
    // dialog gets the same button each time.
    int ShowDialogNow(const MStringT<60>& message, char, const MStringT<60>&, const MStringT<60>&, const MStringT<60>&, char,
                      const MStringT<60>&) override
    {
        Dialogs.push_back(Std(message));
        return 1;
    }
    void SetPluginSelectable(MPluginItem& plugin, bool selectable) override { Selectable[Std(plugin.Name)] = selectable; }
    bool IsPluginSelected(const MPluginItem& plugin) const override { return Chosen.count(Std(plugin.Name)) > 0; }
    // Counts the waits and returns at once. A retry after a failed download therefore costs no
    // time, and the test can still see that a wait was asked for.
    void Pause(int) override { ++Pauses; }
    // The path is recorded before it is decided who answers, so Requests also shows what was asked
    // for in vain. An empty text returned means success, any other text is the error.
    MStringT<60> DownloadFile(MStringT<60> path, MMemoryStream& data, char onServer, MProgressWindowOrBar* window, long long from,
                              long long to, long long maximalSize) override
    {
        Requests.push_back(Std(path));
        // As soon as Served holds one entry, no request reaches the network: paths that are not in
        // the map get the 404 text. With an empty map the real download of MStowbayEngine is used.
        if (!Served.empty())
        {
            const auto found = Served.find(Std(path));
            if (found == Served.end())
                return MStringT<60>("The server returned HTTP error 404.");
            // The whole content is written whatever range or maximal size was asked for.
            data.Write(found->second.data(), static_cast<long long>(found->second.size()));
            return MStringT<60>();
        }
        return MStowbayEngine::DownloadFile(path, data, onServer, window, from, to, maximalSize);
    }

    /** Whether the selection window closes with OK, and what is ticked then. */
    bool CloseWithOk = true;
    // Plugin names handed over as ticked when the window closes with OK; they are added to
    // whatever the list passed in already holds.
    std::vector<std::string> Ticks;
    // One entry per opening of the window: the offered plugin names, joined by commas.
    std::vector<std::string> Offered;
    std::string FolderToLoad;
    bool Answer = true;
    std::vector<std::string> Questions;
    std::vector<std::string> Dialogs;
    // The last state reported for each plugin. Reading a name that was not reported yields false,
    // because operator[] adds it with that value.
    std::map<std::string, bool> Selectable;
    // Plugin names that count as selected for a run, compared exactly as written.
    std::set<std::string> Chosen;
    int Pauses = 0;
    std::vector<std::string> Requests;
    /** When not empty, DownloadFile answers from here (path → bytes) instead of the network. */
    std::map<std::string, std::string> Served;
};

// Looks through the messages recorded by the base class and through the dialogs, since a failure
// may be reported either way. Questions are not searched; tests look at those directly.
bool HasMessage(const MOfflineEngine& engine, const std::string& part)
{
    for (const auto& [kind, text] : engine.Messages)
        if (OfflineTextContains(text, part))
            return true;
    for (const std::string& text : engine.Dialogs)
        if (OfflineTextContains(text, part))
            return true;
    return false;
}

/** Builds the engine as the controller's construction does, up to the start-up actions. */
void StartEngine(MOfflineEngine& engine)
{
    ConfigureServers();
    engine.LoadSettings();
    engine.ReadOptions();
    engine.LoadCatalogue();
    engine.InitPathMacros();
    engine.PrepareUninstallFolder();
    // The package items are made from the definition and database, so the catalogue has to be
    // loaded before this point.
    engine.FillPackageItems();
    engine.BuildPluginItems();
    engine.SetPluginInfoToPkgs();
    engine.CancelPreviousInstallations();
    engine.CheckForUpdates(0);
}

/** Runs the download thread's steps on this thread until the offline-data download has ended, then the timer once. */
void DriveOfflineDownload(MOfflineEngine& engine)
{
    // The limit of 200 steps keeps a download that does not end from hanging the test process. The
    // mode is then still not 0, and the checks after the call fail.
    for (int step = 0; step < 200 && engine.OfflineDownloadMode.load() != 0; ++step)
        engine.ProcessOne();
    // The tick comes after the last step, so the tests look at the texts and the button's caption
    // when thread and timer have both had their turn.
    engine.ServeTimer();
}

/** Runs steps and timer ticks until the run has ended. */
void DriveRun(MOfflineEngine& engine)
{
    // An idle run mode alone is not the end: the final work of an installation may still be
    // pending, so both conditions have to clear. The limit stops a run that makes no progress.
    for (int step = 0; step < 200 && (engine.RunMode.load() != MRunMode::Idle || engine.FinalizeInstallPending.load()); ++step)
    {
        engine.ProcessOne();
        engine.ServeTimer();
    }
}

/** Makes the settings folder of the current HOME the engine's, with a fresh log. */
std::string UseSettingsFolder()
{
    // The folder has to exist before the log in it is opened. After a change of HOME, the cached
    // system paths must be forgotten before this call, or the former home's folder could come
    // back.
    const std::string folder = PrepareSettingsFolder();
    fs::create_directories(folder);
    OpenApplicationLog(true);
    return folder;
}

// Gives each test a settings folder with an open log, and cleans up the process-wide state
// afterwards. Tests set globals such as OfflineMode and Server, which would otherwise reach into
// the next test in the same process.
class OfflineDataTest : public ::testing::Test
{
protected:
    void SetUp() override { Settings = UseSettingsFolder(); }
    void TearDown() override
    {
        CloseApplicationLog();
        ResetRunSwitches();
        MHTTPStream::SetAdditionalCertificates(std::string());
    }

    /**
     * A small catalogue without server: "Fonts" (shared), "Alpha-mac" with versions 1.0, 1.1,
     * the beta 1.2 and 1.3 (current), and "Beta" of the plugin Beta.
     */
    void UseSmallCatalogue(MOfflineEngine& engine)
    {
        // The flags tell the packages apart: Fonts belongs to no single plugin, the two others are
        // given their plugin's name below. Definition and database must both be filled before
        // FillPackageItems makes the items from them.
        LoadText(engine.Definition, "<Definition><files path=\"KWPKG/Fonts\" flags=\"gbyplugcompany\"/><files path=\"KWPKG/Alpha-mac\" "
                                    "flags=\"global\"/><files path=\"KWPKG/Beta\" flags=\"global\"/></Definition>");
        LoadText(engine.Database, "<KWINSTALLERDATABASE><packages name=\"Fonts\"><v version=\"0.9\"/><v version=\"1.0\"/></packages>"
                                  "<packages name=\"Alpha-mac\"><v version=\"1.0\"/><v version=\"1.1\"/><v version=\"1.2\" beta=\"1\"/>"
                                  "<v version=\"1.3\"/></packages><packages name=\"Beta\"><v version=\"2.0\"/></packages></KWINSTALLERDATABASE>");
        LoadText(engine.PackageSettings, "<StowbayPackagesSettings/>");
        engine.FillPackageItems();
        // The current versions and plugin names are set by hand, because the start-up steps of
        // StartEngine do not run here. With 1.3 current, Alpha-mac has two older released
        // versions, 1.0 and 1.1, and one beta.
        FindPackage(engine, "Fonts")->Version = "1.0";
        FindPackage(engine, "Alpha-mac")->Version = "1.3";
        FindPackage(engine, "Alpha-mac")->PluginName = "Alpha";
        FindPackage(engine, "Beta")->Version = "2.0";
        FindPackage(engine, "Beta")->PluginName = "Beta";
        // LoadSettings fills this field from the stored settings, so a test that needs both calls
        // LoadSettings first and this method afterwards.
        engine.OfflineFolderPath = Text(Offline);
    }

    /** Puts a version of a package into the package cache with its MD5 list. */
    void Cache(const std::string& package, const std::string& version)
    {
        // The content is the name, a space and the version, and the second line of the list is its
        // length in bytes: "Alpha-mac 1.0" gives 9 + 1 + 3 = 13. Changing the content means
        // changing that sum.
        const std::string folder = Settings + "/KWPKG/" + package;
        fs::create_directories(folder);
        WriteFile(folder + "/" + package + "_" + version + ".pkgm", package + " " + version);
        WriteFile(folder + "/" + package + "_" + version + ".pkgm.md5", "MD5LIST\n" + std::to_string(package.size() + 1 + version.size()) + "\n");
    }

    std::string Settings;
    // TMPDIR must be set, as a std::string cannot be made from a null pointer. Only the path is
    // formed here; the folder is left to the test or the engine, and one test puts a plain file in
    // its place.
    std::string Offline = std::string(std::getenv("TMPDIR")) + "/offline";
};
} // namespace

//==================================================================================================
// Choosing and starting

TEST_F(OfflineDataTest, OnlyOkTakesTheTicksAndFontsIsAddedOnce)
{
    MOfflineEngine engine;
    UseSmallCatalogue(engine);
    // An earlier choice is in place first, so that a window closed without OK has something to
    // preserve.
    engine.OfflinePluginSelection.Add(MStringT<60>("Beta"));
    engine.CloseWithOk = false;
    engine.Ticks = {"Alpha"};
    engine.OnSelectOfflinePlugins();
    EXPECT_EQ(Std(engine.OfflinePluginSelection.GetString(MStringT<60>(","))), "Beta") << "closed without OK: the selection stays";
    engine.CloseWithOk = true;
    engine.OnSelectOfflinePlugins();
    EXPECT_EQ(Std(engine.OfflinePluginSelection.GetString(MStringT<60>(","))), "Alpha");

    // The selection lacks Fonts, which every set of data needs, so this call adds it. The second
    // call meets a list that already has it and must not add it again.
    engine.DownloadKWPluginPackages();
    engine.DownloadKWPluginPackages();
    EXPECT_EQ(Std(engine.OfflinePluginSelection.GetString(MStringT<60>(","))), "Alpha,Fonts") << "a second download does not grow the selection";
    for (const char* name : {"Fonts", "Alpha-mac"})
    {
        // Fonts is marked although it has no plugin name. Download without Install means that the
        // package is only fetched for the folder and not installed on this computer.
        EXPECT_TRUE(FindPackage(engine, name)->Download) << name;
        EXPECT_FALSE(FindPackage(engine, name)->Install) << name;
    }
    // Beta was in the selection at the start, but the OK replaced that list instead of adding to
    // it.
    EXPECT_FALSE(FindPackage(engine, "Beta")->Download);
}

TEST_F(OfflineDataTest, AllPluginVersionsQueuesTheReleasedVersionsOfTheChosenPluginsOnly)
{
    MOfflineEngine engine;
    UseSmallCatalogue(engine);
    // Written in lower case on purpose: the selection has to match the plugin "Alpha" without
    // regard to case.
    engine.OfflinePluginSelection.Add(MStringT<60>("alpha"));
    engine.Options.OffAllVersions = true;
    engine.DownloadKWPluginPackages();
    // The option is taken over into the engine's own field when the download starts.
    EXPECT_TRUE(engine.OfflineAllVersions);
    // Of 1.0, 1.1, 1.2 and 1.3, the beta 1.2 drops out, and 1.3 is already covered by the Download
    // mark of the package. The queue holds only what has to be fetched in addition.
    EXPECT_EQ(Std(FindPackage(engine, "Alpha-mac")->OfflineQueue.GetString(MStringT<60>(","))), "1.0,1.1") << "no beta, not the current one";
    // Fonts does have an older released version, 0.9, so an empty queue here shows that it is
    // excluded and not merely without candidates.
    EXPECT_EQ(FindPackage(engine, "Fonts")->OfflineQueue.Count, 0) << "Fonts in its current version only";
    EXPECT_TRUE(OfflineTextContains(ReadFile(Settings + "/log.txt"), "Offline data: including all released versions of the selected plugins."));
}

TEST_F(OfflineDataTest, AnOfflineFolderInTheSettingsFolderIsRefusedAndANewOneIsCreated)
{
    MOfflineEngine engine;
    // The folder itself, a folder below it, and a spelling that leads back to it through "." and
    // "..". The last one is recognised only if the path is resolved before it is compared.
    for (const std::string& folder : {Settings, Settings + "/offline", Settings + "/./KWPKG/.."})
    {
        // Cleared for each folder, so that exactly one message per refusal can be required.
        engine.Messages.clear();
        engine.OfflineFolderPath = Text(folder);
        EXPECT_FALSE(engine.EnsureOfflineFolder()) << folder;
        ASSERT_EQ(engine.Messages.size(), 1u) << folder;
        EXPECT_TRUE(OfflineTextContains(engine.Messages[0].second, "is the settings folder of Kestowe or lies inside it")) << engine.Messages[0].second;
        EXPECT_FALSE(fs::exists(Settings + "/offline")) << "nothing is created";
    }
    engine.Messages.clear();
    engine.OfflineFolderPath = MStringT<60>();
    EXPECT_FALSE(engine.EnsureOfflineFolder());
    EXPECT_EQ(engine.Messages.at(0).second, "No target folder for offline installation data is set. Please set correct folder first!");

    // "<settings>-offline" begins with the text of the settings folder, so a comparison of
    // prefixes has to respect the separator. The two levels below it show that missing parents are
    // created as well.
    engine.OfflineFolderPath = Text(Settings + "-offline/a/b");
    EXPECT_TRUE(engine.EnsureOfflineFolder()) << "a sibling whose name starts like the settings folder is no folder inside it";
    EXPECT_TRUE(fs::is_directory(Settings + "-offline/a/b"));

    // A plain file now stands where a parent folder is needed, so "offline/sub" cannot be created,
    // and the failure has to name the full path.
    WriteFile(Offline, "a file");
    engine.OfflineFolderPath = Text(Offline + "/sub");
    EXPECT_FALSE(engine.EnsureOfflineFolder());
    EXPECT_TRUE(OfflineTextContains(engine.Messages.back().second, "Cannot create target folder: " + Offline + "/sub Please set folder"));
}

TEST_F(OfflineDataTest, TheFolderEditStoresTheNormalisedFolderAtOnce)
{
    MOfflineEngine engine;
    engine.LoadSettings();
    // Two things are normalised: "~" becomes the home folder, and the slash at the end goes.
    engine.OfflineFolderPath = "~/offline/";
    engine.OnChangeOfflineFolderPath();
    const std::string expected = std::string(std::getenv("HOME")) + "/offline";
    EXPECT_EQ(Std(engine.OfflineFolderPath), expected);
    // A second engine has nothing but the settings file to read from, so an equal value proves
    // that the handler saved it without a separate command.
    MOfflineEngine reloaded;
    reloaded.LoadSettings();
    EXPECT_EQ(Std(reloaded.OfflineFolderPath), expected) << "saved and read back";
}

TEST_F(OfflineDataTest, CancellingClearsTheMarksAndEndsTheRunWithoutWriting)
{
    MOfflineEngine engine;
    UseSmallCatalogue(engine);
    // An address on the loopback with nothing expected to answer, so that the first package fails
    // quickly and without any real network.
    Server = "https://127.0.0.1:1";
    engine.Ticks = {"Alpha"};
    // With an empty selection the command opens the plugin window first, then asks, and goes to
    // mode 2 once Answer has agreed.
    engine.OnDownloadOfflineInstallData();
    ASSERT_EQ(engine.OfflineDownloadMode.load(), 2);
    EXPECT_EQ(Std(engine.OfflineDownloadCaption), "Stop download");
    EXPECT_EQ(engine.Offered.size(), 1u) << "no selection yet: the window opens first";
    engine.ProcessOne();
    EXPECT_GE(engine.Pauses, 1) << "the first package failed and waits";

    // The same command works as the stop button while a download is under way: it asks again, and
    // the yes cancels.
    engine.OnDownloadOfflineInstallData();
    EXPECT_EQ(engine.Questions.back(), "Do you really want to cancel the download of the offline installation data?");
    // The marks are gone as soon as the command returns, before the download thread takes another
    // step, so no further package can be picked up.
    for (MStowbayEngine::MPackageItem* package : engine.PackageItems)
        EXPECT_FALSE(package->Download || package->Install) << Std(package->Name);
    // The command only requests the end. The steps of the download thread still have to run for
    // the mode to return to 0.
    DriveOfflineDownload(engine);
    EXPECT_EQ(engine.OfflineDownloadMode.load(), 0);
    EXPECT_EQ(Std(CurrentDownload.Text), "Download of offline installation data was cancelled.");
    EXPECT_EQ(Std(engine.OfflineDownloadCaption), "Download offline installation data") << "the button's caption is back";
    EXPECT_FALSE(fs::exists(Offline + "/KWINSTALLERDATABASE.mbx"));
    // Both flags must be back at 0, or the next download would start out as already cancelled.
    EXPECT_EQ(engine.StopOfflineDownloads.load(), 0);
    EXPECT_EQ(engine.OfflineDownloadCancelled.load(), 0);
}

TEST_F(OfflineDataTest, NothingStartsWithoutAChosenPluginOrAgainstTheUsersNo)
{
    MOfflineEngine engine;
    UseSmallCatalogue(engine);
    // Ticks is empty, so the window closes with OK but without a plugin. That is reported and
    // nothing is asked or started.
    engine.OnDownloadOfflineInstallData();
    EXPECT_TRUE(HasMessage(engine, "No plugin was selected, so the download of installation data will not be performed."));
    engine.Ticks = {"Beta"};
    engine.Answer = false;
    engine.OnDownloadOfflineInstallData();
    // The question comes after the choice of plugins and before any package is marked, so a no
    // leaves mode and marks untouched.
    EXPECT_TRUE(OfflineTextContains(engine.Questions.back(), "This process takes some time."));
    EXPECT_EQ(engine.OfflineDownloadMode.load(), 0);
    EXPECT_FALSE(FindPackage(engine, "Beta")->Download);
}

//==================================================================================================
// Writing the folder

TEST_F(OfflineDataTest, VersionsThatAreNoPlainNamesAreLeftOut)
{
    MOfflineEngine engine;
    UseSmallCatalogue(engine);
    // Versions become part of file names such as "Alpha-mac_1.0.pkgm". One with a slash or ".."
    // could lead out of the package's folder, in the cache as well as in the target.
    LoadText(engine.Database, "<KWINSTALLERDATABASE><packages name=\"Alpha-mac\"><v version=\"1.0\"/><v version=\"../../x\"/>"
                              "<v version=\"..\"/><v version=\"1.1/../y\"/></packages></KWINSTALLERDATABASE>");
    // The items made from the former database are replaced, so the package is looked up again
    // afterwards.
    engine.FillPackageItems();
    MStowbayEngine::MPackageItem* alpha = FindPackage(engine, "Alpha-mac");
    alpha->PluginName = "Alpha";
    // The current version does not come from the version list, so it needs the same check.
    alpha->Version = "../../y";
    engine.OfflinePluginSelection.Add(MStringT<60>("Alpha"));
    // Set directly, because DownloadKWPluginPackages, which would derive it from the option, is
    // not called here.
    engine.OfflineAllVersions = true;
    // Five candidates, the four listed and the current one, leave only 1.0. The rejected ones are
    // skipped with a line in the log and do not stop the others.
    EXPECT_EQ(Std(engine.GetOfflineVersions(*alpha).GetString(MStringT<60>(","))), "1.0");
    EXPECT_TRUE(OfflineTextContains(ReadFile(Settings + "/log.txt"), "  Package Alpha-mac has a version that is no plain name and is left out: ../../x"));
}

TEST_F(OfflineDataTest, TheWriterCopiesTheChosenVersionsAndFailsWithoutWritingTheDatabaseWhenAListIsMissing)
{
    MOfflineEngine engine;
    UseSmallCatalogue(engine);
    engine.OfflinePluginSelection.Add(MStringT<60>("Alpha"));
    engine.Options.OffAllVersions = true;
    // Without installers the writer needs neither a version list nor a server, so the result
    // depends on the packages alone.
    engine.Options.OffInstallerMac = false;
    // Sets the marks and queues by which the writer chooses its files, so it has to run before the
    // copying.
    engine.DownloadKWPluginPackages();
    // The cache also gets the beta 1.2, and below it Beta 2.0, neither of which was chosen. Their
    // absence from the target shows that the writer goes by the choice and not by what the cache
    // holds.
    for (const char* version : {"1.0", "1.1", "1.2", "1.3"})
        Cache("Alpha-mac", version);
    Cache("Fonts", "1.0");
    Cache("Beta", "2.0");
    // A package of an earlier run in the target. The listing below does not contain it, so the
    // written "KWPKG" replaces the former one instead of adding to it.
    fs::create_directories(Offline + "/KWPKG/Old");
    WriteFile(Offline + "/KWPKG/Old/Old_1.0.pkgm", "an earlier run");

    ASSERT_TRUE(engine.CopyOfflineDataToDestinationFolder()) << (engine.Dialogs.empty() ? "" : engine.Dialogs[0]);
    EXPECT_EQ(Listing(Offline + "/KWPKG"), "./Alpha-mac/Alpha-mac_1.0.pkgm\n./Alpha-mac/Alpha-mac_1.0.pkgm.md5\n./Alpha-mac/Alpha-mac_1.1.pkgm\n"
                                           "./Alpha-mac/Alpha-mac_1.1.pkgm.md5\n./Alpha-mac/Alpha-mac_1.3.pkgm\n./Alpha-mac/Alpha-mac_1.3.pkgm.md5\n"
                                           "./Fonts/Fonts_1.0.pkgm\n./Fonts/Fonts_1.0.pkgm.md5\n");
    EXPECT_EQ(ReadFile(Offline + "/KWPKG/Alpha-mac/Alpha-mac_1.1.pkgm.md5"), ReadFile(Settings + "/KWPKG/Alpha-mac/Alpha-mac_1.1.pkgm.md5"));
    MXmlItem written;
    // Read back and compared as a tree, which also shows that the written file can be loaded
    // again.
    written.LoadMBXCompressed(Text(Offline + "/KWINSTALLERDATABASE.mbx"));
    EXPECT_EQ(OfflineTreeText(written), OfflineTreeText(engine.Database));
    const std::string log = ReadFile(Settings + "/log.txt");
    EXPECT_TRUE(OfflineTextContains(log, std::string(289, '=') + "\r\n")) << log;
    EXPECT_TRUE(OfflineTextContains(log, "File INSTALLERDATABASE.mbx successfully copied.")) << log;

    // Removed so that a database found after the second run could only have been written by that
    // run.
    fs::remove(Offline + "/KWINSTALLERDATABASE.mbx");
    // Only the MD5 list goes, the package itself stays. A package without its list counts as
    // missing, because the data would not be complete for the computer that loads them.
    fs::remove(Settings + "/KWPKG/Alpha-mac/Alpha-mac_1.0.pkgm.md5");
    EXPECT_FALSE(engine.CopyOfflineDataToDestinationFolder());
    // The first run showed no dialog, so this single one belongs to the second run.
    ASSERT_EQ(engine.Dialogs.size(), 1u);
    EXPECT_EQ(engine.Dialogs[0], "1 installation package(s) could not be found and are missing in the offline installation data.\n"
                                 "Please create the offline installation data again.");
    EXPECT_FALSE(fs::exists(Offline + "/KWINSTALLERDATABASE.mbx")) << "no database for incomplete data";
    EXPECT_TRUE(OfflineTextContains(ReadFile(Settings + "/log.txt"), "Package " + Settings + "/KWPKG/Alpha-mac/Alpha-mac_1.0.pkgm is not in the package cache, not copied."));
}

TEST_F(OfflineDataTest, InstallersOfOtherVersionsGoAndOnlyMissingOnesAreFetched)
{
    MOfflineEngine engine;
    UseSmallCatalogue(engine);
    engine.OfflinePluginSelection.Add(MStringT<60>("Beta"));
    Cache("Fonts", "1.0");
    Cache("Beta", "2.0");
    fs::create_directories(Offline);
    // Three installers of version 02.09, which have to go; a name with the right parts in the
    // wrong order, which is no installer; the current PC installer; and an unrelated file. The
    // last three must survive.
    for (const char* name : {"Kestowe_02_09_setupmac.zip", "Kestowe_02_09_setup.exe", "Kestowe_02_09_setupmac.pkg", "_setupmac.zipKestowe_",
                             "Kestowe_03_00_setup.exe", "notes.txt"})
        WriteFile(Offline + "/" + name, name);
    engine.Options.OffInstallerPC = true;
    engine.Options.OffInstallerMac = true;
    // The version appears in the file names with an underscore: "03.00" becomes
    // "Kestowe_03_00_setup.exe".
    engine.LatestVersion = "03.00";
    // Only the Mac installer is served. Were the PC installer requested as well, it would show in
    // Requests and fail with 404.
    engine.Served["/kestowe/Kestowe_03_00_setupmac.zip"] = "PK the installer";

    EXPECT_TRUE(engine.CopyOfflineDataToDestinationFolder()) << (engine.Dialogs.empty() ? "" : engine.Dialogs[0]);
    EXPECT_EQ(engine.Requests, std::vector<std::string>{"/kestowe/Kestowe_03_00_setupmac.zip"}) << "the one already there is kept";
    EXPECT_EQ(MNetTest::Capture("cd " + MNetTest::Quote(Offline) + " && LC_ALL=C ls"),
              "KWINSTALLERDATABASE.mbx\nKWPKG\nKestowe_03_00_setup.exe\nKestowe_03_00_setupmac.zip\n_setupmac.zipKestowe_\nnotes.txt\n");
    EXPECT_EQ(ReadFile(Offline + "/Kestowe_03_00_setupmac.zip"), "PK the installer");
    // The installers' part begins at 0.9, and 0.9 + 2 * 0.025 = 0.95. The installer that was
    // already there advances the progress as much as the fetched one.
    EXPECT_DOUBLE_EQ(CurrentDownload.Progress, 0.95) << "two installers advance by 0.025 each";

    // A failed installer download is reported, leaves no file and the data are not complete.
    fs::remove(Offline + "/Kestowe_03_00_setupmac.zip");
    engine.Served.clear();
    // An empty map would send the request to the network. An entry for another path keeps the
    // answers local and turns this one into a 404.
    engine.Served["/other"] = "";
    EXPECT_FALSE(engine.CopyOfflineDataToDestinationFolder());
    EXPECT_TRUE(HasMessage(engine, "The installer Kestowe_03_00_setupmac.zip could not be downloaded into the offline installation data."));
    EXPECT_FALSE(fs::exists(Offline + "/Kestowe_03_00_setupmac.zip"));

    // Without a version list no installer name is made up, and the data are not complete either.
    engine.Requests.clear();
    engine.Dialogs.clear();
    // Without a latest version the names of the current installers cannot be formed, and old ones
    // cannot be told from current ones. So nothing is requested, and the installer in the folder
    // is not deleted.
    engine.LatestVersion.Clear();
    EXPECT_FALSE(engine.CopyOfflineDataToDestinationFolder());
    EXPECT_TRUE(engine.Requests.empty());
    EXPECT_TRUE(HasMessage(engine, "The installers of the application could not be added to the offline installation data"));
    EXPECT_TRUE(fs::exists(Offline + "/Kestowe_03_00_setup.exe"));
}

//==================================================================================================
// Loading a folder

TEST_F(OfflineDataTest, AFailedLoadLeavesDatabaseItemsAndPackageCacheAsTheyWere)
{
    OfflineMode = true;
    MOfflineEngine engine;
    UseSmallCatalogue(engine);
    Cache("Fonts", "1.0");
    // Stands for content the new data know nothing of. It shows later that a successful load
    // merges into the cache.
    WriteFile(Settings + "/KWPKG/Fonts/keep.txt", "of an earlier load");
    engine.Database.SaveMBX(Text(Settings + "/KWINSTALLERDATABASE.mbx"), true);
    // The state before the load is kept in four forms: the bytes of the database file, the tree in
    // memory, the list of cached files and the address of a package item.
    const std::string database = ReadFile(Settings + "/KWINSTALLERDATABASE.mbx");
    const std::string tree = OfflineTreeText(engine.Database);
    const std::string cache = Listing(Settings + "/KWPKG");
    MStowbayEngine::MPackageItem* const fonts = FindPackage(engine, "Fonts");

    // New data: Beta in version 3.0 with its package, and a pipe among the packages.
    MXmlItem newer;
    LoadText(newer, "<KWINSTALLERDATABASE><packages name=\"Beta\"><v version=\"3.0\"/></packages></KWINSTALLERDATABASE>");
    const std::string folder = Offline + "/new";
    fs::create_directories(folder + "/KWPKG/Beta");
    newer.SaveMBX(Text(folder + "/KWINSTALLERDATABASE.mbx"), true);
    WriteFile(folder + "/KWPKG/Beta/Beta_3.0.pkgm", "Beta 3.0");
    WriteFile(folder + "/KWPKG/Beta/Beta_3.0.pkgm.md5", "MD5LIST\n8\n");
    // A pipe is neither a file nor a folder that can be copied. The database can be read, so the
    // load gets as far as the packages and fails there, the point at which a half-done load could
    // leave traces.
    ASSERT_EQ(::mkfifo((folder + "/KWPKG/Beta/pipe").c_str(), 0600), 0);
    engine.FolderToLoad = folder;
    engine.OnLoadOfflineInstallData();

    EXPECT_TRUE(HasMessage(engine, "Cannot copy folder with packages from offline installation folder to:  " + Settings));
    EXPECT_EQ(ReadFile(Settings + "/KWINSTALLERDATABASE.mbx"), database);
    EXPECT_EQ(OfflineTreeText(engine.Database), tree);
    // The address is compared, not the content: items rebuilt from an unchanged database would
    // look the same, yet pointers held elsewhere would no longer be valid.
    EXPECT_EQ(FindPackage(engine, "Fonts"), fonts) << "the package items are not rebuilt";
    // Beta_3.0.pkgm is a proper file beside the pipe, but it must not have reached the cache
    // either: the packages are taken over all together or not at all.
    EXPECT_EQ(Listing(Settings + "/KWPKG"), cache);
    // The name under which the new cache is gathered during a load; it has to be removed after a
    // failure.
    EXPECT_FALSE(fs::exists(Settings + "/KWPKG.loading"));
    EXPECT_FALSE(OfflineDataLoaded);

    // Without "KWPKG" nothing changes either.
    fs::remove_all(folder + "/KWPKG");
    engine.Messages.clear();
    engine.OnLoadOfflineInstallData();
    EXPECT_TRUE(HasMessage(engine, "Folder with offline installation data is incomplete: missing folder with packages. \n"));
    EXPECT_EQ(ReadFile(Settings + "/KWINSTALLERDATABASE.mbx"), database);
    EXPECT_EQ(OfflineTreeText(engine.Database), tree);

    // The same data whole: database, items and cache are the new ones, earlier files stay.
    fs::create_directories(folder + "/KWPKG/Beta");
    WriteFile(folder + "/KWPKG/Beta/Beta_3.0.pkgm", "Beta 3.0");
    WriteFile(folder + "/KWPKG/Beta/Beta_3.0.pkgm.md5", "MD5LIST\n8\n");
    engine.Messages.clear();
    engine.OnLoadOfflineInstallData();
    EXPECT_TRUE(HasMessage(engine, "Offline installation data has been successfully loaded.")) << (engine.Messages.empty() ? "" : engine.Messages[0].second);
    EXPECT_TRUE(OfflineDataLoaded);
    EXPECT_EQ(ReadFile(Settings + "/KWINSTALLERDATABASE.mbx"), ReadFile(folder + "/KWINSTALLERDATABASE.mbx"));
    EXPECT_EQ(OfflineTreeText(engine.Database), OfflineTreeText(newer));
    EXPECT_EQ(ReadFile(Settings + "/KWPKG/Beta/Beta_3.0.pkgm"), "Beta 3.0");
    // The package cache gains the new files and keeps the old ones, although the database is
    // replaced as a whole.
    EXPECT_EQ(ReadFile(Settings + "/KWPKG/Fonts/keep.txt"), "of an earlier load");
    // The former cache is put aside under this name while the new one takes its place, and it is
    // deleted once the load has succeeded.
    EXPECT_FALSE(fs::exists(Settings + "/KWPKG.previous"));
    ASSERT_NE(FindPackage(engine, "Beta"), nullptr);
    // The items were made anew and refer to the entries of the database just loaded. Pointers
    // taken before the load must not be used any more.
    EXPECT_NE(FindPackage(engine, "Beta")->DatabaseItem, nullptr);
}

TEST_F(OfflineDataTest, AFolderWithoutDatabaseIsRefusedBeforeAnythingIsCopied)
{
    OfflineMode = true;
    MOfflineEngine engine;
    UseSmallCatalogue(engine);
    // The packages are there and could be copied; only the database is lacking. An untouched cache
    // therefore shows that the database is looked for first.
    fs::create_directories(Offline + "/KWPKG/Beta");
    WriteFile(Offline + "/KWPKG/Beta/Beta_3.0.pkgm", "Beta 3.0");
    engine.LoadOfflineInstallationData(Text(Offline));
    EXPECT_TRUE(HasMessage(engine, "The folder with offline installation data is incomplete; the file " + Offline + "/KWINSTALLERDATABASE.mbx is missing."));
    EXPECT_FALSE(fs::exists(Settings + "/KWPKG"));
}

TEST_F(OfflineDataTest, ADatabaseThatIsAPipeOrAPackageFolderThatIsALinkIsRefused)
{
    OfflineMode = true;
    MOfflineEngine engine;
    UseSmallCatalogue(engine);
    engine.Database.SaveMBX(Text(Settings + "/KWINSTALLERDATABASE.mbx"), true);
    const std::string database = ReadFile(Settings + "/KWINSTALLERDATABASE.mbx");
    fs::create_directories(Offline + "/KWPKG/Beta");
    WriteFile(Offline + "/KWPKG/Beta/Beta_3.0.pkgm", "Beta 3.0");
    // The name exists, so a mere test for existence would let the load go on to read it. The kind
    // of the file has to be checked before it is opened.
    ASSERT_EQ(::mkfifo((Offline + "/KWINSTALLERDATABASE.mbx").c_str(), 0600), 0);
    // Opening the pipe to read it would wait for a writer for ever.
    engine.LoadOfflineInstallationData(Text(Offline));
    EXPECT_TRUE(HasMessage(engine, "Cannot load file KWINSTALLERDATABASE.mbx, please contact our support"));
    EXPECT_EQ(ReadFile(Settings + "/KWINSTALLERDATABASE.mbx"), database);
    EXPECT_FALSE(fs::exists(Settings + "/KWPKG"));
    EXPECT_FALSE(OfflineDataLoaded);

    // "KWPKG" a link to another folder: nothing the link reaches is copied.
    fs::remove(Offline + "/KWINSTALLERDATABASE.mbx");
    engine.Database.SaveMBX(Text(Offline + "/KWINSTALLERDATABASE.mbx"), true);
    // The packages move away and the link takes their name. Its target is relative and so resolves
    // beside the link, which means all files are within reach and the refusal is due to the link
    // alone.
    fs::rename(Offline + "/KWPKG", Offline + "/elsewhere");
    fs::create_directory_symlink("elsewhere", Offline + "/KWPKG");
    engine.Messages.clear();
    engine.LoadOfflineInstallationData(Text(Offline));
    EXPECT_TRUE(HasMessage(engine, "Cannot copy folder with packages from offline installation folder to:  " + Settings));
    EXPECT_EQ(ReadFile(Settings + "/KWINSTALLERDATABASE.mbx"), database);
    EXPECT_FALSE(fs::exists(Settings + "/KWPKG"));
    EXPECT_FALSE(OfflineDataLoaded);
}

TEST_F(OfflineDataTest, OnlyANewerInstallerIsOfferedAndNotInTheLoadAfterASelfUpdate)
{
    OfflineMode = true;
    MOfflineEngine engine;
    // Has to come before UseSmallCatalogue, which sets the offline folder that loading the
    // settings would overwrite.
    engine.LoadSettings();
    UseSmallCatalogue(engine);
    // An empty package folder is enough for a load; only its absence makes the data incomplete.
    fs::create_directories(Offline + "/KWPKG/Beta");
    engine.Database.SaveMBX(Text(Offline + "/KWINSTALLERDATABASE.mbx"), true);
    // None may be offered: 03_00 is not newer than the running version, the second name has its
    // parts in the wrong order, and the two of 03_04 are newer but not the Mac .zip that this
    // platform takes.
    for (const char* name : {"Kestowe_03_00_setupmac.zip", "_setupmac.zipKestowe_03_05", "Kestowe_03_04_setup.exe", "Kestowe_03_04_setupmac.pkg"})
        WriteFile(Offline + "/" + name, "PK");
    engine.LoadOfflineInstallationData(Text(Offline));
    EXPECT_FALSE(HasMessage(engine, "A new version")) << "the running version, no candidates and other installers";
    EXPECT_TRUE(HasMessage(engine, "Offline installation data has been successfully loaded."));

    // A newer one is offered; declined, the load goes on.
    WriteFile(Offline + "/Kestowe_03_01_setupmac.zip", "PK");
    // With this off, the engine asks before it updates. With it on, it would announce the update
    // and go ahead.
    engine.Options.AutoSelfUpdate = false;
    engine.Answer = false;
    engine.Messages.clear();
    engine.LoadOfflineInstallationData(Text(Offline));
    ASSERT_FALSE(engine.Questions.empty());
    EXPECT_EQ(engine.Questions.back(), "A new version 03.01 of Stowbay is available. Would you like to update now?");
    // The installer is checked only after the user has agreed, so a declined one gives no message
    // about its verification.
    EXPECT_FALSE(HasMessage(engine, "failed verification"));
    EXPECT_TRUE(HasMessage(engine, "Offline installation data has been successfully loaded."));

    // The load after a self-update from the folder offers nothing and forgets the folder.
    engine.SetPackageSetting("OfflineDataStartupPath", MVariant(Text(Offline)));
    engine.Questions.clear();
    engine.LoadOfflineInstallationData(Text(Offline));
    EXPECT_TRUE(engine.Questions.empty());
    EXPECT_FALSE(OfflineTextContains(ReadFile(Settings + "/SettingsPackage.xml"), "OfflineDataStartupPath=\"/"));
    EXPECT_TRUE(OfflineTextContains(ReadFile(Settings + "/SettingsPackage.xml"), "OfflineDataStartupPath=\"\""));
}

//==================================================================================================
// The demo catalogue from end to end

TEST(MStowbayOffline, DataMadeFromTheDemoServerInstallInAnotherHomeWithoutServerAsOnline)
{
    MNetTest::MEnvironment& net = MNetTest::Net();
    const std::string served = MNetTest::MakeTempFolder("kestowe-offline-");
    fs::copy(OfflineDemoFiles(), served + "/files", fs::copy_options::recursive);
    // Held by a pointer so that the server can be stopped in the middle of the test, when the
    // second computer takes over.
    auto nginx = std::make_unique<MNetTest::MNginxServer>(served + "/nginx", served + "/files", *net.Certificates);
    const std::string url = nginx->Url("/files");
    MScopedEnvironment server("KESTOWE_SERVER", url.c_str());
    MScopedEnvironment certificates("KESTOWE_CA_FILE", net.Certificates->CA.c_str());
    // Both folders are noted before the environment is switched, since the results of the two
    // computers are compared at the end.
    const std::string homeA = std::getenv("HOME");
    const std::string rootA = std::getenv("KESTOWE_ROOT");
    // The space in the name is deliberate: it has to get through every path and command on the
    // way.
    const std::string offline = std::string(std::getenv("TMPDIR")) + "/offline data";
    fs::create_directories(offline);
    for (const char* name : {"Kestowe_02_09_setupmac.zip", "Kestowe_02_09_setup.exe", "notes.txt"})
        WriteFile(offline + "/" + name, name);

    // The computer with a connection prepares the data for the plugin Alpha.
    const std::string settingsA = UseSettingsFolder();
    {
        MOfflineEngine engine;
        StartEngine(engine);
        ASSERT_FALSE(OfflineMode);
        // Set after the start-up, like the folder below, because StartEngine loads the settings
        // and would overwrite what was set before.
        engine.LatestVersion = "03.00";
        engine.OfflineFolderPath = Text(offline);
        engine.Ticks = {"Alpha"};
        engine.OnDownloadOfflineInstallData();
        ASSERT_EQ(engine.OfflineDownloadMode.load(), 2);
        DriveOfflineDownload(engine);
        // The streamed part is evaluated only when the check fails, so Dialogs[0] is not touched
        // while the list is empty.
        EXPECT_TRUE(engine.Dialogs.empty()) << engine.Dialogs[0];
        EXPECT_EQ(Std(CurrentDownload.Text), "Folder '" + offline + "' containing offline installation data is successfully created!");
        EXPECT_EQ(Std(engine.OfflinePluginSelection.GetString(MStringT<60>(","))), "Alpha,Fonts");

        // The packages are the server's files, byte for byte: Alpha's current versions, Fonts
        // and the plugin binaries that every plugin needs.
        const std::string expected = std::string(std::getenv("TMPDIR")) + "/expected";
        // The expected tree is built from the server's files and not from the cache, so damage on
        // the way through the cache would show as well. Five packages with their lists make ten
        // files.
        for (const char* file : {"Alpha-mac/Alpha-mac_1.1.pkgm", "Alpha-pc/Alpha-pc_1.1.pkgm", "Alpha-presets/Alpha-presets_1.1.pkgm",
                                 "BINEffectsMac_bin/BINEffectsMac_bin_16.04.pkgm", "Fonts/Fonts_1.0.pkgm"})
            for (const char* ending : {"", ".md5"})
            {
                const fs::path target = fs::path(expected) / (std::string(file) + ending);
                fs::create_directories(target.parent_path());
                fs::copy_file(served + "/files/KWPKG/" + file + ending, target);
            }
        EXPECT_TRUE(SameTree(expected, offline + "/KWPKG")) << Listing(offline + "/KWPKG");
        MXmlItem written;
        written.LoadMBXCompressed(Text(offline + "/KWINSTALLERDATABASE.mbx"));
        EXPECT_EQ(OfflineTreeText(written), OfflineTreeText(engine.Database));
        EXPECT_EQ(ReadFile(offline + "/Kestowe_03_00_setupmac.zip"), ReadFile(served + "/files/kestowe/Kestowe_03_00_setupmac.zip"));
        // LC_ALL=C sorts by byte value, which puts "KW" before "Ke" and both before "notes.txt"
        // whatever the locale of the machine.
        EXPECT_EQ(MNetTest::Capture("cd " + MNetTest::Quote(offline) + " && LC_ALL=C ls"),
                  "KWINSTALLERDATABASE.mbx\nKWPKG\nKestowe_03_00_setupmac.zip\nnotes.txt\n")
            << "installers of other versions are deleted, no PC installer unless asked";
        // The last line is followed by the rule, after its date and time.
        const std::string log = ReadFile(settingsA + "/log.txt");
        const std::string last = "Offline folder successfully created!\r\n";
        const size_t end = log.find(last);
        ASSERT_NE(end, std::string::npos) << log;
        // Date and time with the space after them take 20 characters, which are skipped. The 291
        // compared are the 289 signs of the rule and the line end of two.
        EXPECT_EQ(log.substr(end + last.size() + std::string("YYYY-MM-DD HH:MM:SS ").size(), 291), std::string(289, '=') + "\r\n");

        // The same plugin installed online, for comparing.
        engine.Chosen = {"Alpha"};
        engine.InstallChangeSelectedPlugins(false, false);
        // The online installation fills the root and home of the first computer, against which the
        // offline one is measured.
        DriveRun(engine);
        ASSERT_TRUE(FindPackage(engine, "Alpha-mac")->Installed) << ReadFile(settingsA + "/log.txt");
    }
    // The log belongs to the first settings folder and is closed before HOME changes;
    // UseSettingsFolder then opens one in the second.
    CloseApplicationLog();

    // The computer without a connection: another home and root, the server stopped.
    nginx.reset();
    const std::string homeB = std::string(std::getenv("TMPDIR")) + "/homeB";
    const std::string rootB = std::string(std::getenv("TMPDIR")) + "/rootB";
    fs::create_directories(homeB);
    fs::create_directories(rootB);
    MScopedEnvironment home("HOME", homeB.c_str());
    MScopedEnvironment root("KESTOWE_ROOT", rootB.c_str());
    // System paths are remembered after first use. They have to be dropped after HOME and
    // KESTOWE_ROOT are set and before the settings folder is worked out, or the second computer
    // would write into the first one's folders.
    MFile::SystemPath::ForgetForTesting();
    const std::string settingsB = UseSettingsFolder();
    ASSERT_NE(settingsB, settingsA);
    // With the server stopped, the catalogue files that the start-up reads have to be in the
    // settings folder already.
    MNetTest::Run(MNetTest::Quote(KESTOWE_DEMO_TOOL) + " shipped " + MNetTest::Quote(std::string(KESTOWE_SOURCE_DIR) + "/resources/demo") + " " +
                  MNetTest::Quote(settingsB) + " >/dev/null");
    // A newer installer in the folder is offered, fails verification, and the load goes on.
    fs::copy_file(offline + "/Kestowe_03_00_setupmac.zip", offline + "/Kestowe_03_01_setupmac.zip");
    {
        MOfflineEngine engine;
        StartEngine(engine);
        // Nothing was set by hand here: the start-up itself found no server and chose the offline
        // mode, unlike in the tests above.
        ASSERT_TRUE(OfflineMode);
        EXPECT_FALSE(OfflineDataLoaded);
        // The start without a server may leave messages of its own; only those of the load are to
        // be looked at.
        engine.Messages.clear();
        engine.FolderToLoad = offline;
        engine.OnLoadOfflineInstallData();
        EXPECT_TRUE(HasMessage(engine, "A new version 03.01 of Stowbay is available. Updating now."));
        // The copy under a newer name is offered, but verification refuses it. The message names
        // the .pkg and not the .zip that lies in the folder, and the load still reaches its end.
        EXPECT_TRUE(HasMessage(engine, "Cannot update Stowbay from the offline installation data, its installer failed verification.\n\nThe installer " +
                                           offline + "/Kestowe_03_01_setupmac.pkg is not signed by " + url + "."));
        EXPECT_TRUE(HasMessage(engine, "Offline installation data has been successfully loaded."));
        EXPECT_TRUE(OfflineDataLoaded);
        EXPECT_TRUE(SameTree(offline + "/KWPKG", settingsB + "/KWPKG"));
        EXPECT_EQ(ReadFile(settingsB + "/KWINSTALLERDATABASE.mbx"), ReadFile(offline + "/KWINSTALLERDATABASE.mbx"));
        EXPECT_TRUE(engine.Selectable["Alpha"]) << "its packages are in the data";
        EXPECT_FALSE(engine.Selectable["Glimmer"]) << "not in the data";

        engine.Chosen = {"Alpha"};
        engine.InstallChangeSelectedPlugins(false, false);
        DriveRun(engine);
        EXPECT_TRUE(FindPackage(engine, "Alpha-mac")->Installed) << ReadFile(settingsB + "/log.txt");
        const std::string log = ReadFile(settingsB + "/log.txt");
        // The run goes through the same download step as online. The two checks below make sure
        // that this step was served from the loaded cache.
        EXPECT_TRUE(OfflineTextContains(log, "STARTING DOWNLOAD FOR ITEM Alpha-mac")) << log;
        EXPECT_FALSE(OfflineTextContains(log, "Downloading security info")) << "the lists of the data are used";
        EXPECT_FALSE(OfflineTextContains(log, "\nDownloading file " + url + "/KWPKG/Alpha")) << "nothing is fetched offline";
    }
    CloseApplicationLog();
    EXPECT_TRUE(SameTree(rootA + "/Library/Audio", rootB + "/Library/Audio")) << Listing(rootB + "/Library/Audio");
    EXPECT_TRUE(SameTree(homeA + "/Documents", homeB + "/Documents")) << Listing(homeB + "/Documents");
    // Two empty folders would count as the same tree, so this makes sure that something was
    // installed at all.
    EXPECT_FALSE(Listing(rootB + "/Library/Audio").empty());

    // A silent installation there is still a run without the server.
    UseSoftwareDrawing();
    // HOME and KESTOWE_ROOT still name the second computer and the server stays stopped, so the
    // process starts under the same conditions as the engine above.
    const MRun run = RunApp({"/silent", "Alpha"});
    EXPECT_EQ(run.ExitCode, 2) << run.Output;
}

//==================================================================================================
// The controller's windows

TEST_F(OfflineDataTest, TheControllersSelectionWindowAndFolderDialogFeedTheCommands)
{
    MTestGUI gui;
    MXmlItem definition;
    LoadText(definition, "<Definition><category name=\"Effects\" columns=\"2\"><item name=\"Alpha\"/><item name=\"Beta\"/></category>"
                         "<files path=\"KWPKG/Beta\" flags=\"global\"/></Definition>");
    // Written before the controller is constructed, because its construction reads the definition
    // from the settings folder.
    definition.SaveMBX(Text(Settings + "/KWInstallerDefinition.mbx"), true);
    MainServer = "https://127.0.0.1:1";
    Server = "https://127.0.0.1:1";
    // Declared after the GUI, so it is destroyed first, while the root window it hangs on still
    // exists.
    auto controller = std::make_unique<Stowbay>(gui.Root());
    ASSERT_TRUE(OfflineMode);

    // OK takes the ticks; a window closed otherwise keeps them.
    gui.System->PostAction([&] {
        auto* window = dynamic_cast<MListSelectionWindow*>(gui.System->GetClient()->GetModalChild(*controller));
        // A failed assertion leaves only this lambda, not the test; the checks after the command
        // then show the consequence.
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(Std(window->ID), "PluginsSelection");
        ASSERT_EQ(window->List->GetCount(), 2);
        EXPECT_EQ(window->List->GetItem(1)->GetCheck(), 0);
        window->List->GetItem(1)->SetCheck(1);
        window->EndModal(MModalValue::Ok);
    });
    controller->OnSelectOfflinePlugins();
    EXPECT_EQ(Std(controller->OfflinePluginSelection.GetString(MStringT<60>(","))), "Beta");
    // No action is queued this time, so the window ends without OK, and the earlier choice has to
    // remain.
    controller->OnSelectOfflinePlugins();
    EXPECT_EQ(Std(controller->OfflinePluginSelection.GetString(MStringT<60>(","))), "Beta") << "closed without OK";

    // The folder chosen in the dialog is loaded (the dialog's tree over "/" reaches the home folder).
    const std::string folder = std::string(std::getenv("HOME")) + "/offline data";
    MXmlItem database;
    LoadText(database, "<KWINSTALLERDATABASE><packages name=\"Beta\"><v version=\"3.0\"/></packages></KWINSTALLERDATABASE>");
    fs::create_directories(folder + "/KWPKG/Beta");
    database.SaveMBX(Text(folder + "/KWINSTALLERDATABASE.mbx"), true);
    // No MD5 list is written beside the package; loading the folder does not depend on one.
    WriteFile(folder + "/KWPKG/Beta/Beta_3.0.pkgm", "Beta 3.0");
    gui.System->PostAction([&] {
        auto* dialog = dynamic_cast<MDirectoryDialog*>(gui.System->GetClient()->GetModalChild(*controller));
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(Std(dialog->ID), "Directory_LoadOfflineFolder");
        // Selecting the path in the tree is what a user does by clicking, so the dialog's own way
        // of returning its folder is covered too.
        dialog->Tree->SetSelectedPath(Text(folder), 0);
        dialog->EndModal(MModalValue::Ok);
    });
    controller->OnLoadOfflineInstallData();
    EXPECT_TRUE(OfflineDataLoaded);
    EXPECT_EQ(ReadFile(Settings + "/KWPKG/Beta/Beta_3.0.pkgm"), "Beta 3.0");
    // Again nothing is queued. The record checked below shows that the dialog really opened and
    // ended by itself.
    controller->OnLoadOfflineInstallData();
    EXPECT_FALSE(gui.System->CallsOf("DoModal ran dry").empty()) << "a dialog closed without OK loads nothing";
}

// The settings folder reached through another account's link is his: what a killed load left in
// the folder of root's that his link leads to is neither completed nor removed by a run as root.
TEST_F(OfflineDataTest, WhatAKilledLoadLeftIsSweptOnlyWithTheRightsOfTheAccountWhoseLinkLeadsToIt)
{
    // Only root could read and change the private folder through the link, so under another
    // account the test would prove nothing.
    if (::geteuid() != 0)
        GTEST_SKIP() << "Only a run as root can be led by another account's link.";
    bool made = false;
    // The link under the settings folder belongs to the other account, while the returned path is
    // the real folder, through which the test looks at the result directly.
    const std::string secret = LinkToRootsPrivateFolder(Settings + "/Linked", HisAccount, made);
    ASSERT_TRUE(made);
    for (const char* name : {"/KWPKG.loading", "/KWPKG.previous"})
    {
        fs::create_directories(secret + name);
        WriteFile(secret + name + "/kept", "root's");
    }
    // SettingsPath is shared by the whole process, so it is changed only around the sweep and
    // restored before the checks.
    const MStringT<60> settings = SettingsPath;
    SettingsPath = Text(Settings + "/Linked");
    MOfflineEngine engine;
    engine.RemoveLeftoverPackageFolders();
    SettingsPath = settings;
    for (const char* name : {"/KWPKG.loading", "/KWPKG.previous"})
        EXPECT_EQ(ReadFile(secret + name + "/kept"), "root's") << name;
    // symlink_status does not follow a link, so a dangling link with this name would be noticed as
    // well.
    EXPECT_FALSE(fs::exists(fs::symlink_status(secret + "/KWPKG")));

    // Through a link of root's own the sweep completes the cache as ever.
    LinkToRootsPrivateFolder(Settings + "/Linked", 0, made);
    SettingsPath = Text(Settings + "/Linked");
    engine.RemoveLeftoverPackageFolders();
    SettingsPath = settings;
    // Both leftovers hold the same text, so this shows that a cache was put back into place, not
    // which of the two it came from.
    EXPECT_EQ(ReadFile(secret + "/KWPKG/kept"), "root's");
    EXPECT_FALSE(fs::exists(fs::symlink_status(secret + "/KWPKG.previous")));
}
