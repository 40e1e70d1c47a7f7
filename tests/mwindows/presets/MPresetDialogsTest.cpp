/*
 * Runs the preset commands that open dialogs and judges them by their return value, the dialogs
 * shown, the preset tree in memory and the files on disk. A test first queues its answers with
 * ThenChoose, ThenAnswer, ThenKey or Then, in the order in which the dialogs will open, and only
 * then calls the command, which works through them before it returns. Message dialogs are
 * collected in Seen, while file and directory dialogs leave only their identifiers in Keys. Seen
 * is cleared between the phases of a test so that its indexes start at zero again; Keys runs on
 * over the whole test.
 */
#include "mwindows/presets/MPresetDialogs.h"

#include "kernel/MFileStream.h"
#include "kernel/MLargeResourceLibrary.h"
#include "kernel/MProgressWindowOrBar.h"
#include "mwindows/controls/MDirectoryDialog.h"
#include "mwindows/controls/MDirectoryTreeControl.h"
#include "mwindows/presets/MPresetTransfer.h"

#include "PresetDialogTestSupport.h"

#include <filesystem>
#include <string>
#include <vector>

//==============================================================================
// The preset commands that ask in the standard dialogs, run on the headless window system with
// the toolkit's own dialogs over a scratch home: each dialog is answered by a queued step as a
// user would answer it, and the files on disk are the judges. Also the corrupt-file question of
// an installation on the GUI thread.
//==============================================================================

using namespace PresetTest;

namespace
{
// Adds nothing to DialogFixture and only gives these tests a suite name of their own.
class MPresetDialogsTest : public DialogFixture
{
};
} // namespace

//==============================================================================
// Backup and restore

TEST_F(MPresetDialogsTest, BackupAndRestoreAskForTheFileConfirmAndShowTheirReports)
{
    // A second file in a subfolder, beside the A.presets that the fixture provides, so that
    // relative paths have to survive the round trip.
    MScratchFolder::Write(User("Sub/B.presets"), R"(<Bpresets><preset name="b1"><state value="1"/></preset></Bpresets>)");
    const std::string backup = Home("saved/all.presetbackup");
    std::filesystem::create_directories(Home("saved"));

    // The name is typed without its extension; the file is then expected at
    // saved/all.presetbackup.
    ThenChoose(Home("saved/all"));
    ThenAnswer("Ok");
    MPresetDialogs::Backup(*Window);
    ASSERT_EQ(Seen.size(), 1u);
    EXPECT_EQ(Seen[0].ID, "EditDialogMultiLine");
    EXPECT_EQ(Seen[0].Caption, "Backup");
    // Either order of the two files is accepted, because the test does not depend on the order in
    // which the folder is listed.
    EXPECT_TRUE(Seen[0].Text == "Backup has been successful, processed 2 preset files:\n\nA.presets, Sub/B.presets" ||
                Seen[0].Text == "Backup has been successful, processed 2 preset files:\n\nSub/B.presets, A.presets")
        << Seen[0].Text;
    ASSERT_TRUE(Exists(backup)) << "the extension is added to the name typed";

    // The files go; restore brings them back, byte for byte, after the user confirmed.
    const std::string a = MScratchFolder::Read(User("A.presets"));
    // Both contents are read before the folder is deleted, as they are the reference for the byte
    // comparison after the restore.
    const std::string b = MScratchFolder::Read(User("Sub/B.presets"));
    std::filesystem::remove_all(User());
    // Emptying the tree in memory makes the later check meaningful: the presets can only be listed
    // again if Restore made the manager reload its file.
    Manager.PresetTree.DeleteAllSubItems();
    Seen.clear();
    ThenChoose(backup);
    ThenAnswer("Yes");
    ThenAnswer("Ok");
    EXPECT_TRUE(MPresetDialogs::Restore(*Window, Manager));
    ASSERT_EQ(Seen.size(), 2u);
    EXPECT_EQ(Seen[0].Caption, "Question");
    EXPECT_EQ(Seen[0].Text, "Are you sure you want to replace all preset files for every Orvalis software with the contents of "
                            "the backup?");
    EXPECT_EQ(Seen[0].Buttons, (std::vector<std::string>{"Yes", "No"}));
    EXPECT_EQ(Seen[1].Caption, "Restore from backup");
    // rfind with position 0 can match only at the very start, so this is a test for a prefix; the
    // order of the files that follow it is left open.
    EXPECT_EQ(Seen[1].Text.rfind("Restore has been successful, processed 2 preset files:\n\n", 0), 0u) << Seen[1].Text;
    EXPECT_EQ(MScratchFolder::Read(User("A.presets")), a);
    EXPECT_EQ(MScratchFolder::Read(User("Sub/B.presets")), b);
    EXPECT_EQ(Listed(Manager.PresetTree), "Lead=<none>|Pads/Warm=Warm pad|Pads/Cold=<none>") << "the manager read its file again";
    // Backup and restore use the same dialog identifier, hence the same entry twice, one from each
    // command.
    EXPECT_EQ(Keys, (std::vector<std::string>{"File_BackupPresets", "File_BackupPresets"}));
}

