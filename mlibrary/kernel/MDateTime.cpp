/*
 * Converts dates and times between calendar fields, fixed text and linear counts. The day number
 * is the pivot: the second and microsecond counts and Compare build on MDate::GetDayNumber, and
 * SecondsToDateTime returns to fields through MDate::FromDayNumber. Text conversion of a full
 * value is delegated to its date and time halves, joined or split at one blank.
 */
#include "kernel/MDateTime.h"

#include "kernel/MException.h"
#include "kernel/MStringFormatter.h"
#include "kernel/MStringScanner.h"

#include <climits>
#include <ctime>

namespace
{
constexpr int64_t SecondsPerDay = 86400;
constexpr int64_t MicrosecondsPerSecond = 1000000;
// Days in whole calendar spans, leap days included: 400 × 365 + 97, then 100 × 365 + 24, then 4 ×
// 365 + 1.
constexpr int64_t DaysPer400Years = 146097;
constexpr int64_t DaysPer100Years = 36524;
constexpr int64_t DaysPer4Years = 1461;

// Division rounding toward minus infinity, so that instants before year 1 still fall on a day.
constexpr int64_t FloorDivide(int64_t a, int64_t b) noexcept
{
    // C++ division truncates toward zero, so a quotient with a remainder and operands of opposite
    // sign is one too high: -1 / 146097 gives 0 and is corrected to -1.
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}
} // namespace

//==============================================================================
// MTime

MStringT<60> MTime::GetString(int withFraction) const
{
    if (withFraction)
        return MStringT<60>::Format("{0:02}:{1:02}:{2:02}.{3}").arg(Hour).arg(Minute).arg(Second).arg(SubSecond);
    return MStringT<60>::Format("{0:02}:{1:02}:{2:02}").arg(Hour).arg(Minute).arg(Second);
}

MTime MTime::ParseString(const MStringT<60>& text)
{
    int hour = 0, minute = 0, second = 0, subSecond = 0;
    // The fraction is read as a plain integer, mirroring GetString: ".5" means 5 microseconds, not
    // half a second.
    MStringScanner("{0:02}:{1:02}:{2:02}.{3}", text).arg(hour).arg(minute).arg(second).arg(subSecond);
    return MTime(hour, minute, second, subSecond);
}

//==============================================================================
// MDate

MStringT<60> MDate::GetString() const
{
    return MStringT<60>::Format("{0:04}-{1:02}-{2:02}").arg(Year).arg(Month).arg(Day);
}

MDate MDate::ParseString(const MStringT<60>& text)
{
    int year = 1980, month = 1, day = 1;
    MStringScanner("{0:04}-{1:02}-{2:02}", text).arg(year).arg(month).arg(day);
    return MDate(year, month, day);
}

int64_t MDate::GetDayNumber() const noexcept
{
    // Counts the completed years before this one, so y / 4 - y / 100 + y / 400 is the number of
    // leap days already past. For 2024-03-07, y is 2023: 738395 + 505 - 20 + 5, plus 60 days
    // before March and 6 within it, gives 738951.
    const int64_t y = int64_t(Year) - 1;
    const int m = Month < 1 ? 1 : (Month > 12 ? 12 : Month);
    const int16_t* table = IsLeapYear(Year) ? MonthDaysLeap : MonthDays;
    return 365 * y + y / 4 - y / 100 + y / 400 + table[m - 1] + Day - 1;
}

