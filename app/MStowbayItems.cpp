/*
 * Keeps the state of one installation package during a run: where its file lies on the server and
 * on disk, which version is wanted and how far its progress has come. The constructor reads the
 * state from the settings element, and UpdateStatus writes it back after the marks change.
 * CheckAvailableVersions has to run before SetVersion and IsPackageUpdateAvailable, because it
 * fills in the latest versions they work with. While OfflineVersion is set, it replaces Version in
 * addresses, paths and sizes, so one item can fetch a queue of versions one after another.
 */
#include "app/MStowbayItems.h"

#include "app/MStowbayPluginItem.h"
#include "app/MStowbayVersions.h"
#include "app/MStowbayXml_p.h"
#include "kernel/MDateTime.h"
#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "kernel/MFileSystemRoot.h"
#include "kernel/MPathFormat.h"
#include "kernel/MStringCompare.h"
#include "kernel/MStringFormatter.h"
#include "kernel/MSystemInfo.h"
#include "kernel/MSystemPath.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <sys/stat.h>

using MStowbayXml::GetFlag;
using MStowbayXml::GetText;

namespace
{
// Stands in LatestVersion when the package has no database element. It is a text like a real
// version, so SetVersion and SetNotInstalled test for it before copying LatestVersion into
// Version; otherwise it would end up in file names.
const MStringT<60> NotAvailable("n.a.");

bool SameText(const MStringT<60>& a, const MStringT<60>& b)
{
    return CompareStrings(a, 0, b, 0, INT_MAX) == 0;
}

/** The release time of a version element; throws the required-attribute MException without "time". */
MDateTime ReadReleaseTime(const MXmlItem& version)
{
    return MDateTime::ParseString(version.GetExistingAttribute("time").GetString());
}
} // namespace

//==================================================================================================
// MItem

MStowbayEngine::MItem::MItem(MStowbayEngine& manager, MXmlItem& catalogueItem, MXmlItem& settingsItem)
    : Manager(manager), CatalogueItem(catalogueItem), SettingsItem(settingsItem)
{
    // "Install" is not read here and keeps its default, true; the package item reads it in its own
    // constructor.
    Download = GetFlag(settingsItem, "Download");
    Installed = GetFlag(settingsItem, "Installed");
}

void MStowbayEngine::MItem::UpdateVersion(MStringT<60>, char)
{
}

MStowbayEngine::MItem::MFileState MStowbayEngine::MItem::GetFileState(const MStringT<60>& path)
{
    // Size starts at -1, so an empty path, a failed lookup, something other than a regular file
    // and an exception all give the same "no file" answer.
    MFileState state;
    struct stat info{};
    try
    {
        // Looked at through its folder's handle, with the rights of the account that controls it.
        if (path.IsEmpty() ||
            MFileSystemRoot::AtEntry(path, [&info](int folder, const char* name) { return ::fstatat(folder, name, &info, 0); }) != 0 ||
            !S_ISREG(info.st_mode))
            return state;
    }
    catch (MException&)
    {
        return state;
    }
    state.Device = info.st_dev;
    state.Inode = info.st_ino;
    state.Size = info.st_size;
    // Seconds and nanoseconds are joined into one count: 2 s and 5 ns give 2000000005.
    state.Modified = info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec;
    // The change time also moves when a file is rewritten and its modification time is then set
    // back, so a comparison of two states still notices the rewrite.
    state.Changed = info.st_ctim.tv_sec * 1000000000LL + info.st_ctim.tv_nsec;
    return state;
}

//==================================================================================================
// MPackageItem: construction and places

MStowbayEngine::MPackageItem::MPackageItem(MStowbayEngine& manager, MXmlItem& catalogueItem, MXmlItem& settingsItem,
                                           MXmlItem* databaseItem, const MStringT<60>& name, const MStringT<60>& path,
                                           const MStringT<60>& flags)
    : MItem(manager, catalogueItem, settingsItem), DatabaseItem(databaseItem), Name(name), Path(path), Flags(flags)
{
    Download = GetFlag(settingsItem, "Download");
    Downloaded = GetFlag(settingsItem, "Downloaded");
    Install = GetFlag(settingsItem, "Install");
    Installed = GetFlag(settingsItem, "Installed");
    Uninstall = GetFlag(settingsItem, "Uninstall");
    Version = GetText(settingsItem, "Version");
    // Version stands in when no installed version is stored. An installed package then starts from
    // the installed version: with "16.02" stored as Version and "16.00" as installed, Version
    // becomes "16.00", and update checks compare with what is on the computer.
    InstalledVersion = GetText(settingsItem, "InstalledPackageVersion", Version);
    if (Installed && !InstalledVersion.IsEmpty())
        Version = InstalledVersion;
    MsdOnly = GetFlag(catalogueItem, "msdonly");
}

