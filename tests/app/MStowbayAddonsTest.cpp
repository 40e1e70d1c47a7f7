// Add-on requests that plugins leave in the settings folder, and the installation of one add-on
// file: matching by name, "name2", case and diacritics, compatibility, the request file's
// deletion, and the choice of installer by extension with its published result.

#include "AppTestSupport.h"

#include "app/MAddonInstallers.h"
#include "app/MStowbayAddons.h"
#include "kernel/MLargeResourceLibrary.h"
#include "mwindows/styles/MWindows.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

using namespace AppTest;
namespace fs = std::filesystem;

namespace
{
/** An engine whose installers record their calls and whose dialogs are recorded. */
class MAddonEngine : public MRecordingEngine
{
public:
    // Answers at once with 1 instead of waiting for a user, and keeps just the message; the other
    // arguments are dropped. Tests compare the number and the opening words of what was collected.
    int ShowDialogNow(const MStringT<60>& message, char, const MStringT<60>&, const MStringT<60>&,
                      const MStringT<60>&, char, const MStringT<60>&) override
    {
        Dialogs.push_back(Std(message));
        return 1;
    }
    // The call is recorded before the throw, so a failing installer still leaves its trace. The
    // exception carries the Failure text, which a test can then look for at the end of the
    // published status.
    void InstallTobriskPack(const MStringT<60>& path, const MStringT<60>& name) override
    {
        Calls.push_back("pack " + Std(name) + " " + Std(path));
        if (!Failure.empty())
            throw MException(MStringT<60>(), Text(Failure), 0);
    }
    // Failure is not consulted here, so this installer succeeds even when a test has set it.
    void InstallProduct(const MStringT<60>& path, const MStringT<60>& name) override
    {
        Calls.push_back("product " + Std(name) + " " + Std(path));
    }

    /** Adds an add-on item from a catalogue entry; `shown` sets its presentation. */
    MAddonItem& Add(const std::string& entry, bool shown = true)
    {
        // Both nodes are created on the heap and hung under the engine's own roots, so they
        // outlive this call. The item is built on those same two nodes, which lets a test read
        // settings back through it.
        auto* catalogue = new MXmlItem();
        LoadText(*catalogue, entry);
        Catalogue.AppendChild(catalogue);
        auto* settings = new MXmlItem(MStringT<60>("item"));
        Settings.AppendChild(settings);
        auto* item = new MAddonItem(*this, *catalogue, *settings);
        // The engine itself serves as the non-null presentation of a shown item; null marks one
        // that is not shown.
        item->Presentation = shown ? this : nullptr;
        AddonItems.Add(item);
        return *item;
    }

    MXmlItem Catalogue;
    MXmlItem Settings;
    std::vector<std::string> Dialogs;
    // Entries read "pack name path" or "product name path", in call order.
    std::vector<std::string> Calls;
    // Empty means that the pack installer succeeds; any other text is thrown as its error.
    std::string Failure;
};

// Built anew on each call, so it follows the current SettingsPath.
std::string RequestPath()
{
    return Std(SettingsPath) + "/AddonsInstall.xml";
}

// The text is copied into a std::string while the lock is held, and the lock is released on
// return, so callers compare a private copy.
std::string Status()
{
    MLockerT<1> lock(CurrentDownload.Lock);
    return Std(CurrentDownload.Text);
}
} // namespace

