#include "app/MStowbayEngine.h"

#include "app/MStowbayItems.h"
#include "app/MStowbayPluginItem.h"
#include "app/MStowbayXml_p.h"
#include "kernel/MFile.h"
#include "kernel/MHashMap.h"
#include "kernel/MStringCompare.h"
#include "kernel/MStringFormatter.h"
#include "kernel/MSystemInfo.h"

#include <climits>

namespace
{
/**
 * The children of `parent` named `element`, by their "name" (compared as the catalogue compares
 * names); the first child of a name is the one found, as a walk over the children finds it.
 * Building the index once keeps catalogues of thousands of packages linear.
 */
class MChildIndex
{
public:
    MChildIndex(MXmlItem& parent, const char* element) : Parent(parent), Element(element)
    {
        Index.Initialize(parent.GetChildCount() + 1);
        MXmlItem::IteratorName child;
        child.Reset(&parent, Element);
        while (++child)
        {
            const MStringT<60> name = child->GetAttribute("name", MStringT<60>());
            if (child->HasAttribute("name") && !Index.Get(name))
                Index.Add(name, child.Get());
        }
    }

    /** The child of that name; null when none. */
    MXmlItem* Find(const MStringT<60>& name) { return Index.Get(name); }

    /** The child of that name, appended with that "name" when missing. */
    MXmlItem* FindOrAdd(const MStringT<60>& name)
    {
        if (MXmlItem* found = Index.Get(name))
            return found;
        MXmlItem* child = Parent.AddSubItem(Element);
        child->SetAttribute("name", MVariant(name));
        Index.Add(name, child);
        return child;
    }

private:
    MXmlItem& Parent;
    MStringT<60> Element;
    MHashMapStringT<MXmlItem, 3> Index;
};

bool IsPathCharacter(char16_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
}
} // namespace

//==================================================================================================
// Packages

bool MStowbayEngine::IsValidPackagePath(const MStringT<60>& path)
{
    const MStringT<60> prefix("KWPKG/");
    if (path.GetLength() <= prefix.GetLength() || CompareStringsCS(path, 0, prefix, 0, prefix.GetLength()) != 0)
        return false;
    int start = 0;
    for (int i = 0; i <= path.GetLength(); ++i)
    {
        if (i < path.GetLength() && path.GetAt(i) != '/')
        {
            if (!IsPathCharacter(path.GetAt(i).Code))
                return false;
            continue;
        }
        const MStringT<60> component = path.GetSubString(start, i - start);
        if (component.IsEmpty() || component == MStringT<60>(".") || component == MStringT<60>(".."))
            return false;
        start = i + 1;
    }
    return MFile::IsContainedRelativePath(path);
}

void MStowbayEngine::FillPackageItems()
{
    PackageItems.Clear();
    WriteToLog(MStringT<60>::Format("\nDetected architecture index: {0}").arg(MSystemInformation::GetCurrentArchitectureIndex()));
    WriteToLog(MSystemInformation::GetSystemInfo());

    MChildIndex database(Database, "packages");
    MLockerT<1> lock(SettingsLock);
    MChildIndex settings(PackageSettings, "item");
    MXmlItem::IteratorName files;
    files.Reset(&Definition, MStringT<60>("files"));
    while (++files)
    {
        MXmlItem& element = *files.Get();
        const MStringT<60> path = element.GetExistingAttribute("path").GetString();
        if (!IsValidPackagePath(path))
        {
            // The path names the package's folder on the server and in the settings folder; one
            // that could lead elsewhere never reaches a file operation.
            WriteToLog(MStringT<60>::Format("Package path \"{0}\" is not a folder below KWPKG; the package is left out.").arg(path));
            continue;
        }
        MStringT<60> name = path;
        name.ReplaceAllT(MStringT<60>("KWPKG/"), MStringT<60>(), 1);
        name.ReplaceAllT(MStringT<60>("/"), MStringT<60>("_"), 1);
        const MStringT<60> flags = element.GetAttribute("flags", MStringT<60>());
        PackageItems.Add(new MPackageItem(*this, element, *settings.FindOrAdd(name), database.Find(name), name, path, flags));
    }
}