bool MStowbayEngine::MPackageItem::IsContainsPlugins() const
{
    return SameText(Name, MStringT<60>("BINEffects_binx64")) || SameText(Name, MStringT<60>("BINEffectsMac_bin"));
}

bool MStowbayEngine::MPackageItem::ShouldDownload() const
{
    // The Download mark survives while the engine installs; the item is merely held back until
    // Installing drops.
    return Download && !Manager.Installing.load();
}

void MStowbayEngine::MPackageItem::StartDownload()
{
    // UpdateStatus does not store Downloading, so a later run knows of an interrupted transfer
    // only through the Download mark.
    Downloading = true;
    UpdateStatus();
}

MStringT<60> MStowbayEngine::MPackageItem::GetUrl() const
{
    MStringT<60> url("/");
    // With Path "a/b", Name "X" and version "1.0" this gives "/a/b/X_1.0.pkgm".
    url << Path << "/" << GetPackageFileName(OfflineVersion.IsEmpty() ? Version : OfflineVersion);
    return url;
}

MStringT<60> MStowbayEngine::MPackageItem::GetFolder(char withCompany) const
{
    return withCompany ? MPathFormat<0>::AppendPath(MCompany, Path) : MStringT<60>(Path);
}

MStringT<60> MStowbayEngine::MPackageItem::GetMD5Url() const
{
    MStringT<60> url = GetUrl();
    url << ".md5";
    return url;
}

MStringT<60> MStowbayEngine::MPackageItem::GetPackageFileName(const MStringT<60>& version) const
{
    MStringT<60> name = Name;
    name << "_" << version << ".pkgm";
    return name;
}

MStringT<60> MStowbayEngine::MPackageItem::GetLocalPath(const MStringT<60>& version) const
{
    // GetFolder(0) leaves out the company folder, so below SettingsPath the file has the same
    // relative path as in GetUrl.
    return MPathFormat<0>::AppendPath(MPathFormat<0>::AppendPath(SettingsPath, GetFolder(0)), GetPackageFileName(version));
}

bool MStowbayEngine::MPackageItem::IsVersionDownloaded(const MStringT<60>& version) const
{
    const MStringT<60> path = GetLocalPath(version);
    MStringT<60> list = path;
    list << ".md5";
    return MFile::Exists(path) && MFile::Exists(list);
}

bool MStowbayEngine::MPackageItem::CheckDownloaded()
{
    // This early return also skips the log line and the update of the linked plugin.
    if (SilentInstall)
        return Downloaded;
    const MStringT<60> path = GetLocalPath(OfflineVersion.IsEmpty() ? Version : OfflineVersion);
    MStringT<60> list = path;
    list << ".md5";
    Downloaded = MFile::Exists(path) && MFile::Exists(list);
    MStringT<60> line("File: ");
    line << path << " | downloaded: " << (Downloaded ? "1" : "0");
    WriteToLog(line);
    if (Plugin)
    {
        Plugin->OfflineData = Downloaded;
        Plugin->UpdateStatus();
    }
    return Downloaded;
}

//==================================================================================================
// MPackageItem: marks and state

void MStowbayEngine::MPackageItem::SetDownloaded()
{
    // Must come before OfflineVersion changes, because GetCurrentVersionSize reads it. With
    // versions of 100 and 300 bytes the total is 400: after the first, the done size is 100, and
    // the second runs from a quarter of the item's share to its end.
    if (OfflineTotalSize > 0)
        OfflineDoneSize += GetCurrentVersionSize();
    Download = false;
    Downloading = false;
    Downloaded = true;
    Repair = false;
    UpdateStatus();
    // The next queued version becomes the current one and is marked for download but not for
    // installation. When the queue is empty or the downloads are stopped, OfflineVersion is
    // cleared instead, and addresses and paths follow Version again.
    if (OfflineQueue.Count > 0 && !Manager.StopOfflineDownloads.load() && !Manager.OfflineDownloadCancelled.load())
    {
        OfflineVersion = OfflineQueue[0];
        OfflineQueue.DeleteIndex(0);
        Download = true;
        Install = false;
        UpdateStatus();
    }
    else
        OfflineVersion.Clear();
}

