/*
 * Keeps a list value as an index in a storage that may be bound to an outside variable, and
 * translates it to and from texts and ratios. Relative steps go through MoveTo, which corrects the
 * index afterwards, while text lookup writes only indexes found in the table. Since a bound
 * variable can change without passing through here, the reading functions check the index again
 * before using it.
 */
#include "mwindows/values/MValueList.h"

#include <algorithm>
#include <climits>
#include <cmath>

//==============================================================================
// MValueListBaseT

template <class Index>
MValueListBaseT<Index>::MValueListBaseT(const MTypeStorage<Index, Index>& storage, Index count, Index defaultIndex)
    : Count(count), DefaultIndex(defaultIndex)
{
    // Adopt comes first because it selects the datum that EnsureRange then corrects. It also
    // copies the other storage's flag, which may be clear, so MarkSet follows to make the value
    // count as held.
    Storage.Adopt(storage, defaultIndex);
    MValueListBaseT::EnsureRange();
    Storage.MarkSet();
}

template <class Index>
MStringT<60> MValueListBaseT<Index>::GetString() const
{
    return this->GetText_();
}

template <class Index>
bool MValueListBaseT<Index>::SetDefault()
{
    Storage.MarkSet();
    const bool writes = Storage.Get() != DefaultIndex;
    if (writes)
        Storage.Write(DefaultIndex);
    EnsureRange();
    return writes;
}

template <class Index>
bool MValueListBaseT<Index>::IsDefault() const
{
    return Storage.Get() == DefaultIndex;
}

template <class Index>
void MValueListBaseT<Index>::EnsureRange()
{
    const Index index = Storage.Get();
    // An empty list has no last entry, so it is handled before Count - 1 is used. Storage is
    // written only when the index is out of range, which leaves a valid bound variable untouched.
    if (Count <= 0)
    {
        if (index != 0)
            Storage.Set(0);
    }
    else if (index < 0)
    {
        Storage.Set(0);
    }
    else if (index >= Count)
    {
        Storage.Set(Count - 1);
    }
}

// The result compares the index before the move with the corrected one. At entry 4 of 5, a step of
// +1 writes 5, EnsureRange brings it back to 4, and the result is false.
template <class Index>
bool MValueListBaseT<Index>::MoveTo(long long index)
{
    const Index before = Storage.Get();
    Storage.MarkSet();
    // Saturating before the cast keeps a sum beyond the int range at the end it passed, so it
    // cannot wrap round to the other end of the list.
    const Index target = static_cast<Index>(std::clamp<long long>(index, INT_MIN, INT_MAX));
    if (target != before)
        Storage.Write(target);
    EnsureRange();
    return Storage.Get() != before;
}

template <class Index>
bool MValueListBaseT<Index>::UpDown(int direction, int)
{
    return MoveTo(static_cast<long long>(Storage.Get()) + direction);
}

template <class Index>
bool MValueListBaseT<Index>::Increase(int amount)
{
    // Widened before negation, because the lowest int has no positive counterpart. An amount of
    // -10 gives 10 / 4 = 2 steps back, and 3 gives 0, raised to 1 so that small movements still
    // have an effect.
    const long long magnitude = amount < 0 ? -static_cast<long long>(amount) : amount;
    const long long steps = amount == 0 ? 0 : std::max(magnitude / 4, 1LL);
    return MoveTo(static_cast<long long>(Storage.Get()) + (amount < 0 ? -steps : steps));
}

template <class Index>
double MValueListBaseT<Index>::GetRatio() const
{
    if (Count < 2)
        return 0;
    // The stored index may lie outside the list, so it is clamped for the calculation only; the
    // storage keeps what it has.
    const Index index = std::clamp<Index>(Storage.Get(), 0, Count - 1);
    return static_cast<double>(index) / (Count - 1);
}

template <class Index>
Index MValueListBaseT<Index>::IndexOfRatio(double ratio) const noexcept
{
    if (Count < 2)
        return 0;
    // The nearest integer to count × ratio − 0.5, an exact half going to the even neighbour.
    const double index = std::nearbyint(Count * ratio - 0.5);
    // Written as a negated comparison so that a NaN ratio also ends at entry 0. With 4 entries,
    // ratio 0.5 gives 1.5 and rounds to 2, while ratio 1 gives 3.5, rounds to 4 and is cut to 3
    // below. A ratio from GetRatio leads back to the same entry.
    if (!(index > 0))
        return 0;
    return index >= Count - 1 ? Count - 1 : static_cast<Index>(index);
}

