// The controls around the tiles: the search strip, the selection column with the count and the
// version, the three action buttons, the status line with its progress bar; the rules that
// enable the command controls during a run; and the status line's view of what the download
// thread publishes.

#include "app/Stowbay.h"

#include "kernel/MStringFormatter.h"
#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MCheckBox.h"
#include "mwindows/controls/MContainerWithTabSet.h"
#include "mwindows/controls/MEdit.h"
#include "mwindows/controls/MPanel.h"
#include "mwindows/controls/MProgressBar.h"
#include "mwindows/controls/MProgressLabel.h"
#include "mwindows/controls/MStatic.h"
#include "mwindows/controls/MTabSet.h"
#include "mwindows/core/MContent.h"
#include "mwindows/layouts/MLayoutGrid.h"
#include "mwindows/layouts/MLayoutCorner.h"
#include "mwindows/layouts/MLayoutSide.h"

#include <chrono>
#include <cmath>

namespace
{
// The limit is inclusive: UpdateDownloadInfo leaves the published text alone at 2999 ms without
// new data and shows the notice from 3000 ms on.
constexpr int StallNoticeMilliseconds = 3000;

/** True when the control shows the text as its content with the text flags. */
bool ShowsText(MControlContent& control, const MStringT<60>& text, MSet<char> alignment)
{
    // The data below is a reference into the control's content, not a copy, so the lock has to be
    // held until both comparisons are done. UpdateDownloadInfo calls this while it holds
    // CurrentDownload.Lock; code that takes the two locks in the opposite order could deadlock
    // with it.
    MLockerT<1> locker(control.Lock);
    const MContentData& shown = control.Content.Data();
    return shown.Text == text && shown.TextAlignment == alignment;
}

MContent CentredLine(const MStringT<60>& text)
{
    // Centring is stated twice, in the text flags and in the content's own Alignment.
    MContent content(text, MSet<char>(0x19));
    content.Change().Alignment = MAlignment::CenterCenter;
    return content;
}

/** A control of the bundles column in a top band of its own. */
template <class T>
T* Stack(MControl& column, T* control)
{
    (new MLayoutTop(column))->Add(*control);
    // Handing the control back with its own type lets a caller create, place and configure it in
    // one expression. Each call makes a new band, so the order of the calls in BuildToolbar is the
    // order of the controls in the column.
    return control;
}

MSpacer* Spacer(MControl& column)
{
    auto* spacer = new MSpacer(column, MStringT<60>("spacer"), 8, 8);
    spacer->LayoutRatio = MVector2DT<int>(0, 0);
    return Stack(column, spacer);
}

/**
 * The status line: one line across the window. Its text never makes the window wider; a text
 * longer than the line is shown up to the last character that fits, followed by "…" (the log
 * keeps every status text whole).
 */
class MStatusLine final : public MStatic
{
public:
    // The starting text has the same flags, 0x18, that UpdateDownloadInfo compares against, so the
    // first tick replaces the line only if the text differs.
    explicit MStatusLine(MControl& parent) : MStatic(parent, MStringT<60>(), MContent("Waiting...", MSet<char>(0x18)))
    {
        // Only the height is taken from the content. Adding the width here would let a long status
        // text push the window wider.
        SizeFlags = SizeFromContentY;
        LayoutRatio.X = 100;
    }