MDate MDate::FromDayNumber(int64_t days) noexcept
{
    // Whole 400-year cycles, then centuries, four-year groups and years inside the cycle; the
    // last century of a cycle and the last year of a group are one day longer, which the caps
    // at 3 absorb (the last day of a leap year stays in that year).
    const int64_t cycles = FloorDivide(days, DaysPer400Years);
    // Flooring keeps the remainder within 0 to 146096. Day 146096 shows why the caps matter: the
    // century quotient is 4 and becomes 3, 24 groups follow, the year quotient 4 becomes 3, and
    // the result is day 365 of year 400, its 31 December.
    int64_t rest = days - cycles * DaysPer400Years;
    int64_t centuries = rest / DaysPer100Years;
    if (centuries > 3)
        centuries = 3;
    rest -= centuries * DaysPer100Years;
    const int64_t groups = rest / DaysPer4Years;
    rest -= groups * DaysPer4Years;
    int64_t years = rest / 365;
    if (years > 3)
        years = 3;
    const int dayOfYear = static_cast<int>(rest - years * 365);
    const int year = static_cast<int>(cycles * 400 + centuries * 100 + groups * 4 + years + 1);

    const int16_t* table = IsLeapYear(year) ? MonthDaysLeap : MonthDays;
    int month = 12;
    // Stops at the last month starting on or before the day. Day 59 is 29 February in a leap year
    // (59 - 31 + 1) but 1 March in a common one, where March starts at 59.
    while (month > 1 && table[month - 1] > dayOfYear)
        --month;
    return MDate(year, month, dayOfYear - table[month - 1] + 1);
}

//==============================================================================
// MDateTime

MDateTime MDateTime::GetCurrent()
{
    return FromLocalTime(std::time(nullptr));
}

MDateTime MDateTime::FromLocalTime(int64_t seconds)
{
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&time, &local);
    // The C library counts tm_year from 1900 and tm_mon from 0, while tm_mday already starts at 1.
    return MDateTime(MDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
                     MTime(local.tm_hour, local.tm_min, local.tm_sec));
}

MDateTime MDateTime::GetCurrentUTC()
{
    MDateTime result;
    // Shifts the Unix count to the year 1 origin that SecondsToDateTime expects; the offset is
    // 719162 days of 86400 seconds.
    result.SecondsToDateTime(static_cast<long long>(std::time(nullptr)) + UnixEpochSeconds);
    return result;
}

int64_t MDateTime::DateTimeToSeconds() const noexcept
{
    return Date.GetDayNumber() * SecondsPerDay + Time.GetSecondsOfDay();
}

void MDateTime::SecondsToDateTime(long long seconds) noexcept
{
    const int64_t days = seconds / SecondsPerDay;
    const int64_t rest = seconds - days * SecondsPerDay;
    // A count of 90061 leaves 3661 after one whole day, which splits into 01:01:01 on 0001-01-02.
    Time = MTime(static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60));
    Date = MDate::FromDayNumber(days);
}

int64_t MDateTime::DateTimeToNanoSeconds() const noexcept
{
    // Even year 32767, the largest the year field holds, yields roughly 1.03 × 10^18, which fits
    // in int64_t.
    return Time.GetSecondsOfDay() * MicrosecondsPerSecond + Time.SubSecond +
           Date.GetDayNumber() * SecondsPerDay * MicrosecondsPerSecond;
}

// Ordering uses the linear count, not the fields, so 24:00:00 on one day compares equal to
// 00:00:00 on the next although operator== tells them apart.
int MDateTime::Compare(const MDateTime& other) const noexcept
{
    const int64_t a = DateTimeToNanoSeconds();
    const int64_t b = other.DateTimeToNanoSeconds();
    return a < b ? -1 : (a > b ? 1 : 0);
}

MStringT<60> MDateTime::GetString() const
{
    MStringT<60> text = Date.GetString();
    text << " " << Time.GetString(0);
    return text;
}

MDateTime MDateTime::ParseString(const MStringT<60>& text)
{
    MStringT<60> trimmed(text);
    // Trimming must precede the search, or a leading blank would be taken as the separator and
    // leave the date part empty.
    trimmed.CutOffFromBeginningT<CutOffClassificators::Whitespace>();
    trimmed.CutOffFromEndT<CutOffClassificators::Whitespace>();
    int blank = 0;
    while (blank < trimmed.GetLength() && trimmed.GetAt(blank).Code != u' ')
        ++blank;
    if (blank == trimmed.GetLength())
        throw MException::General("Invalid datetime format.");
    return MDateTime(MDate::ParseString(trimmed.GetSubString(0, blank)),
                     MTime::ParseString(trimmed.GetSubString(blank + 1, INT_MAX)));
}
