#pragma once

// The controller and main window of the installer: the engine (catalogue, items, settings,
// download thread) with its window and the timer that serves the download thread on the GUI
// thread.

#include "app/MStowbayEngine.h"
#include "kernel/MList.h"
#include "platform/MTimer.h"
#include "mwindows/core/MControl.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class MButton;
class MCaptionButton;
class MCheckBox;
class MContainerColored;
class MContainerWithTabSet;
class MEdit;
class MLayoutGrid;
class MLayoutTop;
class MProgressBar;
class MProgressLabel;
class MScroller;
class MStatic;
class MStowbayPictureFetch;
struct MOnClickParams;

/**
 * The controller: a top-level window under the module's hidden root, a 100 ms timer of the GUI
 * thread and the installer's engine. Main constructs one per run on the GUI thread; its
 * constructor loads the settings and the catalogue, builds the items and the window and starts
 * the download thread (see the constructor). Every run builds the window's controls, silent runs
 * too, except the plugin tiles, which only interactive runs (the ones that show the window) make:
 * a silent run's plugins are items without tiles, as the engine's are. Not copyable.
 */
class Stowbay : public MWindow, public MTimer, public MStowbayEngine
{
public:
    /**
     * Builds the controller in this order: the window, the settings files, the catalogue (online
     * or offline), the path macros, the "Uninstall" folder and the package items; when a newer
     * installer is waiting (UpToDate false) it stops there. Otherwise the caption, the frame, the
     * plugin items with their tiles, the links of packages to plugins, the permission check, the
     * timer, the start-up actions and the download thread. Throws MException only when the
     * catalogue cannot be had at all or is malformed (a "files" without "path", a "category"
     * without "name" or "columns", an "item" without "name").
     */
    explicit Stowbay(MControl& parent);

    /**
     * Requests the abort of a running transfer; unless a newer installer was waiting: stops the
     * download thread and waits for it, writes the option switches, saves both settings files and
     * cleans the package cache (each step guarded, so none can end the process); closes the log.
     */
    ~Stowbay() override;

    /**
     * Whether the window may close now: asks while a package operation, a run or an offline-data
     * download is under way (a run's or a download's marks are dropped on Yes), else true at once.
     */
    bool CanClose() override;
    /** Repairs the folder permissions when a repair is pending (RepairPermissionsAtClose), then ends the modal loop of the window. */
    void Close() override;
    /** Runs every 100 ms on the GUI thread while the controller lives; also shows the tile pictures fetched since. */
    void OnTimer() override;
    /**
     * Waits until the tile pictures being fetched have all arrived or failed, and shows them (the
     * timer shows them as they arrive otherwise). GUI thread.
     */
    void FinishPictureFetch();

    /** Interactive runs show the message in a box over the window; silent runs never call this. */
    void ShowMessage(MStowbayMessage kind, const MStringT<60>& text) override;
    bool AskYesNo(const MStringT<60>& text, bool colour) override;
    int AskYesNoCancel(const MStringT<60>& text) override;
    int ShowDialogNow(const MStringT<60>& message, char markup, const MStringT<60>& button1, const MStringT<60>& button2,
                      const MStringT<60>& button3, char details, const MStringT<60>& title) override;
    /** A progress window over the controller, shown at once; it goes with the last holder of the wrapper. */
    std::shared_ptr<MProgressWindowOrBar> ShowSelfUpdateProgress(const MStringT<60>& text) override;
    /**
     * Enables or disables the command controls that exist: the action buttons and "Clear plugin
     * packages"; with `offlinePanel` non-zero the offline options (and nothing else of the offline
     * panel), otherwise the offline button of the mode and the format boxes.
     */
    void EnableInstallControls(bool enable, int offlinePanel) override;
    /** MControl::Initialize of the window. */
    void ReinitializeWindow() override;
    /** Only plugins shown by a tile take part in the selection; in a silent run (no tiles) every plugin does. */
    bool HasTile(const MPluginItem& plugin) const override;

