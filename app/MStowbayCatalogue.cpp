/*
 * Turns the catalogue definition into the engine's package and plugin lists and ties the two
 * together by name. FillPackageItems checks each package path, derives a name from it and joins
 * the catalogue element with its settings record and, if present, its database record.
 * BuildPluginItems walks the categories and makes one plugin with its tile for each item it
 * accepts. SetPluginInfoToPkgs then links packages to plugins, so both lists must be filled before
 * it runs, and GetMainPackage relies on those links. The lookups of settings and database records
 * go through a hash index over XML children, which adds settings records that are missing.
 */
#include "app/MStowbayEngine.h"

#include "app/MStowbayItems.h"
#include "app/MStowbayPluginItem.h"
#include "app/MStowbayXml_p.h"
#include "kernel/MFile.h"
#include "kernel/MHashMap.h"
#include "kernel/MStringAndHash.h"
#include "kernel/MStringCompare.h"
#include "kernel/MStringFormatter.h"
#include "kernel/MSystemInfo.h"

#include <climits>
#include <vector>

namespace
{
/**
 * The children of `parent` named `element`, by their "name" (compared as the catalogue compares
 * names); the first child of a name is the one found, as a walk over the children finds it.
 * Building the index once keeps catalogues of thousands of packages linear. Open addressing over
 * the names' key hashes: one table for all children, not an allocation per child.
 */
class MChildIndex
{
public:
    MChildIndex(MXmlItem& parent, const char* element) : Parent(parent), Element(element)
    {
        // Must come before any lookup: Locate computes its mask from the table size, which is zero
        // until here. Even a parent without children gets 16 slots.
        Grow(parent.GetChildCount());
        MXmlItem::IteratorName child;
        child.Reset(&parent, Element);
        while (++child)
            if (child->HasAttribute("name"))
                Insert(child->GetAttribute().GetString(), child.Get());
    }

    /** The child of that name; null when none. */
    MXmlItem* Find(const MStringT<60>& name) const { return Slots[Locate(name, MGetStringHash(name))].Item; }

    /** The child of that name, appended with that "name" when missing. */
    MXmlItem* FindOrAdd(const MStringT<60>& name)
    {
        // Records added here enter the index too, so a second request for the same name returns
        // the same child instead of appending another.
        if (MXmlItem* found = Find(name))
            return found;
        MXmlItem* child = Parent.AddSubItem(Element);
        child->SetAttribute("name", MVariant(name));
        Insert(name, child);
        return child;
    }

private:
    // A null Item marks a free slot. The pointer is borrowed from the parent, so the child must
    // stay in place while the index is used.
    struct Slot
    {
        uint32_t Hash = 0;
        MXmlItem* Item = nullptr;
    };

    /** The slot of the child with that name, or the free slot where it would go. */
    size_t Locate(const MStringT<60>& name, uint32_t hash) const
    {
        const size_t mask = Slots.size() - 1;
        // Linear probing that wraps at the end of the table. It stops because Insert keeps at
        // least half the slots free, so an absent name always reaches a free one.
        for (size_t slot = hash & mask;; slot = (slot + 1) & mask)
        {
            const Slot& entry = Slots[slot];
            // The stored hash is tested first, which spares the attribute read and string
            // comparison for most other names. Names that compare equal must therefore hash equal
            // too.
            if (!entry.Item || (entry.Hash == hash && CompareStrings(entry.Item->GetAttribute("name", MStringT<60>()), 0, name, 0, INT_MAX) == 0))
                return slot;
        }
    }

    /** Adds a child under its name unless an earlier child has the name. */
    void Insert(const MStringT<60>& name, MXmlItem* child)
    {
        // Growing has to precede Locate, since it moves the entries and would leave the slot
        // reference dangling. With 16 slots the eighth name still fits (2 * 8 = 16); the ninth
        // gives 18 and doubles the table to 32.
        if (2 * (Count + 1) > Slots.size())
            Grow(Count + 1);
        const uint32_t hash = MGetStringHash(name);
        Slot& slot = Slots[Locate(name, hash)];
        if (slot.Item)
            return;
        slot = Slot{hash, child};
        ++Count;
    }

    /** Room for `count` names with at least half the slots free, the entries placed anew. */
    void Grow(size_t count)
    {
        size_t size = 16;
        // The size stays a power of two so that the mask can replace a modulo. For 7 names the
        // bound is 16 and 16 slots do; for 8 it is 18, giving 32.
        while (size < 2 * count + 2)
            size *= 2;
        if (size <= Slots.size())
            return;
        std::vector<Slot> old(size);
        old.swap(Slots);
        const size_t mask = Slots.size() - 1;
        for (const Slot& entry : old)
            if (entry.Item)
            {
                // The entries are already distinct, so the saved hash and the first free slot
                // suffice and no name is compared.
                size_t slot = entry.Hash & mask;
                while (Slots[slot].Item)
                    slot = (slot + 1) & mask;
                Slots[slot] = entry;
            }
    }

