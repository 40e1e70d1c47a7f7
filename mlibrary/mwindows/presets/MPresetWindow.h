#pragma once

#include "kernel/MKeywordFilter.h"
#include "kernel/MList.h"
#include "kernel/MString.h"
#include "kernel/MXmlItem.h"
#include "mwindows/controls/MListBox.h"
#include "mwindows/controls/MListBoxItem.h"
#include "mwindows/controls/MTree.h"
#include "mwindows/controls/MTreeControlT.h"
#include "mwindows/core/MContent.h"
#include "mwindows/core/MControl.h"
#include "mwindows/presets/MPresetManager.h"

#include <string>
#include <unordered_set>

class MButton;
class MEdit;
class MSplitter;

//==============================================================================
// The preset window: the folders of a manager's presets tree on the left, the presets of the
// selected folder on the right, with search, information and the editing commands. It works on
// the manager's tree itself and stores the presets file after every change.
//
// Construction, state and the list's own handlers are in MPresetWindow.cpp, the folder tree in
// MPresetWindowTree.cpp, the refresh and selection in MPresetWindowList.cpp, the editing
// commands and the author report in MPresetWindowCommands.cpp, the exchange's buttons in
// MPresetExchange.cpp.
//==============================================================================

/**
 * One folder of the presets tree: a "Directory" element, or the presets root element for the
 * root node. Its label is the content the window's refresh sets. GUI thread only.
 */
class MPresetManager::MPresetTree : public MTreeT<MPresetManager::MPresetTree>
{
public:
    /** An open, enabled folder node for element (not owned). */
    MPresetTree(MXmlItem* element, const MStringT<60>& name);

    /**
     * Builds the children from element's "Directory" children, recursively, sorted by name
     * without regard to case and diacritics (stable). A folder without "Name" shows with an
     * empty name; the randomizer's folders are left out unless secret features are on.
     */
    void Load(MXmlItem& element);
    /** This node, or the first node below it in depth-first order, that stands for element; null for none. */
    MPresetTree* Search(const MXmlItem* element);

    MStringT<60> GetID() const { return Name; }
    MContent GetContent(MControl&, MListItemState::Set) { return Content; }

    MStringT<60> Name;
    MContent Content;
    /** Not owned: the presets tree owns it. */
    MXmlItem* Element = nullptr;
};

extern template class MTreeControlT<MPresetManager::MPresetTree>;

/** The folder tree of a preset window; a preset dragged from the list drops onto a folder. */
class MPresetManager::MPresetTreeControl : public MTreeControlT<MPresetManager::MPresetTree>
{
public:
    MPresetTreeControl(MControl& parent, const MStringT<60>& key, MPresetWindow* window);

    /** A "preset" drag over a row highlights that folder (without a select event); true then. */
    bool CanDrop(MControl* source, const MStringT<60>& type, MVector2DT<int> position) override;
    /** Moves the list's current preset into the folder of the row under position; false outside the rows. */
    bool ProcessDrop(MControl* source, const MStringT<60>& type, MVector2DT<int> position) override;

    /** Makes node the selection without a select event, brings it into view and repaints. */
    void SelectQuietly(MPresetTree* node);

    /** At least as wide as the caption: its title and switches stay whole in a narrow column. */
    void PostProcessMinimalSize(MVector2DT<int>& size) override;

    /** Not owned. */
    MPresetWindow* Window;
};

/** The preset list: rows of content items, each carrying its "preset" element (OwnerData[0]). */
class MPresetManager::PresetListBox
    : public MListBoxWithListT<MListBoxItemProvider_FromList<MList<MListBoxContentItem, 0>>>
{
public:
    PresetListBox(MControl& parent, const MStringT<60>& key, MPresetWindow* window);

    /** Puts the tree's selection back on the current folder and refreshes the window. */
    void AfterDragDrop(MControl* other, const MStringT<60>& type, MVector2DT<int> position, bool dropped) override;

    /** The preset element of row index; null outside the rows. */
    MXmlItem* GetPreset(int index);

    /** Not owned. */
    MPresetWindow* Window;
};

/**
 * The preset window of a manager, "Presets_" followed by the product name, owned by the window of
 * the control it was opened for. The manager owns and deletes it. GUI thread only.
 */
class MPresetManager::MPresetWindow : public MWindow
{
public:
    /** Folders at any depth from which Auto-open starts on. */
    static constexpr int AutoOpenFolderCount = 20;
    /** The most changes a refresh makes to one duplicate name before it numbers it. */
    static constexpr int MaxNameChanges = 100;

    MPresetWindow(MPresetManager& manager, MControl& control);
    ~MPresetWindow() override;

    //==========================================================================
    // MControl

    void InitializeControl() override;
    /** Rebuilds the folder labels and the rows, enables the buttons and shows the information. */
    void Actualise() override;
    /** The tree's state first, then the list's, then the pending preset. */
    void LoadState(MXmlItem& state) override;

    //==========================================================================
    // Refresh and selection (MPresetWindowList.cpp)

    /**
     * Appends a row for each preset the iterator yields that passes the switches and the filter;
     * in a folder view with Auto-open off, duplicate names are made unique (and written to the
     * presets). Returns the number of presets renamed.
     */
    template <class Iterator>
    int FillPresetList(Iterator& iterator, const MKeywordFilter* filter);
    /** Sets the labels of node and every node below it. */
    void SetFolderContent(MPresetTree& node, const MKeywordFilter* filter);
    /** Counts the presets at every depth below folder, and those that pass the filter. */
    static void GetFolderCountSearch(MXmlItem& folder, const MKeywordFilter* filter, int& total, int& found);
    /** Shows the selected row's information. */
    void ActualiseInfo();
    /** Selects the preset's folder, refreshes, and selects its row. */
    void SelectPreset(MXmlItem& preset);
    /** Makes the preset the manager's current preset. */
    void MarkSelectedPreset(MXmlItem& preset);
    /** Rebuilds the folder tree from the presets tree and refreshes. */
    void ReloadTree();
    /** The folder label's markup for a name and its counts (filter: the search is active). */
    static MStringT<60> GetFolderLabel(const MStringT<60>& name, int total, int found, bool filter);
    /** Makes name differ from every name in names (without regard to the case of A-Z); whether it changed. */
    static bool MakeNameUnique(MStringT<60>& name, const std::unordered_set<std::string>& names);

