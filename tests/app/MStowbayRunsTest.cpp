// Queueing runs on fixture catalogues: which packages an install/change, a silent run, a repair
// and a removal mark, the package that closes the run, the progress shares, the removal of
// deselected plugins carried out by the engine, the installation of only what arrived, and the
// clean-up of the package cache.

#include "AppTestSupport.h"
#include "../common/MShellWords.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <thread>

using namespace AppTest;
namespace fs = std::filesystem;

namespace
{
bool RunsTextContains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

/** An engine whose tile selection is a set of names, and which records its questions. */
class MSelectionEngine : public MSequencingEngine
{
public:
    // The tile state is looked up by plugin name in Selected, so a test picks plugins by filling
    // the set, without any tiles.
    bool IsPluginSelected(const MPluginItem& plugin) const override { return Selected.count(Std(plugin.Name)) > 0; }
    // A selection made by the engine itself lands in the same set, so a test can read back which
    // tiles it switched on, as it does when the user declines a removal.
    void SelectPluginTile(MPluginItem& plugin, bool selected) override
    {
        if (selected)
            Selected.insert(Std(plugin.Name));
        else
            Selected.erase(Std(plugin.Name));
    }
    bool AskYesNo(const MStringT<60>& text, bool) override
    {
        // The lock is probed before the answer is returned, at the moment the user would be
        // looking at the dialog. ShowMessage does the same before it passes the message on.
        NoteLockHeld();
        Questions.push_back(Std(text));
        return Answer;
    }
    void ShowMessage(MStowbayMessage kind, const MStringT<60>& text) override
    {
        NoteLockHeld();
        MRecordingEngine::ShowMessage(kind, text);
    }

    /** Whether another thread finds MainLock taken while the user is asked or told something. */
    void NoteLockHeld()
    {
        // The probe runs on a thread of its own so that a lock held by the thread showing the
        // dialog counts as taken, whether or not the lock would let its holder enter again. An
        // entry that succeeds is undone at once, so the probe leaves MainLock as it found it.
        std::thread other([this] {
            if (MainLock.Enter(false))
                MainLock.Exit();
            else
                DialogUnderLock = true;
        });
        // Waiting here means the flag is settled before the dialog returns, and that the lambda's
        // captured pointer cannot outlive the engine.
        other.join();
    }

