#pragma once

#include "kernel/MEvent.h"
#include "kernel/MList.h"
#include "kernel/MString.h"
#include "kernel/MStringAndHash.h"
#include "kernel/MVariant.h"
#include "kernel/MXmlItem.h"
#include "graphics/MDrawer.h"
#include "graphics/MRect.h"
#include "graphics/MStyleEnums.h"
#include "platform/MWindowSystem.h"
#include "mwindows/controls/MListBox.h"
#include "mwindows/controls/MScrollBar.h"
#include "mwindows/controls/MTree.h"
#include "mwindows/core/MContent.h"
#include "mwindows/styles/MStyle.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

//==============================================================================
// MTreeControlT: the toolkit's tree view over nodes of type T (see MTreeT for what T supplies).
//==============================================================================

/**
 * A scrolling list of rows, one per node whose ancestors are all open, each indented by its depth,
 * with connecting lines, expanders, optional check boxes and one selected node. The rows, the
 * selection and the scroll bar follow the nodes' open states through ActualiseState, which every
 * operation that changes open states or nodes ends with (through Actualise), except
 * ExpandSubtree, SetDefaultItemStates, LoadTreeState and ExpandTree without an ancestor change,
 * whose callers actualise.
 *
 * The select event (OnSelect of the base) and the two item events are queued on
 * MEventProcessor::Global; a queued item event carries a node pointer that may be gone when its
 * handler runs if the tree changed meanwhile. Out-of-range rows, null nodes, disabled nodes and
 * IDs that match nothing are ignored; nothing throws of its own. GUI thread only.
 */
template <class T>
class MTreeControlT : public MListBoxBase
{
public:
    /** Bits of TreeFlags. */
    enum TreeFlagBits : std::uint8_t
    {
        /** The tree deletes its root when it is destroyed or the root is replaced. */
        OwnsRoot = 1,
        /** The root is shown as a row (the XML attribute "showroot"). */
        ShowRoot = 2,
        /** Selecting a node opens its branch and (with CollapseOthers) closes the others. */
        AutoOpen = 4,
        CollapseOthers = 8,
    };

    /** An empty tree; the base row height is the style's "DefaultTreeItemHeight". */
    MTreeControlT(MControl& parent, const MStringT<60>& id);
    /** Deletes the root when the tree owns it. */
    ~MTreeControlT() override;

    //==========================================================================
    // MControl

    /** The list box base's attributes, then "showroot". */
    void LoadDefinition(MXmlItem& element) override;
    /** Width 0, height minimal rows × row height. */
    void GetMinimalClientAreaSize(int& width, int& height) override;
    void InitializeControl() override;
    void Paint(MDrawer& drawer) override;
    /** ActualiseState, then a repaint. */
    void Actualise() override;
    void GetHelpInfo(MXmlItem& help) override;
    int Event(const MSystemEventParams& event) override;
    /** The link cursor over a check box and over the expander zone of a node with children. */
    MStdCursor::Enum GetCursor(MVector2DT<int> position, MCursor** cursor) override;
    /** The selected node's path as "selected", the root's state on the element itself. */
    bool SaveState(MXmlItem& state) override;
    void LoadState(MXmlItem& state) override;

    //==========================================================================
    // Operations a derived tree may replace

    /** Paints row (rect: the row, inset by 2 on either side; client: the client rectangle). */
    virtual void PaintItem(MDrawer& drawer, MRectT<int> rect, const MRectT<int>& client, int row);
    /** The node's row content (the node's own GetContent). */
    virtual MContent GetItemContent(T& node, MListItemState::Set state);
    /** Writes node's check and open state and its children's states; true when it wrote anything. */
    virtual bool SaveTreeState(T& node, MXmlItem& item);
    virtual void LoadTreeState(T& node, MXmlItem& item);

    //==========================================================================
    // Nodes, rows and selection

