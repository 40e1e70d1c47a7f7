#pragma once

// The model behind one plugin tile: the plugin of the installer definition, whether it is
// installed, what the pending run does with it, its version and the version the user fixed,
// and the tile that shows it.

#include "app/MStowbayEngine.h"
#include "graphics/MBitmap.h"

class MStatic;

/**
 * One plugin of the catalogue. Its state lives in its element of the plugin settings, which
 * UpdateStatus rewrites. The engine owns the item; the tile and status line belong to the
 * window's control tree. No lock of its own: the engine serialises changes (MStowbayEngine).
 */
class MStowbayEngine::MPluginItem
{
public:
    /**
     * Reads "name" (required: throws the required-attribute MException without it) and "free" of
     * the definition element, and "Install", "Installed", "Uninstall" (low 8 bits), "Version" and
     * "ManualVersion" of the settings element.
     */
    MPluginItem(MStowbayEngine& owner, MXmlItem& definitionItem, MXmlItem& settingsItem, const MStringT<60>& category,
                int categoryIndex);
    MPluginItem(const MPluginItem&) = delete;
    MPluginItem& operator=(const MPluginItem&) = delete;

    /**
     * Writes the state into the settings element (under the engine's SettingsLock), then shows it:
     * the status line's text, and on the tile the selected look when installed or to be installed
     * and the unselected look when to be removed (a tile with neither keeps its selection).
     */
    void UpdateStatus();

    /**
     * The status line: "      Installed v" + Version (+ " (manual)" with a fixed version) when
     * installed; else eight blanks, followed in offline mode by "No inst. data" while no package
     * of the plugin is in the package folder.
     */
    MStringT<60> GetStatusText() const;

    /** Version := the first two dotted parts of `version` ("16.04.1" gives "16.04"), then UpdateStatus. */
    void SetVersion(const MStringT<60>& version);

    /**
     * Whether installing this plugin needs `package` now: a "global" or "gbyplugfolder" package of
     * this plugin's name that is not installed (in a silent run also when installed), or a
     * "gbyplugcompany" package that is not installed.
     */
    bool NeedsPackage(const MPackageItem& package) const;

    MStowbayEngine& Owner;
    /** The plugin's "item" element in the installer definition. */
    MXmlItem& DefinitionItem;
    /** The plugin's "item" element in the plugin settings. */
    MXmlItem& SettingsItem;
    // Short texts kept with a small inline room, as the package items' (MStowbayItems.h).
    MStringT<24> Name;
    bool Installed = false;
    bool Install = false;
    bool Uninstall = false;
    /** A package of the plugin is in the package folder (never read back from the settings). */
    bool OfflineData = false;
    MStringT<24> Version;
    /** The version the user fixed; empty follows the latest. */
    MStringT<24> ManualVersion;
    bool Free = false;
    MStringT<24> Category;
    int CategoryIndex = 0;
    MBitmap Picture;
    /** The tile (owned by the control tree); null until it is made. */
    MContainerColored* Tile = nullptr;
    /** The tile's status line (owned by the control tree); null until it is made. */
    MStatic* StatusLabel = nullptr;
    /** The plugin's category is hidden. */
    bool Hidden = false;
    MStringT<24> WebPage;
};
