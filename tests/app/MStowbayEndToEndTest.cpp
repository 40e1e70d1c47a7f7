// The whole installer end to end, without a window: silent runs of ./run.sh against the demo
// server that install, repair, update and remove a plugin, fail with each exit code, and are
// killed during a transfer and during an installation and then completed by the same command.

#include "AppEndToEnd.h"

#include "../common/MScopedEnvironment.h"
#include "../common/MTemporaries.h"
#include "../net/MNetTestServers.h"

using namespace EndToEnd;

namespace
{
class MStowbayEndToEnd : public MEndToEndTest
{
protected:
    /**
     * Installs Glimmer, damages its state file with `damage` (of the whole file's text) and the GUI
     * settings too (cut), then removes it twice: each removal ends 1 and names the state file kept
     * aside with its bytes as they were, for `reason(damaged)`, and every file of the package stays.
     */
    template <class Damage, class Reason>
    void ExpectRemovalOfADamagedStateFileFails(Damage damage, Reason reason)
    {
        ASSERT_EQ(Run({"--silent", "Glimmer"}), 0) << Output;
        const std::string state = Path(Settings + "Uninstall/Glimmer.state");
        const std::string kept = state + ".damaged";
        fs::remove(kept);
        const std::string damaged = damage(ReadFile(state));
        WriteFile(state, damaged);
        // The GUI settings are read before the log is open: their warning reaches it all the same.
        const std::string gpu = Path("home/Library/Application Support/Brenmoor/GPU.xml");
        fs::remove(gpu + ".damaged");
        const std::string gpuCut = "<GPU Enable=\"1\" FPS=\"4";
        WriteFile(gpu, gpuCut);

        EXPECT_EQ(Run({"--silent", "/uninstall", "Glimmer"}), 1) << Output;
        const std::string removal = "The state file \"" + state + "\" cannot be read (" + reason(damaged) + "); it is kept as \"" + kept +
                                    "\", and the files it lists are not removed.";
        // The way out follows: the removal cannot be done from the record, an installation clears it.
        EXPECT_TRUE(Contains(Output, removal + " Installing it again clears this: ")) << Output;
        EXPECT_TRUE(Contains(RunLog(), removal)) << RunLog();
        const std::string gpuWarning = "Warning: The GUI settings file \"" + gpu + "\" cannot be read (Invalid file contents. No ending delimiter found.); it is kept as \"" +
                                       gpu + ".damaged\", and every switch keeps its value at start.";
        EXPECT_TRUE(Contains(Output, gpuWarning)) << Output;
        EXPECT_TRUE(Contains(RunLog(), gpuWarning)) << RunLog();
        EXPECT_EQ(ReadFile(gpu + ".damaged"), gpuCut);
        EXPECT_FALSE(Contains(Output, "finished successfully")) << Output;
        EXPECT_FALSE(Contains(RunLog(), "uninstalled successfully")) << RunLog();
        for (const std::string& file : GlimmerFiles)
            EXPECT_TRUE(fs::exists(Path(file))) << file;
        EXPECT_FALSE(fs::exists(state));
        EXPECT_EQ(ReadFile(kept), damaged);

        // The next removal does not take the missing record for a removed package.
        EXPECT_EQ(Run({"--silent", "/uninstall", "Glimmer"}), 1) << Output;
        EXPECT_TRUE(Contains(Output, "The state file of package Glimmer could not be read and is kept as \"" + kept + "\"; the files it lists are not removed."))
            << Output;
        for (const std::string& file : GlimmerFiles)
            EXPECT_TRUE(fs::exists(Path(file))) << file;
        EXPECT_EQ(ReadFile(kept), damaged);
        fs::remove(kept);
    }
};
} // namespace

//==================================================================================================
// Silent runs

