/*
 * Shows the preset database as a folder tree beside a preset list and turns clicks into changes of
 * the manager's XML tree. The constructor loads the XML, wraps its folders in MPresetTree nodes
 * and adds controls according to NamedPresets and SecretFeatures. Selecting a folder, searching or
 * flipping a list switch leads to Actualise, and selecting a row to ActualiseInfo. Handlers that
 * edit elements store the file and then refresh; if that throws, Discard reads the XML again.
 * Nodes and rows hold plain pointers to XML elements, so a change that replaces elements has to be
 * followed by ReloadTree.
 */
#include "mwindows/presets/MPresetWindow.h"

#include "kernel/MException.h"
#include "kernel/MRand.h"
#include "kernel/MVariant.h"
#include "kernel/MXmlItemTreeAccess.h"
#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MEdit.h"
#include "mwindows/controls/MEditVariants.h"
#include "mwindows/controls/MPanel.h"
#include "mwindows/controls/MSplitter.h"
#include "mwindows/controls/MStatic.h"
#include "mwindows/core/MControlServices.h"
#include "mwindows/layouts/MLayoutSide.h"
#include "mwindows/presets/MPresetDialogs.h"
#include "mwindows/presets/MPresetSupport_p.h"
#include "mwindows/styles/MWindows.h"

namespace
{
// Starts with a blank because it is appended directly to help texts that end in a full stop.
const char ExchangeDescription[] =
    " The online preset exchange is a database of presets shared by all users: what one user submits, everybody can"
    " download.";

/** Counts "Directory" elements at any depth below element. */
int CountFolders(const MXmlItem& element)
{
    // The element itself is not counted, and folders below anything other than a folder are not
    // reached. With A holding B and C, and D beside A, the result is 4: 1 + 2 for A and 1 for D.
    int count = 0;
    for (MXmlItem* child = element.GetFirstChild(); child; child = child->GetNext())
        if (MPresetSupport::IsNamed(*child, MPresetManager::FolderElement))
            count += 1 + CountFolders(*child);
    return count;
}

/** The first "preset" element depth first, or null. */
MXmlItem* FindFirstPreset(MXmlItem& element)
{
    MXmlItem::IteratorRecursive it;
    it.Reset(&element);
    // The root is passed over even if it is named like a preset itself, so the result lies
    // strictly below element.
    while (++it)
        if (it.Get() != &element && MPresetSupport::IsNamed(*it.Get(), MPresetManager::PresetElement))
            return it.Get();
    return nullptr;
}

// A null boundSwitch gives a plain push button. Otherwise the button becomes a switch bound to the
// caller's char, which therefore has to outlive the button; the window passes its own members
// AutoOpen, ShowFavourites and Sort. The button is handed to owner and returned so that the caller
// can attach OnClick.
MCaptionButton* AddWindowCaptionButton(MControl& owner, const char* key, const MContent& content, const char* help,
                                 char* boundSwitch)
{
    auto* button = new MCaptionButton(MStringT<60>(key), content, boundSwitch != nullptr,
                                      boundSwitch ? MTypeStorage<char, char>::Bind(*boundSwitch) : MTypeStorage<char, char>());
    button->HelpText = MStringT<60>(help);
    owner.AddUserCaptionButton(button);
    return button;
}
} // namespace

//==============================================================================
// Construction

