#pragma once

#include "kernel/MString.h"
#include "mwindows/controls/MPanel.h"
#include "mwindows/core/MControl.h"

class MButton;
class MDirectoryTreeControl;
class MEdit;

//==============================================================================
// MDirectoryDialog: the toolkit's modal window for choosing a folder; MDirectoryEdit: a folder
// field that opens one.
//==============================================================================

/**
 * A window "Directory_" followed by the dialog's key (which also names its saved state), owned by
 * the opener's window: a folder tree with its buttons ("tree"), an empty container for the
 * caller's controls ("custom") and, when asked, Ok and Cancel. It remembers its root and its
 * last folder per key. The caller runs it with DoModal and, after Ok, reads the chosen folder
 * with Tree->GetPath(Tree->Selected). Throws MException when the opener belongs to no started
 * GUI module. GUI thread only.
 */
class MDirectoryDialog : public MWindow
{
public:
    MDirectoryDialog(MControl& opener, const MStringT<60>& key, const MStringT<60>& title, const MStringT<60>& rootPath,
                     char okCancel);
    ~MDirectoryDialog() override;

    /** The name of the dialog's window for a key: "Directory_" followed by the key. */
    static MStringT<60> GetWindowName(const MStringT<60>& key);

    /** The window's state, then "Root" and "Path" (the selected folder, or the root), both absolute; true. */
    bool SaveState(MXmlItem& state) override;
    /**
     * The window's state; then, while the tree's state is enabled, "Root" becomes the root and
     * "Path" the selection, after which the tree's state is switched off. A caller that opens
     * the dialog at a folder of its own switches it off first.
     */
    void LoadState(MXmlItem& state) override;

    MDirectoryTreeControl* Tree = nullptr;
    MContainer* Custom = nullptr;
};

/**
 * A folder field: a one-line edit ("path", the folder relative to the root path) with a "select"
 * button that opens a folder dialog at the folder shown; its window is "Directory_" followed by
 * the field's control identifier. OnChange is queued when the text changes by typing and when
 * the dialog chose another folder than the one shown (compared character for character, as
 * folder names on this system are). GUI thread only.
 */
class MDirectoryEdit : public MPanel
{
public:
    MDirectoryEdit(MControl& parent, const MStringT<60>& key, const MStringT<60>& rootPath);
    ~MDirectoryEdit() override;

    /** The children's state (the text), then OnStateLoaded at once. */
    void LoadState(MXmlItem& state) override;
    /** The full path of the folder shown. */
    MStringT<60> GetFolder() const;
    /** The select button shows the text "Browse" beside the search icon instead of the icon alone, repainted. */
    void SetButtonContent();
    /** Opens the folder dialog at the folder shown and shows the folder chosen with Ok. */
    void OnSelectClick(MOnNotifyParams& params);
    void OnEditChange(MOnNotifyParams& params);

    MEdit* Edit = nullptr;
    /** The dialog's root and the base of the text shown. */
    MStringT<60> RootPath;
    MButton* SelectButton = nullptr;
};
