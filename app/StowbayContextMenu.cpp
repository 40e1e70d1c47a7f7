// The menu a right click on a plugin tile opens: the versions the plugin can be switched to,
// "Reinstall plugin" and "Help"; and the notice of a tile that cannot be chosen offline.

#include "app/Stowbay.h"

#include "app/MStowbayItems.h"
#include "app/MStowbayPluginItem.h"
#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MMenuWithSections.h"
#include "mwindows/controls/MMessageDialog.h"
#include "mwindows/controls/MPanel.h"
#include "mwindows/styles/MWindows.h"

#include <cstdint>

namespace
{
// These ids travel with the menu items and come back to the handler in params.Value.
// FirstVersionItem has to stay the highest of them, because each version entry uses
// FirstVersionItem plus its index in ContextMenuVersions: index 2 becomes id 6. A new fixed entry
// therefore goes before it, and FirstVersionItem moves up.
enum MenuItemID : int
{
    ReinstallItem = 1,
    LatestItem = 2,
    HelpItem = 3,
    FirstVersionItem = 4,
};
} // namespace

//==================================================================================================
// Opening the menu

void Stowbay::ShowPluginContextMenu(MPluginItem& plugin)
{
    if (SilentInstall)
        return;
    WriteToLog(MStringT<60>("Plugin context menu requested for ") << plugin.Name);
    // A running mode, a nonzero busy count or an offline download each keeps the menu shut, so no
    // version change can be started from here while other work is going on.
    if (RunMode.load() != MRunMode::Idle || Busy.load() != 0 || OfflineDownloadMode.load() != 0)
    {
        MShowInfoOK(*this, MContent("Please wait until the current installation is finished."));
        return;
    }
    int index = PluginItems.Count;
    // The search runs from the end and leaves index at -1 when the plugin is not in the list, in
    // which case no menu opens.
    while (--index >= 0 && PluginItems[index] != &plugin)
    {
    }
    if (index < 0)
        return;
    MPackageItem* main = GetMainPackage(plugin);
    // The versions go into a member, not a local list, because the handler later turns the chosen
    // id back into an index of this same list.
    GetPluginAvailableVersions(plugin, ContextMenuVersions);
    // An installed plugin without any available version still gets its menu, since "Reinstall
    // plugin" and "Help" do not depend on the list.
    if (ContextMenuVersions.Count == 0 && !plugin.Installed)
    {
        MStringT<60> text;
        if (OfflineMode)
            text << "The loaded offline installation data contain no version of the " << plugin.Name << " plugin.";
        else
            text << "No installation packages are available for the " << plugin.Name << " plugin on this platform.";
        MShowInfoOK(*this, MContent(text));
        return;
    }

    // The handler receives only the id of the chosen item, so the plugin it belongs to is
    // remembered here by its index.
    ContextMenuPlugin = index;
    auto* menu = new MMenuWithSections(*this, plugin.Name);
    // The module keeps one popup menu: this one replaces (and deletes) the one opened before.
    if (Module)
        Module->SetPopupMenu(menu);
    if (main && ContextMenuVersions.Count > 0)
    {
        menu->AddSection(MContent("Version"));
        // Left empty for a plugin that is not installed; the emptiness tests below then keep every
        // version entry from being shown as the current one.
        const MStringT<60> current = plugin.Installed ? MStringT<60>(main->Version) : MStringT<60>();
        int first = 0;
        // Only the first version can become the "Latest" entry. With versions 16.02 and 16.01 and
        // 16.02 as the latest, the menu gets "Latest (16.02)" with LatestItem and then "Version
        // 16.01" with i = 1, id 5. If the first version is not the latest one, the loop starts at
        // 0 and lists them all as fixed versions.
        if (ContextMenuVersions[0] == main->LatestVersion)
        {
            // The icon and the switched state tell different things: the Ok icon marks the choice
            // in force (an empty ManualVersion means following the latest), the switched state
            // marks the version that is installed.
            MButton& latest = menu->AddItem(MStringT<60>("Latest (") << main->LatestVersion << ")",
                                            MStringT<60>("The plugin is updated whenever a newer version is released."),
                                            plugin.ManualVersion.IsEmpty() ? MStdIcon::Ok : MStdIcon::Download, LatestItem);
            latest.SetSwitched(!current.IsEmpty() && current == main->LatestVersion ? 1 : 0);
            first = 1;
        }
        for (int i = first; i < ContextMenuVersions.Count; ++i)
        {
            const MStringT<60>& version = ContextMenuVersions[i];
            // The id is built from i, not from the position in the menu, so it stays right when
            // the "Latest" entry has taken index 0.
            MButton& item = menu->AddItem(MStringT<60>("Version ") << version,
                                          MStringT<60>("The plugin stays fixed to this version until you change it again."),
                                          version == plugin.ManualVersion ? MStdIcon::Ok : MStdIcon::Clock, FirstVersionItem + i);
            item.SetSwitched(!current.IsEmpty() && current == version ? 1 : 0);
        }
    }
    menu->AddSection(MContent("Plugin"));
    if (plugin.Installed)
        menu->AddItem(MStringT<60>("Reinstall plugin"),
                      MStringT<60>("Installs the current version again, i.e. when some of its files were deleted."), MStdIcon::Repeat,
                      ReinstallItem);
    menu->AddItem(MStringT<60>("Help"), MStringT<60>("Shows information about this plugin item."), MStdIcon::Help, HelpItem);
    menu->OnMenuItem.Add(this, &Stowbay::OnPluginContextMenuHandler);
    menu->ShowMenu();
}

//==================================================================================================
// The choice

void Stowbay::OnPluginContextMenuHandler(MOnNotifyParams& params)
{
    const int index = ContextMenuPlugin;
    // The remembered index serves one choice only; another call without a newly opened menu finds
    // -1 and returns.
    ContextMenuPlugin = -1;
    if (index < 0 || index >= PluginItems.Count)
        return;
    MPluginItem& plugin = *PluginItems[index];
    const auto id = static_cast<std::int64_t>(params.Value);
    if (id == ReinstallItem)
        ChangePluginVersion(index, MStringT<60>(), true);
    else if (id == LatestItem)
    {
        // An installed plugin that follows the latest version is still changed when its main
        // package has a version other than the latest, so this entry also serves as an update.
        const MPackageItem* main = GetMainPackage(plugin);
        // Nothing to do for an installed plugin that already follows the latest version.
        if (!plugin.ManualVersion.IsEmpty() || !plugin.Installed || (main && !(main->Version == main->LatestVersion)))
            ChangePluginVersion(index, MStringT<60>(), false);
    }
    else if (id == HelpItem)
    {
        if (plugin.Tile)
            DoHelp(MHelpReason::KeyOrMenu, plugin.Tile);
    }
    else if (id >= FirstVersionItem && id - FirstVersionItem < ContextMenuVersions.Count)
    {
        // The range was checked on the 64-bit value, so the cast to int cannot cut anything off.
        const MStringT<60> version = ContextMenuVersions[static_cast<int>(id - FirstVersionItem)];
        // The comparison is with the fixed version, not the installed one: a plugin that follows
        // the latest version and has 16.02 installed can still be fixed to 16.02.
        if (!(plugin.ManualVersion == version))
            ChangePluginVersion(index, version, false);
    }
}

//==================================================================================================
// Notices

void Stowbay::ShowInfoAboutIncompatibility(const MStringT<60>& name)
{
    MShowInfoOK(*this, MContent(MStringT<60>("The ") << name
                                                     << " plugin  has no available offline installation data.\nTo install this "
                                                        "plugin in offline mode, load offline installation data for this plugin."));
}
