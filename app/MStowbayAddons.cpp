/*
 * Reads add-on requests dropped by plugins, installs a single add-on file, and removes add-ons by
 * replaying their installation logs. Request handling and installation both work on the engine's
 * catalogue items, whose marks live in members until UpdateStatus copies them into the settings
 * element. InstallItem finds the item behind a file and hands the file to the installer its
 * extension selects, while ManualUninstallAddOns checks each logged path before it deletes files
 * and then the folders left empty. Errors inside an installation become a status text, and those
 * of a removal gather in AddonErrorText. Marks must be changed before UpdateStatus is called, or
 * the settings element keeps the old ones.
 */
#include "app/MStowbayAddons.h"

#include "app/MAddonInstallers.h"
#include "app/MInstallFiles_p.h"
#include "app/MStowbayVersions.h"
#include "app/MStowbayXml_p.h"
#include "kernel/MDamagedFile.h"
#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "kernel/MFileSystemRoot.h"
#include "kernel/MLargeResourceLibrary.h"
#include "kernel/MModule.h"
#include "kernel/MStringFormatter.h"
#include "mwindows/styles/MWindows.h"

#include <algorithm>
#include <string>
#include <vector>

namespace
{
/** Whether dotted version `have` is at least `need`, part by part (a missing part counts as "0"). */
bool IsAtLeast(const MStringT<60>& have, const MStringT<60>& need)
{
    // Padding with "0" lets lengths differ: "1.0" against "1.0.1" compares three pairs, the first
    // two tie, and "0" against "1" gives false. When every pair ties the versions count as equal
    // and the answer is true.
    MStringList haveParts;
    MStringList needParts;
    have.Split(MStringT<60>("."), haveParts);
    need.Split(MStringT<60>("."), needParts);
    const int count = haveParts.Count > needParts.Count ? haveParts.Count : needParts.Count;
    for (int i = 0; i < count; i++)
    {
        const MStringT<60> a = i < haveParts.Count ? haveParts[i] : MStringT<60>("0");
        const MStringT<60> b = i < needParts.Count ? needParts[i] : MStringT<60>("0");
        const int order = CompareVersions(a, b);
        if (order != 0)
            return order > 0;
    }
    return true;
}
} // namespace

//==================================================================================================
// MAddonItem

MStowbayEngine::MAddonItem::MAddonItem(MStowbayEngine& manager, MXmlItem& catalogueItem, MXmlItem& settingsItem)
    : Manager(manager), CatalogueItem(catalogueItem), SettingsItem(settingsItem)
{
    // The marks are read once, here. From then on the members are the working copy, and the
    // settings element lags behind until UpdateStatus runs.
    Download = MStowbayXml::GetFlag(settingsItem, "Download");
    Install = MStowbayXml::GetFlag(settingsItem, "Install");
    Installed = MStowbayXml::GetFlag(settingsItem, "Installed");
    InstalledVersion = MStowbayXml::GetText(settingsItem, "InstalledVersion", MStringT<60>("1"));
}

MStringT<60> MStowbayEngine::MAddonItem::GetName() const
{
    return CatalogueItem.GetAttribute("name", MStringT<60>());
}

MStringT<60> MStowbayEngine::MAddonItem::GetName2() const
{
    // Falling back to the name lets the request loop compare against both names without asking
    // whether a second one exists.
    return CatalogueItem.GetAttribute("name2", GetName());
}

MStringT<60> MStowbayEngine::MAddonItem::GetUrl() const
{
    return CatalogueItem.GetAttribute("url", MStringT<60>());
}

bool MStowbayEngine::MAddonItem::IsAddonCompatible() const
{
    // With KernelVersion "1.0", a minimum of "1" or "1.0" passes and "1.0.1" does not.
    const MStringT<60> minimum = CatalogueItem.GetAttribute("minversion", MStringT<60>());
    return minimum.IsEmpty() || IsAtLeast(MStringT<60>(KernelVersion), minimum);
}

void MStowbayEngine::MAddonItem::SetNotInstalled()
{
    // Changes the members only, so a caller that wants the settings element to agree must call
    // UpdateStatus afterwards.
    Installed = false;
    InstalledVersion = "1";
}

