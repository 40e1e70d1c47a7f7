#pragma once

#include "kernel/MKernelForward.h"
#include "kernel/MString.h"
#include "mwindows/MWindowsForward.h"

class MPresetManager;

//==============================================================================
// The preset window's commands that ask in the standard dialogs: backup and restore of the
// presets of every product, export and import of one folder. Each asks for its file or folder,
// runs the plain function of MPresetBackup or MPresetTransfer and shows what came of it: the
// report, the items refused, the files that failed. The window's buttons call them and rebuild
// the window's tree when they say so. GUI thread only.
//==============================================================================

namespace MPresetDialogs
{
/** The file dialog key of backup and restore: both open where the last backup was chosen. */
inline constexpr char BackupKey[] = "BackupPresets";
/** The file dialog key of export and import. */
inline constexpr char ExportKey[] = "ExportPresets";
/** The folder dialog key of "Import all". */
inline constexpr char ImportAllKey[] = "ImportAllFiles";
/** The import dialog's field for text put in front of every imported preset's information. */
inline constexpr char InformationField[] = "Info";

/**
 * Asks for a ".presetbackup" file to save and backs up every presets file below the per-user
 * data root into it under a progress window; shows the report, or the error (the file then stays
 * as it was).
 */
void Backup(MControl& window);

/**
 * Asks for a ".presetbackup" file, confirms, and restores it into the per-user data root; shows
 * the report (refused items among its errors) or the error that ended the restore. Returns true
 * when the restore ran: the manager has then read its file again, so elements of its former tree
 * are gone and the window rebuilds its tree.
 */
bool Restore(MControl& window, MPresetManager& manager);

/** Asks for a ".mpresets" file to save and exports folder (an element of the manager's tree) into it; shows an error. */
void Export(MControl& window, const MXmlItem& folder);

/**
 * Asks for a ".mpresets" file and for text to put in front of the information, then whether its
 * presets go next to folder's or in their place; stores the manager's file and shows the count.
 * An error is shown and the manager reads its file again. Returns true when the tree changed or
 * was read again (folder may then be gone: the window rebuilds its tree).
 */
bool Import(MControl& window, MPresetManager& manager, MXmlItem& folder);

/**
 * Asks for a folder and merges every ".mpresets" file below it into folder with category
 * folders; a file changes the folder only when all of it merged, and the files that failed are
 * listed in one error. Stores the manager's file and shows the count; an error outside one file
 * is shown and the manager reads its file again. Returns true when the tree changed or was read
 * again (the window rebuilds its tree).
 */
bool ImportAll(MControl& window, MPresetManager& manager, MXmlItem& folder);
} // namespace MPresetDialogs
