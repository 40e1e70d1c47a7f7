/*
 * Runs folder choice through one tree control: the dialog wraps the tree in a modal window, and
 * the field opens the dialog and turns the result back into text. Absolute paths travel between
 * the two while the edit normally holds text relative to RootPath, so GetFolder converts on the
 * way in and RelativeToRoot on the way out. The tree's EnableSaveState flag decides who picks the
 * starting folder: the saved state while it is on, the caller once it is off.
 */
#include "mwindows/controls/MDirectoryDialog.h"

#include "kernel/MPathFormat.h"
#include "kernel/MVariant.h"
#include "kernel/MXmlItem.h"
#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MDirectoryTreeControl.h"
#include "mwindows/controls/MEdit.h"
#include "mwindows/controls/MFileBrowsingSupport_p.h"
#include "mwindows/controls/MPanel.h"
#include "mwindows/layouts/MLayoutSide.h"

//==============================================================================
// MDirectoryDialog

MStringT<60> MDirectoryDialog::GetWindowName(const MStringT<60>& key)
{
    MStringT<60> name("Directory_");
    name << key;
    return name;
}

MDirectoryDialog::MDirectoryDialog(MControl& opener, const MStringT<60>& key, const MStringT<60>& title,
                                   const MStringT<60>& rootPath, char okCancel)
    : MWindow(MFileBrowsing::GetDialogRoot(opener), GetWindowName(key))
{
    MakeWindow(MFileBrowsing::GetDialogOwner(opener), title, true, MVector2DT<int>(0, 0), MVector2DT<int>(1, 1), false, false);
    Tree = new MDirectoryTreeControl(*this, "tree", rootPath, 0, 1);
    SetClientLayout(Tree);
    Tree->MinimalClientSize = MVector2DT<int>(300, 300);
    // With a null layout the tree makes its own bottom layout for the buttons. The column of root
    // folders is added only when rootPath is the file-system root.
    Tree->CreateButtons(nullptr, 0);
    Custom = new MContainer(*this, "custom");
    if (okCancel)
        CreateOkCancelButtons(0);
    auto* bottom = new MLayoutBottom(*this);
    bottom->Add(*Custom);
}

MDirectoryDialog::~MDirectoryDialog() = default;

bool MDirectoryDialog::SaveState(MXmlItem& state)
{
    MControl::SaveState(state);
    state.SetAttribute("Root", MVariant(Tree->GetPath(nullptr)));
    // Without a selection GetPath falls back to the root, so "Path" then equals "Root".
    state.SetAttribute("Path", MVariant(Tree->GetPath(Tree->Selected)));
    return true;
}

void MDirectoryDialog::LoadState(MXmlItem& state)
{
    MControl::LoadState(state);
    if (!Tree->WindowFlags.EnableSaveState)
        return;
    // GetAttribute takes no name and reads the attribute HasAttribute has just found, so the two
    // calls stay paired. The root goes first because "Path" is looked up below it.
    if (state.HasAttribute("Root"))
        Tree->SetRootPath(state.GetAttribute().GetString(), 0, 0);
    if (state.HasAttribute("Path"))
    {
        Tree->SetSelectedPath(state.GetAttribute().GetString(), 0);
        Tree->WindowFlags.EnableSaveState = false;
    }
}

//==============================================================================
// MDirectoryEdit

MDirectoryEdit::MDirectoryEdit(MControl& parent, const MStringT<60>& key, const MStringT<60>& rootPath)
    : MPanel(parent, key), RootPath(rootPath)
{
    Edit = new MEdit(*this, "path", MStringT<60>(), 1);
    SetClientLayout(Edit);
    Edit->Flags.UseParentHelp = true;
    Edit->OnChange.Add(this, &MDirectoryEdit::OnEditChange);
    SelectButton = new MButton(*this, "select", MContent(MStdIcon::Search), MButton::Handler(this, &MDirectoryEdit::OnSelectClick));
    SelectButton->Flags.UseParentHelp = true;
    SelectButton->LayoutRatio.X = 0;
    SelectButton->MinimalClientSize.X = 50;
    (new MLayoutRight(*this))->Add(*SelectButton);
}

MDirectoryEdit::~MDirectoryEdit() = default;

void MDirectoryEdit::OnEditChange(MOnNotifyParams&)
{
    // A new record makes this field the sender; receivers do not see the inner edit.
    MOnNotifyParams params;
    params.Sender = this;
    OnChange.Execute(MEventProcessor::Global, params);
}

void MDirectoryEdit::LoadState(MXmlItem& state)
{
    MControl::LoadState(state);
    MOnNotifyParams params;
    params.Sender = this;
    OnStateLoaded.ExecuteImmediately(params);
}

MStringT<60> MDirectoryEdit::GetFolder() const
{
    // With the root /home/a, the text "docs" gives /home/a/docs, while a typed /tmp is returned as
    // it is.
    const MStringT<60> text = Edit->GetText();
    // The text is relative to the root, unless someone typed a full path.
    return text.GetLength() > 0 && text.GetAt(0) == '/' ? text : MPathFormat<0>::AppendPath(RootPath, text);
}

void MDirectoryEdit::SetButtonContent()
{
    SelectButton->SetContent(MContent("Browse", MStdIcon::Search, MSide::Right));
}

void MDirectoryEdit::OnSelectClick(MOnNotifyParams&)
{
    MDirectoryDialog dialog(*this, ID, "Select path", RootPath, 1);
    // The dialog opens at the folder shown, not at the one it remembers.
    dialog.Tree->WindowFlags.EnableSaveState = false;
    const MStringT<60> old = Edit->GetText();
    // A folder that no longer exists selects the nearest one above it that the tree finds, without
    // an event.
    dialog.Tree->SetSelectedPath(GetFolder(), 0);
    if (dialog.DoModal() != MModalValue::Ok)
        return;
    const MStringT<60> text = MFileBrowsing::RelativeToRoot(dialog.Tree->GetPath(dialog.Tree->Selected), RootPath);
    Edit->SetText(text);
    // The text shown before the dialog is the yardstick: confirming the same folder with Ok queues
    // no change event here.
    if (MPathFormat<0>::IsSamePath(text, old))
        return;
    MOnNotifyParams params;
    params.Sender = this;
    OnChange.Execute(MEventProcessor::Global, params);
}
