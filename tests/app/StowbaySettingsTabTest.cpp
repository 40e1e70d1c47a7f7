// The settings tab of the controller: the boxes as the package settings set them and as the
// controller writes them back, the rule that keeps one plugin format on, the clearing of the
// package cache, and the clean-up of stray MD5 lists.

#include "StowbayTestSupport.h"

#include "kernel/MFileSystemRoot.h"
#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MCheckBox.h"
#include "mwindows/controls/MDirectoryDialog.h"
#include "mwindows/controls/MEdit.h"

#include <filesystem>

using namespace AppTest;
namespace fs = std::filesystem;

namespace
{
// Treats the ten boxes of the tab as one row: Boxes gathers their pointers from the current
// controller, and States turns them into a string that a test compares with an expected pattern. A
// test writes its settings files before Build, because construction reads them, and then acts
// through clicks, direct calls of handlers or changed fields. Answers to dialogs are queued before
// the call that opens them. Destroying the controller saves the boxes, so a test that checks saved
// boxes resets it before reading the file.
class SettingsTabTest : public ControllerTest
{
protected:
    /** The boxes in the order of their settings keys. */
    std::vector<MCheckBox*> Boxes()
    {
        // Read afresh on each call, since Build replaces the controller and pointers kept from an
        // earlier one would not belong to the new tab.
        Stowbay& c = *Controller;
        return {c.CheckVst, c.CheckVst3, c.CheckAu, c.CheckAax, c.CheckAutoPkgUpdate, c.CheckAutoSelfUpdate, c.CheckAutoClearPkgs,
                c.CheckOffInstallerPC, c.CheckOffInstallerMac, c.CheckOffAllVersions};
    }

    /** "1" or "0" per box, in the order of Boxes. */
    std::string States()
    {
        // The first character is CheckVst and the last CheckOffAllVersions. With the defaults the
        // string is "1111111010": only the eighth and tenth boxes, CheckOffInstallerPC and
        // CheckOffAllVersions, start cleared.
        std::string states;
        for (MCheckBox* box : Boxes())
            states += box->GetCheck() ? "1" : "0";
        return states;
    }

    // Goes through the box's own click handling, so the controller reacts and its Options follow
    // the box.
    static void Click(MCheckBox& box) { box.Click(MVector2DT<int>(1, 1)); }
};

// Kept in the order of Boxes, so one index picks the key here, the box there and the character in
// States. Reordering one list alone would compare a key with another box's value.
const char* const Keys[] = {"CheckVST", "CheckVST3", "CheckAU", "CheckAAX", "CheckAutoPkgUpdate", "CheckAutoSelfUpdate",
                            "CheckAutoClearPkgs", "CheckOffInstallerPC", "CheckOffInstallerMac", "CheckOffAllVersions"};
} // namespace

