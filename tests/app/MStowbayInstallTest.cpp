// Installing one package through the engine: the install XML adapted to the chosen formats and
// folders, the state file written before the interpreter runs and loading back to the same tree,
// and a removal that works from the state file alone.

#include "AppTestSupport.h"
#include "../common/MImmutable.h"
#include "../common/MScopedEnvironment.h"
#include "../common/MTemporaries.h"

#include "kernel/MFileSystemRoot.h"
#include "kernel/MLargeResourceLibrary.h"
#include "kernel/MSystemPath.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <regex>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace AppTest;
namespace fs = std::filesystem;

namespace
{
std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

int Shell(const std::string& command)
{
    return std::system(command.c_str());
}

std::string Attributes(MXmlItem& item)
{
    return Std(item.GetAttribute(MStringT<60>("enabled"), MStringT<60>("-"))) + " " +
           Std(item.GetAttribute(MStringT<60>("currentpath"), MStringT<60>("-")));
}

std::string TreeText(const MXmlItem& item)
{
    MMemoryStream stream;
    item.SaveXML(stream, false, false);
    return std::string(reinterpret_cast<const char*>(stream.GetData()), static_cast<size_t>(stream.GetSize()));
}

class EngineInstallTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Settings = PrepareSettingsFolder();
        OpenApplicationLog(true);
        Home = std::getenv("HOME");
        Engine.AddPathMacro(MStringT<60>("vst3plugins"), MStringT<60>((Home + "/VST3").c_str()));
        Engine.AddPathMacro(MStringT<60>("auplugins"), MStringT<60>((Home + "/Components").c_str()));
        Engine.AddPathMacro(MStringT<60>("vstplugins"), MStringT<60>((Home + "/VST").c_str()));
        Engine.AddPathMacro(MStringT<60>("presets"), MStringT<60>((Home + "/Presets").c_str()));
    }
    void TearDown() override
    {
        CloseApplicationLog();
        ResetRunSwitches();
    }

    /** A catalogue of the package "Pack" alone, and the folder of the install records made. The package's item. */
    MStowbayEngine::MPackageItem* CatalogueWithPack()
    {
        LoadText(Engine.Definition, "<Definition><files path=\"KWPKG/Pack\" flags=\"global\"/></Definition>");
        LoadText(Engine.PackageSettings, "<StowbayPackagesSettings/>");
        Engine.FillPackageItems();
        Engine.UninstallFolder = MStringT<60>((Settings + "/Uninstall").c_str());
        fs::create_directories(Settings + "/Uninstall");
        return FindPackage(Engine, "Pack");
    }

    /**
     * CatalogueWithPack, with the package's version 1.0 in the package cache, compiled from
     * `component` with every file holding `content`, and its MD5 list beside it. The package's
     * item, ready to install.
     */
    MStowbayEngine::MPackageItem* PreparePack(const char* component, const char* content)
    {
        MStowbayEngine::MPackageItem* item = CatalogueWithPack();
        if (item)
            CachePack(*item, component, content, "1.0");
        return item;
    }

    /** The package's `version` compiled into the package cache as PreparePack does, and chosen for the item's next installation. */
    void CachePack(MStowbayEngine::MPackageItem& item, const char* component, const char* content, const std::string& version)
    {
        const std::string file = "Pack_" + version + ".pkgm";
        const std::string package = Settings + "/" + file;
        CompilePackage(package, component, content, Settings);
        EXPECT_EQ(Shell("cd '" + Settings + "' && { echo MD5LIST; stat -c %s " + file + "; echo BLOCKS 1048576; md5sum " + file + " | cut -d' ' -f1; } > " +
                        file + ".md5"),
                  0);
        item.LocalFile = MStringT<60>(package.c_str());
        item.Version = MStringT<60>(version.c_str());
    }

    std::string Settings;
    std::string Home;
    MRecordingEngine Engine;
};

TEST_F(EngineInstallTest, TheAdaptationFollowsTheChosenFormatsAndFolders)
{
    MXmlItem root;
    LoadText(root, R"X(<Component name="Alpha" destination="{VSTPLUGINS64}" destinationmac="{vstplugins}">
        <copy name="Alpha (VST3)" destinationmac="{vst3plugins}"/><copy name="Alpha (AU)" destination="{auplugins}"/>
        <copy name="Alpha (AAX)" destinationmac="{vst3plugins}"/><copy name="Alpha copy" destination="{auplugins}"/></Component>)X");
    Engine.InstallProcessing.FormatVST = false;
    Engine.InstallProcessing.FormatAAX = false;
    Engine.UpdateSelectedComponentsAndPaths(root, false);
    MXmlItem* copy = root.GetFirstChild();
    EXPECT_EQ(Attributes(root), "0 -") << "VST off";
    EXPECT_EQ(Attributes(*copy), "1 " + Home + "/VST3");
    EXPECT_EQ(Attributes(*copy->GetNext()), "1 " + Home + "/Components");
    EXPECT_EQ(Attributes(*copy->GetNext()->GetNext()), "0 -");
    EXPECT_EQ(Attributes(*copy->GetNext()->GetNext()->GetNext()), "0 -") << "a copy without marker";

    Engine.Vst3CustomPath = MStringT<60>("{vst3plugins}/Mine");
    Engine.InstallProcessing.FormatVST = true;
    Engine.UpdateSelectedComponentsAndPaths(root, false);
    EXPECT_EQ(Attributes(root), "1 " + Home + "/VST");
    EXPECT_EQ(Attributes(*copy), "1 {vst3plugins}/Mine") << "the custom folder as written";

    LoadText(root, R"X(<Component name="Alpha-presets" destination="{presets}" flags="GBYPLUGFOLDER" pluginname="Alpha" company="Brenmoor">
        <copy destination="{presets}/Other"/></Component>)X");
    Engine.UpdateSelectedComponentsAndPaths(root, false);
    EXPECT_EQ(Attributes(root), "1 " + Home + "/Presets/PRESETS/Alpha");
    EXPECT_EQ(Attributes(*root.GetFirstChild()), "1 " + Home + "/Presets/Other/Brenmoor/PRESETS/Alpha");
    EXPECT_TRUE(fs::is_directory(Home + "/Presets/Other/Brenmoor/PRESETS/Alpha"));

    // A copy's PRESETS folder outside the install roots is not made; the interpreter refuses the copy later.
    const std::string outside = fs::path(Home).parent_path().string() + "/outside";
    LoadText(root, R"X(<Component name="Alpha-presets" destination="{presets}" flags="gbyplugfolder" pluginname="Alpha" company="Brenmoor">
        <copy destination=")X" + outside + R"X("/></Component>)X");
    Engine.UpdateSelectedComponentsAndPaths(root, false);
    EXPECT_EQ(Attributes(*root.GetFirstChild()), "1 " + outside + "/Brenmoor/PRESETS/Alpha");
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_NE(Slurp(Settings + "/log.txt").find("Cannot create folder for PRESETS: " + outside + "/Brenmoor/PRESETS/Alpha "), std::string::npos);

    for (const char* plugin : {"../x", "/etc", "a/../../b"})
    {
        LoadText(root, std::string("<Component name=\"A-presets\" destination=\"{presets}\" flags=\"gbyplugfolder\" company=\"B\" pluginname=\"") + plugin +
                           "\"/>");
        try
        {
            Engine.UpdateSelectedComponentsAndPaths(root, false);
            ADD_FAILURE() << plugin;
        }
        catch (MException& error)
        {
            EXPECT_EQ(Std(error.GetMessage()), std::string("Invalid plugin name ") + plugin + " in the installation data.");
        }
    }
}

