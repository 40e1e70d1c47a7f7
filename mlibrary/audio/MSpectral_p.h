#pragma once

// Helpers shared by the spectral classes of this folder.

#include "kernel/MList.h"

namespace MSpectral
{
/**
 * Gives a list of numbers exactly `count` items: new items are 0, a shrink keeps the fitting
 * capacity (the next power of two) of the new count.
 */
template <class T>
void Resize(MStaticList<T>& list, int count)
{
    if (count < 0)
        count = 0;
    if (count > list.Count)
        list.AddMultiple(count - list.Count, T(0));
    else if (count < list.Count)
        list.DeleteAllFrom(count);
}

/** Grows a list of numbers to at least `count` items (new items 0); never shrinks. */
template <class T>
void Grow(MStaticList<T>& list, int count)
{
    if (count > list.Count)
        list.AddMultiple(count - list.Count, T(0));
}
} // namespace MSpectral
