#pragma once

// The message boxes of the installer's interactive runs. Silent runs never call them: their
// messages go to the log and the console where they arise.

#include "kernel/MString.h"

class MControl;

namespace MStowbayDialogs
{
/** An error box over `parent` with an empty title; returns when it is closed. GUI thread. */
void ShowError(MControl& parent, const MStringT<60>& text);

/** A notice with a "Close" button over `parent`; returns when it is closed. GUI thread. */
void ShowInfo(MControl& parent, const MStringT<60>& text);

/** A notice with an "Ok" button over `parent`; returns when it is closed. GUI thread. */
void ShowInfoOK(MControl& parent, const MStringT<60>& text);
} // namespace MStowbayDialogs