TEST_F(EngineInstallTest, ARootWhoseNameHoldsACharacterNoXmlHoldsGivesAStateFileThatXmlReadersTake)
{
    // U+FFFF (EF BF BF) may stand in a file's name, and stood raw in the state file, which no
    // reader of XML takes.
    const std::string root = fs::path(Home).parent_path().string() + "/root\xEF\xBF\xBF";
    fs::create_directories(root);
    fs::permissions(root, fs::perms(0755));
    MScopedEnvironment variable("KESTOWE_ROOT", root.c_str());
    MFile::SystemPath::ForgetForTesting();
    const MStringT<60> plugins = MFileSystemRoot::FromNative((root + "/VST").c_str());
    Engine.AddPathMacro(MStringT<60>("rootplugins"), plugins);
    MStowbayEngine::MPackageItem* item = PreparePack(R"X(<Component name="Pack" destination="{rootplugins}" destinationmac="{rootplugins}">
        <dir name="Pack.vst" op="create"><file name="Info.plist" op="create" time="2024-01-01 00:00:00"/></dir></Component>)X",
                                                     "plist");
    ASSERT_NE(item, nullptr);
    Engine.InstallPackageItem(item, false, false, 0);
    EXPECT_EQ(Slurp(root + "/VST/Pack.vst/Info.plist"), "plist");
    const std::string state = Settings + "/Uninstall/Pack.state";
    EXPECT_EQ(Shell("xmllint --noout '" + state + "'"), 0);
    MXmlItem reloaded;
    reloaded.LoadXML(MStringT<60>(state.c_str()));
    EXPECT_EQ(MFileSystemRoot::ToNative(reloaded.GetAttribute(MStringT<60>("currentpath"), MStringT<60>())), root + "/VST");

    // The removal finds the files through the path the state file gives back.
    fs::remove(Settings + "/Pack_1.0.pkgm");
    Engine.InstallPackageItem(item, true, false, 0);
    EXPECT_FALSE(fs::exists(root + "/VST/Pack.vst"));
    MFile::SystemPath::ForgetForTesting();
}

TEST_F(EngineInstallTest, AnInstallationWritesItsStateFileWhichAloneCarriesTheRemoval)
{
    MStowbayEngine::MPackageItem* item = PreparePack(R"X(<Component name="Pack" destination="{vstplugins64}" destinationmac="{vstplugins}">
        <copy name="Pack (VST3)" destinationmac="{vst3plugins}"><extension src="vst" dst="vst3"/></copy>
        <dir name="Pack.vst" op="create"><file name="Info.plist" op="create" time="2024-01-01 00:00:00"/></dir></Component>)X",
                                                     "plist");
    ASSERT_NE(item, nullptr);
    const std::string package = Settings + "/Pack_1.0.pkgm";
    Engine.InstallPackageItem(item, false, false, 0);

    EXPECT_EQ(Slurp(Home + "/VST/Pack.vst/Info.plist"), "plist");
    EXPECT_EQ(Slurp(Home + "/VST3/Pack.vst3/Info.plist"), "plist") << "the copy with its extension";
    EXPECT_TRUE(item->Installed);
    // The files are on the disk before the package is recorded as installed.
    const std::string log = Slurp(Settings + "/log.txt");
    const size_t synced = log.find("Installed files written to the disk\r\n");
    ASSERT_NE(synced, std::string::npos) << log;
    EXPECT_LT(synced, log.find("  info : Package Pack installed successfully."));
    const std::string state = Settings + "/Uninstall/Pack.state";
    EXPECT_EQ(Shell("xmllint --noout '" + state + "'"), 0);
    EXPECT_EQ(Slurp(state).rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>", 0), 0u);
    MXmlItem reloaded;
    reloaded.LoadXML(MStringT<60>(state.c_str()));
    MLargeResourceLibrary library;
    library.Load(MStringT<60>(package.c_str()));
    Engine.UpdateSelectedComponentsAndPaths(library, false);
    // The adapted tree, and the install record: the package's files are on the disk, of version 1.0.
    library.SetAttribute(MStringT<60>("Installed"), MVariant(static_cast<int8_t>(1)));
    library.SetAttribute(MStringT<60>("InstalledPackageVersion"), MVariant(MStringT<60>("1.0")));
    EXPECT_EQ(TreeText(reloaded), TreeText(library)) << "the state file is the adapted tree with its record";
    MStowbayEngine::MInstallRecord record = Engine.ReadInstallRecord("Pack");
    EXPECT_TRUE(record.Installed);
    EXPECT_EQ(Std(record.Version), "1.0");

    // The package is gone from the cache: the removal needs only the state file.
    fs::remove(package);
    Engine.InstallPackageItem(item, true, false, 0);
    EXPECT_FALSE(fs::exists(Home + "/VST/Pack.vst"));
    EXPECT_FALSE(fs::exists(Home + "/VST3/Pack.vst3"));
    EXPECT_FALSE(item->Installed);
    EXPECT_TRUE(fs::exists(state)) << "kept after a removal";
    record = Engine.ReadInstallRecord("Pack");
    EXPECT_FALSE(record.Installed) << "it records that nothing is left";
    EXPECT_FALSE(Engine.MayBeOnDisk(*item));
}