    /** Replaces the root (the old one is deleted when the tree owns it). */
    void SetRoot(T* root);
    /** Deletes the root and its subtree (owned or not); the caller sets a root or actualises before the next paint. */
    void Clear();
    /** Rebuilds the rows, the selection and the scroll bar from the nodes' open states. */
    void ActualiseState();
    /** The row height: the base's, at least the style's "DefaultTreeItemHeight"; the check size "TreeItemCheckBoxSize". */
    void ActualiseItemHeight();
    /** Scrolls node's row into view, or opens its closed ancestors when it is no row. */
    void EnsureVisible(T* node);
    void EnsureVisible(int row);
    /** ExpandSubtree, then gives every ancestor of node the same open state; Actualise when one changed and actualise is set. */
    void ExpandTree(T* node, char open, char actualise);
    /** Opens every descendant of node (null: the root), or closes its direct children; node itself stays. */
    void ExpandSubtree(T* node, char open);
    /** 1 when the check value was 0, else 0; nothing for a disabled node. Queues OnItemCheck. */
    void ToggleCheck(T& node);
    /** Opens a closed node or closes an open one (nothing without children); queues OnItemOpen and OnSelect. */
    void ToggleOpenItem(T& node);
    /** Selects the row's node (nothing outside the rows or when it is selected already). */
    void SetSelectedItem(int row, char notify);
    /** Removes node from the tree (the root too), choosing a new selection when it held it. */
    void DeleteItem(T& node, char notify);
    /** The row of node; -1 when it is none. */
    int GetRowOf(const T& node) const noexcept;
    /** The node's indentation depth: its level, + 1 while the root is shown. */
    int GetDisplayDepth(const T& node) const noexcept { return node.Level + (HasTreeFlag(ShowRoot) ? 1 : 0); }
    bool HasTreeFlag(std::uint8_t bit) const noexcept { return (TreeFlags & bit) != 0; }
    void SetTreeFlag(std::uint8_t bit, bool on) noexcept
    {
        TreeFlags = static_cast<std::uint8_t>(on ? TreeFlags | bit : TreeFlags & ~bit);
    }

    //==========================================================================
    // Saved paths and states

    /**
     * Appends an element name to parent holding one "item" (with "id") per step from just below
     * the root down to node (empty IDs skipped). False, writing nothing, for a null node; false
     * with an empty element when no ID was written.
     */
    bool SaveTreePath(T* node, MXmlItem& parent, const MStringT<60>& name);
    /** The node a saved path leads to: the deepest whose path prefix matched; the root when none; null without a root. */
    T* LoadTreePath(MXmlItem& parent, const MStringT<60>& name);
    /** The index of parent's first child with the ID (T::IsSameID); -1 for none or an empty ID. */
    int GetItemByID(T& parent, const MStringT<60>& id);
    /** "check" = 1 when check boxes are on and node is checked; whether it wrote. */
    bool SaveTreeCheckState(T& node, MXmlItem& item);
    /** Closes and unchecks the subtree (a lazy node's children are read again when next asked for). */
    void SetDefaultItemStates(T& node);

    /** Repaints the tree (the scroll bar's change event). */
    void OnScrollBarMove(MOnNotifyParams& params);

    //==========================================================================
    // Data

    T* Root = nullptr;
    T* Selected = nullptr;
    /** The visible nodes, top to bottom (not owned). */
    MPointerList<T> Rows;
    /** Row geometry in the style's standard units (pixels at factor 1; see GetGeometry). */
    std::int32_t DrawLines = 1;
    std::int32_t LeftMargin = 2;
    std::int32_t Indent = 14;
    /** The x of a level's vertical line inside its indentation column. */
    std::int32_t LineOffset = 5;
    /** Between a horizontal line and the node's check box or content. */
    std::int32_t LineGap = 2;
    std::int32_t ExpanderSize = 9;
    /** A node to bring into view once the row height is known. */
    T* Pending = nullptr;
    /** A node's check value changed (queued; Item: the node). */
    MEvent<MOnItemParams<T*>, MHandlerNoAdditionals> OnItemCheck;
    /** A node was opened or closed by ToggleOpenItem (queued; Item: the node). */
    MEvent<MOnItemParams<T*>, MHandlerNoAdditionals> OnItemOpen;
    /** TreeFlagBits. */
    std::uint8_t TreeFlags = OwnsRoot | ShowRoot | CollapseOthers;
    /** Set while ActualiseState brings the selection into view, so that a nested one does not again. */
    std::atomic<std::int32_t> EnsuringSelection{0};

protected:
    /** The row geometry in pixels: the standard units converted by the style, so rows keep their proportions at every factor. */
    struct Geometry
    {
        int Margin;
        int Indent;
        int LineOffset;
        int LineGap;
        int Expander;
    };
    Geometry GetGeometry() const noexcept;
    void FireSelect();
    /** The row under a point in own coordinates; -1 for none. */
    int GetRowAt(MVector2DT<int> point) const noexcept;
    /** The top of row in own coordinates (64 bits: far rows may lie beyond int). */
    std::int64_t GetRowTop(int row) const noexcept;
    /** Where a row's check box and expander zone begin. */
    int GetContentLeft(const T& node) const noexcept;
    int GetExpanderLeft(const T& node) const noexcept { return GetContentLeft(node) - GetGeometry().Indent; }
    bool IsOnCheckBox(const T& node, int x) const noexcept;
    bool IsOnExpander(T& node, int x);
    /** Before node closes: a selection or pending node below it would die with a lazy node's children. */
    void BeforeClosing(T& node) noexcept;
    void SetOpen(T& node, bool open);

private:
    int ClickEvent(const MSystemEventParams& event);
    int KeyDown(const MSystemEventParams& event);
    bool SaveChildStates(T& node, MXmlItem& item);
};

//==============================================================================
// Construction
//==============================================================================

