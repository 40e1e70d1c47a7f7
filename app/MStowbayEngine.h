#pragma once

// The installer's state and work without its window: the catalogue and settings trees, the
// package and plugin items, the path macros, the locks and request flags that the download
// thread and the GUI thread share, the download thread itself, and the operations that load,
// build and save all of it. The controller (Stowbay) is this engine with its window; tests and
// fuzz targets use the engine alone.

#include "app/MInstallProcessing.h"
#include "app/MStowbayGlobals.h"
#include "graphics/MBitmap.h"
#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "kernel/MList.h"
#include "kernel/MLock.h"
#include "kernel/MProgressWindowOrBar.h"
#include "kernel/MString.h"
#include "kernel/MStringList.h"
#include "kernel/MThread.h"
#include "kernel/MXmlItem.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <set>
#include <string>
#include <vector>

class MContainerColored;
class MControl;
class MLargeResourceLibrary;
class MMemoryStream;
class MStream;

/** Which settings files MStowbayEngine::SaveSettings writes. */
namespace MSettingsFiles
{
enum Enum : int
{
    None = 0,
    Packages = 1,
    Plugins = 2,
    Both = 3,
};
} // namespace MSettingsFiles

/** What a message of the engine is to the user. */
enum class MStowbayMessage
{
    /** A failure: an error box, or in a silent run the log. */
    Error,
    /** A notice with a "Close" button. */
    Information,
    /** A notice with an "Ok" button. */
    InformationOK,
};

/** The running kind of work (RunMode). */
namespace MRunMode
{
enum Enum : std::uint8_t
{
    Idle = 0,
    InstallChange = 1,
    UninstallAll = 2,
    PackageUpdate = 3,
    SilentPackageUpdate = 4,
};
} // namespace MRunMode

/**
 * The installer without its window. Constructed and destroyed on the GUI thread; the download
 * thread shares the items under MainLock (marks and queues), AddonLock (add-on requests) and
 * DialogLock (the dialog request), and the settings trees under SettingsLock. When two locks are
 * needed MainLock is taken first; SettingsLock is always the innermost, and no dialog is shown
 * while any of them is held. Not copyable.
 */
class MStowbayEngine
{
public:
    class MItem;
    class MPackageItem;
    class MPluginItem;
    class MAddonItem;

    /**
     * The download thread: waits ThreadInterval ms (or until woken), then runs one ProcessOne
     * step, until stopped.
     */
    class MDownloadThread : public MThread
    {
    public:
        MDownloadThread() = default;
        ~MDownloadThread() override;
        /** Set before Run; not owned. */
        MStowbayEngine* Owner = nullptr;
        int Thread() override;
        /**
         * Ends the wait before the next step at once (a run was marked, or a stop requested); a
         * wake before the wait began ends the next one. Any thread.
         */
        void Wake();

    private:
        std::mutex WakeLock;
        std::condition_variable WakeChanged;
        bool Woken = false;
    };

    /** Initial values only; nothing is loaded. */
    MStowbayEngine();
    /** Stops the download thread and waits for it, then deletes the items. */
    virtual ~MStowbayEngine();
    MStowbayEngine(const MStowbayEngine&) = delete;
    MStowbayEngine& operator=(const MStowbayEngine&) = delete;

    //==============================================================================================
    // The user's side (the controller shows dialogs; the engine alone shows nothing)

    /**
     * Shows a message that an interactive run puts in a box. Never called in silent runs: their
     * messages go to the log and the console where they arise. The engine alone does nothing.
     */
    virtual void ShowMessage(MStowbayMessage kind, const MStringT<60>& text);

    /** Makes the tile of a new plugin item (null: none); the engine alone makes none. */
    virtual MContainerColored* CreatePluginTile(MPluginItem& plugin, int index);

    /** Called before the plugin items of each category are made (index counts from 0); nothing here. */
    virtual void BeginCategory(MXmlItem& category, int index);

    /** Sets the controls for offline mode (the controller's offline panel and install buttons); the engine alone has none. */
    virtual void UpdateControlsInOfflineMode();

    //==============================================================================================
    // Settings files (MStowbaySettings.cpp)

    /**
     * Loads "SettingsPackage.xml" and "SettingsPlugins.xml" from the settings folder (a missing or
     * damaged file gives an empty tree), names their roots "StowbayPackagesSettings" and
     * "StowbayPluginsSettings" and reads DownloadPath, Vst3CustomPath and OfflineFolderPath. A
     * file that is there but cannot be read whole, or whose root has another name, is kept beside
     * it as "<name>.damaged" (a number added when that name is taken), said in one warning line
     * of the log and standard error (MDamagedFile), and its flag (PackageSettingsDamaged,
     * PluginSettingsDamaged) set.
     */
    void LoadSettings();

    /**
     * After a start whose package settings held no package's mark (PackageMarksMissing) or whose
     * plugin settings were damaged, with the package and plugin items built: each package whose
     * install record says that its files are on the disk is marked installed at the version the
     * record names, and each plugin with a main package (every plugin when the plugin settings
     * were damaged) takes its state from its packages (TakeInstalledState), so that the record
     * follows the disk. Besides, a package whose unfinished installation the start-up sweep could
     * not look for (UnsettledInstallations, its record lost) counts as not installed, and its
     * plugin follows: whatever its settings say, its files are not known to be whole, and the
     * next installation that needs it installs it again (GetWayOut).
     */
    void TakeStateFromInstallRecords();

    /** Set by LoadSettings when the file was there but could not be read. */
    bool PackageSettingsDamaged = false;
    bool PluginSettingsDamaged = false;
    /** Set by LoadSettings when the package settings file was damaged, or is there but holds no package's element. */
    bool PackageMarksMissing = false;

    /**
     * Writes the package settings (type 1 or 3) and then the plugin settings (2 or 3) as text XML,
     * each under SettingsLock and in one step (SaveSettingsFile); a save that fails is said and
     * fails a silent run (SaveStore), and the other file is still written.
     * `durability` WaitForDisk where what the file says must outlast a crash: the mark of a repair
     * that is owed, and the end of a run. A file that this run has not written without waiting
     * since it last waited for it holds what is on the disk: when it holds the text already, a
     * save that waits leaves it as it stands (MDurability::WaitForDiskWhenChanged).
     */
    void SaveSettings(int type, MDurability durability = MDurability::WrittenBack);

    /**
     * The saves that end a run: the option switches written into the package settings
     * (WriteOptions), and both settings files saved, waiting for the disk. A silent run makes them
     * before its exit code is taken, so that a save that fails there fails the run; the
     * destructor makes them again (only what changed since is written).
     */
    void SaveAtEnd();

    /**
     * Writes `tree` as text XML to `path` in one step through the one path of the stores
     * (SaveStore, with `kind` naming the file where a save fails), so that an interrupted save
     * leaves the old file whole; a save that would write what the file holds already only waits
     * for the disk when `how` asks for it. `how.Links` is how the store is read: the user's own
     * files (Followed) keep a link at their name and write the file it leads to.
     */
    static MStoreSave SaveSettingsFile(const MXmlItem& tree, const MStringT<60>& path, const char* kind, const MFile::InOneStep& how,
                                       MFailedSave failure = MFailedSave::Said);