TEST_F(MStowbayEndToEnd, ASilentInstallKeepsItsConnectionsToTheServerOpen)
{
    ASSERT_EQ(Run({"--silent", "Alpha"}), 0) << Output;
    // The catalogue on the main thread, the security info and the packages on the download
    // thread: one connection each, however many requests.
    const std::string log = ReadFile(AccessLog);
    EXPECT_GE(std::count(log.begin(), log.end(), '\n'), 8) << log;
    EXPECT_LE(MNetTest::ConnectionsOf(log).size(), 2u) << log;
}

TEST_F(MStowbayEndToEnd, SilentRunsInstallRepairUpdateAndRemoveAPlugin)
{
    ASSERT_EQ(Run({"--silent", "Alpha"}), 0) << Output;
    EXPECT_TRUE(Contains(Output, "Plugins to be installed:\n  - Alpha\n")) << Output;
    // The log's first lines name the program's version and the server it talks to.
    {
        std::istringstream lines(RunLog());
        std::string head;
        for (std::string line; head.size() < 2000 && std::getline(lines, line) && !Contains(line, "Creating Stowbay instance");)
            head += line + "\n";
        EXPECT_TRUE(Contains(head, " Kestowe version 03.00\r")) << head;
        EXPECT_TRUE(Contains(head, " Server https://127.0.0.1:")) << head;
    }
    ExpectStepLeft(Join({SharedFiles("16.04"), Package("Alpha-presets", "1.1"), Package("Alpha-mac", "1.1"), AlphaPresets, AlphaBundles("1.1")}),
                   "installed");
    ExpectAgreement("Alpha", "Alpha-mac", true, "1.1");
    EXPECT_EQ(ReadFile(Path(Plugins + "VST3/Alpha.vst3/Contents/Info.plist")), "Alpha 1.1");

    // A deleted file comes back; files outside the bundles (which are replaced whole) are not
    // written again. A run as root ends by handing the company folder back to its owners, which
    // changes the status-change time of the files there, but not the others'.
    const std::string deleted = Path(AlphaPresets[1]);
    const std::vector<std::string> kept = {AlphaPresets[0], Shared + "Fonts/DemoSans.txt", Shared + "Components/Components.txt"};
    std::vector<MFileIdentity> before;
    for (const std::string& file : kept)
        before.push_back(Identity(Path(file)));
    fs::remove(deleted);
    ASSERT_EQ(Run({"--silent", "Alpha"}), 0) << Output;
    EXPECT_EQ(ReadFile(deleted), "preset Bright 1.1");
    for (size_t i = 0; i < kept.size(); ++i)
    {
        const MFileIdentity after = Identity(Path(kept[i]));
        EXPECT_TRUE(after.Inode == before[i].Inode && after.Modified == before[i].Modified) << kept[i] << " was written again";
        if (::geteuid() != 0 || !kept[i].starts_with(Shared))
        {
            EXPECT_TRUE(after.Changed == before[i].Changed) << kept[i] << " was changed";
        }
    }
    ExpectStepLeft(Join({SharedFiles("16.04"), Package("Alpha-presets", "1.1"), Package("Alpha-mac", "1.1"), AlphaPresets, AlphaBundles("1.1")}),
                   "repaired");
    ExpectAgreement("Alpha", "Alpha-mac", true, "1.1");

    // The server publishes newer versions: the update comes first (fetching the newer package
    // and the new plugin Glimmer, which is marked so), then the requested installation.
    ASSERT_EQ(Run({"--demo-update", "--silent", "Alpha"}), 0) << Output;
    const std::string log = RunLog();
    const size_t update = log.find("Some packages can be updated.");
    const size_t fetched = log.find("STARTING DOWNLOAD FOR ITEM Alpha-mac");
    const size_t installed = log.find("Install/change of selected plugins finished successfully.");
    ASSERT_TRUE(update != std::string::npos && fetched != std::string::npos && installed != std::string::npos) << log;
    EXPECT_LT(update, fetched);
    EXPECT_LT(fetched, installed);
    EXPECT_TRUE(Contains(ReadFile(AccessLog), "GET /KWPKG/Alpha-mac/Alpha-mac_1.3.pkgm HTTP/")) << ReadFile(AccessLog);
    ExpectStepLeft(Join({SharedFiles("16.05"), Package("Alpha-presets", "1.2"), Package("Alpha-mac", "1.3"), AlphaPresets, AlphaBundles("1.3"),
                         Package("Glimmer", "2.1"), GlimmerFiles}),
                   "updated");
    ExpectAgreement("Alpha", "Alpha-mac", true, "1.3");
    // A package new in the catalogue is installed by the update without choosing its plugin.
    EXPECT_EQ(ReadItem(Path(Settings + "SettingsPackage.xml"), "Glimmer", "InstalledPackageVersion").Version, "2.1");
    EXPECT_EQ(ReadFile(Path(Plugins + "VST/Alpha.vst/Contents/MacOS/Alpha")), "Alpha binary 1.3");
    // Files of the same length as the older ones are written too: each version's files carry its own time.
    EXPECT_EQ(ReadFile(Path(AlphaPresets[0])), "preset Warm 1.2");
    EXPECT_EQ(ReadFile(Path(AlphaPresets[1])), "preset Bright 1.2");

    // Removal takes the bundles and the folders they emptied; presets and records stay.
    ASSERT_EQ(Run({"--demo-update", "--silent", "/uninstall", "Alpha"}), 0) << Output;
    ExpectStepLeft(Join({SharedFiles("16.05"), Package("Alpha-presets", "1.2"), Package("Alpha-mac", "1.3"), AlphaPresets, {Plugins},
                         Package("Glimmer", "2.1"), GlimmerFiles}),
                   "removed");
    ExpectAgreement("Alpha", "Alpha-mac", false);
}

