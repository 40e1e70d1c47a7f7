#pragma once

#include "kernel/MEvent.h"
#include "kernel/MFileIterator.h"
#include "kernel/MString.h"
#include "graphics/MSet.h"
#include "mwindows/core/MControl.h"

#include <cstdint>
#include <memory>

class MAudioBuffer;
class MButton;
class MContainer;
class MEdit;
class MFileSelector;

//==============================================================================
// MFileDialog: the toolkit's own modal window for choosing a file to open or a name to save
// under, around a file selector; it remembers per key its folder, file name, filter and size.
//==============================================================================

/**
 * A window "File_" followed by the dialog's key (which names its saved state), owned by the
 * opener's window. Above the selector the folder relative to the selector's root ("path", with a
 * Locate button); below it the caller's container ("custom"), the filter button when the
 * caller's filter has several groups ("filter"), the file name in save mode ("filename"), and Ok
 * and Cancel. The caller runs it with DoModal (1: a file was accepted) and reads
 * GetFilePath(). A dialog closed with Cancel does not store its state.
 *
 * In save mode under a one-extension group the name field holds the name without the extension
 * and GetFileName adds it, unless the name typed already ends with it (letter case ignored).
 * Typed names holding "/", or "." or "..", are refused; an existing file is replaced only after a
 * question naming its full path. Questions and notices go through the registered
 * MControlServices. The caller's filter is kept, not owned. A failing construction leaves
 * nothing behind. GUI thread only.
 */
class MFileDialog : public MWindow
{
public:
    /** Bits of DialogFlags. */
    enum FlagBits : std::uint8_t
    {
        SaveMode = 1,
        AskBeforeOverwrite = 2,
    };

    /** With a filter (the dialog keeps its address; the filter must outlive the dialog). */
    MFileDialog(MControl& opener, const MStringT<60>& key, char save, const MStringT<60>& title, const MFileFilter& filter,
                const MStringT<60>& initialPath, MSet<short> options);
    /** With a filter or none (null). */
    MFileDialog(MControl& opener, const MStringT<60>& key, char save, const MStringT<60>& title, const MFileFilter* filter,
                const MStringT<60>& initialPath, MSet<short> options);
    ~MFileDialog() override;

    /** The name of the dialog's window for a key: "File_" followed by the key. */
    static MStringT<60> GetWindowName(const MStringT<60>& key);
    /** Builds the contents; options are the file selector's (0x40 also hides the path and Locate). */
    void Init(char save, const MStringT<60>& initialPath, const MFileFilter* filter, MSet<short> options);

    //==========================================================================
    // MControl

    /** The window, "Selector", "Custom", then "filterindex" (several groups), "RootPath" (unrestricted root), "Path" and "FileName"; true. */
    bool SaveState(MXmlItem& state) override;
    /** Restores them; a stored filter index outside the groups becomes 0. */
    void LoadState(MXmlItem& state) override;

    //==========================================================================
    // Folder, name and filter

    /** The file name to use: save mode, the field's text with the one extension added; open mode, the current file entry's name. */
    MStringT<60> GetFileName() const;
    /** The chosen file: the selector's folder joined with GetFileName(). */
    MStringT<60> GetFilePath() const;
    /** Selects name in the list and, in save mode, shows it (without the one extension) in the name field; keep: not overwritten by the remembered name. */
    void SetFileName(MStringT<60> name, char keep);
    /** Moves to a folder relative to the root when it exists; keep: not overwritten by the remembered folder. */
    void SetSubPath(const MStringT<60>& subPath, char keep);
    void FillPath();
    void FillFileName();
    /** Applies the filter index: the group's copy becomes the selector's filter and the button's label. */
    void SetupFilter();
    /** "Name (ext;ext)" for a group with extensions, else its name; empty without a filter or for a group that does not exist. */
    MStringT<60> GetFilterString(int index) const;
    /** Asks before replacing an existing file (value 1 in save mode), then ends the dialog. */
    void EndModal(MModalValue::Enum value);

    //==========================================================================
    // Handlers

    void OnChangeDir(MOnNotifyParams& params);
    void OnShowInExplorer(MOnNotifyParams& params);
    void OnPathChange(MOnNotifyParams& params);
    void OnFileClick(MOnNotifyParams& params);
    void OnFileDblClick(MOnNotifyParams& params);
    void OnFilterButton(MOnNotifyParams& params);
    void OnFilterButtonHandler(MOnNotifyParams& params);
    void OnOkClick(MOnNotifyParams& params);

    /**
     * Asks for an audio file (key "LoadAudio" and title "Load audio file" when empty) and loads it
     * into buffer; true when one was loaded. The chosen path goes to pathOut (when given), also
     * when loading fails; a load error is shown.
     */
    static bool BrowseForAudioFile(MControl& parent, MAudioBuffer& buffer, MStringT<60> title, MStringT<60> key,
                                   MStringT<60>* pathOut, const MStringT<60>& initialPath);

    //==========================================================================
    // Data

    MEdit* PathEdit = nullptr;
    MFileSelector* Selector = nullptr;
    /** Null in open mode. */
    MEdit* FileNameEdit = nullptr;
    /** Null unless the caller's filter has several groups. */
    MButton* FilterButton = nullptr;
    MContainer* Custom = nullptr;
    const MFileFilter* CallerFilter = nullptr;
    int FilterIndex = 0;
    /** A copy of the chosen group, handed to the selector while the caller's filter has several groups. */
    std::unique_ptr<MFileFilter> CurrentFilter;
    std::uint8_t DialogFlags = 0;
    MButton* OkButton = nullptr;
    MButton* CancelButton = nullptr;
    /** A file was double-clicked in the list (queued, before the dialog ends). */
    MEvent<MOnNotifyParams> OnFileActivate;

private:
    /** The one extension of the chosen group (empty unless it has exactly one). */
    MStringT<60> GetGroupExtension() const;
    bool HasSeveralGroups() const noexcept;
};
