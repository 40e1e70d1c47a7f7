#pragma once

#include "kernel/MFileIterator.h"
#include "kernel/MPathFormat.h"
#include "kernel/MString.h"
#include "graphics/MBitmap.h"
#include "graphics/MStyleEnums.h"
#include "mwindows/controls/MTree.h"
#include "mwindows/core/MContent.h"

#include <cstdint>
#include <string_view>

class MControl;

//==============================================================================
// MDirectoryTreeDynamic: the node of the toolkit's directory trees, one per folder of the file
// system below a root folder. It reads its sub-folders only when the tree first needs them and
// forgets them when it is closed, so a tree over the whole file system costs no more than the
// branches that are open.
//==============================================================================

/** The per-folder settings a ".dirsettings" file gives. */
struct MDirectorySettings
{
    /** An MStdFont index; -1 when the file names none. */
    std::int32_t Font = -1;
    bool HasPriority = false;
    signed char Priority = 0;
};

/**
 * A folder (or, with the include-files option, a file) below the root. Its name is the entry's
 * name as listed (for the root: the root folder's path; for the user's folders of the root
 * listing and for volumes: an absolute path), its ID in saved tree paths compared character for
 * character, since names on this system differ by letter case. Children are sorted by priority
 * (smaller first), then files before folders, then names in natural order.
 *
 * With the icons-and-settings option each child looks up its icon (MFile::GetFileIcon) and
 * reads the ".dirsettings" of its folder: a text XML file of at most SettingsSizeLimit bytes
 * whose root element may carry "font" (a standard font name) and "priority" (-128 … 127). The
 * file comes from any folder the user browses (sticks, volumes, other people's folders), so
 * nothing else of it is read and anything wrong with it leaves the node's defaults.
 *
 * Reading a folder never reports an error: a folder that cannot be listed, or vanishes while it
 * is listed, has no children. Owned by its parent (the root by the tree). GUI thread only.
 */
class MDirectoryTreeDynamic : public MDirectoryTreeBase, public MTreeT<MDirectoryTreeDynamic>
{
public:
    static constexpr bool LazyChildren = true;
    /** ".dirsettings" files larger than this are ignored. */
    static constexpr std::int64_t SettingsSizeLimit = 4096;
    /** Sorting keeps its scratch memory on the stack below this many children, on the heap from it on. */
    static constexpr int HeapSortThreshold = 25600;

    /** A root node for a folder path (the display name stays empty); no disk access. */
    MDirectoryTreeDynamic(const MStringT<60>& path, char includeFiles, char iconsAndSettings, char priority);
    /** A child node from one entry of the folder parentPath (note the order of the two options). */
    MDirectoryTreeDynamic(const MStringT<60>& parentPath, char iconsAndSettings, char includeFiles, const MFileDescriptor& entry);

    //==========================================================================
    // What the tree asks of its nodes

    /** Appends the folder's sub-folders (not hidden ones) and, with include files, its files, sorted. */
    void LoadSubItems();
    /** Not IsEmpty. */
    bool HasChildren() { return !IsEmpty(); }
    MStringT<60> GetID() const { return Name; }
    static bool IsSameID(const MStringT<60>& a, const MStringT<60>& b) noexcept { return MPathFormat<0>::IsSamePath(a, b); }
    /** The row: the display name (single line), the icon, the settings' font. */
    MContent GetContent(MControl& tree, MListItemState::Set state);

    //==========================================================================
    // Paths and children

    /** The node's full path. */
    MStringT<60> GetPath() const;
    /** The node's path relative to the root; empty for the root. */
    MStringT<60> GetSubPath() const;
    /**
     * True when the folder has no sub-folder that is not hidden. Lists the folder at most once,
     * up to its first visible sub-folder, and remembers the answer for the node's life; a volume
     * is never examined and counts as not empty; a file has no children.
     */
    bool IsEmpty();
    /** The index of the child named name: the first one named exactly so, else the first one equal in natural order (letter case ignored); -1 when none. */
    int SearchChild(const MStringT<60>& name);

    /**
     * The settings of a ".dirsettings" file's text: "font" (empty or unknown: normal) and
     * "priority" (held to -128 … 127) of its root element. Text XML only; a longer text than
     * SettingsSizeLimit, or one that is not XML, gives no settings.
     */
    static MDirectorySettings ParseSettings(std::string_view text);

    //==========================================================================
    // Data

    char IncludeFiles = 0;
    char IconsAndSettings = 0;
    /** An MStdFont index for the row; -1: the tree's font. */
    std::int32_t Font = -1;
    /** The root's full path; empty for other nodes. */
    MStringT<60> RootPath;
    /** Scratch bitmap handed to the icon look-up; shown when it ends up with a size. */
    MBitmap Bitmap;
    /** The icon MFile::GetFileIcon found (not owned); null when none. */
    MBitmap* Icon = nullptr;

    /** Test seam: every folder entry IsEmpty and LoadSubItems have read, counted (GUI thread only). */
    static std::int64_t EntriesRead;

private:
    void ReadSettings(const MStringT<60>& path);
};