void MStowbayEngine::MPackageItem::CancelInstall()
{
    // Downloaded is left alone: a file already fetched is still on disk.
    Download = false;
    Install = false;
    Uninstall = false;
    UpdateStatus();
}

void MStowbayEngine::MPackageItem::SetNotInstalled()
{
    Installed = false;
    Install = false;
    Download = false;
    Uninstall = false;
    InstalledVersion.Clear();
    // An empty or "n.a." LatestVersion leaves Version as it was, so the package keeps a version
    // that file names can be built from.
    if (!LatestVersion.IsEmpty() && !SameText(LatestVersion, NotAvailable))
        Version = LatestVersion;
    UpdateStatus();
}

void MStowbayEngine::MPackageItem::SetInstalled()
{
    Installed = true;
    Install = false;
    Download = false;
    Uninstall = false;
    // Version is taken as what was installed, so it must not be changed between the installation
    // and this call.
    InstalledVersion = Version;
    UpdateStatus();
}

void MStowbayEngine::MPackageItem::SetUninstall(char uninstall)
{
    // Withdrawing the mark goes through the full reset: Installed, Install and Download are
    // dropped too, and Version may move to LatestVersion.
    if (!uninstall)
        SetNotInstalled();
    Uninstall = uninstall != 0;
    UpdateStatus();
}

void MStowbayEngine::MPackageItem::UpdateStatus()
{
    // The lock covers the writes to the settings tree, which the engine also reads under
    // SettingsLock; it does not guard the item's own fields.
    MLockerT<1> lock(Manager.SettingsLock);
    MStowbayXml::SetFlag(SettingsItem, "Download", Download);
    MStowbayXml::SetFlag(SettingsItem, "Downloaded", Downloaded);
    MStowbayXml::SetFlag(SettingsItem, "Install", Install);
    MStowbayXml::SetFlag(SettingsItem, "Installed", Installed);
    MStowbayXml::SetFlag(SettingsItem, "Uninstall", Uninstall);
    SettingsItem.SetAttribute("Version", MVariant(Version));
    SettingsItem.SetAttribute("InstalledPackageVersion", MVariant(InstalledVersion));
}

//==================================================================================================
// MPackageItem: progress

double MStowbayEngine::MPackageItem::GetCurrentVersionSize() const
{
    const double size = GetVersionSize(OfflineVersion.IsEmpty() ? Version : OfflineVersion);
    // A size of 0 means the database has no usable size for this version, so the last size read
    // stands in and the version still gets a share of the bar.
    return size > 0 ? size : VersionSize;
}

float MStowbayEngine::MPackageItem::GetMinProgress() const
{
    // A total above 0 exists only for an offline queue; otherwise the item's whole share of the
    // bar belongs to one file.
    if (!(OfflineTotalSize > 0))
        return ProgressMin;
    return static_cast<float>(ProgressMin + (ProgressMax - ProgressMin) * (OfflineDoneSize / OfflineTotalSize));
}

float MStowbayEngine::MPackageItem::GetMaxProgress() const
{
    if (!(OfflineTotalSize > 0))
        return ProgressMax;
    // Held to 1 because a substituted size can push the sum past the total.
    const double fraction = std::min(1.0, (OfflineDoneSize + GetCurrentVersionSize()) / OfflineTotalSize);
    return static_cast<float>(ProgressMin + (ProgressMax - ProgressMin) * fraction);
}

float MStowbayEngine::MPackageItem::GetProgress(float done, float total)
{
    // With a share of 0.2 to 0.6 and 50 of 200 bytes done, the fraction is 0.25 and the result
    // 0.3.
    const float low = GetMinProgress();
    const float high = GetMaxProgress();
    // A transfer whose size is not known yet stands at the start of its share.
    const float fraction = total > 0 && std::isfinite(done) && std::isfinite(total) ? done / total : 0.0f;
    float x = low + (high - low) * fraction;
    x = std::min(high, x);
    // The lower bound is applied after the upper one, so it wins if the two ever cross.
    x = std::max(low, x);
    return std::min(1.0f, x);
}

//==================================================================================================
// MPackageItem: versions

double MStowbayEngine::MPackageItem::ReadSize(const MXmlItem& version)
{
    const MStringT<60> text = version.GetAttribute("size", MStringT<60>());
    if (text.IsEmpty())
        return 0;
    // A negative number becomes 0, which callers treat as unknown. The upper limit of 2^50 is
    // small enough for a double to hold each byte count exactly.
    const int64_t bytes = MVariant(text).GetInt64();
    return static_cast<double>(std::clamp<int64_t>(bytes, 0, MaximalPackageSize));
}