    // Holds plugin names, not package names: "Alpha" selects the plugin whose package is
    // "Alpha-mac".
    std::set<std::string> Selected;
    // Questions are kept in the order asked. A test that goes through several runs clears them or
    // looks at the last one.
    std::vector<std::string> Questions;
    // The reply AskYesNo gives to whatever is asked; set it before the call that raises the
    // question.
    bool Answer = true;
    /** A dialog was shown while MainLock was held, which would stall the download thread. */
    std::atomic<bool> DialogUnderLock{false};
};

// Delta's package has no released version (Build leaves its version empty).
const char* const RunsDefinition =
    "<Definition><category name=\"E\" columns=\"2\"><item name=\"Alpha\"/><item name=\"Beta\"/><item name=\"Gamma\"/>"
    "<item name=\"Delta\"/></category>"
    "<files path=\"KWPKG/Fonts\" flags=\"gbyplugcompany\"/>"
    "<files path=\"KWPKG/Alpha-presets\" flags=\"gbyplugfolder\"/>"
    "<files path=\"KWPKG/Alpha-mac\" flags=\"global\"/>"
    "<files path=\"KWPKG/Alpha-pc\" flags=\"global\" mac=\"0\"/>"
    "<files path=\"KWPKG/Beta\" flags=\"global\" archenabled=\"0\"/>"
    "<files path=\"KWPKG/Gamma\" flags=\"global\"/>"
    "<files path=\"KWPKG/Delta\" flags=\"global\"/></Definition>";

// Gives the package a single released version, 1.0. The name goes into the attribute as it is, so
// a caller whose name holds quotes or ampersands must escape it first.
std::string PackageVersions(const char* name)
{
    return std::string("<packages name=\"") + name + "\"><v version=\"1.0\" size=\"1000\" time=\"2023-01-01 10:00:00\"/></packages>";
}

// The usual course of a test: Build or Load fills the engine from catalogue text, the test sets
// the selection and the run switches, calls an entry point of the engine, and then compares the
// marks, the recorded calls, the messages or the log. The engine lives for one test, but tests
// with several cases rebuild its items and must reset by hand whatever else a case has changed.
class RunsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The folder must exist before the log is opened, because Log() reads log.txt from inside
        // it.
        Settings = PrepareSettingsFolder();
        OpenApplicationLog(true);
    }
    void TearDown() override
    {
        // Checked here rather than in single tests, so that a dialog shown under the lock fails
        // whichever test of this fixture caused it.
        EXPECT_FALSE(Engine.DialogUnderLock.load()) << "no dialog while MainLock is held";
        CloseApplicationLog();
        ResetRunSwitches();
    }

    /** Makes the items of the catalogue `definition` and the package list `packages` (its elements), with settings that record nothing. */
    void Load(const std::string& definition, const std::string& packages)
    {
        // Load is called repeatedly on one engine, so the items of the previous catalogue go
        // first. Pointers and references to items taken before a Load or Build must not be used
        // after it. The documents are then loaded before the items are made from them, and
        // SetPluginInfoToPkgs comes last, when both lists exist.
        Engine.PackageItems.Clear();
        Engine.PluginItems.Clear();
        LoadText(Engine.Definition, definition);
        LoadText(Engine.Database, "<KWINSTALLERDATABASE>" + packages + "</KWINSTALLERDATABASE>");
        LoadText(Engine.PackageSettings, "<StowbayPackagesSettings/>");
        LoadText(Engine.PluginSettings, "<StowbayPluginsSettings/>");
        Engine.FillPackageItems();
        Engine.BuildPluginItems();
        Engine.SetPluginInfoToPkgs();
    }

    /** Builds the fixture; the packages and plugins named in `installed` are installed. */
    void Build(const std::set<std::string>& installed = {})
    {
        std::string database;
        // Delta is left out here, so the database offers no version of it, while the catalogue
        // still lists both its plugin and its package.
        for (const char* name : {"Fonts", "Alpha-presets", "Alpha-mac", "Alpha-pc", "Beta", "Gamma"})
            database += PackageVersions(name);
        Load(RunsDefinition, database);
        // The state is set by hand because the settings just loaded record nothing. `installed`
        // mixes package and plugin names: {"Alpha", "Alpha-mac"} installs the plugin Alpha and its
        // package, while "Alpha" alone would leave all packages uninstalled. "Gamma" names both a
        // plugin and a package, so one entry sets both and repeating it changes nothing.
        for (MStowbayEngine::MPackageItem* package : Engine.PackageItems)
        {
            package->Version = package->Name == MStringT<60>("Delta") ? "" : "1.0";
            package->Download = false;
            package->Install = false;
            package->Installed = installed.count(Std(package->Name)) > 0;
            package->InstalledVersion = package->Installed ? "1.0" : "";
        }
        for (MStowbayEngine::MPluginItem* plugin : Engine.PluginItems)
            plugin->Installed = installed.count(Std(plugin->Name)) > 0;
        // The formats of the last installation are those ticked now.
        Engine.InstalledVst = Engine.InstalledVst3 = Engine.InstalledAax = Engine.InstalledAu = true;
    }

    /** The packages carrying the download mark, and the one carrying the last mark. */
    std::string Marked()
    {
        // Names come in the order of PackageItems, each followed by a space, with a star on the
        // closing one: Fonts and Gamma marked, Gamma last, gives "Fonts Gamma* ". No marks give an
        // empty text. A Last mark on a package without a download mark does not show.
        std::string text;
        for (const MStowbayEngine::MPackageItem* package : Engine.PackageItems)
            if (package->Download)
                text += Std(package->Name) + (package->Last ? "*" : "") + " ";
        return text;
    }

    std::string Calls()
    {
        // Each call ends in "; ", so a comparison with the whole text checks the order and the
        // number of the calls as well as their names.
        std::string text;
        for (const MStringT<60>& call : Engine.InstallPackageCalls)
            text += Std(call) + "; ";
        return text;
    }

    std::string Log() const { return ReadFile(Settings + "/log.txt"); }

    /** Every marked package arrives in the cache, and the last one's arrival ends the run. */
    void Arrive()
    {
        // Stands in for the download thread. All marks are turned into arrivals before the engine
        // is told, so when the closing package is processed nothing is still on its way.
        MStowbayEngine::MPackageItem* last = nullptr;
        for (MStowbayEngine::MPackageItem* package : Engine.PackageItems)
        {
            if (package->Last)
                last = package;
            if (package->Download)
            {
                package->Download = false;
                package->Downloaded = true;
            }
        }
        // Without a closing package there is nothing to hand to the engine. A fatal assertion
        // leaves only this helper, so the calling test goes on after the failure; callers
        // therefore call it only when something is marked.
        ASSERT_NE(last, nullptr);
        Engine.ProcessPkgItemsInstallation(last);
    }

    /** "Name vVersion" per installed plugin, as the items have it or (`recorded`) as the plugin settings record it. */
    std::string InstalledPlugins(bool recorded = false)
    {
        std::string text;
        for (MStowbayEngine::MPluginItem* plugin : Engine.PluginItems)
        {
            // An attribute that is missing reads as empty and so counts as not installed.
            // Comparing the two forms of this text shows whether the items in memory and the
            // plugin settings agree after a run.
            const bool installed = recorded ? Std(plugin->SettingsItem.GetAttribute(MStringT<60>("Installed"), MStringT<60>())) == "1"
                                            : plugin->Installed;
            const MStringT<60> version = recorded ? plugin->SettingsItem.GetAttribute(MStringT<60>("Version"), MStringT<60>()) : MStringT<60>(plugin->Version);
            if (installed)
                text += Std(plugin->Name) + " v" + Std(version) + " ";
        }
        return text;
    }

    std::string Settings;
    MSelectionEngine Engine;
};
} // namespace