    /**
     * The option switches of the package settings, with their defaults: the plugin formats,
     * automatic package and installer updates, automatic clean-up of the package cache, and what
     * offline installation data hold. The settings tab shows them; the destructor writes them back.
     */
    struct MOptions
    {
        bool Vst = true;
        bool Vst3 = true;
        bool Au = true;
        bool Aax = true;
        bool AutoPkgUpdate = true;
        bool AutoSelfUpdate = true;
        bool AutoClearPkgs = true;
        bool OffInstallerPC = false;
        bool OffInstallerMac = true;
        bool OffAllVersions = false;
    };

    /** Reads Options from the package settings ("CheckVST" … "CheckOffAllVersions"; a missing key takes its default). */
    void ReadOptions();

    /** Writes Options into the package settings as 32-bit integers 0 or 1, in the order of their keys. */
    void WriteOptions();

    /** A root attribute of the package settings as an integer (`fallback` when missing), under SettingsLock. */
    int GetPackageSetting(const char* key, int fallback);

    /** Sets a root attribute of the package settings under SettingsLock. */
    void SetPackageSetting(const char* key, const MVariant& value);

    //==============================================================================================
    // Catalogue loading at start-up (MStowbayStartup.cpp)

    /**
     * Decides online or offline and loads the catalogue: the connection test, the self-update
     * check (interactive runs), the installer definition and the package database, each
     * downloaded and checked or, offline and after a failed download, read from the settings
     * folder, and the report of the mode (log, console and exit code of silent runs, a notice
     * otherwise). An offline run whose definition copy cannot be read (MDamagedFile: a damaged
     * one is kept aside) says which file and why, on standard error or in an error box. Throws
     * MException only when the second-chance definition cannot be parsed.
     */
    void LoadCatalogue();

    /**
     * Sets OfflineMode when "/KWPKG/ConnectionTest.pkgm" cannot be fetched or is empty. Returns
     * why the test failed, naming the address and the error text with the transfer's reason;
     * empty when it passed.
     */
    MStringT<60> TestConnection();

    /**
     * Loads Database from the cached compressed MBX file at `path`; sets OfflineDataLoaded when
     * the settings folder holds "KWPKG". With `digest`, the MD5 of the file loaded goes there. A
     * failure is logged, never thrown.
     */
    void LoadCachedDatabase(const MStringT<60>& path, MStringT<60>* digest = nullptr);

    /** UninstallFolder := the settings folder's "Uninstall", created when missing. */
    void PrepareUninstallFolder();

    /**
     * Fetches Server + path (onServer) or MainServer + path into `data` ("Range" bytes from-to
     * when from >= 0, to the end when to < 0). An answer is stopped as soon as it has more than
     * `maximalSize` bytes (the error names the file). Returns an empty text on success, otherwise
     * the error text; never throws. Virtual so that tests can make a download fail in ways the
     * network does not (the definition's second chance is reached only so).
     */
    virtual MStringT<60> DownloadFile(MStringT<60> path, MMemoryStream& data, char onServer, MProgressWindowOrBar* window,
                              long long from, long long to, long long maximalSize);

    /**
     * `text` followed by the HTTP library's own reason of the failed transfer of `http` in
     * parentheses, when it has one that says more than `libraryMessage` (the message of the
     * transfer's exception; empty when there was none).
     */
    static MStringT<60> WithTransferReason(MStringT<60> text, const MHTTPStream& http, const MStringT<60>& libraryMessage);

    /** The most bytes a catalogue file, the version list or the connection test may have: no XML document may be larger. */
    static constexpr long long MaximalDocumentDownload = MXmlItem::MaxDocumentSize;
    /** The most bytes an installer fetched into memory (self-update, offline data) may have. */
    static constexpr long long MaximalInstallerDownload = 1LL << 30;
    /** The most bytes a plugin picture may have. */
    static constexpr long long MaximalPictureDownload = 16LL << 20;

    /**
     * The most bytes the MD5 list of a package of `packageSize` bytes (as the catalogue gives it;
     * 0 when unknown) may have: twice what its lines need, for a size held to 1 GiB … 1 TiB.
     */
    static long long GetMaximalListDownload(double packageSize);

    //==============================================================================================
    // Path macros (MStowbayMacros.cpp)

    /**
     * Rebuilds the macro table: three tokens per system folder ("{data32}", "{data}", "{data64}"
     * …), "{.exe}", then the "directory" elements of the definition whose "defaultmac" names a
     * folder below the mapped system folders or the home folder (others are left out and logged).
     */
    void InitPathMacros();

    /** Appends "{" + name + "}" and its folder to the table. */
    void AddPathMacro(const MStringT<60>& name, const MStringT<60>& value);

    /**
     * Replaces every token of the table in `path` by its folder (letters A-Z in either case, in table order),
     * pass after pass while a pass replaced something. Throws MException naming the macro when
     * the text still changes after MaximalExpansionPasses passes (a folder that refers back to
     * itself), and naming the macro and its folder when the settled text still holds the token of
     * a catalogue folder that InitPathMacros left out: such a destination names no folder.
     */
    MStringT<60> ExpandDestination(MStringT<60> path) const;

    /** The passes ExpandDestination makes at most; real folders settle after a few. */
    static constexpr int MaximalExpansionPasses = 16;

    //==============================================================================================
    // Catalogue building (MStowbayCatalogue.cpp)

    /**
     * Rebuilds PackageItems from the definition's "files" elements in document order. A "files"
     * without "path" throws the required-attribute MException; one whose "path" is no safe
     * package folder (IsValidPackagePath) is left out and logged.
     */
    void FillPackageItems();

    /**
     * Creates the plugin items of the definition's categories in document order (items with
     * "msdonly" are left out of runs with a window), each with its settings element, and in a
     * silent run for all plugins appends each name to SilentInstallList. CreatePluginTile makes
     * each tile, and UpdateStatus then shows the item's state on it.
     */
    void BuildPluginItems();

    /** Links every package to the plugin whose name is the package's without "-presets", "-pc", "-mac" (GetPluginNameOf). */
    void SetPluginInfoToPkgs();

    /** The name of the plugin a package of that name belongs to: the package's without the first "-presets", "-pc" and "-mac". */
    static MStringT<60> GetPluginNameOf(const MStringT<60>& packageName);

    /** The name of the package of a "files" path: the path without "KWPKG/", each further "/" an "_". */
    static MStringT<60> GetPackageNameOf(const MStringT<60>& path);

    /**
     * The plugin of the catalogue (Definition) whose installation brings the package again, when
     * the package is one an installation brings to this computer (of this system and
     * architecture, and released by the package list when the run has one): for a package of one plugin ("global",
     * "gbyplugfolder") that plugin, when the catalogue has it;
     * for a package the plugins share ("gbyplugcompany") the first plugin in the catalogue's order
     * whose main package (a "global" one of this system and architecture that the package list
     * releases, which an installation needs to bring the shared ones) the package settings
     * record installed, else the first that has such a package. Empty when no plugin of the catalogue brings it. Reads only the catalogue and the
     * package settings: the start-up sweep asks before the items are built.
     */
    MStringT<60> GetPluginBringing(const MStringT<60>& packageName) const;