    /**
     * The plugin's tile in the current category's grid: picture (from "PluginPictures", fetched
     * while the window is up when missing), title, status line and web button. None (null) in a
     * silent run.
     */
    MContainerColored* CreatePluginTile(MPluginItem& plugin, int index) override;
    /** The header and the tile grid of the category that the next tiles belong to (nothing in a silent run). */
    void BeginCategory(MXmlItem& category, int index) override;

    //==============================================================================================
    // Offline installation data: the windows of the engine's commands and the offline panel's state

    /**
     * The list window "Select which plugins to download" ("PluginsSelection") with one unticked
     * entry per plugin; true when closed with OK, `ticked` then holding the ticked names.
     */
    bool ChooseOfflinePlugins(const MStringList& plugins, MStringList& ticked) override;
    /** The folder dialog "Select path with offline installation data" ("LoadOfflineFolder", from "/"); true when confirmed. */
    bool ChooseOfflineDataFolder(MStringT<60>& folder) override;
    /** Closes the window, so that the verified installer takes over. */
    void CloseForSelfUpdate() override;
    /**
     * In offline mode only: the offline panel's download button, installer boxes and "Plugins"
     * button off, its load button on, and the install buttons on exactly when offline data are
     * loaded. Controls not built are skipped.
     */
    void UpdateControlsInOfflineMode() override;

    /** Counts the selected tiles into SelectedPluginCount and shows the number. */
    void UpdatePluginCount();

    /** The one controller of the process (set by the constructor, never cleared). */
    static Stowbay* StowbayStaticPtr;
    /** UpdatePluginCount on StowbayStaticPtr. */
    static void UpdatePluginCountStatic();
    /** ShowDialogFromDownloadThread on StowbayStaticPtr. */
    static int ShowDialogFromDownloadThreadStatic(const MStringT<60>& message, char markup, const MStringT<60>& button1,
                                                  const MStringT<60>& button2, const MStringT<60>& button3, int defaultAnswer,
                                                  char details, const MStringT<60>& title);
    /** ShowInfoAboutIncompatibility on StowbayStaticPtr (a tile holds it as a plain function). */
    static void ShowInfoAboutIncompatibilityStatic(MStringT<60> name);

    /** The number of selected tiles at the last UpdatePluginCount. */
    int SelectedPluginCount = 0;

    //==============================================================================================
    // Settings tab, plugin context menu and manual add-ons (StowbaySettingsTab.cpp,
    // StowbayContextMenu.cpp, StowbayManualAddons.cpp)

    /** A format box changed: at least one format stays on (the box just cleared is set on again). */
    void OnCheckBoxPluginInterfaceChange(MOnNotifyParams& params);
    /** Any option box changed: Options follow the boxes (they are saved when the controller goes). */
    void OnOptionBoxChange(MOnNotifyParams& params);
    /** "Clear plugin packages": deletes the package cache "KWPKG" after asking, then drops the marks that relied on it. */
    void OnClearPluginPackages(MOnClickParams& params);
    /** The context menu's choice (its identifier is the notify value): 1 reinstall, 2 latest, 3 help, 4 + i version i. */
    void OnPluginContextMenuHandler(MOnNotifyParams& params);
    /** Tells that the plugin has no offline installation data to install from. */
    void ShowInfoAboutIncompatibility(const MStringT<60>& name);
    /**
     * True when the drum product's factory folder and the sample folder are both set and are not
     * the same folder; otherwise shows why and returns false. `addonIndex` -1: no add-on item.
     */
    bool EnsureFolders(int addonIndex);
    /** The offline panel's folder field and buttons: the engine's offline commands. */
    void OnOfflineFolderChange(MOnNotifyParams& params);
    void OnDownloadOfflineClick(MOnClickParams& params);
    void OnLoadOfflineClick(MOnClickParams& params);
    void OnOfflinePluginsClick(MOnClickParams& params);

    //==============================================================================================
    // Controls (children of the window, which destroys them; null until built)

