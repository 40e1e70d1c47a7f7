#include "mwindows/controls/MFileDialog.h"

#include "kernel/MException.h"
#include "mwindows/styles/MWindows.h"

namespace
{
/** The module's hidden root control of the opener, under which the dialog becomes a window. */
MControl& RootOf(MControl& opener)
{
    if (opener.Module == nullptr || opener.Module->GetRootControl() == nullptr)
        throw MException(MStringT<60>(), "The file dialog needs an opener inside a GUI module.", 0);
    return *opener.Module->GetRootControl();
}
} // namespace

MStringT<60> MFileDialog::GetWindowName(const MStringT<60>& key)
{
    MStringT<60> name("File_");
    name << key;
    return name;
}

MFileDialog::MFileDialog(MControl& opener, const MStringT<60>& key, char save, const MStringT<60>& title,
                         const MFileFilter& filter, const MStringT<60>& initialPath, MSet<short> options)
    : MFileDialog(opener, key, save, title, &filter, initialPath, options)
{
}

MFileDialog::MFileDialog(MControl& opener, const MStringT<60>& key, char save, const MStringT<60>& title,
                         const MFileFilter* filter, const MStringT<60>& initialPath, MSet<short> options)
    : MWindow(RootOf(opener), GetWindowName(key))
{
    MControl* owner = opener.Window != nullptr && opener.Window->Flags.HasSystemWindow ? opener.Window : nullptr;
    MakeWindow(owner, title, true, MVector2DT<int>(0, 0), MVector2DT<int>(1, 1), false, false);
    // A throwing Init destroys the window with this object.
    Init(save, initialPath, filter, options);
}

MFileDialog::~MFileDialog() = default;

void MFileDialog::Init(char, const MStringT<60>&, const MFileFilter*, MSet<short>)
{
    // FIXME: the dialog's contents need the file list, the path edit and the filter selector,
    // which are not part of the library yet; until then opening a file dialog fails cleanly.
    throw MException(MStringT<60>(), "The file dialog is not available yet.", 0);
}