TEST_F(RunsTest, InstallAndRepairMarkWhatTheChosenPluginsNeed)
{
    // Chosen goes into the tile selection in both modes, and into SilentInstallList too when the
    // run is silent. Expected has the format of Marked(); an empty one also means that no run
    // starts and the mode stays Idle.
    struct Case
    {
        const char* Name;
        bool Silent;
        std::vector<const char*> Chosen;
        std::set<std::string> Installed;
        bool Repair;
        const char* Expected;
    };
    // The fixture is read as a Mac: Alpha-pc carries mac="0" and appears in no expected text. The
    // third case marks presets and main package again but not the fonts already there. In the
    // repair case Alpha-presets is absent from the installed set and is still marked, because the
    // chosen Alpha needs it. The last case fetches main packages only, without presets or fonts.
    const Case cases[] = {
        {"interactive: Alpha with its presets and the company fonts, never the package of another system", false, {"Alpha"}, {}, false,
         "Fonts Alpha-presets Alpha-mac* "},
        {"interactive: an installed plugin is not marked again", false, {"Alpha"}, {"Alpha", "Alpha-mac", "Alpha-presets", "Fonts"}, false,
         ""},
        {"silent: an installed plugin is marked again", true, {"Alpha"}, {"Alpha", "Alpha-mac", "Alpha-presets", "Fonts"}, false,
         "Alpha-presets Alpha-mac* "},
        {"repair: every installed package comes again", false, {"Alpha"}, {"Alpha", "Gamma", "Alpha-mac", "Gamma", "Fonts"}, true,
         "Fonts Alpha-presets Alpha-mac Gamma* "},
        {"a package with \"archenabled\" 0 is never marked", false, {"Beta"}, {"Fonts"}, false, ""},
        {"only a format changed: the installed main packages come again", false, {"Alpha", "Gamma"},
         {"Alpha", "Gamma", "Alpha-mac", "Alpha-presets", "Gamma", "Fonts"}, false, "Alpha-mac Gamma* "},
    };
    for (const Case& test : cases)
    {
        // The switches and the silent list are global and would carry over from the case before,
        // so they are reset before this case sets its own.
        ResetRunSwitches();
        SilentInstall = test.Silent;
        for (const char* name : test.Chosen)
            if (test.Silent)
                SilentInstallList.Add(MStringT<60>(name));
        Build(test.Installed);
        Engine.Selected.clear();
        // No case carries its run through to the end, so the mode of the previous one is still set
        // and has to be put back by hand.
        Engine.RunMode = MRunMode::Idle;
        // The format change is tied to the beginning of the case's name, so renaming that case
        // would switch it off. It has to follow Build, which sets all four formats as installed.
        if (std::string(test.Name).rfind("only a format", 0) == 0)
            Engine.InstalledAu = false;
        for (const char* name : test.Chosen)
            Engine.Selected.insert(name);
        // Gamma stays chosen in the repair so that no removal is asked for.
        if (test.Repair)
            Engine.Selected.insert("Gamma");
        Engine.InstallChangeSelectedPlugins(test.Repair, false);
        EXPECT_EQ(Marked(), test.Expected) << test.Name;
        EXPECT_EQ(Engine.RunMode.load(), std::string(test.Expected).empty() ? MRunMode::Idle : MRunMode::InstallChange) << test.Name;
    }
    // "archenabled" 0 resets the package to not installed instead.
    EXPECT_FALSE(FindPackage(Engine, "Beta")->Installed);
}

TEST_F(RunsTest, TheWayOutOfALostRecordNamesAPluginWhoseSilentInstallationBringsThePackage)
{
    // Whatever package lost its record and whatever else is installed (any set of the main
    // packages, of this system or not): the way out names a plugin whose silent installation
    // marks the package (for a shared one, an installed plugin whenever one is), or, only when no
    // plugin's installation would bring it, says that none does.
    const std::vector<std::string> mains = {"Alpha-mac", "Alpha-pc", "Beta", "Gamma"};
    const std::vector<std::string> packages = {"Fonts", "Alpha-presets", "Alpha-mac", "Alpha-pc", "Beta", "Gamma", "Delta"};
    const std::string prefix = "Installing it again clears this: app_tests /silent ";
    // Each bit of `subset` stands for one entry of `mains`: 5 is binary 0101, which installs
    // Alpha-mac and Beta with their plugins. The 16 sets are each tried with the 7 packages as the
    // lost one.
    for (unsigned subset = 0; subset < (1u << mains.size()); ++subset)
        for (const std::string& lost : packages)
        {
            std::set<std::string> installed;
            for (size_t i = 0; i < mains.size(); ++i)
                if (subset & (1u << i))
                {
                    installed.insert(mains[i]);
                    installed.insert(Std(MStowbayEngine::GetPluginNameOf(Text(mains[i]))));
                }
            // Losing Beta or Gamma also takes the plugin of that name out of the set, since both
            // share one entry. Losing Alpha-mac leaves the plugin Alpha marked as installed
            // without its package.
            installed.erase(lost);
            SCOPED_TRACE("lost " + lost + ", installed set " + std::to_string(subset));
            // Tries the advice out: a fresh fixture, a silent run naming the plugin, then a look
            // at the marks. The spaces around the name keep a package from matching inside a
            // longer name, and the second search finds it when it closes the run, as in "
            // Alpha-presets Alpha-mac* ". It rebuilds the engine's items, so the advice has to be
            // fetched before the first call.
            const auto marks = [&](const std::string& plugin) {
                ResetRunSwitches();
                SilentInstall = true;
                SilentInstallList.Add(Text(plugin));
                Build(installed);
                Engine.RunMode = MRunMode::Idle;
                Engine.InstallChangeSelectedPlugins(false, false);
                return RunsTextContains(" " + Marked(), " " + lost + " ") || RunsTextContains(" " + Marked(), " " + lost + "* ");
            };
            // The previous round's calls of `marks` left the silent switch on and a name in the
            // list, so both are cleared before the advice is asked for.
            ResetRunSwitches();
            Build(installed);
            // The package settings say what is installed, as a start finds them.
            for (MStowbayEngine::MPackageItem* package : Engine.PackageItems)
                package->UpdateStatus();
            const std::string wayOut = Std(Engine.GetWayOut(Text(lost)));
            if (!wayOut.starts_with(prefix))
            {
                // The claim that nothing helps is checked against all four plugins of the
                // catalogue, so advice that gives up too early fails here.
                EXPECT_EQ(wayOut, "No plugin of the catalogue brings the package " + lost + " to this computer: no installation clears this.");
                for (const char* plugin : {"Alpha", "Beta", "Gamma", "Delta"})
                    EXPECT_FALSE(marks(plugin)) << plugin << " brings it";
                continue;
            }
            const std::string plugin = wayOut.substr(prefix.size());
            EXPECT_TRUE(marks(plugin)) << wayOut;
            // Of the plugins with a package of their own here, the first installed in the
            // catalogue's order, else the first.
            if (lost == "Fonts")
            {
                // Gamma is expected only when it is installed and Alpha-mac is not. Set 8 (Gamma)
                // gives Gamma, set 9 (Alpha-mac and Gamma) gives Alpha, and set 0 falls back to
                // Alpha as the first. Set 10 (Alpha-pc and Gamma) gives Gamma, because a package
                // of another system does not make Alpha count as installed here.
                EXPECT_EQ(plugin, installed.count("Alpha-mac") || !installed.count("Gamma") ? "Alpha" : "Gamma") << wayOut;
            }
        }
}

