/*
 * Drives a real file dialog over folders on disk without a user: handlers are called directly, and
 * results are read from the dialog's members and from the calls the test services record. Each
 * test builds a fresh fixture, which makes the same small tree under HOME before a dialog reads
 * it. Answers to questions are queued before the handler that asks. For a modal run the action
 * that ends it is posted first, because DoModal returns once the dialog has ended.
 */
#include "mwindows/controls/MFileDialog.h"

#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "kernel/MXmlItem.h"
#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MDirectoryTreeControl.h"
#include "mwindows/controls/MEdit.h"
#include "mwindows/controls/MFileListBox.h"
#include "mwindows/controls/MFileSelector.h"

#include "../../common/MScratchFolder.h"
#include "MControlFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

//==============================================================================
// The file dialog over a scratch home, its questions and notices answered through the test
// control services: its parts, names and extensions, the overwrite question, the filter groups
// and what it remembers per key.
//==============================================================================

namespace
{
using Lib = MScratchFolder;

// HOME is read on each call and has to be set, since getenv otherwise returns null and no
// std::string can be built from that. With HOME as /h, "music/Kits" becomes /h/music/Kits.
std::string DialogHome(const std::string& tail)
{
    return std::string(std::getenv("HOME")) + "/" + tail;
}

MStringT<60> DialogText(const std::string& native)
{
    return MScratchFolder::Library(native);
}

struct DialogFixture : MControlFixture
{
    DialogFixture()
    {
        std::filesystem::create_directories(DialogHome("music/Kits"));
        for (const char* file : {"music/Kits/kick.wav", "music/Kits/snare.aif", "music/Kits/notes.txt", "music/top.wav"})
            Lib::Write(DialogHome(file), "sound");
        Show();
    }

    // An entry holds the operation, the ID of the control and the quoted message, so comparing
    // whole entries checks the wording and the sender together.
    std::vector<std::string> Calls(const char* operation) { return Gui.Services.CallsOf(operation); }
};

// Takes the full file name, even where the list shows it without its extension. The list must
// already hold the file's folder, so tests call SetSubPath or ReloadFileList first.
void Select(MFileDialog& dialog, const char* name)
{
    MFileListBox& list = *dialog.Selector->List;
    list.SetSelected(MTypeStorage<int, int>(list.FindItem(MStringT<60>(name))), 0);
}

std::string ButtonText(MButton& button)
{
    return button.GetContentRef().GetText().GetSTDString();
}
} // namespace

// The number after the key picks the mode: 0 opens, 1 saves, and the name field belongs to save
// mode. The filter button depends on the filter instead: two groups give one, the single group of
// Audio does not.
TEST(MFileDialogTest, ItsParts)
{
    DialogFixture fixture;
    MFileFilter two;
    two.Add("Audio files", "wav;aif");
    two.Add("Texts", "txt");
    {
        MFileDialog open(fixture.Window, "Open", 0, "Open a file", MFileFilter::Audio, DialogText(DialogHome("music")), MSet<short>(0x3E));
        EXPECT_EQ(open.ID.GetSTDString(), "File_Open");
        EXPECT_EQ(open.ClientLayoutControl, open.Selector);
        EXPECT_EQ(open.FileNameEdit, nullptr) << "open mode";
        EXPECT_EQ(open.FilterButton, nullptr) << "one group";
        EXPECT_EQ(open.PathEdit->ID.GetSTDString(), "path");
        EXPECT_EQ(open.Selector->Tree->MinVisibleRows, 16);
        EXPECT_TRUE(open.WindowFlags.SaveOnlyIfAccepted);
    }
    MFileDialog save(fixture.Window, "Save", 1, "Save a file", two, DialogText(DialogHome("music")), MSet<short>(0x40));
    ASSERT_NE(save.FileNameEdit, nullptr);
    ASSERT_NE(save.FilterButton, nullptr);
    EXPECT_FALSE(save.PathEdit->Flags.Visible) << "0x40 hides the path";
    EXPECT_EQ(save.GetFilterString(0).GetSTDString(), "Audio files (aif;wav)") << "the extensions as sorted";
    EXPECT_EQ(save.GetFilterString(1).GetSTDString(), "Texts (txt)");
    // Index 2 is one past the two groups and gives an empty text, not an error.
    EXPECT_EQ(save.GetFilterString(2).GetSTDString(), "");
    EXPECT_EQ(ButtonText(*save.FilterButton), "Audio files (aif;wav)");
}