MPresetManager::MPresetWindow::MPresetWindow(MPresetManager& manager, MControl& control)
    : MWindow(*control.Module->GetRootControl(), [&manager] {
          // The base class is constructed before the member Manager, so the lambda captures the
          // constructor's parameter. The product name makes the identifier differ between
          // products: "Synth" gives "Presets_Synth".
          MStringT<60> id("Presets_");
          id << manager.ProductName;
          return id;
      }()),
      Manager(manager)
{
    MakeWindow(&control, manager.WindowCaption, false, MVector2DT<int>(0, 0), MVector2DT<int>(0, 0), false, false);
    // The XML has to be loaded before the code below builds the folder nodes, looks for the first
    // preset and counts the folders; all three read PresetTree.
    Manager.LoadXML();
    // Read once into a member, so the set of buttons created below rests on one consistent value.
    SecretFeatures = MWindows::EnableSecretFeatures;

    SetHelpMessage("<name>Presets</name> window lets you load, save, rename and delete presets and organize them into folders.");
    AddWindowCaptionButton(*this, "Backup", MContent("Backup"),
                     "<name>Backup</name> button saves the presets of all Orvalis software into a single file, so you can "
                     "keep it as a backup or transfer it to a different computer and restore the presets there using "
                     "<reference>Restore from backup</reference>.",
                     nullptr)
        ->OnClick.Add(this, &MPresetWindow::OnBackup);
    AddWindowCaptionButton(*this, "Restore", MContent("Restore from backup"),
                     "<name>Restore from backup</name> button restores the presets of all Orvalis software from a file "
                     "created by the <reference>Backup</reference> button. The backed-up presets are merged into your "
                     "current ones, replacing presets with the same names.",
                     nullptr)
        ->OnClick.Add(this, &MPresetWindow::OnBackupRestore);

    MXmlItem& root = Manager.PresetTree;
    RootFolder = new MPresetTree(&root, MStringT<60>());
    RootFolder->Load(root);
    const MXmlItem* first = FindFirstPreset(root);
    // The first preset in document order decides for the whole database whether presets carry
    // names. An empty database counts as unnamed, and the window then gets no favourite, rename,
    // search or information controls. Code that uses those controls has to allow for their
    // absence, as OnClearSearch does.
    NamedPresets = first != nullptr && const_cast<MXmlItem*>(first)->HasAttribute(MStringAndHashT<24>(MStringT<60>(PresetName)));
    // The limit is inclusive: exactly AutoOpenFolderCount folders already turn the switch on. The
    // value is set before the caption button bound to it is created and before it is passed on to
    // the tree.
    AutoOpen = CountFolders(root) >= AutoOpenFolderCount ? 1 : 0;

    Splitter = new MSplitter(*this, "splitter");
    Splitter->SetCount(MVector2DT<int>(2, 1));
    SetClientLayout(Splitter);

    // The folder tree, its switches and its two rows of buttons.
    Tree = new MPresetTreeControl(*Splitter, "tree", this);
    Tree->SetCaption("Folders", MCaptionType::Normal);
    Tree->LayoutRatio.X = 1;
    Tree->OnSelect.Add(this, &MPresetWindow::OnTreeSelect);
    Tree->SetHelpMessage("<name>Folders</name> tree lets you organize your presets into any number of folders. Use the "
                         "buttons below it to create, rename or delete sub-folders, and drag a preset from the list onto a "
                         "folder to move it there. Note that these are not actual files and folders on disk, but records "
                         "in the preset database.");
    AddWindowCaptionButton(*Tree, "AutoOpen", MContent("Auto-open"),
                     "<name>Auto-open</name> switch makes the tree automatically expand a folder whenever you select it, "
                     "so that all its sub-folders are visible. This makes it easier to browse through large structures "
                     "containing many folders. The list then also shows all presets in the selected folder including "
                     "all its sub-folders (except when you select the root folder).",
                     &AutoOpen)
        ->OnClick.Add(this, &MPresetWindow::OnAutoOpen);
    AddWindowCaptionButton(*Tree, "OpenAll", MContent("Open all"),
                     "<name>Open all</name> button expands the whole tree, so you can see all of the folders. This may "
                     "be handy when editing large preset structures.",
                     nullptr)
        ->OnClick.Add(this, &MPresetWindow::OnOpenAll);
    AddWindowCaptionButton(*Tree, "CloseAll", MContent("Close all"),
                     "<name>Close all</name> button collapses the whole tree except for the root folder. This may be "
                     "handy when editing large preset structures.",
                     nullptr)
        ->OnClick.Add(this, &MPresetWindow::OnCloseAll);

    MLayout* row = nullptr;
    // Creates a button whose handler runs on this window, although its parent is the tree or the
    // list. The variable row is shared between calls: newRow starts another bottom row in owner,
    // and later calls add to it. The first button for a different owner must therefore pass true,
    // or it would land in the previous owner's last row.
    const auto add = [this, &row](MControl& owner, bool newRow, const char* key, const MContent& content, auto handler,
                                  const MStringT<60>& help) {
        auto* button = new MButton(owner, MStringT<60>(key), content, MButton::Handler(this, handler));
        button->SetHelpMessage(help);
        if (newRow || row == nullptr)
            row = new MLayoutBottom(owner);
        row->Add(*button);
        return button;
    };
    AddFolderButton = add(*Tree, true, "add", MContent("Add"), &MPresetWindow::OnAddDirectory,
                          "<name>Add</name> button creates a new sub-folder in the selected folder.");
    RenameFolderButton = add(*Tree, false, "rename", MContent("Rename"), &MPresetWindow::OnRenameDirectory,
                             "<name>Rename</name> button lets you rename the selected folder.");
    DeleteFolderButton = add(*Tree, false, "delete", MContent("Delete"), &MPresetWindow::OnDeleteDirectory,
                             "<name>Delete</name> button deletes the selected folder including all presets and sub-folders in it.");
    AddFolderButton->Flags.TabStop = false;
    RenameFolderButton->Flags.TabStop = false;
    DeleteFolderButton->Flags.TabStop = false;
    add(*Tree, true, "export", MContent("Export"), &MPresetWindow::OnExportDirectory,
        "<name><img icon=export> Export</name> button exports the selected folder including all its presets and "
        "sub-folders into a file, which you can transfer to another computer or keep as a backup.");
    ImportButton = add(*Tree, false, "import", MContent("Import"), &MPresetWindow::OnImportDirectory,
                       "<name><img icon=import> Import</name> button imports a preset file, such as one created by "
                       "<reference>Export</reference>, into the selected folder. You will be asked whether to add the "
                       "imported presets next to the existing ones or to replace the contents of the folder.");
    // These two join the row that Export started, since they pass false for newRow.
    if (SecretFeatures)
    {
        add(*Tree, false, "importall", MContent("Import all"), &MPresetWindow::OnImportDirectoryAll,
            "<name><img icon=import> Import all</name> button imports all preset files from a directory you choose and "
            "adds them to the selected folder.");
        add(*Tree, false, "authors", MContent("Authors"), &MPresetWindow::OnAuthorReport,
            "<name><img icon=analyse> Authors</name> button displays how many presets in the selected folder each author "
            "has created and copies the report to the clipboard.");
    }
    Tree->SetRoot(RootFolder);
    // The tree keeps a flag of its own, separate from the char behind the caption button, so the
    // initial state has to be copied across here.
    Tree->SetTreeFlag(MPresetTreeControl::AutoOpen, AutoOpen != 0);
    // Large databases start folded: the root's direct sub-folders are closed one by one, while the
    // root itself is left as it is.
    if (AutoOpen)
        for (int i = 0; i < RootFolder->Children.Count; ++i)
            RootFolder->Children[i]->SetOpen(false);

    // The preset list, its caption buttons and its two rows of buttons.
    List = new PresetListBox(*Splitter, "listbox", this);
    List->SetCaption("Presets", MCaptionType::Normal);
    List->OnSelect.Add(this, &MPresetWindow::OnListBoxSelect);
    // A double click, the Enter key and the Load button share one handler, so loading behaves the
    // same however it is started.
    List->OnDoubleClick.Add(this, &MPresetWindow::OnListBoxDoubleClick);
    List->OnEnterKey.Add(this, &MPresetWindow::OnListBoxDoubleClick);
    List->OnItemMoved.Add(this, &MPresetWindow::OnListBoxMove);
    List->MinimalClientSize = MVector2DT<int>(150, 300);
    List->SetHelpMessage("<name>Presets</name> list contains all presets available in the selected folder. "
                         "<control>Double-click</control> a preset or use the <reference>Load</reference> button to load "
                         "it. Use the buttons at the bottom of the list to make other changes, drag a preset within the "
                         "list to reorder it or onto a folder to move it there. Please note that these are not actual "
                         "files on disk, but records in the preset database.");
    if (NamedPresets)
    {
        AddWindowCaptionButton(*List, "Favourite", MContent(MStdIcon::HeartFull),
                         "<name><img icon=heartfull> Favourite</name> button marks the selected preset as a favourite, "
                         "or removes the mark if it is already set.",
                         nullptr)
            ->OnClick.Add(this, &MPresetWindow::OnFavourite);
        MCaptionButton* show = AddWindowCaptionButton(*List, "ShowFavourite", MContent("Show", MStdIcon::HeartFull, MSide::Left),
                                                "<name><img icon=heartfull> Show</name> switch shows only the favourite "
                                                "presets and hides the others.",
                                                &ShowFavourites);
        show->ButtonFlags |= MCaptionButtonFlags::Separator;
        // Show and Sort reuse the handler for folder selection: they change which rows appear and
        // in what order, so refreshing the list is enough and nothing has to be stored.
        show->OnClick.Add(this, &MPresetWindow::OnTreeSelect);
        MCaptionButton* sort = AddWindowCaptionButton(*List, "Sort", MContent("Sort"),
                                                "<name>Sort</name> switch shows the presets sorted alphabetically. The "
                                                "order stored in the preset database is not changed.",
                                                &Sort);
        sort->ButtonFlags |= MCaptionButtonFlags::Separator;
        sort->OnClick.Add(this, &MPresetWindow::OnTreeSelect);
    }
    AddWindowCaptionButton(*List, "RandomPreset", MContent(MStdIcon::Randomize),
                     "<name><img icon=randomize> Random</name> button selects and loads a random preset from the list. "
                     "This way you can quickly browse the presets in the folder in a completely random order.",
                     nullptr)
        ->OnClick.Add(this, &MPresetWindow::OnSelectRandomPresetFromList);
    AddWindowCaptionButton(*List, "Previous", MContent(MStdIcon::LeftTriangle),
                     "<name><img icon=lefttriangle> Previous</name> button selects and loads the previous preset from "
                     "the current folder.",
                     nullptr)
        ->OnClick.Add(this, &MPresetWindow::OnSelectPrevPreset);
    AddWindowCaptionButton(*List, "Next", MContent(MStdIcon::RightTriangle),
                     "<name><img icon=righttriangle> Next</name> button selects and loads the next preset from the "
                     "current folder.",
                     nullptr)
        ->OnClick.Add(this, &MPresetWindow::OnSelectNextPreset);

    MStringT<60> submitHelp("<name><img icon=network> Submit preset</name> button uploads the selected preset to the online "
                            "preset exchange and downloads all the presets currently in its database.");
    submitHelp << ExchangeDescription
               << " Please submit only presets you have created yourself and that are useful to others. Each preset can be "
                  "submitted only once.";
    // Passing true is required here, because row still points to the tree's last button row.
    SubmitButton = add(*List, true, "OnlinePresetExchange", MContent("Submit preset"), &MPresetWindow::OnOnlinePresetExchange,
                       submitHelp);
    MStringT<60> downloadHelp("<name><img icon=network> Download presets</name> button downloads all the presets currently "
                              "in the online preset exchange database.");
    downloadHelp << ExchangeDescription << " Please consider participating by submitting your presets as well.";
    add(*List, false, "OnlinePresetExchange", MContent("Download presets"), &MPresetWindow::OnOnlinePresetExchangeDownload,
        downloadHelp);

    LoadButton = add(*List, true, "load", MContent("Load"), &MPresetWindow::OnListBoxDoubleClick,
                     "<name>Load</name> button loads the selected preset. You can do the same by double-clicking the "
                     "preset or pressing <control>Enter</control>.");
    add(*List, false, "add", MContent("Add"), &MPresetWindow::OnAdd,
        "<name>Add</name> button saves the current settings as a new preset in the selected folder.");
    if (SecretFeatures)
        add(*List, false, "add", MContent("Random", MStdIcon::Add, MSide::Right), &MPresetWindow::OnAddRandomName,
            "<name><img icon=add> Random</name> button saves the current settings as a new preset with a random name.");
    // Renaming and sorting work on the name attribute, so these buttons need NamedPresets in
    // addition to the switch for the extra features.
    if (SecretFeatures && NamedPresets)
        add(*List, false, "randomrename", MContent("Random", MStdIcon::Pencil, MSide::Right), &MPresetWindow::OnRandomRename,
            "<name><img icon=pencil> Random</name> button renames the selected preset to a random name.");
    if (NamedPresets)
        RenameButton = add(*List, false, "rename", MContent("Rename"), &MPresetWindow::OnRename,
                           "<name>Rename</name> button lets you rename the selected preset and edit its information.");
    ReplaceButton = add(*List, false, "replace", MContent("Replace"), &MPresetWindow::OnReplace,
                        "<name>Replace</name> button overwrites the selected preset with the current settings, keeping its "
                        "name and information.");
    DeleteButton = add(*List, false, "delete", MContent("Delete"), &MPresetWindow::OnDelete,
                       "<name>Delete</name> button deletes the selected preset.");
    if (SecretFeatures && NamedPresets)
        SortButton = add(*List, false, "sort", MContent("Sort"), &MPresetWindow::OnSortPresets,
                         "<name>Sort</name> button sorts the presets in the selected folder by name. Please note that this "
                         "change is permanent.");

    Splitter->SetCell(MVector2DT<int>(0, 0), Tree);
    Splitter->SetCell(MVector2DT<int>(1, 0), List);

    // Looks up the preset the manager regards as current by its ID across the tree from the root.
    // The index is checked at both ends, so an ID without a match leaves the selection alone.
    MPointerList<MXmlItem> presets;
    GetPresetList(root, presets, false);
    const int current = GetPresetIndexByID(root, presets, Manager.CurrentPresetRef->PresetID);
    if (current >= 0 && current < presets.Count)
    {
        // Selecting now is not enough: LoadState refreshes the list and restores a saved selection
        // later. The pointer is kept so that LoadState can select this preset once more at its
        // end.
        PendingPreset = presets[current];
        SelectPreset(*PendingPreset);
    }

    CreateCloseButton(nullptr);

    if (NamedPresets)
    {
        Search = new MEdit(*this, "Search", MStringT<60>(), 0);
        auto* searchRow = new MLayoutBottom(*this);
        auto* label = new MStatic(*this, "SearchLabel", MContent("Search", MSet<char>(0x18)));
        label->LayoutRatio = MVector2DT<int>(0, 0);
        searchRow->Add(*label);
        searchRow->Add(*Search);
        Search->LabelControl = label;
        Search->LayoutBorder.Y = 8;
        Search->Colorize = MColor(127, 0, 0, 255);
        // Each change of the text refreshes the list through the same path as a folder selection,
        // so the filter follows the typing.
        Search->OnChange.Add(this, &MPresetWindow::OnTreeSelect);
        Search->SetHelpMessage("<name>Search</name> filters the list to presets containing the keywords you type in their "
                               "name or information.");
        auto* clear = new MButton(*this, "Clear", MContent("Clear"), MButton::Handler(this, &MPresetWindow::OnClearSearch));
        clear->LayoutRatio.X = 0;
        clear->SetHelpMessage("<name>Clear</name> button deletes all text in the search field.");
        searchRow->Add(*clear);

        // The field sits in a panel whose caption names it and holds its collapse and Edit
        // buttons: the package draws no caption on edit fields.
        auto* panel = new MPanel(*this, "infopanel");
        panel->SetCaption("Preset information", MCaptionType::Normal);
        Info = new MEditMultiLine(*panel, "info", MStringT<60>(), 0);
        // The field only displays. Changes go through the Edit caption button and OnEditInfo, so
        // typing here cannot leave text that was never stored.
        Info->SetReadOnly(1);
        Info->MinimalLines = 5;
        Info->MinimalClientSize.Y = 80;
        Info->SetHelpMessage("<name>Preset information</name> field shows optional information about the selected preset. "
                             "You can edit it using the <reference>Edit</reference> button or when creating or renaming "
                             "the preset.");
        panel->SetClientLayout(Info);
        panel->Flags.Collapsable = true;
        // Starts collapsed, which leaves more room for the tree and the list until the user opens
        // the panel.
        panel->SetCollapsed(MTypeStorage<char, char>(1));
        (new MLayoutBottom(*this))->Add(*panel);
        auto* edit = new MCaptionButton(MStringT<60>("Edit"), MContent("Edit"), false, MTypeStorage<char, char>());
        panel->AddUserCaptionButton(edit);
        edit->OnClick.Add(this, &MPresetWindow::OnEditInfo);
    }
}

