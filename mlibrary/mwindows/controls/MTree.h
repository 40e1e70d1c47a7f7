#pragma once

#include "kernel/MList.h"
#include "kernel/MString.h"
#include "kernel/MStringCompare.h"
#include "graphics/MStyleEnums.h"

#include <climits>
#include <cstdint>

//==============================================================================
// MTreeT: the base of the nodes a tree control shows.
//==============================================================================

/**
 * A node of a tree of nodes of type T (T derives from MTreeT<T>): the links to its parent and
 * siblings, its depth, its owned children and its row state (open, enabled, check box, check
 * value). Deleting a node deletes its subtree.
 *
 * What the tree control needs of T beyond this base, found by name on T (so that T may replace
 * any of it):
 * - MStringT<60> GetID() const: the node's name among its siblings in saved tree paths and states;
 * - MContent GetContent(MControl& tree, MListItemState::Set state): what its row shows;
 * - HasChildren(): whether it shows an expander; here, whether it has children;
 * - LoadSubItems(): appends its children when they are first asked for; here, nothing (the owner
 *   appends them with AddChild);
 * - LazyChildren: true for nodes that read their children on demand and drop them when closed;
 * - IsSameID(a, b): whether two IDs name the same node; here, letter case and diacritics ignored.
 *
 * Not copyable. GUI thread only.
 */
template <class T>
class MTreeT
{
public:
    /** Bits of LoadState. */
    enum LoadBits : std::uint8_t
    {
        ChildrenLoaded = 1,
        EmptinessKnown = 2,
        KnownEmpty = 4,
    };

    /** Nodes that read their children on demand set this to true. */
    static constexpr bool LazyChildren = false;

    MTreeT() noexcept = default;
    MTreeT(const MTreeT&) = delete;
    MTreeT& operator=(const MTreeT&) = delete;
    ~MTreeT() = default;

    //==========================================================================
    // Children

    /** The children, read first when a lazy node has not read them yet. */
    MList<T>& GetChildren()
    {
        if ((LoadState & ChildrenLoaded) == 0)
        {
            LoadState |= ChildrenLoaded;
            Self().LoadSubItems();
        }
        return Children;
    }
    /** Whether the children are there without reading them (always, for nodes that are not lazy). */
    bool AreChildrenAvailable() const noexcept { return !T::LazyChildren || (LoadState & ChildrenLoaded) != 0; }
    /** Nothing: the owner appends the children. */
    void LoadSubItems() {}
    bool HasChildren() { return GetChildren().Count > 0; }
    /** Appends child (owned from now on) as the last child, linked to its previous sibling. */
    T& AddChild(T* child)
    {
        child->Parent = &Self();
        child->Level = Level + 1;
        child->Next = nullptr;
        child->Previous = Children.Count > 0 ? Children[Children.Count - 1] : nullptr;
        Children.Add(child);
        if (child->Previous != nullptr)
            child->Previous->Next = child;
        return *child;
    }
    /** Links the children as their order in the list says. */
    void RelinkChildren() noexcept
    {
        for (int i = 0; i < Children.Count; ++i)
        {
            Children[i]->Previous = i > 0 ? Children[i - 1] : nullptr;
            Children[i]->Next = i + 1 < Children.Count ? Children[i + 1] : nullptr;
        }
    }
    /** Deletes the children; they are read again at the next access (forgetEmptiness: and asked afresh whether there are any). */
    void ForgetChildren(bool forgetEmptiness) noexcept
    {
        Children.Clear();
        LoadState &= static_cast<std::uint8_t>(forgetEmptiness ? ~(ChildrenLoaded | EmptinessKnown | KnownEmpty) : ~ChildrenLoaded);
    }
    /** The index of child among the children; -1 when it is none of them. */
    int IndexOfChild(const T* child) const noexcept
    {
        for (int i = 0; i < Children.Count; ++i)
            if (Children[i] == child)
                return i;
        return -1;
    }
    /** Whether this node lies below node (node's child, grandchild, …). */
    bool IsBelow(const T& node) const noexcept
    {
        for (const T* above = Parent; above != nullptr; above = above->Parent)
            if (above == &node)
                return true;
        return false;
    }

    //==========================================================================
    // Row state

    bool IsOpen() const noexcept { return (StateFlags & MListItemState::Open) != 0; }
    /** Opens or closes the node; closing a lazy node deletes its children. */
    void SetOpen(bool open) noexcept
    {
        StateFlags = static_cast<unsigned char>(open ? StateFlags | MListItemState::Open : StateFlags & ~MListItemState::Open);
        if (!open && T::LazyChildren)
            ForgetChildren(false);
    }
    bool IsEnabled() const noexcept { return (StateFlags & MListItemState::Enabled) != 0; }
    void SetEnabled(bool enabled) noexcept { SetBit(MListItemState::Enabled, enabled); }
    bool HasCheckBox() const noexcept { return (StateFlags & MListItemState::HasCheckBox) != 0; }
    void SetHasCheckBox(bool has) noexcept { SetBit(MListItemState::HasCheckBox, has); }
    /** 0 unchecked; 1 to 3 as set (any of them counts as checked). */
    int GetCheck() const noexcept { return StateFlags & MListItemState::CheckMask; }
    /** Keeps the lowest two bits of check. */
    void SetCheck(int check) noexcept
    {
        StateFlags = static_cast<unsigned char>((StateFlags & ~MListItemState::CheckMask) | (check & MListItemState::CheckMask));
    }
    /** Check value, Enabled, Open and HasCheckBox (never Selected). */
    MListItemState::Set GetState() const noexcept { return MListItemState::Set(StateFlags); }

    /** Two IDs name the same node when they are equal without regard to case and diacritics. */
    static bool IsSameID(const MStringT<60>& a, const MStringT<60>& b) noexcept
    {
        return CompareStrings(a, 0, b, 0, INT_MAX) == 0;
    }

    //==========================================================================
    // Data

    T* Parent = nullptr;
    T* Next = nullptr;
    T* Previous = nullptr;
    /** 0 for the root, the parent's level + 1 below it. */
    std::int32_t Level = 0;
    /** LoadBits. */
    std::uint8_t LoadState = 0;
    /** MListItemState bits: the check value, Enabled, Open and HasCheckBox. */
    unsigned char StateFlags = MListItemState::Enabled | MListItemState::Open | MListItemState::HasCheckBox;
    /** The node's row as the tree last listed it; a row index is checked against the rows before use. */
    std::int32_t Row = -1;
    /** Owned; in their order. */
    MList<T> Children;

private:
    T& Self() noexcept { return static_cast<T&>(*this); }
    void SetBit(unsigned char bit, bool on) noexcept
    {
        StateFlags = static_cast<unsigned char>(on ? StateFlags | bit : StateFlags & ~bit);
    }
};
