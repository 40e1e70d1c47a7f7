#pragma once

#include "graphics/MRect.h"
#include "platform/MWindowSystem.h"
#include "mwindows/styles/MWindows.h"

#include <algorithm>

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
} // namespace MControlDetail
