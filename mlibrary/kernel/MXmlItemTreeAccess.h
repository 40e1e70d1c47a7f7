#pragma once

#include "kernel/MStringCompare.h"
#include "kernel/MXmlItem.h"

#include <climits>

//==============================================================================
// MXmlItemTreeAccess: moves elements within and between trees without copying them, for the
// editors that let users reorder and move elements (the preset window's list and folders).
//==============================================================================

/** Relinking of children. Every operation keeps the children owned by exactly one parent. */
class MXmlItemTreeAccess
{
public:
    /** Takes child out of its parent (nothing without one); the caller owns it afterwards. */
    static void Unlink(MXmlItem& child) noexcept
    {
        if (MXmlItem* parent = child.GetParent())
            parent->UnlinkChild(&child);
    }

    /** Unlinks child from where it is and appends it as the last child of parent. */
    static void MoveTo(MXmlItem& child, MXmlItem& parent) noexcept
    {
        Unlink(child);
        parent.AppendChild(&child);
    }

    /**
     * Moves the child at position from (counted from 0 over all children) so that it stands at
     * position to; to below 1 makes it the first, to at or past the end the last. Nothing with
     * fewer than two children, from equal to to, or from outside the children.
     */
    static void MoveChild(MXmlItem& parent, int from, int to) noexcept
    {
        if (parent.GetChildCount() < 2 || from == to || from < 0 || from >= parent.GetChildCount())
            return;
        MXmlItem* child = parent.GetFirstChild();
        for (int i = 0; i < from; ++i)
            child = child->GetNext();
        parent.UnlinkChild(child);
        if (to < 1)
        {
            if (MXmlItem* first = parent.GetFirstChild())
                parent.InsertChildBefore(child, first);
            else
                parent.AppendChild(child);
            return;
        }
        if (to < parent.GetChildCount())
        {
            MXmlItem* before = parent.GetFirstChild();
            for (int i = 0; i < to; ++i)
                before = before->GetNext();
            parent.InsertChildBefore(child, before);
            return;
        }
        parent.AppendChild(child);
    }

    /**
     * Sorts the children by element name without regard to case and diacritics, stably (a
     * bubble sort in both directions, so that already ordered children cost one pass).
     */
    static void SortChildrenByName(MXmlItem& parent) noexcept
    {
        const auto after = [](const MXmlItem* a, const MXmlItem* b) {
            return CompareStrings(a->GetName(), 0, b->GetName(), 0, INT_MAX) > 0;
        };
        bool swapped = true;
        while (swapped)
        {
            swapped = false;
            for (MXmlItem* child = parent.GetFirstChild(); child && child->GetNext();)
                if (after(child, child->GetNext()))
                {
                    MXmlItem* next = child->GetNext();
                    parent.UnlinkChild(next);
                    parent.InsertChildBefore(next, child);
                    swapped = true;
                }
                else
                    child = child->GetNext();
            for (MXmlItem* child = parent.GetLastChild(); child && child->GetPrevious();)
                if (after(child->GetPrevious(), child))
                {
                    MXmlItem* previous = child->GetPrevious();
                    parent.UnlinkChild(child);
                    parent.InsertChildBefore(child, previous);
                    swapped = true;
                }
                else
                    child = child->GetPrevious();
        }
    }
};
