/*
 * Turns a template into literal text plus a table of insertion points, then formats values and
 * inserts them one call at a time. Parsing collects literal characters through a builder into
 * Result and records for each placeholder the literal offset where it stood. Each numeric argument
 * call reads the options of the record selected by Next, makes a temporary text and hands it to
 * InsertText, which advances Next and shifts the later positions. Values must therefore be given
 * in index order.
 */
#include "kernel/MStringFormatter.h"

#include "kernel/MException.h"

#include <algorithm>

//==============================================================================
// MStringBuilder

void MStringBuilder::Flush()
{
    // Count is at most 255 here and Buffer has 256 places, so the terminator fits. The scan below
    // stops at it or at an earlier collected zero, and characters after such a zero are dropped.
    Buffer[Count] = 0;
    int length = 0;
    while (Buffer[length] != 0)
        ++length;
    Target->AppendCharacterArray(Buffer, length);
    Count = 0;
}

//==============================================================================
// Parsing

namespace
{
/**
 * Reads up to maxCharacters characters of an optional '-' and decimal digits from text[t],
 * stopping at the first other character; advances t past what it read. No digits give 0.
 */
template <class C>
int ReadNumber(const C* text, int& t, int maxCharacters) noexcept
{
    int read = 0;
    bool negative = false;
    if (read < maxCharacters && MStringDetail::CodeOf(text[t]) == u'-')
    {
        negative = true;
        ++t;
        ++read;
    }
    int value = 0;
    while (read < maxCharacters)
    {
        const char16_t c = MStringDetail::CodeOf(text[t]);
        if (c < u'0' || c > u'9')
            break;
        value = value * 10 + (c - u'0');
        ++t;
        ++read;
    }
    return negative ? -value : value;
}
} // namespace

MStringFormatter::MStringFormatter(const MStringT<60>& templateText) : Count(0), Next(0)
{
    // Position -1 marks an index the template has not named, for which NextRecord gives null.
    // Without options a placeholder has blank fill, no width and 4 decimals.
    for (Record& record : Records)
        record = Record{-1, 0, 0, ' ', 4, 0};
    if (const char* bytes = templateText.GetBorrowedText())
        Parse(bytes);
    else
        Parse(templateText.GetCharacters());
}

template <class C>
void MStringFormatter::Parse(const C* text)
{
    using MStringDetail::CodeOf;
    MStringBuilder builder(Result);
    int32_t written = 0; // characters of literal text so far: the result's length plus the builder's
    int t = 0;
    for (;;)
    {
        const char16_t c = CodeOf(text[t]);
        if (c == 0)
            break;
        if (c == u'}')
        {
            // '}' writes the character after it; a lone '}' at the end writes nothing.
            const char16_t following = CodeOf(text[t + 1]);
            if (following == 0)
                break;
            builder.Add(following);
            ++written;
            t += 2;
            continue;
        }
        if (c != u'{')
        {
            builder.Add(c);
            ++written;
            ++t;
            continue;
        }
        if (CodeOf(text[t + 1]) == u'{')
        {
            builder.Add(u'{');
            ++written;
            t += 2;
            continue;
        }

        // A placeholder. One whose index has no record still has its options read (and can
        // still end the template too early) but receives nothing.
        ++t;
        // No digits read as 0, so "{}" names index 0. "{0123}" takes 012 as index 12 and leaves
        // the 3 to be skipped as an option.
        const int index = ReadNumber(text, t, 3);
        Record ignored{};
        Record* record = &ignored;
        if (index >= 0 && index < MaxPlaceholders)
        {
            record = &Records[index];
            Count = std::max(Count, index + 1);
            record->Position = written;
            for (int j = 0; j < Count; ++j)
            {
                // Placeholders with no literal text between them share an offset, and Order keeps
                // their sequence. In "{1}{0}" index 1 gets 0 and index 0 gets 1, so filling {0}
                // first leaves index 1 at its offset and its value lands in front.
                if (j != index && Records[j].Position == written)
                    ++record->Order;
            }
        }
        for (;;)
        {
            const char16_t option = CodeOf(text[t]);
            if (option == 0)
                throw MException::General("Formatting string ends in an argument specification.");
            ++t;
            if (option == u'}')
                break;
            switch (option)
            {
                case u' ':
                case u'0':
                    record->Fill = static_cast<uint8_t>(option);
                    record->Width = static_cast<int8_t>(ReadNumber(text, t, 2));
                    break;
                case u'.': record->Decimals = static_cast<int8_t>(ReadNumber(text, t, 2)); break;
                case u'+': record->Flags |= FlagPlus; break;
                case u'x': record->Flags |= FlagHexadecimal; break;
                default: break; // ':' ';' letters and the digits 1 to 9 carry no meaning
            }
        }
    }
    // The last partial batch is still in the builder, although the recorded positions already
    // count its characters.
    builder.Flush();
}

//==============================================================================
// Arguments

MStringFormatter& MStringFormatter::argchar(MChar c)
{
    const MChar character = c == 0 ? MChar(u' ') : c;
    return InsertText(MStringT<60>(&character, 1));
}

MStringFormatter& MStringFormatter::arg(long long v)
{
    const Record* record = NextRecord();
    if (record == nullptr)
    {
        // A value without a place still uses up its turn, so the next call meets the next index.
        // On the normal path InsertText takes this step.
        ++Next;
        return *this;
    }
    MStringT<60> text;
    text.InitializeInt(v, (record->Flags & FlagHexadecimal) ? 16 : 10, static_cast<char>(record->Width),
                       MChar(record->Fill));
    // Added after the padding, so the sign comes on top of the width: 7 with "{0:+02}" becomes 07
    // and then +07. Zero gets no sign.
    if ((record->Flags & FlagPlus) && v > 0)
        text.Insert(0, u'+');
    return InsertText(text);
}

MStringFormatter& MStringFormatter::arg(unsigned long long v)
{
    const Record* record = NextRecord();
    if (record == nullptr)
    {
        ++Next;
        return *this;
    }
    MStringT<60> text;
    text.InitializeUInt(v, (record->Flags & FlagHexadecimal) ? 16 : 10, static_cast<char>(record->Width),
                        MChar(record->Fill));
    if ((record->Flags & FlagPlus) && v != 0)
        text.Insert(0, u'+');
    return InsertText(text);
}

MStringFormatter& MStringFormatter::arg(double x)
{
    const Record* record = NextRecord();
    if (record == nullptr)
    {
        ++Next;
        return *this;
    }
    MStringT<60> text;
    text.InitializeFloat(x, static_cast<char>(record->Decimals));
    // The test looks at x itself, not at its rounded text.
    if ((record->Flags & FlagPlus) && x > 1e-10)
        text.Insert(0, u'+');
    return InsertText(text);
}