MPresetManager::MPresetWindow::~MPresetWindow() = default;

//==============================================================================
// MControl

void MPresetManager::MPresetWindow::InitializeControl()
{
    // The base class goes first; the refresh then fills the list even when no saved state is ever
    // loaded.
    MControl::InitializeControl();
    Actualise();
}

// Applies the same state twice. The first pass leaves the list out and restores the tree, after
// which Actualise creates the rows of the restored folder. The second pass leaves the tree out and
// restores the list against those rows. Controls other than these two receive the state in both
// passes, so their loading has to tolerate repetition.
void MPresetManager::MPresetWindow::LoadState(MXmlItem& state)
{
    // The list's rows depend on the folder the tree restores, so the tree comes first.
    List->WindowFlags.EnableSaveState = false;
    MControl::LoadState(state);
    List->WindowFlags.EnableSaveState = true;
    Actualise();
    Tree->WindowFlags.EnableSaveState = false;
    MControl::LoadState(state);
    Tree->WindowFlags.EnableSaveState = true;
    // Runs last so that the preset in use wins over the saved selection. The member is cleared
    // before the call, so loading a state again later does not jump back to this preset.
    if (PendingPreset)
    {
        MXmlItem* pending = PendingPreset;
        PendingPreset = nullptr;
        SelectPreset(*pending);
    }
}