template <class T>
MTreeControlT<T>::MTreeControlT(MControl& parent, const MStringT<60>& id) : MListBoxBase(parent, id)
{
    ControlType = MControlType::Control;
    if (MStyle* style = GetStyle(); style != nullptr)
        FixedItemHeight = style->GetMetrics(MStyleMetrics::DefaultTreeItemHeight);
    ScrollBar->OnChange.Add(this, &MTreeControlT::OnScrollBarMove);
}

template <class T>
MTreeControlT<T>::~MTreeControlT()
{
    if (HasTreeFlag(OwnsRoot))
        delete Root;
    Root = nullptr;
    Selected = nullptr;
    Pending = nullptr;
}

template <class T>
void MTreeControlT<T>::LoadDefinition(MXmlItem& element)
{
    MListBoxBase::LoadDefinition(element);
    if (element.HasAttribute("showroot"))
        SetTreeFlag(ShowRoot, element.GetAttribute().GetInt8() != 0);
}

template <class T>
void MTreeControlT<T>::GetMinimalClientAreaSize(int& width, int& height)
{
    ActualiseItemHeight();
    width = 0;
    height = MinVisibleRows * ItemHeight;
}

template <class T>
void MTreeControlT<T>::InitializeControl()
{
    MControl::InitializeControl();
    ActualiseState();
}

template <class T>
void MTreeControlT<T>::Actualise()
{
    ActualiseState();
    Invalidate();
}

template <class T>
void MTreeControlT<T>::FireSelect()
{
    MOnNotifyParams params;
    params.Sender = this;
    OnSelect.Execute(MEventProcessor::Global, params);
}

template <class T>
void MTreeControlT<T>::OnScrollBarMove(MOnNotifyParams&)
{
    Invalidate();
}

//==============================================================================
// Rows, selection and visibility
//==============================================================================

template <class T>
void MTreeControlT<T>::ActualiseItemHeight()
{
    CalculateItemHeight();
    if (MStyle* style = GetStyle(); style != nullptr)
    {
        ItemHeight = std::max(ItemHeight, style->ConvertStandardY(style->GetMetrics(MStyleMetrics::DefaultTreeItemHeight)));
        CheckBoxSize = style->ConvertStandardX(style->GetMetrics(MStyleMetrics::TreeItemCheckBoxSize));
    }
}

template <class T>
void MTreeControlT<T>::ActualiseState()
{
    ActualiseItemHeight();
    Rows.Clear();
    bool seen = false;
    if (Root != nullptr)
    {
        // Depth first, children in order; a closed node's descendants are not visited (nor read).
        std::vector<T*> stack{Root};
        while (!stack.empty())
        {
            T* node = stack.back();
            stack.pop_back();
            // A hidden root is never a row, so it cannot stay selected either.
            if (node != Root || HasTreeFlag(ShowRoot))
            {
                seen = seen || node == Selected;
                node->Row = Rows.Count;
                Rows.Add(node);
            }
            if (!node->IsOpen())
                continue;
            MList<T>& children = node->GetChildren();
            for (int i = children.Count - 1; i >= 0; --i)
                stack.push_back(children[i]);
        }
    }
    bool changed = false;
    if (!seen)
        Selected = nullptr;
    if (Selected == nullptr && Rows.Count > 0)
    {
        Selected = Rows[0];
        changed = true;
    }
    // The scroll range comes before the pending node, which scrolls within it.
    const std::int64_t total = static_cast<std::int64_t>(Rows.Count) * std::max(ItemHeight, 0);
    const int maximum = static_cast<int>(std::min<std::int64_t>(total, INT_MAX)) - 1;
    ScrollBar->SetAll(0, maximum, ScrollBar->ScrollPosition, ClientRect.Bottom - ClientRect.Top + 1, 0);
    if (Pending != nullptr)
    {
        T* pending = Pending;
        Pending = nullptr;
        EnsureVisible(pending);
    }
    if (!Flags.ControlsInitialized || changed)
    {
        std::int32_t idle = 0;
        if (EnsuringSelection.compare_exchange_strong(idle, 1))
        {
            struct Release
            {
                std::atomic<std::int32_t>& Guard;
                ~Release() { Guard.store(0); }
            } release{EnsuringSelection};
            EnsureVisible(Selected);
        }
    }
}

template <class T>
int MTreeControlT<T>::GetRowOf(const T& node) const noexcept
{
    const int row = node.Row;
    return row >= 0 && row < Rows.Count && Rows[row] == &node ? row : -1;
}

template <class T>
void MTreeControlT<T>::EnsureVisible(T* node)
{
    if (node == nullptr)
        return;
    if (Rows.Count > 0 && ItemHeight <= 0)
    {
        Pending = node;
        return;
    }
    if (const int row = Rows.Count > 0 ? GetRowOf(*node) : -1; row >= 0)
    {
        EnsureVisible(row);
        return;
    }
    bool opened = false;
    for (T* above = node->Parent; above != nullptr; above = above->Parent)
        if (!above->IsOpen())
        {
            above->SetOpen(true);
            opened = true;
        }
    if (opened)
        Actualise();
}

