#pragma once

#include "kernel/MFileIterator.h"
#include "kernel/MList.h"
#include "kernel/MString.h"
#include "graphics/MBitmap.h"
#include "mwindows/controls/MListBox.h"
#include "mwindows/controls/MListBoxItem.h"

class MLayout;

//==============================================================================
// MFileListBox: the files of one folder (and, when asked, its sub-folders) that a file-type
// filter accepts, in natural order, with rename and delete.
//==============================================================================

/** One entry of a file list: a file or a sub-folder of the list's folder. */
class MFileListBoxItem : public MListBoxItemWithFeatures
{
public:
    /** The show name (single line), with the entry's icon, or the "directory" icon for a folder without one. */
    MContent GetContent(MListBox& box, MListItemState::Set state) override;
    int GetItemHeight(MListBox& box, int width, MListItemState::Set state) override;
    bool CanGenerateID() const override { return true; }
    /** The name: saved selections name files. */
    MStringT<60> GetItemID() const override { return Name; }
    /** The name against text in natural order (0: equal). */
    int Compare(const MStringT<60>& text) const override;

    /** As listed: the file name with its extension, or the folder's name. */
    MStringT<60> Name;
    /** What the row shows and the sort key. */
    MStringT<60> ShowName;
    bool IsDirectory = false;
    /** Scratch bitmap handed to the icon look-up; shown when it ends up with a size. */
    MBitmap Bitmap;
    /** The icon MFile::GetFileIcon found (not owned). */
    MBitmap* SystemIcon = nullptr;
};

/**
 * The entries of one folder: with show directories its sub-folders (not those whose names begin
 * with "."), then the files the filter accepts (all files without one); sorted files first,
 * each group by show name in natural order. With a filter of exactly one extension the show
 * names leave it out, and a rename adds it back unless the new name already ends with it
 * (letter case ignored). The list does not watch the folder: it changes with SetPath and with
 * its own rename and delete.
 *
 * Rename and delete work on the current entry only when it is a file (a folder entry, or none,
 * is refused); typed names holding "/", or "." or "..", are refused; the delete question names
 * the entry in escaped markup. Questions, text entry and errors go through the registered
 * MControlServices. The filter is not owned; the caller keeps it alive. GUI thread only.
 */
class MFileListBox : public MListBoxWithListT<MListBoxItemProvider_FromList<MList<MFileListBoxItem>>>
{
public:
    /** An empty list (its columns follow its width); with show icons, rows of 18 units at least. */
    MFileListBox(MControl& parent, const MStringT<60>& key, char showDirectories, char showIcons);
    ~MFileListBox() override;

    /** Lists the folder through the filter (kept, not owned; null: every file), sorted, and refreshes. */
    void SetPath(const MStringT<60>& path, const MFileFilter* filter);
    /** The name for a directory entry; for a file without its extension under a one-extension filter. */
    MStringT<60> GenerateShowName(const MFileListBoxItem& item) const;
    /** The current entry's full path when it is a file, else empty. */
    MStringT<60> GetSelectedFilePath() const;
    /** The current entry when it is a file, else null. */
    MFileListBoxItem* GetCurrentFile() const;
    /** The first entry whose name equals name in natural order; -1 when none. */
    int FindItem(const MStringT<60>& name) const;

    /** Asks, then deletes the current file; always takes the key. */
    bool OnDeleteKey() override;
    void OnFileDelete();
    void OnFileDelete(MOnNotifyParams& params);
    /** Asks for a new name and renames the current file. */
    void OnFileRename(MOnNotifyParams& params);
    /** Adds "Rename" and "Delete" (below, or to layout); flat: without background. */
    void CreateButtons(MLayout* layout, char flat);

    /** The one extension of a filter that has exactly one in all its groups; empty otherwise (and for null). */
    static MStringT<60> GetSingleExtension(const MFileFilter* filter);
    /** The name with "." and the extension appended, unless it already ends with them (letter case ignored). */
    static MStringT<60> WithExtension(const MStringT<60>& name, const MStringT<60>& extension);

    MStringT<60> Path;
    const MFileFilter* Filter = nullptr;
    bool ShowDirectories = false;
    bool ShowIcons = false;

private:
    void Sort();
};