// The cases share one dialog, so their order counts. The empty text leads from Kits back to the
// root, and "Gone" is expected to leave music/Kits open because the case before it went there.
TEST(MFileDialogTest, ATypedPathIsTakenBelowTheRoot)
{
    DialogFixture fixture;
    MFileDialog dialog(fixture.Window, "Open", 0, "Open", MFileFilter::Audio, DialogText(DialogHome("music")), MSet<short>(0x3E));
    MOnNotifyParams enter;
    // The field then shows the folder below the root; a folder that does not exist changes nothing.
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"Kits", DialogHome("music/Kits"), "Kits"}, {"", DialogHome("music"), ""},         {"Kits/", DialogHome("music/Kits"), "Kits"},
        {"~/music", DialogHome("music"), ""},        {DialogHome("music/Kits"), DialogHome("music/Kits"), "Kits"}, {"Gone", DialogHome("music/Kits"), "Gone"},
    };
    for (const auto& [typed, folder, shown] : cases)
    {
        dialog.PathEdit->SetText(DialogText(typed));
        dialog.OnChangeDir(enter);
        EXPECT_EQ(dialog.Selector->GetFolder().GetSTDString(), folder) << typed;
        EXPECT_EQ(dialog.PathEdit->GetText().GetSTDString(), shown) << typed;
    }
}

TEST(MFileDialogTest, OneExtensionIsLeftOutOfTheNameAndAddedOnce)
{
    DialogFixture fixture;
    const MFileFilter wav("Sounds", "wav");
    MFileDialog dialog(fixture.Window, "Save", 1, "Save", wav, DialogText(DialogHome("music")), MSet<short>(0x3E));
    // Loads the list of Kits; without this step Select would look for kick.wav in the root, which
    // holds top.wav.
    dialog.Selector->SetSubPath(MStringT<60>("Kits"), MStringT<60>());
    Select(dialog, "kick.wav");
    // Copies the selected entry into the name field. The filter has the single extension wav, so
    // the field gets "kick" and GetFileName puts ".wav" back.
    dialog.FillFileName();
    EXPECT_EQ(dialog.FileNameEdit->GetText().GetSTDString(), "kick");
    EXPECT_EQ(dialog.GetFileName().GetSTDString(), "kick.wav");
    EXPECT_EQ(dialog.GetFilePath().GetSTDString(), DialogHome("music/Kits/kick.wav"));
    // Case does not matter when the extension is compared: "kick.WAV" already ends with it and
    // stays as typed, while "loop" becomes "loop.wav".
    const std::pair<const char*, const char*> typed[] = {{"kick.wav", "kick.wav"}, {"kick.WAV", "kick.WAV"}, {"loop", "loop.wav"}};
    for (const auto& [text, name] : typed)
    {
        dialog.FileNameEdit->SetText(MStringT<60>(text));
        EXPECT_EQ(dialog.GetFileName().GetSTDString(), name) << text;
    }
}

TEST(MFileDialogTest, TypedNamesThatLeaveTheFolderAreRefused)
{
    DialogFixture fixture;
    MFileDialog dialog(fixture.Window, "Save", 1, "Save", nullptr, DialogText(DialogHome("music")), MSet<short>(0x3E));
    MOnNotifyParams params;
    for (const char* name : {"a/b", "..", "."})
    {
        dialog.FileNameEdit->SetText(MStringT<60>(name));
        dialog.OnOkClick(params);
        // The handler runs here without DoModal, so a result still at None shows that the name was
        // turned down before the dialog could be accepted.
        EXPECT_EQ(dialog.ModalResult, MModalValue::None) << name;
    }
    EXPECT_EQ(fixture.Calls("ShowError").size(), 3u);
    EXPECT_EQ(fixture.Calls("ShowError")[0],
              "ShowError File_Save \"The name \"a/b\" cannot be used: a name may not contain \"/\" and may not be \".\" or \"..\".\"");
}

TEST(MFileDialogTest, AnExistingFileIsReplacedOnlyAfterTheQuestion)
{
    DialogFixture fixture;
    // The question is markup, so angle brackets in a file name have to arrive there escaped to be
    // shown as text.
    Lib::Write(DialogHome("music/<b>x.wav"), "");
    const MFileFilter wav("Sounds", "wav");
    MFileDialog dialog(fixture.Window, "Save", 1, "Save", wav, DialogText(DialogHome("music")), MSet<short>(0x3E));
    dialog.FileNameEdit->SetText(MStringT<60>("<b>x"));
    fixture.Gui.Services.YesNoAnswers = {false, true};
    // DoModal blocks, so both clicks are posted beforehand and run inside it. The first uses up
    // the No; the second asks again and gets the Yes, which is why two identical questions are
    // expected.
    fixture.Gui.System->PostAction([&] {
        MOnNotifyParams params;
        dialog.OnOkClick(params);
        EXPECT_FALSE(dialog.Flags.Modal && dialog.ModalResult == MModalValue::Ok) << "No keeps it open";
        dialog.OnOkClick(params);
    });
    EXPECT_EQ(dialog.DoModal(), MModalValue::Ok);
    const std::string question = "AskYesNo File_Save \"Are you sure you want to rewrite the file?<p><p singleline=1><cred>" +
                                 DialogHome("music") + "/&lt;b&gt;x.wav</cred>\" 0";
    EXPECT_EQ(fixture.Calls("AskYesNo"), (std::vector<std::string>{question, question}));
}

