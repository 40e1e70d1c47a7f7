#include "app/MStowbayAddons.h"

#include "app/MAudioPlugin.h"
#include "app/MStowbayVersions.h"
#include "app/MStowbayXml_p.h"
#include "kernel/MException.h"
#include "kernel/MFile.h"

#include <string>

namespace
{
/** The text after the last "/" or "\". */
MStringT<60> FileNameOf(const MStringT<60>& path)
{
    const std::string text = path.GetSTDString();
    const size_t slash = text.find_last_of("/\\");
    return slash == std::string::npos ? path : MStringT<60>(text.substr(slash + 1).c_str());
}

/** Whether dotted version `have` is at least `need`, part by part (a missing part counts as "0"). */
bool IsAtLeast(const MStringT<60>& have, const MStringT<60>& need)
{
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
    return CatalogueItem.GetAttribute("name2", GetName());
}

MStringT<60> MStowbayEngine::MAddonItem::GetUrl() const
{
    return CatalogueItem.GetAttribute("url", MStringT<60>());
}

bool MStowbayEngine::MAddonItem::IsAddonCompatible() const
{
    const MStringT<60> minimum = CatalogueItem.GetAttribute("minversion", MStringT<60>());
    return minimum.IsEmpty() || IsAtLeast(MStringT<60>(KernelVersion), minimum);
}

void MStowbayEngine::MAddonItem::SetNotInstalled()
{
    Installed = false;
    InstalledVersion = "1";
}

void MStowbayEngine::MAddonItem::SetInstalled()
{
    Installed = true;
    Download = false;
    InstalledVersion = SelectedUpdate ? SelectedUpdate->GetAttribute("version", MStringT<60>("1")) : MStringT<60>("1");
}

void MStowbayEngine::MAddonItem::UpdateStatus()
{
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
        try
        {
            request.Load(path);
        }
        catch (MException& exception)
        {
            errors.Add(MStringT<60>("Cannot load file AddonsInstall.xml ") << exception.GetMessage());
            request.Clear();
        }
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
            WriteToLog(errors[i]);
            bool shown = false;
            for (int j = 0; j < AddonRequestErrorsShown.Count; j++)
                shown = shown || errors[i].GetSTDString() == AddonRequestErrorsShown[j].GetSTDString();
            if (!shown)
                ShowDialogFromDownloadThread(errors[i], 0, MStringT<60>(), MStringT<60>(), MStringT<60>(), 1, 0, MStringT<60>());
        }
        AddonRequestErrorsShown = deleted ? MStringList() : errors;
        const MStringT<60> requirements = request.GetAttribute("Requirements", MStringT<60>());
        MStringList entries;
        requirements.SplitT(CutOffClassificators::SpecificCharacter{MChar(u';')}, entries, MStringT<60>());
        WriteToLog(MStringT<60>("List of addons to install: ") << requirements);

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
                item->SetNotInstalled();
                item->Download = true;
                item->Install = true;
                item->UpdateStatus();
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
    const MStringT<60> fileName = FileNameOf(path);
    if (!item)
    {
        for (MAddonItem* candidate : AddonItems)
        {
            if (FileNameOf(candidate->GetUrl()) == fileName)
            {
                item = candidate;
                break;
            }
            for (MXmlItem* update = candidate->CatalogueItem.GetFirstChild(); update; update = update->GetNext())
            {
                if (update->GetName() != MStringT<60>("update"))
                    continue;
                if (FileNameOf(update->GetExistingAttribute("url").GetString()) == fileName)
                {
                    candidate->SelectedUpdate = update;
                    item = candidate;
                    break;
                }
            }
            if (item)
                break;
        }
    }
    InstallingAddon = item;
    Installing = true;
    MStringT<60> name;
    if (item)
    {
        item->UpdateStatus();
        name = item->GetName();
    }
    else
    {
        const std::string text = fileName.GetSTDString();
        const size_t dot = text.rfind('.');
        name = dot == std::string::npos ? fileName : MStringT<60>(text.substr(0, dot).c_str());
    }

    try
    {
        SetDownloadInfo(MStringT<60>("Installing ") << name << "...", true, 0);
        WriteToLog(MStringT<60>("  name ") << name);
        const std::string text = fileName.GetSTDString();
        const size_t dot = text.rfind('.');
        const MStringT<60> extension(dot == std::string::npos ? "" : text.substr(dot + 1).c_str());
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
        SetDownloadInfo(MStringT<60>("Installation of ") << name << " addon finished successfully.", true, 0);
        if (item)
            item->SetInstalled();
    }
    catch (MException& exception)
    {
        WriteToLog(MStringT<60>("  Exception ") << exception.GetMessage());
        SetDownloadInfo(MStringT<60>("Installation of ") << name << " addon failed. " << exception.GetMessage(), true, 0);
        InstallingAddon = nullptr;
        Installing = false;
    }
    if (item)
        item->UpdateStatus();
}

//==================================================================================================
// Installers

void MStowbayEngine::InstallTobriskPack(const MStringT<60>& path, const MStringT<60>& name)
{
    MAudioPlugin::InstallTobriskPack(Progress, path, name);
}

void MStowbayEngine::InstallProduct(const MStringT<60>& path, const MStringT<60>&)
{
    throw MException(MStringT<60>(), MStringT<60>("Product archives cannot be installed by this version: ") << path, 0);
}
