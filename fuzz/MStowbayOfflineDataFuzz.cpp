// Fuzzes an offline installation data folder as a whole: the input describes the folder's
// entries (files with their bytes, folders, links to anywhere, named pipes, the package database
// given as text XML, which is stored in its packed form, and installers of the application), and
// the earlier package cache of the settings folder it is loaded into. Nothing may crash or hang;
// a load either takes the folder's database and every package file of its "KWPKG" (keeping the
// earlier packages), or leaves database and cache as they were; the cache never holds anything
// but plain files and folders, nor a file that the folder only links to; and nothing outside the
// scratch folders changes.
//
// The first byte chooses: bit 0 the folder's usual parts ("KWPKG" and a database of one package),
// bit 1 an automatic self-update, bit 2 the answer Yes to the self-update question, bit 3 a load
// that follows a self-update from the folder. Then entries: a kind byte (its value modulo 6: file,
// folder, link, pipe, database text, installer; its value divided by 6, modulo 3: below the
// folder's "KWPKG", in the folder itself, below the earlier cache), a name length byte (modulo
// 48), the name ("/" separates folders; empty, "." and ".." parts are dropped), a content length
// of two bytes (little-endian, at most 4096) and the content (the bytes of a file or installer
// archive, the target of a link, the XML of the database). An installer is named
// "Kestowe_AA_BB_setupmac.zip" in the folder, AA and BB the first two name bytes modulo 100.
#include "StowbayFuzzSupport.h"

#include "kernel/MFileSystemRoot.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>

namespace
{
namespace fs = std::filesystem;

const char* const Definition = "<Definition><category name=\"Effects\" columns=\"2\"><item name=\"Alpha\"/></category>"
                               "<files path=\"KWPKG/Alpha-mac\" flags=\"global\"/><files path=\"KWPKG/Old\" flags=\"global\"/></Definition>";
const char* const EarlierDatabase = "<KWINSTALLERDATABASE><packages name=\"Old\"><v version=\"1.0\"/></packages></KWINSTALLERDATABASE>";
const char* const OfferedDatabase = "<KWINSTALLERDATABASE><packages name=\"Alpha-mac\"><v version=\"1.0\"/></packages></KWINSTALLERDATABASE>";

/** An engine without server that answers the self-update question as the input says and declines every other question. */
class MOfflineEngine : public MStowbayEngine
{
public:
    bool AskYesNo(const MStringT<60>& text, bool) override
    {
        return UpdateAnswer && text.SearchT(MStringT<60>("Would you like to update now?"), 0) >= 0;
    }
    int AskYesNoCancel(const MStringT<60>&) override { return 3; }
    void Pause(int) override {}
    void CloseForSelfUpdate() override {}
    MStringT<60> DownloadFile(MStringT<60>, MMemoryStream&, char, MProgressWindowOrBar*, long long, long long, long long) override
    {
        return MStringT<60>("No server in this test.");
    }