//==============================================================================
// Storing and failures

void MPresetManager::MPresetWindow::StorePresets()
{
    // Handlers call this inside their try block, after editing the tree and before refreshing, so
    // that a failed save ends in Discard instead of leaving the window showing changes the file
    // lacks.
    Manager.StorePresetFile();
}

void MPresetManager::MPresetWindow::ShowError(const MStringT<60>& message)
{
    // Without control services the message is dropped and the caller simply carries on.
    if (MControlServices* services = MControlServices::Get())
        services->ShowError(*this, MContent(message, MSet<char>(0x18)));
}

// Ends a failed edit. The user sees the reason first, then the forced reload replaces the edited
// tree in memory with what the file holds. ReloadTree follows even if that reload throws, because
// the nodes and rows made earlier may point to elements that are gone.
void MPresetManager::MPresetWindow::Discard(MException& failure)
{
    ShowError(failure.GetMessage());
    try
    {
        Manager.LoadXMLForced();
    }
    catch (MException&)
    {
        // The reload keeps what it could read; the tree below shows that.
    }
    ReloadTree();
}

//==============================================================================
// The list's handlers

void MPresetManager::MPresetWindow::OnTreeSelect(MOnNotifyParams&)
{
    // Ignores its parameters, which lets the tree, the Show and Sort switches and the search field
    // share it.
    Actualise();
}

