#include "app/MStowbayEngine.h"

#include "app/MStowbayGlobals.h"
#include "app/MStowbayItems.h"
#include "app/MStowbayPluginItem.h"
#include "app/MStowbayXml_p.h"
#include "kernel/MDamagedFile.h"
#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "kernel/MPathFormat.h"
#include "kernel/MStringFormatter.h"
#include "kernel/MSystemPath.h"

#include <climits>
#include <string>

namespace
{
/** The settings are the user's own files, which he may have made links. */
constexpr MDamagedFile::Links SettingsLinks = MDamagedFile::Links::Followed;

/** What the settings files are called where one cannot be read or saved. */
const char* const SettingsKind = "settings file";

/**
 * Loads a settings file strictly, as every store is read (MDamagedFile::Read; the user's own
 * settings may be links). Throws when something is there but is no regular file, does not load
 * whole, has another root than `rootName` (a file of another program, or of another shape, whose
 * elements would be written back as settings). A missing file gives an empty tree.
 */
void LoadWholeSettingsFile(MXmlItem& tree, const MStringT<60>& path, const char* rootName)
{
    MStringT<60> reason;
    const MDamagedFile::Result result = MDamagedFile::Read(tree, path, SettingsLinks, MStringT<60>(rootName), reason);
    if (result == MDamagedFile::Result::Damaged)
        throw MException::General(reason);
}

/**
 * Loads a settings file; a missing or damaged one gives an empty tree under the expected root
 * name. A damaged one (there, but it does not load whole) is kept aside and reported: true.
 */
bool LoadSettingsTree(MXmlItem& tree, const MStringT<60>& path, const char* rootName)
{
    bool damaged = false;
    try
    {
        LoadWholeSettingsFile(tree, path, rootName);
    }
    catch (MException& error)
    {
        tree.Clear();
        damaged = true;
        WriteErrorToLog(MDamagedFile::Refuse(path, SettingsKind, error.GetMessage(), "its settings start from their defaults"));
    }
    tree.SetName(MStringT<60>(rootName));
    return damaged;
}
} // namespace

void MStowbayEngine::LoadSettings()
{
    MLockerT<1> lock(SettingsLock);
    PackageSettingsFile = GetSettingsFile(MStringT<60>("SettingsPackage.xml"));
    PackageSettingsDamaged = LoadSettingsTree(PackageSettings, PackageSettingsFile, "StowbayPackagesSettings");
    PluginSettingsFile = GetSettingsFile(MStringT<60>("SettingsPlugins.xml"));
    PluginSettingsDamaged = LoadSettingsTree(PluginSettings, PluginSettingsFile, "StowbayPluginsSettings");
    // A file without a package's element (an empty settings root) has lost the marks as a
    // damaged one has; a missing file is a first start, whose plugins keep their own marks.
    PackageMarksMissing = PackageSettingsDamaged ||
                          (PackageSettings.GetExistingSubItem(MStringT<60>("item")) == nullptr && MFile::Exists(PackageSettingsFile));

    // Only looked up: the folder is made when offline data or an installer is written into it.
    const MStringT<60> downloads = MPathFormat<0>::AppendPath(MFile::SystemPath::Peek(MFile::SystemPath::Download), MCompany);
    DownloadPath = MStowbayXml::GetText(PackageSettings, "DownloadPath", downloads);
    Vst3CustomPath = MStowbayXml::GetText(PackageSettings, "VST3CustomPath");
    OfflineFolderPath = MStowbayXml::GetText(PackageSettings, "OfflineFolderPath", DownloadPath);
    if (OfflineFolderPath.IsEmpty())
        OfflineFolderPath = DownloadPath;
}

void MStowbayEngine::TakeStateFromInstallRecords()
{
    MLockerT<1> lock(MainLock);
    for (MPackageItem* package : PackageItems)
        if (package->Installed && UnsettledInstallations.count(package->Name.GetSTDString()) && ReadInstallRecord(package->Name).Damaged)
        {
            package->SetNotInstalled();
            if (package->Plugin)
                TakeInstalledState(*package->Plugin);
        }
    if (!PackageMarksMissing && !PluginSettingsDamaged)
        return;
    if (PackageMarksMissing)
        for (MPackageItem* package : PackageItems)
        {
            // The file held no marks (an empty one, or a damaged one kept aside): a package
            // starts not installed unless its record says that its files are on the disk.
            const MInstallRecord record = ReadInstallRecord(package->Name);
            if (!record.Installed)
                continue;
            if (!record.Version.IsEmpty())
                package->Version = record.Version;
            package->SetInstalled();
        }
    // A plugin follows its packages; one without a package has only the mark of its own file,
    // which stands unless that file is the damaged one.
    for (MPluginItem* plugin : PluginItems)
        if (PluginSettingsDamaged || GetMainPackage(*plugin) != nullptr)
            TakeInstalledState(*plugin);
}

MStoreSave MStowbayEngine::SaveSettingsFile(const MXmlItem& tree, const MStringT<60>& path, const char* kind, const MFile::InOneStep& how,
                                            MFailedSave failure)
{
    return SaveStore(path, kind, [&tree](MStream& file) { tree.SaveXML(file, false, false); }, how, failure);
}

void MStowbayEngine::SaveSettings(int type, MDurability durability)
{
    const auto save = [&](MSettingsFiles::Enum file, const MXmlItem& tree, const MStringT<60>& path) {
        // An engine that was given no settings files (LoadSettings names them) has none to write.
        if ((type & file) == 0 || path.IsEmpty())
            return;
        MLockerT<1> lock(SettingsLock);
        const bool owed = (SettingsNotWaitedFor & file) != 0;
        if (durability == MDurability::WrittenBack)
        {
            // Marked first: a save that fails on the way may have replaced the file.
            SettingsNotWaitedFor |= file;
            if (SaveSettingsFile(tree, path, SettingsKind, MFile::InOneStep(durability, SettingsLinks)) == MStoreSave::Unchanged && !owed)
                SettingsNotWaitedFor &= ~file;
            return;
        }
        // What this run wrote is flushed; a file it has not written without waiting holds what is
        // on the disk already, and only a change is worth the wait. A save that fails has told so,
        // and the next save point writes the state again.
        const MDurability wait = owed ? MDurability::WaitForDisk : MDurability::WaitForDiskWhenChanged;
        if (SaveSettingsFile(tree, path, SettingsKind, MFile::InOneStep(wait, SettingsLinks)) != MStoreSave::Failed)
            SettingsNotWaitedFor &= ~file;
    };
    save(MSettingsFiles::Packages, PackageSettings, PackageSettingsFile);
    save(MSettingsFiles::Plugins, PluginSettings, PluginSettingsFile);
}

void MStowbayEngine::SaveAtEnd()
{
    WriteOptions();
    SaveSettings(MSettingsFiles::Both, MDurability::WaitForDisk);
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
