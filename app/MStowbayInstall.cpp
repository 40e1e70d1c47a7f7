// Installing and removing one package: the install XML adapted to the chosen formats and folders,
// saved as the package's state file, then carried out by the install-script interpreter.

#include "app/MStowbayEngine.h"

#include "app/MInstallFiles_p.h"
#include "app/MStowbayGlobals.h"
#include "app/MStowbayItems.h"
#include "app/MStowbayXml_p.h"
#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "kernel/MFileSystemRoot.h"
#include "kernel/MLargeResourceLibrary.h"
#include "kernel/MPathFormat.h"
#include "kernel/MStringCompare.h"
#include "kernel/MStringFormatter.h"
#include "kernel/MSystemPath.h"
#include "kernel/MVariant.h"

#include <atomic>
#include <climits>
#include <memory>

namespace
{
using Path = MPathFormat<0>;

bool Equal(const MStringT<60>& a, const char* b)
{
    return CompareStrings(a, 0, MStringT<60>(b), 0, INT_MAX) == 0;
}

MStringT<60> Required(const MXmlItem& item, const char* name)
{
    return item.GetExistingAttribute(MStringT<60>(name)).GetString();
}

void SetEnabled(MXmlItem& item, bool enabled)
{
    item.SetAttribute(MStringT<60>("enabled"), MVariant(static_cast<int32_t>(enabled ? 1 : 0)));
}

void SetCurrentPath(MXmlItem& item, const MStringT<60>& path)
{
    item.SetAttribute(MStringT<60>("currentpath"), MVariant(path));
}

MStringT<60> Named(const char* pattern, const MStringT<60>& name)
{
    return MStringT<60>::Format(pattern).arg(name);
}

/**
 * Brings a plugin's presets and default settings from where older versions kept them into the new
 * folders: the presets only when the new folder does not exist yet, the settings only when there
 * are none; `changed` is set before anything is written. Failures are logged; the installation
 * goes on.
 */
void MigrateOlderPresets(MXmlItem& root, const MStringT<60>& target, const MStringT<60>& plugin, std::atomic<bool>& changed)
{
    MStringT<60> company;
    const MStringT<60> written = Required(root, "company");
    for (int i = 0; i < written.GetLength(); ++i)
        if (written.GetAt(i).GetCode() > 32)
            company << written.GetAt(i);
    // The company names folders that are read and written: it must stay inside them.
    if (company.IsEmpty() || !MFile::IsContainedRelativePath(company))
    {
        WriteToLog(MStringT<60>("Invalid company name ") << company << " in the installation data; older presets are not copied.");
        return;
    }
    const MStringT<60> old = Path::AppendPath(Path::AppendPath(MFile::SystemPath::Peek(MFile::SystemPath::UserDocuments), company), plugin);
    try
    {
        if (MFile::IsDirectory(old) && !MFile::Exists(target))
        {
            MInstallFiles::Resolve(target, MInstallProcessing::GetInstallRoots());
            changed = true;
            MFile::CreatePath(target);
            MFile::Copy(old, target);
        }
    }
    catch (MException& error)
    {
        WriteToLog(MStringT<60>("Cannot copy old presets from: ") << old << " " << error.GetMessage());
    }
    const MStringT<60> companyData = MFile::SystemPath::Get(MFile::SystemPath::UserData);
    // The per-user "Application Support" folder: the company data folder without its company.
    std::string text = companyData.GetSTDString();
    if (const size_t at = text.find("Brenmoor"); at != std::string::npos)
        text.erase(at, 8);
    const MStringT<60> base = MFileSystemRoot::FromNative(text.c_str());
    const MStringT<60> oldFile = Path::AppendPath(Path::AppendPath(Path::AppendPath(base, company), plugin), MStringT<60>("DefaultSettings.mbx"));
    const MStringT<60> newFile = Path::AppendPath(Path::AppendPath(companyData, plugin), MStringT<60>("DefaultSettings.mbx"));
    try
    {
        if (!MFile::IsFile(oldFile))
            return;
        if (MFile::Exists(newFile))
        {
            WriteToLog(MStringT<60>("  Settings file DefaultSettings.mbx already exists, skipping."));
            return;
        }
        WriteToLog(MStringT<60>("\n  Copying file DefaultSettings.mbx ..."));
        changed = true;
        MFile::CreatePath(Path::ExtractPath(newFile));
        MFile::CopyFile(oldFile, newFile);
        WriteToLog(MStringT<60>("  Copying of file DefaultSettings.mbx , successed!\n"));
    }
    catch (MException& error)
    {
        WriteToLog(MStringT<60>("  Cannot copy old settings file DefaultSettings.mbx from: ") << oldFile << " to " << newFile << " " << error.GetMessage());
    }
}
} // namespace