double MStowbayEngine::MPackageItem::GetVersionSize(const MStringT<60>& version) const
{
    if (!DatabaseItem)
        return 0;
    MXmlItem::Iterator child;
    child.Reset(DatabaseItem, true);
    while (++child)
        if (SameText(child->GetAttribute("version", MStringT<60>()), version))
            return ReadSize(*child.Get());
    return 0;
}

void MStowbayEngine::MPackageItem::CheckAvailableVersions(char beta)
{
    // Version and VersionSize keep their values here.
    if (!DatabaseItem)
    {
        LatestVersion = NotAvailable;
        return;
    }
    // The last element of each kind; their release times are read only when a beta is weighed.
    const MXmlItem* lastStable = nullptr;
    const MXmlItem* lastBeta = nullptr;
    MXmlItem::Iterator child;
    child.Reset(DatabaseItem, true);
    while (++child)
    {
        MXmlItem& version = *child.Get();
        const MStringT<60> text = version.GetAttribute("version", MStringT<60>());
        // Overwritten for each element, beta or not, so it ends as the size of the last one.
        VersionSize = ReadSize(version);
        if (MStowbayXml::GetInteger(version, "beta", 0) != 0)
        {
            LatestBeta = text;
            lastBeta = &version;
        }
        else
        {
            LatestStable = text;
            lastStable = &version;
        }
    }
    // A beta is the latest only when there is no stable version, unless the release times below
    // decide otherwise.
    LatestVersion = LatestStable.IsEmpty() ? LatestBeta : LatestStable;
    if (beta && !LatestBeta.IsEmpty())
    {
        // A missing kind counts as released in 1980, so a beta without any stable version wins.
        // Equal times keep the stable version.
        const MDateTime origin(MDate(1980, 1, 1), MTime(0, 0, 0));
        const MDateTime betaTime = lastBeta ? ReadReleaseTime(*lastBeta) : origin;
        const MDateTime stableTime = lastStable ? ReadReleaseTime(*lastStable) : origin;
        if (betaTime.Compare(stableTime) > 0)
            LatestVersion = LatestBeta;
    }
    // A version that was stored or chosen earlier is kept; only a package without one starts at
    // the latest.
    if (Version.IsEmpty())
        Version = LatestVersion;
    WriteToLog(MStringT<60>::Format(" Package {0}, UpdateVersion: {1} ").arg(Name).arg(LatestVersion));
}

bool MStowbayEngine::MPackageItem::IsPackageUpdateAvailable(char beta)
{
    // A package held at a fixed version is not offered updates.
    if (!GetManualVersion().IsEmpty())
        return false;
    MStringList chosen;
    MStringList betaParts;
    MStringList stableParts;
    Version.Split(MChar('.'), chosen);
    LatestBeta.Split(MChar('.'), betaParts);
    LatestStable.Split(MChar('.'), stableParts);
    if (beta && !LatestBeta.IsEmpty())
    {
        // The first differing part decides: "16.02" against beta "16.04" reports an update, while
        // "16.05" leaves the loop and goes on to the stable version, as equal parts do.
        for (int i = 0; i < std::min(chosen.Count, betaParts.Count); ++i)
        {
            const int order = CompareVersions(chosen[i], betaParts[i]);
            if (order < 0)
                return true;
            if (order > 0)
                break;
        }
    }
    // Only the parts both versions have are compared.
    for (int i = 0; i < std::min(chosen.Count, stableParts.Count); ++i)
    {
        const int order = CompareVersions(chosen[i], stableParts[i]);
        if (order != 0)
            return order < 0;
    }
    return false;
}

MStringT<60> MStowbayEngine::MPackageItem::GetManualVersion() const
{
    if (Plugin && SameText(Flags, MStringT<60>("global")))
        return Plugin->ManualVersion;
    return MStringT<60>();
}

