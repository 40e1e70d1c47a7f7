// The two settings files: their keys and defaults, the text they are written as (compared byte
// for byte with golden files), damaged and foreign files, and saving in one step; and what every
// store of the program's files does with one it cannot read whole, and with whatever else stands
// at its name (a pipe, a folder, a device, a link, a file too large).

#include "AppTestSupport.h"

#include "../common/MImmutable.h"
#include "../common/MScopedCurrentFolder.h"
#include "../common/MTemporaries.h"
#include "../common/MZLibText.h"
#include "../mwindows/support/MTestGUI.h"

#include "app/MAddonInstallers.h"
#include "app/MInstallProcessing.h"
#include "app/MStowbayPictureFetch.h"
#include "kernel/MDamagedFile.h"
#include "kernel/MDateTime.h"
#include "kernel/MFile.h"
#include "kernel/MLargeResourceLibrary.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MStringFormatter.h"
#include "mwindows/presets/MPresetManager.h"
#include "mwindows/styles/MWindows.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace AppTest;

namespace
{
const char* const Definition = "<Definition><category name=\"Effects\" columns=\"2\"><item name=\"Alpha\"/><item name=\"Beta\" free=\"1\"/></category>"
                               "<files path=\"KWPKG/Fonts\" flags=\"gbyplugcompany\"/><files path=\"KWPKG/Alpha-mac\" flags=\"global\"/>"
                               "<files path=\"KWPKG/Beta\" flags=\"global\"/></Definition>";
const char* const Database = "<KWINSTALLERDATABASE><packages name=\"Alpha-mac\"><v version=\"1.0\" time=\"2023-01-10 10:00:00\"/>"
                             "<v version=\"1.1\" time=\"2023-06-01 10:00:00\"/></packages></KWINSTALLERDATABASE>";

/** A store of the program's or the user's files, and how the program reads it (and saves it, where it does). */
struct Store
{
    const char* Name;
    std::string File;
    const char* Root;
    /** A file of another shape is damaged too; otherwise it is taken as it stands (the file's readers take any root). */
    bool RootChecked;
    /** A link at its name is followed (the user's own files); otherwise it is refused as what stands there. */
    bool LinksFollowed;
    std::function<void()> Use;
    /** A file it cannot read is kept aside; otherwise it stays where it is (the user's presets). */
    bool KeptAside = true;
};

class SettingsTest : public ::testing::Test
{
protected:
    void SetUp() override { Folder = PrepareSettingsFolder(); }
    void TearDown() override { ResetRunSwitches(); }

    std::string PackageFile() const { return Folder + "/SettingsPackage.xml"; }
    std::string PluginFile() const { return Folder + "/SettingsPlugins.xml"; }

    static std::string Golden(const char* name) { return ReadFile(std::string(KESTOWE_TEST_DATA) + "/" + name); }

    /** What a start makes of the catalogue with the settings files as they are. */
    void Start(MStowbayEngine& engine)
    {
        engine.LoadSettings();
        engine.ReadOptions();
        LoadText(engine.Definition, Definition);
        LoadText(engine.Database, Database);
        engine.FillPackageItems();
        engine.BuildPluginItems();
        engine.SetPluginInfoToPkgs();
    }

    /** Every store that keeps a file it cannot read aside. */
    std::vector<Store> Stores()
    {
        const std::string home = std::getenv("HOME");
        const std::string company = home + "/Library/Application Support/Brenmoor";
        const std::string package = Folder + "/Once.pkgm";
        CompilePackage(package, R"X(<Component name="Once" onlyonce="1"><file name="once.txt" op="create" time="2024-01-01 00:00:00"/></Component>)X",
                       "once", Folder);
        std::string windowState;
        std::string styleSettings;
        {
            MTestGUI gui;
            windowState = Std(gui.MakeWindow("Store", MVector2DT<int>(200, 100)).GetStateFileName());
            styleSettings = Std(gui.Module.GetStyleSettingsPath(true));
        }
        const auto settings = [this] {
            MRecordingEngine engine;
            Start(engine);
            engine.SaveSettings(MSettingsFiles::Both);
        };
        return {
            {"package settings", PackageFile(), "StowbayPackagesSettings", true, true, settings},
            {"plugin settings", PluginFile(), "StowbayPluginsSettings", true, true, settings},
            {"state file", Folder + "/Uninstall/Pack.state", "Component", true, false,
             [this] {
                 MRecordingEngine engine;
                 engine.UninstallFolder = Text(Folder + "/Uninstall");
                 engine.ReadInstallRecord("Pack");
             }},
            {"components file", company + "/InstallerComponents.xml", "InstalledComponents", true, false,
             [package, home] {
                 MLargeResourceLibrary library;
                 library.Load(Text(package));
                 library.SetAttribute(MStringT<60>("enabled"), MVariant(static_cast<int32_t>(1)));
                 library.SetAttribute(MStringT<60>("currentpath"), MVariant(Text(home + "/Once")));
                 MInstallProcessing processing;
                 processing.Process(library, library, nullptr, true, false);
             }},
            {"add-on configuration", company + "/TobriskConfig.xml", "TobriskConfig", true, true,
             [] { MAddonInstallers::SetTobriskFactoryPath(MAddonInstallers::GetTobriskFactoryPath()); }},
            {"GUI settings file", company + "/GPU.xml", "GPU", true, true,
             [] {
                 MTestGUI gui;
                 MWindows::Instance->StoreGPUSettings();
             }},
            {"window state file", windowState, "ControlState", true, true,
             [] {
                 MTestGUI gui;
                 MControl& window = gui.MakeWindow("Store", MVector2DT<int>(200, 100));
                 window.LoadState();
                 window.SaveState();
             }},
            {"style settings file", styleSettings, "StyleConfiguration", true, true,
             [] {
                 MTestGUI gui;
                 MXmlItem settings;
                 try
                 {
                     gui.Module.LoadStyleConfiguration(settings);
                 }
                 catch (MException&)
                 {
                     // None that could be read: the style starts from its defaults.
                 }
                 // The test style keeps no configuration of its own: the settings are written without it.
                 MStyle* const style = gui.Module.CurrentStyle;
                 gui.Module.CurrentStyle = nullptr;
                 gui.Module.SaveStyleSettings(1);
                 gui.Module.CurrentStyle = style;
             }},
            {"file of missing pictures", Folder + "/PluginPicturesMissing.xml", "PluginPicturesMissing", true, false,
             [this] { MStowbayPictureFetch::ReadMissing(Text(Folder + "/PluginPicturesMissing.xml"), MStringT<60>("v1")); }},
        };
    }

    std::string Folder;
};
} // namespace

