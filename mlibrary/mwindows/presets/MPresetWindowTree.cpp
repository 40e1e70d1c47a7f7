/*
 * Mirrors the folder elements of the presets' XML as a tree of nodes, shows it in a control and
 * edits both sides together. Load builds the nodes recursively, and each keeps a pointer to the
 * element it stands for. The window's handlers act on the selected node: they change the XML
 * element first, then the node, then call StorePresets and refresh the tree. Dropping a preset
 * runs from CanDrop through ProcessDrop to ProcessTreeDrop, which moves only XML, since presets
 * have no nodes here.
 */
#include "mwindows/presets/MPresetWindow.h"
#include "mwindows/presets/MPresetSupport_p.h"

#include "kernel/MEscapeConvertor.h"
#include "kernel/MException.h"
#include "kernel/MStringCompare.h"
#include "kernel/MStringFormatter.h"
#include "kernel/MVariant.h"
#include "kernel/MXmlItemTreeAccess.h"
#include "mwindows/core/MControlServices.h"
#include "mwindows/styles/MStyle.h"
#include "mwindows/styles/MWindows.h"

#include <algorithm>
#include <climits>

// The explicit instantiation compiles the template's members for this node type here, so the
// template's definitions must be visible at this point.
template class MTreeControlT<MPresetManager::MPresetTree>;

using MPresetSupport::SameText;

namespace
{
/** Orders folder nodes by name without regard to case and diacritics. */
struct NodeOrder
{
    int Compare(MPresetManager::MPresetTree* const& a, MPresetManager::MPresetTree* const& b) const
    {
        return CompareStrings(a->Name, 0, b->Name, 0, INT_MAX);
    }
};
} // namespace

//==============================================================================
// Folder nodes

MPresetManager::MPresetTree::MPresetTree(MXmlItem* element, const MStringT<60>& name) : Name(name), Element(element)
{
    // Nodes start open, so a freshly loaded tree shows all its levels.
    StateFlags = MListItemState::Enabled | MListItemState::Open;
}

// Builds the subtree depth first. It only adds to Children and never empties them, so it expects a
// node that has none yet.
void MPresetManager::MPresetTree::Load(MXmlItem& element)
{
    Element = &element;
    const MStringAndHashT<24> nameKey{MStringT<60>(FolderName)};
    for (MXmlItem* child = element.GetFirstChild(); child; child = child->GetNext())
    {
        if (!SameText(child->GetName(), FolderElement))
            continue;
        // Folders come with imports and exchanges too; one without a name shows with an empty
        // one rather than making the whole window impossible to open.
        const MStringT<60> name = child->GetAttribute(nameKey, MStringT<60>());
        // Skipping before AddChild hides the folder with everything below it, at any depth; its
        // element stays in the XML untouched.
        if (!MWindows::EnableSecretFeatures && (SameText(name, RandomizerFolder) || SameText(name, RandomizerMultiFolder)))
            continue;
        MPresetTree& node = AddChild(new MPresetTree(child, name));
        node.Load(*child);
    }
    // Each level sorts its own children once they are all loaded. The relink has to follow, as it
    // does after the removal in OnDeleteDirectory, because positions in Children have changed.
    Children.MergeSort(NodeOrder());
    RelinkChildren();
}

// Compares addresses, not contents, so two folders of equal name stay distinct. The node itself is
// tested before its children; null means the element has no node in this subtree.
MPresetManager::MPresetTree* MPresetManager::MPresetTree::Search(const MXmlItem* element)
{
    if (Element == element)
        return this;
    for (int i = 0; i < Children.Count; ++i)
        if (MPresetTree* found = Children[i]->Search(element))
            return found;
    return nullptr;
}

//==============================================================================
// The tree control

MPresetManager::MPresetTreeControl::MPresetTreeControl(MControl& parent, const MStringT<60>& key, MPresetWindow* window)
    : MTreeControlT<MPresetTree>(parent, key), Window(window)
{
}

void MPresetManager::MPresetTreeControl::PostProcessMinimalSize(MVector2DT<int>& size)
{
    // The base result comes first because the style may only raise its width: 120 with a caption
    // row of 150 becomes 150. MBaseStyle reports a width of 0 here, which changes nothing.
    MTreeControlT<MPresetTree>::PostProcessMinimalSize(size);
    // The style measures the caption's title, switches and help button as one row.
    if (MStyle* style = GetStyle(); style != nullptr)
        size.X = std::max(size.X, style->GetCollapsedControlSize(*this).X);
}

// Sets the selection directly, without calling a handler of the window. Null clears it, and there
// is then nothing to scroll to.
void MPresetManager::MPresetTreeControl::SelectQuietly(MPresetTree* node)
{
    Selected = node;
    if (node)
        EnsureVisible(node);
    Invalidate();
}

bool MPresetManager::MPresetTreeControl::CanDrop(MControl*, const MStringT<60>& type, MVector2DT<int> position)
{
    if (!SameText(type, PresetElement))
        return false;
    const int row = GetRowAt(position);
    if (row < 0)
        return false;
    // Accepting a position also selects its row, so the target folder is marked while the preset
    // is dragged over it. Refused positions leave the selection alone.
    SelectQuietly(Rows[row]);
    return true;
}

