#pragma once

// The fixed English forms in which the GUI shows durations, sizes and percentages.

#include "kernel/MString.h"

/** Text forms of durations, byte counts and fractions. Stateless; every operation is const. */
class MLocale
{
public:
    /**
     * A duration in words: "0 min, 59 sec" below an hour, "1 hours, 0 min" below a day,
     * "1 days, 1 hours" from a day on.
     */
    MStringT<60> SecondsToStringLong(long long seconds) const;

    /** A byte count: "2047 B", "2 kB", "2 MB", "2 GB" (whole units, truncated; kB from 2,048 B, MB from 2 MiB, GB from 2 GiB). */
    MStringT<60> SizeToString(long long bytes) const;

    /**
     * A duration in seconds as milliseconds: "0 ms" below 1e-10 s in magnitude, otherwise the
     * milliseconds with 3, 2 or 1 decimals below 0.1 ms, 1 ms and 10 ms, else whole, and " ms".
     */
    MStringT<60> TimeToStringMS(double seconds) const;

    /**
     * An integer duration: "0 s"; whole seconds as "2 s"; otherwise "1500ms" when
     * `preferMilliseconds` is set, else the seconds with a comma and the significant millisecond
     * digits ("1,5", "1,25", "1,105") and no unit. A negative duration gets a leading '-'.
     */
    MStringT<60> TimeToStringMSInt(int milliseconds, char preferMilliseconds) const;

    /** A fraction as a percentage: "12.5%" (1 decimal) from 0.01 in magnitude, else "0.50%" (2 decimals). */
    MStringT<60> PercentsToString(double fraction) const;

    //==============================================================================
    // Languages and countries, named by their keywords (definitions offer them as values)

    /** A language; value i is named by Names[i] ("Default", "C", "Abkhazian" ... "Zulu", "Nynorsk"). */
    struct Language
    {
        enum Enum : int
        {
            Default = 0,
            English = 31,
            Nynorsk = 141,
        };
        static constexpr int Count = 142;
        /** The keywords: single words in mixed case, multi-word names run together ("RhaetoRomance"). */
        static const char* const Names[Count];
        /** The language a keyword names (any letter case); English for an empty text or one that is no keyword. */
        static Enum ParseString(const MStringT<60>& text) noexcept;
    };

    /** A country; value i is named by Names[i] ("Default", "Afghanistan" ... "Zimbabwe"). */
    struct Country
    {
        enum Enum : int
        {
            Default = 0,
            UnitedKingdom = 224,
            UnitedStates = 225,
        };
        static constexpr int Count = 241;
        /** The keywords, in the order of the values (not wholly alphabetical: "IvoryCoast" is 53). */
        static const char* const Names[Count];
        /** The country a keyword names (any letter case); Default for an empty text or one that is no keyword. */
        static Enum ParseString(const MStringT<60>& text) noexcept;
    };
};