TEST_F(SettingsTest, AFirstStartTakesTheDefaults)
{
    MRecordingEngine engine;
    Start(engine);
    const MStowbayEngine::MOptions& options = engine.Options;
    EXPECT_TRUE(options.Vst && options.Vst3 && options.Au && options.Aax);
    EXPECT_TRUE(options.AutoPkgUpdate && options.AutoSelfUpdate && options.AutoClearPkgs);
    EXPECT_TRUE(options.OffInstallerMac);
    EXPECT_FALSE(options.OffInstallerPC || options.OffAllVersions);
    const std::string downloads = std::string(std::getenv("HOME")) + "/Downloads/Brenmoor";
    EXPECT_EQ(Std(DownloadPath), downloads);
    EXPECT_EQ(Std(engine.OfflineFolderPath), downloads);
    EXPECT_TRUE(engine.Vst3CustomPath.IsEmpty());
    EXPECT_EQ(engine.GetPackageSetting("PermissionsResetPending", 0), 0);
}

TEST_F(SettingsTest, SavedFilesAreTheGoldenText)
{
    {
        MRecordingEngine engine;
        Start(engine);
        engine.PackageItems[1]->CheckAvailableVersions(0);
        engine.PackageItems[1]->SetInstalled();
        engine.PluginItems[0]->Installed = true;
        engine.PluginItems[0]->SetVersion("1.1.7");
        engine.PluginItems[1]->ManualVersion = "2.0";
        engine.PluginItems[1]->UpdateStatus();
        engine.SetPackageSetting("Scale", MVariant(1.5));
        engine.Options.Aax = false;
        engine.Options.OffAllVersions = true;
        engine.WriteOptions();
        engine.SaveSettings(MSettingsFiles::Both);
    }
    EXPECT_EQ(ReadFile(PackageFile()), Golden("SettingsPackage.golden.xml"));
    EXPECT_EQ(ReadFile(PluginFile()), Golden("SettingsPlugins.golden.xml"));

    // What was saved comes back at the next start, and saving it again changes nothing.
    MRecordingEngine engine;
    Start(engine);
    EXPECT_EQ(Std(engine.PackageItems[1]->Version), "1.1");
    EXPECT_TRUE(engine.PackageItems[1]->Installed);
    EXPECT_TRUE(engine.PluginItems[0]->Installed);
    EXPECT_EQ(Std(engine.PluginItems[0]->Version), "1.1");
    EXPECT_EQ(Std(engine.PluginItems[1]->ManualVersion), "2.0");
    EXPECT_FALSE(engine.Options.Aax);
    EXPECT_TRUE(engine.Options.OffAllVersions);
    engine.WriteOptions();
    engine.SaveSettings(MSettingsFiles::Both);
    EXPECT_EQ(ReadFile(PackageFile()), Golden("SettingsPackage.golden.xml"));
    EXPECT_EQ(ReadFile(PluginFile()), Golden("SettingsPlugins.golden.xml"));
}

TEST_F(SettingsTest, SaveSettingsWritesTheFilesItIsAskedFor)
{
    const std::pair<int, const char*> cases[] = {{0, "--"}, {1, "P-"}, {2, "-L"}, {3, "PL"}, {4, "--"}};
    for (const auto& [type, written] : cases)
    {
        std::filesystem::remove(PackageFile());
        std::filesystem::remove(PluginFile());
        MRecordingEngine engine;
        engine.LoadSettings();
        engine.SaveSettings(type);
        EXPECT_EQ(std::filesystem::exists(PackageFile()), written[0] == 'P') << type;
        EXPECT_EQ(std::filesystem::exists(PluginFile()), written[1] == 'L') << type;
    }
}

TEST_F(SettingsTest, AnEngineThatWasGivenNoSettingsFilesWritesNothingWhereItRuns)
{
    // An empty name is no file: a save must not make one of it in the current folder, not even
    // for a moment (a temporary file that is gone again at the end shows only to a watch).
    const std::string here = Folder + "/current";
    std::filesystem::create_directory(here);
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, here.c_str(), IN_CREATE | IN_MOVED_TO), 0);
    {
        const MScopedCurrentFolder inside(here);
        MRecordingEngine engine;
        engine.SetPackageSetting("CheckVST", MVariant(static_cast<int32_t>(0)));
        engine.SaveSettings(MSettingsFiles::Both);
        EXPECT_THROW(MStowbayEngine::SaveSettingsFile(engine.PackageSettings, MStringT<60>(), "settings file",
                                                      MFile::InOneStep(MDurability::WaitForDisk, MDamagedFile::Links::Followed), MFailedSave::Thrown), MException);
    }
    char events[4096];
    EXPECT_LT(::read(watch, events, sizeof events), 0) << "something was made in the current folder";
    ::close(watch);
}

TEST_F(SettingsTest, ASaveThatWouldWriteWhatTheFileHoldsLeavesItAlone)
{
    const auto identity = [](const std::string& path) {
        struct stat info{};
        EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
        return std::make_pair(info.st_ino, info.st_ctim.tv_nsec + info.st_ctim.tv_sec * 1000000000LL);
    };
    MRecordingEngine engine;
    engine.LoadSettings();
    engine.SaveSettings(MSettingsFiles::Both);
    const auto saved = identity(PackageFile());
    engine.SaveSettings(MSettingsFiles::Both);
    EXPECT_EQ(identity(PackageFile()), saved) << "rewritten with the same text";

    engine.SetPackageSetting("CheckVST", MVariant(static_cast<int32_t>(0)));
    engine.SaveSettings(MSettingsFiles::Packages);
    EXPECT_NE(identity(PackageFile()).first, saved.first) << "a changed setting is saved";
    MRecordingEngine reloaded;
    reloaded.LoadSettings();
    EXPECT_EQ(reloaded.GetPackageSetting("CheckVST", 1), 0);
}

TEST_F(SettingsTest, ValuesInApostrophesAreReadWithoutThem)
{
    WriteFile(PackageFile(), "<StowbayPackagesSettings OfflineFolderPath='/Volumes/Stick' CheckVST='0' CheckAAX='0'>"
                             "<item name='Beta' Installed='1' Version='2.0'/></StowbayPackagesSettings>");
    MRecordingEngine engine;
    Start(engine);
    EXPECT_FALSE(engine.PackageSettingsDamaged);
    EXPECT_EQ(Std(engine.OfflineFolderPath), "/Volumes/Stick");
    EXPECT_FALSE(engine.Options.Vst);
    EXPECT_FALSE(engine.Options.Aax);
    EXPECT_TRUE(engine.Options.Vst3) << "a key that is not there keeps its default";
    EXPECT_TRUE(FindPackage(engine, "Beta")->Installed);
}

