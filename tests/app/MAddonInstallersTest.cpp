// Drum pack installation: the factory folder kept in "TobriskConfig.xml", the companion ".md5"
// check (digest against md5sum, size, short files), extraction into the factory folder with
// its install log, and hostile packs that try to leave the folder.

#include "AppTestSupport.h"

#include "app/MAddonInstallers.h"
#include "kernel/MFileSystemRoot.h"
#include "kernel/MLargeResourceLibrary.h"
#include "kernel/MSystemPath.h"
#include "mwindows/styles/MWindows.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace AppTest;
namespace fs = std::filesystem;

namespace
{
/**
 * Writes a library of `files` (path, content) to `pack`, its items' paths as given, below the
 * root or, with `section`, below a child of that name; `adjust` changes the definition first.
 */
void WritePack(const std::string& pack, const std::vector<std::pair<std::string, std::string>>& files,
               const std::function<MXmlItem*(MXmlItem&, const std::string&)>& place = {},
               const std::function<void(MXmlItem&)>& adjust = {})
{
    // The compiler reads its input from this folder beside the pack. The "srcpath" of an item is
    // relative to it, and it is removed again at the end, so a listing of the scratch tree made
    // after this call does not contain it.
    const std::string source = pack + ".src";
    MXmlItem definition(MStringT<60>("Package"));
    // Runs before the items are added and before the compile, so a caller that passes no files can
    // fill the source folder and the definition here by itself.
    if (adjust)
        adjust(definition);
    int index = 0;
    // The pair is copied rather than bound by reference because the path loses its section prefix
    // below.
    for (auto [path, content] : files)
    {
        MXmlItem* parent = &definition;
        // The placement needs the path while it still has its "Section:" prefix, so this comes
        // before the prefix is cut off.
        if (place)
            parent = place(definition, path);
        // The content is stored under a neutral name (f0, f1 and so on) while the item carries the
        // path under test. A path such as "../escape.txt" thus shapes the library and not the
        // place where this helper writes.
        const std::string name = "f" + std::to_string(index++);
        fs::create_directories(source);
        WriteFile(source + "/" + name, content);
        // "Samples:Lib/s.wav" has its colon at index 7, so the text from index 8, "Lib/s.wav",
        // remains. Without a colon npos + 1 wraps to 0 and the path stays whole.
        if (place)
            path = path.substr(path.find(':') + 1);
        MXmlItem* item = parent->AddSubItem(MStringT<60>("file"));
        item->SetAttribute("path", MVariant(Text(path)));
        item->SetAttribute("srcpath", MVariant(Text(name)));
    }
    MMemoryStream output;
    MLargeResourceLibrary::MItemResolver resolver;
    MProgressWindowOrBar progress;
    MLargeResourceLibrary::Compile(Text(source), definition, output, resolver, progress, 0x21, 80);
    // The library is compiled into memory and then replaces the pack file, so a test can build
    // several packs in turn under one name.
    WriteFile(pack, std::string(reinterpret_cast<const char*>(output.GetData()), static_cast<size_t>(output.GetSize())));
    fs::remove_all(source);
}

// Asks the system's md5sum, so that the expected digest does not come from the code under test.
// The path is put between single quotes for the shell and must not contain one; the result is
// empty when the command gives no output.
std::string Md5Sum(const std::string& path)
{
    std::string result;
    FILE* pipe = popen(("md5sum '" + path + "'").c_str(), "r");
    char buffer[64] = {};
    // A limit of 33 leaves room for 32 characters and the terminating zero: the hexadecimal
    // digest, without the file name that md5sum prints after it.
    if (pipe && fgets(buffer, 33, pipe))
        result = buffer;
    if (pipe)
        pclose(pipe);
    return result;
}

// Turns the outcome into a text that a test can compare: the message of the exception, or an empty
// string on success. Exceptions other than MException pass through and fail the test.
std::string Install(const std::string& pack)
{
    MProgressWindowOrBar progress;
    try
    {
        MAddonInstallers::InstallTobriskPack(progress, Text(pack), MStringT<60>("Kit"));
    }
    catch (MException& exception)
    {
        return Std(exception.GetMessage());
    }
    return "";
}

// Gives a pack test a factory folder of its own. PrepareSettingsFolder has to run first, since it
// sets the SettingsPath from which the pack's path is built.
struct MFactory
{
    MFactory()
    {
        Folder = PrepareSettingsFolder() + "/factory";
        MAddonInstallers::SetTobriskFactoryPath(Text(Folder));
        Pack = Std(SettingsPath) + "/Kit.tobriskpack";
    }
    std::string Folder;
    std::string Pack;
};
} // namespace