    MXmlItem& Parent;
    MStringT<60> Element;
    std::vector<Slot> Slots;
    size_t Count = 0;
};

// ASCII only: a backslash, colon, space or percent sign is refused. The dot is allowed, so the
// caller must rule out "." and ".." itself.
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
    // Runs one step past the last character so that the final component is checked like the
    // others. "KWPKG/a/" fails there because its last component is empty, as "KWPKG/a//b" does at
    // the second slash.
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
    // Held until the function returns, because indexing PackageSettings and FindOrAdd, which may
    // append to it, both work on the shared settings.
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
        const MStringT<60> name = GetPackageNameOf(path);
        const MStringT<60> flags = element.GetAttribute("flags", MStringT<60>());
        // A package unknown to the settings gets a new record, while one missing from the database
        // gets a null pointer, as Find adds nothing.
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
            // Items flagged "msdonly" are offered in silent runs only; in a run with a window they
            // get neither a settings record nor a plugin.
            if (!SilentInstall && MStowbayXml::GetFlag(*item.Get(), "msdonly"))
                continue;
            const MStringT<60> name = item->GetExistingAttribute("name").GetString();
            MXmlItem* settingsItem;
            {
                // Covers only the lookup that may append to PluginSettings; the plugin, its tile
                // and its status are made after the lock is released.
                MLockerT<1> lock(SettingsLock);
                settingsItem = settings.FindOrAdd(name);
            }
            auto* plugin = new MPluginItem(*this, *item.Get(), *settingsItem, categoryName, categoryIndex);
            // Added before the tile is created, since the tile is given the plugin's index, Count
            // - 1. Hidden is set before that and the status updated last, once the tile exists.
            PluginItems.Add(plugin);
            if (SilentInstall && SilentProcessAll)
                SilentInstallList.Add(name);
            plugin->Hidden = hidden;
            plugin->Tile = CreatePluginTile(*plugin, PluginItems.Count - 1);
            plugin->UpdateStatus();
        }
        // Counts every category, even a hidden one or one whose items were all skipped, so the
        // index matches the category's position in the definition.
        ++categoryIndex;
    }
}

void MStowbayEngine::SetPluginInfoToPkgs()
{
    // The last plugin of a name wins, as a walk over the whole list would find it.
    MHashMapStringT<MPluginItem, 3> plugins;
    plugins.Initialize(PluginItems.Count + 1);
    // Walking backwards and keeping the first entry met gives the last plugin of a name. A package
    // without a matching plugin is left untouched below.
    for (int i = PluginItems.Count - 1; i >= 0; --i)
        if (!plugins.Get(PluginItems[i]->Name))
            plugins.Add(PluginItems[i]->Name, PluginItems[i]);
    for (MPackageItem* package : PackageItems)
    {
        const MStringT<60> base = GetPluginNameOf(package->GetName());
        if (MPluginItem* plugin = plugins.Get(base))
        {
            package->Plugin = plugin;
            package->PluginName = base;
        }
    }
}

MStringT<60> MStowbayEngine::GetPackageNameOf(const MStringT<60>& path)
{
    MStringT<60> name = path;
    // The prefix goes first; otherwise its own slash would become an underscore and the prefix
    // would stay. "KWPKG/Reverb/Hall" becomes "Reverb_Hall".
    name.ReplaceAllT(MStringT<60>("KWPKG/"), MStringT<60>(), 1);
    name.ReplaceAllT(MStringT<60>("/"), MStringT<60>("_"), 1);
    return name;
}

MStringT<60> MStowbayEngine::GetPluginNameOf(const MStringT<60>& packageName)
{
    MStringT<60> base = packageName;
    // The suffixes are removed in turn, so "Reverb-presets", "Reverb-pc" and "Reverb-mac" all lead
    // to the plugin "Reverb".
    for (const char* suffix : {"-presets", "-pc", "-mac"})
        base.ReplaceT(MStringT<60>(suffix), MStringT<60>(), 1);
    return base;
}

MStowbayEngine::MPackageItem* MStowbayEngine::GetMainPackage(const MPluginItem& plugin) const
{
    // The first match in list order wins; null when there is none. The flags must be "global" as a
    // whole, not merely contain it, and a missing "mac" attribute counts as 1, so only an explicit
    // 0 excludes a package.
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
    // Only a silent Mossdeck run changes anything, and then only for plugins named in
    // SilentInstallList; others keep their manual version.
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
            // Logged before the version is cleared, as the line quotes it. The status is refreshed
            // after clearing, and the break keeps a name listed twice from logging again with an
            // empty version.
            MStringT<60> line("Mossdeck install: ");
            line << plugin->Name << " leaves its manual version " << plugin->ManualVersion << " for the latest one.";
            WriteToLog(line);
            plugin->ManualVersion.Clear();
            plugin->UpdateStatus();
            break;
        }
    }
}