    // The cut is worked out on each call for the width given, so it follows the size of the
    // window. Without a drawer nothing can be measured, and without a positive width there is
    // nothing to fit into; in both cases the content of the base class is returned as it is.
    MContent GetContent(MDrawer* drawer, const MVector2DT<int>& size) override
    {
        MContent content = MStatic::GetContent(drawer, size);
        if (drawer && size.X > 0 && Width(content, *drawer) > size.X)
        {
            // The longest beginning that fits with the ellipsis: fitting only shrinks as it grows.
            const MStringT<60> text = content.GetText();
            // Stays 0 when not even one character fits beside the ellipsis, or when the text has a
            // single character; the line then shows the ellipsis alone.
            int fits = 0;
            // A binary search over the number of characters kept. It ends one short of the full
            // length because the whole text has just been measured as too wide. With 40 characters
            // of which 25 fit, it tries 20 (fits), 30 (too wide), 25 (fits), 27 and 26 (both too
            // wide), and leaves 25 in fits.
            for (int low = 1, high = text.GetLength() - 1; low <= high;)
            {
                const int middle = low + (high - low) / 2;
                if (Width(Shortened(content, text, middle), *drawer) <= size.X)
                {
                    fits = middle;
                    low = middle + 1;
                }
                else
                    high = middle - 1;
            }
            // Built again from the best length found, because the last length tried may have been
            // one that was too wide.
            content = Shortened(content, text, fits);
        }
        return content;
    }

private:
    // GetSize reports both dimensions through references; the height is needed only to make the
    // call.
    static int Width(const MContent& content, MDrawer& drawer)
    {
        int width = 0;
        int height = 0;
        content.GetSize(drawer, width, height);
        return width;
    }

    /** The content with the first `length` characters of the text (no half of a pair, no blank at the end) and "…". */
    static MContent Shortened(const MContent& content, const MStringT<60>& text, int length)
    {
        // A first half of a surrogate pair at the cut would be left without its second half, so it
        // is dropped too. This comes before the blanks are trimmed, since dropping it can expose a
        // blank in front of it.
        if (length > 0 && text[length - 1] >= 0xD800 && text[length - 1] <= 0xDBFF)
            --length;
        // Cutting "Loading data" after 8 characters leaves "Loading " with its blank; trimming
        // puts the ellipsis directly after the word. The test of length comes first, so that a
        // text of blanks alone never leads to index -1.
        while (length > 0 && text[length - 1] == MChar(' '))
            --length;
        MStringT<60> shortened = text.GetSubString(0, length);
        shortened << MChar(0x2026);
        MContent copy = content;
        copy.Change().Set(shortened);
        return copy;
    }
};

// Uses the steady clock, so a change of the system time can neither cause nor hide a stall notice.
// Its origin is arbitrary: only the difference of two readings means anything.
int64_t MonotonicMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The captions named in these help texts are typed out by hand. When a caption changes in
// BuildToolbar, change it here as well.
const char* const InstallHelp =
    "<name>Install / Change</name> installs all selected plugins.<p>If you deselect an installed plugin, pressing this button "
    "uninstalls it, so one run can install some plugins and uninstall others.<p>Note: AU plugins on macOS integrate with the "
    "core audio system; restart the computer after the installation to make sure that they are registered.";
const char* const RepairHelp =
    "<name>Repair installation</name> reinstalls (repairs) all installed plugin packages.<p>Use it when plugin files were "
    "deleted or when the computer restarted during an installation. The repair can reuse the downloaded packages (faster) or "
    "download them again (slower, recommended when the installation malfunctions).<p>Plugins you newly selected or deselected "
    "are installed or uninstalled by the repair as well.";
} // namespace

//==================================================================================================
// Construction