TEST(MStowbayAddons, RequestsMatchNamesCaseAndDiacriticBlindOnceEachAndOnlyShownCompatibleOnes)
{
    PrepareSettingsFolder();
    MAddonEngine engine;
    MStowbayEngine::MAddonItem& drums = engine.Add(R"(<addon name="Café Drums" url="/a/cafe.tobriskpack"/>)");
    MStowbayEngine::MAddonItem& keys = engine.Add(R"(<addon name="Keys" name2="Piano Keys"/>)");
    MStowbayEngine::MAddonItem& hidden = engine.Add(R"(<addon name="Hidden"/>)", false);
    // Named in the request as well, but it must stay unrequested because of its minimum version of
    // 99.0.
    MStowbayEngine::MAddonItem& future = engine.Add(R"(<addon name="Future" minversion="99.0"/>)");
    MStowbayEngine::MAddonItem& other = engine.Add(R"(<addon name="Other"/>)");
    // Set beforehand so that the reset is visible: requesting an add-on that is already installed
    // clears the flag and queues it for installation again.
    drums.Installed = true;
    // The list has an empty entry between the two semicolons, which must match nothing, and names
    // the drums twice in different case. "piano keys" can reach its item only through name2. Other
    // is not listed, so it shows that unnamed items stay untouched.
    WriteFile(RequestPath(), "<R Requirements=\"cafe drums;;piano keys;CAFE DRUMS;Hidden;Future\"/>");

    engine.InstallAddonsFromXML();

    EXPECT_FALSE(fs::exists(RequestPath()));
    for (auto* item : {&drums, &keys})
    {
        EXPECT_TRUE(item->Download && item->Install);
        EXPECT_FALSE(item->Installed);
        // The choice must also reach the settings node, not just the item's flags; the default
        // passed here is empty, so an unwritten attribute fails the comparison.
        EXPECT_EQ(Std(item->SettingsItem.GetAttribute("Download", MStringT<60>())), "1");
    }
    for (auto* item : {&hidden, &future, &other})
        EXPECT_FALSE(item->Download);
    EXPECT_TRUE(engine.Dialogs.empty());
}

