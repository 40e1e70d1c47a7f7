/*
 * Rebuilds what the window shows from the presets tree and keeps the selection in step. Actualise
 * is the centre: it clears the rows, settles the folder, turns the search text into a filter,
 * labels the folders and has FillPresetList append rows from a recursive or a one-level iterator.
 * Filling may rename duplicates, so a refresh can write the presets file and update the manager's
 * current preset. Rows hold plain pointers to preset elements, so a refresh must follow a change
 * that removes elements. SelectPreset and ReloadTree settle the tree's selection first and then go
 * through Actualise.
 */
#include "mwindows/presets/MPresetWindow.h"
#include "mwindows/presets/MPresetSupport_p.h"

#include "kernel/MEscapeConvertor.h"
#include "kernel/MException.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MStringCompare.h"
#include "kernel/MStringFormatter.h"
#include "kernel/MVariant.h"
#include "mwindows/controls/MButton.h"
#include "mwindows/controls/MEdit.h"
#include "mwindows/core/MControlServices.h"
#include "mwindows/markup/MSTML.h"

#include <algorithm>
#include <climits>
#include <string>
#include <unordered_set>

using MPresetSupport::SameText;

namespace
{
/** The name with the letters A-Z in lower case: two names that differ only there are one name. */
std::string NameKey(const MStringT<60>& name)
{
    // Letters outside A-Z are left as they are, so names that differ in the case of an accented
    // letter count as different.
    std::string key = name.GetSTDString();
    for (char& c : key)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return key;
}

/** Orders rows by their texts, stably. */
struct RowOrder
{
    int Compare(MListBoxContentItem* const& a, MListBoxContentItem* const& b) const { return a->Compare(*b); }
};

void Enable(MControl* button, bool enabled)
{
    // A button pointer stays null when the window has no such button.
    if (button)
        button->SetEnabled(enabled);
}
} // namespace

//==============================================================================
// Names and labels

bool MPresetManager::MPresetWindow::MakeNameUnique(MStringT<60>& name, const std::unordered_set<std::string>& taken)
{
    bool changed = false;
    // Each step advances a final capital or appends one. A taken "Lead" becomes "Lead A", then
    // "Lead B" and so on; after "Lead Z" comes "Lead Z A", because Z is outside the A to Y range.
    // A name that already ends in a capital changes in place, so "BASS" becomes "BAST". An empty
    // name starts as "X".
    for (int step = 0; step < MaxNameChanges && taken.count(NameKey(name)); ++step)
    {
        changed = true;
        const int length = name.GetLength();
        const MChar last = length > 0 ? name.GetAt(length - 1) : MChar(0);
        if (length == 0)
            name = MStringT<60>("X");
        else if (last >= 'A' && last <= 'Y')
        {
            const MChar next = MChar(last + 1);
            name = name.GetSubString(0, length - 1);
            name << MStringT<60>(&next, 1);
        }
        else
            name << " A";
    }
    // Past the cap a number keeps two rows from sharing one name (and one preset ID).
    if (taken.count(NameKey(name)))
    {
        // The base is the last name tried above, not the original one. Numbers start at 2 and the
        // loop ends because the set of taken names is finite.
        const MStringT<60> base = name;
        for (int number = 2;; ++number)
        {
            name = base;
            name << " " << MStringT<60>(std::to_string(number).c_str());
            if (!taken.count(NameKey(name)))
                break;
        }
        changed = true;
    }
    // The new name is not added to the set; the caller does that.
    return changed;
}

MStringT<60> MPresetManager::MPresetWindow::GetFolderLabel(const MStringT<60>& name, int total, int found, bool filter)
{
    // Folder names come from imports and the exchange: escaped, markup in them shows as text.
    const MStringT<60> escaped = MEscapeConvertor::ConvertToXML(name);
    // With a search the label shows both counts, such as "Bass (3 of 12)"; without one just the
    // total, "Bass (12)".
    if (filter)
        return MStringT<60>::Format("<p singleline=1>{0} <alpha value=120><i>({1} of {2})").arg(escaped).arg(found).arg(total);
    return MStringT<60>::Format("<p singleline=1>{0} <alpha value=120><i>({1})").arg(escaped).arg(total);
}