TEST_F(RunsTest, TheWayOutIsACommandThatGivesTheShellThePluginsNameExactly)
{
    // Plugin names of the catalogue holding each character a shell treats on its own, spaces and
    // characters beyond ASCII, then generated mixes of them (a fixed seed).
    std::vector<std::string> names = {"A$(echo INJECTED)", "Dr \"Q\"", "It's", "`echo INJECTED`", "Back\\slash", "Two  words", "$HOME",
                                      "\xC3\x9Cn\xC3\xAF\x63\xC3\xB8\x64\xC3\xA9 \xE2\x9C\x93", "a'\\''b", "Plain"};
    const std::string parts[] = {"\"", "'", "$", "`", "\\", " ", "\xC3\xA9", "x", "(", ";", "*", "!", "~"};
    // The C++ standard fixes the numbers this generator yields for a seed, and the remainders
    // below are taken directly instead of through a distribution, whose results may differ between
    // libraries. A name that fails therefore fails again on the next run and on other systems.
    std::mt19937 random(20261225);
    for (int i = 0; i < 30; ++i)
    {
        std::string name = "P";
        // Between 1 and 6 parts follow the leading "P", so a generated name is never empty and
        // never begins with a special character.
        for (int count = 1 + static_cast<int>(random() % 6); count > 0; --count)
            name += parts[random() % std::size(parts)];
        names.push_back(name);
    }
    // The names are placed in double-quoted attributes of the definition, where a quote would end
    // the value and an ampersand or "<" would break the document. For example, Dr "Q" becomes Dr
    // &quot;Q&quot;, and the parser gives the plain name back.
    const auto attribute = [](const std::string& text) {
        std::string escaped;
        for (const char c : text)
            escaped += c == '"' ? std::string("&quot;") : c == '&' ? std::string("&amp;") : c == '<' ? std::string("&lt;") : std::string(1, c);
        return escaped;
    };
    // Shorter than the prefix in the test above: here the program name and the switch belong to
    // the command that the shell takes apart.
    const std::string prefix = "Installing it again clears this: ";
    for (const std::string& name : names)
    {
        SCOPED_TRACE(name);
        // The catalogue holds one plugin and one package, named after it with "-mac" added, so the
        // advice for that package can name no other plugin.
        Load("<Definition><category name=\"E\" columns=\"1\"><item name=\"" + attribute(name) + "\"/></category><files path=\"KWPKG/" + attribute(name) +
                 "-mac\" flags=\"global\"/></Definition>",
             PackageVersions((attribute(name) + "-mac").c_str()));
        const std::string wayOut = Std(Engine.GetWayOut(Text(name + "-mac")));
        // Fatal, because the substr below would throw for a text shorter than the prefix and cut
        // nonsense out of one that begins differently.
        ASSERT_TRUE(wayOut.starts_with(prefix)) << wayOut;
        const std::string command = wayOut.substr(prefix.size());
        // Pasted into a shell, the command runs the program with the plugin's name as it stands,
        // and nothing else runs.
        EXPECT_EQ(WordsAsTheShellGivesThem(command), std::string("app_tests") + '\0' + "/silent" + '\0' + name + '\0') << command;
    }
}

// Beta is in the catalogue but its package is switched off with archenabled="0", while Omega is
// not in the catalogue at all. The two get different errors in the log, and either way the run
// must end by itself with exit code 1, as nobody is there to answer a dialog.
TEST_F(RunsTest, ASilentRunFailsForAPluginItCannotInstallAndForAnUnknownName)
{
    SilentInstall = true;
    SilentInstallList.Add(MStringT<60>("Beta"));
    SilentInstallList.Add(MStringT<60>("Omega"));
    Build({"Fonts"});
    Engine.InstallChangeSelectedPlugins(false, false);
    const std::string log = Log();
    EXPECT_TRUE(RunsTextContains(log, "Error: Plugin \"Omega\" is not in the catalogue.")) << log;
    EXPECT_TRUE(RunsTextContains(log, "Error: Plugin Beta has nothing to install on this computer.")) << log;
    EXPECT_TRUE(RunsTextContains(log, "Install/change: Nothing new to install / change."));
    // With nothing marked, no arriving package could end the run, so the request that stops the
    // download thread has to come from the queueing call itself.
    EXPECT_TRUE(Engine.DownloadThread.StopRequested()) << "finalised at once";
    EXPECT_EQ(SilentReturnErrCode, 1);
}

TEST_F(RunsTest, DeselectedPluginsAreRemovedByTheEngineWithoutFetchingAnUnrelatedPackage)
{
    // Alpha-pc is set as installed on purpose: the removal of Alpha must pass it over although its
    // plugin's name matches. Fonts is installed too and must not appear among the calls, since
    // Gamma stays.
    Build({"Alpha", "Gamma", "Alpha-presets", "Alpha-mac", "Alpha-pc", "Gamma", "Fonts"});
    Engine.Selected = {"Gamma"};
    Engine.InstallChangeSelectedPlugins(false, false);
    ASSERT_EQ(Engine.Questions.size(), 1u);
    EXPECT_EQ(Engine.Questions[0], "These installed plugins are not selected, so they will be uninstalled:\n\nAlpha\n\nDo you want to continue?");
    EXPECT_EQ(Marked(), "") << "nothing is fetched to carry the removal";
    // The mode is set although no package is marked, because the removal is still to be done.
    // ProcessOne carries it out, and ServeTimer then updates the items, reports to the user and
    // returns the mode to Idle.
    EXPECT_EQ(Engine.RunMode.load(), MRunMode::InstallChange);
    Engine.ProcessOne();
    EXPECT_EQ(Calls(), "uninstall Alpha-presets; uninstall Alpha-mac; ") << "never the package of another system";
    Engine.ServeTimer();
    // Plugin items follow the order of the catalogue: 0 is Alpha, 1 Beta, 2 Gamma and 3 Delta.
    EXPECT_FALSE(Engine.PluginItems[0]->Installed);
    EXPECT_TRUE(Engine.PluginItems[2]->Installed);
    EXPECT_EQ(Engine.RunMode.load(), MRunMode::Idle);
    ASSERT_FALSE(Engine.Messages.empty());
    EXPECT_EQ(Engine.Messages.back().second, "Install/change of selected plugins finished successfully.");
}