TEST(MFileDialogTest, OpenModeNeedsAFile)
{
    DialogFixture fixture;
    MFileDialog dialog(fixture.Window, "Open", 0, "Open", MFileFilter::Audio, DialogText(DialogHome("music")), MSet<short>(0x3E));
    MOnNotifyParams params;
    dialog.Selector->SetSubPath(MStringT<60>("Kits"), MStringT<60>());
    // Leaves OK without an entry to take although the files are still on disk; the reload further
    // down brings them back for the double click.
    dialog.Selector->List->GetList().Clear();
    dialog.OnOkClick(params);
    EXPECT_EQ(fixture.Calls("ShowInfo"), (std::vector<std::string>{"ShowInfo File_Open \"You have to select a file.\""}));
    // A double click on a file entry ends the dialog with it.
    dialog.Selector->ReloadFileList(MStringT<60>());
    fixture.Gui.System->PostAction([&] {
        Select(dialog, "snare.aif");
        dialog.OnFileDblClick(params);
    });
    EXPECT_EQ(dialog.DoModal(), MModalValue::Ok);
    EXPECT_EQ(dialog.GetFilePath().GetSTDString(), DialogHome("music/Kits/snare.aif"));
    EXPECT_TRUE(fixture.Calls("AskYesNo").empty()) << "opening asks nothing";
}

// Three dialogs share the key "Keep" and so one state file: the first writes it, the second reads
// it and is cancelled, the third reads it with a changed index. The later two are built with "/"
// as root, so the folder the second one opens comes from the file.
TEST(MFileDialogTest, TheStateIsRememberedPerKeyAndNotAfterCancel)
{
    DialogFixture fixture;
    MFileFilter two;
    two.Add("Audio files", "wav;aif");
    two.Add("Texts", "txt");
    MStringT<60> file;
    {
        MFileDialog dialog(fixture.Window, "Keep", 1, "Save", two, MStringT<60>("/"), MSet<short>(0x3E));
        file = dialog.GetStateFileName();
        EXPECT_NE(file.GetSTDString().find("Window_File_Keep.winstate"), std::string::npos);
        dialog.Selector->SetRootPath(DialogText(DialogHome("music")), 1);
        dialog.Selector->SetSubPath(MStringT<60>("Kits"), MStringT<60>());
        MOnNotifyParams choose;
        // The handler takes the index of the chosen group from Value, here 1 for "Texts". That
        // group's single extension is why "memo" is stored as "memo.txt" and shown as "memo" again
        // later.
        choose.Value = 1;
        dialog.OnFilterButtonHandler(choose);
        dialog.FileNameEdit->SetText(MStringT<60>("memo"));
        // Ends the run directly instead of through OnOkClick, so the overwrite question plays no
        // part.
        fixture.Gui.System->PostAction([&] { dialog.EndModal(MModalValue::Ok); });
        EXPECT_EQ(dialog.DoModal(), MModalValue::Ok);
    }
    MXmlItem saved;
    saved.Load(file);
    EXPECT_EQ(saved.GetAttribute("filterindex", MStringT<60>()).GetSTDString(), "1");
    EXPECT_EQ(saved.GetAttribute("RootPath", MStringT<60>()).GetSTDString(), DialogHome("music"));
    EXPECT_EQ(saved.GetAttribute("Path", MStringT<60>()).GetSTDString(), "Kits");
    EXPECT_EQ(saved.GetAttribute("FileName", MStringT<60>()).GetSTDString(), "memo.txt");
    const std::string bytes = Lib::Read(file.GetSTDString());

    // The next dialog of the key opens there; going elsewhere and cancelling stores nothing.
    {
        MFileDialog dialog(fixture.Window, "Keep", 1, "Save", two, MStringT<60>("/"), MSet<short>(0x3E));
        dialog.Show();
        EXPECT_EQ(dialog.Selector->GetFolder().GetSTDString(), DialogHome("music/Kits"));
        EXPECT_EQ(dialog.FilterIndex, 1);
        EXPECT_EQ(dialog.FileNameEdit->GetText().GetSTDString(), "memo");
        fixture.Gui.System->PostAction([&] {
            // Moves to the root first, so that a state stored despite the cancel would differ from
            // the saved bytes.
            dialog.SetSubPath(MStringT<60>(), 0);
            dialog.MControl::EndModal(MModalValue::Cancel);
        });
        EXPECT_EQ(dialog.DoModal(), MModalValue::Cancel);
    }
    EXPECT_EQ(Lib::Read(file.GetSTDString()), bytes);

    // A remembered filter index the filter does not have becomes the first group.
    MXmlItem stale;
    stale.Load(file);
    // Two groups have the indices 0 and 1, so 2 is the first value out of range.
    stale.SetAttribute("filterindex", MVariant(static_cast<std::int32_t>(2)));
    stale.SaveXML(file, false);
    MFileDialog dialog(fixture.Window, "Keep", 1, "Save", two, MStringT<60>("/"), MSet<short>(0x3E));
    dialog.Show();
    EXPECT_EQ(dialog.FilterIndex, 0);
    EXPECT_EQ(ButtonText(*dialog.FilterButton), "Audio files (aif;wav)");
}