void MStowbayEngine::UpdateSelectedComponentsAndPaths(MXmlItem& root, bool uninstall)
{
    WriteToLog(MStringT<60>("  UpdateSelectedComponentsAndPaths"));
    WriteToLog(MStringT<60>::Format("  VST Enabled: {0}").arg(InstallProcessing.FormatVST ? 1 : 0));
    WriteToLog(MStringT<60>::Format("  VST3 Enabled: {0}").arg(InstallProcessing.FormatVST3 ? 1 : 0));
    WriteToLog(MStringT<60>::Format("  AU Enabled: {0}").arg(InstallProcessing.FormatAU ? 1 : 0));
    WriteToLog(MStringT<60>::Format("  AAX Enabled: {0}").arg(InstallProcessing.FormatAAX ? 1 : 0));
    const MStringT<60> name = root.GetAttribute(MStringT<60>("name"), MStringT<60>());
    const MStringT<60> destination = root.GetAttribute(MStringT<60>("destination"), MStringT<60>());
    if (Equal(destination, "{vstplugins64}"))
    {
        SetEnabled(root, InstallProcessing.FormatVST);
        // The VST folder is expanded like every other target: catalogues write it as a macro
        // ("{vstplugins}"), which taken as written names no folder, and the interpreter would refuse
        // it. The interpreter also refuses the expanded folder unless it lies in an install root.
        if (InstallProcessing.FormatVST)
            SetCurrentPath(root, ExpandDestination(root.GetAttribute(MStringT<60>("destinationmac"), MStringT<60>())));
        for (MXmlItem* copy = root.GetFirstChild(); copy; copy = copy->GetNext())
        {
            if (!Equal(copy->GetName(), "copy"))
                continue;
            const MStringT<60> copyName = Required(*copy, "name");
            WriteToLog(MStringT<60>("UpdateSelectedComponentsAndPaths - copy, type  ") << copyName);
            if (copyName.SearchT(MStringT<60>("(VST3)"), 0) >= 0)
            {
                SetEnabled(*copy, InstallProcessing.FormatVST3);
                if (!InstallProcessing.FormatVST3)
                    continue;
                WriteToLog(MStringT<60>("UpdateSelectedComponentsAndPaths - copy, VST3 enabled"));
                SetCurrentPath(*copy, ExpandDestination(Required(*copy, "destinationmac")));
                if (!Vst3CustomPath.IsEmpty())
                    SetCurrentPath(*copy, Vst3CustomPath);
            }
            else if (copyName.SearchT(MStringT<60>("(AU)"), 0) >= 0)
            {
                SetEnabled(*copy, InstallProcessing.FormatAU);
                if (!InstallProcessing.FormatAU)
                    continue;
                WriteToLog(MStringT<60>("UpdateSelectedComponentsAndPaths - copy, AU enabled"));
                SetCurrentPath(*copy, ExpandDestination(Required(*copy, "destination")));
            }
            else if (copyName.SearchT(MStringT<60>("(AAX)"), 0) >= 0)
            {
                SetEnabled(*copy, InstallProcessing.FormatAAX);
                if (!InstallProcessing.FormatAAX)
                    continue;
                WriteToLog(MStringT<60>("UpdateSelectedComponentsAndPaths - copy, AAX enabled"));
                SetCurrentPath(*copy, ExpandDestination(Required(*copy, "destinationmac")));
            }
            else
                SetEnabled(*copy, false);
        }
        return;
    }

    MStringT<60> target = ExpandDestination(Required(root, "destination"));
    const int marker = name.SearchT(MStringT<60>("-presets"), 0);
    const bool byPlugin = marker > 0 && Equal(root.GetAttribute(MStringT<60>("flags"), MStringT<60>()), "gbyplugfolder");
    MStringT<60> plugin;
    if (byPlugin)
    {
        plugin = Required(root, "pluginname");
        if (!MFile::IsContainedRelativePath(plugin) || plugin.IsEmpty() || plugin == MStringT<60>("."))
            throw MException(MStringT<60>(), MStringT<60>("Invalid plugin name ") << plugin << " in the installation data.", 0);
        target = Path::AppendPath(Path::AppendPath(target, MStringT<60>("PRESETS")), plugin);
        if (!uninstall)
            MigrateOlderPresets(root, target, plugin, FoldersChanged);
    }
    SetCurrentPath(root, target);
    SetEnabled(root, true);
    for (MXmlItem* copy = root.GetFirstChild(); copy; copy = copy->GetNext())
    {
        if (!Equal(copy->GetName(), "copy"))
            continue;
        SetEnabled(*copy, true);
        MStringT<60> copyTarget = ExpandDestination(Required(*copy, "destination"));
        if (byPlugin)
        {
            copyTarget = Path::AppendPath(Path::AppendPath(Path::AppendPath(copyTarget, MStringT<60>("Brenmoor")), MStringT<60>("PRESETS")), plugin);
            try
            {
                // Made as the interpreter makes folders: only below the install roots, through no link.
                if (!uninstall && !MFile::IsDirectory(copyTarget))
                {
                    FoldersChanged = true;
                    MInstallFiles::MSession().CreateFolder(MInstallFiles::Resolve(copyTarget, MInstallProcessing::GetInstallRoots()));
                }
            }
            catch (MException& error)
            {
                WriteToLog(MStringT<60>("Cannot create folder for PRESETS: ") << copyTarget << " " << error.GetMessage());
            }
        }
        SetCurrentPath(*copy, copyTarget);
        SetEnabled(*copy, true);
    }
}