void MStowbayEngine::MAddonItem::SetInstalled()
{
    Installed = true;
    Download = false;
    // SelectedUpdate is set by InstallItem when the file matched an "update" child rather than the
    // item's own address. Install is left as it was; only the download mark is finished with.
    InstalledVersion = SelectedUpdate ? SelectedUpdate->GetAttribute("version", MStringT<60>("1")) : MStringT<60>("1");
}

void MStowbayEngine::MAddonItem::UpdateStatus()
{
    // InstallAddonsFromXML arrives here holding MainLock, so the order is MainLock first, then
    // SettingsLock. Code that holds SettingsLock must not wait for MainLock, or the two can
    // deadlock.
    MLockerT<1> lock(Manager.SettingsLock);
    MStowbayXml::SetFlag(SettingsItem, "Download", Download);
    MStowbayXml::SetFlag(SettingsItem, "Install", Install);
    MStowbayXml::SetFlag(SettingsItem, "Installed", Installed);
    SettingsItem.SetAttribute("InstalledVersion", MVariant(InstalledVersion));
}

//==================================================================================================
// Requests from plugins

void MStowbayEngine::InstallAddonsFromXML()
{
    // A silent run leaves the request file where it is, neither read nor deleted.
    if (SilentInstall)
        return;
    const MStringT<60> path = MStringT<60>(SettingsPath) << "/AddonsInstall.xml";
    if (!MFile::Exists(path))
        return;
    try
    {
        WriteToLog(MStringT<60>("\nAddonsInstall.xml exists."));
        // A file that cannot be deleted is read again at every idle step: each of its errors is
        // shown once while it stays, not every half second.
        MStringList errors;
        MXmlItem request;
        // Read as the stores are, so that a pipe or a device at its name never holds the run.
        MStringT<60> reason;
        // The request comes from outside the program, whose markup is read leniently.
        if (MDamagedFile::Read(request, path, MDamagedFile::Links::Refused, MStringT<60>(), reason, MDamagedFile::MaximalSize,
                               MXmlMarkup::Lenient) == MDamagedFile::Result::Damaged)
            errors.Add(MStringT<60>("Cannot load file AddonsInstall.xml ") << reason);
        // Deletion is tried even after a failed read, so a damaged request does not come back at
        // the next pass. It happens before the entries are handled, which already sit in memory by
        // then.
        bool deleted = true;
        try
        {
            // Only a file is consumed: a folder of that name is no request and is never emptied.
            MFile::DeleteFile(path);
        }
        catch (MException& exception)
        {
            errors.Add(MStringT<60>("Cannot delete file AddonsInstall.xml ") << exception.GetMessage());
            deleted = false;
        }
        for (int i = 0; i < errors.Count; i++)
        {
            // The log receives each error on every pass, while the dialog is held back for those
            // already in AddonRequestErrorsShown.
            WriteToLog(errors[i]);
            bool shown = false;
            for (int j = 0; j < AddonRequestErrorsShown.Count; j++)
                shown = shown || errors[i].GetSTDString() == AddonRequestErrorsShown[j].GetSTDString();
            if (!shown)
                ShowDialogFromDownloadThread(errors[i], 0, MStringT<60>(), MStringT<60>(), MStringT<60>(), 1, 0, MStringT<60>());
        }
        // The list is replaced, not extended. Once the file is gone it becomes empty, so the same
        // error in a later request file is shown again; while the file stays, it holds just what
        // this pass found.
        AddonRequestErrorsShown = deleted ? MStringList() : errors;
        const MStringT<60> requirements = request.GetAttribute("Requirements", MStringT<60>());
        MStringList entries;
        requirements.SplitT(CutOffClassificators::SpecificCharacter{MChar(u';')}, entries, MStringT<60>());
        WriteToLog(MStringT<60>("List of addons to install: ") << requirements);

        // Held over the whole matching loop, because it walks AddonItems and changes their marks.
        MLockerT<1> lock(MainLock);
        for (MAddonItem* item : AddonItems)
        {
            if (entries.Count == 0)
                break;
            const MStringT<60> name = item->GetName();
            const MStringT<60> name2 = item->GetName2();
            for (int i = 0; i < entries.Count; i++)
            {
                if (!(entries[i] == name || entries[i] == name2))
                    continue;
                // An add-on that cannot be shown or would not run here leaves its entry for others.
                if (!item->Presentation || !item->IsAddonCompatible())
                    continue;
                // The old installed state is cleared first, so an add-on that is already installed
                // is fetched and installed again. UpdateStatus comes last because it writes
                // whatever the members hold at that moment.
                item->SetNotInstalled();
                item->Download = true;
                item->Install = true;
                item->UpdateStatus();
                // One entry serves one item: with "A;A", the first item named A uses up one entry
                // and a second item of that name can take the other. Leaving the loop right after
                // the deletion also means the shifted indexes are never used.
                entries.DeleteIndex(i);
                WriteToLog(MStringT<60>("Requesting install for: ") << name);
                break;
            }
        }
    }
    catch (MException&)
    {
    }
}

