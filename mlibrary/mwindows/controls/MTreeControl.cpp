/*
 * Builds a tree from nested "item" elements. The control installs a fresh root, and that root
 * fills its whole subtree and hands back the node that asked to be selected. Rows are listed only
 * after the nodes exist, because the selection is applied against them.
 */
#include "mwindows/controls/MTreeControl.h"

#include "kernel/MException.h"
#include "kernel/MXmlItem.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

// Pairs with the extern template declaration in the header, which keeps including files from
// instantiating the class themselves; without this line its members would be missing at link time.
template class MTreeControlT<MTreeControlItem>;

//==============================================================================
// MTreeControlItem

MTreeControlItem::MTreeControlItem()
{
    MContentData& data = Content.Change();
    // The bit is added to those already set, so the content's other default text flags survive.
    data.TextAlignment = MSet<char>(static_cast<char>(data.TextAlignment.GetBits() | 0x10));
    data.Alignment = MAlignment::LeftCenter;
}

MContent MTreeControlItem::GetContent(MControl&, MListItemState::Set)
{
    return Content;
}

MTreeControlItem* MTreeControlItem::LoadDefinition(MXmlItem& element)
{
    MTreeControlItem* selected = nullptr;
    // Depth first without recursion: a definition cannot run the stack out.
    std::vector<std::pair<MTreeControlItem*, MXmlItem*>> pending{{this, &element}};
    while (!pending.empty())
    {
        // Copies the pair out, since the pop and the later pushes would invalidate a reference
        // into the vector.
        auto [node, definition] = pending.back();
        pending.pop_back();
        node->Content.LoadDefinition(*definition);
        if (definition->HasAttribute("check"))
            node->SetCheck(definition->GetAttribute().GetInt32());
        if (definition->HasAttribute("hascheckbox"))
            node->SetHasCheckBox(definition->GetAttribute().GetInt8() != 0);
        if (definition->HasAttribute("enabled"))
            node->SetEnabled(definition->GetAttribute().GetInt8() != 0);
        if (definition->HasAttribute("open"))
            node->SetOpen(definition->GetAttribute().GetInt8() != 0);
        if (definition->HasAttribute("selected") && definition->GetAttribute().GetInt32() != 0)
            selected = node;
        // Only entries from here on are reversed; waiting siblings keep their place. With A
        // (holding A1) before B, the stack becomes B, A; A is popped and A1 pushed, giving A, A1,
        // B. The last "selected" in that order wins.
        const std::size_t first = pending.size();
        for (MXmlItem* child = definition->GetFirstChild(); child != nullptr; child = child->GetNext())
        {
            if (child->GetName() != "item")
                continue;
            // Depth counts from the node loading started at: a node 255 below it may still add
            // children, one 256 below may not.
            if (node->Level - Level >= MaximalDepth)
                throw MException(MStringT<60>(), "The tree definition is nested more than 256 levels deep.", 0);
            pending.emplace_back(&node->AddChild(new MTreeControlItem()), child);
        }
        // Children are taken in document order: the stack holds them reversed.
        std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(first), pending.end());
    }
    return selected;
}

//==============================================================================
// MTreeControl

void MTreeControl::CreateRoot()
{
    SetRoot(new MTreeControlItem());
}

void MTreeControl::LoadDefinition(MXmlItem& element)
{
    MTreeControlT::LoadDefinition(element);
    CreateRoot();
    // Set after the root is replaced, so that a previous root the tree did not own is not deleted.
    SetTreeFlag(OwnsRoot, true);
    MTreeControlItem* toSelect = nullptr;
    for (MXmlItem* child = element.GetFirstChild(); child != nullptr; child = child->GetNext())
        if (child->GetName() == "item")
        {
            toSelect = Root->LoadDefinition(*child);
            break;
        }
    Actualise();
    if (toSelect != nullptr && toSelect != Selected)
    {
        // Assigned after Actualise, which would drop a selection hidden under closed ancestors and
        // take the first row instead.
        Selected = toSelect;
        EnsureVisible(toSelect);
        // A node below closed ancestors became a row only now.
        EnsureVisible(toSelect);
        Invalidate();
    }
    if (element.HasAttribute("checkboxes"))
        ItemChecks = element.GetAttribute().GetInt8() != 0;
    if (element.HasAttribute("showroot"))
        SetTreeFlag(ShowRoot, element.GetAttribute().GetInt8() != 0);
    if (element.HasAttribute("open"))
        ExpandTree(Root, static_cast<char>(element.GetAttribute().GetInt8() != 0), 1);
}
