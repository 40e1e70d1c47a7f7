// Queueing the engine's runs on the GUI thread: which packages an install/change, a repair, an
// update or a removal marks, the package that closes the run, each package's share of the
// progress bar, and the clean-up of the package cache. The download thread does the work
// (MStowbayDownloads.cpp).

#include "app/MStowbayEngine.h"

#include "app/MStowbayItems.h"
#include "app/MStowbayPluginItem.h"
#include "app/MStowbayXml_p.h"
#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "kernel/MFileSystemRoot.h"
#include "kernel/MPathFormat.h"
#include "kernel/MStringFormatter.h"
#include "mwindows/controls/MPanel.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace
{
/** The tint of a tile that is not selected. */
constexpr std::uint8_t UnselectedTileOpacity = 16;

bool InList(const MStringList& list, const MStringT<60>& name)
{
    for (const MStringT<60>& entry : list)
        if (entry == name)
            return true;
    return false;
}

/** "mac" 0 on the catalogue element: the package does not exist for this system. */
bool IsForOtherSystem(MXmlItem& catalogueItem)
{
    return MStowbayXml::GetInteger(catalogueItem, "mac", 1) == 0;
}

bool HasReleasedVersion(const MStowbayEngine::MPackageItem& package)
{
    return !package.Version.IsEmpty() && !(package.Version == MStringT<60>("n.a."));
}

/** Gives the last mark to the last package carrying the mark `marked` tests, else to the first package. */
template <typename Test>
void MarkLastPackage(MList<MStowbayEngine::MPackageItem>& packages, Test marked)
{
    MStowbayEngine::MPackageItem* last = nullptr;
    for (MStowbayEngine::MPackageItem* package : packages)
        if (marked(*package))
            last = package;
    if (!last && packages.Count > 0)
        last = packages[0];
    if (last)
        last->Last = true;
}

/**
 * Whether the removal of all plugins (a silent one: of the named plugins' main packages) takes the
 * package: one whose files may be on the disk, recorded as installed or not.
 */
bool IsTakenByRemoval(const MStowbayEngine& engine, const MStowbayEngine::MPackageItem& package)
{
    if (SilentUninstall)
    {
        // The list is looked through last: it may name every plugin of a large catalogue.
        if (!(package.Flags == MStringT<60>("global")) || !engine.MayBeOnDisk(package))
            return false;
        return InList(SilentInstallList, package.PluginName);
    }
    if (package.MsdOnly || package.Name == MStringT<60>("Fonts"))
        return false;
    return engine.MayBeOnDisk(package);
}

/**
 * Reports every name of the silent run's list that no plugin of the catalogue has, with the
 * catalogue copy it was read from when there is one (`copy`); true when there was one.
 */
bool ReportNamesNotInCatalogue(const MList<MStowbayEngine::MPluginItem>& plugins, const MStringT<60>& copy)
{
    bool unknown = false;
    std::unordered_set<std::string> known;
    for (const MStowbayEngine::MPluginItem* plugin : plugins)
        known.insert(plugin->Name.GetSTDString());
    for (const MStringT<60>& name : SilentInstallList)
    {
        if (known.count(name.GetSTDString()) == 0)
        {
            MStringT<60> line = MStringT<60>::Format("Error: Plugin \"{0}\" is not in the catalogue.").arg(name);
            if (!copy.IsEmpty())
                line << " The catalogue was read from \"" << copy << "\".";
            WriteErrorToLog(line);
            unknown = true;
        }
    }
    return unknown;
}

/**
 * Deletes the plain files of the folder `folder` (a library path) whose native names `chosen`
 * takes: the folder is reached the one way, and its entries are looked at and deleted through its
 * handle with the rights of the account that controls it; links and other entries stay.
 */
void DeletePlainFiles(const MStringT<60>& folder, const std::function<bool(const std::string& name)>& chosen)
{
    MFileSystemRoot::AtEntry(folder, [&chosen](int parent, const char* name) {
        const int handle = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        DIR* listing = handle >= 0 ? ::fdopendir(handle) : nullptr;
        if (!listing)
        {
            if (handle >= 0)
                ::close(handle);
            return -1;
        }
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(listing))
            if (chosen(entry->d_name))
                names.emplace_back(entry->d_name);
        for (const std::string& entry : names)
        {
            struct stat status{};
            if (::fstatat(::dirfd(listing), entry.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode))
                ::unlinkat(::dirfd(listing), entry.c_str(), 0);
        }
        return ::closedir(listing);
    });
}
} // namespace

