/*
 * Builds the installer's main window around the engine, runs the start-up sequence and shuts
 * everything down again. The constructor prepares settings and catalogue, then either stops early
 * because UpToDate is false or builds the controls and lets FinishStartUp start the timer, the
 * requested actions and the download thread. From then on the timer carries what the download
 * thread published into the controls, while the overrides give the engine its dialogs. The
 * destructor follows the same UpToDate flag and ends the threads before the data and tiles they
 * read. PackageSettings is read here only under SettingsLock.
 */
#include "app/Stowbay.h"

#include "app/MAddonInstallers.h"
#include "app/MStowbayItems.h"
#include "app/MStowbayPictureFetch.h"
#include "app/MStowbayPluginItem.h"
#include "app/MStowbayXml_p.h"
#include "kernel/MException.h"
#include "kernel/MStringFormatter.h"
#include "mwindows/controls/MMessageDialog.h"
#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MCheckBox.h"
#include "mwindows/controls/MDirectoryDialog.h"
#include "mwindows/controls/MListSelectionWindow.h"
#include "mwindows/controls/MDirectoryTreeControl.h"
#include "mwindows/controls/MPanel.h"
#include "mwindows/controls/MProgressWindow.h"
#include "mwindows/controls/MProgressBar.h"
#include "mwindows/controls/MProgressLabel.h"
#include "mwindows/controls/MViewer.h"
#include "mwindows/core/MContent.h"
#include "mwindows/markup/MSTML.h"
#include "mwindows/styles/MWindows.h"

#include <unistd.h>

// The constructor sets this and the destructor clears it if it still names the dying object, so
// the static entries must test it for null on each call.
Stowbay* Stowbay::StowbayStaticPtr = nullptr;

namespace
{
const char* const WindowTitle = "Download & Install plugins and addons for Orvalis plugins";

/** The window's owner: the window `parent` belongs to, none for the hidden root. */
MControl* GetOwnerWindow(MControl& parent)
{
    return parent.Flags.IsRoot ? nullptr : &parent;
}
} // namespace

//==================================================================================================
// Construction

Stowbay::Stowbay(MControl& parent) : MWindow(*parent.Module->GetRootControl(), StowbayStr)
{
    MakeWindow(GetOwnerWindow(parent), MStringT<60>(WindowTitle), true, MVector2DT<int>(0, 0), MVector2DT<int>(1, 1), false, true);
    WriteToLog(MStringT<60>("\nStowbay()"));
    CaptionButtons = MCaptionButtonBits::Close | MCaptionButtonBits::Maximize | MCaptionButtonBits::Help;
    Flags.CloseOnEscape = false;
    WindowFlags.SaveSubControlState = false;
    SetHelpMessage(MStringT<60>("<name>Download & Install</name><p>This window downloads the plugins and add-ons from the Brenmoor "
                                "servers, installs them, and makes sure that everything is downloaded and installed correctly."));

    // The pointer is set before the dialog function is handed out, because that function answers
    // with its default as long as the pointer is null. Both stand ahead of LoadSettings, so the
    // steps that follow can already ask something.
    StowbayStaticPtr = this;
    InstallProcessing.DialogFunction = ShowDialogFromDownloadThreadStatic;
    DefaultOfflineInstallerMac = true;

    LoadSettings();
    RemoveLeftoverRepairScript();
    RemoveLeftoverPackageFolders();
    RemoveLeftoverTemporaries();
    ReadOptions();
    LoadCatalogue();
    InitPathMacros();
    PrepareUninstallFolder();
    RemoveLeftoversOfUnfinishedInstallations();
    // An empty catalogue yields no package items, and FinishStartUp repeats this test before it
    // looks for updates or installs.
    if (!MStowbayXml::IsEmpty(Database))
        FillPackageItems();
    // Leaving here means no frame, no controls, no timer and no download thread. The control
    // pointers stay null, and the destructor skips saving the settings and cleaning the cache.
    if (!UpToDate)
        return;

    // The order matters: the tiles are placed in the frame's tile area, and building them queues
    // the pictures that LoadPluginPictures then works through.
    BuildCaption();
    BuildFrame();
    BuildPluginItems();
    LoadPluginPictures();
    SetPluginInfoToPkgs();
    TakeStateFromInstallRecords();

    // An effective user id of 0 is root. Such a run skips the repair here and hands its folders
    // back to their owners in the destructor.
    const bool root = geteuid() == 0;
    WriteToLog(MStringT<60>(root ? "Running as root: 1" : "Running as root: 0"));
    if (!root)
        RepairPermissionsAtStart(this);
    FinishStartUp();
}