template <class Index>
bool MValueListBaseT<Index>::SetRatio(double ratio)
{
    Storage.MarkSet();
    const Index index = IndexOfRatio(ratio);
    const bool writes = index != Storage.Get();
    if (writes)
        Storage.Write(index);
    EnsureRange();
    return writes;
}

template <class Index>
int MValueListBaseT<Index>::GetAvailableValueCount() const
{
    return Count;
}

template <class Index>
bool MValueListBaseT<Index>::SetAvailableValue(int index)
{
    // The flag is set even when the index stays the same. An index of 9 in a list of 5 is stored
    // as it is; GetText_ then gives an empty text and GetRatio gives 1.
    Storage.MarkSet();
    const bool writes = index != Storage.Get();
    if (writes)
        Storage.Write(index);
    return writes;
}

//==============================================================================
// MValueList

template <class Entry, class Table, class Index>
MValueList<Entry, Table, Index>::MValueList(const MTypeStorage<Index, Index>& storage, Table table, Index count,
                                            Index defaultIndex)
    : MValueListBaseT<Index>(storage, count, defaultIndex), EntryTable(table)
{
}

template <class Entry, class Table, class Index>
MStringT<60> MValueList<Entry, Table, Index>::EntryText(long long index) const
{
    // The index may have been written unchecked (SetAvailableValue, a bound variable): never read
    // outside the table.
    if (index < 0 || index >= this->Count || EntryTable[index] == nullptr)
        return MStringT<60>();
    return MStringT<60>::FromStaticText(EntryTable[index]);
}

template <class Entry, class Table, class Index>
Index MValueList<Entry, Table, Index>::FindEntry(const MStringT<60>& text) const
{
    for (Index i = 0; i < this->Count; ++i)
    {
        // Null entries are skipped, so they can never be selected by text. Of duplicate texts the
        // lowest index wins.
        if (EntryTable[i] != nullptr && text == EntryTable[i])
            return i;
    }
    return -1;
}

template <class Entry, class Table, class Index>
MStringT<60> MValueList<Entry, Table, Index>::GetText_() const
{
    return EntryText(this->Storage.Get());
}

template <class Entry, class Table, class Index>
bool MValueList<Entry, Table, Index>::SetText_(const MStringT<60>& text)
{
    const Index index = FindEntry(text);
    // Leaves before MarkSet, so an unknown text changes neither the index nor the flag.
    if (index < 0)
        return false;
    this->Storage.MarkSet();
    if (index == this->Storage.Get())
        return false;
    this->Storage.Write(index);
    return true;
}

template <class Entry, class Table, class Index>
MStringT<60> MValueList<Entry, Table, Index>::GetRatioText(double ratio) const
{
    if (this->Count < 2)
        return MStringT<60>();
    return EntryText(this->IndexOfRatio(ratio));
}

template <class Entry, class Table, class Index>
double MValueList<Entry, Table, Index>::ParseRatioText(const MStringT<60>& text) const
{
    if (this->Count < 2)
        return 0;
    const Index index = FindEntry(text);
    // An unknown text gives the same 0 as the first entry, so the result alone cannot tell them
    // apart.
    return index < 0 ? 0.0 : static_cast<double>(index) / (this->Count - 1);
}

template <class Entry, class Table, class Index>
MStringT<60> MValueList<Entry, Table, Index>::GetAvailableValueText(int index) const
{
    // Looks the entry up directly instead of going through its ratio, so a list with one entry
    // still shows its text.
    return EntryText(index);
}

//==============================================================================
// MValueStaticStringList

MValueStaticStringList::MValueStaticStringList(const char* const* table, int count, int defaultIndex)
    : MValueList(MTypeStorage<int, int>(defaultIndex), table, count, defaultIndex)
{
}

// The template bodies exist only in this file and the header declares these instantiations extern.
// Another index, entry or table type needs its own lines here, or its users will not link.
template class MValueListBaseT<int>;
template class MValueList<const char*, const char* const*, int>;