//==================================================================================================
// The user's side: defaults of the engine alone

bool MStowbayEngine::AskYesNo(const MStringT<60>&, bool)
{
    return true;
}

int MStowbayEngine::ShowDialogNow(const MStringT<60>&, char, const MStringT<60>&, const MStringT<60>&, const MStringT<60>&, char,
                                  const MStringT<60>&)
{
    return 1;
}

void MStowbayEngine::EnableInstallControls(bool, int)
{
}

void MStowbayEngine::ReinitializeWindow()
{
}

bool MStowbayEngine::HasTile(const MPluginItem&) const
{
    // Without a window every plugin item stands for its tile.
    return true;
}

bool MStowbayEngine::IsPluginSelected(const MPluginItem& plugin) const
{
    return plugin.Tile && plugin.Tile->Selected;
}

void MStowbayEngine::SelectPluginTile(MPluginItem& plugin, bool selected)
{
    if (!plugin.Tile)
        return;
    ShowTileSelected(*plugin.Tile, selected);
    if (plugin.Tile->ToggleCallback)
        plugin.Tile->ToggleCallback(*plugin.Tile, plugin.Tile->Selected);
}

void MStowbayEngine::ShowTileSelected(MContainerColored& tile, bool selected) const
{
    tile.Selected = selected ? 1 : 0;
    tile.BackgroundStdColor = selected ? MStdColor::Green : MStdColor::Shape;
    tile.BackgroundAlpha = selected ? SelectedTileOpacity : UnselectedTileOpacity;
    tile.Invalidate();
}

void MStowbayEngine::SetPluginSelectable(MPluginItem& plugin, bool selectable)
{
    if (plugin.Tile)
        plugin.Tile->Flags.ShowPressed = selectable;
}

//==================================================================================================
// What the disk holds of a plugin

bool MStowbayEngine::IsPluginInstalledOnDisk(const MPluginItem& plugin) const
{
    if (const MPackageItem* main = GetMainPackage(plugin))
        return main->Installed;
    for (const MPackageItem* package : PackageItems)
        if (package->Installed && package->PluginName == plugin.Name && !IsForOtherSystem(package->CatalogueItem))
            return true;
    return false;
}

void MStowbayEngine::TakeInstalledState(MPluginItem& plugin)
{
    plugin.Install = false;
    plugin.Uninstall = false;
    plugin.Installed = IsPluginInstalledOnDisk(plugin);
    const MPackageItem* main = GetMainPackage(plugin);
    if (!plugin.Installed)
        plugin.Version.Clear();
    else if (main)
    {
        // SetVersion shows the state too.
        plugin.SetVersion(main->InstalledVersion);
        return;
    }
    plugin.UpdateStatus();
}

void MStowbayEngine::ReportPluginNotInstalled(const MPluginItem& plugin, const MStringT<60>& problem)
{
    if (SilentProcessAll)
    {
        WriteToLog(MStringT<60>(MStringT<60>::Format("Plugin {0} is left out: it ").arg(plugin.Name)) << problem);
        return;
    }
    const MStringT<60> sentence = MStringT<60>(MStringT<60>::Format("Plugin {0} ").arg(plugin.Name)) << problem;
    FailedPlugins.Add(sentence);
    const MStringT<60> line = MStringT<60>("Error: ") << sentence;
    if (SilentInstall)
    {
        WriteErrorToLog(line);
        SilentRunFailed = true;
    }
    else
        WriteToLog(line);
}