void MPresetManager::MPresetWindow::OnListBoxSelect(MOnNotifyParams&)
{
    // The rows stay the same when another one is selected, so only the information is refreshed
    // and the list is not rebuilt.
    ActualiseInfo();
}

void MPresetManager::MPresetWindow::OnListBoxDoubleClick(MOnNotifyParams&)
{
    // With no row selected the index is invalid, GetPreset returns null and nothing happens.
    MXmlItem* preset = List->GetPreset(List->GetCurrent());
    if (!preset)
        return;
    try
    {
        Manager.LoadPreset(*preset, this);
        // The mark moves only after LoadPreset has returned, so a failed load keeps the earlier
        // mark. This handler edits and stores no presets itself, which is why a failure is just
        // shown and does not go through Discard.
        MarkSelectedPreset(*preset);
    }
    catch (MException& failure)
    {
        ShowError(failure.GetMessage());
    }
}

// The row has to be selected first, because OnListBoxDoubleClick takes its preset from the list's
// current row and ignores the parameters. Callers ensure that the list is not empty and that row
// is between 0 and the count minus 1.
void MPresetManager::MPresetWindow::SelectAndLoad(int row)
{
    List->SetSelected(MTypeStorage<int, int>(row), 1);
    MOnNotifyParams params;
    OnListBoxDoubleClick(params);
}