TEST_F(MStowbayEndToEnd, SilentRunsReportFailuresByTheirExitCodes)
{
    ASSERT_EQ(Run({"--silent", "Alpha"}), 0) << Output;
    const std::vector<std::string> installed =
        Join({SharedFiles("16.04"), Package("Alpha-presets", "1.1"), Package("Alpha-mac", "1.1"), AlphaPresets, AlphaBundles("1.1")});

    // A plugin nobody released: exit code 1, the reason on the console, nothing recorded as installed.
    EXPECT_EQ(Run({"--silent", "Beta"}), 1) << Output;
    EXPECT_TRUE(Contains(Output, "Error: Plugin Beta has nothing to install on this computer. Its package has no released version.")) << Output;
    ExpectStepLeft(installed, "not released");
    EXPECT_FALSE(ReadItem(Path(Settings + "SettingsPlugins.xml"), "Beta", "Version").Installed);
    ExpectAgreement("Alpha", "Alpha-mac", true, "1.1");

    // A folder where an installed file belongs cannot be written over: exit code 1.
    fs::remove(Path(AlphaPresets[0]));
    fs::create_directory(Path(AlphaPresets[0]));
    EXPECT_EQ(Run({"--silent", "Alpha"}), 1) << Output;
    EXPECT_TRUE(Contains(Output, "(Is a directory)")) << Output;
    std::vector<std::string> blocked = installed;
    std::replace(blocked.begin(), blocked.end(), AlphaPresets[0], AlphaPresets[0] + "/");
    ExpectStepLeft(blocked, "blocked");
    ExpectAgreement("Alpha", "Alpha-mac", true, "1.1");

    // No server: exit code 2 and the reason on the console.
    EXPECT_EQ(Run({"--no-server", "--silent", "Alpha"}), 2) << Output;
    EXPECT_TRUE(Contains(Output, "Error: Could not establish a connection to the company servers.")) << Output;
    // Where it tried and what the transfer library says of it.
    EXPECT_TRUE(LineContains(Output, "The connection test with \"https://127.0.0.1:1/KWPKG/ConnectionTest.pkgm\" failed: ",
                             "Couldn't connect to server (Connection refused))"))
        << Output;
    ExpectStepLeft(blocked, "offline");

    // An empty name (a script's empty variable) is a name no plugin has: nothing is removed.
    EXPECT_EQ(Run({"--silent", "/uninstall", ""}), 1) << Output;
    EXPECT_TRUE(Contains(Output, "Error: Plugin \"\" is not in the catalogue.\n")) << Output;
    EXPECT_TRUE(Contains(Output, "The run failed (exit code 1); the log \"" + Path(Settings + "log.txt") + "\" tells why.\n")) << Output;
    ExpectStepLeft(blocked, "empty name");
    ExpectAgreement("Alpha", "Alpha-mac", true, "1.1");
    EXPECT_EQ(Run({"--silent", ""}), 1) << Output;
    EXPECT_TRUE(Contains(Output, "Error: Plugin \"\" is not in the catalogue.\n")) << Output;
    ExpectStepLeft(blocked, "empty name to install");

    // The usage: exit code 3.
    EXPECT_EQ(Run({"--silent", "/help"}), 3) << Output;
    EXPECT_TRUE(Contains(Output, "Usage: kestowe [/silent {list_of_plugins}] [/uninstall]\nWithout a list, every plugin is installed (or with "
                                 "/uninstall removed).\n"))
        << Output;
    ExpectStepLeft(blocked, "help");

    // Without a display the window cannot open: the script says so and starts nothing.
    {
        MScopedEnvironment noDisplay("DISPLAY", nullptr);
        EXPECT_EQ(Run({}), 2) << Output;
    }
    EXPECT_TRUE(Contains(Output, "run.sh: there is no display")) << Output;
    ExpectStepLeft(blocked, "no display");
}