void MPresetManager::MPresetWindow::GetFolderCountSearch(MXmlItem& folder, const MKeywordFilter* filter, int& total,
                                                         int& found)
{
    const MStringT<60> preset(PresetElement);
    total = folder.GetSubItemCountRecursive(preset);
    // The filter is tried on name and information. Without a filter the found count equals the
    // total.
    found = filter ? folder.GetSubItemCountRecursiveSearch(preset, MStringAndHashT<24>(MStringT<60>(PresetName)),
                                                           MStringAndHashT<24>(MStringT<60>(PresetInfo)), *filter)
                   : total;
}

void MPresetManager::MPresetWindow::SetFolderContent(MPresetTree& node, const MKeywordFilter* filter)
{
    // A node without an element keeps its label, and the nodes below it are not visited.
    if (!node.Element)
        return;
    int total = 0;
    int found = 0;
    GetFolderCountSearch(*node.Element, filter, total, found);
    // The root's count leaves out the presets in the randomizer folders directly below it. With 50
    // presets in the tree and 8 of them in such a folder, the root shows 42. Both counts are
    // reduced, so "found of total" stays consistent.
    if (node.Element == &Manager.PresetTree)
        for (const char* name : {RandomizerFolder, RandomizerMultiFolder})
            if (MXmlItem* randomizer = node.Element->GetExistingSubItem(
                    MStringT<60>(FolderElement), MStringAndHashT<24>(MStringT<60>(FolderName)), MVariant(MStringT<60>(name))))
            {
                int randomTotal = 0;
                int randomFound = 0;
                GetFolderCountSearch(*randomizer, filter, randomTotal, randomFound);
                total -= randomTotal;
                found -= randomFound;
            }
    auto* document = new MSTML();
    MContent content(document);
    // The root node has an empty name of its own, so a fixed word stands in for it.
    document->Load(GetFolderLabel(node.Parent ? node.Name : MStringT<60>("Root"), total, found, filter != nullptr));
    content.Change().TextAlignment = MSet<char>(0x18);
    content.Change().Alignment = MAlignment::LeftCenter;
    node.Content = content;
    for (int i = 0; i < node.Children.Count; ++i)
        SetFolderContent(*node.Children[i], filter);
}

//==============================================================================
// Filling the list

template <class Iterator>
int MPresetManager::MPresetWindow::FillPresetList(Iterator& iterator, const MKeywordFilter* filter)
{
    MList<MListBoxContentItem, 0>& rows = List->GetList();
    const MStringAndHashT<24> nameKey{MStringT<60>(PresetName)};
    const MStringAndHashT<24> infoKey{MStringT<60>(PresetInfo)};
    const MStringAndHashT<24> favouriteKey{MStringT<60>(Favourite)};
    const MStringAndHashT<24> compressedKey{MStringT<60>(Compressed)};
    // Names have to differ within one folder. A search or Auto-open can mix presets of several
    // folders, where equal names are allowed, so nothing is renamed then.
    const bool unique = NamedPresets && !filter && !AutoOpen;
    std::unordered_set<std::string> names;
    int renamed = 0;
    while (++iterator)
    {
        MXmlItem& preset = *iterator.Get();
        if (!SameText(preset.GetName(), PresetElement))
            continue;
        if (ShowFavourites && !preset.HasAttribute(favouriteKey))
            continue;
        if (NamedPresets)
        {
            MStringT<60> name = preset.GetAttribute(nameKey, MStringT<60>());
            if (filter)
            {
                // Name and information are tested as one text, so keywords may be spread over
                // both.
                MStringT<60> text = name;
                text << " " << preset.GetAttribute(infoKey, MStringT<60>());
                if (!filter->Is(text))
                    continue;
            }
            else if (unique)
            {
                if (names.count(NameKey(name)))
                {
                    // What the current preset's record names is found before the first rename changes names.
                    if (!CurrentResolved)
                    {
                        CurrentResolved = true;
                        MPointerList<MXmlItem> presets;
                        GetPresetList(Manager.PresetTree, presets, true);
                        // Done at most once per refresh and just when a duplicate turns up, since
                        // it walks the whole presets tree. An ID that matches no preset leaves
                        // CurrentElement null, and then no rename counts as one of the current
                        // preset.
                        const int index = GetPresetIndexByID(Manager.PresetTree, presets, Manager.CurrentPresetRef->PresetID);
                        CurrentElement = index >= 0 && index < presets.Count ? presets[index] : nullptr;
                    }
                    const bool current = &preset == CurrentElement;
                    MakeNameUnique(name, names);
                    preset.SetAttribute(nameKey, MVariant(name));
                    ++renamed;
                    // The preset IDs that products keep name the preset: the current one follows.
                    if (current)
                        RenamedCurrent = &preset;
                }
                // The final name is recorded, so later presets avoid it too. The first holder
                // keeps its name: three presets called "Lead" end up as "Lead", "Lead A" and "Lead
                // B".
                names.insert(NameKey(name));
            }
        }

        MContent content;
        bool made = false;
        if (Manager.PresetObject)
        {
            if (Manager.PresetObject->IsPresetContentNeedData() && preset.HasAttribute(compressedKey))
            {
                // Content that depends on the settings needs them unpacked. This happens in a
                // temporary element, so the preset in the tree stays packed; the attributes kept
                // outside the packed form are copied in as well.
                MXmlItem settings;
                LoadPresetXML(preset, settings);
                CopySharedAttributes(preset, settings);
                made = Manager.PresetObject->GetPresetContent(settings, content, *this);
            }
            else
                made = Manager.PresetObject->GetPresetContent(preset, content, *this);
        }
        else
            made = MPresetBase().GetPresetContent(preset, content, *this);
        // A preset without content gets no row, so row numbers need not match positions in the
        // folder.
        if (!made)
            continue;
        if (NamedPresets && preset.HasAttribute(favouriteKey))
            content.Change().Set(MStdIcon::HeartFull);
        content.Change().TextAlignment = MSet<char>(0x18);
        auto* row = new MListBoxContentItem();
        row->Content = content;
        // The row keeps the element's address, which GetPreset reads back. The row does not own
        // the element and must not be used after the element is deleted.
        row->OwnerData[0].SetValue(reinterpret_cast<std::intptr_t>(&preset));
        rows.Add(row);
    }
    // Just the rows are sorted; the order in the presets tree stays.
    if (Sort)
        rows.MergeSort(RowOrder());
    return renamed;
}