    /**
     * The plugin's main package: the first package in list order whose "flags" is "global", whose
     * plugin name is the plugin's and whose catalogue element does not carry "mac" 0; null when none.
     */
    MPackageItem* GetMainPackage(const MPluginItem& plugin) const;

    /** The names of all plugins, in list order. */
    MStringList GetPluginNamesList() const;

    /** In a silent distribution-service run, drops the fixed versions of the listed plugins. */
    void DropManualVersionsForMossdeck();

    /**
     * True when a "files" path names a safe package folder: it starts "KWPKG/", its components
     * are non-empty, none is "." or "..", and each holds only letters, digits, "-", "_" and ".".
     */
    static bool IsValidPackagePath(const MStringT<60>& path);

    //==============================================================================================
    // The user's side of the engine (the controller overrides these; the engine alone decides
    // as a user who agrees would, and shows nothing)

    /** Asks a yes/no question (`colour`: Yes drawn green); true for Yes. The engine alone answers Yes. */
    virtual bool AskYesNo(const MStringT<60>& text, bool colour);

    /** Asks a Yes/No/Cancel question: 3 Yes, 4 No, 2 Cancel. The engine alone answers No. */
    virtual int AskYesNoCancel(const MStringT<60>& text);

    /**
     * Shows a dialog of the download thread on the GUI thread: a details form (answers 1), three
     * buttons when `button1` is not empty (answers the button's number, 1 to 3), else an error
     * box (answers 1). The engine alone shows nothing and answers 1.
     */
    virtual int ShowDialogNow(const MStringT<60>& message, char markup, const MStringT<60>& button1,
                              const MStringT<60>& button2, const MStringT<60>& button3, char details,
                              const MStringT<60>& title);

    /** Enables or disables the install controls (and the offline panel's with `offlinePanel`). */
    virtual void EnableInstallControls(bool enable, int offlinePanel);

    /** Lays the window out again after tiles changed. */
    virtual void ReinitializeWindow();

    /** Whether the plugin takes part in the selection: it has a tile, or the engine has no window. */
    virtual bool HasTile(const MPluginItem& plugin) const;

    /** Whether the user chose the plugin (its tile is selected). */
    virtual bool IsPluginSelected(const MPluginItem& plugin) const;

    /** Selects or deselects the plugin's tile as a press on it would (ShowTileSelected, then its toggle callback). */
    virtual void SelectPluginTile(MPluginItem& plugin, bool selected);

    /**
     * Sets a tile's selected flag and its look together (the green tint at SelectedTileOpacity,
     * or the faint plain one) and repaints it; calls no callback. Every selection of a tile by
     * the program goes through here, so that flag and look never part.
     */
    void ShowTileSelected(MContainerColored& tile, bool selected) const;

    /** Lets the plugin's tile be chosen or not. */
    virtual void SetPluginSelectable(MPluginItem& plugin, bool selectable);

    /**
     * Sleeps the calling thread. Every wait of the engine goes through here so that tests can
     * count the waits instead of spending them.
     */
    virtual void Pause(int milliseconds);

    //==============================================================================================
    // Queueing runs (MStowbayRuns.cpp)

    /**
     * Marks the selected plugins' packages (silent runs: the named ones) and starts an
     * install/change run (run mode 1). A removal of deselected plugins is carried by the engine
     * itself, so it needs no package of its own. With nothing to do a silent run is finalised at
     * once; a silent run naming a plugin that the catalogue lacks or that has nothing to install
     * here fails (exit code 1). An MException while marking aborts a silent run and is shown
     * otherwise.
     */
    void InstallChangeSelectedPlugins(bool repair, bool redownload);

    /**
     * Marks an install/change run (MainLock held) and starts it; with nothing to do, a silent run
     * answers true (to be finalised once the lock is released) and an interactive one gets the
     * message to show.
     */
    bool QueueInstallation(bool repair, bool redownload, MStowbayMessage& kind, MStringT<60>& message);

    /** Asks before removing installed plugins whose tiles the user deselected; false when declined. */
    bool ConfirmUninstallOfDeselectedPlugins();

    /**
     * Marks what the chosen plugins need (MainLock held): packages to fetch and install, and in
     * interactive runs the deselected installed plugins for removal. True when anything was marked.
     */
    bool MarkRightPackagesForInstallOrUninstall(bool repair, bool redownload);

    /** The plugin formats the installation writes: the options' choice, or in silent runs all (VST3 and AU only for the distribution service). */
    void ChooseInstallFormats();

    /**
     * Whether the plugin is on the disk as the package settings record it: its main package is
     * installed, or, for a plugin without one, a package of its own for this system is.
     */
    bool IsPluginInstalledOnDisk(const MPluginItem& plugin) const;

    /**
     * Ends the plugin's part in a run (MainLock held): its run marks are dropped, and its installed
     * mark and version are taken from its packages (IsPluginInstalledOnDisk; the version is the
     * main package's installed one), so that the tile and both settings files agree with the disk.
     */
    void TakeInstalledState(MPluginItem& plugin);

    /**
     * A plugin that was asked for cannot be installed (MainLock held): logged as "Error: Plugin
     * {0} " + `problem`, and in a silent run written to the console as well and ending the run
     * with exit code 1; an interactive run shows it when it ends (FailedPlugins). A silent run
     * for all plugins only logs that the plugin is left out: it asks for nothing by name.
     */
    void ReportPluginNotInstalled(const MPluginItem& plugin, const MStringT<60>& problem);

    /** The plugins the current run could not install, one sentence each (MainLock). */
    MStringList FailedPlugins;

    /**
     * Marks for removal every removable package whose files may be on the disk (MayBeOnDisk: also
     * one whose installation never ended), and the plugins (run mode 2; MainLock held).
     */
    void MarkAllPkgsandPluginsForUninstall();

    /** Stops the transfer that runs now (an offline-data download) for a run being queued. */
    void AbortRunningTransfer();

    /** Gives each package of the run its share of the progress bar from its size (0.7 of it; 0.8 for offline data). */
    void InitializePkgsProgress(bool offline);

    /** The removal of all plugins (and of the named ones in a silent removal). */
    void UninstallPlugins();

    /** The repair command: reinstalls the installed plugins, asking whether to fetch everything again. */
    void RepairInstallation();

    /** The package-update check; true when it started an update run (run mode 3, or 4 in a silent run). */
    bool CheckForUpdates(char afterOfflineLoad);

    /** Drops the marks of an interrupted run and saves both settings files. */
    void CancelPreviousInstallations();

    /**
     * Deletes, in each package's folder below the settings folder's "KWPKG", the files
     * "<Name>_<version>.pkgm" and their ".md5" lists of versions other than the chosen one and
     * the installed one (a removal checks itself against that one's, and it is kept until the
     * new one is in place); other files and folders stay. Nothing is deleted while offline
     * installation data are in use.
     */
    void CleanUpPKGAndMD5Files();