TEST_F(MStowbayEndToEnd, ARemovalWhoseStateFileIsCutFailsAndKeepsTheFileAside)
{
    // Cut before its last file: read as far as it goes, it would record the files before alone.
    ExpectRemovalOfADamagedStateFileFails([](const std::string& whole) { return whole.substr(0, whole.rfind("<file ")); },
                                          [](const std::string&) {
                                              return std::string("Invalid file contents. The document ends before its root element does. 'Component'");
                                          });
}

// A "<" before an element would make text of it, one in a name another name: the record is no
// XML, and the removal that cannot trust it ends 1 with every file in place.
TEST_F(MStowbayEndToEnd, ARemovalWhoseStateFileHoldsAStrayLessThanFailsAndKeepsTheFileAside)
{
    ExpectRemovalOfADamagedStateFileFails([](const std::string& whole) { return std::string(whole).insert(whole.rfind("<file "), "<"); },
                                          [](const std::string& damaged) {
                                              const size_t at = damaged.rfind("<<file ");
                                              const auto line = std::count(damaged.begin(), damaged.begin() + static_cast<long>(at), '\n') + 1;
                                              return "Invalid file contents. A \"<\" begins no markup at byte " + std::to_string(at) + " (line " +
                                                     std::to_string(line) + ").";
                                          });
    ExpectRemovalOfADamagedStateFileFails(
        [](const std::string& whole) { return std::string(whole).insert(whole.find("Readme.txt") + 2, "<"); },
        [](const std::string&) { return std::string("Invalid file contents. The text or value 'Re<adme.txt' holds a \"<\" or an \"&\" that begins no reference of XML."); });
}

