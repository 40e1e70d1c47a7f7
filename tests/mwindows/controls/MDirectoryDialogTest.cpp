/*
 * Checks the folder dialog alone and behind the folder field that opens it. The name given to a
 * dialog is its key: it forms the ID, such as "Directory_Samples", and the name of the state file
 * in which root and selected folder are kept. Dialogs with the same key therefore share what they
 * remember. Since a modal dialog holds up its caller, the tests post the action that ends it
 * before they open it.
 */
#include "mwindows/controls/MDirectoryDialog.h"

#include "kernel/MFile.h"
#include "kernel/MXmlItem.h"
#include "mwindows/controls/MDirectoryTreeControl.h"
#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MEdit.h"
#include "mwindows/controls/MPanel.h"

#include "../../common/MScratchFolder.h"
#include "../core/MInteractionTestSupport.h"
#include "MControlFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

//==============================================================================
// The folder dialog: its parts, and the root and folder it remembers per key.
//==============================================================================

namespace
{
/** The folder a directory dialog showed selected when it opened. */
std::string Selected;

// HOME must be set, and must name a scratch folder, because the tests create folders below it. An
// empty tail leaves a slash at the end.
std::string Home(const std::string& tail)
{
    return std::string(std::getenv("HOME")) + "/" + tail;
}

MStringT<60> Text(const std::string& native)
{
    return MScratchFolder::Library(native);
}
} // namespace

TEST(MDirectoryDialogTest, ItsParts)
{
    MControlFixture fixture;
    fixture.Show();
    MDirectoryDialog dialog(fixture.Window, "Offline", "Choose", Text(Home("")), 1);
    EXPECT_EQ(dialog.ID.GetSTDString(), "Directory_Offline");
    EXPECT_EQ(dialog.ClientLayoutControl, dialog.Tree);
    EXPECT_EQ(dialog.Tree->ID.GetSTDString(), "tree");
    EXPECT_EQ(dialog.Custom->ID.GetSTDString(), "custom");
    EXPECT_EQ(dialog.Tree->MinimalClientSize, MVector2DT<int>(300, 300));
    EXPECT_EQ(fixture.Gui.Services.CallsOf("CreateModalButton").size(), 2u) << "Ok and Cancel";

    // The recorded calls add up over both dialogs, so a count that stays at 2 means that this one,
    // made with 0 as its last argument, asked for no buttons.
    MDirectoryDialog bare(fixture.Window, "Bare", "Choose", Text(Home("")), 0);
    EXPECT_EQ(fixture.Gui.Services.CallsOf("CreateModalButton").size(), 2u) << "the caller ends it";
}

TEST(MDirectoryDialogTest, TheFolderFieldsButtonCanBeNamed)
{
    MControlFixture fixture;
    auto& field = PlaceControl<MDirectoryEdit>(fixture.Window, MRectT<int>(0, 0, 299, 29), "target", Text(Home("")));
    fixture.Show();
    const MContentData& icon = field.SelectButton->Content.Data();
    EXPECT_EQ(icon.ImageKind, MContentData::ImageStdIcon);
    EXPECT_EQ(icon.Image.Index, MStdIcon::Search);
    EXPECT_TRUE(field.SelectButton->Content.GetText().IsEmpty()) << "the icon alone at first";
    field.SetButtonContent();
    // Read again instead of using the earlier reference, as the button's content has been set
    // anew. The icon has to survive the added text.
    const MContentData& named = field.SelectButton->Content.Data();
    EXPECT_EQ(named.Text.GetSTDString(), "Browse");
    EXPECT_EQ(named.ImageKind, MContentData::ImageStdIcon);
    EXPECT_EQ(named.Image.Index, MStdIcon::Search);
    EXPECT_EQ(named.TextSide, MSide::Right);
}

