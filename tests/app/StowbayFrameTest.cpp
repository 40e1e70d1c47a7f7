// The controller's window frame, scale, enabling rules, status line and closing, with the
// handlers called directly and the questions answered through the test window system's modal
// queue.

#include "StowbayWindowSupport.h"

#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MCheckBox.h"
#include "mwindows/controls/MContainerWithTabSet.h"
#include "mwindows/controls/MEdit.h"
#include "mwindows/controls/MProgressBar.h"
#include "mwindows/controls/MScroller.h"
#include "mwindows/controls/MTabSet.h"
#include "mwindows/core/MCaptionButton.h"
#include "mwindows/core/MControlContent.h"

#include <filesystem>
#include <map>
#include <string>

using namespace AppTest;

namespace
{
// One category with two tiles side by side. The tests reach a tile's plugin by its item name, as
// in Plugin("Alpha"), so renaming an item here breaks those lookups.
const char* const Catalogue = "<Definition><category name=\"Effects\" columns=\"2\"><item name=\"Alpha\"/><item name=\"Beta\"/>"
                              "</category></Definition>";

// Searches again one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa". The scale test uses it to tell one log line from two identical ones.
size_t Count(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Each test builds a controller through the fixture, calls its handlers directly and reads the
// results from its controls, the log and the settings. CurrentDownload and OfflineMode are shared
// state outside the controller, so a value written there can outlast the controller that used it.
// Where a handler asks a question, Answer has to be called before the handler.
class StowbayFrameTest : public StowbayWindowFixture
{
protected:
    /** The texts of the control and everything in it. */
    static void CollectTexts(MControl& control, std::string& texts)
    {
        // A control without content adds no text of its own, but its children are still visited.
        // The line break after each text keeps neighbouring texts from joining into a phrase that
        // no control shows.
        if (auto* content = dynamic_cast<MControlContent*>(&control))
            texts += Std(content->Content.Data().Text) + "\n";
        for (MControl* child : control.SubControls)
            CollectTexts(*child, texts);
    }

    /** The next question is answered with `answer`; its texts are kept in Asked. */
    void Answer(MModalValue::Enum answer)
    {
        // The handler under test does not return until its question is answered, so the answer has
        // to wait in the queue before the handler is called. The action runs after Answer has
        // returned, which is why `answer` is captured by value.
        Gui.System->PostAction([this, answer] {
            // Goes from the last window to the first and takes the first visible one that is not
            // the controller itself. The texts are collected before EndModal, while the question
            // is still open.
            for (int i = Gui.Windows.Windows.Count; i-- > 0;)
            {
                MControl* window = Gui.Windows.Windows[i];
                if (window != Controller.get() && window->IsWindowVisible())
                {
                    CollectTexts(*window, Asked);
                    window->EndModal(answer);
                    return;
                }
            }
            // Reached when the queue runs the action and no other window is visible, so a handler
            // that fails to ask makes the test fail here.
            ADD_FAILURE() << "no question is open";
        });
    }

    double StoredScale() const
    {
        // The lock covers both the check and the read. GetAttribute() is given no name, so it
        // depends on the HasAttribute("Scale") call just before it. The result -1 means that no
        // scale is stored and cannot be mistaken for a real one, since the limits are 0.4 and 2.
        MLockerT<1> lock(Controller->SettingsLock);
        return Controller->PackageSettings.HasAttribute("Scale") ? Controller->PackageSettings.GetAttribute().GetDouble() : -1;
    }

    /** The close button while a package installs: declined, the transfer goes on; confirmed, it is stopped. */
    void ExpectTheCloseButtonAbortsTheTransferOnlyWhenClosing()
    {
        // Two tests share this sequence, one of them after an earlier controller has ended in the
        // same process. The first expectation therefore also shows that the new controller starts
        // without an abort request.
        Stowbay& controller = Build(Catalogue);
        controller.Stop();
        controller.Installing = true;
        Answer(MModalValue::No);
        Call(&Stowbay::OnCloseStowbay);
        {
            // The braces release the lock before the next handler call, which has to change Abort
            // itself.
            MLockerT<1> lock(CurrentDownload.Lock);
            EXPECT_FALSE(CurrentDownload.Abort) << "declined: the transfer goes on";
        }
        Answer(MModalValue::Yes);
        Call(&Stowbay::OnCloseStowbay);
        MLockerT<1> lock(CurrentDownload.Lock);
        EXPECT_TRUE(CurrentDownload.Abort);
        // CurrentDownload outlives this controller, so the request is taken back here; otherwise
        // the next test in the process would start with a transfer already marked for stopping.
        CurrentDownload.Abort = false;
        controller.Installing = false;
    }

    // Answer appends to this and never empties it. A test that wants the texts of one particular
    // question has to clear it first.
    std::string Asked;
};
} // namespace

TEST_F(StowbayFrameTest, TheFrameHasItsCaptionButtonsTabsPagesAndAreas)
{
    // The positions and sizes compared at the end of the test come from this style's layout, so it
    // is chosen before the controller is built.
    UseCharcoal();
    Stowbay& controller = Build(Catalogue);
    // An assertion that ends the test, because the next two lines index the buttons. The tab count
    // below is guarded in the same way.
    ASSERT_EQ(controller.UserCaptionButtons.Count, 2);
    EXPECT_EQ(Std(controller.UserCaptionButtons[0]->ID), "ScaleDown");
    EXPECT_EQ(Std(controller.UserCaptionButtons[1]->ID), "ScaleUp");
    // Each container names the child that fills its client area, which gives the chain controller,
    // RootContainer, ViewHost, TabContainer. A break at one link would leave everything below it
    // without its place in the window.
    EXPECT_EQ(controller.ClientLayoutControl, controller.RootContainer);
    EXPECT_EQ(controller.RootContainer->ClientLayoutControl, controller.ViewHost);
    EXPECT_EQ(controller.ViewHost->ClientLayoutControl, controller.TabContainer);
    MTabSet& tabs = *controller.TabContainer->TabSet;
    EXPECT_EQ(tabs.Font, MStdFont::Large1);
    ASSERT_EQ(tabs.GetCount(), 2) << "Plugins, then Settings";
    EXPECT_EQ(Std(tabs.GetTab(0).Content.Data().Text), "Plugins");
    EXPECT_EQ(Std(tabs.GetTab(1).Content.Data().Text), "Settings");
    EXPECT_EQ(Std(controller.PluginPage->ID), "Plugin installation");
    EXPECT_EQ(controller.PluginPage->Parent, controller.TabContainer->PageContainer);
    EXPECT_EQ(Std(controller.TabContainer->PageContainer->ID), "MStowbayTabsPanel");
    EXPECT_EQ(Std(controller.SettingsPage->ID), "Settings");
    EXPECT_FALSE(controller.SimpleView->Flags.Visible);
    EXPECT_EQ(controller.SimpleView->SubControls.Count, 2);
    EXPECT_EQ(controller.PluginPage->ClientLayoutControl, controller.TileScroller);
    EXPECT_EQ(Std(controller.TileScroller->ID), "AddOns");
    EXPECT_EQ(controller.TileScroller->MinimalClientSize.Y, 400);
    EXPECT_TRUE(controller.TileScroller->Settings & MScroller::WheelWithoutModifier);
    EXPECT_EQ(Std(controller.Bundles->Parent->ID), "PluginBundlesPanel");
    EXPECT_EQ(Std(controller.Bundles->Parent->CaptionText), "Bundles");
    EXPECT_EQ(Std(controller.VersionLabel->Content.Data().Text), "Installer v03.00");
    EXPECT_EQ(StatusLine(), "Waiting...");
    EXPECT_FALSE(controller.ProgressBar->Flags.Enabled);
    // Progress has to point at the very bar shown in the window, not at another one, or progress
    // reported through it would not be seen.
    EXPECT_EQ(controller.Progress.Bar, controller.ProgressBar);

    // Laid out: the bundles column on the right, the tiles left of it between the search strip
    // and the action buttons, and the Close button under everything.
    const MVector2DT<int> tiles = controller.TileScroller->WindowPosition;
    EXPECT_GT(controller.Bundles->WindowPosition.X, tiles.X);
    EXPECT_GT(tiles.Y, controller.SearchEdit->WindowPosition.Y);
    EXPECT_GT(controller.InstallButton->WindowPosition.Y, tiles.Y);
    EXPECT_GT(controller.InstallButton->Size.X, 4 * controller.RepairButton->Size.X);
    EXPECT_GT(controller.StatusText->WindowPosition.Y, controller.InstallButton->WindowPosition.Y);
}

TEST_F(StowbayFrameTest, TheScaleStaysBetweenItsLimitsAndIsLoggedAndStored)
{
    UseCharcoal();
    Stowbay& controller = Build(Catalogue);
    // From a scale of 1, each call takes off 0.1: six calls reach 0.4 and the seventh stays there.
    // The comparison in the loop allows a tiny difference because repeated steps of 0.1 are not
    // exact in binary; at the limit the exact value is required.
    const double expected[] = {0.9, 0.8, 0.7, 0.6, 0.5, 0.4, 0.4};
    for (double scale : expected)
    {
        Call(&Stowbay::OnScaleDown);
        EXPECT_NEAR(controller.Scale, scale, 1e-9);
    }
    EXPECT_EQ(controller.Scale, 0.4) << "exactly the limit";
    // Two of each line, from the sixth and the seventh call: a call that is already at the limit
    // still logs its update.
    EXPECT_EQ(Count(LogText(), "\nUpdating scale to : 0.4000"), 2u);
    EXPECT_EQ(Count(LogText(), "\nScale updated to : 0.4000"), 2u);
    EXPECT_EQ(StoredScale(), 0.4);

    // Set directly to one step below the upper limit. The first call goes from 1.9 to 2.0 and the
    // second stays at 2.0, so both lines are again logged twice.
    controller.Scale = 1.9;
    Call(&Stowbay::OnScaleUp);
    Call(&Stowbay::OnScaleUp);
    EXPECT_EQ(controller.Scale, 2.0);
    EXPECT_EQ(Count(LogText(), "\nUpdating scale to : 2.0000"), 2u);
    EXPECT_EQ(Count(LogText(), "\nScale updated to : 2.0000"), 2u);
    EXPECT_EQ(StoredScale(), 2.0);

    // Ctrl+Alt+Shift scales down as usual; scaling up opens the style's configuration instead.
    Gui.System->Buttons = MSystemEventFlags::Command | MSystemEventFlags::Option | MSystemEventFlags::Shift;
    // The scale is 2.0 here, so one step down gives 1.9. The calls to scale up that follow must
    // leave that value alone while the keys are held.
    Call(&Stowbay::OnScaleDown);
    EXPECT_NEAR(controller.Scale, 1.9, 1e-9);
    Call(&Stowbay::OnScaleUp);
    EXPECT_NEAR(controller.Scale, 1.9, 1e-9);
    ASSERT_NE(controller.StyleConfigurationWindow, nullptr);
    Call(&Stowbay::OnScaleUp);
    EXPECT_NEAR(controller.Scale, 1.9, 1e-9);
    EXPECT_NE(controller.StyleConfigurationWindow, nullptr) << "a new window in place of the first";
    // With the keys released, the next call to scale up would take the ordinary route, so an
    // unchanged scale below can only come from the window being maximized.
    Gui.System->Buttons = 0;

    // The whole log is compared, so a maximized window may not even write the "Updating scale to"
    // line.
    const std::string before = LogText();
    Gui.System->Maximize(controller);
    ASSERT_TRUE(controller.IsMaximized());
    Call(&Stowbay::OnScaleUp);
    EXPECT_NEAR(controller.Scale, 1.9, 1e-9) << "a maximized window keeps its scale";
    EXPECT_EQ(LogText(), before);
}

TEST_F(StowbayFrameTest, AStoredScaleIsAppliedAtStartWithinTheLimits)
{
    UseCharcoal();
    Stowbay& controller = Build(Catalogue, "<StowbayPluginsSettings/>", "<StowbayPackagesSettings Scale=\"3.5\"/>");
    EXPECT_EQ(controller.Scale, 2.0);
    EXPECT_NE(LogText().find("\nScale updated to : 2.0000"), std::string::npos);
    // The file is read only after the controller has ended. It then holds the limited value 2, not
    // the 3.5 the controller was started with.
    Controller.reset();
    EXPECT_NE(ReadFile(Folder + "/SettingsPackage.xml").find("Scale=\"2\""), std::string::npos) << ReadFile(Folder + "/SettingsPackage.xml");

    OpenApplicationLog(true);
    Build(Catalogue, "<StowbayPluginsSettings/>", "<StowbayPackagesSettings Scale=\"1\"/>");
    EXPECT_EQ(LogText().find("scale"), std::string::npos) << "a scale of 1 is not applied";
}

TEST_F(StowbayFrameTest, EnablingRulesFollowTheModeAndTheOfflinePanel)
{
    Stowbay& controller = Build(Catalogue);
    // The settings tab's controls, as it makes them.
    MControl& page = *controller.SettingsPage;
    // Made here by hand because the rules are tested without opening the settings tab. Each
    // control is a child of the settings page, which lets `reset` below reach them all through
    // SubControls.
    controller.ClearPackagesButton = new MButton(page, "Clear");
    controller.DownloadOfflineButton = new MButton(page, "Download");
    controller.LoadOfflineButton = new MButton(page, "Load");
    controller.OfflinePluginsButton = new MButton(page, "Plugins");
    // A plain button is enough in this place: the member takes a general control, and the test
    // looks only at its enabled flag.
    controller.OfflineFolderEdit = new MButton(page, "Folder");
    // Holds the addresses of the controller's own pointers, so the loop below can fill in the
    // members themselves and not copies of them.
    MCheckBox** boxes[] = {&controller.CheckVst,           &controller.CheckVst3,           &controller.CheckAax,
                           &controller.CheckAu,            &controller.CheckOffInstallerPC, &controller.CheckOffInstallerMac,
                           &controller.CheckOffAllVersions};
    for (MCheckBox** box : boxes)
        *box = new MCheckBox(page, "box", MContent("box"), MTypeStorage<char, char>(1));

    // Writes one digit per control in four groups: the main buttons, offline download and load,
    // the plugin formats, and the offline panel's options. For example, "1111 10 1111 00000" means
    // that download is enabled, load is disabled, the formats are enabled and the offline options
    // are disabled.
    const auto states = [&] {
        std::string text;
        for (MControl* control : {static_cast<MControl*>(controller.InstallButton), static_cast<MControl*>(controller.RepairButton),
                                  static_cast<MControl*>(controller.UninstallAllButton), static_cast<MControl*>(controller.ClearPackagesButton)})
            text += control->Flags.Enabled ? '1' : '0';
        text += ' ';
        text += controller.DownloadOfflineButton->Flags.Enabled ? '1' : '0';
        text += controller.LoadOfflineButton->Flags.Enabled ? '1' : '0';
        text += ' ';
        for (MCheckBox* box : {controller.CheckVst, controller.CheckVst3, controller.CheckAax, controller.CheckAu})
            text += box->Flags.Enabled ? '1' : '0';
        text += ' ';
        for (MControl* control : {static_cast<MControl*>(controller.CheckOffInstallerPC), static_cast<MControl*>(controller.CheckOffInstallerMac),
                                  static_cast<MControl*>(controller.OfflinePluginsButton), static_cast<MControl*>(controller.CheckOffAllVersions),
                                  controller.OfflineFolderEdit})
            text += control->Flags.Enabled ? '1' : '0';
        return text;
    };
    // Puts every control into one known state. The three buttons are set separately because the
    // loop reaches only the direct children of the settings page.
    const auto reset = [&](bool enabled) {
        for (MControl* control : page.SubControls)
            control->SetEnabled(enabled);
        for (MControl* control : {static_cast<MControl*>(controller.InstallButton), static_cast<MControl*>(controller.RepairButton),
                                  static_cast<MControl*>(controller.UninstallAllButton)})
            control->SetEnabled(enabled);
    };
    // Expected uses the digit groups that `states` writes. OfflinePanel is passed on unchanged as
    // the second argument of EnableInstallControls.
    struct Case
    {
        bool Offline;
        bool Enable;
        int OfflinePanel;
        const char* Expected;
    };
    // The main buttons follow Enable in every row. With panel 0 the formats follow it too and the
    // offline options are left alone; with panel 1 or 2 it is the other way round. Enabling with
    // panel 0 turns on download when online and load when offline. With panel 1 or 2 both of these
    // keep their earlier state.
    const Case cases[] = {
        {false, false, 0, "0000 01 0000 11111"}, {false, true, 0, "1111 10 1111 00000"},
        {true, false, 0, "0000 00 0000 11111"},  {true, true, 0, "1111 01 1111 00000"},
        {false, false, 2, "0000 11 1111 00000"}, {false, true, 2, "1111 00 0000 11111"},
        {true, true, 1, "1111 00 0000 11111"},
    };
    for (const Case& test : cases)
    {
        OfflineMode = test.Offline;
        // Every control starts in the opposite state. A digit equal to Enable therefore proves
        // that the call changed the control, while the opposite digit is what an untouched control
        // shows. In the first row Enable is false, so the final "11111" is simply the starting
        // state.
        reset(!test.Enable);
        controller.EnableInstallControls(test.Enable, test.OfflinePanel);
        EXPECT_EQ(states(), test.Expected) << "offline " << test.Offline << ", enable " << test.Enable << ", panel " << test.OfflinePanel;
    }

    // A control that does not exist is passed over.
    controller.ClearPackagesButton = nullptr;
    controller.LoadOfflineButton = nullptr;
    controller.CheckAu = nullptr;
    controller.OfflineFolderEdit = nullptr;
    // Nothing is compared here; the calls only have to return. OfflineMode is still true from the
    // last case, so the first call meets the missing load button and format box, and the second
    // meets the missing folder control. Both meet the missing clear button.
    controller.EnableInstallControls(true, 0);
    controller.EnableInstallControls(false, 2);
}

TEST_F(StowbayFrameTest, AStalledTransferIsReportedAfterThreeSecondsOnTheInjectedClock)
{
    Stowbay& controller = Build(Catalogue);
    controller.Stop();
    int64_t now = 50000;
    // The clock reads the local variable by reference, so assigning to `now` moves the
    // controller's time and no test has to wait for real seconds.
    controller.Clock = [&now] { return now; };
    {
        MLockerT<1> lock(CurrentDownload.Lock);
        CurrentDownload.Text = "Downloading package Alpha-mac";
        CurrentDownload.Name = "Alpha-mac";
        CurrentDownload.Received = 1000;
        CurrentDownload.Progress = 0.25;
    }
    controller.TransferRunning = 1;
    const std::string stalled = "Downloading Alpha-mac: no data received for ";
    // Milliseconds after the first tick, with the text expected at each. The notice starts at
    // exactly 3000, and seconds are cut and not rounded: 7999 still reads as 7 s. It is built from
    // Name, while the ordinary line shows Text.
    const std::pair<int64_t, std::string> ticks[] = {
        {0, "Downloading package Alpha-mac"}, {2999, "Downloading package Alpha-mac"},
        {3000, stalled + "3 s, waiting for the connection..."}, {7999, stalled + "7 s, waiting for the connection..."},
    };
    for (const auto& [elapsed, expected] : ticks)
    {
        now = 50000 + elapsed;
        controller.UpdateDownloadInfo();
        EXPECT_EQ(StatusLine(), expected) << elapsed;
    }
    // The notice replaces only the text; the bar still shows the published progress.
    EXPECT_EQ(controller.ProgressBar->GetValue(), 0.25);

    // The first byte restores the published text, and the wait starts again from there.
    {
        MLockerT<1> lock(CurrentDownload.Lock);
        // A single byte more is enough, because any change of the count ends the stall.
        CurrentDownload.Received = 1001;
    }
    controller.UpdateDownloadInfo();
    EXPECT_EQ(StatusLine(), "Downloading package Alpha-mac");
    // The byte was noticed at 57999, so this tick at 60998 is 2999 ms into the new wait, still one
    // short of a notice.
    now += 2999;
    controller.UpdateDownloadInfo();
    EXPECT_EQ(StatusLine(), "Downloading package Alpha-mac");

    // No transfer: never a stall notice.
    controller.TransferRunning = 0;
    // A whole minute passes with the byte count unchanged. Only TransferRunning being 0 keeps the
    // notice away.
    now += 60000;
    controller.UpdateDownloadInfo();
    EXPECT_EQ(StatusLine(), "Downloading package Alpha-mac");

    // While a package is installed the interpreter owns the line.
    controller.Installing = true;
    {
        MLockerT<1> lock(CurrentDownload.Lock);
        // This text must not reach the line. The check after the tick expects the one shown
        // before.
        CurrentDownload.Text = "ignored";
    }
    controller.UpdateDownloadInfo();
    controller.Installing = false;
    EXPECT_EQ(StatusLine(), "Downloading package Alpha-mac");
}

TEST_F(StowbayFrameTest, TicksRepaintOnlyWhatTheyChange)
{
    // The built-in style lays the status line out (the test style leaves it without a size).
    UseCharcoal();
    Stowbay& controller = Build(Catalogue);
    controller.Stop();
    {
        MLockerT<1> lock(CurrentDownload.Lock);
        CurrentDownload.Text = "Waiting for the catalogue";
        CurrentDownload.Progress = 0;
    }
    // Ticks of the controller's timer with the frame passes after them, as the window's loop runs them.
    const auto ticks = [&](int count) {
        // Forgets the calls recorded so far, so the result counts only the painting done by these
        // ticks.
        Gui.System->Calls.clear();
        for (int tick = 0; tick < count; ++tick)
        {
            controller.OnTimer();
            Gui.Windows.ProcessEvents();
            Gui.System->PaintPending();
        }
        return Gui.System->CallsOf("Paint");
    };
    // Takes up the first painting and the values set above; its result is ignored. The resting
    // state is measured from here on.
    ticks(1);
    // Thirty ticks stand for three seconds, so one tick is 100 ms. Comparing with an empty list,
    // not a count, makes a failure print the paint calls that were made.
    EXPECT_EQ(ticks(30), std::vector<std::string>()) << "three seconds at rest draw nothing";

    // A new status repaints its line once, a new progress the bar once.
    {
        MLockerT<1> lock(CurrentDownload.Lock);
        CurrentDownload.Text = "Downloading package Alpha-mac";
    }
    // Three ticks but one painting: the first tick changes the line, and the other two find the
    // same text and leave it alone.
    EXPECT_EQ(ticks(3).size(), 1u);
    EXPECT_EQ(StatusLine(), "Downloading package Alpha-mac");
    {
        MLockerT<1> lock(CurrentDownload.Lock);
        CurrentDownload.Progress = 0.5;
    }
    EXPECT_EQ(ticks(3).size(), 1u);
    EXPECT_EQ(controller.ProgressBar->GetValue(), 0.5);
    // A range that the installation left is put back on the next tick.
    controller.ProgressBar->SetRange(0, 10);
    ticks(1);
    EXPECT_EQ(controller.ProgressBar->GetMaximum(), 1);
}

TEST_F(StowbayFrameTest, ATransferRunningAtTheFirstTickIsTimedFromThatTick)
{
    Stowbay& controller = Build(Catalogue);
    controller.Stop();
    // A large starting time, with the transfer already running and no byte received. A wait
    // counted from time 0 would be reported as 9000 s at the first tick; counted from that tick,
    // it is 0.
    int64_t now = 9000000;
    controller.Clock = [&now] { return now; };
    {
        MLockerT<1> lock(CurrentDownload.Lock);
        CurrentDownload.Text = "Downloading package Alpha-mac";
        CurrentDownload.Name = "Alpha-mac";
        CurrentDownload.Received = 0;
    }
    controller.TransferRunning = 1;
    controller.UpdateDownloadInfo();
    EXPECT_EQ(StatusLine(), "Downloading package Alpha-mac") << "no time has been waited yet";
    now += 3000;
    controller.UpdateDownloadInfo();
    EXPECT_EQ(StatusLine(), "Downloading Alpha-mac: no data received for 3 s, waiting for the connection...");
    controller.TransferRunning = 0;
}

TEST_F(StowbayFrameTest, ALongStatusEndsWithAnEllipsisAtTheLineAndNeverWidensTheWindow)
{
    UseCharcoal();
    Stowbay& controller = Build(Catalogue);
    controller.Stop();
    // Taken before the long text is set, as the size that every later layout has to keep.
    const MVector2DT<int> size = controller.Size;
    const std::string text = "Install/change of selected plugins finished successfully. AU plugins need to integrate with the core audio "
                             "system of macOS. Restarting macOS ensures that all components are properly loaded and that the plugin is "
                             "registered with the system.";
    controller.SetDownloadInfo(Text(text), true, 0);
    controller.UpdateDownloadInfo();
    EXPECT_EQ(StatusLine(), text) << "the line holds the whole text";
    EXPECT_TRUE(LogText().find("  info : " + text + "\r\n") != std::string::npos) << "the log keeps it whole";

    // Laying the window out again, and opening the settings tab's offline panel, keep its size.
    controller.Initialize();
    EXPECT_EQ(controller.Size, size);
    // Index 1 is the Settings tab. It is selected first because the next line goes through
    // OfflineFolderEdit to its parent, the panel that is opened with 0 and collapsed again with 1.
    controller.TabContainer->TabSet->SetSelected(MTypeStorage<int, int>(1), 1);
    MControl& offline = *controller.OfflineFolderEdit->Parent;
    offline.SetCollapsed(MTypeStorage<char, char>(0));
    EXPECT_EQ(controller.Size, size) << "the offline panel's content fits the window";
    EXPECT_LE(offline.Size.X, size.X);
    offline.SetCollapsed(MTypeStorage<char, char>(1));
    EXPECT_EQ(controller.Size, size);

    // As painted: the beginning that fits, then the ellipsis, within the line.
    MStatic& line = *controller.StatusText;
    // Both edges belong to the rectangle, hence the added 1: from 0 to 299 is a width of 300.
    const MVector2DT<int> client(line.ClientRect.Right - line.ClientRect.Left + 1, line.ClientRect.Bottom - line.ClientRect.Top + 1);
    ASSERT_GT(client.X, 300);
    MControlMeasuringDrawer measuring(line);
    const MContent shown = line.GetContent(&measuring.Get(), client);
    const std::string painted = Std(shown.GetText());
    // The ellipsis takes three bytes in UTF-8, which is why the next line drops three bytes before
    // comparing. The search from position 0 then succeeds only if the rest is the exact beginning
    // of the full text.
    ASSERT_TRUE(painted.ends_with("\xE2\x80\xA6")) << painted;
    EXPECT_EQ(text.rfind(painted.substr(0, painted.size() - 3), 0), 0u) << painted;
    // Without a lower bound, a line cut after a few letters would also pass the checks above.
    EXPECT_GT(painted.size(), 60u) << "as much as fits";
    int width = 0;
    int height = 0;
    // Measured with the same drawer that chose the cut, so the width includes the ellipsis and can
    // be compared with the line's own.
    shown.GetSize(measuring.Get(), width, height);
    EXPECT_LE(width, client.X);
    const MContent shorter = line.GetContent(&measuring.Get(), MVector2DT<int>(client.X / 2, client.Y));
    EXPECT_LT(Std(shorter.GetText()).size(), painted.size());
    const MContent wide = line.GetContent(&measuring.Get(), MVector2DT<int>(100000, client.Y));
    EXPECT_EQ(Std(wide.GetText()), text) << "a text that fits is shown whole";
}

TEST_F(StowbayFrameTest, ClosingAsksOnlyWhileWorkRuns)
{
    Stowbay& controller = Build(Catalogue);
    controller.Stop();
    // Counts the modal windows opened so far. Comparing with `before` shows whether a call asked
    // anything.
    const auto questions = [&] { return Gui.System->CallsOf("DoModal").size(); };
    const size_t before = questions();
    EXPECT_TRUE(controller.CanClose()) << "idle: no question";
    EXPECT_EQ(questions(), before);

    controller.Installing = true;
    Answer(MModalValue::No);
    EXPECT_FALSE(controller.CanClose());
    EXPECT_NE(Asked.find("An (un)installation is in progress."), std::string::npos) << Asked;
    // Each state is put back before the next is set, so every question below has exactly one
    // cause.
    controller.Installing = false;

    controller.Busy = 1;
    // Marked for installation so that the answers can be told apart: Yes keeps the mark while Busy
    // is set, but removes it during a run.
    Plugin("Alpha").Install = true;
    Answer(MModalValue::Yes);
    EXPECT_TRUE(controller.CanClose());
    EXPECT_TRUE(Plugin("Alpha").Install) << "the strong warning cancels nothing";
    controller.Busy = 0;

    controller.RunMode = MRunMode::InstallChange;
    Asked.clear();
    Answer(MModalValue::No);
    EXPECT_FALSE(controller.CanClose());
    // The phrase has to match the program's wording letter for letter, including the space at its
    // end.
    EXPECT_NE(Asked.find("Do you really want to cancel the whole (un)installaion process? "), std::string::npos) << Asked;
    EXPECT_TRUE(Plugin("Alpha").Install);
    Answer(MModalValue::Yes);
    EXPECT_TRUE(controller.CanClose());
    EXPECT_FALSE(Plugin("Alpha").Install) << "Yes drops the run's marks";
    controller.RunMode = MRunMode::Idle;

    controller.OfflineDownloadMode = 2;
    Asked.clear();
    Answer(MModalValue::No);
    EXPECT_FALSE(controller.CanClose());
    EXPECT_NE(Asked.find("Download of offline installation data is in progress."), std::string::npos) << Asked;
    controller.OfflineDownloadMode = 0;
    // The five are one while installing, one while busy, two during the run and one for the
    // offline download.
    EXPECT_EQ(questions(), before + 5);
}

TEST_F(StowbayFrameTest, TheCloseButtonAbortsTheTransferOnlyWhenClosing)
{
    ExpectTheCloseButtonAbortsTheTransferOnlyWhenClosing();
}

TEST_F(StowbayFrameTest, AControllerThatEndsLeavesNoAbortRequestForTheNextOneInTheProcess)
{
    // As when the tests run one after the other in one process: the controller of the one before
    // has ended, with the abort request its end made for its own transfer.
    Build(Catalogue);
    Controller.reset();
    {
        // The lock is released at the end of this block, before the shared sequence builds a
        // second controller and locks CurrentDownload again.
        MLockerT<1> lock(CurrentDownload.Lock);
        EXPECT_FALSE(CurrentDownload.Abort) << "no transfer of an ended controller is left to stop";
    }
    ExpectTheCloseButtonAbortsTheTransferOnlyWhenClosing();
}

TEST_F(StowbayFrameTest, OnlyTheMD5ListsDirectlyInTheSettingsFolderAreCleanedUp)
{
    Build(Catalogue);
    namespace fs = std::filesystem;
    fs::create_directories(Folder + "/KWPKG/Alpha-mac");
    // A folder whose name ends like a list. It has to survive, so the ending alone must not decide
    // what is removed.
    fs::create_directories(Folder + "/folder.md5");
    for (const char* file : {"/stray.md5", "/notes.txt", "/KWPKG/Alpha-mac/Alpha-mac_1.0.pkgm.md5", "/KWPKG/list.md5"})
        WriteFile(Folder + file, "x");
    // Of everything made above, only stray.md5 is a file with that ending directly in the folder.
    // The text file has another ending, and the two lists under KWPKG lie deeper, at one and two
    // levels.
    Controller->CleanUpMD5Files();
    EXPECT_FALSE(fs::exists(Folder + "/stray.md5"));
    for (const char* kept : {"/notes.txt", "/KWPKG/Alpha-mac/Alpha-mac_1.0.pkgm.md5", "/KWPKG/list.md5", "/folder.md5"})
        EXPECT_TRUE(fs::exists(Folder + kept)) << kept;
}
