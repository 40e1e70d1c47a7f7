/*
 * Checks the conversions between calendar dates, day numbers, seconds and text against known
 * values. Day numbers and seconds both count from January 1 of year 1, and UnixEpochSeconds is the
 * distance from there to 1970. The parsing tests separate the lenient date and time parsers, which
 * keep defaults for absent fields, from the stricter one for date and time together. One test
 * changes the time zone of the whole process and has to put it back.
 */
#include "kernel/MDateTime.h"

#include "kernel/MException.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace
{
std::string Text(const MStringT<60>& s) { return s.GetSTDString(); }
} // namespace

TEST(MDateTimeTest, DayNumbersMatchPythonOrdinals)
{
    // python3: datetime.date(y, m, d).toordinal() - 1
    const struct
    {
        // The dates sit around the leap year rule: 1600 has a February 29, while 1900 is no leap
        // year and goes from February 28 to March 1.
        MDate Date;
        int64_t Day;
    } cases[] = {
        {MDate(1, 1, 1), 0},           {MDate(1600, 2, 29), 584081},   {MDate(1900, 3, 1), 693654},
        {MDate(1970, 1, 1), 719162},   {MDate(2000, 12, 31), 730484},  {MDate(2024, 3, 7), 738951},
        {MDate(9999, 12, 31), 3652058},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.Date.GetDayNumber(), c.Day) << Text(c.Date.GetString());
        // Checks the way back too, so both directions are tied to the same outside value and
        // cannot merely agree with each other.
        EXPECT_EQ(MDate::FromDayNumber(c.Day), c.Date) << c.Day;
    }
}

TEST(MDateTimeTest, EveryDayOfYearsOneToNineThousandNineHundredNinetyNineRoundTrips)
{
    MDate previous = MDate::FromDayNumber(0);
    // Runs up to day 3652058, which is December 31, 9999.
    for (int64_t day = 1; day <= 3652058; ++day)
    {
        const MDate date = MDate::FromDayNumber(day);
        // Stops at the first mismatch, as a wrong formula could otherwise report millions of them.
        ASSERT_EQ(date.GetDayNumber(), day);
        // Consecutive days: the next day of the month, or the first of the next month or year.
        const bool nextDay = date.Year == previous.Year && date.Month == previous.Month && date.Day == previous.Day + 1;
        const bool nextMonth = date.Year == previous.Year && date.Month == previous.Month + 1 && date.Day == 1;
        const bool nextYear = date.Year == previous.Year + 1 && date.Month == 1 && date.Day == 1 && previous.Month == 12 &&
                              previous.Day == 31;
        ASSERT_TRUE(nextDay || nextMonth || nextYear) << Text(date.GetString());
        previous = date;
    }
}

TEST(MDateTimeTest, SecondsSinceYearOne)
{
    EXPECT_EQ(MDateTime(MDate(1, 1, 1), MTime()).DateTimeToSeconds(), 0);
    // Equals 719162 days, the day number of January 1, 1970, times 86400 seconds.
    EXPECT_EQ(MDateTime(MDate(1970, 1, 1), MTime()).DateTimeToSeconds(), 62135596800LL);
    EXPECT_EQ(MDateTime::UnixEpochSeconds, 62135596800LL);

    MDateTime value;
    // Set beforehand so that the check below can see SecondsToDateTime clear it.
    value.Time.SubSecond = 7;
    // 86399 is the last second of a day: 23 * 3600 + 59 * 60 + 59.
    value.SecondsToDateTime(62135596800LL + 86399);
    EXPECT_EQ(Text(value.GetString()), "1970-01-01 23:59:59");
    EXPECT_EQ(value.Time.SubSecond, 0);

    // The last day of a leap year is December 31 of that year.
    value.SecondsToDateTime(MDateTime(MDate(2024, 12, 31), MTime(12, 0, 0)).DateTimeToSeconds());
    EXPECT_EQ(Text(value.GetString()), "2024-12-31 12:00:00");

    const MDateTime late(MDate(9999, 12, 31), MTime(23, 59, 59, 999999));
    // The result counts millionths of a second, whatever the method's name says: whole seconds
    // times 1000000 plus SubSecond. For the last moment of year 9999 this is about 3.2e17, well
    // within 64 bits.
    EXPECT_EQ(late.DateTimeToNanoSeconds(), (late.DateTimeToSeconds()) * 1000000 + 999999);
}

TEST(MDateTimeTest, CompareOrdersByMicroseconds)
{
    const MDateTime a(MDate(2024, 3, 7), MTime(9, 5, 0, 1));
    const MDateTime b(MDate(2024, 3, 7), MTime(9, 5, 0, 2));
    // Later than `b` by its date although its time of day is smaller, so the date has to weigh
    // first.
    const MDateTime c(MDate(2024, 3, 8), MTime(0, 0, 0, 0));
    EXPECT_EQ(a.Compare(b), -1);
    EXPECT_EQ(b.Compare(a), 1);
    EXPECT_EQ(a.Compare(a), 0);
    EXPECT_EQ(b.Compare(c), -1);
    // The two lie about 3.2e17 microseconds apart, which no 32-bit int holds. The result still has
    // to be exactly 1.
    EXPECT_EQ(MDateTime(MDate(9999, 1, 1), MTime()).Compare(MDateTime(MDate(1, 1, 1), MTime())), 1);
}