    /** Deletes the MD5 lists lying directly in the settings folder (not those of the package cache). */
    void CleanUpMD5Files();

    /**
     * The self-update check (MStowbaySelfUpdate.cpp; interactive runs, during construction):
     * reads the version list of the web server and, when it names a newer installer, asks (unless
     * "CheckAutoSelfUpdate" is on), fetches the archive from the download server, saves it into
     * the Downloads folder (else a private new folder of the temporary folder) and verifies its
     * package. UpToDate stays false only when that package waits at SelfUpdateSetupPath; every
     * failure is logged and shown, and leaves UpToDate set.
     */
    void CheckForSelfUpdates();

    /**
     * Reads VersionList: the last child of the first "kestowe_installers" group named
     * "AVAILABLE_VERSIONS_MAC" that ends with a "kestowe" element gives the version (returned)
     * and the installer's file name (`setupName`). Throws the missing-attribute MException, and
     * "No corresponding Stowbay version found in STOWBAYDATABASE! XML is corrupted." when no
     * group yields an installer.
     */
    MStringT<60> GetLatestStowbayVersion(MStringT<60>& setupName);

    /**
     * Fetches the installer `setupName` ("Kestowe_NN_NN_setupmac.zip" or "Kestowe_NN_NN_setup.exe",
     * nothing else is asked for) from the download server's "/kestowe/" into OfflineFolderPath,
     * written in one step, unless a file of that name is there already. True when the installer
     * is in the folder afterwards; a refused name or a failed download is logged, a failed save
     * shown through the dialog bridge ("Cannot save setup: "), each answering false. Download thread.
     */
    bool DownloadInstaller(MStringT<60> setupName);

    /**
     * Whether `name` is the name of a file the program puts among the user's downloads or into
     * an offline folder as its installers: "Kestowe_NN_NN_setupmac.zip", the package unpacked
     * from it ("Kestowe_NN_NN_setupmac.pkg") or "Kestowe_NN_NN_setup.exe" (N a decimal digit).
     */
    static bool IsInstallerName(const std::string& name);

    /** Shows the progress of the installer's download (the controller's progress window); the engine alone shows none. */
    virtual std::shared_ptr<MProgressWindowOrBar> ShowSelfUpdateProgress(const MStringT<60>& text);

    /**
     * Loads an offline installation data folder into the settings folder: offers a newer
     * installer found there, then takes its database and "KWPKG" whole or, on any failure,
     * leaves database, package items and package cache as they were.
     */
    void LoadOfflineInstallationData(const MStringT<60>& folder);

    //==============================================================================================
    // Permission repair (MStowbayPermissions.cpp; GUI thread)

    /**
     * True when the plugin and data folders can be written without a permission repair (the
     * check of MStowbayPermissions.h). Virtual so that tests, whose process may write everywhere,
     * decide the answer.
     */
    virtual bool AreAllRequiredFoldersWritable(MStringList& names);

    /**
     * The start's check (for a process that is not root): when the folders are not writable, the
     * repair runs at once with the user as owner (a failure only logged), and "PermissionsResetPending"
     * becomes 1 and is saved. RunOsaScriptToFixPermissions then says whether closing repairs.
     */
    void RepairPermissionsAtStart(MControl* parent);

    /**
     * The closing's repair, while UpToDate and RunOsaScriptToFixPermissions are set (then cleared):
     * a fresh check first; only when it still fails does the repair run with root as owner. Once the
     * folders are writable or the repair ran, "PermissionsResetPending" becomes 0 (saved with the
     * settings at the end).
     */
    void RepairPermissionsAtClose(MControl* parent);

    /**
     * The end of a process that is root: the silent repair (never throws) while a repair is owed
     * ("PermissionsResetPending": set by this run before its first change, or found set by an
     * earlier run that changed folders and ended before its repair, or by a failed writability
     * check); once it succeeded the mark is cleared and saved. A run that changed nothing and
     * found nothing owed leaves owners and modes as they are.
     */
    void RepairPermissionsAsRoot();

    /**
     * Called before this process creates or writes anything in `folder` (a native path;
     * with `extent` Tree anywhere below it) among the plugin and data folders: a process that is
     * root repairs the permissions of what it changed when it ends. The first call sets
     * "PermissionsResetPending" and saves the package settings before the change is made; every
     * folder is recorded in "permissions_changes.txt" of the settings folder before its first
     * change, so a killed run leaves its repair owed to the next together with what it changed.
     * Any thread; never throws.
     */
    void NoteFolderChange(const std::string& folder, MChangeExtent extent);

    /** As above for a change whose folders are not known (add-ons): the repair takes the whole folders. */
    void NoteFolderChange();

    /**
     * Removes the repair list "permissions_repair.txt" (and the script of older versions) that a
     * run killed during its repair left in the settings folder, and the record of what a run
     * changed when no repair is owed any more. Start-up.
     */
    void RemoveLeftoverRepairScript();

    /** Appends the line to the open record of changes (under SettingsLock); on failure the record goes. */
    void RecordChange(const std::string& journal, const std::string& line);

    /** The record of changes, open from the first change on (-1: none). SettingsLock. */
    int RepairJournal = -1;
    bool RepairJournalStarted = false;
    /** The lines recorded by this process. SettingsLock. */
    std::set<std::string> RepairJournalLines;

    //==============================================================================================
    // Version change of one plugin (MStowbayVersionChange.cpp; GUI thread)

    /**
     * Empties `list` and fills it with the released versions of the plugin's main package that
     * can be installed here, newest listed first (reverse database order): no beta, no element
     * without "version", and offline only versions whose file is in the package cache. Empty
     * when the plugin has no main package or the package no database element.
     */
    void GetPluginAvailableVersions(const MPluginItem& plugin, MStringList& list);

    /**
     * Switches the plugin at `index` to `version` (empty: automatic, following the latest) or,
     * with `reinstall`, installs its current version again, after asking; then marks its packages
     * and the company-wide ones for download and installation and starts an install/change run.
     * Refuses with an error message a plugin without a main package here and, offline, a version
     * that the loaded offline data lack. An index outside the list does nothing.
     */
    void ChangePluginVersion(int index, const MStringT<60>& version, bool reinstall);

    //==============================================================================================
    // Offline installation data (MStowbayOffline.cpp). The handlers run on the GUI thread; the
    // window wires its offline panel to them.

    /** The folder edit changed OfflineFolderPath: normalises it and saves it as "OfflineFolderPath" at once (a failed save is ignored). */
    void OnChangeOfflineFolderPath();

    /**
     * The "Download offline installation data" button: while an offline-data download runs it
     * offers to cancel it; otherwise it asks for plugins when none are chosen, confirms, checks
     * the folder and starts the download. An MException is shown.
     */
    void OnDownloadOfflineInstallData();

    /** The "Plugins" button: the selection window; OK replaces OfflinePluginSelection, closing it otherwise keeps it. */
    void OnSelectOfflinePlugins();