// An update's record names what the version before it left on the disk and the new one does not
// name (a file, a folder with what it holds, a file of a folder both have; not what the new one
// deletes), and the version installed until the new one is in place: an update that fails leaves
// a record of the version before. A removal after either leaves nothing of the package.
TEST_F(EngineInstallTest, AnUpdatesRecordNamesWhatTheVersionBeforeLeftAndThatVersionUntilTheNewOneIsInPlace)
{
    const char* older = R"X(<Component name="Pack" destination="{presets}/Pack">
        <file name="Kept.txt" op="create" time="2024-01-01 00:00:00"/><file name="Old.txt" op="create" time="2024-01-01 00:00:00"/>
        <dir name="OldFolder" op="create"><file name="Inside.txt" op="create" time="2024-01-01 00:00:00"/></dir>
        <dir name="Shared" op="create"><file name="Common.txt" op="create" time="2024-01-01 00:00:00"/><file name="Gone.txt" op="create" time="2024-01-01 00:00:00"/></dir>
        <file name="Legacy.dat" op="create" time="2024-01-01 00:00:00"/></Component>)X";
    const char* newer = R"X(<Component name="Pack" destination="{presets}/Pack">
        <file name="Kept.txt" op="create" time="2024-02-01 00:00:00"/>
        <dir name="Shared" op="create"><file name="Common.txt" op="create" time="2024-02-01 00:00:00"/></dir>
        <file name="Legacy.dat" op="delete"/><file name="New.txt" op="create" time="2024-02-01 00:00:00"/></Component>)X";
    const std::string folder = Home + "/Presets/Pack";
    const std::string state = Settings + "/Uninstall/Pack.state";
    // A file that cannot be written then ends the installation rather than asking.
    SilentInstall = true;
    // In a folder others may write, a run as root keeps the identities of what it makes in the
    // record too, which must not take the place of what the record says of the versions.
    for (const bool open : {false, true})
        for (const bool fails : {false, true})
    {
        if (open && ::geteuid() != 0)
            continue;
        SCOPED_TRACE(std::string(fails ? "the update fails" : "the update completes") + (open ? ", in a folder others may write" : ""));
        fs::remove_all(Home + "/Presets");
        fs::remove_all(Settings + "/Uninstall");
        fs::create_directories(Settings + "/Uninstall");
        if (open)
        {
            fs::create_directories(folder);
            ::chmod(folder.c_str(), 0777);
        }
        MStowbayEngine::MPackageItem* item = PreparePack(older, "one");
        ASSERT_NE(item, nullptr);
        Engine.InstallPackageItem(item, false, false, 0);
        ASSERT_EQ(Slurp(folder + "/Legacy.dat"), "one");

        CachePack(*item, newer, "two", "1.1");
        {
            std::optional<MImmutable> fixed;
            if (fails)
            {
                fixed.emplace(folder + "/Kept.txt");
                if (!fixed->Made())
                    GTEST_SKIP() << "no immutable files here (needs root and a file system that has them)";
            }
            bool failed = false;
            try
            {
                Engine.InstallPackageItem(item, false, false, 0);
            }
            catch (MException&)
            {
                failed = true;
            }
            EXPECT_EQ(failed, fails);
        }
        const MStowbayEngine::MInstallRecord record = Engine.ReadInstallRecord("Pack");
        EXPECT_TRUE(record.Installed);
        EXPECT_EQ(Std(record.Version), fails ? "1.0" : "1.1");
        const std::string text = Slurp(state);
        for (const char* name : {"Kept.txt", "Old.txt", "OldFolder", "Inside.txt", "Shared", "Common.txt", "Gone.txt", "New.txt"})
            EXPECT_NE(text.find(std::string("name=\"") + name + "\""), std::string::npos) << name << " in " << text;
        EXPECT_NE(text.find("<file name=\"Legacy.dat\" op=\"delete\""), std::string::npos) << "what the new version deletes, as it says: " << text;
        EXPECT_EQ(text.find("name=\"Legacy.dat\" op=\"create\""), std::string::npos) << text;
        for (const char* left : {"/Old.txt", "/OldFolder/Inside.txt", "/Shared/Gone.txt"})
            EXPECT_TRUE(fs::exists(folder + left)) << left << " is not the update's to delete";

        if (open)
            EXPECT_NE(text.find("<identities"), std::string::npos) << text;
        Engine.InstallPackageItem(item, true, false, 0);
        // A folder that was there before the package may stay, empty.
        if (std::error_code error; open && fs::is_empty(folder, error))
            fs::remove(folder);
        EXPECT_FALSE(fs::exists(folder)) << "left: " << (fs::exists(folder) ? fs::recursive_directory_iterator(folder)->path().string() : "");
        EXPECT_FALSE(Engine.ReadInstallRecord("Pack").Installed);
    }
}

