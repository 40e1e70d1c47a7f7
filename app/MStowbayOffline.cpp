// Offline installation data: a folder that a computer with a connection prepares for one without
// ("KWPKG" with the package files and their MD5 lists, the package database
// "KWINSTALLERDATABASE.mbx", and on request the application installers), the commands that
// choose, fetch and write it, and the loading of such a folder into the settings folder.

#include "app/MStowbayEngine.h"

#include "app/MStowbayItems.h"
#include "app/MStowbayPluginItem.h"
#include "app/MStowbayXml_p.h"
#include "kernel/MAccount.h"
#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "kernel/MFileSystemRoot.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MPathFormat.h"
#include "kernel/MStringCompare.h"
#include "kernel/MStringFormatter.h"
#include "kernel/MSystemInfo.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <system_error>

namespace fs = std::filesystem;

namespace
{
const MStringT<60> PackageFolderName("KWPKG");
const MStringT<60> DatabaseFileName("KWINSTALLERDATABASE.mbx");
/** Where a load gathers the new package cache before it replaces the old one. */
const MStringT<60> StagedPackageFolderName("KWPKG.loading");
/** Where the old package cache waits while the new one takes its place. */
const MStringT<60> PreviousPackageFolderName("KWPKG.previous");
/** The largest package database read into memory (far above any real catalogue). */
constexpr int64_t MaximalDatabaseSize = int64_t(1) << 30;

bool SameText(const MStringT<60>& a, const MStringT<60>& b)
{
    return CompareStrings(a, 0, b, 0, INT_MAX) == 0;
}

MStringT<60> Join(const MStringT<60>& folder, const MStringT<60>& name)
{
    return MPathFormat<0>::AppendPath(folder, name);
}

/** The rule of the log that frames the writing of offline data. */
MStringT<60> Rule()
{
    return MStringT<60>(std::string(289, '=').c_str());
}

bool HasReleasedVersion(const MStringT<60>& version)
{
    return !version.IsEmpty() && !SameText(version, MStringT<60>("n.a."));
}

/**
 * A version from the package database becomes part of a file name in the package cache and in
 * the offline folder: only letters, digits, ".", "-" and "_" are taken, so that no version can
 * name a file elsewhere.
 */
bool IsSafeVersion(const MStringT<60>& version)
{
    const std::string text = version.GetSTDString();
    return !text.empty() && text.size() <= 64 && text != "." && text != ".." &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isalnum(c) || c == '.' || c == '-' || c == '_'; });
}

/**
 * The installers' version tag: the application version "NN.NN" with its "." replaced by "_".
 * Empty when no version list was read or its version is not of that form, so that no installer
 * name is ever built from anything else.
 */
MStringT<60> GetVersionTag(const MStringT<60>& version)
{
    const std::string text = version.GetSTDString();
    const bool form = text.size() == 5 && text[2] == '.' &&
                      std::all_of(text.begin(), text.end(), [](unsigned char c) { return c == '.' || std::isdigit(c); });
    if (!form)
        return MStringT<60>();
    MStringT<60> tag = version;
    tag.ReplaceT(MStringT<60>("."), MStringT<60>("_"), 1);
    return tag;
}

/** A name holds one of the installer endings after its first character. */
bool HasInstallerEnding(const MStringT<60>& name)
{
    for (const char* ending : {"_setup.exe", "_setupmac.zip", "_setupmac.pkg"})
        if (name.SearchT(MStringT<60>(ending), 1) > 0)
            return true;
    return false;
}

/** The native path with what exists of it resolved (links and ".." steps), for comparing folders. */
fs::path Resolved(const MStringT<60>& path)
{
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(MFileSystemRoot::GetNativePath(path), error);
    return error ? fs::path(MFileSystemRoot::GetNativePath(path)).lexically_normal() : resolved;
}

/** Whether `inner` is `outer` or lies below it. */
bool IsSameOrInside(const fs::path& inner, const fs::path& outer)
{
    auto [end, ignored] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    return end == outer.end() || (std::next(end) == outer.end() && end->empty());
}

MStringT<60> FromNative(const fs::path& path)
{
    return MFileSystemRoot::FromNative(path.c_str());
}

