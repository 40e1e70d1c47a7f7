#pragma once

// Lists of strings: joining, natural sorting, and cutting texts into lists.

#include "kernel/MList.h"
#include "kernel/MString.h"

#include <initializer_list>

//==================================================================================================
// MStringList

/**
 * A list of MStringT<60> held in place (no inline area). Items keep their own storage kinds (a list
 * of literals holds borrowed strings). Sorting with MergeSort() orders by CompareStrings
 * (diacritics and A-Z case ignored). A value type: copies share the strings' blocks.
 */
class MStringList : public MStaticListC<MStringT<60>>
{
public:
    using Type = MStringT<60>;

    MStringList() noexcept = default;

    /** A list of the given strings, in order. */
    MStringList(std::initializer_list<MStringT<60>> items);

    /**
     * The items joined with separator between two items (none before the first or after the last):
     * the empty string for an empty list, the item itself for a list of one item.
     */
    MStringT<60> GetString(const MStringT<60>& separator) const;

    /** Sorts the items stably by the natural comparison of whole texts ('Preset 2' before 'Preset 10'). */
    void SortAlphaNum();
};

//==================================================================================================
// Splitting (each adds the pieces to the end of the list without emptying it first)

/**
 * Cuts text at every character the classificator cuts (IsCut). Every separator ends a piece; a
 * piece between two separators, or before a leading separator, is added as emptyItem; the piece
 * after the last separator only when it is not empty. An empty text adds nothing.
 */
template <class Classificator, class List>
void MSplitT(const MStringT<60>& text, const Classificator& classificator, List& list, const typename List::Type& emptyItem)
{
    const int length = text.GetLength();
    int i = 0;
    while (i < length)
    {
        while (classificator.IsCut(text.GetAt(i)))
        {
            list.Add(emptyItem);
            if (++i >= length)
                return;
        }
        int next = i + 1;
        while (next < length && !classificator.IsCut(text.GetAt(next)))
            ++next;
        list.Add(text.GetSubString(i, next - i));
        i = next + 1;
    }
}

/** Cuts text at every character equal to separator (exact comparison); empty pieces are empty strings. */
void MSplit(const MStringT<60>& text, MChar separator, MStringList& list);

/**
 * Cuts text at every occurrence of the separator text, found with SearchT (A-Z folded). A separator
 * at the very end adds no empty piece after it; an empty text adds nothing; an empty separator adds
 * the whole text as one piece.
 */
void MSplit(const MStringT<60>& text, const MStringT<60>& separator, MStringList& list);

//==================================================================================================
// The string's own forms of the splits

template <int N>
void MStringT<N>::Split(MChar separator, MStringList& list) const
{
    MSplit(*this, separator, list);
}

template <int N>
void MStringT<N>::Split(const MStringT<60>& separator, MStringList& list) const
{
    MSplit(*this, separator, list);
}

template <int N>
template <class Classificator, class List>
void MStringT<N>::SplitT(const Classificator& classificator, List& list, const typename List::Type& emptyItem) const
{
    MSplitT(*this, classificator, list, emptyItem);
}