// Where others may rename entries the record also keeps what the installation made there: an
// older version installed over a newer one, which neither makes nor deletes what only the newer
// one brought, still names that in its record, and a removal after it leaves nothing.
TEST_F(EngineInstallTest, AnOlderVersionOverANewerOneInAFolderOthersMayWriteKeepsWhatOnlyTheNewerOneBroughtInItsRecord)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only a run as root keeps what it made where others may rename entries";
    const char* newer = R"X(<Component name="Pack" destination="{presets}/Pack">
        <file name="Plain.txt" op="create" time="2024-02-01 00:00:00"/>
        <dir name="Extra" op="create"><file name="Extra.txt" op="create" time="2024-02-01 00:00:00"/></dir></Component>)X";
    const char* older = R"X(<Component name="Pack" destination="{presets}/Pack">
        <file name="Plain.txt" op="create" time="2024-01-01 00:00:00"/></Component>)X";
    const std::string folder = Home + "/Presets/Pack";
    SilentInstall = true;
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0777);
    MStowbayEngine::MPackageItem* item = CatalogueWithPack();
    ASSERT_NE(item, nullptr);
    CachePack(*item, newer, "three", "1.3");
    Engine.InstallPackageItem(item, false, false, 0);
    ASSERT_EQ(Slurp(folder + "/Extra/Extra.txt"), "three");
    ASSERT_NE(Slurp(Settings + "/Uninstall/Pack.state").find("<identities>"), std::string::npos) << "the installation kept identities";

    CachePack(*item, older, "one", "1.1");
    Engine.InstallPackageItem(item, false, false, 0);
    ASSERT_EQ(Slurp(folder + "/Plain.txt"), "one");
    const std::string text = Slurp(Settings + "/Uninstall/Pack.state");
    EXPECT_NE(text.find("name=\"Extra.txt\""), std::string::npos) << text;
    EXPECT_EQ(Std(Engine.ReadInstallRecord("Pack").Version), "1.1");

    Engine.InstallPackageItem(item, true, false, 0);
    EXPECT_FALSE(fs::exists(folder + "/Extra")) << "what only the newer version brought goes with the removal";
    EXPECT_FALSE(fs::exists(folder + "/Plain.txt"));
    EXPECT_FALSE(Engine.ReadInstallRecord("Pack").Installed);
}

// A record written before the identities were kept names none. In a folder others may write, an
// update as root then writes over what holds the installed version's own bytes, as that version's
// cached package (matching its MD5 list) gives them, and over nothing else.
TEST_F(EngineInstallTest, AnUpdateAsRootOverARecordWithoutIdentitiesWritesOverWhatHoldsTheInstalledVersionsBytesInAFolderOthersMayWrite)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only a run as root meets what others put at its names";
    const char* older = R"X(<Component name="Pack" destination="{presets}/Pack">
        <file name="Plain.txt" op="create" time="2024-01-01 00:00:00"/><file name="Other.txt" op="create" time="2024-01-01 00:00:00"/></Component>)X";
    const char* newer = R"X(<Component name="Pack" destination="{presets}/Pack">
        <file name="Plain.txt" op="create" time="2024-02-01 00:00:00"/><file name="Other.txt" op="create" time="2024-02-01 00:00:00"/></Component>)X";
    const std::string folder = Home + "/Presets/Pack";
    const std::string state = Settings + "/Uninstall/Pack.state";
    SilentInstall = true;
    for (const bool swapped : {false, true})
    {
        SCOPED_TRACE(swapped ? "another file at a file's name" : "the installed version's files");
        fs::remove_all(Home + "/Presets");
        fs::remove_all(Settings + "/Uninstall");
        fs::create_directories(folder);
        ::chmod(folder.c_str(), 0777);
        MStowbayEngine::MPackageItem* item = PreparePack(older, "one");
        ASSERT_NE(item, nullptr);
        Engine.InstallPackageItem(item, false, false, 0);
        ASSERT_EQ(Slurp(folder + "/Plain.txt"), "one");
        // The installed version stays in the package cache with its MD5 list, as a run's download leaves it.
        fs::create_directories(Settings + "/KWPKG/Pack");
        for (const char* file : {"Pack_1.0.pkgm", "Pack_1.0.pkgm.md5"})
            fs::copy_file(Settings + "/" + file, Settings + "/KWPKG/Pack/" + file, fs::copy_options::overwrite_existing);
        // The record as an earlier version of the program wrote it.
        const std::string text = Slurp(state);
        const std::string withoutIdentities = std::regex_replace(text, std::regex("<identities>[\\s\\S]*</identities>"), "");
        ASSERT_NE(withoutIdentities, text) << "the installation kept identities";
        WriteFile(state, withoutIdentities);
        if (swapped)
        {
            WriteFile(folder + "/Aside", "ONE");
            fs::rename(folder + "/Aside", folder + "/Other.txt");
        }

        CachePack(*item, newer, "two", "1.1");
        bool failed = false;
        try
        {
            Engine.InstallPackageItem(item, false, false, 0);
        }
        catch (MException&)
        {
            failed = true;
        }
        EXPECT_EQ(failed, swapped) << Slurp(Settings + "/log.txt");
        EXPECT_EQ(Slurp(folder + "/Plain.txt"), "two");
        EXPECT_EQ(Slurp(folder + "/Other.txt"), swapped ? "ONE" : "two");
    }
}

TEST_F(EngineInstallTest, ARemovalTakesAwayATemporaryBesideItsFilesOnlyWhileAnInstallationIsUnfinished)
{
    MStowbayEngine::MPackageItem* item = PreparePack(R"X(<Component name="Pack" destination="{vstplugins64}" destinationmac="{vstplugins}">
        <dir name="Data" op="create"><file name="a.txt" op="create" time="2024-01-01 00:00:00"/></dir></Component>)X",
                                                     "a");
    ASSERT_NE(item, nullptr);
    const std::string temporary = Home + "/VST/Data/" + TemporaryNameOf("a.txt", GoneProcessId());
    // Every run first removes what killed installations left, each found through its mark: a
    // temporary's name where no installation is marked unfinished is nothing this program left.
    const struct
    {
        const char* Name;
        const char* Mark;
        bool Stays;
    } cases[] = {
        {"no installation is unfinished", nullptr, true},
        {"another package's installation is unfinished", "Other.unfinished", false},
        {"the package's own installation is unfinished", "Pack.unfinished", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Name);
        fs::remove_all(Settings + "/Uninstall");
        fs::remove_all(Home + "/VST");
        fs::create_directories(Settings + "/Uninstall");
        Engine.InstallPackageItem(item, false, false, 0);
        ASSERT_EQ(Slurp(Home + "/VST/Data/a.txt"), "a");
        std::ofstream(temporary) << "left";
        if (c.Mark)
            std::ofstream(Settings + "/Uninstall/" + c.Mark);
        Engine.InstallPackageItem(item, true, false, 0);
        EXPECT_FALSE(fs::exists(Home + "/VST/Data/a.txt"));
        EXPECT_EQ(fs::exists(temporary), c.Stays);
        EXPECT_EQ(fs::exists(Home + "/VST/Data"), c.Stays) << "the folder goes when nothing is left in it";
    }
}

