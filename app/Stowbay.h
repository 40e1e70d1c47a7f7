#pragma once

// The controller and main window of the installer: the engine (catalogue, items, settings,
// download thread) with its window and the timer that serves the download thread on the GUI
// thread.

#include "app/MStowbayEngine.h"
#include "kernel/MList.h"
#include "platform/MTimer.h"
#include "mwindows/core/MControl.h"

class MButton;
class MCheckBox;
class MContainerColored;
class MProgressBar;
class MStatic;

/**
 * The controller: a top-level window under the module's hidden root, a 100 ms timer of the GUI
 * thread and the installer's engine. Main constructs one per run on the GUI thread; its
 * constructor loads the settings and the catalogue, builds the items and the window and starts
 * the download thread (see the constructor). Every run builds the controls, silent runs too;
 * only interactive runs show the window. Not copyable.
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

    /** Whether the window may close now. */
    bool CanClose() override;
    /** Repairs the folder permissions when a repair is pending (RepairPermissionsAtClose), then ends the modal loop of the window. */
    void Close() override;
    /** Runs every 100 ms on the GUI thread while the controller lives. */
    void OnTimer() override;

    /** Interactive runs show the message in a box over the window; silent runs never call this. */
    void ShowMessage(MStowbayMessage kind, const MStringT<60>& text) override;
    bool AskYesNo(const MStringT<60>& text, bool colour) override;
    int AskYesNoCancel(const MStringT<60>& text) override;
    int ShowDialogNow(const MStringT<60>& message, char markup, const MStringT<60>& button1, const MStringT<60>& button2,
                      const MStringT<60>& button3, char details, const MStringT<60>& title) override;
    /** A progress window over the controller, shown at once; it goes with the last holder of the wrapper. */
    std::shared_ptr<MProgressWindowOrBar> ShowSelfUpdateProgress(const MStringT<60>& text) override;
    /** Enables the action buttons that exist. */
    void EnableInstallControls(bool enable, int offlinePanel) override;
    /** MControl::Initialize of the window. */
    void ReinitializeWindow() override;
    /** Only plugins shown by a tile take part in the selection. */
    bool HasTile(const MPluginItem& plugin) const override;

    /** A tile that selects and deselects the plugin when pressed. */
    MContainerColored* CreatePluginTile(MPluginItem& plugin, int index) override;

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

    /** Counts the selected tiles into SelectedPluginCount. */
    void UpdatePluginCount();

    /** The one controller of the process (set by the constructor, never cleared). */
    static Stowbay* StowbayStaticPtr;
    /** UpdatePluginCount on StowbayStaticPtr. */
    static void UpdatePluginCountStatic();
    /** ShowDialogFromDownloadThread on StowbayStaticPtr. */
    static int ShowDialogFromDownloadThreadStatic(const MStringT<60>& message, char markup, const MStringT<60>& button1,
                                                  const MStringT<60>& button2, const MStringT<60>& button3, int defaultAnswer,
                                                  char details, const MStringT<60>& title);
    /** Tells why a plugin cannot be chosen on this machine; nothing yet. */
    static void ShowInfoAboutIncompatibilityStatic(MStringT<60> name);

    /** The number of selected tiles at the last UpdatePluginCount. */
    int SelectedPluginCount = 0;

    //==============================================================================================
    // Controls (children of the window, which destroys them; null until built)

    MControl* RootContainer = nullptr;
    MControl* ViewHost = nullptr;
    MControl* TabContainer = nullptr;
    MControl* SimpleView = nullptr;
    /** The panel the tiles lie in. */
    MControl* TileArea = nullptr;
    MStatic* PluginCountLabel = nullptr;
    MStatic* StatusText = nullptr;
    MProgressBar* ProgressBar = nullptr;
    MStatic* FileInfo = nullptr;
    MControl* SearchEdit = nullptr;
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

private:
    /** Caption, icon and frame of the window. */
    void BuildFrame();
    /** The constructor's last stretch: timer, outside settings, start-up action, download thread. */
    void FinishStartUp();
};
