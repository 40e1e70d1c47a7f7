#pragma once

#include "kernel/MException.h"
#include "mwindows/core/MControl.h"
#include "mwindows/styles/MWindows.h"

#include <cassert>

// Small helpers shared by the standard dialogs' source files.

namespace MDialogsDetail
{
/** The dialogs run modal loops and paint: the GUI thread only, as the event pass. */
inline void AssertGUIThread()
{
    assert((MWindows::Instance == nullptr || MWindows::Instance->IsGUIThread()) &&
           "the standard dialogs run on the GUI thread only");
}

/**
 * The hidden root control of parent's module, under which a dialog's window is made. Throws
 * MException when parent belongs to no started GUI module (nothing could show the dialog).
 */
inline MControl& DialogRoot(MControl& parent)
{
    AssertGUIThread();
    if (parent.Module == nullptr || parent.Module->GetRootControl() == nullptr)
        throw MException::General("A dialog needs a control of a started GUI module.");
    return *parent.Module->GetRootControl();
}
} // namespace MDialogsDetail
