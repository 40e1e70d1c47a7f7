#pragma once

// Calendar dates, times of day and their combination: the current local or UTC time, counts of
// seconds and microseconds since 0001-01-01 00:00:00 (proleptic Gregorian calendar) and the
// fixed text forms "2024-03-07" and "09:05:00" of logs, state files and server exchanges.

#include "kernel/MString.h"

#include <cstdint>

//==============================================================================
/** A time of day. Values are stored as set or read; nothing is range-checked. Plain value type. */
class MTime
{
public:
    /** 00:00:00 with a sub-second part of 0. */
    constexpr MTime() noexcept = default;

    constexpr MTime(int hour, int minute, int second, int subSecond = 0) noexcept
        : Hour(static_cast<int8_t>(hour)), Minute(static_cast<int8_t>(minute)),
          Second(static_cast<int8_t>(second)), SubSecond(subSecond)
    {
    }

    /**
     * "09:05:00" (two digits each); when `withFraction` is non-zero, "09:05:00.5" with the
     * sub-second part appended as a plain decimal integer (not zero-filled).
     */
    MStringT<60> GetString(int withFraction) const;

    /**
     * Reads "hh:mm:ss.f" (the scanner's template "{0:02}:{1:02}:{2:02}.{3}"); fields the text
     * does not supply stay 0. Does not fail.
     */
    static MTime ParseString(const MStringT<60>& text);

    /** Seconds since midnight (hour × 3,600 + minute × 60 + second). */
    constexpr int64_t GetSecondsOfDay() const noexcept
    {
        return int64_t(Hour) * 3600 + int64_t(Minute) * 60 + Second;
    }

    constexpr bool operator==(const MTime&) const noexcept = default;

    int8_t Hour = 0;
    int8_t Minute = 0;
    int8_t Second = 0;
    /** The fraction of the second, in microseconds. */
    int32_t SubSecond = 0;
};

//==============================================================================
/** A calendar date of the proleptic Gregorian calendar. Nothing is range-checked. Plain value type. */
class MDate
{
public:
    /** 1980-01-01. */
    constexpr MDate() noexcept = default;

    constexpr MDate(int year, int month, int day) noexcept
        : Year(static_cast<int16_t>(year)), Month(static_cast<uint8_t>(month)), Day(static_cast<int8_t>(day))
    {
    }

    /** "2024-03-07": four-digit year, two-digit month and day. */
    MStringT<60> GetString() const;

    /**
     * Reads "yyyy-mm-dd" (the scanner's template "{0:04}-{1:02}-{2:02}"); fields the text does
     * not supply keep 1980, 1 and 1. Does not fail.
     */
    static MDate ParseString(const MStringT<60>& text);

    /** A year is a leap year when it is positive, divisible by 4, and not by 100 unless by 400. */
    static constexpr bool IsLeapYear(int year) noexcept
    {
        return year > 0 && year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    }

    /**
     * Days since 0001-01-01 (day 0). The month is clamped to 1..12 for the table look-up only;
     * the day is used as it is.
     */
    int64_t GetDayNumber() const noexcept;

    /** The date of a day number (exact for the years 1 to 9999). */
    static MDate FromDayNumber(int64_t days) noexcept;

    /** Days of a common year before each month. */
    static constexpr int16_t MonthDays[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    /** Days of a leap year before each month. */
    static constexpr int16_t MonthDaysLeap[12] = {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335};

    constexpr bool operator==(const MDate&) const noexcept = default;

    int16_t Year = 1980;
    /** 1 to 12. */
    uint8_t Month = 1;
    /** 1 to 31. */
    int8_t Day = 1;
};

//==============================================================================
/** A date and a time of day. Default: 1980-01-01 00:00:00.0. Plain value type. */
class MDateTime
{
public:
    constexpr MDateTime() noexcept = default;
    constexpr MDateTime(const MDate& date, const MTime& time) noexcept : Time(time), Date(date) {}

    /** The local date and time now (sub-second part 0). */
    static MDateTime GetCurrent();

    /** The local date and time of the Unix time `seconds` (sub-second part 0). */
    static MDateTime FromLocalTime(int64_t seconds);

    /** The UTC date and time now (sub-second part 0). */
    static MDateTime GetCurrentUTC();

    /** Seconds since 0001-01-01 00:00:00 (the sub-second part is ignored). */
    int64_t DateTimeToSeconds() const noexcept;

    /** Sets the value from seconds since 0001-01-01 00:00:00; the sub-second part becomes 0. */
    void SecondsToDateTime(long long seconds) noexcept;

    /** The same instant counted in microseconds (not nanoseconds, despite the name). */
    int64_t DateTimeToNanoSeconds() const noexcept;

    /** -1, 0 or 1 as this instant is earlier than, equal to or later than `other` (microsecond counts). */
    int Compare(const MDateTime& other) const noexcept;

    /** "2024-03-07 09:05:00": the date, one blank, the time without fraction. */
    MStringT<60> GetString() const;

    /**
     * Reads "date time": white space at both ends is removed, the text is cut at its first blank,
     * the part before goes to MDate::ParseString and the rest to MTime::ParseString. Throws
     * MException "Invalid datetime format." (code 0) when the text has no blank.
     */
    static MDateTime ParseString(const MStringT<60>& text);

    /** Seconds from 0001-01-01 00:00:00 to 1970-01-01 00:00:00. */
    static constexpr int64_t UnixEpochSeconds = 62135596800LL;

    constexpr bool operator==(const MDateTime&) const noexcept = default;

    MTime Time;
    MDate Date;
};