TEST_F(RunsTest, DecliningTheRemovalSelectsTheTilesAgainAndNothingDeselectedMeansRemoveAll)
{
    Build({"Alpha", "Gamma", "Alpha-mac", "Gamma", "Fonts"});
    Engine.Answer = false;
    Engine.Selected = {"Beta"};
    Engine.InstallChangeSelectedPlugins(false, false);
    // Answering No selects the installed Alpha and Gamma again and leaves the new choice Beta as
    // it was, so the tiles once more cover what is installed. No run starts.
    EXPECT_EQ(Engine.Selected, (std::set<std::string>{"Alpha", "Beta", "Gamma"}));
    EXPECT_EQ(Engine.RunMode.load(), MRunMode::Idle);

    Engine.Answer = true;
    Engine.Selected.clear();
    Engine.Questions.clear();
    Engine.InstallChangeSelectedPlugins(false, false);
    ASSERT_EQ(Engine.Questions.size(), 1u);
    EXPECT_EQ(Engine.Questions[0], "No plugin is selected, so all 2 installed plugins will be uninstalled.\n\nDo you want to continue?");
    EXPECT_EQ(Engine.RunMode.load(), MRunMode::UninstallAll);
    // Collected here instead of with Marked(), which looks at the download mark; in a removal the
    // closing mark sits on the last package to be uninstalled.
    std::string removed;
    for (const MStowbayEngine::MPackageItem* package : Engine.PackageItems)
        if (package->Uninstall)
            removed += Std(package->Name) + (package->Last ? "*" : "") + " ";
    EXPECT_EQ(removed, "Alpha-mac Gamma* ") << "the fonts stay";
}

TEST_F(RunsTest, ARunWithoutPackagesIsSafe)
{
    // The catalogue has a plugin but no files, so there is no package that could carry the closing
    // mark. The mode still becomes UninstallAll when the installed plugin is deselected, and is
    // put back by hand before the next attempt.
    LoadText(Engine.Definition, "<Definition><category name=\"E\" columns=\"1\"><item name=\"Alpha\"/></category></Definition>");
    LoadText(Engine.PluginSettings, "<StowbayPluginsSettings/>");
    Engine.BuildPluginItems();
    Engine.PluginItems[0]->Installed = true;
    Engine.Selected.clear();
    Engine.InstallChangeSelectedPlugins(false, false);
    EXPECT_EQ(Engine.RunMode.load(), MRunMode::UninstallAll);
    Engine.RunMode = MRunMode::Idle;
    Engine.Selected = {"Alpha"};
    Engine.PluginItems[0]->Installed = false;
    Engine.InstallChangeSelectedPlugins(false, false);
    EXPECT_EQ(Engine.RunMode.load(), MRunMode::Idle);
    // No expectation follows these two calls: the test passes if they return with an empty package
    // list.
    Engine.UninstallPlugins();
    Engine.ProcessOne();
}

TEST_F(RunsTest, ProgressSharesFollowTheSizes)
{
    Build();
    struct Case
    {
        bool Offline;
        float Middle;
        float End;
    };
    // The range is divided by size. With 30 and 10 million bytes the first package takes three
    // quarters: 0.7 * 30 / 40 = 0.525 online and 0.8 * 30 / 40 = 0.6 for offline data. The second
    // starts exactly where the first ends, so the bar neither jumps nor runs back.
    for (const Case& test : {Case{false, 0.525f, 0.7f}, Case{true, 0.6f, 0.8f}})
    {
        // Marks from the previous round are cleared, since any further marked package would take a
        // share of the range.
        for (MStowbayEngine::MPackageItem* package : Engine.PackageItems)
        {
            package->Download = false;
            package->Install = false;
        }
        MStowbayEngine::MPackageItem& first = *FindPackage(Engine, "Alpha-mac");
        MStowbayEngine::MPackageItem& second = *FindPackage(Engine, "Gamma");
        for (MStowbayEngine::MPackageItem* package : {&first, &second})
        {
            package->Download = true;
            package->Install = !test.Offline;
        }
        first.VersionSize = 30e6;
        second.VersionSize = 10e6;
        Engine.InitializePkgsProgress(test.Offline);
        EXPECT_FLOAT_EQ(first.ProgressMin, 0.0f);
        EXPECT_FLOAT_EQ(first.ProgressMax, test.Middle);
        EXPECT_FLOAT_EQ(second.ProgressMin, test.Middle);
        EXPECT_FLOAT_EQ(second.ProgressMax, test.End);
        EXPECT_EQ(Engine.ProgressSteps, 2.0f);
    }
}

TEST_F(RunsTest, OnlyPackagesThatArrivedAreInstalledBeforeTheLastOne)
{
    Build();
    MStowbayEngine::MPackageItem& fonts = *FindPackage(Engine, "Fonts");
    MStowbayEngine::MPackageItem& gamma = *FindPackage(Engine, "Gamma");
    fonts.Install = true;
    fonts.Downloaded = true;
    gamma.Install = true;
    gamma.Download = true;
    gamma.Last = true;
    Engine.RunMode = MRunMode::InstallChange;
    // Fonts has arrived, but Gamma closes the run and is still marked for download, so the arrival
    // of Fonts must not start any installation.
    Engine.ProcessPkgItemsInstallation(&fonts);
    EXPECT_EQ(Calls(), "") << "a package that does not end the run installs nothing";

    EXPECT_EQ(Engine.FinalizeInstallPending.load(), 0);
}