    MControl* RootContainer = nullptr;
    MControl* ViewHost = nullptr;
    MContainerWithTabSet* TabContainer = nullptr;
    MControl* SimpleView = nullptr;
    /** The "Plugin installation" page. */
    MControl* PluginPage = nullptr;
    /** The "Settings" page. */
    MControl* SettingsPage = nullptr;
    /** The display container of the bundles column. */
    MControl* Bundles = nullptr;
    /** The page's top band that holds the search strip. */
    MLayoutTop* ToolbarLayout = nullptr;
    /** The scrolling tile area "AddOns". */
    MScroller* TileScroller = nullptr;
    /** The panel the headers and tiles lie in (the tile area's inner panel). */
    MControl* TileArea = nullptr;
    /** The grid of the category being built. */
    MLayoutGrid* CategoryGrid = nullptr;
    MStatic* PluginCountLabel = nullptr;
    MStatic* StatusText = nullptr;
    MProgressBar* ProgressBar = nullptr;
    MStatic* FileInfo = nullptr;
    MEdit* SearchEdit = nullptr;
    MStatic* VersionLabel = nullptr;
    MCheckBox* CheckVst = nullptr;
    MCheckBox* CheckVst3 = nullptr;
    MCheckBox* CheckAax = nullptr;
    MCheckBox* CheckAu = nullptr;
    MCheckBox* CheckAutoPkgUpdate = nullptr;
    MCheckBox* CheckAutoSelfUpdate = nullptr;
    MCheckBox* CheckAutoClearPkgs = nullptr;
    MCheckBox* CheckOffInstallerPC = nullptr;
    MCheckBox* CheckOffInstallerMac = nullptr;
    MCheckBox* CheckOffAllVersions = nullptr;
    MButton* InstallButton = nullptr;
    MButton* UninstallAllButton = nullptr;
    MButton* RepairButton = nullptr;
    MButton* ClearPackagesButton = nullptr;
    MButton* DownloadOfflineButton = nullptr;
    MButton* LoadOfflineButton = nullptr;
    MControl* OfflineFolderEdit = nullptr;
    MButton* OfflinePluginsButton = nullptr;
    /** The category headers of the tile area, in category order (the window's tree owns them). */
    MPointerList<MStatic> CategoryHeaders;
    /** The style configuration window; owned, null while none is open. */
    MControl* StyleConfigurationWindow = nullptr;

    //==============================================================================================
    // Frame, scale and closing (StowbayWindow.cpp)

    /** Builds the hidden page "SimpleView" in ViewHost, shown or not. */
    void CreateSimpleView(char visible);
    /**
     * Changes the window scale by `step` within 0.4 to 2.0, applies it to the style and stores it
     * as "Scale"; nothing while the window is maximized. Never throws (a failure is logged).
     */
    void UpdateScale(double step);
    void OnScaleDown(MOnNotifyParams& params);
    /** Scales up; with Ctrl, Alt and Shift held opens the style's configuration window instead. */
    void OnScaleUp(MOnNotifyParams& params);
    /** The Close button: asks CanClose, requests the abort of a running transfer, then closes. */
    void OnCloseStowbay(MOnNotifyParams& params);

    //==============================================================================================
    // Tiles, selection and search (StowbayTiles.cpp)

    /** Shows the tiles whose plugin name holds the search text (A-Z folded) and their headers. */
    void UpdatePluginsBySearch();
    void OnSearchPlugins(MOnNotifyParams& params);
    void OnClearSearchPlugins(MOnNotifyParams& params);
    /** Selects every shown, enabled tile (offline: with offline data); Ctrl+Alt+Shift reveals hidden plugins. */
    void OnSelectAllBundles(MOnNotifyParams& params);
    void OnSelectNoneBundles(MOnNotifyParams& params);
    void OnSelectFreePlugins(MOnNotifyParams& params);
    /** Opens the plugin's web page in the browser (an https address with the name percent-encoded). */
    void OnExecutePluginWWW(MOnNotifyParams& params);
    /** A right click on a tile: the plugin's context menu. */
    void OnPluginContextMenu(MOnClickParams& params);
    /**
     * The label behind a tile's title: a "postfix" of "(new)" green, "(alpha)" or "(beta)" blue
     * (whole texts, ignoring case and diacritics), else "FREE" red for a free plugin or one of the
     * category "Free effects", else the postfix as it is.
     */
    static MStringT<60> GetTileLabelMarkup(const MPluginItem& plugin);
    /** The plugin whose tile (or tile child) sent the event; null when none. */
    MPluginItem* GetPluginOfControl(const MControl* control) const;