TEST(MDateTimeTest, TextForms)
{
    EXPECT_EQ(Text(MDate(2024, 3, 7).GetString()), "2024-03-07");
    EXPECT_EQ(Text(MDate(5, 1, 1).GetString()), "0005-01-01");
    EXPECT_EQ(Text(MTime(9, 5, 0, 5).GetString(0)), "09:05:00");
    // SubSecond is written as a plain number without leading zeros, so 5 gives .5 and not .000005.
    EXPECT_EQ(Text(MTime(9, 5, 0, 5).GetString(1)), "09:05:00.5");
    EXPECT_EQ(Text(MDateTime().GetString()), "1980-01-01 00:00:00");
}

TEST(MDateTimeTest, ParseString)
{
    const MDateTime parsed = MDateTime::ParseString("2024-03-07 09:05:00");
    EXPECT_EQ(Text(parsed.GetString()), "2024-03-07 09:05:00");
    EXPECT_EQ(parsed.Time.SubSecond, 0);

    const MDateTime fraction = MDateTime::ParseString(" \t2024-03-07 09:05:00.25  \n");
    // White space around the text is skipped. The digits after the point are read as the whole
    // number 25, matching the way GetString writes them.
    EXPECT_EQ(fraction, MDateTime(MDate(2024, 3, 7), MTime(9, 5, 0, 25)));

    // Fields the text does not supply keep their defaults.
    EXPECT_EQ(MDate::ParseString("2024"), MDate(2024, 1, 1));
    EXPECT_EQ(MDate::ParseString(""), MDate(1980, 1, 1));
    EXPECT_EQ(MTime::ParseString("10:30"), MTime(10, 30, 0, 0));
    // The blank is there but no time follows it, so the time stays at midnight.
    EXPECT_EQ(MDateTime::ParseString("2024-03-07 x"), MDateTime(MDate(2024, 3, 7), MTime()));

    // The combined parser wants white space between date and time. It therefore refuses the T
    // form, a date alone and blank texts, although MDate::ParseString accepts an empty text.
    for (const char* bad : {"2024-03-07T09:05:00", "", "   ", "2024-03-07"})
    {
        try
        {
            MDateTime::ParseString(MStringT<60>(bad));
            ADD_FAILURE() << bad;
        }
        catch (const MException& e)
        {
            EXPECT_EQ(Text(e.GetMessage()), "Invalid datetime format.");
            EXPECT_EQ(e.GetCode(), 0);
            EXPECT_TRUE(e.GetTitle().IsEmpty());
        }
    }
}

TEST(MDateTimeTest, LocalTimeOfAUnixTime)
{
    // In a zone of its own, restored afterwards: Unix times become that zone's wall-clock times.
    const char* saved = std::getenv("TZ");
    // Copied at once, because setenv may make the pointer from getenv invalid.
    const std::string previous = saved ? saved : "";
    // POSIX zone texts count westwards, so ABC-2 is two hours ahead of UTC. The C library takes up
    // the change with tzset.
    setenv("TZ", "ABC-2", 1);
    tzset();
    EXPECT_EQ(MDateTime::FromLocalTime(0).GetString().GetSTDString(), "1970-01-01 02:00:00");
    // This is February 29, 2000, 23:59:59 in UTC, so the two hours carry it over the leap day into
    // March.
    EXPECT_EQ(MDateTime::FromLocalTime(951868799).GetString().GetSTDString(), "2000-03-01 01:59:59");
    // A variable that was not set must be removed again, since an empty TZ does not mean the same
    // as none.
    if (saved)
        setenv("TZ", previous.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(MDateTimeTest, CurrentTimes)
{
    // The clock is read before and after the call, so the result can be bounded without knowing
    // the exact moment.
    const std::time_t before = std::time(nullptr);
    const MDateTime utc = MDateTime::GetCurrentUTC();
    const std::time_t after = std::time(nullptr);
    const int64_t seconds = utc.DateTimeToSeconds() - MDateTime::UnixEpochSeconds;
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, after);
    EXPECT_EQ(utc.Time.SubSecond, 0);

    // Read a little later than `utc`; the extra 60 seconds in the check allow for the time between
    // the two calls.
    const MDateTime local = MDateTime::GetCurrent();
    // Local time lies within a day of UTC whatever the zone.
    EXPECT_LT(std::llabs(local.DateTimeToSeconds() - utc.DateTimeToSeconds()), 86400 + 60);
}