/**
 * Copies the folder tree `from` (itself a real folder) into the new folder `to`: folders and
 * regular files only. A link or any other kind of entry throws, so nothing that an offline folder (outside data) links
 * to is ever copied into the package cache.
 */
void CopyPlainTree(const fs::path& from, const fs::path& to)
{
    // The folder itself too: a link in its place would bring whatever folder it names.
    if (!fs::is_directory(fs::symlink_status(from)))
        throw MException::General(MStringT<60>::Format("{0} is not a folder.").arg(FromNative(from)));
    fs::create_directories(to);
    for (fs::recursive_directory_iterator entry(from), end; entry != end; ++entry)
    {
        const fs::path target = to / fs::relative(entry->path(), from);
        const fs::file_status status = entry->symlink_status();
        if (fs::is_directory(status))
            fs::create_directory(target);
        else if (fs::is_regular_file(status))
            fs::copy_file(entry->path(), target, fs::copy_options::overwrite_existing);
        else
            throw MException::General(MStringT<60>::Format("{0} is neither a file nor a folder.").arg(FromNative(entry->path())));
    }
}

/**
 * Adds to the staged cache `staged` every file of the current cache `current` that the new one
 * lacks, so that packages of earlier loads stay: linked where the file system allows, else copied.
 * Links and other entries of the current cache are left out.
 */
void KeepEarlierFiles(const fs::path& current, const fs::path& staged)
{
    for (fs::recursive_directory_iterator entry(current), end; entry != end; ++entry)
    {
        const fs::path target = staged / fs::relative(entry->path(), current);
        const fs::file_status status = entry->symlink_status();
        if (fs::is_directory(status))
            fs::create_directories(target);
        else if (fs::is_regular_file(status) && !fs::exists(fs::symlink_status(target)))
        {
            std::error_code linkError;
            fs::create_hard_link(entry->path(), target, linkError);
            if (linkError)
                fs::copy_file(entry->path(), target);
        }
    }
}

void RemoveQuietly(const fs::path& path)
{
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

/**
 * The account that controls the settings folder: the package cache and what a load stages
 * beside it are made, swapped and removed with its rights alone.
 */
MAccount GetSettingsAccount()
{
    try
    {
        return MFileSystemRoot::GetAccountOf(MFileSystemRoot::FromNative(MFileSystemRoot::GetNativePath(SettingsPath).c_str()));
    }
    catch (MException&)
    {
        return MAccount::GetActing();
    }
}

/**
 * Renames the entry `from` of the settings folder to `to` there, through the folder's handle
 * (reached the one way) with the rights of the account that controls it, never replacing what
 * stands at `to`: 0, or the system's error.
 */
int RenameInSettings(const MStringT<60>& from, const MStringT<60>& to)
{
    const std::string target = MFileSystemRoot::ToNative(to);
    const int renamed = MFileSystemRoot::AtEntry(Join(SettingsPath, from), [&target](int folder, const char* name) {
        return ::renameat2(folder, name, folder, target.c_str(), RENAME_NOREPLACE);
    });
    return renamed == 0 ? 0 : errno;
}

/** Whether an entry of whatever kind stands at the name in the settings folder (looked at as RenameInSettings). */
bool IsInSettings(const MStringT<60>& name, bool folder = false)
{
    struct stat status{};
    return MFileSystemRoot::AtEntry(Join(SettingsPath, name), [&status](int parent, const char* entry) {
               return ::fstatat(parent, entry, &status, AT_SYMLINK_NOFOLLOW);
           }) == 0 &&
           (!folder || S_ISDIR(status.st_mode));
}
} // namespace

//==================================================================================================
// The user's side: defaults of the engine alone

bool MStowbayEngine::ChooseOfflinePlugins(const MStringList&, MStringList&)
{
    return false;
}

bool MStowbayEngine::ChooseOfflineDataFolder(MStringT<60>&)
{
    return false;
}

void MStowbayEngine::CloseForSelfUpdate()
{
}

//==================================================================================================
// The offline panel's commands

void MStowbayEngine::OnChangeOfflineFolderPath()
{
    OfflineFolderPath = MPathFormat<0>::GetCorrectPath(OfflineFolderPath);
    SetPackageSetting("OfflineFolderPath", MVariant(MPathFormat<0>::GetCorrectPath(OfflineFolderPath)));
    SaveSettings(MSettingsFiles::Packages);
}