template <class T>
void MTreeControlT<T>::EnsureVisible(int row)
{
    if (Rows.Count == 0)
        return;
    row = std::clamp(row, 0, Rows.Count - 1);
    if (ItemHeight <= 0)
    {
        Pending = Rows[row];
        return;
    }
    // The range ends after the row's last pixel: a row reaching one pixel past the page is scrolled to as well.
    const std::int64_t top = static_cast<std::int64_t>(row) * ItemHeight;
    const int first = static_cast<int>(std::min<std::int64_t>(top, INT_MAX));
    const int end = static_cast<int>(std::min<std::int64_t>(top + ItemHeight, INT_MAX));
    ScrollBar->EnsureVisible(first, end, 1);
    Invalidate();
}

template <class T>
void MTreeControlT<T>::SetSelectedItem(int row, char notify)
{
    if (row < 0 || row >= Rows.Count || Rows[row] == Selected)
        return;
    Selected = Rows[row];
    EnsureVisible(Selected);
    Invalidate();
    if (notify)
        FireSelect();
}

template <class T>
void MTreeControlT<T>::SetRoot(T* root)
{
    if (root == Root)
        return;
    if (Root != nullptr)
    {
        Selected = nullptr;
        Pending = nullptr;
        Rows.Clear();
        if (HasTreeFlag(OwnsRoot))
            delete Root;
    }
    Root = root;
    if (Window != nullptr && Window->Flags.HasSystemWindow)
    {
        Selected = nullptr;
        Actualise();
    }
}

template <class T>
void MTreeControlT<T>::Clear()
{
    Selected = nullptr;
    Pending = nullptr;
    Rows.Clear();
    delete Root;
    Root = nullptr;
    Invalidate();
}

//==============================================================================
// Opening, closing and checking
//==============================================================================

template <class T>
void MTreeControlT<T>::BeforeClosing(T& node) noexcept
{
    if constexpr (T::LazyChildren)
    {
        if (Selected != nullptr && Selected->IsBelow(node))
            Selected = &node;
        if (Pending != nullptr && Pending->IsBelow(node))
            Pending = nullptr;
        // The rows may point at the children; ActualiseState lists them again.
        Rows.Clear();
    }
}

template <class T>
void MTreeControlT<T>::SetOpen(T& node, bool open)
{
    if (!open)
        BeforeClosing(node);
    node.SetOpen(open);
}

template <class T>
void MTreeControlT<T>::ToggleOpenItem(T& node)
{
    if (!node.HasChildren())
        return;
    const bool opening = !node.IsOpen();
    if (!opening && Selected != nullptr && Selected->IsBelow(node))
        Selected = &node;
    SetOpen(node, opening);
    Actualise();
    if (opening)
    {
        // Show as much of the new branch as fits, the node itself in any case.
        if (node.AreChildrenAvailable() && node.Children.Count > 0)
            EnsureVisible(node.Children[node.Children.Count - 1]);
        EnsureVisible(&node);
    }
    MOnItemParams<T*> params;
    params.Sender = this;
    params.Item = &node;
    OnItemOpen.Execute(MEventProcessor::Global, params);
    FireSelect();
}

template <class T>
void MTreeControlT<T>::ExpandSubtree(T* node, char open)
{
    if (node == nullptr)
        node = Root;
    if (node == nullptr)
        return;
    if (!open)
    {
        // Only what is there is closed: a lazy node's unread children need no reading to stay closed.
        for (T* child : node->Children)
            SetOpen(*child, false);
        return;
    }
    std::vector<T*> stack{node};
    while (!stack.empty())
    {
        T* current = stack.back();
        stack.pop_back();
        for (T* child : current->GetChildren())
        {
            child->SetOpen(true);
            stack.push_back(child);
        }
    }
}

template <class T>
void MTreeControlT<T>::ExpandTree(T* node, char open, char actualise)
{
    ExpandSubtree(node, open);
    bool changed = false;
    for (T* above = node != nullptr ? node->Parent : nullptr; above != nullptr; above = above->Parent)
        if (above->IsOpen() != (open != 0))
        {
            SetOpen(*above, open != 0);
            changed = true;
        }
    if (changed && actualise)
        Actualise();
}

template <class T>
void MTreeControlT<T>::ToggleCheck(T& node)
{
    if (!node.IsEnabled())
        return;
    node.SetCheck(node.GetCheck() == 0 ? 1 : 0);
    if (const int row = GetRowOf(node); row >= 0)
    {
        const std::int64_t top = GetRowTop(row);
        if (top > INT_MIN / 2 && top < INT_MAX / 2)
            Invalidate(MRectT<int>(ClientRect.Left, static_cast<int>(top), ClientRect.Right,
                                   static_cast<int>(top) + ItemHeight - 1));
    }
    MOnItemParams<T*> params;
    params.Sender = this;
    params.Item = &node;
    OnItemCheck.Execute(MEventProcessor::Global, params);
}