void Stowbay::FinishStartUp()
{
    BuildToolbar();
    BuildSettingsPage();
    Start(100);
    // The factory folder is taken from the drum product's configuration before it is written
    // back, so that an unset folder never becomes the root of the disk.
    if (TobriskFactoryPath.IsEmpty())
        TobriskFactoryPath = MAddonInstallers::GetTobriskFactoryPath();
    // Two layers catch failures: the inner handler logs an MException with words that name the
    // folder, and the guard takes what is of another kind, so that start-up goes on either way.
    MCatchAllGuard(MStringT<60>("Save Tobrisk factory path"), [this] {
        try
        {
            MAddonInstallers::SetTobriskFactoryPath(TobriskFactoryPath);
        }
        catch (MException& exception)
        {
            WriteToLog(MStringT<60>("Cannot store the Tobrisk factory folder: ") << exception.GetMessage());
        }
    });
    MCatchAllGuard(MStringT<60>("Save sample path"), [] {
        if (!MWindows::Instance)
            return;
        try
        {
            MWindows::Instance->StoreGPUSettings();
        }
        catch (MException& exception)
        {
            // The library saves it; what failed is said as the program's own stores say it.
            ReportFailedSave(MWindows::GetGPUSettingsPath(), "GUI settings file", exception.GetMessage());
        }
    });
    UpdatePluginCount();
    CancelPreviousInstallations();
    {
        // GetAttribute without a key reads the attribute that HasAttribute has just found, so the
        // two calls belong together under one lock. The block ends the lock before UpdateScale,
        // which stores "Scale" itself.
        MLockerT<1> lock(SettingsLock);
        Scale = PackageSettings.HasAttribute("Scale") ? PackageSettings.GetAttribute().GetDouble() : 1.0;
    }
    // A step of 0 applies the stored scale without changing it, for example 1.25 + 0. At 1.0 there
    // is nothing to apply, and a silent run has no visible window to scale.
    if (!SilentInstall && Scale != 1.0)
        UpdateScale(0);

    if (SilentUninstall)
        UninstallPlugins();
    else if (!MStowbayXml::IsEmpty(Database))
    {
        DropManualVersionsForMossdeck();
        // The result decides whether a silent run still has to start its installation below: when
        // the check has begun an update, a second start on top of it is avoided.
        const bool updateStarted = CheckForUpdates(0);
        if (Options.AutoClearPkgs)
            CleanUpPKGAndMD5Files();
        if (SilentInstall && !updateStarted)
            InstallChangeSelectedPlugins(false, false);
    }

    // A start-up action that already ended the run (it failed or had nothing to do) stopped the
    // thread: it is then not started, and the log says so.
    if (!RunEnded && (SilentReturnErrCode == 0 || DownloadThread.StopRequested()))
    {
        // The owner is set before Run, since the thread may begin working as soon as it is
        // started.
        DownloadThread.Owner = this;
        // This is reached with a stop requested whatever the error code is. With code 3 and no
        // stop requested, the whole block is skipped and neither message is logged.
        if (DownloadThread.StopRequested())
            WriteToLog(MStringT<60>("No need to start download thread. Exiting."));
        else
        {
            WriteToLog(MStringT<60>("\nStarting download thread ..."));
            DownloadThread.Run();
            WriteToLog(MStringT<60>("Download thread started."));
        }
    }

    UpdateControlsInOfflineMode();
    if (SilentInstall)
    {
        WriteToLog(MStringT<60>("All Stowbay controls were created successfully."));
        // Only a positive code ends the start-up here: with 2 the offline data below are not
        // loaded, while 0 or a negative code goes on.
        if (SilentReturnErrCode > 0)
        {
            WriteToLog(MStringT<60>::Format("\nClosing Stowbay, error code: {0}").arg(SilentReturnErrCode));
            return;
        }
    }
    else
        WriteToLog(MStringT<60>("\nStowbay GUI created successfully."));

    MStringT<60> folder;
    {
        // The folder is copied out under the lock, so the loading below, which may take long, runs
        // without holding it.
        MLockerT<1> lock(SettingsLock);
        folder = PackageSettings.GetAttribute("OfflineDataStartupPath", MStringT<60>());
    }
    if (OfflineMode && !folder.IsEmpty())
        LoadOfflineInstallationData(folder);
}

//==================================================================================================
// Destruction

