/*
 * Checks the exact texts MLocale builds for durations, byte sizes, milliseconds and fractions.
 * Mostly, a table pairs an input with its expected text and a loop compares them, streaming the
 * input so that a failure names its row. Text turns the fixed-size string into a std::string for
 * the comparison.
 */
#include "kernel/MLocale.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace
{
std::string Text(const MStringT<60>& s) { return s.GetSTDString(); }
} // namespace

TEST(MLocaleTest, DurationsInWords)
{
    const MLocale locale;
    // Two neighbouring units are shown and the remainder is cut, not rounded: 86399 s is 23 h 59
    // min 59 s and loses its seconds.
    const struct
    {
        long long Seconds;
        const char* Expected;
    } cases[] = {
        {0, "0 min, 0 sec"},   {59, "0 min, 59 sec"},      {3599, "59 min, 59 sec"},
        {3600, "1 hours, 0 min"}, {86399, "23 hours, 59 min"}, {86400, "1 days, 0 hours"},
        {90000, "1 days, 1 hours"}, {10LL * 86400 * 365, "3650 days, 0 hours"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text(locale.SecondsToStringLong(c.Seconds)), c.Expected) << c.Seconds;
}

TEST(MLocaleTest, Sizes)
{
    const MLocale locale;
    // A unit is kept up to 2047 of it, so 2097151 bytes is still 2047 kB; GB has no successor
    // here.
    const struct
    {
        long long Bytes;
        const char* Expected;
    } cases[] = {
        {0, "0 B"},          {2047, "2047 B"},        {2048, "2 kB"},          {2097151, "2047 kB"},
        {2097152, "2 MB"},   {2147483647, "2047 MB"}, {2147483648LL, "2 GB"},  {5497558138880LL, "5120 GB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text(locale.SizeToString(c.Bytes)), c.Expected) << c.Bytes;
}

TEST(MLocaleTest, MillisecondsAndPercentages)
{
    const MLocale locale;
    // The argument is in seconds: 0.00005 gives 0.050 ms.
    EXPECT_EQ(Text(locale.TimeToStringMS(0)), "0 ms");
    EXPECT_EQ(Text(locale.TimeToStringMS(0.00005)), "0.050 ms");
    EXPECT_EQ(Text(locale.TimeToStringMS(0.0005)), "0.50 ms");
    EXPECT_EQ(Text(locale.TimeToStringMS(0.005)), "5.0 ms");
    EXPECT_EQ(Text(locale.TimeToStringMS(0.25)), "250 ms");
    EXPECT_EQ(Text(locale.TimeToStringMS(-0.005)), "-5.0 ms");

    // With Prefer 0 trailing zeros go but inner ones stay; INT_MIN has no positive int
    // counterpart.
    const struct
    {
        int Milliseconds;
        char Prefer;
        const char* Expected;
    } cases[] = {
        {0, 1, "0 s"},       {1500, 1, "1500ms"}, {1500, 0, "1,5"},   {1250, 0, "1,25"},
        {1105, 0, "1,105"},  {1005, 0, "1,005"},  {2000, 1, "2 s"},   {2000, 0, "2 s"},
        {250, 0, "0,25"},    {-1500, 0, "-1,5"},  {-500, 0, "-0,5"},  {-2000, 0, "-2 s"},
        {INT_MIN, 0, "-2147483,648"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text(locale.TimeToStringMSInt(c.Milliseconds, c.Prefer)), c.Expected) << c.Milliseconds;

    EXPECT_EQ(Text(locale.PercentsToString(0.125)), "12.5%");
    EXPECT_EQ(Text(locale.PercentsToString(0.01)), "1.0%");
    EXPECT_EQ(Text(locale.PercentsToString(0.005)), "0.50%");
    EXPECT_EQ(Text(locale.PercentsToString(-0.5)), "-50.0%");
}