TEST_F(EngineInstallTest, AnInstallationWhoseUnfinishedMarkIsAPipeFailsAtOnceAndPutsNothingInPlace)
{
    MStowbayEngine::MPackageItem* item = PreparePack(R"X(<Component name="Pack" destination="{vstplugins64}" destinationmac="{vstplugins}">
        <dir name="Data" op="create"><file name="a.txt" op="create" time="2024-01-01 00:00:00"/></dir></Component>)X",
                                                     "a");
    ASSERT_NE(item, nullptr);
    // Nobody reads the pipe: a mark opened to be written would wait for a reader for ever.
    ASSERT_EQ(::mkfifo((Settings + "/Uninstall/Pack.unfinished").c_str(), 0644), 0);
    EXPECT_THROW(Engine.InstallPackageItem(item, false, false, 0), MException);
    EXPECT_FALSE(item->Installed);
    EXPECT_FALSE(fs::exists(Home + "/VST/Data/a.txt"));
}

TEST_F(EngineInstallTest, AnUnfinishedMarkIsMadeWhereNothingStandsAndWhatStandsThereIsNeverOpened)
{
    MStowbayEngine::MPackageItem* item = PreparePack(R"X(<Component name="Pack" destination="{vstplugins64}" destinationmac="{vstplugins}">
        <dir name="Data" op="create"><file name="a.txt" op="create" time="2024-01-01 00:00:00"/></dir></Component>)X",
                                                     "a");
    ASSERT_NE(item, nullptr);
    // A plain file at the mark's name is a mark already, whatever file it is: here another name
    // of a file elsewhere, which the installation must not open, let alone write.
    const std::string elsewhere = Home + "/elsewhere.txt";
    std::ofstream(elsewhere) << "elsewhere";
    ASSERT_EQ(::link(elsewhere.c_str(), (Settings + "/Uninstall/Pack.unfinished").c_str()), 0);
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, elsewhere.c_str(), IN_OPEN), 0);
    Engine.InstallPackageItem(item, false, false, 0);
    char events[4096];
    EXPECT_LT(::read(watch, events, sizeof events), 0) << "the file at the mark's name was opened";
    ::close(watch);
    EXPECT_EQ(Slurp(Home + "/VST/Data/a.txt"), "a");
    EXPECT_EQ(Slurp(elsewhere), "elsewhere");
    EXPECT_FALSE(fs::exists(Settings + "/Uninstall/Pack.unfinished")) << "the completed installation clears its mark";
}

TEST_F(EngineInstallTest, AStateFileOutsideItsFormOrAMissingOneRemovesNothing)
{
    MStowbayEngine::MPackageItem* item = CatalogueWithPack();
    ASSERT_NE(item, nullptr);
    item->Installed = true;
    EXPECT_THROW(Engine.InstallPackageItem(item, true, false, 0), MException);
    EXPECT_TRUE(item->Installed) << "the marks stay";
    const std::string outside = fs::path(Home).parent_path().string() + "/outside";
    fs::create_directories(outside);
    std::ofstream(outside + "/canary.txt") << "canary";
    std::ofstream(Settings + "/Uninstall/Pack.state") << "<Component name=\"Pack\" destination=\"" << outside
                                                      << "\"><file name=\"canary.txt\" op=\"create\"/></Component>";
    EXPECT_THROW(Engine.InstallPackageItem(item, true, false, 0), MException);
    EXPECT_EQ(Slurp(outside + "/canary.txt"), "canary");
}

// A removal that its record stops (a name that leaves its folder, an absolute name, a target
// outside the install roots) fails with the reason, names what of the package stays where the
// record places it, and the way out; the package's files stay where the removal never got to.
TEST_F(EngineInstallTest, ARemovalItsRecordStopsNamesWhatStaysAndTheWayOut)
{
    MStowbayEngine::MPackageItem* item = PreparePack(R"X(<Component name="Pack" destination="{presets}/Pack">
        <file name="first.txt" op="create" time="2024-01-01 00:00:00"/><file name="second.txt" op="create" time="2024-01-01 00:00:00"/></Component>)X",
                                                     "text");
    ASSERT_NE(item, nullptr);
    const std::string state = Settings + "/Uninstall/Pack.state";
    const std::string second = Home + "/Presets/Pack/second.txt";
    const std::string wayOut = " No plugin of the catalogue brings the package Pack to this computer: no installation clears this.";
    struct Case
    {
        const char* Name;
        const char* From;
        const char* To;
        std::string Stays;
    };
    const std::string outside = fs::path(Home).parent_path().string() + "/outside";
    const Case cases[] = {
        {"a name that leaves its folder", "name=\"first.txt\"", "name=\"../first.txt\"", " What stays of the package: " + second + "."},
        {"an absolute name", "name=\"first.txt\"", "name=\"/first.txt\"", " What stays of the package: " + second + "."},
        {"a target outside the install roots", "destination=\"{presets}/Pack\"", "destination=\"/proc/Pack\"", " The files of the package stay."},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.Name);
        Engine.InstallPackageItem(item, false, false, 0);
        ASSERT_EQ(Slurp(second), "text");
        std::string record = Slurp(state);
        const size_t at = record.find(test.From);
        ASSERT_NE(at, std::string::npos) << record;
        std::ofstream(state, std::ios::binary | std::ios::trunc) << record.replace(at, std::strlen(test.From), test.To);
        std::string failure = "<removed>";
        try
        {
            Engine.InstallPackageItem(item, true, false, 0);
        }
        catch (MException& error)
        {
            failure = Std(error.GetMessage());
        }
        EXPECT_TRUE(failure.ends_with(test.Stays + wayOut)) << failure;
        EXPECT_EQ(Slurp(second), "text") << "the removal never got to it";
        EXPECT_TRUE(item->Installed) << "the marks stay";
        // The way out: an installation writes its record anew, which a removal follows.
        Engine.InstallPackageItem(item, false, false, 0);
        Engine.InstallPackageItem(item, true, false, 0);
        EXPECT_FALSE(fs::exists(second));
    }
}