//==================================================================================================
// Installing one add-on file

void MStowbayEngine::InstallItem(MAddonItem* item, MStringT<60> path)
{
    WriteToLog(MStringT<60>("\nINSTALLING ") << path);
    const MStringT<60> fileName = MAddonInstallers::GetFileName(path);
    // Without an item from the caller, the file name is the only link to the catalogue. Each
    // candidate's own address is tried before its updates, and the first match wins; with no match
    // the file is still installed, just without marks to keep.
    if (!item)
    {
        for (MAddonItem* candidate : AddonItems)
        {
            if (MAddonInstallers::GetFileName(candidate->GetUrl()) == fileName)
            {
                item = candidate;
                break;
            }
            for (MXmlItem* update = candidate->CatalogueItem.GetFirstChild(); update; update = update->GetNext())
            {
                if (update->GetName() != MStringT<60>("update"))
                    continue;
                if (MAddonInstallers::GetFileName(update->GetExistingAttribute("url").GetString()) == fileName)
                {
                    // Remembered so that SetInstalled can record this update's version instead of
                    // "1".
                    candidate->SelectedUpdate = update;
                    item = candidate;
                    break;
                }
            }
            // The break above leaves only the walk over the updates; this one ends the search over
            // the items.
            if (item)
                break;
        }
    }
    // Both fields describe the installation in progress and are reset on the success path and in
    // the handler alike, so a new way out of this method must reset them too.
    InstallingAddon = item;
    Installing = true;
    // The file's name and its extension, on its characters: a name keeps every one it has.
    int dot = fileName.GetLength() - 1;
    // Stops at the last dot, or at -1 when there is none. "Kit.v2.mproduct" gives dot 6, hence the
    // name "Kit.v2" and the extension "mproduct"; a name without a dot gets an empty extension and
    // ends as an unknown type.
    while (dot >= 0 && fileName.GetAt(dot) != '.')
        --dot;
    MStringT<60> name;
    if (item)
    {
        item->UpdateStatus();
        name = item->GetName();
    }
    else
        name = dot < 0 ? fileName : fileName.GetSubString(0, dot);

    try
    {
        NoteFolderChange();
        SetDownloadInfo(MStringT<60>("Installing ") << name << "...", true, 0);
        WriteToLog(MStringT<60>("  name ") << name);
        const MStringT<60> extension = dot < 0 ? MStringT<60>() : fileName.GetSubString(dot + 1, fileName.GetLength() - dot - 1);
        // Checked before the type is chosen, so an empty file is reported as empty whatever its
        // extension.
        if (MFile::GetFileSize(path) == 0)
            throw MException(MStringT<60>(), MStringT<60>("Addon installation file is empty. ") << path, 0);
        if (extension == MStringT<60>("tobriskpack"))
        {
            WriteToLog(MStringT<60>("  installing Tobrisk pack"));
            InstallTobriskPack(path, name);
        }
        else if (extension == MStringT<60>("mproduct"))
        {
            WriteToLog(MStringT<60>("  installing product"));
            InstallProduct(path, name);
        }
        else
            throw MException(MStringT<60>(), MStringT<60>("Unknown addon type ") << path, 0);
        WriteToLog(MStringT<60>("  success"));
        InstallingAddon = nullptr;
        Installing = false;
        // Reached only when the installer returned without throwing, so SetInstalled never marks a
        // failed installation.
        SetDownloadInfo(MStringT<60>("Installation of ") << name << " addon finished successfully.", true, 0);
        if (item)
            item->SetInstalled();
    }
    catch (MException& exception)
    {
        // SetInstalled is skipped on this path, so the item keeps the download and installed marks
        // it came with.
        WriteToLog(MStringT<60>("  Exception ") << exception.GetMessage());
        SetDownloadInfo(MStringT<60>("Installation of ") << name << " addon failed. " << exception.GetMessage(), true, 0);
        InstallingAddon = nullptr;
        Installing = false;
    }
    // Runs after success and failure alike, to write the final marks over those saved before the
    // installation began.
    if (item)
        item->UpdateStatus();
}