TEST_F(MPresetDialogsTest, RestoreEndsWithoutChangesUnlessConfirmedAndShowsAnErrorForADamagedFile)
{
    // The reference for the end of the test: neither the refusals nor the failed restore may alter
    // the user's file.
    const std::string before = MScratchFolder::Read(User("A.presets"));
    const std::string damaged = Home("damaged.presetbackup");
    // Two hundred equal letters form no backup library, so the restore fails only once the file is
    // read, after the question has been answered.
    MScratchFolder::Write(damaged, std::string(200, 'x'));

    ThenChoose(damaged);
    ThenAnswer("No");
    EXPECT_FALSE(MPresetDialogs::Restore(*Window, Manager));
    ASSERT_EQ(Seen.size(), 1u) << "nothing shows after No";

    // Key 27 is Esc and closes the file dialog itself, so the confirmation is never reached.
    ThenKey(27);
    EXPECT_FALSE(MPresetDialogs::Restore(*Window, Manager)) << "a cancelled file dialog restores nothing";

    Seen.clear();
    Manager.PresetTree.DeleteAllSubItems();
    ThenChoose(damaged);
    ThenAnswer("Yes");
    ThenAnswer("Close");
    // The result is true although the restore failed: it says that the user confirmed and the
    // command ran, not that files were restored. Only a cancelled file dialog or the answer No
    // gives false.
    EXPECT_TRUE(MPresetDialogs::Restore(*Window, Manager));
    ASSERT_EQ(Seen.size(), 2u);
    EXPECT_EQ(Seen[1].Caption, "Error");
    EXPECT_FALSE(Seen[1].Text.empty());
    EXPECT_EQ(MScratchFolder::Read(User("A.presets")), before);
    EXPECT_EQ(Listed(Manager.PresetTree), "Lead=<none>|Pads/Warm=Warm pad|Pads/Cold=<none>") << "read again after the error";
}

TEST_F(MPresetDialogsTest, ABackupDialogClosedWithEscapeMakesNoFolderOfTheUser)
{
    // The dialog opens over the whole file system, whose listing and buttons name the user's
    // folders: they are only looked up.
    ThenKey(27);
    // Seen stays empty because the only dialog opened is the file dialog, which is not collected
    // there.
    MPresetDialogs::Backup(*Window);
    EXPECT_TRUE(Seen.empty()) << "nothing shows after Esc";
    for (const char* folder : {"Desktop", "Documents", "Downloads"})
        EXPECT_FALSE(std::filesystem::exists(Home(folder))) << folder;
}

TEST_F(MPresetDialogsTest, RestoreReportsTheItemsItRefused)
{
    // A library from elsewhere whose items climb out of the data folder.
    const std::string source = Home("source");
    MScratchFolder::Write(source + "/x.presets", "<xpresets/>");
    // The definition is changed below to name ../x.presets, and seen from the source folder that
    // is this file, so the compiler finds something to pack.
    MScratchFolder::Write(Home("x.presets"), "<xpresets/>");
    MXmlItem definition{MStringT<60>("PresetBackup")};
    MStringList files;
    files.Add(MStringT<60>("x.presets"));
    // The definition is first built from a harmless name and its path replaced afterwards, which
    // leaves the rest of the entry in its regular form.
    MLargeResourceLibrary::CreateDefinitionFromPath(files, definition);
    definition.GetFirstChild()->SetAttribute(MStringT<60>(MLargeResourceLibrary::AttributePath), MVariant(MStringT<60>("../x.presets")));
    const std::string library = Home("hostile.presetbackup");
    {
        // The inner scope ends the life of the output stream, and so closes the file, before
        // Restore opens it.
        MFileStream output(Folders::Lib(library), MFileStream::FlagWrite | MFileStream::FlagCreate);
        MLargeResourceLibrary::MItemResolver resolver;
        MProgressWindowOrBar progress;
        MLargeResourceLibrary::Compile(Folders::Lib(source), definition, output, resolver, progress, 0x23, 80);
    }
    ThenChoose(library);
    ThenAnswer("Yes");
    ThenAnswer("Ok");
    EXPECT_TRUE(MPresetDialogs::Restore(*Window, Manager));
    ASSERT_EQ(Seen.size(), 2u);
    // The refused item is reported by its path as stored in the library, while the command still
    // returns true.
    EXPECT_EQ(Seen[1].Text.rfind("There have been errors:\n\nThe backup item \"../x.presets\" is not restored", 0), 0u) << Seen[1].Text;
    // This is the place the item would have reached by climbing one level out of the data folder.
    EXPECT_FALSE(Exists(User("../x.presets")));
}