TEST(MAddonInstallers, TheFactoryFolderDefaultsToDocumentsAndAnEmptyOneIsNeverStored)
{
    PrepareSettingsFolder();
    // No configuration has been written by this test yet, so this is the default.
    EXPECT_EQ(Std(MAddonInstallers::GetTobriskFactoryPath()), Std(MFile::SystemPath::Get(MFile::SystemPath::Documents)) + "/Tobrisk");
    WriteFile(Std(MAddonInstallers::GetTobriskConfigPath()), "<TobriskConfig Path=\"/data/kits/\" Other=\"kept\"/>");
    EXPECT_EQ(Std(MAddonInstallers::GetTobriskFactoryPath()), "/data/kits");
    // None of these starts with a slash, and the expected answer is the default folder rather than
    // a path resolved against the working directory.
    for (const char* relative : {"kits", "./kits", "../kits"})
    {
        WriteFile(Std(MAddonInstallers::GetTobriskConfigPath()), std::string("<TobriskConfig Path=\"") + relative + "\"/>");
        EXPECT_EQ(Std(MAddonInstallers::GetTobriskFactoryPath()), Std(MFile::SystemPath::Get(MFile::SystemPath::Documents)) + "/Tobrisk")
            << "a relative folder names no place: " << relative;
    }
    // The loop left a configuration with a relative path and without "Other", so the full one is
    // written again before the setter is tested.
    WriteFile(Std(MAddonInstallers::GetTobriskConfigPath()), "<TobriskConfig Path=\"/data/kits/\" Other=\"kept\"/>");
    EXPECT_THROW(MAddonInstallers::SetTobriskFactoryPath(MStringT<60>()), MException);
    MAddonInstallers::SetTobriskFactoryPath(MStringT<60>("/data/other"));
    MXmlItem config;
    config.Load(MAddonInstallers::GetTobriskConfigPath());
    EXPECT_EQ(Std(config.GetAttribute("Path", MStringT<60>())), "/data/other");
    // Storing the path edits the existing configuration: an attribute that the setter was not
    // asked about survives.
    EXPECT_EQ(Std(config.GetAttribute("Other", MStringT<60>())), "kept");
}