    bool UpdateAnswer = false;
};

std::string Base;
std::string Offline;
std::string Settings;
std::string Cache;
std::string Database;
std::string EarlierDatabaseBytes;
std::string OfferedDatabaseBytes;
const FuzzOutsideFolder* Outside = nullptr;

/** Every entry below a folder (links not followed): "d" a folder, "f" + bytes a plain file, "o" anything else. */
std::map<std::string, std::string> Contents(const std::string& folder)
{
    std::set<std::string> entries;
    FuzzListBelow(folder, entries);
    std::map<std::string, std::string> contents;
    for (const std::string& path : entries)
    {
        struct stat info;
        const bool known = ::lstat(path.c_str(), &info) == 0;
        contents[path.substr(folder.size() + 1)] = known && S_ISDIR(info.st_mode) ? "d" : known && S_ISREG(info.st_mode) ? "f" + FuzzReadFile(path) : "o";
    }
    return contents;
}

/** Whether every part of `relative` below `folder` is a real folder (no link, no other entry). */
bool FoldersOnly(const fs::path& folder, const fs::path& relative)
{
    fs::path at = folder;
    for (const fs::path& part : relative)
    {
        at /= part;
        std::error_code error;
        const fs::file_status status = fs::symlink_status(at, error);
        if (error || !fs::exists(status))
            return true;
        if (!fs::is_directory(status))
            return false;
    }
    return true;
}

/** Stores the database text packed at the path; false when it is no XML. */
bool WriteDatabase(const std::string& path, const std::string& text)
{
    MXmlItem database;
    try
    {
        LoadText(database, text);
        database.SaveMBX(MFileSystemRoot::FromNative(path.c_str()), true);
        return true;
    }
    catch (MException&)
    {
        return false;
    }
}

/** Makes the folder and the earlier cache the input describes (after its first byte). */
void MakeFolder(const uint8_t* data, size_t size, bool usualParts)
{
    ::mkdir(Offline.c_str(), 0755);
    if (usualParts)
    {
        ::mkdir((Offline + "/KWPKG").c_str(), 0755);
        FuzzWriteFile(Offline + "/KWINSTALLERDATABASE.mbx", OfferedDatabaseBytes);
    }
    size_t at = 0;
    while (at + 2 <= size)
    {
        const int kind = data[at] % 6;
        const int place = data[at] / 6 % 3;
        const size_t nameLength = std::min<size_t>(data[at + 1] % 48, size - at - 2);
        at += 2;
        fs::path name;
        std::string part;
        for (size_t i = 0; i <= nameLength; ++i)
        {
            const char c = i < nameLength ? static_cast<char>(data[at + i]) : '/';
            if (c != '/' && c != '\0')
            {
                part += c;
                continue;
            }
            if (!part.empty() && part != "." && part != "..")
                name /= part;
            part.clear();
        }
        int version[2] = {nameLength > 0 ? data[at] % 100 : 0, nameLength > 1 ? data[at + 1] % 100 : 0};
        at += nameLength;
        size_t contentLength = 0;
        if (at + 2 <= size)
            contentLength = std::min<size_t>((data[at] | (data[at + 1] << 8)) % 4097, size - at - 2);
        at += 2;
        const std::string content(reinterpret_cast<const char*>(data) + std::min(at, size), contentLength);
        at += contentLength;
        if (kind == 4)
        {
            WriteDatabase(Offline + "/KWINSTALLERDATABASE.mbx", content);
            continue;
        }
        const std::string folder = place == 0 ? Offline + "/KWPKG" : place == 1 ? Offline : Cache;
        if (kind == 5)
        {
            char installer[32];
            std::snprintf(installer, sizeof installer, "Kestowe_%02d_%02d_setupmac.zip", version[0], version[1]);
            name = installer;
        }
        // The entry is made only through real folders: a link the input made earlier is never followed.
        if (name.empty() || !FoldersOnly(folder, name.parent_path()) || (place == 0 && !FoldersOnly(Offline, "KWPKG")))
            continue;
        const fs::path path = (kind == 5 ? fs::path(Offline) : fs::path(folder)) / name;
        std::error_code error;
        fs::create_directories(path.parent_path(), error);
        if (error || fs::exists(fs::symlink_status(path, error)))
            continue;
        if (kind == 0 || kind == 5)
            FuzzWriteFile(path, content);
        else if (kind == 1)
            fs::create_directory(path, error);
        else if (kind == 2 && content.find('\0') == std::string::npos && !content.empty())
            fs::create_symlink(content, path, error);
        else if (kind == 3)
            ::mkfifo(path.c_str(), 0600);
    }
}

/** The settings folder as every input meets it: the earlier database and one earlier package, no settings files. */
void ResetSettingsFolder()
{
    for (const char* name : {"/KWPKG", "/KWPKG.loading", "/KWPKG.previous", "/SettingsPackage.xml", "/SettingsPlugins.xml"})
        FuzzRemoveTree(Settings + name);
    ::mkdir(Cache.c_str(), 0755);
    ::mkdir((Cache + "/Old").c_str(), 0755);
    FuzzWriteFile(Cache + "/Old/Old_1.0.pkgm", "earlier package");
    FuzzWriteFile(Database, EarlierDatabaseBytes);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseScratchSettingsFolder();
    Base = fs::path(std::getenv("HOME")).parent_path().string();
    Offline = Base + "/tmp/offline";
    Settings = SettingsPath.GetSTDString();
    Cache = Settings + "/KWPKG";
    Database = Settings + "/KWINSTALLERDATABASE.mbx";
    MXmlItem earlier;
    LoadFixedText(earlier, EarlierDatabase);
    earlier.SaveMBX(MFileSystemRoot::FromNative(Database.c_str()), true);
    EarlierDatabaseBytes = FuzzReadFile(Database);
    const std::string offered = Base + "/tmp/offered.mbx";
    WriteDatabase(offered, OfferedDatabase);
    OfferedDatabaseBytes = FuzzReadFile(offered);
    fs::remove(offered);
    static const FuzzOutsideFolder outside;
    Outside = &outside;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 65536)
        return 0;
    ResetSettingsFolder();
    ResetRunSwitches();
    MakeFolder(data + 1, size - 1, (data[0] & 1) != 0);
    const std::map<std::string, std::string> before = Contents(Cache);
    {
        MOfflineEngine engine;
        UseScratchSettingsFiles(engine);
        LoadFixedText(engine.Definition, Definition);
        LoadFixedText(engine.PackageSettings, "<StowbayPackagesSettings/>");
        engine.Options.AutoSelfUpdate = (data[0] & 2) != 0;
        engine.UpdateAnswer = (data[0] & 4) != 0;
        if ((data[0] & 8) != 0)
            engine.PackageSettings.SetAttribute(MStringT<60>("OfflineDataStartupPath"), MVariant(MFileSystemRoot::FromNative(Offline.c_str())));
        engine.FillPackageItems();
        engine.LoadOfflineInstallationData(MFileSystemRoot::FromNative(Offline.c_str()));
        const std::map<std::string, std::string> after = Contents(Cache);
        if (OfflineDataLoaded)
        {
            // What the earlier cache held besides files and folders is left behind too.
            for (const auto& [name, content] : after)
                FuzzRequire(content != "o", "the package cache holds something other than files and folders");
            FuzzRequire(FuzzReadFile(Database) == FuzzReadFile(Offline + "/KWINSTALLERDATABASE.mbx"), "a load did not take the folder's database");
            const std::map<std::string, std::string> offered = Contents(Offline + "/KWPKG");
            // Every plain file of the earlier cache (reached through real folders) that the folder does not offer stays.
            for (const auto& [name, content] : before)
                if (content[0] == 'f' && !offered.count(name))
                    FuzzRequire(after.count(name) && after.at(name) == content, "a load lost an earlier package");
            for (const auto& [name, content] : after)
            {
                if (!offered.count(name) && before.count(name) && before.at(name) == content)
                    continue;
                FuzzRequire(FoldersOnly(Offline, fs::path("KWPKG") / fs::path(name).parent_path()) &&
                                fs::symlink_status(fs::path(Offline) / "KWPKG" / name).type() == (content == "d" ? fs::file_type::directory : fs::file_type::regular),
                            "the package cache holds what the folder only links to");
            }
            for (const auto& [name, content] : offered)
                FuzzRequire(after.count(name) && after.at(name) == content, "a load left out a package file of the folder");
        }
        else
        {
            FuzzRequire(FuzzReadFile(Database) == EarlierDatabaseBytes, "a failed load changed the database");
            FuzzRequire(after == before, "a failed load changed the package cache");
        }
        engine.RunMode = MRunMode::Idle;
    }
    Outside->Check(false);
    FuzzRemoveTree(Offline);
    return 0;
}