//==================================================================================================
// Install/change and repair

void MStowbayEngine::AbortRunningTransfer()
{
    // Only a transfer that runs now is stopped: a request left pending would end the first
    // transfer of the run being queued, and cost its package one of its attempts.
    if (TransferRunning.load())
        RequestTransferAbort();
}

void MStowbayEngine::InstallChangeSelectedPlugins(bool repair, bool redownload)
{
    if (!SilentInstall && RunMode.load() == MRunMode::Idle && !ConfirmUninstallOfDeselectedPlugins())
        return;
    bool finalizeNow = false;
    // Messages wait until MainLock is released: the download thread must never spin on it while
    // a dialog is open.
    MStowbayMessage kind = MStowbayMessage::Error;
    MStringT<60> message;
    {
        MLockerT<1> lock(MainLock);
        if (RunMode.load() != MRunMode::Idle)
            return;
        try
        {
            bool anySelected = false;
            bool anyInstalled = false;
            for (MPluginItem* plugin : PluginItems)
            {
                anySelected = anySelected || (HasTile(*plugin) && IsPluginSelected(*plugin));
                anyInstalled = anyInstalled || plugin->Installed;
            }
            if (!SilentInstall && !anySelected && !anyInstalled)
                message = "No plugin is selected for install!\nYou have to select some i.e. by clicking its image.";
            else if (!SilentInstall && !anySelected)
            {
                MarkAllPkgsandPluginsForUninstall();
                for (MPackageItem* package : PackageItems)
                    package->Last = false;
                MarkLastPackage(PackageItems, [](const MPackageItem& package) { return package.Uninstall; });
            }
            else
                finalizeNow = QueueInstallation(repair, redownload, kind, message);
        }
        catch (MException& exception)
        {
            if (SilentInstall)
                AbortPackageOperation(exception.GetMessage(), exception.GetCode());
            else
                message = exception.GetMessage();
        }
    }
    if (!message.IsEmpty())
        ShowMessage(kind, message);
    // The finalisation takes MainLock itself in interactive runs; a silent one is finished here.
    if (finalizeNow)
        FinalizePluginInstallation();
}

bool MStowbayEngine::QueueInstallation(bool repair, bool redownload, MStowbayMessage& kind, MStringT<60>& message)
{
    if (!SilentInstall && Options.Vst)
        WriteToLog(MStringT<60>("Install/change: VST64 folder OK"));

    if (SilentInstall && ReportNamesNotInCatalogue(PluginItems, DefinitionCopyRead))
        SilentRunFailed = true;

    FailedPlugins.Clear();
    for (MPackageItem* package : PackageItems)
        package->Last = false;
    const bool marked = MarkRightPackagesForInstallOrUninstall(repair, redownload);
    if (marked)
    {
        bool downloads = false;
        for (const MPackageItem* package : PackageItems)
            downloads = downloads || package->Download;
        MarkLastPackage(PackageItems, [](const MPackageItem& package) { return package.Download; });
        InitializePkgsProgress(false);
        RunMode = MRunMode::InstallChange;
        AbortRunningTransfer();
        EnableInstallControls(false, OfflineDownloadMode.load());
        // A run that only removes fetches nothing: the download thread starts the removals.
        if (!downloads)
            InstallationPending = 1;
        // The marked run starts at once, not after the idle thread's interval.
        DownloadThread.Wake();
    }
    else
    {
        WriteToLog(MStringT<60>("Install/change: Nothing new to install / change."));
        if (SilentInstall)
            return true;
        // The status line keeps the run's end once the box is closed, as it does after a run that did something.
        if (FailedPlugins.Count > 0)
        {
            kind = MStowbayMessage::Error;
            message = MStringT<60>("Nothing was installed.\n\n") << FailedPlugins.GetString(MStringT<60>("\n"));
            SetDownloadInfo(MStringT<60>("Nothing was installed. ") << FailedPlugins.GetString(MStringT<60>(" ")), true, 0);
            FailedPlugins.Clear();
        }
        else
        {
            kind = MStowbayMessage::Information;
            message = "Nothing to install or uninstall.\nAll selected plugins are installed correctly.";
            SetDownloadInfo(MStringT<60>("Nothing to install or uninstall. All selected plugins are installed correctly."), true, 0);
        }
    }
    return false;
}