Stowbay::~Stowbay()
{
    // The fetching threads call into the engine and decode for the tiles: they end first.
    PictureFetch.reset();
    // The abort comes before the wait for the download thread; otherwise a long transfer could
    // hold up the destructor.
    RequestTransferAbort();
    if (UpToDate)
    {
        // Stop has to precede Wake: a sleeping thread woken first could find no request and go
        // back to sleep. The settings are saved only after the wait.
        DownloadThread.Stop();
        DownloadThread.Wake();
        DownloadThread.WaitFor(1);
        // Each step is guarded: a failure (of any kind) must neither lose the other saves nor end
        // the process from a destructor.
        MCatchAllGuard(MStringT<60>("Stowbay::~Stowbay save settings"), [this] { SaveAtEnd(); });
        MCatchAllGuard(MStringT<60>("Stowbay::~Stowbay clean up"), [this] {
            // The option governs only the package clean-up; the MD5 clean-up after it runs in
            // either case.
            if (Options.AutoClearPkgs)
                CleanUpPKGAndMD5Files();
            CleanUpMD5Files();
        });
    }
    // The request was for this controller's transfer, which has ended with its thread: left set,
    // it would stop the first transfer of the next controller of the process.
    WithdrawTransferAbort();
    // A process that is root (a silent run through sudo) leaves the folders it wrote to their
    // owners; it never asks for a password.
    if (geteuid() == 0)
        MCatchAllGuard(MStringT<60>("Stowbay::~Stowbay permissions"), [this] { RepairPermissionsAsRoot(); });
    // A later controller may have put itself here in the meantime, and its pointer must survive
    // the end of this one.
    if (StowbayStaticPtr == this)
        StowbayStaticPtr = nullptr;
    CloseApplicationLog();
    // This window is owned by the pointer and not left to the control tree, so it is deleted by
    // hand.
    if (StyleConfigurationWindow)
    {
        StyleConfigurationWindow->BeforeDestruction();
        delete StyleConfigurationWindow;
        StyleConfigurationWindow = nullptr;
    }
    // The download thread reads the items and their tiles: it ends before the window's controls go.
    DownloadThread.Stop();
    // The sequence is repeated for the case where UpToDate is false and the block above was
    // skipped. Otherwise the thread has already been stopped there.
    DownloadThread.Wake();
    DownloadThread.WaitFor(1);
    // The items only borrow their tiles and labels, which the window destroys. Clearing the
    // pointers keeps what still runs during destruction from following them.
    for (MPluginItem* plugin : PluginItems)
    {
        plugin->Tile = nullptr;
        plugin->StatusLabel = nullptr;
    }
}

//==================================================================================================
// Window

void Stowbay::Close()
{
    // The repair is given this window, so it has to run before MWindow::Close ends the modal loop.
    RepairPermissionsAtClose(this);
    MWindow::Close();
}

void Stowbay::OnTimer()
{
    ShowFetchedPictures();
    ServeTimer();
    // The exchange reads the request and resets it to -1 in one atomic step, so a value stored by
    // another thread in between is not lost. -1 means no request, 0 disables the bar and 1 enables
    // it. A request that arrives while the bar does not exist is used up without effect.
    const int32_t progressBar = ProgressBarEnablePending.exchange(-1);
    if (progressBar >= 0 && ProgressBar)
        ProgressBar->SetEnabled(progressBar != 0);
    UpdateDownloadInfo();
}

bool Stowbay::AskYesNo(const MStringT<60>& text, bool colour)
{
    return MShowYesNo(*this, MContent(text), colour ? 1 : 0) != 0;
}

int Stowbay::AskYesNoCancel(const MStringT<60>& text)
{
    return MShowYesNoCancel(*this, MContent(text));
}

// Picks one of three boxes: `details` wins and ignores the button texts, then a non-empty first
// button gives the three-button window, and anything else becomes an error box. Only the
// three-button window returns a real choice; the other two return 1.
int Stowbay::ShowDialogNow(const MStringT<60>& message, char markup, const MStringT<60>& button1, const MStringT<60>& button2,
                           const MStringT<60>& button3, char details, const MStringT<60>& title)
{
    auto content = [markup](const MStringT<60>& text) {
        if (!markup)
            return MContent(text, MSet<char>(0x18));
        auto* document = new MSTML();
        document->Load(text);
        return MContent(document);
    };
    if (details)
    {
        MShowDetails(*this, content(message), title);
        return 1;
    }
    // Only the first text is tested, so a message with just a second or third button falls through
    // to the error box.
    if (!button1.IsEmpty())
        return MShowWindowWith3Buttons(*this, content(message), content(button1), content(button2), content(button3));
    MShowError(*this, content(message));
    return 1;
}

void Stowbay::ReinitializeWindow()
{
    Initialize();
}