TEST_F(RunsTest, PluginBinariesArrivingEarlyInstallOnlyWhatIsHereAndTheLastPackageEndsTheRun)
{
    LoadText(Engine.Definition, "<Definition><files path=\"KWPKG/Fonts\"/><files path=\"KWPKG/BINEffectsMac_bin\"/>"
                                "<files path=\"KWPKG/Gamma\"/></Definition>");
    LoadText(Engine.PackageSettings, "<StowbayPackagesSettings/>");
    Engine.FillPackageItems();
    MStowbayEngine::MPackageItem& fonts = *FindPackage(Engine, "Fonts");
    MStowbayEngine::MPackageItem& binaries = *FindPackage(Engine, "BINEffectsMac_bin");
    MStowbayEngine::MPackageItem& gamma = *FindPackage(Engine, "Gamma");
    for (MStowbayEngine::MPackageItem* package : Engine.PackageItems)
        package->Install = true;
    fonts.Downloaded = true;
    binaries.Downloaded = true;
    gamma.Download = true;
    gamma.Last = true;
    SilentInstall = true;
    Engine.RunMode = MRunMode::InstallChange;
    // Unlike Fonts in the test above, the arrival of this package starts an installation although
    // it does not close the run. It covers the packages marked as downloaded, Fonts and the
    // binaries, and leaves out Gamma, which is still on its way.
    Engine.ProcessPkgItemsInstallation(&binaries);
    EXPECT_EQ(Calls(), "install Fonts; install BINEffectsMac_bin; ") << "the package still to come is not installed";
    EXPECT_EQ(Engine.FinalizeInstallPending.load(), 0);
    EXPECT_FALSE(Engine.DownloadThread.StopRequested());
    gamma.Download = false;
    gamma.Downloaded = true;
    // The closing package adds one call for itself; Fonts and the binaries are not installed a
    // second time. The run is silent, so its end shows in the stop request to the download thread
    // and in the exit code.
    Engine.ProcessPkgItemsInstallation(&gamma);
    EXPECT_EQ(Calls(), "install Fonts; install BINEffectsMac_bin; install Gamma; ");
    EXPECT_TRUE(Engine.DownloadThread.StopRequested()) << "the silent run is complete";
    EXPECT_EQ(SilentReturnErrCode, 0);
}

TEST_F(RunsTest, TheCacheCleanUpDeletesOnlyOtherVersionsOfThePackage)
{
    Build();
    const std::string folder = Settings + "/KWPKG/Gamma";
    fs::create_directories(folder + "/sub");
    // The chosen version is 1.0, so the two 0.9 files of Gamma should go. The others probe the
    // limits of the match: a file of no package, one with another package's name in front, and a
    // subfolder all stay.
    for (const char* name : {"Gamma_1.0.pkgm", "Gamma_1.0.pkgm.md5", "Gamma_0.9.pkgm", "Gamma_0.9.pkgm.md5", "notes.txt", "Other_0.9.pkgm"})
        WriteFile(folder + "/" + name, "x");
    Engine.CleanUpPKGAndMD5Files();
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder))
        left.insert(entry.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"Gamma_1.0.pkgm", "Gamma_1.0.pkgm.md5", "notes.txt", "Other_0.9.pkgm", "sub"}));

    // Offline data in use are the only copy of every version: nothing is deleted.
    WriteFile(folder + "/Gamma_0.9.pkgm", "x");
    OfflineMode = true;
    OfflineDataLoaded = true;
    Engine.CleanUpPKGAndMD5Files();
    EXPECT_TRUE(fs::exists(folder + "/Gamma_0.9.pkgm"));
}

// A removal checks itself against the installed version's package: it stays in the cache beside
// the chosen version's until that one is installed in its place.
TEST_F(RunsTest, TheCacheCleanUpKeepsTheInstalledVersionUntilTheChosenOneIsInstalled)
{
    Build({"Gamma"});
    MStowbayEngine::MPackageItem& gamma = *FindPackage(Engine, "Gamma");
    // Three versions are now told apart: 1.0 is chosen, 0.9 is installed and 0.8 is neither, so
    // the first clean-up may delete 0.8 alone.
    gamma.InstalledVersion = "0.9";
    const std::string folder = Settings + "/KWPKG/Gamma";
    fs::create_directories(folder);
    for (const char* name : {"Gamma_1.0.pkgm", "Gamma_1.0.pkgm.md5", "Gamma_0.9.pkgm", "Gamma_0.9.pkgm.md5", "Gamma_0.8.pkgm", "Gamma_0.8.pkgm.md5"})
        WriteFile(folder + "/" + name, "x");
    // Reads the folder anew at each call, because it is compared once before and once after the
    // chosen version is installed.
    const auto left = [&folder] {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.insert(entry.path().filename().string());
        return names;
    };
    Engine.CleanUpPKGAndMD5Files();
    EXPECT_EQ(left(), (std::set<std::string>{"Gamma_1.0.pkgm", "Gamma_1.0.pkgm.md5", "Gamma_0.9.pkgm", "Gamma_0.9.pkgm.md5"}));
    // From here 1.0 is both the chosen and the installed version, so nothing needs 0.9 any more
    // and the next clean-up deletes it.
    gamma.SetInstalled();
    Engine.CleanUpPKGAndMD5Files();
    EXPECT_EQ(left(), (std::set<std::string>{"Gamma_1.0.pkgm", "Gamma_1.0.pkgm.md5"}));
}

TEST_F(RunsTest, TheCacheCleanUpReachesPackagesInNestedFoldersAndPassesOverMissingOnes)
{
    Build();
    LoadText(Engine.Definition, "<Definition><files path=\"KWPKG/Group/Delta\" flags=\"global\"/>"
                                "<files path=\"KWPKG/Missing\" flags=\"global\"/></Definition>");
    Engine.FillPackageItems();
    // The package's name is its path below KWPKG with the slash turned into an underscore, and its
    // files carry that full name although they lie in Group/Delta. The version is set by hand
    // because the fixture's database does not list this package.
    FindPackage(Engine, "Group_Delta")->Version = "2.0";
    const std::string folder = Settings + "/KWPKG/Group/Delta";
    fs::create_directories(folder);
    for (const char* name : {"Group_Delta_2.0.pkgm", "Group_Delta_1.0.pkgm", "Group_Delta_1.0.pkgm.md5"})
        WriteFile(folder + "/" + name, "x");
    Engine.CleanUpPKGAndMD5Files();
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder))
        left.insert(entry.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"Group_Delta_2.0.pkgm"}));
    EXPECT_FALSE(fs::exists(Settings + "/KWPKG/Missing")) << "a package never fetched has no folder made for it";
}