void MPresetManager::MPresetWindow::OnSelectRandomPresetFromList(MOnNotifyParams&)
{
    const int count = List->GetCount();
    if (count <= 0)
        return;
    // One step of the process-wide generator, its bits 16 to 47 as the draw.
    const unsigned int draw = static_cast<unsigned int>(MRand::Global.Step() >> 16);
    // The remainder is taken unsigned, so a draw above the signed range cannot give a negative
    // row. A draw of 23 with 10 rows gives row 3. The row already selected can be drawn again.
    SelectAndLoad(static_cast<int>(draw % static_cast<unsigned int>(count)));
}

void MPresetManager::MPresetWindow::OnSelectPrevPreset(MOnNotifyParams&)
{
    const int count = List->GetCount();
    if (count <= 0)
        return;
    // Adding count keeps the dividend from going negative at the first row: with 5 rows, row 0
    // gives (5 + 0 - 1) % 5 = 4 and row 3 gives 7 % 5 = 2.
    const int current = List->GetCurrent();
    // Without a selected row, Previous starts from the end, as Next starts from the beginning.
    SelectAndLoad(current < 0 || current >= count ? count - 1 : (count + current - 1) % count);
}

void MPresetManager::MPresetWindow::OnSelectNextPreset(MOnNotifyParams&)
{
    const int count = List->GetCount();
    if (count <= 0)
        return;
    const int current = List->GetCurrent();
    // Wraps from the last row to the first: with 5 rows, row 4 gives 5 % 5 = 0. The step follows
    // the rows as listed, so a filter or the Sort switch affects what comes next.
    SelectAndLoad(current < 0 || current >= count ? 0 : (current + 1) % count);
}