template <class T>
void MTreeControlT<T>::DeleteItem(T& node, char notify)
{
    if (&node == Root)
    {
        if (Selected != nullptr)
        {
            Selected = nullptr;
            Invalidate();
            if (notify)
                FireSelect();
        }
        Pending = nullptr;
        Rows.Clear();
        if (HasTreeFlag(OwnsRoot))
            delete Root;
        Root = nullptr;
        Actualise();
        return;
    }
    if (Selected != nullptr && (Selected == &node || Selected->IsBelow(node)))
    {
        T* next = node.Parent;
        if (node.Previous != nullptr)
        {
            // The row above: the previous sibling, or its last descendant while that is shown open.
            next = node.Previous;
            while (next->IsOpen() && next->AreChildrenAvailable() && next->Children.Count > 0)
                next = next->Children[next->Children.Count - 1];
        }
        if (next != Selected)
        {
            Selected = next;
            EnsureVisible(next);
            Invalidate();
            if (notify)
                FireSelect();
        }
    }
    if (Pending != nullptr && (Pending == &node || Pending->IsBelow(node)))
        Pending = nullptr;
    Rows.Clear();
    T* parent = node.Parent;
    if (node.Previous != nullptr)
        node.Previous->Next = node.Next;
    if (node.Next != nullptr)
        node.Next->Previous = node.Previous;
    parent->Children.DeleteIndex(parent->IndexOfChild(&node));
    Actualise();
}

//==============================================================================
// Saved paths and states
//==============================================================================

template <class T>
bool MTreeControlT<T>::SaveTreePath(T* node, MXmlItem& parent, const MStringT<60>& name)
{
    if (node == nullptr)
        return false;
    std::vector<MStringT<60>> ids;
    for (T* step = node; step != nullptr && step != Root; step = step->Parent)
        if (MStringT<60> id = step->GetID(); !id.IsEmpty())
            ids.push_back(id);
    MXmlItem* path = parent.AddSubItem(name);
    for (auto id = ids.rbegin(); id != ids.rend(); ++id)
        path->AddSubItem("item")->SetAttribute("id", MVariant(*id));
    return !ids.empty();
}

template <class T>
T* MTreeControlT<T>::LoadTreePath(MXmlItem& parent, const MStringT<60>& name)
{
    if (Root == nullptr)
        return nullptr;
    MXmlItem* path = parent.GetSubItem(name);
    T* current = Root;
    for (MXmlItem* step = path->GetFirstChild(); step != nullptr; step = step->GetNext())
    {
        if (step->GetName() != "item")
            continue;
        const int index = GetItemByID(*current, step->GetAttribute("id", MStringT<60>()));
        if (index < 0)
            break;
        current = current->GetChildren()[index];
    }
    return current;
}

template <class T>
int MTreeControlT<T>::GetItemByID(T& parent, const MStringT<60>& id)
{
    if (id.IsEmpty())
        return -1;
    MList<T>& children = parent.GetChildren();
    for (int i = 0; i < children.Count; ++i)
        if (T::IsSameID(children[i]->GetID(), id))
            return i;
    return -1;
}

template <class T>
bool MTreeControlT<T>::SaveTreeCheckState(T& node, MXmlItem& item)
{
    if (!ItemChecks || node.GetCheck() == 0)
        return false;
    item.SetAttribute("check", MVariant(static_cast<std::int8_t>(1)));
    return true;
}

template <class T>
bool MTreeControlT<T>::SaveTreeState(T& node, MXmlItem& item)
{
    bool wrote = SaveTreeCheckState(node, item);
    if (node.IsOpen())
    {
        item.SetAttribute("open", MVariant(static_cast<std::int8_t>(1)));
        wrote = true;
    }
    else if (!ItemChecks)
        return wrote;
    return SaveChildStates(node, item) || wrote;
}

template <class T>
bool MTreeControlT<T>::SaveChildStates(T& node, MXmlItem& item)
{
    bool wrote = false;
    for (T* child : node.GetChildren())
    {
        const MStringT<60> id = child->GetID();
        if (id.IsEmpty())
            continue;
        auto element = std::make_unique<MXmlItem>(MStringT<60>("item"));
        const bool childWrote =
            child->AreChildrenAvailable() ? SaveTreeState(*child, *element) : SaveTreeCheckState(*child, *element);
        if (!childWrote)
            continue;
        element->SetAttribute("id", MVariant(id));
        item.AppendChild(element.release());
        wrote = true;
    }
    return wrote;
}