bool MStowbayEngine::ConfirmUninstallOfDeselectedPlugins()
{
    bool anySelected = false;
    MStringList names;
    for (MPluginItem* plugin : PluginItems)
    {
        if (!HasTile(*plugin))
            continue;
        const bool selected = IsPluginSelected(*plugin);
        anySelected = anySelected || selected;
        if (!selected && plugin->Installed)
            names.Add(plugin->Name);
    }
    if (names.Count == 0)
        return true;
    MStringT<60> question;
    if (anySelected)
        question << "These installed plugins are not selected, so they will be uninstalled:\n\n" << names.GetString(MStringT<60>(", "));
    else
        question = MStringT<60>::Format("No plugin is selected, so all {0} installed plugins will be uninstalled.").arg(names.Count);
    question << "\n\nDo you want to continue?";
    if (AskYesNo(question, false))
        return true;
    for (MPluginItem* plugin : PluginItems)
        if (HasTile(*plugin) && plugin->Installed && !IsPluginSelected(*plugin))
            SelectPluginTile(*plugin, true);
    ReinitializeWindow();
    return false;
}

void MStowbayEngine::ChooseInstallFormats()
{
    if (SilentInstall)
    {
        InstallProcessing.FormatVST = !MossdeckSilent;
        InstallProcessing.FormatVST3 = true;
        InstallProcessing.FormatAAX = !MossdeckSilent;
        InstallProcessing.FormatAU = true;
    }
    else
    {
        InstallProcessing.FormatVST = Options.Vst;
        InstallProcessing.FormatVST3 = Options.Vst3;
        InstallProcessing.FormatAAX = Options.Aax;
        InstallProcessing.FormatAU = Options.Au;
    }
}

bool MStowbayEngine::MarkRightPackagesForInstallOrUninstall(bool repair, bool redownload)
{
    ChooseInstallFormats();
    for (MPackageItem* package : PackageItems)
    {
        package->Repair = false;
        package->DownloadOnly = false;
    }

    bool marked = false;
    for (MPluginItem* plugin : PluginItems)
    {
        if (!HasTile(*plugin))
            continue;
        const bool chosen = InList(SilentInstallList, plugin->Name) || (!SilentInstall && IsPluginSelected(*plugin));
        if (chosen)
        {
            if (plugin->Installed && !SilentInstall && !repair)
                continue;
            plugin->Install = true;
            plugin->UpdateStatus();
            bool ownPackage = false;
            bool ownUnreleased = false;
            std::vector<MPackageItem*> newlyMarked;
            for (MPackageItem* package : PackageItems)
            {
                if (IsForOtherSystem(package->CatalogueItem))
                    continue;
                if (!plugin->NeedsPackage(*package) && !(repair && package->Installed))
                    continue;
                // A package the database releases no version of cannot be fetched.
                if (!HasReleasedVersion(*package))
                {
                    WriteToLog(MStringT<60>::Format("  Package {0} has no released version and is left out.").arg(package->Name));
                    ownUnreleased = ownUnreleased || package->PluginName == plugin->Name;
                    continue;
                }
                if (!package->IsCompatibleWithCurrentMachine())
                    continue;
                if (redownload)
                {
                    package->Downloaded = false;
                    package->Repair = true;
                }
                if (package->PluginName == plugin->Name && package->Flags == MStringT<60>("global"))
                    plugin->SetVersion(package->Version);
                if (!package->Download)
                    newlyMarked.push_back(package);
                package->Download = true;
                package->Install = true;
                package->UpdateStatus();
                ownPackage = ownPackage || package->PluginName == plugin->Name;
            }
            // A chosen plugin with nothing of its own to install here fails, and the shared
            // packages it would have brought are not fetched for it.
            if (!ownPackage)
            {
                for (MPackageItem* package : newlyMarked)
                {
                    package->Download = false;
                    package->Install = false;
                    package->UpdateStatus();
                }
                const bool present = IsPluginInstalledOnDisk(*plugin);
                TakeInstalledState(*plugin);
                if (!present)
                    ReportPluginNotInstalled(*plugin, MStringT<60>("has nothing to install on this computer. ")
                                                          << (ownUnreleased ? "Its package has no released version."
                                                                            : "It has no package made for this computer."));
                continue;
            }
            marked = marked || !newlyMarked.empty() || ownPackage;
        }
        else if (!SilentInstall && plugin->Installed)
        {
            // The engine removes deselected plugins after the run's packages (ProcessPkgItemsInstallation).
            plugin->Uninstall = true;
            plugin->UpdateStatus();
            marked = true;
        }
    }
    if (repair && marked)
    {
        CleanUpMD5Files();
        return true;
    }
    if (SilentInstall || marked)
        return marked;
    if (Options.Vst == InstalledVst && Options.Vst3 == InstalledVst3 && Options.Aax == InstalledAax && Options.Au == InstalledAu)
        return false;
    bool any = false;
    for (MPackageItem* package : PackageItems)
        if (!IsForOtherSystem(package->CatalogueItem) && package->Installed && package->Flags == MStringT<60>("global"))
        {
            package->Download = true;
            package->Install = true;
            package->UpdateStatus();
            any = true;
        }
    return any;
}