bool Stowbay::HasTile(const MPluginItem& plugin) const
{
    // A silent run's plugins have no tiles (CreatePluginTile): each stands for its tile then.
    return SilentInstall ? MStowbayEngine::HasTile(plugin) : plugin.Tile != nullptr;
}

std::shared_ptr<MProgressWindowOrBar> Stowbay::ShowSelfUpdateProgress(const MStringT<60>& text)
{
    return std::make_shared<MProgressWindowOwner>(*this, MContent(text), 0, 1, 0, 0, 1, MStringT<60>());
}

void Stowbay::ShowMessage(MStowbayMessage kind, const MStringT<60>& text)
{
    switch (kind)
    {
        case MStowbayMessage::Error: MShowError(*this, MContent(text)); break;
        case MStowbayMessage::Information: MShowInfo(*this, MContent(text)); break;
        case MStowbayMessage::InformationOK: MShowInfoOK(*this, MContent(text)); break;
    }
}

//==================================================================================================
// Offline installation data

bool Stowbay::ChooseOfflinePlugins(const MStringList& plugins, MStringList& ticked)
{
    MListSelectionWindow window(*this, MStringT<60>("PluginsSelection"), MStringT<60>("Select which plugins to download"));
    window.List->ItemChecks = true;
    window.List->SetSwitch(MListBox::MultiSelect, true);
    // Rows are added in the order of `plugins`, so that row i stands for plugins[i] when the ticks
    // are read back.
    for (const MStringT<60>& name : plugins)
        window.List->GetList().Add(new MListBoxStringItem(name));
    if (window.DoModal() != MModalValue::Ok)
        return false;
    // Both bounds are checked, so the loop ends at the shorter of the two lists. Names are
    // appended, and entries already in `ticked` stay.
    for (int i = 0; i < window.List->GetCount() && i < plugins.Count; ++i)
        if (window.List->GetItem(i)->GetCheck())
            ticked.Add(plugins[i]);
    // OK with nothing ticked also returns true, so a caller has to look at `ticked` itself.
    return true;
}

bool Stowbay::ChooseOfflineDataFolder(MStringT<60>& folder)
{
    MDirectoryDialog dialog(*this, MStringT<60>("LoadOfflineFolder"), MStringT<60>("Select path with offline installation data"), MStringT<60>("/"), 1);
    if (dialog.DoModal() != MModalValue::Ok)
        return false;
    folder = dialog.Tree->GetPath(dialog.Tree->Selected);
    // OK without a usable selection counts as not confirmed, but `folder` has then been
    // overwritten with the empty text. Cancelling leaves it untouched.
    return !folder.IsEmpty();
}

void Stowbay::CloseForSelfUpdate()
{
    // Goes straight to Close, so a pending permission repair still runs, but CanClose is not asked
    // first.
    Close();
}

void Stowbay::UpdateControlsInOfflineMode()
{
    if (!OfflineMode)
        return;
    // The casts give buttons and check boxes the one common type the list needs; a control not yet
    // built stays null and is skipped.
    for (MControl* control : {static_cast<MControl*>(DownloadOfflineButton), static_cast<MControl*>(CheckOffInstallerPC),
                              static_cast<MControl*>(CheckOffInstallerMac), static_cast<MControl*>(OfflinePluginsButton)})
        if (control)
            control->SetEnabled(false);
    if (LoadOfflineButton)
        LoadOfflineButton->SetEnabled(true);
    // OfflineDataLoaded is read at the moment of the call, so the method has to run again after
    // the data are loaded for these buttons to come on.
    for (MButton* button : {InstallButton, UninstallAllButton, RepairButton})
        if (button)
            button->SetEnabled(OfflineDataLoaded);
}

//==================================================================================================
// Static entries

int Stowbay::ShowDialogFromDownloadThreadStatic(const MStringT<60>& message, char markup, const MStringT<60>& button1,
                                                const MStringT<60>& button2, const MStringT<60>& button3, int defaultAnswer,
                                                char details, const MStringT<60>& title)
{
    // Without a controller nobody can answer, so the caller gets its default at once instead of
    // waiting for a window.
    if (!StowbayStaticPtr)
        return defaultAnswer;
    return StowbayStaticPtr->ShowDialogFromDownloadThread(message, markup, button1, button2, button3, defaultAnswer, details, title);
}

void Stowbay::ShowInfoAboutIncompatibilityStatic(MStringT<60> name)
{
    if (StowbayStaticPtr)
        StowbayStaticPtr->ShowInfoAboutIncompatibility(name);
}