//==================================================================================================
// Plugins

void MStowbayEngine::BuildPluginItems()
{
    if (MStowbayXml::IsEmpty(Definition))
        return;
    MChildIndex settings(PluginSettings, "item");
    int categoryIndex = 0;
    MXmlItem::IteratorName category;
    category.Reset(&Definition, MStringT<60>("category"));
    while (++category)
    {
        const bool hidden = category->HasAttribute("hidden");
        const MStringT<60> categoryName = category->GetExistingAttribute("name").GetString();
        category->GetExistingAttribute("columns");
        BeginCategory(*category.Get(), categoryIndex);
        MXmlItem::IteratorName item;
        item.Reset(category.Get(), MStringT<60>("item"));
        while (++item)
        {
            if (!SilentInstall && MStowbayXml::GetFlag(*item.Get(), "msdonly"))
                continue;
            const MStringT<60> name = item->GetExistingAttribute("name").GetString();
            MXmlItem* settingsItem;
            {
                MLockerT<1> lock(SettingsLock);
                settingsItem = settings.FindOrAdd(name);
            }
            auto* plugin = new MPluginItem(*this, *item.Get(), *settingsItem, categoryName, categoryIndex);
            PluginItems.Add(plugin);
            if (SilentInstall && SilentProcessAll)
                SilentInstallList.Add(name);
            plugin->Hidden = hidden;
            plugin->Tile = CreatePluginTile(*plugin, PluginItems.Count - 1);
            plugin->UpdateStatus();
        }
        ++categoryIndex;
    }
}

void MStowbayEngine::SetPluginInfoToPkgs()
{
    // The last plugin of a name wins, as a walk over the whole list would find it.
    MHashMapStringT<MPluginItem, 3> plugins;
    plugins.Initialize(PluginItems.Count + 1);
    for (int i = PluginItems.Count - 1; i >= 0; --i)
        if (!plugins.Get(PluginItems[i]->Name))
            plugins.Add(PluginItems[i]->Name, PluginItems[i]);
    for (MPackageItem* package : PackageItems)
    {
        MStringT<60> base = package->GetName();
        for (const char* suffix : {"-presets", "-pc", "-mac"})
            base.ReplaceT(MStringT<60>(suffix), MStringT<60>(), 1);
        if (MPluginItem* plugin = plugins.Get(base))
        {
            package->Plugin = plugin;
            package->PluginName = base;
        }
    }
}

MStowbayEngine::MPackageItem* MStowbayEngine::GetMainPackage(const MPluginItem& plugin) const
{
    for (MPackageItem* package : PackageItems)
        if (CompareStrings(package->Flags, 0, MStringT<60>("global"), 0, INT_MAX) == 0 &&
            CompareStrings(package->PluginName, 0, plugin.Name, 0, INT_MAX) == 0 && MStowbayXml::GetInteger(package->CatalogueItem, "mac", 1) != 0)
            return package;
    return nullptr;
}

MStringList MStowbayEngine::GetPluginNamesList() const
{
    MStringList names;
    for (const MPluginItem* plugin : PluginItems)
        names.Add(plugin->Name);
    return names;
}

void MStowbayEngine::DropManualVersionsForMossdeck()
{
    if (!SilentInstall || !MossdeckSilent)
        return;
    for (MPluginItem* plugin : PluginItems)
    {
        if (plugin->ManualVersion.IsEmpty())
            continue;
        for (const MStringT<60>& name : SilentInstallList)
        {
            if (CompareStrings(name, 0, plugin->Name, 0, INT_MAX) != 0)
                continue;
            MStringT<60> line("Mossdeck install: ");
            line << plugin->Name << " leaves its manual version " << plugin->ManualVersion << " for the latest one.";
            WriteToLog(line);
            plugin->ManualVersion.Clear();
            plugin->UpdateStatus();
            break;
        }
    }
}