void MStowbayEngine::OnSelectOfflinePlugins()
{
    try
    {
        MStringList ticked;
        // Only OK takes the ticks: a window closed any other way leaves the selection as it was.
        if (ChooseOfflinePlugins(GetPluginNamesList(), ticked))
            OfflinePluginSelection = ticked;
    }
    catch (MException& exception)
    {
        ShowMessage(MStowbayMessage::Error, exception.GetMessage());
    }
}

bool MStowbayEngine::EnsureOfflineFolder()
{
    if (OfflineFolderPath.IsEmpty())
    {
        ShowMessage(MStowbayMessage::Error, MStringT<60>("No target folder for offline installation data is set. Please set correct folder first!"));
        return false;
    }
    try
    {
        // The writer replaces the folder's "KWPKG": in the settings folder that is the package
        // cache the data are copied from.
        if (IsSameOrInside(Resolved(OfflineFolderPath), Resolved(SettingsPath)))
        {
            ShowMessage(MStowbayMessage::Error,
                        MStringT<60>::Format("The folder {0} is the settings folder of {1} or lies inside it, so it cannot hold offline "
                                             "installation data.\nPlease set a different folder.")
                            .arg(OfflineFolderPath)
                            .arg(StowbayStr));
            return false;
        }
        if (MFile::IsDirectory(OfflineFolderPath))
            return true;
        OfflineFolderPath = MPathFormat<0>::GetCorrectPath(OfflineFolderPath);
        MFile::CreatePath(OfflineFolderPath);
        return true;
    }
    catch (MException& exception)
    {
        MStringT<60> message("Cannot create target folder: ");
        message << OfflineFolderPath << " Please set folder with offline installation data in different location.\n " << exception.GetMessage();
        ShowMessage(MStowbayMessage::Error, message);
        return false;
    }
}

void MStowbayEngine::OnDownloadOfflineInstallData()
{
    // Questions are asked without MainLock: the download thread must never spin on it while a
    // dialog is open.
    if (OfflineDownloadMode.load() != 0)
    {
        if (!AskYesNo(MStringT<60>("Do you really want to cancel the download of the offline installation data?"), false))
            return;
        MLockerT<1> lock(MainLock);
        if (OfflineDownloadMode.load() == 0)
            return;
        OfflineDownloadCancelled = 1;
        SetStopAllOfflineDownloads(true);
        for (MPackageItem* package : PackageItems)
            package->CancelInstall();
        return;
    }
    try
    {
        if (RunMode.load() != MRunMode::Idle || Installing.load())
        {
            ShowMessage(MStowbayMessage::InformationOK, MStringT<60>("Please wait until the current addon installation is finished."));
            return;
        }
        if (OfflinePluginSelection.Count == 0)
            OnSelectOfflinePlugins();
        if (OfflinePluginSelection.Count == 0)
        {
            ShowMessage(MStowbayMessage::Error, MStringT<60>("No plugin was selected, so the download of installation data will not be performed.\n"
                                                             "Please select at least one plugin to include in the offline installation data."));
            return;
        }
        if (!AskYesNo(MStringT<60>("This process takes some time. Do you really want to prepare the folder with offline installation data "
                                   "for another machine? Once it's done, you will be notified."),
                      true))
            return;
        if (!EnsureOfflineFolder())
            return;
        WriteToLog(MStringT<60>("\nOnDownloadOfflineInstallData()"));
        MLockerT<1> lock(MainLock);
        if (RunMode.load() != MRunMode::Idle || OfflineDownloadMode.load() != 0)
            return;
        OfflineDownloadCaption = "Stop download";
        OfflineDownloadCancelled = 0;
        SetStopAllOfflineDownloads(false);
        StartOfflineDownloadPKGs();
    }
    catch (MException& exception)
    {
        ShowMessage(MStowbayMessage::Error, exception.GetMessage());
    }
}