//==============================================================================
// The refresh

void MPresetManager::MPresetWindow::Actualise()
{
    Invalidate();
    if (!List || !Tree)
        return;
    // Read before the rows are cleared, so the same row number can be selected again afterwards.
    const int selected = List->GetCurrent();
    List->GetList().Clear();
    Tree->SetTreeFlag(MPresetTreeControl::AutoOpen, AutoOpen != 0);

    CurrentFolder = Tree->Selected;
    MPresetTree* folder = CurrentFolder;
    if (!folder)
    {
        folder = RootFolder;
        // Selected quietly, so no select event is raised in the middle of the refresh.
        Tree->SelectQuietly(folder);
    }
    if (!folder || !folder->Element)
        return;

    MStringT<60> text = Search ? Search->GetText() : MStringT<60>();
    // Spaces become "&" before the filter is built, so "warm pad" is passed on as "warm&pad".
    text.ReplaceAllT(MChar(u' '), MStringT<60>("&"));
    MKeywordFilter keywords;
    // Stays null without a search text, which is how the functions below tell the two cases apart.
    // It points to keywords, which lives as long as this call.
    const MKeywordFilter* filter = nullptr;
    if (!text.IsEmpty())
    {
        keywords.Initialize(text);
        filter = &keywords;
    }
    // The labels can be set before the rows are filled, because renaming happens just without a
    // filter and does not alter the counts.
    SetFolderContent(*RootFolder, filter);

    RenamedCurrent = nullptr;
    CurrentResolved = false;
    CurrentElement = nullptr;
    int renamed = 0;
    // A search or Auto-open lists the presets at every depth below the folder. The root is exempt
    // from Auto-open, so without a search it shows just its direct presets.
    if ((AutoOpen && folder != RootFolder) || filter)
    {
        MXmlItem::IteratorRecursive iterator;
        iterator.Reset(folder->Element);
        renamed = FillPresetList(iterator, NamedPresets ? filter : nullptr);
        // Without subfolders the rows all belong to this one element and can be reordered in it;
        // otherwise they may come from several folders, which have no common order.
        RowsMovable = !folder->Element->HasSubItem(MStringT<60>(FolderElement));
    }
    else
    {
        MXmlItem::IteratorName iterator;
        iterator.Reset(folder->Element, MStringT<60>(PresetElement));
        renamed = FillPresetList(iterator, nullptr);
        RowsMovable = true;
    }
    if (renamed > 0)
    {
        // Renames are stored once, after the whole list is filled, and the current preset is
        // marked again afterwards so that the manager's record follows its new name.
        StorePresets();
        if (RenamedCurrent)
            MarkSelectedPreset(*RenamedCurrent);
    }
    // Cleared so that no element pointer outlives the refresh in this field.
    RenamedCurrent = nullptr;

    List->SetSwitch(MListBox::ComputeColumnCount, true);
    // The selection is restored by number, not by preset. A caller that must stay on one preset
    // has to look up its row afterwards, as SelectPreset does.
    List->SetSelected(MTypeStorage<int, int>(selected), 0);
    List->SetSwitch(MListBox::ItemMovable, RowsMovable);
    List->Actualise();

    const bool rows = List->GetCount() > 0;
    // In the online exchange folder, adding folders and importing are switched off.
    const bool online = folder != RootFolder && SameText(folder->Name, OnlineExchangeFolder);
    Enable(AddFolderButton, !online);
    Enable(ImportButton, !online);
    // The root stands for the presets tree itself and can be neither renamed nor deleted.
    Enable(RenameFolderButton, Tree->Selected && Tree->Selected != RootFolder);
    Enable(DeleteFolderButton, Tree->Selected && Tree->Selected != RootFolder);
    for (MControl* button : {static_cast<MControl*>(LoadButton), static_cast<MControl*>(RenameButton),
                             static_cast<MControl*>(ReplaceButton), static_cast<MControl*>(DeleteButton),
                             static_cast<MControl*>(SubmitButton)})
        Enable(button, rows);
    // Sorting rewrites the order within one folder, so it needs rows that belong to one.
    Enable(SortButton, rows && RowsMovable);
    ActualiseInfo();
}