//==================================================================================================
// Removal by installation logs

namespace
{
/** The first child of that name, compared without regard to case; null when none. */
MXmlItem* FindSection(const MXmlItem& log, const char* name)
{
    for (MXmlItem* child = log.GetFirstChild(); child; child = child->GetNext())
        if (child->GetName() == MStringT<60>(name))
            return child;
    return nullptr;
}

/** A root attribute whose key compares without regard to case; `fallback` when missing. */
MStringT<60> GetLogAttribute(const MXmlItem& log, const char* key, const MStringT<60>& fallback)
{
    for (const MAttribute* attribute = log.GetFirstAttribute(); attribute; attribute = attribute->Next)
        if (MStringT<60>(attribute->GetName().GetString()) == MStringT<60>(key))
            return attribute->Value.GetString();
    return fallback;
}

/** Whether the root has the attribute, its key compared without regard to case. */
bool FindAttribute(const MXmlItem& log, const char* key)
{
    for (const MAttribute* attribute = log.GetFirstAttribute(); attribute; attribute = attribute->Next)
        if (MStringT<60>(attribute->GetName().GetString()) == MStringT<60>(key))
            return true;
    return false;
}

/**
 * The folders a relative folder path of a log names, deepest first ("a/b" gives "a/b", then "a").
 * Empty and "." steps name no folder of their own: each folder comes once, and the section's own
 * folder never.
 */
std::vector<MStringT<60>> FoldersOf(const MStringT<60>& path)
{
    std::vector<MStringT<60>> folders;
    MStringT<60> walked;
    const int length = path.GetLength();
    // The bound includes length so that the last step is handled and an empty path still ends
    // after one empty step. "a//./b" passes the steps "a", "", "." and "b" and collects "a" and
    // "a/b".
    for (int start = 0; start <= length;)
    {
        int end = start;
        while (end < length && path.GetAt(end) != '/' && path.GetAt(end) != '\\')
            ++end;
        const MStringT<60> step = path.GetSubString(start, end - start);
        if (!step.IsEmpty() && !(step == MStringT<60>(".")))
        {
            walked = walked.IsEmpty() ? step : MStringT<60>(walked) << "/" << step;
            folders.push_back(walked);
        }
        start = end + 1;
    }
    // Deepest first, because a parent can be empty only after its subfolder is gone.
    std::reverse(folders.begin(), folders.end());
    return folders;
}

/**
 * A logged file path as the product installer placed its file: empty and "." steps between
 * slashes name no folder (a backslash is part of a name, as there).
 */
MStringT<60> PlacedFilePath(const MStringT<60>& path)
{
    MStringT<60> placed;
    const int length = path.GetLength();
    for (int start = 0; start <= length;)
    {
        int end = start;
        // Only "/" separates here, unlike in FoldersOf: "Kits/.//One.wav" becomes "Kits/One.wav",
        // while "a\b" stays one name. Splitting it would look for the file in a folder the
        // installer never made.
        while (end < length && path.GetAt(end) != '/')
            ++end;
        const MStringT<60> step = path.GetSubString(start, end - start);
        if (!step.IsEmpty() && !(step == MStringT<60>(".")))
            placed = placed.IsEmpty() ? step : MStringT<60>(placed) << "/" << step;
        start = end + 1;
    }
    return placed;
}

/** The leading optional "-" and digits of a text as an integer (none: `fallback`), bounded. */
long long ParseCount(const MStringT<60>& text, long long fallback)
{
    const std::string digits = text.GetSTDString();
    // Only an empty text gives the fallback. Text without leading digits, such as "abc", gives 0,
    // and "12x" gives 12.
    if (digits.empty())
        return fallback;
    size_t at = digits[0] == '-' ? 1 : 0;
    long long value = 0;
    // Once the value reaches 1000000000000 further digits are read but no longer added, so it
    // stays below ten times that bound and cannot overflow.
    for (; at < digits.size() && digits[at] >= '0' && digits[at] <= '9'; at++)
        value = value >= 1000000000000LL ? value : value * 10 + (digits[at] - '0');
    return digits[0] == '-' ? -value : value;
}
} // namespace