void MStowbayEngine::SetStopAllOfflineDownloads(bool stop)
{
    StopOfflineDownloads.exchange(stop ? 1 : 0);
    if (!StopOfflineDownloads.load())
        return;
    OfflineDownloadMode = 2;
    AbortRunningTransfer();
}

bool MStowbayEngine::IsOfflinePackage(const MPackageItem& package) const
{
    // Fonts and the packages every plugin of the company needs ("gbyplugcompany", the plugin
    // binaries among them) go with any choice: without them the chosen plugins cannot be
    // installed from the data.
    if (SameText(package.Name, MStringT<60>("Fonts")) || SameText(package.Flags, MStringT<60>("gbyplugcompany")))
        return true;
    if (package.PluginName.IsEmpty())
        return false;
    for (const MStringT<60>& name : OfflinePluginSelection)
        if (SameText(name, package.PluginName))
            return true;
    return false;
}

MStringList MStowbayEngine::GetOfflineVersions(const MPackageItem& package) const
{
    MStringList versions;
    const auto add = [&versions, &package](const MStringT<60>& version) {
        if (IsSafeVersion(version))
            versions.Add(version);
        else
            WriteToLog(MStringT<60>::Format("  Package {0} has a version that is no plain name and is left out: {1}").arg(package.Name).arg(version));
    };
    if (HasReleasedVersion(package.Version))
        add(package.Version);
    // Shared packages go in their current version only, as they were fetched.
    const bool shared = SameText(package.Name, MStringT<60>("Fonts")) || SameText(package.Flags, MStringT<60>("gbyplugcompany"));
    if (!OfflineAllVersions || shared || !package.DatabaseItem)
        return versions;
    MXmlItem::Iterator child;
    child.Reset(package.DatabaseItem, true);
    while (++child)
    {
        MXmlItem& element = *child.Get();
        const MStringT<60> version = element.GetAttribute("version", MStringT<60>());
        if (version.IsEmpty() || MStowbayXml::GetInteger(element, "beta", 0) != 0 || SameText(version, package.Version))
            continue;
        add(version);
    }
    return versions;
}

void MStowbayEngine::DownloadKWPluginPackages()
{
    OfflineAllVersions = Options.OffAllVersions;
    if (OfflineAllVersions)
        WriteToLog(MStringT<60>("Offline data: including all released versions of the selected plugins."));
    bool fontsChosen = false;
    for (const MStringT<60>& name : OfflinePluginSelection)
        fontsChosen = fontsChosen || SameText(name, MStringT<60>("Fonts"));
    for (MPackageItem* package : PackageItems)
    {
        package->ClearOfflineDownloadQueue();
        if (!IsOfflinePackage(*package))
            continue;
        if (SameText(package->Name, MStringT<60>("Fonts")) && !fontsChosen)
        {
            // Named once: the selection is kept for the next download and must not grow with it.
            OfflinePluginSelection.Add(MStringT<60>("Fonts"));
            fontsChosen = true;
        }
        if (!HasReleasedVersion(package->Version))
        {
            WriteToLog(MStringT<60>::Format("  Package {0} has no released version and is left out.").arg(package->Name));
            continue;
        }
        if (GetOfflineVersions(*package).Count > 1)
            package->QueueAllVersionsForOfflineDownload();
        package->Download = true;
        package->Install = false;
        package->UpdateStatus();
    }
}

void MStowbayEngine::StartOfflineDownloadPKGs()
{
    DownloadKWPluginPackages();
    InitializePkgsProgress(true);
    OfflineDownloadMode = 2;
    AbortRunningTransfer();
    EnableInstallControls(false, OfflineDownloadMode.load());
    SaveSettings(MSettingsFiles::Packages);
}

void MStowbayEngine::FinalizeOfflineDataDownload()
{
    FinalizeOfflinePending.exchange(0);
    SetDownloadInfo(MStringT<60>::Format("Folder '{0}' containing offline installation data is successfully created!").arg(OfflineFolderPath), true, 0);
    ShowMessage(MStowbayMessage::InformationOK,
                MStringT<60>::Format("Offline installation data successfully created at:\n\n{0}\n\nCopy this folder i.e. to an external drive, and "
                                     "on the target computer, click the Load offline installation data button.")
                    .arg(OfflineFolderPath));
    WriteToLog(MStringT<60>("Offline folder successfully created!"));
    WriteToLog(Rule());
}