// A link of another account's on the way to the cache makes the clean-ups his there: where it
// leads into a folder of root's that he may not enter, a run as root deletes nothing.
TEST_F(RunsTest, TheCleanUpsDeleteOnlyWithTheRightsOfTheAccountWhoseLinkLeadsToTheFiles)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "Only a run as root can be led by another account's link.";
    Build();
    bool made = false;
    const std::string secret = LinkToRootsPrivateFolder(Settings + "/KWPKG", HisAccount, made);
    ASSERT_TRUE(made);
    fs::create_directories(secret + "/Gamma");
    // Each of these would be deleted in an ordinary cache: version 0.9 is not the chosen 1.0, and
    // Old.md5 is there for CleanUpMD5Files. If they survive, it is because of the link and not
    // because of their names.
    for (const char* name : {"/Gamma/Gamma_0.9.pkgm", "/Gamma/Gamma_0.9.pkgm.md5", "/Old.md5"})
        WriteFile(secret + name, "root's");
    Engine.CleanUpPKGAndMD5Files();
    const MStringT<60> settings = SettingsPath;
    // CleanUpMD5Files is pointed at the linked folder through the global settings path. The path
    // is put back straight after the call, before the expectations.
    SettingsPath = Text(Settings + "/KWPKG");
    Engine.CleanUpMD5Files();
    SettingsPath = settings;
    // Comparing the content shows both that the file still exists and that nothing was written to
    // it.
    for (const char* name : {"/Gamma/Gamma_0.9.pkgm", "/Gamma/Gamma_0.9.pkgm.md5", "/Old.md5"})
        EXPECT_EQ(ReadFile(secret + name), "root's") << name;
}

TEST_F(RunsTest, RepairAsksAsTheCacheAndTheModeRequire)
{
    Build();
    Engine.RepairInstallation();
    ASSERT_EQ(Engine.Messages.size(), 1u);
    EXPECT_EQ(Engine.Messages[0].second, "No plugins are installed; there is nothing to repair in this installation!");

    Build({"Gamma", "Gamma", "Fonts"});
    // Gamma is selected so that the repair does not ask to remove it; the only question to come is
    // the one about the missing packages. No package file is ever written in this test, so the
    // cache is empty throughout.
    Engine.Selected = {"Gamma"};
    OfflineMode = true;
    Engine.RepairInstallation();
    EXPECT_EQ(Engine.Messages.back().second, "No installation packages were found, please load the offline installation data again!");
    EXPECT_EQ(Engine.RunMode.load(), MRunMode::Idle);

    // Online without cache the user is asked, and Yes fetches every installed package anew.
    OfflineMode = false;
    Engine.RepairInstallation();
    ASSERT_FALSE(Engine.Questions.empty());
    EXPECT_EQ(Engine.Questions.back(),
              "No installation packages were found. All packages must be re-downloaded. Do you want to continue with the repair?");
    EXPECT_EQ(Marked(), "Fonts Gamma* ");
    EXPECT_TRUE(FindPackage(Engine, "Gamma")->Repair) << "fetched again although present";
}

TEST_F(RunsTest, AnUpdateDeclinedMarksNothingAndASilentOneRunsFirst)
{
    Build({"Gamma", "Gamma"});
    // A newer Gamma is released.
    LoadText(Engine.Database, "<KWINSTALLERDATABASE><packages name=\"Gamma\"><v version=\"1.0\" time=\"2023-01-01 10:00:00\"/>"
                              "<v version=\"1.1\" time=\"2024-01-01 10:00:00\"/></packages></KWINSTALLERDATABASE>");
    // The items are built again so that they know version 1.1. The new items have lost the state
    // Build gave them, so Gamma is set as installed again, with 1.0 as its chosen version, which
    // makes 1.1 an update.
    Engine.PackageItems.Clear();
    Engine.PluginItems.Clear();
    Engine.FillPackageItems();
    Engine.BuildPluginItems();
    Engine.SetPluginInfoToPkgs();
    MStowbayEngine::MPackageItem& gamma = *FindPackage(Engine, "Gamma");
    gamma.Installed = true;
    gamma.Version = "1.0";
    Engine.Options.AutoPkgUpdate = false;
    Engine.Answer = false;
    EXPECT_FALSE(Engine.CheckForUpdates(0));
    EXPECT_EQ(Engine.Questions.back(), "A new version of the installed plugins is available.\n\nWould you like to update them now?");
    EXPECT_EQ(Marked(), "");

    // Answer is still false, so an update that starts now has started without the user's consent
    // being needed. The chosen version also moves from 1.0 to 1.1, which the declined attempt must
    // not cause.
    SilentInstall = true;
    EXPECT_TRUE(Engine.CheckForUpdates(0));
    EXPECT_EQ(Engine.RunMode.load(), MRunMode::SilentPackageUpdate);
    EXPECT_EQ(Marked(), "Gamma* ");
    EXPECT_EQ(Std(gamma.Version), "1.1");
}

