#pragma once

// Sizing of the number lists that the analysis classes of this folder (FFT reader, windows,
// smoothing, pitch, spectrogram) keep as scratch.

#include "kernel/MList.h"

namespace MAnalysisLists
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
} // namespace MAnalysisLists
