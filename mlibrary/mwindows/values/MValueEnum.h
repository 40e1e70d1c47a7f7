#pragma once

// Values whose value is one entry of a worded enumeration.

#include "kernel/MString.h"
#include "kernel/MXmlItem.h"
#include "mwindows/values/MKeywordTables.h"
#include "mwindows/values/MValueList.h"

#include <type_traits>

/**
 * A value over a worded enumeration with enum type E (MStdIcon::Enum, MThread::Priority::Value …):
 * MKeywordTraits<E>::Names is its keyword table (entry i names value i) and
 * MKeywordTraits<E>::ParseString turns a text into a value, giving the enumeration's fallback
 * value for an empty text or one that is no keyword. The value's text is the entry's keyword; its
 * ratio spreads the entries evenly over 0 … 1; its available values are all entries in table
 * order. Every text becomes an entry through ParseString, so no text is ever refused.
 */
template <class E>
class MValueEnumT : public MValueList<const char*, const char* const*, int>
{
    using Keywords = MKeywordTraits<E>;

public:
    /** The number of entries. */
    static constexpr int EntryCount = static_cast<int>(std::extent_v<std::remove_reference_t<decltype(Keywords::Names)>>);
    static_assert(EntryCount >= 2, "an enumeration value needs at least two entries");

    /** For definitions: its own index 0 (the first entry, whatever the fallback), default the fallback value. */
    MValueEnumT() : MValueList(MTypeStorage<int, int>(0), Keywords::Names, EntryCount, GetFallback()) {}

    /**
     * In code: on a storage, normally bound to an integer of the creator, which is corrected into
     * 0 … N − 1 (written only when it changes); the index is not moved to the default.
     */
    MValueEnumT(const MTypeStorage<int, int>& storage, int defaultIndex)
        : MValueList(storage, Keywords::Names, EntryCount, defaultIndex)
    {
    }

    /** "id"; then "default" (the index follows it) and "value" (also the default when there is no "default"). */
    void LoadDefinition(MXmlItem& item) override
    {
        MValue::LoadDefinition(item);
        const bool hasDefault = item.HasAttribute("default");
        if (hasDefault)
        {
            DefaultIndex = Parse(item.GetAttribute().GetString());
            Storage.Set(DefaultIndex);
        }
        if (item.HasAttribute("value"))
        {
            Storage.Set(Parse(item.GetAttribute().GetString()));
            if (!hasDefault)
                DefaultIndex = Storage.Get();
        }
        EnsureRange();
    }

    /** Selects the entry ParseString gives; true when the index changed. */
    bool SetText_(const MStringT<60>& text) override { return MoveTo(Parse(text)); }

    /** The ratio of the entry ParseString gives (the fallback's for a text that is no keyword). */
    double ParseRatioText(const MStringT<60>& text) const override
    {
        return static_cast<double>(Parse(text)) / (EntryCount - 1);
    }

    /** The fallback value: the value of an empty text. */
    static int GetFallback() { return static_cast<int>(Keywords::ParseString(MStringT<60>())); }

private:
    static int Parse(const MStringT<60>& text) { return static_cast<int>(Keywords::ParseString(text)); }
};