    /** The "Load offline installation data" button: refused while a run works, else a folder is chosen and loaded. */
    void OnLoadOfflineInstallData();

    /**
     * Shows the plugin selection window over `plugins` (all unticked); true when it was closed
     * with OK, `ticked` then holding the ticked names in list order. The engine has no window and
     * answers false.
     */
    virtual bool ChooseOfflinePlugins(const MStringList& plugins, MStringList& ticked);

    /** Shows the folder dialog for loading offline data; true with a folder chosen. The engine alone answers false. */
    virtual bool ChooseOfflineDataFolder(MStringT<60>& folder);

    /** Ends the run so that a verified installer can take over; the engine alone has nothing to close. */
    virtual void CloseForSelfUpdate();

    /**
     * True when OfflineFolderPath is set, is neither the settings folder nor inside it, and exists
     * as a folder or could be created; otherwise the reason is shown and nothing is created.
     */
    bool EnsureOfflineFolder();

    /** Marks the packages of the chosen plugins (and "Fonts" and the shared packages) for download without installation. */
    void DownloadKWPluginPackages();

    /** Marks the packages, sets their progress ranges and starts the offline-data download (MainLock held). */
    void StartOfflineDownloadPKGs();

    /** The GUI thread's end of a written offline folder: status, notice and log. */
    void FinalizeOfflineDataDownload();

    /** Stores the stop request of the offline-data download; a set one also stops the running transfer. */
    void SetStopAllOfflineDownloads(bool stop);

    /** The versions of a package that offline data hold: the current one, then with OfflineAllVersions the other released ones. */
    MStringList GetOfflineVersions(const MPackageItem& package) const;

    /** Whether offline data include the package: "Fonts", the shared packages, and those of the chosen plugins. */
    bool IsOfflinePackage(const MPackageItem& package) const;

    //==============================================================================================
    // The download thread's work (MStowbayDownloads.cpp)

    /**
     * One step of the download thread: the first marked package in catalogue order is removed
     * (uninstall mark) or fetched; then a pending installation, the next add-on file the user
     * picked (InstallItem), the end of an offline-data download, the end of an operation, and
     * in the idle state the add-on requests of plugins (InstallAddonsFromXML). An MException that escapes the step's work aborts the run
     * (AbortPackageOperation), so the thread goes on serving later requests.
     */
    void ProcessOne();

    /**
     * Brings a package into the cache: its MD5 list first, then the part of an earlier file that
     * matches the list is kept and the rest is fetched over HTTPS with every 1 MiB block checked;
     * then the package goes to installation. Failures end in FailPackage (retries) and never
     * escape. Download thread only.
     */
    void DownloadAndInstallItem(MItem* item);

    /**
     * Reads an MD5 list (line 2 the size, from line 4 one digest per 1 MiB block, up to an empty
     * line). True when the size lies in 1 … MaximalPackageSize, every digest line is 32
     * hexadecimal digits and there is one for every block; `digests` and `size` are emptied first
     * and filled only then. Never throws.
     */
    static bool ReadMD5List(const MStringT<60>& path, MStringList& digests, int64_t& size);

    /**
     * The number of leading bytes of the file that match the list, block by block: the file's
     * size when it is complete and intact, otherwise a multiple of 1 MiB. 0 when the file cannot
     * be opened.
     */
    static int64_t GetVerifiedSize(const MStringT<60>& path, const MStringList& digests, int64_t size);

    /** Throws MException unless the file has exactly `size` bytes and every block matches the list. */
    static void VerifyDownloadedFile(const MStringT<60>& path, const MStringList& digests, int64_t size);

    /**
     * The check of a package's file before it is installed: VerifyDownloadedFile against the
     * item's list (or the ".md5" list beside the file), unless this run has checked every block
     * of it already (CheckedFile) and the file is still the one it checked.
     */
    void VerifyPackageFile(const MPackageItem& item);

    /**
     * The install data of `item`'s package at `version` as the server gave them, for a removal
     * to check itself against: its file in the package cache (opened with the rights of the
     * account its folder is for, through no link at its name, only as a regular file of the
     * size the MD5 list gives), loaded into `data` through `source` (which must outlive it), which
     * checks every block it reads against the list (with `fromServer` the server's, fetched now,
     * since the list in the cache is no more trusted than the record; else the one beside the
     * file). False, with the reason logged, when they cannot be had so (offline, not in the
     * cache, damaged).
     */
    bool LoadPackageData(const MPackageItem& item, const MStringT<60>& version, bool fromServer, std::unique_ptr<MStream>& source,
                         MLargeResourceLibrary& data);

    /**
     * A package attempt failed: the package stays marked for the next step. A counted failure
     * waits (n - 1) s before attempt n + 1; the fifth in a row, or one not counted, aborts the
     * run. During an offline-data download the waits are 1 s, and the fifth failure ends the
     * offline data with the missing package logged. `code` is the failure's MException code.
     */
    void FailPackage(MItem* item, const MStringT<60>& message, bool counted, int code = MException::CodeGeneral);

    /**
     * Ends a failed run: every mark is dropped (installed packages keep their versions); a silent
     * run ends with exit code 1, or StartErrorExitCode when `code` (the failure's MException code)
     * says that a library the program opens at its first call could not be opened or lacks a
     * function: the program cannot do the work at all. An interactive run is finished by the timer.
     */
    void AbortPackageOperation(const MStringT<60>& message, int code = MException::CodeGeneral);

    /** Removes one package (the uninstall mark); the last one finalises the run. Download thread. */
    void UninstallItem(MItem* item);

    /**
     * After a package arrived: once it is the run's last (or carries the plugin binaries), installs
     * every package that is marked and downloaded, removes the deselected plugins' packages and
     * finalises the run.
     */
    void ProcessPkgItemsInstallation(MItem* item);

    /**
     * Installs (or with `uninstall` removes) one package on the download thread: an installation
     * verifies the downloaded file against its MD5 list, opens it, adapts its install XML, saves
     * it as the package's state file (its install record, see ReadInstallRecord) before anything
     * is written, and runs the interpreter; a removal runs the interpreter over the state file and,
     * when it took every file away, records that in the state file. The item is then marked
     * installed or not and the packages settings saved. Every failure is logged and thrown on; the
     * marks stay as they were. Each call is recorded in InstallPackageCalls.
     * An installation is marked unfinished (GetUnfinishedMark) before its state file is saved, and
     * the mark goes once every file is in place (after a failure, once nothing it was writing is
     * left). An installation that completes a package whose unfinished installation this run could
     * not clean up (UnsettledInstallations) then sweeps beside every file it installed: the mark
     * goes, and the run no longer fails for it, once nothing of that is left.
     */
    virtual void InstallPackageItem(MPackageItem* item, bool uninstall, bool keepInstalled, float progressStart);

    /**
     * Adapts an install XML root to the chosen plugin formats and folders (AdaptTargets), and for
     * an installation then brings the writes that go with it (PrepareTargetFolders).
     */
    void UpdateSelectedComponentsAndPaths(MXmlItem& root, bool uninstall);