//==============================================================================
// Export and import

TEST_F(MPresetDialogsTest, AnExportedFolderImportsNextToThePresetsOrInTheirPlaceWithTheInformationText)
{
    // As with the backup, the extension is left out here and expected on the file written.
    ThenChoose(Home("pads"));
    MPresetDialogs::Export(*Window, Pads());
    const std::string exported = Home("pads.mpresets");
    ASSERT_TRUE(Exists(exported));
    EXPECT_TRUE(Seen.empty()) << "an export that worked shows nothing";

    // Add, into the root, with a text in front of the information.
    Then([this, exported](MControl& dialog) {
        // The cast to a reference throws std::bad_cast if another kind of dialog opens, so a wrong
        // order of dialogs ends the step at once.
        auto& file = dynamic_cast<MFileDialog&>(dialog);
        // This step stands in for ThenChoose, which cannot fill in the extra field, so it has to
        // record the identifier itself to keep the four entries of Keys complete.
        Keys.push_back(file.ID.GetSTDString());
        auto* field = dynamic_cast<MEdit*>(Find(*file.Custom, "Info"));
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->CaptionText.GetSTDString(), "Add text to information");
        EXPECT_EQ(field->GetText().GetSTDString(), "") << "empty at first";
        field->SetText(MStringT<60>("By the author."));
        file.Selector->SetFilePath(Folders::Lib(exported));
        Click(*file.OkButton);
    });
    ThenAnswer("Add");
    ThenAnswer("Close");
    EXPECT_TRUE(MPresetDialogs::Import(*Window, Manager, Manager.PresetTree));
    ASSERT_EQ(Seen.size(), 2u);
    EXPECT_EQ(Seen[0].Text, "Do you want to replace the contents of the selected folder or add the imported presets next to "
                            "existing presets?");
    EXPECT_EQ(Seen[0].Buttons, (std::vector<std::string>{"Add", "Replace", "Cancel"}));
    EXPECT_EQ(Seen[1].Caption, "Information");
    EXPECT_EQ(Seen[1].Text, "2 new presets have been added.");
    // The text is put in front without a separator: "By the author." and "Warm pad" become "By the
    // author.Warm pad", and Cold, which had no information, receives the text alone. The presets
    // land directly in the root, after Lead; no second Pads folder is made.
    EXPECT_EQ(OnDisk(), "Lead=<none>|Warm=By the author.Warm pad|Cold=By the author.|Pads/Warm=Warm pad|Pads/Cold=<none>")
        << "stored at once";

    // Replace, into the folder itself.
    Seen.clear();
    // The exported file still holds the two original presets, so replacing the contents of Pads
    // gives 2 again.
    ThenChoose(exported);
    ThenAnswer("Replace");
    ThenAnswer("Close");
    EXPECT_TRUE(MPresetDialogs::Import(*Window, Manager, Pads()));
    ASSERT_EQ(Seen.size(), 2u);
    EXPECT_EQ(Seen[1].Text, "The contents have been replaced with 2 new presets.");

    // Cancel at the question: nothing changes, not even the file's time.
    const std::int64_t time = ModifiedNanoseconds(User("A.presets"));
    // The time is compared as well as the content, since rewriting the same presets would leave
    // the content equal.
    const std::string before = OnDisk();
    Seen.clear();
    ThenChoose(exported);
    ThenAnswer("Cancel");
    EXPECT_FALSE(MPresetDialogs::Import(*Window, Manager, Pads()));
    EXPECT_EQ(Seen.size(), 1u);
    EXPECT_EQ(ModifiedNanoseconds(User("A.presets")), time);
    EXPECT_EQ(OnDisk(), before);
    EXPECT_EQ(Keys, (std::vector<std::string>{"File_ExportPresets", "File_ExportPresets", "File_ExportPresets", "File_ExportPresets"}));
    // One entry for each of the two later imports made through ThenChoose; the first import used
    // its own step and is not among them.
    EXPECT_EQ(InformationTexts, (std::vector<std::string>{"", ""})) << "the text of an earlier import is not kept";
}