TEST(MDirectoryDialogTest, TheRootAndTheFolderAreRememberedPerKey)
{
    std::filesystem::create_directories(Home("data/Kits/808"));
    std::filesystem::create_directories(Home("other"));
    MControlFixture fixture;
    fixture.Show();
    MStringT<60> file;
    {
        MDirectoryDialog dialog(fixture.Window, "Samples", "Choose", Text(Home("data")), 1);
        // Taken while the dialog exists; the file itself is read after the block, when the dialog
        // has been destroyed.
        file = dialog.GetStateFileName();
        MXmlItem state(MStringT<60>("state"));
        EXPECT_TRUE(dialog.SaveState(state));
        EXPECT_EQ(state.GetAttribute("Path", MStringT<60>()).GetSTDString(), Home("data")) << "no selection: the root";
        dialog.Show();
        dialog.Tree->SetSelectedPath(Text(Home("data/Kits/808")), 0);
        // Posted first, because DoModal returns only after something has ended the dialog.
        fixture.Gui.System->PostAction([&] { dialog.EndModal(MModalValue::Ok); });
        EXPECT_EQ(dialog.DoModal(), MModalValue::Ok);
    }
    MXmlItem saved;
    saved.Load(file);
    EXPECT_NE(file.GetSTDString().find("Window_Directory_Samples.winstate"), std::string::npos);
    EXPECT_EQ(saved.GetAttribute("Root", MStringT<60>()).GetSTDString(), Home("data"));
    EXPECT_EQ(saved.GetAttribute("Path", MStringT<60>()).GetSTDString(), Home("data/Kits/808"));

    // The next dialog of the key opens there, a dialog of another key does not.
    MDirectoryDialog again(fixture.Window, "Samples", "Choose", Text(Home("other")), 1);
    // The folder "other" passed to this dialog gives way to the remembered root "data".
    again.Show();
    EXPECT_EQ(again.Tree->GetPath(nullptr).GetSTDString(), Home("data"));
    EXPECT_EQ(again.Tree->GetPath(again.Tree->Selected).GetSTDString(), Home("data/Kits/808"));
    // The dialog's state file holds root and folder; the tree inside it does not save a state of
    // its own.
    EXPECT_FALSE(again.Tree->WindowFlags.EnableSaveState);
    MDirectoryDialog other(fixture.Window, "Imports", "Choose", Text(Home("other")), 1);
    other.Show();
    EXPECT_EQ(other.Tree->GetPath(nullptr).GetSTDString(), Home("other"));
}

TEST(MDirectoryDialogTest, TheFolderFieldShowsTheChosenFolderBelowItsRoot)
{
    // The two folders differ only in letter case, so this test needs a file system that tells them
    // apart.
    std::filesystem::create_directories(Home("data/Kits"));
    std::filesystem::create_directories(Home("data/kits"));
    MControlFixture fixture;
    auto& field = PlaceControl<MDirectoryEdit>(fixture.Window, MRectT<int>(0, 0, 299, 29), "target", Text(Home("data")));
    fixture.Show();
    MChangeCounter changes(field);
    MOnNotifyParams click;
    // The dialog opens at the folder shown and chooses another: the field shows it and tells.
    const auto choose = [&](const std::string& folder, MModalValue::Enum end) {
        fixture.Gui.System->PostAction([&, folder, end] {
            // The newest window is the last in the list, which is the dialog that has just opened.
            MControl* dialog = fixture.Gui.Windows.Windows[fixture.Gui.Windows.Windows.Count - 1];
            auto* tree = dynamic_cast<MDirectoryTreeControl*>(dialog->SubControls[0]);
            ASSERT_NE(tree, nullptr);
            EXPECT_EQ(dialog->ID.GetSTDString(), "Directory_target");
            // Recorded before the selection is changed, so that the checks below can tell where
            // the dialog opened.
            Selected = tree->GetPath(tree->Selected).GetSTDString();
            tree->SetSelectedPath(Text(folder), 0);
            dialog->EndModal(end);
        });
        // Returns after the posted action has ended the dialog; the queue is then run so that a
        // waiting change notification is counted.
        field.OnSelectClick(click);
        fixture.RunQueued();
    };
    choose(Home("data/Kits"), MModalValue::Ok);
    EXPECT_EQ(Selected, Home("data"));
    // The field shows the path relative to its root: "data/Kits" below "data" reads "Kits".
    EXPECT_EQ(field.Edit->GetText().GetSTDString(), "Kits");
    EXPECT_EQ(changes.Count, 1);
    // The same folder again: no change; one differing only in letter case is another folder here.
    choose(Home("data/Kits"), MModalValue::Ok);
    EXPECT_EQ(Selected, Home("data/Kits")) << "the dialog opens at the folder shown";
    EXPECT_EQ(changes.Count, 1);
    choose(Home("data/kits"), MModalValue::Ok);
    EXPECT_EQ(field.Edit->GetText().GetSTDString(), "kits");
    EXPECT_EQ(changes.Count, 2);
    // Cancel leaves the field as it was.
    choose(Home("data"), MModalValue::Cancel);
    EXPECT_EQ(field.Edit->GetText().GetSTDString(), "kits");
    EXPECT_EQ(changes.Count, 2);
    // GetFolder joins root and shown text again, here "data" and "kits", into the full path.
    EXPECT_EQ(field.GetFolder().GetSTDString(), Home("data/kits"));
}