bool MPresetManager::MPresetTreeControl::ProcessDrop(MControl*, const MStringT<60>&, MVector2DT<int> position)
{
    // The row is looked up again from the drop position instead of being taken from Selected. The
    // type was tested in CanDrop only.
    const int row = GetRowAt(position);
    if (row < 0)
        return false;
    if (Window)
        Window->ProcessTreeDrop(Rows[row]);
    return true;
}

//==============================================================================
// The window's folder handlers

void MPresetManager::MPresetWindow::ProcessTreeDrop(MPresetTree* folder)
{
    // The drop itself carries no preset: the one moved is the list's current one at this moment.
    MXmlItem* preset = List->GetPreset(List->GetCurrent());
    if (!preset || !folder || !folder->Element)
        return;
    MXmlItemTreeAccess::MoveTo(*preset, *folder->Element);
    StorePresets();
}

void MPresetManager::MPresetWindow::OnAutoOpen(MOnNotifyParams&)
{
    Tree->SetTreeFlag(MPresetTreeControl::AutoOpen, AutoOpen != 0);
}

void MPresetManager::MPresetWindow::OnOpenAll(MOnNotifyParams&)
{
    Tree->ExpandSubtree(RootFolder, 1);
    Tree->Actualise();
}

void MPresetManager::MPresetWindow::OnCloseAll(MOnNotifyParams&)
{
    if (!RootFolder)
        return;
    // Only the first level is closed. Deeper folders keep their own state and show it again when
    // their parent is opened.
    for (int i = 0; i < RootFolder->Children.Count; ++i)
        RootFolder->Children[i]->SetOpen(false);
    // The root stays open, otherwise the first-level folders would disappear as well.
    RootFolder->SetOpen(true);
    Tree->Actualise();
}

void MPresetManager::MPresetWindow::OnAddDirectory(MOnNotifyParams&)
{
    MPresetTree* folder = Tree->Selected;
    MControlServices* services = MControlServices::Get();
    if (!folder || !folder->Element || !services)
        return;
    try
    {
        // The text is both the suggestion shown and the place the answer is written to; a false
        // result leaves the XML and the tree as they were.
        MStringT<60> text("New folder ");
        if (!services->AskText(*this, "Enter the name of the new folder", text))
            return;
        // The element must exist before the node, whose constructor takes the pointer to it.
        MXmlItem* element = folder->Element->AddSubItem(MStringT<60>(FolderElement));
        element->SetAttribute(MStringAndHashT<24>(MStringT<60>(FolderName)), MVariant(text));
        MPresetTree& node = folder->AddChild(new MPresetTree(element, text));
        StorePresets();
        Tree->SelectQuietly(&node);
        Tree->Actualise();
        Actualise();
    }
    catch (MException& failure)
    {
        Discard(failure);
    }
}

void MPresetManager::MPresetWindow::OnRenameDirectory(MOnNotifyParams&)
{
    MPresetTree* folder = Tree->Selected;
    MControlServices* services = MControlServices::Get();
    if (!folder || !folder->Element || !services)
        return;
    try
    {
        MStringT<60> text = folder->Name;
        if (!services->AskText(*this, "Enter the new name of the folder", text))
            return;
        // The name is held twice: the attribute is what gets stored, the node's copy is what the
        // tree shows. Both must change together.
        folder->Element->SetAttribute(MStringAndHashT<24>(MStringT<60>(FolderName)), MVariant(text));
        folder->Name = text;
        StorePresets();
        Tree->Actualise();
        Actualise();
    }
    catch (MException& failure)
    {
        Discard(failure);
    }
}

MStringT<60> MPresetManager::MPresetWindow::GetDeleteFolderQuestion(const MStringT<60>& name)
{
    // The name may come from an import or the exchange: escaped, it shows as it is written.
    return MStringT<60>::Format("Are you sure you want to delete the selected folder <cred>{0}</cred> including all its "
                                "presets and sub-folders?")
        .arg(MEscapeConvertor::ConvertToXML(name));
}

void MPresetManager::MPresetWindow::OnDeleteDirectory(MOnNotifyParams&)
{
    MPresetTree* folder = Tree->Selected;
    MControlServices* services = MControlServices::Get();
    if (!folder || !folder->Element || !services)
        return;
    if (!folder->Parent)
    {
        // The root folder is the presets file itself; it stays.
        ShowError("The root folder cannot be deleted.");
        return;
    }
    try
    {
        if (!services->AskYesNo(*this, GetDeleteFolderQuestion(folder->Name), true))
            return;
        // The parent is fetched up front because the folder must not be touched once DeleteIndex
        // has removed it.
        MPresetTree* parent = folder->Parent;
        folder->Element->Delete();
        // The current folder may lie deeper than the deleted one: removing A while A/B is current
        // clears it, while a sibling C stays current.
        if (CurrentFolder == folder || (CurrentFolder && CurrentFolder->IsBelow(*folder)))
            CurrentFolder = nullptr;
        // The control's own node pointers are dropped while the nodes still exist, so none of them
        // refers to a removed one.
        Tree->Selected = nullptr;
        Tree->Pending = nullptr;
        const int index = parent->IndexOfChild(folder);
        parent->Children.DeleteIndex(index);
        parent->RelinkChildren();
        StorePresets();
        // The parent is known to exist, as the root was turned away above, and so becomes the new
        // selection.
        Tree->SelectQuietly(parent);
        Tree->Actualise();
        Actualise();
    }
    catch (MException& failure)
    {
        Discard(failure);
    }
}