TEST_F(MStowbayEndToEnd, ASilentRunForEveryPluginRecordsAsInstalledOnlyWhatItInstalled)
{
    // Beta has no released version, Gamma is not made for this computer, Secret has no package:
    // they are left out without failing the run, and never recorded as installed.
    ASSERT_EQ(Run({"--silent"}), 0) << Output << RunLog();
    ExpectStepLeft(Join({SharedFiles("16.04"), Package("Alpha-presets", "1.1"), Package("Alpha-mac", "1.1"), AlphaPresets, AlphaBundles("1.1"),
                         Package("Glimmer", "2.0"), GlimmerFiles, Package("Delta", "1.0"), {Plugins + "VST/Delta.vst/Contents/Info.plist"}}),
                   "every plugin");
    ExpectAgreement("Alpha", "Alpha-mac", true, "1.1");
    ExpectAgreement("Glimmer", "Glimmer", true, "2.0");
    ExpectAgreement("Delta", "Delta", true, "1.0");
    for (const char* name : {"Beta", "Gamma", "Secret"})
    {
        const MSettingsItem item = ReadItem(Path(Settings + "SettingsPlugins.xml"), name, "Version");
        EXPECT_TRUE(item.Found && !item.Installed && item.Version.empty()) << name;
    }
}

//==================================================================================================
// Killed runs

TEST_F(MStowbayEndToEnd, RunsKilledDuringTheDownloadAndTheInstallationOfALargePackageAreCompletedByTheSameCommand)
{
    // The large package comes at 4 MiB/s, so that the run can be caught in the middle.
    const std::vector<std::string> command = {"--throttle", "4m", "--silent", "Glimmer"};
    const std::string local = Path(Settings + "KWPKG/Glimmer/Glimmer_2.0.pkgm");
    const std::string served = std::string(KESTOWE_BUILD_DIR) + "/demo/state-1/KWPKG/Glimmer/Glimmer_2.0.pkgm";
    const std::vector<std::string> finished = Join({SharedFiles("16.04"), Package("Glimmer", "2.0"), GlimmerFiles});
    const auto expectNothingTorn = [&] {
        for (const std::string& file : GlimmerFiles)
            if (fs::exists(Path(file)))
            {
                EXPECT_EQ(fs::file_size(Path(file)), file == GlimmerFiles[0] ? 12582912u : 11u) << file << " is torn";
            }
        EXPECT_NO_THROW(ReadItem(Path(Settings + "SettingsPlugins.xml"), "Glimmer", "Version"));
        EXPECT_NO_THROW(ReadItem(Path(Settings + "SettingsPackage.xml"), "Glimmer", "InstalledPackageVersion"));
    };

    // Killed during the transfer, past its half.
    auto run = Start(command);
    uintmax_t half = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            std::error_code error;
            if (half == 0 && fs::exists(served))
                half = fs::file_size(served) / 2;
            return half > 0 && fs::file_size(local, error) > half && !error;
        },
        std::chrono::seconds(60)))
        << run->Output();
    ASSERT_TRUE(run->KillInstaller());
    EXPECT_EQ(run->Wait(), 128 + SIGKILL);
    const uintmax_t verified = fs::file_size(local);
    EXPECT_EQ(verified % 1048576, 0u) << "only verified blocks are kept";
    EXPECT_GE(verified, half / 1048576 * 1048576);
    expectNothingTorn();
    // The packages are fetched first (the fonts before the large one), then installed.
    const std::string fonts = Settings + "KWPKG/Fonts/Fonts_1.0.pkgm";
    const std::string glimmer = Settings + "KWPKG/Glimmer/Glimmer_2.0.pkgm";
    ExpectStepLeft({Settings + "KWINSTALLERDATABASE.mbx", fonts, fonts + ".md5", glimmer, glimmer + ".md5"}, "killed during the download");

    // The same command resumes at the last verified block; killed once its installation began.
    run = Start(command);
    ASSERT_TRUE(WaitUntil([&] { return Contains(RunLog(), "INITIATING INSTALL TO " + Path(Shared + "Glimmer")); }, std::chrono::seconds(60)))
        << run->Output() << RunLog();
    ASSERT_TRUE(run->KillInstaller());
    EXPECT_EQ(run->Wait(), 128 + SIGKILL);
    const std::string killedLog = RunLog();
    EXPECT_TRUE(Contains(killedLog, "  already exists, " + std::to_string(verified) + " bytes")) << killedLog;
    EXPECT_TRUE(LineContains(ReadFile(AccessLog), "GET /KWPKG/Glimmer/Glimmer_2.0.pkgm HTTP/", "\"bytes=" + std::to_string(verified) + "-\" 206"))
        << ReadFile(AccessLog);
    EXPECT_FALSE(Contains(killedLog, "Glimmer_2.0.pkgm package finished successfully.")) << "killed during the installation";
    expectNothingTorn();
    const std::string components = Settings + "KWPKG/BINEffectsMac_bin/BINEffectsMac_bin_16.04.pkgm";
    std::vector<std::string> optional;
    for (const std::string& file : {std::string("Samples.bin"), std::string("Readme.txt")})
    {
        optional.push_back(Shared + "Glimmer/" + file);
        for (const std::string& name : TemporariesIn(Path(Shared + "Glimmer"), file))
            optional.push_back(Shared + "Glimmer/" + name);
    }
    // The installation under way keeps its mark, which the next run follows to what it left.
    std::vector<std::string> killed = Join({{Settings + "KWINSTALLERDATABASE.mbx", Shared + "Fonts/DemoSans.txt", Shared + "Glimmer/", components,
                                             components + ".md5", Settings + "Uninstall/Glimmer.unfinished"},
                                            Package("Fonts", "1.0"), Package("Glimmer", "2.0")});
    // A run as root keeps the record of the folders it changed until its repair of them is done;
    // killed before, it leaves the record to the next run, which owes that repair.
    if (::geteuid() == 0)
        killed.push_back(Settings + "permissions_changes.txt");
    ExpectStepLeft(killed, "killed during the installation", optional);

    // And the same command completes the installation.
    ASSERT_EQ(Run(command), 0) << Output << RunLog();
    ExpectStepLeft(finished, "completed");
    ExpectAgreement("Glimmer", "Glimmer", true, "2.0");
    EXPECT_EQ(ReadFile(local), ReadFile(served));
    EXPECT_EQ(fs::file_size(Path(GlimmerFiles[0])), 12582912u);
    EXPECT_EQ(ReadFile(Path(GlimmerFiles[1])), "Glimmer 2.0");

    // The newer release replaces every file, although each keeps its length.
    const std::string samples = ReadFile(Path(GlimmerFiles[0]));
    ASSERT_EQ(Run({"--demo-update", "--silent", "Glimmer"}), 0) << Output << RunLog();
    ExpectAgreement("Glimmer", "Glimmer", true, "2.1");
    EXPECT_EQ(ReadFile(Path(GlimmerFiles[1])), "Glimmer 2.1");
    EXPECT_EQ(fs::file_size(Path(GlimmerFiles[0])), 12582912u);
    EXPECT_NE(ReadFile(Path(GlimmerFiles[0])), samples) << "the samples of 2.1 differ from those of 2.0";
}

