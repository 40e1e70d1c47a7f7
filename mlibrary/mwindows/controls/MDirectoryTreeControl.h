#pragma once

#include "kernel/MString.h"
#include "kernel/MStringList.h"
#include "mwindows/controls/MDirectoryTreeDynamic.h"
#include "mwindows/controls/MTreeControlT.h"
#include "mwindows/core/MContent.h"

class MLayout;

extern template class MTreeControlT<MDirectoryTreeDynamic>;

//==============================================================================
// MDirectoryTreeControl: the toolkit's folder tree, rooted at a chosen folder, with optional
// buttons to create, rename and delete folders and, over the whole file system, to jump to the
// user's folders, to a volume or to a favourite folder ("FavouritePaths.xml").
//==============================================================================

/**
 * A tree of directory nodes whose root row shows a label ("Root", or the root folder's path) in
 * the italic font. The root is opened whenever it is made. Owners ask for the selected folder
 * (GetPath(Selected)) and set the root and the selection by path; they hear of selection
 * changes through OnSelect and, after SetRootPath with notify, through OnChange.
 *
 * Folder names compare character for character (this system's names differ by letter case);
 * typed paths fall back to letter-case-blind matches where no exact one exists. The folder
 * commands ask through the registered MControlServices and show failures with its ShowError;
 * Delete and Rename refuse the tree's root, the user's own folders (home, desktop, documents,
 * downloads) and every folder above them, the entries of the file-system root and the volumes,
 * and the delete question names the folder's full path. Typed names holding "/", or "." or "..",
 * are refused. The favourites file is text XML in the per-user data root, rewritten whole
 * through a temporary file, so a failed write leaves the previous list. GUI thread only.
 */
class MDirectoryTreeControl : public MTreeControlT<MDirectoryTreeDynamic>
{
public:
    /** The root folder buttons' table size. */
    static constexpr int RootFolderCount = 5;

    /** A tree rooted at rootPath (open); icons: folder icons, ".dirsettings" and rows of 18 units at least. */
    MDirectoryTreeControl(MControl& parent, const MStringT<60>& key, const MStringT<60>& rootPath, char includeFiles, char icons);
    ~MDirectoryTreeControl() override;

    //==========================================================================
    // Root, paths and selection

    /**
     * Replaces the whole tree by a new root folder (open, with the options of the old root), with
     * the label path when showPath is set and path is neither empty nor "/", else "Root". With
     * notify, OnChange then OnSelect are queued.
     */
    void SetRootPath(const MStringT<60>& path, char notify, char showPath);
    /** The node's full path; the root's path for null (empty without a root). */
    MStringT<60> GetPath(MDirectoryTreeDynamic* node) const;
    /**
     * The node of a root-relative path (a leading "/" is skipped; an absolute path also reaches
     * the user's folders of the file-system root, which are named by their full paths); on a
     * step that matches no folder, the node reached when nearest is set, else null.
     */
    MDirectoryTreeDynamic* GetSubPathItem(const MStringT<60>& subPath, char nearest);
    /** Selects the node of a root-relative path (the nearest existing one), opening its ancestors. */
    void SetSelectedSubPath(const MStringT<60>& subPath, char notify);
    /** Selects the node of a full path; a path outside the root selects the root. */
    void SetSelectedPath(const MStringT<60>& path, char notify);
    /** The root row shows the label. */
    MContent GetItemContent(MDirectoryTreeDynamic& node, MListItemState::Set state) override;
    /** The tree's state; always true (a folder tree always has state to keep). */
    bool SaveState(MXmlItem& state) override;

    //==========================================================================
    // Buttons and commands

    /** Adds Create, Rename and Delete (below, or to layout) and, for a tree rooted at "/", the root folder, Drives and Favourites buttons. */
    void CreateButtons(MLayout* layout, char flat);
    /** Whether Delete and Rename refuse the node (see the class description). */
    bool IsProtected(MDirectoryTreeDynamic& node) const;
    /** The markup of the delete question for a folder's full path (escaped). */
    static MStringT<60> GetDeleteQuestion(const MStringT<60>& path);
    /** "FavouritePaths.xml" in the per-user data root. */
    static MStringT<60> GetFavouritesFile();

    void OnDirectoryCreate(MOnNotifyParams& params);
    void OnDirectoryRename(MOnNotifyParams& params);
    void OnDirectoryDelete(MOnNotifyParams& params);
    void OnRootDirectoryButton(MOnNotifyParams& params);
    void OnSelectRootDrive(MOnNotifyParams& params);
    void OnSelectRootDriveHandler(MOnNotifyParams& params);
    void OnFavourites(MOnNotifyParams& params);
    void OnFavouritesHandler(MOnNotifyParams& params);

    //==========================================================================
    // Data

    /** What the root row shows. */
    MContent RootLabel;
    /** The folders of the root folder buttons, by button index (looked up, not made: a missing one leads to the nearest folder above it). */
    MStringList RootFolderPaths;
    /** The paths of the drive or favourites menu opened last, by item ID. */
    MStringList MenuPaths;
    /** The options new roots get while the tree has none. */
    char IncludeFiles = 0;
    char Icons = 0;

private:
    void SetRootLabel(const MStringT<60>& text);
    /** Removes the folder from the favourites file; false when it is not there (nor the file, nor a whole one). Throws MException. */
    bool RemoveFavourite(const MStringT<60>& folder);
};