TEST_F(SettingsTest, AnInstructionAroundAnItemEndsAtItsFirstQuestionMarkAndGreaterThan)
{
    // An instruction with an open quote before an item and another after it: XML ends each at
    // its "?>". The item was read as part of one instruction (and left out of the next save), or
    // with the other quote the whole file was kept aside and the settings began from their defaults.
    const std::string golden = Golden("SettingsPackage.golden.xml");
    for (const char* quote : {"'", "\""})
    {
        std::string text = golden;
        text.insert(text.find("\t<item name=\"Beta\""), std::string("\t<?note b=") + quote + "?>\n");
        text.insert(text.find("\t<item name=\"Alpha-mac\""), std::string("\t<?note a=") + quote + "?>\n");
        WriteFile(PackageFile(), text);
        MRecordingEngine engine;
        Start(engine);
        EXPECT_FALSE(engine.PackageSettingsDamaged) << quote;
        EXPECT_FALSE(engine.Options.Aax) << quote;
        EXPECT_EQ(Std(engine.PackageItems[1]->Name), "Alpha-mac") << quote;
        EXPECT_TRUE(engine.PackageItems[1]->Installed) << quote;
        EXPECT_EQ(Std(engine.PackageItems[1]->Version), "1.1") << quote;
    }
}

TEST_F(SettingsTest, APackagesFileWithoutMarksTakesThemFromThePackagesRecords)
{
    // A file of another shape (whose elements would be written back as settings) is damaged; an
    // empty settings root has lost the marks as a damaged file has.
    const std::string uninstall = Folder + "/Uninstall";
    std::filesystem::create_directories(uninstall);
    WriteFile(uninstall + "/Alpha-mac.state", "<Component name=\"Alpha\" Installed=\"1\" InstalledPackageVersion=\"1.0\"/>");
    const std::pair<const char*, bool> cases[] = {
        {"<?xml version=\"1.0\"?>\n<Other OfflineFolderPath=\"/Volumes/Stick\" CheckVST=\"0\"/>\n", true},
        {"<html><body><p>Alpha-mac</p><item name=\"Beta\" Installed=\"1\"/></body></html>", true},
        {"<StowbayPackagesSettings/>", false},
        {"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<StowbayPackagesSettings CheckVST=\"0\">\n</StowbayPackagesSettings>\n", false},
    };
    for (const auto& [content, damaged] : cases)
    {
        SCOPED_TRACE(content);
        std::filesystem::remove(PackageFile() + ".damaged");
        WriteFile(PackageFile(), content);
        MRecordingEngine engine;
        engine.UninstallFolder = Text(uninstall);
        Start(engine);
        engine.TakeStateFromInstallRecords();
        EXPECT_EQ(engine.PackageSettingsDamaged, damaged);
        EXPECT_EQ(std::filesystem::exists(PackageFile() + ".damaged"), damaged);
        if (damaged)
        {
            EXPECT_EQ(ReadFile(PackageFile() + ".damaged"), content);
        }
        EXPECT_EQ(Std(engine.OfflineFolderPath), Std(DownloadPath)) << "nothing is read from a foreign file";
        EXPECT_TRUE(FindPackage(engine, "Alpha-mac")->Installed) << "its record says installed";
        EXPECT_EQ(Std(FindPackage(engine, "Alpha-mac")->InstalledVersion), "1.0");
        EXPECT_FALSE(FindPackage(engine, "Beta")->Installed) << "no record";
        EXPECT_TRUE(engine.PluginItems[0]->Installed);
        engine.SaveSettings(MSettingsFiles::Packages);
        const std::string saved = ReadFile(PackageFile());
        EXPECT_EQ(saved.find("<html"), std::string::npos);
        EXPECT_EQ(saved.find("<Other"), std::string::npos);
        EXPECT_NE(saved.find("<StowbayPackagesSettings"), std::string::npos);
    }
}

TEST_F(SettingsTest, DamagedOrEmptyValuesGiveTheDefaults)
{
    const char* const contents[] = {"<StowbayPackagesSettings OfflineFolderPath=\"\" CheckVST=\"1", "\x00\x01garbage", ""};
    for (const char* content : contents)
    {
        WriteFile(PackageFile(), content);
        WriteFile(PluginFile(), content);
        MRecordingEngine engine;
        Start(engine);
        EXPECT_EQ(Std(engine.OfflineFolderPath), Std(DownloadPath));
        EXPECT_TRUE(engine.Options.Vst);
        EXPECT_FALSE(engine.PackageItems[0]->Installed);
        EXPECT_EQ(Std(engine.PackageSettings.GetName()), "StowbayPackagesSettings");
        EXPECT_EQ(Std(engine.PluginSettings.GetName()), "StowbayPluginsSettings");
    }
    WriteFile(PackageFile(), "<StowbayPackagesSettings OfflineFolderPath=\"\"/>");
    MRecordingEngine engine;
    engine.LoadSettings();
    EXPECT_EQ(Std(engine.OfflineFolderPath), Std(DownloadPath)) << "an empty folder is the download folder";
}

