#pragma once

#include "kernel/MKernelForward.h"
#include "kernel/MString.h"
#include "kernel/MStringList.h"

//==============================================================================
// Backup and restore of the presets of every product: all presets files below the per-user data
// root go into one large resource library (a ".presetbackup" file), and such a file brings them
// back, merged into the files that exist and written where none does. A backup file may come from
// another computer, so restore takes its item paths as outside input: only plain relative paths
// of presets files inside the root are written, never through a link. MPresetDialogs asks for
// the file and shows the reports.
//==============================================================================

/** The reports of a restore. */
struct MPresetRestoreResult
{
    /** Files written or merged. */
    int Restored = 0;
    /** The items' paths relative to the root (after renaming older names), in the library's order. */
    MStringList Processed;
    /** One line (with its line break) per file that failed or was replaced instead of merged, and per refused item. */
    MStringT<60> Errors;

    /** "Restore has been successful, processed …" or "There have been errors: …". */
    MStringT<60> GetReport() const;
};

namespace MPresetBackup
{
/** The folder below the per-user data root that keeps restore's safety copies; backups leave it out. */
inline constexpr char SafetyFolder[] = "PRESETBACKUP";
/** The library's directory root. */
inline constexpr char DirectoryRoot[] = "PresetBackup";
/** The library flags: items and directory compressed, Zstandard. */
inline constexpr int LibraryFlags = 0x23;
inline constexpr int LibraryQuality = 80;

/** The ".presets" files at any depth below root, relative to it, without the safety folder, in listing order. */
MStringList ListPresetFiles(const MStringT<60>& root);

/**
 * Writes the backup of every presets file below root into output (a new file beside it replaces
 * output only when the library is complete; a failure leaves output as it was) and returns the
 * files backed up. Throws MException on failure.
 */
MStringList Backup(const MStringT<60>& root, const MStringT<60>& output, MProgressWindowOrBar& progress);

/** "Backup has been successful, processed {0} preset files:\n\n{1}". */
MStringT<60> GetBackupReport(const MStringList& files);

/**
 * The relative path that an item path restores to ("…presets.xml" names of older versions
 * become ".presets" names), or false for a path that is refused: empty, absolute, with an empty,
 * "." or ".." component, a backslash or a NUL, inside the safety folder, or not naming a presets file.
 */
bool DecideRestorePath(const MStringT<60>& itemPath, MStringT<60>& relative);

/**
 * Restores the library at path into root. An MException outside the merging of one file (the
 * library cannot be read, a folder or file cannot be made) ends the restore and passes on; what
 * was restored before stays.
 */
MPresetRestoreResult Restore(const MStringT<60>& root, const MStringT<60>& path);
} // namespace MPresetBackup