    /**
     * Writes "enabled" and "currentpath" on an install XML root and its "copy" targets for the
     * chosen plugin formats and folders; nothing is written to the disk. Throws a missing required
     * attribute and "Invalid plugin name {p} in the installation data.".
     */
    void AdaptTargets(MXmlItem& root);

    /**
     * What an installation of an adapted presets-by-plugin component writes before its files:
     * the older presets and default settings brought over, and the copies' PRESETS folders made
     * (only below the install roots). Failures are logged; only a missing required attribute
     * throws.
     */
    void PrepareTargetFolders(MXmlItem& root);

    /**
     * A package's install record: its state file "Uninstall/<name>.state", the adapted install XML
     * whose root also carries "Installed" (1 from before its installation writes anything until a
     * removal has taken every file away) and "InstalledPackageVersion" (the version it installs;
     * over an installed version, that one until the new one is in place). It names what earlier
     * installations left on the disk and the last one did not name, so that a removal takes it.
     */
    struct MInstallRecord
    {
        bool Installed = false;
        MStringT<24> Version;
        /** The state file could not be read: it is kept aside as damaged (now or by an earlier run). */
        bool Damaged = false;
    };

    /** The package's state file. */
    MStringT<60> GetStateFile(const MStringT<60>& packageName) const;

    /**
     * Reads the package's install record; a missing state file records nothing installed. One
     * that is there but cannot be read whole is kept beside it as "<name>.damaged" (MDamagedFile)
     * with a warning in the log and on standard error, and records nothing installed but Damaged,
     * as does a missing one whose "<name>.damaged" is there. With `state`, the record's tree goes
     * there; it is whole only when the record was read (Installed or not, not Damaged).
     */
    MInstallRecord ReadInstallRecord(const MStringT<60>& packageName, MXmlItem* state = nullptr) const;

    /**
     * The earlier versions whose files the package's record still names (what only they
     * installed, and later versions did not delete): a removal checks those files against their
     * packages, which the cache therefore keeps. Empty when the record cannot be read; nothing
     * is kept aside or said.
     */
    std::vector<std::string> GetEarlierVersions(const MStringT<60>& packageName) const;

    /**
     * The package's state file read whole for a removal of what it lists (the package's files, or
     * what an unfinished installation left beside them); false when there is none. A damaged one
     * (anything at its name that is no whole record) is kept aside (as ReadInstallRecord does)
     * and fails the removal, as does a missing one that an earlier run kept aside: followed as far
     * as it could be read, the removal would leave the rest of the files it lists. Throws
     * MException with a message naming the kept file and the way out (GetWayOut).
     */
    bool LoadStateForRemoval(MXmlItem& state, const MStringT<60>& packageName) const;

    /**
     * The sentence that names the command bringing a package whose state file is lost back to a
     * whole installation, which a removal can then follow: "Installing it again clears this:
     * kestowe /silent <plugin>" (the program's name as the user starts it, and the plugin whose
     * installation brings the package, GetPluginBringing, quoted when it holds more than letters,
     * digits, '-', '_' and '.'). Without one it says that no installation clears it: "No plugin
     * of the catalogue brings the package <name> to this computer: no installation clears this."
     */
    MStringT<60> GetWayOut(const MStringT<60>& packageName) const;

    /**
     * After a failed installation of the package, or a removal that left files of it: the
     * settings say it is installed only where a completed installation stands. One they do not
     * say installed stays so (the record of a failed installation names a version never
     * installed); one recorded installed whose install record names nothing that stands on the
     * disk any more (another run took its files) is recorded not installed; one whose files stand
     * stays installed, at `recorded` when that is given (the version a removal's record names).
     * The record stays for a removal to follow.
     */
    void KeepInstalledOnlyWhereItStands(MPackageItem& package, const MStringT<60>& recorded = MStringT<60>());

    /**
     * Whether files of the package may be on the disk: it is recorded installed, or its install
     * record says so (an installation that never ended, or a removal that left files), or its
     * record is damaged.
     */
    bool MayBeOnDisk(const MPackageItem& package) const;

    /**
     * The mark "Uninstall/<name>.unfinished" of an installation of the package that has begun
     * and not ended: made before its state file is written, deleted once its files are all in
     * place (see InstallPackageItem). A run killed in between leaves it, and beside the package's
     * files whatever that run was writing, which RemoveLeftoversOfUnfinishedInstallations deletes.
     */
    MStringT<60> GetUnfinishedMark(const MStringT<60>& packageName) const;

    /**
     * Start-up of every run: for each mark of an unfinished installation (GetUnfinishedMark),
     * deletes what that installation left beside the files its state file names
     * (MInstallProcessing::RemoveLeftovers), then the mark; a mark without a state file (nor one
     * kept aside) goes at once. A mark that is no plain file (a folder, a link, a pipe) is kept
     * aside and named (MDamagedFile), and its installation is cleaned up all the same. What of
     * the account's own cannot be deleted, and what cannot be looked for because the state file
     * cannot be read (LoadStateForRemoval keeps it aside, and names the way out), keeps its mark
     * for the next run, is said on standard error, and fails a silent run unless the run then
     * installs that package (UnsettledInstallations). Runs before the download thread starts.
     */
    void RemoveLeftoversOfUnfinishedInstallations();

    /**
     * Start-up of every run, before the catalogue is read: what a load of offline data killed in
     * its middle left beside the package cache ("KWPKG.loading", the copy it was making, and
     * "KWPKG.previous", the cache it had moved aside). When the cache itself is missing and both
     * are there, the copy was whole and takes its place; what is left then goes (links removed,
     * never followed). Never throws.
     */
    void RemoveLeftoverPackageFolders();

    /**
     * Start-up of every run: the temporaries of files written in one step (MFile::WriteInOneStep)
     * whose writer is gone: in the data folder that holds the settings folder those of the files
     * the program writes there, in the program's own folders below it (the settings and the
     * window states) all, and those of the program's installers (IsInstallerName) in the
     * Downloads folder and OfflineFolderPath. What cannot be removed is named
     * (NameLeftoverKept). Never throws.
     */
    void RemoveLeftoverTemporaries();

    /**
     * What a killed run left, that this one cannot remove and that nothing of the run needs gone
     * (a temporary in the program's folders, another account's in a shared folder): `sentence`
     * (naming it and the reason) goes to the log and standard error after "Warning: ", in every
     * run that meets it; it fails nothing.
     */
    void NameLeftoverKept(const MStringT<60>& sentence);

    /**
     * The packages whose installation was unfinished as this run began (their marks), by name:
     * what of the account's own is left beside their files fails the run
     * (MInstallProcessing::UnfinishedPackage).
     */
    std::set<std::string> UnfinishedInstallations;
    /**
     * The packages of UnfinishedInstallations whose leftovers this run could not clean up (or
     * look for): their marks stay, and a silent run fails, unless an installation of the package
     * in this run settles them (InstallPackageItem).
     */
    std::set<std::string> UnsettledInstallations;

    /** Whether a silent run has failed: SilentRunFailed, an unfinished installation that it could not clean up, or a store it could not save (HasStoreSaveFailed). */
    bool HasSilentRunFailed() const;

