// Package items: names and places, their start state, versions, progress shares and offline queues.

#include "app/MStowbayItems.h"

#include "AppTestSupport.h"

#include "kernel/MFile.h"
#include "kernel/MPathFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>

using namespace AppTest;

namespace
{
class PackageItemTest : public ::testing::Test
{
protected:
    void SetUp() override { Settings = PrepareSettingsFolder(); }
    void TearDown() override { ResetRunSwitches(); }

    /** Builds the packages of a definition whose "files" elements are `files`, with the database and package settings given. */
    void Build(const std::string& files, const std::string& database, const std::string& settings = "")
    {
        LoadText(Engine.Definition, "<Definition>" + files + "</Definition>");
        LoadText(Engine.Database, "<KWINSTALLERDATABASE>" + database + "</KWINSTALLERDATABASE>");
        LoadText(Engine.PackageSettings, "<StowbayPackagesSettings>" + settings + "</StowbayPackagesSettings>");
        Engine.FillPackageItems();
    }

    MStowbayEngine::MPackageItem& Package(const char* name)
    {
        MStowbayEngine::MPackageItem* package = FindPackage(Engine, name);
        EXPECT_NE(package, nullptr) << name;
        return *package;
    }

    std::string Settings;
    MRecordingEngine Engine;
};

const char* const Versions = "<packages name=\"Foo\">"
                             "<v version=\"16.01\" size=\"100\" time=\"2023-01-01 10:00:00\"/>"
                             "<v version=\"16.02\" size=\"200\" beta=\"1\" time=\"2023-02-01 10:00:00\"/>"
                             "<v version=\"16.03\" size=\"300\" time=\"2023-03-01 10:00:00\"/>"
                             "</packages>";
} // namespace

TEST_F(PackageItemTest, NamesAddressesAndLocalFilesComeFromThePath)
{
    Build("<files path=\"KWPKG/Effects/Foo\" flags=\"global\"/>", "");
    MStowbayEngine::MPackageItem& package = Package("Effects_Foo");
    package.Version = "16.05";
    EXPECT_EQ(Std(package.GetName()), "Effects_Foo");
    EXPECT_EQ(Std(package.GetUrl()), "/KWPKG/Effects/Foo/Effects_Foo_16.05.pkgm");
    EXPECT_EQ(Std(package.GetMD5Url()), "/KWPKG/Effects/Foo/Effects_Foo_16.05.pkgm.md5");
    EXPECT_EQ(Std(package.GetFolder(0)), "KWPKG/Effects/Foo");
    EXPECT_EQ(Std(package.GetFolder(1)), "Brenmoor/KWPKG/Effects/Foo");
    EXPECT_EQ(Std(package.GetLocalPath(package.Version)), Settings + "/KWPKG/Effects/Foo/Effects_Foo_16.05.pkgm");
    package.OfflineVersion = "16.01";
    EXPECT_EQ(Std(package.GetUrl()), "/KWPKG/Effects/Foo/Effects_Foo_16.01.pkgm");
}

TEST_F(PackageItemTest, TheStartVersionIsTheInstalledOne)
{
    struct Case
    {
        const char* Attributes;
        const char* Version;
        const char* InstalledVersion;
    };
    const Case cases[] = {
        {"Installed=\"1\" Version=\"16.03\" InstalledPackageVersion=\"16.02\"", "16.02", "16.02"},
        {"Installed=\"1\" Version=\"16.03\" InstalledPackageVersion=\"\"", "16.03", ""},
        {"Installed=\"1\" Version=\"16.03\"", "16.03", "16.03"},
        {"Installed=\"0\" Version=\"16.03\" InstalledPackageVersion=\"16.02\"", "16.03", "16.02"},
        {"Installed=\"256\" Version=\"16.03\" InstalledPackageVersion=\"16.02\"", "16.03", "16.02"}, // low 8 bits only
    };
    for (const Case& test : cases)
    {
        Build("<files path=\"KWPKG/Foo\"/>", "", std::string("<item name=\"Foo\" ") + test.Attributes + "/>");
        MStowbayEngine::MPackageItem& package = Package("Foo");
        EXPECT_EQ(Std(package.Version), test.Version) << test.Attributes;
        EXPECT_EQ(Std(package.InstalledVersion), test.InstalledVersion) << test.Attributes;
    }
}