void MStowbayEngine::MarkAllPkgsandPluginsForUninstall()
{
    RunMode = MRunMode::UninstallAll;
    AbortRunningTransfer();
    EnableInstallControls(false, OfflineDownloadMode.load());
    DownloadThread.Wake();
    InstallProcessing.FormatVST = true;
    InstallProcessing.FormatVST3 = true;
    InstallProcessing.FormatAAX = true;
    InstallProcessing.FormatAU = true;
    ProgressSteps = 0;
    ProgressDone = 0;
    for (MPackageItem* package : PackageItems)
    {
        if (!IsTakenByRemoval(*this, *package))
            continue;
        for (MPluginItem* plugin : PluginItems)
            if (!SilentUninstall || InList(SilentInstallList, plugin->Name))
            {
                plugin->Uninstall = true;
                plugin->UpdateStatus();
            }
        package->SetUninstall(1);
        ProgressSteps += 1;
    }
}

void MStowbayEngine::InitializePkgsProgress(bool offline)
{
    WriteToLog(MStringT<60>("InitializePkgsProgress()"));
    ProgressSteps = 0;
    ProgressDone = 0;
    double total = 0;
    auto takesPart = [offline](const MPackageItem& package) { return offline ? package.Download && !package.Install : package.Install; };
    auto sizeOf = [](const MPackageItem& package) { return package.OfflineTotalSize > 0 ? package.OfflineTotalSize : package.VersionSize; };
    for (MPackageItem* package : PackageItems)
    {
        package->ProgressMin = 0.0f;
        package->ProgressMax = 1.0f;
        package->OfflineDoneSize = 0;
        if (!takesPart(*package))
            continue;
        if (SilentInstall)
            WriteToLog(MStringT<60>("Request install for package ") << package->Name);
        package->CheckDownloaded();
        total += std::clamp(sizeOf(*package), 0.0, static_cast<double>(MPackageItem::MaximalPackageSize));
        ProgressSteps += 1;
    }
    if (total > 0)
    {
        const double scale = (offline ? 0.8 : 0.7) / total;
        double start = 0;
        for (MPackageItem* package : PackageItems)
        {
            if (!takesPart(*package))
                continue;
            const double size = std::clamp(sizeOf(*package), 0.0, static_cast<double>(MPackageItem::MaximalPackageSize));
            package->ProgressMin = static_cast<float>(start);
            start += size * scale;
            package->ProgressMax = static_cast<float>(start);
        }
    }
    SetDownloadInfo(MStringT<60>(offline ? "\nPreparing offline folder..." : "\nBeginning installation..."), true, 0);
}

