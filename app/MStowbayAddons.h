#pragma once

// Add-ons: files that extend the products (drum packs "tobriskpack", product archives
// "mproduct"). The add-on item with its catalogue entry and marks; the engine's operations that
// take requests from plugins and install one add-on file are in MStowbayAddons.cpp.

#include "app/MStowbayEngine.h"

/**
 * One add-on of the catalogue: its entry ("name", "name2", "url", "update" children with "url",
 * "version" and "minversion") and the settings element that keeps its marks. Items have no lock
 * of their own: the engine's locks serialise them.
 */
class MStowbayEngine::MAddonItem
{
public:
    /** Reads "Download", "Install" and "Installed" from the settings element. */
    MAddonItem(MStowbayEngine& manager, MXmlItem& catalogueItem, MXmlItem& settingsItem);
    MAddonItem(const MAddonItem&) = delete;
    MAddonItem& operator=(const MAddonItem&) = delete;

    MStringT<60> GetName() const;
    /** The second name a request may use; the name when the entry has none. */
    MStringT<60> GetName2() const;
    /** The download address ("url"). */
    MStringT<60> GetUrl() const;
    /** True when this program's version is at least the entry's "minversion" (none: any). */
    bool IsAddonCompatible() const;
    /** Clears the installed mark; the installed version becomes 1. */
    void SetNotInstalled();
    /** Sets the installed mark and clears the download mark; the version is the selected update's, else 1. */
    void SetInstalled();
    /** Writes the marks and the installed version into the settings element, under SettingsLock. */
    void UpdateStatus();

    /** The version this program's add-ons are checked against. */
    static constexpr const char* KernelVersion = "1.0";

    MStowbayEngine& Manager;
    MXmlItem& CatalogueItem;
    MXmlItem& SettingsItem;
    /** The "update" child whose file is being installed (null: the item's own file). */
    MXmlItem* SelectedUpdate = nullptr;
    /** The item's shown form; an item without one is never requested by a plugin. Not owned. */
    void* Presentation = nullptr;
    bool Download = false;
    bool Install = false;
    bool Installed = false;
    MStringT<60> InstalledVersion{"1"};
};