void MStowbayEngine::MPackageItem::SetManualVersion(MStringT<60> requested)
{
    if (!DatabaseItem)
        return;
    MXmlItem::Iterator child;
    child.Reset(DatabaseItem, true);
    while (++child)
    {
        MXmlItem& version = *child.Get();
        if (MStowbayXml::GetInteger(version, "beta", 0) != 0)
            continue;
        const MStringT<60> text = version.GetAttribute("version", MStringT<60>());
        // An element without a version names nothing that could be installed.
        if (text.IsEmpty())
            continue;
        // Relies on the database listing versions oldest first: with 14.00, 15.00 and 16.00 and a
        // request for 15.05, Version becomes 15.00 and the walk ends at 16.00.
        if (MIsNewerVersion(text, requested))
            break;
        Version = text;
        VersionSize = ReadSize(version);
    }
}

void MStowbayEngine::MPackageItem::SetVersion(char update, MStringT<60> version)
{
    // An explicit version takes precedence over the plugin's fixed one; if both are empty, the
    // latest version is used.
    if (version.IsEmpty())
        version = GetManualVersion();
    const bool known = !version.IsEmpty();
    if (!SameText(LatestVersion, NotAvailable))
    {
        // This branch only picks the version and marks nothing for download. An installed package
        // without a requested version keeps the one it has.
        if (!update || known)
        {
            if (known)
                SetManualVersion(version);
            else if (!Installed)
                Version = LatestVersion;
        }
        else
        {
            // Compared before the assignment, which would make the two equal.
            const bool changed = !SameText(Version, LatestVersion);
            Version = LatestVersion;
            if (Installed && changed)
            {
                // The check has a side effect: on an incompatible machine it resets the package to
                // not installed, so no marks are set after it.
                if (IsCompatibleWithCurrentMachine())
                {
                    Download = true;
                    Install = true;
                    UpdateStatus();
                }
            }
            else if (Installed)
            {
                // The plugin binaries are fetched again so that a repaired set is at hand, but
                // the installed ones stay.
                if (IsContainsPlugins())
                {
                    Download = true;
                    Install = true;
                    UpdateStatus();
                    // Keeps the fetched set from being installed although Install is set;
                    // UpdateStatus does not store this field.
                    DownloadOnly = true;
                }
            }
            else if (MStowbayXml::GetInteger(CatalogueItem, "new", 0) != 0 && IsCompatibleWithCurrentMachine())
            {
                // A package that is not installed joins an update only if the catalogue flags it
                // as "new".
                Download = true;
                Install = true;
                UpdateStatus();
            }
        }
    }
    MStringT<60> line("  Package ");
    line << GetName() << " CurrentPackageVersion set to: " << Version;
    WriteToLog(line);
    // Stores the chosen version on the paths that set no marks as well.
    UpdateStatus();
}

bool MStowbayEngine::MPackageItem::IsCompatibleWithCurrentMachine()
{
    if (!CatalogueItem.HasAttribute("archenabled"))
        return true;
    // GetAttribute without a name takes the attribute HasAttribute has just found, so no other
    // lookup on the element may come between. Only the low 8 bits count: 256 reads as 0.
    if (static_cast<std::uint8_t>(CatalogueItem.GetAttribute().GetInt64()) != 0)
        return true;
    SetNotInstalled();
    return false;
}

//==================================================================================================
// MPackageItem: offline queue

void MStowbayEngine::MPackageItem::QueueAllVersionsForOfflineDownload()
{
    ClearOfflineDownloadQueue();
    if (!DatabaseItem)
        return;
    double sum = 0;
    MXmlItem::Iterator child;
    child.Reset(DatabaseItem, true);
    while (++child)
    {
        MXmlItem& version = *child.Get();
        const MStringT<60> text = version.GetAttribute("version", MStringT<60>());
        // Version itself is not queued: with OfflineVersion cleared above, it is the first one
        // fetched, and SetDownloaded then moves on to the queue.
        if (text.IsEmpty() || MStowbayXml::GetInteger(version, "beta", 0) != 0 || SameText(text, Version))
            continue;
        OfflineQueue.Add(text);
        sum += ReadSize(version);
    }
    // With nothing queued the total stays 0, and progress is reckoned as for a single file.
    if (OfflineQueue.Count > 0)
    {
        // The total includes the current version: 100 bytes for it and 300 and 200 for the queued
        // ones give 600.
        double size = GetVersionSize(Version);
        if (!(size > 0))
            size = VersionSize;
        OfflineTotalSize = size + sum;
    }
}

void MStowbayEngine::MPackageItem::ClearOfflineDownloadQueue()
{
    OfflineQueue.Clear();
    // A total of 0 also switches the progress methods back to the item's whole share.
    OfflineTotalSize = 0;
    OfflineDoneSize = 0;
    OfflineVersion.Clear();
}
