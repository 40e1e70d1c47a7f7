#pragma once

#include "kernel/MString.h"
#include "mwindows/core/MControl.h"

class MContainer;
class MDirectoryTreeControl;

//==============================================================================
// MDirectoryDialog: the toolkit's modal window for choosing a folder.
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