TEST_F(EngineInstallTest, ADamagedStateFileFailsEveryRemovalAndIsKeptAsideWhole)
{
    MStowbayEngine::MPackageItem* item = PreparePack(R"X(<Component name="Pack" destination="{presets}/Pack">
        <file name="first.txt" op="create" time="2024-01-01 00:00:00"/><file name="second.txt" op="create" time="2024-01-01 00:00:00"/></Component>)X",
                                                     "text");
    ASSERT_NE(item, nullptr);
    Engine.InstallPackageItem(item, false, false, 0);
    const std::vector<std::string> files = {Home + "/Presets/Pack/first.txt", Home + "/Presets/Pack/second.txt"};
    for (const std::string& file : files)
        ASSERT_EQ(Slurp(file), "text") << file;

    // Cut between its two files: what is left reads as a record of the first file alone.
    const std::string state = Settings + "/Uninstall/Pack.state";
    const std::string kept = state + ".damaged";
    const std::string whole = Slurp(state);
    const std::string cut = whole.substr(0, whole.find("<file name=\"second.txt\""));
    std::ofstream(state, std::ios::binary | std::ios::trunc) << cut;

    const auto removalFailure = [&] {
        try
        {
            Engine.InstallPackageItem(item, true, false, 0);
        }
        catch (MException& error)
        {
            return Std(error.GetMessage());
        }
        return std::string("<removed>");
    };
    // The way out is said with it: an installation of the package writes its record anew. No
    // plugin of the catalogue brings this one, and the sentence says that none can.
    const std::string wayOut = " No plugin of the catalogue brings the package Pack to this computer: no installation clears this.";
    EXPECT_EQ(removalFailure(), "The state file \"" + state + "\" cannot be read (Invalid file contents. The document ends before its root element does. "
                                "'Component'); it is kept as \"" + kept + "\", and the files it lists are not removed." + wayOut);
    for (const std::string& file : files)
        EXPECT_EQ(Slurp(file), "text") << "not removed: " << file;
    EXPECT_TRUE(item->Installed) << "the marks stay";
    EXPECT_FALSE(fs::exists(state));
    EXPECT_EQ(Slurp(kept), cut) << "kept as it was";

    // Every later removal fails alike, and a removal of everything still takes the package.
    item->SetNotInstalled();
    EXPECT_TRUE(Engine.MayBeOnDisk(*item));
    EXPECT_TRUE(Engine.ReadInstallRecord("Pack").Damaged);
    EXPECT_EQ(removalFailure(), "The state file of package Pack could not be read and is kept as \"" + kept + "\"; the files it lists are not removed." + wayOut);
    for (const std::string& file : files)
        EXPECT_TRUE(fs::exists(file)) << file;
    EXPECT_EQ(Slurp(kept), cut);

    // Found damaged where its record is read, it is kept aside and said once in the log.
    std::ofstream(state, std::ios::binary | std::ios::trunc) << "<Component name=\"Pack\" Installed=\"1\"><file name=\"a";
    MStowbayEngine::MInstallRecord record = Engine.ReadInstallRecord("Pack");
    EXPECT_FALSE(record.Installed);
    EXPECT_TRUE(record.Damaged);
    EXPECT_EQ(Slurp(kept + ".2"), "<Component name=\"Pack\" Installed=\"1\"><file name=\"a");
    const std::string log = Slurp(Settings + "/log.txt");
    EXPECT_NE(log.find("Warning: The state file \"" + state + "\" cannot be read (Invalid file contents. No ending delimiter found.); it is kept as \"" +
                       kept + ".2\", and the files it lists are not removed."),
              std::string::npos)
        << log;

    // With only the later copy left, the files may still be on the disk all the same, and a
    // removal names the copy that is there.
    fs::remove(kept);
    EXPECT_TRUE(Engine.ReadInstallRecord("Pack").Damaged);
    EXPECT_TRUE(Engine.MayBeOnDisk(*item));
    EXPECT_EQ(removalFailure(), "The state file of package Pack could not be read and is kept as \"" + kept + ".2\"; the files it lists are not removed." + wayOut);
    EXPECT_TRUE(fs::exists(files[0]));

    // The next installation writes a whole record again, which its removal follows.
    Engine.InstallPackageItem(item, false, false, 0);
    fs::remove(Settings + "/Pack_1.0.pkgm");
    Engine.InstallPackageItem(item, true, false, 0);
    for (const std::string& file : files)
        EXPECT_FALSE(fs::exists(file)) << file;
    EXPECT_FALSE(Engine.MayBeOnDisk(*item));
}
TEST_F(EngineInstallTest, AStateFileUnderAnotherRootIsKeptAsideAndNamedAndItsRemovalRemovesNothing)
{
    MStowbayEngine::MPackageItem* item = PreparePack(R"X(<Component name="Pack" destination="{presets}/Pack">
        <file name="first.txt" op="create" time="2024-01-01 00:00:00"/></Component>)X",
                                                     "text");
    ASSERT_NE(item, nullptr);
    Engine.InstallPackageItem(item, false, false, 0);
    const std::string file = Home + "/Presets/Pack/first.txt";
    ASSERT_EQ(Slurp(file), "text");
    const std::string state = Settings + "/Uninstall/Pack.state";
    const std::string kept = state + ".damaged";
    const std::string whole = Slurp(state);
    // Documents of other kinds at the record's name: another store's, a page, and the very
    // record under another root, which names the package's files as the record does.
    const std::string renamed = std::regex_replace(whole, std::regex("<(/?)Component\\b"), "<$1Other");
    ASSERT_NE(renamed, whole);
    const std::pair<std::string, std::string> documents[] = {
        {"StowbayPackagesSettings", "<StowbayPackagesSettings CheckVST=\"0\"><item name=\"Pack\" Installed=\"1\"/></StowbayPackagesSettings>"},
        {"html", "<html><body><p>Pack</p></body></html>"},
        {"Other", renamed},
    };
    const std::string wayOut = " No plugin of the catalogue brings the package Pack to this computer: no installation clears this.";
    for (const auto& [root, document] : documents)
    {
        SCOPED_TRACE(root);
        fs::remove(kept);
        std::ofstream(state, std::ios::binary | std::ios::trunc) << document;
        std::string failure = "<removed>";
        try
        {
            Engine.InstallPackageItem(item, true, false, 0);
        }
        catch (MException& error)
        {
            failure = Std(error.GetMessage());
        }
        EXPECT_EQ(failure, "The state file \"" + state + "\" cannot be read (The root element is <" + root + ">, not <Component>.); it is kept as \"" +
                               kept + "\", and the files it lists are not removed." + wayOut);
        EXPECT_EQ(Slurp(file), "text") << "nothing is removed";
        EXPECT_EQ(Slurp(kept), document) << "kept aside whole";
        EXPECT_FALSE(fs::exists(state));

        // Read for its record, it is kept aside and said alike.
        fs::remove(kept);
        std::ofstream(state, std::ios::binary | std::ios::trunc) << document;
        EXPECT_TRUE(Engine.ReadInstallRecord("Pack").Damaged);
        EXPECT_EQ(Slurp(kept), document);
        EXPECT_NE(Slurp(Settings + "/log.txt").find("Warning: The state file \"" + state + "\" cannot be read (The root element is <" + root + ">"),
                  std::string::npos);
    }
}