    /**
     * Whether a mark of an unfinished installation (GetUnfinishedMark) of any package is there
     * (true too when the folder of the marks cannot be read): only then can temporaries of a
     * killed installation lie beside installed files.
     */
    bool IsAnyInstallationUnfinished() const;

    /**
     * Makes the package's GetUnfinishedMark, an empty file, exclusively (a plain file already there
     * is the mark); throws MException naming it and the reason when anything else stands there.
     */
    void MarkInstallationUnfinished(const MStringT<60>& packageName) const;

    /** Deletes the package's GetUnfinishedMark; one that cannot be deleted is logged. */
    void ClearUnfinishedMark(const MStringT<60>& packageName) const;

    /**
     * After an installation of the package (`record`: its install record) has run, to its end
     * when `completed`: the mark goes once nothing the installations of the package left is
     * there, else it stays for the next run (see InstallPackageItem).
     */
    void SettleUnfinishedMark(const MStringT<60>& packageName, MXmlItem& record, bool completed);

    /**
     * Writes the offline installation data into OfflineFolderPath from the package cache: the
     * packages below "KWPKG", the database "KWINSTALLERDATABASE.mbx" and the installers asked
     * for. False when stopped or when something is missing (reported through the dialog bridge).
     * Download thread.
     */
    virtual bool CopyOfflineDataToDestinationFolder();

    /** Ends a finished run: plugins take their new state, settings are saved, failed deletes reported. */
    void FinalizePluginInstallation();

    /** The GUI thread's end of an aborted run: plugins unmarked, controls enabled, the reason shown. */
    void FinalizeAbortedInstallation();

    /** Reports the files a run could not delete (a silent removal then fails with exit code 1; a silent installation too). */
    void ReportFailedDeletes();

    /** Publishes a status text (and progress 0..1 when withProgress) in CurrentDownload and logs it. */
    void SetDownloadInfo(const MStringT<60>& text, bool withProgress, double value);

    /**
     * Asks the user on behalf of the download thread: silent runs take the default answer, the GUI
     * thread asks at once, another thread hands the question to the timer (ServeTimer) and waits
     * in 50 ms polls; a stopping thread takes the default answer.
     */
    int ShowDialogFromDownloadThread(const MStringT<60>& message, char markup, const MStringT<60>& button1,
                                     const MStringT<60>& button2, const MStringT<60>& button3, int defaultAnswer,
                                     char details, const MStringT<60>& title);

    /**
     * The timer's work for the download thread, GUI thread only: shows a requested dialog and
     * hands back the answer, then runs the finalisations that are pending and applies the
     * requests to enable controls, each consumed once.
     */
    void ServeTimer();

    /** True on the thread that constructed the engine (the GUI thread). */
    bool IsMainThread() const;

    /** Waits `milliseconds` in 100 ms slices; false when the download thread was asked to stop. */
    bool WaitInSlices(int milliseconds);

    /** The attempts a package gets before the run is aborted. */
    static constexpr int MaximalAttempts = 5;
    /** A package transfer below 100 bytes per second for this long (seconds) is given up. */
    long PackageStallTimeout = 15;
    /** What InstallPackageItem was asked in this engine's life: "install <name>" or "uninstall <name>". */
    MStringList InstallPackageCalls;
    /** The offline-data download failed for good; its end reports that the data were not created. */
    std::atomic<std::uint8_t> OfflineDownloadFailed{0};
    /** A run that fetches nothing (it only removes) waits for the download thread to install it. */
    std::atomic<std::uint8_t> InstallationPending{0};
    /** A silent run named a plugin it cannot install: it ends with exit code 1. */
    bool SilentRunFailed = false;

    //==============================================================================================
    // Add-ons (MStowbayAddons.cpp; download thread)

    /**
     * Takes the requests a plugin left in "AddonsInstall.xml" of the settings folder (not in
     * silent runs): logs and deletes the file (a load or delete failure is logged and shown, each
     * only once while an undeletable file stays), and marks for download and installation every
     * shown, compatible add-on that an entry of its ";"-separated "Requirements" names ("name" or
     * "name2", case- and diacritic-blind), each once. Lets no exception out.
     */
    void InstallAddonsFromXML();

    /**
     * Installs one add-on file: `item` (null for a file the user picked, then found by the file
     * name of its address or of an update's) is marked as installing, the installer is chosen by
     * the extension ("tobriskpack", "mproduct"), and the status and log tell the result. Only the
     * identification of a picked file may throw; installation failures are published.
     */
    void InstallItem(MAddonItem* item, MStringT<60> path);

    /**
     * Removes the add-ons of the removal request whose logs carry a non-zero "uninstallflag":
     * for each log the recorded files, then the emptied recorded folders, of its sections
     * "Samples", "Tobrisk", "Ravelwood" (else "Devices") and "Tandrix", each strictly below its
     * own folder (a path that would leave it is reported "Invalid path {p} in the installation
     * log, skipped."; nothing is followed through a link), then the log file. The items of that
     * name become not installed; problems collect in AddonErrorText. MainLock held by the caller;
     * lets no MException out.
     */
    void ManualUninstallAddOns();

    /**
     * The product whose device folder holds a log's device files: "PluginID", else the recorded
     * product "type" (a drum pack's "Tobrisk" excepted), else "Ravelwood". Throws MException for
     * a name that is not one plain folder name.
     */
    static MStringT<60> GetLogProduct(const MXmlItem& log);

    /** The logs of the removal request (owned) and their file names in the install-log folder. */
    MList<MXmlItem> UninstallLogs;
    MStringList UninstallLogNames;
    /** Set with the logs filled; the download thread then runs ManualUninstallAddOns. */
    std::atomic<std::uint8_t> UninstallAddonsRequested{0};
    /** What went wrong in a removal of add-ons, shown once the removal ends. */
    MStringT<60> AddonErrorText;
    /** The GUI thread is to lay the window out again (ServeTimer). */
    std::atomic<std::uint8_t> ReinitializePending{0};

    /** Runs the drum pack installer; throws MException on failure. */
    virtual void InstallTobriskPack(const MStringT<60>& path, const MStringT<60>& name);

    /** Runs the product archive installer; throws MException on failure. */
    virtual void InstallProduct(const MStringT<60>& path, const MStringT<60>& name);

    /** The errors shown for a request file that could not be deleted, so that each is shown once. */
    MStringList AddonRequestErrorsShown;

    //==============================================================================================
    // Catalogue and settings trees

    /** The package database: the versions of every package. */
    MXmlItem Database;
    /** The installer definition: categories, plugins, package files, folder macros. */
    MXmlItem Definition;
    /**
     * The catalogue copy of the settings folder that Definition was read from (an offline run, a
     * failed download); empty when it came from the server. A name the run cannot find names it.
     */
    MStringT<60> DefinitionCopyRead;
    /** The application's version list (self-update). */
    MXmlItem VersionList;
    /** "SettingsPackage.xml": option switches, folders, the state of every package. */
    MXmlItem PackageSettings;
    /** "SettingsPlugins.xml": the state of every plugin. */
    MXmlItem PluginSettings;
    /**
     * Which catalogue the run loaded: the MD5 digests of the installer definition's and the
     * package database's bytes as they were read (from the server, or the copies in the settings
     * folder). Empty in silent runs, which have no use for it.
     */
    MStringT<60> CatalogueVersion;

