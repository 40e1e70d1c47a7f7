// Drum pack installation: the factory folder kept in "TobriskConfig.xml", the companion ".md5"
// check (digest against md5sum, size, short files), extraction into the factory folder with
// its install log, and hostile packs that try to leave the folder.

#include "AppTestSupport.h"

#include "app/MAudioPlugin.h"
#include "kernel/MLargeResourceLibrary.h"
#include "kernel/MSystemPath.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

using namespace AppTest;
namespace fs = std::filesystem;

namespace
{
/** Writes a pack of `files` (path, content) to `pack`, its items' paths as given. */
void WritePack(const std::string& pack, const std::vector<std::pair<std::string, std::string>>& files)
{
    // The contents are staged in a folder beside the pack, which goes once the pack is written, so
    // the next call with the same pack name starts afresh.
    const std::string source = pack + ".src";
    MXmlItem definition(MStringT<60>("Package"));
    int index = 0;
    for (const auto& [path, content] : files)
    {
        // Staged files get neutral names (f0, f1, ...), and the requested path is only an
        // attribute of the item. A path such as "../escape.txt" therefore reaches the pack as text
        // without touching the disk while the pack is built.
        const std::string name = "f" + std::to_string(index++);
        fs::create_directories(source);
        WriteFile(source + "/" + name, content);
        MXmlItem* item = definition.AddSubItem(MStringT<60>("file"));
        item->SetAttribute("path", MVariant(Text(path)));
        item->SetAttribute("srcpath", MVariant(Text(name)));
    }
    MMemoryStream output;
    MLargeResourceLibrary::MItemResolver resolver;
    MProgressWindowOrBar progress;
    MLargeResourceLibrary::Compile(Text(source), definition, output, resolver, progress, 0x21, 80);
    WriteFile(pack, std::string(reinterpret_cast<const char*>(output.GetData()), static_cast<size_t>(output.GetSize())));
    fs::remove_all(source);
}

// Takes the digest from the system's own tool, independently of the code under test. Gives "" when
// the tool cannot be started or prints nothing. The path must hold no single quote, since it is
// quoted for the shell.
std::string Md5Sum(const std::string& path)
{
    std::string result;
    FILE* pipe = popen(("md5sum '" + path + "'").c_str(), "r");
    char buffer[64] = {};
    // A limit of 33 reads at most 32 characters and the terminator: the hex digits, without the
    // file name printed after them.
    if (pipe && fgets(buffer, 33, pipe))
        result = buffer;
    if (pipe)
        pclose(pipe);
    return result;
}

// Gives "" for an installation that passed, otherwise the message of its MException, so tests can
// compare either as text.
std::string Install(const std::string& pack)
{
    MProgressWindowOrBar progress;
    try
    {
        MAudioPlugin::InstallTobriskPack(progress, Text(pack), MStringT<60>("Kit"));
    }
    catch (MException& exception)
    {
        return Std(exception.GetMessage());
    }
    return "";
}

struct MFactory
{
    MFactory()
    {
        // The settings folder is prepared first because the factory path is then stored in the
        // configuration. The factory folder itself is not created here; a test that needs it
        // beforehand makes it.
        Folder = PrepareSettingsFolder() + "/factory";
        MAudioPlugin::SetTobriskFactoryPath(Text(Folder));
        Pack = Std(SettingsPath) + "/Kit.tobriskpack";
    }
    std::string Folder;
    std::string Pack;
};
} // namespace

TEST(MAudioPlugin, TheFactoryFolderDefaultsToDocumentsAndAnEmptyOneIsNeverStored)
{
    PrepareSettingsFolder();
    EXPECT_EQ(Std(MAudioPlugin::GetTobriskFactoryPath()), Std(MFile::SystemPath::Get(MFile::SystemPath::Documents)) + "/Tobrisk");
    // The closing slash is there to be dropped on reading, and "Other" to show that a later store
    // of the path keeps foreign attributes.
    WriteFile(Std(MAudioPlugin::GetTobriskConfigPath()), "<TobriskConfig Path=\"/data/kits/\" Other=\"kept\"/>");
    EXPECT_EQ(Std(MAudioPlugin::GetTobriskFactoryPath()), "/data/kits");
    EXPECT_THROW(MAudioPlugin::SetTobriskFactoryPath(MStringT<60>()), MException);
    MAudioPlugin::SetTobriskFactoryPath(MStringT<60>("/data/other"));
    MXmlItem config;
    // Read from the file rather than through the getter, so that what was stored is checked.
    config.Load(MAudioPlugin::GetTobriskConfigPath());
    EXPECT_EQ(Std(config.GetAttribute("Path", MStringT<60>())), "/data/other");
    EXPECT_EQ(Std(config.GetAttribute("Other", MStringT<60>())), "kept");
}

