#pragma once

// The catalogue's installable units: the item base shared with the download and install engine,
// and the package item, one per "files" element of the installer definition, with its versions
// from the package database and its state in the package settings.

#include "app/MStowbayEngine.h"

//==================================================================================================
// MItem

/**
 * One downloadable, installable unit: bound to the engine, to its catalogue element and to the
 * settings element that keeps its state between runs. Items have no lock of their own: the
 * engine's locks serialise them (MStowbayEngine). Only package items exist.
 */
class MStowbayEngine::MItem
{
public:
    /** Stores the references and reads "Download" and "Installed" (low 8 bits) from the settings element. */
    MItem(MStowbayEngine& manager, MXmlItem& catalogueItem, MXmlItem& settingsItem);
    virtual ~MItem() = default;
    MItem(const MItem&) = delete;
    MItem& operator=(const MItem&) = delete;

    virtual MStringT<60> GetName() const = 0;
    /** The item carries plugin binaries. */
    virtual bool IsContainsPlugins() const = 0;
    virtual bool IsPackage() const = 0;
    /** The item ends the current run. */
    virtual bool IsLast() const = 0;
    /** Does nothing for the items of this catalogue. */
    virtual void UpdateVersion(MStringT<60> version, char flag);
    /** The download thread is to fetch the item now. */
    virtual bool ShouldDownload() const = 0;
    /** The transfer begins. */
    virtual void StartDownload() = 0;
    /** The file and its MD5 list are present. */
    virtual bool CheckDownloaded() = 0;
    /** The file's address below the download server, beginning with "/". */
    virtual MStringT<60> GetUrl() const = 0;
    /** The item's folder (below the company folder with `withCompany`). */
    virtual MStringT<60> GetFolder(char withCompany) const = 0;
    virtual MStringT<60> GetMD5Url() const = 0;
    /** The transfer ended and the file is complete. */
    virtual void SetDownloaded() = 0;
    /** Drops the download and install marks. */
    virtual void CancelInstall() = 0;
    virtual void SetNotInstalled() = 0;
    virtual void SetInstalled() = 0;
    /** Marks (or unmarks) the item for removal. */
    virtual void SetUninstall(char uninstall) = 0;
    virtual bool ShouldUninstall() const = 0;
    /** Writes the item's state into its settings element. */
    virtual void UpdateStatus() = 0;
    /** The transfer's place on the run's progress bar for `done` of `total` bytes, within 0..1. */
    virtual float GetProgress(float done, float total) = 0;
    virtual float GetMinProgress() const = 0;
    virtual float GetMaxProgress() const = 0;

    MStowbayEngine& Manager;
    /** The catalogue element ("files" of the installer definition). */
    MXmlItem& CatalogueItem;
    /** The state element ("item" of the package settings). */
    MXmlItem& SettingsItem;
    bool Download = false;
    bool Downloading = false;
    bool Installed = false;
    bool Install = true;
    bool Downloaded = false;
    /** Fetch the file again although it is present. */
    bool Repair = false;
    // An item's texts are short (names, versions, paths) and a catalogue holds many thousand
    // items: they keep a small inline room, and a longer text goes to the heap.
    /** Full path of the downloaded file. */
    MStringT<24> LocalFile;
    MStringT<24> LocalFileName;
    /** The block digests of the file's MD5 list. */
    MStringList Md5Blocks;
    /** The size the MD5 list gives. */
    int64_t ExpectedSize = 0;

    /** Which file a path named when it was looked at, and when that file last changed (ns). */
    struct MFileState
    {
        uint64_t Device = 0;
        uint64_t Inode = 0;
        /** -1: no file. */
        int64_t Size = -1;
        int64_t Modified = 0;
        int64_t Changed = 0;

        bool operator==(const MFileState&) const = default;
    };

    /** The file at `path` now (links followed); Size -1 when there is none. */
    static MFileState GetFileState(const MStringT<60>& path);

    /**
     * LocalFile as it was when this run had checked every block of it against Md5Blocks (while
     * the blocks arrived, and the part kept from an earlier run before the transfer resumed);
     * Size -1 when it has not. The installation reads a file that is still this one only once.
     */
    MFileState CheckedFile;
};

//==================================================================================================
// MPackageItem

/**
 * One installation package: "<Name>_<version>.pkgm" with its MD5 list, below "/<Path>/" on the
 * download server and below the settings folder locally. Its versions are the children of its
 * "packages" element in the package database, oldest first.
 */
class MStowbayEngine::MPackageItem final : public MStowbayEngine::MItem
{
public:
    /**
     * The engine, the "files" element, the settings element, the database element (null when the
     * package has none), the name, the "path" and the "flags". Reads the marks and versions of
     * the settings element and "msdonly" of the "files" element.
     */
    MPackageItem(MStowbayEngine& manager, MXmlItem& catalogueItem, MXmlItem& settingsItem, MXmlItem* databaseItem,
                 const MStringT<60>& name, const MStringT<60>& path, const MStringT<60>& flags);