TEST_F(SettingsTabTest, TheBoxesStartFromThePackageSettingsWithTheirDefaults)
{
    struct Case
    {
        const char* Name;
        const char* Attributes;
        const char* States;
    };
    // AAX is on in both rows, so the second one still has a plugin format chosen. Read by
    // position, "0001000101" leaves on AAX, CheckOffInstallerPC and CheckOffAllVersions.
    const Case cases[] = {
        {"no key", "", "1111111010"},
        {"every key against its default", "CheckVST=\"0\" CheckVST3=\"0\" CheckAU=\"0\" CheckAAX=\"1\" CheckAutoPkgUpdate=\"0\" "
                                          "CheckAutoSelfUpdate=\"0\" CheckAutoClearPkgs=\"0\" CheckOffInstallerPC=\"1\" "
                                          "CheckOffInstallerMac=\"0\" CheckOffAllVersions=\"1\"",
         "0001000101"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        WriteFile(Folder + "/SettingsPackage.xml", std::string("<StowbayPackagesSettings ") + c.Attributes + "/>");
        Build();
        EXPECT_EQ(States(), c.States);
        // The format check of the next install/change compares with the boxes' first states.
        EXPECT_EQ(Controller->InstalledVst, Controller->CheckVst->GetCheck() != 0);
        EXPECT_EQ(Controller->InstalledAax, Controller->CheckAax->GetCheck() != 0);
        // The destructor writes SettingsPackage.xml, so it has to run before the next row's file
        // is written. Left to the assignment in Build, the old controller would go only after the
        // new one was constructed.
        Controller.reset();
    }
}

TEST_F(SettingsTabTest, TheTabHoldsItsNamedControlsAndTheOfflinePanelStartsCollapsed)
{
    Build();
    const char* names[] = {"VST", "VST3", "AU", "AAX", "AutoPkgUpdate", "AutoSelfUpdate", "AutoClearPkgs", "InstallerPC", "InstallerMac",
                           "AllVersions"};
    std::vector<MCheckBox*> boxes = Boxes();
    for (std::size_t i = 0; i < boxes.size(); ++i)
    {
        // Stops the test at a missing box, because the next line dereferences the pointer.
        ASSERT_NE(boxes[i], nullptr) << names[i];
        EXPECT_EQ(Std(boxes[i]->ID), names[i]);
    }
    EXPECT_EQ(Std(Controller->CheckAutoPkgUpdate->Content.GetText()), "Auto plugin updates");
    EXPECT_EQ(Std(Controller->ClearPackagesButton->Content.GetText()), "Clear plugin packages");
    EXPECT_EQ(Std(Controller->DownloadOfflineButton->Content.GetText()), "Download offline installation data");
    EXPECT_EQ(Std(Controller->CheckVst->HelpText),
              "<name>VST</name> installs the VST versions of the plugins. You can disable this if you do not need VST plugins.<p>VST "
              "is supported by: HostA, HostB");
    EXPECT_NE(Std(Controller->CheckAu->HelpText).find("AU is supported by: HostC"), std::string::npos);
    // The panel is reached as the parent of the folder field, so this also checks that the field
    // sits directly in it.
    MControl* offline = Controller->OfflineFolderEdit->Parent;
    ASSERT_NE(offline, nullptr);
    EXPECT_EQ(Std(offline->ID), "PluginOfflinePanel");
    EXPECT_TRUE(offline->Collapsed.Get());
    EXPECT_EQ(Std(Controller->CheckVst->Parent->ID), "PluginSettingsPanel");
    // Offline (no server answers) the offline data can only be loaded, not prepared.
    EXPECT_TRUE(Controller->LoadOfflineButton->IsEnabled());
    EXPECT_FALSE(Controller->DownloadOfflineButton->IsEnabled());
}

TEST_F(SettingsTabTest, TheLastFormatBoxThatIsClearedStaysOn)
{
    Build();
    // With the defaults all four formats are on; these three clicks leave only AU.
    Click(*Controller->CheckVst);
    Click(*Controller->CheckVst3);
    Click(*Controller->CheckAax);
    // Build clears the recorded calls, so the start-up notice of the offline mode is not counted
    // here.
    EXPECT_EQ(Dialogs.Modals(), 0) << "clearing a format while another is on is accepted silently";
    EXPECT_FALSE(Controller->Options.Vst);
    // Queued before the click, because the dialog runs its modal loop inside the click and the
    // answer has to be waiting there.
    Dialogs.Answer(0);
    Click(*Controller->CheckAu);
    ASSERT_EQ(Dialogs.Shown.size(), 1u);
    EXPECT_EQ(Dialogs.Shown[0].Text, "Invalid plugin interface configuration detected. At least one interface must be selected.");
    EXPECT_EQ(Dialogs.Shown[0].Caption, "Information");
    // The box and the option are checked separately: the refused click must leave both on, or the
    // tab and the next run would disagree.
    EXPECT_TRUE(Controller->CheckAu->GetCheck());
    EXPECT_TRUE(Controller->Options.Au);
    EXPECT_FALSE(Controller->Options.Vst || Controller->Options.Vst3 || Controller->Options.Aax);
}

TEST_F(SettingsTabTest, ChangedBoxesAreWrittenWhenTheControllerGoesAndReadBack)
{
    Build();
    Click(*Controller->CheckVst3);
    Click(*Controller->CheckAutoClearPkgs);
    Click(*Controller->CheckOffInstallerPC);
    // Options has to follow at the click itself; the controller is still alive, so nothing here
    // depends on the save at its end.
    EXPECT_FALSE(Controller->Options.AutoClearPkgs) << "a run started now uses the boxes";
    Controller.reset();
    const std::string saved = ReadFile(Folder + "/SettingsPackage.xml");
    // The defaults 1111111010 with the second, seventh and eighth entries flipped by the clicks,
    // which is also the "1011110110" expected after the second Build.
    const char* expected[] = {"1", "0", "1", "1", "1", "1", "0", "1", "1", "0"};
    for (int i = 0; i < 10; ++i)
        EXPECT_NE(saved.find(std::string(Keys[i]) + "=\"" + expected[i] + "\""), std::string::npos) << Keys[i];
    Build();
    EXPECT_EQ(States(), "1011110110");
}

TEST_F(SettingsTabTest, ClearingThePackageCacheRemovesOnlyThatFolderAndTheMarksThatReliedOnIt)
{
    Build();
    // Build leaves the controller offline. Switching the mode off here gives the question without
    // its offline sentence, and the text is compared in full below.
    OfflineMode = false;
    fs::create_directories(Folder + "/KWPKG/Alpha-mac");
    WriteFile(Folder + "/KWPKG/Alpha-mac/Alpha-mac_2.0.pkgm", "p");
    WriteFile(Folder + "/loose.md5", "m");
    // A folder outside the cache that a link in it points to.
    fs::create_directories(Folder + "/../Outside");
    WriteFile(Folder + "/../Outside/keep.pkgm", "k");
    // The target is made absolute because a relative link target is resolved from the folder that
    // holds the link, not from the working directory.
    fs::create_directory_symlink(fs::absolute(Folder + "/../Outside"), Folder + "/KWPKG/Link");
    // WriteCatalogue lists Fonts, Alpha-mac and Beta, so index 1 is Alpha-mac, the package whose
    // file was just created.
    Controller->PackageItems[1]->Downloaded = true;

    Dialogs.Answer(1);
    MOnClickParams click;
    Controller->OnClearPluginPackages(click);
    EXPECT_TRUE(fs::exists(Folder + "/KWPKG/Alpha-mac/Alpha-mac_2.0.pkgm")) << "No keeps everything";
    EXPECT_TRUE(Controller->PackageItems[1]->Downloaded);

    // Two answers for one call: the first confirms the question, the second closes the message
    // that reports the result.
    Dialogs.Answer(0);
    Dialogs.Answer(0);
    Controller->OnClearPluginPackages(click);
    // One dialog from the refused attempt and two from the confirmed one, so Shown[1] is the
    // repeated question and Shown[2] the result.
    ASSERT_EQ(Dialogs.Shown.size(), 3u);
    EXPECT_EQ(Dialogs.Shown[0].Text, "Are you sure you want to delete all plugin installation packages?\n\nFuture plugin installations "
                                     "or updates will require re-downloading these files.");
    EXPECT_TRUE(Dialogs.Shown[0].Markup);
    EXPECT_EQ(Dialogs.Shown[2].Text, "All packages have been successfully deleted.");
    EXPECT_FALSE(fs::exists(Folder + "/KWPKG"));
    EXPECT_TRUE(fs::exists(Folder + "/../Outside/keep.pkgm")) << "a link in the cache is removed, not followed";
    EXPECT_TRUE(fs::exists(Folder + "/loose.md5"));
    EXPECT_TRUE(fs::exists(Folder + "/SettingsPackage.xml"));
    EXPECT_TRUE(fs::exists(Folder + "/Uninstall"));
    EXPECT_FALSE(Controller->PackageItems[1]->Downloaded);

    // The cache folder is gone by now, so no question comes first and a single answer is enough;
    // the count goes from 3 to 4.
    Dialogs.Answer(0);
    Controller->OnClearPluginPackages(click);
    ASSERT_EQ(Dialogs.Shown.size(), 4u);
    EXPECT_EQ(Dialogs.Shown[3].Caption, "Error");
    EXPECT_EQ(Dialogs.Shown[3].Text, "Nothing to delete, plugin installation packages have already been cleared.");
}

TEST_F(SettingsTabTest, ClearingOfflineDeselectsWhatIsNotInstalledAndLocksEveryTile)
{
    Build();
    ASSERT_TRUE(OfflineMode);
    // Gives the call something to delete; without the folder it would end with the "Nothing to
    // delete" message instead of the question.
    fs::create_directories(Folder + "/KWPKG");
    OfflineDataLoaded = true;
    // Plugin 0 stays not installed and plugin 1 is marked installed. Both are made selectable and
    // selected, so only the installed mark can explain their different outcome.
    Controller->SetPluginSelectable(Plugin(0), true);
    Controller->SelectPluginTile(Plugin(0), true);
    Plugin(1).Installed = true;
    Controller->SetPluginSelectable(Plugin(1), true);
    Controller->SelectPluginTile(Plugin(1), true);

    Dialogs.Answer(0);
    Dialogs.Answer(0);
    MOnClickParams click;
    Controller->OnClearPluginPackages(click);
    ASSERT_EQ(Dialogs.Shown.size(), 2u);
    EXPECT_NE(Dialogs.Shown[0].Text.find("Since you are in offline mode, this operation will prevent any further plugin installations."),
              std::string::npos);
    EXPECT_FALSE(Controller->IsPluginSelected(Plugin(0)));
    EXPECT_TRUE(Controller->IsPluginSelected(Plugin(1))) << "an installed plugin stays chosen";
    // ShowPressed tells whether a tile can be chosen, not whether it is: plugin 1 remains selected
    // although its tile is locked.
    EXPECT_FALSE(Plugin(0).Tile->Flags.ShowPressed);
    EXPECT_FALSE(Plugin(1).Tile->Flags.ShowPressed);
    EXPECT_FALSE(OfflineDataLoaded);
}

TEST_F(SettingsTabTest, StrayMD5ListsAreRemovedOnlyFromTheTopOfTheSettingsFolder)
{
    Build();
    // Everything is created after Build, so the files meet the explicit clean-up call below and
    // not the start-up.
    fs::create_directories(Folder + "/KWPKG/Alpha-mac");
    // A folder whose name ends like a list: the clean-up has to look at the kind of entry as well
    // as its name.
    fs::create_directories(Folder + "/folder.md5");
    for (const char* file : {"/a.md5", "/b.MD5x", "/KWPKG/Alpha-mac/Alpha-mac_2.0.pkgm.md5", "/c.pkgm"})
        WriteFile(Folder + file, "x");
    Controller->CleanUpMD5Files();
    EXPECT_FALSE(fs::exists(Folder + "/a.md5"));
    for (const char* kept : {"/b.MD5x", "/KWPKG/Alpha-mac/Alpha-mac_2.0.pkgm.md5", "/c.pkgm", "/folder.md5"})
        EXPECT_TRUE(fs::exists(Folder + kept)) << kept;
}

TEST_F(SettingsTabTest, TheOfflineFolderFieldEditsTheControllersFolderAndItIsSavedAtOnce)
{
    Build();
    auto* field = dynamic_cast<MDirectoryEdit*>(Controller->OfflineFolderEdit);
    ASSERT_NE(field, nullptr);
    EXPECT_NE(field->Edit->Switches & MEdit::ReadOnly, 0) << "the folder is chosen with the browse button";
    // Read-only does not stop SetText, which stands in here for the path that browsing would put
    // into the field.
    field->Edit->SetText(MStringT<60>("/data/offline/"));
    EXPECT_EQ(Std(Controller->OfflineFolderPath), "/data/offline/") << "edited in place";
    MOnNotifyParams change;
    change.Sender = field;
    // The change handler drops the trailing slash and saves. The controller is still alive when
    // the file is read, so the value cannot come from the save in its destructor.
    field->OnChange.ExecuteImmediately(change);
    EXPECT_EQ(Std(Controller->OfflineFolderPath), "/data/offline");
    EXPECT_NE(ReadFile(Folder + "/SettingsPackage.xml").find("OfflineFolderPath=\"/data/offline\""), std::string::npos);
}

TEST_F(SettingsTabTest, BrowsingForTheOfflineFolderAndPressingEscapeMakesNoFolderOfTheUser)
{
    Build();
    auto* field = dynamic_cast<MDirectoryEdit*>(Controller->OfflineFolderEdit);
    ASSERT_NE(field, nullptr);
    const std::string home = std::getenv("HOME");
    const char* const folders[] = {"Desktop", "Documents", "Downloads"};
    // A folder that existed beforehand would make the final check meaningless, as it could not
    // tell who created it.
    for (const char* folder : folders)
        ASSERT_FALSE(fs::exists(home + "/" + folder)) << folder;
    // The folder dialog lists the whole file system and offers the user's folders as buttons.
    bool opened = false;
    // Posted before OnSelectClick, which returns only after its dialog closes; the action runs
    // inside that modal loop, where the dialog is the last window in the list.
    Gui.System->PostAction([&] {
        MControl* dialog = Gui.Windows.Windows[Gui.Windows.Windows.Count - 1];
        opened = dialog->ID.GetSTDString().starts_with("Directory_") && dialog->IsWindowVisible();
        Gui.System->PostScript(*dialog, "key 27\nkeyup 27");
    });
    MOnNotifyParams click;
    field->OnSelectClick(click);
    // Proves that the posted action met the directory dialog; otherwise the missing folders below
    // would say nothing.
    EXPECT_TRUE(opened);
    EXPECT_EQ(Dialogs.Modals(), 1) << "Esc closed the dialog";
    for (const char* folder : folders)
        EXPECT_FALSE(fs::exists(home + "/" + folder)) << folder;
}

TEST_F(SettingsTabTest, TheDownloadButtonShowsTheOfflineDownloadsCaptionWhileItRuns)
{
    Build();
    Controller->OfflineDownloadCaption = "Stop download";
    // No download runs here. The caption field is set first and this call brings it to the button,
    // both when the controls are disabled and when they are enabled again.
    Controller->EnableInstallControls(false, 2);
    EXPECT_EQ(Std(Controller->DownloadOfflineButton->Content.GetText()), "Stop download");
    Controller->OfflineDownloadCaption = "Download offline installation data";
    Controller->EnableInstallControls(true, 1);
    EXPECT_EQ(Std(Controller->DownloadOfflineButton->Content.GetText()), "Download offline installation data");
}
