#include "mwindows/controls/MDirectoryDialog.h"

#include "kernel/MVariant.h"
#include "kernel/MXmlItem.h"
#include "mwindows/controls/MDirectoryTreeControl.h"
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
    state.SetAttribute("Path", MVariant(Tree->GetPath(Tree->Selected)));
    return true;
}

void MDirectoryDialog::LoadState(MXmlItem& state)
{
    MControl::LoadState(state);
    if (!Tree->WindowFlags.EnableSaveState)
        return;
    if (state.HasAttribute("Root"))
        Tree->SetRootPath(state.GetAttribute().GetString(), 0, 0);
    if (state.HasAttribute("Path"))
    {
        Tree->SetSelectedPath(state.GetAttribute().GetString(), 0);
        Tree->WindowFlags.EnableSaveState = false;
    }
}