    //==============================================================================================
    // Paths and texts

    MStringT<60> PackageSettingsFile;
    MStringT<60> PluginSettingsFile;
    /**
     * The settings files (MSettingsFiles) that this run wrote without waiting for the disk since
     * it last waited for them: their text may not be on the disk yet. Under SettingsLock.
     */
    int SettingsNotWaitedFor = MSettingsFiles::None;
    /** The drum product's factory-content folder; nothing fills it, and an empty one is never stored. */
    MStringT<60> TobriskFactoryPath;
    MStringT<60> OfflineFolderPath;
    /** The settings folder's "Uninstall": the package state files. */
    MStringT<60> UninstallFolder;
    MStringT<60> Vst3CustomPath;
    /** A newer installer fetched by the self-update check. */
    MStringT<60> SelfUpdateSetupPath;
    /** The newest application version of the version list. */
    MStringT<60> LatestVersion;
    MStringT<60> OfflineDownloadCaption{"Download offline installation data"};

    //==============================================================================================
    // Flags and numbers

    bool Is64Bit = true;
    bool DefaultOfflineInstallerPC = false;
    bool DefaultOfflineInstallerMac = true;
    double Scale = 1.0;
    /** False when the self-update check fetched a newer installer: construction stops early. */
    bool UpToDate = true;
    /** The run ended during construction (a silent removal with nothing to remove). */
    bool RunEnded = false;
    float ProgressSteps = 0;
    float ProgressDone = 0;
    bool InstalledVst = false;
    bool InstalledVst3 = false;
    bool InstalledAax = false;
    bool InstalledAu = false;
    /** Wait of the download thread before each step: 500 ms idle, 1 ms while working (a wake ends it sooner). */
    std::atomic<int32_t> ThreadInterval{500};
    /** The item being installed or removed now (not owned). */
    MItem* InstallingItem = nullptr;
    /** The add-on being installed now (not owned). */
    MAddonItem* InstallingAddon = nullptr;
    std::atomic<bool> Installing{false};
    /** 2 while an offline-data download runs or is being stopped, else 0. */
    std::atomic<std::uint8_t> OfflineDownloadMode{0};
    std::atomic<std::uint8_t> RunMode{MRunMode::Idle};
    bool OfflineAllVersions = false;
    MOptions Options;
    MStringT<60> AbortMessage;
    int32_t FailedAttempts = 0;
    int64_t LastReceived = 0;
    int64_t LastReceivedTime = 0;
    int32_t ContextMenuPlugin = -1;
    MStringList ContextMenuVersions;
    std::uint8_t SelectedTileOpacity = 55;

    //==============================================================================================
    // Requests between the threads (set and consumed with atomic exchanges)

    std::atomic<std::uint8_t> Busy{0};
    std::atomic<std::uint8_t> FinalizeInstallPending{0};
    std::atomic<std::uint8_t> FinalizeOfflinePending{0};
    std::atomic<std::uint8_t> FinalizeAbortPending{0};
    std::atomic<std::uint8_t> StopOfflineDownloads{0};
    std::atomic<std::uint8_t> OfflineDownloadCancelled{0};
    std::atomic<std::uint8_t> TransferRunning{0};
    std::atomic<std::uint8_t> EnableControlsPending{0};
    std::atomic<std::uint8_t> OfflineDownloadEndedPending{0};
    /** -1 nothing pending, 0 disable, 1 enable the progress bar. */
    std::atomic<int32_t> ProgressBarEnablePending{-1};

    //==============================================================================================
    // Lists

    /** The packages in the order of the definition's "files" elements; owned. */
    MList<MPackageItem> PackageItems;
    /** The plugins in catalogue order (a tile's index is its position); owned. */
    MList<MPluginItem> PluginItems;
    /** The add-ons of the catalogue, in list order; owned. */
    MList<MAddonItem> AddonItems;
    /** Add-on files queued for the download thread, under AddonLock. */
    MStringList AddonRequests;
    MStringList OfflinePluginSelection;
    /** The macro tokens ("{data}") and their folders, at equal indices. */
    MStringList PathMacroNames;
    MStringList PathMacroValues;
    /** The tokens of the catalogue folders InitPathMacros left out, and those folders as written, at equal indices. */
    MStringList LeftOutMacroNames;
    MStringList LeftOutMacroFolders;

    //==============================================================================================
    // Locks and the dialog request

    MLock AddonLock;
    MLock MainLock;
    /** Guards every change of PackageSettings and PluginSettings and their saving. */
    mutable MLock SettingsLock;

    /** A question of the download thread waiting for the GUI thread. */
    struct MDialogRequest
    {
        MLock DialogLock;
        MStringT<60> DialogMessage;
        MStringT<60> DialogButton1;
        MStringT<60> DialogButton2;
        MStringT<60> DialogButton3;
        MStringT<60> DialogTitle;
        char DialogMarkup = 0;
        char DialogDetails = 0;
        int32_t DialogResult = 2;
        std::atomic<std::uint8_t> DialogRequested{0};
        std::atomic<std::uint8_t> DialogAnswered{0};
    };
    MDialogRequest Dialog;

    //==============================================================================================
    // Owned parts

    MInstallProcessing InstallProcessing;
    MDownloadThread DownloadThread;
    MBitmap AppIcon;
    MProgressWindowOrBar Progress;
    /** The thread that constructed the engine: the GUI thread. */
    pthread_t MainThread = pthread_self();
};

//==================================================================================================
// Installer archives of the self-update (MStowbaySelfUpdate.cpp)

/**
 * Unpacks the package of an installer archive next to it: the top-level file named as the
 * archive with its extension ".zip" (any case) as ".pkg", written in one step and never through
 * a link; nothing else of the archive is written. Returns the package's path (also when the
 * archive holds no such file). Throws MException "Error uzipping file {0}. Please contact our
 * support." when the archive cannot be read or the package cannot be written.
 */
MStringT<60> ExtractMacSetup(const MStringT<60>& archive);

/**
 * Empty when `package` is the package of the archive that this run's self-update check fetched
 * over verified HTTPS from the download server, a plain file at the place it was unpacked to with
 * the bytes fetched; otherwise "The installer {0} is not signed by {1}." ({1} the download
 * server). Installer packages carry no signature this system can check, so nothing else passes.
 */
MStringT<60> VerifySetupSignature(const MStringT<60>& package);

/** ExtractMacSetup and VerifySetupSignature: empty when valid, else the reason (never throws MException). */
MStringT<60> VerifySelfUpdateSetup(const MStringT<60>& archive);

/**
 * Unpacks and verifies the package of the archive again, then hands it to the desktop's opener
 * as one argument and returns at once. Throws MException when it cannot be unpacked or verified.
 */
void PerformSelfUpdate(MStringT<60> archive);