void MPresetManager::MPresetWindow::ActualiseInfo()
{
    if (!Info || !List)
        return;
    try
    {
        if (MXmlItem* preset = List->GetPreset(List->GetCurrent()))
            Info->SetText(preset->GetAttribute(MStringAndHashT<24>(MStringT<60>(PresetInfo)), MStringT<60>()));
    }
    catch (MException& failure)
    {
        ShowError(failure.GetMessage());
    }
}

//==============================================================================
// Selection

void MPresetManager::MPresetWindow::SelectPreset(MXmlItem& preset)
{
    // Climbs to the nearest enclosing folder element, or to the topmost element when there is
    // none. If no node stands for it, for example because the folder is left out of the tree, the
    // root node is used.
    MXmlItem* element = &preset;
    while (element->GetParent() && !SameText(element->GetName(), FolderElement))
        element = element->GetParent();
    MPresetTree* node = RootFolder ? RootFolder->Search(element) : nullptr;
    if (!node)
        node = RootFolder;
    if (Tree->Selected != node)
        Tree->SelectQuietly(node);
    if (node)
        Tree->EnsureVisible(node);
    // Has to follow the tree selection, because the refresh lists the folder selected in the tree.
    // The rows are new after it, so the preset's row is searched for only now.
    Actualise();
    int row = 0;
    for (; row < List->GetCount(); ++row)
        if (List->GetPreset(row) == &preset)
            break;
    List->SetSelected(MTypeStorage<int, int>(row), 0);
}

void MPresetManager::MPresetWindow::MarkSelectedPreset(MXmlItem& preset)
{
    MPointerList<MXmlItem> list;
    // The list is gathered afresh on each call, since the callers have just added, replaced or
    // renamed presets.
    GetPresetList(Manager.PresetTree, list, true);
    Manager.MakeCurrent(preset, list);
}

void MPresetManager::MPresetWindow::ReloadTree()
{
    // The tree control owns the nodes, so the pointer to the current one is dropped before Clear
    // deletes them.
    CurrentFolder = nullptr;
    if (RootFolder && Tree->Selected != RootFolder)
        Tree->SelectQuietly(RootFolder);
    Tree->Clear();
    RootFolder = new MPresetTree(&Manager.PresetTree, MStringT<60>());
    Tree->SetRoot(RootFolder);
    // With no selection set, the refresh at the end falls back to the new root and selects it
    // quietly.
    Tree->Selected = nullptr;
    RootFolder->Load(Manager.PresetTree);
    // Nodes are created open. With Auto-open on, the folders directly below the root start closed.
    if (AutoOpen)
        for (int i = 0; i < RootFolder->Children.Count; ++i)
            RootFolder->Children[i]->SetOpen(false);
    Tree->Actualise();
    // Comes last, since it needs the loaded nodes for the labels and replaces rows that may still
    // point to elements of the earlier presets tree.
    Actualise();
}