//==================================================================================================
// Writing the folder (download thread)

bool MStowbayEngine::CopyOfflineDataToDestinationFolder()
{
    const auto stopped = [this] { return StopOfflineDownloads.load() != 0 || OfflineDownloadCancelled.load() != 0; };
    const auto tell = [this](const MStringT<60>& message) {
        ShowDialogFromDownloadThread(message, 0, MStringT<60>(), MStringT<60>(), MStringT<60>(), 2, 0, MStringT<60>());
    };
    const MStringT<60> folder = OfflineFolderPath;
    WriteToLog(Rule());
    WriteToLog(MStringT<60>("\nCopying packages to destination offline folder..."));
    try
    {
        const MStringT<60> target = Join(folder, PackageFolderName);
        if (MFile::Exists(target))
        {
            WriteToLog(MStringT<60>("Target folder: ") << target << " exists, deleting it.");
            try
            {
                MFile::Delete(target);
                WriteToLog(MStringT<60>("Target folder: ") << target << " successfully deleted.\n");
            }
            catch (MException& exception)
            {
                tell(MStringT<60>("Error deleting target folder: ") << target << " " << exception.GetMessage());
            }
        }
        SetDownloadInfo(MStringT<60>("Copying packages to ") << folder, true, 0.8);

        int missing = 0;
        for (MPackageItem* package : PackageItems)
        {
            if (stopped())
                return false;
            if (!IsOfflinePackage(*package) || !IsValidPackagePath(package->Path))
                continue;
            const MStringT<60> destination = Join(folder, package->GetFolder(0));
            const MStringT<60> cache = Join(SettingsPath, package->GetFolder(0));
            for (const MStringT<60>& version : GetOfflineVersions(*package))
            {
                if (stopped())
                    return false;
                const MStringT<60> name = package->GetPackageFileName(version);
                const MStringT<60> source = Join(cache, name);
                const MStringT<60> list = MStringT<60>(source) << ".md5";
                if (!MFile::IsFile(source) || !MFile::IsFile(list))
                {
                    WriteToLog(MStringT<60>("Package ") << source << " is not in the package cache, not copied.");
                    ++missing;
                    continue;
                }
                MFile::CreatePath(destination);
                MFile::CopyFile(source, Join(destination, name));
                MFile::CopyFile(list, Join(destination, MStringT<60>(name) << ".md5"));
                WriteToLog(MStringT<60>("File: ") << source << " (+ md5) successfully copied to: " << destination);
            }
        }
        if (missing > 0)
        {
            tell(MStringT<60>::Format("{0} installation package(s) could not be found and are missing in the offline installation data.\n"
                                      "Please create the offline installation data again.")
                     .arg(missing));
            return false;
        }
        WriteToLog(MStringT<60>("\nAll packages successfully copied to target offline folder."));
        SetDownloadInfo(MStringT<60>("All packages successfully copied to target offline folder"), true, 0.9);

        MFile::WriteInOneStep(Join(folder, DatabaseFileName), [this](MStream& file) { Database.SaveMBX(file, true); }, MDurability::WaitForDisk);
        WriteToLog(MStringT<60>("\nFile INSTALLERDATABASE.mbx successfully copied."));

        const MStringT<60> tag = GetVersionTag(LatestVersion);
        if (stopped())
            return false;
        if (!tag.IsEmpty())
        {
            MStringList names;
            MFile::GetFileList(0, 1, folder, folder, 0, names);
            for (const MStringT<60>& name : names)
                if (name.SearchT(MStringT<60>("Kestowe_"), 0) >= 0 && HasInstallerEnding(name) && name.SearchT(tag, 0) < 0)
                {
                    try
                    {
                        MFile::DeleteFile(Join(folder, name));
                    }
                    catch (MException&)
                    {
                    }
                }
        }

        const bool pc = Options.OffInstallerPC;
        const bool mac = Options.OffInstallerMac;
        bool installers = true;
        if ((pc || mac) && tag.IsEmpty())
        {
            // Without the version list the installers' names are unknown: none is fetched, and the
            // data are not reported as complete.
            WriteToLog(MStringT<60>("No application version is known, the installers are not added to the offline installation data."));
            tell(MStringT<60>("The installers of the application could not be added to the offline installation data: the list of its "
                              "versions could not be read.\nPlease check your internet connection and create the offline installation "
                              "data again."));
            installers = false;
        }
        const double step = pc && mac ? 0.025 : 0.05;
        double progress = 0.9;
        if (pc && !tag.IsEmpty())
        {
            const MStringT<60> name = MStringT<60>::Format("Kestowe_{0}_setup.exe").arg(tag);
            SetDownloadInfo(MStringT<60>("Downloading setup: ") << name << " ...", true, progress);
            installers = DownloadInstaller(name) && installers;
            progress += step;
            SetDownloadInfo(MStringT<60>("Setup: ") << name << " downloaded successfully.", true, progress);
        }
        if (stopped())
            return false;
        if (mac && !tag.IsEmpty())
        {
            const MStringT<60> name = MStringT<60>::Format("Kestowe_{0}_setupmac.zip").arg(tag);
            SetDownloadInfo(MStringT<60>("Downloading setup: ") << name << " ...", true, progress);
            installers = DownloadInstaller(name) && installers;
            progress += step;
            SetDownloadInfo(MStringT<60>("Setup: ") << name << " downloaded successfully.", true, progress);
        }
        return !stopped() && installers;
    }
    catch (MException& exception)
    {
        if (!stopped())
            tell(MStringT<60>::Format("Copying the offline installation data to {0} failed.\n\n{1}").arg(folder).arg(exception.GetMessage()));
        WriteToLog(MStringT<60>("Copying the offline installation data failed: ") << exception.GetMessage());
        SetDownloadInfo(exception.GetMessage(), false, 0);
        return false;
    }
}