TEST_F(EngineInstallTest, APackageWhoseInstallScriptHasAnotherRootIsRefusedBeforeItWritesAnything)
{
    // Its record would be refused by every removal: nothing of it is installed.
    MStowbayEngine::MPackageItem* item = PreparePack(R"X(<Other name="Pack" destination="{presets}/Pack">
        <file name="first.txt" op="create" time="2024-01-01 00:00:00"/></Other>)X",
                                                     "text");
    ASSERT_NE(item, nullptr);
    std::string failure;
    try
    {
        Engine.InstallPackageItem(item, false, false, 0);
    }
    catch (MException& error)
    {
        failure = Std(error.GetMessage());
    }
    EXPECT_EQ(failure, "The package file \"" + Settings + "/Pack_1.0.pkgm\" holds no install script: its root element is <Other>, not <Component>.");
    EXPECT_FALSE(item->Installed);
    EXPECT_FALSE(fs::exists(Home + "/Presets/Pack"));
    EXPECT_TRUE(fs::is_empty(Settings + "/Uninstall")) << "neither a record nor a mark";
}

TEST_F(EngineInstallTest, AStateFileThatCannotBeSavedEndsItsInstallationBeforeAnyFileAndARemovalSaysWhatItCannotRecord)
{
    MStowbayEngine::MPackageItem* item = PreparePack(R"X(<Component name="Pack" destination="{presets}/Pack">
        <file name="first.txt" op="create" time="2024-01-01 00:00:00"/></Component>)X",
                                                     "text");
    ASSERT_NE(item, nullptr);
    const std::string state = Settings + "/Uninstall/Pack.state";
    const std::string file = Home + "/Presets/Pack/first.txt";
    if (!MImmutable(Settings + "/Uninstall").Made())
        GTEST_SKIP() << "no immutable files here (needs root and a file system that has them)";
    // An installation without its record could never be removed: it stops before its first file.
    std::string failure;
    {
        std::ofstream(state) << "<Component name=\"Pack\" destination=\"{presets}/Pack\"/>";
        const MImmutable immutable(state);
        try
        {
            Engine.InstallPackageItem(item, false, false, 0);
        }
        catch (MException& error)
        {
            failure = Std(error.GetMessage());
        }
    }
    EXPECT_EQ(failure, "The state file \"" + state + "\" cannot be saved (Cannot write the file " + state +
                           ". (Operation not permitted)); it keeps what it held before.");
    EXPECT_FALSE(fs::exists(file)) << "no file before its record";
    EXPECT_FALSE(item->Installed);
    EXPECT_TRUE(HasStoreSaveFailed());

    // The next installation finds the mark the failed one left, and writes its record and files.
    EXPECT_TRUE(fs::is_regular_file(Settings + "/Uninstall/Pack.unfinished"));
    ResetRunSwitches();
    fs::remove(state);
    Engine.InstallPackageItem(item, false, false, 0);
    EXPECT_FALSE(fs::exists(Settings + "/Uninstall/Pack.unfinished"));

    // A removal that took every file away but cannot say so in the record goes on, and says it.
    ASSERT_EQ(Slurp(file), "text");
    const std::string recorded = Slurp(state);
    {
        const MImmutable immutable(state);
        Engine.InstallPackageItem(item, true, false, 0);
    }
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(item->Installed);
    EXPECT_EQ(Slurp(state), recorded) << "the record keeps what it held";
    EXPECT_TRUE(HasStoreSaveFailed());
    const std::string log = Slurp(Settings + "/log.txt");
    EXPECT_NE(log.find("Error: The state file \"" + state + "\" cannot be saved (Cannot write the file " + state +
                       ". (Operation not permitted)); it keeps what it held before.\r\n"),
              std::string::npos)
        << log;
}