TEST_F(SettingsTest, ADamagedFileIsKeptBesideItUnderANameOfItsOwnAndTheWarningNamesIt)
{
    const std::string whole = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<StowbayPackagesSettings CheckVST=\"0\">\n"
                              "\t<item name=\"Alpha-mac\" Installed=\"1\" Version=\"1.1\"/>\n\t<item name=\"Beta\" Installed=\"1\"/>\n"
                              "</StowbayPackagesSettings>\n";
    const size_t beta = whole.find("<item name=\"Beta\"");
    const size_t close = whole.find("</StowbayPackagesSettings>");
    const std::pair<const char*, std::string> cases[] = {
        {"in an attribute", whole.substr(0, beta + 12)},
        {"between two elements", whole.substr(0, beta)},
        {"in the closing tag", whole.substr(0, close + 10)},
        {"before the closing tag", whole.substr(0, close)},
        {"garbage", std::string("\x00\x01garbage", 9)},
        {"empty", ""},
        // What stands before the markup must be markup too, and a compressed file is text
        // too: both must end their elements.
        {"cut after bytes before the markup", "\xFF" + whole.substr(0, beta)},
        {"cut and compressed", MZLibText(whole.substr(0, beta))},
        {"mis-nested", std::string(whole).replace(close, 26, "</item></StowbayPackagesSettings>")},
        {"closed by another name", std::string(whole).replace(close, 26, "</StowbayPluginsSettings>")},
        {"of another root", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Settings CheckVST=\"0\">\n\t<item name=\"Beta\" Installed=\"1\"/>\n</Settings>\n"},
        {"cut in a value in apostrophes", "<StowbayPackagesSettings CheckVST='0'><item name='Alpha-mac' Installed='1"},
    };
    OpenApplicationLog(true);
    int number = 0;
    for (const auto& [name, content] : cases)
    {
        SCOPED_TRACE(name);
        WriteFile(PackageFile(), content);
        const size_t logged = ReadFile(Folder + "/log.txt").size();
        MRecordingEngine engine;
        Start(engine);
        EXPECT_TRUE(engine.PackageSettingsDamaged);
        EXPECT_FALSE(engine.PluginSettingsDamaged);
        EXPECT_TRUE(engine.Options.Vst) << "the defaults";
        EXPECT_FALSE(engine.PackageItems[1]->Installed);
        // Each damaged file is kept, none replaces an earlier one.
        const std::string kept = PackageFile() + ".damaged" + (++number > 1 ? "." + std::to_string(number) : "");
        EXPECT_EQ(ReadFile(kept), content);
        EXPECT_FALSE(std::filesystem::exists(PackageFile()));
        const std::string log = ReadFile(Folder + "/log.txt").substr(logged);
        EXPECT_NE(log.find("Warning: The settings file \"" + PackageFile() + "\" cannot be read ("), std::string::npos) << log;
        EXPECT_NE(log.find("); it is kept as \"" + kept + "\", and its settings start from their defaults."), std::string::npos) << log;
    }

    // A whole file, in the text form or another the loader knows, is no damaged file.
    for (const char* form : {"text", "compressed text", "MBX"})
    {
        SCOPED_TRACE(form);
        WriteFile(PackageFile(), form == std::string("compressed text") ? MZLibText(whole) : whole);
        if (form == std::string("MBX"))
        {
            MXmlItem tree;
            tree.Load(Text(PackageFile()));
            tree.SaveMBX(Text(PackageFile()), true);
        }
        MRecordingEngine engine;
        Start(engine);
        EXPECT_FALSE(engine.PackageSettingsDamaged);
        EXPECT_FALSE(engine.Options.Vst);
        EXPECT_TRUE(engine.PackageItems[1]->Installed);
    }
    CloseApplicationLog();
}

TEST_F(SettingsTest, ATreeWithANameTextXmlCannotCarryNeverReplacesTheFile)
{
    const std::string whole = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<StowbayPackagesSettings CheckVST=\"0\">\n"
                              "\t<item name=\"Beta\" Installed=\"1\"/>\n</StowbayPackagesSettings>\n";
    // A name that is no XML name, though the lenient reading of outside markup takes it for one
    // word, is no record the program wrote: the file is kept aside whole and nothing of it is
    // saved back.
    const std::string quoted = std::string(whole).replace(whole.find("CheckVST"), 0, "'");
    WriteFile(PackageFile(), quoted);
    {
        MRecordingEngine engine;
        Start(engine);
        EXPECT_TRUE(engine.PackageSettingsDamaged);
        engine.SaveSettings(MSettingsFiles::Packages);
    }
    EXPECT_EQ(ReadFile(PackageFile() + ".damaged"), quoted);
    EXPECT_EQ(ReadFile(PackageFile()).find("'CheckVST"), std::string::npos);
    std::filesystem::remove(PackageFile() + ".damaged");

    // A name the save could not write so that it reads back: from a file of another form, or
    // given in memory. The save is refused: the file stays as it was, and nothing is beside it.
    const auto besideTheFile = [this] {
        std::string names;
        for (const auto& entry : std::filesystem::directory_iterator(Folder))
            if (entry.path().filename().string().rfind("SettingsPackage.xml", 0) == 0)
                names += entry.path().filename().string() + " ";
        return names;
    };
    for (const bool fromFile : {true, false})
    {
        SCOPED_TRACE(fromFile ? "from an MBX file" : "given in memory");
        WriteFile(PackageFile(), whole);
        if (fromFile)
        {
            MXmlItem tree;
            tree.Load(Text(PackageFile()));
            tree.AddSubItem(MStringT<60>("an item"));
            tree.SaveMBX(Text(PackageFile()), true);
        }
        const std::string before = ReadFile(PackageFile());
        MRecordingEngine engine;
        Start(engine);
        EXPECT_FALSE(engine.PackageSettingsDamaged);
        if (!fromFile)
            engine.PackageSettings.AddSubItem(MStringT<60>("an item"));
        engine.SetPackageSetting("CheckVST", MVariant(static_cast<int32_t>(1)));
        engine.SaveSettings(MSettingsFiles::Packages);
        EXPECT_EQ(ReadFile(PackageFile()), before);
        EXPECT_EQ(besideTheFile(), "SettingsPackage.xml ");
        EXPECT_THROW(MStowbayEngine::SaveSettingsFile(engine.PackageSettings, Text(PackageFile()), "settings file",
                                                      MFile::InOneStep(MDurability::WaitForDisk, MDamagedFile::Links::Followed), MFailedSave::Thrown), MException);
        EXPECT_EQ(ReadFile(PackageFile()), before);
    }
}

