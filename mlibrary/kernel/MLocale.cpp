/*
 * Turns durations, byte counts and fractions into short, fixed English text. Each method compares
 * its argument with thresholds to pick a unit or a precision, then builds and returns an
 * MStringT<60>. The methods share no state and do not call one another, so they can be used in any
 * order. Integer divisions truncate, so whatever is smaller than the last unit shown is dropped.
 */
#include "kernel/MLocale.h"

#include "kernel/MStringFormatter.h"

#include <cmath>

MStringT<60> MLocale::SecondsToStringLong(long long s) const
{
    if (s < 86400)
    {
        if (s % 86400 < 3600)
            return MStringT<60>::Format("{0} min, {1} sec").arg(s % 3600 / 60).arg(s % 60);
        // 3725 gives 1 and 125 / 60 = 2, so "1 hours, 2 min"; the remaining 5 seconds are lost.
        return MStringT<60>::Format("{0} hours, {1} min").arg(s / 3600).arg(s % 3600 / 60);
    }
    return MStringT<60>::Format("{0} days, {1} hours").arg(s / 86400).arg(s % 86400 / 3600);
}

MStringT<60> MLocale::SizeToString(long long bytes) const
{
    const char* unit = " B";
    long long value = bytes;
    // Each larger unit starts at two of itself, so "1 kB" never appears; negative counts fail this
    // test and stay in bytes.
    if (bytes >= 2048)
    {
        if (bytes <= 2097151)
        {
            value = bytes / 1024;
            unit = " kB";
        }
        else if (bytes <= 2147483647)
        {
            value = bytes / 1048576;
            unit = " MB";
        }
        else
        {
            value = bytes / 1073741824;
            unit = " GB";
        }
    }
    MStringT<60> text(value);
    text << unit;
    return text;
}

MStringT<60> MLocale::TimeToStringMS(double seconds) const
{
    const double a = std::fabs(seconds);
    if (a < 1e-10)
        return "0 ms";
    const int decimals = a < 0.0001 ? 3 : (a < 0.001 ? 2 : (a < 0.01 ? 1 : 0));
    MStringT<60> text;
    text.InitializeFloat(seconds * 1000, static_cast<char>(decimals));
    text << " ms";
    return text;
}

MStringT<60> MLocale::TimeToStringMSInt(int milliseconds, char preferMilliseconds) const
{
    if (milliseconds == 0)
        return "0 s";
    // Widened first: the magnitude of the most negative int does not fit an int.
    const long long whole = milliseconds;
    const long long magnitude = whole < 0 ? -whole : whole;
    const long long fraction = magnitude % 1000;
    if (fraction != 0 && preferMilliseconds)
    {
        MStringT<60> text(whole);
        text << "ms";
        return text;
    }
    if (fraction == 0)
    {
        MStringT<60> text(whole / 1000);
        text << " s";
        return text;
    }
    // The sign is written separately because the whole part of -500 is 0 and would lose it; the
    // result is "-0,5".
    MStringT<60> text(whole < 0 ? "-" : "");
    text << MStringT<60>(magnitude / 1000) << ",";
    // Three digits, trailing zeros dropped: 500 gives "5", 5 gives "005".
    char digits[4] = {char('0' + fraction / 100), char('0' + fraction / 10 % 10), char('0' + fraction % 10), 0};
    int count = 3;
    // Needs no lower bound: the fraction is not 0 here, so some digit stops the loop. 1050 leaves
    // "05".
    while (digits[count - 1] == '0')
        --count;
    text.AppendString(digits, count);
    return text;
}

MStringT<60> MLocale::PercentsToString(double fraction) const
{
    if (std::fabs(fraction) >= 0.01)
        return MStringT<60>::Format("{0.1}%").arg(fraction * 100);
    return MStringT<60>::Format("{0.2}%").arg(fraction * 100);
}