TEST(MAddonInstallers, ASaveOfTheFactoryFolderThatCannotBeWrittenWholeLeavesTheOldFile)
{
    PrepareSettingsFolder();
    const std::string path = Std(MAddonInstallers::GetTobriskConfigPath());
    const std::string before = "<TobriskConfig Path=\"/data/kits/\" Other=\"kept\"/>";
    WriteFile(path, before);
    // A child whose files may not grow beyond a few bytes stands for a save cut short by a kill
    // or a full disk.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit in its own branch, so it neither goes on with the checks
    // below nor runs the exit handlers it inherited from the test program.
    if (child == 0)
    {
        ::signal(SIGXFSZ, SIG_IGN);
        // Since SIGXFSZ is ignored, a write past 16 bytes fails with an error instead of ending
        // the child, and the save has to deal with that error itself.
        const rlimit limit{16, 16};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        try
        {
            // The path alone is longer than 16 bytes, so the new configuration cannot fit within
            // the limit.
            MAddonInstallers::SetTobriskFactoryPath(MStringT<60>("/data/a/folder/name/longer/than/the/limit"));
        }
        catch (MException&)
        {
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The parent has no size limit and reads what the child left behind: the old text byte for
    // byte, neither cut short nor mixed with the new one.
    EXPECT_EQ(ReadFile(path), before);
    // A failed save must not leave its temporary file beside the configuration either.
    for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

TEST(MAddonInstallers, APackIsExtractedIntoTheFactoryFolderAndLogged)
{
    MFactory factory;
    WritePack(factory.Pack, {{"Kits/a.wav", "AAAA"}, {"b.txt", "B"}});
    // The companion list has the digest on its first line and the size of the pack in bytes on the
    // second, here with CR LF line ends.
    WriteFile(factory.Pack + ".md5", Md5Sum(factory.Pack) + "\r\n" + std::to_string(fs::file_size(factory.Pack)) + "\r\n");
    // The digest is accepted in either case.
    std::string digest = ReadFile(factory.Pack + ".md5");
    for (char& c : digest)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    WriteFile(factory.Pack + ".md5", digest);

    EXPECT_EQ(Install(factory.Pack), "");

    EXPECT_EQ(ReadFile(factory.Folder + "/Kits/a.wav"), "AAAA");
    EXPECT_EQ(ReadFile(factory.Folder + "/b.txt"), "B");
    MXmlItem log;
    // The log's name is the full file name of the pack with ".xml" added, so "Kit.tobriskpack" is
    // logged in "Kit.tobriskpack.xml".
    log.Load(MStringT<60>(MLargeResourceLibrary::GetInstallLogPath()) << "/Kit.tobriskpack.xml");
    EXPECT_EQ(Std(log.GetName()), "Installation");
    EXPECT_EQ(Std(log.GetAttribute("type", MStringT<60>())), "Tobrisk");
    EXPECT_EQ(Std(log.GetAttribute("name", MStringT<60>())), "Kit");
    MXmlItem* section = log.GetExistingSubItem(MStringT<60>("Tobrisk"));
    // An assertion rather than an expectation, because the next line dereferences the pointer.
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(Std(section->GetAttribute("count", MStringT<60>())), "2");
}

TEST(MAddonInstallers, APacksLogIsNamedWithTheBytesOfThePacksOwnName)
{
    // Whatever the bytes of the pack's name, its log is found under them: a removal by logs
    // looks for the log of the pack it removes.
    MFactory factory;
    // The names hold a two-byte UTF-8 sequence, a byte that is not valid UTF-8, a three-byte
    // sequence and a backslash, which is an ordinary character in a file name here.
    for (const std::string& name : {std::string("Kit-\xC3\xA9"), std::string("Kit-\xFF"), std::string("Kit-\xE6\x97\xA5"), std::string("Kit-a\\b")})
    {
        SCOPED_TRACE(testing::PrintToString(name));
        WritePack(factory.Pack, {{"a.txt", "A"}});
        const std::string pack = Std(SettingsPath) + "/" + name + ".tobriskpack";
        // The pack is built under its plain name and then renamed through the file system, which
        // takes the bytes as they are; WritePack would pass the name through Text, which reads it
        // as UTF-8.
        fs::rename(factory.Pack, pack);
        MProgressWindowOrBar progress;
        // The path comes from FromNative for the same reason, so Install with its Text conversion
        // is not used. The name "Kit" stays the same in each round, which shows that the log's
        // file name follows the pack and not this argument.
        MAddonInstallers::InstallTobriskPack(progress, MFileSystemRoot::FromNative(pack.c_str()), MStringT<60>("Kit"));
        const std::string logs = Std(MLargeResourceLibrary::GetInstallLogPath());
        EXPECT_TRUE(fs::is_regular_file(logs + "/" + name + ".tobriskpack.xml"));
        for (const auto& entry : fs::directory_iterator(logs))
            fs::remove(entry.path());
    }
}

TEST(MAddonInstallers, ACompanionListThatDisagreesFailsBeforeAnythingIsWritten)
{
    MFactory factory;
    WritePack(factory.Pack, {{"a.wav", "AAAA"}});
    const std::string size = std::to_string(fs::file_size(factory.Pack));
    // Failures of a pack installation arrive with this prefix, which names the pack, followed by
    // the actual reason.
    const std::string wrap = "Error installing pack '" + factory.Pack + "'.\n\n";
    struct Case
    {
        std::string List;
        std::string Message;
    };
    // The digest with one of its letters written with a diacritic (Latin-1), which a loose
    // comparison of texts would take for the letter itself.
    std::string accented = Md5Sum(factory.Pack);
    // md5sum writes its digits in lower case. A digest without one of these three letters would
    // leave nothing to accent, and the assertion below reports that instead of indexing with npos.
    const size_t letter = accented.find_first_of("ace");
    ASSERT_NE(letter, std::string::npos);
    accented[letter] = accented[letter] == 'a' ? '\xc1' : accented[letter] == 'c' ? '\xc7' : '\xc9';
    // The first list has an empty second line, which is read as size 0; the next two have no
    // second line at all. The last two give the right size with a wrong digest, so that they reach
    // the digest check.
    const std::vector<Case> cases = {
        {Md5Sum(factory.Pack) + "\n\n", wrap + "Tobrisk pack is corrupt, size should be 0 but is " + size + "."},
        {Md5Sum(factory.Pack) + "\n", wrap + "Could not load a line from stream."},
        {Md5Sum(factory.Pack), wrap + "Could not load a line from stream."},
        {std::string(32, '0') + "\n" + size + "\n",
         wrap + "Tobrisk pack is corrupt, MD5 does not match, should be " + std::string(32, '0') + " but is "},
        {accented + "\n" + size + "\n", wrap + "Tobrisk pack is corrupt, MD5 does not match, should be "},
    };
    for (const Case& c : cases)
    {
        WriteFile(factory.Pack + ".md5", c.List);
        // Just the beginning is compared, because the digest messages go on with values that the
        // table does not spell out.
        EXPECT_EQ(Install(factory.Pack).substr(0, c.Message.size()), c.Message) << c.List;
        EXPECT_FALSE(fs::exists(factory.Folder + "/a.wav"));
    }
}

TEST(MAddonInstallers, APackThatLeavesTheFactoryFolderWritesNothing)
{
    MFactory factory;
    fs::create_directories(factory.Folder);
    const std::string outside = Std(SettingsPath) + "/outside";
    fs::create_directories(outside);
    // The link lies inside the factory folder, so "link/x.txt" looks like a path within it
    // although the file would land in "outside".
    fs::create_symlink(outside, factory.Folder + "/link");
    // Three ways out of the folder: a step to the parent, an absolute path and a link on the way.
    for (const std::string& path : {std::string("../escape.txt"), std::string("/abs.txt"), std::string("link/x.txt")})
    {
        // The harmless item comes first. If the paths were checked one by one during extraction,
        // "ok.txt" would already be on the disk when the bad path is met.
        WritePack(factory.Pack, {{"ok.txt", "ok"}, {path, "bad"}});
        const std::string message = Install(factory.Pack);
        EXPECT_NE(message.find("in the library, nothing was extracted."), std::string::npos) << path << ": " << message;
        EXPECT_FALSE(fs::exists(factory.Folder + "/ok.txt")) << path;
    }
    EXPECT_TRUE(fs::is_empty(outside));
    // The factory folder lies directly below SettingsPath, so this is where "../escape.txt" would
    // have ended up.
    EXPECT_FALSE(fs::exists(Std(SettingsPath) + "/escape.txt"));
}

namespace
{
/** Places "Section:path" items below the root's child "Section". */
MXmlItem* BySection(MXmlItem& definition, const std::string& path)
{
    // "Samples:Lib/s.wav" gives the child "Samples". The definition has no such child at first, so
    // the first item of a section creates it and later ones join it.
    return definition.GetSubItem(Text(path.substr(0, path.find(':'))));
}

// The counterpart of Install for product archives: the message of the failure, or an empty string
// on success.
std::string InstallProduct(const std::string& archive)
{
    MProgressWindowOrBar progress;
    try
    {
        MAddonInstallers::InstallProduct(progress, Text(archive), MStringT<60>("Lib"));
    }
    catch (MException& exception)
    {
        return Std(exception.GetMessage());
    }
    return "";
}

/** The sample root of the scratch home for one test. */
struct MSampleRoot
{
    // The sample root is a global of the process. Its value is saved before the body replaces it
    // and put back by the destructor, also when an assertion leaves the test early.
    MSampleRoot() : Saved(MWindows::SampleRoot)
    {
        Folder = PrepareSettingsFolder() + "/samples";
        // The folder is set but not created, so a test can tell from its absence that an
        // installation wrote no samples.
        MWindows::SampleRoot = Text(Folder);
    }
    ~MSampleRoot() { MWindows::SampleRoot = Saved; }
    MStringT<60> Saved;
    std::string Folder;
};
} // namespace

TEST(MAddonInstallers, AProductArchiveGoesToItsDeviceFolderAndTheSampleRootAndIsLogged)
{
    MSampleRoot root;
    const std::string archive = Std(SettingsPath) + "/Lib.mproduct";
    // The section decides the target: "Devices" items go to the device folder of the product named
    // by "PluginID", "Samples" items go below the sample root.
    WritePack(archive, {{"Devices:Kits/dev.bin", "DEV"}, {"Samples:Lib/s.wav", "S"}}, BySection,
              [](MXmlItem& definition) { definition.SetAttribute("PluginID", MVariant(MStringT<60>("Keys"))); });

    EXPECT_EQ(InstallProduct(archive), "");

    const std::string devices = Std(MAddonInstallers::GetPluginDevicePath(MStringT<60>("Keys")));
    EXPECT_EQ(ReadFile(devices + "/Kits/dev.bin"), "DEV");
    EXPECT_EQ(ReadFile(root.Folder + "/Lib/s.wav"), "S");
    MXmlItem log;
    log.Load(MStringT<60>(MLargeResourceLibrary::GetInstallLogPath()) << "/Lib.mproduct.xml");
    EXPECT_EQ(Std(log.GetName()), "Installation");
    EXPECT_EQ(Std(log.GetAttribute("type", MStringT<60>())), "Keys");
    EXPECT_EQ(Std(log.GetAttribute("name", MStringT<60>())), "Lib");
    // The log has a "Ravelwood" section beside "Samples" even though the product is Keys; the
    // product itself is found in the "type" attribute.
    ASSERT_NE(log.GetExistingSubItem(MStringT<60>("Ravelwood")), nullptr);
    ASSERT_NE(log.GetExistingSubItem(MStringT<60>("Samples")), nullptr);
    EXPECT_EQ(Std(log.GetExistingSubItem(MStringT<60>("Samples"))->GetAttribute("count", MStringT<60>())), "1");
}

TEST(MAddonInstallers, AProductArchiveThatNamesAPathOrAForeignProductWritesNothing)
{
    MSampleRoot root;
    const std::string archive = Std(SettingsPath) + "/Bad.mproduct";
    struct Case
    {
        std::string PluginId;
        std::string Path;
        std::string Message;
    };
    // The messages are compared whole. The fourth product name is split into two literals because
    // a hexadecimal escape takes as many hex digits as follow it, and the "E" of "Escape" would be
    // read as part of the last byte.
    const std::vector<Case> cases = {
        {"../../Escape", "Samples:ok.wav", "Invalid product name ../../Escape."},
        {"Keys/Sub", "Samples:ok.wav", "Invalid product name Keys/Sub."},
        {"Keys", "Samples:../up.wav", "Invalid path ../up.wav in the library, nothing was extracted."},
        // Characters that carry '.' and '/' (U+10FE2E, U+10FE2F, here in UTF-8) are neither there:
        // the checks are made on the bytes the system receives (the messages show those bytes).
        {"\xF4\x8F\xB8\xAE\xF4\x8F\xB8\xAE\xF4\x8F\xB8\xAF" "Escape", "Samples:ok.wav", "Invalid product name ../Escape."},
        {"Keys", "Samples:a\xF4\x8F\xB8\xAF\xF4\x8F\xB8\xAE\xF4\x8F\xB8\xAE\xF4\x8F\xB8\xAF\xF4\x8F\xB8\xAE\xF4\x8F\xB8\xAE\xF4\x8F\xB8\xAFup.wav",
         "Invalid path a/../../up.wav in the library, nothing was extracted."},
    };
    for (const Case& c : cases)
    {
        // The device item is valid and comes first, so its absence afterwards shows that product
        // name and sample path are checked before the first write.
        WritePack(archive, {{"Devices:dev.bin", "DEV"}, {c.Path, "S"}}, BySection,
                  [&](MXmlItem& definition) { definition.SetAttribute("PluginID", MVariant(Text(c.PluginId))); });
        EXPECT_EQ(InstallProduct(archive), c.Message);
        // Not even the empty sample root may be created by a refused archive.
        EXPECT_FALSE(fs::exists(root.Folder)) << c.PluginId;
        EXPECT_FALSE(fs::exists(Std(MAddonInstallers::GetPluginDevicePath(MStringT<60>("Keys"))) + "/dev.bin"));
    }
    // The archive of the last case is still in place with its invalid path, yet the message is
    // about the sample root: a missing root is reported before the paths are judged.
    MWindows::SampleRoot.Clear();
    EXPECT_EQ(InstallProduct(archive), "Sample root folder needs to be specified first.");
}

TEST(MAddonInstallers, ArchivePresetsAreMergedIntoTheProductsPresetFileWhichTheFirstOneCreates)
{
    MSampleRoot root;
    const std::string archive = Std(SettingsPath) + "/Sounds.mproduct";
    WritePack(archive, {{"Samples:s.wav", "S"}}, BySection, [](MXmlItem& definition) {
        definition.SetAttribute("PluginID", MVariant(MStringT<60>("Keys")));
        // Presets are part of the definition itself, not files in the library, so they are added
        // here and not through the file list.
        definition.GetSubItem(MStringT<60>("Presets"))->AddSubItem(MStringT<60>("preset"))->SetAttribute("name", MVariant(MStringT<60>("New")));
    });
    const std::string presetFile = Std(MModule::GetDataPath_File_User_RootLevel(MStringT<60>("Keys.presets"), 0));
    // Loads the file anew on each call and joins the names in the order of the file, so the
    // comparisons also cover the order.
    auto presetNames = [&] {
        MXmlItem tree;
        tree.Load(Text(presetFile));
        std::string names;
        for (MXmlItem* child = tree.GetFirstChild(); child; child = child->GetNext())
            names += Std(child->GetAttribute("name", MStringT<60>())) + ";";
        return names;
    };

    EXPECT_EQ(InstallProduct(archive), "");
    EXPECT_EQ(presetNames(), "New;");

    // Replaces the file with one that holds a preset of the user's own. The second installation
    // must keep it in first place and append "New", rather than write the file afresh.
    MXmlItem mine(MStringT<60>("Presets"));
    mine.AddSubItem(MStringT<60>("preset"))->SetAttribute("name", MVariant(MStringT<60>("Mine")));
    mine.SaveMBX(Text(presetFile), true);
    EXPECT_EQ(InstallProduct(archive), "");
    EXPECT_EQ(presetNames(), "Mine;New;");

    // A preset file that cannot be read is left alone and nothing else is installed.
    fs::remove_all(root.Folder);
    WriteFile(presetFile, "$!!!! damaged");
    // Any message will do here; what matters is that the damaged file keeps its bytes and that no
    // sample appears, so the presets must be read before the samples are written.
    EXPECT_NE(InstallProduct(archive), "");
    EXPECT_EQ(ReadFile(presetFile), "$!!!! damaged");
    EXPECT_FALSE(fs::exists(root.Folder + "/s.wav"));
}

namespace
{
/** Every name below the scratch home and install root, links not followed, with the content of files. */
std::string ListScratchTree()
{
    std::string listing;
    for (const char* variable : {"HOME", "KESTOWE_ROOT"})
    {
        const char* top = std::getenv(variable);
        // A variable that is not set or a folder that does not exist adds nothing to the listing.
        if (!top || !fs::exists(top))
            continue;
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(top))
        {
            std::string line = entry.path().string();
            // Links are tested first, because is_regular_file follows a link and would list the
            // content of its target instead. Folders get a line without an addition, so a leftover
            // empty folder shows up as well.
            if (entry.is_symlink())
                line += " -> " + fs::read_symlink(entry.path()).string();
            else if (entry.is_regular_file())
                line += " = " + ReadFile(entry.path().string());
            names.push_back(line);
        }
        // The directory iterator promises no order; sorting makes two listings comparable as text.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names)
            listing += name + "\n";
    }
    return listing;
}
} // namespace

TEST(MAddonInstallers, AFailedProductInstallationTakesAwayWhatItCreatedAndKeepsWhatWasThere)
{
    MSampleRoot root;
    const std::string archive = Std(SettingsPath) + "/Lib.mproduct";
    const std::string devices = Std(MAddonInstallers::GetPluginDevicePath(MStringT<60>("Keys")));
    WriteFile(devices + "/old.bin", "OLD");
    // An existing but empty folder: the clean-up has to take the new file out of it again and
    // leave the folder itself.
    fs::create_directories(devices + "/Kept");
    struct Case
    {
        std::string What;
        std::function<void()> Plant;
        std::string Message;
    };
    // The devices are written before the samples fail: at a file where a folder must go, at a
    // folder where a file must go, at a sample root that is a file.
    const std::vector<Case> cases = {
        {"file for folder", [&] { fs::create_directories(root.Folder), WriteFile(root.Folder + "/Lib", "plain"); }, "Could not create path"},
        {"folder for file", [&] { fs::create_directories(root.Folder + "/Lib/s.wav/inner"); }, "Cannot write the file"},
        {"root is a file", [&] { WriteFile(root.Folder, "plain"); }, "Could not create path"},
    };
    for (const Case& c : cases)
    {
        // Clears away the obstacle of the previous case before the next one is planted.
        fs::remove_all(root.Folder);
        c.Plant();
        // The device items cover three situations: folders that must be created, a new file in an
        // existing folder, and a file that is replaced. The sample then meets the obstacle.
        WritePack(archive, {{"Devices:Kits/Deep/dev.bin", "DEV"}, {"Devices:Kept/new.bin", "NEW"}, {"Devices:old.bin", "REPLACED"}, {"Samples:Lib/s.wav", "S"}},
                  BySection, [](MXmlItem& definition) {
                      definition.SetAttribute("PluginID", MVariant(MStringT<60>("Keys")));
                      definition.GetSubItem(MStringT<60>("Presets"))->AddSubItem(MStringT<60>("preset"))->SetAttribute("name", MVariant(MStringT<60>("New")));
                  });
        // The previous case replaced this file, so its old content is restored for each case.
        WriteFile(devices + "/old.bin", "OLD");
        // Taken after the archive is written, since the archive lies in the scratch home and its
        // content is part of the listing.
        const std::string before = ListScratchTree();

        const std::string message = InstallProduct(archive);

        EXPECT_NE(message.find(c.Message), std::string::npos) << c.What << ": " << message;
        // The replaced file keeps its new content; everything this run created is gone again,
        // the first preset file of the product among it.
        std::string expected = before;
        const std::string old = devices + "/old.bin = OLD\n";
        // Changes one line in place; its path stays the same, so it keeps its position in the
        // sorted listing. If the device folder were outside the listed trees, find would give npos
        // and replace would throw.
        expected.replace(expected.find(old), old.size(), devices + "/old.bin = REPLACED\n");
        EXPECT_EQ(ListScratchTree(), expected) << c.What;
        EXPECT_FALSE(fs::exists(Std(MModule::GetDataPath_File_User_RootLevel(MStringT<60>("Keys.presets"), 0)))) << c.What;
    }
}

TEST(MAddonInstallers, AProductThatNamesAPathAsFolderAndFileFailsAndLeavesNothing)
{
    MSampleRoot root;
    const std::string archive = Std(SettingsPath) + "/Lib.mproduct";
    const std::string devices = Std(MAddonInstallers::GetPluginDevicePath(MStringT<60>("Keys")));
    // The file comes before the folder of the same path in the library; the extraction makes the
    // folder first, and the file then cannot be written.
    WritePack(archive, {}, {}, [&](MXmlItem& definition) {
        // With an empty file list WritePack does not create its source folder, so it is made here
        // under the name WritePack uses, the archive's path with ".src" added. WritePack removes
        // it after the compile.
        fs::create_directories(archive + ".src");
        WriteFile(archive + ".src/dev", "DEV");
        definition.SetAttribute("PluginID", MVariant(MStringT<60>("Keys")));
        MXmlItem* section = definition.GetSubItem(MStringT<60>("Devices"));
        MXmlItem* file = section->AddSubItem(MStringT<60>("file"));
        file->SetAttribute("path", MVariant(MStringT<60>("Kits/dev.bin")));
        file->SetAttribute("srcpath", MVariant(MStringT<60>("dev")));
        section->AddSubItem(MStringT<60>("dir"))->SetAttribute("path", MVariant(MStringT<60>("Kits/dev.bin")));
    });

    EXPECT_NE(InstallProduct(archive), "");

    // The folder "Kits" is gone as well, not just the item inside it.
    EXPECT_TRUE(fs::is_empty(devices));
    EXPECT_FALSE(fs::exists(Std(MLargeResourceLibrary::GetInstallLogPath()) + "/Lib.mproduct.xml"));
}

TEST(MAddonInstallers, AProductIsRemovedWholeByTheLogItsInstallationWroteOrRefusedBeforeWriting)
{
    // The log keeps each path as element text, read back with control characters as blanks, runs
    // of blanks as one and no blank at either end: a name that does not read back as itself is
    // refused before anything is written, since its removal would miss the file.
    MSampleRoot root;
    const std::string archive = Std(SettingsPath) + "/Lib.mproduct";
    const std::string log = Std(MLargeResourceLibrary::GetInstallLogPath()) + "/Lib.mproduct.xml";
    const std::string devices = Std(MAddonInstallers::GetPluginDevicePath(MStringT<60>("Keys")));
    // Lists names without content. Both folders must exist, since the iterator throws on a missing
    // one; that is why each round creates the sample root before the first call.
    auto listing = [&] {
        std::string names;
        for (const std::string& top : {root.Folder, devices})
            for (const fs::directory_entry& entry : fs::recursive_directory_iterator(top))
                names += entry.path().string() + "\n";
        return names;
    };
    struct Case
    {
        std::string Path;
        bool Refused;
    };
    // Position matters: a blank at the start of a folder name ("Lib/ inner blank") is accepted,
    // one at its end ("Folder /") is refused. Likewise a tab inside a name is accepted and one at
    // the end is refused.
    const std::vector<Case> cases = {
        {"Samples:Lib/one blank.wav", false},
        {"Samples:Lib/ inner blank/x.wav", false},
        {"Devices:Kits/Deep/x.bin", false},
        {"Samples: leading.wav", true},
        {"Samples:trailing.wav ", true},
        {"Samples:Folder /x.wav", true},
        {"Samples:two  blanks.wav", true},
        {"Samples:tab\t.wav", false},
        {"Samples:tab.wav\t", true},
        {"Devices:Kits/control\x01.bin", true},
    };
    for (const Case& c : cases)
    {
        // The message and the file on the disk use the path without its section prefix.
        const std::string path = c.Path.substr(c.Path.find(':') + 1);
        fs::remove_all(root.Folder);
        fs::create_directories(root.Folder);
        // A file the product does not own, which the removal has to leave in place.
        WriteFile(root.Folder + "/kept.wav", "kept");
        const std::string before = listing();
        WritePack(archive, {{"Devices:Kits/dev.bin", "DEV"}, {c.Path, "S"}}, BySection,
                  [](MXmlItem& definition) { definition.SetAttribute("PluginID", MVariant(MStringT<60>("Keys"))); });

        const std::string message = InstallProduct(archive);

        if (c.Refused)
        {
            EXPECT_EQ(message, "Invalid path " + path + " in the library, nothing was extracted.") << c.Path;
            EXPECT_EQ(listing(), before) << c.Path;
            // The accepted cases before this one wrote a log under the same name, so this also
            // relies on their removal having deleted it.
            EXPECT_FALSE(fs::exists(log)) << c.Path;
            continue;
        }
        ASSERT_EQ(message, "") << c.Path;
        // The path is looked for below both roots, as the case may belong to either section.
        EXPECT_TRUE(fs::exists(root.Folder + "/" + path) || fs::exists(devices + "/" + path)) << c.Path;
        MRecordingEngine engine;
        engine.LoadSettings();
        auto* written = new MXmlItem();
        written->Load(Text(log));
        // Marks this log as chosen for removal, which ManualUninstallAddOns acts on.
        written->SetAttribute("uninstallflag", MVariant(int32_t(1)));
        engine.UninstallLogs.Add(written);
        // The log and its file name are added as a pair, one entry in each list.
        engine.UninstallLogNames.Add(MStringT<60>("Lib.mproduct.xml"));
        engine.ManualUninstallAddOns();
        EXPECT_EQ(Std(engine.AddonErrorText), "") << c.Path;
        // The removal must also take away the folders that the installation created, since the
        // listing contains folders.
        EXPECT_EQ(listing(), before) << c.Path;
    }
}

TEST(MAddonInstallers, DeviceFoldersFollowTheProductTableAndNeverALink)
{
    PrepareSettingsFolder();
    const std::string data = Std(MModule::GetDataPath_User(MStringT<60>(), 0));
    struct Case
    {
        std::string Product;
        std::string Folder;
    };
    // "Ravelwood" and "Tandrix" have folders of their own and are matched without regard to case.
    // Another product gets its name with "Devices" added, so "Keys" becomes "KeysDevices".
    const std::vector<Case> cases = {
        {"Ravelwood", "RavelwoodInstruments"},
        {"rAVELWOOD", "RavelwoodInstruments"},
        {"Tandrix", "Orvalis Tandrix/ActivePresets"},
        {"TANDRIX", "Orvalis Tandrix/ActivePresets"},
        {"Keys", "KeysDevices"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Std(MAddonInstallers::GetPluginDevicePath(Text(c.Product), 0)), data + "/" + c.Folder) << c.Product;
        // symlink_status does not follow links, so a link to a folder would not pass as the folder
        // itself.
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(data + "/" + c.Folder))) << c.Product;
    }

    // A machine-wide folder of the same name is there, but the per-user place holds a planted
    // link or file: nothing is written through the link, and the place is never the result.
    const std::string global = Std(MModule::GetDataPath_Global(MStringT<60>())) + "/PadsDevices";
    fs::create_directories(global);
    // The machine-wide folder has content and could serve as an answer, yet the planted link must
    // still lead to an exception.
    WriteFile(global + "/factory.bin", "F");
    const std::string outside = Std(SettingsPath) + "/outside";
    fs::create_directories(outside);
    fs::create_symlink(outside, data + "/PadsDevices");
    for (const char create : {char(0), char(1)})
        EXPECT_THROW(MAddonInstallers::GetPluginDevicePath(MStringT<60>("Pads"), create), MException) << int(create);
    EXPECT_TRUE(fs::is_empty(outside));
    // The link itself is left as it was, neither removed nor replaced by a folder.
    EXPECT_TRUE(fs::is_symlink(data + "/PadsDevices"));

    // Without a machine-wide folder the create switch decides: off gives no folder, on throws.
    WriteFile(data + "/DrumsDevices", "plain");
    EXPECT_EQ(Std(MAddonInstallers::GetPluginDevicePath(MStringT<60>("Drums"), 0)), "");
    EXPECT_THROW(MAddonInstallers::GetPluginDevicePath(MStringT<60>("Drums"), 1), MException);
    // The file in the way keeps its content in both modes.
    EXPECT_EQ(ReadFile(data + "/DrumsDevices"), "plain");
}
