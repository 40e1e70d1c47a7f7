#include "app/MStowbayPluginItem.h"

#include "app/MStowbayItems.h"
#include "app/MStowbayXml_p.h"
#include "kernel/MStringCompare.h"
#include "kernel/MStringList.h"
#include "mwindows/controls/MPanel.h"
#include "mwindows/controls/MStatic.h"
#include "mwindows/core/MContent.h"

#include <climits>

namespace
{
bool SameText(const MStringT<60>& a, const char* b)
{
    return CompareStrings(a, 0, MStringT<60>(b), 0, INT_MAX) == 0;
}

/** The selection look of a tile, as the tile's own press handling gives it. */
void ShowSelection(MContainerColored& tile, bool selected)
{
    tile.Selected = selected ? 1 : 0;
    tile.BackgroundStdColor = selected ? MStdColor::Green : MStdColor::Shape;
    tile.BackgroundAlpha = selected ? 55 : 16;
    if (tile.ToggleCallback)
        tile.ToggleCallback(tile, tile.Selected);
    tile.Invalidate();
}
} // namespace

MStowbayEngine::MPluginItem::MPluginItem(MStowbayEngine& owner, MXmlItem& definitionItem, MXmlItem& settingsItem,
                                         const MStringT<60>& category, int categoryIndex)
    : Owner(owner), DefinitionItem(definitionItem), SettingsItem(settingsItem), Category(category), CategoryIndex(categoryIndex)
{
    Name = definitionItem.GetExistingAttribute("name").GetString();
    Install = MStowbayXml::GetFlag(settingsItem, "Install");
    Installed = MStowbayXml::GetFlag(settingsItem, "Installed");
    Uninstall = MStowbayXml::GetFlag(settingsItem, "Uninstall");
    Version = MStowbayXml::GetText(settingsItem, "Version");
    ManualVersion = MStowbayXml::GetText(settingsItem, "ManualVersion");
    Free = MStowbayXml::GetFlag(definitionItem, "free");
}

MStringT<60> MStowbayEngine::MPluginItem::GetStatusText() const
{
    if (Installed)
    {
        MStringT<60> text("      Installed v");
        text << Version;
        if (!ManualVersion.IsEmpty())
            text << " (manual)";
        return text;
    }
    MStringT<60> text("        ");
    if (OfflineMode && !OfflineData)
        text << "No inst. data";
    return text;
}

void MStowbayEngine::MPluginItem::UpdateStatus()
{
    {
        MLockerT<1> lock(Owner.SettingsLock);
        MStowbayXml::SetFlag(SettingsItem, "Install", Install);
        MStowbayXml::SetFlag(SettingsItem, "Installed", Installed);
        MStowbayXml::SetFlag(SettingsItem, "Uninstall", Uninstall);
        SettingsItem.SetAttribute("Version", MVariant(Version));
        SettingsItem.SetAttribute("ManualVersion", MVariant(ManualVersion));
        MStowbayXml::SetFlag(SettingsItem, "OfflineData", OfflineData);
    }
    MContent content(GetStatusText());
    content.Change().TextColor = MStdColor::Blue;
    content.Change().Alignment = MAlignment::CenterCenter;
    if (Tile)
    {
        if (Installed || Install)
            ShowSelection(*Tile, true);
        if (Uninstall)
            ShowSelection(*Tile, false);
    }
    if (StatusLabel)
        StatusLabel->SetContent(content);
}

void MStowbayEngine::MPluginItem::SetVersion(const MStringT<60>& version)
{
    MStringList parts;
    version.Split(MChar('.'), parts);
    if (parts.Count < 2)
        Version = version;
    else
    {
        Version = parts[0];
        Version << "." << parts[1];
    }
    UpdateStatus();
}

bool MStowbayEngine::MPluginItem::NeedsPackage(const MPackageItem& package) const
{
    if (SameText(package.Flags, "global") || SameText(package.Flags, "gbyplugfolder"))
        return CompareStrings(package.PluginName, 0, Name, 0, INT_MAX) == 0 && (!package.Installed || SilentInstall);
    if (SameText(package.Flags, "gbyplugcompany"))
        return !package.Installed;
    return false;
}