TEST_F(MStowbayEndToEnd, AnInstallationOfManyFilesKilledInTheirMiddleIsRemovedWithoutLeavingAFile)
{
    // The demo's Glimmer with a folder of 1,500 small files, killed once 100 of them are there.
    // The installer is found first and the disk watched, so that the kill follows within a
    // millisecond or so: the rest of the files take a tenth of a second.
    auto run = Start({"--many-files", "--silent", "Glimmer"});
    pid_t installer = -1;
    ASSERT_TRUE(WaitUntil([&] { return (installer = run->FindInstaller()) > 0; }, std::chrono::seconds(60))) << run->Output();
    const std::string grains = Path(Shared + "Glimmer/Grains");
    const auto hundredThere = [&] {
        std::error_code error;
        int count = 0;
        for (auto it = fs::directory_iterator(grains, error); !error && it != fs::directory_iterator() && count < 100; it.increment(error))
            ++count;
        return count >= 100;
    };
    ASSERT_TRUE(WaitUntil(hundredThere, std::chrono::seconds(60))) << run->Output() << RunLog();
    ASSERT_EQ(::kill(installer, SIGKILL), 0);
    EXPECT_EQ(run->Wait(), 128 + SIGKILL);
    EXPECT_FALSE(Contains(RunLog(), "Glimmer_2.0.pkgm package finished successfully.")) << "killed inside the installation";
    ASSERT_TRUE(fs::exists(Path(Shared + "Glimmer/Grains/Grain99.txt")));
    EXPECT_FALSE(ReadItem(Path(Settings + "SettingsPackage.xml"), "Glimmer", "InstalledPackageVersion").Installed);

    // The removal takes every file of it, though it was not recorded as installed; its record stays.
    ASSERT_EQ(Run({"--many-files", "--silent", "/uninstall", "Glimmer"}), 0) << Output << RunLog();
    EXPECT_FALSE(Contains(Output, "rror")) << Output;
    const std::string components = Settings + "KWPKG/BINEffectsMac_bin/BINEffectsMac_bin_16.04.pkgm";
    ExpectStepLeft(Join({{Settings + "KWINSTALLERDATABASE.mbx", Shared + "Fonts/DemoSans.txt", components, components + ".md5"}, Package("Fonts", "1.0"),
                         Package("Glimmer", "2.0")}),
                   "removed");
    ExpectAgreement("Glimmer", "Glimmer", false);
}

