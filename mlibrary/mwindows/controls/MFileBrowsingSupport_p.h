#pragma once

#include "kernel/MString.h"

class MControl;

// What the folder tree, the file list and the file dialogs share: names typed by the user, names
// put into markup, and their popup menus.

namespace MFileBrowsing
{
/**
 * The natural order of names: runs of digits at the start or after a blank compare as numbers
 * ("take 2" before "Take 10"), letters without regard to case ("b10" before "B2").
 */
int CompareNatural(const MStringT<60>& a, const MStringT<60>& b);

/** Whether the path is "/" or empty. */
bool IsFileSystemRoot(const MStringT<60>& path);

/** Whether path is folder itself or lies below it, compared character for character (names differ by case here). */
bool IsAtOrBelow(const MStringT<60>& path, const MStringT<60>& folder);

/**
 * The path relative to the root folder, both normalised: empty for the root itself, the path
 * below it, the path itself for the file-system root, and ".." before the path for one outside
 * the root (a step that names no folder).
 */
MStringT<60> RelativeToRoot(const MStringT<60>& path, const MStringT<60>& root);

/** The text with "&", "<" and ">" written as entities: a file name shows in markup as it is. */
MStringT<60> EscapeMarkup(const MStringT<60>& text);

/** The text without blanks (and other white space) at either end. */
MStringT<60> Trim(MStringT<60> text);

/**
 * Throws MException ("The name "{0}" cannot be used: a name may not contain "/" and may not be
 * "." or "..".") for a typed file or folder name that would name another place than a new entry
 * of its folder: one holding "/" or a zero character, or "." or "..".
 */
void CheckTypedName(const MStringT<60>& name);

/**
 * The hidden root control of the opener's GUI module, under which a dialog becomes a window of
 * its own. Throws MException when the opener belongs to no started GUI module.
 */
MControl& GetDialogRoot(MControl& opener);

/** The window of opener that a dialog's window belongs to; null when it has no native window. */
MControl* GetDialogOwner(MControl& opener);

/** The message of an MException as a content for the error dialog, shown over parent (nothing without services). */
void ShowError(MControl& parent, const MStringT<60>& message);
} // namespace MFileBrowsing
