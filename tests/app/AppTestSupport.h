#pragma once

// Helpers of the installer's tests: XML from text, files of the settings folder, and an engine
// that records what it would show the user.

#include "app/MStowbayEngine.h"
#include "app/MStowbayGlobals.h"
#include "app/MStowbayItems.h"
#include "app/MStowbayPluginItem.h"
#include "kernel/MBuffer.h"
#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "kernel/MFileStream.h"
#include "kernel/MLargeResourceLibrary.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MModule.h"
#include "kernel/MProgressWindowOrBar.h"
#include "kernel/MXmlItem.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace AppTest
{
inline MStringT<60> Text(const std::string& utf8)
{
    MBuffer bytes;
    bytes.Attach(utf8.data(), static_cast<int64_t>(utf8.size()));
    MStringT<60> text;
    text.SetUTF8(bytes);
    return text;
}

inline std::string Std(const MStringT<60>& text)
{
    return text.GetSTDString();
}

/** Replaces the tree by the text XML. */
inline void LoadText(MXmlItem& item, const std::string& xml)
{
    MMemoryStream stream;
    stream.Write(xml.data(), static_cast<long long>(xml.size()));
    stream.Seek(0, MStream::SeekFromStart);
    item.LoadXML(stream);
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

/**
 * Compiles the component `xml` into the package file `path` (items stored as they are), every
 * "file" element with the bytes `content`; `work` is the compiler's working folder.
 */
inline void CompilePackage(const std::string& path, const std::string& xml, const std::string& content, const std::string& work)
{
    MXmlItem definition;
    LoadText(definition, xml);
    class MResolver : public MLargeResourceLibrary::MItemResolver
    {
    public:
        explicit MResolver(const std::string& bytes) : Bytes(bytes) {}
        MStream* IsFile(const MStringT<60>&, MXmlItem& element) override
        {
            if (!(element.GetName() == MStringT<60>("file")))
                return nullptr;
            auto* stream = new MMemoryStream();
            stream->Write(Bytes.data(), static_cast<long long>(Bytes.size()));
            stream->Seek(0, MStream::SeekFromStart);
            return stream;
        }

    private:
        const std::string& Bytes;
    } resolver(content);
    MFile::WriteInOneStep(Text(path), MFile::InOneStep(), [&](MFileStream& stream) {
        MProgressWindowOrBar progress;
        MLargeResourceLibrary::Compile(Text(work), definition, stream, resolver, progress,
                                       MLargeResourceLibrary::FlagDefinitionCompressed | MLargeResourceLibrary::FlagSequential, 80);
    });
}

/**
 * The settings folder of the test's scratch home, set as SettingsPath; every run switch back at
 * its start value, and the log closed.
 */
inline std::string PrepareSettingsFolder()
{
    ResetRunSwitches();
    CloseApplicationLog();
    SettingsPath = MModule::GetDataPath_User(MStringT<60>("Downloader"), 0);
    return Std(SettingsPath);
}

/** The user id of the other account whose links and folders lead a run as root astray in the tests. */
inline constexpr uid_t HisAccount = 23456;

/**
 * Makes "Secret" below KESTOWE_ROOT a folder of root's that no other account may enter, and
 * `link` a link to it whose owner is `owner` (HisAccount, or root's own with 0); returns the
 * folder's path. False in `made` when the link's owner cannot be set.
 */
inline std::string LinkToRootsPrivateFolder(const std::string& link, uid_t owner, bool& made)
{
    const std::string secret = std::string(std::getenv("KESTOWE_ROOT")) + "/Secret";
    std::filesystem::create_directories(secret);
    ::chmod(secret.c_str(), 0700);
    std::error_code ignored;
    std::filesystem::remove(link, ignored);
    std::filesystem::create_symlink(secret, link);
    made = ::lchown(link.c_str(), owner, owner) == 0;
    return secret;
}

/**
 * Writes a catalogue into the settings folder `folder` as a start without a server finds it
 * cached: the definition (text XML) and a database without versions, and the two settings files.
 */
inline void WriteCachedCatalogue(const std::string& folder, const std::string& definition, const std::string& pluginSettings,
                                 const std::string& packageSettings)
{
    MXmlItem tree;
    LoadText(tree, definition);
    tree.SaveMBX(Text(folder + "/KWInstallerDefinition.mbx"), true);
    MXmlItem database;
    LoadText(database, "<KWINSTALLERDATABASE/>");
    database.SaveMBX(Text(folder + "/KWINSTALLERDATABASE.mbx"), true);
    WriteFile(folder + "/SettingsPlugins.xml", pluginSettings);
    WriteFile(folder + "/SettingsPackage.xml", packageSettings);
}

/** An engine that records the messages it would show. */
class MRecordingEngine : public MStowbayEngine
{
public:
    void ShowMessage(MStowbayMessage kind, const MStringT<60>& text) override { Messages.emplace_back(kind, Std(text)); }

    std::vector<std::pair<MStowbayMessage, std::string>> Messages;
};

/**
 * An engine for tests of a run's order of packages, whose packages exist only in the catalogue:
 * installing or removing a package records the call and marks it, as a finished one would.
 */
class MSequencingEngine : public MRecordingEngine
{
public:
    void InstallPackageItem(MPackageItem* item, bool uninstall, bool keepInstalled, float) override
    {
        InstallPackageCalls.Add(MStringT<60>(uninstall ? "uninstall " : "install ") << item->Name);
        {
            MLockerT<1> lock(MainLock);
            if (uninstall && !keepInstalled)
                item->SetNotInstalled();
            else
                item->SetInstalled();
        }
        SaveSettings(MSettingsFiles::Packages);
    }
};

/** The engine's package of that name; null when none. */
inline MStowbayEngine::MPackageItem* FindPackage(MStowbayEngine& engine, const char* name)
{
    for (MStowbayEngine::MPackageItem* package : engine.PackageItems)
        if (package->Name == MStringT<60>(name))
            return package;
    return nullptr;
}
} // namespace AppTest
