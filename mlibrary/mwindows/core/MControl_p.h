#pragma once

#include "graphics/MRect.h"
#include "platform/MWindowSystem.h"
#include "mwindows/core/MControl.h"
#include "mwindows/styles/MWindows.h"

#include <algorithm>
#include <cstdint>

//==============================================================================
// Small helpers shared by the control core's source files.
//==============================================================================

namespace MControlDetail
{
/** The GUI singleton's window system; null while there is none. */
inline MWindowSystem* GetWindowSystem() noexcept
{
    return MWindows::Instance != nullptr ? MWindows::Instance->GetWindowSystem() : nullptr;
}

/** The window system when the control's window has a native window; null otherwise. */
inline MWindowSystem* GetNativeWindowSystem(const MControl& control) noexcept
{
    return control.Window->Flags.HasSystemWindow ? GetWindowSystem() : nullptr;
}

/** The index of item in a list of pointers; -1 when absent. */
template <class List, class Item>
int IndexOf(const List& list, const Item* item) noexcept
{
    for (int i = 0; i < list.Count; ++i)
        if (list[i] == item)
            return i;
    return -1;
}

/** Removes the first occurrence of item from a list of pointers. */
template <class List, class Item>
void RemoveFirst(List& list, Item* item) noexcept
{
    for (int i = 0; i < list.Count; ++i)
        if (list[i] == item)
        {
            list.DeleteIndex(i);
            return;
        }
}

/**
 * Moves the span [start, start + length) so that it lies inside [low, high]: first so that its
 * end is not beyond high, then so that its start is not before low (the start wins). Computed in
 * 64 bits: the numbers may come from a damaged state file.
 */
inline int FitStart(int start, int length, int low, int high) noexcept
{
    std::int64_t fitted = start;
    // An empty span (a collapsed window without height) still needs its start on the screen.
    const std::int64_t end = fitted + std::max(length, 1) - 1;
    if (end > high)
        fitted -= end - high;
    return static_cast<int>(std::max<std::int64_t>(fitted, low));
}

inline MRectT<int> Intersect(const MRectT<int>& a, const MRectT<int>& b) noexcept
{
    return MRectT<int>(std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
                       std::min(a.Bottom, b.Bottom));
}

/** The bounding box of two rectangles (both taken as they are, empty or not). */
inline MRectT<int> Union(const MRectT<int>& a, const MRectT<int>& b) noexcept
{
    return MRectT<int>(std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
                       std::max(a.Bottom, b.Bottom));
}

inline MRectT<int> Offset(const MRectT<int>& rect, MVector2DT<int> by) noexcept
{
    return MRectT<int>(rect.Left + by.X, rect.Top + by.Y, rect.Right + by.X, rect.Bottom + by.Y);
}

/**
 * Calls `visit` with the window and then each of its owners up to the top until it returns true;
 * each owner is read after `visit` has returned for the window before it. Every walk of a popup
 * chain goes through here.
 */
template <class Visit>
void VisitOwners(const MControl* window, Visit visit)
{
    // Owners do not go round in circles; the bound guards against a broken chain all the same.
    constexpr int DeepestChain = 64;
    int depth = 0;
    for (MControl* current = const_cast<MControl*>(window); current != nullptr && depth < DeepestChain;
         current = current->OwnerWindow, ++depth)
        if (visit(*current))
            return;
}
} // namespace MControlDetail
