// The two settings files: their keys and defaults, the text they are written as (compared byte
// for byte with golden files), damaged and foreign files, and saving in one step.

#include "AppTestSupport.h"

#include "../common/MZLibText.h"

#include "kernel/MFile.h"
#include "kernel/MStringFormatter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace AppTest;

namespace
{
const char* const Definition = "<Definition><category name=\"Effects\" columns=\"2\"><item name=\"Alpha\"/><item name=\"Beta\" free=\"1\"/></category>"
                               "<files path=\"KWPKG/Fonts\" flags=\"gbyplugcompany\"/><files path=\"KWPKG/Alpha-mac\" flags=\"global\"/>"
                               "<files path=\"KWPKG/Beta\" flags=\"global\"/></Definition>";
const char* const Database = "<KWINSTALLERDATABASE><packages name=\"Alpha-mac\"><v version=\"1.0\" time=\"2023-01-10 10:00:00\"/>"
                             "<v version=\"1.1\" time=\"2023-06-01 10:00:00\"/></packages></KWINSTALLERDATABASE>";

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

TEST_F(SettingsTest, ASaveThatWouldWriteWhatTheFileHoldsLeavesItAloneButClearsWhatAKilledSaveLeft)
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
    // What a killed saver left: the writer of a replacement name is no process any more.
    const pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    if (gone == 0)
        ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const std::string leftover = PackageFile() + "." + std::to_string(gone) + ".tmp";
    WriteFile(leftover, "<half");

    engine.SaveSettings(MSettingsFiles::Both);
    EXPECT_EQ(identity(PackageFile()), saved) << "rewritten with the same text";
    EXPECT_FALSE(std::filesystem::exists(leftover));

    engine.SetPackageSetting("CheckVST", MVariant(static_cast<int32_t>(0)));
    engine.SaveSettings(MSettingsFiles::Packages);
    EXPECT_NE(identity(PackageFile()).first, saved.first) << "a changed setting is saved";
    MRecordingEngine reloaded;
    reloaded.LoadSettings();
    EXPECT_EQ(reloaded.GetPackageSetting("CheckVST", 1), 0);
}

TEST_F(SettingsTest, AForeignRootIsReadAndWrittenBackUnderTheSettingsRoot)
{
    WriteFile(PackageFile(), "<?xml version=\"1.0\"?>\n<Other OfflineFolderPath=\"/Volumes/Stick\" CheckVST=\"0\"/>\n");
    MRecordingEngine engine;
    engine.LoadSettings();
    engine.ReadOptions();
    EXPECT_EQ(Std(engine.OfflineFolderPath), "/Volumes/Stick");
    EXPECT_FALSE(engine.Options.Vst);
    engine.SaveSettings(MSettingsFiles::Packages);
    EXPECT_EQ(ReadFile(PackageFile()),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<StowbayPackagesSettings OfflineFolderPath=\"/Volumes/Stick\" CheckVST=\"0\"/>\n");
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
        // The text reader skips what stands before the markup, and a compressed file is text
        // too: both must end their elements.
        {"cut after bytes before the markup", "\xFF" + whole.substr(0, beta)},
        {"cut and compressed", MZLibText(whole.substr(0, beta))},
        // Names are saved as they are read: this one would save a file that cannot be read back.
        {"with a name that is not an XML name", std::string(whole).replace(whole.find("CheckVST"), 0, "'")},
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

TEST_F(SettingsTest, AProcessKilledWhileSavingLeavesTheOldFileWhole)
{
    MRecordingEngine engine;
    engine.LoadSettings();
    engine.SaveSettings(MSettingsFiles::Packages);
    const std::string old = ReadFile(PackageFile());
    ASSERT_FALSE(old.empty());
    for (int i = 0; i < 60000; ++i)
        engine.PackageSettings.AddSubItem("item")->SetAttribute("name", MVariant(MStringT<60>(MStringT<60>::Format("Package number {0} with a long name").arg(i))));

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        engine.SaveSettings(MSettingsFiles::Packages);
        ::_exit(0);
    }
    // Stop the saver while its file is half written: a temporary file beside the settings file,
    // or the settings file itself losing its old text.
    const std::string temporary = PackageFile() + "." + std::to_string(child) + ".tmp";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool writing = false;
    while (!writing && std::chrono::steady_clock::now() < deadline)
    {
        std::error_code temporaryError;
        std::error_code settingsError;
        const auto temporarySize = std::filesystem::file_size(temporary, temporaryError);
        const auto settingsSize = std::filesystem::file_size(PackageFile(), settingsError);
        writing = (!temporaryError && temporarySize > 0) || settingsError || settingsSize != old.size();
        if (!writing)
            std::this_thread::yield();
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(writing) << "the saver never started writing";
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saver finished before it was stopped; the test proves nothing";
    EXPECT_EQ(ReadFile(PackageFile()), old);

    // The next save replaces the leftover and loads back.
    engine.SaveSettings(MSettingsFiles::Packages);
    MXmlItem loaded;
    loaded.Load(Text(PackageFile()));
    EXPECT_EQ(loaded.GetChildCount(), 60000);
}