TEST(MStowbayAddons, ABrokenRequestFileIsShownDeletedAndRequestsNothing)
{
    PrepareSettingsFolder();
    MAddonEngine engine;
    MStowbayEngine::MAddonItem& item = engine.Add(R"(<addon name="Keys"/>)");
    // The text parser is lenient; a "$" line that is no Base64 fails to load.
    WriteFile(RequestPath(), "$!!!! Requirements=\"Keys\"");

    engine.InstallAddonsFromXML();

    // The file goes even though it could not be loaded, so the same error does not come back on
    // the next call.
    EXPECT_FALSE(fs::exists(RequestPath()));
    EXPECT_FALSE(item.Download);
    // An assertion that ends the test, because the next line indexes the first dialog.
    ASSERT_EQ(engine.Dialogs.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // that leaves the rest of the message open.
    EXPECT_EQ(engine.Dialogs[0].rfind("Cannot load file AddonsInstall.xml ", 0), 0u);
}

TEST(MStowbayAddons, SilentRunsAndMissingFilesLeaveEverythingAlone)
{
    PrepareSettingsFolder();
    MAddonEngine engine;
    engine.InstallAddonsFromXML();
    WriteFile(RequestPath(), "<R Requirements=\"Keys\"/>");
    // A global flag, so it is put back right after the call and before the checks; otherwise later
    // tests would run silently too.
    SilentInstall = true;
    engine.InstallAddonsFromXML();
    SilentInstall = false;
    EXPECT_TRUE(fs::exists(RequestPath()));
    EXPECT_TRUE(engine.Dialogs.empty());
}

TEST(MStowbayAddons, AnUndeletableRequestIsReportedOnceWhileItStaysAndAFolderOfThatNameIsNeverEmptied)
{
    PrepareSettingsFolder();
    MAddonEngine engine;
    // A folder takes the place of the request file, so it exists but cannot be read as one. The
    // file inside would disappear if deletion were recursive.
    fs::create_directories(RequestPath());
    WriteFile(RequestPath() + "/keep", "data");
    for (int step = 0; step < 3; step++)
        engine.InstallAddonsFromXML();
    EXPECT_EQ(ReadFile(RequestPath() + "/keep"), "data");
    // Three passes with a load and a delete error each would make six dialogs; just two may
    // appear, the load error before the delete error.
    ASSERT_EQ(engine.Dialogs.size(), 2u);
    EXPECT_EQ(engine.Dialogs[0].rfind("Cannot load file AddonsInstall.xml ", 0), 0u);
    EXPECT_EQ(engine.Dialogs[1].rfind("Cannot delete file AddonsInstall.xml ", 0), 0u);
}

TEST(MStowbayAddons, TheExtensionChoosesTheInstallerAndTheResultIsPublished)
{
    const std::string folder = PrepareSettingsFolder();
    MAddonEngine engine;
    MStowbayEngine::MAddonItem& item =
        engine.Add(R"(<addon name="Keys" url="/x/keys1.tobriskpack"><update url="/x/Keys2.TOBRISKPACK" version="2"/></addon>)");
    // Call holds the expected record without its path, which is appended when comparing; an empty
    // Call means that no installer may run. Status is only the expected beginning of the text.
    struct Case
    {
        std::string File;
        std::string Bytes;
        std::string Call;
        std::string Status;
    };
    // The first file matches the update address apart from case, so it is taken as Keys. The
    // others match no catalogue entry and are named after the file without its extension, as "Lib"
    // from "Lib.MPRODUCT".
    const std::vector<Case> cases = {
        {"keys2.tobriskpack", "x", "pack Keys", "Installation of Keys addon finished successfully."},
        {"Lib.MPRODUCT", "x", "product Lib", "Installation of Lib addon finished successfully."},
        {"empty.mproduct", "", "", "Installation of empty addon failed. Addon installation file is empty. "},
        {"odd.zip", "x", "", "Installation of odd addon failed. Unknown addon type "},
    };
    for (const Case& c : cases)
    {
        const std::string path = folder + "/" + c.File;
        WriteFile(path, c.Bytes);
        engine.Calls.clear();
        // With no item given, the engine has to find it from the file name.
        engine.InstallItem(nullptr, Text(path));
        if (c.Call.empty())
            EXPECT_TRUE(engine.Calls.empty()) << c.File;
        else
            EXPECT_EQ(engine.Calls, std::vector<std::string>{c.Call + " " + path});
        EXPECT_EQ(Status().rfind(c.Status, 0), 0u) << c.File << ": " << Status();
        // The busy state must be cleared after failures as well as successes, or it would leak
        // into the next round.
        EXPECT_FALSE(engine.Installing.load());
        EXPECT_EQ(engine.InstallingAddon, nullptr);
    }
    // Set by the first case and still standing after the two failures, which concern other names.
    // Version 2 comes from the update element whose address matched.
    EXPECT_TRUE(item.Installed);
    EXPECT_EQ(Std(item.InstalledVersion), "2");
}

TEST(MStowbayAddons, AFailedInstallerLeavesTheItemNotInstalled)
{
    const std::string folder = PrepareSettingsFolder();
    MAddonEngine engine;
    MStowbayEngine::MAddonItem& item = engine.Add(R"(<addon name="Keys" url="/x/keys.tobriskpack"/>)");
    engine.Failure = "broken";
    WriteFile(folder + "/keys.tobriskpack", "x");
    // Here the item is passed directly, so no lookup by file name is involved.
    engine.InstallItem(&item, Text(folder + "/keys.tobriskpack"));
    EXPECT_FALSE(item.Installed);
    EXPECT_EQ(Status(), "Installation of Keys addon failed. broken");
    // The installer left by an exception, yet the busy flag must be down again.
    EXPECT_FALSE(engine.Installing.load());
}

namespace
{
/** Adds a removal log of that file name to the engine's request. */
void AddLog(MStowbayEngine& engine, const std::string& fileName, const std::string& xml)
{
    // The log is both saved to disk, where its deletion can be observed, and queued in memory. The
    // two lists run in parallel, so a log and its file name must be added together.
    auto* log = new MXmlItem();
    LoadText(*log, xml);
    log->SaveXML(MStringT<60>(MLargeResourceLibrary::GetInstallLogPath()) << "/" << Text(fileName), false);
    engine.UninstallLogs.Add(log);
    engine.UninstallLogNames.Add(Text(fileName));
}
} // namespace

TEST(MStowbayAddons, RemovalByLogStaysBelowEachSectionFolderAndFollowsNoLink)
{
    const std::string folder = PrepareSettingsFolder();
    MAddonEngine engine;
    MStowbayEngine::MAddonItem& item = engine.Add(R"(<addon name="Keys Lib"/>)");
    item.Installed = true;
    const std::string samples = folder + "/samples";
    const std::string outside = folder + "/outside";
    // SampleRoot is global; it is saved here and restored as soon as the removal is done, before
    // the checks.
    const MStringT<60> savedRoot = MWindows::SampleRoot;
    MWindows::SampleRoot = Text(samples);
    // A product's devices went to that product's folder, which its log records as "type".
    const std::string devices = Std(MAddonInstallers::GetPluginDevicePath(MStringT<60>("Keys")));
    fs::create_directories(samples + "/Lib/Deep/Deeper");
    fs::create_directories(samples + "/Kept");
    fs::create_directories(outside);
    WriteFile(samples + "/Lib/Deep/Deeper/a.wav", "a");
    WriteFile(samples + "/Kept/b.wav", "b");
    WriteFile(samples + "/Kept/unlisted.wav", "u");
    WriteFile(devices + "/dev.preset", "d");
    WriteFile(outside + "/victim.txt", "v");
    fs::create_symlink(outside, samples + "/link");
    // The folder is listed ahead of the file inside it, so folders can go only after files.
    // Deeper, Deep and Lib then vanish in turn, while Kept survives through its unlisted file. The
    // outside file is reachable both by the parent step and through the link, and must survive
    // both.
    AddLog(engine, "Lib.mproduct.xml", R"(<Installation type="Keys" name="keys lib" UninstallFlag="1" count="6">
<Samples><dir>Lib/Deep/Deeper</dir><file>Lib/Deep/Deeper/a.wav</file><file>Kept/b.wav</file><dir>Kept</dir>
<file>../outside/victim.txt</file><file>/abs/victim.txt</file><file>link/victim.txt</file><file>gone.wav</file></Samples>
<Ravelwood><file>dev.preset</file></Ravelwood></Installation>)");

    engine.ManualUninstallAddOns();
    MWindows::SampleRoot = savedRoot;

    EXPECT_FALSE(fs::exists(samples + "/Lib"));
    EXPECT_TRUE(fs::exists(samples));
    EXPECT_FALSE(fs::exists(samples + "/Kept/b.wav"));
    EXPECT_TRUE(fs::exists(samples + "/Kept/unlisted.wav"));
    EXPECT_FALSE(fs::exists(devices + "/dev.preset"));
    EXPECT_EQ(ReadFile(outside + "/victim.txt"), "v");
    EXPECT_TRUE(fs::is_symlink(samples + "/link"));
    EXPECT_FALSE(fs::exists(Std(MLargeResourceLibrary::GetInstallLogPath()) + "/Lib.mproduct.xml"));
    // The log says "keys lib" and the item "Keys Lib", so the match ignores case.
    EXPECT_FALSE(item.Installed);
    const std::string errors = Std(engine.AddonErrorText);
    // The error text opens with the product's name as a heading, followed by a line for each
    // rejected path.
    EXPECT_EQ(errors.rfind("keys lib:\n", 0), 0u) << errors;
    EXPECT_NE(errors.find("Invalid path ../outside/victim.txt in the installation log, skipped.\n"), std::string::npos);
    EXPECT_NE(errors.find("Invalid path /abs/victim.txt in the installation log, skipped.\n"), std::string::npos);
    EXPECT_EQ(Status(), "Uninstallation of keys lib completed.");
    EXPECT_EQ(engine.ReinitializePending.load(), 1);
}

TEST(MStowbayAddons, EmptyAndDotStepsOfALoggedPathAreTakenAsTheInstallerTookThem)
{
    // The product installer places "./top.wav" and "Lib//./Deep/b.wav" at "top.wav" and
    // "Lib/Deep/b.wav"; its log keeps the paths as they were written. Such steps of a logged
    // folder do not end the removal of its parents either.
    const std::string folder = PrepareSettingsFolder();
    MAddonEngine engine;
    engine.LoadSettings();
    const std::string samples = folder + "/samples";
    const MStringT<60> savedRoot = MWindows::SampleRoot;
    MWindows::SampleRoot = Text(samples);
    // Three spellings of one folder: doubled separators with a dot step, trailing separators, and
    // backslashes after a leading dot step.
    for (const char* logged : {"Lib//Deep/./Deeper", "Lib/Deep//Deeper//", "./Lib\\Deep\\Deeper"})
    {
        SCOPED_TRACE(logged);
        // Rebuilt in each round, since the previous one removed the whole Lib tree.
        fs::create_directories(samples + "/Lib/Deep/Deeper");
        WriteFile(samples + "/Lib/Deep/Deeper/a.wav", "a");
        WriteFile(samples + "/Lib/Deep/b.wav", "b");
        WriteFile(samples + "/top.wav", "t");
        WriteFile(samples + "/kept.wav", "k");
        engine.AddonErrorText.Clear();
        AddLog(engine, "Lib.mproduct.xml", std::string(R"(<Installation type="Keys" name="lib" UninstallFlag="1"><Samples><dir>)") + logged +
                                               "</dir><file>Lib/Deep/Deeper/a.wav</file><file>./top.wav</file><file>Lib//./Deep/b.wav</file>"
                                               "</Samples></Installation>");
        engine.ManualUninstallAddOns();
        // Both lists are emptied together so that the next round handles only its own log and
        // names stay paired with logs.
        engine.UninstallLogs.Clear();
        engine.UninstallLogNames.Clear();
        // No text means that none of these spellings was rejected as an invalid path.
        EXPECT_EQ(Std(engine.AddonErrorText), "");
        EXPECT_FALSE(fs::exists(samples + "/top.wav"));
        EXPECT_FALSE(fs::exists(samples + "/Lib"));
        EXPECT_EQ(ReadFile(samples + "/kept.wav"), "k");
    }
    MWindows::SampleRoot = savedRoot;
}

TEST(MStowbayAddons, AnUnflaggedLogIsLeftAloneAndTwoLogsEndWithTheSummary)
{
    PrepareSettingsFolder();
    MAddonEngine engine;
    AddLog(engine, "Kit.tobriskpack.xml", R"(<Installation type="Tobrisk" name="Kit"><Tobrisk><file>x.wav</file></Tobrisk></Installation>)");
    // The flag is written in lower case here and in mixed case elsewhere; both must count. A
    // flagged log without any section still has its file deleted.
    AddLog(engine, "Other.tobriskpack.xml", R"(<Installation type="Tobrisk" name="Other" uninstallflag="1"/>)");
    engine.ManualUninstallAddOns();
    EXPECT_TRUE(fs::exists(Std(MLargeResourceLibrary::GetInstallLogPath()) + "/Kit.tobriskpack.xml"));
    EXPECT_FALSE(fs::exists(Std(MLargeResourceLibrary::GetInstallLogPath()) + "/Other.tobriskpack.xml"));
    EXPECT_EQ(Std(engine.AddonErrorText), "");
    // Two queued logs give the summary wording, even though only one of them was flagged.
    EXPECT_EQ(Status(), "Uninstallation of all items completed successfully.");
}

TEST(MStowbayAddons, ALogWithoutNameOrWithAForeignProductStopsTheRequest)
{
    PrepareSettingsFolder();
    for (const std::string& bad : {std::string(R"(<Installation uninstallflag="1"/>)"),
                                   std::string(R"(<Installation name="x" PluginID="../../etc" uninstallflag="1"><Devices><file>a</file></Devices></Installation>)")})
    {
        MAddonEngine engine;
        AddLog(engine, "Bad.xml", bad);
        // A valid, flagged log queued behind the bad one. It would be deleted if the request went
        // on, so its file still being there proves the stop.
        AddLog(engine, "Next.xml", R"(<Installation name="Next" uninstallflag="1"/>)");
        engine.ManualUninstallAddOns();
        EXPECT_FALSE(engine.AddonErrorText.IsEmpty()) << bad;
        EXPECT_TRUE(fs::exists(Std(MLargeResourceLibrary::GetInstallLogPath()) + "/Next.xml")) << bad;
    }
}