template <class T>
void MTreeControlT<T>::LoadTreeState(T& node, MXmlItem& item)
{
    if (ItemChecks)
        node.SetCheck(item.HasAttribute("check") ? item.GetAttribute().GetInt32() : 0);
    SetOpen(node, item.HasAttribute("open") && (item.GetAttribute().GetInt32() & 0xFF) != 0);
    for (MXmlItem* child = item.GetFirstChild(); child != nullptr; child = child->GetNext())
    {
        if (child->GetName() != "item")
            continue;
        const int index = GetItemByID(node, child->GetAttribute("id", MStringT<60>()));
        if (index >= 0)
            LoadTreeState(*node.GetChildren()[index], *child);
    }
    if (&node == Root && HasTreeFlag(AutoOpen))
        ExpandTree(Root, 0, 1);
}

template <class T>
void MTreeControlT<T>::SetDefaultItemStates(T& node)
{
    SetOpen(node, false);
    node.SetCheck(0);
    // A lazy node has just dropped its children; they come back fresh, closed and unchecked.
    for (T* child : node.Children)
        SetDefaultItemStates(*child);
}

template <class T>
bool MTreeControlT<T>::SaveState(MXmlItem& state)
{
    state.Clear();
    bool wrote = MControl::SaveState(state);
    wrote = SaveTreePath(Selected, state, "selected") || wrote;
    if (Root != nullptr)
    {
        // A hidden root is always open; its state stands on the tree's own element.
        if (!HasTreeFlag(ShowRoot))
            Root->SetOpen(true);
        wrote = SaveTreeState(*Root, state) || wrote;
    }
    return wrote;
}

template <class T>
void MTreeControlT<T>::LoadState(MXmlItem& state)
{
    MControl::LoadState(state);
    if (Root == nullptr)
        return;
    Selected = nullptr;
    Pending = nullptr;
    Rows.Clear();
    SetDefaultItemStates(*Root);
    LoadTreeState(*Root, state);
    Actualise();
    T* node = LoadTreePath(state, "selected");
    if (node == nullptr || node == Selected)
        return;
    Selected = node;
    EnsureVisible(node);
    // A node below closed ancestors became a row only now.
    EnsureVisible(node);
    Invalidate();
    FireSelect();
}

//==============================================================================
// Painting
//==============================================================================

template <class T>
std::int64_t MTreeControlT<T>::GetRowTop(int row) const noexcept
{
    return static_cast<std::int64_t>(ClientRect.Top) + static_cast<std::int64_t>(row) * ItemHeight - ScrollBar->ScrollPosition;
}

template <class T>
typename MTreeControlT<T>::Geometry MTreeControlT<T>::GetGeometry() const noexcept
{
    MStyle* style = GetStyle();
    if (style == nullptr)
        return Geometry{LeftMargin, Indent, LineOffset, LineGap, ExpanderSize};
    return Geometry{style->ConvertStandardX(LeftMargin), style->ConvertStandardX(Indent), style->ConvertStandardX(LineOffset),
                    style->ConvertStandardX(LineGap), style->ConvertStandardX(ExpanderSize)};
}

template <class T>
int MTreeControlT<T>::GetContentLeft(const T& node) const noexcept
{
    const Geometry geometry = GetGeometry();
    const std::int64_t left = static_cast<std::int64_t>(ClientRect.Left) + geometry.Margin +
                              static_cast<std::int64_t>(GetDisplayDepth(node)) * geometry.Indent;
    return static_cast<int>(std::clamp<std::int64_t>(left, INT_MIN / 2, INT_MAX / 2));
}

template <class T>
MContent MTreeControlT<T>::GetItemContent(T& node, MListItemState::Set state)
{
    return node.GetContent(*this, state);
}

template <class T>
void MTreeControlT<T>::Paint(MDrawer& drawer)
{
    if (Root == nullptr)
        return;
    MClipRect clientClip(drawer, ClientRect, 1);
    if (clientClip.IsEmpty() || ItemHeight <= 0)
        return;
    const MRectT<int> allowed = drawer.GetClipRect();
    for (int row = std::max(ScrollBar->ScrollPosition / ItemHeight, 0); row < Rows.Count; ++row)
    {
        const std::int64_t top = GetRowTop(row);
        if (top > ClientRect.Bottom)
            break;
        const MRectT<int> rect(ClientRect.Left, static_cast<int>(top), ClientRect.Right, static_cast<int>(top) + ItemHeight - 1);
        const MRectT<int> visible(std::max(rect.Left, allowed.Left), std::max(rect.Top, allowed.Top),
                                  std::min(rect.Right, allowed.Right), std::min(rect.Bottom, allowed.Bottom));
        MClipRect rowClip(drawer, visible, 0);
        if (rowClip.IsEmpty())
            continue;
        PaintItem(drawer, MRectT<int>(rect.Left + 2, rect.Top, rect.Right - 2, rect.Bottom), ClientRect, row);
    }
}