void Stowbay::BuildToolbar()
{
    // UpdateDownloadInfo reads the time through this member and falls back to the same function
    // while it is empty. A replacement has to return milliseconds that do not run backwards.
    Clock = MonotonicMilliseconds;

    // PluginPage, ToolbarLayout and Bundles are used from here on without a test, so BuildFrame
    // must have run before. The controls of the search strip are added to ToolbarLayout in the
    // order spacer, caption, field, button.
    auto* topSpacer = new MContainer(*PluginPage, MStringT<60>("ToppSpacer"));
    ToolbarLayout->Add(*topSpacer);
    auto* searchCaption = new MStatic(*PluginPage, MStringT<60>(), MContent("Search : ", MSet<char>(0x18)));
    searchCaption->SetFont(MStdFont::Large1);
    ToolbarLayout->Add(*searchCaption);
    SearchEdit = new MEdit(*PluginPage, MStringT<60>("Search"), MStringT<60>(), 1);
    SearchEdit->Colorize = MColor(127, 0, 0, 255);
    SearchEdit->TextColor = MStdColor::Red;
    SearchEdit->SetHelpMessage(MStringT<60>("<name>Search</name> filters the list of available plugins to those containing the keywords in their name."));
    SearchEdit->OnChange.Add(this, &Stowbay::OnSearchPlugins);
    ToolbarLayout->Add(*SearchEdit);
    auto* clear = new MButton(*PluginPage, MStringT<60>("Clear"), MContent("Clear"));
    clear->LayoutRatio.X = 0;
    clear->LayoutBorder = MVector2DT<int>(8, 8);
    clear->SetHelpMessage(MStringT<60>("<name>Clear</name> button deletes all text in the search field."));
    clear->OnClick.Add(this, &Stowbay::OnClearSearchPlugins);
    ToolbarLayout->Add(*clear);

    Stack(*Bundles, new MStatic(*Bundles, MStringT<60>(), CentredLine(MStringT<60>("Selected"))))->LayoutRatio.X = 100;
    Spacer(*Bundles);
    // Starts at "0"; nothing is counted here. The pointer is kept so that the number can be
    // replaced later.
    PluginCountLabel = Stack(*Bundles, new MStatic(*Bundles, MStringT<60>(), CentredLine(MStringT<60>("0"))));
    PluginCountLabel->SetFont(MStdFont::Large2);
    PluginCountLabel->LayoutRatio.X = 100;
    PluginCountLabel->SetHelpMessage(MStringT<60>("<name>Selected plugin count</name> shows the number of selected plugins."));
    Spacer(*Bundles);
    // One row of the table describes one selection button, so another button needs only another
    // row and a handler with this signature.
    struct Selection
    {
        const char* Name;
        const char* Text;
        void (Stowbay::*Handler)(MOnNotifyParams&);
        const char* Help;
    };
    const Selection selections[] = {
        {"SelectAll", "Select all", &Stowbay::OnSelectAllBundles,
         "<name>Select all</name> selects all plugins for installation with <reference>Install / Change</reference>.<p>In offline "
         "mode, only plugins with available offline installation data can be selected."},
        {"SelectNone", "Select none", &Stowbay::OnSelectNoneBundles, "<name>Select none</name> de-selects all plugins."},
        {"SelectFree", "Select free", &Stowbay::OnSelectFreePlugins, "<name>Select free</name> selects all free plugins."},
    };
    // The rows become buttons from top to bottom. The table itself can go at the end of the
    // method, because its texts are turned into strings and content here and the handler pointer
    // is passed on by value.
    for (const Selection& selection : selections)
    {
        auto* button = Stack(*Bundles, new MButton(*Bundles, MStringT<60>(selection.Name), MContent(selection.Text)));
        button->OnClick.Add(this, selection.Handler);
        button->SetHelpMessage(MStringT<60>(selection.Help));
    }
    Spacer(*Bundles);
    Spacer(*Bundles);
    VersionLabel = Stack(*Bundles, new MStatic(*Bundles, MStringT<60>(), CentredLine(MStringT<60>("Installer v") << STOWBAYVERSION)));
    VersionLabel->SetFont(MStdFont::Normal);
    VersionLabel->LayoutRatio.X = 100;
    VersionLabel->SetHelpMessage(MStringT<60>("<name>Stowbay version number</name> shows the version of this installer."));

    // This bottom band is made after the layouts of BuildFrame, so it takes its space from what
    // the bundles column and the toolbar row leave, and the tiles get the rest.
    auto* actions = new MLayoutBottom(*PluginPage);
    // Captures by reference, which is fine for calls inside this method; it must not be stored,
    // because it refers to the local variable actions.
    const auto action = [&](const char* text, int ratio, int minimalHeight, const char* help) {
        auto* button = new MButton(*PluginPage, MStringT<60>(), MContent(text));
        button->LayoutRatio.X = ratio;
        button->MinimalClientSize.Y = minimalHeight;
        button->LayoutBorder = MVector2DT<int>(8, 8);
        button->SetHelpMessage(MStringT<60>(help));
        actions->Add(*button);
        return button;
    };
    // The three ratios add up to 100: 76 for this button and 12 for each of the other two. The
    // third button passes 0 as its minimal height, while these two ask for 40.
    InstallButton = action("INSTALL / CHANGE", 76, 40, InstallHelp);
    InstallButton->SetFont(MStdFont::Large2);
    InstallButton->OnClick.Add(this, &Stowbay::OnInstallChangeSelectedPlugins);
    RepairButton = action("Repair installation", 12, 40, RepairHelp);
    RepairButton->OnClick.Add(this, &Stowbay::OnInstallationRepair);
    UninstallAllButton = action("Uninstall all", 12, 0,
                                "<name>Uninstall all</name> uninstalls all installed plugins.<p>If you want to uninstall just one plugin, "
                                "deselect it and use the <reference>Install / Change</reference> button instead.");
    UninstallAllButton->OnClick.Add(this, &Stowbay::OnUninstallAllPlugins);

    // The panel is a child of the window, not of the plugin page, so the status line and the bar
    // stay in view when another tab is chosen.
    auto* statusPanel = new MPanel(*this, MStringT<60>());
    (new MLayoutBottom(*this))->Add(*statusPanel);
    auto* grid = new MLayoutGrid(*statusPanel, 1);
    StatusText = new MStatusLine(*statusPanel);
    grid->Add(*StatusText);
    // The range is 0 to 1, the scale on which CurrentDownload.Progress is shown.
    // UpdateDownloadInfo restores this range if it finds another one.
    ProgressBar = new MProgressBar(*statusPanel, MStringT<60>(), 0, 1);
    grid->Add(*ProgressBar);
    ProgressBar->SetEnabled(false);
    // Progress receives plain pointers: the label service belongs to the unique_ptr and works on
    // StatusText, so StatusText has to exist first and both have to outlive any use of Progress.
    // The line and the bar thus have two possible writers; UpdateDownloadInfo keeps out while
    // Installing is set.
    StatusLabelService = std::make_unique<MProgressLabel>(*StatusText);
    Progress.Label = StatusLabelService.get();
    Progress.Bar = ProgressBar;

    // Only the install interpreter writes this line; it lies in no layout.
    FileInfo = new MStatic(*this, MStringT<60>("FileInfo"), MContent(" ", MSet<char>(0x18)));
}