TEST_F(PackageItemTest, TheLatestVersionWeighsBetasByTheirReleaseTime)
{
    struct Case
    {
        const char* Database;
        char Beta;
        const char* Stable;
        const char* LatestBeta;
        const char* Latest;
    };
    const Case cases[] = {
        // A beta released before the last stable version never counts as newer.
        {Versions, 0, "16.03", "16.02", "16.03"},
        {Versions, 1, "16.03", "16.02", "16.03"},
        // A beta released after it does, when betas count.
        {"<packages name=\"Foo\"><v version=\"16.03\" time=\"2023-03-01 10:00:00\"/>"
         "<v version=\"16.04\" beta=\"1\" time=\"2023-04-01 10:00:00\"/></packages>",
         0, "16.03", "16.04", "16.03"},
        {"<packages name=\"Foo\"><v version=\"16.03\" time=\"2023-03-01 10:00:00\"/>"
         "<v version=\"16.04\" beta=\"1\" time=\"2023-04-01 10:00:00\"/></packages>",
         1, "16.03", "16.04", "16.04"},
        // Without betas to weigh, no release time is needed.
        {"<packages name=\"Foo\"><v version=\"1.0\"/><v version=\"1.1\" beta=\"1\"/></packages>", 0, "1.0", "1.1", "1.0"},
        // Only betas: the last of them.
        {"<packages name=\"Foo\"><v version=\"0.9\" beta=\"1\" time=\"2023-01-01 10:00:00\"/></packages>", 1, "", "0.9", "0.9"},
        // No database element: no versions at all.
        {"", 1, "", "", "n.a."},
    };
    for (const Case& test : cases)
    {
        Build("<files path=\"KWPKG/Foo\"/>", test.Database);
        MStowbayEngine::MPackageItem& package = Package("Foo");
        package.CheckAvailableVersions(test.Beta);
        EXPECT_EQ(Std(package.LatestStable), test.Stable) << test.Database;
        EXPECT_EQ(Std(package.LatestBeta), test.LatestBeta) << test.Database;
        EXPECT_EQ(Std(package.LatestVersion), test.Latest) << test.Database << " beta " << int(test.Beta);
        if (package.DatabaseItem)
            EXPECT_EQ(Std(package.Version), test.Latest) << "an empty chosen version takes the latest";
        else
            EXPECT_TRUE(package.Version.IsEmpty()) << "a package without versions keeps its chosen one";
    }
}

TEST_F(PackageItemTest, ABetaToWeighWithoutReleaseTimeIsAnError)
{
    Build("<files path=\"KWPKG/Foo\"/>", "<packages name=\"Foo\"><v version=\"1.0\"/><v version=\"1.1\" beta=\"1\"/></packages>");
    try
    {
        Package("Foo").CheckAvailableVersions(1);
        FAIL() << "no exception";
    }
    catch (MException& exception)
    {
        EXPECT_EQ(Std(exception.GetMessage()), "Could not find required attribute (time).");
    }
}

TEST_F(PackageItemTest, AnUpdateIsAvailableOnlyForANewerPartOfTheChosenVersion)
{
    struct Case
    {
        const char* Chosen;
        const char* Stable;
        const char* Beta;
        char WithBeta;
        bool Expected;
    };
    const Case cases[] = {
        {"16.03", "16.10", "", 0, true},   // 3 < 10 in the second part
        {"16.10", "16.9", "", 0, false},
        {"16.05", "16.05.1", "", 0, false}, // a release that only adds parts is not newer (kept as designed)
        {"16.05", "16.05", "", 0, false},
        {"16.05", "16.04", "16.06", 1, true},
        {"16.05", "16.04", "16.06", 0, false},
        {"3", "3b", "", 0, true},
        {"", "1.0", "", 0, false},
    };
    for (const Case& test : cases)
    {
        Build("<files path=\"KWPKG/Foo\"/>", "");
        MStowbayEngine::MPackageItem& package = Package("Foo");
        package.Version = test.Chosen;
        package.LatestStable = test.Stable;
        package.LatestBeta = test.Beta;
        EXPECT_EQ(package.IsPackageUpdateAvailable(test.WithBeta), test.Expected) << test.Chosen << " against " << test.Stable;
    }
}

TEST_F(PackageItemTest, AFixedPluginVersionHoldsBackTheUpdateOfTheGlobalPackage)
{
    Build("<files path=\"KWPKG/Foo\" flags=\"GLOBAL\"/>", "");
    LoadText(Engine.Definition, "<Definition><category name=\"c\" columns=\"1\"><item name=\"Foo\"/></category>"
                                "<files path=\"KWPKG/Foo\" flags=\"GLOBAL\"/></Definition>");
    LoadText(Engine.PluginSettings, "<StowbayPluginsSettings><item name=\"Foo\" ManualVersion=\"16.01\"/></StowbayPluginsSettings>");
    Engine.FillPackageItems();
    Engine.BuildPluginItems();
    Engine.SetPluginInfoToPkgs();
    MStowbayEngine::MPackageItem& package = Package("Foo");
    package.Version = "16.01";
    package.LatestStable = "16.03";
    EXPECT_EQ(Std(package.GetManualVersion()), "16.01");
    EXPECT_FALSE(package.IsPackageUpdateAvailable(0));
}