    //==========================================================================
    // Storing and failures

    /** Writes the presets file (nothing for an unbound manager). */
    void StorePresets();
    /** Shows the failure, reloads the presets file and rebuilds the tree: every unsaved change goes. */
    void Discard(MException& failure);
    /** Shows a message as plain text in the error dialog. */
    void ShowError(const MStringT<60>& message);

    //==========================================================================
    // Handlers of the list (MPresetWindow.cpp)

    void OnTreeSelect(MOnNotifyParams& params);
    void OnListBoxSelect(MOnNotifyParams& params);
    void OnListBoxDoubleClick(MOnNotifyParams& params);
    void OnListBoxMove(MOnItemParams<MVector2DT<int>>& params);
    void OnFavourite(MOnNotifyParams& params);
    void OnSelectRandomPresetFromList(MOnNotifyParams& params);
    void OnSelectPrevPreset(MOnNotifyParams& params);
    void OnSelectNextPreset(MOnNotifyParams& params);
    void OnClearSearch(MOnNotifyParams& params);
    /** Selects row and loads its preset. */
    void SelectAndLoad(int row);
    /** Backup, restore, export and import: the preset store's dialogs. */
    void OnBackup(MOnNotifyParams& params);
    void OnBackupRestore(MOnNotifyParams& params);
    void OnExportDirectory(MOnNotifyParams& params);
    void OnImportDirectory(MOnNotifyParams& params);
    void OnImportDirectoryAll(MOnNotifyParams& params);
    /** The online exchange (MPresetExchange.cpp); the tree is rebuilt afterwards whatever happened. */
    void OnOnlinePresetExchange(MOnNotifyParams& params);
    void OnOnlinePresetExchangeDownload(MOnNotifyParams& params);

    //==========================================================================
    // The folder tree (MPresetWindowTree.cpp)

    /** Moves the list's current preset to the end of folder and stores. */
    void ProcessTreeDrop(MPresetTree* folder);
    void OnAutoOpen(MOnNotifyParams& params);
    void OnOpenAll(MOnNotifyParams& params);
    void OnCloseAll(MOnNotifyParams& params);
    void OnAddDirectory(MOnNotifyParams& params);
    void OnRenameDirectory(MOnNotifyParams& params);
    void OnDeleteDirectory(MOnNotifyParams& params);
    /** The markup of the question before a folder is deleted (the name escaped). */
    static MStringT<60> GetDeleteFolderQuestion(const MStringT<60>& name);

    //==========================================================================
    // Editing commands and the author report (MPresetWindowCommands.cpp)

    void OnAdd(MOnNotifyParams& params);
    void OnAddRandomName(MOnNotifyParams& params);
    void OnRandomRename(MOnNotifyParams& params);
    void OnRename(MOnNotifyParams& params);
    void OnReplace(MOnNotifyParams& params);
    void OnDelete(MOnNotifyParams& params);
    void OnSortPresets(MOnNotifyParams& params);
    void OnEditInfo(MOnNotifyParams& params);
    void OnAuthorReport(MOnNotifyParams& params);
    /** The author report of the presets at every depth below folder. */
    static MStringT<60> GetAuthorReport(MXmlItem& folder);
    /** The text with its tags removed, "<br>" as line feeds and the XML entities decoded. */
    static MStringT<60> CutOffHTMLTags(const MStringT<60>& text);

    //==========================================================================
    // Fields

    /** The manager the window shows; not owned. */
    MPresetManager& Manager;
    /** Owned by the tree control. */
    MPresetTree* RootFolder = nullptr;
    MPresetTreeControl* Tree = nullptr;
    PresetListBox* List = nullptr;
    MEdit* Info = nullptr;
    MEdit* Search = nullptr;
    MSplitter* Splitter = nullptr;
    MButton* AddFolderButton = nullptr;
    MButton* RenameFolderButton = nullptr;
    MButton* DeleteFolderButton = nullptr;
    MButton* ImportButton = nullptr;
    MButton* LoadButton = nullptr;
    MButton* RenameButton = nullptr;
    MButton* ReplaceButton = nullptr;
    MButton* DeleteButton = nullptr;
    MButton* SortButton = nullptr;
    MButton* SubmitButton = nullptr;
    bool NamedPresets = false;
    char AutoOpen = 0;
    char ShowFavourites = 0;
    char Sort = 0;
    /** Whether the rows of the last refresh may be reordered by dragging. */
    bool RowsMovable = false;
    /** The folder the list shows; null before the first refresh. */
    MPresetTree* CurrentFolder = nullptr;
    /** The manager's current preset until the window state has been loaded. */
    MXmlItem* PendingPreset = nullptr;
    /** Set by a refresh that renamed the manager's current preset. */
    MXmlItem* RenamedCurrent = nullptr;
    /** During a refresh: the preset the current preset's record names, once looked up. */
    bool CurrentResolved = false;
    MXmlItem* CurrentElement = nullptr;
    /** The secret features switch as the window was built. */
    bool SecretFeatures = false;
};