TEST_F(SettingsTest, EveryStoreKeepsAFileItCannotReadWholeAsideAndSavesNothingOfItsPartBefore)
{
    // Each store of the program's and the user's files, read as the program reads it and saved
    // where the program saves it, with a file cut in a value, cut between two elements,
    // mis-nested, with a zero-filled block where a crash left one, with another form's first
    // bytes before it, and of another shape. Read as far as the damage, or past it, the file
    // would be saved back with what the damage took lost: it is kept aside whole instead, and
    // named in one warning.
    const std::vector<Store> stores = Stores();
    const auto document = [](const char* kind, const std::string& root) -> std::string {
        const std::string head = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<" + root + " Path=\"/Volumes/Kept\">\n\t<item name=\"Kept\" value=\"1\"/>\n";
        if (kind == std::string("cut in a value"))
            return head + "\t<item name=\"Lost\" value=\"2";
        if (kind == std::string("cut between elements"))
            return head;
        if (kind == std::string("mis-nested"))
            return head + "\t<item name=\"Lost\">\n</" + root + ">\n</item>\n";
        if (kind == std::string("with a zero-filled block"))
            return head + std::string(512, '\0') + "\t<item name=\"Lost\" value=\"2\"/>\n</" + root + ">\n";
        if (kind == std::string("after another form's first bytes"))
            return "\x1f\x8b\x08" + head + "</" + root + ">\n";
        return "<html><body><p>Kept</p></body></html>";
    };
    OpenApplicationLog(true);
    const MDamagedFile::Reporter previous = MDamagedFile::SetReporter(&ReportDamagedFile);
    for (const Store& store : stores)
        for (const char* kind : {"cut in a value", "cut between elements", "mis-nested", "with a zero-filled block",
                                 "after another form's first bytes", "of another shape"})
        {
            SCOPED_TRACE(std::string(store.Name) + ", " + kind);
            for (const std::string& file : {store.File, store.File + ".damaged"})
                std::filesystem::remove(file);
            const std::string content = document(kind, store.Root);
            std::filesystem::create_directories(std::filesystem::path(store.File).parent_path());
            WriteFile(store.File, content);
            const size_t logged = ReadFile(Folder + "/log.txt").size();
            store.Use();
            const std::string log = ReadFile(Folder + "/log.txt").substr(logged);
            const bool damaged = kind != std::string("of another shape") || store.RootChecked;
            const std::string warning = "\"" + store.File + "\" cannot be read (";
            if (damaged)
            {
                EXPECT_EQ(ReadFile(store.File + ".damaged"), content) << "kept aside whole";
                size_t count = 0;
                for (size_t at = log.find(warning); at != std::string::npos; at = log.find(warning, at + 1))
                    ++count;
                EXPECT_EQ(count, 1u) << log;
                EXPECT_NE(log.find("; it is kept as \"" + store.File + ".damaged\", and "), std::string::npos) << log;
            }
            else
            {
                EXPECT_FALSE(std::filesystem::exists(store.File + ".damaged"));
                EXPECT_EQ(log.find(warning), std::string::npos) << log;
            }
            // What the store wrote is whole, and none of it comes from a damaged file.
            if (std::filesystem::exists(store.File))
            {
                MXmlItem written;
                EXPECT_NO_THROW(written.Load(Text(store.File)));
                const std::string text = ReadFile(store.File);
                EXPECT_EQ(text.find("Lost"), std::string::npos) << text;
                EXPECT_EQ(text.find("Kept") != std::string::npos, !damaged) << text;
            }
        }
    MDamagedFile::SetReporter(previous);
    CloseApplicationLog();
}

