#include "app/MStowbayEngine.h"

#include "app/MStowbayXml_p.h"
#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "kernel/MFileStream.h"
#include "kernel/MPathFormat.h"
#include "kernel/MSystemPath.h"

#include <climits>

namespace
{
/** Loads a settings file; a missing or damaged one gives an empty tree under the expected root name. */
void LoadSettingsTree(MXmlItem& tree, const MStringT<60>& path, const char* rootName)
{
    try
    {
        tree.Load(path);
    }
    catch (MException&)
    {
        tree.Clear();
    }
    tree.SetName(MStringT<60>(rootName));
}
} // namespace

void MStowbayEngine::LoadSettings()
{
    MLockerT<1> lock(SettingsLock);
    PackageSettingsFile = GetSettingsFile(MStringT<60>("SettingsPackage.xml"));
    LoadSettingsTree(PackageSettings, PackageSettingsFile, "StowbayPackagesSettings");
    PluginSettingsFile = GetSettingsFile(MStringT<60>("SettingsPlugins.xml"));
    LoadSettingsTree(PluginSettings, PluginSettingsFile, "StowbayPluginsSettings");

    // Only looked up: the folder is made when offline data or an installer is written into it.
    const MStringT<60> downloads = MPathFormat<0>::AppendPath(MFile::SystemPath::Peek(MFile::SystemPath::Download), MCompany);
    DownloadPath = MStowbayXml::GetText(PackageSettings, "DownloadPath", downloads);
    Vst3CustomPath = MStowbayXml::GetText(PackageSettings, "VST3CustomPath");
    OfflineFolderPath = MStowbayXml::GetText(PackageSettings, "OfflineFolderPath", DownloadPath);
    if (OfflineFolderPath.IsEmpty())
        OfflineFolderPath = DownloadPath;
}

void MStowbayEngine::WriteFileInOneStep(const MStringT<60>& path, const std::function<void(MStream&)>& write)
{
    MFile::RemoveStaleReplacements(path);
    const MStringT<60> temporary = MFile::GetReplacementName(path);
    try
    {
        {
            MFileStream file(temporary, MFileStream::FlagWrite | MFileStream::FlagCreate);
            write(file);
            // On the disk before the rename: a crash after it finds the whole new file.
            file.Flush();
        }
        MFile::Replace(temporary, path);
    }
    catch (MException&)
    {
        try
        {
            if (MFile::Exists(temporary))
                MFile::DeleteFile(temporary);
        }
        catch (MException&)
        {
            // The leftover temporary file is replaced by the next save.
        }
        throw;
    }
}

void MStowbayEngine::SaveSettingsFile(const MXmlItem& tree, const MStringT<60>& path)
{
    WriteFileInOneStep(path, [&tree](MStream& file) { tree.SaveXML(file, false, false); });
}

void MStowbayEngine::SaveSettings(int type)
{
    if (type == MSettingsFiles::Packages || type == MSettingsFiles::Both)
    {
        try
        {
            MLockerT<1> lock(SettingsLock);
            SaveSettingsFile(PackageSettings, PackageSettingsFile);
        }
        catch (MException&)
        {
            // A failed save keeps the old file; the next save point writes the state again.
        }
    }
    if (type == MSettingsFiles::Plugins || type == MSettingsFiles::Both)
    {
        try
        {
            MLockerT<1> lock(SettingsLock);
            SaveSettingsFile(PluginSettings, PluginSettingsFile);
        }
        catch (MException&)
        {
            // As above.
        }
    }
}

int MStowbayEngine::GetPackageSetting(const char* key, int fallback)
{
    MLockerT<1> lock(SettingsLock);
    const int64_t value = MStowbayXml::GetInteger(PackageSettings, MStringT<60>(key), fallback);
    return static_cast<int>(value < INT32_MIN ? INT32_MIN : value > INT32_MAX ? INT32_MAX : value);
}

void MStowbayEngine::SetPackageSetting(const char* key, const MVariant& value)
{
    MLockerT<1> lock(SettingsLock);
    PackageSettings.SetAttribute(MStringT<60>(key), value);
}

namespace
{
/** The option keys and their members, in the order the destructor writes them. */
struct MOptionKey
{
    const char* Key;
    bool MStowbayEngine::MOptions::*Member;
};

constexpr MOptionKey OptionKeys[] = {
    {"CheckVST", &MStowbayEngine::MOptions::Vst},
    {"CheckVST3", &MStowbayEngine::MOptions::Vst3},
    {"CheckAU", &MStowbayEngine::MOptions::Au},
    {"CheckAAX", &MStowbayEngine::MOptions::Aax},
    {"CheckAutoPkgUpdate", &MStowbayEngine::MOptions::AutoPkgUpdate},
    {"CheckAutoSelfUpdate", &MStowbayEngine::MOptions::AutoSelfUpdate},
    {"CheckAutoClearPkgs", &MStowbayEngine::MOptions::AutoClearPkgs},
    {"CheckOffInstallerPC", &MStowbayEngine::MOptions::OffInstallerPC},
    {"CheckOffInstallerMac", &MStowbayEngine::MOptions::OffInstallerMac},
    {"CheckOffAllVersions", &MStowbayEngine::MOptions::OffAllVersions},
};
} // namespace

void MStowbayEngine::ReadOptions()
{
    MOptions defaults;
    defaults.OffInstallerPC = DefaultOfflineInstallerPC;
    defaults.OffInstallerMac = DefaultOfflineInstallerMac;
    for (const MOptionKey& option : OptionKeys)
        Options.*option.Member = GetPackageSetting(option.Key, defaults.*option.Member ? 1 : 0) != 0;
}

void MStowbayEngine::WriteOptions()
{
    for (const MOptionKey& option : OptionKeys)
        SetPackageSetting(option.Key, MVariant(static_cast<int32_t>(Options.*option.Member ? 1 : 0)));
}