void MStowbayEngine::RepairInstallation()
{
    bool anyInstalled = false;
    for (const MPluginItem* plugin : PluginItems)
        anyInstalled = anyInstalled || plugin->Installed;
    if (!anyInstalled)
    {
        ShowMessage(MStowbayMessage::Error, MStringT<60>("No plugins are installed; there is nothing to repair in this installation!"));
        return;
    }
    const bool folder = MFile::Exists(GetSettingsFile(MStringT<60>("KWPKG")));
    if (folder && OfflineMode)
        InstallChangeSelectedPlugins(true, false);
    else if (folder)
    {
        const int answer = AskYesNoCancel(MStringT<60>("Do you want to re-download all the installation packages?"));
        if (answer == 3)
            InstallChangeSelectedPlugins(true, true);
        else if (answer == 4)
            InstallChangeSelectedPlugins(true, false);
    }
    else if (OfflineMode)
        ShowMessage(MStowbayMessage::Error,
                    MStringT<60>("No installation packages were found, please load the offline installation data again!"));
    else if (AskYesNo(MStringT<60>("No installation packages were found. All packages must be re-downloaded. Do you want to "
                                   "continue with the repair?"),
                      true))
        InstallChangeSelectedPlugins(true, true);
}

int MStowbayEngine::AskYesNoCancel(const MStringT<60>&)
{
    return 4;
}

//==================================================================================================
// Removal of everything

void MStowbayEngine::UninstallPlugins()
{
    bool anyInstalled = false;
    {
        MLockerT<1> lock(MainLock);
        if (RunMode.load() != MRunMode::Idle)
            return;
        for (const MPackageItem* package : PackageItems)
            anyInstalled = anyInstalled || package->Installed || IsTakenByRemoval(*this, *package);
    }
    // Asked before MainLock is taken: the download thread must never spin on it while a dialog is open.
    if (anyInstalled && !SilentUninstall && !AskYesNo(MStringT<60>("Do you want to uninstall all plugins?"), false))
        return;
    // A removal that names what the catalogue lacks fails, whatever else it removes.
    if (SilentInstall && SilentUninstall && ReportNamesNotInCatalogue(PluginItems, DefinitionCopyRead))
        SilentRunFailed = true;
    const auto endRun = [this] {
        RunEnded = true;
        if (HasSilentRunFailed())
            SilentReturnErrCode = 1;
    };
    bool saveAndShow = false;
    {
        MLockerT<1> lock(MainLock);
        if (RunMode.load() != MRunMode::Idle)
            return;
        if (anyInstalled)
        {
            MarkAllPkgsandPluginsForUninstall();
            if (!SilentInstall || ProgressSteps != 0)
            {
                for (MPackageItem* package : PackageItems)
                    package->Last = false;
                MarkLastPackage(PackageItems, [](const MPackageItem& package) { return package.Uninstall; });
                Busy = 1;
            }
            else
            {
                WriteToLog(MStringT<60>("Error: Attempting to uninstall plugin, which is not installed! Exitting the app."));
                endRun();
            }
            return;
        }
        WriteToLog(MStringT<60>("Error: No pkg is installed and attempting to uninstall some plugin!"));
        for (MPluginItem* plugin : PluginItems)
            if (plugin->Installed)
            {
                plugin->Installed = false;
                plugin->Install = false;
                plugin->Uninstall = false;
                plugin->Version.Clear();
                plugin->UpdateStatus();
                saveAndShow = true;
            }
    }
    if (SilentInstall && SilentUninstall)
    {
        WriteToLog(MStringT<60>("Maybe the plugins have been completely uninstalled by Stowbay with GUI and later is someone "
                                "attempting to uninstall plugin(s) silently, i.e. via Mossdeck app. Exitting the app."));
        endRun();
    }
    else if (saveAndShow)
    {
        SaveSettings(MSettingsFiles::Plugins);
        ReinitializeWindow();
    }
    else
    {
        const MStringT<60> text("Nothing to uninstall, you have to install some plugin first!");
        if (!SilentInstall)
            ShowMessage(MStowbayMessage::Error, text);
        WriteToLog(text);
    }
}