TEST_F(MPresetDialogsTest, AFileThatIsNoPresetsTreeIsRefusedAndTheTreeIsReadAgain)
{
    const std::string foreign = Home("foreign.mpresets");
    {
        MXmlItem tree{MStringT<60>("settings")};
        tree.AddSubItem(MStringT<60>("window"))->SetAttribute("x", MVariant(MStringT<60>("1")));
        // The file is written by the regular saver, so it loads without trouble and is refused for
        // its content, not for its format.
        tree.SaveMBX(Folders::Lib(foreign), true);
    }
    const std::string before = OnDisk();
    // Changes only the tree in memory, as an import stopped halfway would; the file still holds
    // the presets.
    Pads().DeleteAllSubItems();
    ThenChoose(foreign);
    ThenAnswer("Close");
    // True again stands for a command that ran to its end, here with an error shown, and not for
    // presets imported.
    EXPECT_TRUE(MPresetDialogs::Import(*Window, Manager, Pads()));
    ASSERT_EQ(Seen.size(), 1u);
    EXPECT_EQ(Seen[0].Caption, "Error");
    EXPECT_NE(Seen[0].Text.find("holds no exported preset folder"), std::string::npos) << Seen[0].Text;
    EXPECT_EQ(OnDisk(), before);
    EXPECT_EQ(Listed(Manager.PresetTree), before) << "the half-done change is dropped";
}

TEST_F(MPresetDialogsTest, ImportAllMergesTheGoodFilesAndListsTheOthers)
{
    const std::string folder = Home("exchange");
    std::filesystem::create_directories(folder);
    // One folder with P1 and one loose preset T make up the 2 presets counted below.
    MPresetTransfer::Export(*Parse(R"(<x><Directory Name="Synth Pads"><preset name="P1"/></Directory><preset name="T"/></x>)"),
                            Folders::Lib(folder + "/good.mpresets"));
    // Lies one folder deeper than the good file, so its appearance in the error list proves that
    // subfolders are searched.
    MScratchFolder::Write(folder + "/deeper/broken.mpresets", "not a presets file");
    Then([this, folder](MControl& dialog) {
        auto* directory = dynamic_cast<MDirectoryDialog*>(&dialog);
        ASSERT_NE(directory, nullptr);
        Keys.push_back(directory->ID.GetSTDString());
        // The folder is selected in the tree of the dialog before Ok is clicked, because Ok takes
        // the current selection.
        directory->Tree->SetSelectedPath(Folders::Lib(folder), 0);
        MControl* ok = ButtonWithText(dialog, "Ok");
        ASSERT_NE(ok, nullptr);
        Click(*ok);
    });
    // Two dialogs follow each other: first the list of files that failed, then the count of
    // presets added.
    ThenAnswer("Close");
    ThenAnswer("Close");
    EXPECT_TRUE(MPresetDialogs::ImportAll(*Window, Manager, Manager.PresetTree));
    ASSERT_EQ(Seen.size(), 2u);
    EXPECT_EQ(Seen[0].Caption, "Error");
    EXPECT_EQ(Seen[0].Text.rfind("These files have not been imported:\n\n" + folder + "/deeper/broken.mpresets: ", 0), 0u)
        << Seen[0].Text;
    EXPECT_EQ(Seen[1].Text, "2 new presets have been added.");
    EXPECT_EQ(Keys, (std::vector<std::string>{"Directory_ImportAllFiles"}));
    // The folder exported as "Synth Pads" is expected under the name "Pad", next to the existing
    // "Pads" and not merged with it.
    EXPECT_EQ(OnDisk(), "Lead=<none>|T=<none>|Pad/P1=<none>|Pads/Warm=Warm pad|Pads/Cold=<none>");
}