void Stowbay::BuildSettingsPage()
{
    // Follows the same steps as the plugin page in BuildFrame: a child of PageContainer, an entry
    // in PageLayout and a tab button tied to the page. TabContainer must already exist, and the
    // index 1 follows the 0 of the Plugins tab.
    SettingsPage = new MContainer(*TabContainer->PageContainer, MStringT<60>("Settings"));
    TabContainer->PageLayout->Add(*SettingsPage);
    TabContainer->TabSet->AddButton(MContent("Settings", MSet<char>(0x19)), SettingsPage, 1);
    BuildSettingsTab(*SettingsPage);
}

void Stowbay::OnInstallChangeSelectedPlugins(MOnNotifyParams&)
{
    InstallChangeSelectedPlugins(false, false);
}

void Stowbay::OnInstallationRepair(MOnNotifyParams&)
{
    RepairInstallation();
}

void Stowbay::OnUninstallAllPlugins(MOnNotifyParams&)
{
    UninstallPlugins();
}

//==================================================================================================
// Enabling during runs

void Stowbay::EnableInstallControls(bool enable, int offlinePanel)
{
    // An offline-data download turns the download button into its stop button, and back when it ends.
    if (DownloadOfflineButton && !(DownloadOfflineButton->Content.GetText() == OfflineDownloadCaption))
        DownloadOfflineButton->SetContent(MContent(OfflineDownloadCaption));
    // Buttons that have not been created are skipped, so the method can be called with only part
    // of the controls in place.
    for (MButton* button : {InstallButton, UninstallAllButton, RepairButton, ClearPackagesButton})
        if (button)
            button->SetEnabled(enable);
    if (offlinePanel != 0)
    {
        // The offline buttons and format boxes keep their state, so that the download button,
        // which stops a running offline-data download, stays usable.
        EnableOfflineControls(enable);
        // Going on would reach the code below, which disables the download button together with
        // the rest and would leave no way to stop the download.
        return;
    }
    // Outside offline mode the download button simply follows the argument. In offline mode the
    // load button does so instead.
    if (!OfflineMode)
    {
        if (DownloadOfflineButton)
            DownloadOfflineButton->SetEnabled(enable);
    }
    else
    {
        if (LoadOfflineButton)
            LoadOfflineButton->SetEnabled(enable);
        // In offline mode this method only switches the download button off; a later call with
        // enable set does not switch it on again.
        if (DownloadOfflineButton && !enable)
            DownloadOfflineButton->SetEnabled(false);
    }
    for (MCheckBox* box : {CheckVst, CheckVst3, CheckAax, CheckAu})
        if (box)
            box->SetEnabled(enable);
}

