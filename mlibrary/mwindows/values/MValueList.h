#pragma once

// Values that choose one entry of a fixed list of texts.

#include "mwindows/values/MTypeStorage.h"
#include "mwindows/values/MValue.h"

#include <cstdint>

/**
 * The part of a list value that works on the index alone: the entry count, the default index and
 * the storage of the current index. Entry i has the ratio i ÷ (count − 1); a ratio selects the
 * entry whose interval of width 1 ÷ count holds it (ties to the even neighbour). Steps never wrap.
 * The index stays within 0 … count − 1 (0 for an empty list) after every operation that corrects
 * it; SetAvailableValue writes the caller's index as it is.
 */
template <class Index>
class MValueListBaseT : public MValue
{
public:
    /** The entry text: a list value is stored by its text, not by its index. */
    MStringT<60> GetString() const override;
    bool SetDefault() override;
    bool IsDefault() const override;
    void EnsureRange() override;
    /** Moves `direction` entries; `shift` is not used. */
    bool UpDown(int direction, int shift) override;
    /** Moves one entry for amounts of 1 to 3, |amount| ÷ 4 entries from 4 on. */
    bool Increase(int amount) override;
    double GetRatio() const override;
    bool SetRatio(double ratio) override;
    int GetAvailableValueCount() const override;
    /** Writes the index without correction. */
    bool SetAvailableValue(int index) override;

    /** The current index. */
    Index GetIndex() const noexcept { return Storage.Get(); }
    Index GetCount() const noexcept { return Count; }
    Index GetDefaultIndex() const noexcept { return DefaultIndex; }
    const MTypeStorage<Index, Index>& GetStorage() const noexcept { return Storage; }

protected:
    MValueListBaseT(const MTypeStorage<Index, Index>& storage, Index count, Index defaultIndex);

    /** The index SetRatio chooses for a ratio. */
    Index IndexOfRatio(double ratio) const noexcept;

    /** Sets the flag, writes the index when it differs (saturated into the index type), EnsureRange; true when the index changed. */
    bool MoveTo(long long index);

    Index Count;
    Index DefaultIndex;
    MTypeStorage<Index, Index> Storage;
};

/**
 * A list value over a table of zero-terminated 8-bit texts (entry i at index i), found by a
 * linear search that ignores letter case. The texts are borrowed, never copied; the table must
 * outlive the value.
 */
template <class Entry, class Table, class Index>
class MValueList : public MValueListBaseT<Index>
{
public:
    /** The entry text of the current index; empty for an empty list or an index outside the table. */
    MStringT<60> GetText_() const override;
    /** Selects the first entry equal to the text (letter case ignored); a text that is no entry changes nothing and gives false. */
    bool SetText_(const MStringT<60>& text) override;
    /** The entry text SetRatio would choose; empty for fewer than two entries. */
    MStringT<60> GetRatioText(double ratio) const override;
    /** The ratio of the entry the text names; 0 for fewer than two entries or a text that is no entry. */
    double ParseRatioText(const MStringT<60>& text) const override;
    /** The entry text at `index`; empty outside the table. */
    MStringT<60> GetAvailableValueText(int index) const override;

protected:
    MValueList(const MTypeStorage<Index, Index>& storage, Table table, Index count, Index defaultIndex);

    /** The entry text at an index; empty outside the table. */
    MStringT<60> EntryText(long long index) const;

    /** The first entry equal to the text, or -1. */
    Index FindEntry(const MStringT<60>& text) const;

    Table EntryTable;
};

/** A list value over a static table of texts, starting at its default entry in its own storage. */
class MValueStaticStringList : public MValueList<const char*, const char* const*, int>
{
public:
    MValueStaticStringList(const char* const* table, int count, int defaultIndex);
};

extern template class MValueListBaseT<int>;
extern template class MValueList<const char*, const char* const*, int>;