TEST_F(RunsTest, APluginThatCannotBeInstalledIsReportedAsFailedAndNotRecordedAsInstalled)
{
    // Failure is compared in the interactive cases only and ExitCode in the silent ones only, so
    // the field that does not apply is left empty or 0. Marked and Installed are compared in all
    // of them.
    struct Case
    {
        const char* Name;
        bool Silent;
        bool All;
        std::vector<const char*> Chosen;
        const char* Marked;
        const char* Installed;
        const char* Failure;
        int ExitCode;
    };
    const Case cases[] = {
        {"interactive: only a plugin without a released package, the fonts are not fetched for it", false, false, {"Delta"}, "", "",
         "Nothing was installed.\n\nPlugin Delta has nothing to install on this computer. Its package has no released version.", 0},
        {"interactive: a plugin made for another computer", false, false, {"Beta"}, "", "",
         "Nothing was installed.\n\nPlugin Beta has nothing to install on this computer. It has no package made for this computer.", 0},
        {"interactive: installed beside one that installs", false, false, {"Alpha", "Delta"}, "Fonts Alpha-presets Alpha-mac* ", "Alpha v1.0 ",
         "Install/change of selected plugins finished with errors.\n\nPlugin Delta has nothing to install on this computer. Its package "
         "has no released version.",
         0},
        {"silent: named beside one that installs", true, false, {"Alpha", "Delta"}, "Fonts Alpha-presets Alpha-mac* ", "Alpha v1.0 ", "", 1},
        {"silent for all plugins: those with nothing here are left out without failing the run", true, true,
         {"Alpha", "Beta", "Gamma", "Delta"}, "Fonts Alpha-presets Alpha-mac Gamma* ", "Alpha v1.0 Gamma v1.0 ", "", 0},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.Name);
        ResetRunSwitches();
        SilentInstall = test.Silent;
        SilentProcessAll = test.All;
        Build();
        Engine.Selected.clear();
        Engine.Messages.clear();
        // This flag belongs to the engine, which is shared by the cases, and Build does not touch
        // it; left set, it could carry one case's failure into the next.
        Engine.SilentRunFailed = false;
        Engine.RunMode = MRunMode::Idle;
        for (const char* name : test.Chosen)
        {
            Engine.Selected.insert(name);
            if (test.Silent)
                SilentInstallList.Add(MStringT<60>(name));
        }
        Engine.InstallChangeSelectedPlugins(false, false);
        EXPECT_EQ(Marked(), test.Marked);
        // Where nothing is marked the run is already over, and Arrive would fail for lack of a
        // closing package.
        if (!std::string(test.Marked).empty())
        {
            Arrive();
            Engine.ServeTimer();
        }
        if (test.Silent)
            EXPECT_TRUE(Engine.DownloadThread.StopRequested()) << "the silent run is over";
        else
            EXPECT_EQ(Engine.RunMode.load(), MRunMode::Idle);
        EXPECT_EQ(InstalledPlugins(), test.Installed);
        EXPECT_EQ(InstalledPlugins(true), test.Installed) << "the plugin settings record what the items hold";
        for (const MStowbayEngine::MPluginItem* plugin : Engine.PluginItems)
            EXPECT_FALSE(plugin->Install || plugin->Uninstall) << Std(plugin->Name) << ": no request is left";
        if (test.Silent)
        {
            EXPECT_EQ(SilentReturnErrCode, test.ExitCode);
            // Delta's error is expected when it was named for the silent run, which then ends with
            // code 1. When all plugins are processed it is left out without an error and the code
            // stays 0.
            EXPECT_EQ(RunsTextContains(Log(), "Error: Plugin Delta has nothing to install on this computer."), test.ExitCode != 0) << Log();
        }
        else
        {
            ASSERT_FALSE(Engine.Messages.empty());
            EXPECT_EQ(Engine.Messages.back().first, MStowbayMessage::Error);
            EXPECT_EQ(Engine.Messages.back().second, test.Failure);
        }
        // Success may be logged in the last case alone: the interactive cases all end with an
        // error message, and the other silent one with code 1.
        EXPECT_EQ(RunsTextContains(Log(), "finished successfully."), test.Silent && test.ExitCode == 0) << Log();
        // The log is started afresh so that the text searches of the next case cannot find lines
        // written by this one.
        fs::remove(Settings + "/log.txt");
        CloseApplicationLog();
        OpenApplicationLog(true);
    }
}

TEST_F(RunsTest, ARunThatEndsEarlyLeavesEveryPluginAsItsPackagesAre)
{
    struct Case
    {
        const char* Name;
        std::function<void()> Start;
        const char* Installed;
    };
    const Case cases[] = {
        {"an update whose package failed keeps the installed version",
         [&] {
             // The package's chosen version moves on while its installed version stays 1.0, as in
             // an update that has been queued but not carried out. After the abort the plugin must
             // go back from 1.1 to 1.0.
             FindPackage(Engine, "Alpha-mac")->Version = "1.1";
             Engine.PluginItems[0]->SetVersion(MStringT<60>("1.1"));
         },
         "Alpha v1.0 Gamma v1.0 "},
        {"uninstall all that failed after its first package: that plugin is gone",
         [&] {
             // All packages are queued for removal, but only Alpha's is actually removed before
             // the abort. Gamma still has its package and must stay recorded as installed.
             Engine.UninstallPlugins();
             Engine.UninstallItem(FindPackage(Engine, "Alpha-mac"));
         },
         "Gamma v1.0 "},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.Name);
        Build({"Alpha", "Alpha-mac", "Gamma", "Fonts"});
        Engine.RunMode = MRunMode::Idle;
        Engine.PluginItems[0]->SetVersion(MStringT<60>("1.0"));
        Engine.PluginItems[2]->SetVersion(MStringT<60>("1.0"));
        // Start looks its items up when it is called, so it has to run after Build has replaced
        // them and the starting versions are set.
        test.Start();
        Engine.AbortPackageOperation(MStringT<60>("The server went away."));
        Engine.ServeTimer();
        EXPECT_EQ(Engine.RunMode.load(), MRunMode::Idle);
        EXPECT_EQ(InstalledPlugins(), test.Installed);
        EXPECT_EQ(InstalledPlugins(true), test.Installed);
    }
}