void Stowbay::EnableOfflineControls(char enable)
{
    // All entries of a braced list in a range-based for must have one type, hence the casts to the
    // common base class. Null entries are skipped.
    for (MControl* control : {static_cast<MControl*>(CheckOffInstallerPC), static_cast<MControl*>(CheckOffInstallerMac),
                              static_cast<MControl*>(OfflinePluginsButton), static_cast<MControl*>(CheckOffAllVersions), OfflineFolderEdit})
        if (control)
            control->SetEnabled(enable != 0);
}

//==================================================================================================
// The status line

void Stowbay::UpdateDownloadInfo()
{
    // During an installation the line and the bar are left to the other writer; otherwise each
    // tick would overwrite what it shows.
    if (Installing.load())
        return;
    // Text, name, byte count and progress are read under one lock, so they belong to the same
    // moment of the download.
    MLockerT<1> lock(CurrentDownload.Lock);
    // A copy, so that the stall notice replaces only what is shown and the published text stays as
    // it is.
    MStringT<60> text = CurrentDownload.Text;
    const int64_t now = Clock ? Clock() : MonotonicMilliseconds();
    // A transfer already running at the first tick is timed from that tick, not from the clock's origin.
    if (TransferRunning.load() && CurrentDownload.Received == LastReceived && LastReceivedTime != 0)
    {
        // With the last change at 10000 and now at 13400, waited is 3400; that passes the limit,
        // and the whole-number division shows "3 s".
        const int64_t waited = now - LastReceivedTime;
        if (waited >= StallNoticeMilliseconds)
            text = MStringT<60>::Format("Downloading {0}: no data received for {1} s, waiting for the connection...")
                       .arg(CurrentDownload.Name)
                       .arg(static_cast<long long>(waited / 1000));
    }
    else
    {
        // Reached when the byte count changed in either direction, when no transfer runs, or on
        // the first tick. Each of these starts the waiting time afresh, so idle time before a
        // transfer is not counted as a stall.
        LastReceived = CurrentDownload.Received;
        LastReceivedTime = now;
    }
    // Setting the line or the bar repaints it: only what changed is set, so that a window at
    // rest draws nothing.
    const MSet<char> alignment(0x18);
    if (StatusText && !ShowsText(*StatusText, text, alignment))
        StatusText->SetContent(MContent(text, alignment));
    // The progress is compared with a tolerance, because it is a floating-point value. The range
    // is checked too, since the bar is also handed to Progress.
    if (ProgressBar && (ProgressBar->GetMinimum() != 0 || ProgressBar->GetMaximum() != 1 ||
                        std::fabs(ProgressBar->GetValue() - CurrentDownload.Progress) >= 1e-10))
        ProgressBar->SetAll(0, 1, CurrentDownload.Progress, 1);
}

double Stowbay::GetCurrentProgress()
{
    // The lock keeps this read from overlapping a write by the download thread. It covers only the
    // copying of the value, which may be out of date by the time the caller uses it.
    MLockerT<1> lock(CurrentDownload.Lock);
    return CurrentDownload.Progress;
}