TEST(MAudioPlugin, APackIsExtractedIntoTheFactoryFolderAndLogged)
{
    MFactory factory;
    WritePack(factory.Pack, {{"Kits/a.wav", "AAAA"}, {"b.txt", "B"}});
    // The list is two lines, the digest and then the size in bytes.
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
    // The log is named after the pack's file with ".xml" added, while its "name" attribute is the
    // "Kit" passed by Install.
    log.Load(MStringT<60>(MLargeResourceLibrary::GetInstallLogPath()) << "/Kit.tobriskpack.xml");
    EXPECT_EQ(Std(log.GetName()), "Installation");
    EXPECT_EQ(Std(log.GetAttribute("type", MStringT<60>())), "Tobrisk");
    EXPECT_EQ(Std(log.GetAttribute("name", MStringT<60>())), "Kit");
    MXmlItem* section = log.GetExistingSubItem(MStringT<60>("Tobrisk"));
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(Std(section->GetAttribute("count", MStringT<60>())), "2");
}

TEST(MAudioPlugin, ACompanionListThatDisagreesFailsBeforeAnythingIsWritten)
{
    MFactory factory;
    WritePack(factory.Pack, {{"a.wav", "AAAA"}});
    const std::string size = std::to_string(fs::file_size(factory.Pack));
    const std::string wrap = "Error installing pack '" + factory.Pack + "'.\n\n";
    struct Case
    {
        std::string List;
        std::string Message;
    };
    // Each list breaks one thing: an empty second line reads as size 0, a missing second line or
    // line end cannot be loaded, and a right size with a digest of zeros gets as far as the digest
    // comparison.
    const std::vector<Case> cases = {
        {Md5Sum(factory.Pack) + "\n\n", wrap + "Tobrisk pack is corrupt, size should be 0 but is " + size + "."},
        {Md5Sum(factory.Pack) + "\n", wrap + "Could not load a line from stream."},
        {Md5Sum(factory.Pack), wrap + "Could not load a line from stream."},
        {std::string(32, '0') + "\n" + size + "\n",
         wrap + "Tobrisk pack is corrupt, MD5 does not match, should be " + std::string(32, '0') + " but is "},
    };
    for (const Case& c : cases)
    {
        WriteFile(factory.Pack + ".md5", c.List);
        // Only the beginning is compared, since the last case's message goes on with the pack's
        // actual digest.
        EXPECT_EQ(Install(factory.Pack).substr(0, c.Message.size()), c.Message) << c.List;
        EXPECT_FALSE(fs::exists(factory.Folder + "/a.wav"));
    }
}

TEST(MAudioPlugin, APackThatLeavesTheFactoryFolderWritesNothing)
{
    MFactory factory;
    fs::create_directories(factory.Folder);
    const std::string outside = Std(SettingsPath) + "/outside";
    fs::create_directories(outside);
    // "link/x.txt" is relative and has no "..", yet through this link it would land in the outside
    // folder.
    fs::create_symlink(outside, factory.Folder + "/link");
    for (const std::string& path : {std::string("../escape.txt"), std::string("/abs.txt"), std::string("link/x.txt")})
    {
        // The harmless item comes first: were paths checked one by one during extraction, ok.txt
        // would already be written when the bad one is met.
        WritePack(factory.Pack, {{"ok.txt", "ok"}, {path, "bad"}});
        const std::string message = Install(factory.Pack);
        EXPECT_NE(message.find("in the library, nothing was extracted."), std::string::npos) << path << ": " << message;
        EXPECT_FALSE(fs::exists(factory.Folder + "/ok.txt")) << path;
    }
    EXPECT_TRUE(fs::is_empty(outside));
    // This is where "../escape.txt" would land, one level above the factory folder.
    EXPECT_FALSE(fs::exists(Std(SettingsPath) + "/escape.txt"));
}