template <class T>
void MTreeControlT<T>::PaintItem(MDrawer& drawer, MRectT<int> rect, const MRectT<int>&, int row)
{
    if (row < 0 || row >= Rows.Count)
        return;
    T& node = *Rows[row];
    MStyle* style = GetStyle();
    if (style == nullptr)
        return;
    MControlState::Set controlState = GetControlState();
    if (!node.IsEnabled())
        controlState = MControlState::Set(static_cast<unsigned char>(controlState.GetBits() & ~MControlState::StateEnabled));
    const MControlState::Set savedState = drawer.GetControlState();
    drawer.SetControlState(controlState);

    const bool selected = &node == Selected;
    MListItemState::Set state = node.GetState();
    if (selected && node.IsEnabled())
        state = MListItemState::Set(static_cast<unsigned char>(state.GetBits() | MListItemState::Selected));
    style->PaintControlItem(*this, drawer, rect, state, selected);

    const int contentLeft = GetContentLeft(node);
    const int middle = (rect.Top + rect.Bottom) / 2;
    if (DrawLines)
    {
        const Geometry geometry = GetGeometry();
        int x = contentLeft - geometry.Indent + geometry.LineOffset;
        // The root has nothing above it to connect to.
        if (&node != Root)
            style->PaintTreeControlLine(*this, drawer, x, rect.Top, x, node.Next != nullptr ? rect.Bottom : middle);
        style->PaintTreeControlLine(*this, drawer, x, middle, contentLeft - geometry.LineGap, middle);
        if (node.HasChildren())
        {
            const int half = geometry.Expander / 2;
            style->PaintTreeControlParentCross(
                *this, drawer, MRectT<int>(x - half, middle - half, x - half + geometry.Expander, middle - half + geometry.Expander), x,
                middle, node.IsOpen());
        }
        for (T* above = node.Parent; above != nullptr && (above != Root || HasTreeFlag(ShowRoot)); above = above->Parent)
        {
            x -= geometry.Indent;
            if (above->Next != nullptr)
                style->PaintTreeControlLine(*this, drawer, x, rect.Top, x, rect.Bottom);
        }
    }

    const bool check = ItemChecks && node.HasCheckBox();
    MRectT<int> contentRect(contentLeft, rect.Top, rect.Right, rect.Bottom);
    if (check)
        contentRect.Left += CheckBoxSize + CheckBoxMargin;
    const MContent content = GetItemContent(node, state);
    const MAlignment::Enum alignment = MAlignment::LeftCenter;
    content.Paint(drawer, contentRect, &alignment, 255);
    if (check)
    {
        const int top = rect.Top + ItemHeight / 2 - CheckBoxSize / 2;
        style->PaintControlCheck(*this, drawer, state,
                                 MRectT<int>(contentLeft, top, contentLeft + CheckBoxSize - 1, top + CheckBoxSize - 1));
    }
    drawer.SetControlState(savedState);
}

//==============================================================================
// Mouse, keys, cursor and help
//==============================================================================

template <class T>
int MTreeControlT<T>::GetRowAt(MVector2DT<int> point) const noexcept
{
    if (ItemHeight <= 0)
        return -1;
    const std::int64_t y = static_cast<std::int64_t>(point.Y) - ClientRect.Top + ScrollBar->ScrollPosition;
    if (y < 0)
        return -1;
    const std::int64_t row = y / ItemHeight;
    return row < Rows.Count ? static_cast<int>(row) : -1;
}

template <class T>
bool MTreeControlT<T>::IsOnCheckBox(const T& node, int x) const noexcept
{
    const int left = GetContentLeft(node);
    return ItemChecks && node.HasCheckBox() && x >= left && x <= left + CheckBoxSize;
}

template <class T>
bool MTreeControlT<T>::IsOnExpander(T& node, int x)
{
    const int left = GetExpanderLeft(node);
    return x >= left && x <= left + GetGeometry().Indent && node.HasChildren();
}

template <class T>
int MTreeControlT<T>::ClickEvent(const MSystemEventParams& event)
{
    const MVector2DT<int> point(event.Position.X - WindowPosition.X, event.Position.Y - WindowPosition.Y);
    if (point.X < ClientRect.Left || point.X > ClientRect.Right || point.Y < ClientRect.Top || point.Y > ClientRect.Bottom)
        return MControl::Event(event);
    const int row = GetRowAt(point);
    if (row < 0)
        return 1;
    T& node = *Rows[row];
    if (IsOnCheckBox(node, point.X))
    {
        ToggleCheck(node);
        return 1;
    }
    // The expander comes before the double click: both clicks of a double click toggle, which nets nothing.
    if (IsOnExpander(node, point.X))
    {
        ToggleOpenItem(node);
        return 1;
    }
    if (!HasTreeFlag(AutoOpen))
    {
        SetSelectedItem(row, 1);
        if (event.Type == MSystemEventType::LeftDoubleClick)
            ToggleOpenItem(node);
        return 1;
    }
    // The clicked node's own branch stays open, so that closing the others never deletes it.
    if (HasTreeFlag(CollapseOthers))
        for (T* child : Root->Children)
            if (child != &node && !node.IsBelow(*child))
                SetOpen(*child, false);
    for (T* step = &node; step != nullptr; step = step->Parent)
        step->SetOpen(true);
    Actualise();
    SetSelectedItem(GetRowOf(node), 1);
    Actualise();
    EnsureVisible(&node);
    return 1;
}