TEST_F(PackageItemTest, AManualVersionIsTheNewestStableOneNotNewerThanTheRequest)
{
    struct Case
    {
        const char* Database;
        const char* Requested;
        const char* Version;
    };
    const Case cases[] = {
        {Versions, "16.02", "16.01"},
        {Versions, "16.03", "16.03"},
        {Versions, "17", "16.03"},
        {"<packages name=\"Foo\"><v version=\"16.05\"/><v version=\"16.06\"/></packages>", "16.02", "previous"},
    };
    for (const Case& test : cases)
    {
        Build("<files path=\"KWPKG/Foo\"/>", test.Database);
        MStowbayEngine::MPackageItem& package = Package("Foo");
        package.Version = "previous";
        package.SetManualVersion(test.Requested);
        EXPECT_EQ(Std(package.Version), test.Version) << test.Requested;
    }
}

TEST_F(PackageItemTest, AnUpdateFetchesThePluginBinariesAgainWithoutInstallingThem)
{
    const std::string database = "<packages name=\"BINEffectsMac_bin\"><v version=\"16.04\" time=\"2023-01-01 10:00:00\"/></packages>"
                                 "<packages name=\"Other\"><v version=\"16.04\" time=\"2023-01-01 10:00:00\"/></packages>";
    Build("<files path=\"KWPKG/BINEffectsMac_bin\"/><files path=\"KWPKG/Other\"/>", database,
          "<item name=\"BINEffectsMac_bin\" Installed=\"1\" Version=\"16.04\"/><item name=\"Other\" Installed=\"1\" Version=\"16.04\"/>");
    for (const char* name : {"BINEffectsMac_bin", "Other"})
    {
        MStowbayEngine::MPackageItem& package = Package(name);
        package.CheckAvailableVersions(0);
        package.SetVersion(1, MStringT<60>());
    }
    MStowbayEngine::MPackageItem& binaries = Package("BINEffectsMac_bin");
    EXPECT_TRUE(binaries.Download && binaries.Install && binaries.DownloadOnly);
    MStowbayEngine::MPackageItem& other = Package("Other");
    EXPECT_FALSE(other.Download || other.Install || other.DownloadOnly);
}

TEST_F(PackageItemTest, AnUpdateMarksAChangedOrNewPackageOnlyWhereItRuns)
{
    const std::string database = "<packages name=\"Old\"><v version=\"2.0\"/></packages><packages name=\"New\"><v version=\"1.0\"/></packages>"
                                 "<packages name=\"Disabled\"><v version=\"2.0\"/></packages>";
    Build("<files path=\"KWPKG/Old\"/><files path=\"KWPKG/New\" new=\"1\"/><files path=\"KWPKG/Disabled\" archenabled=\"0\"/>", database,
          "<item name=\"Old\" Installed=\"1\" Version=\"1.0\"/><item name=\"Disabled\" Installed=\"1\" Version=\"1.0\"/>");
    for (const char* name : {"Old", "New", "Disabled"})
    {
        Package(name).CheckAvailableVersions(0);
        Package(name).SetVersion(1, MStringT<60>());
    }
    EXPECT_TRUE(Package("Old").Download && Package("Old").Install);
    EXPECT_TRUE(Package("New").Download && Package("New").Install);
    EXPECT_FALSE(Package("Disabled").Download);
    EXPECT_FALSE(Package("Disabled").Installed) << "a package disabled on this machine is reset";
}

TEST_F(PackageItemTest, TheOfflineQueueHoldsEveryOtherStableVersion)
{
    Build("<files path=\"KWPKG/Foo\"/>", Versions);
    MStowbayEngine::MPackageItem& package = Package("Foo");
    package.Version = "16.03";
    package.QueueAllVersionsForOfflineDownload();
    ASSERT_EQ(package.OfflineQueue.Count, 1);
    EXPECT_EQ(Std(package.OfflineQueue[0]), "16.01");
    EXPECT_EQ(package.OfflineTotalSize, 400);

    // The chosen version first, then the queue; the progress share advances by bytes.
    package.ProgressMin = 0.0f;
    package.ProgressMax = 0.8f;
    EXPECT_FLOAT_EQ(package.GetMaxProgress(), 0.6f);
    package.SetDownloaded();
    EXPECT_EQ(Std(package.OfflineVersion), "16.01");
    EXPECT_TRUE(package.Download);
    EXPECT_FALSE(package.Install);
    EXPECT_EQ(Std(package.GetUrl()), "/KWPKG/Foo/Foo_16.01.pkgm");
    EXPECT_FLOAT_EQ(package.GetMinProgress(), 0.6f);
    EXPECT_FLOAT_EQ(package.GetMaxProgress(), 0.8f);
    package.SetDownloaded();
    EXPECT_TRUE(package.OfflineVersion.IsEmpty());
    EXPECT_FALSE(package.Download);
}