// An installation that fails leaves the settings saying what stands: a package whose every file
// another run took away since is no longer installed (its record still leads a removal), and one
// whose files stand stays installed at the version its record names.
TEST_F(EngineInstallTest, AFailedInstallationLeavesThePackageInstalledOnlyWhereItsFilesStand)
{
    const auto component = [](const char* time) {
        return std::string(R"X(<Component name="Pack" destination="{presets}/Pack"><file name="first.txt" op="create" time=")X") + time + "\"/></Component>";
    };
    const std::string folder = Home + "/Presets/Pack";
    // A file that cannot be written then ends the installation rather than asking.
    SilentInstall = true;
    for (const bool taken : {true, false})
    {
        SCOPED_TRACE(taken ? "the files were taken away" : "the files stand");
        fs::remove_all(Home + "/Presets");
        fs::remove_all(Settings + "/Uninstall");
        fs::create_directories(Settings + "/Uninstall");
        MStowbayEngine::MPackageItem* item = PreparePack(component("2024-01-01 00:00:00").c_str(), "one");
        ASSERT_NE(item, nullptr);
        Engine.InstallPackageItem(item, false, false, 0);
        ASSERT_TRUE(item->Installed);

        std::optional<MImmutable> fixed;
        if (taken)
        {
            // Another home's removal took the files; the folder cannot be made again.
            fs::remove_all(Home + "/Presets");
            std::ofstream(Home + "/Presets") << "no folder";
        }
        else
        {
            fixed.emplace(folder + "/first.txt");
            if (!fixed->Made())
                GTEST_SKIP() << "no immutable files here (needs root and a file system that has them)";
        }
        CachePack(*item, component("2024-02-01 00:00:00").c_str(), "two", "1.1");
        EXPECT_THROW(Engine.InstallPackageItem(item, false, false, 0), MException);
        fixed.reset();

        EXPECT_EQ(item->Installed, !taken);
        EXPECT_EQ(Std(item->SettingsItem.GetAttribute("Installed", MStringT<60>())), taken ? "0" : "1");
        EXPECT_EQ(Std(item->SettingsItem.GetAttribute("InstalledPackageVersion", MStringT<60>())), taken ? "" : "1.0");
        EXPECT_TRUE(Engine.MayBeOnDisk(*item)) << "the record still leads a removal";
        fs::remove_all(Home + "/Presets");
    }
}

// A removal that leaves files of the package keeps the settings saying what stands: a package
// they said installed stays installed at the version its record names, and one whose only
// installation failed (its record names the version that installation was writing, never
// installed) stays not installed. Either way the record still leads a removal.
TEST_F(EngineInstallTest, ARemovalThatLeavesFilesKeepsThePackageInstalledOnlyWhereAnInstallationCompleted)
{
    const char* component = R"X(<Component name="Pack" destination="{presets}/Pack"><file name="first.txt" op="create" time="2024-01-01 00:00:00"/></Component>)X";
    const std::string folder = Home + "/Presets/Pack";
    SilentInstall = true;
    for (const bool completed : {true, false})
    {
        SCOPED_TRACE(completed ? "the installation completed" : "the installation failed");
        fs::remove_all(Home + "/Presets");
        fs::remove_all(Settings + "/Uninstall");
        fs::create_directories(Settings + "/Uninstall");
        fs::create_directories(folder);
        MStowbayEngine::MPackageItem* item = PreparePack(component, "one");
        ASSERT_NE(item, nullptr);
        std::optional<MImmutable> fixed;
        if (completed)
            Engine.InstallPackageItem(item, false, false, 0);
        else
            WriteFile(folder + "/first.txt", "another's");
        fixed.emplace(folder + "/first.txt");
        if (!fixed->Made())
            GTEST_SKIP() << "no immutable files here (needs root and a file system that has them)";
        if (!completed)
            EXPECT_THROW(Engine.InstallPackageItem(item, false, false, 0), MException);
        ASSERT_EQ(item->Installed, completed);
        ASSERT_TRUE(Engine.ReadInstallRecord("Pack").Installed);

        Engine.InstallPackageItem(item, true, false, 0);
        EXPECT_TRUE(fs::exists(folder + "/first.txt")) << "the removal could not take it";
        EXPECT_EQ(item->Installed, completed);
        EXPECT_EQ(Std(item->SettingsItem.GetAttribute("Installed", MStringT<60>())), completed ? "1" : "0");
        EXPECT_EQ(Std(item->SettingsItem.GetAttribute("InstalledPackageVersion", MStringT<60>())), completed ? "1.0" : "");
        EXPECT_TRUE(Engine.MayBeOnDisk(*item)) << "the record still leads a removal";
    }
}
} // namespace

namespace
{
TEST_F(EngineInstallTest, APresetsByPluginComponentBringsOlderPresetsAndSettingsOnce)
{
    const std::string documents = Home + "/Documents/Orvalis/Alpha";
    const std::string support = Home + "/Library/Application Support";
    fs::create_directories(documents);
    fs::create_directories(support + "/Orvalis/Alpha");
    std::ofstream(documents + "/Old.preset") << "old";
    std::ofstream(support + "/Orvalis/Alpha/DefaultSettings.mbx") << "settings";
    MXmlItem root;
    LoadText(root, R"X(<Component name="Alpha-presets" destination="{presets}" flags="gbyplugfolder" pluginname="Alpha" company=" Orv alis"/>)X");
    Engine.UpdateSelectedComponentsAndPaths(root, false);
    EXPECT_EQ(Slurp(Home + "/Presets/PRESETS/Alpha/Old.preset"), "old") << "the company's blanks are dropped";
    EXPECT_EQ(Slurp(support + "/Brenmoor/Alpha/DefaultSettings.mbx"), "settings");

    std::ofstream(documents + "/Old.preset") << "changed";
    std::ofstream(support + "/Orvalis/Alpha/DefaultSettings.mbx") << "changed";
    Engine.UpdateSelectedComponentsAndPaths(root, false);
    EXPECT_EQ(Slurp(Home + "/Presets/PRESETS/Alpha/Old.preset"), "old") << "only into a new folder";
    EXPECT_EQ(Slurp(support + "/Brenmoor/Alpha/DefaultSettings.mbx"), "settings");
    EXPECT_NE(Slurp(Settings + "/log.txt").find("  Settings file DefaultSettings.mbx already exists, skipping."), std::string::npos);

    LoadText(root, R"X(<Component name="Alpha-presets" destination="{presets}" flags="gbyplugfolder" pluginname="Alpha" company="../.."/>)X");
    Engine.UpdateSelectedComponentsAndPaths(root, false);
    EXPECT_NE(Slurp(Settings + "/log.txt").find("Invalid company name ../.. in the installation data"), std::string::npos);
}
} // namespace
