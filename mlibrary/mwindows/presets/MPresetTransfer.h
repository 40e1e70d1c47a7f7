#pragma once

#include "kernel/MKernelForward.h"
#include "kernel/MString.h"
#include "kernel/MStringList.h"

//==============================================================================
// Export and import of preset folders: a folder with its presets and sub-folders goes into one
// ".mpresets" file (its element as binary XML in a zlib stream) and comes back into any folder of
// any product, next to the presets there or in their place; "Import all" merges every such file
// below a directory. Imported files come from other people: they are read within a size bound,
// and only a tree of folders and presets is taken. MPresetDialogs asks for the files and shows
// the results.
//==============================================================================

/** The outcome of importing every file below a directory. */
struct MPresetImportAllResult
{
    /** Presets added from the files that merged. */
    int Added = 0;
    /** One entry per file that could not be read or merged: its path, ": " and the message. */
    MStringList Failures;
};

namespace MPresetTransfer
{
/** The largest file that import reads. */
inline constexpr long long MaxImportedFile = 64LL << 20;

/** Writes the folder element (and everything below it) to path as compressed binary XML; the file replaces path whole. */
void Export(const MXmlItem& folder, const MStringT<60>& path);

/**
 * Reads an exported file into tree. Throws MException when it is too large, cannot be read, or
 * holds anything but folders ("Directory" with a "Name") and presets below its root.
 */
void LoadExported(MXmlItem& tree, const MStringT<60>& path);

/** Puts text in front of the "info" of every preset at any depth of tree (trimmed at both ends); nothing for an empty text. */
void PrefixInformation(MXmlItem& tree, const MStringT<60>& text);

/** Replaces the folder's children by copies of the imported root's children; returns the presets it then holds. */
int ImportReplace(MXmlItem& folder, const MXmlItem& imported);

/** Merges the imported tree into the folder, every preset added; returns how many. */
int ImportAdd(MXmlItem& folder, MXmlItem& imported);

/**
 * Merges every ".mpresets" file below directory into the folder, with category folders. A file
 * changes the folder only when all of it merged; the files that failed are listed.
 */
MPresetImportAllResult ImportAll(MXmlItem& folder, const MStringT<60>& directory);
} // namespace MPresetTransfer
