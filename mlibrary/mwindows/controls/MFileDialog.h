#pragma once

#include "kernel/MEvent.h"
#include "kernel/MFileIterator.h"
#include "kernel/MString.h"
#include "graphics/MSet.h"
#include "mwindows/core/MControl.h"

#include <cstdint>

//==============================================================================
// MFileDialog: the toolkit's dialog for choosing a file to open or a name to save under. This
// is its construction; the contents (path, file list, name, filter and buttons) come from Init.
//==============================================================================

/**
 * A window of the opener's module named "File_" followed by the dialog's key (the key also names
 * its saved state), a native window over the opener's window. A failing Init leaves nothing
 * behind: the window is destroyed and the exception passes to the opener. GUI thread only.
 */
class MFileDialog : public MWindow
{
public:
    /** With a filter (the dialog keeps its address; the filter must outlive the dialog). */
    MFileDialog(MControl& opener, const MStringT<60>& key, char save, const MStringT<60>& title,
                const MFileFilter& filter, const MStringT<60>& initialPath, MSet<short> options);
    /** With a filter or none (null). */
    MFileDialog(MControl& opener, const MStringT<60>& key, char save, const MStringT<60>& title,
                const MFileFilter* filter, const MStringT<60>& initialPath, MSet<short> options);
    ~MFileDialog() override;

    /** The name of the dialog's window for a key: "File_" followed by the key. */
    static MStringT<60> GetWindowName(const MStringT<60>& key);
    /** Builds the dialog's contents for opening or saving, starting at initialPath. */
    void Init(char save, const MStringT<60>& initialPath, const MFileFilter* filter, MSet<short> options);

    /** The dialog's own file types (empty until its contents add some). */
    MFileFilter Filter;
    MEvent<MOnNotifyParams> OnNotify;
    /** The child controls that Init creates; null until then. */
    MControl* PathControl = nullptr;
    MControl* FileSelector = nullptr;
    MControl* FileNameControl = nullptr;
    MControl* FilterControl = nullptr;
    MControl* CustomControl = nullptr;
    MControl* OkButton = nullptr;
    MControl* CancelButton = nullptr;
    std::int64_t Reserved = 0;
};