TEST_F(PackageItemTest, ProgressStaysWithinTheShareAndNeverPassesOne)
{
    Build("<files path=\"KWPKG/Foo\"/>", "");
    MStowbayEngine::MPackageItem& package = Package("Foo");
    struct Case
    {
        float Min;
        float Max;
        float Done;
        float Total;
        float Expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {0.0f, 0.5f, 50, 100, 0.25f},
        {0.5f, 0.7f, 100, 100, 0.7f},
        {0.5f, 1.5f, 100, 100, 1.0f},   // a share beyond the bar ends at its end
        {0.2f, 0.4f, 500, 100, 0.4f},   // more bytes than announced
        {0.2f, 0.4f, 10, 0, 0.2f},      // a size not known yet
        {0.2f, 0.4f, nan, 100, 0.2f},
    };
    for (const Case& test : cases)
    {
        package.ProgressMin = test.Min;
        package.ProgressMax = test.Max;
        EXPECT_FLOAT_EQ(package.GetProgress(test.Done, test.Total), test.Expected) << test.Done << "/" << test.Total;
    }
}

TEST_F(PackageItemTest, SizesAreSixtyFourBitAndBounded)
{
    Build("<files path=\"KWPKG/Foo\"/>", "<packages name=\"Foo\"><v version=\"1\" size=\"5000000000\"/><v version=\"2\" size=\"-7\"/>"
                                         "<v version=\"3\" size=\"99999999999999999999\"/><v version=\"4\" size=\"x\"/></packages>");
    MStowbayEngine::MPackageItem& package = Package("Foo");
    EXPECT_EQ(package.GetVersionSize("1"), 5000000000.0);
    EXPECT_EQ(package.GetVersionSize("2"), 0.0);
    EXPECT_LE(package.GetVersionSize("3"), static_cast<double>(MStowbayEngine::MPackageItem::MaximalPackageSize));
    EXPECT_GE(package.GetVersionSize("3"), 0.0);
    EXPECT_EQ(package.GetVersionSize("4"), 0.0);
    EXPECT_EQ(package.GetVersionSize("5"), 0.0);
}

TEST_F(PackageItemTest, DownloadedMeansTheFileAndItsMD5ListAreThere)
{
    Build("<files path=\"KWPKG/Foo\"/>", "", "<item name=\"Foo\" Version=\"1.0\" Downloaded=\"1\"/>");
    MStowbayEngine::MPackageItem& package = Package("Foo");
    const std::string file = Std(package.GetLocalPath(package.Version));
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    EXPECT_FALSE(package.CheckDownloaded());
    WriteFile(file, "package");
    EXPECT_FALSE(package.CheckDownloaded()) << "the MD5 list is missing";
    WriteFile(file + ".md5", "list");
    EXPECT_TRUE(package.CheckDownloaded());
    EXPECT_TRUE(package.IsVersionDownloaded("1.0"));
    EXPECT_FALSE(package.IsVersionDownloaded("2.0"));

    // A silent run answers the stored mark without looking at the disk.
    std::filesystem::remove(file);
    package.Downloaded = true;
    SilentInstall = true;
    EXPECT_TRUE(package.CheckDownloaded());
}

TEST_F(PackageItemTest, MarksEndWhereTheStateSaysAndReachTheSettings)
{
    Build("<files path=\"KWPKG/Foo\"/>", Versions);
    MStowbayEngine::MPackageItem& package = Package("Foo");
    package.CheckAvailableVersions(0);
    package.Version = "16.01";
    package.SetInstalled();
    EXPECT_EQ(Std(package.SettingsItem.GetAttribute("InstalledPackageVersion", "")), "16.01");
    package.SetUninstall(1);
    EXPECT_TRUE(package.Installed);
    EXPECT_EQ(Std(package.SettingsItem.GetAttribute("Uninstall", "")), "1");
    package.SetNotInstalled();
    EXPECT_FALSE(package.Installed || package.Uninstall);
    EXPECT_EQ(Std(package.Version), "16.03") << "back to the latest version";
    EXPECT_EQ(Std(package.SettingsItem.GetAttribute("InstalledPackageVersion", "x")), "");
}