template <class T>
int MTreeControlT<T>::KeyDown(const MSystemEventParams& event)
{
    const int count = Rows.Count;
    const int row = GetRowOf(*Selected);
    const auto select = [this, count](std::int64_t target) {
        if (count > 0)
            SetSelectedItem(static_cast<int>(std::clamp<std::int64_t>(target, 0, count - 1)), 1);
        return 1;
    };
    // Before the first measure the row height is 0: a page is then one row, as is a page shorter than a row.
    const std::int64_t pageRows = ItemHeight > 0 ? std::max(ScrollBar->PageSize / ItemHeight, 1) : 1;
    const std::int64_t from = row;
    switch (event.KeyCode)
    {
        case MKeyCode::Home: return select(0);
        case MKeyCode::End: return select(static_cast<std::int64_t>(count) - 1);
        case MKeyCode::PageUp: return select(from - pageRows);
        case MKeyCode::PageDown: return select(from + pageRows);
        case MKeyCode::Return: ToggleOpenItem(*Selected); return 1;
        case MKeyCode::Up:
            if (row > 0)
                SetSelectedItem(row - 1, 1);
            return 1;
        case MKeyCode::Down:
            if (row < 0)
                SetSelectedItem(0, 1);
            else if (row + 1 < count)
                SetSelectedItem(row + 1, 1);
            return 1;
        case MKeyCode::Space:
            if (ItemChecks && Selected->HasCheckBox())
                ToggleCheck(*Selected);
            else
                ToggleOpenItem(*Selected);
            return 1;
        default: return MControl::Event(event);
    }
}

template <class T>
int MTreeControlT<T>::Event(const MSystemEventParams& event)
{
    if (Root == nullptr)
        return MControl::Event(event);
    switch (event.Type)
    {
        case MSystemEventType::LeftButtonDown:
        case MSystemEventType::LeftDoubleClick: return ClickEvent(event);
        case MSystemEventType::Wheel:
        {
            constexpr std::uint8_t modifiers = MSystemEventFlags::Command | MSystemEventFlags::Option | MSystemEventFlags::Shift;
            if ((event.Flags & modifiers) != 0)
                return MControl::Event(event);
            return ScrollBar->Event(event);
        }
        case MSystemEventType::KeyDown:
            if (Selected == nullptr)
                return MControl::Event(event);
            return KeyDown(event);
        case MSystemEventType::KeyUp:
            switch (event.KeyCode)
            {
                case MKeyCode::Home:
                case MKeyCode::End:
                case MKeyCode::PageUp:
                case MKeyCode::PageDown:
                case MKeyCode::Return:
                case MKeyCode::Up:
                case MKeyCode::Down:
                case MKeyCode::Space: return 1;
                default: return MControl::Event(event);
            }
        default: return MControl::Event(event);
    }
}

template <class T>
MStdCursor::Enum MTreeControlT<T>::GetCursor(MVector2DT<int> position, MCursor** cursor)
{
    if (Root != nullptr)
        if (const int row = GetRowAt(position); row >= 0 && position.X >= ClientRect.Left && position.X <= ClientRect.Right)
        {
            T& node = *Rows[row];
            if (IsOnCheckBox(node, position.X) || IsOnExpander(node, position.X))
                return MStdCursor::Link;
        }
    return MControl::GetCursor(position, cursor);
}

template <class T>
void MTreeControlT<T>::GetHelpInfo(MXmlItem& help)
{
    MControl::GetHelpInfo(help);
    help.SetAttribute("controlname", MVariant(MStringT<60>("Tree-control")));
    const auto line = [&help](const char* text) { help.AddSubItem("controlitem")->SetValue(MVariant(MStringT<60>(text))); };
    line("<control>Left mouse button</control> selects an item. If you click on a check-box, the item will be "
         "checked/unchecked.");
    line("<control>Mouse-wheel</control>, <control>Up</control> and <control>Down</control> arrow keys, <control>Page "
         "Up</control> and <control> Page Down</control> move the selection.");
    line("<control>Enter</control> opens/closes the selected item.");
    line("<control>Space</control> checks or unchecks the selected item.");
    line("<control>Home</control> key selects the topmost item, <control>End</control> selects the last one.");
}