TEST_F(SettingsTest, EveryStoreTakesOnlyARegularFileWithinItsLimitAndSaysOnceWhatElseStandsAtItsName)
{
    // What may stand at a store's name instead of its file: a pipe (which must not hold the run;
    // the test's time limit ends one that waits), a folder, a device, links, and a file too large
    // to be read. Each store says once what it found and goes on without it; one that keeps a file
    // aside keeps it whole, as what it is, and leaves its name free; the presets files that the
    // installation merges into stay where they are.
    std::vector<Store> stores = Stores();
    const auto mergePresets = [](const std::string& file) {
        return [file] {
            const std::string presets = "<Tablepresets><Preset Name=\"Delivered\"/></Tablepresets>";
            MMemoryStream delivered;
            delivered.Write(presets.data(), static_cast<long long>(presets.size()));
            delivered.Seek(0, MStream::SeekFromStart);
            MStringT<60> log;
            try
            {
                MPresetManager::Install(nullptr, Text(file), delivered, MDateTime(), log, nullptr);
            }
            catch (MException& error)
            {
                WriteToLog(error.GetMessage());
            }
        };
    };
    const std::string userPresets = std::string(std::getenv("HOME")) + "/Library/Application Support/Brenmoor/Table.presets";
    const std::string machinePresets = std::string(std::getenv("KESTOWE_ROOT")) + "/Library/Application Support/Brenmoor/Table.presets";
    stores.push_back({"presets file in the home", userPresets, "Tablepresets", false, true, mergePresets(userPresets), false});
    stores.push_back({"machine-wide presets file", machinePresets, "Tablepresets", false, false, mergePresets(machinePresets), false});
    // The copy of the server's package list that offline runs read: kept aside like a store, and
    // fetched again.
    const std::string cachedCatalogue = Folder + "/KWINSTALLERDATABASE.mbx";
    stores.push_back({"cached catalogue", cachedCatalogue, "KWINSTALLERDATABASE", false, false, [cachedCatalogue] {
                          MRecordingEngine engine;
                          engine.LoadCachedDatabase(Text(cachedCatalogue));
                      }});

    namespace fs = std::filesystem;
    const std::string linkRefused = "It is a link, and links are not followed there.";
    struct Occupant
    {
        const char* Name;
        /** Puts it at the name; false when this system cannot make it (a device needs root). */
        std::function<bool(const std::string& name, const std::string& whole)> Make;
        fs::file_type Type;
        /** Why a store that follows links refuses it, and why one that does not; empty: it is taken. */
        std::string FollowedReason;
        std::string RefusedReason;
    };
    const Occupant occupants[] = {
        {"a pipe", [](const std::string& name, const std::string&) { return ::mkfifo(name.c_str(), 0600) == 0; }, fs::file_type::fifo,
         "It is a pipe, not a file.", "It is a pipe, not a file."},
        {"a folder",
         [](const std::string& name, const std::string&) {
             fs::create_directory(name);
             WriteFile(name + "/inside", "kept with it");
             return true;
         },
         fs::file_type::directory, "It is a folder, not a file.", "It is a folder, not a file."},
        {"a device", [](const std::string& name, const std::string&) { return ::mknod(name.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0; },
         fs::file_type::character, "It is a device, not a file.", "It is a device, not a file."},
        {"a link to a device",
         [](const std::string& name, const std::string&) {
             fs::create_symlink("/dev/zero", name);
             return true;
         },
         fs::file_type::symlink, "It is a device, not a file.", linkRefused},
        {"a link to a whole file",
         [](const std::string& name, const std::string& whole) {
             fs::create_symlink(whole, name);
             return true;
         },
         fs::file_type::symlink, "", linkRefused},
        // Another account's link, or a link to another account's file: what it leads to is not
        // this account's to read, nor to replace.
        {"another account's link to a whole file",
         [](const std::string& name, const std::string& whole) {
             fs::create_symlink(whole, name);
             return ::geteuid() == 0 && ::lchown(name.c_str(), 65534, 65534) == 0;
         },
         fs::file_type::symlink, "It is a link that another account made, which is not followed.", linkRefused},
        {"a link to another account's whole file",
         [](const std::string& name, const std::string& whole) {
             const std::string others = fs::path(name).parent_path().string() + "/others.xml";
             fs::copy_file(whole, others);
             fs::create_symlink("others.xml", name);
             return ::geteuid() == 0 && ::chown(others.c_str(), 65534, 65534) == 0;
         },
         fs::file_type::symlink, "It is a link to \"others.xml\", a file of another account, which is not followed.", linkRefused},
        {"a chain of links to a whole file",
         [](const std::string& name, const std::string& whole) {
             fs::create_symlink(whole, name + ".chain");
             fs::create_symlink(fs::path(name + ".chain").filename(), name);
             return true;
         },
         fs::file_type::symlink, "", linkRefused},
        // The user's own link to a free name: no file yet, which a save creates where it leads.
        {"a link to nothing",
         [](const std::string& name, const std::string&) {
             fs::create_symlink("nowhere.xml", name);
             return true;
         },
         fs::file_type::symlink, "", linkRefused},
        {"a link into a folder that is not there",
         [](const std::string& name, const std::string&) {
             fs::create_symlink("gone/nowhere.xml", name);
             return true;
         },
         fs::file_type::symlink, "It is a link to \"gone/nowhere.xml\", which leads to nothing.", linkRefused},
        {"a chain of links to nothing",
         [](const std::string& name, const std::string&) {
             fs::create_symlink("nowhere.xml", name + ".chain");
             fs::create_symlink(name + ".chain", name);
             return true;
         },
         fs::file_type::symlink, "", linkRefused},
        {"a loop of links",
         [](const std::string& name, const std::string&) {
             fs::create_symlink(name, name + ".chain");
             fs::create_symlink(name + ".chain", name);
             return true;
         },
         fs::file_type::symlink, "It is a link that cannot be followed: Too many levels of symbolic links.", linkRefused},
        // Sparse: the size is refused before anything is read.
        {"a whole file too large",
         [](const std::string& name, const std::string& whole) {
             fs::copy_file(whole, name);
             fs::resize_file(name, 115343360);
             return true;
         },
         fs::file_type::regular, "It is larger than 67108864 bytes (115343360 bytes).", "It is larger than 67108864 bytes (115343360 bytes)."},
    };
    OpenApplicationLog(true);
    const MDamagedFile::Reporter previous = MDamagedFile::SetReporter(&ReportDamagedFile);
    for (const Store& store : stores)
        for (const Occupant& occupant : occupants)
        {
            SCOPED_TRACE(std::string(store.Name) + ", " + occupant.Name);
            for (const std::string& name : {store.File, store.File + ".damaged", store.File + ".chain", fs::path(store.File).parent_path().string() + "/nowhere.xml",
                                            fs::path(store.File).parent_path().string() + "/gone", fs::path(store.File).parent_path().string() + "/others.xml"})
                fs::remove_all(name);
            fs::create_directories(fs::path(store.File).parent_path());
            const std::string whole = std::string(std::getenv("TMPDIR")) + "/whole-" + store.Root + ".xml";
            const std::string wholeText = "<" + std::string(store.Root) + " Path=\"/Volumes/Kept\"><item name=\"Kept\" value=\"1\"/></" + store.Root + ">";
            WriteFile(whole, wholeText);
            if (!occupant.Make(store.File, whole))
                continue;
            const size_t logged = ReadFile(Folder + "/log.txt").size();
            store.Use();
            if (std::string(occupant.Name).find("another account") != std::string::npos)
            {
                EXPECT_EQ(ReadFile(whole), wholeText) << "nothing written to another account's file";
                if (fs::exists(fs::path(store.File).parent_path() / "others.xml"))
                {
                    EXPECT_EQ(ReadFile(fs::path(store.File).parent_path().string() + "/others.xml"), wholeText);
                }
            }
            const std::string log = ReadFile(Folder + "/log.txt").substr(logged);
            std::error_code error;
            const fs::file_status kept = fs::symlink_status(store.File + ".damaged", error);
            const std::string reason = store.LinksFollowed ? occupant.FollowedReason : occupant.RefusedReason;
            if (reason.empty())
            {
                EXPECT_EQ(log.find("cannot be read"), std::string::npos) << "taken through the link: " << log;
                EXPECT_FALSE(fs::exists(kept));
                if (occupant.Type == fs::file_type::symlink)
                {
                    // The user's link stays a link, and what the store saved went where it leads
                    // (a link to nothing still leads to nothing where the store saved nothing).
                    EXPECT_TRUE(fs::is_symlink(store.File)) << "a save replaced the user's link";
                    if (std::string(occupant.Name).find("nothing") == std::string::npos || fs::exists(store.File))
                    {
                        MXmlItem written;
                        EXPECT_NO_THROW(written.Load(Text(store.File)));
                        EXPECT_EQ(Std(written.GetName()), store.Root);
                    }
                }
                continue;
            }
            const std::string said = store.KeptAside ? "\"" + store.File + "\" cannot be read (" + reason + ")" : reason;
            size_t count = 0;
            for (size_t at = log.find(said); at != std::string::npos; at = log.find(said, at + 1))
                ++count;
            EXPECT_EQ(count, 1u) << log;
            const fs::file_status left = fs::symlink_status(store.File, error);
            if (store.KeptAside)
            {
                EXPECT_NE(log.find("; it is kept as \"" + store.File + ".damaged\", and "), std::string::npos) << log;
                EXPECT_EQ(kept.type(), occupant.Type) << "kept whole, as what it is";
                EXPECT_TRUE(left.type() == fs::file_type::not_found || (left.type() == fs::file_type::regular && fs::file_size(store.File) < 1000000))
                    << "the name is free for a file of the store";
            }
            else
            {
                EXPECT_FALSE(fs::exists(kept));
                EXPECT_EQ(left.type(), occupant.Type) << "it stays where it is";
            }
        }
    MDamagedFile::SetReporter(previous);
    CloseApplicationLog();
}

TEST_F(SettingsTest, EveryStoreThatCannotBeSavedKeepsItsFileAndIsSaidOnceAndFailsTheRun)
{
    // Each store the program saves, saved as the program saves it, where the system refuses the
    // save: its folder immutable, the file itself immutable, and for a store the user may make a
    // link, its link leading into an immutable folder. The file keeps what it held, the failure
    // is said once in the log (and on standard error) however often the store is saved, with the
    // store and the system's reason, and the run counts as failed.
    namespace fs = std::filesystem;
    if (!MImmutable(Folder).Made())
        GTEST_SKIP() << "no immutable files here (needs root and a file system that has them)";
    const std::string company = std::string(std::getenv("HOME")) + "/Library/Application Support/Brenmoor";
    const std::string package = Folder + "/Once.pkgm";
    CompilePackage(package, R"X(<Component name="Once" onlyonce="1"><file name="once.txt" op="create" time="2024-01-01 00:00:00"/></Component>)X",
                   "once", Folder);
    struct Saved
    {
        const char* Kind;
        std::string File;
        const char* Root;
        bool LinksFollowed;
        /** One save of the store, with something to write that the file does not hold. */
        std::function<void(int round)> Save;
    };
    const Saved stores[] = {
        {"settings file", PackageFile(), "StowbayPackagesSettings", true,
         [](int round) {
             MRecordingEngine engine;
             engine.LoadSettings();
             engine.SetPackageSetting("Scale", MVariant(1.0 + round));
             engine.SaveSettings(MSettingsFiles::Packages, round == 0 ? MDurability::WrittenBack : MDurability::WaitForDisk);
         }},
        {"settings file", PluginFile(), "StowbayPluginsSettings", true,
         [](int round) {
             MRecordingEngine engine;
             engine.LoadSettings();
             engine.PluginSettings.SetAttribute(MStringT<60>("Round"), MVariant(static_cast<int32_t>(round)));
             engine.SaveSettings(MSettingsFiles::Plugins);
         }},
        {"add-on configuration", company + "/TobriskConfig.xml", "TobriskConfig", true,
         [](int round) { MAddonInstallers::SetTobriskFactoryPath(MStringT<60>::Format("/Volumes/Kits{0}").arg(round)); }},
        {"file of missing pictures", Folder + "/PluginPicturesMissing.xml", "PluginPicturesMissing", false,
         [this](int round) { MStowbayPictureFetch::WriteMissing(Text(Folder + "/PluginPicturesMissing.xml"), MStringT<60>::Format("v{0}").arg(round), {"Alpha"}); }},
        {"components file", company + "/InstallerComponents.xml", "InstalledComponents", false,
         [package](int round) {
             MLargeResourceLibrary library;
             library.Load(Text(package));
             // A component of another name each time, which the record does not hold yet.
             library.SetAttribute(MStringT<60>("name"), MVariant(MStringT<60>(MStringT<60>::Format("Once{0}").arg(round))));
             library.SetAttribute(MStringT<60>("enabled"), MVariant(static_cast<int32_t>(1)));
             library.SetAttribute(MStringT<60>("currentpath"), MVariant(Text(std::string(std::getenv("HOME")) + "/Once")));
             MInstallProcessing processing;
             processing.Process(library, library, nullptr, true, false);
         }},
    };
    const std::string elsewhere = std::string(std::getenv("TMPDIR")) + "/elsewhere";
    enum class Reason
    {
        ImmutableFolder,
        ImmutableFile,
        LinkIntoImmutableFolder,
    };
    OpenApplicationLog(true);
    for (const Saved& store : stores)
        for (const Reason reason : {Reason::ImmutableFolder, Reason::ImmutableFile, Reason::LinkIntoImmutableFolder})
        {
            if (reason == Reason::LinkIntoImmutableFolder && !store.LinksFollowed)
                continue;
            SCOPED_TRACE(std::string(store.Kind) + " " + store.File + ", reason " + std::to_string(static_cast<int>(reason)));
            ResetRunSwitches();
            fs::remove_all(elsewhere);
            fs::remove(store.File);
            fs::create_directories(elsewhere);
            fs::create_directories(fs::path(store.File).parent_path());
            const std::string old = "<" + std::string(store.Root) + " Old=\"1\"/>";
            const std::string written = reason == Reason::LinkIntoImmutableFolder ? elsewhere + "/" + fs::path(store.File).filename().string() : store.File;
            WriteFile(written, old);
            if (reason == Reason::LinkIntoImmutableFolder)
                fs::create_symlink(written, store.File);
            const std::string locked = reason == Reason::ImmutableFile ? written : fs::path(written).parent_path().string();
            const size_t logged = ReadFile(Folder + "/log.txt").size();
            {
                const MImmutable immutable(locked);
                ASSERT_TRUE(immutable.Made()) << locked;
                for (int round = 0; round < 2; ++round)
                    store.Save(round);
            }
            EXPECT_EQ(ReadFile(written), old) << "the file keeps what it held";
            EXPECT_EQ(fs::is_symlink(store.File), reason == Reason::LinkIntoImmutableFolder);
            EXPECT_TRUE(HasStoreSaveFailed()) << "the run has failed";
            const std::string log = ReadFile(Folder + "/log.txt").substr(logged);
            const std::string said = "Error: The " + std::string(store.Kind) + " \"" + store.File + "\" cannot be saved (";
            size_t count = 0;
            for (size_t at = log.find(said); at != std::string::npos; at = log.find(said, at + 1))
                ++count;
            EXPECT_EQ(count, 1u) << log;
            const size_t at = log.find(said);
            const std::string line = at == std::string::npos ? std::string() : log.substr(at, log.find('\r', at) - at);
            EXPECT_TRUE(line.ends_with(" (Operation not permitted)); it keeps what it held before.")) << line;

            // Once the file can be written, the store is saved, and a later failure is said again.
            store.Save(2);
            EXPECT_NE(ReadFile(written), old);
            const MImmutable again(locked);
            store.Save(3);
            const std::string later = ReadFile(Folder + "/log.txt").substr(logged);
            EXPECT_NE(later.find(said, later.find(said) + 1), std::string::npos) << later;
        }
    CloseApplicationLog();
}

TEST_F(SettingsTest, ASettingsFileWhoseSavedFormWouldPassWhatIsReadBackIsNotSavedAndSaysSo)
{
    // An attribute between apostrophes holds quotation marks as they stand; saved between
    // quotation marks each becomes an entity: the file that was read whole would be saved far
    // larger than the 64 MiB that are read back.
    std::string value;
    for (int i = 0; i < (10 << 20); ++i)
        value += "\">";
    const std::string old = "<StowbayPackagesSettings Big='" + value + "'/>";
    WriteFile(PackageFile(), old);
    value.clear();
    OpenApplicationLog(true);
    {
        MRecordingEngine engine;
        engine.LoadSettings();
        ASSERT_FALSE(engine.PackageSettingsDamaged);
        engine.SetPackageSetting("Scale", MVariant(2.0));
        engine.SaveSettings(MSettingsFiles::Packages);
        engine.SaveSettings(MSettingsFiles::Packages, MDurability::WaitForDisk);
    }
    CloseApplicationLog();
    EXPECT_EQ(ReadFile(PackageFile()) == old, true) << "the file keeps what it held";
    EXPECT_TRUE(HasStoreSaveFailed());
    const std::string log = ReadFile(Folder + "/log.txt");
    const std::string said = "Error: The settings file \"" + PackageFile() +
                             "\" cannot be saved (The element 'StowbayPackagesSettings' is not saved: its document would be larger than the 64 MiB "
                             "that are read back.); it keeps what it held before.\r\n";
    EXPECT_NE(log.find(said), std::string::npos) << log.substr(0, 2000);
    EXPECT_EQ(log.find(said), log.rfind(said)) << "said once";
}

TEST_F(SettingsTest, AfterADamagedFileThePackagesTakeTheirInstalledMarksFromTheirRecords)
{
    const std::string uninstall = Folder + "/Uninstall";
    std::filesystem::create_directories(uninstall);
    WriteFile(uninstall + "/Alpha-mac.state", "<Component name=\"Alpha\" Installed=\"1\" InstalledPackageVersion=\"1.0\"/>");
    WriteFile(uninstall + "/Beta.state", "<Component name=\"Beta\" Installed=\"0\" InstalledPackageVersion=\"2.0\"/>");
    WriteFile(PackageFile(), "<StowbayPackagesSettings><item name=\"Beta\" Installed=\"1\" Version=\"2.0\"/><item name=\"Alpha-mac\" Insta");
    WriteFile(PluginFile(), "<StowbayPluginsSettings><item name=\"Beta\" Installed=\"1\" Version=\"2.0\"/></StowbayPluginsSettings>");
    MRecordingEngine engine;
    engine.UninstallFolder = Text(uninstall);
    Start(engine);
    engine.TakeStateFromInstallRecords();
    MStowbayEngine::MPackageItem* alpha = FindPackage(engine, "Alpha-mac");
    EXPECT_TRUE(alpha->Installed);
    EXPECT_EQ(Std(alpha->InstalledVersion), "1.0");
    EXPECT_FALSE(FindPackage(engine, "Beta")->Installed) << "its record says that a removal took its files";
    EXPECT_FALSE(FindPackage(engine, "Fonts")->Installed) << "no record";
    // The plugins follow their packages, whatever their own file says.
    EXPECT_TRUE(engine.PluginItems[0]->Installed);
    EXPECT_EQ(Std(engine.PluginItems[0]->Version), "1.0");
    EXPECT_FALSE(engine.PluginItems[1]->Installed);
    engine.SaveSettings(MSettingsFiles::Both);
    EXPECT_NE(ReadFile(PackageFile()).find("<item name=\"Alpha-mac\" Download=\"0\" Downloaded=\"0\" Install=\"0\" Installed=\"1\""),
              std::string::npos);
}

TEST_F(SettingsTest, APackageWhoseUnfinishedInstallationLostItsRecordCountsAsNotInstalledSoThatAPluginsInstallationBringsIt)
{
    const std::string uninstall = Folder + "/Uninstall";
    std::filesystem::create_directories(uninstall);
    WriteFile(PackageFile(), "<StowbayPackagesSettings><item name=\"Fonts\" Installed=\"1\" Version=\"1.0\"/>"
                             "<item name=\"Alpha-mac\" Installed=\"1\" Version=\"1.0\"/><item name=\"Beta\" Installed=\"1\" Version=\"1.0\"/>"
                             "</StowbayPackagesSettings>");
    // The shared package's record was lost (kept aside); Beta's was not, though what its
    // unfinished installation left could not be removed either; Alpha's installation had ended.
    WriteFile(uninstall + "/Fonts.state.damaged", "<Component name=\"Fonts\" Insta");
    WriteFile(uninstall + "/Beta.state", "<Component name=\"Beta\" Installed=\"1\" InstalledPackageVersion=\"1.0\"/>");
    WriteFile(uninstall + "/Alpha-mac.state", "<Component name=\"Alpha\" Installed=\"1\" InstalledPackageVersion=\"1.0\"/>");
    MRecordingEngine engine;
    engine.UninstallFolder = Text(uninstall);
    engine.UnsettledInstallations = {"Fonts", "Beta"};
    Start(engine);
    engine.TakeStateFromInstallRecords();
    MStowbayEngine::MPackageItem* fonts = FindPackage(engine, "Fonts");
    EXPECT_FALSE(fonts->Installed) << "its files are not known to be whole";
    EXPECT_TRUE(engine.PluginItems[0]->NeedsPackage(*fonts)) << "the next installation of a plugin brings it";
    EXPECT_TRUE(FindPackage(engine, "Beta")->Installed) << "its record tells what it installed";
    EXPECT_TRUE(FindPackage(engine, "Alpha-mac")->Installed);
}

TEST_F(SettingsTest, AProcessKilledWhileSavingLeavesTheOldFileWhole)
{
    MRecordingEngine engine;
    engine.LoadSettings();
    engine.SaveSettings(MSettingsFiles::Packages);
    const std::string old = ReadFile(PackageFile());
    ASSERT_FALSE(old.empty());
    for (int i = 0; i < 60000; ++i)
        engine.PackageSettings.AddSubItem("item")->SetAttribute("name", MVariant(MStringT<60>(MStringT<60>::Format("Package number {0} with a long name").arg(i))));

    // Stop the saver while its file is half written: a temporary file beside the settings file,
    // or the settings file itself losing its old text. A saver the system let finish first, or
    // stopped only after its rename (the new file must then be whole), proves nothing: the old
    // file is put back and another one started.
    bool stoppedWhileWriting = false;
    for (int attempt = 0; attempt < 20 && !stoppedWhileWriting; ++attempt)
    {
        WriteFile(PackageFile(), old);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            engine.SaveSettings(MSettingsFiles::Packages, MDurability::WaitForDisk);
            ::_exit(0);
        }
        const std::filesystem::path settings(PackageFile());
        const auto temporaryWritten = [&] {
            std::error_code error;
            for (const std::string& name : TemporariesIn(settings.parent_path().string(), settings.filename().string()))
                if (std::filesystem::file_size(settings.parent_path() / name, error) > 0)
                    return true;
            return false;
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        bool writing = false;
        while (!writing && std::chrono::steady_clock::now() < deadline)
        {
            std::error_code settingsError;
            const auto settingsSize = std::filesystem::file_size(PackageFile(), settingsError);
            writing = temporaryWritten() || settingsError || settingsSize != old.size();
            if (!writing)
                std::this_thread::yield();
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(writing) << "the saver never started writing";
        if (!WIFSIGNALED(status))
            continue;
        stoppedWhileWriting = ReadFile(PackageFile()) == old;
        if (!stoppedWhileWriting)
        {
            MXmlItem renamed;
            ASSERT_NO_THROW(renamed.Load(Text(PackageFile()))) << "stopped after its rename, the new file is whole";
            ASSERT_EQ(renamed.GetChildCount(), 60000);
        }
    }
    ASSERT_TRUE(stoppedWhileWriting) << "no saver was stopped before its rename; the test proves nothing";

    // The next save replaces the leftover and loads back.
    engine.SaveSettings(MSettingsFiles::Packages);
    MXmlItem loaded;
    loaded.Load(Text(PackageFile()));
    EXPECT_EQ(loaded.GetChildCount(), 60000);
}