// Carries a row dragged within the list over to the order of the XML elements. Item.X is the old
// row and Item.Y the new one, both counted from the first preset. Without a folder there is
// nothing to reorder, and the refresh brings back the former rows.
void MPresetManager::MPresetWindow::OnListBoxMove(MOnItemParams<MVector2DT<int>>& params)
{
    MPresetTree* folder = Tree->Selected;
    if (!folder || !folder->Element)
    {
        Actualise();
        return;
    }
    try
    {
        MXmlItem& element = *folder->Element;
        // A folder may hold sub-folders and presets mixed together. Sorting by element name puts
        // the presets next to each other, which the conversion from rows to child positions below
        // depends on.
        MXmlItemTreeAccess::SortChildrenByName(element);
        int first = 0;
        for (MXmlItem* child = element.GetFirstChild(); child; child = child->GetNext(), ++first)
            if (MPresetSupport::IsNamed(*child, PresetElement))
                break;
        const int count = element.GetChildCount();
        // Rows are shifted by the children in front of the first preset. With 3 sub-folders and 4
        // presets, first is 3, so moving row 2 to row 0 moves child 5 to position 3. In a folder
        // without presets, first equals the child count and no move takes place.
        const int from = first + params.Item.X;
        if (from >= 0 && from < count)
            MXmlItemTreeAccess::MoveChild(element, from, first + params.Item.Y);
        StorePresets();
        Actualise();
    }
    catch (MException& failure)
    {
        Discard(failure);
    }
}

