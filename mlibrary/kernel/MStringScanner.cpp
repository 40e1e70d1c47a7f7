/*
 * Parses a text in two phases that share the slot array Values and the counters Found, Count and
 * Next. The constructor walks template and text together with one position in each, storing the
 * raw piece of text for each placeholder in the slot of its index. The arg calls then walk the
 * slots from 0 upwards, converting a piece only when asked, so the type of the variable decides
 * how it is read. Chained calls must therefore follow index order, not the order in the template.
 */
#include "kernel/MStringScanner.h"

#include "kernel/MException.h"

#include <algorithm>

namespace
{
/**
 * Reads up to maxCharacters characters of an optional '-' and decimal digits from text at t,
 * stopping at the first other character; advances t past what it read. No digits give 0.
 */
int ReadNumber(const MStringT<60>& text, int& t, int maxCharacters) noexcept
{
    // The sign uses up one of maxCharacters. With a limit of 3, "1234" gives 123 and leaves t on
    // the '4', while "-123" gives -12. The callers' limits of 2 and 3 keep value far from
    // overflow.
    int read = 0;
    bool negative = false;
    if (read < maxCharacters && text.GetAt(t) == u'-')
    {
        negative = true;
        ++t;
        ++read;
    }
    int value = 0;
    while (read < maxCharacters)
    {
        const char16_t c = text.GetAt(t);
        if (c < u'0' || c > u'9')
            break;
        value = value * 10 + (c - u'0');
        ++t;
        ++read;
    }
    return negative ? -value : value;
}

/** The value of a digit in base 10 or 16, or −1 when c is not one. */
int DigitValue(char16_t c, bool hexadecimal) noexcept
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (hexadecimal && c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    if (hexadecimal && c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1;
}
} // namespace

MStringScanner::MStringScanner(const MStringT<60>& templateText, const MStringT<60>& text)
    : Text(text), Found(0), Count(0), Next(0)
{
    const int templateLength = templateText.GetLength();
    const int textLength = Text.GetLength();
    int t = 0;
    int s = 0;
    // Characters past the length read as the terminator, so a zero inside a text ends it too.
    const auto templateAt = [&](int i) -> char16_t { return i < templateLength ? templateText.GetAt(i).Code : 0; };
    const auto textAt = [&](int i) -> char16_t { return i < textLength ? Text.GetAt(i).Code : 0; };

    for (;;)
    {
        char16_t c = templateAt(t);
        // Running out of text ends the scan even before a placeholder, which then stays uncounted:
        // "{0},{1}" on "5," leaves Found at 1. An empty piece inside the text does count:
        // "{0},{1},{2}" on "5,,7" gives 3.
        if (c == 0 || textAt(s) == 0)
            break;
        int step = 1;
        if (c == u'{')
        {
            if (templateAt(t + 1) == u'{')
            {
                if (textAt(s) != u'{')
                    break;
                t += 2;
                ++s;
                continue;
            }

            ++t;
            const int index = ReadNumber(templateText, t, 3);
            const bool valid = index >= 0 && index < MaxPlaceholders;
            if (valid)
            {
                // Count follows the highest index and Found the number of placeholders reached, so
                // "{0} {0}" can give 1 and 2. Delivery compares a slot index with Found, which
                // presumes indices that run from 0 without gaps or repeats.
                Count = std::max(Count, index + 1);
                ++Found;
            }
            for (;;)
            {
                const char16_t option = templateAt(t);
                if (option == 0)
                    throw MException::General("Formatting string ends in an argument specification.");
                // Stepping before the test leaves t just behind the '}', where the delimiter is
                // read. Options not handled below are skipped.
                ++t;
                if (option == u'}')
                    break;
                if (option == u' ' || option == u'0' || option == u'.')
                    ReadNumber(templateText, t, 2); // width and decimals mean nothing to a scan
                else if (valid && option == u'x')
                    Values[index].Flags |= FlagHexadecimal;
                else if (valid && option == u'+')
                    Values[index].Flags |= FlagPlus;
            }

            // The value runs to the template's next character, or to white space when that is
            // itself white space or the template's end.
            const char16_t delimiter = templateAt(t);
            // For "{0},{1}" on "12,34" the first value covers positions 0 to 1 and end stops at 2,
            // on the comma. If the delimiter never comes, the value takes the rest of the text.
            int end = s;
            if (delimiter > 32)
            {
                while (textAt(end) != 0 && textAt(end) != delimiter)
                    ++end;
            }
            else
            {
                while (textAt(end) > 32)
                    ++end;
            }
            if (valid)
                Values[index].Text = Text.GetSubString(s, end - s);
            // The delimiter itself is not consumed; the next round matches it as an ordinary
            // template character.
            s = end;
            continue;
        }
        if (c == u'}')
        {
            c = templateAt(t + 1);
            if (c == 0)
                break;
            // Both template characters are consumed for a single text character, so "}}" matches
            // one '}'.
            step = 2;
        }
        if (c <= 32)
        {
            // The text needs at least one white space character here, but the two runs may differ
            // in length and kind.
            if (textAt(s) > 32)
                break;
            t += step;
            while (templateAt(t) != 0 && templateAt(t) <= 32)
                ++t;
            while (textAt(s) != 0 && textAt(s) <= 32)
                ++s;
            continue;
        }
        if (textAt(s) != c)
            break;
        t += step;
        ++s;
    }
}

//==============================================================================
// Values

bool MStringScanner::ReadInteger(unsigned long long& result) const
{
    // Callers check HasNext() first, which keeps Next inside the array.
    const Value& value = Values[Next];
    const bool hexadecimal = (value.Flags & FlagHexadecimal) != 0;
    const int base = hexadecimal ? 16 : 10;
    const int length = value.Text.GetLength();
    int i = 0;
    bool negative = false;
    if (i < length && value.Text.GetAt(i) == u'-')
    {
        negative = true;
        ++i;
    }
    // Unsigned arithmetic: overflowing values wrap instead of being undefined.
    unsigned long long magnitude = 0;
    for (; i < length; ++i)
    {
        const int digit = DigitValue(value.Text.GetAt(i), hexadecimal);
        if (digit < 0)
            break;
        // With option x, "1F" gives 1 * 16 + 15 = 31.
        magnitude = magnitude * static_cast<unsigned long long>(base) + static_cast<unsigned long long>(digit);
    }
    // "-5" becomes 2^64 - 5, which the callers' casts to a signed type turn back into -5.
    result = negative ? 0ULL - magnitude : magnitude;
    return i > 0;
}

MStringScanner& MStringScanner::arg(long long& value)
{
    if (HasNext())
    {
        unsigned long long result = 0;
        // The result is ignored on purpose of the flow: an empty value yields 0 and delivery moves
        // on, unlike in ReadNarrow.
        ReadInteger(result);
        value = static_cast<long long>(result);
        ++Next;
    }
    return *this;
}

template <class T>
MStringScanner& MStringScanner::ReadNarrow(T& value)
{
    if (HasNext())
    {
        unsigned long long result = 0;
        if (ReadInteger(result))
        {
            // The cast keeps the low bits, so 300 read into 8 bits gives 44.
            value = static_cast<T>(result);
            ++Next;
        }
        else
        {
            value = 0;
            // Makes HasNext() false for every later arg of whatever type, and lowers what
            // GetFound() reports.
            Found = Next;
        }
    }
    return *this;
}

MStringScanner& MStringScanner::arg(int& value)
{
    return ReadNarrow(value);
}

MStringScanner& MStringScanner::arg(short& value)
{
    return ReadNarrow(value);
}

MStringScanner& MStringScanner::arg(char& value)
{
    return ReadNarrow(value);
}

MStringScanner& MStringScanner::arg(double& value)
{
    if (HasNext())
    {
        // Option x has no effect here, and the slot is passed whatever the text holds.
        value = Values[Next].Text.GetDouble();
        ++Next;
    }
    return *this;
}

MStringScanner& MStringScanner::arg(float& value)
{
    if (HasNext())
    {
        value = static_cast<float>(Values[Next].Text.GetDouble());
        ++Next;
    }
    return *this;
}
