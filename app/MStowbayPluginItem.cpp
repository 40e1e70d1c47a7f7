/*
 * Carries one plugin's install state between its settings item, its tile and its status label. The
 * constructor fills the fields from the two XML items, and UpdateStatus takes them the other way,
 * first into the settings item and then onto the window. A field changed here reaches neither
 * until UpdateStatus runs; SetVersion calls it itself. NeedsPackage only reads state, to tell
 * whether a package has to come along with this plugin.
 */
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

// An installed version 3.1 with a non-empty ManualVersion gives "Installed v3.1 (manual)" after
// the leading blanks. A plugin that is not installed gives blanks alone, unless offline mode lacks
// its data.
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
        // The lock spans just the writes to the settings item; the block ends it before the tile's
        // callback and the label are reached.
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
    // With all three flags false the tile keeps the selection it had, and its callback is not
    // called.
    if (Tile && (Installed || Install || Uninstall))
    {
        // The request to remove wins over the installed state.
        Owner.ShowTileSelected(*Tile, !Uninstall);
        if (Tile->ToggleCallback)
            Tile->ToggleCallback(*Tile, Tile->Selected);
    }
    if (StatusLabel)
        StatusLabel->SetContent(content);
}

void MStowbayEngine::MPluginItem::SetVersion(const MStringT<60>& version)
{
    MStringList parts;
    version.Split(MChar('.'), parts);
    // Keeps the first two parts: "7.10.3" becomes "7.10", while "7" has no second part and stays
    // whole.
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
    // These packages belong to the plugin whose name they carry; one already installed is needed
    // again only in a silent install.
    if (SameText(package.Flags, "global") || SameText(package.Flags, "gbyplugfolder"))
        return CompareStrings(package.PluginName, 0, Name, 0, INT_MAX) == 0 && (!package.Installed || SilentInstall);
    // The plugin's name plays no part here: until the package is installed, every plugin asked
    // needs it.
    if (SameText(package.Flags, "gbyplugcompany"))
        return !package.Installed;
    return false;
}