    MStringT<60> GetName() const override { return Name; }
    /** "BINEffects_binx64" and "BINEffectsMac_bin" carry the plugin binaries. */
    bool IsContainsPlugins() const override;
    bool IsPackage() const override { return true; }
    bool IsLast() const override { return Last; }
    /** Download set while the engine installs nothing. */
    bool ShouldDownload() const override;
    void StartDownload() override;
    /**
     * Whether the local file of the current version and its ".md5" exist (silent runs answer the
     * stored mark without looking); logs the answer and copies it to the linked plugin.
     */
    bool CheckDownloaded() override;
    /** "/" + Path + "/" + Name + "_" + version + ".pkgm", the version OfflineVersion or Version. */
    MStringT<60> GetUrl() const override;
    MStringT<60> GetFolder(char withCompany) const override;
    MStringT<60> GetMD5Url() const override;
    /** Ends a transfer; continues an offline queue with its next version. */
    void SetDownloaded() override;
    void CancelInstall() override;
    /** Not installed; Version falls back to LatestVersion when that names one. */
    void SetNotInstalled() override;
    void SetInstalled() override;
    void SetUninstall(char uninstall) override;
    bool ShouldUninstall() const override { return Uninstall; }
    /**
     * Writes "Download", "Downloaded", "Install", "Installed", "Uninstall" (8-bit 0/1), "Version"
     * and "InstalledPackageVersion" into the settings element, under the engine's SettingsLock.
     */
    void UpdateStatus() override;
    /** lo + (hi - lo) · done / total, kept within lo..hi and at most 1. */
    float GetProgress(float done, float total) override;
    float GetMinProgress() const override;
    float GetMaxProgress() const override;

    /** Name + "_" + version + ".pkgm". */
    MStringT<60> GetPackageFileName(const MStringT<60>& version) const;
    /** The local path of a version's file below the settings folder. */
    MStringT<60> GetLocalPath(const MStringT<60>& version) const;
    /** The "size" of the first version element of that version; 0 when none. */
    double GetVersionSize(const MStringT<60>& version) const;
    /** Whether a version's file and MD5 list are in the package folder (no log, no change). */
    bool IsVersionDownloaded(const MStringT<60>& version) const;
    /**
     * Reads the versions: LatestStable, LatestBeta, LatestVersion ("n.a." without database
     * element); with `beta`, a beta released after the last stable version is the latest. The
     * release times are read only then: a version element that must be weighed without "time"
     * throws the required-attribute MException.
     */
    void CheckAvailableVersions(char beta);
    /** Whether the latest stable (or, with `beta`, beta) version is newer than Version, part by part. */
    bool IsPackageUpdateAvailable(char beta);
    /** The linked plugin's fixed version for a "global" package; else empty. */
    MStringT<60> GetManualVersion() const;
    /** Version := the newest non-beta version not newer than `requested` (unchanged when none). */
    void SetManualVersion(MStringT<60> requested);
    /** Chooses the version for an update (`update`) or a version change, and marks what to fetch. */
    void SetVersion(char update, MStringT<60> version);
    /** False for "archenabled" 0, which also resets the package to not installed. */
    bool IsCompatibleWithCurrentMachine();
    /** Queues every other non-beta version for offline data. */
    void QueueAllVersionsForOfflineDownload();
    void ClearOfflineDownloadQueue();

    /**
     * The bytes of a "size" attribute, held to 0 … MaximalPackageSize: sizes are 64-bit, and a
     * number from a catalogue takes part in arithmetic only within that range.
     */
    static double ReadSize(const MXmlItem& version);
    /** The largest package size taken from a catalogue (1 PiB). */
    static constexpr int64_t MaximalPackageSize = int64_t(1) << 50;

    // Short texts, as in MItem.
    MStringT<24> Version;
    MStringT<24> InstalledVersion;
    MStringT<24> LatestStable;
    MStringT<24> LatestBeta;
    MStringT<24> LatestVersion;
    /** The "packages" element of the database (not owned; null without one). */
    MXmlItem* DatabaseItem = nullptr;
    /** The plugin the package serves (not owned; null without one). */
    MPluginItem* Plugin = nullptr;
    MStringT<24> PluginName;
    MStringList OfflineQueue;
    MStringT<24> OfflineVersion;
    double OfflineTotalSize = 0;
    double OfflineDoneSize = 0;
    const MStringT<24> Name;
    const MStringT<24> Path;
    const MStringT<24> Flags;
    bool MsdOnly = false;
    float ProgressMin = 0.0f;
    float ProgressMax = 1.0f;
    /** The size of the last version read, or of the version SetManualVersion chose. */
    double VersionSize = 0;
    bool Uninstall = false;
    /** Fetched in this run but not installed. */
    bool DownloadOnly = false;
    /** The last marked package of the run. */
    bool Last = false;

    /** The size of the version fetched now (OfflineVersion or Version), VersionSize when unknown. */
    double GetCurrentVersionSize() const;
};