void MStowbayEngine::InstallPackageItem(MPackageItem* item, bool uninstall, bool keepInstalled, float progressStart)
{
    InstallPackageCalls.Add(MStringT<60>(uninstall ? "uninstall " : "install ") << item->Name);
    WriteToLog(uninstall ? MStringT<60>("  UNINSTALLING package ") << item->Name : MStringT<60>("  INSTALLING package ") << item->LocalFile);
    {
        MLockerT<1> lock(MainLock);
        InstallingItem = item;
    }
    Installing = true;
    item->UpdateStatus();
    const auto finish = [this] {
        {
            MLockerT<1> lock(MainLock);
            InstallingItem = nullptr;
        }
        Installing = false;
    };
    try
    {
        SetDownloadInfo(uninstall ? Named("Uninstalling package {0}...", item->Name) : Named("Installing package {0}...", item->LocalFile), false, 0);
        InstallProcessing.EnabledItems.Clear();
        InstallProcessing.ProgressStart = progressStart;
        const MStringT<60> stateFile = Path::AppendPath(UninstallFolder, MStringT<60>(item->Name) << ".state");
        MLargeResourceLibrary library;
        MXmlItem state;
        MXmlItem* root = &state;
        if (uninstall)
        {
            state.LoadXML(stateFile);
            UpdateSelectedComponentsAndPaths(state, true);
        }
        else
        {
            VerifyPackageFile(*item);
            library.Load(item->LocalFile);
            root = &library;
            UpdateSelectedComponentsAndPaths(library, false);
            if (Equal(item->Name, "USER_PRESETS_BYPLUGIN"))
            {
                const bool detect = InstallProcessing.EnabledItems.Count > 0;
                library.SetAttribute(MStringT<60>("detectitems"), MVariant(static_cast<int32_t>(detect ? 1 : 0)));
                if (detect)
                    library.SetAttribute(MStringT<60>("detectitemsnoMBpostfix"), MVariant(static_cast<int32_t>(1)));
            }
            // The state file is written before anything is installed, so a run that is killed
            // part-way is completed by the next installation or undone by a removal. It is written
            // beside its place and renamed over it, so a crash never leaves half a state file.
            const MStringT<60> temporary = MStringT<60>(stateFile) << ".new";
            library.SaveXML(temporary, false);
            MFile::Replace(temporary, stateFile);
        }
        const int failedBefore = InstallProcessing.FailedDeletes.Count;
        InstallProcessing.Process(*root, library, &Progress, true, uninstall);
        if (uninstall && InstallProcessing.FailedDeletes.Count > failedBefore)
            SetDownloadInfo(Named("Package {0} uninstalled with errors: some files could not be removed.", item->Name), false, 0);
        else
            SetDownloadInfo(uninstall ? Named("Package {0} uninstalled successfully.", item->Name) : Named("Package {0} installed successfully.", item->Name),
                            false, 0);
        finish();
        WriteToLog(MStringT<60>("  success"));
        {
            MLockerT<1> lock(MainLock);
            if (uninstall && !keepInstalled)
                item->SetNotInstalled();
            else
                item->SetInstalled();
        }
        SaveSettings(MSettingsFiles::Packages);
        if (uninstall)
            SetDownloadInfo(Named("Uninstallation of {0} package finished successfully.", item->Name), false, 0);
        else
            SetDownloadInfo(Named("Installation of {0} package finished successfully.", item->LocalFile), false, 0);
        // A preset merge given up counts like a file that could not be deleted: the run did not do everything.
        if (SilentInstall && InstallProcessing.SkippedMerges > 0)
            SilentReturnErrCode = 1;
    }
    catch (MException& exception)
    {
        WriteToLog(MStringT<60>("  Exception ") << exception.GetMessage());
        finish();
        item->UpdateStatus();
        throw;
    }
    item->UpdateStatus();
}