    /** The product family's site; a plugin's page is this followed by its encoded page name. */
    static const char* const PluginWebSite;

    //==============================================================================================
    // Toolbar, action buttons and status line (StowbayToolbar.cpp)

    /** The three action buttons: install/change, repair and the removal of everything. */
    void OnInstallChangeSelectedPlugins(MOnNotifyParams& params);
    void OnInstallationRepair(MOnNotifyParams& params);
    void OnUninstallAllPlugins(MOnNotifyParams& params);
    /** Enables or disables the offline options of the offline panel that exist. */
    void EnableOfflineControls(char enable);
    /** Shows what the download thread published, and a stall notice; every third call repaints the window. */
    void UpdateDownloadInfo();
    /** The published progress value, read under its lock (any thread). */
    double GetCurrentProgress();
    /** The monotonic clock of the stall notice in milliseconds; tests replace it. */
    std::function<int64_t()> Clock;
    /** The status line as the label of Progress (the install interpreter writes through it). */
    std::unique_ptr<MProgressLabel> StatusLabelService;

    //==============================================================================================
    // Built by the settings tab and the context menu

    /** Fills the "Settings" page (its tab exists already). */
    void BuildSettingsTab(MControl& panel);
    /** Shows the version menu of the plugin's tile. */
    void ShowPluginContextMenu(MPluginItem& plugin);
    /** The buttons of the simple view: install add-on files from the computer. */
    void OnManualInstallXRVTobriskAddOn(MOnNotifyParams& params);

private:
    /** Caption and icon of the window. */
    void BuildCaption();
    /** Caption buttons, containers, tab set, pages, bundles panel, tile area and Close button. */
    void BuildFrame();
    /** Search strip, selection column, action buttons, status line and file line. */
    void BuildToolbar();
    /** The "Settings" page with its tab; BuildSettingsTab fills it. */
    void BuildSettingsPage();
    /** Queues the tile's picture for LoadPluginPictures, which `shown` then shows. */
    void LoadPluginPicture(MPluginItem& plugin, MStatic& shown);
    /**
     * Decodes the queued pictures cached in the settings folder, several at once, into their
     * plugins, each shown in its tile's picture; a file that is no picture is deleted (the next
     * start fetches it again). The missing ones, except those the server did not have for this
     * catalogue, are fetched by PictureFetch while the window is up (ShowFetchedPictures).
     */
    void LoadPluginPictures();
    /** A tile picture waiting to be loaded. */
    struct MPendingPicture
    {
        MPluginItem* Plugin;
        MStatic* Shown;
    };
    /** Copies the first tile's picture into the others' plugins and shows it in every tile. */
    void ShowPicture(const std::vector<MPendingPicture>& tiles);
    /** Shows the fetched pictures that arrived (OnTimer). */
    void ShowFetchedPictures();
    std::vector<MPendingPicture> PendingPictures;
    /** The pictures being fetched; the tiles of request n are FetchedPictureTiles[n]. */
    std::unique_ptr<MStowbayPictureFetch> PictureFetch;
    std::vector<std::vector<MPendingPicture>> FetchedPictureTiles;
    /**
     * The constructor's last stretch: the toolbar and the settings tab, the timer, outside
     * settings, the start-up actions, the download thread.
     */
    void FinishStartUp();
};