//==================================================================================================
// The script and the install tree

TEST_F(MStowbayEndToEnd, FreshEmptiesOnlyAScratchFolderTheScriptMadeItself)
{
    // The fixture made this scratch folder, as a user's own folder named by mistake would be.
    EXPECT_EQ(Run({"--fresh", "--no-server", "--silent", "/help"}), 2) << Output;
    EXPECT_TRUE(Contains(Output, "--fresh empties only a scratch folder that run.sh made")) << Output;
    EXPECT_TRUE(fs::exists(Path(Settings + "SettingsPackage.xml")));

    // A folder the script made is emptied.
    fs::remove_all(Scratch);
    ASSERT_EQ(Run({"--no-server", "--silent", "/help"}), 3) << Output;
    WriteFile(Path("home/left over"), "x");
    EXPECT_EQ(Run({"--fresh", "--no-server", "--silent", "/help"}), 3) << Output;
    EXPECT_FALSE(fs::exists(Path("home/left over")));
    EXPECT_TRUE(fs::exists(Path(".kestowe-run-scratch")));
}

TEST_F(MStowbayEndToEnd, TheInstalledProgramInstallsAPluginFromTheDemoServer)
{
    const std::string prefix = Folder + "/prefix";
    ASSERT_EQ(RunProgram({KESTOWE_CMAKE, "--install", KESTOWE_BUILD_DIR, "--prefix", prefix}), 0) << Output;
    std::set<std::string> tree = ListTree(prefix);
    EXPECT_FALSE(tree.count("bin/kestowe-demo")) << "the demo tool is installed only when asked for";
    ASSERT_EQ(RunProgram({KESTOWE_CMAKE, "--install", KESTOWE_BUILD_DIR, "--prefix", prefix, "--component", "demo"}), 0) << Output;
    tree = ListTree(prefix);
    for (const char* entry : {"bin/kestowe-demo", "lib/kestowe/Kestowe.app/Contents/MacOS/kestowe", "lib/kestowe/Kestowe.app/Contents/MacOS/kestowe-opengl-renderer",
                              "lib/kestowe/Kestowe.app/Contents/Resources/KWInstallerDefinition.mbx", "lib/kestowe/Kestowe.app/Contents/Resources/ico.tga",
                              "share/applications/kestowe.desktop", "share/icons/hicolor/128x128/apps/kestowe.png", "share/kestowe/demo/packages.xml"})
        EXPECT_TRUE(tree.count(entry)) << entry;
    ASSERT_TRUE(fs::is_symlink(prefix + "/bin/kestowe"));
    EXPECT_EQ(fs::read_symlink(prefix + "/bin/kestowe"), "../lib/kestowe/Kestowe.app/Contents/MacOS/kestowe");
    const std::string icon = ReadFile(prefix + "/share/icons/hicolor/128x128/apps/kestowe.png");
    ASSERT_GE(icon.size(), 24u);
    EXPECT_EQ(icon.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(icon.substr(16, 8), std::string("\0\0\0\x80\0\0\0\x80", 8)) << "a 128×128 picture";

    // ./run.sh makes the demo server's files and the scratch folders; then the installed program,
    // started through its link, installs a plugin from that server.
    ASSERT_EQ(Run({"--no-server", "--silent", "/help"}), 3) << Output;
    EXPECT_EQ(RunProgram({std::string(KESTOWE_SOURCE_DIR) + "/tools/demo_server.sh", "--access-log", AccessLog,
                          std::string(KESTOWE_BUILD_DIR) + "/demo/state-1", "env", "KESTOWE_ROOT=" + Path("root"), "HOME=" + Path("home"),
                          "TMPDIR=" + Path("tmp"), "XDG_RUNTIME_DIR=" + Path("run"), prefix + "/bin/kestowe", "/silent", "Alpha"}),
              0)
        << Output;
    ExpectAgreement("Alpha", "Alpha-mac", true, "1.1");
    EXPECT_EQ(ReadFile(Path(Plugins + "VST3/Alpha.vst3/Contents/Info.plist")), "Alpha 1.1");
    fs::remove_all(prefix);
}

TEST_F(MStowbayEndToEnd, TheInstallBuildNeedsNeitherCairoNorPixmanNorGoogleTest)
{
    // The machine's pkg-config modules, less the references the tests and benchmarks compare
    // against and GoogleTest's.
    ASSERT_EQ(RunProgram({"/usr/bin/env", "pkg-config", "--variable", "pc_path", "pkg-config"}), 0) << Output;
    const std::string modules = Folder + "/pkgconfig";
    fs::create_directories(modules);
    std::istringstream searchPath(Output.substr(0, Output.find('\n')));
    for (std::string folder; std::getline(searchPath, folder, ':');)
    {
        std::error_code missing;
        for (const fs::directory_entry& file : fs::directory_iterator(folder, missing))
        {
            const std::string name = file.path().filename().string();
            const bool hidden = name.starts_with("cairo") || name.starts_with("pixman") || name.starts_with("gtest") || name.starts_with("gmock");
            if (!hidden && name.ends_with(".pc") && !fs::exists(modules + "/" + name))
                fs::create_symlink(file.path(), modules + "/" + name);
        }
    }
    const std::string only = "PKG_CONFIG_LIBDIR=" + modules;
    for (const char* module : {"cairo", "pixman-1", "gtest", "gmock"})
        EXPECT_NE(RunProgram({"/usr/bin/env", only, "pkg-config", "--exists", module}), 0) << module << " is hidden";
    ASSERT_EQ(RunProgram({"/usr/bin/env", only, "pkg-config", "--exists", "libzstd"}), 0) << "the other modules are found";

    // The README's install commands configure; GoogleTest's CMake package is refused as well.
    const std::string build = Folder + "/release";
    ASSERT_EQ(RunProgram({"/usr/bin/env", only, KESTOWE_CMAKE, "-S", KESTOWE_SOURCE_DIR, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                          "-DKESTOWE_TESTS=OFF", "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON"}),
              0)
        << Output;
    const std::string cache = ReadFile(build + "/CMakeCache.txt");
    EXPECT_TRUE(Contains(cache, "\nKESTOWE_BENCHMARKS:STRING=OFF\n")) << "a build without tests has no benchmarks";
    const std::string rules = ReadFile(build + "/build.ninja");
    EXPECT_TRUE(Contains(rules, "build app/Kestowe.app/Contents/MacOS/kestowe:")) << "the program is built";
    for (const char* library : {"libcairo", "libpixman", "libgtest", "libgmock"})
        EXPECT_FALSE(Contains(rules, library)) << library;
    fs::remove_all(build);
}