//==================================================================================================
// Package update check

bool MStowbayEngine::CheckForUpdates(char afterOfflineLoad)
{
    WriteToLog(MStringT<60>("\nCheck for updates"));
    WriteToLog(MStringT<60>("Check for updates, beta: 0"));
    bool anyInstalled = false;
    bool updateFound = false;
    bool presets = false;
    for (MPackageItem* package : PackageItems)
    {
        package->CheckAvailableVersions(0);
        if (package->Installed)
        {
            anyInstalled = true;
            if (package->IsPackageUpdateAvailable(0))
            {
                WriteToLog(MStringT<60>::Format("Package {0} has update available.").arg(package->Name));
                updateFound = true;
            }
        }
        if (!OfflineMode)
            continue;
        if (package->Name.GetSTDString().find("-presets") != std::string::npos)
            presets = package->CheckDownloaded();
        else if (package->Name == MStringT<60>("Fonts"))
            package->CheckDownloaded();
        else if (IsForOtherSystem(package->CatalogueItem))
            continue;
        else if (!package->Plugin)
            presets = false;
        else
        {
            // Kept as designed: without a presets package before it, a plugin can be chosen
            // offline only when it is installed.
            SetPluginSelectable(*package->Plugin, presets ? package->CheckDownloaded() : package->Plugin->Installed);
            presets = false;
        }
    }
    const bool updateMessage = updateFound;
    if (updateFound)
        WriteToLog(MStringT<60>("\nSome packages can be updated.\n"));
    else
    {
        WriteToLog(MStringT<60>(" No update for any package is available.\n"));
        if (!(anyInstalled && afterOfflineLoad))
        {
            for (MPackageItem* package : PackageItems)
                package->SetVersion(0, MStringT<60>());
            return false;
        }
    }
    if (!SilentInstall)
    {
        if (OfflineMode || Options.AutoPkgUpdate)
        {
            ShowMessage(MStowbayMessage::InformationOK,
                        MStringT<60>(updateMessage ? "A new version of the installed plugins is available. Updating now!"
                                                   : "Updating the installed plugins with the new installation data now."));
        }
        else if (!AskYesNo(MStringT<60>("A new version of the installed plugins is available.\n\nWould you like to update them now?"), true))
        {
            for (MPackageItem* package : PackageItems)
                package->SetVersion(0, MStringT<60>());
            return false;
        }
        WriteToLog(MStringT<60>("Performing package update"));
        if (Options.Vst)
            WriteToLog(MStringT<60>("Update: VST64 folder OK"));
    }

    MLockerT<1> lock(MainLock);
    ChooseInstallFormats();
    for (MPackageItem* package : PackageItems)
    {
        package->SetVersion(updateFound ? 1 : 0, MStringT<60>());
        for (MPluginItem* plugin : PluginItems)
            if (plugin->Name == package->PluginName && package->Installed && package->Flags == MStringT<60>("global"))
                plugin->SetVersion(package->Version);
    }
    for (MPackageItem* package : PackageItems)
        package->Last = false;
    if (!afterOfflineLoad || updateMessage)
        MarkLastPackage(PackageItems, [](const MPackageItem& package) { return package.Download; });
    else if (PackageItems.Count > 0)
    {
        MPackageItem* first = PackageItems[0];
        first->Last = true;
        first->Download = true;
        first->Install = true;
        first->UpdateStatus();
    }
    InitializePkgsProgress(false);
    RunMode = SilentInstall ? MRunMode::SilentPackageUpdate : MRunMode::PackageUpdate;
    AbortRunningTransfer();
    EnableInstallControls(false, OfflineDownloadMode.load());
    DownloadThread.Wake();
    return true;
}