//==================================================================================================
// Loading a folder (GUI thread)

void MStowbayEngine::OnLoadOfflineInstallData()
{
    if (RunMode.load() != MRunMode::Idle || Installing.load() || OfflineDownloadMode.load() != 0)
    {
        ShowMessage(MStowbayMessage::InformationOK, MStringT<60>("Please wait until the current addon installation is finished."));
        return;
    }
    MStringT<60> folder;
    if (ChooseOfflineDataFolder(folder))
        LoadOfflineInstallationData(folder);
}

void MStowbayEngine::LoadOfflineInstallationData(const MStringT<60>& folder)
{
    WriteToLog(MStringT<60>("\nOnLoadOfflineInstallData(), path: ") << folder);
    MStringT<60> startupPath;
    {
        MLockerT<1> lock(SettingsLock);
        startupPath = PackageSettings.GetAttribute("OfflineDataStartupPath", MStringT<60>());
    }
    if (!startupPath.IsEmpty())
    {
        // The load after a self-update from this folder: its installer is not offered again.
        SetPackageSetting("OfflineDataStartupPath", MVariant(MStringT<60>()));
        SaveSettings(MSettingsFiles::Packages);
    }
    else
    {
        MStringList names;
        MFile::GetFileList(0, 1, folder, folder, 0, names);
        for (const MStringT<60>& name : names)
        {
            if (name.SearchT(MStringT<60>("Kestowe_"), 0) < 0 || name.SearchT(MStringT<60>("_setupmac.zip"), 1) <= 0)
                continue;
            MStringT<60> version = name.GetSubString(std::min(name.GetLength(), StowbayStr.GetLength() + 1), 5);
            version.ReplaceT(MStringT<60>("_"), MStringT<60>("."), 1);
            if (!MIsNewerVersion(version, MStringT<60>(STOWBAYVERSION)))
                continue;
            bool update = true;
            if (Options.AutoSelfUpdate)
                ShowMessage(MStowbayMessage::InformationOK, MStringT<60>("A new version ") << version << " of Stowbay is available. Updating now.");
            else
                update = AskYesNo(MStringT<60>::Format("A new version {0} of Stowbay is available. Would you like to update now?").arg(version), true);
            if (update)
            {
                const MStringT<60> archive = Join(folder, name);
                const MStringT<60> reason = VerifySelfUpdateSetup(archive);
                if (reason.IsEmpty())
                {
                    SetPackageSetting("OfflineDataStartupPath", MVariant(folder));
                    PerformSelfUpdate(archive);
                    CloseForSelfUpdate();
                    return;
                }
                WriteToLog(MStringT<60>("Self update from the offline installation data cancelled: ") << reason);
                ShowMessage(MStowbayMessage::Error,
                            MStringT<60>("Cannot update Stowbay from the offline installation data, its installer failed verification.\n\n") << reason);
            }
            break;
        }
    }

    const MStringT<60> database = Join(folder, DatabaseFileName);
    // Read once, without waiting on a pipe or a device planted in its place: what is loaded is
    // what is copied.
    std::string databaseBytes;
    const bool databaseRead = MFile::ReadSmallFile(database, MaximalDatabaseSize, databaseBytes);
    if (!databaseRead && !MFile::Exists(database))
    {
        ShowMessage(MStowbayMessage::Error,
                    MStringT<60>("The folder with offline installation data is incomplete; the file ")
                        << database
                        << " is missing.\nPlease double-check that you have selected the correct folder with the offline installation data for "
                           "loading.\nIf you are sure the folder path is correct, it is incomplete and you need to download the offline "
                           "installation data again.");
        return;
    }
    // Everything is checked and gathered before anything of the settings folder changes, so a
    // load that fails leaves the database, the package items and the package cache as they were.
    const MStringT<60> packages = Join(folder, PackageFolderName);
    if (!MFile::IsDirectory(packages))
    {
        ShowMessage(MStowbayMessage::Error, MStringT<60>("Folder with offline installation data is incomplete: missing folder with packages. \n"
                                                         "Please download the offline installation data again."));
        return;
    }
    MXmlItem loaded;
    try
    {
        if (!databaseRead)
            throw MException::General(MStringT<60>::Format(" The file {0} is not a readable file.").arg(database));
        MMemoryStream stream;
        stream.Attach(databaseBytes.data(), static_cast<long long>(databaseBytes.size()));
        loaded.LoadMBXCompressed(stream);
    }
    catch (MException& exception)
    {
        ShowMessage(MStowbayMessage::Error, MStringT<60>("Cannot load file ") << DatabaseFileName
                                                << ", please contact our support, or try creating the offline installation data again."
                                                << exception.GetMessage());
        return;
    }

    SetDownloadInfo(MStringT<60>("Loading offline installation data..."), true, 0);
    WriteToLog(MStringT<60>("\nCopying folder '(KW)PKG' from : ") << folder << "to user data folder: " << SettingsPath);
    // The copy, the swap and what they leave are the settings folder's account's work.
    std::optional<MActingAs> settingsAccount;
    settingsAccount.emplace(GetSettingsAccount());
    const fs::path cache(MFileSystemRoot::GetNativePath(Join(SettingsPath, PackageFolderName)));
    const fs::path staged(MFileSystemRoot::GetNativePath(Join(SettingsPath, StagedPackageFolderName)));
    const fs::path previous(MFileSystemRoot::GetNativePath(Join(SettingsPath, PreviousPackageFolderName)));
    const MStringT<60> settingsDatabase = Join(SettingsPath, DatabaseFileName);
    RemoveQuietly(staged);
    RemoveQuietly(previous);
    try
    {
        CopyPlainTree(fs::path(MFileSystemRoot::GetNativePath(packages)), staged);
        if (fs::is_directory(fs::symlink_status(cache)))
            KeepEarlierFiles(cache, staged);
    }
    catch (std::exception& exception)
    {
        RemoveQuietly(staged);
        ShowMessage(MStowbayMessage::Error, MStringT<60>("Cannot copy folder with packages from offline installation folder to:  ")
                                                << SettingsPath << " Try to delete the target folder: " << SettingsPath
                                                << " and then try again. " << MStringT<60>(exception.what()));
        return;
    }
    catch (MException& exception)
    {
        RemoveQuietly(staged);
        ShowMessage(MStowbayMessage::Error, MStringT<60>("Cannot copy folder with packages from offline installation folder to:  ")
                                                << SettingsPath << " Try to delete the target folder: " << SettingsPath
                                                << " and then try again. " << exception.GetMessage());
        return;
    }

    // The swap: the database file in one step, then the staged cache in place of the old one.
    std::string formerDatabase;
    const bool hadDatabase = MFile::ReadSmallFile(settingsDatabase, MaximalDatabaseSize, formerDatabase);
    try
    {
        WriteToLog(MStringT<60>("\nCopying file : ") << database << "to user data...");
        MFile::WriteInOneStep(settingsDatabase, databaseBytes.data(), static_cast<long long>(databaseBytes.size()), MDurability::WaitForDisk);
        WriteToLog(MStringT<60>("\nSuccess."));
    }
    catch (MException& exception)
    {
        RemoveQuietly(staged);
        ShowMessage(MStowbayMessage::Error, MStringT<60>("Cannot copy file ") << DatabaseFileName << " to:  " << SettingsPath
                                                << " Try to delete the file in target folder.\n" << exception.GetMessage());
        return;
    }
    const bool hadCache = IsInSettings(PackageFolderName);
    int error = hadCache ? RenameInSettings(PackageFolderName, PreviousPackageFolderName) : 0;
    if (error == 0)
        error = RenameInSettings(StagedPackageFolderName, PackageFolderName);
    if (error != 0)
    {
        if (hadCache && !IsInSettings(PackageFolderName))
            RenameInSettings(PreviousPackageFolderName, PackageFolderName);
        RemoveQuietly(staged);
        try
        {
            if (hadDatabase)
                MFile::WriteInOneStep(settingsDatabase, formerDatabase.data(), static_cast<long long>(formerDatabase.size()),
                                      MDurability::WaitForDisk);
            else
                MFile::DeleteFile(settingsDatabase);
        }
        catch (MException&)
        {
        }
        ShowMessage(MStowbayMessage::Error, MStringT<60>("Cannot copy folder with packages from offline installation folder to:  ")
                                                << SettingsPath << " Try to delete the target folder: " << SettingsPath
                                                << " and then try again. " << MFileSystemRoot::FromNative(std::strerror(error)));
        return;
    }
    RemoveQuietly(previous);
    settingsAccount.reset();
    {
        MLockerT<1> lock(MainLock);
        Database = loaded;
        FillPackageItems();
        SetPluginInfoToPkgs();
    }

    OfflineDataLoaded = true;
    const MStringT<60> success("Offline installation data has been successfully loaded.");
    ShowMessage(MStowbayMessage::Information, success);
    SetDownloadInfo(success, false, 0);
    WriteToLog(MStringT<60>("\nAll mandatory offline installation data successfully loaded."));
    UpdateControlsInOfflineMode();
    CheckForUpdates(1);
}