void MPresetManager::MPresetWindow::OnFavourite(MOnNotifyParams&)
{
    MXmlItem* preset = List->GetPreset(List->GetCurrent());
    if (!preset)
        return;
    try
    {
        const MStringAndHashT<24> key{MStringT<60>(Favourite)};
        // The presence of the attribute is the mark, whatever its value. Clearing it therefore
        // deletes the attribute instead of writing 0.
        if (preset->HasAttribute(key))
            preset->DeleteAttribute(key);
        else
            preset->SetAttribute(key, MVariant(static_cast<std::int8_t>(1)));
        StorePresets();
        // The list is refreshed because, with the Show switch on, a preset that has just lost its
        // mark no longer belongs there.
        Actualise();
    }
    catch (MException& failure)
    {
        Discard(failure);
    }
}

void MPresetManager::MPresetWindow::OnClearSearch(MOnNotifyParams&)
{
    // The search field exists only for named presets. The explicit refresh below does not rely on
    // SetText triggering OnChange.
    if (Search)
        Search->SetText(MStringT<60>());
    Actualise();
}

//==============================================================================
// Backup, restore, export and import

void MPresetManager::MPresetWindow::OnBackup(MOnNotifyParams&)
{
    MPresetDialogs::Backup(*this);
}

void MPresetManager::MPresetWindow::OnBackupRestore(MOnNotifyParams&)
{
    // Restoring merges into the manager's tree, so after a successful run the nodes and rows have
    // to be built again from its elements.
    if (MPresetDialogs::Restore(*this, Manager))
        ReloadTree();
}

void MPresetManager::MPresetWindow::OnExportDirectory(MOnNotifyParams&)
{
    if (Tree->Selected && Tree->Selected->Element)
        MPresetDialogs::Export(*this, *Tree->Selected->Element);
}

void MPresetManager::MPresetWindow::OnImportDirectory(MOnNotifyParams&)
{
    // The conditions are evaluated left to right, so the dialog opens only for a selected folder
    // that has an element. A false result leaves the window as it is.
    if (Tree->Selected && Tree->Selected->Element && MPresetDialogs::Import(*this, Manager, *Tree->Selected->Element))
        ReloadTree();
}

void MPresetManager::MPresetWindow::OnImportDirectoryAll(MOnNotifyParams&)
{
    // MPresetTransfer::ImportAll assigns a merged copy over the folder for each file that
    // succeeds, so pointers to elements below it must not be used until ReloadTree has run.
    if (Tree->Selected && Tree->Selected->Element && MPresetDialogs::ImportAll(*this, Manager, *Tree->Selected->Element))
        ReloadTree();
}

//==============================================================================
// The preset list

MPresetManager::PresetListBox::PresetListBox(MControl& parent, const MStringT<60>& key, MPresetWindow* window)
    : MListBoxWithListT(parent, key), Window(window)
{
    SetSwitch(DragItemsOut, true);
    // Drags carry the name of the preset element as their format, which lets a drop target tell
    // them from other drags.
    DragFormat = MStringT<60>(PresetElement);
}

MXmlItem* MPresetManager::PresetListBox::GetPreset(int index)
{
    if (!IsValidIndex(index))
        return nullptr;
    // The first owner slot of a row stores the address of its XML element as a number. The list
    // does not own the element, so the rows must be rebuilt before anything uses them once
    // elements have been deleted or replaced.
    return reinterpret_cast<MXmlItem*>(GetList()[index]->OwnerData[0].GetValue());
}

void MPresetManager::PresetListBox::AfterDragDrop(MControl* other, const MStringT<60>& type, MVector2DT<int> position,
                                                   bool dropped)
{
    // The base class finishes the drag before the highlight is put back. That correction matters
    // because export, import and reordering act on Tree->Selected; a highlight left on a folder
    // merely passed over would send them to the wrong one.
    MListBox::AfterDragDrop(other, type, position, dropped);
    if (!Window)
        return;
    // The drag moved the tree's highlight over the folders; it goes back to the folder shown.
    if (Window->CurrentFolder && Window->CurrentFolder != Window->Tree->Selected)
        Window->Tree->SelectQuietly(Window->CurrentFolder);
    // Runs whether or not the item was dropped, since a drop on a folder may have taken the preset
    // out of the one shown.
    Window->Actualise();
}
