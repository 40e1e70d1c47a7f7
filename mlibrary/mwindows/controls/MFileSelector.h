#pragma once

#include "kernel/MEvent.h"
#include "kernel/MFileIterator.h"
#include "kernel/MString.h"
#include "kernel/MStringList.h"
#include "graphics/MSet.h"
#include "mwindows/controls/MPanel.h"

class MDirectoryTreeControl;
class MFileListBox;
class MSplitter;

//==============================================================================
// MFileSelector: a folder tree beside a file list, separated by a splitter.
//==============================================================================

/**
 * Selecting a folder in the tree ("DirectoryTree") lists its files in the list ("FileList");
 * double-clicking a folder entry opens it in the tree; double-clicking a file, the Previous,
 * Random and Next buttons and a file dropped on the selector choose a file, which OnFileChoice
 * announces. The tree may be limited to a sub-tree (the root path); the list shows what the
 * filter accepts (not owned; the caller keeps it alive). Folder names and paths compare
 * character for character. GUI thread only.
 */
class MFileSelector : public MPanel
{
public:
    /** Bits of Options. */
    enum OptionBits : short
    {
        /** Small captions: "Directory tree" and "Available files". */
        SmallCaptions = 0x01,
        TreeButtons = 0x02,
        ListButtons = 0x04,
        TreeIcons = 0x08,
        ListIcons = 0x10,
        /** With a one-extension filter the list shows no file icons even with ListIcons. */
        NoIconsForOneExtension = 0x20,
        /** No splitter: the tree is made but hidden, and the list fills the selector. */
        NoSplitter = 0x40,
        /** Previous, Random and Next above the list. */
        StepButtons = 0x80,
    };

    MFileSelector(MControl& parent, const MStringT<60>& key, const MStringT<60>& rootPath, const MFileFilter* filter,
                  MSet<short> options);
    ~MFileSelector() override;

    //==========================================================================
    // MControl

    std::uint8_t DetectResizability() override { return 3; }
    /** The tree and the list take the selector's colorize colour. */
    void InitializeControl() override;
    void GetHelpInfo(MXmlItem& help) override;
    bool HasHelpInfo() override { return true; }
    /** Moves to the first dropped file's folder and chooses the file. */
    bool AcceptFiles(MStringList& paths) override;
    /** The tree's folder first, then the list's selection in it. */
    void LoadState(MXmlItem& state) override;

    //==========================================================================
    // Folder and file

    /** Lists the tree's folder (the selected one, else the root) and selects fileName when it is there. */
    void ReloadFileList(const MStringT<60>& fileName);
    /** Makes path the tree's root (no notification) when it is another folder, and lists it. */
    void SetRootPath(const MStringT<60>& path, char showPath);
    /** Moves the tree to a folder given relative to the root (the nearest existing one) and selects fileName in it. */
    void SetSubPath(const MStringT<60>& subPath, const MStringT<60>& fileName);
    /** Moves to the folder of an absolute path and selects its file (a folder's path: no file). */
    void SetFilePath(const MStringT<60>& path);
    /** Takes the filter and lists again, keeping the current file selected. */
    void SetFilter(const MFileFilter* filter);
    /** Appends the full paths of the selected entries (or, when it is still empty, of the current file). */
    void GetFilePathMultiSelect(MStringList& paths) const;
    /** The folder the list shows. */
    MStringT<60> GetFolder() const;

    //==========================================================================
    // Handlers

    void OnTreeSelChange(MOnNotifyParams& params);
    void OnFileDblClickHandler(MOnNotifyParams& params);
    void OnFileClickHandler(MOnNotifyParams& params);
    void OnListSelChange(MOnNotifyParams& params);
    /** Previous and Next: the step stored on the button. */
    void OnNextFile(MOnNotifyParams& params);
    void OnRandomFile(MOnNotifyParams& params);

    //==========================================================================
    // Data

    const MFileFilter* Filter = nullptr;
    MSet<short> Options;
    /** The root given was "/" or empty: the whole file system. */
    bool UnrestrictedRoot = false;
    MSplitter* Splitter = nullptr;
    MDirectoryTreeControl* Tree = nullptr;
    MFileListBox* List = nullptr;
    /** The tree's selection changed (queued). */
    MEvent<MOnNotifyParams> OnDirectory;
    /** A left click on the list (queued). */
    MEvent<MOnNotifyParams> OnFileClick;
    /** A file was chosen (queued). */
    MEvent<MOnNotifyParams> OnFileChoice;

    static const char* const HelpText;

private:
    void QueueChange();
    void QueueFileChoice();
};
