// Switching one plugin between the latest release and a version the user fixes, and installing
// its current version again: which versions are offered, the question, the marks of the run.

#include "app/MStowbayEngine.h"

#include "app/MStowbayItems.h"
#include "app/MStowbayPluginItem.h"
#include "app/MStowbayXml_p.h"
#include "kernel/MStringFormatter.h"

//==================================================================================================
// Versions offered

void MStowbayEngine::GetPluginAvailableVersions(const MPluginItem& plugin, MStringList& list)
{
    // Emptied before the early return, so a plugin without a main package or database entry gets
    // an empty list, not the entries of an earlier call.
    list.Clear();
    const MPackageItem* package = GetMainPackage(plugin);
    if (!package || !package->DatabaseItem)
        return;
    MXmlItem::Iterator child;
    child.Reset(package->DatabaseItem, true);
    while (++child)
    {
        MXmlItem& element = *child.Get();
        const MStringT<60> version = MStowbayXml::GetText(element, "version");
        // Beta releases are not offered; an entry that does not state "beta" counts as 0 and stays
        // in.
        if (version.IsEmpty() || MStowbayXml::GetInteger(element, "beta", 0) != 0)
            continue;
        // Offline, only what the loaded data hold can be installed.
        if (OfflineMode && !package->IsVersionDownloaded(version))
            continue;
        // Inserting at the front reverses the database order: children 1.0, 1.1, 2.0 are listed as
        // 2.0, 1.1, 1.0.
        list.Insert(0, version);
    }
}

//==================================================================================================
// Version change

void MStowbayEngine::ChangePluginVersion(int index, const MStringT<60>& version, bool reinstall)
{
    if (index < 0 || index >= PluginItems.Count)
        return;
    MPluginItem& plugin = *PluginItems[index];
    MPackageItem* main = GetMainPackage(plugin);
    if (!main)
    {
        ShowMessage(MStowbayMessage::Error, MStringT<60>("The ") << plugin.Name << " plugin is not available for this platform.");
        return;
    }
    // A reinstall keeps the main package's current version and ignores the version argument.
    // Otherwise an empty argument means the latest release, so "" with a LatestVersion of 2.1
    // gives 2.1. The target serves the offline check and the question; the packages are set
    // further down.
    const MStringT<60> target = reinstall ? MStringT<60>(main->Version) : !version.IsEmpty() ? version : MStringT<60>(main->LatestVersion);
    if (OfflineMode && !main->IsVersionDownloaded(target))
    {
        ShowMessage(MStowbayMessage::Error, MStringT<60>("Version ")
                                                << target << " of the " << plugin.Name
                                                << " plugin is not part of the loaded offline installation data.\n"
                                                   "Load offline installation data containing this version first.");
        return;
    }

    // The question comes before MainLock: the download thread must never wait on an open dialog.
    MStringT<60> question;
    if (reinstall)
        question << "Do you want to reinstall the " << plugin.Name << " plugin, version " << main->Version
                 << "?\n\nUse this if some of its files were deleted or damaged. No other plugin is touched.";
    else
        question << "You are about to change the " << plugin.Name << " plugin to version " << target << ".\n\n"
                 << (version.IsEmpty() ? "This is automatic mode. The plugin will be updated whenever a newer version is released."
                                       : "This is a manual version. It will remain fixed (manual) until you change it again.")
                 << "\n\nThis will download the missing packages and " << (plugin.Installed ? "re-install" : "install")
                 << " the plugin. Are you sure you want to proceed?";
    // Nothing has been changed up to this point, so declining leaves the plugin, the marks and the
    // run mode as they were.
    if (!AskYesNo(question, true))
        return;

    if (Options.Vst)
        WriteToLog(MStringT<60>("Plugin version change: VST64 folder OK"));
    MLockerT<1> lock(MainLock);
    if (!reinstall)
    {
        // Stored before the package loop, because SetVersion there is handed an empty text and not
        // the chosen version. A reinstall skips this, so a fixed plugin stays fixed and an
        // automatic one stays automatic.
        plugin.ManualVersion = version;
        plugin.UpdateStatus();
    }
    ChooseInstallFormats();
    // Cleared on all packages, so that marks of an earlier run do not remain beside the one set
    // below.
    for (MPackageItem* package : PackageItems)
        package->Last = false;
    // A reinstall is not automatic even when it comes with an empty version.
    const bool automatic = version.IsEmpty() && !reinstall;
    for (MPackageItem* package : PackageItems)
    {
        // A catalogue item without "mac" counts as 1; only a stated 0 leaves the package out.
        if (MStowbayXml::GetInteger(package->CatalogueItem, "mac", 1) == 0)
            continue;
        // Besides the plugin's own packages, those whose flags are exactly this text take part,
        // whichever plugin they belong to. The whole text is compared, so a longer flag string
        // does not match.
        if (package->Plugin != &plugin && !(package->Flags == MStringT<60>("gbyplugcompany")))
            continue;
        if (!package->IsCompatibleWithCurrentMachine())
            continue;
        package->SetVersion(automatic ? 1 : 0, MStringT<60>());
        package->Download = true;
        package->Install = true;
        package->UpdateStatus();
    }
    // Read after the loop, since SetVersion may have given the main package another version. An
    // empty one leaves the plugin's version alone.
    if (!main->Version.IsEmpty())
        plugin.SetVersion(main->Version);
    plugin.Install = true;
    plugin.UpdateStatus();
    WriteToLog(MStringT<60>::Format("Plugin {0} set to version {1}, manual version: '{2}'")
                   .arg(plugin.Name)
                   .arg(main->Version)
                   .arg(plugin.ManualVersion));

    // Later matches overwrite earlier ones, so with downloads marked at positions 0, 3 and 5 the
    // package at 5 becomes the last.
    MPackageItem* last = nullptr;
    for (MPackageItem* package : PackageItems)
        if (package->Download)
            last = package;
    // With no download marked, the first package takes the mark, so a list that is not empty has
    // one package marked as last.
    if (!last && PackageItems.Count > 0)
        last = PackageItems[0];
    if (last)
        last->Last = true;
    InitializePkgsProgress(false);
    RunMode = MRunMode::InstallChange;
    // Only a transfer that runs now is stopped, as for an install/change run: a request left
    // pending would end the first transfer of this run.
    AbortRunningTransfer();
    EnableInstallControls(false, OfflineDownloadMode.load());
    // Woken only after the marks, the run mode and the controls are set, so the thread does not
    // start on a half-prepared run.
    DownloadThread.Wake();
}