// The product comes from "PluginID", then from "type" unless that says "Tobrisk", and last from
// the default "Ravelwood".
MStringT<60> MStowbayEngine::GetLogProduct(const MXmlItem& log)
{
    MStringT<60> product = GetLogAttribute(log, "PluginID", MStringT<60>());
    if (product.IsEmpty())
    {
        // The product installer records its product as "type"; a drum pack's type names no product.
        product = GetLogAttribute(log, "type", MStringT<60>());
        if (product == MStringT<60>("Tobrisk"))
            product.Clear();
    }
    if (product.IsEmpty())
        product = "Ravelwood";
    // The name becomes part of the device folder's path, so it must be a single plain folder name.
    // In ManualUninstallAddOns this exception passes the handlers for single files and ends the
    // whole request.
    if (!MAddonInstallers::IsPlainFolderName(product))
        throw MException(MStringT<60>(), MStringT<60>("Invalid product name ") << product << " in the installation log.", 0);
    return product;
}

void MStowbayEngine::ManualUninstallAddOns()
{
    NoteFolderChange();
    try
    {
        long long total = 0;
        // Adds up the expected files of the flagged logs to scale the progress. A missing count
        // stands for 1000 and each count is held between 0 and 1000000000: counts of 300 and none
        // give 1300, so each file advances the bar by 1/1300.
        for (MXmlItem* log : UninstallLogs)
            if (ParseCount(GetLogAttribute(*log, "uninstallflag", MStringT<60>()), 0) != 0)
                total += std::max(0LL, std::min(ParseCount(GetLogAttribute(*log, "count", MStringT<60>()), 1000), 1000000000LL));
        // A total of zero gives a step of zero instead of a division by zero.
        const double step = total > 0 ? 1.0 / static_cast<double>(total) : 0;
        double progress = 0;
        const MStringT<60> logFolder = MLargeResourceLibrary::GetInstallLogPath();
        // The index ties each log to its file name, so UninstallLogs and UninstallLogNames must
        // keep the same order.
        for (int index = 0; index < UninstallLogs.Count; index++)
        {
            MXmlItem& log = *UninstallLogs[index];
            if (ParseCount(GetLogAttribute(log, "uninstallflag", MStringT<60>()), 0) == 0)
                continue;
            // A log without a name ends the request with the required-attribute message.
            if (!FindAttribute(log, "name"))
                log.GetExistingAttribute("name");
            const MStringT<60> name = GetLogAttribute(log, "name", MStringT<60>());
            MStringT<60> errors;

            // Each section's paths are placed strictly below its own folder and removed through
            // handles that follow no link, so a log can neither climb out nor be redirected.
            auto removeSection = [&](const char* sectionName, const MStringT<60>& root) {
                MXmlItem* section = FindSection(log, sectionName);
                if (!section)
                    return;
                // An unset folder or "/" would turn the logged relative paths into paths from the
                // top of the file system, so the section is refused and the reason recorded.
                if (root.IsEmpty() || root == MStringT<60>("/"))
                {
                    errors << "The folder of section " << sectionName << " is not set, its files were not removed.\n";
                    return;
                }
                const std::string nativeRoot = MFileSystemRoot::GetNativePath(root);
                auto place = [&](const MStringT<60>& relative) {
                    return MInstallFiles::Resolve(MStringT<60>(root) << "/" << relative, {nativeRoot});
                };
                std::vector<MStringT<60>> folders;
                MInstallFiles::MSession files;
                // Files are deleted as they are met, but folders are only collected, since a log
                // may list a folder before the files that must leave it first.
                for (MXmlItem* entry = section->GetFirstChild(); entry; entry = entry->GetNext())
                {
                    const MStringT<60> relative = entry->GetValue().GetString();
                    const bool isFile = entry->GetName() == MStringT<60>("file");
                    if (!isFile && entry->GetName() != MStringT<60>("dir"))
                        continue;
                    // An empty path would name the section's own folder. A refused file is
                    // reported, whereas a refused folder is passed over silently, and neither
                    // advances the progress.
                    const bool accepted = MFile::IsContainedRelativePath(relative) && !relative.IsEmpty();
                    if (!isFile)
                    {
                        if (accepted)
                            folders.push_back(relative);
                        continue;
                    }
                    if (!accepted)
                    {
                        errors << "Invalid path " << relative << " in the installation log, skipped.\n";
                        continue;
                    }
                    progress += step;
                    SetDownloadInfo(MStringT<60>("Uninstalling ") << name << "...", true, progress);
                    try
                    {
                        const MInstallFiles::MPlace target = place(PlacedFilePath(relative));
                        // A file that is already gone is no error, so a removal can be repeated
                        // after one that was cut short.
                        if (files.GetKind(target) != MInstallFiles::MKind::Missing)
                            files.DeleteFile(target);
                    }
                    catch (MException& exception)
                    {
                        // Noted per file, so one that cannot be deleted does not keep the rest of
                        // the section in place.
                        errors << exception.GetMessage() << "\n";
                    }
                }
                // Taken in reverse, since a log that lists parents first needs its deepest folders
                // removed first. For "Kits" then "Kits/One", the walk of "Kits/One" tries it and
                // then "Kits"; the later entry "Kits" finds nothing and ends quietly.
                for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder)
                {
                    try
                    {
                        for (const MStringT<60>& relative : FoldersOf(*folder))
                            files.DeleteEmptyFolder(place(relative));
                    }
                    catch (MException&)
                    {
                        // A folder that still holds something, or is missing, ends its walk.
                    }
                }
            };

            removeSection("Samples", MWindows::SampleRoot);
            removeSection("Tobrisk", TobriskFactoryPath);
            // The section is looked for before the product is worked out, so a log without device
            // files is not stopped by an invalid product name. "Ravelwood" takes precedence, and
            // both sections lead to the same device folder.
            if (FindSection(log, "Ravelwood"))
                removeSection("Ravelwood", MAddonInstallers::GetPluginDevicePath(GetLogProduct(log)));
            else if (FindSection(log, "Devices"))
                removeSection("Devices", MAddonInstallers::GetPluginDevicePath(GetLogProduct(log)));
            if (FindSection(log, "Tandrix"))
                removeSection("Tandrix", MModule::GetDataPath_User(MStringT<60>("Orvalis Tandrix/ActivePresets"), 0));

            try
            {
                const MStringT<60> fileName = index < UninstallLogNames.Count ? UninstallLogNames[index] : MStringT<60>();
                // The name is joined to the log folder below, so it has to be a plain name for the
                // deletion to stay inside that folder.
                if (!MAddonInstallers::IsPlainFolderName(fileName))
                    throw MException(MStringT<60>(), MStringT<60>("Invalid installation log name ") << fileName << ".", 0);
                MFile::DeleteFile(MStringT<60>(logFolder) << "/" << fileName);
            }
            catch (MException& exception)
            {
                errors << exception.GetMessage() << "\n";
            }
            for (MAddonItem* item : AddonItems)
                if (item->GetName() == name)
                    item->SetNotInstalled();
            if (errors.IsEmpty())
                SetDownloadInfo(MStringT<60>("Uninstallation of ") << name << " completed successfully.", true, 0);
            else
            {
                constexpr int maximalErrorLength = 262144;
                // Limits what one log can add to AddonErrorText; the earliest messages are the
                // ones kept.
                if (errors.GetLength() > maximalErrorLength)
                    errors.SetLength(maximalErrorLength);
                AddonErrorText << name << ":\n" << errors << "\n";
                SetDownloadInfo(MStringT<60>("Uninstallation of ") << name << " completed.", true, 0);
            }
        }
    }
    catch (MException& exception)
    {
        // Reached when a log lacks its name or names an invalid product: the remaining logs are
        // not processed, while removals already done stand.
        AddonErrorText << exception.GetMessage() << "\n";
    }
    if (UninstallLogs.Count >= 2)
        SetDownloadInfo(MStringT<60>("Uninstallation of all items completed successfully."), true, 0);
    // Set after a failure too, because earlier logs may already have removed files.
    ReinitializePending = 1;
}

//==================================================================================================
// Installers

void MStowbayEngine::InstallTobriskPack(const MStringT<60>& path, const MStringT<60>& name)
{
    // Exceptions are not caught in either forwarding method; they reach InstallItem, whose handler
    // turns them into the failure text.
    MAddonInstallers::InstallTobriskPack(Progress, path, name);
}

void MStowbayEngine::InstallProduct(const MStringT<60>& path, const MStringT<60>& name)
{
    MAddonInstallers::InstallProduct(Progress, path, name);
}