//==================================================================================================
// What a killed load left

void MStowbayEngine::RemoveLeftoverPackageFolders()
{
    std::error_code error;
    const auto native = [](const MStringT<60>& name) { return fs::path(MFileSystemRoot::GetNativePath(Join(SettingsPath, name))); };
    // With the rights of the account that controls the settings folder, whatever stands on its way.
    const MActingAs acting(GetSettingsAccount());
    // The old cache is moved aside only once the new one is whole: a load killed before the new
    // one took its place ends as it would have.
    if (!IsInSettings(PackageFolderName) && IsInSettings(PreviousPackageFolderName, true) && IsInSettings(StagedPackageFolderName, true))
    {
        if (RenameInSettings(StagedPackageFolderName, PackageFolderName) == 0)
            WriteToLog(MStringT<60>("Completed the package cache a killed load of offline data left: ") << Join(SettingsPath, PackageFolderName));
    }
    for (const MStringT<60>& name : {StagedPackageFolderName, PreviousPackageFolderName})
    {
        const fs::path left = native(name);
        if (!fs::exists(fs::symlink_status(left, error)))
            continue;
        // A link is removed itself, and so is every link inside: none is followed.
        fs::remove_all(left, error);
        if (error)
            NameLeftoverKept(MStringT<60>::Format("The folder \"{0}\" a killed load of offline data left cannot be removed: {1}.")
                                         .arg(Join(SettingsPath, name))
                                         .arg(MStringT<60>(error.message().c_str())));
        else
            WriteToLog(MStringT<60>("Removed the folder a killed load of offline data left: ") << Join(SettingsPath, name));
    }
}