//==================================================================================================
// Marks of an earlier run and the package cache

void MStowbayEngine::CancelPreviousInstallations()
{
    {
        MLockerT<1> lock(MainLock);
        for (MPackageItem* package : PackageItems)
            package->CancelInstall();
        for (MPluginItem* plugin : PluginItems)
        {
            plugin->Install = false;
            plugin->Uninstall = false;
            plugin->UpdateStatus();
        }
    }
    SaveSettings(MSettingsFiles::Packages);
    SaveSettings(MSettingsFiles::Plugins);
}

void MStowbayEngine::CleanUpPKGAndMD5Files()
{
    // Loaded offline data may hold every version of a package: they are the only copy then.
    if (OfflineMode && OfflineDataLoaded)
        return;
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path cache = fs::weakly_canonical(MFileSystemRoot::GetNativePath(GetSettingsFile(MStringT<60>("KWPKG"))), error);
    if (error)
        return;
    // Most packages of a large catalogue were never fetched: a package is looked at only when the
    // cache holds the first folder of its path, which one reading of the cache tells.
    std::set<std::string> present;
    for (fs::directory_iterator entry(cache, error), last; !error && entry != last; entry.increment(error))
        present.insert(entry->path().filename().string());
    if (error)
        return;
    const std::string prefix("KWPKG/");
    for (MPackageItem* package : PackageItems)
    {
        // The folder is a validated package folder (IsValidPackagePath); that it resolves inside
        // the cache is checked again because deleting is the one step that must never leave it.
        if (!IsValidPackagePath(package->Path))
            continue;
        const std::string path = MFileSystemRoot::ToNative(package->Path);
        if (!present.count(path.substr(prefix.size(), path.find('/', prefix.size()) - prefix.size())))
            continue;
        const fs::path folder = fs::weakly_canonical(MFileSystemRoot::GetNativePath(GetSettingsFile(package->Path)), error);
        const auto [end, inside] = std::mismatch(cache.begin(), cache.end(), folder.begin(), folder.end());
        if (error || end != cache.end())
            continue;
        // The chosen version's files stay, and those of the version installed until the chosen one
        // has taken its place: a removal checks itself against them.
        std::vector<MStringT<60>> versions = {MStringT<60>(package->Version), MStringT<60>(package->Installed ? package->InstalledVersion : package->Version)};
        // And those of earlier versions whose files the record still names.
        if (package->Installed)
            for (const std::string& earlier : GetEarlierVersions(package->Name))
                versions.emplace_back(earlier.c_str());
        std::set<std::string> keep;
        for (const MStringT<60>& version : versions)
        {
            const MStringT<60> file = package->GetPackageFileName(version);
            keep.insert(file.GetSTDString());
            keep.insert((MStringT<60>(file) << ".md5").GetSTDString());
        }
        // The files' names begin with the bytes of the package's name; one that no file name can
        // hold names none of them.
        std::string prefix;
        try
        {
            prefix = MFileSystemRoot::ToNative(package->Name) + "_";
        }
        catch (MException&)
        {
            continue;
        }
        // Only "<Name>_<version>.pkgm" and its list are this package's files; anything else stays.
        DeletePlainFiles(GetSettingsFile(package->Path), [&](const std::string& name) {
            return !keep.count(MFileSystemRoot::FromNative(name.c_str()).GetSTDString()) && name.rfind(prefix, 0) == 0 &&
                   (name.ends_with(".pkgm") || name.ends_with(".pkgm.md5"));
        });
        error.clear();
    }
}

void MStowbayEngine::CleanUpMD5Files()
{
    DeletePlainFiles(SettingsPath, [](const std::string& name) { return name.size() > 4 && name.ends_with(".md5"); });
}