//==============================================================================
// The corrupt-file question of an installation

TEST_F(MPresetDialogsTest, TheCorruptFileQuestionIsTheStandardDialogAndItsAnswers)
{
    const MStringT<60> question = MPresetManager::GetCorruptFileQuestion(MStringT<60>("/x/A.presets"), MStringT<60>("bad"));
    // Each button text is paired with the answer it must yield; the loop asks the same question
    // once for each pair.
    const std::pair<const char*, MPresetInstallAnswer> cases[] = {
        {"Yes", MPresetInstallAnswer::Yes}, {"No", MPresetInstallAnswer::No}, {"Ignore", MPresetInstallAnswer::Ignore}};
    for (const auto& [button, answer] : cases)
    {
        Seen.clear();
        ThenAnswer(button);
        EXPECT_EQ(MPresetManager::AskInDialog(Window, question), answer) << button;
        ASSERT_EQ(Seen.size(), 1u);
        EXPECT_EQ(Seen[0].Caption, "Question");
        EXPECT_TRUE(Seen[0].Markup) << "the question is markup";
        EXPECT_EQ(Seen[0].Text.rfind("Preset file seems to be corrupt\n", 0), 0u) << Seen[0].Text;
        EXPECT_NE(Seen[0].Text.find("/x/A.presets"), std::string::npos) << Seen[0].Text;
        EXPECT_NE(Seen[0].Text.find("Do you want to rewrite it?"), std::string::npos) << Seen[0].Text;
        EXPECT_NE(Seen[0].Text.find("Error: bad"), std::string::npos) << Seen[0].Text;
        EXPECT_EQ(Seen[0].Buttons, (std::vector<std::string>{"Yes", "No", "Ignore"}));
    }
    Seen.clear();
    // Closes the dialog without pressing a button; the installation must then treat the file as
    // not to be rewritten.
    ThenCloseRequest();
    EXPECT_EQ(MPresetManager::AskInDialog(nullptr, question), MPresetInstallAnswer::No)
        << "without owner it asks over the newest window; closing it is no Yes";
}

//==============================================================================
// Preset operations that ask

TEST_F(MPresetDialogsTest, AddingAPresetAsksItsNameAgainUntilOneIsGiven)
{
    Object.AskName = true;
    // The first step clears the proposed name and presses Ok, which must bring the dialog up
    // again; the second step answers that second dialog. Both have to be queued before AddPreset
    // is called.
    Then([this](MControl& dialog) {
        auto& edit = dynamic_cast<MEditTextDialog&>(dialog);
        EXPECT_EQ(edit.Editor->GetText().GetSTDString(), "Preset 1");
        edit.Editor->SetText(MStringT<60>());
        Click(*edit.OkButton);
    });
    Then([this](MControl& dialog) {
        auto& edit = dynamic_cast<MEditTextDialog&>(dialog);
        edit.Editor->SetText(MStringT<60>("Bright"));
        edit.Information->SetText(MStringT<60>("Sharp"));
        Click(*edit.OkButton);
    });
    Manager.AddPreset(*Window, MStringT<60>());
    // The new preset follows Lead and precedes the folder, and the information typed is stored
    // with it.
    EXPECT_EQ(OnDisk(), "Lead=<none>|Bright=Sharp|Pads/Warm=Warm pad|Pads/Cold=<none>");
}

TEST_F(MPresetDialogsTest, APresetThatCannotBeAddedShowsTheErrorInTheStandardDialog)
{
    // The file cannot be read: stores are refused, and the user is told why.
    MScratchFolder::Write(User("A.presets"), "damaged");
    // The manager has to meet the damaged content itself, as the refusal to store rests on this
    // failed read.
    Manager.LoadXMLForced();
    ThenAnswer("Close");
    MOnNotifyParams params;
    params.Sender = Window;
    // The command is started through its notification handler, with the window as sender, and not
    // by calling AddPreset directly.
    Manager.OnCreatePreset(params);
    ASSERT_EQ(Seen.size(), 1u);
    EXPECT_EQ(Seen[0].Caption, "Error");
    EXPECT_NE(Seen[0].Text.find("could not be read"), std::string::npos) << Seen[0].Text;
    // The unreadable file keeps its bytes; storing the nearly empty tree over it would destroy
    // whatever could still be recovered.
    EXPECT_EQ(MScratchFolder::Read(User("A.presets")), "damaged");
}
